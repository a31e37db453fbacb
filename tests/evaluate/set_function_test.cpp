// Set functions through both phases, as the executor drives them: for each
// group init_set_value, one accumulating evaluation per row, then the
// result. COUNT, SUM, MIN, MAX, AVG with and without DISTINCT against SQLite
// over random groups with NULLs and over no rows; exact sums past 2^31 and
// 2^53 and of DECIMALs; interval AVG; empty-group kinds; FIRST and LAST.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/sqlite_oracle.h"
#include "evaluate/eval_fixture.h"
#include "support/diag.h"
#include "support/list.h"

namespace {

// Every set function of an expression.
void find_set_functions(void *node, std::vector<SetFunction *> &out) {
    if (!node) return;
    switch (*static_cast<int32_t *>(node)) {
    case NODE_SET_FUNCTION: out.push_back(node_cast<SetFunction>(node)); return;
    case NODE_EXPRESSION:
        find_set_functions(node_cast<Expression>(node)->left, out);
        find_set_functions(node_cast<Expression>(node)->right, out);
        return;
    case NODE_CAST_EXPRESSION: find_set_functions(node_cast<CastExpression>(node)->operand, out); return;
    case NODE_COALESCE_EXPRESSION:
        for (ListNode *n = ListFirst(node_cast<CoalesceExpression>(node)->arguments->items); n; n = ListNext(n))
            find_set_functions(ListData(n), out);
        return;
    default: return;
    }
}

struct SetFunctions : EvalFixture {
    ParseNode *node = nullptr;
    std::vector<AggregateState *> states;

