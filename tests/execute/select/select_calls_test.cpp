// SELECT through the ODBC calls an application makes, against the test
// build of the driver library (the in-memory test driver at the default
// link): rows, block cursors, limits, cursor types, sub-statements, several
// tables, parameter arrays and errors while rows are produced. Built twice:
// linked with the library itself, and through libodbc.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

// Table n (k INTEGER, name VARCHAR(30), note LONGVARCHAR) with rows k = 1..count,
// name "r<k>", note "note <k>".
testdrv::Table numbered(const char *name, int count) {
    testdrv::Table t;
    t.name = name;
    t.columns = {{"k", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, 30}, {"note", SQL_LONGVARCHAR, 1000}};
    for (int k = 1; k <= count; ++k)
        t.rows.push_back({std::to_string(k), "r" + std::to_string(k), "note " + std::to_string(k)});
    return t;
}

class Select : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        driver->add_table(numbered("t", 25));
        driver->add_table(numbered("small", 3));
        driver->add_table(numbered("pair", 2));
        driver->add_table(numbered("empty", 0));
        connect(EXEC_CONNECTION);
    }

    void TearDown() override { EXPECT_EQ(disconnect(), ""); }

    Diag diag() { return diag_of(SQL_HANDLE_STMT, stmt); }

    void set_attr(SQLINTEGER attribute, SQLULEN value) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0)))
            << diag().message;
    }

    // Every row of the open cursor (rows_as_text), the cursor then closed.
    std::vector<std::string> rows() {
        std::vector<std::string> out = rows_as_text(stmt);
        SQLCloseCursor(stmt);
        return out;
    }

    std::vector<std::string> query(const char *text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diag().state << " " << diag().message;
        if (!SQL_SUCCEEDED(rc)) return {"failed"};
        return rows();
    }
};

using Rows = std::vector<std::string>;

TEST_F(Select, RowsComeBackFilteredByTheWhole) {
    struct Case {
        const char *text;
        Rows rows;
    } cases[] = {
        {"SELECT k, name FROM small", {"1|r1", "2|r2", "3|r3"}},
        {"SELECT name FROM t WHERE k > 22", {"r23", "r24", "r25"}},
        {"SELECT k FROM t WHERE k = 3 OR name LIKE 'R2_'", {"3", "20", "21", "22", "23", "24", "25"}},
        {"SELECT k * 10, note FROM small WHERE NOT (k = 2)", {"10|note 1", "30|note 3"}},
        {"SELECT k FROM empty", {}},
        {"SELECT k FROM t WHERE 1 = 2", {}},
        // An OR with a leaf no driver takes runs as two plans: the row both
        // accept comes once, from the first.
        {"SELECT k FROM t WHERE k + 0 = 3 OR name = 'r3'", {"3"}},
        {"SELECT k FROM t WHERE k + 0 = 3 OR name LIKE 'r2%' OR k = 3", {"3", "2", "20", "21", "22", "23", "24", "25"}},
    };
    for (const Case &c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
}

TEST_F(Select, WithoutFromGivesOneRowAtEachExecution) {
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT 1, 'x'"), SQL_NTS), SQL_SUCCESS) << diag().message;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(rows(), Rows{"1|x"});
    }
}

TEST_F(Select, AggregatesWithoutFromAndOuterColumnsOfASubquery) {
    struct Case {
        const char *text;
        Rows rows;
    } cases[] = {
        // An aggregate over the one row a query without FROM reads.
        {"SELECT COUNT(*)", {"1"}},
        {"SELECT MAX(2), MIN('a')", {"2|a"}},
        {"SELECT k, (SELECT COUNT(*)) FROM pair", {"1|1", "2|1"}},
        // The sub-query's result column is the outer row's column: it is
        // always there, whatever the sub-query's own table uses, and its
        // place is not looked up in the sub-query's table (narrow has fewer
        // columns than small).
        {"SELECT s.k FROM small s WHERE s.k IN (SELECT s.k FROM pair)", {"1", "2", "3"}},
        {"SELECT s.name FROM small s WHERE s.k IN (SELECT s.k FROM empty)", {}},
        {"SELECT s.k FROM small s WHERE EXISTS (SELECT s.note FROM narrow)", {"1", "2", "3"}},
        {"SELECT s.k FROM small s WHERE s.name IN (SELECT s.name FROM narrow)", {"1", "2", "3"}},
    };
    testdrv::Table narrow = numbered("narrow", 1);
    narrow.columns.resize(1);
    narrow.rows[0].resize(1);
    driver->add_table(narrow);
    for (const Case &c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
}

TEST_F(Select, SeveralTablesNestInFromOrder) {
    // The first FROM entry is innermost: its rows come first for each row of
    // the next.
    EXPECT_EQ(query("SELECT s.k, p.k FROM small s, pair p"), (Rows{"1|1", "2|1", "3|1", "1|2", "2|2", "3|2"}));
    EXPECT_EQ(query("SELECT s.k, p.k FROM small s, pair p WHERE s.k = p.k + 1"), (Rows{"2|1", "3|2"}));
    EXPECT_EQ(query("SELECT s.k FROM small s, empty e"), Rows{});
    EXPECT_EQ(query("SELECT s.k FROM empty e, small s"), Rows{});
}

TEST_F(Select, DerivedTablesRunOnceAndKeepTheirTop) {
    EXPECT_EQ(query("SELECT d.name FROM (SELECT name, k FROM small WHERE k > 1) d"), (Rows{"r2", "r3"}));
    // Read again from its first row for every outer row.
    EXPECT_EQ(query("SELECT x, p.k FROM (SELECT k AS x FROM small) d, pair p"),
              (Rows{"1|1", "2|1", "3|1", "1|2", "2|2", "3|2"}));
    EXPECT_EQ(query("SELECT d.k FROM (SELECT TOP 2 k FROM t) d"), (Rows{"1", "2"}));
    EXPECT_EQ(query("SELECT x FROM (SELECT k AS x FROM empty) d"), Rows{});
    EXPECT_EQ(query("SELECT x, p.k FROM (SELECT k AS x FROM empty) d, pair p"), Rows{});
}

} // namespace

namespace {

// A block cursor of 10 rows over 25: each block's rows, status entries and
// rows fetched, forward-only and static (which also scrolls back).
TEST_F(Select, BlockCursorsFillEachRowOfTheRowset) {
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type);
        set_attr(SQL_ATTR_CURSOR_TYPE, type);
        set_attr(SQL_ATTR_ROW_ARRAY_SIZE, 10);
        SQLINTEGER k[10] = {};
        SQLLEN k_length[10] = {};
        SQLUSMALLINT status[10] = {};
        SQLULEN fetched = 99;
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k FROM t"), SQL_NTS), SQL_SUCCESS) << diag().message;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, k, 0, k_length), SQL_SUCCESS);
        for (int block = 0; block < 3; ++block) {
            ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag().message;
            const SQLULEN expected = block < 2 ? 10 : 5;
            EXPECT_EQ(fetched, expected);
            for (SQLULEN i = 0; i < 10; ++i) {
                EXPECT_EQ(status[i], i < expected ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << block << " " << i;
                if (i < expected) {
                    EXPECT_EQ(k[i], SQLINTEGER(block * 10 + i + 1));
                }
            }
        }
        EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
        if (type == SQL_CURSOR_STATIC) {
            ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 12), SQL_SUCCESS) << diag().message;
            EXPECT_EQ(fetched, 10u);
            EXPECT_EQ(k[0], 12);
            EXPECT_EQ(k[9], 21);
        }
        SQLCloseCursor(stmt);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }
}

