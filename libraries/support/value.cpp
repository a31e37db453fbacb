// Making, copying and releasing values, the numeric and truth-value readers,
// case-blind text comparison and the SQL-type to value-kind mapping.
#include "support/value_ops.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/numeric.h"

Value *NewValue(MemHandle *handle, size_t n) {
    if (n > SIZE_MAX - sizeof(Value) - 1) return nullptr;
    auto *v = static_cast<Value *>(qv_mem_calloc(handle, sizeof(Value) + n + 1));
    if (!v) return nullptr;
    v->node_type = VALUE_NODE_TYPE;
    v->memory = handle;
    v->copy_flag = 1;
    v->capacity = static_cast<int64_t>(n);
    v->data.bytes = reinterpret_cast<unsigned char *>(v + 1);
    return v;
}

Value *new_value_with_buffer(MemHandle *handle, int32_t type, size_t n) {
    if (n > SIZE_MAX - 1) return nullptr;
    auto *v = static_cast<Value *>(newNode(sizeof(Value), VALUE_NODE_TYPE, handle));
    if (!v) return nullptr;
    auto *buffer = static_cast<unsigned char *>(qv_mem_calloc(handle, n + 1));
    if (!buffer) {
        qv_mem_free(handle, v);
        return nullptr;
    }
    v->type = type;
    v->memory = handle;
    v->data.bytes = buffer;
    v->capacity = static_cast<int64_t>(n);
    v->library_word = VALUE_OWNS_BUFFER;
    return v;
}

void release_value(MemHandle *handle, Value *value) {
    if (!value) return;
    if ((value->library_word & VALUE_OWNS_BUFFER) && value->data.bytes) qv_mem_free(handle, value->data.bytes);
    if ((value->library_word & VALUE_OWNS_LONG_BUFFER) && value->long_buffer) release_long_buffer(value->long_buffer);
    qv_mem_free(handle, value);
}

static bool has_buffer(const Value *v) { return (v->type == VT_CHAR || v->type == VT_BINARY) && v->data.bytes; }

static Value *copy_value(MemHandle *handle, const Value *value, bool keep_delivery) {
    if (!value) return nullptr;
    size_t n = has_buffer(value) && value->length > 0 ? static_cast<size_t>(value->length) : 0;
    Value *copy = NewValue(handle, n);
    if (!copy) return nullptr;
    unsigned char *buffer = copy->data.bytes;
    std::memcpy(copy, value, sizeof(Value));
    copy->memory = handle;
    copy->library_word = 0;
    copy->copy_flag = 1;
    copy->capacity = static_cast<int64_t>(n);
    if (has_buffer(value)) {
        if (n) std::memcpy(buffer, value->data.bytes, n);
        buffer[n] = '\0';
        copy->data.bytes = buffer;
    } else if (value->type == VT_CHAR) {
        // A CHAR value that never got its text reads as the empty text.
        copy->data.bytes = buffer;
        copy->length = 0;
    }
    if (!keep_delivery) {
        copy->read_offset = 0;
        copy->total_length = copy->length;
    }
    return copy;
}

Value *duplicate_value(MemHandle *handle, const Value *value) { return copy_value(handle, value, false); }
Value *duplicate_value_ex(MemHandle *handle, const Value *value) { return copy_value(handle, value, true); }

static int replace_buffer(MemHandle *handle, Value *value, const void *data, size_t length, bool text) {
    if (length > SIZE_MAX - 1) return -1;
    auto *buffer = static_cast<unsigned char *>(qv_mem_alloc(handle, length + 1));
    if (!buffer) return -1;
    if (length) std::memcpy(buffer, data, length);
    buffer[length] = '\0';
    if ((value->library_word & VALUE_OWNS_BUFFER) && value->data.bytes) qv_mem_free(handle, value->data.bytes);
    value->data.bytes = buffer;
    value->library_word |= VALUE_OWNS_BUFFER;
    value->capacity = static_cast<int64_t>(length);
    value->length = static_cast<int64_t>(length);
    value->total_length = value->length;
    value->read_offset = 0;
    (void)text;
    return 0;
}

int set_value_text(MemHandle *handle, Value *value, const char *text, size_t length) {
    return replace_buffer(handle, value, text, length, true);
}

int set_value_bytes(MemHandle *handle, Value *value, const unsigned char *bytes, size_t length) {
    return replace_buffer(handle, value, bytes, length, false);
}

int value_room(MemHandle *handle, Value *value, size_t bytes, size_t keep) {
    if (value->data.bytes && value->capacity >= 0 && static_cast<uint64_t>(value->capacity) >= bytes) return 0;
    if (bytes > SIZE_MAX - 1 || !handle) return -1;
    auto *buffer = static_cast<unsigned char *>(qv_mem_alloc(handle, bytes + 1));
    if (!buffer) return -1;
    if (keep > bytes) keep = bytes;
    if (keep && value->data.bytes) std::memcpy(buffer, value->data.bytes, keep);
    buffer[keep] = '\0';
    if ((value->library_word & VALUE_OWNS_BUFFER) && value->data.bytes) qv_mem_free(handle, value->data.bytes);
    value->data.bytes = buffer;
    value->library_word |= VALUE_OWNS_BUFFER;
    value->capacity = static_cast<int64_t>(bytes);
    return 0;
}

template <class T> static T saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(d);
}

