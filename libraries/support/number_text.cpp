// Numbers as text: the shortest round-trip writers of doubles and floats
// (over std::to_chars), the fixed-decimals writer, the strict reader of
// numeric literals and the reader of a leading integer, all independent of
// the C locale. The strict reader keeps a literal's significant digits and
// exponent once, so each number kind is made from it exactly.
#include "support/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "support/hot_path.h"
#include "support/numeric.h"

namespace {

using u128 = unsigned __int128;

constexpr int64_t EXPONENT_LIMIT = 1000000000; // beyond any number kind; keeps sums in range

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int put(char *out, size_t size, const char *text, size_t n) {
    if (!out || n + 1 > size) {
        if (out && size) out[0] = '\0';
        return -1;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

u128 pow10(int k) {
    u128 r = 1;
    while (k-- > 0) r *= 10;
    return r;
}

// The integer part of a literal's magnitude, truncated toward zero. False
// when it has more than 20 digits (beyond every 64-bit type); *fraction says
// whether non-zero digits were dropped.
bool integer_part(const NumberText &n, u128 *magnitude, bool *fraction) {
    *fraction = n.dropped_nonzero;
    *magnitude = 0;
    if (n.digit_count == 0) return true;
    int64_t integer_digits = n.digit_count + n.exponent;
    if (integer_digits > 20) return false;
    if (integer_digits <= 0) {
        *fraction = true;
        return true;
    }
    int keep = static_cast<int>(integer_digits < n.digit_count ? integer_digits : n.digit_count);
    u128 m = 0;
    for (int i = 0; i < keep; ++i) m = m * 10 + n.digits[i];
    if (n.exponent > 0) m *= pow10(static_cast<int>(n.exponent));
    // Trailing zeros are stripped, so any digit left over is a non-zero fraction.
    if (keep < n.digit_count) *fraction = true;
    *magnitude = m;
    return true;
}

int answer(bool fraction) { return fraction ? NUMBER_TEXT_FRACTION : NUMBER_TEXT_OK; }

// One literal being read: its text up to `end`, the place read next, and what
// its characters say so far.
struct LiteralReader {
    LiteralReader(const char *literal_text, size_t literal_end) : text(literal_text), end(literal_end) {}
    const char *text;
    size_t i = 0;
    size_t end;
    NumberText n;
    int64_t exponent = 0; // of the digits kept, before the written exponent
    int64_t fraction_digits = 0;
    int64_t written_exponent = 0;
    bool has_exponent = false;
    bool point = false;
    bool started = false; // a non-zero digit was read
};

void trim_blanks(LiteralReader &r) {
    while (r.i < r.end && is_blank(r.text[r.i])) ++r.i;
    while (r.end > r.i && is_blank(r.text[r.end - 1])) --r.end;
}

// A leading sign: a '+' is left out of the literal, a '-' stays its first
// character.
void read_sign(LiteralReader &r) {
    if (r.i < r.end && (r.text[r.i] == '+' || r.text[r.i] == '-')) {
        r.n.negative = r.text[r.i] == '-';
        if (r.text[r.i] == '+') ++r.i;
    }
    r.n.literal = r.text + r.i;
    if (r.n.negative) ++r.i;
}

// One digit of the significand: leading zeros only move the exponent, and
// digits past MAX_DIGITS only scale the kept ones and say whether a non-zero
// one was dropped.
void take_digit(LiteralReader &r, int digit) {
    if (r.point) ++r.fraction_digits;
    if (!r.started && digit == 0) {
        if (r.point) --r.exponent;
        return;
    }
    r.started = true;
    if (r.n.digit_count < NumberText::MAX_DIGITS) {
        r.n.digits[r.n.digit_count++] = static_cast<unsigned char>(digit);
        if (r.point) --r.exponent;
    } else {
        if (!r.point) ++r.exponent;
        if (digit) r.n.dropped_nonzero = true;
    }
}

// The significand's digits and its one point; false where it has no digit.
bool read_significand(LiteralReader &r) {
    bool any_digit = false;
    for (; r.i < r.end; ++r.i) {
        const char c = r.text[r.i];
        if (is_digit(c)) {
            any_digit = true;
            take_digit(r, c - '0');
        } else if (c == '.' && !r.point) {
            r.point = true;
        } else {
            break;
        }
    }
    return any_digit;
}

// A written exponent (e or E, a sign, digits; its size capped at
// EXPONENT_LIMIT); false where its digits are missing. No exponent is no
// change.
bool read_written_exponent(LiteralReader &r) {
    if (r.i >= r.end || (r.text[r.i] != 'e' && r.text[r.i] != 'E')) return true;
    r.has_exponent = true;
    ++r.i;
    bool negative = false;
    if (r.i < r.end && (r.text[r.i] == '+' || r.text[r.i] == '-')) negative = r.text[r.i++] == '-';
    if (r.i >= r.end || !is_digit(r.text[r.i])) return false;
    int64_t e = 0;
    for (; r.i < r.end && is_digit(r.text[r.i]); ++r.i)
        if (e < EXPONENT_LIMIT) e = e * 10 + (r.text[r.i] - '0');
    r.written_exponent = negative ? -e : e;
    return true;
}

// The literal read whole: its length, its digits without trailing zeros, its
// exponent and its scale.
void settle_literal(LiteralReader &r) {
    NumberText &n = r.n;
    n.literal_length = static_cast<size_t>(r.text + r.end - n.literal);
    n.integer_form = !r.point && !r.has_exponent;
    int64_t exponent = r.exponent + r.written_exponent;
    while (n.digit_count > 0 && n.digits[n.digit_count - 1] == 0) {
        --n.digit_count;
        ++exponent;
    }
    n.exponent = n.digit_count == 0 ? 0 : exponent;
    const int64_t scale = r.fraction_digits - r.written_exponent;
    n.scale = scale < 0 ? 0 : scale;
}

// The powers of ten a double holds exactly, for the scaled candidates below.
constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr double SHORT_LIMIT = 1125899906842624.0; // 2^50

// The decimal exponents the shortest style writes positionally; outside
// them it writes the exponent form, so that no text exceeds
// DOUBLE_TEXT_WIDTH: -0.000012345678901234567 and -12345678901234567000 at
// the edges, -1.2345678901234567e-308 beyond.
constexpr int POSITIONAL_LOWEST = -5;
constexpr int POSITIONAL_HIGHEST = 20;

bool positional_exponent(int exponent) { return exponent >= POSITIONAL_LOWEST && exponent <= POSITIONAL_HIGHEST; }

// Significant digits and a decimal exponent (d.ddd x 10^exponent) written
// positionally into `text`, with a '-' first when `negative`: zeros fill out
// a whole number, and a number below 1 starts "0.". Answers the length.
int write_positional(bool negative, const char *digits, int count, int exponent, char *text) {
    char *at = text;
    if (negative) *at++ = '-';
    if (exponent < 0) {
        *at++ = '0';
        *at++ = '.';
        std::memset(at, '0', size_t(-exponent - 1));
        at += -exponent - 1;
        std::memcpy(at, digits, size_t(count));
        at += count;
    } else if (count <= exponent + 1) {
        std::memcpy(at, digits, size_t(count));
        at += count;
        std::memset(at, '0', size_t(exponent + 1 - count));
        at += exponent + 1 - count;
    } else {
        std::memcpy(at, digits, size_t(exponent + 1));
        at += exponent + 1;
        *at++ = '.';
        std::memcpy(at, digits + exponent + 1, size_t(count - exponent - 1));
        at += count - exponent - 1;
    }
    return static_cast<int>(at - text);
}

// The shortest style's text of a finite value through the exponent form of
// to_chars (d.ddde+XX, the shortest round-trip digits): kept as it is
// outside the positional exponents, rewritten positionally inside them.
// `T` is double or float. Answers the length, or -1.
template <class T> int shortest_text(T value, char *text, size_t size) {
    char scientific[48];
    std::to_chars_result r =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    if (r.ec != std::errc()) return -1;
    const char *e = static_cast<const char *>(std::memchr(scientific, 'e', size_t(r.ptr - scientific)));
    if (!e) return -1;
    const bool negative = scientific[0] == '-';
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    if (!positional_exponent(exponent)) {
        if (size_t(r.ptr - scientific) > size) return -1;
        std::memcpy(text, scientific, size_t(r.ptr - scientific));
        return static_cast<int>(r.ptr - scientific);
    }
    char digits[24];
    int count = 0;
    for (const char *c = scientific + (negative ? 1 : 0); c < e; ++c)
        if (*c != '.') digits[count++] = *c;
    return write_positional(negative, digits, count, exponent, text);
}

// Most doubles met in data are decimals of a few fraction digits (amounts,
// quarters, whole numbers), whose shortest round-trip text is found without
// the general algorithm: with k fraction digits, the only candidate is the
// integer nearest |d| x 10^k (below 2^50 the scaled value is within 2^-4 of
// it), and the first k whose candidate divided back gives |d| has the fewest
// digits. Its last digit is then not 0 (a k whose candidate ends in 0 would
// have let k - 1 through first), so the candidate's digits are the text's
// significant digits as they stand.
struct ShortDecimal {
    uint64_t whole;
    int fraction; // -1: no such decimal
};

QVSF_HOT ShortDecimal short_decimal_of(double magnitude) {
    if (!(magnitude < SHORT_LIMIT)) return {0, -1};
    for (int k = 0; k < static_cast<int>(sizeof POW10 / sizeof POW10[0]); ++k) {
        const double scaled = magnitude * POW10[k];
        if (scaled >= SHORT_LIMIT) return {0, -1};
        const uint64_t candidate = static_cast<uint64_t>(scaled + 0.5);
        if (static_cast<double>(candidate) / POW10[k] == magnitude) return {candidate, k};
    }
    return {0, -1};
}

// The longest text short_decimal writes: a sign, "0.", fourteen zeros and
// sixteen digits.
constexpr size_t SHORT_DECIMAL_ROOM = 34;

// Writes `d` positionally into `text` (SHORT_DECIMAL_ROOM bytes at least,
// no terminator) when it is such a decimal, and answers the length; answers
// 0 when it is none, or when `shortest` and its decimal exponent is below
// the positional ones (then the exponent form is written by shortest_text;
// every such decimal is below 10^16, so never above them).
QVSF_HOT int short_decimal(double d, char *text, bool shortest) {
    const ShortDecimal s = short_decimal_of(std::fabs(d));
    if (s.fraction < 0) return 0;
    char *at = text;
    if (std::signbit(d)) *at++ = '-';
    if (s.whole == 0) {
        *at++ = '0';
        return static_cast<int>(at - text);
    }
    char digits[24];
    // The digits in 32 bits where they fit, the common case and the cheaper.
    const char *end = s.whole <= UINT32_MAX
                          ? std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(s.whole)).ptr
                          : std::to_chars(digits, digits + sizeof digits, s.whole).ptr;
    const int length = static_cast<int>(end - digits);
    const int exponent = length - 1 - s.fraction;
    if (shortest && exponent < POSITIONAL_LOWEST) return 0;
    const int whole_digits = length - s.fraction; // digits before the point; 0 or less below 1
    if (whole_digits <= 0) {
        *at++ = '0';
        *at++ = '.';
        for (int k = whole_digits; k < 0; ++k) *at++ = '0';
        for (int k = 0; k < length; ++k) *at++ = digits[k];
    } else {
        for (int k = 0; k < whole_digits; ++k) *at++ = digits[k];
        if (s.fraction > 0) {
            *at++ = '.';
            for (int k = whole_digits; k < length; ++k) *at++ = digits[k];
        }
    }
    return static_cast<int>(at - text);
}

} // namespace

QVSF_HOT int format_double(double d, char *out, size_t size, NumberStyle style) {
    if (std::isnan(d)) return put(out, size, "NaN", 3);
    if (std::isinf(d)) return d < 0 ? put(out, size, "-Inf", 4) : put(out, size, "Inf", 3);
    // A buffer that holds any short decimal takes it in place: the common
    // delivery of a fetched double writes its text once.
    if (out && size >= SHORT_DECIMAL_ROOM + 1) {
        const int n = short_decimal(d, out, style == NumberStyle::shortest);
        if (n > 0) {
            out[n] = '\0';
            return n;
        }
    }
    char text[DOUBLE_POSITIONAL_SIZE];
    int n = short_decimal(d, text, style == NumberStyle::shortest);
    if (n == 0 && style == NumberStyle::shortest) {
        n = shortest_text(d, text, sizeof text);
    } else if (n == 0) {
        std::to_chars_result r = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed);
        n = r.ec == std::errc() ? static_cast<int>(r.ptr - text) : -1;
    }
    if (n < 0) {
        put(out, size, "", 0);
        return -1;
    }
    return put(out, size, text, size_t(n));
}

