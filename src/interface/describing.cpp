// SQLNumResultCols, SQLDescribeCol, SQLColAttribute, SQLNumParams and
// SQLDescribeParam: what a result column or a parameter is, read from the
// IRD and IPD records that preparing or executing filled. Character types
// are reported wide. Called by describing_api.cpp.
#include "interface/descriptor_calls_internal.h"
#include "parser/parser.h"
#include "support/strings.h"
#include "support/conditions.h"
#include "validate/types.h"

#include <cstdint>
#include <cstring>

namespace {

// Accepts the ODBC 2 codes beside the ODBC 3 ones, since a record may carry either.
bool is_datetime_type(SQLSMALLINT t) {
    return t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ||
           t == SQL_TYPE_TIMESTAMP;
}
// Relies on the interval type codes being consecutive, from 101 (year) to 113 (minute to second).
bool is_interval_type(SQLSMALLINT t) { return t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND; }
// A short binary type (a long one is described as its display size).
bool is_short_binary_type(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY; }
// ODBC's column size of an approximate type in decimal digits: 7 for REAL,
// 15 for FLOAT and DOUBLE; 0 for any other type.
SQLULEN approximate_digits(SQLSMALLINT t) { return t == SQL_REAL ? 7 : t == SQL_FLOAT || t == SQL_DOUBLE ? 15 : 0; }

// A result column the application may ask about: 1..count, and the
// bookmark column 0 only while bookmarks are on.
bool column_exists(const StmtHandle *stmt, SQLUSMALLINT column) {
    // Without records there is no column to describe, not even the bookmark. Callers index records
    // straight after this test, so it must come first.
    if (!stmt->ird->records) return false;
    if (column == 0) return stmt->use_bookmarks != 0;
    // Compared as signed integers, so a negative count admits no column.
    return column <= stmt->ird->count;
}

// What SQLColAttribute answers for one field identifier.
enum class Answer : uint8_t {
    // The text for both SQL_DESC_LABEL and the ODBC 2 SQL_COLUMN_NAME; name below serves
    // SQL_DESC_NAME alone.
    label,
    concise_type,
    length,
    precision,
    scale,
    display_size,
    nullable,
    is_unsigned,
    fixed_prec_scale,
    updatable,
    auto_unique,
    case_sensitive,
    searchable,
    type_name,
    table_name,
    schema_name,
    catalog_name,
    base_column_name,
    base_table_name,
    literal_prefix,
    literal_suffix,
    local_type_name,
    num_prec_radix,
    type,
    name,
    unnamed,
    octet_length,
    // Computed by separate helpers from the whole record, not read from one member as length,
    // precision and scale are.
    odbc2_length,
    odbc2_precision,
    odbc2_scale,
};

struct ColumnField {
    SQLUSMALLINT id;
    Answer answer;
};

// Several identifiers may share one answer, as the two nullable ones do. An identifier without a
// row is refused as field_identifier, so a new field needs a row here and a case in one of the two
// answer functions.
constexpr ColumnField kColumnFields[] = {
    {SQL_COLUMN_NAME, Answer::label},
    {SQL_DESC_LABEL, Answer::label},
    {SQL_DESC_CONCISE_TYPE, Answer::concise_type},
    // The ODBC 2 fields keep their own meaning (odbc2_column_attributes.cpp).
    {SQL_COLUMN_LENGTH, Answer::odbc2_length},
    {SQL_DESC_LENGTH, Answer::length},
    {SQL_COLUMN_PRECISION, Answer::odbc2_precision},
    {SQL_DESC_PRECISION, Answer::precision},
    {SQL_COLUMN_SCALE, Answer::odbc2_scale},
    {SQL_DESC_SCALE, Answer::scale},
    {SQL_DESC_DISPLAY_SIZE, Answer::display_size},
    {SQL_COLUMN_NULLABLE, Answer::nullable},
    {SQL_DESC_NULLABLE, Answer::nullable},
    {SQL_DESC_UNSIGNED, Answer::is_unsigned},
    {SQL_DESC_FIXED_PREC_SCALE, Answer::fixed_prec_scale},
    {SQL_DESC_UPDATABLE, Answer::updatable},
    {SQL_DESC_AUTO_UNIQUE_VALUE, Answer::auto_unique},
    {SQL_DESC_CASE_SENSITIVE, Answer::case_sensitive},
    {SQL_DESC_SEARCHABLE, Answer::searchable},
    {SQL_DESC_TYPE_NAME, Answer::type_name},
    {SQL_DESC_TABLE_NAME, Answer::table_name},
    {SQL_DESC_SCHEMA_NAME, Answer::schema_name},
    {SQL_DESC_CATALOG_NAME, Answer::catalog_name},
    {SQL_DESC_BASE_COLUMN_NAME, Answer::base_column_name},
    {SQL_DESC_BASE_TABLE_NAME, Answer::base_table_name},
    {SQL_DESC_LITERAL_PREFIX, Answer::literal_prefix},
    {SQL_DESC_LITERAL_SUFFIX, Answer::literal_suffix},
    {SQL_DESC_LOCAL_TYPE_NAME, Answer::local_type_name},
    {SQL_DESC_NUM_PREC_RADIX, Answer::num_prec_radix},
    {SQL_DESC_TYPE, Answer::type},
    {SQL_DESC_NAME, Answer::name},
    {SQL_DESC_UNNAMED, Answer::unnamed},
    {SQL_DESC_OCTET_LENGTH, Answer::octet_length},
};

const ColumnField *find_column_field(SQLUSMALLINT id) {
    for (const ColumnField &f : kColumnFields)
        if (f.id == id) return &f;
    return nullptr;
}

const char *text_or_empty(const char *t) { return t ? t : ""; }

// Text answers; null for a numeric field.
const char *text_answer_of(Answer a, const DescRecord &r) {
    switch (a) {
    // A missing label has to become an empty text: null is the sign of a numeric field, and
    // _SQLColAttribute would go on to answer a number.
    case Answer::label: return text_or_empty(r.label);
    case Answer::type_name: return r.type_name;
    case Answer::table_name: return text_or_empty(r.table_name);
    case Answer::schema_name: return text_or_empty(r.schema_name);
    case Answer::catalog_name: return text_or_empty(r.catalog_name);
    case Answer::base_column_name: return text_or_empty(r.base_column_name);
    case Answer::base_table_name: return text_or_empty(r.base_table_name);
    case Answer::literal_prefix: return r.literal_prefix;
    case Answer::literal_suffix: return r.literal_suffix;
    case Answer::local_type_name: return r.local_type_name;
    case Answer::name: return text_or_empty(r.name);
    default: return nullptr;
    }
}

SQLLEN numeric_answer_of(Answer a, const DescRecord &r) {
    switch (a) {
    // Converted on the way out only; the record keeps the type it was filled with, and the size
    // rules test that one.
    case Answer::concise_type: return wide_reported_type(r.concise_type);
    case Answer::length: return static_cast<SQLLEN>(r.length);
    case Answer::precision: return r.precision;
    case Answer::scale: return r.scale;
    case Answer::display_size: return r.display_size;
    case Answer::nullable: return r.nullable;
    // Brought down to 0 or 1, whatever nonzero value the record holds.
    case Answer::is_unsigned: return r.is_unsigned != 0 ? 1 : 0;
    case Answer::fixed_prec_scale: return r.fixed_prec_scale;
    case Answer::updatable: return r.updatable;
    case Answer::auto_unique: return r.auto_unique_value;
    case Answer::case_sensitive: return r.case_sensitive;
    case Answer::searchable: return r.searchable;
    case Answer::num_prec_radix: return r.num_prec_radix;
    case Answer::type: return r.type;
    case Answer::unnamed: return r.unnamed;
    case Answer::octet_length: return reported_octet_length(r);
    case Answer::odbc2_length: return odbc2_column_length(r);
    case Answer::odbc2_precision: return odbc2_column_precision(r);
    case Answer::odbc2_scale: return odbc2_column_scale(r);
    default: return 0;
    }
}

} // namespace

