// The dispatch of the scalar functions and what their implementations share:
// the result made first, NULL tests, argument texts (long values read whole
// through the connection's callbacks), size-checked text results, the
// statement's clock and range-checked INTEGER results.
#include "dataio/functions.h"

#include <cstring>

#include "dataio/function_impls.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/long_buffer.h"
#include "support/value_ops.h"
#include "support/conditions.h"
#include "support/memory.h"

// The walk test comes before the implementation test, so a row without an implementation answers
// null in walk mode and raises HYC00 only in a real evaluation.
Value *execute_function(const FunctionRow *row, EvalContext *ctx, int32_t argc, void **args, EvalWalkFn walk,
                        void *walk_arg) {
    if (walk && row->implementation != func_ifnull) return nullptr;
    if (!row->implementation) evaluate_error(ctx, Condition::not_implemented);
    return row->implementation(ctx, argc, args, walk, walk_arg, row);
}

// Implementations call this before they look at their arguments and return null at once when it
// fails; nothing below tests the result pointer again.
Value *function_result(EvalContext *ctx, int32_t type) {
    Value *v = NewValue(ctx->memory, 0);
    if (v) v->type = type;
    return v;
}

// Either mark makes a value NULL: the flag, or the type VT_NULL. A long value can pass this test
// and still turn out NULL when it is read, so callers of function_text also test its `null`.
bool function_arg_null(const void *arg) {
    return !arg || value_is_null(static_cast<const Value *>(arg)) || static_cast<const Value *>(arg)->type == VT_NULL;
}

// Only the flag changes, so the NULL keeps the type the result was made with.
Value *function_null(Value *result) {
    result->null_flag = VALUE_IS_NULL;
    return result;
}

namespace {

using RewindFn = StepResult (*)(LongBuffer *);
using ExtractFn = LongReadResult (*)(LongBuffer *, void *, SQLLEN, SQLLEN *, int);

// The connection's long-value readers; the support layer's own when the
// statement has no connection (tests of the library alone).
void long_readers(EvalContext *ctx, RewindFn &rewind, ExtractFn &extract) {
    rewind = rewind_long_buffer;
    extract = extract_from_long_buffer;
    ConnHandle *dbc = ctx->stmt ? ctx->stmt->dbc : nullptr;
    // Each callback replaces its default on its own; a connection may supply one and leave the
    // other.
    if (dbc && dbc->callbacks.rewind_long_buffer) rewind = dbc->callbacks.rewind_long_buffer;
    if (dbc && dbc->callbacks.extract_from_long_buffer) extract = dbc->callbacks.extract_from_long_buffer;
}

[[noreturn]] void long_error(EvalContext *ctx) { evaluate_error(ctx, Condition::long_extract); }

void read_long(EvalContext *ctx, const Value *arg, FunctionText &out, size_t limit) {
    LongBuffer *buffer = arg->long_buffer;
    if (!buffer) long_error(ctx);
    RewindFn rewind;
    ExtractFn extract;
    long_readers(ctx, rewind, extract);
    // Reading must start at the first byte, even if an earlier read left the buffer partway
    // through.
    if (rewind(buffer) != StepResult::done) long_error(ctx);
    char piece[LONG_BUFFER_CHUNK];
    out.copy.clear();
    for (bool first = true;; first = false) {
        SQLLEN left = 0;
        const LongReadResult rc = extract(buffer, piece, sizeof piece, &left, 1);
        if (rc != LongReadResult::rest_delivered && rc != LongReadResult::more_remains) long_error(ctx);
        // A negative count means a stored NULL only on the first piece; `data` and `size` then
        // keep their empty defaults.
        if (first && left < 0) {
            out.null = true;
            return;
        }
        // `left` may exceed the piece, as it is treated as the bytes still to come, so it is cut
        // to the piece size.
        size_t got = left > 0 ? static_cast<size_t>(left < static_cast<SQLLEN>(sizeof piece) ? left : sizeof piece) : 0;
        // The subtraction cannot wrap, because the loop ends once the copy reaches the limit. With
        // a limit of 64 and 60 bytes held, at most 4 more are taken.
        if (got > limit - out.copy.size()) got = limit - out.copy.size();
        out.copy.append(piece, got);
        if (rc == LongReadResult::rest_delivered || out.copy.size() == limit) break;
    }
    // Set only after the loop, since appending can move the string's storage.
    out.data = out.copy.data();
    out.size = out.copy.size();
}

} // namespace

