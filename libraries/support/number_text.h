// Numbers as text, the one place where the engine writes a double as text and
// reads text as a number. Delivery to applications, parameters, CAST, the
// comparison of a number with text, the SQL printer, SOQL and record changes
// all build on it, so that a number reads and prints the same everywhere;
// settings and protocol fields read their integers here too. Nothing here
// looks at the C locale (LC_NUMERIC): the point is always '.'. No other code
// reads or writes a number with atof, atoi, strtod or a floating printf
// format (tests/layering/check_number_text.py keeps them out).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sql.h>
#include <sqlext.h>
#include <string>

// ---- Writing a double --------------------------------------------------------

enum class NumberStyle {
    // The shortest digits that read back as the same double, written
    // positionally while the decimal exponent is from -5 to 20 and in
    // exponent form outside it: 350000000, 0.1, 0.00001, 1e-06, 1e+21,
    // -1.2345678901234567e-308, -0. No text is longer than DOUBLE_TEXT_WIDTH,
    // the display size a DOUBLE column is described with.
    shortest,
    // The shortest round-trip digits, always positional (no exponent):
    // 0.0000001, 100000000000000000000. For SOQL and other readers that take
    // no exponent.
    positional,
};

// The longest text of a double in the shortest style, and of a float written
// by format_float: the display sizes of DOUBLE (and FLOAT) and of REAL.
constexpr int DOUBLE_TEXT_WIDTH = 24;
constexpr int REAL_TEXT_WIDTH = 14;

// Room for any double in each style, the NUL included.
constexpr size_t DOUBLE_SHORTEST_SIZE = DOUBLE_TEXT_WIDTH + 1;
constexpr size_t DOUBLE_POSITIONAL_SIZE = 336;

// Writes `d` into `out` of `size` bytes, NUL-terminated. NaN and infinities
// are written "NaN", "Inf" and "-Inf" in both styles (a caller that cannot
// send them must test std::isfinite first). Answers the length, or -1 when the
// text with its NUL does not fit (out then holds "" when size > 0).
int format_double(double d, char *out, size_t size, NumberStyle style = NumberStyle::shortest);
std::string double_to_text(double d, NumberStyle style = NumberStyle::shortest);

// A REAL's text: the shortest digits that read back as the same float, in
// the shortest style's form; a text that would be longer than
// REAL_TEXT_WIDTH is written in exponent form, its digits rounded to eight
// where nine do not fit (-1.2345679e-20: still more than a REAL's seven).
// Answers and fills `out` as format_double does.
int format_float(float f, char *out, size_t size);

// `d` positionally with exactly `fraction_digits` digits after the point,
// rounded to nearest from its exact binary value (ties to even), as "%.*f"
// writes it in the C locale: 2.0000001 with 6 is "2.000000". Answers and
// fills `out` as format_double does; DOUBLE_POSITIONAL_SIZE + fraction_digits
// bytes hold any double.
int format_double_fixed(double d, int fraction_digits, char *out, size_t size);

// The text by which a DOUBLE meets another number in `=`: its six-decimal
// text, with the sign of a value that rounds to zero dropped (-0.0 and
// -0.0000001 are the zero that 0.0000001 is, else a row holding -0.0 would
// be neither = 0 nor <> 0). 400 bytes hold the largest double.
void six_decimal_text(double v, char (&text)[400]);
// Equality of numbers where a DOUBLE takes part: equal when both read the
// same written with six decimals, so 2 = 2.0000001 holds and 2 <> 2.0000001
// does not.
bool six_decimal_equal(double a, double b);
// Whether six_decimal_equal is told without writing a and b: the same double
// is equal, doubles apart by more than a millionth never print alike (a NaN
// and closer pairs are told by their texts). Lets a comparison of two plain
// doubles decide by their order where the texts cannot disagree with it.
inline bool six_decimal_plain(double a, double b) { return a == b || std::fabs(a - b) > 1e-6; }
// The closed range of the doubles six_decimal_equal finds equal to d (d
// alone when it is infinite or NaN): what a driver comparing exactly is
// asked for in place of = d, and the bound of <= d and >= d.
void six_decimal_span(double d, double *low, double *high);

