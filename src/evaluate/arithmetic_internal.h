// The operators of an expression node but the comparisons: arithmetic
// (+ - * / and unary minus) and concatenation over operand values
// (arithmetic.cpp), the pairs of numbers most rows meet computed without a
// call, and `operate`, through which the direct calls and the work stack
// both apply an operator node.
#pragma once
#include <cstdint>

#include "evaluate/plain_number_internal.h"
#include "qvsf/eval_context.h"
#include "qvsf/nodes.h"
#include "support/value_ops.h"
#include "support/conditions.h"

// Arithmetic and concatenation into `result` (a cleared slot).
void eval_plus(const Value *left, const Value *right, Value *result, EvalContext *ctx);
void eval_minus(const Value *left, const Value *right, Value *result, EvalContext *ctx);
void eval_product(const Value *left, const Value *right, Value *result, EvalContext *ctx);
void eval_div(const Value *left, const Value *right, Value *result, EvalContext *ctx);
void eval_uminus(const Value *operand, Value *result, EvalContext *ctx);
void eval_concatenate(const Value *left, const Value *right, Value *result, EvalContext *ctx);

// The operator of an expression node on its operand values (a comparison
// answers its truth as a value), into `result`; a missing operand is a node
// no operator was built as.
void operate(const Expression *e, const Value *left, const Value *right, Value *result, EvalContext *ctx);

// Whether `op` is one of + - * /, the operators plain numbers meet.
inline bool plain_operator(int32_t op) { return op >= OP_PLUS && op <= OP_DIVIDE && op != OP_CONCAT; }

// + - * / (plain_operator) of two plain numbers: two INTEGERs give a
// checked INTEGER, any other pair a DOUBLE.
inline PlainNumber plain_arithmetic(int32_t op, PlainNumber l, PlainNumber r, EvalContext *ctx) {
    if (l.integer && r.integer) {
        int32_t a = l.i, b = r.i, out = 0;
        bool overflow;
        switch (op) {
        case OP_PLUS: overflow = __builtin_add_overflow(a, b, &out); break;
        case OP_MINUS: overflow = __builtin_sub_overflow(a, b, &out); break;
        case OP_TIMES: overflow = __builtin_mul_overflow(a, b, &out); break;
        default:
            if (b == 0) evaluate_error(ctx, Condition::division_by_zero);
            overflow = a == INT32_MIN && b == -1;
            if (!overflow) out = a / b; // truncates toward zero
        }
        if (overflow) evaluate_error(ctx, Condition::out_of_range);
        return {true, out, 0};
    }
    double a = l.as_double(), b = r.as_double(), out;
    switch (op) {
    case OP_PLUS: out = a + b; break;
    case OP_MINUS: out = a - b; break;
    case OP_TIMES: out = a * b; break;
    default:
        if (b == 0) evaluate_error(ctx, Condition::division_by_zero);
        out = a / b;
    }
    return {false, 0, out};
}

// + - * / of two present INTEGERs or DOUBLEs, the rows most expressions
// meet, straight into `slot`; false for anything else. Only the fields the
// operators and copy_out read are written. The operands are read before the
// slot is written, so the slot may be one of theirs.
inline bool plain_arithmetic_into(int32_t op, const Value *l, const Value *r, Value *slot, EvalContext *ctx) {
    PlainNumber a, b;
    if (!plain_operator(op) || !plain_number(l, &a) || !plain_number(r, &b)) return false;
    const PlainNumber n = plain_arithmetic(op, a, b, ctx);
    // The result is stored into the slot's own member: a whole-union copy
    // of a part-written local reads back bytes just stored narrowly, which
    // stalls.
    slot->node_type = VALUE_NODE_TYPE;
    slot->type = n.integer ? VT_INTEGER : VT_DOUBLE;
    slot->length = slot->total_length = n.integer ? 4 : 8;
    slot->precision = slot->scale = 0;
    slot->leading_precision = slot->seconds_precision = 0;
    slot->null_flag = VALUE_PRESENT;
    slot->long_buffer = nullptr;
    slot->library_word = 0;
    if (n.integer)
        slot->data.integer = n.i;
    else
        slot->data.dbl = n.d;
    return true;
}