    // The select item, each of its set functions given a state and the
    // described result type (0: not described).
    void prepare(const std::string &select, int result_type) {
        node = expression(select);
        ASSERT_NE(node, nullptr) << select;
        std::vector<SetFunction *> functions;
        find_set_functions(node, functions);
        ASSERT_FALSE(functions.empty()) << select;
        states.clear();
        for (SetFunction *f : functions) {
            auto *state = static_cast<AggregateState *>(newNode(sizeof(AggregateState), NODE_AGGREGATE_STATE, h));
            state->set_function = f;
            state->length = 8;
            f->aggregate = state;
            f->result_type = f->function == SETF_COUNT || f->function == SETF_COUNT_STAR ? SQL_INTEGER : result_type;
            states.push_back(state);
        }
    }
    void start_group() {
        for (AggregateState *state : states) ASSERT_TRUE(init_set_value(state, h));
    }
    // One accumulating fold, as the executor asks it for each row; "" or
    // the SQLSTATE it raised.
    std::string accumulate() {
        SetupErrorHeader(s->diag, 0);
        EvalContext ctx = make_eval_context(s, h, evaluate_expr);
        s->accumulating = 1;
        int rc = eval_recover(ctx, [&] {
            evaluate_fold(node, &ctx);
            return 0;
        });
        s->accumulating = 0;
        return rc == 0 ? "" : sqlstate();
    }
    // The group's result as text ("NULL", or "!" and the SQLSTATE).
    std::string result(int32_t *kind = nullptr) {
        Value *v = eval(node);
        if (!v) return "!" + sqlstate();
        if (kind) *kind = v->type;
        if (value_is_null(v)) return "NULL";
        char text[128];
        value_to_text(v, text, sizeof text);
        return text;
    }
    // The result over a group of values of column a.
    std::string over(const std::vector<Value *> &values, int32_t *kind = nullptr) {
        start_group();
        for (Value *v : values) {
            set("a", v);
            std::string error = accumulate();
            if (!error.empty()) return "!" + error;
        }
        return result(kind);
    }
};

TEST_F(SetFunctions, AgreeWithSqliteOverRandomGroupsWithNulls) {
    columns({"a", "s"});
    SqliteOracle sqlite;
    ASSERT_TRUE(sqlite.exec("CREATE TABLE t(g INTEGER, a INTEGER, s TEXT)"));
    std::mt19937 rng(124);
    static const char *texts[] = {"Al", "Alice", "b", "", "B"};
    struct Row {
        int g, a;
        std::string s;
        bool null_a, null_s;
    };
    std::vector<Row> all;
    const int groups = 12;
    for (int g = 0; g < groups; ++g) {
        int size = g == 0 ? 0 : static_cast<int>(rng() % 9); // group 0 has no rows
        for (int k = 0; k < size; ++k) {
            Row r{g, static_cast<int>(rng() % 7) - 3, texts[rng() % 5], g == 1 || rng() % 4 == 0, rng() % 5 == 0};
            all.push_back(r);
            ASSERT_TRUE(sqlite.exec("INSERT INTO t VALUES(" + std::to_string(g) + "," +
                                    (r.null_a ? "NULL" : std::to_string(r.a)) + "," +
                                    (r.null_s ? "NULL" : sql_quote(r.s)) + ")"));
        }
    }
    struct Case {
        const char *expression;
        int result_type;
        bool real; // SQLite answers a REAL: compared as numbers
    };
    const Case cases[] = {
        {"COUNT(a)", SQL_INTEGER, false},
        {"COUNT(*)", SQL_INTEGER, false},
        {"COUNT(DISTINCT a)", SQL_INTEGER, false},
        {"SUM(a)", SQL_INTEGER, false},
        {"SUM(DISTINCT a)", SQL_INTEGER, false},
        {"MIN(a)", SQL_INTEGER, false},
        {"MAX(a)", SQL_INTEGER, false},
        {"AVG(a)", SQL_DOUBLE, true},
        {"AVG(DISTINCT a)", SQL_DOUBLE, true},
        {"MIN(s)", SQL_VARCHAR, false},
        {"MAX(s)", SQL_VARCHAR, false},
        {"COUNT(DISTINCT s)", SQL_INTEGER, false},
        {"SUM(a) + COUNT(*)", SQL_INTEGER, false},
        {"COALESCE(MAX(a), -100)", SQL_INTEGER, false},
        {"SUM(CASE WHEN a > 0 THEN a END)", SQL_INTEGER, false},
    };
    for (const Case &c : cases) {
        prepare(c.expression, c.result_type);
        for (int g = 0; g < groups; ++g) {
            start_group();
            for (const Row &r : all) {
                if (r.g != g) continue;
                set("a", r.null_a ? null_of(VT_INTEGER) : integer(r.a));
                set("s", r.null_s ? null_of(VT_CHAR) : text(r.s));
                ASSERT_EQ(accumulate(), "") << c.expression;
            }
            std::string ours = result();
            sqlite3_stmt *st = nullptr;
            std::string sql = std::string("SELECT ") + c.expression + " FROM t WHERE g = " + std::to_string(g);
            ASSERT_EQ(sqlite3_prepare_v2(sqlite.db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            std::string theirs = sqlite3_column_type(st, 0) == SQLITE_NULL
                                     ? "NULL"
                                     : reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            double their_number = sqlite3_column_double(st, 0);
            sqlite3_finalize(st);
            if (c.real && theirs != "NULL" && ours != "NULL")
                EXPECT_NEAR(std::stod(ours), their_number, 1e-12) << sql;
            else
                EXPECT_EQ(ours, theirs) << sql;
        }
    }
}

// Exact sums: integers add in more than 64 bits and fail only when the
// result leaves its type; DECIMALs add exactly (as Python's decimal does).
TEST_F(SetFunctions, SumsAreExact) {
    columns({"a"});
    const int64_t big = int64_t(1) << 53;
    struct Case {
        int result_type;
        std::vector<Value *> values;
        const char *answer;
    };
    const Case cases[] = {
        {SQL_INTEGER, {integer(INT32_MAX), integer(1)}, "!22003"},
        {SQL_INTEGER, {integer(INT32_MAX), integer(1), integer(-2)}, "2147483646"},
        {SQL_BIGINT, {integer(INT32_MAX), integer(INT32_MAX)}, "4294967294"},
        {SQL_BIGINT, {bigint(big), bigint(1), bigint(1)}, "9007199254740994"},
        {SQL_BIGINT, {bigint(INT64_MAX), bigint(1), bigint(-2)}, "9223372036854775806"},
        {SQL_BIGINT, {bigint(INT64_MAX), bigint(1)}, "!22003"},
        {SQL_NUMERIC, {numeric("0.1", 1), numeric("0.1", 1), numeric("0.1", 1)}, "0.3"},
        {SQL_DECIMAL, {numeric("1.5", 1), numeric("2.25", 2), numeric("-0.75", 2)}, "3.00"},
        {SQL_DECIMAL, {numeric("99999999999999999999.99", 2), numeric("0.01", 2)}, "100000000000000000000.00"},
        {SQL_DOUBLE, {dbl(0.5), null_of(VT_DOUBLE), dbl(0.25)}, "0.75"},
    };
    prepare("SUM(a)", SQL_INTEGER);
    for (const Case &c : cases) {
        for (AggregateState *state : states) state->set_function->result_type = c.result_type;
        int32_t kind = 0;
        EXPECT_EQ(over(c.values, &kind), c.answer) << "result type " << c.result_type;
        if (c.answer[0] != '!') {
            EXPECT_EQ(kind, sql_to_value_type(c.result_type));
        }
    }
}

// An empty group (or one of NULLs only) gives COUNT 0 and a NULL of the
// described kind for the others, never a value of kind 0.
TEST_F(SetFunctions, EmptyGroupsGiveNullsOfTheDescribedKind) {
    columns({"a"});
    struct Case {
        const char *expression;
        int result_type;
        const char *answer;
        int32_t kind;
    };
    const Case cases[] = {
        {"COUNT(a)", SQL_INTEGER, "0", VT_INTEGER},
        {"SUM(a)", SQL_NUMERIC, "NULL", VT_NUMERIC},
        {"AVG(a)", SQL_DOUBLE, "NULL", VT_DOUBLE},
        {"MAX(a)", SQL_VARCHAR, "NULL", VT_CHAR},
        {"MIN(a)", SQL_TYPE_DATE, "NULL", VT_DATE},
        {"FIRST(a)", SQL_BIGINT, "NULL", VT_BIGINT},
        {"LAST(a)", SQL_INTERVAL_DAY, "NULL", VT_INTERVAL_DS},
    };
    for (const Case &c : cases) {
        prepare(c.expression, c.result_type);
        for (const std::vector<Value *> &group : {std::vector<Value *>{}, std::vector<Value *>{null_of(VT_INTEGER)}}) {
            int32_t kind = 0;
            EXPECT_EQ(over(group, &kind), c.answer) << c.expression << " over " << group.size() << " rows";
            EXPECT_EQ(kind, c.kind) << c.expression;
        }
    }
}

// DISTINCT keys match as = matches them (compare_values_alike: a DOUBLE
// meets another number at six decimals); each group starts afresh.
TEST_F(SetFunctions, DistinctKeysAndGroups) {
    columns({"a"});
    prepare("COUNT(DISTINCT a)", SQL_INTEGER);
    EXPECT_EQ(over({text("Al"), text("Alice"), text("Al"), null_of(VT_CHAR)}), "2");
    EXPECT_EQ(over({dbl(0.0), dbl(-0.0), numeric("1.50", 2), numeric("1.5", 1), integer(0)}), "2");
    EXPECT_EQ(over({text("Al")}), "1");
    // Ascending integers are known new without a probe; the other kinds,
    // and integers out of order, still meet them.
    const struct {
        std::vector<Value *> values;
        const char *count;
    } sequences[] = {
        {{integer(1), integer(2), integer(3), dbl(2.0), numeric("3.00", 2), integer(4)}, "4"},
        {{dbl(5.0), integer(5), integer(6), numeric("6", 0), integer(2), dbl(6.0)}, "3"},
        {{integer(3), integer(1), integer(2), integer(1), integer(3), integer(4), integer(2)}, "4"},
        // 2.0000001 prints as 2 with six decimals: it meets the integer 2.
        {{dbl(1.5), integer(1), integer(2), dbl(2.0000001), numeric("1.50", 2)}, "3"},
        {{integer(7), dbl(6.9999996), dbl(7.0000004), integer(8), dbl(8.000001)}, "3"},
    };
    for (const auto &sequence : sequences) EXPECT_EQ(over(sequence.values), sequence.count);
    prepare("SUM(DISTINCT a)", SQL_NUMERIC);
    EXPECT_EQ(over({numeric("1.50", 2), numeric("1.5", 1), numeric("2", 0)}), "3.50");
}

TEST_F(SetFunctions, MinMaxFirstLastAndAverages) {
    columns({"a"});
    struct Case {
        const char *expression;
        int result_type;
        std::vector<Value *> values;
        const char *answer;
    };
    Value *second = make(VT_INTERVAL_DS);
    second->data.interval.interval_type = SQL_IS_SECOND;
    second->data.interval.intval.day_second.second = 1;
    second->length = 28;
    second->leading_precision = 2;
    second->seconds_precision = 6;
    Value *seconds = make(VT_INTERVAL_DS);
    *seconds = *second;
    seconds->data.interval.intval.day_second.second = 2;
    const Case cases[] = {
        {"MAX(a)", SQL_VARCHAR, {text("b"), text("a"), text("b")}, "b"},
        {"MIN(a)", SQL_VARCHAR, {text("b"), text("B"), null_of(VT_CHAR), text("ba")}, "B"},
        {"MAX(a)", SQL_TYPE_DATE, {date(2020, 2, 29), date(2021, 1, 1), date(1999, 12, 31)}, "2021-01-01"},
        {"MIN(a)", SQL_DOUBLE, {dbl(1.5), dbl(-2.25), null_of(VT_DOUBLE)}, "-2.25"},
        {"FIRST(a)", SQL_INTEGER, {null_of(VT_INTEGER), integer(5), integer(6)}, "5"},
        {"LAST(a)", SQL_INTEGER, {integer(5), integer(6), null_of(VT_INTEGER)}, "6"},
        {"AVG(a)", SQL_DOUBLE, {integer(1), integer(2)}, "1.5"},
        {"AVG(a)", SQL_DOUBLE, {numeric("0.1", 1), numeric("0.2", 1)}, "0.15"},
        {"AVG(a)", SQL_INTERVAL_MONTH, {months(1), months(2)}, "1"},
        {"AVG(a)", SQL_INTERVAL_MONTH, {months(-1), months(-2)}, "-1"},
        {"AVG(a)", SQL_INTERVAL_SECOND, {second, seconds}, "1.5"},
        {"SUM(a)", SQL_INTERVAL_DAY, {days(2), null_of(VT_INTERVAL_DS), days(-5)}, "-3"},
        {"COUNT(a)", SQL_INTEGER, {integer(1), null_of(VT_INTEGER), integer(2)}, "2"},
        {"COUNT(*)", SQL_INTEGER, {integer(1), null_of(VT_INTEGER), integer(2)}, "3"},
    };
    for (const Case &c : cases) {
        prepare(c.expression, c.result_type);
        EXPECT_EQ(over(c.values), c.answer) << c.expression;
    }
}

// While accumulating nothing but the set functions is evaluated, so a
// division by a partial count cannot fail; with the empty-group mark
// nothing is folded at all.
TEST_F(SetFunctions, AccumulationEvaluatesOnlyTheSetFunctions) {
    columns({"a"});
    prepare("100 / COUNT(a)", SQL_INTEGER);
    EXPECT_EQ(over({null_of(VT_INTEGER), integer(5)}), "100");
    EXPECT_EQ(over({null_of(VT_INTEGER)}), "!22012"); // the result itself divides by 0

    prepare("SUM(1) + COUNT(*)", SQL_INTEGER);
    start_group();
    s->empty_aggregate = 1;
    EXPECT_EQ(accumulate(), "");
    s->empty_aggregate = 0;
    EXPECT_EQ(result(), "NULL");
    prepare("COUNT(*)", SQL_INTEGER);
    start_group();
    s->empty_aggregate = 1;
    EXPECT_EQ(accumulate(), "");
    s->empty_aggregate = 0;
    EXPECT_EQ(result(), "0");
}

// A failure inside an argument ends the accumulation with its diagnostic;
// clear_set_value leaves the state empty and init_set_value starts again.
TEST_F(SetFunctions, ArgumentErrorsAndClearing) {
    columns({"a"});
    prepare("SUM(10 / a)", SQL_INTEGER);
    EXPECT_EQ(over({integer(5), integer(0)}), "!22012");
    for (AggregateState *state : states) {
        clear_set_value(state, h);
        EXPECT_EQ(state->accumulator, nullptr);
        EXPECT_EQ(state->distinct_values, nullptr);
    }
    EXPECT_EQ(over({integer(5), integer(2)}), "7");
}

} // namespace
