// The engine's one expression walker. The validator, the statement-level
// rewrites and the optimiser hand it a condition or value expression and a
// step function of their own, which it calls on each node after the node's
// operands; sub-queries are not entered.
#pragma once
#include <type_traits>
#include <vector>

#include "qvsf/nodes.h"

// The step's answer is not looked at; its state lives in the argument.
using ExpressionStep = int (*)(ParseNode *node, void *argument);

void inorder_traverse_expression(ParseNode *node, ExpressionStep step, void *argument);

// Calls `each` with every operator among the top-level AND terms of
// `condition` that has both operands, from left to right. A step answering
// bool stops the walk by answering true; the walk answers whether one did.
template <typename Each> bool each_and_operator(ParseNode *condition, Each each) {
    std::vector<ParseNode *> pending{condition};
    while (!pending.empty()) {
        auto *e = node_as<Expression>(pending.back());
        pending.pop_back();
        if (!e) continue;
        if (e->kind == EXPR_AND) {
            pending.push_back(e->right);
            pending.push_back(e->left);
            continue;
        }
        if (e->kind != EXPR_OPERATOR || !e->left || !e->right) continue;
        if constexpr (std::is_void_v<std::invoke_result_t<Each, Expression *>>) {
            each(e);
        } else if (each(e)) {
            return true;
        }
    }
    return false;
}
