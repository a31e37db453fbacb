// Inner sides that run again for each outer row, through the calls an
// application makes against the test driver: correlated sub-queries nested
// at any depth and outer joins whose inner side is a join of its own. Each
// query's rows are compared with SQLite's over the same rows, and the starts
// of each table the driver received are counted: an inner side runs with
// the values that reach it, once per outer row at most, never whole for
// every row of the tables around it. Built twice: linked with the library,
// and through libodbc.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/sqlite_oracle.h"
#include "execute/execute_fixture.h"

namespace {

using Rows = std::vector<std::string>;

constexpr int kRows = 120;

// The rows of the three tables: an outer table a (id, bref), b (id, cref, w)
// and c (id, q); every fifth bref and every fourth cref NULL, some bref and
// cref naming no row.
struct Row {
    std::vector<std::string> cells; // "~" for NULL
};
std::map<std::string, std::vector<Row>> table_rows() {
    std::map<std::string, std::vector<Row>> t;
    auto text = [](int v) { return std::to_string(v); };
    for (int i = 1; i <= kRows; ++i) {
        t["a"].push_back({{text(i), i % 5 ? text((i * 7) % (kRows + 10) + 1) : "~"}});
        t["b"].push_back({{text(i), i % 4 ? text((i * 3) % (kRows + 10) + 1) : "~", text(i % 11)}});
        t["c"].push_back({{text(i), text(i % 13)}});
    }
    return t;
}

const std::map<std::string, std::vector<std::string>> kColumns = {
    {"a", {"id", "bref"}}, {"b", {"id", "cref", "w"}}, {"c", {"id", "q"}}};

Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// SQLite in memory holding the same rows.
struct Peer : SqliteOracle {
    Peer() {
        for (const auto &[name, rows] : table_rows()) {
            std::string create = "CREATE TABLE " + name + " (";
            for (const std::string &c : kColumns.at(name))
                create += (create.back() == '(' ? "" : ", ") + c + " INTEGER";
            exec(create + ")");
            for (const Row &r : rows) {
                std::string insert = "INSERT INTO " + name + " VALUES (";
                for (const std::string &v : r.cells)
                    insert += (insert.back() == '(' ? "" : ", ") + (v == "~" ? "NULL" : v);
                exec(insert + ")");
            }
        }
    }
};

// A query and the most starts each table it names may receive.
struct Case {
    const char *text;
    std::map<std::string, int> most_starts;
    const char *restricted = nullptr; // a table every start of which is restricted
};

class InnerRestriction : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        driver->hash_indexes = true;
        for (const auto &[name, rows] : table_rows()) {
            testdrv::Table t;
            t.name = name;
            for (const std::string &c : kColumns.at(name)) t.columns.push_back({c, SQL_INTEGER, 10});
            t.key = {"id"};
            // Looked up by id as a remote source looks up a record by its
            // Id: a start per lookup, none of them read whole and kept.
            t.indexes = {{name + "_id", true, {"id"}}};
            for (const Row &r : rows) {
                std::vector<testdrv::Cell> cells;
                for (const std::string &v : r.cells)
                    cells.push_back(v == "~" ? testdrv::Cell::Null() : testdrv::Cell(v));
                t.rows.push_back(cells);
            }
            driver->add_table(t);
        }
        connect(EXEC_CONNECTION);
    }

    void TearDown() override { EXPECT_EQ(disconnect(), ""); }

    Rows query(const std::string &text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diag_of(SQL_HANDLE_STMT, stmt).message;
        if (!SQL_SUCCEEDED(rc)) return {"failed"};
        Rows out = rows_as_text(stmt);
        SQLCloseCursor(stmt);
        return out;
    }

    // The starts each table received since the calls were cleared.
    std::map<std::string, int> starts() const {
        std::map<std::string, int> out;
        for (const testdrv::Call &c : driver->calls_of("StartQuery")) ++out[c.detail.substr(0, c.detail.find(' '))];
        return out;
    }

    // Runs `text` beside SQLite and checks the starts of the tables
    // `most_starts` names (the others may start as often as they need).
    void check(const Case &c) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        EXPECT_EQ(sorted(query(c.text)), sorted(peer.rows(c.text)));
        const std::map<std::string, int> made = starts();
        for (const auto &[table, most] : c.most_starts) {
            auto count = made.find(table);
            EXPECT_LE(count == made.end() ? 0 : count->second, most) << table;
        }
        if (!c.restricted) return;
        int whole = 0;
        for (const testdrv::Call &start : driver->calls_of("StartQuery")) whole += start.detail == c.restricted ? 1 : 0;
        EXPECT_EQ(whole, 0) << c.restricted << " read whole";
    }

    Peer peer;
};

