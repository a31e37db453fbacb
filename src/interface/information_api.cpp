// Exported information calls: SQLGetInfo, SQLGetInfoW and SQLGetFunctions,
// each in the entry-point frame. SQLGetFunctions reports the functions of
// the table beside the export list; the answers of SQLGetInfo are in
// info_answers.cpp.
#include "interface/frame.h"
#include "interface/info_calls_internal.h"
#include "interface/wide.h"
#include "reported_functions.h"
#include "support/conditions.h"

namespace {

bool reported(SQLUSMALLINT api) {
    for (const ReportedFunction &f : kReportedFunctions)
        if (f.api == api) return true;
    return false;
}

SQLRETURN report_functions(SQLUSMALLINT function, SQLUSMALLINT *supported) {
    if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
        memset(supported, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof *supported);
        for (const ReportedFunction &f : kReportedFunctions)
            supported[f.api >> 4] |= static_cast<SQLUSMALLINT>(1u << (f.api & 0xF));
    } else if (function == SQL_API_ALL_FUNCTIONS) {
        constexpr int kWords = 100;
        memset(supported, 0, kWords * sizeof *supported);
        for (const ReportedFunction &f : kReportedFunctions)
            if (f.api < kWords) supported[f.api] = SQL_TRUE;
    } else {
        *supported = reported(function) ? SQL_TRUE : SQL_FALSE;
    }
    return SQL_SUCCESS;
}

// The wide form of a text answer: UTF-16, cut between whole characters,
// lengths in bytes. A buffer of an odd number of bytes holds no whole
// number of characters.
SQLRETURN wide_text_answer(ConnHandle &c, const char *text, SQLPOINTER value, SQLSMALLINT buffer_length,
                           SQLSMALLINT *length) {
    if (buffer_length % static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)) != 0)
        return post_condition(c.diag, Condition::buffer_length);
    SQLLEN units = 0;
    const int cut = from_c_string(text, static_cast<SQLWCHAR *>(value),
                                  buffer_length / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)), &units);
    if (length) *length = static_cast<SQLSMALLINT>(units * static_cast<SQLLEN>(sizeof(SQLWCHAR)));
    return (cut && value) ? post_condition(c.diag, Condition::truncated) : SQL_SUCCESS;
}

// The driver manager asks for the cursor behaviours after the driver's
// SQLEndTran returns and before it reads the records that call left on the
// connection (the first time on each connection): these fixed answers post
// nothing, so they leave those records, a rollback's warning among them.
bool keeps_records(SQLUSMALLINT type) {
    return type == SQL_CURSOR_COMMIT_BEHAVIOR || type == SQL_CURSOR_ROLLBACK_BEHAVIOR;
}

template <typename F>
SQLRETURN info_call(SQLHDBC h, SQLUSMALLINT type, CallArgs args, F &&work,
                    std::source_location where = std::source_location::current()) {
    if (keeps_records(type)) return connection_call_keeping_records(h, SQL_API_SQLGETINFO, args, work, where);
    return connection_call(h, SQL_API_SQLGETINFO, args, work, where);
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                             SQLSMALLINT *length) {
    return info_call(h, type, trace_args(h, type, value, buffer_length, length),
                     [&](ConnHandle &c) { return _SQLGetInfo(&c, type, value, buffer_length, length); });
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                              SQLSMALLINT *length) {
    return info_call(h, type, trace_args(h, type, value, buffer_length, length), [&](ConnHandle &c) {
        if (!info_type_is_text(type)) return _SQLGetInfo(&c, type, value, buffer_length, length);
        if (buffer_length < 0) return post_condition(c.diag, Condition::buffer_length);
        InfoAnswer answer;
        if (!find_info_answer(&c, type, &answer)) return post_condition(c.diag, Condition::info_type_range);
        return wide_text_answer(c, answer.text, value, buffer_length, length);
    });
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC h, SQLUSMALLINT function, SQLUSMALLINT *supported) {
    return connection_call(h, SQL_API_SQLGETFUNCTIONS, trace_args(h, function, supported), [&](ConnHandle &c) {
        if (!supported) return post_condition(c.diag, Condition::null_pointer);
        return report_functions(function, supported);
    });
}

} // extern "C"
