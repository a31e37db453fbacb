// The typed value: the one record in which the engine carries an SQL value
// (a literal in a parse tree, an evaluation result, a column or parameter's
// current value, a set-function accumulator, a field read back from a rowset).
// Every subsystem includes this; the operations on values live in the support
// layer (support/value_ops.h).
#pragma once
#include <cstdint>
#include <sql.h>
#include <sqlext.h>

struct MemHandle;
struct LongBuffer;
struct DalIterator;
struct TableRefInfo;

// A Value is a parse node of this type, so it can stand wherever the parse
// tree expects an expression.
constexpr int32_t VALUE_NODE_TYPE = 154;

// Kinds of value. 0, 6 and 31 are never made. 15-28 and 32 are late-bound and
// are resolved into ordinary kinds when an expression is evaluated, so value
// operations and conversions only ever meet 1-14, 29 and 30.
enum ValueType : int32_t {
    VT_INTEGER = 1,            // data.integer
    VT_DOUBLE = 2,             // data.dbl
    VT_CHAR = 3,               // data.text, NUL-terminated; length counts bytes before the NUL
    VT_BIT = 4,                // data.integer, 0 or 1
    VT_BINARY = 5,             // data.bytes, counted by length
    VT_DATE = 7,               // data.date
    VT_TIME = 8,               // data.time
    VT_TIMESTAMP = 9,          // data.timestamp (fraction in nanoseconds)
    VT_NUMERIC = 10,           // data.numeric, with the precision and scale fields
    VT_NULL = 11,              // the NULL literal; no data
    VT_BIGINT = 12,            // data.bigint
    VT_INTERVAL_YM = 13,       // data.interval, year-month sub-codes (1, 2, 7)
    VT_INTERVAL_DS = 14,       // data.interval, day-time sub-codes (3-6, 8-13)
    VT_CURRENT_DATE = 15,      // resolved at evaluation
    VT_USER = 16,              // resolved at evaluation
    VT_CURRENT_TIME = 17,      // resolved at evaluation
    VT_CURRENT_TIMESTAMP = 18, // resolved at evaluation
    // Data read through data.pointer into the application's or a driver's memory.
    VT_PTR_INT32 = 19,
    VT_PTR_INT16 = 20,
    VT_PTR_INT8 = 21,
    VT_PTR_DOUBLE = 22,
    VT_PTR_DATE = 23,
    VT_PTR_TIME = 24,
    VT_PTR_TIMESTAMP = 25,
    VT_PTR_INTERVAL = 26,
    VT_PTR_NUMERIC = 27,
    VT_PTR_BIGINT = 28,
    VT_LONG_VARCHAR = 29,   // data in long_buffer
    VT_LONG_VARBINARY = 30, // data in long_buffer
    VT_IDENTITY = 32,       // last inserted identity ("@@IDENTITY"), resolved at evaluation
};

// Whether a kind is LONG: its data is in a long_buffer, read by
// value_contents, never compared or hashed by its data bytes.
inline bool is_long_kind(int32_t type) { return type == VT_LONG_VARCHAR || type == VT_LONG_VARBINARY; }

// Data lengths of the fixed-size kinds.
constexpr int64_t VALUE_DATE_LENGTH = 6;
constexpr int64_t VALUE_TIME_LENGTH = 6;
constexpr int64_t VALUE_TIMESTAMP_LENGTH = 16;
constexpr int64_t VALUE_INTERVAL_LENGTH = 28;

// Null flag: 0 present, anything else NULL. Makers set -1; some evaluation
// paths leave 1; an outer join that supplies a NULL row sets the bit 0x200.
constexpr int32_t VALUE_PRESENT = 0;
constexpr int32_t VALUE_IS_NULL = -1;
constexpr int32_t VALUE_OUTER_JOIN_NULL = 0x200;

// read_offset of a value SQLGetData has delivered whole in a piece that left
// no position of its own (an empty text, a number, a NULL): the next call
// for the column answers SQL_NO_DATA.
constexpr int64_t VALUE_DELIVERED = -1;