// Text columns bound in blocks of 4 give each row what reading it alone
// with SQLGetData gives: NULLs, empty and mixed lengths, a value cut by the
// buffer (its whole length told, the row's status with information), one
// cut at its read to what its column holds, the last rows of a block and of
// a short last block, rows the WHERE drops between delivered ones, a column
// bound twice, and a UNION ALL whose members change within a block.
TEST_F(Select, BoundTextInBlocksMatchesRowsReadOneByOne) {
    testdrv::Table mixed;
    mixed.name = "mixed";
    mixed.columns = {{"k", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, 8}};
    const char *names[] = {"a",
                           "",
                           nullptr,
                           "medium",
                           "longer-than-six",
                           nullptr,
                           "\xc3\xa9t\xc3\xa9",
                           "b",
                           "cut at its read to what the column holds",
                           "zz",
                           "last"};
    for (int k = 1; k <= 11; ++k) {
        const char *n = names[k - 1];
        mixed.rows.push_back({std::to_string(k), n ? testdrv::Cell(n) : testdrv::Cell::Null()});
    }
    driver->add_table(mixed);
    const char *queries[] = {
        "SELECT k, name FROM mixed",
        "SELECT k, name FROM mixed WHERE k * 2 <> 6 AND k * 2 <> 8",
        "SELECT name, k, name FROM mixed",
        "SELECT k, name FROM mixed UNION ALL SELECT k, name FROM mixed WHERE k > 5",
    };
    constexpr SQLULEN BLOCK = 4;
    for (const char *text : queries) {
        for (SQLLEN width : {SQLLEN(64), SQLLEN(6)}) {
            SCOPED_TRACE(std::string(text) + ", buffers of " + std::to_string(width));
            set_attr(SQL_ATTR_ROW_ARRAY_SIZE, 1);
            const std::vector<std::string> want = query(text);
            SQLSMALLINT columns = 0;
            set_attr(SQL_ATTR_ROW_ARRAY_SIZE, BLOCK);
            std::vector<char> cells(BLOCK * 3 * size_t(width), 'x');
            std::vector<SQLLEN> lengths(BLOCK * 3);
            SQLUSMALLINT status[BLOCK] = {};
            SQLULEN fetched = 0;
            ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag().message;
            ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
            for (SQLSMALLINT c = 0; c < columns; ++c)
                ASSERT_EQ(SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_CHAR, &cells[size_t(c) * BLOCK * size_t(width)],
                                     width, &lengths[size_t(c) * BLOCK]),
                          SQL_SUCCESS);
            std::vector<std::string> got;
            SQLRETURN rc;
            while (SQL_SUCCEEDED(rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) {
                for (SQLULEN i = 0; i < fetched; ++i) {
                    std::string row;
                    bool cut = false;
                    for (SQLSMALLINT c = 0; c < columns; ++c) {
                        const SQLLEN length = lengths[size_t(c) * BLOCK + i];
                        const char *cell = &cells[(size_t(c) * BLOCK + i) * size_t(width)];
                        cut = cut || length >= width;
                        row += (c ? "|" : "") + (length == SQL_NULL_DATA ? std::string("~") : std::string(cell));
                        if (length >= 0 && length < width) {
                            EXPECT_EQ(std::strlen(cell), size_t(length)) << row;
                        }
                    }
                    if (cut) {
                        EXPECT_EQ(status[i], SQL_ROW_SUCCESS_WITH_INFO) << row;
                    }
                    got.push_back(row);
                }
                if (fetched < BLOCK) {
                    EXPECT_EQ(status[fetched], SQL_ROW_NOROW);
                }
            }
            EXPECT_EQ(rc, SQL_NO_DATA) << diag().message;
            SQLCloseCursor(stmt);
            SQLFreeStmt(stmt, SQL_UNBIND);
            ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
            // A buffer of 6 holds the first 5 bytes of each value.
            std::vector<std::string> expected = want;
            if (width == 6)
                for (std::string &row : expected) {
                    std::string shortened, field;
                    size_t from = 0;
                    for (size_t bar; from <= row.size(); from = bar + 1) {
                        bar = row.find('|', from);
                        if (bar == std::string::npos) bar = row.size();
                        field = row.substr(from, bar - from);
                        shortened += (from ? "|" : "") + (field == "~" ? field : field.substr(0, 5));
                    }
                    row = shortened;
                }
            EXPECT_EQ(got, expected);
        }
    }
}

// TOP and SQL_ATTR_MAX_ROWS: the smaller one that is set limits the
// statement's result; a derived table is limited by its own TOP only.
TEST_F(Select, TopAndMaxRowsLimitTheStatementsOwnResult) {
    struct Case {
        const char *text;
        SQLULEN max_rows;
        size_t rows;
    } cases[] = {
        {"SELECT TOP 10 k FROM t", 5, 5},
        {"SELECT TOP 10 k FROM t", 0, 10},
        {"SELECT TOP 3 k FROM t", 20, 3},
        {"SELECT k FROM t", 0, 25},
        {"SELECT k FROM t", 7, 7},
        // MAX_ROWS 3 does not reach the derived table, whose rows above 20 exist.
        {"SELECT x FROM (SELECT k AS x FROM t) d WHERE x > 20", 3, 3},
        {"SELECT x FROM (SELECT TOP 22 k AS x FROM t) d WHERE x > 20", 0, 2},
    };
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        set_attr(SQL_ATTR_CURSOR_TYPE, type);
        for (const Case &c : cases) {
            set_attr(SQL_ATTR_MAX_ROWS, c.max_rows);
            EXPECT_EQ(query(c.text).size(), c.rows) << c.text << " max rows " << c.max_rows << " type " << type;
        }
    }
    set_attr(SQL_ATTR_MAX_ROWS, 3);
    EXPECT_EQ(query("SELECT x FROM (SELECT k AS x FROM t) d WHERE x > 20"), (Rows{"21", "22", "23"}));
    // Nor a sub-query of the WHERE: NOT IN reads all 19 of its rows.
    EXPECT_EQ(query("SELECT k FROM t WHERE k NOT IN (SELECT k FROM t WHERE k < 20)"), (Rows{"20", "21", "22"}));
}

// A parameter array: the query runs once per set that is not ignored, and
// its rows form one result.
TEST_F(Select, AParameterArrayRunsEverySetNotIgnored) {
    SQLINTEGER keys[3] = {2, 5, 7};
    SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    SQLUSMALLINT statuses[3] = {99, 99, 99};
    set_attr(SQL_ATTR_PARAMSET_SIZE, 3);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(query("SELECT k, name FROM t WHERE k = ?"), (Rows{"2|r2", "7|r7"}));
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);
}

// A value that fails to evaluate on the third row ends that fetch with its
// diagnostic; the rows before it were delivered.
TEST_F(Select, AnEvaluationErrorEndsTheFetchWithItsRecord) {
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT 10 / (3 - k) FROM small"), SQL_NTS), SQL_SUCCESS) << diag().message;
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(value, 5);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(value, 10);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "22012");
    // The same through the WHERE: the condition's error, not a skipped row.
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k FROM small WHERE 10 / (3 - k) > 100"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "22012");
}

// A driver that reads values on demand (GetInfo 4) gets no GetData when a
// row is fetched, only when a value is first used.
TEST_F(Select, DeferredReadsReadOnlyWhatIsUsed) {
    driver->info[DAL_INFO_DEFERRED_READS] = 1;
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k, name FROM small"), SQL_NTS), SQL_SUCCESS) << diag().message;
    driver->calls.clear();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_TRUE(driver->calls_of("GetData").empty()) << driver->trace();
    char text[16] = "";
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS) << diag().message;
    EXPECT_STREQ(text, "r1");
    auto reads = driver->calls_of("GetData");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].detail.substr(0, reads[0].detail.find(' ')), "2");
}

