// What the target routines behind extract_data share: the target record,
// the one posting helper with its SQLSTATE table, and the routines by
// family (text and bytes, numbers and bit, dates, times and intervals).
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/conditions.h"

// One delivery's destination.
struct DeliveryTarget {
    void *data;           // the application's buffer; may be null
    SQLLEN buffer_length; // its size in bytes (only text and byte targets read it)
    SQLLEN *length;       // where the length goes; may be null
    int c_type;           // the resolved C type
    int precision, scale; // SQL_C_NUMERIC: from the column's IRD record
    SQLULEN max_length;   // SQL_ATTR_MAX_LENGTH, 0 for none
    bool single_float;    // a REAL column: its text has a float's digits
};

// Writes the length when the caller asked for it.
inline void put_length(const DeliveryTarget &t, SQLLEN n) {
    if (t.length) *t.length = n;
}

// Text (SQL_C_CHAR), UTF-16 text (SQL_C_WCHAR) and bytes (SQL_C_BINARY), in
// pieces: the value's read offset (and a long value's position) carry what
// earlier calls delivered.
SQLRETURN deliver_text(StmtHandle *stmt, const DeliveryTarget &t, Value *v);
SQLRETURN deliver_wide_text(StmtHandle *stmt, const DeliveryTarget &t, Value *v);
SQLRETURN deliver_bytes(StmtHandle *stmt, const DeliveryTarget &t, Value *v);
// The integers of every width, SQL_C_BIT, float, double and SQL_C_NUMERIC.
SQLRETURN deliver_number(StmtHandle *stmt, const DeliveryTarget &t, const Value *v);
// The date, time and timestamp structures.
SQLRETURN deliver_datetime(StmtHandle *stmt, const DeliveryTarget &t, const Value *v);
// The interval structures (C types 101-113).
SQLRETURN deliver_interval(StmtHandle *stmt, const DeliveryTarget &t, const Value *v);

// A number's whole part as the integer targets see it: magnitude and sign,
// whether a non-zero fraction was dropped, or why there is none.
struct WholeNumber {
    bool negative = false;
    unsigned __int128 magnitude = 0;
    bool fraction = false;
};
// The whole part of INTEGER, BIT, BIGINT, DOUBLE, NUMERIC, CHAR (a whole
// numeric literal) and single-field interval values. False with *why set:
// 22018 for text that is not a number, 22003 for NaN, infinities and
// magnitudes past 128 bits, 22015 for a multi-field interval, 07006 for the
// other kinds.
bool whole_number_of(const Value *v, WholeNumber *out, Condition *why);
