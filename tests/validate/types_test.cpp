// Type records and promotion: lookups that copy whole records and refuse
// unknown codes without touching the output, the ODBC 2/3 datetime twins,
// interval record names, and the promotion answers for operand pairs and
// operators, with precisions carried through the records.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "validate/types.h"

namespace {

TEST(TypeRecords, EveryKnownCodeHasAnIndependentRecord) {
    std::set<int> codes = {1, 12, -1, -8, -9, -10, -2, -3, -4, -7, -6, 5, 4, -5, 3, 2, 7, 6, 8, 91, 92, 93, 9, 10, 11};
    for (int c = 101; c <= 113; ++c) codes.insert(c);
    ASSERT_EQ(codes.size(), 38u);
    for (int code = -40; code <= 200; ++code) {
        TypeInfo t;
        std::memset(&t, 0x5A, sizeof t);
        TypeInfo before = t;
        int rc = get_extended_type_info(&t, code);
        if (!codes.count(code)) {
            EXPECT_EQ(rc, -1) << code;
            EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << code << " changed the output record";
            continue;
        }
        ASSERT_EQ(rc, 0) << code;
        EXPECT_EQ(t.concise_type, code);
        EXPECT_EQ(t.nullable, 1);
        EXPECT_EQ(t.fixed_prec_scale, 0);
        EXPECT_EQ(t.auto_unique, 0);
        EXPECT_EQ(t.updatable, 2);
        for (unsigned char b : t.reserved) EXPECT_EQ(b, 0);
        // Changing a copy leaves the built-in record alone.
        t.precision = 99;
        TypeInfo again;
        get_extended_type_info(&again, code);
        EXPECT_NE(again.precision, 99);
    }
    EXPECT_EQ(get_extended_type_info(nullptr, -11), -1);
}

TEST(TypeRecords, DatetimeTwinsDifferOnlyInTheirCode) {
    for (auto [odbc2, odbc3] : {std::pair{9, 91}, std::pair{10, 92}, std::pair{11, 93}}) {
        TypeInfo a, b;
        ASSERT_EQ(get_extended_type_info(&a, odbc2), 0);
        ASSERT_EQ(get_extended_type_info(&b, odbc3), 0);
        EXPECT_EQ(a.concise_type, odbc2);
        b.concise_type = odbc2;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << odbc2;
        EXPECT_EQ(a.verbose_type, 9);
        EXPECT_EQ(a.sub_code, odbc2 - 8);
    }
}

TEST(TypeRecords, SelectedFieldsOfTheTable) {
    struct Case {
        int code;
        int verbose, octet, precision, scale, column_size, display;
        const char *type_name, *local_name, *suffix, *create_params;
    };
    const Case cases[] = {
        {7, 7, 4, 7, 0, 7, 14, "REAL", "SQL_REAL", "", ""},
        {6, 6, 8, 15, 0, 15, 24, "FLOAT", "SQL_FLOAT", "", ""},
        {8, 8, 8, 15, 0, 15, 24, "DOUBLE PRECISION", "SQL_DOUBLE", "", ""},
        {2, 2, 19, 16, 0, 22, 22, "NUMERIC", "SQL_NUMERIC", "", "precision,scale"},
        {-1, -1, 2147483647, 0, 0, 2147483647, 2147483647, "LONG VARCHAR", "SQL_LONGVARCHAR", "'", ""},
        {-2, -2, 255, 0, 0, 255, 255, "BINARY", "SQL_BINARY", "", "length"},
        {110, 10, 28, 0, 6, 18, 19, "INTERVAL DAY TO SECOND", "SQL_INTERVAL_DAY_TO_SECOND", "DAY TO SECOND}",
         "precision,scale"},
        {107, 10, 28, 0, 0, 5, 6, "INTERVAL YEAR TO MONTH", "SQL_INTERVAL_YEAR_TO_MONTH", "YEAR TO MONTH}",
         "precision"},
        {93, 9, 16, 3, 0, 23, 23, "TIMESTAMP", "SQL_TIMESTAMP", "'}", ""},
    };
    for (const Case &c : cases) {
        TypeInfo t;
        ASSERT_EQ(get_extended_type_info(&t, c.code), 0);
        EXPECT_EQ(t.verbose_type, c.verbose) << c.code;
        EXPECT_EQ(t.octet_length, c.octet) << c.code;
        EXPECT_EQ(t.precision, c.precision) << c.code;
        EXPECT_EQ(t.scale, c.scale) << c.code;
        EXPECT_EQ(t.column_size, c.column_size) << c.code;
        EXPECT_EQ(t.display_size, c.display) << c.code;
        EXPECT_STREQ(t.type_name, c.type_name);
        EXPECT_STREQ(t.local_type_name, c.local_name);
        EXPECT_STREQ(t.literal_suffix, c.suffix);
        EXPECT_STREQ(t.create_params, c.create_params);
    }
    for (int code = 101; code <= 113; ++code) {
        TypeInfo t;
        ASSERT_EQ(get_extended_type_info(&t, code), 0);
        EXPECT_EQ(t.sub_code, code - 100);
        EXPECT_EQ(t.leading_precision, 2);
        EXPECT_STREQ(t.literal_prefix, "{INTERVAL");
        // The suffix is the type name's fields and a closing brace.
        EXPECT_EQ(std::string(t.type_name).substr(9) + "}", t.literal_suffix) << code;
    }
}

TEST(Promotion, AnswersForOperandPairs) {
    struct Case {
        int a, b, op, expect;
    };
    const Case cases[] = {
        // Integers and floating point.
        {4, 4, 11, 100},
        {4, 4, 1, 4},
        {-5, 4, 1, -5},
        {8, 4, 1, 8},
        {4, 8, 4, 8},
        {5, -6, 1, 5},
        {-7, -6, 1, -6},
        {-6, 4, 2, 4},
        {-7, -7, 1, -7},
        {7, 6, 1, 6},
        {-5, 7, 1, -5},
        {4, 7, 4, 7},
        {4, 4, 6, 4},
        {8, 8, 3, -9999},
        // Exact numerics.
        {2, 4, 4, 2},
        {4, 2, 4, 2},
        {3, 4, 1, 3},
        {2, 3, 1, 2},
        {8, 2, 1, 2},
        {2, 2, 11, 100},
        {101, 2, 1, -9999},
        {-1, 2, 1, -9999},
        // Character.
        {12, 1, 1, 12},
        {1, 1, 3, 1},
        {-1, 12, 3, -9999},
        {-1, 12, 11, 100},
        {4, -1, 11, -9999},
        {4, 12, 11, 100},
        {4, 12, 1, 12},
        {12, 4, 1, 12},
        {12, 4, 4, -9999},
        {1, 1, 6, -9999},
        {91, 12, 11, 100},
        {91, 12, 1, -9999},
        // Datetimes.
        {91, 4, 1, 93},
        {4, 91, 1, 93},
        {91, 8, 2, 93},
        {91, 2, 1, 93},
        {9, 4, 1, 11},
        {91, 4, 4, -9999},
        {91, 91, 2, -9999},
        {91, 93, 11, 100},
        {92, 91, 11, -9999},
        {92, 92, 11, 100},
        {93, 91, 11, 100},
        {101, 91, 1, 93},
        {4, 93, 2, 93},
        {4, 11, 1, 11},
        {-2, 91, 1, -9999},
        {12, 93, 11, 100},
        // Binary.
        {-2, -2, 11, -2},
        {-2, -3, 11, -9999},
        {-3, -3, 3, -9999},
        // Intervals.
        {104, 105, 1, 110},
        {105, 104, 1, 113},
        {112, 103, 1, 112},
        {101, 102, 1, 107},
        {102, 102, 1, 102},
        {91, 101, 1, 91},
        {9, 101, 1, 9},
        {11, 110, 2, 11},
        {9, 101, 4, -9999},
        {4, 103, 4, 103},
        {103, 4, 4, 103},
        // An approximate number after an interval makes that number; before
        // one it is refused.
        {101, 8, 4, 8},
        {110, 7, 5, 7},
        {8, 110, 4, -9999},
        {101, 8, 1, 8},
        {8, 101, 1, -9999},
        {2, 101, 1, -9999},
        {101, 103, 1, -9999},
        {103, 103, 11, 100},
        {93, 110, 2, 93},
        {92, 110, 4, -9999},
        // Codes without a class never end the process.
        {4, -9, 11, -9999},
        {-9, 4, 11, 100},
        {0, 4, 1, 0},
        {4, 0, 1, -9999},
        {-9999, 99, 11, -9999},
        // Operators outside 1-6 count as comparisons.
        {4, 4, 0, 100},
        {4, 4, 13, 100},
        {4, 4, 99, 100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(promote_operation_type(c.a, c.b, c.op), c.expect) << c.a << " " << c.b << " op " << c.op;
}

TEST(Promotion, SummaryOfCommonCasesForPlus) {
    // Rows: first operand; columns: second. INTEGER, DOUBLE, NUMERIC, VARCHAR, DATE, year-month interval.
    const int types[6] = {4, 8, 2, 12, 91, 101};
    const int plus[6][6] = {
        {4, 8, 2, 12, 93, 101},         {8, 8, 2, 12, 93, -9999},       {2, 2, 2, 12, 93, -9999},
        {12, 12, 12, 12, -9999, -9999}, {93, 93, 93, -9999, -9999, 91}, {101, 8, -9999, 12, 93, 101},
    };
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(promote_operation_type(types[i], types[j], 1), plus[i][j]) << types[i] << " + " << types[j];
    // A comparison with an interval as the second operand is a truth value
    // when the first is an interval of its kind, text or untyped; a number,
    // a date, bytes or an interval of the other kind is refused.
    for (int a : {4, 8, 2, 12, 91, 101, -2, 0})
        for (int b = 101; b <= 113; ++b) {
            const bool day_time = b >= 103 && b != 107;
            const bool compares = a == 12 || a == 0 || (a == 101 && !day_time);
            EXPECT_EQ(promote_operation_type(a, b, 11), compares ? 100 : -9999) << a << " " << b;
        }
}

TEST(Promotion, PrecisionsFlowThroughTheRecords) {
    TypeInfo a, b, out;
    get_extended_type_info(&a, 2);
    get_extended_type_info(&b, 4);
    a.precision = 10;
    a.scale = 2;
    b.precision = 5;
    b.scale = 3;
    EXPECT_EQ(promote_operation(&a, &b, 4, &out), 2);
    EXPECT_EQ(out.concise_type, 2);
    EXPECT_EQ(out.precision, 15);
    EXPECT_EQ(out.scale, 5);
    EXPECT_EQ(promote_operation(&a, &b, 1, &out), 2);
    EXPECT_EQ(out.precision, 10);
    EXPECT_EQ(out.scale, 3);
    // A comparison copies no record.
    std::memset(&out, 0x33, sizeof out);
    TypeInfo untouched = out;
    EXPECT_EQ(promote_operation(&a, &b, 11, &out), 100);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);

    TypeInfo hs, ds;
    get_extended_type_info(&hs, 112);
    get_extended_type_info(&ds, 110);
    hs.leading_precision = 5;
    ds.scale = 3;
    hs.scale = 2;
    EXPECT_EQ(promote_operation(&hs, &ds, 1, &out), 112);
    EXPECT_EQ(out.concise_type, 112);
    EXPECT_EQ(out.leading_precision, 5);
    EXPECT_EQ(out.scale, 3);
    TypeInfo date;
    get_extended_type_info(&date, 91);
    EXPECT_EQ(promote_operation(&date, &ds, 1, &out), 91);
    EXPECT_EQ(out.leading_precision, 0);
    EXPECT_EQ(out.scale, 0);
    TypeInfo ym;
    get_extended_type_info(&ym, 101);
    ym.leading_precision = 4;
    EXPECT_EQ(promote_operation(&date, &ym, 2, &out), 91);
    EXPECT_EQ(out.leading_precision, 0);
    TypeInfo integer;
    get_extended_type_info(&integer, 4);
    EXPECT_EQ(promote_operation(&integer, &ym, 4, &out), 101);
    EXPECT_EQ(out.leading_precision, 4);
}

TEST(Promotion, Classes) {
    struct Case {
        int type, base, viacast;
    };
    const Case cases[] = {
        {1, 0, 0},   {-1, 0, 0},   {2, 1, 1},     {-7, 1, 1},   {-4, 2, 2},      {9, 3, 5},   {91, 3, 5},
        {10, 4, 5},  {92, 4, 5},   {93, 5, 5},    {101, 6, 6},  {107, 6, 6},     {103, 7, 7}, {113, 7, 7},
        {0, -1, -1}, {99, -1, -1}, {100, -1, -1}, {-8, -1, -1}, {-9999, -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(type_base(c.type), c.base) << c.type;
        EXPECT_EQ(type_base_viacast(c.type), c.viacast) << c.type;
    }
    for (int op = -2; op <= 15; ++op) EXPECT_EQ(iscomparison(op), (op >= 1 && op <= 6) ? 0 : 1) << op;
}

} // namespace
