// The promotion answers when the second operand is a date, time or
// timestamp, or an interval, checked class by class of the first operand
// and for each kind of operator, so that one wrong cell shows on its own.
#include <gtest/gtest.h>

#include <string>

#include "validate/types.h"

namespace {

constexpr int X = PROMOTE_INCOMPATIBLE;
constexpr int T = PROMOTE_TRUTH_VALUE;

// Operators: "+", "-", "*", "=", concatenation, unary minus.
constexpr int ops[6] = {1, 2, 4, 11, 3, 6};

TEST(PromotionTables, SecondOperandADateTimeOrTimestamp) {
    struct Row {
        const char *what;
        int a, b;
        int answers[6]; // by ops[]
    };
    const Row rows[] = {
        // Character first operand: only comparisons.
        {"VARCHAR, DATE", 12, 91, {X, X, X, T, X, X}},
        {"CHAR, TIME", 1, 92, {X, X, X, T, X, X}},
        {"LONG VARCHAR, TIMESTAMP", -1, 93, {X, X, X, T, X, X}},
        // Numbers and intervals: "+" and "-" give a timestamp.
        {"INTEGER, DATE", 4, 91, {93, 93, X, X, X, X}},
        {"DOUBLE, ODBC 2 DATE", 8, 9, {11, 11, X, X, X, X}},
        {"NUMERIC, TIME", 2, 92, {93, 93, X, X, X, X}},
        {"SMALLINT, ODBC 2 TIME", 5, 10, {11, 11, X, X, X, X}},
        {"BIT, TIMESTAMP", -7, 93, {93, 93, X, X, X, X}},
        {"BIGINT, ODBC 2 TIMESTAMP", -5, 11, {11, 11, X, X, X, X}},
        {"year-month interval, DATE", 107, 91, {93, 93, X, X, X, X}},
        {"day-time interval, TIMESTAMP", 110, 93, {93, 93, X, X, X, X}},
        {"day-time interval, ODBC 2 TIME", 104, 10, {11, 11, X, X, X, X}},
        // Binary and classless first operands: nothing.
        {"BINARY, DATE", -2, 91, {X, X, X, X, X, X}},
        {"VARBINARY, TIMESTAMP", -3, 93, {X, X, X, X, X, X}},
        {"wide character, DATE", -9, 91, {X, X, X, X, X, X}},
        {"dynamic parameter, TIME", 0, 92, {X, X, X, X, X, X}},
        // Datetimes against datetimes: comparisons where the kinds meet.
        {"DATE, DATE", 91, 91, {X, X, X, T, X, X}},
        {"ODBC 2 DATE, DATE", 9, 91, {X, X, X, T, X, X}},
        {"DATE, TIME", 91, 92, {X, X, X, X, X, X}},
        {"DATE, TIMESTAMP", 91, 93, {X, X, X, T, X, X}},
        {"TIME, DATE", 92, 91, {X, X, X, X, X, X}},
        {"TIME, TIME", 92, 10, {X, X, X, T, X, X}},
        {"TIME, TIMESTAMP", 92, 93, {X, X, X, T, X, X}},
        {"TIMESTAMP, DATE", 93, 91, {X, X, X, T, X, X}},
        {"TIMESTAMP, TIME", 11, 92, {X, X, X, T, X, X}},
        {"TIMESTAMP, TIMESTAMP", 93, 93, {X, X, X, T, X, X}},
    };
    for (const Row &r : rows)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(promote_operation_type(r.a, r.b, ops[i]), r.answers[i]) << r.what << ", operator " << ops[i];
}

TEST(PromotionTables, SecondOperandAnInterval) {
    // "+", "-" and "*" answer alike (the operator only matters for a
    // datetime first operand); an interval compares with one of its own
    // kind and with text, and with nothing else (a year-month interval and
    // a day-time one do not compare, nor does a number);
    // concatenation is refused and unary minus answers the second operand,
    // whatever the first.
    struct Row {
        const char *what;
        int a, b;
        int arithmetic; // "+", "-" and "*"
    };
    auto year_month = [](int t) { return t == 101 || t == 102 || t == 107; };
    auto day_time = [](int t) { return t >= 103 && t <= 113 && t != 107; };
    const Row rows[] = {
        // Year-month second operand.
        {"TINYINT, YEAR", -6, 101, 101},
        {"BIGINT, MONTH", -5, 102, 102},
        {"INTEGER, YEAR TO MONTH", 4, 107, 107},
        {"SMALLINT, YEAR", 5, 101, 101},
        {"YEAR, YEAR", 101, 101, 101},
        {"YEAR, MONTH", 101, 102, 107},
        {"MONTH, MONTH", 102, 102, 102},
        {"MONTH, YEAR TO MONTH", 102, 107, 107},
        {"YEAR TO MONTH, YEAR", 107, 101, 107},
        {"BIT, YEAR", -7, 101, X},
        {"NUMERIC, YEAR", 2, 101, X},
        {"DOUBLE, MONTH", 8, 102, X},
        {"DAY, YEAR", 103, 101, X},
        {"VARCHAR, YEAR", 12, 101, X},
        // Day-time second operand: the answer follows the first operand.
        {"INTEGER, DAY TO SECOND", 4, 110, 110},
        {"TINYINT, MINUTE", -6, 105, 105},
        {"DAY, SECOND", 103, 106, 110},
        {"HOUR, MINUTE", 104, 105, 110},
        {"DAY TO HOUR, HOUR TO SECOND", 108, 112, 110},
        {"DAY TO MINUTE, DAY", 109, 103, 110},
        {"DAY TO SECOND, MINUTE TO SECOND", 110, 113, 110},
        {"HOUR TO MINUTE, SECOND", 111, 106, 110},
        {"HOUR TO SECOND, DAY", 112, 103, 112},
        {"MINUTE, DAY", 105, 103, 113},
        {"SECOND, HOUR", 106, 104, 113},
        {"MINUTE TO SECOND, DAY TO SECOND", 113, 110, 113},
        {"YEAR, DAY", 101, 103, X},
        {"REAL, SECOND", 7, 106, X},
        {"DECIMAL, DAY", 3, 103, X},
        {"BINARY, HOUR", -2, 104, X},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(promote_operation_type(r.a, r.b, 1), r.arithmetic) << r.what << " +";
        EXPECT_EQ(promote_operation_type(r.a, r.b, 4), r.arithmetic) << r.what << " *";
        EXPECT_EQ(promote_operation_type(r.a, r.b, 2), r.arithmetic) << r.what << " -";
        const bool alike = (year_month(r.a) && year_month(r.b)) || (day_time(r.a) && day_time(r.b)) || r.a == 12;
        for (int comparison = 7; comparison <= 12; ++comparison) {
            EXPECT_EQ(promote_operation_type(r.a, r.b, comparison), alike ? T : X) << r.what << " " << comparison;
            EXPECT_EQ(promote_operation_type(r.b, r.a, comparison), alike ? T : X)
                << r.what << " reversed " << comparison;
        }
        EXPECT_EQ(promote_operation_type(r.a, r.b, 3), X) << r.what << " ||";
        EXPECT_EQ(promote_operation_type(r.a, r.b, 6), r.b) << r.what << " unary minus";
    }
    // An ODBC 3 datetime keeps its type for "+" and "-" and is refused for
    // the other arithmetic operators.
    for (int a : {91, 92, 93})
        for (int b : {101, 107, 103, 110, 113}) {
            std::string what = std::to_string(a) + ", " + std::to_string(b);
            EXPECT_EQ(promote_operation_type(a, b, 1), a) << what;
            EXPECT_EQ(promote_operation_type(a, b, 2), a) << what;
            EXPECT_EQ(promote_operation_type(a, b, 4), X) << what;
            EXPECT_EQ(promote_operation_type(a, b, 5), X) << what;
        }
}

// A datetime plus or minus an interval is the datetime, whichever version's
// code it has (ODBC 2 applications see 9, 10 and 11); times an interval it
// is refused.
TEST(PromotionTables, ADatetimeWithAnIntervalIsTheDatetimeUnderEitherCode) {
    const struct {
        int a, b;
    } rows[] = {{9, 101},  {91, 101}, {9, 103},  {91, 103}, {10, 104},
                {92, 104}, {11, 103}, {93, 103}, {11, 107}, {93, 110}};
    for (const auto &r : rows) {
        EXPECT_EQ(promote_operation_type(r.a, r.b, 1), r.a) << r.a << " + " << r.b;
        EXPECT_EQ(promote_operation_type(r.a, r.b, 2), r.a) << r.a << " - " << r.b;
        EXPECT_EQ(promote_operation_type(r.a, r.b, 4), X) << r.a << " * " << r.b;
    }
}

} // namespace
