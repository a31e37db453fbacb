// The engine's one expression walker. The validator, the statement-level
// rewrites and the optimiser hand it a condition or value expression and a
// step function of their own, which it calls on each node after the node's
// operands; sub-queries are not entered.
#pragma once

struct ParseNode;

// The step's answer is not looked at; its state lives in the argument.
using ExpressionStep = int (*)(ParseNode *node, void *argument);

void inorder_traverse_expression(ParseNode *node, ExpressionStep step, void *argument);