int get_exact_bigint_from_value(const Value *value, int64_t *out) {
    switch (value->type) {
    case VT_INTEGER:
    case VT_BIT: *out = value->data.integer; return 0;
    case VT_BIGINT: *out = value->data.bigint; return 0;
    case VT_DOUBLE: {
        double d = std::trunc(value->data.dbl);
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return -1;
        *out = static_cast<int64_t>(d);
        return 0;
    }
    case VT_NUMERIC: return numeric_to_bigint(&value->data.numeric, out) == NUMERIC_OK ? 0 : -1;
    default: return -1;
    }
}

int64_t get_bigint_from_value(const Value *value) {
    int64_t v = 0;
    if (get_exact_bigint_from_value(value, &v) == 0) return v;
    switch (value->type) {
    case VT_DOUBLE: return saturate<int64_t>(value->data.dbl);
    case VT_NUMERIC: return value->data.numeric.sign == 0 ? INT64_MIN : INT64_MAX;
    default: return 0;
    }
}

int32_t get_int_from_value(const Value *value) {
    if (value->type == VT_INTEGER || value->type == VT_BIT) return value->data.integer;
    if (value->type == VT_DOUBLE) return saturate<int32_t>(value->data.dbl);
    if (value->type != VT_BIGINT && value->type != VT_NUMERIC) return 0;
    int64_t v = get_bigint_from_value(value);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

double get_double_from_value(const Value *value) {
    switch (value->type) {
    case VT_INTEGER:
    case VT_BIT: return value->data.integer;
    case VT_DOUBLE: return value->data.dbl;
    case VT_BIGINT: return static_cast<double>(value->data.bigint);
    case VT_NUMERIC: return numeric_to_double(&value->data.numeric);
    default: return 0;
    }
}

void set_trivalue_in_value(Value *value, TruthValue truth) {
    value->type = VT_INTEGER;
    value->data.integer = truth;
    value->length = 4;
    value->total_length = 4;
    value->null_flag = VALUE_PRESENT;
}

TruthValue get_trivalue_from_value(const Value *value) {
    if (value_is_null(value)) return TRUTH_UNKNOWN;
    if (value->type == VT_INTEGER || value->type == VT_BIT) {
        int32_t v = value->data.integer;
        if (v == TRUTH_FALSE || v == TRUTH_TRUE || v == TRUTH_UNKNOWN) return static_cast<TruthValue>(v);
        return TRUTH_TRUE;
    }
    if (value->type == VT_DOUBLE) return value->data.dbl != 0 ? TRUTH_TRUE : TRUTH_FALSE;
    if (value->type == VT_BIGINT) return value->data.bigint != 0 ? TRUTH_TRUE : TRUTH_FALSE;
    if (value->type == VT_NUMERIC) return numeric_magnitude(&value->data.numeric) != 0 ? TRUTH_TRUE : TRUTH_FALSE;
    return TRUTH_UNKNOWN;
}

namespace {
int fold_byte(unsigned char c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    return std::toupper(c);
}
} // namespace

int string_compare(const char *a, const char *b) {
    for (;; ++a, ++b) {
        // Equal bytes fold alike: only differing ones are folded, ASCII
        // letters here (names are compared by the thousand while a join is
        // planned), any other byte as the library folds it.
        if (*a == *b) {
            if (!*a) return 0;
            continue;
        }
        int x = fold_byte(static_cast<unsigned char>(*a));
        int y = fold_byte(static_cast<unsigned char>(*b));
        if (x != y) return x - y;
        if (!x) return 0;
    }
}

namespace {
struct SqlKind {
    int32_t sql_type;
    int32_t value_type;
};
// The row-value mapping of column SQL types to value kinds.
constexpr SqlKind sql_kinds[] = {
    {SQL_BIT, VT_INTEGER},
    {SQL_TINYINT, VT_INTEGER},
    {SQL_INTEGER, VT_INTEGER},
    {SQL_SMALLINT, VT_INTEGER},
    {SQL_BIGINT, VT_BIGINT},
    {SQL_NUMERIC, VT_NUMERIC},
    {SQL_DECIMAL, VT_NUMERIC},
    {SQL_FLOAT, VT_DOUBLE},
    {SQL_REAL, VT_DOUBLE},
    {SQL_DOUBLE, VT_DOUBLE},
    {SQL_CHAR, VT_CHAR},
    {SQL_VARCHAR, VT_CHAR},
    {SQL_BINARY, VT_BINARY},
    {SQL_VARBINARY, VT_BINARY},
    {SQL_LONGVARCHAR, VT_LONG_VARCHAR},
    {SQL_LONGVARBINARY, VT_LONG_VARBINARY},
    // Wide text is held as UTF-8 text, as every other text is.
    {SQL_WCHAR, VT_CHAR},
    {SQL_WVARCHAR, VT_CHAR},
    {SQL_WLONGVARCHAR, VT_LONG_VARCHAR},
    {SQL_DATE, VT_DATE},
    {SQL_TYPE_DATE, VT_DATE},
    {SQL_TIME, VT_TIME},
    {SQL_TYPE_TIME, VT_TIME},
    {SQL_TIMESTAMP, VT_TIMESTAMP},
    {SQL_TYPE_TIMESTAMP, VT_TIMESTAMP},
};
} // namespace

int32_t sql_to_value_type(int32_t sql_type) {
    if (sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return interval_value_type(sql_type - 100);
    for (const SqlKind &k : sql_kinds)
        if (k.sql_type == sql_type) return k.value_type;
    return 0;
}
