// 256-bit unsigned arithmetic for the exact NUMERIC operations (products and
// aligned operands of two 38-digit numbers need up to 77 digits). Internal to
// the support layer's numeric and interval code.
#pragma once
#include <cstdint>

using u128 = unsigned __int128;

struct U256 {
    u128 hi;
    u128 lo;
};

inline U256 u256(u128 v) { return U256{0, v}; }
inline bool u256_fits_128(const U256 &v) { return v.hi == 0; }
inline int u256_cmp(const U256 &a, const U256 &b) {
    if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
    return 0;
}
inline U256 u256_add(const U256 &a, const U256 &b) {
    U256 r{a.hi + b.hi, a.lo + b.lo};
    if (r.lo < a.lo) r.hi += 1;
    return r;
}
// a - b with a >= b.
inline U256 u256_sub(const U256 &a, const U256 &b) {
    U256 r{a.hi - b.hi, a.lo - b.lo};
    if (a.lo < b.lo) r.hi -= 1;
    return r;
}
// Full product of two 128-bit numbers.
inline U256 u256_mul(u128 a, u128 b) {
    const u128 mask = ~static_cast<uint64_t>(0);
    u128 a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
    u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    u128 mid = (p00 >> 64) + (p01 & mask) + (p10 & mask);
    U256 r;
    r.lo = (p00 & mask) | (mid << 64);
    r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    return r;
}
// Product of a 256-bit number with a 128-bit one, when the true product fits
// 256 bits (the callers keep their operands below 10^77).
inline U256 u256_mul_128(const U256 &a, u128 b) {
    U256 low = u256_mul(a.lo, b);
    U256 high = u256_mul(a.hi, b);
    return U256{low.hi + high.lo, low.lo};
}
// Quotient and remainder by a divisor below 2^127 (every divisor here is at
// most 10^38).
inline U256 u256_divmod(const U256 &a, u128 d, u128 *remainder) {
    U256 q{0, 0};
    u128 r = 0;
    for (int bit = 255; bit >= 0; --bit) {
        u128 next = bit >= 128 ? (a.hi >> (bit - 128)) & 1 : (a.lo >> bit) & 1;
        r = (r << 1) | next;
        if (r >= d) {
            r -= d;
            if (bit >= 128)
                q.hi |= static_cast<u128>(1) << (bit - 128);
            else
                q.lo |= static_cast<u128>(1) << bit;
        }
    }
    if (remainder) *remainder = r;
    return q;
}
// 10^n for n in 0..38.
inline u128 pow10_128(int n) {
    u128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}
// Decimal digits of a 256-bit number (1 for 0).
inline int u256_digits(U256 v) {
    int n = 1;
    const u128 ten38 = pow10_128(38);
    while (!u256_fits_128(v)) {
        v = u256_divmod(v, ten38, nullptr);
        n += 38;
    }
    for (u128 x = v.lo; x >= 10; x /= 10) ++n;
    return n;
}
