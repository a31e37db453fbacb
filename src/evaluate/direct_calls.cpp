// The direct calls: the first DIRECT_DEPTH levels of an expression, its
// operators, leaves, LIKE with a literal pattern and IS NULL, which is where
// nearly every row's work is, evaluated by C++ calls, a condition's truth
// passed between them without a Value. Each node is answered by its kind's
// rule, the one the work stack uses; deeper levels and every other construct
// go to the work stack.
#include "evaluate/compare_internal.h"
#include "evaluate/conjunction_internal.h"
#include "evaluate/evaluate_internal.h"
#include "evaluate/like.h"
#include "evaluate/null_test_internal.h"
#include "evaluate/work_stack_internal.h"
#include "support/conditions.h"

namespace {

// Shallow expressions are evaluated by direct calls, which run far quicker
// than the work stack. Past DIRECT_DEPTH levels, and for every construct but
// operators, leaves, LIKE with a literal pattern and IS NULL, the work stack
// takes over: the C stack an expression costs stays bounded whatever its length.
constexpr int DIRECT_DEPTH = 16;

class Direct {
public:
    explicit Direct(EvalContext *ctx) : ctx_(ctx) {}

    // The value of `node`: a value of the row, a literal, a truth constant,
    // or `storage` filled.
    const Value *eval(void *node, int32_t flags, Value *storage, int depth) {
        if (!node) {
            slot_set_null(storage, VT_NULL, 1);
            return storage;
        }
        int32_t type = node_type_of(node);
        if (type == NODE_EXPRESSION)
            return depth < DIRECT_DEPTH ? expression(node, flags, storage, depth) : machine(node, flags, storage);
        switch (type) {
        case NODE_VALUE: {
            const Value *v = node_cast<Value>(node);
            if (v->type <= VT_INTERVAL_DS) return v;
            resolve_literal(v, ctx_->stmt, storage);
            return storage;
        }
        case NODE_PARAMETER: return read_parameter(node_cast<Parameter>(node), ctx_);
        case NODE_COLUMN_NAME: {
            ColumnName *c = node_cast<ColumnName>(node);
            if (c->substituted_value) return c->substituted_value;
            if (const Value *plain = plain_row_value(c, query())) return plain;
            if (c->select_item || c->linked_expression) return machine(node, flags, storage);
            const Value *v = nullptr;
            StmtHandle *previous = nullptr;
            read_column(c, ctx_, &v, &previous);
            return v;
        }
        case NODE_LIKE_PREDICATE: {
            LikePredicate *l = node_cast<LikePredicate>(node);
            if (restriction_skips(flags)) return null_value(storage, VALUE_IS_NULL);
            if (depth >= DIRECT_DEPTH || !like_literal_ready(l, ctx_)) return machine(node, flags, storage);
            return truth_value(like(l, flags, depth));
        }
        case NODE_SELECT_ITEM_INFO: {
            // A result column read for delivery: the item's expression, or
            // the NULL an outer join asks for.
            const SelectItemInfo *item = node_cast<SelectItemInfo>(node);
            if (item->null_request) return null_value(storage, 1);
            return eval(item->sublist ? item->sublist->expression : nullptr, flags, storage, depth);
        }
        case NODE_NULL_PREDICATE: {
            const NullPredicate *n = node_cast<NullPredicate>(node);
            if (restriction_skips(flags)) return null_value(storage, VALUE_IS_NULL);
            if (depth >= DIRECT_DEPTH) return machine(node, flags, storage);
            Value os;
            const Value *operand = eval(n->operand, 0, &os, depth + 1);
            TruthValue t = null_test_truth(n, operand);
            if (operand == &os) slot_release(ctx_, &os);
            return truth_value(t);
        }
        default: return machine(node, flags, storage);
        }
    }

private:
    // The statement stays the same through the direct calls: its current
    // query is looked up once per evaluation.
    const QueryInfo *query() {
        if (!query_known_) {
            query_ = current_query(ctx_);
            query_known_ = true;
        }
        return query_;
    }
    // A leaf read in place (a literal of a plain kind, a substituted value,
    // a column of the current row read already); null for anything else.
    const Value *leaf(const void *node) {
        int32_t type = node ? node_type_of(node) : 0;
        if (type == NODE_VALUE) {
            const Value *v = node_cast<Value>(node);
            if (v->type <= VT_INTERVAL_DS) return v;
        } else if (type == NODE_COLUMN_NAME) {
            const ColumnName *c = node_cast<ColumnName>(node);
            if (c->substituted_value) return c->substituted_value;
            return plain_row_value(c, query());
        }
        return nullptr;
    }
    // An operand that is a leaf, or + - * / of two leaves that are plain
    // numbers (a column and a literal, the arithmetic most conditions hold),
    // without a call of its own: the operator's rule is the one combine
    // applies first. Anything else through eval, which reads such leaves
    // again (reading has no effect) and applies the operator's whole rule.
    const Value *operand(void *node, int32_t flags, Value *storage, int depth) {
        if (const Value *v = leaf(node)) return v;
        if (node && node_type_of(node) == NODE_EXPRESSION && depth < DIRECT_DEPTH) {
            const Expression *e = node_cast<Expression>(node);
            if (e->kind == EXPR_OPERATOR) {
                const Value *l = leaf(e->left), *r = l ? leaf(e->right) : nullptr;
                if (r && plain_arithmetic_into(e->op, l, r, storage, ctx_)) return storage;
            }
        }
        return eval(node, flags, storage, depth);
    }

