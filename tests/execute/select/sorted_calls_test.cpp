// Sorted results through the driver manager over the test driver: LONG
// columns of ORDER BY and UNION results read again by their own rows' keys
// (from the member that produced the row), their refusals, a row gone
// before its fetch, ORDER BY and UNION results through forward-only and
// static block cursors, and the repeats of DOUBLE values.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

// A body longer than one transfer piece, different for every table and key.
std::string body(const std::string &table, int k) {
    std::string text = table + "-" + std::to_string(k) + ":";
    while (text.size() < 3000) text += "abcdefghij" + std::to_string(k);
    return text;
}

// Table `name` (k INTEGER key, grp INTEGER, body LONGVARCHAR), rows k =
// 1..count with grp k % 3; without a key when `keyed` is false.
testdrv::Table notes(const char *name, int count, bool keyed = true) {
    testdrv::Table t;
    t.name = name;
    t.columns = {{"k", SQL_INTEGER, 10}, {"grp", SQL_INTEGER, 10}, {"body", SQL_LONGVARCHAR, 100000}};
    if (keyed) t.key = {"k"};
    for (int k = 1; k <= count; ++k) t.rows.push_back({std::to_string(k), std::to_string(k % 3), body(name, k)});
    return t;
}

class Sorted : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        driver->add_table(notes("notes", 7));
        driver->add_table(notes("others", 5));
        driver->add_table(notes("loose", 3, false));
        connect(EXEC_CONNECTION);
    }

    std::string message() { return diag_text(SQL_HANDLE_STMT, stmt); }

    void set_attr(SQLINTEGER attribute, SQLULEN value) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0)))
            << message();
    }

    // Column c of the current row as text, read in pieces; "~" for NULL.
    std::string column(SQLUSMALLINT c) {
        std::string out;
        char piece[700];
        SQLLEN indicator = 0;
        SQLRETURN rc;
        while ((rc = SQLGetData(stmt, c, SQL_C_CHAR, piece, sizeof piece, &indicator)) == SQL_SUCCESS ||
               rc == SQL_SUCCESS_WITH_INFO) {
            if (indicator == SQL_NULL_DATA) return "~";
            out += piece;
            if (rc == SQL_SUCCESS) break;
        }
        EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA) << message();
        return out;
    }

    // Every row as its columns' texts, by SQLFetch and SQLGetData.
    std::vector<std::vector<std::string>> rows(const char *text) {
        std::vector<std::vector<std::string>> out;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text), SQL_NTS))) << text << ": " << message();
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            std::vector<std::string> row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) row.push_back(column(c));
            out.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << text << ": " << message();
        SQLCloseCursor(stmt);
        return out;
    }
};

using Table = std::vector<std::vector<std::string>>;

// Every LONG value comes back whole and belongs to its own row: sorted by
// other columns, and in a UNION of two tables whose keys overlap, where a
// value read again from the wrong member's table would be the other
// table's body of the same key.
TEST_F(Sorted, LongValuesAreReadAgainByTheirOwnRowsKeys) {
    Table ordered = rows("SELECT k, body FROM notes ORDER BY grp DESC, k DESC");
    std::vector<int> order = {5, 2, 7, 4, 1, 6, 3};
    ASSERT_EQ(ordered.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(ordered[i][0], std::to_string(order[i]));
        EXPECT_EQ(ordered[i][1], body("notes", order[i])) << "row " << i;
    }
    const char *unions[] = {
        "SELECT k, 'n', body FROM notes UNION SELECT k, 'o', body FROM others",
        "SELECT k, 'n', body FROM notes UNION ALL SELECT k, 'o', body FROM others ORDER BY 1 DESC, 2",
        ("SELECT k, 'o', body FROM others WHERE k > 2 UNION ALL SELECT k, 'n', body FROM notes UNION "
         "SELECT k, 'o', body FROM others"),
    };
    for (const char *text : unions) {
        Table got = rows(text);
        EXPECT_EQ(got.size(), 12u) << text;
        for (const auto &row : got)
            EXPECT_EQ(row[2], body(row[1] == "n" ? "notes" : "others", std::stoi(row[0]))) << text << " k " << row[0];
    }
}

