// The ODBC functions SQLGetFunctions reports, each with its exported name.
// The driver manager hides every export this table does not report, so an
// ODBC function added to exports.map that works gets its row here (a test
// compares the table with the library's exports both ways). W forms share
// their narrow form's number and need no row of their own.
#pragma once

#include <sql.h>
#include <sqlext.h>

struct ReportedFunction {
    SQLUSMALLINT api;
    const char *name;
};

constexpr ReportedFunction kReportedFunctions[] = {
    // Handles.
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle"},
    {SQL_API_SQLALLOCHANDLESTD, "SQLAllocHandleStd"},
    {SQL_API_SQLFREEHANDLE, "SQLFreeHandle"},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt"},
    {SQL_API_SQLALLOCENV, "SQLAllocEnv"},
    {SQL_API_SQLALLOCCONNECT, "SQLAllocConnect"},
    {SQL_API_SQLALLOCSTMT, "SQLAllocStmt"},
    {SQL_API_SQLFREEENV, "SQLFreeEnv"},
    {SQL_API_SQLFREECONNECT, "SQLFreeConnect"},
    // Diagnostics.
    {SQL_API_SQLGETDIAGREC, "SQLGetDiagRec"},
    {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField"},
    {SQL_API_SQLERROR, "SQLError"},
    // Connecting.
    {SQL_API_SQLCONNECT, "SQLConnect"},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect"},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect"},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect"},
    // Descriptors. SQLCopyDesc refuses, yet stays reported: left out, the
    // driver manager copies descriptors field by field itself, through
    // 32-bit variables that 64-bit fields overrun.
    {SQL_API_SQLGETDESCFIELD, "SQLGetDescField"},
    {SQL_API_SQLSETDESCFIELD, "SQLSetDescField"},
    {SQL_API_SQLGETDESCREC, "SQLGetDescRec"},
    {SQL_API_SQLSETDESCREC, "SQLSetDescRec"},
    {SQL_API_SQLCOPYDESC, "SQLCopyDesc"},
    // Attributes and options.
    {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr"},
    {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr"},
    {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr"},
    {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr"},
    {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr"},
    {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr"},
    {SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption"},
    {SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption"},
    {SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption"},
    {SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption"},
    {SQL_API_SQLSETSCROLLOPTIONS, "SQLSetScrollOptions"},
    {SQL_API_SQLPARAMOPTIONS, "SQLParamOptions"},
    // Binding and describing.
    {SQL_API_SQLBINDCOL, "SQLBindCol"},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter"},
    {SQL_API_SQLBINDPARAM, "SQLBindParam"},
    {SQL_API_SQLSETPARAM, "SQLSetParam"},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols"},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams"},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol"},
    {SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute"},
    {SQL_API_SQLCOLATTRIBUTES, "SQLColAttributes"},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam"},
    // Information and cursor names.
    {SQL_API_SQLGETINFO, "SQLGetInfo"},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions"},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName"},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName"},
    // Statement texts.
    {SQL_API_SQLNATIVESQL, "SQLNativeSql"},
    // Preparing and executing.
    {SQL_API_SQLPREPARE, "SQLPrepare"},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirect"},
    {SQL_API_SQLEXECUTE, "SQLExecute"},
    {SQL_API_SQLPARAMDATA, "SQLParamData"},
    {SQL_API_SQLPUTDATA, "SQLPutData"},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults"},
    {SQL_API_SQLROWCOUNT, "SQLRowCount"},
    // Reading results.
    {SQL_API_SQLFETCH, "SQLFetch"},
    {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll"},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch"},
    {SQL_API_SQLGETDATA, "SQLGetData"},
    {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor"},
    {SQL_API_SQLENDTRAN, "SQLEndTran"},
    {SQL_API_SQLSETPOS, "SQLSetPos"},
    {SQL_API_SQLCANCEL, "SQLCancel"},
    {SQL_API_SQLTRANSACT, "SQLTransact"},
    // Catalog functions.
    {SQL_API_SQLTABLES, "SQLTables"},
    {SQL_API_SQLCOLUMNS, "SQLColumns"},
    {SQL_API_SQLSTATISTICS, "SQLStatistics"},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys"},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns"},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys"},
    {SQL_API_SQLPROCEDURES, "SQLProcedures"},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns"},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivileges"},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges"},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo"},
};

// Exported ODBC functions that are never reported: SQLBulkOperations
// refuses every operation, and an application asking for it should learn
// that it is not there.
constexpr const char *kUnreportedExports[] = {"SQLBulkOperations"};
