// Value operations of the support layer: making, copying and releasing
// values, reading them as numbers and truth values, rendering them as text,
// ordering them, and the SQL-type to value-kind mapping. Called by every
// subsystem that holds values. As everywhere in the support layer, operands
// are present values: callers test the null flag first.
#pragma once
#include <cstddef>
#include <cstdint>
#include "qvsf/value_record.h"

struct MemHandle;

// TruthValue: 0 FALSE, 1 TRUE, 2 UNKNOWN.
enum TruthValue : int32_t { TRUTH_FALSE = 0, TRUTH_TRUE = 1, TRUTH_UNKNOWN = 2 };

// Library-word bits: what the value owns beyond its own block.
constexpr int32_t VALUE_OWNS_BUFFER = 0x1;      // data.text/bytes allocated apart, freed with the value
constexpr int32_t VALUE_OWNS_LONG_BUFFER = 0x2; // long_buffer released with the value

// A zero-filled value (a NODE_VALUE node, present, kind 0) whose data pointer
// refers to n fresh zeroed bytes (one more, always NUL, guards a text) made
// in the same block; its memory field is the handle. Null when memory runs out.
Value *NewValue(MemHandle *handle, size_t n);
// A value whose data buffer can later be replaced: text or bytes allocated
// apart and owned by the value. Null when memory runs out.
Value *new_value_with_buffer(MemHandle *handle, int32_t type, size_t n);
// Gives a value back: its own block, any buffer it owns and any long buffer
// it owns. A null value is ignored.
void release_value(MemHandle *handle, Value *value);
// An evaluation copy in `handle`: same kind, lengths, precisions and data;
// a CHAR or BINARY buffer is copied with it (copy flag set); a long buffer is
// shared, not owned; the library word is cleared; read offset 0 and total
// length = data length. Null when memory runs out.
Value *duplicate_value(MemHandle *handle, const Value *value);
// As duplicate_value but keeps the read offset and total length of piecewise
// delivery.
Value *duplicate_value_ex(MemHandle *handle, const Value *value);
// Replaces the text of a CHAR value with a copy of `length` bytes of `text`
// (NUL added); 0, or -1 when memory runs out (the value is unchanged then).
int set_value_text(MemHandle *handle, Value *value, const char *text, size_t length);
// Replaces the bytes of a BINARY value; data and total length = length.
int set_value_bytes(MemHandle *handle, Value *value, const unsigned char *bytes, size_t length);
// Makes the text or bytes buffer of `value` hold `bytes` bytes and a NUL
// after them, keeping its first `keep` bytes: the buffer it has when its
// capacity is enough, else a larger one it owns, made in `handle`. Lengths
// are left alone. 0, or -1 when memory runs out (the value is unchanged).
int value_room(MemHandle *handle, Value *value, size_t bytes, size_t keep);

// Numeric readers for kinds INTEGER, DOUBLE, BIT, NUMERIC and BIGINT (0 for
// any other kind). Results outside the target's range saturate at its limits;
// a DOUBLE or NUMERIC fraction is truncated toward zero.
int32_t get_int_from_value(const Value *value);
double get_double_from_value(const Value *value);
int64_t get_bigint_from_value(const Value *value);
// Like get_bigint_from_value but answers -1 instead of saturating when the
// value is outside 64 bits or not a numeric kind; 0 with *out set otherwise.
int get_exact_bigint_from_value(const Value *value, int64_t *out);

// Truth values are kept as INTEGER values; a NULL value reads as UNKNOWN, a
// present numeric as TRUE when non-zero (values 0, 1, 2 of INTEGER or BIT
// read as themselves).
void set_trivalue_in_value(Value *value, TruthValue truth);
TruthValue get_trivalue_from_value(const Value *value);

// Text of a present value, NUL-terminated, in `buffer` of `size` bytes:
// INTEGER/BIGINT decimal, DOUBLE the shortest round-trip form of
// format_double (support/number_text.h), CHAR its text, BIT 0/1,
// BINARY upper-case hex digits, DATE "yyyy-mm-dd", TIME "hh:mm:ss",
// TIMESTAMP "yyyy-mm-dd hh:mm:ss" plus ".fffffffff" with trailing zeros cut
// when the fraction is not 0, NUMERIC its decimal text, intervals their
// literal text ("-1 02:03:04.5", "1-02"), NULL "", long kinds "".
// Answers the text length, or -1 when it does not fit (buffer then holds "").
int64_t value_to_text(const Value *value, char *buffer, size_t size);
// The same text made in `handle`; null when memory runs out.
char *value_as_text(MemHandle *handle, const Value *value);

// Order of two present values; negative, zero or positive. Total over every
// pair of kinds, and the one the sort-key encoding must reproduce:
//  - Numbers (INTEGER, BIT, DOUBLE, NUMERIC, BIGINT, in any mix) by
//    mathematical value: exactly among INTEGER, BIT, BIGINT and NUMERIC; a
//    DOUBLE against those through its decimal expansion to 38 digits; -0.0
//    equals 0; NaN orders after every number and equals NaN.
//  - CHAR with CHAR: unsigned bytes over the common length, then the shorter
//    first (strcmp order on the text; trailing blanks count).
//  - BINARY with BINARY: unsigned bytes over the common length, then shorter first.
//  - DATE, TIMESTAMP in any mix: chronologically, a DATE being midnight.
//    TIME with TIME: by time of day.
//  - Year-month intervals by signed total months; day-time intervals by
//    signed total nanoseconds (their sub-codes do not matter).
//  - LONG VARCHAR and LONG VARBINARY values compare equal within their kind.
//  - Any other pair (values of different families) orders by family rank:
//    number < CHAR < BINARY < date/timestamp < TIME < year-month interval <
//    day-time interval < LONG VARCHAR < LONG VARBINARY < anything else (by kind code).
int compare_values(const Value *a, const Value *b);
// compare_values, save that numbers where a DOUBLE takes part are alike when
// they print alike with six decimals, as = finds them (2.5 and 2.5000001):
// the order by which DISTINCT, GROUP BY, UNION and the DISTINCT set
// functions find repeated values. The doubles that print alike are a run of
// neighbours, so the order stays a total one.
int compare_values_alike(const Value *a, const Value *b);
// The number of bytes of a CHAR value's text that compare_values orders it
// by (its text up to its length or a NUL, whichever comes first).
size_t value_text_length(const Value *value);
// The order compare_values gives the texts of CHAR values and the bytes of
// BINARY ones: unsigned bytes over the common length, then the shorter first.
int compare_byte_strings(const unsigned char *a, size_t na, const unsigned char *b, size_t nb);
// compare_values of two CHAR values.
int compare_texts(const Value *a, const Value *b);
// Text comparison without regard to case (ASCII letters); 0 when equal.
int string_compare(const char *a, const char *b);

// ValueType of a column of an SQL type (the row-value mapping): 0 for a type
// that is never read. `interval` SQL types map by their sub-code.
int32_t sql_to_value_type(int32_t sql_type);