// DISTINCT, UNION and COUNT(DISTINCT) compare LONG values by their whole
// contents: rows alike but for their LONG value stay apart, even when the
// values differ in their last byte only, and rows whose LONG values hold
// the same text or bytes are one row, which keeps the value of its own row.
TEST_F(Sorted, DistinctAndUnionTellLongValuesApartByTheirWholeContents) {
    testdrv::Table twins;
    twins.name = "twins";
    twins.columns = {{"k", SQL_INTEGER, 10}, {"body", SQL_LONGVARCHAR, 100000}, {"blob", SQL_LONGVARBINARY, 100000}};
    twins.key = {"k"};
    const std::string a = body("twins", 1), b = body("twins", 2);
    std::string a_last = a;
    a_last.back() = '#';
    twins.rows = {{"1", a, a},
                  {"2", a, a},
                  {"3", a_last, a_last},
                  {"4", b, b},
                  {"5", testdrv::Cell::Null(), testdrv::Cell::Null()}};
    driver->add_table(twins);
    const Table texts = {{"~"}, {a_last}, {a}, {b}};
    EXPECT_EQ(rows("SELECT DISTINCT body FROM twins"), texts);
    EXPECT_EQ(rows("SELECT body FROM twins UNION SELECT body FROM twins"), texts);
    EXPECT_EQ(rows("SELECT COUNT(DISTINCT body), COUNT(DISTINCT blob) FROM twins"), (Table{{"3", "3"}}));
    // Bytes as SQLGetData writes them into text: two hex digits each.
    auto hex = [](const std::string &bytes) {
        std::string out;
        char pair[3];
        for (unsigned char c : bytes) {
            std::snprintf(pair, sizeof pair, "%02X", c);
            out += pair;
        }
        return out;
    };
    EXPECT_EQ(rows("SELECT DISTINCT blob FROM twins"), (Table{{"~"}, {hex(a_last)}, {hex(a)}, {hex(b)}}));
    // Rows alike in their other columns: one row per body, each its own.
    Table got = rows("SELECT DISTINCT grp, body FROM notes");
    ASSERT_EQ(got.size(), 7u);
    for (const auto &row : got) {
        bool own = false;
        for (int k = 1; k <= 7; ++k) own = own || (std::to_string(k % 3) == row[0] && row[1] == body("notes", k));
        EXPECT_TRUE(own) << "group " << row[0] << " holds no body of its rows";
    }
    EXPECT_EQ(rows("SELECT grp, body FROM notes UNION SELECT grp, body FROM others").size(), 12u);
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT DISTINCT k, body FROM loose"), SQL_NTS), SQL_ERROR);
    EXPECT_NE(message().find("Unable to DISTINCT a rowset with LONG types and no primary key information"),
              std::string::npos)
        << message();
}

