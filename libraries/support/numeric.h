// NUMERIC values (the ODBC numeric structure, at most 38 decimal digits) and
// 64-bit integers: text conversions, conversions from and to integers and
// doubles under a precision and scale, ordering, and the arithmetic the
// evaluator runs through its EvalContext. Called by the literal builders,
// the evaluator, CAST, parameter extraction and delivery to applications.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sql.h>
#include <sqlext.h>

struct EvalContext;
struct Value;

constexpr int NUMERIC_MAX_DIGITS = 38;

// Answers of the conversions.
constexpr int NUMERIC_OK = 0;
constexpr int NUMERIC_BAD_TEXT = -1; // not a number
constexpr int NUMERIC_OVERFLOW = -2; // more digits than the precision (or 38) allows

// Unscaled magnitude of a numeric structure (the 16 value bytes, least
// significant first) and its inverse; the sign field is left alone.
unsigned __int128 numeric_magnitude(const SQL_NUMERIC_STRUCT *n);
void numeric_set_magnitude(SQL_NUMERIC_STRUCT *n, unsigned __int128 magnitude);
// Decimal digits of a magnitude (1 for 0).
int numeric_digit_count(unsigned __int128 magnitude);

// Reads decimal text: blanks, an optional sign, digits with an optional point
// (at least one digit), an optional exponent ("e", sign, digits), blanks. The
// value is stored with `scale` fraction digits (digits beyond it are rounded,
// half away from zero); more than min(precision, 38) significant digits, or
// integer digits beyond precision - scale, are refused. precision 0 means 38.
// Writes *out only on success.
int string_to_numeric(const char *text, SQL_NUMERIC_STRUCT *out, int precision, int scale);
// As string_to_numeric for a text of `length` bytes (need not be NUL-terminated).
int text_to_numeric(const char *text, size_t length, SQL_NUMERIC_STRUCT *out, int precision, int scale);
// Decimal text of a numeric: "-" for a negative non-zero value, integer digits
// (at least "0"), then "." and exactly `scale` digits when the scale is
// positive; a negative scale appends zeros. Answers the length, or -1 when the
// text (with its NUL) does not fit `size` (buffer then holds "").
int numeric_to_string(const SQL_NUMERIC_STRUCT *n, char *buffer, size_t size);

// Integer and double into a numeric of the given precision (0 means 38) and
// scale; NUMERIC_OVERFLOW when the value needs more digits. A double is
// rounded half away from zero at the scale; NaN and infinities are refused.
int bigint_to_numeric(int64_t v, SQL_NUMERIC_STRUCT *out, int precision, int scale);
int double_to_numeric(double d, SQL_NUMERIC_STRUCT *out, int precision, int scale);
// Changes the scale of `n` (rounding half away from zero when it drops
// digits) and checks the result against the precision (0 means 38).
int numeric_rescale(SQL_NUMERIC_STRUCT *n, int precision, int scale);
double numeric_to_double(const SQL_NUMERIC_STRUCT *n);
// Integer part (truncated toward zero) as 64 bits; NUMERIC_OVERFLOW when it
// does not fit.
int numeric_to_bigint(const SQL_NUMERIC_STRUCT *n, int64_t *out);
// Exact order of two numerics of any scales; negative, zero or positive.
int numeric_compare(const SQL_NUMERIC_STRUCT *a, const SQL_NUMERIC_STRUCT *b);

// Arithmetic on present numeric values (INTEGER, BIT, BIGINT, DOUBLE or
// NUMERIC operands; the operator codes of qvsf/nodes.h: OP_PLUS, OP_MINUS,
// OP_TIMES, OP_DIVIDE, and OP_NEGATE of `a`, b unused). Answers a new NUMERIC value in the context's memory:
// scale of "+"/"-" the larger scale, of "*" the sum of the scales, of "/" the
// largest of both scales and 6; when the exact result needs more than 38
// digits the scale is reduced (rounding) as far as 0. Failures are reported
// through the context and unwind: 22003 "Numeric value out of range",
// 22012 "Division by zero", HY001 "Memory allocation error".
Value *numeric_operation(EvalContext *ctx, const Value *a, const Value *b, int op);
// Order of two present numeric values of any numeric kinds, exact.
int numeric_compare_values(EvalContext *ctx, const Value *a, const Value *b);
// 64-bit integer arithmetic (operands read with their exact integer value;
// "/" truncates toward zero); a new BIGINT value in the context's memory.
// Overflow: 22003 "Numeric value out of range"; zero divisor: 22012.
Value *bigint_operation(EvalContext *ctx, const Value *a, const Value *b, int op);
int bigint_compare_values(EvalContext *ctx, const Value *a, const Value *b);
