// Interval expressions through libodbc: each is described (SQLDescribeCol,
// SQLColAttribute) with the type, leading precision and fraction digits the
// promotion rules give, and SQLGetData delivers a value of that type, as
// text that reads as the type's literal and as the interval structure of
// the described type; what the rules refuse is refused at prepare.
#include "common/value_widths.h"
#include "driver_manager/odbc_fixture.h"

namespace {

class IntervalAnswers : public OdbcFixture {
protected:
    void add_tables() override {
        testdrv::Table t;
        t.name = "one";
        t.columns.push_back(testdrv::Column{"i", SQL_INTEGER, 0});
        t.rows = {{testdrv::Cell("7")}};
        driver->add_table(t);
    }
};

// The fields of an interval structure, or of what a non-interval should
// not be read as.
struct Fields {
    SQLSMALLINT sign;
    SQLUINTEGER first, second, third, fourth, fraction; // year, month or day, hour, minute, second
};

struct AnswerCase {
    const char *expression;
    SQLSMALLINT type;   // as SQLDescribeCol reports it
    SQLULEN leading;    // leading precision (intervals), which the column size counts
    SQLSMALLINT digits; // decimal digits: an interval's fraction digits
    const char *text;   // SQLGetData as SQL_C_CHAR
    Fields fields;      // SQLGetData as the described interval C type
};

const AnswerCase answer_cases[] = {
    {"INTERVAL '1' HOUR + INTERVAL '30' MINUTE", SQL_INTERVAL_DAY_TO_SECOND, 3, 0, "0 01:30:00", {0, 0, 1, 30, 0, 0}},
    {"INTERVAL '30' MINUTE + INTERVAL '1' HOUR", SQL_INTERVAL_MINUTE_TO_SECOND, 3, 0, "90:00", {0, 0, 0, 90, 0, 0}},
    {"INTERVAL '2' DAY + INTERVAL '1' DAY", SQL_INTERVAL_DAY_TO_SECOND, 3, 0, "3 00:00:00", {0, 3, 0, 0, 0, 0}},
    {"INTERVAL '99' HOUR + INTERVAL '59' MINUTE", SQL_INTERVAL_DAY_TO_SECOND, 3, 0, "4 03:59:00", {0, 4, 3, 59, 0, 0}},
    {"INTERVAL '1.5' SECOND - INTERVAL '1' MINUTE",
     SQL_INTERVAL_MINUTE_TO_SECOND,
     3,
     6,
     "-0:58.5",
     {1, 0, 0, 0, 58, 500000000}},
    {"INTERVAL '1-06' YEAR TO MONTH + INTERVAL '7' MONTH",
     SQL_INTERVAL_YEAR_TO_MONTH,
     3,
     0,
     "2-01",
     {0, 2, 1, 0, 0, 0}},
    {"INTERVAL '2' DAY + 1", SQL_INTERVAL_DAY, 3, 0, "3", {0, 3, 0, 0, 0, 0}},
    {"1 + INTERVAL '2' DAY", SQL_INTERVAL_DAY, 3, 0, "3", {0, 3, 0, 0, 0, 0}},
    {"INTERVAL '6' DAY - 1", SQL_INTERVAL_DAY, 3, 0, "5", {0, 5, 0, 0, 0, 0}},
    {"i * INTERVAL '1:30' HOUR TO MINUTE", SQL_INTERVAL_HOUR_TO_MINUTE, 10, 0, "10:30", {0, 0, 10, 30, 0, 0}},
    {"INTERVAL '5' SECOND(3,0)", SQL_INTERVAL_SECOND, 3, 0, "5", {0, 0, 0, 0, 5, 0}},
    {"CAST('12345' AS INTERVAL SECOND(5))", SQL_INTERVAL_SECOND, 5, 6, "12345", {0, 0, 0, 0, 12345, 0}},
    {"CAST('12345.5' AS INTERVAL SECOND(5,1))", SQL_INTERVAL_SECOND, 5, 1, "12345.5", {0, 0, 0, 0, 12345, 500000000}},
    {"CAST('-1234.5' AS INTERVAL SECOND(5,1))", SQL_INTERVAL_SECOND, 5, 1, "-1234.5", {1, 0, 0, 0, 1234, 500000000}},
    {"CAST(INTERVAL '5.123' SECOND AS INTERVAL SECOND(3,1))",
     SQL_INTERVAL_SECOND,
     3,
     1,
     "5.1",
     {0, 0, 0, 0, 5, 100000000}},
    // Not intervals: the datetime keeps its type before an interval, is a
    // TIMESTAMP after one; text joined to an interval is text; an interval
    // with a DOUBLE after it is a DOUBLE.
    {"{d '2001-01-01'} - INTERVAL '1' DAY", SQL_TYPE_DATE, 0, 0, "2000-12-31", {}},
    {"INTERVAL '1' DAY + {d '2001-01-01'}", SQL_TYPE_TIMESTAMP, 0, 3, "2001-01-02 00:00:00", {}},
    {"INTERVAL '2' DAY || 'x'", SQL_WVARCHAR, 0, 0, "2x", {}},
    {"INTERVAL '2' DAY + CAST(1.5 AS DOUBLE)", SQL_DOUBLE, 0, 0, "3.5", {}},
    {"INTERVAL '6' DAY / CAST(1.5 AS DOUBLE)", SQL_DOUBLE, 0, 0, "4", {}},
    {"INTERVAL '1 12' DAY TO HOUR * CAST(2 AS DOUBLE)", SQL_DOUBLE, 0, 0, "3", {}},
};

bool is_interval(SQLSMALLINT type) { return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND; }

TEST_F(IntervalAnswers, DescribedAsTheRulesTypeThemAndDeliveredAsThatType) {
    for (const AnswerCase &c : answer_cases) {
        SCOPED_TRACE(c.expression);
        const std::string text = std::string("SELECT ") + c.expression + " FROM one";
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLPrepare(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diagnostic();
        SQLSMALLINT type = 0, digits = -1, nullable = 0, name_length = 0;
        SQLULEN size = 0;
        SQLCHAR name[64];
        ASSERT_EQ(SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &size, &digits, &nullable),
                  SQL_SUCCESS)
            << diagnostic();
        EXPECT_EQ(type, c.type);
        if (is_interval(c.type)) {
            EXPECT_EQ(digits, c.digits);
            EXPECT_EQ(size, odbc_interval_widths(c.type, c.leading, SQLULEN(c.digits)).column_size);
        } else if (c.type == SQL_TYPE_TIMESTAMP) {
            EXPECT_EQ(digits, c.digits);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diagnostic();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diagnostic();
        char value[64] = {};
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS) << diagnostic();
        EXPECT_STREQ(value, c.text);
        if (!is_interval(c.type)) continue;
        // The same value once more, as the structure of the described type.
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diagnostic();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diagnostic();
        SQL_INTERVAL_STRUCT iv{};
        ASSERT_EQ(SQLGetData(stmt, 1, c.type, &iv, sizeof iv, &indicator), SQL_SUCCESS) << diagnostic();
        EXPECT_EQ(iv.interval_type, SQLINTERVAL(c.type - 100));
        EXPECT_EQ(iv.interval_sign, c.fields.sign);
        if (c.type == SQL_INTERVAL_YEAR || c.type == SQL_INTERVAL_MONTH || c.type == SQL_INTERVAL_YEAR_TO_MONTH) {
            EXPECT_EQ(iv.intval.year_month.year, c.fields.first);
            EXPECT_EQ(iv.intval.year_month.month, c.fields.second);
        } else {
            EXPECT_EQ(iv.intval.day_second.day, c.fields.first);
            EXPECT_EQ(iv.intval.day_second.hour, c.fields.second);
            EXPECT_EQ(iv.intval.day_second.minute, c.fields.third);
            EXPECT_EQ(iv.intval.day_second.second, c.fields.fourth);
            EXPECT_EQ(iv.intval.day_second.fraction, c.fields.fraction);
        }
    }
}

// What the rules give no type is refused when the statement is prepared,
// never at execute.
TEST_F(IntervalAnswers, WhatTheRulesRefuseIsRefusedAtPrepare) {
    const char *refused[] = {
        "CAST(1.5 AS DOUBLE) * INTERVAL '2' DAY",
        "'x' || INTERVAL '2' DAY",
        "INTERVAL '2' DAY + CAST(1 AS NUMERIC(5,0))",
        "INTERVAL '2' DAY - INTERVAL '1' MONTH",
        "{d '2001-01-01'} * INTERVAL '1' DAY",
        // A year-month interval and a day-time one do not compare.
        "CASE WHEN INTERVAL '1' YEAR = INTERVAL '1' DAY THEN 'T' ELSE 'F' END",
        "CASE WHEN INTERVAL '1' DAY < INTERVAL '1-06' YEAR TO MONTH THEN 1 ELSE 0 END",
        "CASE WHEN INTERVAL '1' MONTH <> INTERVAL '1:30' HOUR TO MINUTE THEN 1 ELSE 0 END",
        // Nor does an interval compare with a number or a date, either way round.
        "CASE WHEN 1 = INTERVAL '1' DAY THEN 1 ELSE 0 END",
        "CASE WHEN INTERVAL '1' YEAR > 1.5 THEN 1 ELSE 0 END",
        "CASE WHEN INTERVAL '1' DAY < CAST(2 AS DOUBLE) THEN 1 ELSE 0 END",
        "CASE WHEN CAST(3 AS NUMERIC(5,0)) <> INTERVAL '1' MONTH THEN 1 ELSE 0 END",
        "CASE WHEN {d '2001-01-01'} = INTERVAL '1' DAY THEN 1 ELSE 0 END",
        "CASE WHEN INTERVAL '1' YEAR >= {ts '2001-01-01 00:00:00'} THEN 1 ELSE 0 END",
    };
    for (const char *expression : refused) {
        SCOPED_TRACE(expression);
        const std::string text = std::string("SELECT ") + expression + " FROM one";
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(SQLPrepare(stmt, sql(text.c_str()), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(diagnostic(), "HY000 General error expression type conflict");
    }
}

// A literal with more digits than its qualifier gives a field is refused at
// prepare, the message naming the field.
TEST_F(IntervalAnswers, ALiteralTooPreciseIsRefusedNamingItsField) {
    // The syntax error's text, quoted after its condition's own.
    const std::string seconds = "Invalid INTERVAL literal: its seconds have more fraction digits than its seconds "
                                "precision near ')'";
    const std::string leading = "Invalid INTERVAL literal: its leading field has more digits than its leading "
                                "precision near 'FROM'";
    struct RefusedCase {
        const char *literal;
        const std::string &message;
    } cases[] = {
        {"INTERVAL '5.123' SECOND(3,0)", seconds},
        {"INTERVAL '1 00:00:01.5' DAY TO SECOND(0)", seconds},
        {"INTERVAL '100' DAY", leading},
        {"INTERVAL '12345' MINUTE(4) TO SECOND", leading},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.literal);
        const std::string text = std::string("SELECT ") + c.literal + " FROM one";
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(SQLPrepare(stmt, sql(text.c_str()), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(diagnostic(), "42000 Syntax error or access violation \"" + c.message + "\"");
    }
}

// Intervals of one kind compare whatever their fields, by the time they
// span, and the statement answers when it is read.
TEST_F(IntervalAnswers, IntervalsOfOneKindCompare) {
    struct CompareCase {
        const char *condition;
        const char *answer;
    } cases[] = {
        {"INTERVAL '1' YEAR = INTERVAL '12' MONTH", "T"},
        {"INTERVAL '1-01' YEAR TO MONTH > INTERVAL '12' MONTH", "T"},
        {"INTERVAL '1' DAY = INTERVAL '24' HOUR", "T"},
        {"INTERVAL '1:30' HOUR TO MINUTE < INTERVAL '90' MINUTE", "F"},
        {"INTERVAL '-1' DAY < INTERVAL '1' SECOND", "T"},
    };
    for (const CompareCase &c : cases) {
        SCOPED_TRACE(c.condition);
        const std::string text = std::string("SELECT CASE WHEN ") + c.condition + " THEN 'T' ELSE 'F' END FROM one";
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLPrepare(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diagnostic();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diagnostic();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diagnostic();
        char value[8] = {};
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS) << diagnostic();
        EXPECT_STREQ(value, c.answer);
    }
}

} // namespace