union ValueData {
    int32_t integer;      // INTEGER, BIT
    double dbl;           // DOUBLE
    char *text;           // CHAR
    unsigned char *bytes; // BINARY
    DATE_STRUCT date;     // DATE: year, month, day
    TIME_STRUCT time;     // TIME: hour, minute, second
    TIMESTAMP_STRUCT timestamp;
    SQL_NUMERIC_STRUCT numeric;   // sign 1 positive, 0 negative; magnitude little-endian
    int64_t bigint;               // BIGINT
    SQL_INTERVAL_STRUCT interval; // sub-code 1-13, sign 0/1 apart, magnitudes
    void *pointer;                // kinds 19-28
};

struct Value {
    int32_t node_type; // always VALUE_NODE_TYPE
    static constexpr int32_t node_tag = VALUE_NODE_TYPE;
    int32_t type;              // a ValueType code
    int64_t length;            // data length (CHAR text bytes, BINARY bytes, 6/6/16/28 fixed kinds)
    int64_t total_length;      // byte count piecewise BINARY delivery works against
    int64_t read_offset;       // bytes already delivered by piecewise retrieval (or VALUE_DELIVERED)
    int32_t precision;         // NUMERIC digits
    int32_t scale;             // NUMERIC digits after the point
    int32_t leading_precision; // interval leading precision (default 2)
    int32_t seconds_precision; // interval seconds precision (default 6)
    int32_t null_flag;         // see VALUE_IS_NULL / VALUE_OUTER_JOIN_NULL
    LongBuffer *long_buffer;   // LONG VARCHAR / LONG VARBINARY data; null otherwise
    int32_t library_word;      // the support layer's; cleared on evaluation copies
    MemHandle *memory;         // handle the value was made in (evaluation copies)
    int32_t deferred;          // 1 while a column value is not yet read
    DalIterator *iterator;     // where a deferred column is read from
    int32_t column;            // its column within that iterator
    TableRefInfo *table_ref;   // validated table reference of a deferred column
    int32_t copy_flag;         // copy whose data buffer was allocated together with it
    int64_t capacity;          // CHAR/BINARY: bytes data.text/bytes holds before its guard NUL (0: unknown)
    ValueData data;
};

// Whether a value (none is not) is of a LONG kind.
inline bool is_long_value(const Value *v) { return v && is_long_kind(v->type); }

// Interval leading and seconds precisions a fresh interval value carries.
constexpr int32_t INTERVAL_DEFAULT_LEADING_PRECISION = 2;
constexpr int32_t INTERVAL_DEFAULT_SECONDS_PRECISION = 6;

// The families of value kinds.
inline bool is_number(int32_t kind) {
    return kind == VT_INTEGER || kind == VT_DOUBLE || kind == VT_BIT || kind == VT_NUMERIC || kind == VT_BIGINT;
}
inline bool is_datetime(int32_t kind) { return kind == VT_DATE || kind == VT_TIME || kind == VT_TIMESTAMP; }
inline bool is_interval(int32_t kind) { return kind == VT_INTERVAL_YM || kind == VT_INTERVAL_DS; }

inline bool value_is_null(const Value *v) { return v->null_flag != VALUE_PRESENT; }
inline void value_set_null(Value *v) { v->null_flag = VALUE_IS_NULL; }
// An outer join supplying a NULL row marks each field.
inline void value_mark_outer_join_null(Value *v) { v->null_flag |= VALUE_OUTER_JOIN_NULL; }
// Removing the mark: exactly 0x200 was present before the join, so it is
// present again; any other non-zero flag is an ordinary NULL.
inline void value_clear_outer_join_null(Value *v) {
    if (v->null_flag == VALUE_OUTER_JOIN_NULL)
        v->null_flag = VALUE_PRESENT;
    else if (v->null_flag != VALUE_PRESENT)
        v->null_flag = VALUE_IS_NULL;
}
// Year-month interval sub-codes are 1, 2 and 7; every other one is day-time.
inline int32_t interval_value_type(int32_t sub_code) {
    return (sub_code == SQL_IS_YEAR || sub_code == SQL_IS_MONTH || sub_code == SQL_IS_YEAR_TO_MONTH) ? VT_INTERVAL_YM
                                                                                                     : VT_INTERVAL_DS;
}
