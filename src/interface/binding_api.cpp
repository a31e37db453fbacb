// Exported binding calls: SQLBindCol, SQLBindParameter and the ODBC 2
// SQLBindParam, each running its worker (binding.cpp) in the entry-point
// frame.
#include "interface/descriptor_calls_internal.h"
#include "interface/frame.h"

extern "C" {

SQLRETURN SQL_API SQLBindCol(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                             SQLLEN buffer_length, SQLLEN *indicator) {
    return statement_call(
        h, SQL_API_SQLBINDCOL, trace_args(h, column, c_type, target, buffer_length, indicator),
        [&](StmtHandle &s) { return _SQLBindCol(&s, column, c_type, target, buffer_length, indicator); });
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT io_type, SQLSMALLINT c_type,
                                   SQLSMALLINT sql_type, SQLULEN column_size, SQLSMALLINT decimal_digits,
                                   SQLPOINTER value, SQLLEN buffer_length, SQLLEN *indicator) {
    return statement_call(
        h, SQL_API_SQLBINDPARAMETER,
        trace_args(h, number, io_type, c_type, sql_type, column_size, decimal_digits, value, buffer_length, indicator),
        [&](StmtHandle &s) {
            return _SQLBindParameter(&s, number, io_type, c_type, sql_type, column_size, decimal_digits, value,
                                     buffer_length, indicator);
        });
}

// The ODBC 2 form: an input parameter with no buffer length.
SQLRETURN SQL_API SQLBindParam(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                               SQLULEN column_size, SQLSMALLINT decimal_digits, SQLPOINTER value, SQLLEN *indicator) {
    return statement_call(h, SQL_API_SQLBINDPARAM,
                          trace_args(h, number, c_type, sql_type, column_size, decimal_digits, value, indicator),
                          [&](StmtHandle &s) {
                              return _SQLBindParameter(&s, number, SQL_PARAM_INPUT, c_type, sql_type, column_size,
                                                       decimal_digits, value, 0, indicator);
                          });
}

} // extern "C"
