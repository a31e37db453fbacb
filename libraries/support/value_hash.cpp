// The hash entries of values (support/value_hash.h): numbers by the value
// the comparison reads, texts and bytes by their bytes, instants and times
// by their fields, each tagged with its family.
#include "support/value_hash.h"

#include <cmath>
#include <cstring>

#include "support/interval.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

// Families of equality_key: values of different families never share an entry.
enum Family : int32_t {
    FAMILY_NONE,
    FAMILY_NUMBER,
    FAMILY_TEXT,
    FAMILY_BYTES,
    FAMILY_INSTANT,
    FAMILY_TIME,
    FAMILY_INTERVAL, // alike_key only, as the ones below
    FAMILY_NULL,
    FAMILY_NAN,
    FAMILY_KIND,
};

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

uint64_t bytes_hash(uint64_t seed, const unsigned char *p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return mix(h ^ n);
}

uint64_t tagged(int32_t family, uint64_t bits) { return mix(bits ^ (uint64_t(family) << 56) ^ 0x9e3779b97f4a7c15ULL); }

// Integers of this magnitude or more are placed by their sign alone: a
// DOUBLE holds no fraction there and meets BIGINT values through rounding.
constexpr double LARGE = 9007199254740992.0; // 2^53

uint64_t integer_entry(int64_t i) { return tagged(FAMILY_NUMBER, uint64_t(i)); }
uint64_t large_entry(bool negative) {
    return tagged(FAMILY_NUMBER, negative ? 0x8000000000000001ULL : 0x7ffffffffffffffeULL);
}

// A number that = reads as the double d (a DOUBLE met by another number is
// equal to it when both print alike with six decimals): its six-decimal
// text as = reads it, and an integral text placed as that integer, where
// exact numbers of the same value are.
uint64_t double_entry(double d) {
    if (std::fabs(d) >= LARGE) return large_entry(d < 0);
    if (d == std::floor(d)) return integer_entry(int64_t(d));
    char text[400];
    six_decimal_text(d, text);
    const char *t = text;
    const size_t length = std::strlen(text);
    const char *point = std::strchr(text, '.');
    if (point && std::strspn(point + 1, "0") == std::strlen(point + 1)) {
        int64_t whole = 0;
        bool negative = *t == '-';
        for (const char *c = negative ? t + 1 : t; c < point; ++c) whole = whole * 10 + (*c - '0');
        return integer_entry(negative ? -whole : whole);
    }
    return bytes_hash(FAMILY_NUMBER, reinterpret_cast<const unsigned char *>(t), length);
}

bool integral_numeric(const SQL_NUMERIC_STRUCT &n) {
    const int scale = static_cast<signed char>(n.scale);
    if (scale <= 0) return true;
    unsigned __int128 m = numeric_magnitude(&n), p = 1;
    for (int k = 0; k < scale && k < 38; ++k) p *= 10;
    return m % p == 0;
}

bool letter_or_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A record Id's 15 leading characters place both its forms: a text of 15
// or 18 letters and digits is placed by its first 15.
size_t text_placed_length(const unsigned char *p, size_t n) {
    if (n != 15 && n != 18) return n;
    for (size_t i = 0; i < n; ++i)
        if (!letter_or_digit(p[i])) return n;
    return 15;
}

} // namespace

int32_t equality_family(int32_t type) {
    switch (type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_DOUBLE:
    case VT_NUMERIC:
    case VT_BIGINT: return FAMILY_NUMBER;
    case VT_CHAR: return FAMILY_TEXT;
    case VT_BINARY: return FAMILY_BYTES;
    case VT_DATE:
    case VT_TIMESTAMP: return FAMILY_INSTANT;
    case VT_TIME: return FAMILY_TIME;
    default: return FAMILY_NONE;
    }
}