// DISTINCT, GROUP BY, UNION, the DISTINCT set functions and IN find DOUBLE
// values equal as = does, alike at six decimals, and a merged row or group
// keeps the first value met: here 2.5000001 stands for 2.5 and 2.4999996,
// and 3.0000004 for 3; 7.25 and NULL stand alone.
TEST_F(Sorted, DoublesAreRepeatsWhenTheyPrintAlikeWithSixDecimals) {
    testdrv::Table t;
    t.name = "doubles";
    t.columns = {{"k", SQL_INTEGER, 10}, {"d", SQL_DOUBLE, 15}, {"g", SQL_INTEGER, 10}};
    t.key = {"k"};
    t.rows = {{"1", "2.5000001", "1"}, {"2", "2.5", "2"},  {"3", "3.0000004", "1"},          {"4", "2.4999996", "2"},
              {"5", "3", "1"},         {"6", "7.25", "2"}, {"7", testdrv::Cell::Null(), "1"}};
    driver->add_table(t);
    auto sorted = [](Table rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const Table firsts = {{"2.5000001"}, {"3.0000004"}, {"7.25"}, {"~"}};
    struct Case {
        const char *text;
        Table rows;
    } cases[] = {
        {"SELECT DISTINCT d FROM doubles", firsts},
        {"SELECT DISTINCT d, g - g FROM doubles", {{"2.5000001", "0"}, {"3.0000004", "0"}, {"7.25", "0"}, {"~", "0"}}},
        {"SELECT d, COUNT(*) FROM doubles GROUP BY d",
         {{"2.5000001", "3"}, {"3.0000004", "2"}, {"7.25", "1"}, {"~", "1"}}},
        {"SELECT d FROM doubles WHERE g = 1 UNION SELECT d FROM doubles WHERE g = 2", firsts},
        {"SELECT d FROM doubles WHERE g = 2 UNION SELECT d FROM doubles WHERE g = 1",
         {{"2.5"}, {"3.0000004"}, {"7.25"}, {"~"}}},
        {"SELECT d FROM doubles WHERE k < 4 UNION SELECT d FROM doubles WHERE k >= 4", firsts},
        {"SELECT g, COUNT(DISTINCT d) FROM doubles GROUP BY g", {{"1", "2"}, {"2", "2"}}},
        {"SELECT COUNT(DISTINCT d), COUNT(d) FROM doubles", {{"3", "6"}}},
        {"SELECT k FROM doubles WHERE d IN (2.5, 3)", {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}},
        {"SELECT k FROM doubles WHERE d IN (2.5, 1.5, 4.5, 5.5, 6.5, 8.5, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5, "
         "16.5, 17.5, 18.5, 19.5, 20.5, 21.5, 22.5, 23.5, 24.5, 25.5)",
         {{"1"}, {"2"}, {"4"}}},
    };
    for (const Case &c : cases) EXPECT_EQ(sorted(rows(c.text)), sorted(c.rows)) << c.text;
    // Ordered by the merged column, every class once, in its place.
    EXPECT_EQ(rows("SELECT d FROM doubles WHERE g = 1 UNION SELECT d FROM doubles WHERE g = 2 ORDER BY 1 DESC"),
              (Table{{"7.25"}, {"3.0000004"}, {"2.5000001"}, {"~"}}));
    EXPECT_EQ(rows("SELECT DISTINCT d FROM doubles ORDER BY d"),
              (Table{{"~"}, {"2.5000001"}, {"3.0000004"}, {"7.25"}}));
    // The sums fold each class's first value once.
    Table sums = rows("SELECT SUM(DISTINCT d), AVG(DISTINCT d) FROM doubles");
    ASSERT_EQ(sums.size(), 1u);
    const double sum = 2.5000001 + 3.0000004 + 7.25;
    EXPECT_DOUBLE_EQ(std::stod(sums[0][0]), sum);
    EXPECT_DOUBLE_EQ(std::stod(sums[0][1]), sum / 3);
}

// A prepared UNION with ORDER BY runs again with new parameter values, the
// markers of every member taken in text order.
TEST_F(Sorted, APreparedUnionRunsAgainWithNewValues) {
    ASSERT_EQ(SQLPrepare(stmt,
                         sql("SELECT k, 'n' FROM notes WHERE k > ? UNION ALL SELECT k, 'o' FROM others "
                             "WHERE k < ? UNION SELECT k, 'o' FROM others WHERE k = 1 ORDER BY 1 DESC, 2"),
                         SQL_NTS),
              SQL_SUCCESS)
        << message();
    SQLINTEGER above = 0, below = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &above, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &below, 0, nullptr),
              SQL_SUCCESS);
    struct Run {
        SQLINTEGER above, below;
        Table rows;
    } runs[] = {
        {5, 3, {{"7", "n"}, {"6", "n"}, {"2", "o"}, {"1", "o"}}},
        {6, 2, {{"7", "n"}, {"1", "o"}}},
    };
    for (const Run &run : runs) {
        above = run.above;
        below = run.below;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << message();
        Table got;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) got.push_back({column(1), column(2)});
        SQLCloseCursor(stmt);
        EXPECT_EQ(got, run.rows) << run.above << " " << run.below;
    }
}

