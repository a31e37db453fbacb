// Joins and correlated sub-queries whose inner table no index of its driver
// serves, through libodbc: the inner table is read at most twice for the
// statement (its first start, then once whole into the rows kept for it)
// however many outer rows there are, and every outer row finds the rows
// the engine's = finds, across number kinds, with case and trailing-blank
// twins apart and NULL matching nothing.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "driver_manager/odbc_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class KeptRowsJoin : public OdbcFixture {
protected:
    // o: the outer values (DOUBLE, NUMERIC(10,2), VARCHAR), row 4 all NULL;
    // i: the inner rows by tag, keyed by an INTEGER and a VARCHAR, with no
    // index declared.
    void add_tables() override {
        testdrv::Table o;
        o.name = "o";
        o.columns = {
            {"id", SQL_INTEGER, 10}, {"d", SQL_DOUBLE, 15}, {"n", SQL_NUMERIC, 10, 10, 2}, {"s", SQL_VARCHAR, 10}};
        const testdrv::Cell null = testdrv::Cell::Null();
        o.rows = {{"1", "1.0", "1.00", "abc"}, {"2", "-0.0", "0.00", "ABC"}, {"3", "2.0000001", "2.50", "abc "},
                  {"4", null, null, null},     {"5", "3.5", "3.00", "x"},    {"6", "1.0", "1.00", "abc"}};
        driver->add_table(o);
        testdrv::Table i;
        i.name = "i";
        i.columns = {{"tag", SQL_VARCHAR, 4}, {"k", SQL_INTEGER, 10}, {"s", SQL_VARCHAR, 10}};
        i.rows = {{"a", "1", "abc"}, {"b", "0", "abc "}, {"c", "2", "ABC"},
                  {"d", null, null}, {"e", "1", "ab"},   {"f", "3", "x"}};
        driver->add_table(i);
    }

    Rows run(const std::string &text) {
        driver->calls.clear();
        SQLRETURN rc = SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diagnostic();
        if (!SQL_SUCCEEDED(rc)) return {"failed"};
        Rows out = rows_as_text(stmt);
        SQLCloseCursor(stmt);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The StartQuery calls each table received since the statement began.
    std::map<std::string, int> starts() {
        std::map<std::string, int> n;
        for (const testdrv::Call &c : driver->calls_of("StartQuery")) ++n[c.detail.substr(0, c.detail.find(' '))];
        return n;
    }
};

struct JoinCase {
    const char *text;
    Rows rows; // sorted
};

const JoinCase join_cases[] = {
    // A DOUBLE meets INTEGER keys: 1.0 finds 1, -0.0 finds 0, 2.0000001
    // finds 2 (= reads a DOUBLE by six decimals), 3.5 and NULL nothing.
    {"SELECT o.id, i.tag FROM o, i WHERE i.k = o.d", {"1|a", "1|e", "2|b", "3|c", "6|a", "6|e"}},
    // NUMERIC: 1.00 finds 1, 0.00 finds 0, 2.50 nothing, 3.00 finds 3.
    {"SELECT o.id, i.tag FROM o, i WHERE i.k = o.n", {"1|a", "1|e", "2|b", "5|f", "6|a", "6|e"}},
    // Texts by every byte: case and trailing-blank twins stay apart.
    {"SELECT o.id, i.tag FROM o, i WHERE i.s = o.s", {"1|a", "2|c", "3|b", "5|f", "6|a"}},
    // Two keys at once.
    {"SELECT o.id, i.tag FROM o, i WHERE i.k = o.n AND i.s = o.s", {"1|a", "5|f", "6|a"}},
    // The same rows with an INNER JOIN, and with the inner table's own
    // condition beside the keys.
    {"SELECT o.id, i.tag FROM o INNER JOIN i ON i.k = o.d WHERE i.s <> 'ab'", {"1|a", "2|b", "3|c", "6|a"}},
    // A correlated EXISTS and NOT EXISTS: the sub-query's table is started
    // again for every outer row.
    {"SELECT o.id FROM o WHERE EXISTS (SELECT i.tag FROM i WHERE i.k = o.d)", {"1", "2", "3", "6"}},
    {"SELECT o.id FROM o WHERE NOT EXISTS (SELECT i.tag FROM i WHERE i.s = o.s)", {"4"}},
    {"SELECT o.id, (SELECT MAX(i.tag) FROM i WHERE i.k = o.n) FROM o", {"1|e", "2|b", "3|~", "4|~", "5|f", "6|e"}},
    // A derived table's stored rows, found by place for each outer row.
    {"SELECT o.id, d.tag FROM o, (SELECT tag, k FROM i) d WHERE d.k = o.d", {"1|a", "1|e", "2|b", "3|c", "6|a", "6|e"}},
    {"SELECT o.id, g.c FROM o, (SELECT k, COUNT(*) AS c FROM i GROUP BY k) g WHERE g.k = o.n AND o.id > 1",
     {"2|1", "5|1", "6|2"}},
    {"SELECT o.id, d.tag FROM (SELECT tag, s FROM i) d, o WHERE o.s = d.s AND d.s = o.s",
     {"1|a", "2|c", "3|b", "5|f", "6|a"}},
};

