// The "dm" field encoding: layout of each value kind in a field, writing,
// measuring, decoding and ordering fields, and bound-element sizes.
#include "support/dm.h"

#include <cstring>
#include <iterator>

#include "support/memory.h"
#include "support/value_ops.h"

namespace {

enum class Layout : uint8_t {
    None,     // kind and state only (NULL literal, LONG kinds, unknown kinds)
    Fixed,    // `size` bytes of the data union
    Text,     // CHAR: byte count, the bytes and a NUL
    Bytes,    // BINARY: byte count and the bytes
    Numeric,  // precision and scale, then the numeric structure
    Interval, // leading and seconds precisions, then the interval structure
};

struct KindLayout {
    Layout layout;
    int32_t size;
};

static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19);
static_assert(sizeof(SQL_INTERVAL_STRUCT) == 28);
static_assert(sizeof(TIMESTAMP_STRUCT) == 16 && sizeof(DATE_STRUCT) == 6 && sizeof(TIME_STRUCT) == 6);

// Indexed by ValueType; kinds missing here keep only their kind and state.
constexpr KindLayout kind_layouts[] = {
    {Layout::None, 0},      // 0
    {Layout::Fixed, 4},     // 1 INTEGER
    {Layout::Fixed, 8},     // 2 DOUBLE
    {Layout::Text, 0},      // 3 CHAR
    {Layout::Fixed, 4},     // 4 BIT
    {Layout::Bytes, 0},     // 5 BINARY
    {Layout::None, 0},      // 6
    {Layout::Fixed, 6},     // 7 DATE
    {Layout::Fixed, 6},     // 8 TIME
    {Layout::Fixed, 16},    // 9 TIMESTAMP
    {Layout::Numeric, 19},  // 10 NUMERIC
    {Layout::None, 0},      // 11 NULL literal
    {Layout::Fixed, 8},     // 12 BIGINT
    {Layout::Interval, 28}, // 13 year-month INTERVAL
    {Layout::Interval, 28}, // 14 day-time INTERVAL
};

KindLayout layout_of(int32_t type) {
    if (type >= 0 && static_cast<size_t>(type) < std::size(kind_layouts)) return kind_layouts[type];
    return {Layout::None, 0};
}

// The state byte, and the null flag each NULL state stands for.
enum State : unsigned char { PRESENT = 0, NULL_VALUE = 1, OUTER_JOIN_NULL = 2, OTHER_NULL = 3 };
constexpr int32_t PAIR_BYTES = 4; // two 16-bit precisions

struct CTypeLength {
    int32_t c_type;
    int32_t length;
};

// Fixed C types (and the SQL types that stand for their default C type);
// every other type is as long as its octet length.
constexpr CTypeLength c_type_lengths[] = {
    {SQL_C_LONG, 4},       {SQL_C_SLONG, 4},
    {SQL_C_ULONG, 4},      {SQL_C_SHORT, 2},
    {SQL_C_SSHORT, 2},     {SQL_C_USHORT, 2},
    {SQL_C_TINYINT, 1},    {SQL_C_STINYINT, 1},
    {SQL_C_UTINYINT, 1},   {SQL_C_BIT, 1},
    {SQL_C_FLOAT, 4},      {SQL_C_DOUBLE, 8},
    {SQL_FLOAT, 8},        {SQL_C_SBIGINT, 8},
    {SQL_C_UBIGINT, 8},    {SQL_C_NUMERIC, 19},
    {SQL_C_DATE, 6},       {SQL_C_TIME, 6},
    {SQL_C_TIMESTAMP, 16}, {SQL_C_TYPE_DATE, 6},
    {SQL_C_TYPE_TIME, 6},  {SQL_C_TYPE_TIMESTAMP, 16},
    {SQL_C_GUID, 16},
};

bool is_interval_type(int32_t t) { return t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND; }

