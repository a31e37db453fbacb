// The work stack's loop (work_stack_internal.h): the frames of the leaves, the
// expression nodes, column references standing for other expressions, LIKE,
// IS NULL, CAST, the sub-query predicates, set functions and function calls,
// and walk mode's visit of every operand. Each node is answered by its
// kind's rule, the one the direct calls use.
#include "evaluate/work_stack_internal.h"

#include "dataio/function_table.h"
#include "evaluate/conjunction_internal.h"
#include "evaluate/like.h"
#include "evaluate/null_test_internal.h"
#include "support/conditions.h"
#include "support/list.h"

namespace {

constexpr int32_t LIKE_PATTERN_EVALUATED = 1, LIKE_ESCAPE_EVALUATED = 2;

} // namespace

// Runs `root`; outside walk mode the result is left in *out (a NULL
// when accumulating).
void Machine::run(void *root, int32_t flags, Value *out) {
    if (!leaf(root)) push(root, flags);
    while (!frames_.empty()) step(frames_.pop());
    if (walk_) return;
    if (accumulate_) {
        slot_set_null(out, VT_NULL);
        return;
    }
    QVSF_ASSERT(values_.size() == 1);
    const Slot &top = values_.from_top(0);
    copy_out(value_of(top), &top.own, out);
}

void Machine::push_list(ParseList *list, int32_t flags) {
    if (!list) return;
    for (ListNode *n = ListFirst(list->items); n; n = ListNext(n)) push(ListData(n), flags);
}

// A function's arguments but its keywords, which are names, not columns.
void Machine::push_arguments(const ScalarFunction *s) {
    if (!s->arguments) return;
    int i = 0;
    for (ListNode *n = ListFirst(s->arguments->items); n; n = ListNext(n), ++i)
        if (!s->info || i >= FUNCTION_MAX_ARGUMENT_MASKS || s->info->arg_masks[i] != FMASK_KEYWORD)
            push(ListData(n), 0);
}

// The nodes that need no frame of their own: a literal, a marker, a
// column read in place. True when `node` was one and is done.
bool Machine::leaf(void *node) {
    if (!node) {
        if (!walking()) push_null(1);
        return true;
    }
    int32_t type = node_type_of(node);
    if (type == NODE_EXPRESSION) return false;
    switch (type) {
    case NODE_VALUE: {
        if (walking()) return true;
        const Value *v = node_cast<Value>(node);
        if (v->type <= VT_INTERVAL_DS)
            push_ref(v);
        else
            resolve_literal(v, ctx_->stmt, push_own());
        return true;
    }
    case NODE_PARAMETER:
        if (!walking()) push_ref(read_parameter(node_cast<Parameter>(node), ctx_));
        return true;
    case NODE_COLUMN_NAME: {
        ColumnName *c = node_cast<ColumnName>(node);
        if (c->substituted_value) {
            if (!walking()) push_ref(c->substituted_value);
            return true;
        }
        if (walking()) {
            if (walk_) walk_(node, arg_);
            return true;
        }
        if (c->select_item || c->linked_expression) return false;
        const Value *v = nullptr;
        StmtHandle *previous = nullptr;
        read_column(c, ctx_, &v, &previous);
        push_ref(v);
        return true;
    }
    default: return false;
    }
}

// Runs one frame, and then the child it descends into, without a round
// trip through the work stack.
void Machine::step(Frame f) {
    for (;;) {
        descend_ = false;
        dispatch(f);
        if (!descend_) return;
        f = next_;
    }
}

