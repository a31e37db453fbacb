// The ODBC 2 entry points that ODBC 3 replaced: connection and statement
// options, parameter arrays, column attributes, parameter binding and
// scroll options. Each maps onto the worker of its ODBC 3 counterpart,
// which does the checks and posts the diagnostics; the ODBC 2 option
// numbers are the ODBC 3 attribute numbers. Only SQLSetScrollOptions has
// rules of its own. (Allocation, free and SQLError live with their ODBC 3
// forms.)
#include "interface/attribute_calls_internal.h"
#include "interface/descriptor_calls_internal.h"
#include "interface/fetching_internal.h"
#include "interface/frame.h"
#include "interface/info_calls_internal.h"
#include "support/conditions.h"

namespace {

// SQLGetConnectOption's buffer for a text option, in characters.
constexpr SQLINTEGER kOptionText = 256;

bool text_option(SQLUSMALLINT option) {
    return option == SQL_OPT_TRACEFILE || option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER;
}

// ODBC 2 column attributes whose ODBC 3 field has another number.
SQLUSMALLINT column_field(SQLUSMALLINT field) {
    switch (field) {
    case SQL_COLUMN_COUNT: return SQL_DESC_COUNT;
    case SQL_COLUMN_NAME: return SQL_DESC_NAME;
    case SQL_COLUMN_NULLABLE: return SQL_DESC_NULLABLE;
    default: return field;
    }
}

// ODBC 2 applications know the datetime types by their ODBC 2 codes.
void odbc2_type(SQLUSMALLINT field, SQLRETURN rc, SQLLEN *number) {
    if (field != SQL_COLUMN_TYPE || !number || !SQL_SUCCEEDED(rc)) return;
    switch (*number) {
    case SQL_TYPE_DATE: *number = SQL_DATE; break;
    case SQL_TYPE_TIME: *number = SQL_TIME; break;
    case SQL_TYPE_TIMESTAMP: *number = SQL_TIMESTAMP; break;
    default: break;
    }
}

// The cursor a keyset size asks for, and the information type whose
// answer lists the concurrencies that cursor allows.
struct ScrollShape {
    SQLULEN cursor_type;
    SQLUSMALLINT info_type;
};

bool scroll_shape(SQLLEN keyset, SQLUSMALLINT rowset, ScrollShape *shape) {
    switch (keyset) {
    case SQL_SCROLL_STATIC: *shape = {SQL_CURSOR_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES2}; return true;
    case SQL_SCROLL_DYNAMIC: *shape = {SQL_CURSOR_DYNAMIC, SQL_KEYSET_CURSOR_ATTRIBUTES2}; return true;
    case SQL_SCROLL_KEYSET_DRIVEN: *shape = {SQL_CURSOR_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES2}; return true;
    case SQL_SCROLL_FORWARD_ONLY: *shape = {SQL_CURSOR_FORWARD_ONLY, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2}; return true;
    default:
        if (keyset < static_cast<SQLLEN>(rowset)) return false;
        *shape = {SQL_CURSOR_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES2};
        return true;
    }
}

// The SQL_CA2_* bit of a concurrency; 0 for none.
SQLUINTEGER concurrency_bit(SQLUSMALLINT concurrency) {
    switch (concurrency) {
    case SQL_CONCUR_READ_ONLY: return SQL_CA2_READ_ONLY_CONCURRENCY;
    case SQL_CONCUR_LOCK: return SQL_CA2_LOCK_CONCURRENCY;
    case SQL_CONCUR_ROWVER: return SQL_CA2_OPT_ROWVER_CONCURRENCY;
    case SQL_CONCUR_VALUES: return SQL_CA2_OPT_VALUES_CONCURRENCY;
    default: return 0;
    }
}

SQLPOINTER as_pointer(SQLULEN v) { return reinterpret_cast<SQLPOINTER>(v); }

SQLRETURN set_scroll_options(StmtHandle &s, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
    ScrollShape shape;
    if (!scroll_shape(keyset, rowset, &shape)) return post_condition(s.diag, Condition::row_value_range_2);
    SQLUINTEGER allowed = 0;
    const SQLRETURN info = _SQLGetInfo(s.dbc, shape.info_type, &allowed, sizeof allowed, nullptr);
    if (info != SQL_SUCCESS) return info;
    const SQLUINTEGER bit = concurrency_bit(concurrency);
    if (!bit) return post_condition(s.diag, Condition::concurrency_range_2);
    if (!(allowed & bit)) return post_condition(s.diag, Condition::not_capable_2);
    struct Step {
        SQLINTEGER attribute;
        SQLULEN value;
        bool wanted;
    };
    const Step steps[] = {
        {SQL_ATTR_CURSOR_TYPE, shape.cursor_type, true},
        {SQL_ATTR_CONCURRENCY, concurrency, true},
        {SQL_ATTR_KEYSET_SIZE, static_cast<SQLULEN>(keyset), keyset >= 0},
        {SQL_ROWSET_SIZE, rowset, true},
    };
    SQLRETURN rc = SQL_SUCCESS;
    for (const Step &step : steps) {
        if (!step.wanted) continue;
        rc = _SQLSetStmtAttr(&s, step.attribute, as_pointer(step.value), 0);
        if (rc != SQL_SUCCESS) return rc;
    }
    return rc;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC h, SQLUSMALLINT option, SQLULEN value) {
    return SQLSetConnectAttr(h, option, as_pointer(value), text_option(option) ? SQL_NTS : 0);
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC h, SQLUSMALLINT option, SQLULEN value) {
    return SQLSetConnectAttrW(h, option, as_pointer(value), text_option(option) ? SQL_NTS : 0);
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC h, SQLUSMALLINT option, SQLPOINTER value) {
    return SQLGetConnectAttr(h, option, value, text_option(option) ? kOptionText : 0, nullptr);
}

// The buffer of a text option holds 256 characters, the terminator included.
SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC h, SQLUSMALLINT option, SQLPOINTER value) {
    return SQLGetConnectAttrW(
        h, option, value, text_option(option) ? kOptionText * static_cast<SQLINTEGER>(sizeof(SQLWCHAR)) : 0, nullptr);
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT h, SQLUSMALLINT option, SQLULEN value) {
    return SQLSetStmtAttr(h, option, as_pointer(value), 0);
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT h, SQLUSMALLINT option, SQLPOINTER value) {
    if (option == SQL_GET_BOOKMARK) {
        // The current row's bookmark: column 0 as a 32-bit integer.
        return statement_call(h, SQL_API_SQLGETDATA, trace_args(h, 0, SQL_C_LONG, value, 0, nullptr),
                              [&](StmtHandle &s) { return _SQLGetData(s, 0, SQL_C_LONG, value, 0, nullptr); });
    }
    return SQLGetStmtAttr(h, option, value, 0, nullptr);
}

SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
    if (dbc) return SQLEndTran(SQL_HANDLE_DBC, dbc, SQLSMALLINT(completion));
    if (env) return SQLEndTran(SQL_HANDLE_ENV, env, SQLSMALLINT(completion));
    return SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLParamOptions(SQLHSTMT h, SQLULEN rows, SQLULEN *processed) {
    return statement_call(
        h, SQL_API_SQLSETSTMTATTR, trace_args(h, SQL_ATTR_PARAMSET_SIZE, as_pointer(rows), 0), [&](StmtHandle &s) {
            const SQLRETURN size = _SQLSetStmtAttr(&s, SQL_ATTR_PARAMSET_SIZE, as_pointer(rows), 0);
            if (!SQL_SUCCEEDED(size)) return size;
            const SQLRETURN pointer = _SQLSetStmtAttr(&s, SQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0);
            return pointer != SQL_SUCCESS ? pointer : size;
        });
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT buffer_length, SQLSMALLINT *text_length, SQLLEN *number) {
    const SQLRETURN rc = SQLColAttribute(h, column, column_field(field), text, buffer_length, text_length, number);
    odbc2_type(field, rc, number);
    return rc;
}

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                    SQLSMALLINT buffer_length, SQLSMALLINT *text_length, SQLLEN *number) {
    const SQLRETURN rc = SQLColAttributeW(h, column, column_field(field), text, buffer_length, text_length, number);
    odbc2_type(field, rc, number);
    return rc;
}

// An input parameter whose buffer length is the ODBC 2 "value maximum".
SQLRETURN SQL_API SQLSetParam(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                              SQLULEN column_size, SQLSMALLINT decimal_digits, SQLPOINTER value, SQLLEN *indicator) {
    return statement_call(h, SQL_API_SQLBINDPARAM,
                          trace_args(h, number, c_type, sql_type, column_size, decimal_digits, value, indicator),
                          [&](StmtHandle &s) {
                              return _SQLBindParameter(&s, number, SQL_PARAM_INPUT, c_type, sql_type, column_size,
                                                       decimal_digits, value, SQL_SETPARAM_VALUE_MAX, indicator);
                          });
}

// Checked as setting the cursor type is: refused once the statement is
// prepared.
SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT h, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
    return statement_call(h, SQL_API_SQLSETSTMTATTR, trace_args(h, SQL_ATTR_CURSOR_TYPE, concurrency, keyset, rowset),
                          [&](StmtHandle &s) { return set_scroll_options(s, concurrency, keyset, rowset); });
}

} // extern "C"
