// Statements the engine makes for itself on a connection: the INFO_SCHEMA
// driver's catalog runs and the IN-list rewrite's sub-query. They join no
// list of the connection, pass through no state machine and never reach
// the application; they are made and released through the connection's
// EngineCallbacks, so a layer below the call layer can make one.
#pragma once

struct ConnHandle;
struct StmtHandle;

// A new statement of `dbc` with its diagnostics and its four implicit
// descriptors, or null when memory ran out (nothing is posted: the caller
// posts HY001 where its request will read it).
StmtHandle *create_internal_statement(ConnHandle *dbc);
// Releases its execution state, parse, descriptors and memory; null is
// allowed.
void release_internal_statement(StmtHandle *s);
