// Grouped and DISTINCT results as an application reads them through
// libodbc: blocks of every cursor type with their row status entries, an
// evaluation that fails ending the call that meets it, and the refusal at
// prepare of LONG values a grouped query would have to compare or keep.
#include <string>
#include <vector>

#include "driver_manager/odbc_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class GroupedResults : public OdbcFixture {
protected:
    // t (k INTEGER, g INTEGER, note LONGVARCHAR): k = 1..11, g = k % 5 (so
    // groups 0..4 of 2 or 3 rows), note NULL where k is even.
    void add_tables() override {
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"k", SQL_INTEGER, 10}, {"g", SQL_INTEGER, 10}, {"note", SQL_LONGVARCHAR, 1000}};
        for (int k = 1; k <= 11; ++k)
            t.rows.push_back({std::to_string(k), std::to_string(k % 5),
                              k % 2 ? testdrv::Cell("note " + std::to_string(k)) : testdrv::Cell::Null()});
        driver->add_table(t);
    }

    void set(SQLINTEGER attribute, SQLULEN value) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0)))
            << diagnostic();
    }

    // Rows as "a|b" (rows_as_text); a failed fetch ends the list with "!"
    // and its SQLSTATE.
    Rows fetch_all() {
        Rows out = rows_as_text(stmt);
        if (!out.empty() && out.back()[0] == '!') out.back().resize(6);
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }
};

// Groups and distinct rows come in ascending key order in blocks of 3:
// full blocks, then the last rows with the rest of the status entries
// SQL_ROW_NOROW, then no data; the stored cursors scroll back to their
// first block.
TEST_F(GroupedResults, BlockCursorsOfEveryTypeReadGroupsAndDistinctRows) {
    struct Query {
        const char *text;
        std::vector<std::pair<int, int>> rows;
    } queries[] = {
        {"SELECT g, SUM(k) FROM t GROUP BY g", {{0, 15}, {1, 18}, {2, 9}, {3, 11}, {4, 13}}},
        {"SELECT DISTINCT g, g * 2 FROM t", {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}}},
        {"SELECT DISTINCT COUNT(*), MAX(k) - MIN(k) FROM t GROUP BY g", {{2, 5}, {3, 10}}},
        {"SELECT DISTINCT k / 4, COUNT(*) FROM t GROUP BY k / 4 HAVING COUNT(*) > 1", {{0, 3}, {1, 4}, {2, 4}}},
    };
    constexpr SQLULEN block = 3;
    for (SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN}) {
        for (const Query &q : queries) {
            SCOPED_TRACE(std::string(q.text) + " cursor " + std::to_string(cursor));
            set(SQL_ATTR_CURSOR_TYPE, cursor);
            set(SQL_ATTR_ROW_ARRAY_SIZE, block);
            SQLINTEGER first[block] = {}, second[block] = {};
            SQLLEN first_length[block] = {}, second_length[block] = {};
            SQLUSMALLINT status[block] = {};
            SQLULEN fetched = 0;
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(q.text), SQL_NTS))) << diagnostic();
            SQLBindCol(stmt, 1, SQL_C_SLONG, first, 0, first_length);
            SQLBindCol(stmt, 2, SQL_C_SLONG, second, 0, second_length);
            std::vector<std::pair<int, int>> got;
            for (size_t left = q.rows.size(); left > 0;) {
                const SQLULEN expected = left < block ? left : block;
                for (SQLUSMALLINT &s : status) s = 99;
                ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) << diagnostic();
                ASSERT_EQ(fetched, expected);
                for (SQLULEN i = 0; i < block; ++i) {
                    EXPECT_EQ(status[i], i < expected ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
                    if (i < expected) got.emplace_back(first[i], second[i]);
                }
                left -= expected;
            }
            EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
            EXPECT_EQ(got, q.rows);
            if (cursor != SQL_CURSOR_FORWARD_ONLY) {
                ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0))) << diagnostic();
                EXPECT_EQ(fetched, q.rows.size() < block ? q.rows.size() : block);
                EXPECT_EQ(std::make_pair(int(first[0]), int(second[0])), q.rows[0]);
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLFreeStmt(stmt, SQL_UNBIND);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        }
    }
}

