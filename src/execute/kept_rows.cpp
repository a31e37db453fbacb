// Rows kept for a statement and their hash on the key columns: each row's
// values copied into cells (texts and bytes into one byte store), one 64-bit
// entry per row made from its keys' equality_key, chained in the order the
// rows came so that a probe gives them in that order.
#include "execute/kept_rows.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "support/number_text.h"
#include "support/numeric.h"
#include "support/value.h"

namespace {

constexpr uint32_t END = UINT32_MAX;

// Families of equality_key: values of different families never share an entry.
enum Family : int32_t { FAMILY_NONE, FAMILY_NUMBER, FAMILY_TEXT, FAMILY_BYTES, FAMILY_INSTANT, FAMILY_TIME };

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

uint64_t bytes_hash(uint64_t seed, const unsigned char *p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return mix(h ^ n);
}

uint64_t tagged(int32_t family, uint64_t bits) { return mix(bits ^ (uint64_t(family) << 56) ^ 0x9e3779b97f4a7c15ULL); }

// Integers of this magnitude or more are placed by their sign alone: a
// DOUBLE holds no fraction there and meets BIGINT values through rounding.
constexpr double LARGE = 9007199254740992.0; // 2^53

uint64_t integer_entry(int64_t i) { return tagged(FAMILY_NUMBER, uint64_t(i)); }
uint64_t large_entry(bool negative) {
    return tagged(FAMILY_NUMBER, negative ? 0x8000000000000001ULL : 0x7ffffffffffffffeULL);
}

// A number that = reads as the double d (a DOUBLE met by another number is
// equal to it when both print alike with six decimals): its six-decimal
// text, the sign of a zero dropped, and an integral text placed as that
// integer, where exact numbers of the same value are.
uint64_t double_entry(double d) {
    if (std::fabs(d) >= LARGE) return large_entry(d < 0);
    if (d == std::floor(d)) return integer_entry(int64_t(d));
    char text[DOUBLE_POSITIONAL_SIZE + 8];
    if (format_double_fixed(d, 6, text, sizeof text) < 0) return large_entry(d < 0);
    const char *t = text;
    const size_t length = std::strlen(text);
    const char *point = std::strchr(text, '.');
    if (point && std::strspn(point + 1, "0") == std::strlen(point + 1)) {
        int64_t whole = 0;
        bool negative = *t == '-';
        for (const char *c = negative ? t + 1 : t; c < point; ++c) whole = whole * 10 + (*c - '0');
        return integer_entry(negative ? -whole : whole);
    }
    return bytes_hash(FAMILY_NUMBER, reinterpret_cast<const unsigned char *>(t), length);
}

bool integral_numeric(const SQL_NUMERIC_STRUCT &n) {
    const int scale = static_cast<signed char>(n.scale);
    if (scale <= 0) return true;
    unsigned __int128 m = numeric_magnitude(&n), p = 1;
    for (int k = 0; k < scale && k < 38; ++k) p *= 10;
    return m % p == 0;
}

bool letter_or_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A record Id's 15 leading characters place both its forms: a text of 15
// or 18 letters and digits is placed by its first 15.
size_t text_placed_length(const unsigned char *p, size_t n) {
    if (n != 15 && n != 18) return n;
    for (size_t i = 0; i < n; ++i)
        if (!letter_or_digit(p[i])) return n;
    return 15;
}

// One kept value.
struct Cell {
    int32_t type;
    int32_t null_flag;
    int32_t precision, scale;
    int64_t length;
    ValueData data; // CHAR and BINARY: data.bigint is the offset of its bytes in the store
};

bool is_long(int32_t type) { return type == VT_LONG_VARCHAR || type == VT_LONG_VARBINARY; }

} // namespace

struct KeptRows {
    int32_t width = 0;
    std::vector<int32_t> key_slots;
    int64_t budget = 0;
    std::vector<Cell> cells;
    std::vector<unsigned char> store;
    std::vector<uint64_t> entries; // per row
    std::vector<uint32_t> chain;   // per row: the next row of its bucket
    std::vector<uint32_t> buckets; // the first row of each bucket
    uint64_t mask = 0;
    int64_t bytes() const {
        return int64_t(cells.capacity() * sizeof(Cell) + store.capacity() +
                       entries.capacity() * (sizeof(uint64_t) + sizeof(uint32_t)) +
                       buckets.capacity() * sizeof(uint32_t));
    }
};