TEST_F(KeptRowsJoin, InnerTablesAreReadOnceAndProbedAsEqualFindsThem) {
    for (const JoinCase &c : join_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run(c.text), c.rows);
        // Six outer rows: each table is started at most twice, never once
        // per outer row.
        for (const auto &[table, n] : starts()) EXPECT_LE(n, 2) << table;
    }
}

// Where the driver reports an index on the key it finds each start's rows
// itself and is asked at every start; where it says it answers starts by
// filtering rows it holds (as the Salesforce driver does with filter_local
// on), its index is no help and the rows are kept as without one.
TEST_F(KeptRowsJoin, AnIndexOfTheDriverIsAskedUnlessItFiltersRowsItHolds) {
    driver->find("i")->indexes = {{"i_s", false, {"s"}}};
    driver->find("o")->indexes = {{"o_s", false, {"s"}}};
    struct Case {
        bool holds_rows;
        int most_starts; // of either table: five outer rows have a key (a NULL one starts nothing)
    } cases[] = {{false, 5}, {true, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.holds_rows);
        driver->info[DAL_INFO_HELD_ROWS] = c.holds_rows ? 1 : 0;
        EXPECT_EQ(run("SELECT o.id, i.tag FROM o, i WHERE i.s = o.s"), (Rows{"1|a", "2|c", "3|b", "5|f", "6|a"}));
        int most = 0;
        for (const auto &[table, n] : starts()) most = std::max(most, n);
        EXPECT_EQ(most, c.most_starts);
    }
}

