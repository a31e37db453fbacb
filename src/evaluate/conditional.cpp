// CASE and the other conditional forms, NULLIF and COALESCE, on the work
// stack (the direct calls hand them over): each evaluates only the operands
// its answer needs, in order, and answers SQL's NULLs.
#include "evaluate/work_stack_internal.h"
#include "support/list.h"

// NULLIF(a, b): a, or a NULL of a's kind when a = b holds.
void Machine::null_if(const Frame &f) {
    const NullIfExpression *n = node_cast<NullIfExpression>(f.node);
    if (phase_of(f) == ENTER) return after(f, AFTER_LEFT, 0, n->first);
    if (phase_of(f) == AFTER_LEFT) return after(f, COMBINE, 0, n->second);
    const Value *first = value_of(values_.from_top(1)), *second = value_of(values_.from_top(0));
    bool equal =
        !is_null_value(first) && !is_null_value(second) && compare_truth(OP_EQ, first, second, ctx_) == TRUTH_TRUE;
    drop(1);
    if (!equal) return;
    int32_t kind = value_of(values_.from_top(0))->type;
    drop(1);
    slot_set_null(push_own(), kind);
}

// COALESCE: the first argument that is not NULL, else the last (NULL)
// one, as the type it is described as.
void Machine::coalesce(const Frame &f) {
    const CoalesceExpression *c = node_cast<CoalesceExpression>(f.node);
    if (phase_of(f) == ENTER) {
        const ListNode *first = first_item(c->arguments);
        if (!first) return push_null(VALUE_IS_NULL);
        return after_item(f, COMBINE, 0, first);
    }
    const ListNode *next = ListNext(list_place());
    if (!is_null_value(value_of(values_.from_top(0))) || !next) return convert_top(c->sql_type);
    drop(1);
    after_item(f, COMBINE, 0, next);
}

// CASE: the result of the first WHEN that holds (simple CASE: whose value
// equals the operand), else the ELSE result or NULL, converted to the
// CASE's type. The frame's list place is the WHEN under test.
void Machine::case_of(const Frame &f) {
    const CaseExpression *c = node_cast<CaseExpression>(f.node);
    bool simple = c->operand != nullptr;
    switch (phase_of(f)) {
    case ENTER:
        if (simple) return after(f, AFTER_LEFT, 0, c->operand);
        return next_when(f, first_item(c->whens));
    case AFTER_LEFT: return next_when(f, first_item(c->whens));
    case COMBINE: {
        TruthValue t = simple ? compare_truth(OP_EQ, value_of(values_.from_top(1)), value_of(values_.from_top(0)), ctx_)
                              : truth_of(value_of(values_.from_top(0)));
        drop(1);
        const ListNode *when = list_place();
        if (t != TRUTH_TRUE) return next_when(f, ListNext(when));
        if (simple) drop(1);
        return after(f, FINISH, 0, node_cast<WhenClause>(ListData(when))->then);
    }
    default: return convert_top(c->sql_type);
    }
}

// The WHEN `when` (a member of the CASE's list) put to the test; past the
// last, the ELSE.
void Machine::next_when(const Frame &f, const ListNode *when) {
    const CaseExpression *c = node_cast<CaseExpression>(f.node);
    if (when) {
        push_at(f, COMBINE, 0, when);
        void *test = node_cast<WhenClause>(ListData(when))->when;
        if (!leaf(test)) push(test, 0);
        return;
    }
    if (c->operand) drop(1);
    if (c->otherwise) return after(f, FINISH, 0, c->otherwise);
    push_null(VALUE_IS_NULL);
    convert_top(c->sql_type);
}

// The top slot converted to `sql_type`: text keeps its own length and
// NUMERIC its own precision and scale; a type CAST does not name leaves
// the value as it is.
void Machine::convert_top(int32_t sql_type) {
    Value converted;
    if (!convert_to_type(ctx_, value_of(values_.from_top(0)), sql_type, &converted)) return;
    drop(1);
    *push_own() = converted;
}
