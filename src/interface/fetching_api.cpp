// Exported calls of reading results: SQLFetch, SQLFetchScroll,
// SQLExtendedFetch, SQLGetData, SQLCloseCursor, SQLBulkOperations and
// SQLEndTran, each a few lines over the frame and its worker.
#include "interface/fetching_internal.h"
#include "interface/frame.h"
#include "qvsf/handles.h"

extern "C" {

SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
    return statement_call(h, SQL_API_SQLFETCH, trace_args(h), [&](StmtHandle &s) {
        return _SQLFetchScroll(s, SQL_API_SQLFETCH, SQL_FETCH_NEXT, 0);
    });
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

SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                             SQLLEN buffer_length, SQLLEN *length) {
    return statement_call(h, SQL_API_SQLGETDATA, trace_args(h, column, c_type, target, buffer_length, length),
                          [&](StmtHandle &s) { return _SQLGetData(s, column, c_type, target, buffer_length, length); });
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
