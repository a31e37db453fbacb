// Set functions: COUNT, COUNT(*), SUM, AVG, MIN, MAX, FIRST and LAST, with or
// without DISTINCT. The executor starts each group with init_set_value,
// evaluates the expressions holding set functions once per row while the
// statement is marked as accumulating (each set function folds the row's
// value into its accumulator), then evaluates them again unmarked for the
// group's results. Exact sums add in 128 bits and report 22003 only when
// the result leaves the described type; DISTINCT keys compare as
// compare_values_alike does, as = (a LONG value by its whole contents), so
// COUNT(DISTINCT x) agrees with SELECT DISTINCT x (distinct_values.cpp),
// and MIN and MAX of LONG values are the least and greatest contents.
#include <cstring>
#include <string>

#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "support/interval.h"
#include "support/numeric.h"
#include "support/conditions.h"

namespace {

[[noreturn]] void no_memory(EvalContext *ctx) { evaluate_error(ctx, Condition::memory); }
[[noreturn]] void out_of_range(EvalContext *ctx) { evaluate_error(ctx, Condition::out_of_range); }

bool is_integer_kind(int32_t t) { return t == VT_INTEGER || t == VT_BIT || t == VT_BIGINT; }
bool counts(int32_t function) { return function == SETF_COUNT || function == SETF_COUNT_STAR; }
bool keeps_value(int32_t function) {
    return function == SETF_MAX || function == SETF_MIN || function == SETF_FIRST || function == SETF_LAST;
}

// The kind a result of the function's described type has; 0 when it was not
// described (the accumulator's own kind is kept then).
int32_t result_kind(const SetFunction *f) { return f->result_type ? sql_to_value_type(f->result_type) : 0; }

// Exact sums of integers are NUMERIC accumulators of scale 0 added in 128 bits.
__int128 signed_magnitude(const SQL_NUMERIC_STRUCT *n) {
    __int128 m = static_cast<__int128>(numeric_magnitude(n));
    return n->sign ? m : -m;
}
void set_exact(EvalContext *ctx, Value *acc, __int128 sum) {
    unsigned __int128 m = sum < 0 ? static_cast<unsigned __int128>(-sum) : static_cast<unsigned __int128>(sum);
    if (numeric_digit_count(m) > NUMERIC_MAX_DIGITS) out_of_range(ctx);
    acc->type = VT_NUMERIC;
    acc->precision = NUMERIC_MAX_DIGITS;
    acc->scale = 0;
    acc->length = 19;
    acc->data.numeric.precision = NUMERIC_MAX_DIGITS;
    acc->data.numeric.scale = 0;
    acc->data.numeric.sign = sum < 0 ? 0 : 1;
    numeric_set_magnitude(&acc->data.numeric, m);
}

// A new value from a support-layer operation taken into the accumulator.
void take_result(EvalContext *ctx, Value *acc, Value *result) {
    if (!result) no_memory(ctx);
    acc->type = result->type;
    acc->precision = result->precision;
    acc->scale = result->scale;
    acc->leading_precision = result->leading_precision;
    acc->seconds_precision = result->seconds_precision;
    acc->length = result->length;
    acc->data = result->data;
    release_value(ctx->memory, result);
}

// SUM and AVG: the running sum, exact for integers and NUMERIC, in doubles
// once a DOUBLE is met, interval arithmetic for intervals.
void add_to_sum(EvalContext *ctx, Value *acc, const Value *v, bool first) {
    int32_t t = v->type;
    if (!is_integer_kind(t) && t != VT_NUMERIC && t != VT_DOUBLE && !is_interval(t))
        evaluate_error(ctx, Condition::unexpected_type);
    acc->null_flag = VALUE_PRESENT;
    if (first) {
        if (is_integer_kind(t)) {
            set_exact(ctx, acc, t == VT_BIGINT ? v->data.bigint : v->data.integer);
            return;
        }
        acc->type = t;
        acc->precision = v->precision;
        acc->scale = v->scale;
        acc->leading_precision = v->leading_precision;
        acc->seconds_precision = v->seconds_precision;
        acc->length = v->length;
        acc->data = v->data;
        return;
    }
    if (is_interval(t) || is_interval(acc->type)) {
        take_result(ctx, acc, interval_operation(ctx, acc, v, OP_PLUS));
        return;
    }
    if (t == VT_DOUBLE || acc->type == VT_DOUBLE) {
        double sum = get_double_from_value(acc) + get_double_from_value(v);
        acc->type = VT_DOUBLE;
        acc->length = 8;
        acc->data.dbl = sum;
        return;
    }
    if (is_integer_kind(t) && acc->scale == 0) {
        set_exact(ctx, acc, signed_magnitude(&acc->data.numeric) + (t == VT_BIGINT ? v->data.bigint : v->data.integer));
        return;
    }
    take_result(ctx, acc, numeric_operation(ctx, acc, v, OP_PLUS));
}

// MIN, MAX, FIRST, LAST: the accumulator becomes a copy of the value.
void replace_with(EvalContext *ctx, AggregateState *state, const Value *v) {
    MemHandle *memory = state->accumulator->memory;
    Value *copy = duplicate_value(memory, v);
    if (!copy) no_memory(ctx);
    release_value(memory, state->accumulator);
    state->accumulator = copy;
}

void slot_from_integer(EvalContext *ctx, __int128 sum, int32_t kind, Value *slot) {
    slot_clear(slot);
    if (kind == VT_INTEGER) {
        if (sum < INT32_MIN || sum > INT32_MAX) out_of_range(ctx);
        slot->type = VT_INTEGER;
        slot->length = 4;
        slot->data.integer = static_cast<int32_t>(sum);
        return;
    }
    if (sum < INT64_MIN || sum > INT64_MAX) out_of_range(ctx);
    slot->type = VT_BIGINT;
    slot->length = 8;
    slot->data.bigint = static_cast<int64_t>(sum);
}

// AVG: the sum over the count, a DOUBLE for numbers; for intervals the base
// units (months, nanoseconds) divided, so fractions of a second are kept
// where the interval holds seconds.
const Value *average(EvalContext *ctx, const AggregateState *state, Value *slot) {
    const Value *acc = state->accumulator;
    slot_clear(slot);
    if (is_interval(acc->type)) {
        *slot = *acc;
        slot->library_word = 0;
        __int128 base = interval_base_value(&acc->data.interval) / state->seen;
        if (interval_from_base(acc->data.interval.interval_type, base, &slot->data.interval) != 0)
            evaluate_error(ctx, Condition::interval_overflow);
        return slot;
    }
    double sum = acc->type == VT_NUMERIC ? numeric_to_double(&acc->data.numeric) : get_double_from_value(acc);
    slot->type = VT_DOUBLE;
    slot->length = 8;
    slot->data.dbl = sum / state->seen;
    return slot;
}

// The accumulator as a group starts it.
void start_accumulator(AggregateState *state) {
    Value *acc = state->accumulator;
    state->seen = 0;
    acc->length = state->length;
    acc->data = ValueData{}; // no buffer: copies replace the accumulator
    acc->null_flag = VALUE_PRESENT;
    const SetFunction *f = state->set_function;
    if (!f || counts(f->function)) {
        acc->type = VT_INTEGER;
        acc->length = 4;
        return;
    }
    acc->type = result_kind(f);
    acc->null_flag = VALUE_IS_NULL;
    if (acc->type == VT_INTERVAL_YM || acc->type == VT_INTERVAL_DS) {
        acc->leading_precision = INTERVAL_DEFAULT_LEADING_PRECISION;
        acc->seconds_precision = INTERVAL_DEFAULT_SECONDS_PRECISION;
    }
}

// Whether DISTINCT changes the function's result (MIN, MAX and FIRST are
// the same over the distinct values), and whether its values may be folded
// in another order than they came (not LAST's).
bool distinct_matters(int32_t function) {
    return function != SETF_MAX && function != SETF_MIN && function != SETF_FIRST;
}
bool order_free(int32_t function) { return function != SETF_LAST; }

void fold_value(EvalContext *ctx, AggregateState *state, const Value *value) {
    const SetFunction *f = state->set_function;
    Value *acc = state->accumulator;
    bool first = state->seen == 0;
    switch (f->function) {
    case SETF_COUNT: ++acc->data.integer; break;
    case SETF_SUM:
    case SETF_AVG: add_to_sum(ctx, acc, value, first); break;
    case SETF_MAX:
        if (first || compare_values(value, acc) > 0) replace_with(ctx, state, value);
        break;
    case SETF_MIN:
        if (first || compare_values(value, acc) < 0) replace_with(ctx, state, value);
        break;
    case SETF_FIRST:
        if (first) replace_with(ctx, state, value);
        break;
    case SETF_LAST: replace_with(ctx, state, value); break;
    default: evaluate_error(ctx, Condition::unexpected_type);
    }
    ++state->seen;
}

AggregateState *state_of(EvalContext *ctx, const SetFunction *f) {
    AggregateState *state = f->aggregate;
    if (!state) evaluate_error(ctx, Condition::unexpected_type);
    if (!state->accumulator && !init_set_value(state, ctx->memory)) no_memory(ctx);
    return state;
}

} // namespace