int32_t equality_family(int32_t type) {
    switch (type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_DOUBLE:
    case VT_NUMERIC:
    case VT_BIGINT: return FAMILY_NUMBER;
    case VT_CHAR: return FAMILY_TEXT;
    case VT_BINARY: return FAMILY_BYTES;
    case VT_DATE:
    case VT_TIMESTAMP: return FAMILY_INSTANT;
    case VT_TIME: return FAMILY_TIME;
    default: return FAMILY_NONE;
    }
}

EqualityKey equality_key(const Value *v, uint64_t *key) {
    if (!v || value_is_null(v) || v->type == VT_NULL) return EqualityKey::none;
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: *key = integer_entry(v->data.integer); return EqualityKey::made;
    case VT_BIGINT:
        *key = std::fabs(double(v->data.bigint)) >= LARGE ? large_entry(v->data.bigint < 0)
                                                          : integer_entry(v->data.bigint);
        return EqualityKey::made;
    case VT_DOUBLE:
        if (std::isnan(v->data.dbl)) return EqualityKey::none;
        *key = double_entry(v->data.dbl);
        return EqualityKey::made;
    case VT_NUMERIC: {
        // Exact numbers meet exactly, and a DOUBLE as the double they read
        // as: an integral value below 2^53 reads as itself.
        const double d = get_double_from_value(v);
        if (integral_numeric(v->data.numeric) && std::fabs(d) < LARGE) {
            int64_t i = 0;
            if (get_exact_bigint_from_value(v, &i) == 0) {
                *key = integer_entry(i);
                return EqualityKey::made;
            }
        }
        *key = double_entry(d);
        return EqualityKey::made;
    }
    case VT_CHAR: {
        const auto *p = reinterpret_cast<const unsigned char *>(v->data.text ? v->data.text : "");
        *key = bytes_hash(FAMILY_TEXT, p, text_placed_length(p, value_text_length(v)));
        return EqualityKey::made;
    }
    case VT_BINARY:
        *key = bytes_hash(FAMILY_BYTES, v->data.bytes, v->data.bytes && v->length > 0 ? size_t(v->length) : 0);
        return EqualityKey::made;
    case VT_DATE:
    case VT_TIMESTAMP: {
        TIMESTAMP_STRUCT t{};
        if (v->type == VT_DATE) {
            t.year = v->data.date.year, t.month = v->data.date.month, t.day = v->data.date.day;
        } else {
            t = v->data.timestamp;
        }
        const uint64_t day = (uint64_t(uint16_t(t.year)) << 16) | (uint64_t(t.month) << 8) | t.day;
        const uint64_t time =
            (uint64_t(t.hour) << 48) ^ (uint64_t(t.minute) << 40) ^ (uint64_t(t.second) << 32) ^ uint64_t(t.fraction);
        *key = tagged(FAMILY_INSTANT, mix(day) ^ time);
        return EqualityKey::made;
    }
    case VT_TIME:
        *key = tagged(FAMILY_TIME,
                      (uint64_t(v->data.time.hour) << 16) | (uint64_t(v->data.time.minute) << 8) | v->data.time.second);
        return EqualityKey::made;
    default: return EqualityKey::any;
    }
}

namespace {

// The entry of a row or a probe: its keys' entries combined, in key order.
uint64_t combine(uint64_t h, uint64_t key) { return mix(h ^ (key + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2))); }

} // namespace

KeptRows *kept_rows_begin(int32_t width, const int32_t *key_slots, int32_t key_count, int64_t budget) {
    auto *rows = new (std::nothrow) KeptRows;
    if (!rows) return nullptr;
    try {
        rows->width = width;
        rows->key_slots.assign(key_slots, key_slots + key_count);
        rows->budget = budget;
    } catch (const std::bad_alloc &) {
        delete rows;
        return nullptr;
    }
    return rows;
}