// Every kind of row value reads the same whether the scan reads it with its
// row or its first use reads it later (a driver that reads on demand), and
// with NUMERIC as the ODBC structure, as text, or as text after a driver that
// offered the structure failed it once: the same rows, NULLs and the values
// the WHERE compares included. A value longer than its column holds is cut
// there, and says so either way.
TEST_F(Select, EveryKindReadsTheSameScannedAndDeferred) {
    testdrv::Table kinds;
    kinds.name = "kinds";
    kinds.columns = {{"i", SQL_INTEGER, 10},
                     {"b", SQL_BIT, 1},
                     {"d", SQL_DOUBLE, 15},
                     {"v", SQL_VARCHAR, 3, 0, 0, false, true}, // computed: its values pass its size
                     {"y", SQL_VARBINARY, 4},
                     {"dt", SQL_TYPE_DATE, 10},
                     {"tm", SQL_TYPE_TIME, 8},
                     {"ts", SQL_TYPE_TIMESTAMP, 19},
                     {"g", SQL_BIGINT, 19},
                     {"ym", SQL_INTERVAL_YEAR_TO_MONTH, 9},
                     {"ds", SQL_INTERVAL_DAY_TO_SECOND, 9},
                     {"n", SQL_NUMERIC, 10, 10, 2},
                     {"l", SQL_LONGVARCHAR, 100}};
    const testdrv::Cell null = testdrv::Cell::Null();
    kinds.rows = {{"7", "1", "2.5", "abc", "AB", "2024-02-29", "13:45:10", "2024-02-29 13:45:10", "9000000000", "3 6",
                   "2 03:04:05", "123.45", "long text"},
                  {null, null, null, null, null, null, null, null, null, null, null, null, null},
                  {"-8", "0", "-0.25", "abcdefghijklmnop", "", "1999-12-31", "00:00:00", "1999-12-31 23:59:59", "-5",
                   "0 1", "0 00:00:01", "-0.5", ""}};
    driver->add_table(kinds);
    const Rows all = {
        "7|1|2.5|abc|4142|2024-02-29|13:45:10|2024-02-29 13:45:10|9000000000|3-06|2 03:04:05|123.45|long text",
        "~|~|~|~|~|~|~|~|~|~|~|~|~",
        "-8|0|-0.25|abc||1999-12-31|00:00:00|1999-12-31 23:59:59|-5|0-01|0 00:00:01|-0.50|"};
    const char *every = "SELECT i, b, d, v, y, dt, tm, ts, g, ym, ds, n, l FROM kinds";
    const struct Way {
        const char *name;
        int deferred;       // DAL_INFO_DEFERRED_READS: values read on first use
        int numeric_struct; // DAL_INFO_NUMERIC_STRUCT: NUMERIC as the structure
        bool refused;       // ... which GetData then refuses
    } ways[] = {{"scanned, NUMERIC as text", 0, 0, false},   {"deferred, NUMERIC as text", 1, 0, false},
                {"scanned, NUMERIC structure", 0, 1, false}, {"deferred, NUMERIC structure", 1, 1, false},
                {"scanned, structure refused", 0, 1, true},  {"deferred, structure refused", 1, 1, true}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        driver->info[DAL_INFO_DEFERRED_READS] = way.deferred;
        driver->info[DAL_INFO_NUMERIC_STRUCT] = way.numeric_struct;
        driver->refuse_numeric_struct = way.refused;
        driver->calls.clear();
        EXPECT_EQ(query(every), all);
        // A refused structure is asked for once: text from then on.
        size_t structures = 0;
        for (const testdrv::Call &c : driver->calls_of("GetData"))
            if (c.detail.find(" 2 ") != std::string::npos) ++structures;
        EXPECT_EQ(structures, way.numeric_struct ? (way.refused ? 1u : 3u) : 0u) << driver->trace();
        // Each kind compared in the WHERE as it was read.
        for (const char *condition :
             {"i = 7", "b = 1", "d > 2", "v = 'abc'", "dt = {d '2024-02-29'}", "tm = {t '13:45:10'}",
              "ts > {ts '2024-02-29 13:00:00'}", "g = 9000000000", "n = 123.45", "l LIKE 'long%'"})
            EXPECT_EQ(query((std::string("SELECT i FROM kinds WHERE ") + condition).c_str()), Rows{"7"}) << condition;
        EXPECT_EQ(query("SELECT COUNT(*), COUNT(i), COUNT(n), COUNT(l) FROM kinds"), Rows{"3|2|2|2"});
        // The cut value, cut to the column's three characters: the fetch
        // that delivers its row says so with its 01004, whether the value
        // was read with the row or is left to its first use; SQLGetData
        // then delivers it whole, once.
        ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT v FROM kinds WHERE i = -8"), SQL_NTS), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(diag().state, "01004");
        char text[32] = "";
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS) << diag().message;
        EXPECT_STREQ(text, "abc");
        EXPECT_EQ(indicator, SQLLEN(3));
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_NO_DATA);
        SQLCloseCursor(stmt);
        // Bound, the cut is met by the fetch, which says so either way.
        ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT v FROM kinds WHERE i = -8"), SQL_NTS), SQL_SUCCESS) << diag().message;
        char bound[32] = "";
        SQLLEN bound_indicator = 0;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound, &bound_indicator), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(diag().state, "01004");
        EXPECT_STREQ(bound, "abc");
        EXPECT_EQ(bound_indicator, SQLLEN(3));
        SQLCloseCursor(stmt);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }
}

// A value no C type of a number can hold answers the state ODBC names for
// it, however it is read, scanned or read on first use: a NUMERIC beyond its
// column's declared precision 22003 (not a general read error), an interval
// of more than one field 07006 (it is no number, not one out of range).
// Whichever call meets the value first fails with it.
TEST_F(Select, ValuesNoNumberHoldsAnswerTheirStateHoweverRead) {
    testdrv::Table odd;
    odd.name = "odd";
    odd.columns = {{"k", SQL_INTEGER, 10}, {"n", SQL_NUMERIC, 5, 5, 2}, {"ym", SQL_INTERVAL_YEAR_TO_MONTH, 9}};
    odd.rows = {{"1", "123456.78", "1 2"}};
    driver->add_table(odd);
    const struct Read {
        const char *text;
        SQLSMALLINT c_type; // the first column fetched into it
        const char *state;
    } reads[] = {
        {"SELECT n FROM odd", SQL_C_CHAR, "22003"},
        {"SELECT n FROM odd", SQL_C_DOUBLE, "22003"},
        {"SELECT n FROM odd", SQL_C_NUMERIC, "22003"},
        {"SELECT n + 1 FROM odd", SQL_C_CHAR, "22003"},
        {"SELECT k FROM odd WHERE n > 0", SQL_C_SLONG, "22003"},
        {"SELECT k FROM odd ORDER BY n", SQL_C_SLONG, "22003"},
        {"SELECT n, COUNT(*) FROM odd GROUP BY n", SQL_C_CHAR, "22003"},
        {"SELECT ym FROM odd", SQL_C_SLONG, "07006"},
        {"SELECT ym FROM odd", SQL_C_SBIGINT, "07006"},
        {"SELECT ym FROM odd", SQL_C_NUMERIC, "07006"},
        {"SELECT INTERVAL '1-2' YEAR TO MONTH FROM odd", SQL_C_STINYINT, "07006"},
        {"SELECT INTERVAL '3 04:05:06' DAY TO SECOND FROM odd", SQL_C_SLONG, "07006"},
    };
    for (const int deferred : {0, 1}) {
        driver->info[DAL_INFO_DEFERRED_READS] = deferred;
        for (const Read &r : reads) {
            SCOPED_TRACE(std::string(r.text) + (deferred ? ", deferred" : ", scanned"));
            unsigned char buffer[64] = {};
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLExecDirect(stmt, sql(r.text), SQL_NTS);
            if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
            if (SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt, 1, r.c_type, buffer, sizeof buffer, &indicator);
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diag().state, r.state) << diag().message;
            SQLCloseCursor(stmt);
        }
    }
}

// A pushed restriction is re-checked on every row up to the 11th since its
// last failure, then on every 10th, 100th and 1000th. Over a driver that
// reads on demand and applies nothing, the reads show it: a re-checked row
// reads k (the restricted column) before the WHERE reads name ("12"),
// another row name first ("21"), a row the re-check drops k alone ("1").
// Rows 15 and 31 break the restriction: the WHERE drops row 15, between
// checks; the re-check drops row 31, and the schedule starts again.
TEST_F(Select, TheRecheckScheduleThinsOutAndRestartsAfterAFailure) {
    testdrv::Table big = numbered("big", 2100);
    big.columns.pop_back();
    for (auto &row : big.rows) row.pop_back();
    big.rows[14][0] = "-15";
    big.rows[30][0] = "-31";
    driver->add_table(big);
    driver->info[DAL_INFO_DEFERRED_READS] = 1;
    driver->loose = true;
    driver->calls.clear();
    EXPECT_EQ(query("SELECT k FROM big WHERE UCASE(name) <> 'X' AND k > 0").size(), 2098u);
    std::vector<std::string> reads; // per row fetched, the columns read in order
    for (const testdrv::Call &c : driver->calls) {
        if (c.op == "Fetch")
            reads.emplace_back();
        else if (c.op == "GetData" && !reads.empty())
            reads.back() += c.detail.substr(0, c.detail.find(' '));
    }
    ASSERT_GE(reads.size(), 2100u);
    const struct {
        size_t row;
        const char *reads;
    } schedule[] = {{1, "12"},   {11, "12"},  {12, "21"},   {15, "21"},   {20, "21"},   {21, "12"},   {30, "21"},
                    {31, "1"},   {32, "12"},  {42, "12"},   {43, "21"},   {52, "12"},   {131, "21"},  {132, "12"},
                    {133, "21"}, {232, "12"}, {1031, "21"}, {1032, "12"}, {1033, "21"}, {2031, "21"}, {2032, "12"}};
    for (const auto &s : schedule) EXPECT_EQ(reads[s.row - 1], s.reads) << "row " << s.row;
}

// Long values are spooled to a working file: a directory that cannot hold
// one fails the fetch of a long column, not of the others.
// Each LONG value is spooled to a working file; the files of a statement's
// row values close with its execution, also over a static cursor, so a
// statement run many times holds no more files open than one run did.
TEST_F(Select, LongValuesLeaveNoWorkingFileOpenAfterTheirStatement) {
    auto open_files = [] {
        int count = 0;
        DIR *dir = opendir("/proc/self/fd");
        while (dir && readdir(dir)) ++count;
        if (dir) closedir(dir);
        return count;
    };
    const Rows notes{"1|note 1", "2|note 2", "3|note 3"};
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type);
        set_attr(SQL_ATTR_CURSOR_TYPE, type);
        EXPECT_EQ(query("SELECT k, note FROM small"), notes);
        const int after_one_run = open_files();
        for (int run = 0; run < 5; ++run) EXPECT_EQ(query("SELECT k, note FROM small"), notes);
        EXPECT_EQ(open_files(), after_one_run);
    }
}

