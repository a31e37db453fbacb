// NUMERIC and 64-bit integer operations of the support layer: exact decimal
// conversions, rounding, ordering and arithmetic, with 256-bit intermediates
// so that no 38-digit operand pair can overflow silently.
#include "support/numeric.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvsf/eval_context.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/number_text.h"
#include "support/value_ops.h"
#include "support/wide_int.h"
#include "support/conditions.h"

namespace {

int effective_precision(int precision) {
    return (precision <= 0 || precision > NUMERIC_MAX_DIGITS) ? NUMERIC_MAX_DIGITS : precision;
}

// A signed exact decimal: magnitude / 10^scale, negative when `negative`.
struct Decimal {
    u128 magnitude;
    int scale;
    bool negative;
};

Decimal decimal_of(const SQL_NUMERIC_STRUCT *n) {
    return Decimal{numeric_magnitude(n), static_cast<signed char>(n->scale), n->sign == 0};
}

void store(const Decimal &d, SQL_NUMERIC_STRUCT *out, int precision) {
    std::memset(out, 0, sizeof *out);
    numeric_set_magnitude(out, d.magnitude);
    out->precision = static_cast<SQLCHAR>(precision);
    out->scale = static_cast<SQLSCHAR>(d.scale);
    out->sign = (d.negative && d.magnitude != 0) ? 0 : 1;
}

// Divides a 256-bit magnitude by 10^drop, rounding half away from zero once.
U256 drop_digits(const U256 &v, int drop) {
    // The last remainder is the most significant dropped digit, which alone
    // decides rounding half away from zero.
    U256 q = v;
    u128 last = 0;
    for (int i = 0; i < drop; ++i) q = u256_divmod(q, 10, &last);
    return last >= 5 ? u256_add(q, u256(1)) : q;
}

// Puts a decimal whose unscaled magnitude is `v` at scale `scale` into `out`,
// reducing the scale (one rounding) while it needs more than 38 digits and
// the scale is above `min_scale`.
bool fit_decimal(U256 v, int scale, bool negative, int min_scale, Decimal *out) {
    int excess = u256_digits(v) - NUMERIC_MAX_DIGITS;
    if (excess > 0 && scale > min_scale) {
        int drop = excess < scale - min_scale ? excess : scale - min_scale;
        v = drop_digits(v, drop);
        scale -= drop;
        // Rounding up may add a digit (99.95 -> 100.0); that last digit is a
        // zero, so dropping it is exact.
        if (u256_digits(v) > NUMERIC_MAX_DIGITS && scale > min_scale) {
            v = drop_digits(v, 1);
            --scale;
        }
    }
    if (!u256_fits_128(v) || numeric_digit_count(v.lo) > NUMERIC_MAX_DIGITS) return false;
    *out = Decimal{v.lo, scale, negative};
    return true;
}

// Magnitude scaled up by 10^k as 256 bits (k at most 76 - digits of v keeps it exact).
U256 scale_up(u128 v, int k) {
    U256 r = u256(v);
    while (k > 0) {
        int step = k > 38 ? 38 : k;
        r = u256_mul_128(r, pow10_128(step));
        k -= step;
    }
    return r;
}

int compare_decimal(const Decimal &a, const Decimal &b) {
    bool a_zero = a.magnitude == 0, b_zero = b.magnitude == 0;
    bool a_neg = a.negative && !a_zero, b_neg = b.negative && !b_zero;
    if (a_neg != b_neg) return a_neg ? -1 : 1;
    int s = a.scale > b.scale ? a.scale : b.scale;
    U256 x = scale_up(a.magnitude, s - a.scale), y = scale_up(b.magnitude, s - b.scale);
    int c = u256_cmp(x, y);
    return a_neg ? -c : c;
}

// The exact decimal of a present numeric value of any integer or NUMERIC kind.
bool exact_decimal(const Value *v, Decimal *out) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: {
        int64_t x = v->data.integer;
        *out = Decimal{static_cast<u128>(x < 0 ? -x : x), 0, x < 0};
        return true;
    }
    case VT_BIGINT: {
        int64_t x = v->data.bigint;
        u128 m = x < 0 ? static_cast<u128>(-(x + 1)) + 1 : static_cast<u128>(x);
        *out = Decimal{m, 0, x < 0};
        return true;
    }
    case VT_NUMERIC: *out = decimal_of(&v->data.numeric); return true;
    default: return false;
    }
}

