// The workers of reading results: SQLFetch, SQLFetchScroll, SQLExtendedFetch,
// SQLGetData, SQLCloseCursor, SQLBulkOperations and SQLEndTran on a
// connection. The frame has checked the handle and the state machine and
// applies the call's outcome.
#pragma once

#include <sql.h>
#include <sqlext.h>

struct ConnHandle;
struct StmtHandle;

// SQLFetch is SQLFetchScroll with SQL_FETCH_NEXT; `api` names the call for a
// worker when the statement runs asynchronously.
SQLRETURN _SQLFetchScroll(StmtHandle &stmt, int api, int orientation, SQLLEN offset);
SQLRETURN _SQLExtendedFetch(StmtHandle &stmt, int orientation, SQLLEN offset, SQLULEN *row_count, SQLUSMALLINT *status);
SQLRETURN _SQLGetData(StmtHandle &stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                      SQLLEN buffer_length, SQLLEN *length);
SQLRETURN _SQLSetPos(StmtHandle &stmt, SQLSETPOSIROW row, int operation, int lock);
// After the machine moved a cancelled statement: a worker is asked to stop;
// an ended data-at-execution sequence gives up its execution.
void cancel_after(StmtHandle &stmt, int state_before);
SQLRETURN _SQLCloseCursor(StmtHandle &stmt);
SQLRETURN _SQLBulkOperations(StmtHandle &stmt);
SQLRETURN _SQLEndTran(ConnHandle &dbc, SQLSMALLINT completion);