// A correlated sub-query runs again when a value it reads changes, also one
// read only by a sub-query nested in it (its own conditions naming no outer
// column), and once per outer row, not once for the check of its outer row
// and again for its evaluation. A grouped sub-query whose HAVING alone reads
// the outer row runs again for each outer value too, under a WHERE or in the
// select list.
TEST_F(InnerRestriction, ACorrelatedSubQueryRunsOnceForEachOuterValueItReads) {
    const Case cases[] = {
        // The innermost names the outermost table only.
        {"SELECT a.id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE EXISTS (SELECT 1 FROM c WHERE c.id = a.bref))",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        {"SELECT a.id FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.w = 3 AND EXISTS"
         " (SELECT 1 FROM c WHERE c.id = a.bref AND c.q > 2))",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        {"SELECT a.id, (SELECT COUNT(*) FROM b WHERE b.w IN (SELECT c.q FROM c WHERE c.id = a.bref)) FROM a",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        // Two levels, each restricted by its own outer row.
        {"SELECT a.id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.id = a.bref AND EXISTS"
         " (SELECT 1 FROM c WHERE c.id = b.cref AND c.q <> a.id))",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        // A correlated sub-query joining two tables: the one the outer value
        // restricts leads, the other is looked up for its rows.
        {"SELECT a.id FROM a WHERE EXISTS (SELECT 1 FROM b, c WHERE c.id = b.cref AND b.id = a.bref)",
         {{"a", 1}, {"b", kRows}, {"c", kRows}},
         "b"},
        {"SELECT a.id FROM a WHERE NOT EXISTS (SELECT 1 FROM c, b WHERE b.id = a.bref AND c.id = b.cref AND c.q > 3)",
         {{"a", 1}, {"b", kRows}, {"c", kRows}},
         "c"},
        {"SELECT a.id FROM a WHERE a.bref IN (SELECT b.cref FROM b WHERE b.id = a.id)", {{"a", 1}, {"b", kRows}}},
        {"SELECT a.id FROM a WHERE EXISTS (SELECT b.w FROM b GROUP BY b.w HAVING COUNT(*) + a.bref > 19)",
         {{"a", 1}, {"b", kRows}}},
        {"SELECT a.id, (SELECT MAX(b.w) FROM b GROUP BY b.w HAVING b.w + 10 = a.bref) FROM a",
         {{"a", 1}, {"b", kRows}}},
        // Correlated to a column of the outer query's joined entry or
        // derived table: restricted by its value, not read whole each time.
        {"SELECT a.id, b.id FROM a LEFT JOIN b ON b.id = a.bref WHERE EXISTS (SELECT 1 FROM c WHERE c.id = b.cref)",
         {{"a", 1}, {"b", kRows}, {"c", kRows}},
         "c"},
        {"SELECT a.id, (SELECT c.q FROM c WHERE c.id = b.cref) FROM a LEFT JOIN b ON b.id = a.bref",
         {{"a", 1}, {"b", kRows}, {"c", kRows}},
         "c"},
        {"SELECT d.id FROM (SELECT id, cref FROM b WHERE w > 2) d WHERE NOT EXISTS (SELECT 1 FROM c WHERE c.id = d.cref)",
         {{"b", 1}, {"c", kRows}},
         "c"},
    };
    for (const Case &c : cases) check(c);
}

// Under a parameter array a correlated sub-query reading a marker runs again
// for every set, also where the set's first outer row holds the values the
// last one before it held.
TEST_F(InnerRestriction, ACorrelatedSubQueryRunsAgainForEveryParameterSet) {
    SQLINTEGER values[] = {5, 6, 5};
    SQLUSMALLINT statuses[3] = {};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0)));
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, values, 0, nullptr),
              SQL_SUCCESS);
    // b 5 has w 5: the first and third sets find it, the second does not.
    EXPECT_EQ(query("SELECT a.id FROM a WHERE a.id = 5 AND EXISTS (SELECT 1 FROM b WHERE b.id = a.id AND b.w = ?)"),
              (Rows{"5", "5"}));
    EXPECT_EQ(query("SELECT a.id, (SELECT COUNT(*) FROM b WHERE b.id = a.id AND b.w = ?) FROM a WHERE a.id = 5"),
              (Rows{"5|1", "5|0", "5|1"}));
}

