// Rows kept for a statement and their hash on the key columns: each row's
// values copied into cells (texts and bytes into one byte store), one 64-bit
// entry per row made from its keys' equality_key, chained in the order the
// rows came so that a probe gives them in that order; or, without keys,
// the rows ordered by one value for the binary search of a range.
#include "execute/join/kept_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "evaluate/evaluate.h"
#include "support/long_buffer.h"
#include "support/value_ops.h"

namespace {

constexpr uint32_t END = UINT32_MAX;

// The kinds whose values compare_values_alike orders as the comparison
// operators order them, in classes of kinds that meet one another; 0 for
// the others (a LONG value, a text the comparison would read as a number
// against numbers is a class apart).
constexpr int32_t NUMBERS = 1;
// Past the millionth within which a DOUBLE is alike with another number.
constexpr double NUMBER_MARGIN = 2e-6;

int32_t order_class(int32_t type) {
    if (is_number(type)) return NUMBERS;
    switch (type) {
    case VT_CHAR: return 2;
    case VT_BINARY: return 3;
    case VT_DATE:
    case VT_TIMESTAMP: return 4;
    case VT_TIME: return 5;
    case VT_INTERVAL_YM: return 6;
    case VT_INTERVAL_DS: return 7;
    default: return 0;
    }
}

bool is_nan(const Value *v) { return v->type == VT_DOUBLE && std::isnan(v->data.dbl); }

// The lengths of a record identifier's two forms: an Id column meets a text
// of the short one as its long one, which the bytes' order does not see.
constexpr size_t SHORT_ID = 15, FULL_ID = 18;

} // namespace

struct KeptRows {
    int32_t width = 0;
    std::vector<int32_t> key_slots;
    int64_t budget = 0;
    std::vector<KeptCell> cells;
    std::vector<unsigned char> store;
    std::string whole;             // a LONG value's contents while it is added
    std::vector<uint64_t> entries; // per row
    std::vector<uint32_t> chain;   // per row: the next row of its bucket
    std::vector<uint32_t> buckets; // the first row of each bucket
    uint64_t mask = 0;
    int32_t order_slot = -1;     // the slot the rows are ordered by, -1 for none
    int32_t order_family = 0;    // the order_class of its values, 0 when they are not ordered
    bool short_ids = false;      // a value is a text of a record identifier's short length
    std::vector<uint32_t> order; // the rows by their value at order_slot
    int64_t bytes() const {
        return int64_t(cells.capacity() * sizeof(KeptCell) + store.capacity() +
                       entries.capacity() * (sizeof(uint64_t) + sizeof(uint32_t)) +
                       (buckets.capacity() + order.capacity()) * sizeof(uint32_t));
    }
    // The value of row `row` at `slot`, read in place: its text or bytes in
    // the store.
    Value view(uint32_t row, int32_t slot) const {
        const KeptCell &c = cells[size_t(row) * size_t(width) + size_t(slot)];
        Value v{};
        v.node_type = VALUE_NODE_TYPE;
        v.type = c.type;
        v.null_flag = c.null_flag;
        v.precision = c.precision;
        v.scale = c.scale;
        v.length = v.total_length = c.length;
        v.data = c.data;
        if (!value_is_null(&v) && (c.type == VT_CHAR || c.type == VT_BINARY))
            v.data.bytes = const_cast<unsigned char *>(store.data()) + c.data.bigint;
        return v;
    }
};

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
        if (kept_key(values[slot], &key) != EqualityKey::made) return KeptAdd::skipped;
        entry = hash_combine(entry, key);
    }
    try {
        if (rows->entries.size() >= END - 1) return KeptAdd::over_budget;
        for (int32_t k = 0; k < rows->width; ++k) {
            const Value *v = values[k];
            const unsigned char *bytes = nullptr;
            size_t n = 0;
            if (!kept_bytes(v, rows->whole, &bytes, &n)) return KeptAdd::over_budget;
            rows->cells.push_back(kept_cell(v, int64_t(rows->store.size()), n));
            if (n) rows->store.insert(rows->store.end(), bytes, bytes + n);
        }
        rows->entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        return KeptAdd::over_budget;
    }
    return rows->bytes() > rows->budget ? KeptAdd::over_budget : KeptAdd::kept;
}