// Takes the three values from the record and passes them to the overload that does the sizing; the
// scale stands for the digits of the seconds' fraction.
SQLULEN interval_column_size(const DescRecord &record) {
    return static_cast<SQLULEN>(
        interval_column_size(record.concise_type, record.datetime_interval_precision, record.scale));
}

// A statement that has not been parsed has no markers, so _SQLNumParams answers 0 and
// _SQLDescribeParam refuses every number.
int statement_marker_count(const StmtHandle *stmt) { return stmt->parse ? stmt->parse->marker_count : 0; }

// Classifies a field without a statement by asking for its text from an empty record: a label
// comes back as "", which is not null, while a precision comes back null. An unknown field counts
// as not text.
bool column_field_is_text(SQLUSMALLINT field) {
    const ColumnField *f = find_column_field(field);
    static const DescRecord empty{};
    return f && text_answer_of(f->answer, empty) != nullptr;
}

SQLRETURN _SQLNumResultCols(StmtHandle *stmt, SQLSMALLINT *count) {
    // A negative count is shown to the application as no columns.
    if (count) *count = stmt->ird->count < 0 ? 0 : stmt->ird->count;
    return SQL_SUCCESS;
}

SQLRETURN _SQLNumParams(StmtHandle *stmt, SQLSMALLINT *count) {
    if (count) *count = statement_marker_count(stmt);
    return SQL_SUCCESS;
}

