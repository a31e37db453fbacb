// The expression walker: operands first, then the node. CASE, NULLIF and
// WHEN hand their place to their last part (which the step then meets in
// their stead), COALESCE is only its items, an IN with neither sub-query
// nor list is skipped, and keyword arguments of scalar functions are not
// walked. The walk keeps its own stack of pending work, so a chain of
// operators as long as the parser accepts does not deepen the call stack.
#include "parser/expression_walker.h"

#include "dataio/function_table.h"
#include "qvsf/nodes.h"
#include "support/list.h"

#include <vector>

namespace {

// One piece of pending work: walk a node, call the step on a node already
// walked, or walk a list (all items, or a function's non-keyword arguments)
// from one of its cells on.
struct Work {
    enum Kind { WALK, STEP, LIST, ARGUMENTS } kind;
    ParseNode *node;
    ListNode *cell = nullptr;
    int index = 0;
};

class Walk {
public:
    Walk(ExpressionStep step, void *argument) : step_(step), argument_(argument) {}

    void run(ParseNode *root) {
        push_walk(root);
        while (!pending_.empty()) {
            Work w = pending_.back();
            pending_.pop_back();
            switch (w.kind) {
            case Work::WALK: expand(w.node); break;
            case Work::STEP: step_(w.node, argument_); break;
            case Work::LIST: list_from(w.cell); break;
            case Work::ARGUMENTS: arguments_from(w.node, w.cell, w.index); break;
            }
        }
    }

private:
    // Work is pushed in reverse of the order it is done.
    void push_walk(ParseNode *node) {
        if (node) pending_.push_back({Work::WALK, node});
    }
    void push_step(ParseNode *node) { pending_.push_back({Work::STEP, node}); }
    void push_list(const ParseList *list) {
        if (list && list->items) pending_.push_back({Work::LIST, nullptr, ListFirst(list->items)});
    }
    template <class T> void push_step(T *node) { push_step(reinterpret_cast<ParseNode *>(node)); }

    void list_from(ListNode *cell) {
        if (!cell) return;
        if (ListNode *next = ListNext(cell)) pending_.push_back({Work::LIST, nullptr, next});
        push_walk(static_cast<ParseNode *>(ListData(cell)));
    }

    // The argument list of a scalar function, leaving out keyword arguments
    // (declared mask exactly FMASK_KEYWORD), which are names, not expressions.
    void arguments_from(ParseNode *node, ListNode *cell, int index) {
        auto *f = node_cast<ScalarFunction>(node);
        const FunctionRow *row = f->info ? f->info : sql92_get_function_info(f->function);
        for (; cell; cell = ListNext(cell), ++index) {
            uint32_t mask = row && index < FUNCTION_MAX_ARGUMENT_MASKS ? row->arg_masks[index] : 0;
            if (mask == FMASK_KEYWORD) continue;
            if (ListNode *next = ListNext(cell)) pending_.push_back({Work::ARGUMENTS, node, next, index + 1});
            push_walk(static_cast<ParseNode *>(ListData(cell)));
            return;
        }
    }

    void expand(ParseNode *node) {
        switch (node->node_type) {
        case NODE_CAST_EXPRESSION:
            push_step(node);
            push_walk(node_cast<CastExpression>(node)->operand);
            return;
        case NODE_SCALAR_FUNCTION: {
            auto *f = node_cast<ScalarFunction>(node);
            push_step(node);
            if (f->arguments && f->arguments->items)
                pending_.push_back({Work::ARGUMENTS, node, ListFirst(f->arguments->items), 0});
            push_walk(f->operand3);
            push_walk(f->operand2);
            push_walk(f->operand1);
            return;
        }
        case NODE_SET_FUNCTION: {
            auto *f = node_cast<SetFunction>(node);
            push_step(node);
            // Under DISTINCT the column reference is met as it stands.
            if (f->distinct && f->distinct_column)
                push_step(f->distinct_column);
            else
                push_walk(f->operand);
            return;
        }
        case NODE_TRIM_EXPRESSION:
            push_step(node);
            push_walk(node_cast<TrimExpression>(node)->source);
            return;
        case NODE_LIKE_PREDICATE:
            push_step(node);
            push_walk(node_cast<LikePredicate>(node)->operand);
            return;
        case NODE_NULL_PREDICATE:
            push_step(node);
            push_walk(node_cast<NullPredicate>(node)->operand);
            return;
        case NODE_QUANTIFIED_PREDICATE:
            push_step(node);
            push_walk(node_cast<QuantifiedPredicate>(node)->operand);
            return;
        case NODE_IN_PREDICATE: {
            auto *in = node_cast<InPredicate>(node);
            if (!in->query && !in->values) return;
            push_step(node);
            if (!in->query) push_list(in->values);
            push_walk(in->operand);
            return;
        }
        case NODE_EXPRESSION: {
            auto *e = node_cast<Expression>(node);
            push_step(node);
            push_walk(e->right);
            push_walk(e->left);
            return;
        }
        // CASE, NULLIF and WHEN are not met themselves: their last part is
        // met in their place.
        case NODE_CASE_EXPRESSION: {
            auto *c = node_cast<CaseExpression>(node);
            push_walk(c->otherwise);
            push_list(c->whens);
            push_walk(c->operand);
            return;
        }
        case NODE_NULL_IF_EXPRESSION: {
            auto *n = node_cast<NullIfExpression>(node);
            push_walk(n->second);
            push_walk(n->first);
            return;
        }
        case NODE_WHEN_CLAUSE: {
            auto *w = node_cast<WhenClause>(node);
            push_walk(w->then);
            push_walk(w->when);
            return;
        }
        case NODE_COALESCE_EXPRESSION: push_list(node_cast<CoalesceExpression>(node)->arguments); return;
        default:
            step_(node, argument_); // column references, values, markers, EXISTS, sub-queries ...
            return;
        }
    }

    ExpressionStep step_;
    void *argument_;
    std::vector<Work> pending_;
};

} // namespace

void inorder_traverse_expression(ParseNode *node, ExpressionStep step, void *argument) {
    Walk(step, argument).run(node);
}
