// The WHERE rewrites before a query's plans are made: IN lists on indexed
// columns, or on any column of a query whose one driver takes a whole OR,
// become OR'ed equalities, AND is distributed over OR, and the leaves
// of the top OR become the plans, unless the query's one driver takes the
// whole OR at once. Every rewrite keeps the condition's meaning, walks with
// explicit stacks (an OR of any length costs heap, not C stack) and stops at
// PLAN_LIMIT plans, beyond which the WHERE stays one plan.
#include <vector>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/plan.h"
#include "parser/expression_walker.h"
#include "parser/validator.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/list.h"

namespace {

bool is_kind(const ParseNode *node, int32_t kind) {
    auto *e = node_as<Expression>(const_cast<ParseNode *>(node));
    return e && e->kind == kind;
}

// The leaves of the OR tree at the top of a condition, left to right.
std::vector<ParseNode *> or_leaves(ParseNode *condition) {
    std::vector<ParseNode *> out, pending{condition};
    while (!pending.empty()) {
        ParseNode *n = pending.back();
        pending.pop_back();
        if (is_kind(n, EXPR_OR)) {
            auto *e = node_cast<Expression>(n);
            pending.push_back(e->right);
            pending.push_back(e->left);
        } else {
            out.push_back(n);
        }
    }
    return out;
}

// IN-list expansion ------------------------------------------------------------

struct InContext {
    StmtHandle *stmt;
    QueryInfo *q;
    MemHandle *memory;
    int32_t or_whole; // the query's one driver takes a whole OR: -1 not asked yet, 0 no, 1 yes
};

int32_t driver_answer(StmtHandle *stmt, TableRefInfo *t, DalInfoCode code);

// Whether the query is one table whose driver takes a whole OR, asked once:
// an IN list on any of its columns then goes where the OR written out goes.
bool or_goes_whole(InContext &c) {
    if (c.or_whole < 0) {
        TableRefInfo *t = c.q->table_count == 1 && !c.q->has_join ? c.q->tables[0] : nullptr;
        c.or_whole = t && t->columns && driver_answer(c.stmt, t, DAL_INFO_OR_RESTRICTIONS) != 0 ? 1 : 0;
    }
    return c.or_whole == 1;
}

// is_a_index: whether an IN's operand is worth turning into comparisons a
// driver can use: a column in some index of its table, or a reference whose
// value is known from elsewhere.
int32_t is_a_index(ParseNode *node, QueryInfo *q, StmtHandle *stmt, MemHandle *) {
    auto *ref = node_as<ColumnName>(node);
    if (!ref) return 0;
    if (ref->column_index < 0 || ref->table_index < 0 || ref->select_item || ref->query || ref->join_side) return 1;
    if (ref->table_index >= q->table_count || !q->tables[ref->table_index]->columns) return 0;
    TableStats *stats = q->table_stats ? &q->table_stats[ref->table_index] : nullptr;
    if (!stats || !stats->stats_ready) {
        double factor = 1.0;
        int32_t leading = 0;
        extract_table_index_info(stmt, q, ref->table_index, &factor, &leading);
        if (!q->table_stats) return 0;
        stats = &q->table_stats[ref->table_index];
    }
    for (ListNode *i = ListFirst(stats->indexes); i; i = ListNext(i)) {
        auto *index = static_cast<IndexStats *>(ListData(i));
        for (ListNode *c = ListFirst(index->columns); c; c = ListNext(c))
            if (static_cast<IndexColumnStats *>(ListData(c))->column == ref->column_index + 1) return 1;
    }
    return 0;
}

// expand_in_expr: the chain ((x = 1 OR x = 2) OR x = 3), or with <> and AND
// when negated; null when the IN stays as it is.
ParseNode *expand_in_expr(ParseNode *node, InContext &c) {
    auto *in = node_as<InPredicate>(node);
    if (!in || in->query || !in->values || !in->values->items) return nullptr;
    int n = ListCount(in->values->items);
    if (n == 0 || n > PLAN_LIMIT || !node_is<ColumnName>(in->operand)) return nullptr;
    if (!is_a_index(in->operand, c.q, c.stmt, c.memory) && !or_goes_whole(c)) return nullptr;
    const int32_t op = in->negated ? OP_NE : OP_EQ, join = in->negated ? EXPR_AND : EXPR_OR;
    ParseNode *chain = nullptr;
    for (ListNode *v = ListFirst(in->values->items); v; v = ListNext(v)) {
        ParseNode *term = MakeExpr(EXPR_OPERATOR, op, in->operand, static_cast<ParseNode *>(ListData(v)), c.memory);
        if (term && chain) term = MakeExpr(join, 0, chain, term, c.memory);
        if (!term) return nullptr; // out of memory: the IN stays
        chain = term;
    }
    return chain;
}

int exp_in(ParseNode *node, void *argument) {
    auto &c = *static_cast<InContext *>(argument);
    auto *e = node_as<Expression>(node);
    if (!e) return 0;
    if (ParseNode *l = expand_in_expr(e->left, c)) e->left = l;
    if (ParseNode *r = expand_in_expr(e->right, c)) e->right = r;
    return 0;
}

ParseNode *expand_in(ParseNode *condition, MemHandle *memory, StmtHandle *stmt, QueryInfo *q) {
    InContext c{stmt, q, memory, -1};
    if (ParseNode *whole = expand_in_expr(condition, c)) return whole;
    inorder_traverse_expression(condition, exp_in, &c);
    return condition;
}

// Distribution of AND over OR ---------------------------------------------------

// How many OR leaves the distributed condition would have, at most
// PLAN_LIMIT + 1. Post-order with a stack of pending nodes and one of counts.
int32_t distributed_leaves(ParseNode *condition) {
    struct Step {
        ParseNode *node;
        bool combine;
    };
    std::vector<Step> pending{{condition, false}};
    std::vector<int64_t> counts;
    while (!pending.empty()) {
        Step s = pending.back();
        pending.pop_back();
        bool junction = is_kind(s.node, EXPR_AND) || is_kind(s.node, EXPR_OR);
        if (!junction) {
            counts.push_back(1);
        } else if (!s.combine) {
            auto *e = node_cast<Expression>(s.node);
            pending.push_back({s.node, true});
            pending.push_back({e->right, false});
            pending.push_back({e->left, false});
        } else {
            int64_t r = counts.back();
            counts.pop_back();
            int64_t l = counts.back();
            counts.pop_back();
            int64_t n = is_kind(s.node, EXPR_OR) ? l + r : l * r;
            counts.push_back(n > PLAN_LIMIT ? PLAN_LIMIT + 1 : n);
        }
    }
    return static_cast<int32_t>(counts.back());
}

// AND (z, OR (x, y)) as OR (AND (z, x), AND (z, y)), z shared, the new ANDs
// distributed again. Both operands are already free of AND above OR, so the
// depth of this recursion is bounded by their OR nodes (below PLAN_LIMIT).
ParseNode *conjoin(ParseNode *left, ParseNode *right, MemHandle *memory) {
    ParseNode *z = left, *o = right;
    if (is_kind(left, EXPR_OR)) z = right, o = left;
    if (!is_kind(o, EXPR_OR)) return MakeExpr(EXPR_AND, 0, left, right, memory);
    auto *e = node_cast<Expression>(o);
    ParseNode *a = conjoin(z, e->left, memory);
    ParseNode *b = a ? conjoin(z, e->right, memory) : nullptr;
    return b ? MakeExpr(EXPR_OR, 0, a, b, memory) : nullptr;
}

// AND distributed over OR across the whole tree, bottom up: each AND whose
// operands (already rewritten) include an OR is replaced by its distribution.
ParseNode *apply_demorgan(ParseNode *condition, MemHandle *memory) {
    if (distributed_leaves(condition) > PLAN_LIMIT) return condition;
    struct Step {
        ParseNode *node;
        bool combine;
    };
    std::vector<Step> pending{{condition, false}};
    std::vector<ParseNode *> done;
    while (!pending.empty()) {
        Step s = pending.back();
        pending.pop_back();
        bool junction = is_kind(s.node, EXPR_AND) || is_kind(s.node, EXPR_OR);
        if (!junction) {
            done.push_back(s.node);
            continue;
        }
        auto *e = node_cast<Expression>(s.node);
        if (!s.combine) {
            pending.push_back({s.node, true});
            pending.push_back({e->right, false});
            pending.push_back({e->left, false});
            continue;
        }
        ParseNode *r = done.back();
        done.pop_back();
        ParseNode *l = done.back();
        done.pop_back();
        // Operands are replaced by their equivalents in place, so a failed
        // allocation below still leaves a condition of the same meaning.
        e->left = l;
        e->right = r;
        ParseNode *result = s.node;
        if (e->kind == EXPR_AND && (is_kind(l, EXPR_OR) || is_kind(r, EXPR_OR)))
            if (ParseNode *d = conjoin(l, r, memory)) result = d;
        done.push_back(result);
    }
    return done.back();
}

// Whether the whole OR can go to the query's one driver -------------------------

int32_t driver_answer(StmtHandle *stmt, TableRefInfo *t, DalInfoCode code) {
    int32_t answer = 0;
    if (!stmt->dbc || !stmt->dbc->dal) return 0;
    DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
    if (!it) return 0;
    if (DALGetInfo(it, &t->table, code, &answer) != DAL_SUCCESS) answer = 0;
    DALCloseIterator(it);
    return answer;
}

// Whether the whole OR goes to the driver: it takes OR'ed restrictions and
// each leaf is one restriction it takes.
bool whole_or_sendable(StmtHandle *stmt, QueryInfo *q, const std::vector<ParseNode *> &leaves) {
    TableRefInfo *t = q->tables[0];
    if (q->table_count != 1 || !t->columns || leaves.size() < 2) return false;
    if (driver_answer(stmt, t, DAL_INFO_OR_RESTRICTIONS) == 0) return false;
    int32_t bits = driver_answer(stmt, t, DAL_INFO_RESTRICTIONS);
    for (ParseNode *leaf : leaves)
        if (!or_leaf_sendable(stmt, q, leaf, bits)) return false;
    return true;
}

} // namespace

