// The total order of present values (compare_values). The sort-key ("dm")
// encoding orders its fields the same way; the rules are spelled out in
// support/value_ops.h.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/interval.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

// Family ranks for values that cannot be compared with each other.
enum Family {
    FAM_NUMBER,
    FAM_CHAR,
    FAM_BINARY,
    FAM_DATETIME,
    FAM_TIME,
    FAM_YM,
    FAM_DS,
    FAM_LONG_CHAR,
    FAM_LONG_BINARY,
    FAM_OTHER
};

Family family_of(int32_t type) {
    switch (type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_DOUBLE:
    case VT_NUMERIC:
    case VT_BIGINT: return FAM_NUMBER;
    case VT_CHAR: return FAM_CHAR;
    case VT_BINARY: return FAM_BINARY;
    case VT_DATE:
    case VT_TIMESTAMP: return FAM_DATETIME;
    case VT_TIME: return FAM_TIME;
    case VT_INTERVAL_YM: return FAM_YM;
    case VT_INTERVAL_DS: return FAM_DS;
    case VT_LONG_VARCHAR: return FAM_LONG_CHAR;
    case VT_LONG_VARBINARY: return FAM_LONG_BINARY;
    default: return FAM_OTHER;
    }
}

int sign_of(long double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }
template <class T> int cmp(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool exact_numeric(const Value *v, SQL_NUMERIC_STRUCT *out) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: return bigint_to_numeric(v->data.integer, out, 0, 0) == NUMERIC_OK;
    case VT_BIGINT: return bigint_to_numeric(v->data.bigint, out, 0, 0) == NUMERIC_OK;
    case VT_NUMERIC: *out = v->data.numeric; return true;
    default: return false;
    }
}

// A double against an exact number: NaN after everything; otherwise through
// the double's exact decimal expansion when it is within 38 digits.
int compare_double_exact(double d, const SQL_NUMERIC_STRUCT *exact) {
    if (std::isnan(d)) return 1;
    if (std::isinf(d)) return d < 0 ? -1 : 1;
    if (std::fabs(d) >= 1e38) return d < 0 ? -1 : 1;
    SQL_NUMERIC_STRUCT as_numeric;
    // 38 significant digits hold every double below 1e38 to well past its precision.
    char text[128];
    format_double_fixed(d, 40, text, sizeof text);
    int int_digits = std::fabs(d) < 1 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(d)))) + 1;
    int scale = 38 - int_digits;
    if (string_to_numeric(text, &as_numeric, 0, scale) != NUMERIC_OK) return sign_of(d);
    if (numeric_magnitude(&as_numeric) == 0 && d != 0) {
        // Below 10^-38: smaller in magnitude than any non-zero exact value.
        if (numeric_magnitude(exact) == 0) return sign_of(d);
        return exact->sign == 1 ? -1 : 1;
    }
    return numeric_compare(&as_numeric, exact);
}

int compare_numbers(const Value *a, const Value *b) {
    if (a->type == VT_DOUBLE && b->type == VT_DOUBLE) {
        double x = a->data.dbl, y = b->data.dbl;
        bool nx = std::isnan(x), ny = std::isnan(y);
        if (nx || ny) return nx && ny ? 0 : (nx ? 1 : -1);
        return cmp(x, y);
    }
    if ((a->type == VT_INTEGER || a->type == VT_BIT) && (b->type == VT_INTEGER || b->type == VT_BIT))
        return cmp(a->data.integer, b->data.integer);
    if (a->type == VT_BIGINT && b->type == VT_BIGINT) return cmp(a->data.bigint, b->data.bigint);
    SQL_NUMERIC_STRUCT x, y;
    if (a->type == VT_DOUBLE) return exact_numeric(b, &y) ? compare_double_exact(a->data.dbl, &y) : 0;
    if (b->type == VT_DOUBLE) return exact_numeric(a, &x) ? -compare_double_exact(b->data.dbl, &x) : 0;
    if (!exact_numeric(a, &x) || !exact_numeric(b, &y)) return 0;
    return numeric_compare(&x, &y);
}

// A DATE or TIMESTAMP as comparable fields.
struct Instant {
    int64_t year;
    unsigned month, day, hour, minute, second, fraction;
};

Instant instant_of(const Value *v) {
    if (v->type == VT_DATE) return Instant{v->data.date.year, v->data.date.month, v->data.date.day, 0, 0, 0, 0};
    const TIMESTAMP_STRUCT &t = v->data.timestamp;
    return Instant{t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
}

int compare_instants(const Instant &a, const Instant &b) {
    if (int c = cmp(a.year, b.year)) return c;
    if (int c = cmp(a.month, b.month)) return c;
    if (int c = cmp(a.day, b.day)) return c;
    if (int c = cmp(a.hour, b.hour)) return c;
    if (int c = cmp(a.minute, b.minute)) return c;
    if (int c = cmp(a.second, b.second)) return c;
    return cmp(a.fraction, b.fraction);
}

} // namespace

int compare_byte_strings(const unsigned char *a, size_t na, const unsigned char *b, size_t nb) {
    size_t n = na < nb ? na : nb;
    int c = n ? std::memcmp(a, b, n) : 0;
    if (c) return c < 0 ? -1 : 1;
    return cmp(na, nb);
}

int compare_texts(const Value *a, const Value *b) {
    return compare_byte_strings(
        reinterpret_cast<const unsigned char *>(a->data.text ? a->data.text : ""), value_text_length(a),
        reinterpret_cast<const unsigned char *>(b->data.text ? b->data.text : ""), value_text_length(b));
}

size_t value_text_length(const Value *v) {
    if (!v->data.text || v->length <= 0) return 0;
    return strnlen(v->data.text, static_cast<size_t>(v->length));
}

int compare_values(const Value *a, const Value *b) {
    Family fa = family_of(a->type), fb = family_of(b->type);
    if (fa != fb) return cmp(static_cast<int>(fa), static_cast<int>(fb));
    switch (fa) {
    case FAM_NUMBER: return compare_numbers(a, b);
    case FAM_CHAR: return compare_texts(a, b);
    case FAM_BINARY:
        return compare_byte_strings(a->data.bytes, a->data.bytes && a->length > 0 ? static_cast<size_t>(a->length) : 0,
                                    b->data.bytes, b->data.bytes && b->length > 0 ? static_cast<size_t>(b->length) : 0);
    case FAM_DATETIME: return compare_instants(instant_of(a), instant_of(b));
    case FAM_TIME: {
        const TIME_STRUCT &x = a->data.time, &y = b->data.time;
        if (int c = cmp(x.hour, y.hour)) return c;
        if (int c = cmp(x.minute, y.minute)) return c;
        return cmp(x.second, y.second);
    }
    case FAM_YM:
    case FAM_DS: return interval_compare(&a->data.interval, &b->data.interval);
    case FAM_LONG_CHAR:
    case FAM_LONG_BINARY: return 0;
    default: return cmp(a->type, b->type);
    }
}

int compare_values_alike(const Value *a, const Value *b) {
    if ((a->type == VT_DOUBLE || b->type == VT_DOUBLE) && family_of(a->type) == FAM_NUMBER &&
        family_of(b->type) == FAM_NUMBER) {
        const double x = get_double_from_value(a), y = get_double_from_value(b);
        const bool nx = std::isnan(x), ny = std::isnan(y);
        if (nx || ny) return nx && ny ? 0 : (nx ? 1 : -1);
        if (six_decimal_equal(x, y)) return 0;
        return cmp(x, y);
    }
    return compare_values(a, b);
}
