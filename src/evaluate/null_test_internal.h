// IS NULL and IS NOT NULL: the predicate's truth over its operand's value,
// which the direct calls and the work stack both answer through
// null_test_truth. It is never UNKNOWN; only the restriction phase, which
// reads no operand, answers NULL (restriction_skips).
#pragma once
#include "qvsf/nodes.h"
#include "support/value_ops.h"

inline TruthValue null_test_truth(const NullPredicate *n, const Value *operand) {
    return value_is_null(operand) != (n->negated != 0) ? TRUTH_TRUE : TRUTH_FALSE;
}
