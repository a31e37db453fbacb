// SQLGetDescField and SQLSetDescField: one table of the descriptor's header
// and record fields (identifier, where it lives, the width the application
// sees, what writing it does) read by the two workers. Called by the
// exported descriptor entry points (descriptor_api.cpp).
#include "interface/descriptor_calls_internal.h"
#include "execute/descriptors.h"
#include "validate/setup_types.h"
#include "interface/field_access_internal.h"
#include "support/strings.h"
#include "support/conditions.h"

#include <cstddef>
#include <cstring>

namespace {

// Reads and writes single descriptor fields by looking the identifier up in kFields, whose entries
// say where a member lies in DescHandle or DescRecord, how it is stored, what width the
// application sees and which special rules apply. A read loads the member and converts it to that
// width; a write does the reverse, with separate paths for the record count, the types and the
// pointers. Both workers make their argument checks before create_bookmark_field, and take a
// record's address only after the calls that may change the records. The type and length mappings
// defined here also serve the whole-record reader.
enum Flags : uint16_t {
    kReadOnly = 1,     // SQLSetDescField refuses it (HY091)
    kNotOnIrd = 2,     // writing it on an IRD succeeds and changes nothing
    kKeepsBinding = 4, // writing it leaves DATA_PTR alone
    kWideType = 8,     // read with the wide type mapping
    kDoubled = 16,     // read doubled for CHAR and VARCHAR
    kSetsTypes = 32,   // written through the type rule
    kCount = 64,       // SQL_DESC_COUNT
};

// One row of the field table. The offset counts from the start of the DescHandle when header is
// true, otherwise from the start of the addressed DescRecord. Width and storage are separate
// because the application's integer size need not be the member's.
struct DescField {
    SQLSMALLINT id;
    bool header;
    AppWidth width;
    Storage storage;
    size_t offset;
    uint16_t flags;
};

// The storage form is derived from the member's declared type, so changing that type in DescHandle
// or DescRecord carries over to the table; the width is what the application is promised and stays
// written by hand.
#define HEADER(id, member, width, flags)                                                                           \
    DescField {                                                                                                    \
        id, true, AppWidth::width, storage_of<decltype(DescHandle::member)>(), offsetof(DescHandle, member), flags \
    }
#define RECORD(id, member, width, flags)                                                                            \
    DescField {                                                                                                     \
        id, false, AppWidth::width, storage_of<decltype(DescRecord::member)>(), offsetof(DescRecord, member), flags \
    }

constexpr uint16_t kRecordRo = kReadOnly;
// Without kKeepsBinding, writing such a field clears the record's DATA_PTR.
constexpr uint16_t kFixedRw = kNotOnIrd;
// Pointer fields must keep the binding: otherwise setting SQL_DESC_INDICATOR_PTR after
// SQL_DESC_DATA_PTR would unbind the record again.
constexpr uint16_t kPointer = kKeepsBinding;

// Each identifier should appear once, since find_field returns the first match. A new record field
// that can be written unbinds the record unless its row has kKeepsBinding.
constexpr DescField kFields[] = {
    // Header fields.
    HEADER(SQL_DESC_ARRAY_SIZE, array_size, ulen, kKeepsBinding),
    HEADER(SQL_DESC_ARRAY_STATUS_PTR, array_status_ptr, ptr, kKeepsBinding),
    HEADER(SQL_DESC_BIND_OFFSET_PTR, bind_offset_ptr, ptr, kKeepsBinding),
    HEADER(SQL_DESC_BIND_TYPE, bind_type, i32, kKeepsBinding),
    HEADER(SQL_DESC_COUNT, count, i16, kKeepsBinding | kCount),
    HEADER(SQL_DESC_ROWS_PROCESSED_PTR, rows_processed_ptr, ptr, kKeepsBinding),
    HEADER(SQL_DESC_ALLOC_TYPE, alloc_type, i16, kKeepsBinding | kReadOnly),
    // Record fields.
    RECORD(SQL_DESC_CONCISE_TYPE, concise_type, i16, kFixedRw | kWideType | kSetsTypes),
    RECORD(SQL_DESC_TYPE, type, i16, kFixedRw | kSetsTypes),
    RECORD(SQL_DESC_DISPLAY_SIZE, display_size, len, kRecordRo),
    RECORD(SQL_DESC_AUTO_UNIQUE_VALUE, auto_unique_value, i32, kRecordRo),
    RECORD(SQL_DESC_CASE_SENSITIVE, case_sensitive, i32, kRecordRo),
    RECORD(SQL_DESC_DATETIME_INTERVAL_PRECISION, datetime_interval_precision, i32, kFixedRw),
    RECORD(SQL_DESC_NUM_PREC_RADIX, num_prec_radix, i32, kFixedRw),
    RECORD(SQL_DESC_LENGTH, length, ulen, kFixedRw),
    RECORD(SQL_DESC_UNSIGNED, is_unsigned, i16, kRecordRo),
    RECORD(SQL_DESC_FIXED_PREC_SCALE, fixed_prec_scale, i16, kRecordRo),
    RECORD(SQL_DESC_UPDATABLE, updatable, i16, kRecordRo),
    RECORD(SQL_DESC_SEARCHABLE, searchable, i16, kRecordRo),
    RECORD(SQL_DESC_PARAMETER_TYPE, parameter_type, i16, 0),
    RECORD(SQL_DESC_PRECISION, precision, i16, kFixedRw),
    RECORD(SQL_DESC_SCALE, scale, i16, kFixedRw),
    RECORD(SQL_DESC_DATETIME_INTERVAL_CODE, datetime_interval_code, i16, kFixedRw),
    RECORD(SQL_DESC_NULLABLE, nullable, i16, kRecordRo),
    RECORD(SQL_DESC_UNNAMED, unnamed, i16, kFixedRw | kKeepsBinding),
    RECORD(SQL_DESC_TYPE_NAME, type_name, text, kRecordRo),
    RECORD(SQL_DESC_TABLE_NAME, table_name, text, kRecordRo),
    RECORD(SQL_DESC_SCHEMA_NAME, schema_name, text, kRecordRo),
    RECORD(SQL_DESC_CATALOG_NAME, catalog_name, text, kRecordRo),
    RECORD(SQL_DESC_LABEL, label, text, kRecordRo),
    RECORD(SQL_DESC_BASE_COLUMN_NAME, base_column_name, text, kRecordRo),
    RECORD(SQL_DESC_BASE_TABLE_NAME, base_table_name, text, kRecordRo),
    RECORD(SQL_DESC_LITERAL_PREFIX, literal_prefix, text, kRecordRo),
    RECORD(SQL_DESC_LITERAL_SUFFIX, literal_suffix, text, kRecordRo),
    RECORD(SQL_DESC_LOCAL_TYPE_NAME, local_type_name, text, kRecordRo),
    RECORD(SQL_DESC_NAME, name, text, kRecordRo),
    RECORD(SQL_DESC_OCTET_LENGTH_PTR, octet_length_ptr, ptr, kPointer),
    RECORD(SQL_DESC_INDICATOR_PTR, indicator_ptr, ptr, kPointer),
    RECORD(SQL_DESC_DATA_PTR, data_ptr, ptr, kPointer),
    RECORD(SQL_DESC_OCTET_LENGTH, octet_length, len, kFixedRw | kDoubled),
};

#undef HEADER
#undef RECORD

const DescField *find_field(SQLSMALLINT id) {
    for (const DescField &f : kFields)
        if (f.id == id) return &f;
    return nullptr;
}

// Text members come in two forms: a character array inside the structure, whose address is the
// text, and a pointer to text kept elsewhere. A null pointer reads as an empty text, so callers
// never receive null.
const char *load_text(const void *at, Storage s) {
    if (s == Storage::chars) return static_cast<const char *>(at);
    const char *p;
    // The pointer is copied out bytewise because the table gives only an untyped address.
    std::memcpy(&p, at, sizeof p);
    return p ? p : "";
}

// Copies a text to the application and reports its length. A null target is a plain length query,
// so it succeeds without a truncation warning.
SQLRETURN copy_text_answer(DiagHeader *diag, const char *text, SQLPOINTER target, SQLINTEGER buffer_length,
                           SQLINTEGER *string_length) {
    // copy_str_bufferl reports through an SQLLEN, while the application's length is an SQLINTEGER,
    // so a local stands between the two.
    SQLLEN full = 0;
    const int cut = copy_str_bufferl(static_cast<char *>(target), buffer_length, &full, text);
    // The length is stored even when the text was cut.
    if (string_length) *string_length = static_cast<SQLINTEGER>(full);
    return (cut && target) ? post_condition(diag, Condition::truncated) : SQL_SUCCESS;
}

} // namespace