// The lengths by C type code, for the bound-column transfer that asks for
// every cell: codes run from SQL_C_UTINYINT (-28) to SQL_C_TYPE_TIMESTAMP (93).
constexpr int C_TYPE_BASE = 32, C_TYPE_SLOTS = 128;
struct CTypeLengthIndex {
    int8_t length[C_TYPE_SLOTS];
};
constexpr CTypeLengthIndex make_c_type_length_index() {
    CTypeLengthIndex index{};
    for (const CTypeLength &t : c_type_lengths) {
        if (t.c_type + C_TYPE_BASE < 0 || t.c_type + C_TYPE_BASE >= C_TYPE_SLOTS) throw "a C type past the index";
        if (index.length[t.c_type + C_TYPE_BASE] == 0)
            index.length[t.c_type + C_TYPE_BASE] = static_cast<int8_t>(t.length);
    }
    return index;
}
constexpr CTypeLengthIndex c_type_length_index = make_c_type_length_index();

// A field read: its kind, null flag (0 present), and where its data and its
// end lie.
struct Field {
    int32_t type;
    int32_t null_flag;
    int64_t count; // CHAR and BINARY: bytes of data
    const unsigned char *data;
    int64_t length; // bytes of the whole field; -1 when not whole in `available`
};

// Variable-length unsigned numbers, 7 bits a byte, lowest first.
int count_bytes(uint64_t n) {
    int bytes = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++bytes;
    }
    return bytes;
}

unsigned char *put_count(unsigned char *at, uint64_t n) {
    while (n >= 0x80) {
        *at++ = static_cast<unsigned char>(n | 0x80);
        n >>= 7;
    }
    *at++ = static_cast<unsigned char>(n);
    return at;
}

// The count at `at`, within `available` bytes; -1 when it runs past them.
int64_t get_count(const unsigned char *at, int64_t available, int *bytes) {
    uint64_t n = 0;
    for (int i = 0; i < 10 && i < available; ++i) {
        n |= uint64_t(at[i] & 0x7f) << (7 * i);
        if (!(at[i] & 0x80)) {
            *bytes = i + 1;
            return n > uint64_t(INT64_MAX / 2) ? -1 : int64_t(n);
        }
    }
    return -1;
}

Field read_field(const void *start, int64_t available = INT64_MAX) {
    const auto *f = static_cast<const unsigned char *>(start);
    Field out{f[0], 0, 0, nullptr, -1};
    int64_t at = 2;
    switch (f[1]) {
    case PRESENT: break;
    case NULL_VALUE: out.null_flag = VALUE_IS_NULL; break;
    case OUTER_JOIN_NULL: out.null_flag = VALUE_OUTER_JOIN_NULL; break;
    default:
        if (available < 6) return out;
        std::memcpy(&out.null_flag, f + 2, 4);
        at = 6;
    }
    if (out.type == 0 && !out.null_flag) out.null_flag = VALUE_IS_NULL; // a value of no kind reads as NULL
    if (out.null_flag) {
        out.length = at;
        return out;
    }
    KindLayout k = layout_of(out.type);
    switch (k.layout) {
    case Layout::Text:
    case Layout::Bytes: {
        int bytes = 0;
        out.count = get_count(f + at, available - at, &bytes);
        if (out.count < 0) return out;
        at += bytes;
        out.data = f + at;
        at += out.count + (k.layout == Layout::Text ? 1 : 0);
        break;
    }
    case Layout::Numeric:
    case Layout::Interval:
        out.data = f + at;
        at += PAIR_BYTES + k.size;
        break;
    case Layout::Fixed:
        out.data = f + at;
        at += k.size;
        break;
    case Layout::None: break;
    }
    out.length = at <= available ? at : -1;
    return out;
}

bool writes_null(const Value *value) { return !value || value_is_null(value) || value->type == VT_NULL; }

// The bytes a present CHAR or BINARY value holds: a text up to its length or
// its NUL, as compare_values reads it.
int64_t held_bytes(const Value *value, bool text) {
    if (value->length <= 0) return 0;
    if (text) return value->data.text ? int64_t(strnlen(value->data.text, size_t(value->length))) : 0;
    return value->data.bytes ? value->length : 0;
}

int16_t high_precision(const Value *v, Layout layout) {
    return static_cast<int16_t>(layout == Layout::Numeric ? v->precision : v->leading_precision);
}
int16_t low_precision(const Value *v, Layout layout) {
    return static_cast<int16_t>(layout == Layout::Numeric ? v->scale : v->seconds_precision);
}