// Starts from the record's display size and scale, then replaces one of them for the types whose
// ODBC column size or digits mean something else. Output pointers may be null, and each is then
// skipped.
SQLRETURN _SQLDescribeCol(StmtHandle *stmt, SQLUSMALLINT column, SQLCHAR *name, SQLSMALLINT buffer_length,
                          SQLSMALLINT *name_length, SQLSMALLINT *data_type, SQLULEN *column_size,
                          SQLSMALLINT *decimal_digits, SQLSMALLINT *nullable) {
    if (!column_exists(stmt, column)) return post_condition(stmt->diag, Condition::descriptor_index);
    if (buffer_length < 0) return post_condition(stmt->diag, Condition::buffer_length);
    const DescRecord &r = stmt->ird->records[column];
    SQLRETURN rc = SQL_SUCCESS;
    // Truncation is only a warning, so the type, size and other answers are still filled in before
    // it is returned.
    if (copy_str_buffer(reinterpret_cast<char *>(name), buffer_length, name_length, text_or_empty(r.label)) && name)
        rc = post_condition(stmt->diag, Condition::truncated);
    SQLULEN size = static_cast<SQLULEN>(r.display_size);
    SQLSMALLINT digits = r.scale;
    if (r.concise_type == SQL_NUMERIC || r.concise_type == SQL_DECIMAL) {
        // Digits, without room for sign and point: a DECIMAL(18,2) answers size 18 and digits 2.
        size = static_cast<SQLULEN>(r.precision);
    } else if (approximate_digits(r.concise_type)) {
        // A DOUBLE answers 15 digits here; its display size would also count sign, point and
        // exponent.
        size = approximate_digits(r.concise_type);
    } else if (is_datetime_type(r.concise_type)) {
        // For date and time types the record's precision holds the fractional seconds' digits. The
        // size stays the display size, the length of the text form.
        digits = r.precision;
    } else if (is_interval_type(r.concise_type)) {
        size = interval_column_size(r);
    } else if (is_short_binary_type(r.concise_type)) {
        size = r.length; // bytes; its text takes two hex digits a byte
    }
    if (data_type) *data_type = wide_reported_type(r.concise_type);
    if (nullable) *nullable = r.nullable;
    if (column_size) *column_size = size;
    if (decimal_digits) *decimal_digits = digits;
    return rc;
}

