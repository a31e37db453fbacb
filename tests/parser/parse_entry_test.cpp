// The parse entry: text preparation and its limits, error texts, marker
// numbering, the timing of the scanner's context flags, nesting depth
// against long flat chains, and parses running on two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "parse_fixture.h"
#include "sql_corpus.h"
#include "support/list.h"

namespace {

TEST(ParseEntry, MarkersAreNumberedInTextOrder) {
    for (const Case &c : corpus::marker_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;

    // Each parse starts again from 0, also in a handle used twice.
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    ParseHandle *handle = sql92_alloc_handle(memory);
    for (int round = 0; round < 2; ++round) {
        char text[] = "SELECT ? FROM t WHERE a = ?";
        ASSERT_EQ(sql92_parse(handle, text, 0, nullptr), 0);
        EXPECT_EQ(handle->marker_count, 2);
        EXPECT_EQ(dump_list(handle->root), "((select (?0) from=(T) where=(= A ?1)))");
    }
    sql92_free_handle(handle);
    qv_mem_release_handle(memory);
}

// The grammar flips the scanner's flags in reductions that read no token
// ahead, so each flip holds from the very next word on.
TEST(ParseEntry, ContextFlagsTakeEffectForTheNextToken) {
    for (const Case &c : corpus::context_flag_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

TEST(ParseEntry, TextPreparation) {
    for (const Case &c : corpus::text_preparation_cases) EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

// A text given with its length may hold a NUL: outside a string literal it
// is a blank like any control character, so it never cuts the statement
// short; inside one it is refused, since no text value can hold it.
TEST(ParseEntry, NulInATextGivenWithItsLength) {
    const std::string nul(1, '\0');
    EXPECT_EQ(parse_to_text("SELECT a FROM t" + nul + " WHERE a = 1"), "(select (A) from=(T) where=(= A 1))");
    EXPECT_EQ(parse_to_text(nul + "SELECT 1" + nul), "(select (1))");
    EXPECT_EQ(parse_to_text("SELECT \"a" + nul + "b\" FROM t"), "(select (\"a b\") from=(T))");
    EXPECT_EQ(parse_to_text("SELECT 'nul" + nul + "after' FROM t"),
              "error 5: A string literal cannot hold a NUL character");
}

TEST(ParseEntry, LengthLimit) {
    // A text of exactly the limit is parsed; one more character is refused
    // before any scanning.
    std::string text = "SELECT 1";
    text.append(size_t(PARSE_TEXT_LIMIT) - text.size(), ' ');
    EXPECT_EQ(parse_to_text(text), "(select (1))");
    EXPECT_EQ(parse_to_text(text + " "), "error 1: Parser limit exceeded (length)");

    std::string name = "SELECT '" + std::string(size_t(PARSE_TEXT_LIMIT) - 16, 'x') + "' FROM t";
    std::string tree = parse_to_text(name);
    EXPECT_EQ(tree.size(), name.size() - 6 + 12) << tree.substr(0, 40);
}

TEST(ParseEntry, LongNamesAndErrorTextsStayInTheirBounds) {
    std::string long_name(5000, 'q');
    EXPECT_EQ(parse_to_text("SELECT \"" + long_name + "\" FROM [" + long_name + "]"),
              "(select (\"" + long_name + "\") from=(" + long_name + "))");
    // The error names the offending token, cut to fit the error text.
    std::string error = parse_to_text("SELECT a FROM t " + long_name + " " + long_name);
    EXPECT_EQ(error.size(), strlen("error 1: ") + PARSE_ERROR_TEXT_SIZE - 1);
    EXPECT_EQ(error.compare(0, 28, "error 1: parse error near 'q"), 0) << error.substr(0, 40);
    error = parse_to_text("SELECT " + long_name + "(1) FROM t");
    EXPECT_EQ(error.size(), strlen("error -1: ") + PARSE_ERROR_TEXT_SIZE - 1);
    // Text that looks like a format is printed as written.
    EXPECT_EQ(parse_to_text("SELECT %s%n%x(1) FROM t"), "error 1: parse error near '%'");
    EXPECT_EQ(parse_to_text("SELECT \"%s%n\"(1) FROM t"), "error -1: unknown function name %s%n near ')'");
}

// The result of parsing a text whose tree is too deep for the recursive
// test printer.
int parse_only(std::string text) {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    ParseHandle *handle = sql92_alloc_handle(memory);
    int rc = sql92_parse(handle, text.data(), 0, nullptr);
    sql92_free_handle(handle);
    qv_mem_release_handle(memory);
    return rc;
}

std::string repeat(const std::string &piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(ParseEntry, NestingIsLimitedWhileFlatChainsParse) {
    // Parentheses, escape braces and CASE count as nesting.
    int limit = PARSE_NESTING_LIMIT;
    std::string ok = "SELECT " + repeat("(", limit) + "1" + repeat(")", limit) + " FROM t";
    EXPECT_EQ(parse_to_text(ok), "(select (1) from=(T))");
    std::string deep = "SELECT " + repeat("(", limit + 1) + "1" + repeat(")", limit + 1) + " FROM t";
    EXPECT_EQ(parse_to_text(deep), "error 1: Parser limit exceeded (nesting) near '('");
    std::string cases = "SELECT " + repeat("CASE WHEN a = 1 THEN ", limit + 1) + "1" + repeat(" END", limit + 1);
    EXPECT_EQ(parse_to_text(cases), "error 1: Parser limit exceeded (nesting) near 'CASE'");
    std::string queries =
        "SELECT a FROM t WHERE " + repeat("a IN (SELECT a FROM t WHERE ", limit + 1) + "1 = 1" + repeat(")", limit + 1);
    EXPECT_EQ(parse_to_text(queries).substr(0, 48), "error 1: Parser limit exceeded (nesting) near '(");
    // Many sibling levels are no deeper than one.
    std::string siblings = "SELECT " + repeat("(1) + ", 20000) + "1 FROM t";
    EXPECT_EQ(parse_only(siblings), 0);

    // Generated texts with thousands of terms in one chain parse, and the
    // chains nest as the operators group: OR and AND to the right, the
    // arithmetic and concatenation operators to the left.
    const int terms = 20000;
    std::string ors = "SELECT * FROM t WHERE a = 0";
    for (int i = 1; i < terms; ++i) ors += " OR a = " + std::to_string(i);
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    ParseHandle *handle = sql92_alloc_handle(memory);
    ASSERT_EQ(sql92_parse(handle, ors.data(), 0, nullptr), 0) << sql92_geterror(handle);
    auto statement = static_cast<SelectStatement *>(ListData(ListFirst(handle->root->items)));
    ParseNode *node = statement->query->spec->prolog->where;
    int count = 0;
    while (node->node_type == NODE_EXPRESSION && reinterpret_cast<Expression *>(node)->kind == EXPR_OR) {
        auto left = reinterpret_cast<Expression *>(reinterpret_cast<Expression *>(node)->left);
        ASSERT_EQ(left->op, OP_EQ);
        ASSERT_EQ(reinterpret_cast<Value *>(left->right)->data.integer, count);
        node = reinterpret_cast<Expression *>(node)->right;
        ++count;
    }
    EXPECT_EQ(count, terms - 1);
    sql92_free_handle(handle);

    handle = sql92_alloc_handle(memory);
    std::string negated = "SELECT * FROM t WHERE NOT (" + ors.substr(strlen("SELECT * FROM t WHERE ")) + ")";
    ASSERT_EQ(sql92_parse(handle, negated.data(), 0, nullptr), 0) << sql92_geterror(handle);
    statement = static_cast<SelectStatement *>(ListData(ListFirst(handle->root->items)));
    node = statement->query->spec->prolog->where;
    count = 0;
    while (reinterpret_cast<Expression *>(node)->kind == EXPR_AND) {
        ASSERT_EQ(reinterpret_cast<Expression *>(reinterpret_cast<Expression *>(node)->left)->op, OP_NE);
        node = reinterpret_cast<Expression *>(node)->right;
        ++count;
    }
    EXPECT_EQ(count, terms - 1);
    EXPECT_EQ(reinterpret_cast<Expression *>(node)->op, OP_NE);
    sql92_free_handle(handle);

    qv_mem_release_handle(memory);
    for (const char *op : {" + ", " || ", " & ", " * "})
        EXPECT_EQ(parse_only("SELECT a" + repeat(std::string(op) + "a", terms) + " FROM t"), 0) << op;
    EXPECT_EQ(parse_only("SELECT a FROM t WHERE a IN (0" + repeat(", 1", terms) + ")"), 0);
    EXPECT_EQ(parse_only("SELECT CASE a" + repeat(" WHEN 1 THEN 2", terms) + " END FROM t"), 0);
}

// A NATURAL join takes the longest right operand, so each join waits on the
// parser's stack: past its 10,000 entries the parse ends with result 2.
// UNION reads left to right and takes no stack per member.
TEST(ParseEntry, StackExhaustion) {
    EXPECT_EQ(parse_only("SELECT a FROM t" + repeat(" UNION SELECT a FROM t", 20000)), 0);
    EXPECT_EQ(parse_only("SELECT a FROM t" + repeat(" NATURAL JOIN t", 1000)), 0);
    std::string text = "SELECT a FROM t" + repeat(" NATURAL JOIN t", 5000);
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    ParseHandle *handle = sql92_alloc_handle(memory);
    EXPECT_EQ(sql92_parse(handle, text.data(), 0, nullptr), 2);
    EXPECT_EQ(std::string(sql92_geterror(handle)).substr(0, 27), "parser stack overflow near ");
    EXPECT_EQ(handle->root, nullptr);
    sql92_free_handle(handle);
    qv_mem_release_handle(memory);
}

TEST(ParseEntry, HandlesOwnTheirArenas) {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    size_t handles_before = qv_mem_live_handles();
    ParseHandle *handle = sql92_alloc_handle(memory);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->owner, memory);
    EXPECT_EQ(handle->root, nullptr);
    char text[] = "SELECT a FROM t WHERE b = 'x'";
    ASSERT_EQ(sql92_parse(handle, text, 0, nullptr), 0);
    sql92_free_handle(handle);
    EXPECT_EQ(qv_mem_live_handles(), handles_before);
    qv_mem_release_handle(memory);
}

// Two threads parse different texts over and over; every tree equals the
// one a single-threaded parse of the same text gives.
TEST(ParseEntry, ParsesOnTwoThreadsAtOnce) {
    const std::vector<std::string> texts = {
        "SELECT a, {fn LEFT(b, 2)} FROM t WHERE NOT (a < 1 AND b LIKE ? {escape '!'}) ORDER BY 1 DESC",
        "SELECT CAST(x AS INTERVAL DAY(3) TO SECOND(2)), INTERVAL '1 02:03:04.5' DAY TO SECOND, t.select FROM t",
        "SELECT * FROM a NATURAL JOIN b JOIN c ON b.k = c.k WHERE x IN (SELECT y FROM u WHERE z = ?)",
        "{call p(1, , ?)}; UPDATE \"T\" SET a = DEFAULT VALUE WHERE b BETWEEN ? AND ?",
        "SELECT #2001-02-03 10:00:00#, {d '2001-02-03'}, 1.5, 12345678, X'0f' FROM t WHERE a = ?",
        "SELECT FOO(1) FROM t",
        "SELECT a FROM t WHERE t.* = 1",
    };
    std::vector<std::string> expected;
    for (const std::string &t : texts) expected.push_back(parse_to_text(t));

    // A set number of rounds, not a time: each thread does all its parses
    // however slow a loaded machine makes them.
    constexpr size_t kRounds = 300;
    std::atomic<int> mismatches{0};
    auto worker = [&](size_t offset) {
        for (size_t i = offset; i < offset + kRounds * texts.size(); i += 2) {
            size_t k = i % texts.size();
            if (parse_to_text(texts[k]) != expected[k]) ++mismatches;
        }
    };
    std::thread first(worker, 0), second(worker, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
