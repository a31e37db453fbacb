// The "dm" field encoding of row and sort records: one Value in a field of
// 12 header bytes plus the data length of its SQL type. Rowsets, grouping,
// DISTINCT, ORDER BY, UNION and catalog sorts build their records field by
// field with it; the sort orders them with compare_dm. Fields live only in
// memory and in this process's temporary files, in the machine's byte order.
//
// Header: value type (int32; 0 in a zeroed field, which reads as NULL), the
// value's null flag (int32), and a length word (int32): the data bytes held
// for CHAR and BINARY, precision and scale of a NUMERIC, the leading and
// seconds precisions of an interval. A value longer than the field is cut
// to it. LONG VARCHAR and LONG VARBINARY keep only their null flag.
//
// Ordering: compare_dm orders two fields exactly as compare_values orders the
// values they were made from (same kind or mixed), with a NULL field (or a
// zeroed one) before every present value and equal to another NULL. It
// decodes both fields into values pointing into the fields and asks
// compare_values; a few same-kind cases (INTEGER, BIGINT, CHAR, BINARY) are
// compared in place by the rules compare_values documents.
#pragma once
#include <cstdint>

#include "qvsf/value.h"

constexpr int32_t DM_HEADER_LENGTH = 12;

// Data bytes of a field for an SQL type (the field takes 12 more): CHAR,
// VARCHAR, BINARY and VARBINARY the octet length + 1; NUMERIC and DECIMAL 19;
// INTEGER, SMALLINT, BIT and TINYINT 4; FLOAT, REAL, DOUBLE and BIGINT 8;
// DATE and TIME 6; TIMESTAMP 16; intervals 28; any other type 0.
int32_t get_dm_length(int32_t sql_type, int64_t octet_length);
// Encodes a value into a field of `field_length` bytes (header included);
// a null value pointer or a NULL value gives a NULL field.
void value_to_dm(void *field, int64_t field_length, const Value *value);
// Decodes a field into `value`: a NULL field sets the null flag, a LONG
// field clears it and leaves the value's long buffer as it is, a CHAR or
// BINARY one goes into the value's buffer, grown in the value's own memory
// handle when shorter than the data. 0, or -1 when that memory runs out
// (the value then reads as NULL).
int dm_to_value(const void *field, Value *value);
// Negative, 0 or positive, as described above.
int compare_dm(const void *a, const void *b);
// Sets the value's data length from the field.
void get_length_from_dm(const void *field, Value *value);
// A stored field read back into `value` (as dm_to_value reads it): the
// field's value type when the header names one, else the value's own; then
// present unless the field is NULL, read from its start, decoded, and its
// data and total lengths the field's. 0, or -1 as dm_to_value.
int load_value_from_dm(const void *field, Value *value);

// Packed fields: a field as long as its value needs, so that a record of
// them takes room by its values' lengths. A packed field is the header, then
// a CHAR's bytes and its NUL, a BINARY's bytes and one more, or a fixed
// kind's structure;
// a NULL field, and a LONG one, is the header alone. dm_to_value,
// load_value_from_dm and compare_dm read packed fields as they read fixed
// ones. (A BINARY field keeps one byte of room past its bytes, as a text
// keeps its NUL.)
// Bytes of the packed field of `value` (null: a NULL field).
int64_t dm_packed_length(const Value *value);
// Writes the packed field of `value` at `field`; answers its length.
int64_t value_to_packed_dm(void *field, const Value *value);
// Bytes of the packed field at `field`, read from its header.
int64_t dm_field_length(const void *field);

// Bytes of one element of a bound column array: the octet length for
// character, binary and default (99) types, the structure size of fixed
// C types.
int64_t get_buffer_length(int64_t octet_length, int32_t c_type);
