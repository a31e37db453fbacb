// A DISTINCT sort's hash of the records in its memory area: a record whose
// keys are alike (sort_compare answers 0) those of one held already
// is dropped as it is put, so an area holds each set of alike keys once and
// a sort of few distinct keys orders only those. Each area is hashed on its
// own; repeats across the runs written go in the merge, as ever.
#include <cstring>
#include <sys/mman.h>

#include "sort/sort_internal.h"
#include "support/dm.h"
#include "support/value_hash.h"

namespace {

constexpr int64_t least_slots = 512;
// After this many records a sort whose records were nearly all new stops
// looking: the hash would cost every record and save the ordering nothing.
constexpr int64_t judged_after = 65536;
constexpr int64_t worth_one_in = 10; // repeats needed per record put
// Tables this large ask for huge pages: their probes land anywhere in them.
constexpr int64_t huge_page = int64_t{2} << 20;

// The keys' entry, and whether it is the keys' own: one integer key (below
// 2^53, where its entry is its value mixed one to one), so that equal
// entries are alike keys without reading the records.
uint64_t keys_hash(const SortHandle *s, const unsigned char *record, bool *own) {
    uint64_t h = 0;
    Value view;
    *own = false;
    for (int32_t k = 0; k < s->key_count; ++k) {
        dm_view(record, &view);
        const uint64_t key = alike_key(&view);
        if (s->key_count == 1 && !value_is_null(&view)) {
            constexpr int64_t exact = int64_t{1} << 53;
            *own = view.type == VT_INTEGER || view.type == VT_BIT ||
                   (view.type == VT_BIGINT && view.data.bigint > -exact && view.data.bigint < exact);
        }
        h = hash_combine(h, key);
        record += dm_field_length(record);
    }
    return h;
}

// A slot: the keys' entry, then the record's offset in the area + 1 shifted
// past a bit that says the entry is the keys' own (0: empty).
struct Slot {
    uint64_t hash;
    uint64_t place;
};
uint64_t place_of(int64_t offset, bool own) { return (uint64_t(offset + 1) << 1) | (own ? 1 : 0); }
int64_t offset_of(uint64_t place) { return int64_t(place >> 1) - 1; }
int64_t home_of(uint64_t hash, int64_t slots) { return int64_t((hash >> 20) & uint64_t(slots - 1)); }

Slot *table_of(const SortHandle *s) { return reinterpret_cast<Slot *>(s->seen); }

// At most 7 slots in 10 are taken, so a probe ends soon.
bool full_with_one_more(const SortHandle *s) { return 10 * (s->count + 1) > 7 * s->seen_slots; }

bool grow(SortHandle *s) {
    const int64_t slots = s->seen_slots ? 2 * s->seen_slots : least_slots;
    const int64_t bytes = slots * int64_t(sizeof(Slot));
    auto *table = reinterpret_cast<Slot *>(sort_area_alloc(bytes));
    if (!table) return false;
    if (bytes >= huge_page) madvise(table, size_t(bytes), MADV_HUGEPAGE);
    const Slot *old = table_of(s);
    for (int64_t i = 0; i < s->seen_slots; ++i) {
        if (!old[i].place) continue;
        int64_t at = home_of(old[i].hash, slots);
        while (table[at].place) at = (at + 1) & (slots - 1);
        table[at] = old[i];
    }
    sort_seen_free(s);
    s->seen = reinterpret_cast<uint64_t *>(table);
    s->seen_slots = slots;
    return true;
}

} // namespace

bool sort_seen_before(SortHandle *s, const unsigned char *record, uint64_t *hash, bool *own) {
    if (++s->looked == judged_after && s->repeats * worth_one_in < s->looked) {
        sort_seen_free(s);
        s->hashing = 0;
        return false;
    }
    const uint64_t h = keys_hash(s, record, own);
    *hash = h;
    if (!s->seen_slots) return false;
    const Slot *table = table_of(s);
    for (int64_t at = home_of(h, s->seen_slots);; at = (at + 1) & (s->seen_slots - 1)) {
        const Slot &slot = table[at];
        if (!slot.place) return false;
        if (slot.hash != h) continue;
        if ((*own && (slot.place & 1)) ||
            sort_compare(s, s->records + offset_of(slot.place) + SORT_LENGTH_WORD, record) == 0) {
            ++s->repeats;
            return true;
        }
    }
}

void sort_seen_add(SortHandle *s, uint64_t hash, bool own, int64_t offset) {
    if (full_with_one_more(s) && !grow(s)) {
        // Without room for a larger table the area is ordered as it is.
        sort_seen_free(s);
        s->hashing = 0;
        return;
    }
    Slot *table = table_of(s);
    int64_t at = home_of(hash, s->seen_slots);
    while (table[at].place) at = (at + 1) & (s->seen_slots - 1);
    table[at] = Slot{hash, place_of(offset, own)};
}

int64_t sort_seen_bytes(const SortHandle *s) { return s->seen_slots * int64_t(sizeof(Slot)); }

int64_t sort_seen_bytes_with_one_more(const SortHandle *s) {
    if (!s->hashing || !full_with_one_more(s)) return sort_seen_bytes(s);
    return (s->seen_slots ? 2 * s->seen_slots : least_slots) * int64_t(sizeof(Slot));
}

void sort_seen_free(SortHandle *s) {
    sort_area_free(reinterpret_cast<unsigned char *>(s->seen), sort_seen_bytes(s));
    s->seen = nullptr;
    s->seen_slots = 0;
}