// Needs both the parsed marker count and a filled IPD record. The sizes follow the parameter's
// type much as for columns, but character types are sized in bytes of wide text.
SQLRETURN _SQLDescribeParam(StmtHandle *stmt, SQLUSMALLINT number, SQLSMALLINT *data_type, SQLULEN *parameter_size,
                            SQLSMALLINT *decimal_digits, SQLSMALLINT *nullable) {
    const int markers = statement_marker_count(stmt);
    // Beyond the IPD's records there is nothing to describe either.
    if (number == 0 || number > markers || number > stmt->ipd->count || !stmt->ipd->records)
        return post_condition(stmt->diag, Condition::descriptor_index);
    // Slot 0 is not a parameter, so marker n is found at index n without subtracting one.
    const DescRecord &r = stmt->ipd->records[number];
    SQLSMALLINT type = r.concise_type;
    SQLULEN size = static_cast<SQLULEN>(r.display_size);
    // Only exact numerics show a scale from the start; date, time and interval types set their
    // digits below, and the others answer 0.
    SQLSMALLINT digits = (type == SQL_NUMERIC || type == SQL_DECIMAL) ? r.scale : 0;
    switch (type) {
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT: size = static_cast<SQLULEN>(r.precision); break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: size = approximate_digits(type); break;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        // Wide, two bytes a character; a size past what a signed 32-bit
        // length holds (a long value's) is described as that most.
        size = 2 * static_cast<SQLULEN>(r.display_size);
        // A display size of 1,500,000,000 would double to 3,000,000,000, so it is answered as
        // 2,147,483,647.
        if (size > static_cast<SQLULEN>(INT32_MAX)) size = static_cast<SQLULEN>(INT32_MAX);
        // Replaced only after the switch has chosen its case by the narrow type.
        type = wide_reported_type(type);
        break;
    default:
        if (is_datetime_type(type)) {
            // Only the digits change for dates and times; the size stays the display size.
            digits = r.precision;
        } else if (is_interval_type(type)) {
            // As a result column of the type is described.
            size = interval_column_size(r);
            digits = r.scale;
        }
        break;
    }
    if (data_type) *data_type = type;
    if (parameter_size) *parameter_size = size;
    if (decimal_digits) *decimal_digits = digits;
    if (nullable) *nullable = r.nullable;
    return SQL_SUCCESS;
}

// Gives either a text or a number, decided by the field: a text goes to text and text_length, a
// number to number alone. text_answer tells the caller which one it was.
SQLRETURN _SQLColAttribute(StmtHandle *stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                           SQLSMALLINT buffer_length, SQLSMALLINT *text_length, SQLLEN *number, bool *text_answer) {
    if (text_answer) *text_answer = false;
    // Comes before the column test because the count belongs to the whole result; it is answered
    // for any column number, even when there are no columns.
    if (field == SQL_COLUMN_COUNT || field == SQL_DESC_COUNT) {
        if (number) *number = stmt->ird->count < 0 ? 0 : stmt->ird->count;
        return SQL_SUCCESS;
    }
    if (!column_exists(stmt, column)) return post_condition(stmt->diag, Condition::descriptor_index);
    const ColumnField *f = find_column_field(field);
    if (!f) return post_condition(stmt->diag, Condition::field_identifier);
    const DescRecord &r = stmt->ird->records[column];
    if (const char *t = text_answer_of(f->answer, r)) {
        // Checked only for text fields, as a numeric answer does not use the buffer and its length
        // may be anything.
        if (buffer_length < 0) return post_condition(stmt->diag, Condition::buffer_length);
        // Set before the copy, so a truncated text is still marked as text for the caller.
        if (text_answer) *text_answer = true;
        if (copy_str_buffer(static_cast<char *>(text), buffer_length, text_length, t) && text)
            return post_condition(stmt->diag, Condition::truncated);
        return SQL_SUCCESS;
    }
    // A numeric field leaves the text buffer and its length untouched.
    if (number) *number = numeric_answer_of(f->answer, r);
    return SQL_SUCCESS;
}