void expand_where_query(StmtHandle *stmt, QueryInfo *q) {
    // The rewritten WHERE stands in the parse tree, which outlives a
    // sub-statement's own execution memory.
    MemHandle *memory = stmt->tree_memory ? stmt->tree_memory : stmt->exec_memory;
    ParseNode *w = q->prolog ? q->prolog->where : nullptr;
    if (w) {
        w = expand_in(w, memory, stmt, q);
        w = apply_demorgan(w, memory);
        q->prolog->where = w;
    }
    q->or_operands = nullptr;
    q->or_where_sent = 0;
    if (!w) return;
    if (q->has_join) {
        q->or_operands = ListAppend(w, nullptr, memory);
        return;
    }
    std::vector<ParseNode *> leaves = or_leaves(w);
    if (whole_or_sendable(stmt, q, leaves)) {
        q->or_where_sent = 1;
        return;
    }
    // Otherwise one plan per leaf, within the bound.
    if (leaves.size() < 2 || leaves.size() > static_cast<size_t>(PLAN_LIMIT)) return;
    List *operands = nullptr;
    for (ParseNode *leaf : leaves) {
        List *grown = ListAppend(leaf, operands, memory);
        if (!grown) {
            q->or_operands = nullptr; // out of memory: one plan, still correct
            return;
        }
        operands = grown;
    }
    q->or_operands = operands;
}

// is_expression_constant: one comparison of two literals that is not TRUE.
static int32_t is_expression_constant(ParseNode *condition, MemHandle *memory, StmtHandle *stmt) {
    auto *e = node_as<Expression>(condition);
    if (!e || e->kind != EXPR_OPERATOR || !e->left || !e->right || !node_is<Value>(e->left) ||
        !node_is<Value>(e->right))
        return 0;
    bool holds = false;
    if (check_expression(&holds, condition, memory, stmt) != StepResult::done) return 0;
    return holds ? 0 : 1;
}

void check_for_dead_ends(StmtHandle *stmt, ExecPlan *plan) {
    plan->dead_end = plan->condition ? is_expression_constant(plan->condition, stmt->exec_memory, stmt) : 0;
}
