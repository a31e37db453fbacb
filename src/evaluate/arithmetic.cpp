// Arithmetic (+ - * / and unary minus) and concatenation on operand slots.
// Each operator decides by the operands' kinds in a fixed order: text makes
// "+" a concatenation; INTEGER (and BIT) arithmetic is checked, as BIGINT
// and NUMERIC are (22003 instead of wrapping); intervals and datetime
// stepping go through the support layer, an interval's answer taking the
// type the promotion rules describe it with; two numbers otherwise give
// DOUBLE; any other pair raises HY000. NULL wins over every other outcome
// but a pair of kinds that cannot meet.
#include <cmath>
#include <cstring>
#include <string>

#include "evaluate/evaluate_internal.h"
#include "evaluate/like.h"
#include "support/calendar.h"
#include "support/interval.h"
#include "support/memory.h"
#include "support/numeric.h"
#include "support/conditions.h"
#include "validate/types.h"

namespace {

// The row names each operator's message: "Unsupported type in plus".
struct Operator {
    int32_t op;
    const char *unsupported;
};
constexpr Operator operators[] = {
    {OP_PLUS, "Unsupported type in plus"},      {OP_MINUS, "Unsupported type in minus"},
    {OP_TIMES, "Unsupported type in multiply"}, {OP_DIVIDE, "Unsupported type in divide"},
    {OP_NEGATE, "Unsupported type in negate"},
};

[[noreturn]] void unsupported(int32_t op, EvalContext *ctx) {
    for (const Operator &o : operators)
        if (o.op == op) evaluate_error(ctx, Condition::general_text, o.unsupported);
    evaluate_error(ctx, Condition::unexpected_bool);
}
[[noreturn]] void out_of_range(EvalContext *ctx) { evaluate_error(ctx, Condition::out_of_range); }
[[noreturn]] void division_by_zero(EvalContext *ctx) { evaluate_error(ctx, Condition::division_by_zero); }
[[noreturn]] void datetime_overflow(EvalContext *ctx) { evaluate_error(ctx, Condition::datetime_overflow); }

// BIT counts as INTEGER.
int32_t kind(const Value *v) { return v->type == VT_BIT ? VT_INTEGER : v->type; }
// A number arithmetic takes: BIT, a number elsewhere, is no operand here.
bool operand_number(int32_t k) { return is_number(k) && k != VT_BIT; }
bool either_null(const Value *l, const Value *r) { return value_is_null(l) || value_is_null(r); }

void set_integer(Value *result, int32_t v) {
    slot_clear(result);
    result->type = VT_INTEGER;
    result->length = result->total_length = 4;
    result->data.integer = v;
}
void set_double(Value *result, double d) {
    slot_clear(result);
    result->type = VT_DOUBLE;
    result->length = result->total_length = 8;
    result->data.dbl = d;
}
// A value the support layer made: into the slot, its block given back.
void take(Value *result, Value *made, EvalContext *ctx) {
    *result = *made;
    result->library_word = 0;
    release_value(ctx->memory, made);
}

void integer_op(int32_t op, const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    if (either_null(l, r)) return slot_set_null(result, VT_INTEGER);
    int32_t a = l->data.integer, b = r->data.integer, out = 0;
    bool overflow = false;
    switch (op) {
    case OP_PLUS: overflow = __builtin_add_overflow(a, b, &out); break;
    case OP_MINUS: overflow = __builtin_sub_overflow(a, b, &out); break;
    case OP_TIMES: overflow = __builtin_mul_overflow(a, b, &out); break;
    default:
        if (b == 0) division_by_zero(ctx);
        overflow = a == INT32_MIN && b == -1;
        if (!overflow) out = a / b; // truncates toward zero
    }
    if (overflow) out_of_range(ctx);
    set_integer(result, out);
}

double double_op(int32_t op, double a, double b, EvalContext *ctx) {
    switch (op) {
    case OP_PLUS: return a + b;
    case OP_MINUS: return a - b;
    case OP_TIMES: return a * b;
    default:
        if (b == 0) division_by_zero(ctx);
        return a / b;
    }
}

void number_op(int32_t op, const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    int32_t lk = kind(l), rk = kind(r);
    if (lk == VT_INTEGER && rk == VT_INTEGER) return integer_op(op, l, r, result, ctx);
    if (lk == VT_NUMERIC || rk == VT_NUMERIC) {
        if (either_null(l, r)) return slot_set_null(result, VT_NUMERIC);
        return take(result, numeric_operation(ctx, l, r, op), ctx);
    }
    if (lk == VT_BIGINT || rk == VT_BIGINT) {
        if (either_null(l, r)) return slot_set_null(result, VT_BIGINT);
        return take(result, bigint_operation(ctx, l, r, op), ctx);
    }
    if (either_null(l, r)) return slot_set_null(result, VT_DOUBLE);
    set_double(result, double_op(op, get_double_from_value(l), get_double_from_value(r), ctx));
}

void set_datetime(Value *result, int32_t type, const TIMESTAMP_STRUCT &ts) {
    slot_clear(result);
    result->type = type;
    if (type == VT_DATE) {
        result->data.date = DATE_STRUCT{ts.year, ts.month, ts.day};
        result->length = VALUE_DATE_LENGTH;
    } else if (type == VT_TIME) {
        result->data.time = TIME_STRUCT{ts.hour, ts.minute, ts.second};
        result->length = VALUE_TIME_LENGTH;
    } else {
        result->data.timestamp = ts;
        result->length = VALUE_TIMESTAMP_LENGTH;
    }
    result->total_length = result->length;
}

// A datetime moved by a number: days for a DATE or TIMESTAMP, seconds for a
// TIME; the answer is a TIMESTAMP. Counts no calendar can hold raise 22008.
void step_by_number(const Value *datetime, const Value *number, int sign, Value *result, EvalContext *ctx) {
    if (either_null(datetime, number)) return slot_set_null(result, VT_TIMESTAMP);
    double seconds = get_double_from_value(number) * sign;
    if (number->type == VT_NUMERIC) seconds = numeric_to_double(&number->data.numeric) * sign;
    if (datetime->type != VT_TIME) seconds *= 86400.0;
    // Ten thousand years of seconds bound every reachable date.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 4e11) datetime_overflow(ctx);
    double whole = std::trunc(seconds);
    int64_t nanos = std::llround((seconds - whole) * 1e9);
    TIMESTAMP_STRUCT from = datetime_as_timestamp(datetime, ctx->stmt), to;
    if (timestamp_add(&from, TS_UNIT_SECOND, static_cast<int64_t>(whole), &to) != 0) datetime_overflow(ctx);
    if (nanos != 0 && timestamp_add(&to, TS_UNIT_FRACTION, nanos, &to) != 0) datetime_overflow(ctx);
    set_datetime(result, VT_TIMESTAMP, to);
}

// A datetime moved by an interval; `type` is the kind of the answer.
void step_by_interval(const Value *datetime, const Value *interval, int sign, int32_t type, Value *result,
                      EvalContext *ctx) {
    if (either_null(datetime, interval)) return slot_set_null(result, type);
    TIMESTAMP_STRUCT from = datetime_as_timestamp(datetime, ctx->stmt), to;
    if (timestamp_add_interval(&from, &interval->data.interval, sign, &to) != 0) datetime_overflow(ctx);
    set_datetime(result, type, to);
}

// The SQL type an interval value is described with.
int interval_sql_type(const Value *v) { return SQL_INTERVAL_YEAR - SQL_IS_YEAR + v->data.interval.interval_type; }

bool has_seconds(int32_t code) {
    return code == SQL_IS_SECOND || code == SQL_IS_DAY_TO_SECOND || code == SQL_IS_HOUR_TO_SECOND ||
           code == SQL_IS_MINUTE_TO_SECOND;
}
// The fraction digits an interval operand brings: none without seconds.
int32_t seconds_of(const Value *v) {
    return has_seconds(static_cast<int32_t>(v->data.interval.interval_type)) ? v->seconds_precision : 0;
}

// A present interval of sub-code `code` and base value `base` into the
// slot, its fraction cut to `seconds` digits; 22015 when its leading field
// passes 32 bits.
void set_interval(Value *result, int32_t code, __int128 base, int32_t leading, int32_t seconds, EvalContext *ctx) {
    SQL_INTERVAL_STRUCT iv;
    if (interval_from_base(code, base, &iv) != 0) evaluate_error(ctx, Condition::interval_overflow);
    interval_cut_fraction(&iv, seconds);
    slot_clear(result);
    result->type = interval_value_type(code);
    result->data.interval = iv;
    result->length = result->total_length = VALUE_INTERVAL_LENGTH;
    result->leading_precision = leading;
    result->seconds_precision = seconds;
}

// The sub-code the promotion rules give an interval operator, from the
// left operand: HOUR + MINUTE is DAY TO SECOND, MINUTE + HOUR MINUTE TO
// SECOND, YEAR + MONTH YEAR TO MONTH.
int32_t rule_code(int32_t op, const Value *l, const Value *r, EvalContext *ctx) {
    int type = promote_operation_type(interval_sql_type(l), interval_sql_type(r), op);
    if (type < SQL_INTERVAL_YEAR || type > SQL_INTERVAL_MINUTE_TO_SECOND) unsupported(op, ctx);
    return type - (SQL_INTERVAL_YEAR - SQL_IS_YEAR);
}

// Two intervals of one family. "+" and "-" add or subtract them; "*" and
// "/" scale the left one by the right one's count of its leading field.
void interval_pair(int32_t op, const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    if (l->type != r->type) unsupported(op, ctx); // a year-month with a day-time: refused at prepare
    if (either_null(l, r)) return slot_set_null(result, l->type);
    const int32_t code = rule_code(op, l, r, ctx);
    const int32_t leading = l->leading_precision > r->leading_precision ? l->leading_precision : r->leading_precision;
    const int32_t seconds = seconds_of(l) > seconds_of(r) ? seconds_of(l) : seconds_of(r);
    const __int128 a = interval_base_value(&l->data.interval), b = interval_base_value(&r->data.interval);
    if (op == OP_PLUS || op == OP_MINUS)
        return set_interval(result, code, op == OP_PLUS ? a + b : a - b, leading, seconds, ctx);
    const long double count =
        static_cast<long double>(b) / static_cast<long double>(interval_leading_unit(r->data.interval.interval_type));
    if (op == OP_DIVIDE && count == 0) division_by_zero(ctx);
    const long double scaled = op == OP_TIMES ? a * count : a / count;
    if (!(scaled < 1e30L && scaled > -1e30L)) evaluate_error(ctx, Condition::interval_overflow);
    set_interval(result, code, static_cast<__int128>(scaled), leading, seconds, ctx);
}

// An interval's count of its leading field, with the finer fields as its
// fraction: INTERVAL '1 12' DAY TO HOUR counts 1.5.
long double leading_count(const Value *interval) {
    const SQL_INTERVAL_STRUCT &iv = interval->data.interval;
    return static_cast<long double>(interval_base_value(&iv)) /
           static_cast<long double>(interval_leading_unit(iv.interval_type));
}

// An interval before a BIGINT or an approximate number: the promotion rules
// type the answer as that number, and it is computed on the interval's
// count of its leading field (INTERVAL '6' DAY / 1.5E0 is 4.0).
void count_with_number(int32_t op, const Value *interval, const Value *number, Value *result, EvalContext *ctx) {
    const bool bigint = kind(number) == VT_BIGINT;
    if (either_null(interval, number)) return slot_set_null(result, bigint ? VT_BIGINT : VT_DOUBLE);
    const long double count = leading_count(interval);
    if (!bigint)
        return set_double(result, double_op(op, static_cast<double>(count), get_double_from_value(number), ctx));
    const long double n = static_cast<long double>(number->data.bigint);
    long double answer;
    switch (op) {
    case OP_PLUS: answer = count + n; break;
    case OP_MINUS: answer = count - n; break;
    case OP_TIMES: answer = count * n; break;
    default:
        if (n == 0) division_by_zero(ctx);
        answer = count / n;
    }
    answer = std::trunc(answer);
    if (!(answer >= -9223372036854775808.0L && answer < 9223372036854775808.0L)) out_of_range(ctx);
    slot_clear(result);
    result->type = VT_BIGINT;
    result->length = result->total_length = 8;
    result->data.bigint = static_cast<int64_t>(answer);
}

// An interval with an integer, in either order, is that interval: the
// integer counts units of the interval's leading field in "+" and "-"
// (INTERVAL '2' DAY + 1 is 3 days, 1 - INTERVAL '6' HOUR is -5 hours),
// scales it in "*" and divides it after "/" (fractions of its last field
// cut); an integer divided by an interval is the interval whose count of its
// leading field is that quotient. After an interval, a BIGINT or a DOUBLE
// makes a number (count_with_number); a NUMERIC on either side, or a DOUBLE
// before it, is refused at prepare.
void interval_with_number(int32_t op, const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    const bool interval_first = is_interval(kind(l));
    const Value *interval = interval_first ? l : r, *number = interval_first ? r : l;
    const int32_t nk = kind(number);
    if (interval_first && (nk == VT_BIGINT || nk == VT_DOUBLE)) return count_with_number(op, l, r, result, ctx);
    if (nk != VT_INTEGER && nk != VT_BIGINT) unsupported(op, ctx);
    if (either_null(l, r)) return slot_set_null(result, interval->type);
    const SQL_INTERVAL_STRUCT &iv = interval->data.interval;
    const int32_t code = static_cast<int32_t>(iv.interval_type);
    const __int128 unit = interval_leading_unit(code), base = interval_base_value(&iv);
    const __int128 n = nk == VT_BIGINT ? __int128{number->data.bigint} : __int128{number->data.integer};
    __int128 answer = 0;
    switch (op) {
    case OP_PLUS: answer = base + n * unit; break;
    case OP_MINUS: answer = interval_first ? base - n * unit : n * unit - base; break;
    case OP_TIMES:
        if (__builtin_mul_overflow(base, n, &answer)) evaluate_error(ctx, Condition::interval_overflow);
        break;
    default:
        if (interval_first) {
            if (n == 0) division_by_zero(ctx);
            answer = base / n;
        } else {
            if (base == 0) division_by_zero(ctx);
            const long double count = static_cast<long double>(n) / leading_count(interval);
            const long double scaled = count * static_cast<long double>(unit);
            if (!(scaled < 1e30L && scaled > -1e30L)) evaluate_error(ctx, Condition::interval_overflow);
            answer = static_cast<__int128>(scaled);
        }
    }
    set_interval(result, code, answer, interval->leading_precision, seconds_of(interval), ctx);
}

// "+" and "-" share their rows but for concatenation and operand order.
void additive(int32_t op, const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    int32_t lk = kind(l), rk = kind(r);
    int sign = op == OP_PLUS ? 1 : -1;
    if (is_interval(lk) || is_interval(rk)) {
        if (is_interval(lk) && is_interval(rk)) return interval_pair(op, l, r, result, ctx);
        if (is_datetime(lk)) return step_by_interval(l, r, sign, l->type, result, ctx);
        // An interval first: the interval moves the datetime, a TIMESTAMP.
        if (is_datetime(rk)) return step_by_interval(r, l, sign, VT_TIMESTAMP, result, ctx);
        if (operand_number(lk) || operand_number(rk)) return interval_with_number(op, l, r, result, ctx);
        unsupported(op, ctx);
    }
    if (is_datetime(lk) && operand_number(rk)) return step_by_number(l, r, sign, result, ctx);
    // A number first: the datetime moves by it (3 - DATE is DATE - 3 days).
    if (operand_number(lk) && is_datetime(rk)) return step_by_number(r, l, sign, result, ctx);
    if (operand_number(lk) && operand_number(rk)) return number_op(op, l, r, result, ctx);
    unsupported(op, ctx);
}

bool is_null_literal(const Value *v) { return v->type == VT_NULL; }

// The NULL literal on either side gives NULL of the other side's kind.
bool null_literal_result(const Value *l, const Value *r, Value *result) {
    if (!is_null_literal(l) && !is_null_literal(r)) return false;
    slot_set_null(result, is_null_literal(l) ? r->type : l->type);
    return true;
}

} // namespace

