// Sub-query predicates, set functions and CAST through the calls an
// application makes, against the test build of the driver library: IN and
// NOT IN over sub-queries with and without NULLs, EXISTS, ALL/ANY and scalar
// sub-queries, correlated or not, set functions of a query without GROUP BY,
// and a CAST that cannot convert. The answers are SQL's (PostgreSQL's) for
// the same rows. Built twice: linked with the library, and through libodbc.
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class QueryValues : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        // t: id, name, qty with NULLs in name and qty.
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"id", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, 20}, {"qty", SQL_INTEGER, 10}};
        t.rows = {{"1", "a", "3"},
                  {"2", "b", "7"},
                  {"3", "a", "10"},
                  {"4", testdrv::Cell::Null(), "6"},
                  {"5", "c", testdrv::Cell::Null()},
                  {"6", "b", "2"}};
        driver->add_table(t);
        testdrv::Table ex;
        ex.name = "ex";
        ex.columns = {{"x", SQL_INTEGER, 10}};
        ex.rows = {{"2"}, {"5"}};
        driver->add_table(ex);
        testdrv::Table exn = ex;
        exn.name = "exn";
        exn.rows = {{"2"}, {testdrv::Cell::Null()}};
        driver->add_table(exn);
        testdrv::Table none = ex;
        none.name = "none";
        none.rows = {};
        driver->add_table(none);
        connect(EXEC_CONNECTION);
    }

    std::string state() {
        SQLCHAR code[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, code, &native, message, sizeof message, &length)))
            return "";
        last_message = reinterpret_cast<char *>(message);
        return reinterpret_cast<char *>(code);
    }
    std::string last_message;

    // Every row as text (rows_as_text), or "!" and the SQLSTATE of the call
    // that failed. A column's value is computed when it is read, so a select
    // item that cannot be evaluated fails its SQLGetData.
    Rows query(const char *text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) return {"!" + state()};
        Rows out = rows_as_text(stmt);
        if (!out.empty() && out.back()[0] == '!') out.back().resize(6);
        SQLCloseCursor(stmt);
        return out;
    }
};