// A long value that fits in memory needs no working file; a longer one,
// where the work directory cannot be written, fails its fetch.
TEST_F(Select, ALongValueWithoutAWorkingFileFailsItsFetch) {
    testdrv::Table wide = numbered("wide", 1);
    wide.rows[0][2] = std::string(3000, 'w');
    driver->add_table(wide);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, sql("DSN=ExecNoWorkDir;UID=u;PWD=p"), SQL_NTS, out,
                                               sizeof out, &length, SQL_DRIVER_NOPROMPT)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    for (SQLULEN type : {SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY}) {
        SCOPED_TRACE(type);
        set_attr(SQL_ATTR_CURSOR_TYPE, type);
        EXPECT_EQ(query("SELECT k, note FROM small"), (Rows{"1|note 1", "2|note 2", "3|note 3"}));
    }
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k, note FROM wide"), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY000");
    EXPECT_NE(diag().message.find("Unable to open working file for LONGVARCHAR field"), std::string::npos)
        << diag().message;
}

} // namespace

namespace {

// What reaches the driver's StartQuery for a marker's value: the value in
// the column's type; for NULL no start at all (a comparison with NULL
// selects no row); a LIKE pattern in a marker compiles
// with its value and, for a driver without LIKE, becomes the range of its
// prefix in both cases.
TEST_F(Select, RestrictionValuesReachTheDriverAtEachStart) {
    struct Case {
        const char *text;
        const char *value; // null for NULL
        const char *sent;  // the StartQuery detail, null for none
        Rows rows;
    } cases[] = {
        {"SELECT k FROM t WHERE k = ?", "3", "t AND 1 op 11 3", {"3"}},
        {"SELECT k FROM t WHERE k = ?", nullptr, nullptr, {}},
        {"SELECT k FROM t WHERE name LIKE ?",
         "r2_",
         "t AND 2 op 9 'R2', 2 op 7 'r3'",
         {"20", "21", "22", "23", "24", "25"}},
        {"SELECT k FROM t WHERE name LIKE ?", "%5", "t", {"5", "15", "25"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        char value[32] = "";
        SQLLEN indicator = c.value ? SQL_NTS : SQL_NULL_DATA;
        if (c.value) std::strcpy(value, c.value);
        ASSERT_EQ(
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, value, sizeof value, &indicator),
            SQL_SUCCESS);
        EXPECT_EQ(query(c.text), c.rows);
        auto starts = driver->calls_of("StartQuery");
        ASSERT_EQ(starts.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(starts[0].detail, c.sent);
        }
    }
}

// The inner side of a join is started with each outer row's key in the
// inner column's type: a key of the column's own kind as it stands, an
// integer into a narrower integer only within its range, integers into
// doubles and back only where exact; a key no value of the column can
// equal (beyond an integer column's range, or with a fraction) starts
// nothing, as a NULL key does, which no row equals either. Outer o:
// k INTEGER, f DOUBLE, b BIGINT; inner x: si SMALLINT, i INTEGER, d DOUBLE,
// bi BIGINT, each column indexed, so that the driver is asked at every
// other start.
TEST_F(Select, AJoinKeyReachesTheInnerScanInTheColumnsType) {
    testdrv::Table o;
    o.name = "o";
    o.columns = {{"k", SQL_INTEGER, 10}, {"f", SQL_DOUBLE, 15}, {"b", SQL_BIGINT, 19}};
    o.rows = {{"1", "1", "1"},
              {"300", "2.5", "300"},
              {"70000", "300", "5000000000"},
              {testdrv::Cell::Null(), testdrv::Cell::Null(), testdrv::Cell::Null()}};
    driver->add_table(o);
    testdrv::Table x;
    x.name = "x";
    x.columns = {{"si", SQL_SMALLINT, 5}, {"i", SQL_INTEGER, 10}, {"d", SQL_DOUBLE, 15}, {"bi", SQL_BIGINT, 19}};
    x.rows = {{"1", "1", "1", "1"}, {"300", "300", "300", "300"}, {"7", "70000", "2.5", "5000000000"}};
    for (const char *column : {"si", "i", "d", "bi"})
        x.indexes.push_back({std::string("x_") + column, false, {column}});
    driver->add_table(x);
    struct Case {
        const char *on;
        std::vector<std::string> sent; // the inner starts, one per outer row with a key
        Rows rows;                     // o's key column, x.i
    } cases[] = {
        {"x.si = o.k", {"x AND 1 op 11 1", "x AND 1 op 11 300"}, {"1|1", "300|300", "70000|~", "~|~"}},
        {"x.i = o.k",
         {"x AND 2 op 11 1", "x AND 2 op 11 300", "x AND 2 op 11 70000"},
         {"1|1", "300|300", "70000|70000", "~|~"}},
        // = on a DOUBLE holds to six decimals: the driver is asked for the
        // doubles that print alike with the key.
        {"x.d = o.k",
         {"x AND 3 op 9 0.9999995, 3 op 10 1.0000004999999998", "x AND 3 op 9 299.9999995, 3 op 10 300.0000005",
          "x AND 3 op 9 69999.99999950001, 3 op 10 70000.00000049999"},
         {"1|1", "300|300", "70000|~", "~|~"}},
        {"x.bi = o.k",
         {"x AND 4 op 11 1", "x AND 4 op 11 300", "x AND 4 op 11 70000"},
         {"1|1", "300|300", "70000|~", "~|~"}},
        {"x.i = o.f", {"x AND 2 op 11 1", "x AND 2 op 11 300"}, {"1|1", "2.5|~", "300|300", "~|~"}},
        {"x.i = o.b", {"x AND 2 op 11 1", "x AND 2 op 11 300"}, {"1|1", "300|300", "5000000000|~", "~|~"}},
        {"x.d = o.f",
         {"x AND 3 op 9 0.9999995, 3 op 10 1.0000004999999998",
          "x AND 3 op 9 2.4999995000000004, 3 op 10 2.5000004999999996",
          "x AND 3 op 9 299.9999995, 3 op 10 300.0000005"},
         {"1|1", "2.5|70000", "300|300", "~|~"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.on);
        driver->calls.clear();
        const std::string outer = std::string(c.on).substr(std::string(c.on).find("o."));
        const std::string text = "SELECT " + outer + ", x.i FROM o LEFT JOIN x ON " + c.on;
        EXPECT_EQ(query(text.c_str()), c.rows);
        std::vector<std::string> sent;
        for (const auto &call : driver->calls_of("StartQuery"))
            if (call.detail[0] == 'x') sent.push_back(call.detail);
        EXPECT_EQ(sent, c.sent);
    }
}

} // namespace

namespace {

// A batch of two queries: SQLMoreResults closes the first cursor and runs
// the second; the row count of a query is unknown.
TEST_F(Select, ABatchReachesItsSecondQueryThroughMoreResults) {
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k FROM small; SELECT name FROM pair"), SQL_NTS), SQL_SUCCESS)
        << diag().message;
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, -1);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(rows(), (Rows{"r1", "r2"}));
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

} // namespace

namespace {

// The driver gets the seconds left until the statement's deadline when a
// table starts: at least 1 once it has passed; without a time-out the data
// access layer hands it nothing.
TEST_F(Select, ATableStartsWithTheTimeLeftToItsDeadline) {
    struct Case {
        SQLULEN timeout;
        int64_t clock_step; // seconds the clock moves at each reading
        const char *given;
    } cases[] = {{0, 0, ""}, {30, 0, "30"}, {30, 100, "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeout);
        driver->clock = 1000000;
        driver->clock_step = c.clock_step;
        driver->calls.clear();
        set_attr(SQL_ATTR_QUERY_TIMEOUT, c.timeout);
        SQLExecDirect(stmt, sql("SELECT k FROM small"), SQL_NTS); // past the deadline it may fail: HYT00
        SQLCloseCursor(stmt);
        auto given = driver->calls_of("SetTimeout");
        EXPECT_EQ(given.empty() ? "" : given.back().detail, c.given);
    }
    driver->clock = 0;
    driver->clock_step = 0;
}

} // namespace

namespace {

// A parameter has the type the application bound, not the column's: the
// value is converted into that type and compared with the column by SQL's
// promotion, so 2.5 bound as SQL_DOUBLE matches no INTEGER key.
TEST_F(Select, AParameterHasTheTypeItWasBoundWith) {
    double two_and_a_half = 2.5, two = 2.0;
    SQLINTEGER three = 3;
    char text_half[] = "2.5", text_two[] = "2";
    struct Case {
        const char *text;
        SQLSMALLINT c_type, sql_type;
        SQLULEN column_size;
        SQLSMALLINT digits;
        SQLPOINTER value;
        Rows rows;
    } cases[] = {
        {"SELECT k FROM t WHERE k = ?", SQL_C_CHAR, SQL_DOUBLE, 15, 0, text_half, {}},
        {"SELECT k FROM t WHERE k = ?", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &two_and_a_half, {}},
        {"SELECT k FROM t WHERE k = ?", SQL_C_CHAR, SQL_DECIMAL, 5, 1, text_half, {}},
        {"SELECT k FROM t WHERE k < ?", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &two_and_a_half, {"1", "2"}},
        {"SELECT k FROM t WHERE k = ?", SQL_C_CHAR, SQL_INTEGER, 10, 0, text_two, {"2"}},
        {"SELECT k FROM t WHERE k = ?", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &two, {"2"}},
        {"SELECT k FROM t WHERE k = ?", SQL_C_SLONG, SQL_DOUBLE, 15, 0, &three, {"3"}},
        {"SELECT k FROM t WHERE k * 2 = ?", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &two_and_a_half, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " sql type " + std::to_string(c.sql_type) + " c type " +
                     std::to_string(c.c_type));
        SQLLEN indicator = c.c_type == SQL_C_CHAR ? SQL_NTS : 0;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, c.column_size, c.digits, c.value,
                                   c.c_type == SQL_C_CHAR ? 8 : 0, &indicator),
                  SQL_SUCCESS);
        EXPECT_EQ(query(c.text), c.rows);
        // Prepared once, then executed: the same answer.
        ASSERT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diag().message;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, c.column_size, c.digits, c.value,
                                   c.c_type == SQL_C_CHAR ? 8 : 0, &indicator),
                  SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diag().state << " " << diag().message;
        EXPECT_EQ(rows(), c.rows);
    }
}

// Joined FROM entries -------------------------------------------------------

std::vector<std::string> sorted_rows(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// a holds k = 1..5 and b k = 3..8: a full join has rows unmatched on both
// sides, whatever order the driver gives its rows in at each start, alone
// and as the inner entry of a comma join (started again for every row of
// the entry outside it).
TEST_F(Select, AFullJoinOverADriverThatReordersAtEveryStart) {
    driver->add_table(numbered("a", 5));
    testdrv::Table b = numbered("b", 8);
    b.rows.erase(b.rows.begin(), b.rows.begin() + 2);
    driver->add_table(b);
    driver->reorder = true;
    // The switch works: two scans of one table differ in order.
    EXPECT_NE(query("SELECT k FROM a"), query("SELECT k FROM a"));
    const Rows joined = {"1|~", "2|~", "3|3", "4|4", "5|5", "~|6", "~|7", "~|8"};
    EXPECT_EQ(sorted_rows(query("SELECT a.k, b.k FROM a FULL JOIN b ON a.k = b.k")), joined);
    EXPECT_EQ(sorted_rows(query("SELECT a.k, b.k FROM a FULL OUTER JOIN b ON b.k = a.k AND b.k < 5")),
              sorted_rows({"1|~", "2|~", "3|3", "4|4", "5|~", "~|5", "~|6", "~|7", "~|8"}));
    Rows crossed;
    for (const char *s : {"1", "2", "3"})
        for (const std::string &row : joined) crossed.push_back(std::string(s) + "|" + row);
    for (const char *text : {"SELECT s.k, a.k, b.k FROM a FULL JOIN b ON a.k = b.k, small s",
                             "SELECT s.k, a.k, b.k FROM small s, a FULL JOIN b ON a.k = b.k"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sorted_rows(query(text)), sorted_rows(crossed));
    }
}

// The inner source of a left join is started once per driving row with the
// driving row's value (small.k indexed: the driver finds each start's rows
// itself); a driving row with no match comes once with NULLs.
TEST_F(Select, TheInnerSourceIsStartedWithEachDrivingValue) {
    driver->find("small")->indexes = {{"small_k", false, {"k"}}};
    driver->calls.clear();
    EXPECT_EQ(query("SELECT p.k, t.name FROM pair p LEFT JOIN small t ON t.k = p.k + 1"), (Rows{"1|r2", "2|r3"}));
    std::vector<std::string> starts;
    for (const auto &c : driver->calls_of("StartQuery")) starts.push_back(c.detail);
    EXPECT_EQ(starts, (std::vector<std::string>{"pair", "small AND 1 op 11 2", "small AND 1 op 11 3"}));
    driver->calls.clear();
    EXPECT_EQ(query("SELECT p.k, t.name FROM pair p LEFT JOIN small t ON t.k = p.k AND t.name = 'r2'"),
              (Rows{"1|~", "2|r2"}));
    starts.clear();
    for (const auto &c : driver->calls_of("StartQuery")) starts.push_back(c.detail);
    EXPECT_EQ(starts, (std::vector<std::string>{"pair", "small AND 1 op 11 1, 2 op 11 'r2'",
                                                "small AND 1 op 11 2, 2 op 11 'r2'"}));
    // The WHERE's comparisons of the preserved side with a literal reach
    // that side's scan; one on the other side is only checked.
    driver->calls.clear();
    EXPECT_EQ(query("SELECT p.k, s.name FROM t p LEFT JOIN small s ON s.k = p.k WHERE p.k < 3 AND 2 <= p.k"),
              (Rows{"2|r2"}));
    starts.clear();
    for (const auto &c : driver->calls_of("StartQuery")) starts.push_back(c.detail);
    EXPECT_EQ(starts, (std::vector<std::string>{"t AND 1 op 9 2, 1 op 7 3", "small AND 1 op 11 2"}));
    // An OR over the joined entry stays one plan, and nothing below it
    // reaches either side's scan: only the ON condition's equality does.
    driver->calls.clear();
    EXPECT_EQ(query("SELECT p.k, s.name FROM pair p LEFT JOIN small s ON s.k = p.k WHERE p.k = 2 OR s.name = 'r1'"),
              (Rows{"1|r1", "2|r2"}));
    starts.clear();
    for (const auto &c : driver->calls_of("StartQuery")) starts.push_back(c.detail);
    EXPECT_EQ(starts, (std::vector<std::string>{"pair", "small AND 1 op 11 1", "small AND 1 op 11 2"}));
}

// A comma join's inner table is first started once the tables outside it
// are on a row, with the restriction their values give: never before, with
// nothing to restrict it (which read it whole for nothing and, from a
// driver that applies restrictions, gave the first outer row the rows of
// whatever values stood then).
TEST_F(Select, AnInnerTableStartsOnlyOnceItsOuterRowIsKnown) {
    testdrv::Table keyed = numbered("keyed", 25);
    keyed.indexes.push_back({"keyed_k", true, {"k"}});
    keyed.cardinality = 5000;
    driver->add_table(keyed);
    const struct {
        const char *text;
        Rows rows;
        std::vector<std::string> starts;
    } cases[] = {
        {"SELECT p.k, s.name FROM pair p, keyed s WHERE s.k = p.k",
         {"1|r1", "2|r2"},
         {"pair", "keyed AND 1 op 11 1", "keyed AND 1 op 11 2"}},
        {"SELECT p.k, s.name FROM pair p, keyed s WHERE s.k = p.k + 1 AND p.k > 0",
         {"1|r2", "2|r3"},
         {"pair AND 1 op 8 0", "keyed AND 1 op 11 2", "keyed AND 1 op 11 3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        EXPECT_EQ(query(c.text), c.rows);
        std::vector<std::string> starts;
        for (const auto &call : driver->calls_of("StartQuery")) starts.push_back(call.detail);
        EXPECT_EQ(starts, c.starts);
    }
}

// Joins of more tables than every order of is weighed, over 10-row tables
// without indexes: a star listed hub first, a chain written with INNER
// JOIN ... ON, a snowflake. Each table is started at most once per row of
// the tables outside it that its condition names, never nested outside
// tables it has no condition with (a star's spokes so nested started the
// innermost 10^8 times).
TEST_F(Select, WideJoinsStartNoTableForRowsItIsNotJoinedTo) {
    for (int i = 1; i <= 16; ++i) driver->add_table(numbered(("w" + std::to_string(i)).c_str(), 10));
    auto w = [](int i) { return "w" + std::to_string(i); };
    std::string star = "SELECT w1.k, w9.name FROM w1", star_where = " WHERE w1.k < 3";
    for (int i = 2; i <= 9; ++i) {
        star += ", " + w(i);
        star_where += " AND w1.k = " + w(i) + ".k";
    }
    std::string chain = "SELECT w1.k, w12.name FROM w1";
    for (int i = 2; i <= 12; ++i) chain += " INNER JOIN " + w(i) + " ON " + w(i - 1) + ".k = " + w(i) + ".k";
    // w1 the hub of w2..w4, each of those the hub of four more.
    std::string snowflake = "SELECT w1.k, w16.name FROM w1", snowflake_where = " WHERE w16.k > 8";
    for (int i = 2; i <= 16; ++i) {
        snowflake += ", " + w(i);
        snowflake_where += " AND " + (i <= 4 ? w(1) : w(2 + (i - 5) / 4)) + ".k = " + w(i) + ".k";
    }
    const struct {
        std::string text;
        Rows rows;
        int tables;
    } cases[] = {
        {star + star_where, {"1|r1", "2|r2"}, 9},
        {chain + " WHERE w12.k > 8", {"9|r9", "10|r10"}, 12},
        {snowflake + snowflake_where, {"9|r9", "10|r10"}, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        EXPECT_EQ(sorted_rows(query(c.text.c_str())), sorted_rows(c.rows));
        EXPECT_LE(driver->calls_of("StartQuery").size(), size_t(10 * c.tables));
    }
}

// An inner join with ON runs as its tables listed with commas under the ON
// conditions and the WHERE: the same rows in the same order, from the same
// scans with the same restrictions, whatever the nesting of the joins, a
// derived table among them or another FROM entry beside them.
TEST_F(Select, AnInnerJoinRunsAsItsTablesListedWithCommas) {
    const struct {
        const char *joined, *commas;
    } cases[] = {
        {"SELECT p.k, s.name FROM pair p JOIN small s ON s.k = p.k",
         "SELECT p.k, s.name FROM pair p, small s WHERE s.k = p.k"},
        {"SELECT p.k, s.k, x.k FROM pair p INNER JOIN small s ON s.k = p.k JOIN t x ON x.k = s.k + 1 WHERE p.k > 1",
         "SELECT p.k, s.k, x.k FROM pair p, small s, t x WHERE s.k = p.k AND x.k = s.k + 1 AND p.k > 1"},
        {"SELECT p.k, s.k FROM pair p JOIN (small s JOIN t x ON x.k = s.k) ON s.k >= p.k AND x.name <> 'r3'",
         "SELECT p.k, s.k FROM pair p, small s, t x WHERE x.k = s.k AND s.k >= p.k AND x.name <> 'r3'"},
        {"SELECT d.k, s.name FROM (SELECT k FROM pair) d JOIN small s ON s.k = d.k",
         "SELECT d.k, s.name FROM (SELECT k FROM pair) d, small s WHERE s.k = d.k"},
        {"SELECT x.k, s.k FROM t x, pair p JOIN small s ON s.k = p.k WHERE x.k = p.k + 10",
         "SELECT x.k, s.k FROM t x, pair p, small s WHERE s.k = p.k AND x.k = p.k + 10"},
    };
    auto run = [&](const char *text, std::vector<std::string> *starts) {
        driver->calls.clear();
        Rows got = query(text);
        starts->clear();
        for (const auto &c : driver->calls_of("StartQuery")) starts->push_back(c.detail);
        return got;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.joined);
        std::vector<std::string> joined_starts, comma_starts;
        Rows joined = run(c.joined, &joined_starts), commas = run(c.commas, &comma_starts);
        EXPECT_FALSE(commas.empty());
        EXPECT_EQ(joined, commas);
        EXPECT_EQ(joined_starts, comma_starts);
    }
}

// An ON condition that cannot be evaluated for one pair of rows ends the
// fetch with its diagnostic, in each kind of join.
TEST_F(Select, AnOnConditionThatFailsEndsTheFetch) {
    for (const char *text : {"SELECT p.k, s.k FROM pair p LEFT JOIN small s ON 10 / (s.k - 2) = p.k",
                             "SELECT p.k, s.k FROM pair p FULL JOIN small s ON 10 / (s.k - 2) = p.k",
                             "SELECT p.k, s.k FROM pair p JOIN small s ON 10 / (p.k - 2) = s.k"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag().message;
        SQLRETURN rc;
        int delivered = 0;
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++delivered;
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(diag().state, "22012");
        EXPECT_LE(delivered, 2);
        SQLCloseCursor(stmt);
    }
}

// Joins nested past the limit are refused with a diagnostic before they
// run; the limit itself runs.
TEST_F(Select, DeeplyNestedJoinsAreRefused) {
    auto chain = [](int joins) {
        std::string text = "SELECT p.k FROM pair p";
        for (int i = 0; i < joins; ++i)
            text += " LEFT JOIN small s" + std::to_string(i) + " ON s" + std::to_string(i) + ".k = p.k";
        return text;
    };
    EXPECT_EQ(query(chain(64).c_str()), (Rows{"1", "2"}));
    EXPECT_EQ(SQLExecDirect(stmt, sql(chain(65).c_str()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY000");
    EXPECT_NE(diag().message.find("Joined tables nested too deeply"), std::string::npos) << diag().message;
}

// Markers of the ON condition and of the WHERE keep the values they had at
// execution: the inner source first runs inside a fetch, after the
// application has let its parameter buffers go (as pyodbc does).
TEST_F(Select, JoinMarkersKeepTheirExecutionValues) {
    for (const char *text :
         {"SELECT p.k, s.name FROM pair p LEFT JOIN small s ON s.k = p.k AND s.k = ? WHERE p.k > ?",
          "SELECT p.k, s.name FROM pair p FULL JOIN small s ON s.k = p.k AND s.k = ? WHERE p.k > ?"}) {
        SCOPED_TRACE(text);
        SQLINTEGER values[2] = {2, 0};
        SQLLEN lengths[2] = {0, 0};
        for (SQLUSMALLINT n = 1; n <= 2; ++n)
            ASSERT_EQ(SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &values[n - 1], 0,
                                       &lengths[n - 1]),
                      SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text), SQL_NTS))) << diag().message;
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
        EXPECT_EQ(sorted_rows(rows()), (Rows{"1|~", "2|r2"}));
    }
}

// A static cursor over a join stores the joined rows: scrolling back reads
// them again, NULL sides included.
TEST_F(Select, AStaticCursorScrollsOverJoinedRows) {
    set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT p.k, s.k FROM pair p FULL JOIN small s ON s.k = p.k"), SQL_NTS),
              SQL_SUCCESS)
        << diag().message;
    auto current = [&] {
        std::string row;
        for (SQLUSMALLINT c = 1; c <= 2; ++c) {
            char text[16] = "";
            SQLLEN indicator = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_CHAR, text, sizeof text, &indicator)));
            row += (c > 1 ? "|" : "") + (indicator == SQL_NULL_DATA ? std::string("~") : std::string(text));
        }
        return row;
    };
    struct Step {
        SQLSMALLINT orientation;
        SQLLEN offset;
        const char *row;
    } steps[] = {{SQL_FETCH_LAST, 0, "~|3"},  {SQL_FETCH_FIRST, 0, "1|1"}, {SQL_FETCH_ABSOLUTE, 2, "2|2"},
                 {SQL_FETCH_PRIOR, 0, "1|1"}, {SQL_FETCH_NEXT, 0, "2|2"},  {SQL_FETCH_NEXT, 0, "~|3"}};
    for (const Step &step : steps) {
        ASSERT_EQ(SQLFetchScroll(stmt, step.orientation, step.offset), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(current(), step.row) << step.orientation;
    }
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
}

// Stored rows hold their LONG values whole: a static cursor scrolled back
// reads each row's own note, and a sub-query read again for every outer row
// (IN, a scalar comparison) meets the note of its row, not the one its
// table produced last.
TEST_F(Select, StoredRowsKeepTheirLongValues) {
    set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k, note FROM small"), SQL_NTS), SQL_SUCCESS) << diag().message;
    for (const auto &[orientation, k] : {std::pair{SQL_FETCH_LAST, 3},
                                         {SQL_FETCH_FIRST, 1},
                                         {SQL_FETCH_NEXT, 2},
                                         {SQL_FETCH_ABSOLUTE, 3},
                                         {SQL_FETCH_PRIOR, 2}}) {
        ASSERT_EQ(SQLFetchScroll(stmt, SQLSMALLINT(orientation), k), SQL_SUCCESS) << diag().message;
        char note[32] = "";
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, note, sizeof note, &indicator), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(std::string(note), "note " + std::to_string(k)) << orientation;
    }
    SQLCloseCursor(stmt);
    set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    EXPECT_EQ(query("SELECT k FROM t WHERE note IN (SELECT note FROM small WHERE k <> 2)"), (Rows{"1", "3"}));
    EXPECT_EQ(query("SELECT k FROM t WHERE note = (SELECT note FROM small WHERE k = 2)"), (Rows{"2"}));
}

