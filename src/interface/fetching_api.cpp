// Exported calls of reading results: SQLFetch, SQLFetchScroll,
// SQLExtendedFetch, SQLGetData, SQLSetPos, SQLCancel, SQLCloseCursor,
// SQLBulkOperations and SQLEndTran, each a few lines over the frame and its
// worker. SQLCancel of a call running in another thread stays outside the
// frame: it may only set the statement's cancel request (statement_gate.h).
#include "interface/fetching_internal.h"

#include <source_location>

#include "interface/frame.h"
#include "interface/statement_gate.h"
#include "qvsf/handles.h"
#include "support/hot_path.h"

extern "C" {

QVSF_HOT SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
    return statement_call(h, SQL_API_SQLFETCH, trace_args(h),
                          [&](StmtHandle &s) { return _SQLFetchScroll(s, SQL_API_SQLFETCH, SQL_FETCH_NEXT, 0); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN offset) {
    return statement_call(h, SQL_API_SQLFETCHSCROLL, trace_args(h, orientation, offset), [&](StmtHandle &s) {
        return _SQLFetchScroll(s, SQL_API_SQLFETCHSCROLL, orientation, offset);
    });
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT h, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN *row_count,
                                   SQLUSMALLINT *status) {
    return statement_call(h, SQL_API_SQLEXTENDEDFETCH, trace_args(h, orientation, offset, row_count, status),
                          [&](StmtHandle &s) { return _SQLExtendedFetch(s, orientation, offset, row_count, status); });
}

QVSF_HOT SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                                      SQLLEN buffer_length, SQLLEN *length) {
    return statement_call(h, SQL_API_SQLGETDATA, trace_args(h, column, c_type, target, buffer_length, length),
                          [&](StmtHandle &s) { return _SQLGetData(s, column, c_type, target, buffer_length, length); });
}

SQLRETURN SQL_API SQLSetPos(SQLHSTMT h, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    return statement_call(h, SQL_API_SQLSETPOS, trace_args(h, row, operation, lock),
                          [&](StmtHandle &s) { return _SQLSetPos(s, row, operation, lock); });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT h) {
    StatementGate gate;
    if (!gate.enter_or_cancel(h)) {
        if (!gate.cancelled())
            return statement_call(h, SQL_API_SQLCANCEL, trace_args(h), [](StmtHandle &) { return SQL_SUCCESS; });
        // Another thread's call runs: its diagnostics and state are that
        // call's, so nothing but the request was written.
        CallArgs args = trace_args(h);
        trace_entry(SQL_API_SQLCANCEL, args, std::source_location::current());
        return SQL_SUCCESS;
    }
    StmtHandle &s = *static_cast<StmtHandle *>(h);
    // Nothing runs, and nothing can start until the gate is let go: the
    // driver manager takes a cancel of a statement with an open cursor for
    // SQLFreeStmt(SQL_CLOSE) and holds the cursor closed from now on, so
    // the cursor closes here too, or the next execution would find it open.
    if (s.state >= STMT_CURSOR_OPEN && s.state <= STMT_EXTENDED_FETCHED) return SQLFreeStmt(h, SQL_CLOSE);
    int state_before = 0;
    SQLRETURN rc = statement_call(h, SQL_API_SQLCANCEL, trace_args(h), [&](StmtHandle &st) {
        state_before = st.state;
        return SQL_SUCCESS;
    });
    if (rc == SQL_SUCCESS) cancel_after(s, state_before);
    return rc;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT h) {
    return statement_call(h, SQL_API_SQLCLOSECURSOR, trace_args(h), [&](StmtHandle &s) { return _SQLCloseCursor(s); });
}

SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT h, SQLSMALLINT operation) {
    return statement_call(h, SQL_API_SQLBULKOPERATIONS, trace_args(h, operation),
                          [&](StmtHandle &s) { return _SQLBulkOperations(s); });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
    switch (type) {
    case SQL_HANDLE_ENV:
        // The driver manager ends each connection's transaction through the
        // connection branch.
        return handle_node_type(h) == NODE_ENV ? SQL_SUCCESS : SQL_INVALID_HANDLE;
    case SQL_HANDLE_DBC:
        return connection_call(h, SQL_API_SQLENDTRAN, trace_args(type, h, completion),
                               [&](ConnHandle &c) { return _SQLEndTran(c, completion); });
    default: return SQL_ERROR;
    }
}

} // extern "C"
