// A LONG value read whole into memory, for the operations that need all of
// it at once (CAST, a comparison with a short value of its kind).
#include <string>

#include "evaluate/evaluate_internal.h"
#include "support/long_buffer.h"

std::string long_value_contents(const Value *v, EvalContext *ctx) {
    std::string out;
    if (long_buffer_contents(v->long_buffer, &out) != 0) evaluate_error(ctx, Condition::data_read_error);
    return out;
}
