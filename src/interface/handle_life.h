// The life of the handle records: their initialisation and termination,
// implicit and explicit descriptors, and the allocation and free workers
// behind SQLAllocHandle, SQLFreeHandle and SQLFreeStmt (and their ODBC 2
// forms). Internal statements of the engine use the same routines through
// the connection's EngineCallbacks.
#pragma once

#include "qvsf/handles.h"

class CallArgs;

int init_env(EnvHandle *env);
int init_dbc(ConnHandle *dbc);
// With a connection the statement copies the connection's template
// statement; without one (the template itself, internal statements) it
// takes the built-in defaults. Done, or failed when memory for its
// diagnostics ran out (nothing is posted: the statement has nowhere yet).
StepResult init_stmt(StmtHandle *stmt, ConnHandle *dbc);
int term_env(EnvHandle *env);
int term_dbc(ConnHandle *dbc);
// Always done.
StepResult term_stmt(StmtHandle *stmt);
int term_desc(DescHandle *desc);

// Makes a descriptor on the connection (for the statement, or none for an
// explicit one). SQL_SUCCESS, or SQL_ERROR after posting HY001 on the
// connection.
SQLRETURN LocalSQLAllocDesc(ConnHandle *dbc, StmtHandle *stmt, DescHandle **out, int32_t implicit);
// Sets the kind and the header defaults. Always done.
StepResult setup_descriptor_defaults(DescHandle *desc, int32_t kind);
// Frees a descriptor and its memory. SQL_SUCCESS, or SQL_INVALID_HANDLE when
// it is not a descriptor.
SQLRETURN LocalFreeDesc(DescHandle *desc);

// The internal statements of the connection's EngineCallbacks (the slots
// of the same names say what they are).
StmtHandle *create_internal_statement(ConnHandle *dbc);
void release_internal_statement(StmtHandle *s);

// The engine entry points of a connection, filled at its initialisation.
void fill_engine_callbacks(EngineCallbacks &callbacks);
// A validation step put in front of the validator by a build with
// statement kinds of its own (the test build): it validates what it knows
// and hands anything else to `validate`. Null removes it.
using ValidationFront = StepResult (*)(StmtHandle *stmt, StepResult (*validate)(StmtHandle *stmt));
void set_validation_front(ValidationFront front);

// The driver's hooks around the support layer's start and stop (empty).
void init_ws();
void term_ws();

SQLRETURN _SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output, const CallArgs &args);
SQLRETURN _SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle);