void Machine::dispatch(const Frame &f) {
    if (phase_of(f) == RESTORE) {
        ctx_->stmt = static_cast<StmtHandle *>(f.node);
        return;
    }
    if (!f.node) {
        leaf(f.node);
        return;
    }
    int32_t type = node_type_of(f.node);
    if (type == NODE_EXPRESSION) { // the usual node, tested before the table
        expression(f);
        return;
    }
    switch (type) {
    case NODE_VALUE:
    case NODE_PARAMETER: leaf(f.node); return;
    case NODE_COLUMN_NAME:
        if (!leaf(f.node)) column(f);
        return;
    case NODE_SELECT_SUBLIST: follow(node_cast<SelectSublist>(f.node)->expression, f.flags); return;
    case NODE_SELECT_ITEM_INFO: {
        const SelectItemInfo *item = node_cast<SelectItemInfo>(f.node);
        if (item->null_request && !walking())
            push_null(1);
        else
            follow(item->sublist ? item->sublist->expression : nullptr, f.flags);
        return;
    }
    case NODE_LIKE_PREDICATE: like(f); return;
    case NODE_NULL_PREDICATE: null_test(f); return;
    default: other(f); return;
    }
}

// An operand is evaluated in place when it is a leaf; otherwise the
// expression waits in a frame for it.
void Machine::expression(const Frame &f) {
    const Expression *e = node_cast<Expression>(f.node);
    switch (phase_of(f)) {
    case ENTER:
        if (e->left && !leaf(e->left)) {
            push(f.node, f.flags, AFTER_LEFT);
            descend(e->left, f.flags);
            return;
        }
        [[fallthrough]];
    case AFTER_LEFT:
        if (!walking()) {
            TruthValue left = TRUTH_TRUE;
            if (and_stops_at_left(e, f.flags, [&] { return left = operand_truth(value_of(values_.from_top(0))); })) {
                drop(1); // the left truth is the answer, as a truth (a skipped LIKE's NULL is UNKNOWN)
                push_truth(left);
                return;
            }
        }
        if (e->right && node_type_of(e->right) == NODE_QUERY_SPEC) {
            if (walking()) return; // a sub-query is not walked into
            return scalar_subquery(e);
        }
        if (e->right && !leaf(e->right)) {
            push(f.node, f.flags, COMBINE);
            descend(e->right, f.flags);
            return;
        }
        [[fallthrough]];
    default:
        if (!walking()) combine(e);
        return;
    }
}

void Machine::combine(const Expression *e) {
    bool has_right = e->right != nullptr, has_left = e->left != nullptr;
    const Value *right = has_right ? value_of(values_.from_top(0)) : nullptr;
    const Value *left = has_left ? value_of(values_.from_top(has_right ? 1 : 0)) : nullptr;
    size_t operands = (has_left ? 1 : 0) + (has_right ? 1 : 0);
    int32_t t;
    switch (e->kind) {
    case EXPR_NOT:
    case EXPR_AND:
    case EXPR_OR: t = conjunction_truth(e, operand_truth(left), operand_truth(right)); break;
    case EXPR_OPERATOR:
        if (is_comparison(e->op)) {
            t = comparison_truth(e, left, right, ctx_);
            break;
        }
        if (left && right && plain_arithmetic(e->op, left, right)) return;
        {
            Value result;
            operate(e, left, right, &result, ctx_);
            drop(operands);
            *push_own() = result;
        }
        return;
    default: evaluate_error(ctx_, Condition::unexpected_bool);
    }
    drop(operands);
    push_truth(static_cast<TruthValue>(t));
}

// left op (sub-query): the left operand's slot is on top.
void Machine::scalar_subquery(const Expression *e) {
    Value result;
    scalar_subquery_into(ctx_, e, e->left ? value_of(values_.from_top(0)) : nullptr, &result);
    if (e->left) drop(1);
    *push_own() = result;
}

bool Machine::plain_arithmetic(int32_t op, const Value *l, const Value *r) {
    Value result;
    if (!plain_arithmetic_into(op, l, r, &result, ctx_)) return false;
    drop(2);
    *push_own() = result;
    return true;
}

