// Interval operations of the support layer on the ODBC interval structure
// (sub-code 1-13, sign 0/1 apart, unsigned magnitudes): base values,
// normalising, ordering, text, arithmetic with intervals and numbers, and the
// qualifier names. Called by the evaluator, CAST, delivery and the literal
// grammar.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sql.h>
#include <sqlext.h>

struct EvalContext;
struct Value;

constexpr int INTERVAL_TEXT_MAX = 63; // longest interval text, NUL not counted

// 1 for the year-month sub-codes 1, 2 and 7.
bool interval_is_year_month(int32_t code);
// Qualifier name of a sub-code ("DAY TO SECOND"); null outside 1-13.
const char *interval_qualifier_name(int32_t code);
// Base value: signed total months of a year-month interval, signed total
// nanoseconds of a day-time one (128 bits: a 32-bit day count in
// nanoseconds passes 64 bits).
__int128 interval_base_value(const SQL_INTERVAL_STRUCT *interval);
// Writes the interval of sub-code `code` that has base value `base` (months
// or nanoseconds), carrying into the leading field of the code; 0, or -1
// when the leading field does not fit 32 bits or the code is not 1-13.
int interval_from_base(int32_t code, __int128 base, SQL_INTERVAL_STRUCT *out);
// The base value of one unit of a sub-code's leading field: 12 months for
// YEAR and YEAR TO MONTH, 1 for MONTH, a day's, an hour's, a minute's or a
// second's nanoseconds for the day-time codes; 0 outside 1-13.
__int128 interval_leading_unit(int32_t code);
// Cuts the fraction of a second to `digits` (0-9) places, toward zero.
void interval_cut_fraction(SQL_INTERVAL_STRUCT *interval, int digits);
// Carries overflowing fields of an interval into the next larger field of
// its sub-code (13 months in YEAR TO MONTH become 1 year 1 month; 90 minutes
// in HOUR TO MINUTE 1 hour 30); larger fields the code does not hold are
// folded into its leading field, smaller ones are dropped.
// 0, or -1 when the leading field would pass 32 bits.
int interval_normalise(SQL_INTERVAL_STRUCT *interval);
// Order by base value; year-month before day-time when the families differ.
int interval_compare(const SQL_INTERVAL_STRUCT *a, const SQL_INTERVAL_STRUCT *b);
// Literal text of an interval: "-" when negative, then the fields of its
// code ("1-02", "3 04:05:06.5", "90"), fraction digits up to
// `seconds_precision` (0-9) with trailing zeros cut. At most 63 characters;
// answers the length, or -1 when `size` is too small (buffer then "").
int interval_to_text(const SQL_INTERVAL_STRUCT *interval, int seconds_precision, char *buffer, size_t size);

// Arithmetic on present interval values through the context, by the
// operator codes of qvsf/nodes.h:
//  OP_PLUS/OP_MINUS: interval +/- interval of the same family; the result's
//    sub-code is YEAR TO MONTH (or the common code) for year-month, and for
//    day-time the code spanning both operands' fields;
//  OP_TIMES: interval * number or number * interval; OP_DIVIDE: interval /
//    number (the result keeps the interval's code; fractions of the smallest
//    unit are truncated);
//  OP_NEGATE: unary minus of `a`.
// The leading precision of the result is the larger of the operands'.
// Failures unwind through the context: 22015 "Interval field overflow",
// 22012 "Division by zero", HY000 for operands of the wrong kinds.
Value *interval_operation(EvalContext *ctx, const Value *a, const Value *b, int op);
