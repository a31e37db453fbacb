// Sub-query predicates: IN with a sub-query, EXISTS, the quantified
// comparisons and comparisons with a scalar sub-query. Each read of a
// sub-query result first asks the connection to run a correlated sub-query
// again (refresh_correlated_querie), then reads the sub-statement's rows
// through its execution record's fetch function and takes the first result
// column. The answers are SQL's over empty and NULL-holding sub-queries.
#include <cstring>

#include "evaluate/conjunction_internal.h"
#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "tree/tree.h"
#include "support/conditions.h"

namespace {

// The IN cache's state bits: the rows were read to their end, one of them
// was NULL, there were none; a correlated sub-query's rows of this run were
// read once without being kept. Above them, the key class of its values.
constexpr int32_t CACHE_COMPLETE = 1, CACHE_SAW_NULL = 2, CACHE_EMPTY = 4, CACHE_READ_ONCE = 16, CACHE_CLASS_SHIFT = 8;

[[noreturn]] void rowset_error(EvalContext *ctx) { evaluate_error(ctx, Condition::subquery_rowset); }

QueryInfo *sub_query(EvalContext *ctx, QuerySpec *spec) {
    QueryInfo *q = extract_select(spec);
    if (!q || !q->exec_stmt) rowset_error(ctx);
    return q;
}

// Runs a correlated sub-query again when the outer row it depends on has
// changed; true when it did.
bool refresh(EvalContext *ctx, QueryInfo *q) {
    bool refreshed = false;
    ConnHandle *dbc = ctx->stmt ? ctx->stmt->dbc : nullptr;
    if (dbc && dbc->callbacks.refresh_correlated_querie &&
        dbc->callbacks.refresh_correlated_querie(q, &refreshed) == StepResult::failed)
        evaluate_error(ctx, Condition::memory);
    return refreshed;
}

// true for a row, false when there are no more; an error raises.
bool fetch(EvalContext *ctx, QueryInfo *q, int32_t orientation) {
    StmtHandle *s = q->exec_stmt;
    QueryInfo *record = s->exec_record.query();
    FetchFunction fn = record && record->fetch ? record->fetch : q->fetch;
    if (!fn) rowset_error(ctx);
    const RowResult rc = fn(s, orientation, 0);
    if (rc == ROW_READY || rc == ROW_READY_WITH_INFO) return true;
    if (rc == ROW_NONE) return false;
    rowset_error(ctx);
}

// Whether the sub-statement's rowset has stored more than one row (asked
// through the connection, which owns the rowsets); false for a forward-only
// one, which stores none.
bool holds_rows_beyond_one(const StmtHandle *s) {
    const ConnHandle *dbc = s->dbc;
    return s->rowset && dbc && dbc->callbacks.RSRowCount && dbc->callbacks.RSRowCount(s->rowset) > 1;
}

// The current row's first result column.
const Value *first_column(EvalContext *ctx, QueryInfo *q) {
    StmtHandle *s = q->exec_stmt;
    DescHandle *ird = s->ird;
    if (!ird || !ird->records || ird->count < 1) rowset_error(ctx);
    DescRecord &r = ird->records[1];
    Value *v = r.value;
    if (r.deferred && s->dbc && s->dbc->callbacks.__extract_deferred) v = s->dbc->callbacks.__extract_deferred(&r);
    if (!v) evaluate_error(ctx, Condition::data_read_error);
    return v;
}

TruthValue negate_if(bool negated, TruthValue t) { return negated ? static_cast<TruthValue>(truth_table_not[t]) : t; }

// The cache's keys are value keys (evaluate_internal.h), so the cache finds
// exactly the rows the pass finds.
bool cache_has(Tree *cache, const Value *v) {
    void *found = nullptr;
    return TREElookup(cache, &v, sizeof v, &found) == TREE_OK;
}
void cache_add(EvalContext *ctx, Tree *cache, const Value *v) {
    if (cache_has(cache, v)) return;
    Value *copy = duplicate_value(cache->memory, v);
    if (!copy) evaluate_error(ctx, Condition::memory);
    if (TREEinsert(cache, &copy, sizeof copy, copy) != TREE_OK) {
        release_value(cache->memory, copy);
        evaluate_error(ctx, Condition::memory);
    }
}

// The sub-query's cache for this IN node, or null when it has none to keep
// (no Execlet, or the Execlet serves another node). A re-run drops it. A
// correlated sub-query runs again for every new outer value, mostly read
// once and only to its first match: its rows are kept from the second read
// of one run on, the first scanning them only.
Tree *cache_for(EvalContext *ctx, Execlet *x, const InPredicate *p, bool correlated, bool refreshed, bool *complete) {
    *complete = false;
    if (!x || !x->memory) return nullptr;
    if (x->in_cache && (refreshed || x->in_cache_owner != p)) {
        if (x->in_cache_owner != p) return nullptr;
        TREEdelete(x->in_cache);
        x->in_cache = nullptr;
        x->in_cache_state = 0;
    }
    if (!x->in_cache && correlated) {
        const bool read_before = !refreshed && x->in_cache_owner == p && (x->in_cache_state & CACHE_READ_ONCE);
        if (!read_before) {
            x->in_cache_owner = const_cast<InPredicate *>(p);
            x->in_cache_state = CACHE_READ_ONCE;
            return nullptr;
        }
    }
    if (!x->in_cache) {
        if (TREEnew(&x->in_cache, 0, value_key_compare, nullptr, release_value_key, x->memory) != TREE_OK)
            evaluate_error(ctx, Condition::memory);
        x->in_cache_owner = const_cast<InPredicate *>(p);
        x->in_cache_state = 0;
    }
    *complete = (x->in_cache_state & CACHE_COMPLETE) != 0;
    return x->in_cache;
}

} // namespace

