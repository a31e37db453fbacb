// The "dm" field encoding: layout of each value kind in a field, the field
// sizes of the SQL types, decoding, ordering, and bound-element sizes.
#include "support/dm.h"

#include <cstring>
#include <iterator>

#include "support/memory.h"
#include "support/value.h"

namespace {

enum class Layout : uint8_t {
    None,     // header only (NULL literal, LONG kinds, unknown kinds)
    Fixed,    // `size` bytes of the data union
    Text,     // CHAR: the text bytes and a NUL
    Bytes,    // BINARY: the bytes
    Numeric,  // the numeric structure; precision and scale in the length word
    Interval, // the interval structure; its precisions in the length word
};

struct KindLayout {
    Layout layout;
    int32_t size;
};

static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19);
static_assert(sizeof(SQL_INTERVAL_STRUCT) == 28);
static_assert(sizeof(TIMESTAMP_STRUCT) == 16 && sizeof(DATE_STRUCT) == 6 && sizeof(TIME_STRUCT) == 6);

// Indexed by ValueType; kinds missing here keep only their header.
constexpr KindLayout kind_layouts[] = {
    {Layout::None, 0},                           // 0
    {Layout::Fixed, 4},                          // 1 INTEGER
    {Layout::Fixed, 8},                          // 2 DOUBLE
    {Layout::Text, 0},                           // 3 CHAR
    {Layout::Fixed, 4},                          // 4 BIT
    {Layout::Bytes, 0},                          // 5 BINARY
    {Layout::None, 0},                           // 6
    {Layout::Fixed, 6},                          // 7 DATE
    {Layout::Fixed, 6},                          // 8 TIME
    {Layout::Fixed, 16},                         // 9 TIMESTAMP
    {Layout::Numeric, 19},                       // 10 NUMERIC
    {Layout::None, 0},                           // 11 NULL literal
    {Layout::Fixed, 8},                          // 12 BIGINT
    {Layout::Interval, 28},                      // 13 year-month INTERVAL
    {Layout::Interval, 28},                      // 14 day-time INTERVAL
};

KindLayout layout_of(int32_t type) {
    if (type >= 0 && static_cast<size_t>(type) < std::size(kind_layouts)) return kind_layouts[type];
    return {Layout::None, 0};
}

struct SqlTypeLength {
    int32_t sql_type;
    int32_t length;    // data bytes, or -1 for octet length + 1
};

constexpr SqlTypeLength sql_type_lengths[] = {
    {SQL_CHAR, -1},           {SQL_VARCHAR, -1},        {SQL_BINARY, -1},         {SQL_VARBINARY, -1},
    {SQL_NUMERIC, 19},        {SQL_DECIMAL, 19},        {SQL_INTEGER, 4},         {SQL_SMALLINT, 4},
    {SQL_BIT, 4},             {SQL_TINYINT, 4},         {SQL_FLOAT, 8},           {SQL_REAL, 8},
    {SQL_DOUBLE, 8},          {SQL_BIGINT, 8},          {SQL_TYPE_DATE, 6},       {SQL_DATE, 6},
    {SQL_TYPE_TIME, 6},       {SQL_TIME, 6},            {SQL_TYPE_TIMESTAMP, 16}, {SQL_TIMESTAMP, 16},
};

struct CTypeLength {
    int32_t c_type;
    int32_t length;
};

// Fixed C types (and the SQL types that stand for their default C type);
// every other type is as long as its octet length.
constexpr CTypeLength c_type_lengths[] = {
    {SQL_C_LONG, 4},      {SQL_C_SLONG, 4},    {SQL_C_ULONG, 4},      {SQL_C_SHORT, 2},   {SQL_C_SSHORT, 2},
    {SQL_C_USHORT, 2},    {SQL_C_TINYINT, 1},  {SQL_C_STINYINT, 1},   {SQL_C_UTINYINT, 1}, {SQL_C_BIT, 1},
    {SQL_C_FLOAT, 4},     {SQL_C_DOUBLE, 8},   {SQL_FLOAT, 8},        {SQL_C_SBIGINT, 8}, {SQL_C_UBIGINT, 8},
    {SQL_C_NUMERIC, 19},  {SQL_C_DATE, 6},     {SQL_C_TIME, 6},       {SQL_C_TIMESTAMP, 16},
    {SQL_C_TYPE_DATE, 6}, {SQL_C_TYPE_TIME, 6}, {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_GUID, 16},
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
        if (index.length[t.c_type + C_TYPE_BASE] == 0) index.length[t.c_type + C_TYPE_BASE] = static_cast<int8_t>(t.length);
    }
    return index;
}
constexpr CTypeLengthIndex c_type_length_index = make_c_type_length_index();

struct Header {
    int32_t type;
    int32_t null_flag;
    int32_t word;
};

Header read_header(const void *field) {
    Header h;
    std::memcpy(&h, field, sizeof h);
    return h;
}