bool init_set_value(AggregateState *state, MemHandle *memory) {
    Value *acc = NewValue(memory, 0);
    if (!acc) return false;
    clear_set_value(state, memory);
    state->accumulator = acc;
    start_accumulator(state);
    return true;
}

void clear_set_value(AggregateState *state, MemHandle *memory) {
    if (state->accumulator)
        release_value(state->accumulator->memory ? state->accumulator->memory : memory, state->accumulator);
    distinct_values_free(state->distinct_values);
    state->accumulator = nullptr;
    state->distinct_values = nullptr;
    state->seen = 0;
}

void set_function_fold(EvalContext *ctx, SetFunction *f, const Value *value) {
    AggregateState *state = state_of(ctx, f);
    Value *acc = state->accumulator;
    if (f->function == SETF_COUNT_STAR) {
        ++acc->data.integer;
        ++state->seen;
        return;
    }
    if (!value || is_null_value(value)) return;
    // A LONG value is seen as its whole contents, a value of its short kind:
    // two are one DISTINCT value only when they hold the same text or bytes,
    // MIN and MAX order them as a comparison does, and an accumulator keeps
    // a copy of the contents (the LONG's buffer is the row's, refilled by
    // every later row).
    std::string whole;
    Value view;
    const bool long_value = is_long_kind(value->type);
    if (long_value && (f->distinct || keeps_value(f->function))) {
        view = short_view(value, whole, ctx);
        value = &view;
    }
    if (f->distinct && distinct_matters(f->function)) {
        switch (distinct_sighting(ctx, state, value, order_free(f->function))) {
        case Sighting::first: break;
        case Sighting::again:
        case Sighting::deferred: return;
        case Sighting::restart: start_accumulator(state); return;
        }
    }
    fold_value(ctx, state, value);
}