// x IN (sub-query) is x = ANY: TRUE at a row x = row holds for; else
// UNKNOWN when x or a row is NULL; else FALSE. NOT IN is x <> ALL, as NOT
// over the = of each row gives it here: FALSE at a row x <> row fails for;
// else UNKNOWN at a NULL; else TRUE. Over no rows IN is UNKNOWN and NOT IN
// TRUE. After one pass to the end the rows are answered from the cache, when
// its values and x are of one key class (where <> is exactly not =).
TruthValue in_subquery_truth(EvalContext *ctx, InPredicate *p, const Value *operand) {
    QueryInfo *q = sub_query(ctx, p->query);
    bool refreshed = refresh(ctx, q);
    bool complete = false;
    Execlet *x = q->execlet;
    Tree *cache = cache_for(ctx, x, p, q->correlated != 0, refreshed, &complete);
    bool null_operand = is_null_value(operand);
    const int32_t cached_class = complete ? x->in_cache_state >> CACHE_CLASS_SHIFT : 0;
    if (complete && (cached_class == 0 || cached_class == key_class_of(operand) || null_operand)) {
        if (x->in_cache_state & CACHE_EMPTY) return p->negated ? TRUTH_TRUE : TRUTH_UNKNOWN;
        TruthValue t = TRUTH_UNKNOWN;
        if (!null_operand)
            t = cache_has(cache, operand)              ? TRUTH_TRUE
                : (x->in_cache_state & CACHE_SAW_NULL) ? TRUTH_UNKNOWN
                                                       : TRUTH_FALSE;
        return negate_if(p->negated, t);
    }
    bool row = fetch(ctx, q, SQL_FETCH_FIRST);
    if (!row) {
        if (cache && !complete) x->in_cache_state = CACHE_COMPLETE | CACHE_EMPTY;
        return p->negated ? TRUTH_TRUE : TRUTH_UNKNOWN;
    }
    if (null_operand) return TRUTH_UNKNOWN;
    const TruthValue decisive = p->negated ? TRUTH_FALSE : TRUTH_TRUE;
    bool saw_null = false, matched = false, cacheable = cache != nullptr && !complete;
    int32_t row_class = 0;
    for (; row; row = fetch(ctx, q, SQL_FETCH_NEXT)) {
        const Value *v = first_column(ctx, q);
        if (is_null_value(v)) {
            saw_null = true;
            continue;
        }
        const int32_t v_class = key_class_of(v);
        if (v_class == 0 || (row_class != 0 && v_class != row_class)) cacheable = false;
        if (cacheable) {
            row_class = v_class;
            cache_add(ctx, cache, v);
        }
        if (compare_truth(p->negated ? OP_NE : OP_EQ, operand, v, ctx) == decisive) {
            matched = true;
            break;
        }
    }
    if (!row && cacheable)
        x->in_cache_state = CACHE_COMPLETE | (saw_null ? CACHE_SAW_NULL : 0) | (row_class << CACHE_CLASS_SHIFT);
    return matched ? decisive : saw_null ? TRUTH_UNKNOWN : negate_if(true, decisive);
}