void eval_concatenate(const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    if (value_is_null(l) || value_is_null(r) || is_null_literal(l) || is_null_literal(r))
        return slot_set_null(result, VT_CHAR);
    std::string lt, rt;
    const char *a = l->data.text, *b = r->data.text;
    size_t la = static_cast<size_t>(l->length), lb = static_cast<size_t>(r->length);
    if (l->type != VT_CHAR) {
        lt = value_contents(l, Contents::text, ctx);
        a = lt.data(), la = lt.size();
    }
    if (r->type != VT_CHAR) {
        rt = value_contents(r, Contents::text, ctx);
        b = rt.data(), lb = rt.size();
    }
    char *text = static_cast<char *>(qv_mem_alloc(ctx->memory, la + lb + 1));
    if (!text) evaluate_error(ctx, Condition::memory);
    if (la) std::memcpy(text, a, la);
    if (lb) std::memcpy(text + la, b, lb);
    text[la + lb] = '\0';
    slot_clear(result);
    result->type = VT_CHAR;
    result->data.text = text;
    result->length = result->total_length = static_cast<int64_t>(la + lb);
    result->library_word = VALUE_OWNS_BUFFER;
}

void eval_plus(const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    if (l->type == VT_CHAR || r->type == VT_CHAR) return eval_concatenate(l, r, result, ctx);
    if (null_literal_result(l, r, result)) return;
    additive(OP_PLUS, l, r, result, ctx);
}