void fold_current_row(EvalContext *ctx, SetFunction *f) {
    if (ctx->stmt && ctx->stmt->empty_aggregate) return;
    if (f->function == SETF_COUNT_STAR) return set_function_fold(ctx, f, nullptr);
    void *argument = f->distinct_column ? static_cast<void *>(f->distinct_column) : f->operand;
    Value storage;
    const Value *v = run_evaluation(argument, ctx, nullptr, nullptr, 0, &storage);
    set_function_fold(ctx, f, v);
    if (v == &storage) slot_release(ctx, &storage);
}

const Value *set_function_result(EvalContext *ctx, const SetFunction *f, Value *slot) {
    AggregateState *state = state_of(ctx, f);
    distinct_drain(ctx, state, fold_value);
    const Value *acc = state->accumulator;
    if (counts(f->function)) return acc;
    int32_t kind = result_kind(f);
    if (state->seen == 0) {
        slot_set_null(slot, kind ? kind : acc->type);
        return slot;
    }
    if (f->function == SETF_AVG) return average(ctx, state, slot);
    if (f->function == SETF_SUM && acc->type == VT_NUMERIC && acc->scale == 0 &&
        (kind == VT_INTEGER || kind == VT_BIGINT || !kind)) {
        slot_from_integer(ctx, signed_magnitude(&acc->data.numeric), kind ? kind : VT_BIGINT, slot);
        return slot;
    }
    // A LONG result is held as the contents of its short kind.
    if (!kind || kind == acc->type || (kind == VT_LONG_VARCHAR && acc->type == VT_CHAR) ||
        (kind == VT_LONG_VARBINARY && acc->type == VT_BINARY))
        return acc;
    return convert_to_type(ctx, acc, f->result_type, slot) ? slot : acc;
}
