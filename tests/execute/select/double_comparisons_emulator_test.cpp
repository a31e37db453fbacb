// Comparisons of a DOUBLE field through libodbc against an emulator instance
// whose org adds Near__c, ten records whose V__c values lie in runs that
// print alike with six decimals. Every comparison orders as = finds: a value
// is less than another only when it is not = to it, so exactly one of <, =
// and > holds, <> is NOT =, and NOT IN is the AND of its <>. What is sent to
// the service keeps every record the statement keeps: each count is the same
// with the field inside an expression, where nothing is sent.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// 0.9999999, 1.0000001 and 1.0000004 print as 1.000000 (= 1.0); 2.4999999
// and 2.5000001 as 2.500000 (= 2.5).
constexpr const char *kObject = R"({
  "name": "Near__c", "label": "Near", "keyPrefix": "a0N",
  "fields": [
    { "name": "Name", "type": "string", "length": 80 },
    { "name": "V__c", "type": "double", "length": 0, "precision": 18, "scale": 8 }
  ],
  "generate": { "count": 10, "values": { "Name": "N{n:2}",
    "V__c": ["0.5", "0.9999999", "1.0", "1.0000001", "1.0000004", "2.4999999", "2.5", "2.5000001", "3.0", "4.0"] } }
})";

class DoubleComparisons : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite(sfemu::Options().with_object("Near__c.json", kObject)));
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_session("filter_local=0;")); }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }

    // COUNT(*) of the records where `condition` holds, {v} standing for the
    // field, itself or inside an expression.
    SQLINTEGER count(const std::string &condition, bool wrapped) {
        std::string text = "SELECT COUNT(*) FROM Near__c WHERE " + condition;
        for (size_t at; (at = text.find("{v}")) != std::string::npos;)
            text.replace(at, 3, wrapped ? "(V__c + 0)" : "V__c");
        SQLINTEGER n = -1;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS))) << text << ": " << diag();
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << text << ": " << diag();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, nullptr))) << text << ": " << diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
        return n;
    }
};

TEST_F(DoubleComparisons, EveryComparisonAgreesWithEquality) {
    struct Case {
        const char *condition;
        SQLINTEGER count;
    } cases[] = {
        {"{v} = 1.0", 4},
        {"{v} <> 1.0", 6},
        {"NOT ({v} = 1.0)", 6},
        {"{v} < 1.0", 1},
        {"{v} <= 1.0", 5},
        {"{v} > 1.0", 5},
        {"{v} >= 1.0", 9},
        {"{v} >= 1", 9},
        {"{v} < 2.5", 5},
        {"{v} > 2.5", 2},
        {"{v} IN (1.0, 2.5)", 7},
        {"{v} NOT IN (1.0, 2.5)", 3},
        {"{v} BETWEEN 1.0 AND 2.5", 7},
        {"{v} NOT BETWEEN 1.0 AND 2.5", 3},
        {"{v} BETWEEN 1.0000004 AND 2.4999999", 7},
        {"{v} > 1.0 AND {v} < 2.5", 0},
        {"{v} < 0.9999999 OR {v} > 2.5000001", 3},
        {"CASE WHEN {v} < 1.0 THEN 'lt' WHEN {v} > 1.0 THEN 'gt' ELSE 'eq' END = 'eq'", 4},
        {"{v} NOT IN (SELECT n.V__c FROM Near__c n WHERE n.V__c = 1.0 OR n.V__c = 2.5)", 3},
        {"{v} > ALL (SELECT n.V__c FROM Near__c n WHERE n.V__c <= 2.5)", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(count(c.condition, false), c.count);
        EXPECT_EQ(count(c.condition, true), c.count);
    }
}

// For every record's value, exactly one of <, = and > holds for each
// record: the three counts make the ten records, and <> counts what = does
// not.
TEST_F(DoubleComparisons, ExactlyOneOfLessEqualGreaterHolds) {
    for (const char *v : {"0.5", "0.9999999", "1.0", "1.0000001", "1.0000004", "2.4999999", "2.5", "2.5000001",
                          "0.9999994", "1.0000006", "3.0", "4.0"}) {
        SCOPED_TRACE(v);
        const std::string x = v;
        const SQLINTEGER less = count("{v} < " + x, false), equal = count("{v} = " + x, false),
                         greater = count("{v} > " + x, false);
        EXPECT_EQ(less + equal + greater, 10);
        EXPECT_EQ(count("{v} <> " + x, false), 10 - equal);
        EXPECT_EQ(count("{v} <= " + x, false), less + equal);
        EXPECT_EQ(count("{v} >= " + x, false), greater + equal);
    }
}

// A parameter compares as its literal does.
TEST_F(DoubleComparisons, AParameterComparesAsItsLiteral) {
    const char *text = "SELECT COUNT(*) FROM Near__c WHERE V__c <> ?";
    ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag();
    struct Case {
        double value;
        SQLINTEGER count;
    } cases[] = {{2.5, 7}, {1.0, 6}, {2.0, 10}, {1.0000004, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        double value = c.value;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &value, 0, nullptr),
                  SQL_SUCCESS)
            << diag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diag();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
        SQLINTEGER n = -1;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, nullptr))) << diag();
        EXPECT_EQ(n, c.count);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

} // namespace
