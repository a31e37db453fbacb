// SQLBindCol and SQLBindParameter: binding application buffers into the
// records of the ARD, APD and IPD in use. SQLBindParam and SQLSetParam of
// ODBC 2 reach the same parameter worker. Called by binding_api.cpp.
#include "interface/descriptor_calls_internal.h"
#include "execute/descriptors.h"
#include "validate/setup_types.h"
#include "support/conditions.h"

#include <climits>

namespace {
bool is_character_type(SQLSMALLINT t) {
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
           t == SQL_WLONGVARCHAR;
}

int odbc_version_of(const StmtHandle *stmt) { return stmt->env ? stmt->env->odbc_version : 3; }

// A descriptor numbers its records with a signed 16-bit count: a column or
// parameter beyond it cannot be bound, and is refused before the record
// array is touched, so the bindings already made stay.
bool beyond_descriptor(int number, int bookmark) { return number + bookmark > SHRT_MAX; }
} // namespace

void note_application_type(const DescHandle *desc, DescRecord &record) {
    if (desc->kind == DESC_IPD) record.type_bound = is_character_type(record.concise_type) ? 0 : 1;
}

SQLRETURN _SQLBindCol(StmtHandle *stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                      SQLLEN buffer_length, SQLLEN *indicator) {
    if (buffer_length < 0 && buffer_length != SQL_NTS) return post_condition(stmt->diag, Condition::buffer_length);
    DescHandle *ard = stmt->ard;
    const int bookmark = stmt->use_bookmarks != 0 ? 1 : 0;
    // Column 0 is the bookmark, which only a statement using bookmarks has.
    if (column == 0 && stmt->use_bookmarks == SQL_UB_OFF)
        return post_condition(stmt->diag, Condition::descriptor_index);
    if (beyond_descriptor(column, bookmark)) return post_condition(stmt->diag, Condition::descriptor_index);
    if (expand_desc(ard, column, bookmark) < 0) return SQL_ERROR;
    DescRecord &r = ard->records[column];
    setup_types(c_type, &r, odbc_version_of(stmt));
    r.parameter_type = SQL_PARAM_OUTPUT; // a column is the statement's output
    r.octet_length = buffer_length;
    r.data_ptr = target;
    // One variable serves as indicator and length.
    r.indicator_ptr = indicator;
    r.octet_length_ptr = indicator;
    // Binding null pointers to the last bound column unbinds it.
    trim_desc(ard);
    return SQL_SUCCESS;
}

SQLRETURN _SQLBindParameter(StmtHandle *stmt, SQLUSMALLINT number, SQLSMALLINT io_type, SQLSMALLINT c_type,
                            SQLSMALLINT sql_type, SQLULEN column_size, SQLSMALLINT decimal_digits, SQLPOINTER value,
                            SQLLEN buffer_length, SQLLEN *indicator) {
    // SQL_SETPARAM_VALUE_MAX is what the ODBC 2 SQLSetParam passes.
    if (buffer_length < 0 && buffer_length != SQL_NTS && buffer_length != SQL_SETPARAM_VALUE_MAX)
        return post_condition(stmt->diag, Condition::buffer_length);
    if (!check_ipd_type(sql_type, c_type)) return post_condition(stmt->diag, Condition::restricted_type);
    if (beyond_descriptor(number, 0)) return post_condition(stmt->diag, Condition::descriptor_index);
    if (expand_desc(stmt->apd, number, 0) < 0 || expand_desc(stmt->ipd, number, 0) < 0) return SQL_ERROR;
    DescRecord &a = stmt->apd->records[number];
    DescRecord &i = stmt->ipd->records[number];
    setup_types(c_type, &a, odbc_version_of(stmt));
    setup_types(sql_type, &i, odbc_version_of(stmt));
    // The bound type is the parameter's type: the value is converted into
    // it, and the engine compares it with SQL's promotion, so 2.5 bound as
    // SQL_DOUBLE never meets an INTEGER column as 2.
    // Text is how many applications send every value; for it the column
    // beside the marker still gives the type, so '3' against an INTEGER
    // column is the restriction 3.
    note_application_type(stmt->ipd, i);
    if (sql_type == SQL_DECIMAL || sql_type == SQL_NUMERIC) {
        if (column_size > 0 && column_size <= SHRT_MAX) i.precision = static_cast<SQLSMALLINT>(column_size);
        i.scale = decimal_digits;
    }
    a.parameter_type = SQL_PARAM_INPUT; // whatever was asked: parameters are input
    a.octet_length = buffer_length;
    a.length = column_size;
    a.scale = decimal_digits;
    a.data_ptr = value;
    a.octet_length_ptr = indicator;
    a.indicator_ptr = indicator;
    // The next execution rebuilds the IPD from the APD; that is where the
    // column size and decimal digits reach it.
    stmt->ipd_stale = 1;
    return SQL_SUCCESS;
}