// A driver may declare its text columns wide (SQL_WCHAR, SQL_WVARCHAR,
// SQL_WLONGVARCHAR) and give them as UTF-8: they read as text in either
// C type, forward-only and from a static cursor's stored rows, and sort
// for DISTINCT as text does.
TEST_F(Select, WideColumnsOfADriverReadAsText) {
    testdrv::Table t;
    t.name = "wide";
    t.columns = {{"k", SQL_INTEGER, 10}, {"c", SQL_WCHAR, 4}, {"v", SQL_WVARCHAR, 20}, {"l", SQL_WLONGVARCHAR, 0}};
    t.rows = {{"1", "\xc3\xbc", "gr\xc3\xbc\xc3\x9f", "\xe2\x9c\x93 long"}, {"2", testdrv::Cell::Null(), "b", "x"}};
    driver->add_table(t);
    const std::u16string wide_text = u"gr\u00fc\u00df";
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type);
        set_attr(SQL_ATTR_CURSOR_TYPE, type);
        EXPECT_EQ(query("SELECT c, v, l FROM wide"), (Rows{"\xc3\xbc|gr\xc3\xbc\xc3\x9f|\xe2\x9c\x93 long", "~|b|x"}));
        ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT v FROM wide WHERE k = 1"), SQL_NTS), SQL_SUCCESS) << diag().message;
        // A static cursor reads the row a second time from its stored rows.
        for (SQLSMALLINT orientation : {SQL_FETCH_NEXT, SQL_FETCH_FIRST}) {
            if (orientation == SQL_FETCH_FIRST && type != SQL_CURSOR_STATIC) continue;
            ASSERT_EQ(SQLFetchScroll(stmt, orientation, 0), SQL_SUCCESS) << diag().message;
            SQLWCHAR text[16] = {};
            SQLLEN length = 0;
            ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS) << diag().message;
            EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text), size_t(length) / 2), wide_text);
        }
        SQLCloseCursor(stmt);
    }
    EXPECT_EQ(query("SELECT DISTINCT v FROM wide ORDER BY v"), (Rows{"b", "gr\xc3\xbc\xc3\x9f"}));
}