TEST_F(QueryValues, SubqueryPredicatesGiveSqlsAnswers) {
    struct Case {
        const char *text;
        Rows rows;
    } cases[] = {
        {"SELECT id FROM t WHERE id IN (SELECT x FROM ex)", {"2", "5"}},
        {"SELECT id FROM t WHERE id NOT IN (SELECT x FROM ex)", {"1", "3", "4", "6"}},
        {"SELECT id FROM t WHERE id NOT IN (SELECT x FROM exn)", {}},
        {"SELECT id FROM t WHERE id IN (SELECT x FROM exn)", {"2"}},
        {"SELECT id FROM t WHERE id NOT IN (SELECT x FROM none)", {"1", "2", "3", "4", "5", "6"}},
        {"SELECT id FROM t WHERE qty IN (SELECT x FROM ex)", {"6"}},
        {"SELECT id FROM t WHERE EXISTS (SELECT x FROM ex WHERE x = t.id)", {"2", "5"}},
        {"SELECT id FROM t WHERE NOT EXISTS (SELECT x FROM exn WHERE x = t.id)", {"1", "3", "4", "5", "6"}},
        {"SELECT id FROM t WHERE EXISTS (SELECT x FROM none)", {}},
        {"SELECT id FROM t WHERE qty >= ALL (SELECT qty FROM t AS s WHERE s.name = 'a')", {"3"}},
        {"SELECT id FROM t WHERE qty > ALL (SELECT qty FROM t AS s)", {}},
        {"SELECT id FROM t WHERE qty > ALL (SELECT x FROM none)", {"1", "2", "3", "4", "5", "6"}},
        {"SELECT id FROM t WHERE qty = ANY (SELECT x FROM ex)", {"6"}},
        {"SELECT id FROM t WHERE NOT (qty = ANY (SELECT x FROM exn))", {}},
        {"SELECT id FROM t WHERE qty < SOME (SELECT s.qty FROM t AS s WHERE s.id = t.id + 1)", {"1", "2"}},
        {"SELECT id FROM t WHERE qty > (SELECT s.qty FROM t AS s WHERE s.id = t.id - 1)", {"2", "3"}},
        {"SELECT id FROM t WHERE qty = (SELECT MAX(qty) FROM t AS s)", {"3"}},
        {"SELECT id FROM t WHERE id = (SELECT x FROM none)", {}},
        {"SELECT id FROM t WHERE id = (SELECT x FROM ex)", {"!HY000"}},
    };
    for (const Case &c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
}

// Long IN lists of literals (answered from their items sorted once per
// execution) give SQL's answers, in the WHERE and in a select item, as
// often as the statement runs; ORs of the same equalities agree. Each list
// is its items and 30 fillers that match nothing.
TEST_F(QueryValues, LongInListsGiveSqlsAnswers) {
    auto list = [](const std::string &items, bool text) {
        std::string out = items;
        for (int k = 1; k <= 30; ++k) out += ", " + (text ? "'f" + std::to_string(k) + "'" : std::to_string(1000 + k));
        return out;
    };
    struct Case {
        std::string text;
        Rows rows;
    } cases[] = {
        {"SELECT id FROM t WHERE name IN (" + list("'b', 'c'", true) + ")", {"2", "5", "6"}},
        {"SELECT id FROM t WHERE name NOT IN (" + list("'b'", true) + ")", {"1", "3", "5"}},
        {"SELECT id FROM t WHERE qty IN (" + list("3, 10", false) + ")", {"1", "3"}},
        {"SELECT id FROM t WHERE qty NOT IN (" + list("2, 3", false) + ")", {"2", "3", "4"}},
        {"SELECT id FROM t WHERE id IN (" + list("2, 4", false) + ") OR name IN (" + list("'c'", true) + ")",
         {"2", "4", "5"}},
        {"SELECT id, CASE WHEN qty IN (" + list("7, 6", false) + ") THEN 'in' ELSE 'out' END FROM t WHERE id < 5",
         {"1|out", "2|in", "3|out", "4|in"}},
    };
    for (int run = 0; run < 2; ++run)
        for (const Case &c : cases) EXPECT_EQ(query(c.text.c_str()), c.rows) << c.text;
}

TEST_F(QueryValues, SetFunctionsOfAQueryWithoutGrouping) {
    struct Case {
        const char *text;
        Rows rows;
    } cases[] = {
        {"SELECT COUNT(DISTINCT name), SUM(CASE WHEN qty > 5 THEN qty END) FROM t "
         "WHERE id NOT IN (SELECT x FROM ex)",
         {"2|16"}},
        {"SELECT COUNT(DISTINCT name), SUM(CASE WHEN qty > 5 THEN qty END) FROM t "
         "WHERE id NOT IN (SELECT x FROM exn)",
         {"0|~"}},
        {"SELECT COUNT(*), COUNT(qty), SUM(qty), MIN(name), MAX(name), AVG(qty) FROM t", {"6|5|28|a|c|5.6"}},
        {"SELECT COUNT(*), SUM(qty), MAX(name), AVG(qty) FROM t WHERE id > 100", {"0|~|~|~"}},
        {"SELECT SUM(DISTINCT qty), MIN(qty) + MAX(qty), 100 / COUNT(qty) FROM t WHERE name IS NOT NULL", {"22|12|25"}},
        {"SELECT COUNT(*) FROM t WHERE EXISTS (SELECT x FROM ex WHERE x = t.id)", {"2"}},
        // A value that fails while it is accumulated ends the fetch.
        {"SELECT COUNT(*), SUM(10 / (3 - id)) FROM t", {"!22012"}},
    };
    for (const Case &c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
    // The statement runs again with fresh accumulators.
    EXPECT_EQ(query("SELECT COUNT(*), SUM(qty) FROM t"), (Rows{"6|28"}));
    EXPECT_EQ(query("SELECT COUNT(*), SUM(qty) FROM t"), (Rows{"6|28"}));
}

// A correlated sub-query outside the WHERE runs again only when one of its
// outer references changed since its last run: every reference is compared
// and stored each time, and NULL differs from a value. Groups (a, b) come
// as (NULL, 2), (1, 2), (2, 1), (2, 2); the sub-query of each asks for the
// pair (COALESCE(a, 5), b), which pr holds for the first and the third.
TEST_F(QueryValues, ACorrelatedSubQueryRunsAgainWhenAnyOuterValueChanged) {
    testdrv::Table p;
    p.name = "p";
    p.columns = {{"a", SQL_INTEGER, 10}, {"b", SQL_INTEGER, 10}};
    p.rows = {{"2", "2"}, {testdrv::Cell::Null(), "2"}, {"2", "1"}, {"1", "2"}};
    driver->add_table(p);
    testdrv::Table pr;
    pr.name = "pr";
    pr.columns = {{"x", SQL_INTEGER, 10}, {"y", SQL_INTEGER, 10}};
    pr.rows = {{"5", "2"}, {"2", "1"}};
    driver->add_table(pr);
    EXPECT_EQ(query("SELECT a, b FROM p GROUP BY a, b "
                    "HAVING EXISTS (SELECT x FROM pr WHERE pr.x = COALESCE(p.a, 5) AND pr.y = p.b)"),
              (Rows{"~|2", "2|1"}));
}

TEST_F(QueryValues, ACastThatCannotConvertFailsWithItsState) {
    struct Case {
        const char *text;
        Rows rows;
    } cases[] = {
        {"SELECT CAST('2020-02-30' AS DATE) FROM t WHERE id = 1", {"!22007"}},
        {"SELECT CAST(name AS INTEGER) FROM t WHERE id = 1", {"!22018"}},
        {"SELECT CAST(qty * 10000 AS SMALLINT) FROM t WHERE id = 3", {"!22003"}},
        {"SELECT CAST('2020-02-29' AS DATE), CAST(qty AS VARCHAR(1)) FROM t WHERE id = 3", {"2020-02-29|1"}},
    };
    for (const Case &c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
}

} // namespace
