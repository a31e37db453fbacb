// Exported descriptor calls and their wide forms: SQLGetDescField,
// SQLSetDescField, SQLGetDescRec, SQLSetDescRec and SQLCopyDesc. Each runs
// its worker (descriptor_fields.cpp, descriptor_records.cpp) in the
// entry-point frame; the wide forms only convert text.
#include "interface/descriptor_calls_internal.h"
#include "interface/frame.h"
#include "interface/wide_results_internal.h"
#include "support/conditions.h"

extern "C" {

// Runs each exported descriptor call through descriptor_call, with a lambda that passes the
// DescHandle and the remaining arguments to the worker. The wide readers lend the worker a WideOut
// buffer for text and let finish_wide_text produce the application's text and length, while fields
// without text fall through to the narrow call. SQLCopyDesc is the one call with two handles: the
// frame covers the source, and the lambda checks and prepares the target itself.
SQLRETURN SQL_API SQLGetDescField(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER buffer_length, SQLINTEGER *string_length) {
    return descriptor_call(h, SQL_API_SQLGETDESCFIELD, trace_args(h, record, field), [&](DescHandle &d) {
        return _SQLGetDescField(&d, record, field, value, buffer_length, string_length, nullptr);
    });
}

// For the fields that can be written, value carries the new setting itself: the worker takes an
// integer out of the pointer argument, or stores the pointer as it is.
SQLRETURN SQL_API SQLSetDescField(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER length) {
    return descriptor_call(h, SQL_API_SQLSETDESCFIELD, trace_args(h, record, field),
                           [&](DescHandle &d) { return _SQLSetDescField(&d, record, field, value, length); });
}

SQLRETURN SQL_API SQLGetDescRec(SQLHDESC h, SQLSMALLINT record, SQLCHAR *name, SQLSMALLINT buffer_length,
                                SQLSMALLINT *name_length, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                                SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable) {
    // This call has no field argument, so SQL_DESC_COUNT stands in the field's place and the trace
    // keeps the same three arguments as the field calls.
    return descriptor_call(h, SQL_API_SQLGETDESCREC, trace_args(h, record, SQL_DESC_COUNT), [&](DescHandle &d) {
        return _SQLGetDescRec(&d, record, name, buffer_length, name_length, type, subtype, length, precision, scale,
                              nullable);
    });
}

SQLRETURN SQL_API SQLSetDescRec(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype, SQLLEN length,
                                SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN *string_length,
                                SQLLEN *indicator) {
    return descriptor_call(h, SQL_API_SQLSETDESCREC, trace_args(h, record, SQL_DESC_COUNT), [&](DescHandle &d) {
        // data, string_length and indicator are kept in the record as pointers, so what they point
        // to must stay valid for as long as the binding is used.
        return _SQLSetDescRec(&d, record, type, subtype, length, precision, scale, data, string_length, indicator);
    });
}

SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
    // The return type is spelled out because the body returns both the integer constant
    // SQL_INVALID_HANDLE and an SQLRETURN, from which no single type could be deduced.
    return descriptor_call(source, SQL_API_SQLCOPYDESC, trace_args(source, target), [&](DescHandle &s) -> SQLRETURN {
        // SQLHDESC is an untyped pointer, so the node type has to be checked before the cast
        // below. No diagnostic is posted, as there is no descriptor to post it on.
        if (handle_node_type(target) != NODE_DESC) return SQL_INVALID_HANDLE;
        auto *t = static_cast<DescHandle *>(target);
        // The frame has prepared only the source's diagnostics; the target's must be ready before
        // _SQLCopyDesc posts on both handles.
        SetupErrorHeader(t->diag, 0);
        return _SQLCopyDesc(&s, t);
    });
}

// Wide forms. Buffer and string lengths of SQLGetDescFieldW count bytes,
// those of SQLGetDescRecW characters.

SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER buffer_length, SQLINTEGER *string_length) {
    // An unknown identifier also counts as not text, so it takes this path and the worker refuses
    // it there.
    if (!desc_field_is_text(field)) return SQLGetDescField(h, record, field, value, buffer_length, string_length);
    return descriptor_call(h, SQL_API_SQLGETDESCFIELD, trace_args(h, record, field), [&](DescHandle &d) {
        if (buffer_length < 0) return post_condition(d.diag, Condition::buffer_length);
        // The length is in bytes and is turned into characters for WideOut; a negative one has
        // been refused above.
        WideOut out(static_cast<SQLWCHAR *>(value), units_in_bytes(buffer_length));
        SQLINTEGER bytes = 0;
        SQLRETURN rc = _SQLGetDescField(&d, record, field, out.buffer(), out.size_i(), &bytes, nullptr);
        // The true reports string_length in bytes, as this call requires, whereas SQLGetDescRecW
        // passes false for characters.
        return finish_wide_text(d.diag, out, rc, bytes, string_length, true);
    });
}

SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER length) {
    // No text field of a descriptor can be written.
    return SQLSetDescField(h, record, field, value, length);
}

SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC h, SQLSMALLINT record, SQLWCHAR *name, SQLSMALLINT buffer_length,
                                 SQLSMALLINT *name_length, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                                 SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable) {
    return descriptor_call(h, SQL_API_SQLGETDESCREC, trace_args(h, record, SQL_DESC_COUNT), [&](DescHandle &d) {
        if (buffer_length < 0) return post_condition(d.diag, Condition::buffer_length);
        // Only the name needs widening, so the other outputs go to the worker unchanged, and
        // buffer_length is used as it stands because it counts characters.
        WideOut out(name, buffer_length);
        SQLSMALLINT bytes = 0;
        SQLRETURN rc = _SQLGetDescRec(&d, record, out.buffer(), out.size_s(), &bytes, type, subtype, length, precision,
                                      scale, nullable);
        return finish_wide_text(d.diag, out, rc, bytes, name_length, false);
    });
}

} // extern "C"
