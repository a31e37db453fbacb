// The values a set function with DISTINCT has seen in its group: a hash of
// their packed fields, alike as compare_values_alike finds them, as = does
// (so COUNT(DISTINCT x) agrees with SELECT DISTINCT x), within the work memory (work_mem_size).
// Integers that come in ascending order, as keys often do, are kept apart
// in a run that only grows at its end: a new one is known new without a
// probe. Past the memory every value goes to a sort that drops repeats, and
// the distinct ones are folded when the group's result is asked for.
#include <cstdint>
#include <cstring>
#include <sys/mman.h>

#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/dm.h"
#include "support/dm_record.h"
#include "support/memory.h"
#include "support/value_hash.h"
#include "support/conditions.h"

struct DistinctValues {
    MemHandle *memory;
    int64_t budget;
    unsigned char *fields; // the values' fields back to back
    int64_t used, capacity;
    uint64_t *slots; // the entry's low 32 bits, which place it, then the field's offset + 1 (0: empty)
    int64_t slot_count, count;
    // The ascending run: integers of one kind (INTEGER or BIGINT), each
    // greater than every integer seen before it.
    int64_t *run;
    int64_t run_count, run_capacity;
    int32_t run_kind;
    int64_t hashed_greatest; // the greatest integer put in the hash (INT64_MIN: none)
    SortHandle *spilled;     // past the budget: the values are put here
    DmRecord scratch;        // the field of the value being put
};