bool is_numeric_kind(int32_t type) {
    return type == VT_INTEGER || type == VT_BIT || type == VT_BIGINT || type == VT_NUMERIC || type == VT_DOUBLE;
}

// An operand as an exact decimal; a DOUBLE goes through the shortest text
// that reads back as it, as CAST does (3.1416, not 3.1416000000000001).
bool operand_decimal(const Value *v, Decimal *out) {
    if (exact_decimal(v, out)) return true;
    if (v->type != VT_DOUBLE) return false;
    double d = v->data.dbl;
    if (!std::isfinite(d)) return false;
    char text[DOUBLE_SHORTEST_SIZE];
    if (format_double(d, text, sizeof text) < 0) return false;
    SQL_NUMERIC_STRUCT n;
    // Keep as much of the fraction as 38 digits allow.
    int int_digits = std::fabs(d) < 1 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(d)))) + 1;
    if (int_digits > NUMERIC_MAX_DIGITS) return false;
    int scale = NUMERIC_MAX_DIGITS - int_digits;
    if (scale > 30) scale = 30;
    if (string_to_numeric(text, &n, 0, scale) != NUMERIC_OK) return false;
    *out = decimal_of(&n);
    return true;
}

Value *numeric_result(EvalContext *ctx, const Decimal &d) {
    Value *r = NewValue(ctx->memory, 0);
    if (!r) evaluate_error(ctx, Condition::memory);
    r->type = VT_NUMERIC;
    int digits = numeric_digit_count(d.magnitude);
    int precision = digits > d.scale ? digits : d.scale;
    if (precision < 1) precision = 1;
    if (precision > NUMERIC_MAX_DIGITS) precision = NUMERIC_MAX_DIGITS;
    store(d, &r->data.numeric, precision);
    r->precision = precision;
    r->scale = d.scale;
    r->length = sizeof(SQL_NUMERIC_STRUCT);
    r->total_length = r->length;
    return r;
}

[[noreturn]] void out_of_range(EvalContext *ctx) { evaluate_error(ctx, Condition::out_of_range); }

// A decimal number's text as read: its sign, its significant digits (leading
// zeros dropped) and the power of ten they are scaled by
// (value = digits * 10^exponent).
struct DecimalText {
    std::string digits;
    long exponent = 0;
    bool negative = false;
};