std::string double_to_text(double d, NumberStyle style) {
    char text[DOUBLE_POSITIONAL_SIZE];
    int n = format_double(d, text, sizeof text, style);
    return n < 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

int format_float(float f, char *out, size_t size) {
    if (std::isnan(f) || std::isinf(f)) return format_double(f, out, size);
    char text[48];
    int n = shortest_text(f, text, sizeof text);
    if (n > REAL_TEXT_WIDTH) {
        std::to_chars_result r = std::to_chars(text, text + sizeof text, f, std::chars_format::scientific);
        n = static_cast<int>(r.ptr - text);
        if (n > REAL_TEXT_WIDTH) {
            // Nine digits, a sign and a two-digit exponent: eight digits fit.
            r = std::to_chars(text, text + sizeof text, f, std::chars_format::scientific, 7);
            char *e = static_cast<char *>(std::memchr(text, 'e', size_t(r.ptr - text)));
            char *cut = e;
            while (cut[-1] == '0') --cut;
            if (cut[-1] == '.') --cut;
            std::memmove(cut, e, size_t(r.ptr - e));
            n = static_cast<int>(r.ptr - text - (e - cut));
        }
    }
    if (n < 0) {
        put(out, size, "", 0);
        return -1;
    }
    return put(out, size, text, size_t(n));
}

int format_double_fixed(double d, int fraction_digits, char *out, size_t size) {
    if (std::isnan(d) || std::isinf(d)) return format_double(d, out, size);
    if (!out || size == 0) return -1;
    if (fraction_digits < 0) {
        out[0] = '\0';
        return -1;
    }
    std::to_chars_result r = std::to_chars(out, out + size - 1, d, std::chars_format::fixed, fraction_digits);
    if (r.ec != std::errc()) {
        out[0] = '\0';
        return -1;
    }
    *r.ptr = '\0';
    return static_cast<int>(r.ptr - out);
}

size_t leading_integer(const char *text, size_t length, int radix, int64_t *out) {
    *out = 0;
    if (!text || radix == 1 || radix < 0 || radix > 36) return 0;
    const size_t end = strnlen(text, length);
    size_t i = 0;
    while (i < end && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    auto digit_of = [](char c) {
        if (is_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'z') return c - 'a' + 10;
        if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
        return 99;
    };
    const bool hex_prefix =
        i + 2 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_of(text[i + 2]) < 16;
    if ((radix == 0 || radix == 16) && hex_prefix) {
        radix = 16;
        i += 2;
    } else if (radix == 0) {
        radix = i < end && text[i] == '0' ? 8 : 10;
    }
    size_t used = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    bool saturated = false;
    for (; i < end && digit_of(text[i]) < radix; ++i) {
        const uint64_t digit = uint64_t(digit_of(text[i]));
        if (!saturated && magnitude > (limit - digit) / uint64_t(radix)) saturated = true;
        if (!saturated) magnitude = magnitude * uint64_t(radix) + digit;
        used = i + 1;
    }
    if (saturated) magnitude = limit;
    if (used == 0) return 0;
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return used;
}

int64_t leading_integer(const char *text, int radix) {
    int64_t n = 0;
    if (text) leading_integer(text, SIZE_MAX, radix, &n);
    return n;
}

int read_number_text(const char *text, size_t length, NumberText *out) {
    if (!text || !out) return NUMBER_TEXT_NOT_A_NUMBER;
    LiteralReader r(text, strnlen(text, length));
    trim_blanks(r);
    read_sign(r);
    if (!read_significand(r) || !read_written_exponent(r) || r.i != r.end) return NUMBER_TEXT_NOT_A_NUMBER;
    settle_literal(r);
    *out = r.n;
    return NUMBER_TEXT_OK;
}

int number_text_to_int64(const NumberText &n, int64_t *out) {
    u128 m;
    bool fraction;
    if (!integer_part(n, &m, &fraction)) return NUMBER_TEXT_OUT_OF_RANGE;
    u128 limit = n.negative ? static_cast<u128>(INT64_MAX) + 1 : static_cast<u128>(INT64_MAX);
    if (m > limit) return NUMBER_TEXT_OUT_OF_RANGE;
    uint64_t bits = static_cast<uint64_t>(m);
    *out = static_cast<int64_t>(n.negative ? 0 - bits : bits);
    return answer(fraction);
}

int number_text_to_uint64(const NumberText &n, uint64_t *out) {
    u128 m;
    bool fraction;
    if (!integer_part(n, &m, &fraction)) return NUMBER_TEXT_OUT_OF_RANGE;
    if ((n.negative && m != 0) || m > UINT64_MAX) return NUMBER_TEXT_OUT_OF_RANGE;
    *out = static_cast<uint64_t>(m);
    return answer(fraction);
}

int number_text_to_double(const NumberText &n, double *out) {
    if (n.digit_count == 0) {
        *out = n.negative ? -0.0 : 0.0;
        return NUMBER_TEXT_OK;
    }
    double d = 0;
    std::from_chars_result r = std::from_chars(n.literal, n.literal + n.literal_length, d);
    if (r.ec == std::errc::result_out_of_range) {
        // The value lies in [10^(order-1), 10^order): above 1 it overflowed.
        if (n.digit_count + n.exponent > 0) return NUMBER_TEXT_OUT_OF_RANGE;
        d = n.negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != n.literal + n.literal_length) {
        return NUMBER_TEXT_NOT_A_NUMBER;
    }
    *out = d;
    return NUMBER_TEXT_OK;
}

int number_text_to_numeric(const NumberText &n, SQL_NUMERIC_STRUCT *out) {
    SQL_NUMERIC_STRUCT result;
    std::memset(&result, 0, sizeof result);
    int64_t scale = n.scale > NUMERIC_MAX_DIGITS ? NUMERIC_MAX_DIGITS : n.scale;
    bool fraction = n.dropped_nonzero; // digits are dropped only where they are not all zero
    u128 magnitude = 0;
    if (n.digit_count > 0) {
        if (n.digit_count + n.exponent > NUMERIC_MAX_DIGITS) return NUMBER_TEXT_OUT_OF_RANGE;
        // Digits of the unscaled magnitude; more than 38 give up fraction digits.
        int64_t total = n.digit_count + n.exponent + scale;
        if (total > NUMERIC_MAX_DIGITS) {
            scale -= total - NUMERIC_MAX_DIGITS;
            total = NUMERIC_MAX_DIGITS;
        }
        if (total <= 0) {
            magnitude = (total == 0 && n.digits[0] >= 5) ? 1 : 0;
            fraction = true;
        } else {
            int keep = static_cast<int>(total < n.digit_count ? total : n.digit_count);
            for (int i = 0; i < keep; ++i) magnitude = magnitude * 10 + n.digits[i];
            magnitude *= pow10(static_cast<int>(total - keep));
            if (keep < n.digit_count) {
                fraction = true;
                if (n.digits[keep] >= 5) ++magnitude;
            }
        }
        if (magnitude == pow10(NUMERIC_MAX_DIGITS)) {
            // Rounding carried into a 39th digit; its last digit is 0.
            if (scale == 0) return NUMBER_TEXT_OUT_OF_RANGE;
            magnitude /= 10;
            --scale;
        }
    }
    int precision = numeric_digit_count(magnitude);
    if (precision < scale) precision = static_cast<int>(scale);
    numeric_set_magnitude(&result, magnitude);
    result.precision = static_cast<SQLCHAR>(precision);
    result.scale = static_cast<SQLSCHAR>(scale);
    result.sign = (n.negative && magnitude != 0) ? 0 : 1;
    *out = result;
    return answer(fraction);
}

namespace {

template <class T> int read_then(const char *text, size_t length, T *out, int (*convert)(const NumberText &, T *)) {
    NumberText n;
    int r = read_number_text(text, length, &n);
    return r == NUMBER_TEXT_OK ? convert(n, out) : r;
}

// The plainest literal, [-]digits[.digits] with at most 15 digits and
// nothing else (no blanks, sign '+' or exponent), which is how services
// send most numbers: its digits as an integer and the count after the
// point. False for any other text, which then takes the full reader.
struct PlainDecimal {
    bool negative = false;
    uint64_t digits = 0;
    int fraction_digits = 0;
};
constexpr int PLAIN_DIGITS = 15; // below 2^53: the digits are an exact double

bool read_plain_decimal(const char *text, size_t length, PlainDecimal *out) {
    const char *at = text, *end = text + length;
    if (at < end && *at == '-') {
        out->negative = true;
        ++at;
    }
    uint64_t digits = 0; // more than 19 digits wrap, but are refused below
    const char *first = at;
    for (; at < end && is_digit(*at); ++at) digits = digits * 10 + static_cast<uint64_t>(*at - '0');
    const ptrdiff_t integer_digits = at - first;
    ptrdiff_t fraction = 0;
    if (at < end && *at == '.') {
        const char *point = ++at;
        for (; at < end && is_digit(*at); ++at) digits = digits * 10 + static_cast<uint64_t>(*at - '0');
        fraction = at - point;
        if (fraction == 0) return false;
    }
    // A NUL ends the text early, as for the full reader.
    if (integer_digits == 0 || integer_digits + fraction > PLAIN_DIGITS || (at < end && *at != '\0')) return false;
    out->digits = digits;
    out->fraction_digits = static_cast<int>(fraction);
    return true;
}

} // namespace

int text_to_int64(const char *text, size_t length, int64_t *out) {
    PlainDecimal plain;
    if (text && read_plain_decimal(text, length, &plain) && plain.fraction_digits == 0) {
        auto magnitude = static_cast<int64_t>(plain.digits);
        *out = plain.negative ? -magnitude : magnitude;
        return NUMBER_TEXT_OK;
    }
    return read_then(text, length, out, number_text_to_int64);
}
int text_to_double(const char *text, size_t length, double *out) {
    // Digits and a power of ten that are both exact doubles give the
    // correctly rounded value in one division, as the full reader would.
    PlainDecimal plain;
    if (text && read_plain_decimal(text, length, &plain)) {
        double d = static_cast<double>(plain.digits) / POW10[plain.fraction_digits];
        *out = plain.negative ? -d : d;
        return NUMBER_TEXT_OK;
    }
    return read_then(text, length, out, number_text_to_double);
}
int text_to_exact_numeric(const char *text, size_t length, SQL_NUMERIC_STRUCT *out) {
    return read_then(text, length, out, number_text_to_numeric);
}

void six_decimal_text(double v, char (&text)[400]) {
    format_double_fixed(v, 6, text, sizeof text);
    const size_t rest = std::strlen(text + 1);
    if (text[0] == '-' && std::strspn(text + 1, "0.") == rest) std::memmove(text, text + 1, rest + 1);
}

// Values apart by more than a millionth never print alike.
bool six_decimal_equal(double a, double b) {
    if (six_decimal_plain(a, b)) return a == b;
    char x[400], y[400];
    six_decimal_text(a, x);
    six_decimal_text(b, y);
    return std::strcmp(x, y) == 0;
}

void six_decimal_span(double d, double *low, double *high) {
    *low = *high = d;
    if (!std::isfinite(d)) return;
    // Written with six decimals, d is some c; the doubles that print as c
    // lie within half a millionth of it, a few steps from c -/+ 5e-7 as
    // computed, and they are walked to exactly.
    char text[400];
    six_decimal_text(d, text);
    double c = d;
    if (text_to_double(text, std::strlen(text), &c) != NUMBER_TEXT_OK) c = d;
    const double down = -HUGE_VAL, up = HUGE_VAL;
    double l = std::fmin(d, c - 5e-7), h = std::fmax(d, c + 5e-7);
    while (l < d && !six_decimal_equal(l, d)) l = std::nextafter(l, up);
    while (six_decimal_equal(std::nextafter(l, down), d)) l = std::nextafter(l, down);
    while (h > d && !six_decimal_equal(h, d)) h = std::nextafter(h, down);
    while (six_decimal_equal(std::nextafter(h, up), d)) h = std::nextafter(h, up);
    *low = l;
    *high = h;
}
