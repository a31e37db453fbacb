// Row counts and the walk through a text's statements as an application
// meets them, against the test build of the driver library: each statement
// of a batch reports itself when SQLMoreResults reaches it, a query opens
// its cursor wherever it stands in the batch, a change matching no row is a
// counted success that runs again, and a catalog function leaves no count
// and no further result. Built twice: linked with the library itself, and
// through libodbc.
#include "execute/execute_fixture.h"

namespace {

// INSERT runs its real executor here, into the test driver's rows.
class Batches : public Execute {
protected:
    void SetUp() override {
        Execute::SetUp();
        driver->real_insert = true;
        driver->find("t")->key = {"a"};
    }
    static std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const auto &row : driver->find("t")->rows) out.push_back(row[0].text);
        return out;
    }
};

SQLLEN row_count(SQLHSTMT h) {
    SQLLEN n = -99;
    EXPECT_EQ(SQLRowCount(h, &n), SQL_SUCCESS);
    return n;
}

SQLSMALLINT result_columns(SQLHSTMT h) {
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS);
    return n;
}

// Every row of the open cursor, columns as text joined by "|", NULL as "~".
std::vector<std::string> fetch_all(SQLHSTMT h) { return rows_as_text(h); }

// What one statement of a batch shows once it is current.
struct Step {
    SQLSMALLINT columns;
    SQLLEN count;
    std::vector<std::string> rows; // read when the statement has columns
};

TEST_F(Batches, EachStatementReportsItselfAsMoreResultsReachesIt) {
    struct Case {
        const char *text;
        std::vector<Step> steps;
        std::vector<std::string> left; // the rows of t after the batch
    } cases[] = {
        {"INSERT INTO t (a) VALUES (1); INSERT INTO t (a, b) VALUES (2, 'x'); SELECT a, b FROM t",
         {{0, 1, {}}, {0, 1, {}}, {2, -1, {"5|five", "6|~", "1|~", "2|x"}}},
         {"5", "6", "1", "2"}},
        // A query first is fetchable though the batch's last statement
        // yields no cursor.
        {"SELECT a FROM t; DELETE FROM t", {{1, -1, {"5", "6"}}, {0, 2, {}}}, {}},
        {"SELECT b FROM t WHERE a = 5; INSERT INTO t (a) VALUES (7); SELECT a FROM t WHERE a > 5",
         {{1, -1, {"five"}}, {0, 1, {}}, {1, -1, {"6", "7"}}},
         {"5", "6", "7"}},
    };
    testdrv::Table *t = driver->find("t");
    for (const Case &c : cases) {
        // Executed directly, then prepared and executed twice: a prepared
        // batch starts again from its first statement.
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(c.text) + " run " + std::to_string(run));
            t->rows = {{"5", "five", testdrv::Cell::Null()}, {"6", testdrv::Cell::Null(), testdrv::Cell::Null()}};
            if (run == 0) {
                ASSERT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diag().message;
            } else {
                if (run == 1) {
                    ASSERT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diag().message;
                }
                ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
            }
            for (size_t n = 0; n < c.steps.size(); ++n) {
                SCOPED_TRACE("statement " + std::to_string(n + 1));
                const Step &step = c.steps[n];
                if (n > 0) {
                    ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diag().message;
                }
                EXPECT_EQ(result_columns(stmt), step.columns);
                EXPECT_EQ(row_count(stmt), step.count);
                if (step.columns > 0) {
                    EXPECT_EQ(fetch_all(stmt), step.rows);
                }
            }
            EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
            // The last answer closed the cursor.
            EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
            EXPECT_EQ(diag().state, "HY010");
            EXPECT_EQ(keys(), c.left);
        }
    }
}

// A searched change that matches no row answers SQL_NO_DATA as a success:
// nothing counted, its transaction committed, and the statement may run
// again at once, prepared or not.
TEST_F(Batches, AChangeMatchingNoRowIsACountedSuccessThatRunsAgain) {
    testdrv::Table *t = driver->find("t");
    t->rows = {{"1", "one", testdrv::Cell::Null()}};
    SQLINTEGER key = 99;
    bind_int(1, &key);
    const char *text = "UPDATE t SET b = 'z' WHERE a = ?";
    ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag().message;
    driver->calls.clear();
    for (SQLINTEGER k : {99, 98, 1}) {
        SCOPED_TRACE(k);
        key = k;
        EXPECT_EQ(SQLExecute(stmt), k == 1 ? SQL_SUCCESS : SQL_NO_DATA) << diag().message;
        EXPECT_EQ(row_count(stmt), k == 1 ? 1 : 0);
        EXPECT_EQ(result_columns(stmt), 0);
        EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    }
    EXPECT_EQ(t->rows[0][1].text, "z");
    key = 99;
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_NO_DATA) << diag().message;
        EXPECT_EQ(row_count(stmt), 0);
    }
    EXPECT_EQ(transactions(), "SCSCSCSCSC");
    // The fixture's end disconnects: no transaction is left open.
}

// A catalog function replaces what the statement held: no count, no
// further result, and nothing prepared any more.
TEST_F(Batches, ACatalogFunctionLeavesNoCountAndNoFurtherResult) {
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a) VALUES (1); INSERT INTO t (a) VALUES (2)"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(row_count(stmt), 1);
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(row_count(stmt), -1);
    EXPECT_EQ(result_columns(stmt), 5);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY010");
    // The batch's second INSERT never ran, and the text is gone.
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY010");
    EXPECT_EQ(keys(), (std::vector<std::string>{"1"}));
}

} // namespace