KeptAdd kept_rows_add(KeptRows *rows, const Value *const *values) {
    uint64_t entry = 0;
    for (int32_t slot : rows->key_slots) {
        uint64_t key = 0;
        if (equality_key(values[slot], &key) != EqualityKey::made) return KeptAdd::skipped;
        entry = combine(entry, key);
    }
    try {
        if (rows->entries.size() >= END - 1) return KeptAdd::over_budget;
        for (int32_t k = 0; k < rows->width; ++k) {
            const Value *v = values[k];
            Cell c{};
            c.type = v->type;
            c.null_flag = v->null_flag;
            c.precision = v->precision;
            c.scale = v->scale;
            c.length = v->length;
            if (is_long(v->type)) return KeptAdd::over_budget; // never asked: the caller keeps no LONG column
            if (!value_is_null(v) && (v->type == VT_CHAR || v->type == VT_BINARY)) {
                const size_t n = v->type == VT_CHAR ? value_text_length(v)
                                                    : (v->data.bytes && v->length > 0 ? size_t(v->length) : 0);
                c.length = int64_t(n);
                c.data.bigint = int64_t(rows->store.size());
                rows->store.insert(rows->store.end(), v->data.bytes, v->data.bytes + n);
            } else {
                c.data = v->data;
            }
            rows->cells.push_back(c);
        }
        rows->entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        return KeptAdd::over_budget;
    }
    return rows->bytes() > rows->budget ? KeptAdd::over_budget : KeptAdd::kept;
}

void kept_rows_seal(KeptRows *rows) {
    const size_t n = rows->entries.size();
    size_t size = 16;
    while (size < n * 2) size <<= 1;
    try {
        rows->buckets.assign(size, END);
        rows->chain.assign(n, END);
    } catch (const std::bad_alloc &) {
        // Without room for the hash every probe reads every row.
        rows->buckets.clear();
        rows->mask = 0;
        return;
    }
    rows->mask = size - 1;
    // From the last row back, each put at its bucket's front: every chain
    // then runs in the order the rows came.
    for (size_t i = n; i-- > 0;) {
        uint32_t &head = rows->buckets[rows->entries[i] & rows->mask];
        rows->chain[i] = head;
        head = uint32_t(i);
    }
}

int64_t kept_rows_count(const KeptRows *rows) { return int64_t(rows->entries.size()); }
int64_t kept_rows_bytes(const KeptRows *rows) { return rows->bytes(); }

KeptCursor kept_rows_find(const KeptRows *rows, const Value *const *keys) {
    KeptCursor c;
    uint64_t entry = 0;
    if (rows->entries.empty()) return c;
    for (size_t k = 0; k < rows->key_slots.size(); ++k) {
        uint64_t key = 0;
        const EqualityKey made = equality_key(keys[k], &key);
        if (made == EqualityKey::none) return c; // nothing is = to it
        // A probe of another family than its column's (a text against
        // numbers, which = reads as a number): any row may match.
        const int32_t column_family = equality_family(rows->cells[size_t(rows->key_slots[k])].type);
        if (made == EqualityKey::any || equality_family(keys[k]->type) != column_family) {
            c.every = true;
            break;
        }
        entry = combine(entry, key);
    }
    if (rows->buckets.empty()) c.every = true;
    if (c.every) {
        c.next = rows->entries.empty() ? END : 0;
        return c;
    }
    c.key = entry;
    uint32_t i = rows->buckets[entry & rows->mask];
    while (i != END && rows->entries[i] != entry) i = rows->chain[i];
    c.next = i;
    return c;
}

int32_t kept_rows_next(const KeptRows *rows, KeptCursor *c, Value *const *values) {
    const uint32_t i = c->next;
    if (i == END) return 0;
    if (c->every) {
        c->next = i + 1 < rows->entries.size() ? i + 1 : END;
    } else {
        uint32_t j = rows->chain[i];
        while (j != END && rows->entries[j] != c->key) j = rows->chain[j];
        c->next = j;
    }
    const Cell *cells = &rows->cells[size_t(i) * size_t(rows->width)];
    for (int32_t k = 0; k < rows->width; ++k) {
        const Cell &cell = cells[k];
        Value *v = values[k];
        v->type = cell.type;
        v->null_flag = cell.null_flag;
        v->precision = cell.precision;
        v->scale = cell.scale;
        v->deferred = 0;
        v->read_offset = 0;
        if (!value_is_null(v) && (cell.type == VT_CHAR || cell.type == VT_BINARY)) {
            const size_t n = size_t(cell.length);
            if (value_room(v->memory, v, n, 0) != 0) return -1;
            if (n) std::memcpy(v->data.bytes, rows->store.data() + cell.data.bigint, n);
            v->data.bytes[n] = '\0';
            v->length = v->total_length = cell.length;
        } else {
            v->data = cell.data;
            v->length = v->total_length = cell.length;
        }
    }
    return 1;
}

void kept_rows_free(KeptRows *rows) { delete rows; }

double kept_rows_cost(double rows, double starts, double per_probe, double start_cost) {
    return start_cost + rows + starts * (1 + per_probe);
}
