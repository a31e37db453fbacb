// IN with a value list, CASE, NULLIF and COALESCE: conditions over random
// rows with NULLs against SQLite, shallow and buried under a long AND chain;
// the kinds of their answers; CASE results converted to the CASE's type.
#include <random>
#include <string>
#include <vector>

#include "common/sqlite_oracle.h"
#include "evaluate/eval_fixture.h"

namespace {

// Adds nothing to EvalFixture but a name for the test group. Each test declares its columns, sets
// their values, then parses SQL text and evaluates the tree against the current row. Answers are
// judged by truth value, by kind and null flag, or by text and SQLSTATE.
struct Conditional : EvalFixture {};

TEST_F(Conditional, AgreeWithSqliteOverRowsWithNulls) {
    columns({"i", "j", "s"});
    SqliteOracle sqlite;
    ASSERT_TRUE(sqlite.exec("CREATE TABLE t(i INTEGER, j INTEGER, s TEXT)"));
    // The fixed seed and plain remainders give the same rows on every run, so a reported row
    // number can be reproduced.
    std::mt19937 rng(171);
    struct Row {
        int i, j;
        std::string s;
        bool null_i, null_j, null_s;
    };
    std::vector<Row> rows;
    static const char *texts[] = {"ab", "b", "", "z"};
    for (int n = 0; n < 60; ++n) {
        // Braced initialisers run left to right, so the order of the draws is fixed. i and j fall
        // in -1 to 3, and about one value in four is flagged NULL; the cast comes before the
        // subtraction because the draw is unsigned.
        Row r{static_cast<int>(rng() % 5) - 1,
              static_cast<int>(rng() % 5) - 1,
              texts[rng() % 4],
              rng() % 4 == 0,
              rng() % 4 == 0,
              rng() % 4 == 0};
        rows.push_back(r);
        // Insertion order matters: rows[n] gets rowid n + 1, which the lookup below relies on. The
        // texts go in unescaped, so none may contain a quote.
        ASSERT_TRUE(sqlite.exec("INSERT INTO t VALUES(" + (r.null_i ? "NULL" : std::to_string(r.i)) + "," +
                                (r.null_j ? "NULL" : std::to_string(r.j)) + "," +
                                (r.null_s ? "NULL" : "'" + r.s + "'") + ")"));
    }
    // Each text must parse in both dialects and mean the same there. A NULL in the list matters
    // most for NOT IN: with i = 2, "i NOT IN (1, NULL)" is UNKNOWN, not TRUE, so that condition
    // holds for no row.
    const char *conditions[] = {
        "i IN (1, 2, CAST(NULL AS INTEGER))",
        "i NOT IN (1, CAST(NULL AS INTEGER))",
        "i NOT IN (1, 2)",
        "i IN (j, 3)",
        "i IN (j + 1, j - 1)",
        "s IN ('ab', 'b')",
        "s NOT IN ('ab', CAST(NULL AS VARCHAR(5)))",
        "NOT (i IN (0, 1))",
        "CASE WHEN i > 1 THEN j ELSE i END > 0",
        "CASE i WHEN 1 THEN 'a' WHEN 2 THEN 'b' END = 'a'",
        "CASE WHEN i IS NULL THEN 1 END IS NULL",
        "CASE i WHEN j THEN 1 ELSE 0 END = 1",
        "CASE WHEN i > j THEN 'x' WHEN s = 'b' THEN s ELSE 'y' END = 'b'",
        "CASE WHEN i > 0 THEN CASE WHEN j > 0 THEN 1 ELSE 2 END END = 2",
        "NULLIF(i, j) IS NULL",
        "NULLIF(i, 1) = 2",
        "NULLIF(s, '') = 'b'",
        "COALESCE(i, j, 5) = 5",
        "COALESCE(CAST(NULL AS INTEGER), i) IS NULL",
        "COALESCE(s, 'z') = 'z'",
        "COALESCE(NULLIF(i, 0), j) IN (1, 2)",
    };
    std::string deep_tail;
    // Every added term is TRUE, so the chain changes the shape of the tree but not the answer.
    for (int k = 0; k < 24; ++k) deep_tail += " AND 1 = 1";
    for (const char *shallow : conditions) {
        for (const std::string &where : {std::string(shallow), "(" + std::string(shallow) + ")" + deep_tail}) {
            // Parsed once and evaluated for all 60 rows, so an answer that leaked from one row
            // into the next would show up as a mismatch.
            ParseNode *c = condition(where);
            ASSERT_NE(c, nullptr) << where;
            for (size_t n = 0; n < rows.size(); ++n) {
                const Row &r = rows[n];
                set("i", r.null_i ? null_of(VT_INTEGER) : integer(r.i));
                set("j", r.null_j ? null_of(VT_INTEGER) : integer(r.j));
                set("s", r.null_s ? null_of(VT_CHAR) : text(r.s));
                // Declared per row so that a TRUE from the previous row cannot linger.
                bool ours = false;
                ASSERT_EQ(check_expression(&ours, c, h, s), StepResult::done) << where << ": " << message();
                // The rowid picks a single row, so the count is 0 or 1 and compares directly with
                // the bool. FALSE and UNKNOWN both count as 0, hence UNKNOWN must leave ours
                // false.
                long long theirs = sqlite.scalar("SELECT count(*) FROM t WHERE rowid = " + std::to_string(n + 1) +
                                                 " AND (" + where + ")");
                ASSERT_EQ(ours, theirs) << where << " on row " << n + 1;
            }
        }
    }
}

TEST_F(Conditional, KindsOfTheAnswers) {
    columns({"i", "n"});
    set("i", null_of(VT_INTEGER));
    set("n", numeric("2.50", 2));
    struct Case {
        const char *expression;
        int32_t kind;
        bool null;
    } cases[] = {
        {"NULLIF(1, 1)", VT_INTEGER, true},
        {"NULLIF('a', 'b')", VT_CHAR, false},
        {"COALESCE(CAST(NULL AS INTEGER), i)", VT_INTEGER, true},
        {"COALESCE(i, 2.5e0)", VT_DOUBLE, false},
        {"CASE WHEN 1 = 2 THEN 1 END", VT_NULL, true},
        {"CASE WHEN 1 = 1 THEN n END", VT_NUMERIC, false},
    };
    for (const Case &c : cases) {
        Value *v = eval(expression(c.expression));
        ASSERT_NE(v, nullptr) << c.expression << ": " << message();
        // Kind and null flag are checked separately because a NULL can keep its type: NULLIF(1, 1)
        // is NULL yet still VT_INTEGER, while a CASE with no branch taken gives VT_NULL here.
        EXPECT_EQ(v->type, c.kind) << c.expression;
        EXPECT_EQ(value_is_null(v), c.null) << c.expression;
    }
}

TEST_F(Conditional, CaseResultsTakeTheCasesType) {
    columns({"i", "n"});
    set("i", integer(3));
    set("n", numeric("2.50", 2));
    // The text must be a CASE at its root, as the node is cast to CaseExpression. The type is set
    // before evaluation, on a freshly parsed tree.
    auto typed = [&](const char *text, int32_t sql_type) {
        ParseNode *e = expression(text);
        node_cast<CaseExpression>(e)->sql_type = sql_type;
        return eval(e);
    };
    // i is 3, so the integer branch is taken and 3 must arrive as the double 3.0.
    Value *d = typed("CASE WHEN i > 1 THEN i ELSE 0.5e0 END", SQL_DOUBLE);
    ASSERT_NE(d, nullptr) << message();
    EXPECT_EQ(d->type, VT_DOUBLE);
    EXPECT_EQ(d->data.dbl, 3.0);
    Value *n = typed("CASE WHEN i > 5 THEN 1 ELSE n END", SQL_NUMERIC);
    ASSERT_NE(n, nullptr) << message();
    EXPECT_EQ(n->type, VT_NUMERIC);
    EXPECT_EQ(n->scale, 2);
    // No branch matches and there is no ELSE, but with a type set the NULL is VT_CHAR instead of
    // VT_NULL.
    Value *none = typed("CASE WHEN i > 5 THEN 'abc' END", SQL_VARCHAR);
    ASSERT_NE(none, nullptr) << message();
    EXPECT_EQ(none->type, VT_CHAR);
    EXPECT_TRUE(value_is_null(none));
    Value *text = typed("CASE i WHEN 3 THEN 7 END", SQL_VARCHAR);
    ASSERT_NE(text, nullptr) << message();
    EXPECT_EQ(std::string(text->data.text), "7");
}

} // namespace

