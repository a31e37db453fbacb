// The values a restriction is handed over with. A driver compares in its
// column's own kind, so a value is sent only when the column's kind holds
// it exactly, or when an exactly equivalent comparison exists (x < 2.5 on an
// INTEGER column is x <= 2); otherwise the restriction is left out and the
// WHERE check alone decides.
#include <cmath>
#include <cstring>

#include "evaluate/evaluate.h"
#include "execute/plan.h"
#include "qvsf/nodes.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

using Wide = __int128;

struct Range {
    // Both ends belong to the range. They are Wide so that a bound beyond 64 bits can be compared
    // with them before anything is narrowed.
    Wide low, high;
};

// The values a column of an integer kind holds.
Range integer_range(int32_t sql_type, int32_t is_unsigned) {
    // Only a flag of exactly 1 selects the unsigned range; any other value reads as signed. Kinds
    // without a case of their own, INTEGER among them, get the 32-bit range.
    switch (sql_type) {
    case SQL_BIT: return {0, 1};
    case SQL_TINYINT: return is_unsigned == 1 ? Range{0, 255} : Range{-128, 127};
    case SQL_SMALLINT: return is_unsigned == 1 ? Range{0, 65535} : Range{-32768, 32767};
    case SQL_BIGINT: return {INT64_MIN, INT64_MAX};
    default: return is_unsigned == 1 ? Range{0, UINT32_MAX} : Range{INT32_MIN, INT32_MAX};
    }
}

// A number's floor and whether it had a fraction, as every comparison with
// an integer reads it: a DOUBLE that prints alike with six decimals with its
// nearest integer is that integer (2.0000001 and 1.9999999 are 2, so
// x <= 1.9999999 on an INTEGER column is x <= 2). False for a value that is
// not a finite number.
bool floor_of(const Value *v, Wide *floor, bool *fraction) {
    *fraction = false;
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: *floor = v->data.integer; return true;
    case VT_BIGINT: *floor = v->data.bigint; return true;
    case VT_DOUBLE: {
        double d = v->data.dbl;
        // These values are refused before the cast to Wide, which has no defined result for a NaN
        // or an infinity. exact_integer then sends nothing.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return false;
        const double nearest = std::nearbyint(d);
        // A whole value takes its nearest integer instead of its floor, since the floor of
        // 1.9999999 would be 1. For -2.5 the nearest integer does not print alike, so the floor is
        // -3 with a fraction.
        const bool whole = six_decimal_equal(d, nearest);
        *floor = static_cast<Wide>(whole ? nearest : std::floor(d));
        *fraction = !whole;
        return true;
    }
    case VT_NUMERIC: {
        const SQL_NUMERIC_STRUCT &n = v->data.numeric;
        // The magnitude carries no sign and counts units of the last decimal place: 2.50 is 250
        // with scale 2.
        Wide m = static_cast<Wide>(numeric_magnitude(&n));
        int scale = n.scale;
        // A negative scale stands for trailing zeros, so 12 with scale -2 becomes 1200. The check
        // before each step keeps the product inside 128 bits.
        if (scale < 0) {
            for (; scale < 0; ++scale) {
                if (m > (static_cast<Wide>(1) << 100)) return false;
                m *= 10;
            }
        }
        Wide unit = 1;
        for (int i = 0; i < scale; ++i) unit *= 10;
        // Division works on the magnitude, so a negative number with a remainder has to go one
        // further down: -2.5 is 25 over 10, giving whole 2 and rest 5, hence floor -3 with a
        // fraction.
        Wide whole = m / unit, rest = m % unit;
        if (n.sign == 1) {
            *floor = whole;
        } else {
            *floor = rest ? -whole - 1 : -whole;
        }
        *fraction = rest != 0;
        return true;
    }
    default: return false;
    }
}

// Builds the bound in the width the column is compared in: 64 bits for BIGINT, 32 bits for the
// narrower kinds, BIT included. The casts do not check, so n must already lie within integer_range
// of the column. Returns null when no value can be allocated.
Value *integer_value(const ColumnInfo *column, Wide n, MemHandle *memory) {
    Value *out = NewValue(memory, 0);
    if (!out) return nullptr;
    if (column->type.concise_type == SQL_BIGINT) {
        out->type = VT_BIGINT;
        out->data.bigint = static_cast<int64_t>(n);
        out->length = 8;
    } else {
        out->type = VT_INTEGER;
        out->data.integer = static_cast<int32_t>(n);
        out->length = 4;
    }
    return out;
}

// An integer column against a number: the bound as the column holds it.
Value *exact_integer(const ColumnInfo *column, int32_t *op, const Value *v, MemHandle *memory) {
    // The operator is worked out in a local and written back only once a value exists, so a caller
    // that gets null still has its own operator.
    Wide floor = 0;
    bool fraction = false;
    if (!floor_of(v, &floor, &fraction)) return nullptr;
    Wide bound = floor;
    int32_t sent = *op;
    if (fraction) {
        // No integer lies between the floor and the fraction, so the strict and the inclusive
        // forms coincide: x < 2.5 and x <= 2.5 both become x <= 2, while x > 2.5 and x >= 2.5 both
        // become x >= 3.
        switch (*op) {
        case OP_LT:
        case OP_LE: sent = OP_LE; break;
        case OP_GT:
        case OP_GE: sent = OP_GE, bound = floor + 1; break;
        default: return nullptr; // = and <> of a fraction: nothing to send
        }
    }
    Range r = integer_range(column->type.concise_type, column->type.is_unsigned);
    // A bound the column cannot hold is not clamped: x < 300 on a signed TINYINT column is left to
    // the WHERE check, because 300 would not survive the narrowing.
    if (bound < r.low || bound > r.high) return nullptr;
    Value *out = integer_value(column, bound, memory);
    if (out) *op = sent;
    return out;
}

