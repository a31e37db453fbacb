// A DISTINCT sort's hash of the records in its memory area: a record whose
// keys are alike (compare_dm answers 0 for each) those of one held already
// is dropped as it is put, so an area holds each set of alike keys once and
// a sort of few distinct keys orders only those. Each area is hashed on its
// own; repeats across the runs written go in the merge, as ever.
#include <cstring>

#include "sort/sort_internal.h"
#include "support/dm.h"
#include "support/value_hash.h"

namespace {

constexpr int64_t least_slots = 1024;
// After this many records a sort whose records were nearly all new stops
// looking: the hash would cost every record and save the ordering nothing.
constexpr int64_t judged_after = 65536;
constexpr int64_t worth_one_in = 10; // repeats needed per record put

uint64_t keys_hash(const SortHandle *s, const unsigned char *record) {
    uint64_t h = 0;
    Value view;
    for (int32_t k = 0; k < s->key_count; ++k) {
        dm_view(record, &view);
        h = hash_combine(h, alike_key(&view));
        record += dm_field_length(record);
    }
    return h;
}

// A slot: the hash's high 32 bits, then the index entry + 1 (0: empty).
uint64_t slot_of(uint64_t hash, int64_t entry) { return (hash & 0xffffffff00000000ULL) | uint64_t(entry + 1); }
int64_t home_of(uint64_t hash, int64_t slots) { return int64_t((hash >> 32) & uint64_t(slots - 1)); }

const unsigned char *entry_record(const SortHandle *s, int64_t entry) {
    return s->records + s->index[entry].offset + SORT_LENGTH_WORD;
}

bool grow(SortHandle *s) {
    const int64_t slots = s->seen_slots ? 2 * s->seen_slots : least_slots;
    auto *table = reinterpret_cast<uint64_t *>(sort_area_alloc(slots * int64_t(sizeof(uint64_t))));
    if (!table) return false;
    for (int64_t i = 0; i < s->seen_slots; ++i) {
        const uint64_t slot = s->seen[i];
        if (!slot) continue;
        int64_t at = home_of(slot, slots);
        while (table[at]) at = (at + 1) & (slots - 1);
        table[at] = slot;
    }
    sort_seen_free(s);
    s->seen = table;
    s->seen_slots = slots;
    return true;
}

} // namespace

bool sort_seen_before(SortHandle *s, const unsigned char *record, uint64_t *hash) {
    if (++s->looked == judged_after && s->repeats * worth_one_in < s->looked) {
        sort_seen_free(s);
        s->hashing = 0;
        return false;
    }
    const uint64_t h = keys_hash(s, record);
    *hash = h;
    if (!s->seen_slots) return false;
    const uint64_t high = h & 0xffffffff00000000ULL;
    for (int64_t at = home_of(h, s->seen_slots);; at = (at + 1) & (s->seen_slots - 1)) {
        const uint64_t slot = s->seen[at];
        if (!slot) return false;
        if ((slot & 0xffffffff00000000ULL) == high &&
            sort_compare(s, entry_record(s, int64_t(slot & 0xffffffffULL) - 1), record) == 0) {
            ++s->repeats;
            return true;
        }
    }
}

void sort_seen_add(SortHandle *s, uint64_t hash, int64_t entry) {
    if (entry + 1 >= UINT32_MAX) {
        sort_seen_free(s);
        s->hashing = 0;
        return;
    }
    // At most half the slots are taken, so a probe ends soon.
    if (2 * (s->count + 1) > s->seen_slots && !grow(s)) {
        // Without room for a larger table the area is ordered as it is.
        sort_seen_free(s);
        s->hashing = 0;
        return;
    }
    int64_t at = home_of(hash, s->seen_slots);
    while (s->seen[at]) at = (at + 1) & (s->seen_slots - 1);
    s->seen[at] = slot_of(hash, entry);
}

int64_t sort_seen_bytes(const SortHandle *s) { return s->seen_slots * int64_t(sizeof(uint64_t)); }

int64_t sort_seen_bytes_with_one_more(const SortHandle *s) {
    if (!s->hashing || 2 * (s->count + 1) <= s->seen_slots) return sort_seen_bytes(s);
    return (s->seen_slots ? 2 * s->seen_slots : least_slots) * int64_t(sizeof(uint64_t));
}

void sort_seen_free(SortHandle *s) {
    sort_area_free(reinterpret_cast<unsigned char *>(s->seen), sort_seen_bytes(s));
    s->seen = nullptr;
    s->seen_slots = 0;
}