// A static cursor keeps its rows' LONG values: scrolling back to a row (or
// staying on it) reads each one whole again, in pieces, a NULL as NULL and
// a value longer than a transfer chunk to its last byte.
TEST_F(Select, AStaticCursorScrolledBackReadsLongValuesWhole) {
    const std::string longer(3000, 'z');
    testdrv::Table t;
    t.name = "notes";
    t.columns = {{"k", SQL_INTEGER, 10}, {"note", SQL_LONGVARCHAR, 0}, {"data", SQL_LONGVARBINARY, 0}};
    t.rows = {{"1", "first", "ab"}, {"2", testdrv::Cell::Null(), testdrv::Cell::Null()}, {"3", longer, "xyz"}};
    driver->add_table(t);
    set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k, note, data FROM notes"), SQL_NTS), SQL_SUCCESS) << diag().message;
    // Each column read in pieces of a small buffer and joined; NULL as "~".
    auto current = [&] {
        std::string row;
        for (SQLUSMALLINT c = 1; c <= 3; ++c) {
            std::string value;
            SQLLEN indicator = 0;
            SQLRETURN rc;
            do {
                char piece[7] = "";
                rc = SQLGetData(stmt, c, c == 3 ? SQL_C_BINARY : SQL_C_CHAR, piece, c == 3 ? 2 : sizeof piece,
                                &indicator);
                if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) break;
                value += c == 3 ? std::string(piece, rc == SQL_SUCCESS ? size_t(indicator) : 2) : std::string(piece);
            } while (rc == SQL_SUCCESS_WITH_INFO);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag().message;
            row += (c > 1 ? "|" : "") + (indicator == SQL_NULL_DATA ? std::string("~") : value);
        }
        return row;
    };
    const std::string third = "3|" + longer + "|xyz";
    struct Step {
        SQLSMALLINT orientation;
        SQLLEN offset;
        std::string row;
    } steps[] = {{SQL_FETCH_NEXT, 0, "1|first|ab"},  {SQL_FETCH_ABSOLUTE, 1, "1|first|ab"},
                 {SQL_FETCH_LAST, 0, third},         {SQL_FETCH_PRIOR, 0, "2|~|~"},
                 {SQL_FETCH_FIRST, 0, "1|first|ab"}, {SQL_FETCH_ABSOLUTE, 3, third}};
    for (const Step &step : steps) {
        ASSERT_EQ(SQLFetchScroll(stmt, step.orientation, step.offset), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(current(), step.row) << step.orientation << " " << step.offset;
    }
}

