// A LONG value read whole into memory, for the operations that need all of
// it at once (CAST, a comparison with a short value of its kind).
#include <string>

#include "evaluate/evaluate_internal.h"
#include "support/long_buffer.h"

std::string long_value_contents(const Value *v, EvalContext *ctx) {
    std::string out;
    LongBuffer *buffer = v->long_buffer;
    if (!buffer) return out;
    if (rewind_long_buffer(buffer) != 0) evaluate_distinct_error(ctx, "HY000", "Data Read Error");
    char piece[LONG_BUFFER_CHUNK];
    for (;;) {
        SQLLEN left = 0;
        int64_t before = buffer->read_offset;
        int rc = extract_from_long_buffer(buffer, piece, sizeof piece, &left, 1);
        if (rc < 0) evaluate_distinct_error(ctx, "HY000", "Data Read Error");
        out.append(piece, static_cast<size_t>(buffer->read_offset - before));
        if (rc == 0) break;
    }
    rewind_long_buffer(buffer);
    return out;
}
