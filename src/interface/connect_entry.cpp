// Exported connect calls: SQLConnect, SQLDriverConnect, SQLBrowseConnect and
// SQLDisconnect, each a frame around its worker in connect.cpp.
#include "interface/connect.h"
#include "interface/frame.h"

extern "C" {

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR *dsn, SQLSMALLINT dsn_length, SQLCHAR *user,
                             SQLSMALLINT user_length, SQLCHAR *password, SQLSMALLINT password_length) {
    return connection_call(h, SQL_API_SQLCONNECT,
                           trace_args(h, dsn, dsn_length, user, user_length, password, password_length),
                           [&](ConnHandle &c) {
                               return _SQLConnect(c, dsn, dsn_length, user, user_length, password,
                                                  password_length);
                           });
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND window, SQLCHAR *in, SQLSMALLINT in_length,
                                   SQLCHAR *out, SQLSMALLINT out_size, SQLSMALLINT *out_length,
                                   SQLUSMALLINT completion) {
    return connection_call(h, SQL_API_SQLDRIVERCONNECT,
                           trace_args(h, window, in, in_length, out, out_size, out_length, completion),
                           [&](ConnHandle &c) {
                               return _SQLDriverConnect(c, window, in, in_length, out, out_size,
                                                        out_length, completion);
                           });
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC h, SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                                   SQLSMALLINT out_size, SQLSMALLINT *out_length) {
    return connection_call(h, SQL_API_SQLBROWSECONNECT,
                           trace_args(h, in, in_length, out, out_size, out_length),
                           [&](ConnHandle &c) {
                               return _SQLBrowseConnect(c, in, in_length, out, out_size, out_length);
                           });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
    return connection_call(h, SQL_API_SQLDISCONNECT, trace_args(h),
                           [&](ConnHandle &c) { return _SQLDisconnect(c); });
}
}
