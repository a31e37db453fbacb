// The numeric functions: absolute value, sign, rounding and truncation, the
// integer remainder, powers, logarithms, trigonometry, angle conversion with
// the circle constant 3.14159, and RAND from a generator of the connection's
// own. INTEGER results that do not fit 32 bits raise 22003.
#include <cmath>
#include <cstdint>

#include "dataio/function_impls.h"
#include "qvsf/handles.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

// Shared by degrees, radians and func_pi, so the three agree: DEGREES(PI()) comes back to 180. The
// trigonometric functions come from the C library and do not use it, so SIN(PI()) is about
// 0.00000265 rather than 0.
constexpr double CIRCLE = 3.14159;

// The cast is unchecked. It fits functions whose arguments arrive evaluated, which those of IFNULL
// do not.
const Value *arg(void **args, int i) { return static_cast<const Value *>(args[i]); }

// Callers compute on the very next line without a return, so they rely on this not coming back.
[[noreturn]] void domain_error(EvalContext *ctx) { evaluate_error(ctx, Condition::domain); }

// Writes the number and its length only; the type comes from the function_result(ctx, VT_DOUBLE)
// call that made r.
Value *double_result(Value *r, double d) {
    r->data.dbl = d;
    r->length = 8;
    return r;
}

// A one-argument DOUBLE function with its domain test.
template <double (*F)(double), bool (*InDomain)(double)> Value *unary(EvalContext *ctx, void **args) {
    // The result is made before the arguments are looked at because an SQL NULL also needs a value
    // to carry it. A nullptr return means there is no result at all, which is different from NULL.
    Value *r = function_result(ctx, VT_DOUBLE);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    double x = get_double_from_value(arg(args, 0));
    // The test comes before F runs, so an argument outside the domain raises the error instead of
    // turning into a NaN or an infinity.
    if (!InDomain(x)) domain_error(ctx);
    return double_result(r, F(x));
}

bool anywhere(double) { return true; }
// The negated form lets a NaN pass, since both comparisons are false for it; F then receives it.
// The next two tests behave the same way.
bool unit_range(double x) { return !(x < -1 || x > 1); }
// Zero is refused here because its logarithm is minus infinity, while not_negative admits it
// because its square root is 0.
bool positive(double x) { return !(x <= 0); }
bool not_negative(double x) { return !(x < 0); }
// The std functions are overloaded for several floating types; these wrappers give each one plain
// double(double) signature that can be passed as F.
double c_acos(double x) { return std::acos(x); }
double c_asin(double x) { return std::asin(x); }
double c_atan(double x) { return std::atan(x); }
double c_cos(double x) { return std::cos(x); }
double c_sin(double x) { return std::sin(x); }
double c_tan(double x) { return std::tan(x); }
double c_exp(double x) { return std::exp(x); }
double c_log(double x) { return std::log(x); }
double c_log10(double x) { return std::log10(x); }
double c_sqrt(double x) { return std::sqrt(x); }
double degrees(double x) { return x * 180 / CIRCLE; }
double radians(double x) { return x * CIRCLE / 180; }

// A whole number of a double as an INTEGER result; 22003 outside 32 bits.
Value *whole(EvalContext *ctx, double (*F)(double), void **args) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    double d = F(get_double_from_value(arg(args, 0)));
    // F has already run, so FLOOR(2147483647.9) still fits. The test must precede the cast, as
    // converting a double beyond the range of int64_t is undefined. A NaN fails both comparisons
    // and so raises the error too.
    if (!(d >= INT32_MIN && d <= INT32_MAX)) evaluate_error(ctx, Condition::out_of_range);
    return function_integer(ctx, r, static_cast<int64_t>(d));
}
double c_ceil(double x) { return std::ceil(x); }
double c_floor(double x) { return std::floor(x); }