size_t skip_spaces(const char *text, size_t length, size_t i) {
    while (i < length && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

bool is_digit_at(const char *text, size_t length, size_t i) {
    return i < length && std::isdigit(static_cast<unsigned char>(text[i]));
}

// A '+' or '-' at text[*i], stepped over: whether it was '-'.
bool read_sign(const char *text, size_t length, size_t *i) {
    if (*i < length && (text[*i] == '+' || text[*i] == '-')) return text[(*i)++] == '-';
    return false;
}

// The digits of the mantissa and its one point from text[*i] on; false where
// there is no digit.
bool read_mantissa(const char *text, size_t length, size_t *i, DecimalText *d) {
    bool any_digit = false, point = false;
    for (; *i < length; ++*i) {
        const char c = text[*i];
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (!(d->digits.empty() && c == '0')) d->digits.push_back(c);
            if (point) --d->exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    return any_digit;
}

// An exponent (e or E, a sign, digits) at text[*i], added to d->exponent;
// false where its digits are missing. No exponent is no change.
bool read_exponent(const char *text, size_t length, size_t *i, DecimalText *d) {
    if (*i >= length || (text[*i] != 'e' && text[*i] != 'E')) return true;
    ++*i;
    const bool negative = read_sign(text, length, i);
    if (!is_digit_at(text, length, *i)) return false;
    long e = 0;
    for (; is_digit_at(text, length, *i); ++*i)
        if (e < 100000) e = e * 10 + (text[*i] - '0');
    d->exponent += negative ? -e : e;
    return true;
}

// The whole text as one decimal number, spaces around it allowed; false
// where it is not one.
bool read_decimal_text(const char *text, size_t length, DecimalText *d) {
    size_t i = skip_spaces(text, length, 0);
    d->negative = read_sign(text, length, &i);
    if (!read_mantissa(text, length, &i, d) || !read_exponent(text, length, &i, d)) return false;
    i = skip_spaces(text, length, i);
    return i >= length || text[i] == '\0';
}

// The magnitude of digits * 10^shift, rounded half away from zero once, in
// *out; false where it needs more than `limit` digits.
bool unscaled_magnitude(const std::string &digits, long shift, int limit, u128 *out) {
    if (digits.empty()) return true;
    const long keep = static_cast<long>(digits.size()) + shift; // digits of the unscaled value
    if (keep > limit) return false;
    u128 magnitude = 0;
    if (keep <= 0) {
        // Everything is dropped; the first dropped digit rounds to 0 or 1.
        magnitude = (keep == 0 && digits[0] >= '5') ? 1 : 0;
    } else {
        size_t take = static_cast<size_t>(keep) < digits.size() ? static_cast<size_t>(keep) : digits.size();
        for (size_t k = 0; k < take; ++k) magnitude = magnitude * 10 + (digits[k] - '0');
        for (long k = static_cast<long>(digits.size()); k < keep; ++k) magnitude *= 10;
        if (take < digits.size() && digits[take] >= '5') ++magnitude;
    }
    if (numeric_digit_count(magnitude) > limit) return false;
    *out = magnitude;
    return true;
}

} // namespace

unsigned __int128 numeric_magnitude(const SQL_NUMERIC_STRUCT *n) {
    u128 m = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) m = (m << 8) | n->val[i];
    return m;
}

void numeric_set_magnitude(SQL_NUMERIC_STRUCT *n, unsigned __int128 magnitude) {
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
        n->val[i] = static_cast<SQLCHAR>(magnitude & 0xff);
        magnitude >>= 8;
    }
}

int numeric_digit_count(unsigned __int128 magnitude) {
    int n = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++n;
    }
    return n;
}

int text_to_numeric(const char *text, size_t length, SQL_NUMERIC_STRUCT *out, int precision, int scale) {
    DecimalText d;
    if (!text || !out || !read_decimal_text(text, length, &d)) return NUMERIC_BAD_TEXT;
    int limit = effective_precision(precision);
    if (scale < -NUMERIC_MAX_DIGITS || scale > NUMERIC_MAX_DIGITS) return NUMERIC_OVERFLOW;
    // Unscaled = digits * 10^(exponent + scale).
    u128 magnitude = 0;
    if (!unscaled_magnitude(d.digits, d.exponent + scale, limit, &magnitude)) return NUMERIC_OVERFLOW;
    store(Decimal{magnitude, scale, d.negative}, out, limit);
    return NUMERIC_OK;
}

int string_to_numeric(const char *text, SQL_NUMERIC_STRUCT *out, int precision, int scale) {
    if (!text) return NUMERIC_BAD_TEXT;
    return text_to_numeric(text, std::strlen(text), out, precision, scale);
}

