// Tree keys that are Value copies held by pointer (evaluate_internal.h).
#include <cstring>

#include "evaluate/evaluate_internal.h"

int value_key_compare(int32_t, const void *stored, int32_t, const void *probe) {
    const Value *a, *b;
    std::memcpy(&a, stored, sizeof a);
    std::memcpy(&b, probe, sizeof b);
    return compare_values(a, b);
}

void release_value_key(void *value) {
    auto *v = static_cast<Value *>(value);
    release_value(v->memory, v);
}