    // The truth of a condition. AND, OR, NOT, comparisons and LIKE with a
    // literal pattern answer it directly, so a truth is never turned into a
    // Value and read back between them; anything else is evaluated and its
    // value read.
public:
    TruthValue truth(void *node, int32_t flags, int depth) {
        if (!node) return TRUTH_UNKNOWN;
        if (depth < DIRECT_DEPTH) {
            int32_t type = node_type_of(node);
            if (type == NODE_EXPRESSION) {
                const Expression *e = node_cast<Expression>(node);
                if (!e->right || node_type_of(e->right) != NODE_QUERY_SPEC) {
                    if (is_conjunction(e)) return conjunction(e, flags, depth);
                    if (is_plain_comparison(e)) return comparison(e, flags, depth);
                }
            } else if (type == NODE_LIKE_PREDICATE) {
                LikePredicate *l = node_cast<LikePredicate>(node);
                if (!restriction_skips(flags) && like_literal_ready(l, ctx_)) return like(l, flags, depth);
            }
        }
        Value storage;
        const Value *v = eval(node, flags, &storage, depth);
        TruthValue t = operand_truth(v);
        if (v == &storage) slot_release(ctx_, &storage);
        return t;
    }

private:
    static bool is_plain_comparison(const Expression *e) {
        return e->kind == EXPR_OPERATOR && is_comparison(e->op) && e->left && e->right;
    }

    // NOT, AND and OR of the operands' truths, left first.
    TruthValue conjunction(const Expression *e, int32_t flags, int depth) {
        TruthValue l = truth(e->left, flags, depth + 1);
        if (and_stops_at_left(e, flags, [l] { return l; })) return l;
        return conjunction_truth(e, l, truth(e->right, flags, depth + 1));
    }

    // An operand as a plain number, without a slot: a leaf holding one, or
    // + - * / of two such leaves by the rule plain_arithmetic_into applies;
    // false for anything else.
    bool plain_operand(const void *node, int depth, PlainNumber *n) {
        if (const Value *v = leaf(node)) return plain_number(v, n);
        if (!node || node_type_of(node) != NODE_EXPRESSION || depth >= DIRECT_DEPTH) return false;
        const Expression *e = node_cast<Expression>(node);
        if (e->kind != EXPR_OPERATOR || !plain_operator(e->op)) return false;
        const Value *l = leaf(e->left), *r = l ? leaf(e->right) : nullptr;
        PlainNumber a, b;
        if (!r || !plain_number(l, &a) || !plain_number(r, &b)) return false;
        *n = plain_arithmetic(e->op, a, b, ctx_);
        return true;
    }

    // Two plain-number operands are compared as they are read; any other
    // pair is evaluated into slots (a plain left operand read again).
    TruthValue comparison(const Expression *e, int32_t flags, int depth) {
        PlainNumber a, b;
        TruthValue plain;
        if (plain_operand(e->left, depth + 1, &a) && plain_operand(e->right, depth + 1, &b) &&
            plain_order_truth(e->op, a, b, &plain))
            return plain;
        Value ls, rs;
        const Value *l = operand(e->left, flags, &ls, depth + 1);
        const Value *r = operand(e->right, flags, &rs, depth + 1);
        TruthValue t = comparison_truth(e, l, r, ctx_);
        if (l == &ls) slot_release(ctx_, &ls);
        if (r == &rs) slot_release(ctx_, &rs);
        return t;
    }

    // LIKE with its compiled literal pattern.
    TruthValue like(LikePredicate *l, int32_t flags, int depth) {
        Value os;
        const Value *v = operand(l->operand, flags, &os, depth + 1);
        TruthValue t = like_truth(l, v, nullptr, nullptr, ctx_);
        if (v == &os) slot_release(ctx_, &os);
        return t;
    }
    const Value *null_value(Value *storage, int32_t flag) {
        slot_set_null(storage, VT_NULL, flag);
        return storage;
    }
    // Out of line: the work stack's frame would otherwise be part of every
    // direct call's.
    [[gnu::noinline]] const Value *machine(void *node, int32_t flags, Value *storage) {
        Machine(ctx_, nullptr, nullptr).run(node, flags, storage);
        return storage;
    }

    const Value *expression(void *node, int32_t flags, Value *storage, int depth) {
        const Expression *e = node_cast<Expression>(node);
        if (e->right && node_type_of(e->right) == NODE_QUERY_SPEC) return machine(node, flags, storage);
        if (is_conjunction(e)) return truth_value(conjunction(e, flags, depth));
        if (is_plain_comparison(e)) return truth_value(comparison(e, flags, depth));
        Value ls, rs;
        const Value *l = e->left ? operand(e->left, flags, &ls, depth + 1) : nullptr;
        const Value *r = e->right ? operand(e->right, flags, &rs, depth + 1) : nullptr;
        const Value *result = combine(e, l, r, storage);
        if (l == &ls) slot_release(ctx_, &ls);
        if (r == &rs) slot_release(ctx_, &rs);
        return result;
    }

    // Operators but the comparisons, which have their own path.
    const Value *combine(const Expression *e, const Value *l, const Value *r, Value *storage) {
        if (e->kind != EXPR_OPERATOR) evaluate_error(ctx_, Condition::unexpected_bool);
        if (l && r && plain_arithmetic_into(e->op, l, r, storage, ctx_)) return storage;
        operate(e, l, r, storage, ctx_);
        return storage;
    }

    EvalContext *ctx_;
    const QueryInfo *query_ = nullptr;
    bool query_known_ = false;
};

} // namespace

const Value *evaluate_directly(void *node, EvalContext *ctx, int32_t flags, Value *storage) {
    return Direct(ctx).eval(node, flags, storage, 0);
}

TruthValue truth_directly(void *node, EvalContext *ctx, int32_t flags) { return Direct(ctx).truth(node, flags, 0); }