// A view of a present field as a value whose text or bytes point into the
// field, for ordering.
void view_of(const Field &f, Value *v) {
    std::memset(v, 0, sizeof *v);
    v->node_type = VALUE_NODE_TYPE;
    v->type = f.type;
    KindLayout k = layout_of(f.type);
    switch (k.layout) {
    case Layout::Text:
        v->data.text = const_cast<char *>(reinterpret_cast<const char *>(f.data));
        v->length = f.count;
        break;
    case Layout::Bytes:
        v->data.bytes = const_cast<unsigned char *>(f.data);
        v->length = f.count;
        break;
    case Layout::Numeric:
    case Layout::Interval: {
        int16_t pair[2];
        std::memcpy(pair, f.data, PAIR_BYTES);
        std::memcpy(&v->data, f.data + PAIR_BYTES, size_t(k.size));
        if (k.layout == Layout::Numeric) {
            v->precision = pair[0];
            v->scale = pair[1];
        } else {
            v->leading_precision = pair[0];
            v->seconds_precision = pair[1];
        }
        v->length = k.size;
        break;
    }
    case Layout::Fixed:
        std::memcpy(&v->data, f.data, size_t(k.size));
        v->length = k.size;
        break;
    case Layout::None: break;
    }
}

int sign(int r) { return r < 0 ? -1 : (r > 0); }

// A value whose data is of a kind without a buffer (an INTEGER's number
// fills the data) holds no buffer a text or binary field could go into; a
// fresh value (kind 0, as NewValue makes it) or a CHAR or BINARY one keeps
// its own.
void drop_foreign_buffer(Value *value) {
    if (value->type == 0 || value->type == VT_CHAR || value->type == VT_BINARY) return;
    value->data.bytes = nullptr;
    value->capacity = 0;
    value->library_word &= ~VALUE_OWNS_BUFFER;
}

int compare_bytes(const Field &a, const Field &b) {
    const int64_t n = a.count < b.count ? a.count : b.count;
    int r = n > 0 ? std::memcmp(a.data, b.data, size_t(n)) : 0;
    if (r) return sign(r);
    return a.count < b.count ? -1 : (a.count > b.count);
}

} // namespace

int64_t dm_length(const Value *value) {
    if (writes_null(value)) {
        const int32_t flag = value ? value->null_flag : VALUE_IS_NULL;
        return flag == VALUE_IS_NULL || flag == VALUE_OUTER_JOIN_NULL || flag == 0 ? 2 : 6;
    }
    KindLayout k = layout_of(value->type);
    switch (k.layout) {
    case Layout::Text:
    case Layout::Bytes: {
        const bool text = k.layout == Layout::Text;
        const int64_t n = held_bytes(value, text);
        return 2 + count_bytes(uint64_t(n)) + n + (text ? 1 : 0);
    }
    case Layout::Numeric:
    case Layout::Interval: return 2 + PAIR_BYTES + k.size;
    case Layout::Fixed: return 2 + k.size;
    case Layout::None: break;
    }
    return 2;
}

int64_t value_to_dm(void *field, const Value *value) {
    auto *f = static_cast<unsigned char *>(field);
    if (writes_null(value)) {
        const int32_t flag = value && value->null_flag ? value->null_flag : VALUE_IS_NULL;
        f[0] = static_cast<unsigned char>(value ? value->type : 0);
        if (flag == VALUE_IS_NULL || flag == VALUE_OUTER_JOIN_NULL) {
            f[1] = flag == VALUE_IS_NULL ? NULL_VALUE : OUTER_JOIN_NULL;
            return 2;
        }
        f[1] = OTHER_NULL;
        std::memcpy(f + 2, &flag, 4);
        return 6;
    }
    f[0] = static_cast<unsigned char>(value->type);
    f[1] = PRESENT;
    unsigned char *at = f + 2;
    KindLayout k = layout_of(value->type);
    switch (k.layout) {
    case Layout::Text:
    case Layout::Bytes: {
        const bool text = k.layout == Layout::Text;
        const int64_t n = held_bytes(value, text);
        at = put_count(at, uint64_t(n));
        if (n) std::memcpy(at, text ? static_cast<const void *>(value->data.text) : value->data.bytes, size_t(n));
        at += n;
        if (text) *at++ = '\0';
        break;
    }
    case Layout::Numeric:
    case Layout::Interval: {
        const int16_t pair[2] = {high_precision(value, k.layout), low_precision(value, k.layout)};
        std::memcpy(at, pair, PAIR_BYTES);
        std::memcpy(at + PAIR_BYTES, &value->data, size_t(k.size));
        at += PAIR_BYTES + k.size;
        break;
    }
    case Layout::Fixed:
        std::memcpy(at, &value->data, size_t(k.size));
        at += k.size;
        break;
    case Layout::None: break;
    }
    return at - f;
}

