// Trees the grammar builds: conditions with NOT pushed into them,
// precedence, UNION grouping, joins, qualified names with link names,
// functions, CASE, statements and data types; and the texts it refuses
// with their messages.
#include <gtest/gtest.h>

#include "parse_fixture.h"
#include "sql_corpus.h"

namespace {

// The corpus rows pair a text with the printed form of its tree, and where_of gives the WHERE
// condition in that form. EXPECT_EQ rather than ASSERT_EQ lets the rest of the table run after a
// mismatch, and the streamed text names the failing row.
TEST(Grammar, NegationIsPushedIntoTheOperands) {
    for (const Case &c : corpus::negation_cases) EXPECT_EQ(where_of(c.text), c.tree) << c.text;
}

TEST(Grammar, PrecedenceAndGrouping) {
    for (const Case &c : corpus::precedence_conditions) EXPECT_EQ(where_of(c.text), c.tree) << c.text;

    for (const Case &c : corpus::precedence_values) EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

TEST(Grammar, QueriesUnionsAndOrdering) {
    for (const Case &c : corpus::query_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

TEST(Grammar, Joins) {
    for (const Case &c : corpus::join_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
    // The escape clause builds exactly the plain join.
    EXPECT_EQ(parse_to_text("SELECT * FROM {oj a RIGHT JOIN b ON a.k = b.k}"),
              parse_to_text("SELECT * FROM a RIGHT JOIN b ON a.k = b.k"));
}

TEST(Grammar, QualifiedNamesAndLinkNames) {
    for (const Case &c : corpus::table_name_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
    for (const Case &c : corpus::column_name_cases) EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

TEST(Grammar, FunctionsCaseAndCast) {
    for (const Case &c : corpus::function_cases) EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

// For these rows the tree field holds the error text, since parse_to_text returns "error", a
// number and the message in place of a tree when a parse fails.
TEST(Grammar, RefusalsAndTheirMessages) {
    for (const Case &c : corpus::refusal_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

TEST(Grammar, Statements) {
    for (const Case &c : corpus::statement_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

TEST(Grammar, DataTypes) {
    // Each type is parsed in a CAST and again as a column definition, and one expected text serves
    // both, so the two places must build the same type. The unquoted names x, t and c are expected
    // in upper case.
    for (const Case &c : corpus::data_type_cases) {
        std::string cast = std::string("CAST(x AS ") + c.text + ")";
        EXPECT_EQ(item_of(cast), std::string("(cast X ") + c.tree + ")") << cast;
        std::string table = std::string("CREATE TABLE t (c ") + c.text + ")";
        EXPECT_EQ(parse_to_text(table), std::string("(create-table T ((column C ") + c.tree + ")))") << table;
    }
}

TEST(Grammar, Literals) {
    for (const Case &c : corpus::literal_cases) EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

} // namespace