EqualityKey equality_key(const Value *v, uint64_t *key) {
    if (!v || value_is_null(v) || v->type == VT_NULL) return EqualityKey::none;
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: *key = integer_entry(v->data.integer); return EqualityKey::made;
    case VT_BIGINT:
        *key = std::fabs(double(v->data.bigint)) >= LARGE ? large_entry(v->data.bigint < 0)
                                                          : integer_entry(v->data.bigint);
        return EqualityKey::made;
    case VT_DOUBLE:
        if (std::isnan(v->data.dbl)) return EqualityKey::none;
        *key = double_entry(v->data.dbl);
        return EqualityKey::made;
    case VT_NUMERIC: {
        // Exact numbers meet exactly, and a DOUBLE as the double they read
        // as: an integral value below 2^53 reads as itself.
        const double d = get_double_from_value(v);
        if (integral_numeric(v->data.numeric) && std::fabs(d) < LARGE) {
            int64_t i = 0;
            if (get_exact_bigint_from_value(v, &i) == 0) {
                *key = integer_entry(i);
                return EqualityKey::made;
            }
        }
        *key = double_entry(d);
        return EqualityKey::made;
    }
    case VT_CHAR: {
        const auto *p = reinterpret_cast<const unsigned char *>(v->data.text ? v->data.text : "");
        *key = bytes_hash(FAMILY_TEXT, p, text_placed_length(p, value_text_length(v)));
        return EqualityKey::made;
    }
    case VT_BINARY:
        *key = bytes_hash(FAMILY_BYTES, v->data.bytes, v->data.bytes && v->length > 0 ? size_t(v->length) : 0);
        return EqualityKey::made;
    case VT_DATE:
    case VT_TIMESTAMP: {
        TIMESTAMP_STRUCT t{};
        if (v->type == VT_DATE) {
            t.year = v->data.date.year, t.month = v->data.date.month, t.day = v->data.date.day;
        } else {
            t = v->data.timestamp;
        }
        const uint64_t day = (uint64_t(uint16_t(t.year)) << 16) | (uint64_t(t.month) << 8) | t.day;
        const uint64_t time =
            (uint64_t(t.hour) << 48) ^ (uint64_t(t.minute) << 40) ^ (uint64_t(t.second) << 32) ^ uint64_t(t.fraction);
        *key = tagged(FAMILY_INSTANT, mix(day) ^ time);
        return EqualityKey::made;
    }
    case VT_TIME:
        *key = tagged(FAMILY_TIME,
                      (uint64_t(v->data.time.hour) << 16) | (uint64_t(v->data.time.minute) << 8) | v->data.time.second);
        return EqualityKey::made;
    default: return EqualityKey::any;
    }
}

uint64_t alike_key(const Value *v) {
    if (!v || value_is_null(v) || v->type == VT_NULL) return tagged(FAMILY_NULL, 0);
    if (v->type == VT_INTERVAL_YM || v->type == VT_INTERVAL_DS) {
        const __int128 base = interval_base_value(&v->data.interval);
        const bool year_month = interval_is_year_month(v->data.interval.interval_type);
        return tagged(FAMILY_INTERVAL, mix(uint64_t(base) ^ mix(uint64_t(base >> 64) ^ year_month)));
    }
    uint64_t key = 0;
    switch (equality_key(v, &key)) {
    case EqualityKey::made: return key;
    case EqualityKey::none: return tagged(FAMILY_NAN, 0); // a present value = places nowhere is a NaN
    case EqualityKey::any: break;
    }
    return tagged(FAMILY_KIND, uint64_t(uint32_t(v->type)));
}

bool alike_integer(const Value *v, int64_t *integer) {
    if (!v || value_is_null(v)) return false;
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: *integer = v->data.integer; return true;
    case VT_BIGINT:
        if (std::fabs(double(v->data.bigint)) >= LARGE) return false;
        *integer = v->data.bigint;
        return true;
    case VT_DOUBLE: {
        // A double that prints as an integer with six decimals is alike with it.
        const double d = v->data.dbl, whole = std::nearbyint(d);
        if (!(std::fabs(d) < LARGE) || (d != whole && !six_decimal_equal(d, whole))) return false;
        *integer = int64_t(whole);
        return true;
    }
    case VT_NUMERIC:
        return integral_numeric(v->data.numeric) && std::fabs(get_double_from_value(v)) < LARGE &&
               get_exact_bigint_from_value(v, integer) == 0;
    default: return false;
    }
}

uint64_t alike_key_near(const Value *v) {
    int64_t i = 0;
    if (!alike_integer(v, &i)) return alike_key(v);
    return (mix(uint64_t(i) >> 3) << 3) | (uint64_t(i) & 7);
}

uint64_t hash_combine(uint64_t h, uint64_t key) { return mix(h ^ (key + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2))); }
