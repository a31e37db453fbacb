// Exported allocation and free calls: SQLAllocHandle, SQLAllocHandleStd,
// SQLFreeHandle, SQLFreeStmt and the ODBC 2 forms SQLAllocEnv,
// SQLAllocConnect, SQLAllocStmt, SQLFreeEnv and SQLFreeConnect.
#include <source_location>

#include "execute/descriptors.h"
#include "interface/attribute_calls_internal.h"
#include "interface/frame.h"
#include "interface/executing_internal.h"
#include "interface/handle_life.h"
#include "interface/statement_gate.h"
#include "states/states.h"
#include "support/conditions.h"

namespace {

// Funnels every handle allocation through traced_alloc, which traces the call, runs
// _SQLAllocHandle and turns an exception into SQL_ERROR, so that none crosses the extern "C"
// boundary. The default argument `where` is evaluated at the call site, so the trace names the
// exported function. The environment forms set the ODBC version once the allocation has succeeded.
// Frees go through SQLFreeHandle, and the other SQLFreeStmt options run free_stmt_step inside
// statement_call.
SQLRETURN traced_alloc(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output,
                       std::source_location where = std::source_location::current()) {
    CallArgs args(type, input, output);
    trace_entry(SQL_API_SQLALLOCHANDLE, args, where);
    SQLRETURN rc = SQL_ERROR;
    DiagHeader *diag = nullptr;
    // Found before the try so that the catch has a place to post. With any other kind of input
    // diag stays null, and a failure shows in the return code alone.
    if (handle_node_type(input) == NODE_ENV) diag = static_cast<EnvHandle *>(input)->diag;
    if (handle_node_type(input) == NODE_DBC) diag = static_cast<ConnHandle *>(input)->diag;
    try {
        rc = _SQLAllocHandle(type, input, output, args);
    } catch (...) {
        if (diag) post_condition(diag, Condition::memory);
        rc = SQL_ERROR;
    }
    trace_exit(SQL_API_SQLALLOCHANDLE, args, rc, where);
    return rc;
}

// The unbind, reset and close steps of SQLFreeStmt.
SQLRETURN free_stmt_step(StmtHandle &s, SQLUSMALLINT option) {
    // SQL_DROP never gets here: SQLFreeStmt sends it to SQLFreeHandle first.
    switch (option) {
    case SQL_CLOSE:
        // Closing ends an auto-commit transaction as SQLCloseCursor does.
        s.close_pending = 0;
        return close_cursor_step(s);
    case SQL_UNBIND: return create_pd(s.ard) == StepResult::done ? SQL_SUCCESS : SQL_ERROR;
    case SQL_RESET_PARAMS: return create_pd(s.apd) == StepResult::done ? SQL_SUCCESS : SQL_ERROR;
    default: post_condition(s.diag, Condition::option_type_range); return SQL_ERROR;
    }
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
    return traced_alloc(type, input, output);
}

SQLRETURN SQL_API SQLAllocHandleStd(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
    SQLRETURN rc = traced_alloc(type, input, output);
    // On failure, *output need not hold an environment, so both the type and the result are
    // checked before the record is written.
    if (type == SQL_HANDLE_ENV && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO))
        static_cast<EnvHandle *>(*output)->odbc_version = SQL_OV_ODBC3;
    return rc;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    try {
        return _SQLFreeHandle(type, handle);
    } catch (...) {
        // Nothing is posted here: the free may have got partway through the record that holds the
        // diagnostics.
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
    // Dropping destroys the record that the frame and the step below work on, so it is routed away
    // before statement_call.
    if (option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, h);
    return statement_call(h, SQL_API_SQLFREESTMT, trace_args(h, option),
                          [&](StmtHandle &s) { return free_stmt_step(s, option); });
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV *output) {
    SQLRETURN rc = traced_alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, output);
    // This environment attribute travels by value in the pointer argument, hence the widening to
    // SQLLEN before the cast.
    if (rc == SQL_SUCCESS)
        _SQLSetEnvAttr(static_cast<EnvHandle *>(*output), SQL_ATTR_ODBC_VERSION,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC2)), 0);
    return rc;
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC *output) { return traced_alloc(SQL_HANDLE_DBC, env, output); }

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT *output) { return traced_alloc(SQL_HANDLE_STMT, dbc, output); }

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return SQLFreeHandle(SQL_HANDLE_ENV, env); }

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return SQLFreeHandle(SQL_HANDLE_DBC, dbc); }
}