bool desc_field_is_text(SQLSMALLINT id) {
    const DescField *f = find_field(id);
    return f && f->width == AppWidth::text;
}

bool holds_sql_types(const DescHandle *desc) { return desc->kind == DESC_IRD || desc->kind == DESC_IPD; }

SQLSMALLINT wide_reported_type(SQLSMALLINT sql_type) {
    switch (sql_type) {
    case SQL_CHAR: return SQL_WCHAR;
    case SQL_VARCHAR: return SQL_WVARCHAR;
    case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
    // Types that are already wide pass through unchanged, so applying the mapping twice gives the
    // same result as once.
    default: return sql_type;
    }
}

SQLLEN reported_octet_length(const DescRecord &r) {
    // The test is on the stored type, before any wide mapping. A VARCHAR with octet_length 10 is
    // reported as 20, while an INTEGER with 4 stays 4.
    return (r.concise_type == SQL_CHAR || r.concise_type == SQL_VARCHAR) ? 2 * r.octet_length : r.octet_length;
}

SQLRETURN _SQLGetDescField(DescHandle *desc, SQLSMALLINT record, SQLSMALLINT id, SQLPOINTER value,
                           SQLINTEGER buffer_length, SQLINTEGER *string_length, bool *text_answer) {
    // Cleared first, so every failing return below leaves it false.
    if (text_answer) *text_answer = false;
    if (record < 0) return post_condition(desc->diag, Condition::descriptor_index);
    const DescField *f = find_field(id);
    if (!f) return post_condition(desc->diag, Condition::field_identifier);
    // Header fields can be read on a descriptor that isn't populated yet, and record is not
    // compared with the count for them.
    if (!f->header) {
        if (!desc->populated) return post_condition(desc->diag, Condition::statement_not_prepared);
        // Record 0 is the bookmark, so count is itself the last valid index: with a count of 3,
        // record 3 is read and record 4 gives SQL_NO_DATA.
        if (record > desc->count) return SQL_NO_DATA;
    }
    // Only text answers use buffer_length; integer and pointer fields ignore it, so a negative
    // value does no harm there.
    if (f->width == AppWidth::text && buffer_length < 0) return post_condition(desc->diag, Condition::buffer_length);
    if (create_bookmark_field(desc) < 0) return SQL_ERROR;
    // Taken after create_bookmark_field, so a change that call makes to the records cannot leave
    // base pointing at old storage.
    const unsigned char *base = f->header ? reinterpret_cast<const unsigned char *>(desc)
                                          : reinterpret_cast<const unsigned char *>(&desc->records[record]);
    const void *at = base + f->offset;
    switch (f->width) {
    case AppWidth::text:
        if (text_answer) *text_answer = true;
        return copy_text_answer(desc->diag, load_text(at, f->storage), value, buffer_length, string_length);
    case AppWidth::ptr: {
        void *p = load_pointer(at);
        // The copy makes no assumption about the alignment of the application's buffer, which must
        // have room for a whole pointer whatever buffer_length says.
        if (value) std::memcpy(value, &p, sizeof p);
        if (string_length) *string_length = sizeof p;
        return SQL_SUCCESS;
    }
    default: {
        int64_t v = load_integer(at, f->storage);
        // A negative stored count is reported as 0.
        if (f->flags & kCount) v = v < 0 ? 0 : v;
        // Result and parameter descriptors hold SQL types, reported wide;
        // application descriptors hold the C types the application bound.
        if (holds_sql_types(desc)) {
            if (f->flags & kWideType) v = wide_reported_type(static_cast<SQLSMALLINT>(v));
            // The value is worked out again from the record, since doubling depends on its concise
            // type as well as on the length.
            if (f->flags & kDoubled) v = reported_octet_length(desc->records[record]);
        }
        write_integer(value, f->width, v, string_length);
        return SQL_SUCCESS;
    }
    }
}