int numeric_to_string(const SQL_NUMERIC_STRUCT *n, char *buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    u128 m = numeric_magnitude(n);
    int scale = static_cast<signed char>(n->scale);
    char digits[64];
    int nd = 0;
    do {
        digits[nd++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m);
    // digits[] is least significant first.
    std::string text;
    bool zero = nd == 1 && digits[0] == '0';
    if (n->sign == 0 && !zero) text.push_back('-');
    if (scale <= 0) {
        for (int k = nd - 1; k >= 0; --k) text.push_back(digits[k]);
        if (!zero) text.append(static_cast<size_t>(-scale), '0');
    } else {
        int int_digits = nd - scale;
        if (int_digits <= 0) text.push_back('0');
        for (int k = nd - 1; k >= scale; --k) text.push_back(digits[k]);
        text.push_back('.');
        for (int k = scale - 1; k >= 0; --k) text.push_back(k < nd ? digits[k] : '0');
    }
    if (text.size() + 1 > size) {
        buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int bigint_to_numeric(int64_t v, SQL_NUMERIC_STRUCT *out, int precision, int scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    return string_to_numeric(text, out, precision, scale);
}

int double_to_numeric(double d, SQL_NUMERIC_STRUCT *out, int precision, int scale) {
    if (!std::isfinite(d)) return NUMERIC_OVERFLOW;
    // The shortest text that reads back as d, so 0.1 becomes 0.1, not its binary expansion.
    char text[DOUBLE_SHORTEST_SIZE];
    if (format_double(d, text, sizeof text) < 0) return NUMERIC_OVERFLOW;
    return string_to_numeric(text, out, precision, scale);
}

int numeric_rescale(SQL_NUMERIC_STRUCT *n, int precision, int scale) {
    char text[64];
    if (numeric_to_string(n, text, sizeof text) < 0) return NUMERIC_OVERFLOW;
    return string_to_numeric(text, n, precision, scale);
}

double numeric_to_double(const SQL_NUMERIC_STRUCT *n) {
    char text[192]; // 38 digits, a point, a sign, and zeros of a negative scale
    double d = 0;
    int length = numeric_to_string(n, text, sizeof text);
    if (length < 0 || text_to_double(text, static_cast<size_t>(length), &d) != NUMBER_TEXT_OK) return 0;
    return d;
}

int numeric_to_bigint(const SQL_NUMERIC_STRUCT *n, int64_t *out) {
    u128 m = numeric_magnitude(n);
    int scale = static_cast<signed char>(n->scale);
    if (scale > 0) m /= pow10_128(scale > 38 ? 38 : scale);
    for (int k = scale; k < 0; ++k) {
        if (m > (~static_cast<u128>(0)) / 10) return NUMERIC_OVERFLOW;
        m *= 10;
    }
    bool negative = n->sign == 0;
    u128 limit = negative ? static_cast<u128>(INT64_MAX) + 1 : static_cast<u128>(INT64_MAX);
    if (m > limit) return NUMERIC_OVERFLOW;
    if (negative)
        *out = m == limit ? INT64_MIN : -static_cast<int64_t>(m);
    else
        *out = static_cast<int64_t>(m);
    return NUMERIC_OK;
}

int numeric_compare(const SQL_NUMERIC_STRUCT *a, const SQL_NUMERIC_STRUCT *b) {
    return compare_decimal(decimal_of(a), decimal_of(b));
}

Value *numeric_operation(EvalContext *ctx, const Value *a, const Value *b, int op) {
    Decimal x, y{0, 0, false};
    if (!operand_decimal(a, &x) || (op != OP_NEGATE && !operand_decimal(b, &y))) out_of_range(ctx);
    Decimal result{};
    switch (op) {
    case OP_NEGATE: result = Decimal{x.magnitude, x.scale, !x.negative}; break;
    case OP_PLUS:
    case OP_MINUS: {
        bool y_negative = op == OP_MINUS ? !y.negative : y.negative;
        int s = x.scale > y.scale ? x.scale : y.scale;
        U256 p = scale_up(x.magnitude, s - x.scale), q = scale_up(y.magnitude, s - y.scale);
        U256 sum;
        bool negative;
        if (x.negative == y_negative) {
            sum = u256_add(p, q);
            negative = x.negative;
        } else if (u256_cmp(p, q) >= 0) {
            sum = u256_sub(p, q);
            negative = x.negative;
        } else {
            sum = u256_sub(q, p);
            negative = y_negative;
        }
        if (!fit_decimal(sum, s, negative, 0, &result)) out_of_range(ctx);
        break;
    }
    case OP_TIMES: {
        U256 p = u256_mul(x.magnitude, y.magnitude);
        int s = x.scale + y.scale;
        int min_scale = s < 0 ? s : 0;
        if (!fit_decimal(p, s, x.negative != y.negative, min_scale, &result)) out_of_range(ctx);
        break;
    }
    case OP_DIVIDE: {
        if (y.magnitude == 0) evaluate_error(ctx, Condition::division_by_zero);
        int s = x.scale > y.scale ? x.scale : y.scale;
        if (s < 6) s = 6;
        // quotient at scale s = x.m * 10^(y.scale + s - x.scale) / y.m; the
        // numerator is kept below 10^76 by giving up scale first.
        int room = 76 - numeric_digit_count(x.magnitude);
        if (y.scale + s - x.scale > room) s = room - y.scale + x.scale;
        if (s < 0) s = 0;
        U256 q{0, 0};
        u128 r = 0;
        for (;;) {
            int k = y.scale + s - x.scale;
            U256 num = k >= 0 ? scale_up(x.magnitude, k) : u256(x.magnitude);
            u128 den = y.magnitude;
            if (k < 0) {
                U256 big = scale_up(y.magnitude, -k);
                if (!u256_fits_128(big) || (big.lo >> 126) != 0) {
                    q = U256{0, 0};
                    r = 0;
                    den = 1;
                    break;
                }
                den = big.lo;
            }
            q = u256_divmod(num, den, &r);
            // Too many digits: recompute at the smaller scale, so that the
            // quotient is rounded once.
            int excess = u256_digits(q) - NUMERIC_MAX_DIGITS;
            if (excess > 0 && s > 0) {
                s -= excess < s ? excess : s;
                continue;
            }
            if (r >= den - r) q = u256_add(q, u256(1));
            break;
        }
        if (!fit_decimal(q, s, x.negative != y.negative, 0, &result)) out_of_range(ctx);
        break;
    }
    default: evaluate_error(ctx, Condition::general, "unknown numeric operator");
    }
    return numeric_result(ctx, result);
}

int numeric_compare_values(EvalContext *ctx, const Value *a, const Value *b) {
    if (!is_numeric_kind(a->type) || !is_numeric_kind(b->type)) evaluate_error(ctx, Condition::numeric_comparison);
    return compare_values(a, b);
}

Value *bigint_operation(EvalContext *ctx, const Value *a, const Value *b, int op) {
    int64_t x = 0, y = 0, r = 0;
    if (get_exact_bigint_from_value(a, &x) != 0) out_of_range(ctx);
    if (op != OP_NEGATE && get_exact_bigint_from_value(b, &y) != 0) out_of_range(ctx);
    bool overflow = false;
    switch (op) {
    case OP_PLUS: overflow = __builtin_add_overflow(x, y, &r); break;
    case OP_MINUS: overflow = __builtin_sub_overflow(x, y, &r); break;
    case OP_TIMES: overflow = __builtin_mul_overflow(x, y, &r); break;
    case OP_DIVIDE:
        if (y == 0) evaluate_error(ctx, Condition::division_by_zero);
        if (x == INT64_MIN && y == -1)
            overflow = true;
        else
            r = x / y;
        break;
    case OP_NEGATE:
        if (x == INT64_MIN)
            overflow = true;
        else
            r = -x;
        break;
    default: evaluate_error(ctx, Condition::general, "unknown integer operator");
    }
    if (overflow) out_of_range(ctx);
    Value *v = NewValue(ctx->memory, 0);
    if (!v) evaluate_error(ctx, Condition::memory);
    v->type = VT_BIGINT;
    v->data.bigint = r;
    v->length = 8;
    v->total_length = 8;
    return v;
}

int bigint_compare_values(EvalContext *ctx, const Value *a, const Value *b) {
    return numeric_compare_values(ctx, a, b);
}