// A row removed after the sort was filled and before its fetch: its LONG
// value is NULL, the other rows keep theirs.
TEST_F(Sorted, ARowGoneBeforeItsFetchGivesNull) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT k, body FROM notes ORDER BY k DESC"), SQL_NTS)))
        << message();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(column(2), body("notes", 7));
    auto &table = driver->find("notes")->rows;
    table.erase(table.begin() + 5); // k = 6
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(column(1), "6");
    EXPECT_EQ(column(2), "~");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(column(2), body("notes", 5));
}

// A LONG value is no sort key (refused at prepare); LONG columns over a
// FROM entry without keys cannot be read again (refused at execution).
TEST_F(Sorted, LongColumnsThatCannotBeSortedAreRefused) {
    struct Case {
        const char *text;
        bool at_prepare;
        const char *message;
    } cases[] = {
        {"SELECT k FROM notes ORDER BY body", true, "LONG column cannot be an ORDER BY key"},
        {"SELECT k, body FROM notes UNION SELECT k, body FROM others ORDER BY 2", true,
         "LONG column cannot be an ORDER BY key"},
        {"SELECT x.k, x.body FROM (SELECT k, body FROM notes) x ORDER BY 1", false,
         "Unable to ORDER a rowset with LONG types and no primary key information"},
        {"SELECT k, body FROM loose ORDER BY k", false,
         "Unable to ORDER a rowset with LONG types and no primary key information"},
        {"SELECT k, body FROM notes UNION SELECT k, body FROM loose", false,
         "Unable to UNION a rowset with LONG types and no primary key information"},
    };
    for (const Case &c : cases) {
        SQLRETURN prepared = SQLPrepare(stmt, sql(c.text), SQL_NTS);
        if (c.at_prepare) {
            EXPECT_EQ(prepared, SQL_ERROR) << c.text;
        } else {
            ASSERT_EQ(prepared, SQL_SUCCESS) << c.text << ": " << message();
            EXPECT_EQ(SQLExecute(stmt), SQL_ERROR) << c.text;
        }
        EXPECT_NE(message().find(c.message), std::string::npos) << c.text << ": " << message();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // Without LONG columns the keyless entry sorts.
    EXPECT_EQ(rows("SELECT x.k FROM (SELECT k FROM loose) x ORDER BY 1 DESC"), (Table{{"3"}, {"2"}, {"1"}}));
}

// ORDER BY and UNION results through block cursors of 4 rows of every
// cursor type: each block's rows, status entries and rows fetched; the
// scrolling ones also go back to the first block.
TEST_F(Sorted, BlockCursorsReadSortedResults) {
    const char *text = "SELECT k, grp FROM notes UNION SELECT k, grp FROM others ORDER BY 2, 1 DESC";
    const std::vector<std::pair<int, int>> expected = {{6, 0}, {3, 0}, {7, 1}, {4, 1}, {1, 1}, {5, 2}, {2, 2}};
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
        SCOPED_TRACE(type);
        set_attr(SQL_ATTR_CURSOR_TYPE, type);
        set_attr(SQL_ATTR_ROW_ARRAY_SIZE, 4);
        SQLINTEGER k[4] = {}, grp[4] = {};
        SQLLEN k_length[4] = {}, grp_length[4] = {};
        SQLUSMALLINT status[4] = {};
        SQLULEN fetched = 99;
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text), SQL_NTS))) << message();
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, k, 0, k_length), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, grp, 0, grp_length), SQL_SUCCESS);
        std::vector<std::pair<int, int>> got;
        SQLRETURN rc;
        while ((rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) {
            ASSERT_LE(fetched, 4u);
            for (SQLULEN i = 0; i < 4; ++i) {
                EXPECT_EQ(status[i], i < fetched ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
                if (i < fetched) got.push_back({k[i], grp[i]});
            }
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << message();
        EXPECT_EQ(got, expected);
        if (type != SQL_CURSOR_FORWARD_ONLY) {
            ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << message();
            EXPECT_EQ(fetched, 4u);
            EXPECT_EQ(k[0], 6);
            EXPECT_EQ(k[3], 4);
        }
        SQLCloseCursor(stmt);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }
}

} // namespace
