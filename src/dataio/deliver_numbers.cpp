// Integer, bit, float, double and numeric-structure targets. Integer targets
// and SQL_C_BIT take a value's whole part and test it against their range
// (22003 outside it, 01S07 when a fraction was dropped); text is read as one
// whole numeric literal or refused with 22018.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "dataio/delivery_internal.h"
#include "support/number_text.h"
#include "support/numeric.h"

namespace {

using u128 = unsigned __int128;

enum class Shape { integer, bit, real, dbl, numeric };

struct NumberTarget {
    int c_type;
    Shape shape;
    int width; // bytes written
    bool is_signed;
    u128 max_magnitude; // largest positive value
    u128 min_magnitude; // magnitude of the most negative value (0 for unsigned)
};

constexpr u128 I8 = 0x7F, I16 = 0x7FFF, I32 = 0x7FFFFFFF, I64 = 0x7FFFFFFFFFFFFFFF;

constexpr NumberTarget number_targets[] = {
    {SQL_C_LONG, Shape::integer, 4, true, I32, I32 + 1},
    {SQL_C_SLONG, Shape::integer, 4, true, I32, I32 + 1},
    {SQL_C_ULONG, Shape::integer, 4, false, 2 * I32 + 1, 0},
    {SQL_C_SHORT, Shape::integer, 2, true, I16, I16 + 1},
    {SQL_C_SSHORT, Shape::integer, 2, true, I16, I16 + 1},
    {SQL_C_USHORT, Shape::integer, 2, false, 2 * I16 + 1, 0},
    {SQL_C_TINYINT, Shape::integer, 1, true, I8, I8 + 1},
    {SQL_C_STINYINT, Shape::integer, 1, true, I8, I8 + 1},
    {SQL_C_UTINYINT, Shape::integer, 1, false, 2 * I8 + 1, 0},
    {SQL_C_SBIGINT, Shape::integer, 8, true, I64, I64 + 1},
    {SQL_BIGINT, Shape::integer, 8, true, I64, I64 + 1},
    {SQL_C_UBIGINT, Shape::integer, 8, false, 2 * I64 + 1, 0},
    {SQL_C_BIT, Shape::bit, 1, false, 1, 0},
    {SQL_C_FLOAT, Shape::real, 4, true, 0, 0},
    {SQL_C_DOUBLE, Shape::dbl, 8, true, 0, 0},
    {SQL_C_NUMERIC, Shape::numeric, static_cast<int>(sizeof(SQL_NUMERIC_STRUCT)), true, 0, 0},
};

const NumberTarget *target_of(int c_type) {
    for (const NumberTarget &row : number_targets)
        if (row.c_type == c_type) return &row;
    return nullptr;
}

u128 pow10(int k) {
    u128 r = 1;
    while (k-- > 0) r *= 10;
    return r;
}

bool single_field(const SQL_INTERVAL_STRUCT &i, u128 *field, bool *fraction) {
    *fraction = false;
    switch (i.interval_type) {
    case SQL_IS_YEAR: *field = i.intval.year_month.year; return true;
    case SQL_IS_MONTH: *field = i.intval.year_month.month; return true;
    case SQL_IS_DAY: *field = i.intval.day_second.day; return true;
    case SQL_IS_HOUR: *field = i.intval.day_second.hour; return true;
    case SQL_IS_MINUTE: *field = i.intval.day_second.minute; return true;
    case SQL_IS_SECOND:
        *field = i.intval.day_second.second;
        *fraction = i.intval.day_second.fraction != 0;
        return true;
    default: return false;
    }
}

bool whole_of_text(const Value *v, WholeNumber *out, Condition *why) {
    const char *text = v->data.text ? v->data.text : "";
    size_t length = v->data.text && v->length > 0 ? static_cast<size_t>(v->length) : 0;
    NumberText number;
    if (read_number_text(text, length, &number) != NUMBER_TEXT_OK) {
        *why = Condition::invalid_character;
        return false;
    }
    int answer;
    out->negative = number.negative;
    if (number.negative) {
        int64_t i = 0;
        answer = number_text_to_int64(number, &i);
        out->magnitude = static_cast<u128>(-(static_cast<__int128>(i)));
    } else {
        uint64_t u = 0;
        answer = number_text_to_uint64(number, &u);
        out->magnitude = u;
    }
    if (answer == NUMBER_TEXT_OUT_OF_RANGE) {
        *why = Condition::out_of_range;
        return false;
    }
    out->fraction = answer == NUMBER_TEXT_FRACTION;
    return true;
}

// Writes a value of the target's width; integer targets take it as the
// two's-complement low bytes of the signed whole number.
void write_integer(const DeliveryTarget &t, const NumberTarget &target, const WholeNumber &w) {
    uint64_t bits = static_cast<uint64_t>(w.magnitude);
    if (w.negative) bits = 0 - bits;
    put_length(t, target.width);
    if (!t.data) return;
    switch (target.width) {
    case 1: {
        auto b = static_cast<uint8_t>(bits);
        std::memcpy(t.data, &b, 1);
        break;
    }
    case 2: {
        auto b = static_cast<uint16_t>(bits);
        std::memcpy(t.data, &b, 2);
        break;
    }
    case 4: {
        auto b = static_cast<uint32_t>(bits);
        std::memcpy(t.data, &b, 4);
        break;
    }
    default: std::memcpy(t.data, &bits, 8); break;
    }
}

SQLRETURN deliver_integer(StmtHandle *stmt, const DeliveryTarget &t, const NumberTarget &target, const Value *v) {
    WholeNumber w;
    Condition why;
    if (!whole_number_of(v, &w, &why)) return post_condition(stmt->diag, why);
    // SQL_C_BIT refuses everything below 0; the other targets deliver -0.5 as 0.
    if (target.shape == Shape::bit && w.negative && w.fraction)
        return post_condition(stmt->diag, Condition::out_of_range);
    w.negative = w.negative && w.magnitude > 0;
    if (w.magnitude > (w.negative ? target.min_magnitude : target.max_magnitude))
        return post_condition(stmt->diag, Condition::out_of_range);
    write_integer(t, target, w);
    return w.fraction ? post_condition(stmt->diag, Condition::fractional_truncation) : SQL_SUCCESS;
}

// A double of any numeric kind, or why there is none.
bool double_of(const Value *v, double *out, Condition *why) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: *out = v->data.integer; return true;
    case VT_BIGINT: *out = static_cast<double>(v->data.bigint); return true;
    case VT_DOUBLE: *out = v->data.dbl; return true;
    case VT_NUMERIC: *out = numeric_to_double(&v->data.numeric); return true;
    case VT_CHAR: {
        size_t length = v->data.text && v->length > 0 ? static_cast<size_t>(v->length) : 0;
        int answer = text_to_double(v->data.text ? v->data.text : "", length, out);
        if (answer == NUMBER_TEXT_OK) return true;
        *why = answer == NUMBER_TEXT_OUT_OF_RANGE ? Condition::out_of_range : Condition::invalid_character;
        return false;
    }
    default: *why = Condition::restricted_type; return false;
    }
}