// A column reference standing for a select item or an expression.
void Machine::column(const Frame &f) {
    const Value *v = nullptr;
    StmtHandle *previous = nullptr;
    StmtHandle *before = ctx_->stmt;
    ParseNode *next = read_column(node_cast<ColumnName>(f.node), ctx_, &v, &previous);
    if (!next) {
        push_ref(v);
        return;
    }
    if (ctx_->stmt != before) push(previous, 0, RESTORE);
    follow(next, f.flags);
}

void Machine::like(const Frame &f) {
    LikePredicate *l = node_cast<LikePredicate>(f.node);
    if (phase_of(f) == ENTER) {
        if (restriction_skips(f.flags) && !walking()) {
            push_null(VALUE_IS_NULL);
            return;
        }
        int32_t evaluated = 0;
        if (walking() || !like_literal_ready(l, ctx_))
            evaluated = LIKE_PATTERN_EVALUATED | (l->escape ? LIKE_ESCAPE_EVALUATED : 0);
        // Values end up operand, pattern, escape: the operand first. With
        // only a leaf operand to read the LIKE finishes here.
        if (!evaluated && !walking() && leaf(l->operand)) {
            finish_like(l, 0);
            return;
        }
        push(f.node, f.flags, FINISH, evaluated);
        bool operand_done = leaf(l->operand);
        if (evaluated & LIKE_ESCAPE_EVALUATED) push(l->escape, 0);
        if (evaluated & LIKE_PATTERN_EVALUATED) push(l->pattern, 0);
        if (!operand_done) push(l->operand, f.flags);
        return;
    }
    if (!walking()) finish_like(l, extra_of(f));
}

// The LIKE's slots are on top: operand, then the evaluated pattern and escape.
void Machine::finish_like(LikePredicate *l, int32_t extra) {
    size_t depth = 0;
    const Value *escape = (extra & LIKE_ESCAPE_EVALUATED) ? value_of(values_.from_top(depth++)) : nullptr;
    const Value *pattern = (extra & LIKE_PATTERN_EVALUATED) ? value_of(values_.from_top(depth++)) : nullptr;
    const Value *operand = value_of(values_.from_top(depth++));
    TruthValue t = like_truth(l, operand, pattern, escape, ctx_);
    drop(depth);
    push_truth(t);
}

void Machine::null_test(const Frame &f) {
    const NullPredicate *n = node_cast<NullPredicate>(f.node);
    if (phase_of(f) == ENTER) {
        if (restriction_skips(f.flags) && !walking()) {
            push_null(VALUE_IS_NULL);
            return;
        }
        if (!leaf(n->operand)) {
            push(f.node, f.flags, FINISH);
            push(n->operand, 0);
            return;
        }
    }
    if (walking()) return;
    TruthValue t = null_test_truth(n, value_of(values_.from_top(0)));
    drop(1);
    push_truth(t);
}

// CAST: the operand first, then its conversion.
void Machine::cast(const Frame &f) {
    const CastExpression *c = node_cast<CastExpression>(f.node);
    if (phase_of(f) == ENTER && !leaf(c->operand)) {
        push(f.node, f.flags, FINISH);
        push(c->operand, 0);
        return;
    }
    Value converted;
    cast_into(c, ctx_, value_of(values_.from_top(0)), &converted);
    drop(1);
    *push_own() = converted;
}

