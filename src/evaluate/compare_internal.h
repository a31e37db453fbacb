// The comparisons: the six members' truth over two operand values
// (compare.cpp orders the operands by their kinds), the pairs most rows meet
// decided without a call, and the truth of a comparison node, which the
// direct calls and the work stack both answer through comparison_truth.
#pragma once
#include <cstdint>

#include "evaluate/plain_number_internal.h"
#include "qvsf/eval_context.h"
#include "qvsf/nodes.h"
#include "support/number_text.h"
#include "support/value_ops.h"
#include "support/conditions.h"

// The truth of comparison `op` (OperatorCode 7-12).
TruthValue compare_truth(int32_t op, const Value *left, const Value *right, EvalContext *ctx);
// The member of an OperatorCode 7-12.
void compare_by_code(int32_t op, const Value *left, const Value *right, Value *result, EvalContext *ctx);
// The truth of comparison `e` over its operands' values, with a record Id
// met beside an Id column in its 15-character form taken as its 18.
TruthValue compare_operands(const Expression *e, const Value *left, const Value *right, EvalContext *ctx);

// The same for the pairs most comparisons meet, two plain numbers, none
// NaN, without a call: true with *truth set, false for anything else (then
// compare_truth decides). Doubles close enough to print alike with six
// decimals, or not, are left to compare_truth too, which orders them by that.
inline bool plain_order_truth(int32_t op, PlainNumber l, PlainNumber r, TruthValue *truth) {
    int order; // 0 less, 1 equal, 2 greater, without a branch on the data
    if (l.integer && r.integer) {
        order = 1 + (l.i > r.i) - (l.i < r.i);
    } else {
        double a = l.as_double(), b = r.as_double();
        if (!six_decimal_plain(a, b)) return false; // close, or a NaN
        order = 1 + (a > b) - (a < b);
    }
    // Bit 0 less, 1 equal, 2 greater: the orderings that make each of
    // < > >= <= = <> TRUE, in operator order.
    static constexpr unsigned char holds[] = {0b001, 0b100, 0b110, 0b011, 0b010, 0b101};
    static_assert(OP_GT == OP_LT + 1 && OP_GE == OP_LT + 2 && OP_LE == OP_LT + 3 && OP_EQ == OP_LT + 4 &&
                  OP_NE == OP_LT + 5);
    *truth = (holds[op - OP_LT] >> order) & 1 ? TRUTH_TRUE : TRUTH_FALSE;
    return true;
}
// The same over two values: present INTEGERs or DOUBLEs.
inline bool plain_compare_truth(int32_t op, const Value *l, const Value *r, TruthValue *truth) {
    PlainNumber a, b;
    return plain_number(l, &a) && plain_number(r, &b) && plain_order_truth(op, a, b, truth);
}

// The truth of comparison node `e` over its operands' values: a plain pair
// without a call, any other through compare_operands. An operand missing
// is a node no comparison was built as.
inline TruthValue comparison_truth(const Expression *e, const Value *left, const Value *right, EvalContext *ctx) {
    if (!left || !right) evaluate_error(ctx, Condition::unexpected_bool);
    TruthValue truth;
    if (plain_compare_truth(e->op, left, right, &truth)) return truth;
    return compare_operands(e, left, right, ctx);
}
