// Exported cursor-name calls: SQLSetCursorName, SQLGetCursorName and their
// wide forms, each running its worker (cursor_names.cpp) in the entry-point
// frame. The wide forms count characters.
#include "interface/cursor_name_calls_internal.h"
#include "interface/frame.h"
#include "interface/wide_results_internal.h"
#include "support/conditions.h"

extern "C" {

// The frame finds and checks the statement, and the worker judges the name. The length goes
// through untouched because here it already counts bytes, as the worker expects.
SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT h, SQLCHAR *name, SQLSMALLINT length) {
    return statement_call(h, SQL_API_SQLSETCURSORNAME, trace_args(h, name, length),
                          [&](StmtHandle &s) { return _SQLSetCursorName(&s, name, length); });
}

// The worker itself checks the buffer length, cuts the name and reports truncation, so nothing is
// left to do after it.
SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT h, SQLCHAR *name, SQLSMALLINT buffer_length, SQLSMALLINT *length) {
    return statement_call(h, SQL_API_SQLGETCURSORNAME, trace_args(h, name, buffer_length, length),
                          [&](StmtHandle &s) { return _SQLGetCursorName(&s, name, buffer_length, length); });
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT h, SQLWCHAR *name, SQLSMALLINT length) {
    return statement_call(h, SQL_API_SQLSETCURSORNAME, trace_args(h, name, length), [&](StmtHandle &s) {
        // Converted inside the frame; the worker then gets the UTF-8 byte count, not the
        // application's character count.
        NarrowArg text(name, length);
        return _SQLSetCursorName(&s, text.get(), text.length_s());
    });
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT h, SQLWCHAR *name, SQLSMALLINT buffer_length, SQLSMALLINT *length) {
    return statement_call(h, SQL_API_SQLGETCURSORNAME, trace_args(h, name, buffer_length, length), [&](StmtHandle &s) {
        // Checked here because the worker sees only the private buffer's size.
        if (buffer_length < 0) return post_condition(s.diag, Condition::buffer_length);
        // Names are short: the whole name is read, then widened.
        SQLCHAR whole[128];
        // No length is asked for: it would count UTF-8 bytes, and the application needs UTF-16
        // units.
        SQLRETURN rc = _SQLGetCursorName(&s, whole, sizeof whole, nullptr);
        if (rc != SQL_SUCCESS) return rc;
        SQLLEN units = 0;
        const int cut = from_c_string(reinterpret_cast<char *>(whole), name, buffer_length, &units);
        // The whole name's length, even when cut: a 10-character name read into a buffer of 4
        // still reports 10.
        if (length) *length = static_cast<SQLSMALLINT>(units);
        return (cut && name) ? post_condition(s.diag, Condition::truncated) : SQLRETURN{SQL_SUCCESS};
    });
}

} // extern "C"
