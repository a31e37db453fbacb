// A present INTEGER or DOUBLE read out of its Value once: the operands most
// rows' arithmetic and comparisons meet. The plain operators
// (arithmetic_internal.h) and comparisons (compare_internal.h) decide on
// these, so the direct calls can hand a computed number from one to the
// other without writing it into a slot.
#pragma once
#include <cstdint>

#include "support/value_ops.h"

struct PlainNumber {
    bool integer; // an INTEGER in `i`, else a DOUBLE in `d`
    int32_t i;
    double d;
    double as_double() const { return integer ? i : d; }
};

// `v` as a plain number; false for a NULL or any other kind.
inline bool plain_number(const Value *v, PlainNumber *n) {
    if (value_is_null(v)) return false;
    if (v->type == VT_INTEGER) {
        *n = {true, v->data.integer, 0};
        return true;
    }
    if (v->type == VT_DOUBLE) {
        *n = {false, 0, v->data.dbl};
        return true;
    }
    return false;
}