// For a CHAR, `out` points into the argument, which must outlive it; otherwise it points into its
// own `copy`, so a plain copy of the struct would still refer to the first one's bytes.
void function_text(EvalContext *ctx, const Value *arg, FunctionText &out, size_t limit) {
    out = FunctionText{};
    if (function_arg_null(arg)) {
        out.null = true;
        return;
    }
    if (arg->type == VT_CHAR) {
        out.data = arg->data.text ? arg->data.text : "";
        out.size = arg->length > 0 ? static_cast<size_t>(arg->length) : 0;
        if (out.size > limit) out.size = limit;
        return;
    }
    if (arg->type == VT_LONG_VARCHAR) {
        read_long(ctx, arg, out, limit);
        return;
    }
    char *text = value_as_text(ctx->memory, arg);
    if (!text) evaluate_error(ctx, Condition::memory);
    out.copy.assign(text);
    qv_mem_free(ctx->memory, text);
    if (out.copy.size() > limit) out.copy.resize(limit);
    out.data = out.copy.data();
    out.size = out.copy.size();
}

// Unlike function_text, this makes no NULL or type test first: `arg` must be a present long value.
void function_long_read(EvalContext *ctx, const Value *arg, FunctionText &out, size_t limit) {
    out = FunctionText{};
    read_long(ctx, arg, out, limit);
}

// Exactly 16777216 bytes pass and 16777217 are refused. The 64-bit parameter lets a caller test a
// computed size before allocating.
void function_check_size(EvalContext *ctx, uint64_t size, Condition refusal) {
    if (size > static_cast<uint64_t>(FUNCTION_TEXT_LIMIT)) evaluate_error(ctx, refusal);
}

Value *function_set_text(EvalContext *ctx, Value *result, const char *data, size_t size, Condition refusal) {
    function_check_size(ctx, size, refusal);
    if (set_value_text(ctx->memory, result, data, size) != 0) evaluate_error(ctx, refusal);
    return result;
}

void function_clock(EvalContext *ctx, struct tm *out) {
    // The time comes from the statement, not the system clock, so repeated calls agree; without a
    // statement it is the epoch.
    time_t t = ctx->stmt ? static_cast<time_t>(ctx->stmt->start_time) : 0;
    std::memset(out, 0, sizeof *out);
    localtime_r(&t, out);
}

void function_clock_timestamp(EvalContext *ctx, TIMESTAMP_STRUCT *out) {
    struct tm t;
    function_clock(ctx, &t);
    // `tm` counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
    out->year = static_cast<SQLSMALLINT>(t.tm_year + 1900);
    out->month = static_cast<SQLUSMALLINT>(t.tm_mon + 1);
    out->day = static_cast<SQLUSMALLINT>(t.tm_mday);
    out->hour = static_cast<SQLUSMALLINT>(t.tm_hour);
    out->minute = static_cast<SQLUSMALLINT>(t.tm_min);
    out->second = static_cast<SQLUSMALLINT>(t.tm_sec < 60 ? t.tm_sec : 59); // a leap second reads as 59
    out->fraction = 0;
}

// A literal is tried first, then a name. Any other node leaves the defaults, an empty text that is
// neither bare nor a number.
void function_keyword(const void *node, FunctionKeyword &out) {
    out = FunctionKeyword{};
    if (const Value *v = node_as<Value>(const_cast<void *>(node))) {
        if (v->type == VT_INTEGER) {
            out.is_number = true;
            out.number = v->data.integer;
        } else if (v->type == VT_CHAR && v->data.text) {
            out.text.assign(v->data.text, v->length > 0 ? static_cast<size_t>(v->length) : 0);
        }
        return;
    }
    if (const ColumnName *c = node_as<ColumnName>(const_cast<void *>(node))) {
        if (c->column && c->column->text) out.text = c->column->text;
        out.bare = !c->column || !c->column->quoted;
    }
}

Value *function_integer(EvalContext *ctx, Value *result, int64_t n) {
    // The test precedes the narrowing cast: 2147483647 is stored, 2147483648 raises the condition
    // instead of wrapping.
    if (n < INT32_MIN || n > INT32_MAX) evaluate_error(ctx, Condition::out_of_range);
    result->type = VT_INTEGER;
    result->data.integer = static_cast<int32_t>(n);
    result->length = 4;
    return result;
}