// ---- Reading a number --------------------------------------------------------
//
// The accepted text is one whole numeric literal, with blanks (space, tab,
// line feed, carriage return, form feed, vertical tab) allowed before and
// after it and nothing else:
//     [+|-] digits [. [digits]] [(e|E) [+|-] digits]
//     [+|-] . digits [(e|E) [+|-] digits]
// So "12abc", "", "1 2", "0x10", "inf" and "1,5" are not numbers, whatever
// the locale. Answers of the readers (the SQLSTATE the caller posts):
constexpr int NUMBER_TEXT_OK = 0;
constexpr int NUMBER_TEXT_FRACTION = 1;      // read, but non-zero digits were dropped: 01S07
constexpr int NUMBER_TEXT_NOT_A_NUMBER = -1; // not a numeric literal: 22018
constexpr int NUMBER_TEXT_OUT_OF_RANGE = -2; // a number the target cannot hold: 22003

// A literal read once, to be converted to any number kind. Its value is
// digits x 10^exponent, negative when `negative`.
struct NumberText {
    static constexpr int MAX_DIGITS = 40; // significant digits kept; more are dropped
    bool negative = false;
    bool integer_form = false;             // no point and no exponent in the text
    bool dropped_nonzero = false;          // a non-zero digit beyond MAX_DIGITS was dropped
    int digit_count = 0;                   // significant digits kept (0 for zero), no leading or trailing zeros
    unsigned char digits[MAX_DIGITS] = {}; // each 0-9, most significant first
    int64_t exponent = 0;
    int64_t scale = 0;             // digits after the point as written, less the exponent; at least 0
    const char *literal = nullptr; // the literal without blanks and without a leading '+'
    size_t literal_length = 0;
};

// Reads `length` bytes of `text` (need not be NUL-terminated; a NUL ends the
// text early). NUMBER_TEXT_OK with *out filled, or NUMBER_TEXT_NOT_A_NUMBER.
// `out` refers into `text`, which must outlive it.
int read_number_text(const char *text, size_t length, NumberText *out);

// Conversions of a read literal. Each writes *out only on OK or FRACTION.
// Integers: the fraction is truncated toward zero (FRACTION when it was not
// zero); beyond the type's range OUT_OF_RANGE. "1e3" is 1000.
int number_text_to_int64(const NumberText &number, int64_t *out);
int number_text_to_uint64(const NumberText &number, uint64_t *out); // "-0.5" is 0 with FRACTION; "-1" out of range
// Double, correctly rounded; OUT_OF_RANGE when the magnitude is beyond the
// largest double; a magnitude below the smallest one gives a signed zero.
int number_text_to_double(const NumberText &number, double *out);
// Exact NUMERIC at the literal's own scale (digits after the point, 0 when
// there are none; "1.50" keeps scale 2, "1e2" is 100 at scale 0) and the
// precision it needs. OUT_OF_RANGE with more than 38 integer digits; a value
// needing more than 38 digits or a scale above 38 is rounded half away from
// zero to fit, with FRACTION.
int number_text_to_numeric(const NumberText &number, SQL_NUMERIC_STRUCT *out);

// One-step forms: read_number_text, then the conversion.
int text_to_int64(const char *text, size_t length, int64_t *out);
int text_to_double(const char *text, size_t length, double *out);
int text_to_exact_numeric(const char *text, size_t length, SQL_NUMERIC_STRUCT *out);

// ---- Reading an integer a text begins with ------------------------------------
//
// For settings, protocol fields and the functions that take the whole number
// a text starts with, as atoi and strtoll read it: blanks, an optional sign,
// then the digits of `radix` (2 to 36, letters in either case; 0 takes C's
// prefixes: 0x hexadecimal, a leading 0 octal, else decimal), up to the first
// other character. A value beyond 64 bits stops at INT64_MIN or INT64_MAX.
// Answers the bytes read through the last digit, or 0 with *out = 0 when the
// text does not begin with a number. The text ends at `length` or at a NUL.
size_t leading_integer(const char *text, size_t length, int radix, int64_t *out);
// The same over a NUL-terminated text (null reads as no number): the number,
// or 0 when there is none.
int64_t leading_integer(const char *text, int radix = 10);
