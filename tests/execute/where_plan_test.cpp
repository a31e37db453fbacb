// The WHERE rewrites and restriction extraction at engine level: validated
// queries over the test driver's tables, the plans the rewrites make, their
// conditions, dead ends and each table's restrictions, as one table of
// (WHERE text, the driver's capability answers) -> plans and restrictions;
// then the bound on plans and an OR of 20,000 terms.
#include <string>

#include "dataio/sql_print.h"
#include "execute/plan.h"
#include "parser/select_fixture.h"
#include "support/list.h"
#include "support/value_ops.h"

namespace {

int append_text(const char *text, void *out) {
    *static_cast<std::string *>(out) += text;
    return 0;
}

// The printer's text with its spacing made plain.
std::string printed(const void *node) {
    std::string raw, out;
    EXPECT_EQ(sql92_print_expression(node, append_text, &raw), 0);
    for (char c : raw) {
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '(')) continue;
        if ((c == ')' || c == ',') && !out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool is_junction(const void *node) {
    auto *e = node_as<Expression>(const_cast<void *>(node));
    return e && (e->kind == EXPR_AND || e->kind == EXPR_OR);
}

// A condition as "N = 1 AND (M = 2 OR ID = 3)": junctions and operators
// written here, with parentheses only where a junction holds another kind;
// everything else as the printer writes it.
std::string sql(const void *node) {
    if (!node) return "";
    auto *e = node_as<Expression>(const_cast<void *>(node));
    if (!e || e->kind == EXPR_NOT || !e->left) {
        if (auto *c = node_as<ColumnName>(const_cast<void *>(node)))
            return (c->table ? std::string(c->table->text) + "." : "") + c->column->text;
        return printed(node);
    }
    static const char *const ops[] = {"", "+", "-", "||", "*", "/", "-", "<", ">", ">=", "<=", "=", "<>"};
    const char *word = e->kind == EXPR_AND ? "AND" : e->kind == EXPR_OR ? "OR" : ops[e->op];
    auto side = [&](ParseNode *operand) {
        auto *o = node_as<Expression>(operand);
        bool wrap = o && is_junction(o) && o->kind != e->kind;
        return wrap ? "(" + sql(operand) + ")" : sql(operand);
    };
    return side(e->left) + " " + word + " " + side(e->right);
}

const char *op_text(int32_t op) {
    static const char *const names[] = {"",   "",   "",  "",   "",   "",     "",      "<",  ">",
                                        ">=", "<=", "=", "<>", "..", "LIKE", "NULL?", "IN?"};
    return op >= 0 && op <= 16 ? names[op] : "?";
}

// One restriction as "N < 5", "N = M" (column to column), "S LIKE" with its
// predicate node printed.
std::string restriction_text(const Restriction *r) {
    std::string out = std::string(r->column ? r->column->column : "?") + " " + op_text(r->op);
    if (r->column2) return out + " " + r->column2->column;
    if (r->op >= OP_LIKE) return out + " {" + sql(r->value_node) + "}";
    return out + " " + sql(r->value_node);
}

class WherePlans : public SelectFixture {
protected:
    void SetUp() override {
        SelectFixture::SetUp();
        testdrv::Table w;
        w.schema = "S";
        w.name = "W";
        w.columns = {{"ID", 4, 10},   {"N", 4, 10},  {"M", 4, 10}, {"S", 12, 5},
                     {"L", -1, 1000}, {"D", 91, 10}, {"F", 8, 15}, {"G", -5, 19}};
        w.key = {"ID"};
        testdrv::state().add_table(w);
        testdrv::Table v;
        v.schema = "S";
        v.name = "V";
        v.columns = {{"K", 4, 10}, {"VN", 4, 10}};
        testdrv::state().add_table(v);
    }

    // The driver's capability answers: GetInfo 1 (column to column 1, LIKE
    // 2, IS NULL 4) and 7 (OR'ed restrictions taken).
    void capabilities(int32_t bits, int32_t or_ok) {
        testdrv::state().info[DAL_INFO_RESTRICTIONS] = bits;
        testdrv::state().info[DAL_INFO_OR_RESTRICTIONS] = or_ok;
    }

    // Gives W an index on N, which its statistics then report.
    static void index_n() { testdrv::state().find("W")->indexes = {{"WN", false, {"N"}}}; }

    Execlet execlet{};

    // What the SELECT set-up does with the plan builder: the rewrites, one
    // plan per OR operand, the dead-end check, and each plan's order and
    // restrictions.
    int32_t build(QueryInfo *q) {
        if (q->prolog->where && !q->or_operands) expand_where_query(&stmt, q);
        execlet.node_type = NODE_EXECLET;
        execlet.memory = qv_mem_alloc_handle(stmt.exec_memory);
        execlet.plan_count = q->or_operands ? ListCount(q->or_operands) : 1;
        execlet.table_count = q->table_count;
        execlet.plans =
            static_cast<ExecPlan *>(qv_mem_calloc(execlet.memory, sizeof(ExecPlan) * size_t(execlet.plan_count)));
        ListNode *operand = ListFirst(q->or_operands);
        for (int32_t k = 0; k < execlet.plan_count; ++k) {
            ExecPlan &p = execlet.plans[k];
            p.condition = operand ? static_cast<ParseNode *>(ListData(operand)) : q->prolog->where;
            if (operand) operand = ListNext(operand);
            check_for_dead_ends(&stmt, &p);
            size_t n = size_t(q->table_count);
            p.scans = static_cast<TableScan *>(qv_mem_calloc(execlet.memory, sizeof(TableScan) * n));
            p.order = static_cast<TableScan **>(qv_mem_calloc(execlet.memory, sizeof(TableScan *) * n));
            p.vectors = static_cast<RestrictionVector *>(qv_mem_calloc(execlet.memory, sizeof(RestrictionVector) * n));
            p.order_vectors =
                static_cast<RestrictionVector **>(qv_mem_calloc(execlet.memory, sizeof(RestrictionVector *) * n));
            for (size_t i = 0; i < n; ++i) p.scans[i].table = q->tables[i];
            int32_t rc = optimise_query_select(&stmt, q, &p, &execlet);
            if (rc != 0) return rc;
        }
        return 0;
    }

    // "plan: condition | T: restriction, ... ; ..." per plan, "!" marking a
    // dead end, "OR " in front when the whole OR goes to the driver.
    std::string plans(QueryInfo *q) {
        std::string out = q->or_where_sent ? "OR " : "";
        for (int32_t k = 0; k < execlet.plan_count; ++k) {
            const ExecPlan &p = execlet.plans[k];
            out += (k ? " ;; " : "") + std::string(p.dead_end ? "!" : "") + sql(p.condition);
            for (int32_t i = 0; i < q->table_count; ++i) {
                const RestrictionVector &v = p.vectors[i];
                if (v.count == 0) continue;
                out += std::string(" | ") + q->tables[i]->table.table + ":";
                for (int32_t j = 0; j < v.count; ++j) out += (j ? ", " : " ") + restriction_text(v.items[j]);
            }
        }
        return out;
    }

    std::string run(const std::string &text) {
        if (validate(text) != 0) return "invalid: " + error();
        QueryInfo *q = statement();
        if (build(q) != 0) return "failed: " + error();
        return plans(q);
    }
};

struct PlanCase {
    const char *where;
    int32_t bits;  // GetInfo 1
    int32_t or_ok; // GetInfo 7
    const char *plans;
};

// Tables: W (ID, N, M INTEGER, S VARCHAR(5), L LONGVARCHAR, D DATE,
// F DOUBLE, G BIGINT) alone in FROM.
const PlanCase plan_cases[] = {
    // Each comparison, both ways round; conjuncts ordered by cost, "=" first.
    {"N < 5 AND 5 < M AND S = 'ab'", 0, 0, "N < 5 AND 5 < M AND S = 'ab' | W: S = 'ab', N < 5, M > 5"},
    {"N >= 1 AND 2 >= M AND N <> 3", 0, 0, "N >= 1 AND 2 >= M AND N <> 3 | W: N >= 1, M <= 2, N <> 3"},
    {"S LIKE 'a%' AND N = 2", 6, 0, "S LIKE 'a%' AND N = 2 | W: N = 2, S LIKE {S LIKE 'a%'}"},
    {"S IS NULL AND D IS NOT NULL", 4, 0,
     "S IS NULL AND D IS NOT NULL | W: S NULL? {S IS NULL}, D NULL? {D IS NOT NULL}"},
    // Column to column of the same table: no value.
    {"N = M", 1, 0, "N = M | W: N = M"},
    // A value that reads the table being placed is not known at its start.
    {"N = M + 1", 1, 0, "N = M + 1"},
    // Only conjuncts give restrictions: nothing from inside a function,
    // IIF, CASE, COALESCE, NULLIF or CAST.
    {"IIF(N < 5, 1, 0) = 0", 7, 1, "CASE WHEN (N < 5) THEN 1 ELSE 0 END = 0"},
    {"CASE WHEN N < 5 THEN 1 ELSE 0 END = 0 AND COALESCE(N, 1) = 1", 7, 1,
     "CASE WHEN (N < 5) THEN 1 ELSE 0 END = 0 AND COALESCE(N, 1) = 1"},
    {"NULLIF(N, 2) = 3 AND ABS(N) = 2", 7, 1, "NULLIF(N, 2) = 3 AND {fn ABS(N) } = 2"},
    {"N = CAST(S AS INTEGER)", 7, 1, "N = CAST (S AS INTEGER)"},
    // NULL values are never sent; values the column cannot hold exactly
    // become their exact equivalent, or nothing; an equality no value of
    // the column can equal stays as written, and its scan asks for nothing.
    {"N < 2.5 AND M > 2.5 AND ID <= -2.5 AND G >= 7.25", 0, 0,
     "N < 2.5e0 AND M > 2.5e0 AND ID <= (- 2.5e0) AND G >= 7.25e0 | W: N <= 2, M >= 3, ID <= CAST (-3 AS INTEGER), G >= CAST (8 AS BIGINT)"},
    {"N = 2.5 AND M <> 2.5 AND ID = 3.0", 0, 0, "N = 2.5e0 AND M <> 2.5e0 AND ID = 3e0 | W: N = 2.5e0, ID = 3"},
    {"N < 3000000000 AND M > -3000000000 AND G = 3000000000", 0, 0,
     "N < 3000000000 AND M > (- 3000000000) AND G = 3000000000 | W: G = CAST (3000000000 AS BIGINT)"},
    {"S = 'abcdef' AND S < 'abcde'", 0, 0, "S = 'abcdef' AND S < 'abcde' | W: S = 'abcdef', S < 'abcde'"},
    {"F < 2.5 AND N = 'x'", 0, 0, "F < 2.5e0 AND N = 'x' | W: F < 2.5e0"},
    // Long columns: only LIKE and IS NULL.
    {"L = 'x' AND L LIKE 'x%' AND L IS NULL", 6, 0,
     "L = 'x' AND L LIKE 'x%' AND L IS NULL | W: L LIKE {L LIKE 'x%'}, L NULL? {L IS NULL}"},
    // OR: one plan per leaf unless the driver takes the whole OR and every
    // leaf is one restriction it takes.
    {"N = 1 OR M = 2", 0, 0, "N = 1 | W: N = 1 ;; M = 2 | W: M = 2"},
    {"N = 1 OR M = 2", 6, 1, "OR N = 1 OR M = 2 | W: N = 1, M = 2"},
    {"N = 1 OR S LIKE 'a%'", 6, 1, "OR N = 1 OR S LIKE 'a%' | W: N = 1, S LIKE {S LIKE 'a%'}"},
    {"N = 1 OR S LIKE 'a%'", 4, 1, "N = 1 | W: N = 1 ;; S LIKE 'a%' | W: S LIKE {S LIKE 'a%'}"},
    {"N = 1 OR S NOT LIKE 'a%'", 6, 1, "N = 1 | W: N = 1 ;; S NOT LIKE 'a%' | W: S LIKE {S NOT LIKE 'a%'}"},
    {"N = 1 OR S IS NULL", 2, 1, "N = 1 | W: N = 1 ;; S IS NULL | W: S NULL? {S IS NULL}"},
    {"N = 1 OR N = M", 6, 1, "N = 1 | W: N = 1 ;; N = M | W: N = M"},
    {"N = 1 OR N = M", 7, 1, "OR N = 1 OR N = M | W: N = 1, N = M"},
    {"N = 1 OR N = 2.5", 6, 1, "OR N = 1 OR N = 2.5e0 | W: N = 1, N = 2.5e0"},
    {"N = 1 OR N < 2.5", 6, 1, "OR N = 1 OR N < 2.5e0 | W: N = 1, N <= 2"},
    {"N = 1 OR L = 'x'", 6, 1, "N = 1 | W: N = 1 ;; L = 'x'"},
    {"N = 1 OR M + 1 = 2", 6, 1, "N = 1 | W: N = 1 ;; M + 1 = 2"},
    {"N = 1 OR (M = 2 AND ID = 3)", 6, 1, "N = 1 | W: N = 1 ;; M = 2 AND ID = 3 | W: M = 2, ID = 3"},
    // AND over OR: distributed, the shared conjunct in every plan.
    {"N = 1 AND (M = 2 OR ID = 3)", 6, 1, "N = 1 AND M = 2 | W: N = 1, M = 2 ;; N = 1 AND ID = 3 | W: N = 1, ID = 3"},
    {"(N = 1 OR N = 2) AND (M = 3 OR M = 4)", 0, 0,
     "N = 1 AND M = 3 | W: N = 1, M = 3 ;; N = 1 AND M = 4 | W: N = 1, M = 4 ;; "
     "N = 2 AND M = 3 | W: N = 2, M = 3 ;; N = 2 AND M = 4 | W: N = 2, M = 4"},
    // An OR under a non-junction stays where it is.
    {"IIF(N = 1 OR M = 2, 1, 0) = 1", 0, 0, "CASE WHEN ((N = 1) OR (M = 2)) THEN 1 ELSE 0 END = 1"},
    // IN lists on a column in no index stay one IN, re-checked, never split.
    {"N IN (1, 2) AND M NOT IN (3)", 0, 0,
     "N IN (1, 2) AND M NOT IN (3) | W: N IN? {N IN (1, 2)}, M IN? {M NOT IN (3)}"},
    // Dead ends: one comparison of two literals that is not TRUE.
    {"1 = 2", 0, 0, "!1 = 2"},
    {"1 = 1", 0, 0, "1 = 1"},
    {"1 = 2 AND N = 1", 0, 0, "1 = 2 AND N = 1 | W: N = 1"},
    {"'a' = 'b' ", 0, 0, "!'a' = 'b'"},
    {"N = 1 OR 1 = 2", 0, 0, "N = 1 | W: N = 1 ;; !1 = 2"},
};

class PlanTable : public WherePlans, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanTable, PlansAndRestrictions) {
    const PlanCase &c = GetParam();
    capabilities(c.bits, c.or_ok);
    EXPECT_EQ(run(std::string("SELECT ID FROM W WHERE ") + c.where), c.plans) << c.where;
}

INSTANTIATE_TEST_SUITE_P(Where, PlanTable, ::testing::ValuesIn(plan_cases), CaseName());

// IN lists on an indexed column become comparisons: OR'ed equalities (one
// plan each, or one OR the driver takes), AND'ed inequalities when negated.
// On a column of no index only a driver that takes the whole OR gets them,
// as it gets the OR written out.
TEST_F(WherePlans, InListOnAnIndexedColumn) {
    index_n();
    EXPECT_EQ(run("SELECT ID FROM W WHERE N IN (1, 2)"), "N = 1 | W: N = 1 ;; N = 2 | W: N = 2");
    EXPECT_EQ(run("SELECT ID FROM W WHERE N NOT IN (1, 2)"), "N <> 1 AND N <> 2 | W: N <> 1, N <> 2");
    // M is in no index: the IN stays (and the scan never sends it).
    EXPECT_EQ(run("SELECT ID FROM W WHERE M IN (1, 2)"), "M IN (1, 2) | W: M IN? {M IN (1, 2)}");
    capabilities(6, 1);
    EXPECT_EQ(run("SELECT ID FROM W WHERE N IN (1, 2, 3)"), "OR N = 1 OR N = 2 OR N = 3 | W: N = 1, N = 2, N = 3");
    EXPECT_EQ(run("SELECT ID FROM W WHERE M IN (1, 2)"), "OR M = 1 OR M = 2 | W: M = 1, M = 2");
    EXPECT_EQ(run("SELECT ID FROM W WHERE M IN (1, 2)"), run("SELECT ID FROM W WHERE M = 1 OR M = 2"));
}

// Past the plan bound the WHERE stays one plan: an IN list, an OR, and a
// distribution whose product of ORs exceeds it.
TEST_F(WherePlans, PlansAreBounded) {
    index_n();
    std::string values, ors, product;
    for (int i = 0; i <= PLAN_LIMIT; ++i) {
        values += (i ? ", " : "") + std::to_string(i);
        ors += (i ? " OR N = " : "N = ") + std::to_string(i);
    }
    const std::string in = "N IN (" + values + ")";
    EXPECT_EQ(run("SELECT ID FROM W WHERE " + in), in + " | W: N IN? {" + in + "}");
    EXPECT_EQ(run("SELECT ID FROM W WHERE " + ors), ors);
    for (int i = 0; i < 6; ++i) product += std::string(i ? " AND " : "") + "(N = " + std::to_string(i) + " OR M = 1)";
    EXPECT_EQ(run("SELECT ID FROM W WHERE " + product), product); // 64 plans: kept whole
    product = "(N = 0 OR M = 1) AND (N = 1 OR M = 1) AND (N = 2 OR M = 1) AND (N = 3 OR M = 1) AND (N = 4 OR M = 1)";
    ASSERT_EQ(validate("SELECT ID FROM W WHERE " + product), 0);
    ASSERT_EQ(build(statement()), 0);
    EXPECT_EQ(execlet.plan_count, PLAN_LIMIT); // 32 plans: distributed
}

// An OR of 20,000 terms is rewritten and extracted without recursion per
// term: one plan when split (beyond the bound), one OR when sent whole.
TEST_F(WherePlans, TwentyThousandTermOr) {
    std::string ors = "N = 0";
    for (int i = 1; i < 20000; ++i) ors += " OR N = " + std::to_string(i);
    run_on_stack(256 * 1024, [&] {
        ASSERT_EQ(validate("SELECT ID FROM W WHERE " + ors), 0);
        QueryInfo *q = statement();
        ASSERT_EQ(build(q), 0);
        EXPECT_EQ(execlet.plan_count, 1);
        EXPECT_EQ(execlet.plans[0].vectors[0].count, 0);
    });
    capabilities(6, 1);
    run_on_stack(256 * 1024, [&] {
        ASSERT_EQ(validate("SELECT ID FROM W WHERE (" + ors + ") AND M = 1"), 0);
        ASSERT_EQ(build(statement()), 0);
        EXPECT_EQ(execlet.plan_count, 1);                // AND over 20,000 ORs: past the bound, whole
        EXPECT_EQ(execlet.plans[0].vectors[0].count, 1); // M = 1 only
        ASSERT_EQ(validate("SELECT ID FROM W WHERE " + ors), 0);
        QueryInfo *q = statement();
        ASSERT_EQ(build(q), 0);
        EXPECT_EQ(q->or_where_sent, 1);
        EXPECT_EQ(execlet.plans[0].vectors[0].count, 20000);
    });
}

// Two tables in FROM order, the first innermost: a value reading the outer
// table is known when the inner one starts, not the other way round.
TEST_F(WherePlans, TwoTablesInFromOrder) {
    EXPECT_EQ(run("SELECT ID FROM W, V WHERE W.N = V.K AND V.VN > 3 AND W.M = 1"),
              "W.N = V.K AND V.VN > 3 AND W.M = 1 | W: N = V.K, M = 1 | V: VN > 3");
    EXPECT_EQ(run("SELECT ID FROM V, W WHERE V.K = W.N + 1"), "V.K = W.N + 1 | V: K = W.N + 1");
}

} // namespace