// Counts the characters of UTF-8 text by skipping continuation bytes (binary 10xxxxxx), so a
// two-byte letter counts once. Column sizes are compared with this count and not with the byte
// length.
size_t characters(const char *text, size_t length) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

Value *copy_as(const Value *v, MemHandle *memory) { return duplicate_value(memory, v); }

} // namespace

// Picks the conversion by the column's kind and returns a new value from `memory`, or null when
// the restriction must be left out. Null covers both an inexact value and a failed allocation.
// Only the integer kinds may change *op.
Value *exact_restriction_value(const ColumnInfo *column, int32_t *op, const Value *v, MemHandle *memory) {
    if (!v || v->type == VT_NULL || value_is_null(v)) return nullptr;
    switch (sql_to_value_type(column->type.concise_type)) {
    case VT_INTEGER:
    case VT_BIGINT: return is_number(v->type) ? exact_integer(column, op, v, memory) : nullptr;
    case VT_DOUBLE: {
        if (!is_number(v->type)) return nullptr;
        // A DOUBLE represents every integer only up to 2^53 in magnitude; 2^53 + 1 would turn into
        // its neighbour and the driver would compare with another number.
        if (v->type == VT_BIGINT && (v->data.bigint > (1LL << 53) || v->data.bigint < -(1LL << 53))) return nullptr;
        Value *out = NewValue(memory, 0);
        if (!out) return nullptr;
        out->type = VT_DOUBLE;
        out->data.dbl = get_double_from_value(v);
        out->length = 8;
        return out;
    }
    case VT_NUMERIC: {
        // A column that reports no precision is given 38 digits.
        int precision = column->type.precision > 0 ? column->type.precision : 38;
        int scale = column->type.scale;
        SQL_NUMERIC_STRUCT n{};
        if (v->type == VT_INTEGER || v->type == VT_BIT || v->type == VT_BIGINT) {
            // An integer that does not fit the column's digits makes the conversion fail, and the
            // restriction is left out instead of being sent altered.
            if (bigint_to_numeric(get_bigint_from_value(v), &n, precision, scale) != 0) return nullptr;
        } else if (v->type == VT_NUMERIC && v->data.numeric.scale <= scale) {
            n = v->data.numeric;
            if (numeric_rescale(&n, precision, scale) != 0) return nullptr;
        } else {
            // Reached by a DOUBLE, by a non-number and by a NUMERIC with more decimals than the
            // column: 1.25 against a column of scale 1 cannot be sent without rounding.
            return nullptr;
        }
        Value *out = NewValue(memory, 0);
        if (!out) return nullptr;
        out->type = VT_NUMERIC;
        out->data.numeric = n;
        out->precision = precision;
        out->scale = scale;
        out->length = sizeof(SQL_NUMERIC_STRUCT);
        return out;
    }
    case VT_CHAR: {
        if (v->type != VT_CHAR) return nullptr;
        // A column without a stated size sets no limit.
        size_t limit = column->type.column_size > 0 ? static_cast<size_t>(column->type.column_size) : SIZE_MAX;
        if (characters(v->data.text, static_cast<size_t>(v->length)) > limit) return nullptr;
        return copy_as(v, memory);
    }
    case VT_BINARY:
        if (v->type != VT_BINARY) return nullptr;
        if (column->type.octet_length > 0 && v->length > column->type.octet_length) return nullptr;
        return copy_as(v, memory);
    case VT_TIMESTAMP:
        // A DATE is widened to the column's kind by taking over its year, month and day. Any other
        // value goes on to the default case, which accepts only a value already of the column's
        // kind.
        if (v->type == VT_DATE) {
            Value *out = NewValue(memory, 0);
            if (!out) return nullptr;
            out->type = VT_TIMESTAMP;
            out->length = VALUE_TIMESTAMP_LENGTH;
            out->data.timestamp.year = v->data.date.year;
            out->data.timestamp.month = v->data.date.month;
            out->data.timestamp.day = v->data.date.day;
            return out;
        }
        [[fallthrough]];
    default: return v->type == sql_to_value_type(column->type.concise_type) ? copy_as(v, memory) : nullptr;
    }
}

// Tells whether `column = v` can be ruled out from the column's type alone, without reading a row.
// False means only that nothing is known, which is also the answer for NULL and for kinds without
// a case here.
bool never_equal(const ColumnInfo *column, const Value *v) {
    if (!column || !v || v->type == VT_NULL || value_is_null(v)) return false;
    switch (sql_to_value_type(column->type.concise_type)) {
    case VT_INTEGER:
    case VT_BIGINT: {
        if (!is_number(v->type)) return false;
        Wide floor = 0;
        bool fraction = false;
        if (!floor_of(v, &floor, &fraction)) return v->type == VT_DOUBLE; // an infinity or NaN
        const Range r = integer_range(column->type.concise_type, column->type.is_unsigned);
        // An INTEGER column cannot equal 2.5, nor a signed TINYINT column 300. The fraction is
        // judged by floor_of, so 2.0000001 counts as 2 and is not ruled out.
        return fraction || floor < r.low || floor > r.high;
    }
    case VT_CHAR: {
        const int32_t t = column->type.concise_type;
        // The size test is limited to these four character types; a LONG text column gets false.
        if (t != SQL_CHAR && t != SQL_VARCHAR && t != SQL_WCHAR && t != SQL_WVARCHAR) return false;
        if (v->type != VT_CHAR || column->type.column_size <= 0 || !v->data.text) return false;
        return characters(v->data.text, value_text_length(v)) > size_t(column->type.column_size);
    }
    default: return false;
    }
}
