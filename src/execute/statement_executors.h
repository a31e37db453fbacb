// The executors of the statements that are not queries, as the dispatch's
// statement-kind table holds them: the DDL executors (ddl_exec.cpp) and the
// transaction and user statements (transaction_exec.cpp), searched and
// positioned UPDATE and DELETE (update_delete.cpp). Each takes the
// statement, whose `current` is its validated node, and answers
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_ERROR with the diagnostic
// posted. Internal to src/execute/.
#pragma once
#include <sql.h>

#include <cstddef>

struct StmtHandle;

SQLRETURN run_create_table(StmtHandle *stmt);
SQLRETURN run_drop_table(StmtHandle *stmt);
SQLRETURN run_create_index(StmtHandle *stmt);
SQLRETURN run_drop_index(StmtHandle *stmt);
SQLRETURN run_alter_drop(StmtHandle *stmt);
SQLRETURN run_alter_add(StmtHandle *stmt);

// Searched DELETE and UPDATE: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (UPDATE: a
// row with information), SQL_NO_DATA when no row matched, SQL_ERROR. The
// positioned UPDATE: SQL_SUCCESS or SQL_ERROR.
SQLRETURN run_delete(StmtHandle *stmt);
SQLRETURN run_update(StmtHandle *stmt);
SQLRETURN run_update_pos(StmtHandle *stmt);

SQLRETURN run_commit(StmtHandle *stmt);
SQLRETURN run_rollback(StmtHandle *stmt);
SQLRETURN run_createuser(StmtHandle *stmt);
SQLRETURN run_dropuser(StmtHandle *stmt);

// The two sinks a CHECK condition is printed through: first measured
// (length_func adds each piece's length to the size_t counter), then
// written (append_func appends each piece to a PrintBuffer sized by the
// measure). Both answer 0.
struct PrintBuffer {
    char *text;
    size_t used;
};
int length_func(const char *text, void *counter);
int append_func(const char *text, void *buffer);
