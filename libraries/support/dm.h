// The "dm" field encoding of row and sort records: one Value in a field as
// long as the value needs, so a record of fields (support/dm_record.h) takes
// room by its values' lengths. Rowsets, grouping, DISTINCT, ORDER BY, UNION
// and catalog sorts build their records field by field with it; the sort
// orders them with compare_dm. Fields live only in memory and in this
// process's temporary files, in the machine's byte order.
//
// A field is a kind byte (the ValueType; 0 for a value of no kind, which
// reads as NULL), a state byte (0 present, 1 NULL, 2 NULL supplied by an
// outer join, 3 NULL of another flag, which follows as 4 bytes), and for a
// present value: a CHAR's byte count (a variable-length unsigned number,
// 7 bits a byte), its bytes and a NUL; a BINARY's byte count and bytes; a
// NUMERIC's precision and scale (2 bytes each) and its structure; an
// interval's leading and seconds precisions (2 bytes each) and its
// structure; the data of the other fixed kinds. LONG VARCHAR and LONG
// VARBINARY keep their kind and state only.
//
// Ordering: compare_dm orders two fields exactly as compare_values orders the
// values they were made from (same kind or mixed), with a NULL field before
// every present value and equal to another NULL. A few same-kind cases
// (INTEGER, BIGINT, CHAR, BINARY) are compared in place by the rules
// compare_values documents; the others through values that point into the
// fields.
#pragma once
#include <cstdint>

#include "qvsf/value_record.h"

// The bytes of the shortest field (a NULL).
constexpr int64_t DM_MIN_FIELD_LENGTH = 2;

// Bytes of the field of `value` (null: a NULL field).
int64_t dm_length(const Value *value);
// Writes the field of `value` (null: a NULL field) at `field`; answers its
// length, which dm_length gave.
int64_t value_to_dm(void *field, const Value *value);
// Bytes of the field at `field`, read from its own bytes; -1 when it would
// pass `available` bytes (or is no field a writer makes).
int64_t dm_field_length(const void *field, int64_t available = INT64_MAX);
// Reads a field back into `value`: its kind (when the field names one),
// present unless the field is NULL (the null flag as it was), read from its
// start, its data, and its data and total lengths. A CHAR or BINARY one
// goes into the value's buffer, grown in the value's own memory handle when
// shorter than the data; a LONG one leaves the value's long buffer as it
// is. 0, or -1 when that memory runs out (the value then reads as NULL).
int dm_to_value(const void *field, Value *value);
// Negative, 0 or positive, as described above.
int compare_dm(const void *a, const void *b);
// The same, save that fields are ordered as compare_values_alike orders
// their values: numbers = finds equal (a DOUBLE at six decimals) are alike.
int compare_dm_alike(const void *a, const void *b);
// A value that reads the field in place (its text or bytes point into the
// field): what compare_dm compares, for a hash of it (support/value_hash.h).
// A NULL field gives a NULL value of the field's kind.
void dm_view(const void *field, Value *view);
// A field abbreviated to 64 bits whose unsigned order is the fields' order
// among fields of one prefix family (*family: 0 for a NULL field, which
// abbreviates to 0 and comes first in every family; VT_BIGINT for INTEGER,
// BIT and BIGINT, by value; VT_CHAR and VT_BINARY by their first seven
// bytes; -1 for a kind without one). *exact says whether the prefix is the
// whole value (an integer from -2^62 to 2^62, or NULL): two exact prefixes
// that are equal are equal fields; other fields of equal prefixes are
// compared whole.
uint64_t dm_prefix(const void *field, int32_t *family, bool *exact);
// Bytes of one element of a bound column array: the octet length for
// character, binary and default (99) types, the structure size of fixed
// C types.
int64_t get_buffer_length(int64_t octet_length, int32_t c_type);
