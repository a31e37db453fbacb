// Rows kept for a statement and their hash on the key columns: each row's
// values copied into cells (texts and bytes into one byte store), one 64-bit
// entry per row made from its keys' equality_key, chained in the order the
// rows came so that a probe gives them in that order.
#include "execute/kept_rows.h"

#include <cstring>
#include <new>
#include <vector>

#include "evaluate/evaluate.h"
#include "support/long_buffer.h"
#include "support/value_ops.h"

namespace {

constexpr uint32_t END = UINT32_MAX;

bool is_long(int32_t type) { return type == VT_LONG_VARCHAR || type == VT_LONG_VARBINARY; }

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
    int64_t bytes() const {
        return int64_t(cells.capacity() * sizeof(KeptCell) + store.capacity() +
                       entries.capacity() * (sizeof(uint64_t) + sizeof(uint32_t)) +
                       buckets.capacity() * sizeof(uint32_t));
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
    const KeptCell *cells = &rows->cells[size_t(i) * size_t(rows->width)];
    for (int32_t k = 0; k < rows->width; ++k)
        if (restore_kept_cell(cells[k], rows->store.data(), values[k]) != 0) return -1;
    return 1;
}

void kept_rows_free(KeptRows *rows) { delete rows; }

bool kept_bytes(const Value *v, std::string &whole, const unsigned char **bytes, size_t *n) {
    *bytes = nullptr;
    *n = 0;
    if (value_is_null(v)) return true;
    if (is_long(v->type)) {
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
    if (!value_is_null(v) && (v->type == VT_CHAR || v->type == VT_BINARY || is_long(v->type))) {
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
    if (is_long(cell.type)) {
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
    if (!v || !is_long(v->type)) return equality_key(v, key);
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