// An outer join whose inner side is a parenthesised join is restricted by the
// ON conditions that reach it: a comparison of the inner join's kept side
// (the preserved side of a left or right join, on every level down) with a
// driving value restricts that side's scan, once per driving row, instead of
// the whole inner join running for every driving row (c started for every b
// row each time). A condition on a side that is not kept (the other side of
// a left join, either side of a full join) stays at the join alone: the same
// rows.
TEST_F(InnerRestriction, AnOuterJoinsParenthesisedInnerSideIsRestrictedByItsOn) {
    const Case cases[] = {
        {"SELECT a.id, b.id, c.id FROM a LEFT OUTER JOIN (b LEFT OUTER JOIN c ON c.id = b.cref) ON b.id = a.bref",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        {"SELECT a.id, b.id, c.q FROM (b LEFT JOIN c ON c.id = b.cref) RIGHT JOIN a ON a.bref = b.id",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        {"SELECT a.id, b.w, c.q FROM a LEFT JOIN (c RIGHT JOIN b ON c.id = b.cref) ON b.id = a.bref AND b.w > 2",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        {"SELECT a.id, b.id, c.id, d.q FROM a LEFT JOIN ((b LEFT JOIN c ON c.id = b.cref)"
         " LEFT JOIN c d ON d.id = b.w) ON b.id = a.bref",
         {{"a", 1}, {"b", kRows}, {"c", 2 * kRows}}},
        {"SELECT a.id, b.id, c.id FROM a LEFT JOIN (b LEFT JOIN c ON c.id = b.cref) ON b.id <= a.bref AND b.id >= a.bref"
         " AND c.q <> 4",
         {{"a", 1}, {"b", kRows}, {"c", kRows}}},
        {"SELECT a.id, b.id, c.id FROM a LEFT JOIN (b LEFT JOIN c ON c.id = b.cref) ON b.id = 7", {{"b", kRows}}},
        // The ON reaching the right table of an inner join over a left join:
        // that table is found by the driving value and the left join's rows
        // through the inner join's ON, not read whole for each driving row
        // (d started for every b row of every a row).
        {"SELECT a.id, b.id, c.q, d.q FROM a LEFT JOIN ((b LEFT JOIN c ON c.id = b.w)"
         " INNER JOIN c d ON d.id = b.cref) ON d.id = a.bref",
         {{"a", 1}, {"b", kRows}, {"c", 3 * kRows}}},
        {"SELECT a.id, b.id, d.q FROM ((b LEFT JOIN c ON c.id = b.w) INNER JOIN c d ON b.cref = d.id)"
         " RIGHT JOIN a ON a.bref = d.id",
         {{"a", 1}, {"b", kRows}, {"c", 3 * kRows}}},
        // A comma join holding a joined entry: the entry's stored rows
        // are found by the WHERE's equality with the comma join's table, or
        // by the ON's, not read back whole for every driving row (d started
        // for every c row of every a row).
        {"SELECT a.id, x.q FROM a LEFT JOIN (SELECT b.id AS bid, d.q FROM b, (c LEFT JOIN c d ON d.id = c.q)"
         " WHERE c.id = b.cref) x ON x.bid = a.bref",
         {{"a", 1}, {"b", kRows}, {"c", 3 * kRows}}},
        {"SELECT a.id, x.w FROM a LEFT JOIN (SELECT c.id AS cid, b.w FROM b, (c LEFT JOIN c d ON d.id = c.q)"
         " WHERE c.id = b.cref) x ON x.cid = a.bref",
         {{"a", 1}, {"b", kRows}, {"c", 3 * kRows}}},
        // An inner join that cannot be turned to drive from the side the ON
        // reaches (its own ON finds the other side by an expression, or that
        // side is a join): the inner side takes no driving value and runs
        // once, each driving row finding its rows by the ON's equality (b
        // started for every a row).
        {"SELECT a.id, b.id, c.q, d.q FROM a LEFT JOIN ((b LEFT JOIN c ON c.id = b.w)"
         " INNER JOIN c d ON d.id = b.cref * 2) ON d.id = a.bref",
         {{"a", 1}, {"b", 1}, {"c", 2 * kRows}}},
        // Its sides' LEFT JOINs read into one list with it, the ON reaching d
        // finds d's rows and b's through the inner join's equality: b is
        // looked up, never read for each driving row.
        {"SELECT a.id, b.id, d.id, e.q FROM a LEFT JOIN ((b LEFT JOIN c ON c.id = b.w)"
         " INNER JOIN (c d LEFT JOIN c e ON e.id = d.q) ON d.id = b.cref) ON d.id = a.bref AND e.q <> 3",
         {{"a", 1}, {"b", 2}, {"c", 3 * kRows}}},
        {"SELECT a.id, b.id, e.q FROM ((b LEFT JOIN c ON c.id = b.w) INNER JOIN (c d LEFT JOIN c e ON e.id = d.q)"
         " ON d.id = b.cref) RIGHT JOIN a ON a.bref = d.id",
         {{"a", 1}, {"b", 2}, {"c", 3 * kRows}}},
        // Not kept: the inner join runs whole, once, with the same rows.
        {"SELECT a.id, b.id, c.id FROM a LEFT JOIN (c LEFT JOIN b ON c.id = b.cref) ON b.id = a.bref",
         {{"a", 1}, {"c", 1}, {"b", kRows}}},
        {"SELECT a.id, b.id, c.id FROM a LEFT JOIN (b LEFT JOIN c ON c.id = b.cref) ON c.id = a.bref",
         {{"a", 1}, {"b", 1}, {"c", kRows}}},
        {"SELECT a.id, b.id, c.id FROM a LEFT JOIN (b FULL JOIN c ON c.id = b.cref) ON b.id = a.bref",
         {{"a", 1}, {"b", 1}, {"c", 1}}},
    };
    for (const Case &c : cases) check(c);
}

} // namespace
