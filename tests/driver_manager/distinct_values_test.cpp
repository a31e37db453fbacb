// De-duplication as an application reads it through libodbc: SELECT
// DISTINCT, UNION and COUNT(DISTINCT) find one value where the engine's
// comparison finds values alike across number kinds (INTEGER 1, DOUBLE 1.0,
// NUMERIC 1.00; 0.0 and -0.0; DOUBLE values that print alike with six
// decimals, as = finds them), keep case and trailing-blank twins apart,
// keep one NULL ("~"; COUNT ignores it), and read LONG values by their contents.
#include <algorithm>
#include <string>
#include <vector>

#include "driver_manager/odbc_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class DistinctValues : public OdbcFixture {
protected:
    // v: numbers of three kinds, texts with their twins, LONG texts and
    // bytes (the test driver's bytes are its cells' characters), row 4 all
    // NULL, keyed by id (a LONG value is read again by its row's key).
    void add_tables() override {
        testdrv::Table v;
        v.name = "v";
        v.columns = {{"id", SQL_INTEGER, 10},       {"i", SQL_INTEGER, 10}, {"d", SQL_DOUBLE, 15},
                     {"n", SQL_NUMERIC, 10, 10, 2}, {"s", SQL_VARCHAR, 10}, {"l", SQL_LONGVARCHAR, 1000},
                     {"b", SQL_LONGVARBINARY, 1000}};
        const testdrv::Cell null = testdrv::Cell::Null();
        const std::string one(300, 'x'), two = one + "y";
        v.rows = {{"1", "1", "1.0", "1.00", "abc", one, "0A0B"},       {"2", "0", "-0.0", "0.00", "ABC", one, "0A0B"},
                  {"3", "2", "2.5", "2.50", "abc ", two, "0A0C"},      {"4", null, null, null, null, null, null},
                  {"5", "1", "0.0", "1.00", "abc", null, "0A0B"},      {"6", null, "1.0", null, null, two, null},
                  {"7", "3", "2.5000001", "3.00", "abc ", one, "0a0c"}};
        v.key = {"id"};
        driver->add_table(v);
        // g: groups of LONG texts and bytes longer than a transfer piece,
        // the twins alike but for their last character; group r only NULLs.
        testdrv::Table g;
        g.name = "g";
        g.columns = {{"id", SQL_INTEGER, 10},
                     {"k", SQL_VARCHAR, 10},
                     {"l", SQL_LONGVARCHAR, 4000},
                     {"b", SQL_LONGVARBINARY, 4000}};
        const std::string stem(1500, 'x'), a = stem + "a", b = stem + "b";
        g.rows = {{"1", "p", a, "0A0B"},  {"2", "p", b, "0A0C"},    {"3", "p", a, "0A0B"},  {"4", "p", null, null},
                  {"5", "q", a, "0A0B"},  {"6", "q", a, "0A0B"},    {"7", "r", null, null}, {"8", null, b, "0A0C"},
                  {"9", null, b, "0A0D"}, {"10", "q", null, "0A0B"}};
        g.key = {"id"};
        driver->add_table(g);
    }

    Rows run(const std::string &text) { return sorted_rows(text); }
};

struct Case {
    const char *text;
    Rows rows; // sorted
};

TEST_F(DistinctValues, AlikeValuesAreOneAndTwinsStayApart) {
    const std::string one(300, 'x'), two = one + "y";
    const Case cases[] = {
        // DISTINCT: -0.0 and 0.0 are one, and so are 2.5 and 2.5000001 (a
        // DOUBLE as = compares it), each the first met; one NULL.
        {"SELECT DISTINCT d FROM v", {"-0", "1", "2.5", "~"}},
        {"SELECT DISTINCT s FROM v", {"ABC", "abc", "abc ", "~"}},
        {"SELECT DISTINCT l FROM v", {one, two, "~"}},
        {"SELECT DISTINCT i, n FROM v", {"0|0.00", "1|1.00", "2|2.50", "3|3.00", "~|~"}},
        // UNION: members of three number kinds, one row for each value.
        {"SELECT i FROM v UNION SELECT d FROM v UNION SELECT n FROM v", {"0", "1", "2", "2.5", "3", "~"}},
        {"SELECT s FROM v UNION SELECT UPPER(s) FROM v", {"ABC", "ABC ", "abc", "abc ", "~"}},
        {"SELECT l FROM v WHERE id < 4 UNION SELECT l FROM v WHERE id > 3", {one, two, "~"}},
        {"SELECT b FROM v UNION SELECT b FROM v", {"30413042", "30413043", "30613063", "~"}},
        // UNION ALL keeps every row of its member beside the distinct ones.
        {"SELECT s FROM v WHERE id < 3 UNION SELECT s FROM v WHERE id < 3 UNION ALL SELECT s FROM v WHERE id = 1",
         {"ABC", "abc", "abc"}},
        // COUNT(DISTINCT) agrees with DISTINCT, leaving NULL out; SUM and
        // AVG over the distinct values, MIN and MAX whatever DISTINCT says.
        {"SELECT COUNT(DISTINCT d), COUNT(DISTINCT s), COUNT(DISTINCT l), COUNT(DISTINCT b) FROM v", {"3|3|2|3"}},
        {"SELECT COUNT(DISTINCT n), SUM(DISTINCT n), SUM(DISTINCT i), AVG(DISTINCT i), MAX(DISTINCT d) FROM v",
         {"4|6.50|6|1.5|2.5000001"}},
        {"SELECT COUNT(DISTINCT i), COUNT(DISTINCT n), COUNT(*) FROM v WHERE id IN (1, 5, 6)", {"1|1|3"}},
        // Per group: the values seen start afresh in every group.
        {"SELECT s, COUNT(DISTINCT d), COUNT(DISTINCT i) FROM v GROUP BY s",
         {"ABC|1|1", "abc |1|2", "abc|2|1", "~|1|0"}},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.text), c.rows) << c.text;
}

// Grouped, COUNT(DISTINCT) of a LONG column counts the distinct contents of
// each group, NULL left out, while COUNT counts its non-NULL values; one
// group or several, in the select list or HAVING, over one table or a join.
TEST_F(DistinctValues, GroupedCountDistinctOfALongColumnCountsItsContents) {
    const Case cases[] = {
        {"SELECT k, COUNT(DISTINCT l), COUNT(l), COUNT(DISTINCT b), COUNT(*) FROM g GROUP BY k",
         {"p|2|3|2|4", "q|1|2|1|3", "r|0|0|0|1", "~|1|2|2|2"}},
        {"SELECT COUNT(DISTINCT l), COUNT(DISTINCT b) FROM g WHERE k = 'p' GROUP BY k", {"2|2"}},
        {"SELECT k FROM g GROUP BY k HAVING COUNT(DISTINCT l) > 1", {"p"}},
        {"SELECT k, COUNT(DISTINCT l) FROM g GROUP BY k HAVING COUNT(DISTINCT b) > 1", {"p|2", "~|1"}},
        {"SELECT COUNT(DISTINCT g.l), COUNT(DISTINCT v.l) FROM g, v WHERE g.id = v.id GROUP BY g.k",
         {"0|1", "1|1", "2|2"}},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.text), c.rows) << c.text;
}

} // namespace