int64_t dm_field_length(const void *field, int64_t available) {
    if (available < DM_MIN_FIELD_LENGTH) return -1;
    // A present value of a fixed kind, or a text or byte string of a one-byte
    // count, is measured from its first bytes: the sort steps over such key
    // fields at every comparison of records whose first keys are equal.
    const auto *f = static_cast<const unsigned char *>(field);
    if (f[1] == PRESENT && f[0] != 0) {
        const KindLayout k = layout_of(f[0]);
        int64_t n = -1;
        if (k.layout == Layout::Fixed)
            n = 2 + k.size;
        else if ((k.layout == Layout::Text || k.layout == Layout::Bytes) && available > 2 && !(f[2] & 0x80))
            n = 3 + f[2] + (k.layout == Layout::Text ? 1 : 0);
        if (n >= 0) return n <= available ? n : -1;
    }
    return read_field(field, available).length;
}

int dm_to_value(const void *field, Value *value) {
    const Field f = read_field(field);
    if (f.type != 0 && f.type != value->type) {
        drop_foreign_buffer(value);
        value->type = f.type;
    }
    value->read_offset = 0;
    if (f.null_flag) {
        value->null_flag = f.null_flag;
        return 0;
    }
    KindLayout k = layout_of(f.type);
    switch (k.layout) {
    case Layout::Text:
    case Layout::Bytes: {
        // The value's buffer, grown to the field's data when it is shorter.
        if (value_room(value->memory, value, size_t(f.count), 0) != 0) {
            value->null_flag = VALUE_IS_NULL;
            return -1;
        }
        if (f.count) std::memcpy(value->data.bytes, f.data, size_t(f.count));
        value->data.bytes[f.count] = 0;
        value->length = f.count;
        break;
    }
    case Layout::Fixed:
        std::memcpy(&value->data, f.data, size_t(k.size));
        value->length = k.size;
        break;
    case Layout::Numeric:
    case Layout::Interval: {
        Value view;
        view_of(f, &view);
        std::memcpy(&value->data, &view.data, size_t(k.size));
        if (k.layout == Layout::Numeric) {
            value->precision = view.precision;
            value->scale = view.scale;
        } else if (k.layout == Layout::Interval) {
            value->leading_precision = view.leading_precision;
            value->seconds_precision = view.seconds_precision;
        }
        value->length = k.size;
        break;
    }
    case Layout::None: break; // a LONG value keeps its own long buffer
    }
    value->total_length = value->length;
    value->null_flag = VALUE_PRESENT;
    return 0;
}

