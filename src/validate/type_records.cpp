// The built-in type records: one TypeInfo per SQL type code, 38 in all, kept
// as read-only rows and copied whole on every lookup.
#include <climits>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "support/number_text.h"
#include "validate/types.h"

namespace {

// The per-type values of a record; nullable 1, fixed precision scale 0,
// auto-unique 0 and updatable 2 hold for every record.
struct TypeRow {
    int concise, sub_code, leading, display;
    const char *prefix, *suffix, *local_name, *type_name;
    int radix, octet, precision, scale, verbose, searchable, case_sensitive, is_unsigned;
    int column_size, max_column_size;
    const char *create_params;
    int min_scale, max_scale;
};

// A LONG value's size, in characters or bytes, as every description of a
// LONG type gives it (a LONG column a driver describes says the same): the
// most a value holds, which an application sizing a buffer by it can read.
constexpr int LONG_SIZE = INT32_MAX;

// clang-format off
constexpr TypeRow type_rows[] = {
    // Character and binary.
    {SQL_CHAR, 0, 0, 255, "'", "'", "SQL_CHAR", "CHARACTER", 0, 255, 0, 0, SQL_CHAR, 3, 1, -1, 255, 255, "length", 0, 0},
    {SQL_WCHAR, 0, 0, 255, "'", "'", "SQL_WCHAR", "NATIONAL CHARACTER", 0, 255, 0, 0, SQL_WCHAR, 3, 1, -1, 255, 255, "length", 0, 0},
    {SQL_VARCHAR, 0, 0, 255, "'", "'", "SQL_VARCHAR", "CHARACTER VARYING", 0, 255, 0, 0, SQL_VARCHAR, 3, 1, -1, 255, 255, "length", 0, 0},
    {SQL_WVARCHAR, 0, 0, 255, "'", "'", "SQL_NVARCHAR", "NATIONAL CHARACTER VARYING", 0, 255, 0, 0, SQL_WVARCHAR, 3, 1, -1, 255, 255, "length", 0, 0},
    {SQL_LONGVARCHAR, 0, 0, LONG_SIZE, "'", "'", "SQL_LONGVARCHAR", "LONG VARCHAR", 0, LONG_SIZE, 0, 0, SQL_LONGVARCHAR, 1, 1, -1, LONG_SIZE, LONG_SIZE, "", 0, 0},
    {SQL_WLONGVARCHAR, 0, 0, LONG_SIZE, "'", "'", "SQL_WLONGVARCHAR", "LONG NVARCHAR", 0, LONG_SIZE, 0, 0, SQL_WLONGVARCHAR, 1, 1, -1, LONG_SIZE, LONG_SIZE, "", 0, 0},
    {SQL_BINARY, 0, 0, 255, "0x", "", "SQL_BINARY", "BINARY", 0, 255, 0, 0, SQL_BINARY, 0, 0, -1, 255, 255, "length", 0, 0},
    {SQL_VARBINARY, 0, 0, 255, "0x", "", "SQL_VARBINARY", "VARBINARY", 0, 255, 0, 0, SQL_VARBINARY, 0, 0, -1, 255, 255, "length", 0, 0},
    {SQL_LONGVARBINARY, 0, 0, LONG_SIZE, "'", "'", "SQL_LONGVARBINARY", "LONG VARBINARY", 0, LONG_SIZE, 0, 0, SQL_LONGVARBINARY, 0, 0, -1, LONG_SIZE, LONG_SIZE, "", 0, 0},
    // Numeric. An integer's precision is its column size in decimal digits,
    // its display size one more for the sign.
    {SQL_BIT, 0, 0, 1, "B'", "'", "SQL_BIT", "BIT", 10, 1, 1, 0, SQL_BIT, 3, 0, 1, 1, 1, "", 0, 0},
    {SQL_TINYINT, 0, 0, 4, "", "", "SQL_TINYINT", "TINYINT", 10, 1, 3, 0, SQL_TINYINT, 3, 0, 0, 3, 3, "", 0, 0},
    {SQL_SMALLINT, 0, 0, 6, "", "", "SQL_SMALLINT", "SMALLINT", 10, 2, 5, 0, SQL_SMALLINT, 3, 0, 0, 5, 5, "", 0, 0},
    {SQL_INTEGER, 0, 0, 11, "", "", "SQL_INTEGER", "INTEGER", 10, 4, 10, 0, SQL_INTEGER, 3, 0, 0, 10, 10, "", 0, 0},
    {SQL_BIGINT, 0, 0, 20, "", "", "SQL_BIGINT", "BIGINT", 10, 20, 19, 0, SQL_BIGINT, 3, 0, 0, 19, 19, "", 0, 0},
    {SQL_DECIMAL, 0, 0, 22, "", "", "SQL_DECIMAL", "DECIMAL", 10, 8, 15, 0, SQL_DECIMAL, 3, 0, 0, 22, 22, "precision,scale", 0, 6},
    {SQL_NUMERIC, 0, 0, 22, "", "", "SQL_NUMERIC", "NUMERIC", 10, 19, 16, 0, SQL_NUMERIC, 3, 0, 0, 22, 22, "precision,scale", 0, 127},
    // Display sizes: the longest text the number writer gives each.
    {SQL_REAL, 0, 0, REAL_TEXT_WIDTH, "", "", "SQL_REAL", "REAL", 2, 4, 7, 0, SQL_REAL, 3, 0, 0, 7, 24, "", 0, 0},
    {SQL_FLOAT, 0, 0, DOUBLE_TEXT_WIDTH, "", "", "SQL_FLOAT", "FLOAT", 2, 8, 15, 0, SQL_FLOAT, 3, 0, 0, 15, 53, "", 0, 0},
    {SQL_DOUBLE, 0, 0, DOUBLE_TEXT_WIDTH, "", "", "SQL_DOUBLE", "DOUBLE PRECISION", 2, 8, 15, 0, SQL_DOUBLE, 3, 0, 0, 15, 53, "", 0, 0},
    // Date and time, ODBC 3 codes and their ODBC 2 twins. A timestamp holds
    // milliseconds, as Salesforce's datetimes do: yyyy-mm-dd hh:mm:ss.fff.
    {SQL_TYPE_DATE, 1, 0, 10, "{d'", "'}", "SQL_DATE", "DATE", 0, 6, 0, 0, SQL_DATETIME, 3, 0, -1, 10, 10, "", 0, 0},
    {SQL_TYPE_TIME, 2, 0, 8, "{t'", "'}", "SQL_TIME", "TIME", 0, 6, 0, 0, SQL_DATETIME, 3, 0, -1, 8, 8, "", 0, 0},
    {SQL_TYPE_TIMESTAMP, 3, 0, 23, "{ts'", "'}", "SQL_TIMESTAMP", "TIMESTAMP", 0, 16, 3, 0, SQL_DATETIME, 3, 0, -1, 23, 23, "", 0, 3},
    {SQL_DATE, 1, 0, 10, "{d'", "'}", "SQL_DATE", "DATE", 0, 6, 0, 0, SQL_DATETIME, 3, 0, -1, 10, 10, "", 0, 0},
    {SQL_TIME, 2, 0, 8, "{t'", "'}", "SQL_TIME", "TIME", 0, 6, 0, 0, SQL_DATETIME, 3, 0, -1, 8, 8, "", 0, 0},
    {SQL_TIMESTAMP, 3, 0, 23, "{ts'", "'}", "SQL_TIMESTAMP", "TIMESTAMP", 0, 16, 3, 0, SQL_DATETIME, 3, 0, -1, 23, 23, "", 0, 3},
    // Intervals of the default precisions, leading 2 and seconds 6: the
    // column size is ODBC's, the characters of the literal's fields, and the
    // display size one more for the sign.
    {SQL_INTERVAL_YEAR, 1, 2, 3, "{INTERVAL", "YEAR}", "SQL_INTERVAL_YEAR", "INTERVAL YEAR", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 2, 2, "precision", 0, 0},
    {SQL_INTERVAL_MONTH, 2, 2, 3, "{INTERVAL", "MONTH}", "SQL_INTERVAL_MONTH", "INTERVAL MONTH", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 2, 2, "precision", 0, 0},
    {SQL_INTERVAL_DAY, 3, 2, 3, "{INTERVAL", "DAY}", "SQL_INTERVAL_DAY", "INTERVAL DAY", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 2, 2, "precision", 0, 0},
    {SQL_INTERVAL_HOUR, 4, 2, 3, "{INTERVAL", "HOUR}", "SQL_INTERVAL_HOUR", "INTERVAL HOUR", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 2, 2, "precision", 0, 0},
    {SQL_INTERVAL_MINUTE, 5, 2, 3, "{INTERVAL", "MINUTE}", "SQL_INTERVAL_MINUTE", "INTERVAL MINUTE", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 2, 2, "precision", 0, 0},
    {SQL_INTERVAL_SECOND, 6, 2, 10, "{INTERVAL", "SECOND}", "SQL_INTERVAL_SECOND", "INTERVAL SECOND", 0, 28, 0, 6, SQL_INTERVAL, 3, 0, 0, 9, 9, "precision,scale", 0, 9},
    {SQL_INTERVAL_YEAR_TO_MONTH, 7, 2, 6, "{INTERVAL", "YEAR TO MONTH}", "SQL_INTERVAL_YEAR_TO_MONTH", "INTERVAL YEAR TO MONTH", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 5, 5, "precision", 0, 0},
    {SQL_INTERVAL_DAY_TO_HOUR, 8, 2, 6, "{INTERVAL", "DAY TO HOUR}", "SQL_INTERVAL_DAY_TO_HOUR", "INTERVAL DAY TO HOUR", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 5, 5, "precision", 0, 0},
    {SQL_INTERVAL_DAY_TO_MINUTE, 9, 2, 9, "{INTERVAL", "DAY TO MINUTE}", "SQL_INTERVAL_DAY_TO_MINUTE", "INTERVAL DAY TO MINUTE", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 8, 8, "precision", 0, 0},
    {SQL_INTERVAL_DAY_TO_SECOND, 10, 2, 19, "{INTERVAL", "DAY TO SECOND}", "SQL_INTERVAL_DAY_TO_SECOND", "INTERVAL DAY TO SECOND", 0, 28, 0, 6, SQL_INTERVAL, 3, 0, 0, 18, 18, "precision,scale", 0, 9},
    {SQL_INTERVAL_HOUR_TO_MINUTE, 11, 2, 6, "{INTERVAL", "HOUR TO MINUTE}", "SQL_INTERVAL_HOUR_TO_MINUTE", "INTERVAL HOUR TO MINUTE", 0, 28, 0, 0, SQL_INTERVAL, 3, 0, 0, 5, 5, "precision", 0, 0},
    {SQL_INTERVAL_HOUR_TO_SECOND, 12, 2, 16, "{INTERVAL", "HOUR TO SECOND}", "SQL_INTERVAL_HOUR_TO_SECOND", "INTERVAL HOUR TO SECOND", 0, 28, 0, 6, SQL_INTERVAL, 3, 0, 0, 15, 15, "precision,scale", 0, 9},
    {SQL_INTERVAL_MINUTE_TO_SECOND, 13, 2, 13, "{INTERVAL", "MINUTE TO SECOND}", "SQL_INTERVAL_MINUTE_TO_SECOND", "INTERVAL MINUTE TO SECOND", 0, 28, 0, 6, SQL_INTERVAL, 3, 0, 0, 12, 12, "precision,scale", 0, 9},
};
// clang-format on
static_assert(sizeof type_rows / sizeof type_rows[0] == 38);

void copy_text(char (&field)[TYPE_INFO_TEXT], const char *text) {
    std::strncpy(field, text, TYPE_INFO_TEXT - 1);
    field[TYPE_INFO_TEXT - 1] = '\0';
}

} // namespace