// LONG columns of either source come through a join, NULL on the missing
// side, also when the joined entry starts again for every row outside it
// (its driving source's stored rows read back), and from a full join's
// second source, read back from its stored rows, matched or not.
TEST_F(Select, LongColumnsOfJoinedSources) {
    EXPECT_EQ(query("SELECT p.note, s.note FROM pair p LEFT JOIN small s ON s.k = p.k + 1"),
              (Rows{"note 1|note 2", "note 2|note 3"}));
    EXPECT_EQ(sorted_rows(query("SELECT x.k, p.note, s.note FROM pair x, pair p LEFT JOIN small s ON s.k = p.k + 1")),
              (Rows{"1|note 1|note 2", "1|note 2|note 3", "2|note 1|note 2", "2|note 2|note 3"}));
    EXPECT_EQ(sorted_rows(query("SELECT p.note, s.k FROM pair p FULL JOIN small s ON s.k = p.k + 2")),
              sorted_rows({"note 1|3", "note 2|~", "~|1", "~|2"}));
    EXPECT_EQ(sorted_rows(query("SELECT p.k, s.note FROM pair p FULL JOIN small s ON s.k = p.k + 1")),
              sorted_rows({"1|note 2", "2|note 3", "~|note 1"}));
}

// After each row, the LONG values of the tables whose row stays current
// are rewound, not read from the driver again (which has given them whole
// already): an outer table's note reads whole for every inner row, also
// when the cost model nests the tables in another order than FROM's.
TEST_F(Select, LongValuesOfAnOuterTableReadWholeForEveryInnerRow) {
    EXPECT_EQ(query("SELECT s.k, p.note FROM small s, pair p"),
              (Rows{"1|note 1", "2|note 1", "3|note 1", "1|note 2", "2|note 2", "3|note 2"}));
    EXPECT_EQ(sorted_rows(query("SELECT s.k, p.note, x.note FROM small s, pair p, pair x WHERE x.k = 2")),
              (Rows{"1|note 1|note 2", "1|note 2|note 2", "2|note 1|note 2", "2|note 2|note 2", "3|note 1|note 2",
                    "3|note 2|note 2"}));
}

// SQL_ATTR_MAX_ROWS limits the statement's result, not the sources of its
// joined entries (sub-statements of their own): the rows the WHERE keeps
// come after many the sources give that it drops.
TEST_F(Select, MaxRowsDoesNotReachTheSourcesOfAJoin) {
    set_attr(SQL_ATTR_MAX_ROWS, 3);
    EXPECT_EQ(query("SELECT p.k, s.k FROM pair p LEFT JOIN t s ON s.k >= p.k WHERE s.k > 20"),
              (Rows{"1|21", "1|22", "1|23"}));
    EXPECT_EQ(query("SELECT s.k, p.k FROM t s LEFT JOIN pair p ON p.k = s.k WHERE s.k + 0 > 20"),
              (Rows{"21|~", "22|~", "23|~"}));
    EXPECT_EQ(
        sorted_rows(query("SELECT s.k, p.k FROM t s FULL JOIN pair p ON p.k = s.k - 20 WHERE s.k + 0 > 20")).size(),
        3u);
}

