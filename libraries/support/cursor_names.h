// Cursor-name registry: each connection keeps the names of its statements'
// cursors, so that a positioned statement finds the statement whose row it
// addresses. SQLSetCursorName/SQLGetCursorName and the validator use it;
// freeing a statement removes its name. A positioned statement on a worker
// thread may look a name up while the application names another statement
// of the connection, so every call takes the registry's lock; renaming and
// reading (with generation) are single calls for that reason.
#pragma once

#include <cstddef>

#include "support/list.h"
#include "qvsf/cursor_registry.h"

struct StmtHandle;

extern "C" {

// Made with the connection and ended with it.
void init_cursor_names(CursorNameRegistry *registry);
void term_cursor_names(CursorNameRegistry *registry);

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
// Gives the statement `name` unless another statement of the connection
// holds it (then 1, and the statement keeps its former name); 0 when
// named, -1 when memory runs out (the statement is then left unnamed).
int rename_cursor(StmtHandle *stmt, const char *name);
// Copies the statement's name into `buffer` (terminated, at most size - 1
// bytes), generating one first when it has none. 0, or -1 when memory runs
// out.
int read_cursor_name(StmtHandle *stmt, char *buffer, size_t size);
}