extern "C" int get_extended_type_info(TypeInfo *out, int sql_type) {
    for (const TypeRow &r : type_rows) {
        if (r.concise != sql_type) continue;
        TypeInfo t;
        std::memset(&t, 0, sizeof t);
        t.concise_type = r.concise;
        t.sub_code = r.sub_code;
        t.leading_precision = r.leading;
        t.display_size = r.display;
        t.fixed_prec_scale = 0;
        copy_text(t.literal_prefix, r.prefix);
        copy_text(t.literal_suffix, r.suffix);
        copy_text(t.local_type_name, r.local_name);
        copy_text(t.type_name, r.type_name);
        t.nullable = SQL_NULLABLE;
        t.radix = r.radix;
        t.octet_length = r.octet;
        t.precision = r.precision;
        t.scale = r.scale;
        t.auto_unique = 0;
        t.verbose_type = r.verbose;
        t.searchable = r.searchable;
        t.case_sensitive = r.case_sensitive;
        t.is_unsigned = r.is_unsigned;
        t.updatable = SQL_ATTR_READWRITE_UNKNOWN;
        t.column_size = r.column_size;
        t.max_column_size = r.max_column_size;
        copy_text(t.create_params, r.create_params);
        t.min_scale = r.min_scale;
        t.max_scale = r.max_scale;
        if (out) *out = t;
        return 0;
    }
    return -1;
}
