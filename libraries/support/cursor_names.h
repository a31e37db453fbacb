// Cursor-name registry: each connection keeps the names of its statements'
// cursors, so that a positioned statement finds the statement whose row it
// addresses. SQLSetCursorName/SQLGetCursorName and the validator use it;
// freeing a statement removes its name.
#pragma once

#include <cstdint>

#include "support/list.h"

struct StmtHandle;

struct CursorNameRegistry {
    List *entries;        // CursorNameEntry *, in the connection's memory
    uint32_t generated;   // counter behind generated names
};

extern "C" {

// The statement's name, or null when it has none.
const char *get_cursor_name(const StmtHandle *stmt);
// Registers `name` for the statement (replacing a name it had). 0, or -1
// when memory runs out.
int insert_cursor_name(StmtHandle *stmt, const char *name);
// Removes the statement's entry when it holds `name` (any name when null).
void remove_cursor_name(StmtHandle *stmt, const char *name);
// Gives the statement a generated name "SQL_CUR<n>" and sets its has-name
// flag; 0, or -1 when memory runs out.
int generate_cursor_name(StmtHandle *stmt);
// The statement of the same connection holding `name` (compared without
// regard to case), or null.
StmtHandle *get_stmt_by_cursor(const StmtHandle *stmt, const char *name);
}