namespace {

// The rows ordered by their value at the order slot; none when their
// values share no order or there is no room for it (every probe reads every
// row then).
void seal_order(KeptRows *rows) {
    const auto n = uint32_t(rows->entries.size());
    try {
        rows->order.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            const Value v = rows->view(i, rows->order_slot);
            if (value_is_null(&v) || is_nan(&v)) continue;
            const int32_t family = order_class(v.type);
            if (!rows->order_family) rows->order_family = family;
            if (!family || family != rows->order_family) {
                rows->order_family = 0;
                break;
            }
            if (v.type == VT_CHAR && value_text_length(&v) == SHORT_ID) rows->short_ids = true;
            rows->order.push_back(i);
        }
    } catch (const std::bad_alloc &) {
        rows->order_family = 0;
    }
    if (!rows->order_family) {
        rows->order.clear();
        return;
    }
    const int32_t slot = rows->order_slot;
    // Stable: rows of one value stay in the order they came.
    std::stable_sort(rows->order.begin(), rows->order.end(), [rows, slot](uint32_t a, uint32_t b) {
        const Value x = rows->view(a, slot), y = rows->view(b, slot);
        return compare_values_alike(&x, &y) < 0;
    });
}

} // namespace

void kept_rows_order_by(KeptRows *rows, int32_t slot) { rows->order_slot = slot; }