// x scaled by 10^n, F applied, scaled back.
Value *scaled(EvalContext *ctx, void **args, double (*F)(double)) {
    Value *r = function_result(ctx, VT_DOUBLE);
    if (!r) return nullptr;
    if (function_arg_null(args[0]) || function_arg_null(args[1])) return function_null(r);
    double x = get_double_from_value(arg(args, 0));
    // A negative count works to the left of the decimal point: ROUND(1234, -2) scales by 0.01 to
    // 12.34, rounds to 12 and divides back to 1200.
    double scale = std::pow(10.0, get_int_from_value(arg(args, 1)));
    return double_result(r, F(x * scale) / scale);
}
// Halves away from zero: ROUND(2.5, 0) is 3, ROUND(-2.5, 0) is -3.
double round_half_away(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }
double c_trunc(double x) { return std::trunc(x); }

// The connection's generator (a 64-bit linear congruential one), so that the
// host program's rand() sequence is never touched. Its numbers are whole,
// 0 to 2^31 - 1, as the C library's are.
uint64_t &generator_state(EvalContext *ctx) {
    // Stands in when the context has no statement or the statement no connection. One copy per
    // thread keeps threads from racing on it.
    static thread_local uint64_t no_connection = 1;
    ConnHandle *dbc = ctx->stmt ? ctx->stmt->dbc : nullptr;
    // A reference is returned so that the caller's step or seed is kept for the next call;
    // statements of one connection share it.
    return dbc ? dbc->rand_state : no_connection;
}
int32_t next_random(uint64_t &state) {
    // Unsigned arithmetic wraps modulo 2^64, which is the generator's modulus.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the upper 31 bits, so the cast cannot give a negative number; the low bits of such a
    // generator repeat after short periods. A state of 0 steps to 1442695040888963407 and yields
    // 167951807.
    return static_cast<int32_t>(state >> 33);
}

} // namespace

QVSF_FUNCTION(func_acos) { return unary<c_acos, unit_range>(ctx, args); }
QVSF_FUNCTION(func_asin) { return unary<c_asin, unit_range>(ctx, args); }
QVSF_FUNCTION(func_atan) { return unary<c_atan, anywhere>(ctx, args); }
QVSF_FUNCTION(func_cos) { return unary<c_cos, anywhere>(ctx, args); }
QVSF_FUNCTION(func_sin) { return unary<c_sin, anywhere>(ctx, args); }
QVSF_FUNCTION(func_tan) { return unary<c_tan, anywhere>(ctx, args); }
QVSF_FUNCTION(func_exp) { return unary<c_exp, anywhere>(ctx, args); }
QVSF_FUNCTION(func_log) { return unary<c_log, positive>(ctx, args); }
QVSF_FUNCTION(func_log10) { return unary<c_log10, positive>(ctx, args); }
QVSF_FUNCTION(func_sqrt) { return unary<c_sqrt, not_negative>(ctx, args); }
QVSF_FUNCTION(func_degrees) { return unary<degrees, anywhere>(ctx, args); }
QVSF_FUNCTION(func_radians) { return unary<radians, anywhere>(ctx, args); }
QVSF_FUNCTION(func_ceiling) { return whole(ctx, c_ceil, args); }
QVSF_FUNCTION(func_floor) { return whole(ctx, c_floor, args); }
QVSF_FUNCTION(func_round) { return scaled(ctx, args, round_half_away); }
QVSF_FUNCTION(func_truncate) { return scaled(ctx, args, c_trunc); }

QVSF_FUNCTION(func_cot) {
    Value *r = function_result(ctx, VT_DOUBLE);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    double t = std::tan(get_double_from_value(arg(args, 0)));
    // The tangent is tested rather than the argument, because it is the divisor.
    if (t == 0) domain_error(ctx);
    return double_result(r, 1 / t);
}