namespace {

constexpr int64_t least_slots = 16;
constexpr uint64_t HIGH = 0xffffffff00000000ULL;

// A slot's entry bits, and its home among n slots (n at most 2^32).
uint64_t entry_bits(uint64_t key) { return key << 32; }
int64_t home_of(uint64_t slot, int64_t n) { return int64_t((slot >> 32) & uint64_t(n - 1)); }

int64_t held_bytes(const DistinctValues *d) {
    return d->capacity + (d->slot_count + d->run_capacity) * int64_t(sizeof(uint64_t));
}

bool in_run(const DistinctValues *d, int64_t i) {
    if (d->run_count == 0 || i < d->run[0] || i > d->run[d->run_count - 1]) return false;
    int64_t lo = 0, hi = d->run_count - 1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (d->run[mid] == i) return true;
        if (d->run[mid] < i)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

// Whether integer i of v's kind extends the run: greater than every integer
// seen (so new), of the run's kind.
bool extends_run(const DistinctValues *d, const Value *v, int64_t i) {
    if (d->run_count == 0) return (v->type == VT_INTEGER || v->type == VT_BIGINT) && i > d->hashed_greatest;
    return v->type == d->run_kind && i > d->run[d->run_count - 1] && i > d->hashed_greatest;
}

bool append_to_run(DistinctValues *d, const Value *v, int64_t i) {
    if (d->run_count == d->run_capacity) {
        const int64_t n = d->run_capacity ? 2 * d->run_capacity : 64;
        auto *grown = static_cast<int64_t *>(qv_mem_realloc(d->memory, d->run, size_t(n) * sizeof(int64_t)));
        if (!grown) return false;
        d->run = grown;
        d->run_capacity = n;
    }
    d->run_kind = v->type;
    d->run[d->run_count++] = i;
    return true;
}

[[noreturn]] void sort_failed(EvalContext *ctx, SortHandle *sort, int rc) {
    if (rc == SORT_NO_MEMORY) evaluate_error(ctx, Condition::memory);
    char text[1024] = "error in sort routine";
    if (sort) SORTerror(sort, text);
    evaluate_error(ctx, Condition::general, text);
}

DistinctValues *values_of(EvalContext *ctx, AggregateState *state) {
    if (state->distinct_values) return state->distinct_values;
    MemHandle *memory = state->accumulator && state->accumulator->memory ? state->accumulator->memory : ctx->memory;
    auto *d = static_cast<DistinctValues *>(qv_mem_calloc(memory, sizeof(DistinctValues)));
    if (!d) evaluate_error(ctx, Condition::memory);
    d->memory = memory;
    d->budget = ctx->stmt ? work_memory_budget(ctx->stmt) : INT64_MAX;
    d->hashed_greatest = INT64_MIN;
    dm_record_init(&d->scratch, memory);
    state->distinct_values = d;
    return d;
}

// A large table asks for huge pages where it spans them: its probes land
// anywhere in it, and a page-table miss would cost each one more.
void advise_huge_pages(void *block, size_t bytes) {
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

bool grow_slots(DistinctValues *d) {
    const int64_t n = d->slot_count ? 2 * d->slot_count : least_slots;
    auto *slots = static_cast<uint64_t *>(qv_mem_calloc(d->memory, size_t(n) * sizeof(uint64_t)));
    if (!slots) return false;
    advise_huge_pages(slots, size_t(n) * sizeof(uint64_t));
    for (int64_t i = 0; i < d->slot_count; ++i) {
        const uint64_t s = d->slots[i];
        if (!s) continue;
        int64_t at = home_of(s, n);
        while (slots[at]) at = (at + 1) & (n - 1);
        slots[at] = s;
    }
    qv_mem_free(d->memory, d->slots);
    d->slots = slots;
    d->slot_count = n;
    return true;
}

bool hold(DistinctValues *d, const unsigned char *field, int64_t length) {
    if (d->used + length > d->capacity) {
        int64_t n = d->capacity ? 2 * d->capacity : 256;
        while (n < d->used + length) n *= 2;
        auto *grown = static_cast<unsigned char *>(qv_mem_realloc(d->memory, d->fields, size_t(n)));
        if (!grown) return false;
        d->fields = grown;
        d->capacity = n;
    }
    std::memcpy(d->fields + d->used, field, size_t(length));
    d->used += length;
    return true;
}

// The held values go to a sort, and every later one after them.
void spill(EvalContext *ctx, DistinctValues *d) {
    const int32_t flags = SORT_ALIKE;
    int rc = SORTbegin(1, 1, &flags, &d->spilled, d->memory, ctx->stmt);
    if (rc != SORT_OK) {
        d->spilled = nullptr;
        sort_failed(ctx, nullptr, rc);
    }
    for (int64_t k = 0; k < d->run_count; ++k) {
        Value integer;
        slot_clear(&integer);
        integer.type = d->run_kind;
        if (d->run_kind == VT_INTEGER)
            integer.data.integer = int32_t(d->run[k]);
        else
            integer.data.bigint = d->run[k];
        integer.length = integer.total_length = d->run_kind == VT_INTEGER ? 4 : 8;
        dm_record_clear(&d->scratch);
        if (dm_record_add(&d->scratch, &integer) != 0) evaluate_error(ctx, Condition::memory);
        if ((rc = SORTput(d->spilled, d->scratch.bytes, d->scratch.length)) != SORT_OK)
            sort_failed(ctx, d->spilled, rc);
    }
    for (int64_t at = 0; at < d->used;) {
        const int64_t n = dm_field_length(d->fields + at);
        if ((rc = SORTput(d->spilled, d->fields + at, n)) != SORT_OK) sort_failed(ctx, d->spilled, rc);
        at += n;
    }
    qv_mem_free(d->memory, d->fields);
    qv_mem_free(d->memory, d->slots);
    qv_mem_free(d->memory, d->run);
    d->fields = nullptr;
    d->slots = nullptr;
    d->run = nullptr;
    d->used = d->capacity = d->slot_count = d->count = d->run_count = d->run_capacity = 0;
}

} // namespace

Sighting distinct_sighting(EvalContext *ctx, AggregateState *state, const Value *v, bool may_spill) {
    DistinctValues *d = values_of(ctx, state);
    int64_t integer = 0;
    const bool integral = !d->spilled && alike_integer(v, &integer);
    if (integral && in_run(d, integer)) return Sighting::again;
    if (integral && extends_run(d, v, integer)) {
        if (!append_to_run(d, v, integer)) evaluate_error(ctx, Condition::memory);
        if (may_spill && held_bytes(d) > d->budget) {
            spill(ctx, d);
            return Sighting::restart;
        }
        return Sighting::first;
    }
    dm_record_clear(&d->scratch);
    if (dm_record_add(&d->scratch, v) != 0) evaluate_error(ctx, Condition::memory);
    const unsigned char *field = d->scratch.bytes;
    const int64_t length = d->scratch.length;
    if (d->spilled) {
        if (int rc = SORTput(d->spilled, field, length); rc != SORT_OK) sort_failed(ctx, d->spilled, rc);
        return Sighting::deferred;
    }
    // Ascending integers, the common case of many values, fill neighbouring slots.
    const uint64_t bits = entry_bits(alike_key_near(v));
    for (int64_t at = d->slot_count ? home_of(bits, d->slot_count) : 0; d->slot_count;
         at = (at + 1) & (d->slot_count - 1)) {
        const uint64_t s = d->slots[at];
        if (!s) break;
        if ((s & HIGH) == bits && compare_dm_alike(d->fields + (s & ~HIGH) - 1, field) == 0) return Sighting::again;
    }
    // A slot places at most 4 GiB of fields; a function that may not spill
    // has no room past them.
    if (d->used + length >= int64_t(UINT32_MAX)) {
        if (!may_spill) evaluate_error(ctx, Condition::memory);
        spill(ctx, d);
        if (int rc = SORTput(d->spilled, field, length); rc != SORT_OK) sort_failed(ctx, d->spilled, rc);
        return Sighting::restart;
    }
    // At most half the slots are taken, so a probe ends soon.
    if (2 * (d->count + 1) > d->slot_count && !grow_slots(d)) evaluate_error(ctx, Condition::memory);
    const int64_t offset = d->used;
    if (!hold(d, field, length)) evaluate_error(ctx, Condition::memory);
    if (integral && integer > d->hashed_greatest) d->hashed_greatest = integer;
    int64_t at = home_of(bits, d->slot_count);
    while (d->slots[at]) at = (at + 1) & (d->slot_count - 1);
    d->slots[at] = bits | uint64_t(offset + 1);
    ++d->count;
    // Past the budget the values seen so far go to the sort, this one among
    // them, and are all folded afresh when the group ends.
    if (may_spill && held_bytes(d) > d->budget) {
        spill(ctx, d);
        return Sighting::restart;
    }
    return Sighting::first;
}

void distinct_drain(EvalContext *ctx, AggregateState *state,
                    void (*fold)(EvalContext *, AggregateState *, const Value *)) {
    DistinctValues *d = state->distinct_values;
    if (!d || !d->spilled) return;
    SortHandle *sort = d->spilled;
    if (int rc = SORTexecute(sort); rc != SORT_OK) sort_failed(ctx, sort, rc);
    Value *v = NewValue(d->memory, 0);
    if (!v) evaluate_error(ctx, Condition::memory);
    for (;;) {
        const unsigned char *record = nullptr;
        int64_t length = 0;
        const int rc = SORTget(sort, &record, &length);
        if (rc == SORT_END_OF_DATA) break;
        if (rc != SORT_OK) {
            release_value(d->memory, v);
            sort_failed(ctx, sort, rc);
        }
        if (dm_to_value(record, v) != 0) {
            release_value(d->memory, v);
            evaluate_error(ctx, Condition::memory);
        }
        fold(ctx, state, v);
    }
    release_value(d->memory, v);
    // Drained once: the group's result is now the accumulator's.
    SORTend(sort);
    d->spilled = nullptr;
}

void distinct_values_free(DistinctValues *d) {
    if (!d) return;
    if (d->spilled) SORTend(d->spilled);
    dm_record_free(&d->scratch);
    qv_mem_free(d->memory, d->fields);
    qv_mem_free(d->memory, d->slots);
    qv_mem_free(d->memory, d->run);
    qv_mem_free(d->memory, d);
}