SQLRETURN _SQLSetDescField(DescHandle *desc, SQLSMALLINT record, SQLSMALLINT id, SQLPOINTER value,
                           SQLINTEGER string_length) {
    if (record < 0) return post_condition(desc->diag, Condition::descriptor_index);
    // A field that cannot be written is refused before anything changes, so
    // a rejected call never creates or unbinds a record.
    const DescField *f = find_field(id);
    // Unknown and read-only fields give the same diagnostic.
    if (!f || (f->flags & kReadOnly)) return post_condition(desc->diag, Condition::field_identifier);
    const bool ird = desc->kind == DESC_IRD;
    if (f->flags & kCount) {
        // The number is taken from the pointer argument itself, at the 16-bit width of
        // SQL_DESC_COUNT.
        const SQLSMALLINT n = static_cast<SQLSMALLINT>(value_at_width(value, AppWidth::i16));
        // Writing the count of an IRD succeeds without effect, whatever the number, which is why
        // this precedes the check for a negative one.
        if (ird) return SQL_SUCCESS;
        if (n < 0) return post_condition(desc->diag, Condition::descriptor_index);
        if (create_bookmark_field(desc) < 0) return SQL_ERROR;
        // With a count of 3, writing 5 expands the descriptor, writing 1 contracts it, and writing
        // 3 leaves the count as it is.
        if (n > desc->count) return expand_desc(desc, n, 0) < 0 ? SQL_ERROR : SQL_SUCCESS;
        if (n < desc->count) contract_desc(desc, n, 0);
        return SQL_SUCCESS;
    }
    if (create_bookmark_field(desc) < 0) return SQL_ERROR;
    unsigned char *base;
    DescRecord *rec = nullptr;
    if (f->header) {
        base = reinterpret_cast<unsigned char *>(desc);
    } else {
        // Writing a field of a record beyond the count extends the descriptor instead of failing,
        // unlike a read, which answers SQL_NO_DATA.
        if (expand_desc(desc, record, 0) < 0) return SQL_ERROR;
        rec = &desc->records[record];
        // A changed type or length may no longer suit the bound buffer, so the record is unbound.
        // An application setting fields one by one therefore has to write SQL_DESC_DATA_PTR after
        // them.
        if (!(f->flags & kKeepsBinding)) rec->data_ptr = nullptr;
        if (ird && (f->flags & kNotOnIrd)) return SQL_SUCCESS;
        base = reinterpret_cast<unsigned char *>(rec);
    }
    void *at = base + f->offset;
    // Only record rows carry kSetsTypes, so rec is not null here. The type goes through
    // setup_types with the whole record rather than to the offset, so SQL_DESC_TYPE and
    // SQL_DESC_CONCISE_TYPE follow one rule.
    if (f->flags & kSetsTypes) {
        // A descriptor without an environment is treated as ODBC 3.
        setup_types(static_cast<SQLSMALLINT>(value_at_width(value, AppWidth::i16)), rec,
                    desc->env ? desc->env->odbc_version : 3);
        note_application_type(desc, *rec);
    } else if (f->width == AppWidth::ptr) {
        // The pointer itself is stored, not what it points to, so the memory remains the
        // application's.
        store_pointer(at, value);
    } else {
        // The value is read at the application's width and stored in the member's own form, which
        // may differ.
        store_integer(at, f->storage, value_at_width(value, f->width));
    }
    return SQL_SUCCESS;
}