SQLRETURN deliver_floating(StmtHandle *stmt, const DeliveryTarget &t, const NumberTarget &target, const Value *v) {
    double d = 0;
    Condition why;
    if (!double_of(v, &d, &why)) return post_condition(stmt->diag, why);
    put_length(t, target.width);
    if (target.shape == Shape::real) {
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return post_condition(stmt->diag, Condition::out_of_range);
        float f = static_cast<float>(d);
        if (t.data) std::memcpy(t.data, &f, sizeof f);
    } else if (t.data) {
        std::memcpy(t.data, &d, sizeof d);
    }
    return SQL_SUCCESS;
}

SQLRETURN deliver_numeric(StmtHandle *stmt, const DeliveryTarget &t, const Value *v) {
    SQL_NUMERIC_STRUCT n;
    bool fraction = false;
    int answer = NUMERIC_OK;
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: answer = bigint_to_numeric(v->data.integer, &n, t.precision, t.scale); break;
    case VT_BIGINT: answer = bigint_to_numeric(v->data.bigint, &n, t.precision, t.scale); break;
    case VT_DOUBLE:
        answer = double_to_numeric(v->data.dbl, &n, t.precision, t.scale);
        fraction = answer == NUMERIC_OK && numeric_to_double(&n) != v->data.dbl;
        break;
    case VT_NUMERIC: n = v->data.numeric; break;
    case VT_CHAR: {
        size_t length = v->data.text && v->length > 0 ? static_cast<size_t>(v->length) : 0;
        int read = text_to_exact_numeric(v->data.text ? v->data.text : "", length, &n);
        if (read == NUMBER_TEXT_NOT_A_NUMBER) return post_condition(stmt->diag, Condition::invalid_character);
        if (read == NUMBER_TEXT_OUT_OF_RANGE) return post_condition(stmt->diag, Condition::out_of_range);
        fraction = read == NUMBER_TEXT_FRACTION;
        break;
    }
    default: {
        if (!is_interval(v->type)) return post_condition(stmt->diag, Condition::restricted_type);
        WholeNumber w;
        Condition why;
        if (!whole_number_of(v, &w, &why)) return post_condition(stmt->diag, why);
        int64_t field = static_cast<int64_t>(w.magnitude);
        answer = bigint_to_numeric(w.negative ? -field : field, &n, t.precision, t.scale);
        fraction = w.fraction;
        break;
    }
    }
    if (answer != NUMERIC_OK) return post_condition(stmt->diag, Condition::out_of_range);
    put_length(t, sizeof n);
    if (t.data) std::memcpy(t.data, &n, sizeof n);
    return fraction ? post_condition(stmt->diag, Condition::fractional_truncation) : SQL_SUCCESS;
}

} // namespace

