// x IN (list) on the work stack (the direct calls hand it over): the list
// walked once, item by item, as the equalities it stands for; a long list of
// literals is searched by its index instead (in_list_index.cpp).
#include "evaluate/conjunction_internal.h"
#include "evaluate/work_stack_internal.h"
#include "support/list.h"

// x IN (list) is x = a OR x = b ...: TRUE at the first item x = item
// holds for (by the rules of =, so a DOUBLE is equal to six decimals);
// else UNKNOWN when x or an item is NULL; else FALSE. x NOT IN (list) is
// its negation as NOT gives it here, x <> a AND x <> b ...: FALSE at the
// first item x <> item fails for; else UNKNOWN at a NULL; else TRUE.
// Items that are literals, markers or columns read in place are compared
// where they stand; any other item is evaluated in a frame of its own,
// the predicate's frame coming back to the item after it. `extra` says
// whether a NULL was seen.
void Machine::in_list(const Frame &f) {
    const InPredicate *p = node_cast<InPredicate>(f.node);
    if (phase_of(f) == ENTER) return after(f, AFTER_LEFT, 0, p->operand);
    bool saw_null = extra_of(f) & 1;
    const TruthValue decisive = p->negated ? TRUTH_FALSE : TRUTH_TRUE;
    TruthValue t = decisive;
    bool decided = false;
    const ListNode *next = nullptr;
    // The operand's slot is under the item's; compares the item on top
    // with it and drops the item.
    auto compare_top = [&] {
        const Value *operand = value_of(values_.from_top(1)), *item = value_of(values_.from_top(0));
        if (is_null_value(item))
            saw_null = true;
        else {
            RecordIdSpace space;
            const Value *beside = record_id_beside(p->operand, operand, item, &space);
            decided = compare_truth(p->negated ? OP_NE : OP_EQ, operand, beside, ctx_) == decisive;
        }
        drop(1);
    };
    if (phase_of(f) == AFTER_LEFT) {
        const Value *operand = value_of(values_.from_top(0));
        if (is_null_value(operand))
            t = TRUTH_UNKNOWN, decided = true;
        else if (const InListIndex *index = in_list_index(ctx_, p))
            decided = in_list_index_truth(index, p, operand, &t);
        next = first_item(p->values);
    } else {
        compare_top();
        next = ListNext(list_place());
    }
    for (; !decided && next; next = ListNext(next)) {
        if (!leaf(ListData(next))) {
            push_at(f, COMBINE, saw_null ? 1 : 0, next);
            push(ListData(next), 0);
            return;
        }
        compare_top();
    }
    if (!decided) t = saw_null ? TRUTH_UNKNOWN : static_cast<TruthValue>(truth_table_not[decisive]);
    drop(1);
    push_truth(t);
}
