// The expression walker: operands first, then the node. CASE, NULLIF and
// WHEN hand their place to their last part (which the step then meets in
// their stead), COALESCE is only its items, an IN with neither sub-query
// nor list is skipped, and keyword arguments of scalar functions are not
// walked.
#include "execute/expression_walker.h"

#include "dataio/function_table.h"
#include "qvsf/nodes.h"
#include "support/list.h"

namespace {

void walk_list(const ParseList *list, ExpressionStep step, void *argument) {
    if (!list) return;
    for (ListNode *n = ListFirst(list->items); n; n = ListNext(n))
        inorder_traverse_expression(static_cast<ParseNode *>(ListData(n)), step, argument);
}

// The argument list of a scalar function, leaving out keyword arguments
// (declared mask exactly FMASK_KEYWORD), which are names, not expressions.
void walk_function_arguments(const ScalarFunction *f, ExpressionStep step, void *argument) {
    if (!f->arguments) return;
    const FunctionRow *row = f->info ? f->info : sql92_get_function_info(f->function);
    int index = 0;
    for (ListNode *n = ListFirst(f->arguments->items); n; n = ListNext(n), ++index) {
        uint32_t mask = row && index < FUNCTION_MAX_ARGUMENT_MASKS ? row->arg_masks[index] : 0;
        if (mask != FMASK_KEYWORD) inorder_traverse_expression(static_cast<ParseNode *>(ListData(n)), step, argument);
    }
}

} // namespace

void inorder_traverse_expression(ParseNode *node, ExpressionStep step, void *argument) {
    // The loop carries on in place of a node whose last part takes its place.
    while (node) {
        switch (node->node_type) {
        case NODE_CAST_EXPRESSION:
            inorder_traverse_expression(node_cast<CastExpression>(node)->operand, step, argument);
            break;
        case NODE_SCALAR_FUNCTION: {
            auto *f = node_cast<ScalarFunction>(node);
            inorder_traverse_expression(f->operand1, step, argument);
            inorder_traverse_expression(f->operand2, step, argument);
            inorder_traverse_expression(f->operand3, step, argument);
            walk_function_arguments(f, step, argument);
            break;
        }
        case NODE_SET_FUNCTION: {
            auto *f = node_cast<SetFunction>(node);
            // Under DISTINCT the column reference is met as it stands.
            if (f->distinct && f->distinct_column)
                step(reinterpret_cast<ParseNode *>(f->distinct_column), argument);
            else
                inorder_traverse_expression(f->operand, step, argument);
            break;
        }
        case NODE_TRIM_EXPRESSION:
            inorder_traverse_expression(node_cast<TrimExpression>(node)->source, step, argument);
            break;
        case NODE_LIKE_PREDICATE:
            inorder_traverse_expression(node_cast<LikePredicate>(node)->operand, step, argument);
            break;
        case NODE_NULL_PREDICATE:
            inorder_traverse_expression(node_cast<NullPredicate>(node)->operand, step, argument);
            break;
        case NODE_QUANTIFIED_PREDICATE:
            inorder_traverse_expression(node_cast<QuantifiedPredicate>(node)->operand, step, argument);
            break;
        case NODE_IN_PREDICATE: {
            auto *in = node_cast<InPredicate>(node);
            if (!in->query && !in->values) return;
            inorder_traverse_expression(in->operand, step, argument);
            if (!in->query) walk_list(in->values, step, argument);
            break;
        }
        case NODE_EXPRESSION: {
            auto *e = node_cast<Expression>(node);
            inorder_traverse_expression(e->left, step, argument);
            inorder_traverse_expression(e->right, step, argument);
            break;
        }
        case NODE_CASE_EXPRESSION: {
            auto *c = node_cast<CaseExpression>(node);
            inorder_traverse_expression(c->operand, step, argument);
            walk_list(c->whens, step, argument);
            node = c->otherwise;
            continue;
        }
        case NODE_NULL_IF_EXPRESSION: {
            auto *n = node_cast<NullIfExpression>(node);
            inorder_traverse_expression(n->first, step, argument);
            node = n->second;
            continue;
        }
        case NODE_WHEN_CLAUSE: {
            auto *w = node_cast<WhenClause>(node);
            inorder_traverse_expression(w->when, step, argument);
            node = w->then;
            continue;
        }
        case NODE_COALESCE_EXPRESSION:
            walk_list(node_cast<CoalesceExpression>(node)->arguments, step, argument);
            return;
        default:
            break; // column references, values, markers, EXISTS, sub-queries ...
        }
        step(node, argument);
        return;
    }
}
