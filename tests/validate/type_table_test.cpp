// Every field of every built-in type record, row by row, as the ODBC
// catalogue and descriptor calls report them; written out independently of
// the record table so that a slip in one cell shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "validate/types.h"

namespace {

struct Row {
    int code, sub_code, leading, display;
    const char *prefix, *suffix, *local_name, *type_name;
    int radix, octet, precision, scale, verbose, searchable, case_sensitive, is_unsigned;
    int column_size, max_column_size;
    const char *create_params;
    int max_scale;
};

constexpr int NT = 2147483647; // a LONG value's most characters or bytes

const Row rows[] = {
    // Character and binary.
    {1, 0, 0, 255, "'", "'", "SQL_CHAR", "CHARACTER", 0, 255, 0, 0, 1, 3, 1, -1, 255, 255, "length", 0},
    {-8, 0, 0, 255, "'", "'", "SQL_WCHAR", "NATIONAL CHARACTER", 0, 255, 0, 0, -8, 3, 1, -1, 255, 255, "length", 0},
    {12, 0, 0, 255, "'", "'", "SQL_VARCHAR", "CHARACTER VARYING", 0, 255, 0, 0, 12, 3, 1, -1, 255, 255, "length", 0},
    {-9, 0,  0,   255, "'",      "'", "SQL_NVARCHAR", "NATIONAL CHARACTER VARYING", 0, 255, 0, 0, -9, 3,
     1,  -1, 255, 255, "length", 0},
    {-1, 0, 0, NT, "'", "'", "SQL_LONGVARCHAR", "LONG VARCHAR", 0, NT, 0, 0, -1, 1, 1, -1, NT, NT, "", 0},
    {-10, 0, 0, NT, "'", "'", "SQL_WLONGVARCHAR", "LONG NVARCHAR", 0, NT, 0, 0, -10, 1, 1, -1, NT, NT, "", 0},
    {-2, 0, 0, 255, "0x", "", "SQL_BINARY", "BINARY", 0, 255, 0, 0, -2, 0, 0, -1, 255, 255, "length", 0},
    {-3, 0, 0, 255, "0x", "", "SQL_VARBINARY", "VARBINARY", 0, 255, 0, 0, -3, 0, 0, -1, 255, 255, "length", 0},
    {-4, 0, 0, NT, "'", "'", "SQL_LONGVARBINARY", "LONG VARBINARY", 0, NT, 0, 0, -4, 0, 0, -1, NT, NT, "", 0},
    // Numeric.
    {-7, 0, 0, 1, "B'", "'", "SQL_BIT", "BIT", 10, 1, 1, 0, -7, 3, 0, 1, 1, 1, "", 0},
    {-6, 0, 0, 4, "", "", "SQL_TINYINT", "TINYINT", 10, 1, 3, 0, -6, 3, 0, 0, 3, 3, "", 0},
    {5, 0, 0, 6, "", "", "SQL_SMALLINT", "SMALLINT", 10, 2, 5, 0, 5, 3, 0, 0, 5, 5, "", 0},
    {4, 0, 0, 11, "", "", "SQL_INTEGER", "INTEGER", 10, 4, 10, 0, 4, 3, 0, 0, 10, 10, "", 0},
    {-5, 0, 0, 20, "", "", "SQL_BIGINT", "BIGINT", 10, 20, 19, 0, -5, 3, 0, 0, 19, 19, "", 0},
    {3, 0, 0, 22, "", "", "SQL_DECIMAL", "DECIMAL", 10, 8, 15, 0, 3, 3, 0, 0, 22, 22, "precision,scale", 6},
    {2, 0, 0, 22, "", "", "SQL_NUMERIC", "NUMERIC", 10, 19, 16, 0, 2, 3, 0, 0, 22, 22, "precision,scale", 127},
    {7, 0, 0, 14, "", "", "SQL_REAL", "REAL", 2, 4, 7, 0, 7, 3, 0, 0, 7, 24, "", 0},
    {6, 0, 0, 24, "", "", "SQL_FLOAT", "FLOAT", 2, 8, 15, 0, 6, 3, 0, 0, 15, 53, "", 0},
    {8, 0, 0, 24, "", "", "SQL_DOUBLE", "DOUBLE PRECISION", 2, 8, 15, 0, 8, 3, 0, 0, 15, 53, "", 0},
    // Date and time, ODBC 3 and ODBC 2 codes.
    {91, 1, 0, 10, "{d'", "'}", "SQL_DATE", "DATE", 0, 6, 0, 0, 9, 3, 0, -1, 10, 10, "", 0},
    {92, 2, 0, 8, "{t'", "'}", "SQL_TIME", "TIME", 0, 6, 0, 0, 9, 3, 0, -1, 8, 8, "", 0},
    {93, 3, 0, 23, "{ts'", "'}", "SQL_TIMESTAMP", "TIMESTAMP", 0, 16, 3, 0, 9, 3, 0, -1, 23, 23, "", 3},
    {9, 1, 0, 10, "{d'", "'}", "SQL_DATE", "DATE", 0, 6, 0, 0, 9, 3, 0, -1, 10, 10, "", 0},
    {10, 2, 0, 8, "{t'", "'}", "SQL_TIME", "TIME", 0, 6, 0, 0, 9, 3, 0, -1, 8, 8, "", 0},
    {11, 3, 0, 23, "{ts'", "'}", "SQL_TIMESTAMP", "TIMESTAMP", 0, 16, 3, 0, 9, 3, 0, -1, 23, 23, "", 3},
};

// Intervals: the fields, the display/column size, the seconds scale and the
// create parameters and maximum scale that follow from it.
struct IntervalRow {
    int code;
    const char *fields;
    int size, scale; // ODBC's column size at the default precisions
};
const IntervalRow intervals[] = {
    {101, "YEAR", 2, 0},
    {102, "MONTH", 2, 0},
    {103, "DAY", 2, 0},
    {104, "HOUR", 2, 0},
    {105, "MINUTE", 2, 0},
    {106, "SECOND", 9, 6},
    {107, "YEAR TO MONTH", 5, 0},
    {108, "DAY TO HOUR", 5, 0},
    {109, "DAY TO MINUTE", 8, 0},
    {110, "DAY TO SECOND", 18, 6},
    {111, "HOUR TO MINUTE", 5, 0},
    {112, "HOUR TO SECOND", 15, 6},
    {113, "MINUTE TO SECOND", 12, 6},
};

void expect_common(const TypeInfo &t, int code) {
    EXPECT_EQ(t.concise_type, code);
    EXPECT_EQ(t.fixed_prec_scale, 0) << code;
    EXPECT_EQ(t.nullable, 1) << code;
    EXPECT_EQ(t.auto_unique, 0) << code;
    EXPECT_EQ(t.updatable, 2) << code;
    EXPECT_EQ(t.min_scale, 0) << code;
    for (unsigned char b : t.reserved) EXPECT_EQ(b, 0) << code;
}

TEST(TypeRecordTable, EveryFieldOfTheCharacterNumericAndDatetimeRows) {
    for (const Row &r : rows) {
        TypeInfo t;
        ASSERT_EQ(get_extended_type_info(&t, r.code), 0) << r.code;
        expect_common(t, r.code);
        EXPECT_EQ(t.sub_code, r.sub_code) << r.code;
        EXPECT_EQ(t.leading_precision, r.leading) << r.code;
        EXPECT_EQ(t.display_size, r.display) << r.code;
        EXPECT_STREQ(t.literal_prefix, r.prefix) << r.code;
        EXPECT_STREQ(t.literal_suffix, r.suffix) << r.code;
        EXPECT_STREQ(t.local_type_name, r.local_name) << r.code;
        EXPECT_STREQ(t.type_name, r.type_name) << r.code;
        EXPECT_EQ(t.radix, r.radix) << r.code;
        EXPECT_EQ(t.octet_length, r.octet) << r.code;
        EXPECT_EQ(t.precision, r.precision) << r.code;
        EXPECT_EQ(t.scale, r.scale) << r.code;
        EXPECT_EQ(t.verbose_type, r.verbose) << r.code;
        EXPECT_EQ(t.searchable, r.searchable) << r.code;
        EXPECT_EQ(t.case_sensitive, r.case_sensitive) << r.code;
        EXPECT_EQ(t.is_unsigned, r.is_unsigned) << r.code;
        EXPECT_EQ(t.column_size, r.column_size) << r.code;
        EXPECT_EQ(t.max_column_size, r.max_column_size) << r.code;
        EXPECT_STREQ(t.create_params, r.create_params) << r.code;
        EXPECT_EQ(t.max_scale, r.max_scale) << r.code;
    }
}

TEST(TypeRecordTable, EveryFieldOfTheIntervalRows) {
    for (const IntervalRow &r : intervals) {
        TypeInfo t;
        ASSERT_EQ(get_extended_type_info(&t, r.code), 0) << r.code;
        expect_common(t, r.code);
        std::string fields = r.fields, underscored = fields;
        for (char &c : underscored)
            if (c == ' ') c = '_';
        EXPECT_EQ(t.sub_code, r.code - 100);
        EXPECT_EQ(t.leading_precision, 2) << r.code;
        EXPECT_EQ(t.display_size, r.size + 1) << r.code; // and a sign
        EXPECT_STREQ(t.literal_prefix, "{INTERVAL") << r.code;
        EXPECT_EQ(std::string(t.literal_suffix), fields + "}");
        EXPECT_EQ(std::string(t.local_type_name), "SQL_INTERVAL_" + underscored);
        EXPECT_EQ(std::string(t.type_name), "INTERVAL " + fields);
        EXPECT_EQ(t.radix, 0) << r.code;
        EXPECT_EQ(t.octet_length, 28) << r.code;
        EXPECT_EQ(t.precision, 0) << r.code;
        EXPECT_EQ(t.scale, r.scale) << r.code;
        EXPECT_EQ(t.verbose_type, 10) << r.code;
        EXPECT_EQ(t.searchable, 3) << r.code;
        EXPECT_EQ(t.case_sensitive, 0) << r.code;
        EXPECT_EQ(t.is_unsigned, 0) << r.code;
        EXPECT_EQ(t.column_size, r.size) << r.code;
        EXPECT_EQ(t.max_column_size, r.size) << r.code;
        EXPECT_STREQ(t.create_params, r.scale ? "precision,scale" : "precision") << r.code;
        EXPECT_EQ(t.max_scale, r.scale ? 9 : 0) << r.code;
    }
}

} // namespace