QVSF_FUNCTION(func_atan2) {
    Value *r = function_result(ctx, VT_DOUBLE);
    if (!r) return nullptr;
    if (function_arg_null(args[0]) || function_arg_null(args[1])) return function_null(r);
    // The first argument is y and the second x, so ATAN2(1, -1) lies in the second quadrant, about
    // 2.356.
    return double_result(r, std::atan2(get_double_from_value(arg(args, 0)), get_double_from_value(arg(args, 1))));
}

QVSF_FUNCTION(func_power) {
    Value *r = function_result(ctx, VT_DOUBLE);
    if (!r) return nullptr;
    if (function_arg_null(args[0]) || function_arg_null(args[1])) return function_null(r);
    // The exponent is read as an integer, so a negative base keeps a real result: POWER(-2, 3) is
    // -8.
    return double_result(r, std::pow(get_double_from_value(arg(args, 0)), get_int_from_value(arg(args, 1))));
}

QVSF_FUNCTION(func_pi) {
    Value *r = function_result(ctx, VT_DOUBLE);
    return r ? double_result(r, CIRCLE) : nullptr;
}

QVSF_FUNCTION(func_sign) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    double x = get_double_from_value(arg(args, 0));
    return function_integer(ctx, r, x < 0 ? -1 : x > 0 ? 1 : 0);
}

QVSF_FUNCTION(func_mod) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    if (function_arg_null(args[0]) || function_arg_null(args[1])) return function_null(r);
    int64_t n = get_int_from_value(arg(args, 0)), m = get_int_from_value(arg(args, 1));
    // Must come before the remainder, since an integer % 0 is undefined.
    if (m == 0) evaluate_error(ctx, Condition::division_by_zero);
    // The sign follows the first argument: MOD(-7, 3) is -1.
    return function_integer(ctx, r, n % m); // in 64 bits: INT32_MIN % -1 is 0
}

QVSF_FUNCTION(func_abs) {
    const Value *x = arg(args, 0);
    if (!x) return nullptr;
    switch (x->type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_DOUBLE:
    case VT_NUMERIC:
    case VT_BIGINT: break;
    default:
        if (!function_arg_null(x)) return nullptr; // not a number: yields no value
    }
    // The result keeps the argument's type, so it starts as a copy and only the copy is changed. A
    // NULL of whatever type gets this far and is returned as that copy.
    Value *r = duplicate_value(ctx->memory, x);
    if (!r || function_arg_null(x)) return r;
    switch (x->type) {
    case VT_INTEGER:
    case VT_BIT:
        // Widened before negating: -2147483648 becomes 2147483648, which function_integer can then
        // refuse, where a 32-bit negation would overflow.
        if (x->data.integer < 0) return function_integer(ctx, r, -static_cast<int64_t>(x->data.integer));
        return r;
    case VT_DOUBLE:
        if (x->data.dbl < 0) r->data.dbl = -x->data.dbl;
        return r;
    case VT_NUMERIC: r->data.numeric.sign = 1; return r;
    // Only BIGINT reaches this branch; other types left before the switch. INT64_MIN has no
    // positive counterpart in 64 bits, so it is refused before the negation.
    default:
        if (x->data.bigint == INT64_MIN) evaluate_error(ctx, Condition::out_of_range);
        if (x->data.bigint < 0) r->data.bigint = -x->data.bigint;
        return r;
    }
}

QVSF_FUNCTION(func_rand) {
    Value *r = function_result(ctx, VT_DOUBLE);
    if (!r) return nullptr;
    uint64_t &state = generator_state(ctx);
    if (argc > 0) {
        // A NULL seed answers NULL and leaves the generator where it was.
        if (function_arg_null(args[0])) return function_null(r);
        // Going through uint32_t stops sign extension, so a seed of -1 becomes 4294967295. The
        // same seed restarts the same sequence, and the number returned below is already its first
        // step.
        state = static_cast<uint64_t>(static_cast<uint32_t>(get_int_from_value(arg(args, 0))));
    }
    return double_result(r, next_random(state));
}