bool whole_number_of(const Value *v, WholeNumber *out, Condition *why) {
    *out = WholeNumber{};
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_BIGINT: {
        int64_t x = v->type == VT_BIGINT ? v->data.bigint : v->data.integer;
        out->negative = x < 0;
        out->magnitude = x < 0 ? static_cast<u128>(-static_cast<__int128>(x)) : static_cast<u128>(x);
        return true;
    }
    case VT_DOUBLE: {
        double d = v->data.dbl;
        if (!std::isfinite(d) || std::fabs(d) >= 0x1p127) {
            *why = Condition::out_of_range;
            return false;
        }
        double whole = std::trunc(d);
        out->negative = std::signbit(d);
        out->magnitude = static_cast<u128>(std::fabs(whole));
        out->fraction = whole != d;
        return true;
    }
    case VT_NUMERIC: {
        const SQL_NUMERIC_STRUCT &n = v->data.numeric;
        u128 m = numeric_magnitude(&n);
        int scale = static_cast<signed char>(n.scale);
        if (scale > 0) {
            u128 unit = scale > 38 ? 0 : pow10(scale);
            out->fraction = unit ? m % unit != 0 : m != 0;
            m = unit ? m / unit : 0;
        } else {
            for (int k = scale; k < 0; ++k) {
                if (m > (~static_cast<u128>(0)) / 10) {
                    *why = Condition::out_of_range;
                    return false;
                }
                m *= 10;
            }
        }
        out->negative = n.sign == 0 && (m != 0 || out->fraction);
        out->magnitude = m;
        return true;
    }
    case VT_CHAR: return whole_of_text(v, out, why);
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS:
        // Only a single-field interval is a number; one of more fields is
        // no number at all, not one out of range.
        if (!single_field(v->data.interval, &out->magnitude, &out->fraction)) {
            *why = Condition::restricted_type;
            return false;
        }
        out->negative = v->data.interval.interval_sign == SQL_TRUE && (out->magnitude || out->fraction);
        return true;
    default: *why = Condition::restricted_type; return false;
    }
}

SQLRETURN deliver_number(StmtHandle *stmt, const DeliveryTarget &t, const Value *v) {
    // The common cells, an INTEGER into a 32-bit integer and a DOUBLE into a
    // double, are the value's own bytes: no range to test, nothing to round.
    if (v->type == VT_INTEGER && (t.c_type == SQL_C_LONG || t.c_type == SQL_C_SLONG)) {
        put_length(t, 4);
        if (t.data) std::memcpy(t.data, &v->data.integer, 4);
        return SQL_SUCCESS;
    }
    if (v->type == VT_DOUBLE && t.c_type == SQL_C_DOUBLE) {
        put_length(t, 8);
        if (t.data) std::memcpy(t.data, &v->data.dbl, 8);
        return SQL_SUCCESS;
    }
    const NumberTarget *target = target_of(t.c_type);
    if (!target) return post_condition(stmt->diag, Condition::restricted_type);
    // Intervals convert only to exact numbers.
    if (is_interval(v->type) && target->shape != Shape::integer && target->shape != Shape::numeric)
        return post_condition(stmt->diag, Condition::restricted_type);
    switch (target->shape) {
    case Shape::integer:
    case Shape::bit: return deliver_integer(stmt, t, *target, v);
    case Shape::real:
    case Shape::dbl: return deliver_floating(stmt, t, *target, v);
    case Shape::numeric: return deliver_numeric(stmt, t, v);
    }
    return post_condition(stmt->diag, Condition::restricted_type);
}
