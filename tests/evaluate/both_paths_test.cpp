// The evaluator's two paths give one answer: every kind of expression
// (conjunctions, comparisons, LIKE, IS NULL, the operators, CASE, NULLIF,
// COALESCE, IN lists, CAST and function calls) over rows of every mix of
// NULL and present operands, under each evaluation flag, evaluated by the
// direct calls and on the work stack (where an evaluation inside another
// runs), the same typed value or the same diagnostic, and the same truth
// where a condition's truth is asked.
#include <string>
#include <vector>

#include "evaluate/eval_fixture.h"
#include "support/connstr.h"
#include "support/diag.h"

namespace {

struct BothPaths : EvalFixture {
    // "<kind>/<null flag> <text>" of the answer, or the diagnostic raised.
    std::string answer(ParseNode *e, bool work_stack, int32_t flags) {
        SetupErrorHeader(s->diag, 0);
        EvalContext ctx = make_eval_context(s, h, evaluate_expr);
        if (work_stack) ctx.nesting = 1; // inside another evaluation
        Value *out = nullptr;
        int rc = eval_recover(ctx, [&] {
            out = evaluate_expr(e, &ctx, nullptr, nullptr, flags);
            return 0;
        });
        if (rc != 0 || !out) return "error " + sqlstate() + " " + message();
        std::string kind = std::to_string(out->type) + "/" + std::to_string(out->null_flag) + " ";
        if (value_is_null(out)) return kind + "NULL";
        char text[256];
        value_to_text(out, text, sizeof text);
        return kind + text;
    }
    // The truth evaluate_truth answers, as a WHERE check asks it, or the
    // diagnostic raised.
    std::string truth_answer(ParseNode *e, bool work_stack, int32_t flags) {
        SetupErrorHeader(s->diag, 0);
        EvalContext ctx = make_eval_context(s, h, evaluate_expr);
        if (work_stack) ctx.nesting = 1;
        TruthValue truth = TRUTH_UNKNOWN;
        int rc = eval_recover(ctx, [&] {
            truth = evaluate_truth(e, &ctx, flags);
            return 0;
        });
        if (rc != 0) return "error " + sqlstate() + " " + message();
        return "truth " + std::to_string(truth);
    }
    void fill(int i, int j, int d, int s_text) {
        static const char *texts[] = {"ab", "b", "a%c"};
        set("i", i < 0 ? null_of(VT_INTEGER) : integer(i));
        set("j", j < 0 ? null_of(VT_INTEGER) : integer(j));
        set("d", d < 0 ? null_of(VT_DOUBLE) : dbl(d + 0.5));
        set("s", s_text < 0 ? null_of(VT_CHAR) : text(texts[s_text]));
        set("t", s_text < 0 ? null_of(VT_LONG_VARCHAR) : long_value(VT_LONG_VARCHAR, texts[s_text]));
    }
};

TEST_F(BothPaths, EveryKindAnswersAlikeDirectlyAndOnTheWorkStack) {
    columns({"i", "j", "d", "s", "t"});
    const char *conditions[] = {
        // Conjunctions: every pair of truths, NOT, and AND's stop at its left.
        "i = 1 AND j = 1",
        "i = 1 OR j = 1",
        "NOT (i = 1)",
        "NOT (i = 1 OR j = 1) AND d > 0",
        "s LIKE 'a%' AND i = 1",
        "(s LIKE 'a%' AND i = 1) AND j = 1",
        "i IS NULL AND j = 1",
        "i IN (1, 2) AND j = 1",
        "s LIKE 'a%' OR NOT (j IS NULL)",
        // Comparisons: the plain pairs, exact numbers and text, a number
        // meeting text, a LONG text meeting a short one.
        "i < j",
        "i >= d",
        "d <> 0.5",
        "i = 1.0",
        "s > 'a'",
        "s = t",
        "t <= 'b'",
        "i = '1'",
        // Comparisons of computed operands: arithmetic of two leaves (of
        // numbers, of a NUMERIC, of text), its errors, a concatenation.
        "i + j = 2",
        "d - 0.5 < i / 2",
        "i * 1.5 >= j",
        "s * 2 > 1",
        "i / 0 > 1",
        "s || t = 'ab'",
        // Computed operands on both sides, compared as plain numbers: a
        // DOUBLE times an INTEGER literal, INTEGERs that overflow, the
        // equality of DOUBLEs (which has its own rule), a division by zero
        // on the right.
        "d * 2 > 1.0",
        "i * 2147483647 < j * 2",
        "j - i <= i * j",
        "i * 2 = d + 0.5",
        "d / 2 <> i - 0.75",
        "i + 1 > j / 0",
        // LIKE and NOT LIKE: literal patterns, an escape, a LONG operand,
        // a pattern known only for the row.
        "s LIKE 'a%'",
        "s NOT LIKE '_b'",
        "s LIKE 'a!%c' ESCAPE '!'",
        "t NOT LIKE '%b'",
        "s LIKE USER",
        "s NOT LIKE USER",
        // IS NULL and IS NOT NULL of leaves and of computed operands.
        "i IS NULL",
        "s IS NOT NULL",
        "i + j IS NULL",
        "NOT (s || 'x' IS NOT NULL)",
        // CASE, NULLIF, COALESCE and IN lists, with NULL items.
        "CASE WHEN i > 0 THEN j ELSE i END = 1",
        "CASE i WHEN j THEN 1 ELSE 0 END = 1",
        "NULLIF(i, j) IS NULL",
        "COALESCE(i, j, 5) = 5",
        "i IN (j, 1)",
        "i NOT IN (0, CAST(NULL AS INTEGER))",
        "s IN ('ab', t)",
    };
    const char *values[] = {
        "i + j",
        "i - j * 2",
        "i / (j + 1)",
        "d * i",
        "-d",
        "s || t",
        "CASE WHEN s LIKE 'a%' THEN s END",
        "NULLIF(s, 'b')",
        "COALESCE(d, i)",
        "CAST(i AS VARCHAR(5))",
        "ABS(i - 2)",
        "i / 0",
    };
    std::vector<ParseNode *> nodes;
    std::vector<std::string> texts;
    for (const char *c : conditions) nodes.push_back(condition(c)), texts.push_back(c);
    for (const char *v : values) nodes.push_back(expression(v)), texts.push_back(v);
    const int32_t flag_sets[] = {0, EVAL_AND_SHORT_CIRCUIT, EVAL_SKIP_LIKE_AND_NULL_TESTS,
                                 EVAL_AND_SHORT_CIRCUIT | EVAL_SKIP_LIKE_AND_NULL_TESTS};
    // Every mix of NULL and present operands: -1 is NULL.
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; j += 2)
            for (int d = -1; d <= 0; ++d)
                for (int s_text = -1; s_text <= 2; ++s_text) {
                    fill(i, j, d, s_text);
                    for (size_t k = 0; k < nodes.size(); ++k) {
                        ASSERT_NE(nodes[k], nullptr) << texts[k];
                        for (int32_t flags : flag_sets) {
                            EXPECT_EQ(answer(nodes[k], false, flags), answer(nodes[k], true, flags))
                                << texts[k] << " flags " << flags << " row " << i << " " << j << " " << d << " "
                                << s_text;
                            EXPECT_EQ(truth_answer(nodes[k], false, flags), truth_answer(nodes[k], true, flags))
                                << "truth of " << texts[k] << " flags " << flags << " row " << i << " " << j << " " << d
                                << " " << s_text;
                        }
                    }
                }
}