namespace {

// IIF is a searched CASE (a value as condition is tested against 0) and
// CONVERT a CAST: both evaluate through those nodes.
TEST_F(Conditional, IifAndConvertEvaluateAsCaseAndCast) {
    columns({"i"});
    struct Case {
        const char *expression;
        bool null_i;
        int i;
        int32_t node;
        const char *answer; // text, "NULL" or "!" and the SQLSTATE
    };
    // A NULL condition is not TRUE, so IIF takes its last operand: with i NULL, IIF(i, 10, 20)
    // gives 20, the same as for i = 0.
    const Case cases[] = {
        {"IIF(i > 1, 'big', 'small')", false, 2, NODE_CASE_EXPRESSION, "big"},
        {"IIF(i > 1, 'big', 'small')", true, 0, NODE_CASE_EXPRESSION, "small"},
        {"IIF(i, 10, 20)", false, 3, NODE_CASE_EXPRESSION, "10"},
        {"IIF(i, 10, 20)", false, 0, NODE_CASE_EXPRESSION, "20"},
        {"IIF(i, 10, 20)", true, 0, NODE_CASE_EXPRESSION, "20"},
        {"CONVERT('12', SQL_INTEGER)", false, 0, NODE_CAST_EXPRESSION, "12"},
        {"{fn CONVERT(i, SQL_VARCHAR)}", false, -7, NODE_CAST_EXPRESSION, "-7"},
        {"{fn CONVERT(i, SQL_DOUBLE)}", true, 0, NODE_CAST_EXPRESSION, "NULL"},
        {"CONVERT('x', SQL_INTEGER)", false, 0, NODE_CAST_EXPRESSION, "!22018"},
        {"CONVERT('2020-02-30', SQL_DATE)", false, 0, NODE_CAST_EXPRESSION, "!22007"},
    };
    for (const Case &c : cases) {
        set("i", c.null_i ? null_of(VT_INTEGER) : integer(c.i));
        ParseNode *node = expression(c.expression);
        ASSERT_NE(node, nullptr) << c.expression;
        EXPECT_EQ(node->node_type, c.node) << c.expression;
        Value *v = eval(node);
        // Stands only when eval returns no value at all. An SQL NULL is a real Value and is
        // reported as "NULL" below, so failure and NULL stay distinct.
        std::string got = "!" + sqlstate();
        if (v) {
            char text[64] = "";
            if (value_is_null(v))
                std::snprintf(text, sizeof text, "NULL");
            else
                value_to_text(v, text, sizeof text);
            got = text;
        }
        EXPECT_EQ(got, c.answer) << c.expression;
    }
}

} // namespace