namespace {

// compare_dm, with `alike` the order of compare_values_alike: only the
// fields compared through values differ, the ones in place being exact kinds.
int compare_fields(const void *a, const void *b, bool alike) {
    const auto *x = static_cast<const unsigned char *>(a), *y = static_cast<const unsigned char *>(b);
    // Two present values of one kind, read in place: the common case of a sort.
    if (x[0] == y[0] && x[1] == PRESENT && y[1] == PRESENT) {
        switch (x[0]) {
        case VT_INTEGER:
        case VT_BIT: {
            int32_t i, j;
            std::memcpy(&i, x + 2, 4);
            std::memcpy(&j, y + 2, 4);
            return i < j ? -1 : (i > j);
        }
        case VT_BIGINT: {
            int64_t i, j;
            std::memcpy(&i, x + 2, 8);
            std::memcpy(&j, y + 2, 8);
            return i < j ? -1 : (i > j);
        }
        case VT_CHAR:
        case VT_BINARY:
            // Counts below 128 take one byte; longer ones are read whole below.
            if (!(x[2] & 0x80) && !(y[2] & 0x80)) {
                const int64_t n = x[2], m = y[2];
                const int r = std::memcmp(x + 3, y + 3, size_t(n < m ? n : m));
                if (r) return sign(r);
                return n < m ? -1 : (n > m);
            }
            break;
        default: break;
        }
    }
    const Field fa = read_field(a), fb = read_field(b);
    const bool na = fa.null_flag != 0 || fa.type == VT_NULL, nb = fb.null_flag != 0 || fb.type == VT_NULL;
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    if (fa.type == fb.type) {
        switch (fa.type) {
        case VT_INTEGER:
        case VT_BIT: {
            int32_t i, j;
            std::memcpy(&i, fa.data, 4);
            std::memcpy(&j, fb.data, 4);
            return i < j ? -1 : (i > j);
        }
        case VT_BIGINT: {
            int64_t i, j;
            std::memcpy(&i, fa.data, 8);
            std::memcpy(&j, fb.data, 8);
            return i < j ? -1 : (i > j);
        }
        case VT_CHAR:
        case VT_BINARY: return compare_bytes(fa, fb);
        default: break;
        }
    }
    Value va, vb;
    view_of(fa, &va);
    view_of(fb, &vb);
    return sign(alike ? compare_values_alike(&va, &vb) : compare_values(&va, &vb));
}

} // namespace

int compare_dm(const void *a, const void *b) { return compare_fields(a, b, false); }
int compare_dm_alike(const void *a, const void *b) { return compare_fields(a, b, true); }

void dm_view(const void *field, Value *view) {
    const Field f = read_field(field);
    if (f.null_flag || f.type == VT_NULL) {
        std::memset(view, 0, sizeof *view);
        view->node_type = VALUE_NODE_TYPE;
        view->type = f.type;
        view->null_flag = f.null_flag ? f.null_flag : VALUE_IS_NULL;
        return;
    }
    view_of(f, view);
    view->total_length = view->length;
}

uint64_t dm_prefix(const void *field, int32_t *family, bool *exact) {
    const auto *f = static_cast<const unsigned char *>(field);
    constexpr uint64_t present = uint64_t{1} << 63;
    *exact = false;
    if (f[1] != PRESENT || f[0] == 0 || f[0] == VT_NULL) {
        *family = 0;
        *exact = true;
        return 0;
    }
    switch (f[0]) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_BIGINT: {
        int64_t n;
        if (f[0] == VT_BIGINT) {
            std::memcpy(&n, f + 2, 8);
        } else {
            int32_t i;
            std::memcpy(&i, f + 2, 4);
            n = i;
        }
        *family = VT_BIGINT;
        // Offset by 2^62 a value from -2^62 to 2^62 orders as an unsigned
        // number below the top bit, which tells a present value from NULL;
        // the values beyond share the two ends.
        constexpr int64_t reach = int64_t{1} << 62;
        *exact = n >= -reach && n < reach;
        if (n < -reach) return present;
        if (n >= reach) return ~uint64_t{0};
        return present | static_cast<uint64_t>(n + reach);
    }
    case VT_CHAR:
    case VT_BINARY: {
        int bytes = 0;
        const int64_t n = get_count(f + 2, 10, &bytes);
        uint64_t p = 0;
        for (int i = 0; i < 7; ++i) p = p << 8 | (i < n ? f[2 + bytes + i] : 0);
        *family = f[0];
        return present | p << 7;
    }
    default: *family = -1; return 0;
    }
}

int64_t get_buffer_length(int64_t octet_length, int32_t c_type) {
    if (is_interval_type(c_type)) return 28;
    const int slot = c_type + C_TYPE_BASE;
    if (slot >= 0 && slot < C_TYPE_SLOTS && c_type_length_index.length[slot] > 0)
        return c_type_length_index.length[slot];
    return octet_length;
}
