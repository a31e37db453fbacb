// SQLGetDescRec, SQLSetDescRec and SQLCopyDesc: a descriptor record read or
// written whole. Called by the exported descriptor entry points
// (descriptor_api.cpp).
#include "interface/descriptor_calls_internal.h"
#include "execute/descriptors.h"
#include "validate/setup_types.h"
#include "support/strings.h"
#include "support/conditions.h"

#include <initializer_list>

// Reads or writes the main fields of one descriptor record in a single call, following the same
// mappings and type rule as the single-field calls. A read needs a populated descriptor and an
// existing record, while a write expands the descriptor to reach the record. Copying between
// descriptors is answered with an error on both handles.
SQLRETURN _SQLGetDescRec(DescHandle *desc, SQLSMALLINT record, SQLCHAR *name, SQLSMALLINT buffer_length,
                         SQLSMALLINT *name_length, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                         SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable) {
    if (record < 0) return post_condition(desc->diag, Condition::descriptor_index);
    if (!desc->populated) return post_condition(desc->diag, Condition::statement_not_prepared);
    if (record > desc->count) return SQL_NO_DATA;
    if (buffer_length < 0) return post_condition(desc->diag, Condition::buffer_length);
    if (create_bookmark_field(desc) < 0) return SQL_ERROR;
    const DescRecord &r = desc->records[record];
    SQLRETURN rc = SQL_SUCCESS;
    // A cut name only changes the return code: the remaining outputs are still filled in. With a
    // null name there is nothing to truncate, so no warning is posted.
    if (copy_str_buffer(reinterpret_cast<char *>(name), buffer_length, name_length, r.name ? r.name : "") && name)
        rc = post_condition(desc->diag, Condition::truncated);
    const bool sql_types = holds_sql_types(desc);
    // The mapping must skip application descriptors: SQL_C_CHAR has the same value as SQL_CHAR, so
    // a bound C type would otherwise read as SQL_WCHAR.
    if (type) *type = sql_types ? wide_reported_type(r.concise_type) : r.concise_type;
    if (subtype) *subtype = r.datetime_interval_code;
    if (length) *length = sql_types ? reported_octet_length(r) : r.octet_length;
    if (precision) *precision = r.precision;
    if (scale) *scale = r.scale;
    if (nullable) *nullable = r.nullable;
    return rc;
}

SQLRETURN _SQLSetDescRec(DescHandle *desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype, SQLLEN length,
                         SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN *string_length,
                         SQLLEN *indicator) {
    if (record < 0) return post_condition(desc->diag, Condition::descriptor_index);
    if (create_bookmark_field(desc) < 0 || expand_desc(desc, record, 0) < 0) return SQL_ERROR;
    // The reference is taken only after expand_desc, which may change the records.
    DescRecord &r = desc->records[record];
    // The subtype given wins over the one the type rule sets.
    r.datetime_interval_code = subtype;
    // The subtype is already in the record, so the type rule runs with the caller's value in
    // place.
    setup_types(type, &r, desc->env ? desc->env->odbc_version : 3);
    r.datetime_interval_code = subtype;
    note_application_type(desc, r);
    // These assignments follow setup_types so that the caller's length, precision and scale
    // replace whatever it put there.
    r.octet_length = length;
    r.precision = precision;
    r.scale = scale;
    // Set unconditionally, so a null data pointer leaves the record unbound.
    r.data_ptr = data;
    r.octet_length_ptr = string_length;
    r.indicator_ptr = indicator;
    return SQL_SUCCESS;
}

// Copying descriptors is not offered: both handles learn so.
SQLRETURN _SQLCopyDesc(DescHandle *source, DescHandle *target) {
    // Posting on both lets the application find the reason through either handle.
    for (DescHandle *d : {source, target}) {
        post_condition(d->diag, Condition::general, "SQLCopyDesc not implemented");
    }
    return SQL_ERROR;
}