TruthValue exists_truth(EvalContext *ctx, const ExistsPredicate *p) {
    QueryInfo *q = sub_query(ctx, p->query);
    refresh(ctx, q);
    return negate_if(p->negated, fetch(ctx, q, SQL_FETCH_FIRST) ? TRUTH_TRUE : TRUTH_FALSE);
}

// x op ALL (...): FALSE at a FALSE comparison, else UNKNOWN when one is
// UNKNOWN, else TRUE (also over no rows). x op ANY/SOME (...): TRUE at a
// TRUE comparison, else UNKNOWN when one is UNKNOWN, else FALSE.
TruthValue quantified_truth(EvalContext *ctx, const QuantifiedPredicate *p, const Value *operand) {
    QueryInfo *q = sub_query(ctx, p->query);
    refresh(ctx, q);
    bool all = p->quantifier == QUANT_ALL;
    TruthValue decisive = all ? TRUTH_FALSE : TRUTH_TRUE;
    TruthValue t = all ? TRUTH_TRUE : TRUTH_FALSE;
    for (bool row = fetch(ctx, q, SQL_FETCH_FIRST); row; row = fetch(ctx, q, SQL_FETCH_NEXT)) {
        TruthValue c = compare_truth(p->op, operand, first_column(ctx, q), ctx);
        if (c == decisive) {
            t = decisive;
            break;
        }
        if (c == TRUTH_UNKNOWN) t = TRUTH_UNKNOWN;
    }
    return negate_if(p->negated, t);
}

// left op (scalar sub-query): the sub-query's one value, or NULL when it has
// no row; more than one row raises.
void scalar_subquery_into(EvalContext *ctx, const Expression *e, const Value *left, Value *result) {
    QueryInfo *q = sub_query(ctx, node_cast<QuerySpec>(e->right));
    refresh(ctx, q);
    Value none;
    slot_set_null(&none, VT_NULL);
    const Value *right = &none;
    if (fetch(ctx, q, SQL_FETCH_LAST)) {
        if (holds_rows_beyond_one(q->exec_stmt)) evaluate_error(ctx, Condition::subquery_rows);
        right = first_column(ctx, q);
    }
    slot_clear(result);
    if (e->op == OP_SCALAR) { // the value itself; it refers to the sub-query's row, whose buffer it never owns
        *result = *right;
        result->library_word = 0;
        return;
    }
    if (!left) evaluate_error(ctx, Condition::unexpected_bool);
    if (is_comparison(e->op)) {
        slot_set_truth(result, compare_truth(e->op, left, right, ctx));
        return;
    }
    switch (e->op) {
    case OP_PLUS: eval_plus(left, right, result, ctx); return;
    case OP_MINUS: eval_minus(left, right, result, ctx); return;
    case OP_TIMES: eval_product(left, right, result, ctx); return;
    case OP_DIVIDE: eval_div(left, right, result, ctx); return;
    case OP_CONCAT: eval_concatenate(left, right, result, ctx); return;
    default: evaluate_error(ctx, Condition::unexpected_bool);
    }
}