// The constructs of the sub-query, CASE, CAST and function evaluators:
// walked into for their column references, refused when evaluated.
void Machine::other(const Frame &f) {
    void *node = f.node;
    if (!walking()) {
        switch (node_type_of(node)) {
        case NODE_CAST_EXPRESSION: return cast(f);
        case NODE_CASE_EXPRESSION: return case_of(f);
        case NODE_NULL_IF_EXPRESSION: return null_if(f);
        case NODE_COALESCE_EXPRESSION: return coalesce(f);
        case NODE_IN_PREDICATE:
            if (!node_cast<InPredicate>(node)->query) return in_list(f);
            return with_operand(f, node_cast<InPredicate>(node)->operand);
        case NODE_QUANTIFIED_PREDICATE: return with_operand(f, node_cast<QuantifiedPredicate>(node)->operand);
        case NODE_EXISTS_PREDICATE: return push_truth(exists_truth(ctx_, node_cast<ExistsPredicate>(node)));
        case NODE_SET_FUNCTION: return set_result(node_cast<SetFunction>(node));
        case NODE_SCALAR_FUNCTION:
        case NODE_TRIM_EXPRESSION:
            function_into_slot(ctx_, node, push_own());
            // IFNULL delivers the type that holds either argument's.
            if (node_is<ScalarFunction>(node) && node_cast<ScalarFunction>(node)->function == FUNCTION_ID_IFNULL)
                convert_top(node_cast<ScalarFunction>(node)->result_type);
            return;
        default: evaluate_error(ctx_, Condition::unexpected_type);
        }
    }
    switch (node_type_of(node)) {
    case NODE_CAST_EXPRESSION: visit(node_cast<CastExpression>(node)->operand, 0); return;
    case NODE_SCALAR_FUNCTION: {
        const ScalarFunction *s = node_cast<ScalarFunction>(node);
        push_arguments(s);
        for (void *operand : {s->operand1, s->operand2, s->operand3}) visit(operand, 0);
        return;
    }
    case NODE_SET_FUNCTION: {
        SetFunction *s = node_cast<SetFunction>(node);
        if (accumulate_) return fold(s);
        visit(s->distinct_column ? static_cast<void *>(s->distinct_column) : s->operand, 0);
        return;
    }
    case NODE_TRIM_EXPRESSION:
        visit(node_cast<TrimExpression>(node)->trim_character, 0);
        visit(node_cast<TrimExpression>(node)->source, 0);
        return;
    case NODE_EXISTS_PREDICATE: return;
    case NODE_IN_PREDICATE:
        push_list(node_cast<InPredicate>(node)->values, 0);
        visit(node_cast<InPredicate>(node)->operand, 0);
        return;
    case NODE_QUANTIFIED_PREDICATE: visit(node_cast<QuantifiedPredicate>(node)->operand, 0); return;
    case NODE_CASE_EXPRESSION: {
        const CaseExpression *c = node_cast<CaseExpression>(node);
        visit(c->otherwise, 0);
        push_list(c->whens, 0);
        visit(c->operand, 0);
        return;
    }
    case NODE_NULL_IF_EXPRESSION:
        visit(node_cast<NullIfExpression>(node)->second, 0);
        visit(node_cast<NullIfExpression>(node)->first, 0);
        return;
    case NODE_COALESCE_EXPRESSION: push_list(node_cast<CoalesceExpression>(node)->arguments, 0); return;
    case NODE_WHEN_CLAUSE:
        visit(node_cast<WhenClause>(node)->then, 0);
        visit(node_cast<WhenClause>(node)->when, 0);
        return;
    default: evaluate_error(ctx_, Condition::unexpected_type);
    }
}

// IN with a sub-query and the quantified comparisons: the operand's
// slot, then the sub-query's rows.
void Machine::with_operand(const Frame &f, void *operand) {
    if (phase_of(f) == ENTER) return after(f, FINISH, 0, operand);
    const Value *v = value_of(values_.from_top(0));
    TruthValue t = node_type_of(f.node) == NODE_IN_PREDICATE
                       ? in_subquery_truth(ctx_, node_cast<InPredicate>(f.node), v)
                       : quantified_truth(ctx_, node_cast<QuantifiedPredicate>(f.node), v);
    drop(1);
    push_truth(t);
}

void Machine::set_result(const SetFunction *s) {
    Value slot;
    const Value *r = set_function_result(ctx_, s, &slot);
    if (r == &slot)
        *push_own() = slot;
    else
        push_ref(r);
}

// The current row's argument folded into the set function.
void Machine::fold(SetFunction *s) { fold_current_row(ctx_, s); }