void kept_rows_seal(KeptRows *rows) {
    if (rows->order_slot >= 0) {
        seal_order(rows);
        return;
    }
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

KeptCursor kept_rows_find(const KeptRows *rows, const Value *const *keys) {
    KeptCursor c;
    uint64_t entry = 0;
    if (rows->entries.empty()) return c;
    for (size_t k = 0; k < rows->key_slots.size(); ++k) {
        uint64_t key = 0;
        const EqualityKey made = kept_key(keys[k], &key);
        if (made == EqualityKey::none) return c; // nothing is = to it
        // A probe of another family than its column's (a text against
        // numbers, which = reads as a number): any row may match.
        const int32_t column_family = kept_family(rows->cells[size_t(rows->key_slots[k])].type);
        if (made == EqualityKey::any || kept_family(keys[k]->type) != column_family) {
            c.every = true;
            break;
        }
        entry = hash_combine(entry, key);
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

KeptCursor kept_rows_find_range(const KeptRows *rows, const Value *const *lows, size_t low_count,
                                const Value *const *highs, size_t high_count) {
    KeptCursor c;
    if (rows->entries.empty()) return c;
    bool every = !rows->order_family;
    for (const auto &[bounds, count] : {std::pair{lows, low_count}, std::pair{highs, high_count}})
        for (size_t k = 0; k < count; ++k) {
            const Value *b = bounds[k];
            // A comparison with NULL or NaN is true of no row.
            if (!b || value_is_null(b) || is_nan(b)) return c;
            const size_t text = b->type == VT_CHAR ? value_text_length(b) : 0;
            if (order_class(b->type) != rows->order_family || text == SHORT_ID || (text == FULL_ID && rows->short_ids))
                every = true;
        }
    if (every) {
        c.every = true;
        c.next = 0;
        return c;
    }
    const int32_t slot = rows->order_slot;
    auto beyond = [](const Value *const *bounds, size_t count, int32_t side) {
        const Value *chosen = nullptr;
        for (size_t k = 0; k < count; ++k)
            if (!chosen || compare_values_alike(bounds[k], chosen) * side > 0) chosen = bounds[k];
        return chosen;
    };
    const Value *low = beyond(lows, low_count, 1), *high = beyond(highs, high_count, -1);
    auto first = rows->order.begin(), last = rows->order.end();
    if (rows->order_family == NUMBERS) {
        // Numbers are found by their doubles, which the order keeps in
        // order, within a margin past the six decimals by which a DOUBLE
        // meets another number: where exact numbers and doubles mix, the
        // order is not one that a bound can cut exactly (2 is alike with
        // 2.0000001, which is not alike with 2.0000019).
        auto widened = [](const Value *b, double side) {
            const double d = get_double_from_value(b);
            return d + side * (NUMBER_MARGIN + std::fabs(d) * 1e-15);
        };
        auto number = [&](uint32_t i) {
            const Value v = rows->view(i, slot);
            return get_double_from_value(&v);
        };
        if (low) {
            const double bound = widened(low, -1);
            first = std::partition_point(first, last, [&](uint32_t i) { return number(i) < bound; });
        }
        if (high) {
            const double bound = widened(high, 1);
            last = std::partition_point(first, last, [&](uint32_t i) { return number(i) <= bound; });
        }
    } else {
        if (low)
            first = std::partition_point(first, last, [&](uint32_t i) {
                const Value v = rows->view(i, slot);
                return compare_values_alike(&v, low) < 0;
            });
        if (high)
            last = std::partition_point(first, last, [&](uint32_t i) {
                const Value v = rows->view(i, slot);
                return compare_values_alike(&v, high) <= 0;
            });
    }
    c.ranged = true;
    c.at = uint32_t(first - rows->order.begin());
    c.end = uint32_t(last - rows->order.begin());
    c.next = c.at < c.end ? rows->order[c.at] : END;
    return c;
}

int32_t kept_rows_next(const KeptRows *rows, KeptCursor *c, Value *const *values) {
    const uint32_t i = c->next;
    if (i == END) return 0;
    if (c->ranged) {
        c->next = ++c->at < c->end ? rows->order[c->at] : END;
    } else if (c->every) {
        c->next = i + 1 < rows->entries.size() ? i + 1 : END;
    } else {
        uint32_t j = rows->chain[i];
        while (j != END && rows->entries[j] != c->key) j = rows->chain[j];
        c->next = j;
    }
    // Rows of no column (a table kept only for its count of rows) have no
    // cells at all: no element is named.
    const KeptCell *cells = rows->cells.data() + size_t(i) * size_t(rows->width);
    for (int32_t k = 0; k < rows->width; ++k)
        if (restore_kept_cell(cells[k], rows->store.data(), values[k]) != 0) return -1;
    return 1;
}

void kept_rows_free(KeptRows *rows) { delete rows; }

bool kept_bytes(const Value *v, std::string &whole, const unsigned char **bytes, size_t *n) {
    *bytes = nullptr;
    *n = 0;
    if (value_is_null(v)) return true;
    if (is_long_kind(v->type)) {
        if (!value_contents(v, Contents::bytes, whole)) return false;
        *bytes = reinterpret_cast<const unsigned char *>(whole.data());
        *n = whole.size();
    } else if (v->type == VT_CHAR) {
        *bytes = v->data.bytes;
        *n = value_text_length(v);
    } else if (v->type == VT_BINARY && v->data.bytes && v->length > 0) {
        *bytes = v->data.bytes;
        *n = size_t(v->length);
    }
    return true;
}

KeptCell kept_cell(const Value *v, int64_t offset, size_t n) {
    KeptCell c{v->type, v->null_flag, v->precision, v->scale, v->length, v->data};
    if (!value_is_null(v) && (v->type == VT_CHAR || v->type == VT_BINARY || is_long_kind(v->type))) {
        c.length = int64_t(n);
        c.data.bigint = offset;
    }
    return c;
}

int32_t restore_kept_cell(const KeptCell &cell, const unsigned char *store, Value *v) {
    v->type = cell.type;
    v->null_flag = cell.null_flag;
    v->precision = cell.precision;
    v->scale = cell.scale;
    v->deferred = 0;
    v->read_offset = 0;
    if (is_long_kind(cell.type)) {
        // Its contents into the value's own buffer, read from its start.
        LongBuffer *buffer = v->long_buffer;
        const bool null = value_is_null(v);
        if (!buffer || truncate_long_buffer(buffer) != 0 ||
            (!null && cell.length > 0 &&
             append_to_long_buffer(buffer, store + cell.data.bigint, size_t(cell.length)) != 0) ||
            rewind_long_buffer(buffer) != StepResult::done)
            return -1;
        buffer->complete = 1;
        buffer->is_null = null ? 1 : 0;
    } else if (cell.type == VT_CHAR || cell.type == VT_BINARY) {
        // A NULL's buffer stays v's own: a kept pointer may be gone.
        if (!value_is_null(v)) {
            const size_t n = size_t(cell.length);
            if (value_room(v->memory, v, n, 0) != 0) return -1;
            if (n) std::memcpy(v->data.bytes, store + cell.data.bigint, n);
            v->data.bytes[n] = '\0';
        }
    } else {
        v->data = cell.data;
    }
    v->length = v->total_length = cell.length;
    return 0;
}

EqualityKey kept_key(const Value *v, uint64_t *key) {
    if (!v || !is_long_kind(v->type)) return equality_key(v, key);
    if (value_is_null(v)) return EqualityKey::none;
    std::string whole;
    if (!value_contents(v, Contents::bytes, whole)) return EqualityKey::any;
    Value view{};
    view.type = v->type == VT_LONG_VARBINARY ? VT_BINARY : VT_CHAR;
    view.null_flag = VALUE_PRESENT;
    view.data.text = whole.data();
    view.length = view.total_length = int64_t(whole.size());
    return equality_key(&view, key);
}

int32_t kept_family(int32_t type) {
    if (type == VT_LONG_VARCHAR) return equality_family(VT_CHAR);
    if (type == VT_LONG_VARBINARY) return equality_family(VT_BINARY);
    return equality_family(type);
}