// An evaluation that fails ends the call that meets it with SQL_ERROR and
// its own diagnostic, the only record: while a group accumulates or in
// HAVING, the fetch that reaches the group (the groups before it come
// back); in a GROUP BY key, a DISTINCT, ORDER BY or UNION column or an
// ORDER BY expression, the execution that fills the sort (no row stored
// with a NULL in its place).
TEST_F(GroupedResults, AnEvaluationThatFailsEndsTheCallThatMeetsIt) {
    struct Case {
        const char *text;
        Rows rows; // empty: the execution itself fails
    } cases[] = {
        // Group 3 holds k = 3 and 8: k / (k - 8) divides by zero there.
        {"SELECT g, SUM(k / (k - 8) * 0 + k) FROM t GROUP BY g", {"0|15", "1|18", "2|9", "!22012"}},
        // Groups 0, 3 and 4 hold 2 rows, 1 and 2 hold 3: HAVING divides by
        // zero at group 1.
        {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING 6 / (COUNT(*) - 3) < 0", {"0|2", "!22012"}},
        {"SELECT k / (k - 8), COUNT(*) FROM t GROUP BY k / (k - 8)", {}},
        {"SELECT DISTINCT g, 10 / (k - 8) FROM t", {}},
        {"SELECT DISTINCT g, 10 / (COUNT(*) - 3) FROM t GROUP BY g", {}},
        // The same in the sort of ORDER BY and UNION.
        {"SELECT g, 10 / (k - 8) FROM t ORDER BY 1", {}},
        {"SELECT k FROM t ORDER BY 10 / (k - 8)", {}},
        {"SELECT g, 1 FROM t UNION SELECT g, 10 / (k - 8) FROM t", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const SQLRETURN executed = SQLExecDirect(stmt, sql(c.text), SQL_NTS);
        if (c.rows.empty()) {
            EXPECT_EQ(executed, SQL_ERROR);
        } else {
            ASSERT_TRUE(SQL_SUCCEEDED(executed)) << diagnostic();
            Rows got;
            SQLINTEGER first = 0, second = 0;
            SQLLEN first_length = 0, second_length = 0;
            SQLBindCol(stmt, 1, SQL_C_SLONG, &first, 0, &first_length);
            SQLBindCol(stmt, 2, SQL_C_SLONG, &second, 0, &second_length);
            SQLRETURN rc;
            while ((rc = SQLFetch(stmt)) == SQL_SUCCESS)
                got.push_back(std::to_string(first) + "|" + std::to_string(second));
            EXPECT_EQ(rc, SQL_ERROR);
            got.push_back("!" + diagnostic().substr(0, 5));
            EXPECT_EQ(got, c.rows);
        }
        EXPECT_EQ(diagnostic().substr(0, 5), "22012") << diagnostic();
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 2, state, &native, nullptr, 0, &length), SQL_NO_DATA)
            << "a second record " << state;
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }
}

// A prepared grouped query over a derived table runs again with a new
// parameter: the values its last run put in place of the derived columns
// are gone, and each run groups its own rows.
TEST_F(GroupedResults, APreparedGroupingRunsAgainOverItsNewRows) {
    ASSERT_EQ(prepare("SELECT x.g, COUNT(*), MIN(x.k) FROM (SELECT g, k FROM t WHERE k > ?) x GROUP BY x.g"),
              SQL_SUCCESS)
        << diagnostic();
    SQLINTEGER floor = 0;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &floor, 0, nullptr);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diagnostic();
    EXPECT_EQ(fetch_all(), (Rows{"0|2|5", "1|3|1", "2|2|2", "3|2|3", "4|2|4"}));
    floor = 8;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diagnostic();
    EXPECT_EQ(fetch_all(), (Rows{"0|1|10", "1|1|11", "4|1|9"}));
}

// LONG values are never compared: a LONG grouping key, or a LONG value a
// grouped query reads after grouping, is refused at prepare; counting one
// needs only whether it is NULL.
TEST_F(GroupedResults, LongValuesAfterGroupingAreRefusedAtPrepareExceptCounted) {
    for (const char *text :
         {"SELECT note, COUNT(*) FROM t GROUP BY note", "SELECT g, note FROM t GROUP BY g",
          "SELECT g, MAX(note) FROM t GROUP BY g", "SELECT g FROM t GROUP BY g HAVING {fn LENGTH(note)} > 1"}) {
        EXPECT_EQ(prepare(text), SQL_ERROR) << text;
        const std::string d = diagnostic();
        EXPECT_EQ(d.substr(0, 5), "HY000") << text << ": " << d;
        EXPECT_NE(d.find("LONG"), std::string::npos) << text << ": " << d;
    }
    ASSERT_EQ(
        SQLExecDirect(stmt, sql("SELECT g, COUNT(note), COUNT(*) FROM t GROUP BY g HAVING COUNT(note) > 0"), SQL_NTS),
        SQL_SUCCESS)
        << diagnostic();
    EXPECT_EQ(fetch_all(), (Rows{"0|1|2", "1|2|3", "2|1|2", "3|1|2", "4|1|2"}));
    // The same without grouping, and a LONG column's NULLs found by IS NULL.
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT COUNT(note), COUNT(*) FROM t"), SQL_NTS), SQL_SUCCESS) << diagnostic();
    EXPECT_EQ(fetch_all(), (Rows{"6|11"}));
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k FROM t WHERE note IS NULL AND k < 7"), SQL_NTS), SQL_SUCCESS)
        << diagnostic();
    EXPECT_EQ(fetch_all(), (Rows{"2", "4", "6"}));
}

} // namespace
