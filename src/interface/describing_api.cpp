// Exported describing calls and their wide forms: SQLNumResultCols,
// SQLDescribeCol, SQLColAttribute, SQLNumParams and SQLDescribeParam, each
// running its worker (describing.cpp) in the entry-point frame.
#include "interface/descriptor_calls_internal.h"
#include "interface/frame.h"
#include "interface/wide_results_internal.h"
#include "support/conditions.h"

extern "C" {

// Turns each exported describing call into one statement_call, which takes the handle, the ODBC
// function identifier, the arguments to trace and a lambda that runs the worker on the statement.
// The narrow forms hand the application's pointers straight to the worker. For text, the wide
// forms give the worker a buffer from a WideOut and a local length instead, and finish_wide_text
// then settles the application's text, length and return code. A wide form passes the same
// function identifier as its narrow form, so the frame treats both as one call.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT *count) {
    // The lambda captures the arguments by reference, so it has to run before this function
    // returns; the same holds for each entry point here.
    return statement_call(h, SQL_API_SQLNUMRESULTCOLS, trace_args(h, count),
                          [&](StmtHandle &s) { return _SQLNumResultCols(&s, count); });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT h, SQLSMALLINT *count) {
    return statement_call(h, SQL_API_SQLNUMPARAMS, trace_args(h, count),
                          [&](StmtHandle &s) { return _SQLNumParams(&s, count); });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT column, SQLCHAR *name, SQLSMALLINT buffer_length,
                                 SQLSMALLINT *name_length, SQLSMALLINT *data_type, SQLULEN *column_size,
                                 SQLSMALLINT *decimal_digits, SQLSMALLINT *nullable) {
    // The name buffer is the application's output, unwritten at entry: the
    // trace shows its address, as for every output buffer, never its bytes.
    return statement_call(h, SQL_API_SQLDESCRIBECOL,
                          trace_args(h, column, static_cast<void *>(name), buffer_length, name_length, data_type,
                                     column_size, decimal_digits),
                          [&](StmtHandle &s) {
                              return _SQLDescribeCol(&s, column, name, buffer_length, name_length, data_type,
                                                     column_size, decimal_digits, nullable);
                          });
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT *data_type, SQLULEN *parameter_size,
                                   SQLSMALLINT *decimal_digits, SQLSMALLINT *nullable) {
    return statement_call(h, SQL_API_SQLDESCRIBEPARAM,
                          trace_args(h, number, data_type, parameter_size, decimal_digits, nullable),
                          [&](StmtHandle &s) {
                              return _SQLDescribeParam(&s, number, data_type, parameter_size, decimal_digits, nullable);
                          });
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT buffer_length, SQLSMALLINT *text_length, SQLLEN *number) {
    return statement_call(h, SQL_API_SQLCOLATTRIBUTE,
                          trace_args(h, column, field, text, buffer_length, text_length, number), [&](StmtHandle &s) {
                              // The null text_answer is enough because SQLColAttributeW settles by
                              // column_field_is_text, before the call, whether the answer is a
                              // text.
                              return _SQLColAttribute(&s, column, field, text, buffer_length, text_length, number,
                                                      nullptr);
                          });
}

// Wide forms: SQLDescribeColW counts characters, SQLColAttributeW bytes.

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT h, SQLUSMALLINT column, SQLWCHAR *name, SQLSMALLINT buffer_length,
                                  SQLSMALLINT *name_length, SQLSMALLINT *data_type, SQLULEN *column_size,
                                  SQLSMALLINT *decimal_digits, SQLSMALLINT *nullable) {
    return statement_call(h, SQL_API_SQLDESCRIBECOL,
                          trace_args(h, column, static_cast<void *>(name), buffer_length, name_length, data_type,
                                     column_size, decimal_digits),
                          [&](StmtHandle &s) {
                              // A negative length is refused before a WideOut is built from it.
                              if (buffer_length < 0) return post_condition(s.diag, Condition::buffer_length);
                              // buffer_length already counts characters here, so it goes in
                              // unconverted.
                              WideOut out(name, buffer_length);
                              // The worker's length describes the text in the temporary buffer,
                              // not the wide text the application receives, so it stays local.
                              // Starting at 0 keeps it defined when the worker fails before
                              // storing a length.
                              SQLSMALLINT bytes = 0;
                              // Only the name passes through the WideOut; the numeric answers need
                              // no conversion and go directly to the application's pointers.
                              SQLRETURN rc = _SQLDescribeCol(&s, column, out.buffer(), out.size_s(), &bytes, data_type,
                                                             column_size, decimal_digits, nullable);
                              // The false asks for a length in characters, the unit of this call's
                              // buffer_length.
                              return finish_wide_text(s.diag, out, rc, bytes, name_length, false);
                          });
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT buffer_length, SQLSMALLINT *text_length, SQLLEN *number) {
    // A numeric field has no text to widen. It goes to the narrow entry point before any frame is
    // entered here, since delegating from inside the lambda would run the frame twice for one
    // call.
    if (!column_field_is_text(field))
        return SQLColAttribute(h, column, field, text, buffer_length, text_length, number);
    return statement_call(h, SQL_API_SQLCOLATTRIBUTE,
                          trace_args(h, column, field, text, buffer_length, text_length, number), [&](StmtHandle &s) {
                              if (buffer_length < 0) return post_condition(s.diag, Condition::buffer_length);
                              // This call's buffer_length counts bytes, while WideOut takes
                              // characters, as in SQLDescribeColW, hence the conversion.
                              WideOut out(static_cast<SQLWCHAR *>(text), units_in_bytes(buffer_length));
                              SQLSMALLINT bytes = 0;
                              SQLRETURN rc = _SQLColAttribute(&s, column, field, out.buffer(), out.size_s(), &bytes,
                                                              number, nullptr);
                              // The true asks for the length in bytes, so text_length and
                              // buffer_length share one unit.
                              return finish_wide_text(s.diag, out, rc, bytes, text_length, true);
                          });
}

} // extern "C"
