// Restrictions on DOUBLE columns, through libodbc: = holds between a DOUBLE
// and another number when both print alike with six decimals, and every
// other comparison orders as = finds, while the test driver compares
// exactly, so what a scan sends must keep every row the comparison keeps. Each query finds the rows it finds with its
// column wrapped in an expression (no restriction reaches the driver), with and without an index on the columns
// compared.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver_manager/odbc_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class DoublePushdown : public OdbcFixture {
protected:
    // t: values near 2 and near 0 on both sides of six decimals, as a
    // DOUBLE and as a NUMERIC of eight decimals, row 10 NULL; k: keys as an
    // INTEGER and as a DOUBLE.
    void add_tables() override {
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"id", SQL_INTEGER, 10}, {"d", SQL_DOUBLE, 15}, {"n", SQL_NUMERIC, 12, 12, 8}};
        const char *values[] = {"2",   "2.0000001", "1.9999996",  "2.000001", "2.0000006", "-0.0",
                                "0.0", "0.0000004", "-0.0000004", nullptr,    "3.5",       "1.9999"};
        for (int i = 0; i < 12; ++i) {
            const testdrv::Cell value = values[i] ? testdrv::Cell(values[i]) : testdrv::Cell::Null();
            t.rows.push_back({std::to_string(i + 1), value, value});
        }
        driver->add_table(t);
        testdrv::Table k;
        k.name = "k";
        k.columns = {{"tag", SQL_VARCHAR, 8}, {"k", SQL_INTEGER, 10}, {"f", SQL_DOUBLE, 15}};
        k.rows = {{"two", "2", "2.0"}, {"zero", "0", "0.0"}, {"three", "3", "3.0"}};
        driver->add_table(k);
    }

    Rows run(const std::string &text) { return sorted_rows(text); }
};

// The query with {d} (t.d) and {k} (k.k) standing for the compared columns.
std::string with_columns(std::string text, bool wrapped) {
    for (auto [mark, column] : {std::pair{"{d}", "t.d"}, std::pair{"{n}", "t.n"}, std::pair{"{k}", "k.k"}}) {
        const std::string put = wrapped ? std::string("(") + column + " + 0)" : column;
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, put);
    }
    return text;
}

struct Case {
    const char *text;
    Rows rows; // sorted
};

const Case cases[] = {
    // 2.0000001 and 1.9999996 print as 2.000000; 2.000001 and 2.0000006 do not.
    {"SELECT t.id FROM t WHERE {d} = 2", {"1", "2", "3"}},
    {"SELECT t.id FROM t WHERE {d} = 2.0E0", {"1", "2", "3"}},
    // -0.0 and the values that round to zero are the zero 0.0 is.
    {"SELECT t.id FROM t WHERE {d} = 0", {"6", "7", "8", "9"}},
    {"SELECT t.id FROM t WHERE {d} IN (2, 0)", {"1", "2", "3", "6", "7", "8", "9"}},
    {"SELECT t.id FROM t WHERE {d} = 2 OR {d} = 3.5", {"1", "11", "2", "3"}},
    {"SELECT t.id FROM t WHERE {d} = 2 AND t.id > 1", {"2", "3"}},
    // <> and the ranges order as = finds: a value is less than 2 only
    // when it is not = 2, whichever side of 2 it lies.
    {"SELECT t.id FROM t WHERE {d} <> 2", {"11", "12", "4", "5", "6", "7", "8", "9"}},
    {"SELECT t.id FROM t WHERE {d} < 2", {"12", "6", "7", "8", "9"}},
    {"SELECT t.id FROM t WHERE {d} <= 2", {"1", "12", "2", "3", "6", "7", "8", "9"}},
    {"SELECT t.id FROM t WHERE {d} > 2", {"11", "4", "5"}},
    {"SELECT t.id FROM t WHERE {d} >= 2", {"1", "11", "2", "3", "4", "5"}},
    {"SELECT t.id FROM t WHERE {d} >= 2.0000004 AND {d} <= 1.9999996", {"1", "2", "3"}},
    {"SELECT t.id FROM t WHERE {d} BETWEEN 0.0000004 AND 2", {"1", "12", "2", "3", "6", "7", "8", "9"}},
    {"SELECT t.id FROM t WHERE {d} NOT IN (2, 0)", {"11", "12", "4", "5"}},
    {"SELECT t.id FROM t WHERE {d} <= 2 OR {d} > 3", {"1", "11", "12", "2", "3", "6", "7", "8", "9"}},
    // A NUMERIC finer than six decimals meets a DOUBLE as the double it is.
    {"SELECT t.id FROM t WHERE {n} <= 2.0E0", {"1", "12", "2", "3", "6", "7", "8", "9"}},
    {"SELECT t.id FROM t WHERE {n} >= 2.0E0", {"1", "11", "2", "3", "4", "5"}},
    // An INTEGER meets a double that prints as an integer as that integer.
    {"SELECT k.tag FROM k WHERE {k} <= 1.9999999E0", {"two", "zero"}},
    {"SELECT k.tag FROM k WHERE {k} < 1.9999999E0", {"zero"}},
    {"SELECT k.tag FROM k WHERE {k} >= 2.0000001E0", {"three", "two"}},
    {"SELECT k.tag FROM k WHERE {k} > 2.0000001E0", {"three"}},
    {"SELECT k.tag FROM k WHERE {k} <> 2.0000001E0", {"three", "zero"}},
    // The DOUBLE column of the inner table against the outer row's key.
    {"SELECT k.tag, (SELECT COUNT(*) FROM t WHERE {d} <= k.f) FROM k", {"three|10", "two|8", "zero|4"}},
    {"SELECT k.tag, (SELECT COUNT(*) FROM t WHERE {d} >= k.f) FROM k", {"three|1", "two|6", "zero|11"}},
    // The inner table's key changes at every outer row, either way round:
    // an INTEGER key meets the DOUBLE column, a DOUBLE key the NUMERIC and
    // the INTEGER ones.
    {"SELECT k.tag, (SELECT COUNT(*) FROM t WHERE {d} = k.k) FROM k", {"three|0", "two|3", "zero|4"}},
    {"SELECT k.tag, (SELECT COUNT(*) FROM t WHERE {n} = k.f) FROM k", {"three|0", "two|3", "zero|4"}},
    {"SELECT t.id, (SELECT MAX(k.tag) FROM k WHERE {k} = t.d) FROM t WHERE t.id < 10",
     {"1|two", "2|two", "3|two", "4|~", "5|~", "6|zero", "7|zero", "8|zero", "9|zero"}},
};

TEST_F(DoublePushdown, AScanKeepsEveryRowTheEqualityOfADoubleKeeps) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "no index");
        if (indexed) {
            driver->find("t")->indexes = {{"t_d", false, {"d"}}, {"t_n", false, {"n"}}};
            driver->find("k")->indexes = {{"k_k", false, {"k"}}};
            driver->hash_indexes = true;
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(run(with_columns(c.text, false)), c.rows);
            EXPECT_EQ(run(with_columns(c.text, true)), c.rows);
        }
    }
}

} // namespace