void eval_minus(const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    if (null_literal_result(l, r, result)) return;
    additive(OP_MINUS, l, r, result, ctx);
}

void eval_product(const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    if (null_literal_result(l, r, result)) return;
    int32_t lk = kind(l), rk = kind(r);
    if (is_interval(lk) && is_interval(rk)) return interval_pair(OP_TIMES, l, r, result, ctx);
    if ((is_interval(lk) && operand_number(rk)) || (operand_number(lk) && is_interval(rk)))
        return interval_with_number(OP_TIMES, l, r, result, ctx);
    if (!operand_number(lk) || !operand_number(rk)) unsupported(OP_TIMES, ctx);
    number_op(OP_TIMES, l, r, result, ctx);
}

void eval_div(const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    if (null_literal_result(l, r, result)) return;
    int32_t lk = kind(l), rk = kind(r);
    if (is_interval(lk) && is_interval(rk)) return interval_pair(OP_DIVIDE, l, r, result, ctx);
    if ((is_interval(lk) && operand_number(rk)) || (operand_number(lk) && is_interval(rk)))
        return interval_with_number(OP_DIVIDE, l, r, result, ctx);
    if (!operand_number(lk) || !operand_number(rk)) unsupported(OP_DIVIDE, ctx);
    number_op(OP_DIVIDE, l, r, result, ctx);
}

