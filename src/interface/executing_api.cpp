// Exported preparing and executing calls and their wide forms: SQLPrepare,
// SQLExecDirect, SQLExecute, SQLParamData, SQLPutData, SQLMoreResults and
// SQLRowCount, each a few lines over the frame and its worker.
#include "interface/executing_internal.h"
#include "interface/frame.h"
#include "interface/wide.h"

extern "C" {

// Null text and bad lengths are not tested here; install_text refuses them and posts the condition
// on the statement.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR *text, SQLINTEGER length) {
    return statement_call(h, SQL_API_SQLPREPARE, trace_args(h, text, length),
                          [&](StmtHandle &s) { return _SQLPrepare(s, reinterpret_cast<const char *>(text), length); });
}

// The length passed on is that of the narrowed text, since the caller's counts the text before
// conversion. The trace keeps the caller's own arguments.
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT h, SQLWCHAR *text, SQLINTEGER length) {
    return statement_call(h, SQL_API_SQLPREPARE, trace_args(h, text, length), [&](StmtHandle &s) {
        NarrowArg narrow(text, length);
        return _SQLPrepare(s, narrow.c_str(), narrow.length_i());
    });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR *text, SQLINTEGER length) {
    return statement_call(h, SQL_API_SQLEXECDIRECT, trace_args(h, text, length), [&](StmtHandle &s) {
        return _SQLExecDirect(s, reinterpret_cast<const char *>(text), length);
    });
}

// The narrowed text is gone when the lambda returns, even if a worker still runs the statement.
// That works because install_text parses its own copy before any execution starts.
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT h, SQLWCHAR *text, SQLINTEGER length) {
    return statement_call(h, SQL_API_SQLEXECDIRECT, trace_args(h, text, length), [&](StmtHandle &s) {
        NarrowArg narrow(text, length);
        return _SQLExecDirect(s, narrow.c_str(), narrow.length_i());
    });
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
    return statement_call(h, SQL_API_SQLEXECUTE, trace_args(h), [&](StmtHandle &s) { return _SQLExecute(s); });
}

// The token is written only when another parameter waits for data. With none left, this call runs
// the execution and returns its result.
SQLRETURN SQL_API SQLParamData(SQLHSTMT h, SQLPOINTER *token) {
    return statement_call(h, SQL_API_SQLPARAMDATA, trace_args(h, token),
                          [&](StmtHandle &s) { return _SQLParamData(s, token); });
}

// The data goes on unconverted, and this call has no W form here. Negative lengths other than
// SQL_NTS and SQL_NULL_DATA are refused by the worker.
SQLRETURN SQL_API SQLPutData(SQLHSTMT h, SQLPOINTER data, SQLLEN length) {
    return statement_call(h, SQL_API_SQLPUTDATA, trace_args(h, data, length),
                          [&](StmtHandle &s) { return _SQLPutData(s, data, length); });
}

// With a batch of two statements, SQLExecute runs the first, the next call here runs the second,
// and the one after returns SQL_NO_DATA.
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT h) {
    return statement_call(h, SQL_API_SQLMORERESULTS, trace_args(h), [&](StmtHandle &s) { return _SQLMoreResults(s); });
}

// A null count succeeds and writes nothing. A query gives -1 until its rowset has changed rows.
SQLRETURN SQL_API SQLRowCount(SQLHSTMT h, SQLLEN *count) {
    return statement_call(h, SQL_API_SQLROWCOUNT, trace_args(h, count),
                          [&](StmtHandle &s) { return _SQLRowCount(s, count); });
}

} // extern "C"