void write_header(void *field, int32_t type, int32_t null_flag, int32_t word) {
    Header h{type, null_flag, word};
    std::memcpy(field, &h, sizeof h);
}

bool header_is_null(const Header &h) { return h.type == 0 || h.null_flag != 0 || h.type == VT_NULL; }

int32_t pack_pair(int32_t high, int32_t low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xffff));
}
int32_t high_of(int32_t word) { return static_cast<int16_t>(static_cast<uint32_t>(word) >> 16); }
int32_t low_of(int32_t word) { return static_cast<int16_t>(word & 0xffff); }

const unsigned char *data_of(const void *field) { return static_cast<const unsigned char *>(field) + DM_HEADER_LENGTH; }

// A view of a present field as a value whose text or bytes point into the
// field, for ordering.
void view_of(const void *field, const Header &h, Value *v) {
    std::memset(v, 0, sizeof *v);
    v->node_type = VALUE_NODE_TYPE;
    v->type = h.type;
    KindLayout k = layout_of(h.type);
    const unsigned char *d = data_of(field);
    switch (k.layout) {
    case Layout::Text:
        v->data.text = const_cast<char *>(reinterpret_cast<const char *>(d));
        v->length = h.word;
        break;
    case Layout::Bytes:
        v->data.bytes = const_cast<unsigned char *>(d);
        v->length = h.word;
        break;
    case Layout::Numeric:
    case Layout::Interval:
    case Layout::Fixed:
        std::memcpy(&v->data, d, k.size);
        v->length = k.size;
        break;
    case Layout::None:
        break;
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

int compare_stored_bytes(const void *a, int32_t na, const void *b, int32_t nb) {
    int32_t n = na < nb ? na : nb;
    int r = n > 0 ? std::memcmp(data_of(a), data_of(b), n) : 0;
    if (r) return sign(r);
    return na < nb ? -1 : (na > nb);
}

} // namespace

int32_t get_dm_length(int32_t sql_type, int64_t octet_length) {
    if (is_interval_type(sql_type)) return 28;
    for (const SqlTypeLength &t : sql_type_lengths) {
        if (t.sql_type != sql_type) continue;
        if (t.length >= 0) return t.length;
        if (octet_length < 0) octet_length = 0;
        // A field, header included, stays within 32 bits.
        if (octet_length > INT32_MAX - DM_HEADER_LENGTH - 1) octet_length = INT32_MAX - DM_HEADER_LENGTH - 1;
        return static_cast<int32_t>(octet_length + 1);
    }
    return 0;
}

void value_to_dm(void *field, int64_t field_length, const Value *value) {
    if (field_length < DM_HEADER_LENGTH) return;
    int64_t room = field_length - DM_HEADER_LENGTH;
    unsigned char *d = static_cast<unsigned char *>(field) + DM_HEADER_LENGTH;
    std::memset(d, 0, room);
    if (!value || value_is_null(value) || value->type == VT_NULL) {
        write_header(field, value ? value->type : 0, value && value->null_flag ? value->null_flag : VALUE_IS_NULL, 0);
        return;
    }
    KindLayout k = layout_of(value->type);
    int32_t word = 0;
    switch (k.layout) {
    case Layout::Text: {
        // What compare_values reads of a text: up to its length or its NUL.
        int64_t n = value->data.text && value->length > 0 ? strnlen(value->data.text, value->length) : 0;
        if (n > room - 1) n = room > 0 ? room - 1 : 0;
        if (n) std::memcpy(d, value->data.text, n);
        word = static_cast<int32_t>(n);
        break;
    }
    case Layout::Bytes: {
        // The extra byte of the field's room is a text's NUL; bytes keep
        // to the octet length as text does.
        int64_t n = value->data.bytes && value->length > 0 ? value->length : 0;
        if (n > room - 1) n = room > 0 ? room - 1 : 0;
        if (n) std::memcpy(d, value->data.bytes, n);
        word = static_cast<int32_t>(n);
        break;
    }
    case Layout::Numeric:
    case Layout::Interval:
    case Layout::Fixed:
        std::memcpy(d, &value->data, k.size < room ? k.size : room);
        if (k.layout == Layout::Numeric) word = pack_pair(value->precision, value->scale);
        else if (k.layout == Layout::Interval) word = pack_pair(value->leading_precision, value->seconds_precision);
        else word = k.size;
        break;
    case Layout::None:
        break;
    }
    write_header(field, value->type, VALUE_PRESENT, word);
}

int dm_to_value(const void *field, Value *value) {
    Header h = read_header(field);
    if (h.type == 0) {
        value->null_flag = VALUE_IS_NULL;
        return 0;
    }
    if (header_is_null(h)) {
        value->null_flag = h.null_flag ? h.null_flag : VALUE_IS_NULL;
        return 0;
    }
    KindLayout k = layout_of(h.type);
    const unsigned char *d = data_of(field);
    switch (k.layout) {
    case Layout::Text:
    case Layout::Bytes: {
        bool text = k.layout == Layout::Text;
        drop_foreign_buffer(value);
        // The value's buffer, grown to the field's data when it is shorter.
        if (value_room(value->memory, value, size_t(h.word), 0) != 0) {
            value->null_flag = VALUE_IS_NULL;
            return -1;
        }
        void *buffer = value->data.bytes;
        std::memcpy(buffer, d, h.word);
        if (text) static_cast<char *>(buffer)[h.word] = 0;
        value->length = value->total_length = h.word;
        value->read_offset = 0;
        break;
    }
    case Layout::Numeric:
        std::memcpy(&value->data, d, k.size);
        value->precision = high_of(h.word);
        value->scale = low_of(h.word);
        value->length = k.size;
        break;
    case Layout::Interval:
        std::memcpy(&value->data, d, k.size);
        value->leading_precision = high_of(h.word);
        value->seconds_precision = low_of(h.word);
        value->length = k.size;
        break;
    case Layout::Fixed:
        std::memcpy(&value->data, d, k.size);
        value->length = k.size;
        break;
    case Layout::None:
        break; // a LONG value keeps its own long buffer
    }
    value->type = h.type;
    value->null_flag = VALUE_PRESENT;
    return 0;
}

int compare_dm(const void *a, const void *b) {
    Header ha = read_header(a), hb = read_header(b);
    bool na = header_is_null(ha), nb = header_is_null(hb);
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    if (ha.type == hb.type) {
        switch (ha.type) {
        case VT_INTEGER:
        case VT_BIT: {
            int32_t x, y;
            std::memcpy(&x, data_of(a), 4);
            std::memcpy(&y, data_of(b), 4);
            return x < y ? -1 : (x > y);
        }
        case VT_BIGINT: {
            int64_t x, y;
            std::memcpy(&x, data_of(a), 8);
            std::memcpy(&y, data_of(b), 8);
            return x < y ? -1 : (x > y);
        }
        case VT_CHAR:
        case VT_BINARY: return compare_stored_bytes(a, ha.word, b, hb.word);
        default: break;
        }
    }
    Value va, vb;
    view_of(a, ha, &va);
    view_of(b, hb, &vb);
    return sign(compare_values(&va, &vb));
}

void get_length_from_dm(const void *field, Value *value) {
    Header h = read_header(field);
    if (header_is_null(h)) return;
    KindLayout k = layout_of(h.type);
    value->length = (k.layout == Layout::Text || k.layout == Layout::Bytes) ? h.word : k.size;
}

namespace {

// Data bytes of a present value's packed field.
int64_t packed_data(const Value *value) {
    KindLayout k = layout_of(value->type);
    switch (k.layout) {
    case Layout::Text:
        return (value->data.text && value->length > 0 ? int64_t(strnlen(value->data.text, size_t(value->length))) : 0) + 1;
    // A field's room for bytes keeps one byte more, as a text's for its NUL.
    case Layout::Bytes: return (value->data.bytes && value->length > 0 ? value->length : 0) + 1;
    case Layout::Numeric:
    case Layout::Interval:
    case Layout::Fixed: return k.size;
    case Layout::None: break;
    }
    return 0;
}

bool packs_null(const Value *value) { return !value || value_is_null(value) || value->type == VT_NULL; }

} // namespace

int64_t dm_packed_length(const Value *value) {
    return DM_HEADER_LENGTH + (packs_null(value) ? 0 : packed_data(value));
}

int64_t value_to_packed_dm(void *field, const Value *value) {
    const int64_t length = dm_packed_length(value);
    value_to_dm(field, length, value);
    return length;
}

int64_t dm_field_length(const void *field) {
    Header h = read_header(field);
    if (header_is_null(h)) return DM_HEADER_LENGTH;
    KindLayout k = layout_of(h.type);
    switch (k.layout) {
    case Layout::Text:
    case Layout::Bytes: return DM_HEADER_LENGTH + int64_t(h.word) + 1;
    case Layout::Numeric:
    case Layout::Interval:
    case Layout::Fixed: return DM_HEADER_LENGTH + k.size;
    case Layout::None: break;
    }
    return DM_HEADER_LENGTH;
}

int64_t get_buffer_length(int64_t octet_length, int32_t c_type) {
    if (is_interval_type(c_type)) return 28;
    const int slot = c_type + C_TYPE_BASE;
    if (slot >= 0 && slot < C_TYPE_SLOTS && c_type_length_index.length[slot] > 0) return c_type_length_index.length[slot];
    return octet_length;
}

int load_value_from_dm(const void *field, Value *value) {
    int32_t type = 0;
    std::memcpy(&type, field, sizeof type);
    if (type != 0 && type != value->type) {
        drop_foreign_buffer(value);
        value->type = type;
    }
    value->null_flag = VALUE_PRESENT;
    value->read_offset = 0;
    if (dm_to_value(field, value) != 0) return -1;
    get_length_from_dm(field, value);
    value->total_length = value->length;
    return 0;
}