// The same join run again in one statement's executions, and with the
// inner table's rows replaced between them: each execution reads its rows
// afresh.
TEST_F(KeptRowsJoin, EachExecutionKeepsItsOwnRows) {
    ASSERT_TRUE(SQL_SUCCEEDED(prepare("SELECT o.id, i.tag FROM o, i WHERE i.k = o.d"))) << diagnostic();
    auto execute = [&] {
        driver->calls.clear();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diagnostic();
        Rows out = rows_as_text(stmt);
        SQLCloseCursor(stmt);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(execute(), (Rows{"1|a", "1|e", "2|b", "3|c", "6|a", "6|e"}));
    driver->find("i")->rows = {{"z", "1", "abc"}};
    EXPECT_EQ(execute(), (Rows{"1|z", "6|z"}));
}

// An inner table whose rows pass work_mem_size (1 MiB here, the first
// setting this test's process reads) is not kept: the one whole read stops
// at the budget and every start asks the driver, with the same rows.
TEST_F(KeptRowsJoin, RowsBeyondTheBudgetAreLetGoAndTheDriverAskedAtEveryStart) {
    testdrv::Table big;
    big.name = "big";
    big.columns = {{"k", SQL_INTEGER, 10}, {"pad", SQL_VARCHAR, 200}};
    const std::string pad(150, 'p');
    for (int k = 1; k <= 20000; ++k) big.rows.push_back({std::to_string(k % 5000), pad});
    driver->add_table(big);
    EXPECT_EQ(disconnect(), "");
    connect("DSN=Test;UID=u;PWD=p;work_mem_size=1");
    driver->calls.clear();
    SQLRETURN rc = SQLExecDirect(
        stmt, sql("SELECT o.id, (SELECT COUNT(*) FROM big WHERE big.k = o.id) FROM o WHERE o.id < 4"), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostic();
    EXPECT_EQ(rows_as_text(stmt), (Rows{"1|4", "2|4", "3|4"}));
    SQLCloseCursor(stmt);
    // One whole read, given up; every other start sends its key.
    int whole = 0, keyed = 0;
    for (const testdrv::Call &c : driver->calls_of("StartQuery")) {
        if (c.detail == "big") ++whole;
        if (c.detail.rfind("big AND 1 op 11 ", 0) == 0) ++keyed;
    }
    EXPECT_EQ(whole, 1);
    EXPECT_GE(keyed, 3);
}

// Two tables whose rows pass work_mem_size are joined by hashing: the
// outer rows are hashed and, past the budget too, both sides written to
// partitions and joined one at a time. Each table is read at most twice
// (its first start and its whole read), never once per row of the other,
// with the rows = finds, whether the driver filters rows it holds or not.
TEST_F(KeptRowsJoin, AJoinPastTheBudgetReadsEachTableAtMostTwice) {
    const std::string pad(150, 'p');
    for (const char *name : {"ba", "bb"}) {
        testdrv::Table t;
        t.name = name;
        t.columns = {{"k", SQL_INTEGER, 10}, {"pad", SQL_VARCHAR, 200}};
        // k = 0..4999 four times over, and a NULL key that meets nothing.
        for (int k = 1; k <= 20000; ++k) t.rows.push_back({std::to_string(k % 5000), pad + name});
        t.rows.push_back({testdrv::Cell::Null(), pad});
        driver->add_table(t);
    }
    EXPECT_EQ(disconnect(), "");
    connect("DSN=Test;UID=u;PWD=p;work_mem_size=1");
    struct Case {
        const char *text;
        Rows rows;
    } cases[] = {
        {"SELECT COUNT(*), MIN(ba.pad), MAX(bb.pad) FROM ba, bb WHERE ba.k = bb.k",
         {"80000|" + pad + "ba|" + pad + "bb"}},
        {"SELECT COUNT(*), SUM(ba.k) FROM bb INNER JOIN ba ON bb.k = ba.k + 1 WHERE bb.k < 3", {"32|16"}},
        // A small outer side against a large inner one: the outer rows are hashed.
        {"SELECT o.id, COUNT(*) FROM o, ba WHERE ba.k = o.n GROUP BY o.id", {"1|4", "2|4", "5|4", "6|4"}},
    };
    // Outer joins: every driving row once, with its matches or NULL-extended
    // (the NULL key's row among them). The large inner table is asked for
    // the first driving rows, read whole once to be kept, and once more into
    // its partitions; the rest of the driving rows then come a partition at
    // a time and find their rows there: a few starts, not one a driving row.
    const Case outer_cases[] = {
        {"SELECT COUNT(*), COUNT(bb.k), MIN(bb.pad) FROM ba LEFT JOIN bb ON bb.k = ba.k",
         {"80001|80000|" + pad + "bb"}},
        {"SELECT COUNT(*), COUNT(bb.k) FROM ba LEFT OUTER JOIN bb ON bb.k = ba.k AND bb.k < 3", {"20037|48"}},
        {"SELECT COUNT(*), COUNT(ba.k), SUM(bb.k) FROM ba RIGHT JOIN bb ON ba.k = bb.k + 1",
         {"79989|79984|" + std::to_string(4 * 4 * (4998 * 4999 / 2) + 4 * 4999)}},
        // The table keyed by the driving row inside a join on the inner side.
        {"SELECT COUNT(*), COUNT(bb.k), MAX(o.s) FROM ba LEFT JOIN (bb INNER JOIN o ON o.id = bb.k) ON bb.k = ba.k",
         {"20073|96|x"}},
        // The inner join's second table keyed by its first one's rows, a
        // few at each driving row: partitioned once, not read whole at
        // every driving row.
        {"SELECT COUNT(*), COUNT(c.k), MAX(c.pad) FROM ba LEFT JOIN (bb INNER JOIN ba c ON c.k = bb.k + 1) "
         "ON bb.k = ba.k WHERE ba.k > 4500",
         {"31876|31872|" + pad + "ba"}},
    };
    for (int held : {0, 1}) {
        driver->info[DAL_INFO_HELD_ROWS] = held;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (held ? ", rows held" : ""));
            EXPECT_EQ(run(c.text), c.rows);
            for (const auto &[table, n] : starts()) EXPECT_LE(n, 2) << table;
        }
        for (const Case &c : outer_cases) {
            SCOPED_TRACE(std::string(c.text) + (held ? ", rows held" : ""));
            EXPECT_EQ(run(c.text), c.rows);
            std::map<std::string, int> n = starts();
            EXPECT_LE(n["ba"], 10);
            EXPECT_LE(n["bb"], 10);
        }
    }
}

} // namespace
