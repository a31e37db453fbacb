// NOT, AND and OR: SQL's three-valued truth tables and the rule by which an
// AND stops at its left operand. The direct calls and the work stack answer
// every conjunction through these, as IN's and the sub-query predicates'
// negations do, so no two of them can disagree.
#pragma once
#include <cstdint>

#include "evaluate/evaluate_internal.h"

// Indexed by TruthValue (0 FALSE, 1 TRUE, 2 UNKNOWN); AND and OR by
// left * 3 + right.
inline constexpr int32_t truth_table_not[3] = {TRUTH_TRUE, TRUTH_FALSE, TRUTH_UNKNOWN};
inline constexpr int32_t truth_table_and[9] = {
    TRUTH_FALSE, TRUTH_FALSE,   TRUTH_FALSE,   // FALSE and ...
    TRUTH_FALSE, TRUTH_TRUE,    TRUTH_UNKNOWN, // TRUE and ...
    TRUTH_FALSE, TRUTH_UNKNOWN, TRUTH_UNKNOWN, // UNKNOWN and ...
};
inline constexpr int32_t truth_table_or[9] = {
    TRUTH_FALSE, TRUTH_TRUE,    TRUTH_UNKNOWN, TRUTH_TRUE,    TRUTH_TRUE,
    TRUTH_TRUE,  TRUTH_UNKNOWN, TRUTH_TRUE,    TRUTH_UNKNOWN,
};

inline bool is_conjunction(const Expression *e) {
    return e->kind == EXPR_AND || e->kind == EXPR_OR || e->kind == EXPR_NOT;
}

// The truth an operand's value stands for; a missing operand is UNKNOWN.
inline TruthValue operand_truth(const Value *v) { return v ? truth_of(v) : TRUTH_UNKNOWN; }

// NOT, AND or OR (the kind of `e`, is_conjunction) of its operands' truths;
// NOT reads its right operand only.
inline TruthValue conjunction_truth(const Expression *e, TruthValue left, TruthValue right) {
    switch (e->kind) {
    case EXPR_NOT: return static_cast<TruthValue>(truth_table_not[right]);
    case EXPR_AND: return static_cast<TruthValue>(truth_table_and[left * 3 + right]);
    default: return static_cast<TruthValue>(truth_table_or[left * 3 + right]);
    }
}

// Under EVAL_AND_SHORT_CIRCUIT an AND whose left operand is a predicate or
// another AND answers that operand's truth when it is not TRUE, and its
// right operand is never evaluated (so a column only the right reads stays
// unread); with a comparison on the left the right is always evaluated.
// `left_truth()` answers the left operand's truth, asked only of an AND
// that may stop.
template <class LeftTruth> inline bool and_stops_at_left(const Expression *e, int32_t flags, LeftTruth left_truth) {
    if (e->kind != EXPR_AND || !(flags & EVAL_AND_SHORT_CIRCUIT) || !e->left) return false;
    const int32_t type = node_type_of(e->left);
    const bool predicate = type >= NODE_EXISTS_PREDICATE && type <= NODE_IN_PREDICATE;
    if (!predicate && !(type == NODE_EXPRESSION && node_cast<Expression>(e->left)->kind == EXPR_AND)) return false;
    return left_truth() != TRUTH_TRUE;
}
