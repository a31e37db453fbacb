// Value keys (evaluate_internal.h): tree keys that are Value copies held by
// pointer, and the kinds whose = is the keys' order.
#include <cstring>

#include "evaluate/evaluate_internal.h"

namespace {

// Kinds among which = answers exactly as compare_values orders, so a set of
// values ordered so finds what = finds; a class each. A DOUBLE (= holds to
// six decimals, NaN equals nothing), text against a number or a date (=
// reads the text), a TIME against a TIMESTAMP and LONG values have none:
// they are compared one by one.
struct KeyClass {
    int32_t type, key_class;
};
constexpr KeyClass key_classes[] = {
    {VT_INTEGER, 1}, {VT_BIT, 1},       {VT_BIGINT, 1}, {VT_NUMERIC, 1},     {VT_CHAR, 2},        {VT_BINARY, 3},
    {VT_DATE, 4},    {VT_TIMESTAMP, 4}, {VT_TIME, 5},   {VT_INTERVAL_YM, 6}, {VT_INTERVAL_DS, 7},
};

} // namespace

int32_t key_class_of(const Value *v) {
    for (const KeyClass &k : key_classes)
        if (k.type == v->type) return k.key_class;
    return 0;
}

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