void eval_uminus(const Value *v, Value *result, EvalContext *ctx) {
    *result = *v;
    result->library_word = 0;
    if (value_is_null(v)) return;
    switch (kind(v)) {
    case VT_INTEGER:
        if (v->data.integer == INT32_MIN) out_of_range(ctx);
        set_integer(result, -v->data.integer);
        return;
    case VT_BIGINT: take(result, bigint_operation(ctx, v, v, OP_NEGATE), ctx); return;
    case VT_DOUBLE: result->data.dbl = -v->data.dbl; return;
    case VT_NUMERIC: result->data.numeric.sign = v->data.numeric.sign == 1 ? 0 : 1; return;
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: take(result, interval_operation(ctx, v, nullptr, OP_NEGATE), ctx); return;
    default: unsupported(OP_NEGATE, ctx);
    }
}

void operate(const Expression *e, const Value *left, const Value *right, Value *result, EvalContext *ctx) {
    if (e->op == OP_NEGATE) {
        if (!right) evaluate_error(ctx, Condition::unexpected_bool);
        eval_uminus(right, result, ctx);
        return;
    }
    if (!left || !right) evaluate_error(ctx, Condition::unexpected_bool);
    switch (e->op) {
    case OP_PLUS: eval_plus(left, right, result, ctx); return;
    case OP_MINUS: eval_minus(left, right, result, ctx); return;
    case OP_CONCAT: eval_concatenate(left, right, result, ctx); return;
    case OP_TIMES: eval_product(left, right, result, ctx); return;
    case OP_DIVIDE: eval_div(left, right, result, ctx); return;
    default:
        if (is_comparison(e->op)) {
            compare_by_code(e->op, left, right, result, ctx);
            return;
        }
        evaluate_error(ctx, Condition::unexpected_bool);
    }
}