// A joined entry starts afresh for every parameter set and every execution
// of the prepared statement, and its sources, sub-statements of their own,
// run once per start with the set's values: they never run the sets
// themselves (which gave each row of the second set once per set and
// source).
TEST_F(Select, AJoinRunsAgainForEachParameterSetAndExecution) {
    SQLINTEGER keys[2] = {1, 3};
    SQLUSMALLINT statuses[2] = {99, 99};
    set_attr(SQL_ATTR_PARAMSET_SIZE, 2);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(query("SELECT s.k, p.k FROM small s JOIN pair p ON p.k = s.k - 1 WHERE s.k + 0 = ?"), Rows{"3|2"});
    EXPECT_EQ(query("SELECT s.k, p.k FROM small s LEFT JOIN pair p ON p.k = s.k WHERE s.k = ?"), (Rows{"1|1", "3|~"}));
    const char *full = "SELECT s.k, p.k FROM small s FULL JOIN pair p ON p.k = s.k + 1 WHERE s.k = ? OR s.k IS NULL";
    EXPECT_EQ(query(full), (Rows{"1|2", "~|1", "3|~", "~|1"}));
    EXPECT_EQ(query("SELECT d.k FROM (SELECT k FROM small) d WHERE d.k >= ?"), (Rows{"1", "2", "3", "3"}));
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_SUCCESS);
    set_attr(SQL_ATTR_PARAMSET_SIZE, 1);
    ASSERT_EQ(SQLPrepare(stmt, sql(full), SQL_NTS), SQL_SUCCESS) << diag().message;
    for (SQLINTEGER key : {2, 3}) {
        keys[0] = key;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diag().message;
        EXPECT_EQ(rows(), (Rows{std::to_string(key) + "|~", "~|1"})) << key;
    }
}

// Under a parameter array every set runs the whole statement with its own
// values: a derived table, a sub-query (correlated or not; in the WHERE, the
// select list, IN and EXISTS) and a join's inner side run again for each
// set. Each shape's rows for the values 3, 1 and 2 run one at a time (a
// prepared statement executed again with each) are the ones written here,
// and arrays of the first two and of all three values give their rows
// together.
TEST_F(Select, EveryParameterSetRunsTheWholeStatement) {
    struct Case {
        const char *text;
        Rows rows[3]; // for 3, 1 and 2
    } cases[] = {
        {"SELECT d.n FROM (SELECT name AS n FROM small WHERE k = ?) d", {{"r3"}, {"r1"}, {"r2"}}},
        {"SELECT s.k, d.n FROM small s, (SELECT k, name AS n FROM t WHERE k < ?) d WHERE d.k = s.k",
         {{"1|r1", "2|r2"}, {}, {"1|r1"}}},
        {"SELECT name FROM small WHERE k IN (SELECT k FROM pair WHERE k >= ?)", {{}, {"r1", "r2"}, {"r2"}}},
        {"SELECT name FROM small WHERE k IN (SELECT x FROM (SELECT k AS x FROM pair WHERE k < ?) d)",
         {{"r1", "r2"}, {}, {"r1"}}},
        {"SELECT name FROM pair WHERE EXISTS (SELECT k FROM small WHERE k = ? + 1)", {{}, {"r1", "r2"}, {"r1", "r2"}}},
        {"SELECT name FROM small WHERE k = (SELECT MAX(k) FROM t WHERE k <= ?)", {{"r3"}, {"r1"}, {"r2"}}},
        {"SELECT s.name FROM small s WHERE EXISTS (SELECT p.k FROM pair p WHERE p.k = s.k AND p.k <> ?)",
         {{"r1", "r2"}, {"r2"}, {"r1"}}},
        {"SELECT k, (SELECT name FROM small WHERE k = ?) FROM pair",
         {{"1|r3", "2|r3"}, {"1|r1", "2|r1"}, {"1|r2", "2|r2"}}},
        {"SELECT s.k, (SELECT COUNT(*) FROM small x WHERE x.k <= s.k + ?) FROM pair s",
         {{"1|3", "2|3"}, {"1|2", "2|3"}, {"1|3", "2|3"}}},
        {"SELECT s.k, p.name FROM small s, pair p WHERE p.k = s.k AND p.k >= ?", {{}, {"1|r1", "2|r2"}, {"2|r2"}}},
        {"SELECT s.k, p.name FROM small s LEFT JOIN pair p ON p.k = s.k AND p.k <> ?",
         {{"1|r1", "2|r2", "3|~"}, {"1|~", "2|r2", "3|~"}, {"1|r1", "2|~", "3|~"}}},
        {"SELECT s.k, d.n FROM small s LEFT JOIN (SELECT k, name AS n FROM pair WHERE k < ?) d ON d.k = s.k",
         {{"1|r1", "2|r2", "3|~"}, {"1|~", "2|~", "3|~"}, {"1|r1", "2|~", "3|~"}}},
    };
    const SQLINTEGER each[3] = {3, 1, 2};
    SQLINTEGER values[3] = {3, 1, 2};
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, values, 0, nullptr),
              SQL_SUCCESS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // One set at a time, the statement prepared once and executed again
        // with each value.
        set_attr(SQL_ATTR_PARAMSET_SIZE, 1);
        ASSERT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diag().message;
        for (int set = 0; set < 3; ++set) {
            values[0] = each[set];
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diag().message;
            EXPECT_EQ(sorted_rows(rows()), sorted_rows(c.rows[set])) << "value " << each[set];
        }
        values[0] = each[0];
        // Two sets and three.
        for (SQLULEN sets : {2, 3}) {
            Rows together;
            for (SQLULEN set = 0; set < sets; ++set)
                together.insert(together.end(), c.rows[set].begin(), c.rows[set].end());
            set_attr(SQL_ATTR_PARAMSET_SIZE, sets);
            EXPECT_EQ(sorted_rows(query(c.text)), sorted_rows(together)) << sets << " sets";
        }
    }
    set_attr(SQL_ATTR_PARAMSET_SIZE, 1);
}

} // namespace

namespace {

// A correlated scalar sub-query runs once for each change of the outer value
// it reads, wherever it stands: as a select item (also beside a WHERE checked
// before the item is read), in the WHERE, under a CASE.
// Its table is indexed on the correlated column, so that every run of the
// sub-query asks the driver (rows kept for the statement would hide a second
// run behind one start). The outer values 1 1 2 4 1 run it four times: not
// for the repeated 1, again for the 1 after others; 4 finds no row (NULL).
TEST_F(Select, ACorrelatedScalarSubQueryRunsOncePerChangeOfItsOuterValue) {
    testdrv::Table outer = numbered("outer_rows", 0);
    for (const char *k : {"1", "1", "2", "4", "1"}) outer.rows.push_back({k, "o" + std::string(k), "n"});
    driver->add_table(outer);
    driver->find("small")->indexes = {{"small_k", false, {"k"}}};
    const std::vector<std::string> runs = {"small AND 1 op 11 1", "small AND 1 op 11 2", "small AND 1 op 11 4",
                                           "small AND 1 op 11 1"};
    const struct {
        const char *text;
        Rows rows;
    } cases[] = {
        {"SELECT o.k, (SELECT i.name FROM small i WHERE i.k = o.k) FROM outer_rows o",
         {"1|r1", "1|r1", "2|r2", "4|~", "1|r1"}},
        {"SELECT o.k FROM outer_rows o WHERE 'r1' = (SELECT i.name FROM small i WHERE i.k = o.k)", {"1", "1", "1"}},
        {"SELECT o.k, CASE WHEN 'r2' = (SELECT i.name FROM small i WHERE i.k = o.k) THEN 'two' ELSE 'other' END"
         " FROM outer_rows o",
         {"1|other", "1|other", "2|two", "4|other", "1|other"}},
        {"SELECT o.name, (SELECT i.note FROM small i WHERE i.k = o.k) FROM outer_rows o WHERE o.name <> 'o9'",
         {"o1|note 1", "o1|note 1", "o2|note 2", "o4|~", "o1|note 1"}},
    };
    // The sub-query's runs the driver received since the calls were cleared.
    auto sub_query_runs = [&] {
        std::vector<std::string> out;
        for (const auto &call : driver->calls_of("StartQuery"))
            if (call.detail.rfind("small", 0) == 0) out.push_back(call.detail);
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        EXPECT_EQ(query(c.text), c.rows);
        EXPECT_EQ(sub_query_runs(), runs);
    }
    // A long value read in pieces is the one run's value for every piece.
    driver->calls.clear();
    ASSERT_EQ(SQLExecDirect(stmt, sql(cases[3].text), SQL_NTS), SQL_SUCCESS) << diag().message;
    Rows pieced;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        std::string value;
        char piece[3];
        SQLLEN length = 0;
        while (SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length))) {
            if (length == SQL_NULL_DATA) {
                value = "~";
                break;
            }
            value += piece;
        }
        pieced.push_back(value);
    }
    SQLCloseCursor(stmt);
    EXPECT_EQ(pieced, (Rows{"note 1", "note 1", "note 2", "~", "note 1"}));
    EXPECT_EQ(sub_query_runs(), runs);
    // A run that gives two rows still fails its outer row's value, after the
    // rows before it, without running again for it.
    driver->calls.clear();
    EXPECT_EQ(query("SELECT o.k, (SELECT i.name FROM small i WHERE i.k <= o.k) FROM outer_rows o"),
              (Rows{"1|r1", "1|r1", "!HY000 Sub query has more than one row"}));
    EXPECT_EQ(sub_query_runs().size(), 2u);
}

} // namespace
