// The workers of preparing and executing statements (SQLPrepare,
// SQLExecDirect, SQLExecute, SQLParamData, SQLPutData, SQLMoreResults,
// SQLRowCount), the completion step of a polled asynchronous execution, and
// the lock that lets one call at a time into a connection's engine.
#pragma once

#include <sql.h>

#include <cstddef>
#include <mutex>

#include "qvsf/handles.h"

SQLRETURN _SQLPrepare(StmtHandle &stmt, const char *text, SQLINTEGER length);
SQLRETURN _SQLExecDirect(StmtHandle &stmt, const char *text, SQLINTEGER length);
SQLRETURN _SQLExecute(StmtHandle &stmt);
SQLRETURN _SQLParamData(StmtHandle &stmt, SQLPOINTER *token);
SQLRETURN _SQLPutData(StmtHandle &stmt, SQLPOINTER data, SQLLEN length);
SQLRETURN _SQLMoreResults(StmtHandle &stmt);
SQLRETURN _SQLRowCount(StmtHandle &stmt, SQLLEN *count);

// Lets go of the statement's parse and execution memory and forgets its
// statements and execution record.
void drop_parse(StmtHandle &stmt);

// What a poll that collected a finished worker's result does besides the
// state move: a failed SQLExecDirect drops its parse. Only a poll of the
// worker's own function reaches it.
SQLRETURN exec_async_completed(StmtHandle &stmt, int api, SQLRETURN rc);

// The connection's engine lock: held by an entry point for its engine work
// and by a worker for its whole run, so that two statements of one
// connection never reach the engine or the data access layer at once.
// Found once per connection and kept in it (the lock of the first call
// comes from the table that owns the locks): a call after the first finds
// it at once.
std::mutex &engine_lock_of_table(const ConnHandle *dbc);
inline std::mutex &engine_lock(const ConnHandle *dbc) {
    if (dbc)
        if (void *known = __atomic_load_n(&dbc->engine_mutex, __ATOMIC_ACQUIRE))
            return *static_cast<std::mutex *>(known);
    return engine_lock_of_table(dbc);
}

// Removes a connection's engine lock when the connection is freed; no call
// of that connection may be running or waiting.
void drop_engine_lock(const ConnHandle *dbc);

// The number of engine locks held for connections (the test library's
// count that freed connections leave none behind).
extern "C" size_t qvsf_engine_lock_count(void);