// An AND that stops at its left operand answers a truth, on either path,
// even when that operand is a LIKE the restriction phase skips.
TEST_F(BothPaths, AnAndStoppedAtASkippedLikeAnswersUnknown) {
    columns({"i", "j", "d", "s", "t"});
    fill(1, 1, 0, 0);
    ParseNode *c = condition("s LIKE 'a%' AND i = 1");
    ASSERT_NE(c, nullptr);
    const std::string unknown = std::to_string(VT_INTEGER) + "/" + std::to_string(VALUE_PRESENT) + " 2";
    for (bool work_stack : {false, true})
        EXPECT_EQ(answer(c, work_stack, EVAL_AND_SHORT_CIRCUIT | EVAL_SKIP_LIKE_AND_NULL_TESTS), unknown) << work_stack;
}

// A LONG operand whose text cannot be read is an error to LIKE, with a
// literal pattern or one known only for the row, as it is to a comparison:
// never a mismatch, which NOT LIKE would turn into TRUE.
TEST_F(BothPaths, AnUnreadableLongOperandIsAReadErrorToEveryLike) {
    columns({"i", "j", "d", "s", "t"});
    fill(1, 1, 0, 0);
    Value *t = long_value(VT_LONG_VARCHAR, "ab");
    t->long_buffer->total_length += 100; // more than its buffer holds: the read fails
    set("t", t);
    ConnHandle *c = static_cast<ConnHandle *>(dbc);
    ASSERT_EQ(append_pair(&c->attributes, "UID", "a%", c->memory), 0);
    for (const char *where : {"t LIKE 'a%'", "t NOT LIKE 'a%'", "t LIKE USER", "t NOT LIKE USER", "t = 'ab'"}) {
        ParseNode *e = condition(where);
        ASSERT_NE(e, nullptr) << where;
        for (bool work_stack : {false, true})
            EXPECT_EQ(answer(e, work_stack, 0), "error HY000 Data Read Error") << where << " " << work_stack;
    }
}

} // namespace
