// SQL_COLUMN_PRECISION, SQL_COLUMN_LENGTH and SQL_COLUMN_SCALE as ODBC 2
// defines them, which ODBC 3 keeps for older applications: the column size
// (characters of text, digits of a number, characters of a datetime), the
// bytes a value takes in its default C type, and the decimal digits. Read by
// SQLColAttribute from a result column's IRD record.
#include "interface/descriptor_calls_internal.h"

#include <sql.h>
#include <sqlext.h>

namespace {

// Where an answer comes from: a number of the row, or a field of the record.
enum class From : uint8_t {
    fixed,       // the row's number
    characters,  // the display size: one character a position
    octets,      // the octet length as reported (UTF-16 bytes of text)
    digits,      // the record's precision (NUMERIC, DECIMAL)
    digits_text, // precision plus sign and point: the text of a NUMERIC
    column_size, // an interval's column size: the characters of its fields
};
enum class Scale : uint8_t { none, scale, fraction };

struct Odbc2Row {
    SQLSMALLINT type;
    From precision;
    SQLLEN fixed_precision;
    From length;
    SQLLEN fixed_length;
    Scale scale;
};

constexpr Odbc2Row kRows[] = {
    {SQL_CHAR, From::characters, 0, From::octets, 0, Scale::none},
    {SQL_VARCHAR, From::characters, 0, From::octets, 0, Scale::none},
    {SQL_LONGVARCHAR, From::characters, 0, From::octets, 0, Scale::none},
    {SQL_WCHAR, From::characters, 0, From::octets, 0, Scale::none},
    {SQL_WVARCHAR, From::characters, 0, From::octets, 0, Scale::none},
    {SQL_WLONGVARCHAR, From::characters, 0, From::octets, 0, Scale::none},
    {SQL_BINARY, From::octets, 0, From::octets, 0, Scale::none},
    {SQL_VARBINARY, From::octets, 0, From::octets, 0, Scale::none},
    {SQL_LONGVARBINARY, From::octets, 0, From::octets, 0, Scale::none},
    {SQL_NUMERIC, From::digits, 0, From::digits_text, 0, Scale::scale},
    {SQL_DECIMAL, From::digits, 0, From::digits_text, 0, Scale::scale},
    {SQL_BIT, From::fixed, 1, From::fixed, sizeof(SQLCHAR), Scale::none},
    {SQL_TINYINT, From::fixed, 3, From::fixed, sizeof(SQLSCHAR), Scale::none},
    {SQL_SMALLINT, From::fixed, 5, From::fixed, sizeof(SQLSMALLINT), Scale::none},
    {SQL_INTEGER, From::fixed, 10, From::fixed, sizeof(SQLINTEGER), Scale::none},
    {SQL_BIGINT, From::fixed, 19, From::fixed, 20, Scale::none}, // delivered as text by default
    {SQL_REAL, From::fixed, 7, From::fixed, sizeof(SQLREAL), Scale::none},
    {SQL_FLOAT, From::fixed, 15, From::fixed, sizeof(SQLDOUBLE), Scale::none},
    {SQL_DOUBLE, From::fixed, 15, From::fixed, sizeof(SQLDOUBLE), Scale::none},
    {SQL_TYPE_DATE, From::characters, 0, From::fixed, sizeof(SQL_DATE_STRUCT), Scale::none},
    {SQL_DATE, From::characters, 0, From::fixed, sizeof(SQL_DATE_STRUCT), Scale::none},
    {SQL_TYPE_TIME, From::characters, 0, From::fixed, sizeof(SQL_TIME_STRUCT), Scale::fraction},
    {SQL_TIME, From::characters, 0, From::fixed, sizeof(SQL_TIME_STRUCT), Scale::fraction},
    {SQL_TYPE_TIMESTAMP, From::characters, 0, From::fixed, sizeof(SQL_TIMESTAMP_STRUCT), Scale::fraction},
    {SQL_TIMESTAMP, From::characters, 0, From::fixed, sizeof(SQL_TIMESTAMP_STRUCT), Scale::fraction},
};

// An interval, or a type without a row, answers as a description does.
constexpr Odbc2Row kInterval = {0, From::column_size, 0, From::fixed, sizeof(SQL_INTERVAL_STRUCT), Scale::scale};
constexpr Odbc2Row kOther = {0, From::characters, 0, From::octets, 0, Scale::scale};

const Odbc2Row &row_of(const DescRecord &r) {
    for (const Odbc2Row &row : kRows)
        if (row.type == r.concise_type) return row;
    return r.concise_type >= SQL_INTERVAL_YEAR && r.concise_type <= SQL_INTERVAL_MINUTE_TO_SECOND ? kInterval : kOther;
}

SQLLEN answer(From from, SQLLEN fixed, const DescRecord &r) {
    switch (from) {
    case From::fixed: return fixed;
    case From::characters: return r.display_size;
    case From::octets: return reported_octet_length(r);
    case From::digits: return r.precision;
    case From::digits_text: return r.precision + 2;
    case From::column_size: return static_cast<SQLLEN>(interval_column_size(r));
    }
    return fixed;
}

} // namespace

SQLLEN odbc2_column_precision(const DescRecord &r) {
    const Odbc2Row &row = row_of(r);
    return answer(row.precision, row.fixed_precision, r);
}

SQLLEN odbc2_column_length(const DescRecord &r) {
    const Odbc2Row &row = row_of(r);
    return answer(row.length, row.fixed_length, r);
}

SQLLEN odbc2_column_scale(const DescRecord &r) {
    switch (row_of(r).scale) {
    case Scale::none: return 0;
    case Scale::scale: return r.scale;
    case Scale::fraction: return r.precision;
    }
    return 0;
}
