// The sort's ordering work: the key comparison, the stable in-memory merge
// sort of the memory area's index, writing the area as one run, and the
// k-way merge of the runs that SORTget reads, one record at a time.
#include <cerrno>
#include <cstring>

#include "sort/sort_internal.h"
#include "support/dm.h"
#include "support/memory.h"

namespace {

constexpr int32_t run_table_growth = 64;
// Ranges this short are put in order by insertion, which keeps equal keys
// in their order just as merging does.
constexpr int64_t insertion_range = 12;
// Merges of this many entries or more ask for the records of the entries
// this far ahead on each side.
constexpr int64_t merge_prefetch_entries = 4096;
constexpr int64_t merge_prefetch_distance = 6;
// Runs are written through a buffer of this size.
constexpr int64_t write_buffer_bytes = int64_t{1} << 20;
// Bounds of one run's read window during the merge, which shares the budget
// out among the runs.
constexpr int64_t min_window_bytes = int64_t{64} << 10;
constexpr int64_t max_window_bytes = int64_t{4} << 20;
// The merge asks for the deadline once per this many records.
constexpr int64_t deadline_stride = 4096;

const unsigned char *record_at(const SortHandle *s, const SortEntry &entry) {
    return s->records + entry.offset + SORT_LENGTH_WORD;
}

int32_t length_at(const SortHandle *s, const SortEntry &entry) {
    int32_t n;
    std::memcpy(&n, s->records + entry.offset, sizeof n);
    return n;
}

// Entries order by their prefixes while those tell them apart, else by
// their records.
int compare_entries(const SortHandle *s, const SortEntry &a, const SortEntry &b) {
    if (s->prefix_kind != -1) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
        if (s->prefix_exact) return 0;
    }
    return sort_compare(s, record_at(s, a), record_at(s, b));
}

void insertion_sort(const SortHandle *s, SortEntry *base, int64_t n) {
    for (int64_t i = 1; i < n; ++i) {
        const SortEntry held = base[i];
        if (compare_entries(s, base[i - 1], held) <= 0) continue;
        int64_t j = i - 1;
        while (j > 0 && compare_entries(s, base[j - 1], held) > 0) --j;
        std::memmove(base + j + 1, base + j, size_t(i - j) * sizeof *base);
        base[j] = held;
    }
}

// Merges the sorted first `half` and the other entries of the n at `from`
// into `to`, the left entry winning ties.
void merge_into(const SortHandle *s, const SortEntry *from, int64_t half, int64_t n, SortEntry *to) {
    const SortEntry *l = from, *r = from + half;
    const SortEntry *const l_end = r, *const r_end = from + n;
    if (compare_entries(s, r[-1], r[0]) <= 0) { // already in order
        std::memcpy(to, from, size_t(n) * sizeof *to);
        return;
    }
    // Past the caches the records the next comparisons read are asked for
    // ahead of them: each side's entries are read in order, their records
    // lie anywhere in the area.
    if (n >= merge_prefetch_entries && !(s->prefix_kind != -1 && s->prefix_exact)) {
        while (l + merge_prefetch_distance < l_end && r + merge_prefetch_distance < r_end) {
            __builtin_prefetch(s->records + l[merge_prefetch_distance].offset);
            __builtin_prefetch(s->records + r[merge_prefetch_distance].offset);
            *to++ = compare_entries(s, *r, *l) < 0 ? *r++ : *l++;
        }
    }
    while (l < l_end && r < r_end) *to++ = compare_entries(s, *r, *l) < 0 ? *r++ : *l++;
    while (l < l_end) *to++ = *l++;
    while (r < r_end) *to++ = *r++;
}

// Top-down merge sort of the n entries at `base`, stable, leaving them at
// `base` or (into_other) at `other`, a scratch area as large: both halves
// are sorted into the area their merge reads and merged into the one asked
// for, so each level moves every entry once.
void sort_range(const SortHandle *s, SortEntry *base, SortEntry *other, int64_t n, bool into_other) {
    if (n <= insertion_range) {
        insertion_sort(s, base, n);
        if (into_other && n > 0) std::memcpy(other, base, size_t(n) * sizeof *base);
        return;
    }
    const int64_t half = n / 2;
    sort_range(s, base, other, half, !into_other);
    sort_range(s, base + half, other + half, n - half, !into_other);
    if (into_other)
        merge_into(s, base, half, n, other);
    else
        merge_into(s, other, half, n, base);
}

int open_run_file(SortHandle *s) {
    if (s->run_file) return SORT_OK;
    s->run_file = sort_file_open(s, ".tmp");
    return s->run_file ? SORT_OK : get_file_errors(s, "open", errno);
}

int add_run(SortHandle *s, int64_t offset, int64_t bytes) {
    if (s->run_count == s->run_capacity) {
        const int32_t grown = s->run_capacity + run_table_growth;
        auto *runs = static_cast<SortRun *>(qv_mem_realloc(s->memory, s->runs, sizeof(SortRun) * size_t(grown)));
        if (!runs) return set_nomem_error(s);
        s->runs = runs;
        s->run_capacity = grown;
    }
    s->runs[s->run_count++] = SortRun{offset, bytes};
    return SORT_OK;
}

int write_out(SortHandle *s, const void *bytes, int64_t n) {
    errno = 0;
    if (sort_file_write(s->run_file, bytes, n) != n) return get_file_errors(s, "write", errno ? errno : EIO);
    return SORT_OK;
}

int flush_writes(SortHandle *s) {
    if (!s->write_used) return SORT_OK;
    int r = write_out(s, s->write_buffer, s->write_used);
    s->write_used = 0;
    return r;
}

// Appends one record (its length word and bytes) to the run being written.
int write_record(SortHandle *s, const unsigned char *record, int32_t length) {
    const int64_t whole = SORT_LENGTH_WORD + length;
    if (s->write_used + whole > write_buffer_bytes) {
        int r = flush_writes(s);
        if (r != SORT_OK) return r;
    }
    if (whole > write_buffer_bytes) {
        int r = write_out(s, &length, SORT_LENGTH_WORD);
        return r == SORT_OK ? write_out(s, record, length) : r;
    }
    std::memcpy(s->write_buffer + s->write_used, &length, SORT_LENGTH_WORD);
    std::memcpy(s->write_buffer + s->write_used + SORT_LENGTH_WORD, record, size_t(length));
    s->write_used += whole;
    return SORT_OK;
}

// Brings more of a run into its reader's window, keeping the part not yet
// read and making the window hold at least `need` bytes.
int fill_window(SortHandle *s, RunReader *r, int64_t need) {
    const int64_t keep = r->used - r->next;
    if (need > r->capacity) {
        unsigned char *grown = sort_area_alloc(need);
        if (!grown) return set_nomem_error(s);
        if (keep) std::memcpy(grown, r->window + r->next, size_t(keep));
        sort_area_free(r->window, r->capacity);
        r->window = grown;
        r->capacity = need;
    } else if (keep && r->next) {
        std::memmove(r->window, r->window + r->next, size_t(keep));
    }
    r->used = keep;
    r->next = 0;
    int64_t want = r->capacity - r->used;
    if (want > r->left) want = r->left;
    if (want <= 0) return SORT_OK;
    errno = 0;
    if (sort_file_seek(s->run_file, r->position) != 0 || sort_file_read(s->run_file, r->window + r->used, want) != want)
        return get_file_errors(s, "read", errno ? errno : EIO);
    r->position += want;
    r->left -= want;
    r->used += want;
    return SORT_OK;
}

// Moves a reader to the next record of its run (current null at its end).
int next_of_run(SortHandle *s, RunReader *r) {
    r->current = nullptr;
    if (r->used - r->next < SORT_LENGTH_WORD) {
        if (r->left == 0 && r->used == r->next) return SORT_OK;
        int e = fill_window(s, r, SORT_LENGTH_WORD);
        if (e != SORT_OK) return e;
        if (r->used - r->next < SORT_LENGTH_WORD) return get_file_errors(s, "read", EIO);
    }
    int32_t length;
    std::memcpy(&length, r->window + r->next, sizeof length);
    if (r->used - r->next < SORT_LENGTH_WORD + length) {
        int e = fill_window(s, r, SORT_LENGTH_WORD + length);
        if (e != SORT_OK) return e;
        if (r->used - r->next < SORT_LENGTH_WORD + length) return get_file_errors(s, "read", EIO);
    }
    r->current = r->window + r->next + SORT_LENGTH_WORD;
    r->current_length = length;
    r->next += SORT_LENGTH_WORD + length;
    return SORT_OK;
}

// The merge's heap: run numbers, least head record on top; between equal
// heads the earlier run first, so equal keys leave in the order they were put.
bool before(const SortHandle *s, int32_t a, int32_t b) {
    int c = sort_compare(s, s->readers[a].current, s->readers[b].current);
    return c < 0 || (c == 0 && a < b);
}

void sift_down(SortHandle *s, int32_t at) {
    int32_t *heap = s->heap;
    const int32_t run = heap[at];
    for (;;) {
        int32_t child = 2 * at + 1;
        if (child >= s->heap_count) break;
        if (child + 1 < s->heap_count && before(s, heap[child + 1], heap[child])) ++child;
        if (!before(s, heap[child], run)) break;
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = run;
}

// Keeps a copy of the record given last, which a DISTINCT merge compares
// the next heads with once that record's window has moved on.
int keep_last(SortHandle *s) {
    if (s->last_length > s->kept_capacity) {
        auto *grown = static_cast<unsigned char *>(qv_mem_realloc(s->memory, s->kept, size_t(s->last_length)));
        if (!grown) return set_nomem_error(s);
        s->kept = grown;
        s->kept_capacity = s->last_length;
    }
    if (s->last_length) std::memcpy(s->kept, s->last, size_t(s->last_length));
    return SORT_OK;
}

} // namespace

uint64_t sort_prefix(const SortHandle *s, const unsigned char *record, int32_t *kind, bool *exact) {
    const uint64_t prefix = dm_prefix(record, kind, exact);
    return s->key_flags[0] & SORT_DESCENDING ? ~prefix : prefix;
}

int sort_compare(const SortHandle *s, const unsigned char *a, const unsigned char *b) {
    for (int32_t k = 0;; ++k) {
        const int r = s->key_flags[k] & SORT_ALIKE ? compare_dm_alike(a, b) : compare_dm(a, b);
        if (r != 0) return (r < 0) != ((s->key_flags[k] & SORT_DESCENDING) != 0) ? -1 : 1;
        if (k + 1 == s->key_count) return 0;
        a += dm_field_length(a);
        b += dm_field_length(b);
    }
}

int sort_records(SortHandle *s, bool write) {
    if (sort_deadline_passed(s)) return SORT_CANCELLED;
    const int64_t n = s->count;
    // The scratch entries follow the index's own.
    if (n > 1) sort_range(s, s->index, s->index + n, n, false);
    s->prefix_kind = 0;
    s->prefix_exact = s->key_count == 1;
    if (!write) return SORT_OK;
    int r = open_run_file(s);
    if (r != SORT_OK) return r;
    if (!s->write_buffer) {
        s->write_buffer = sort_area_alloc(write_buffer_bytes);
        if (!s->write_buffer) return set_nomem_error(s);
    }
    const int64_t start = sort_file_tell(s->run_file);
    const unsigned char *previous = nullptr;
    for (int64_t i = 0; i < n; ++i) {
        const unsigned char *record = record_at(s, s->index[i]);
        // DISTINCT: a run keeps one record of each set of equal keys.
        if (s->distinct && previous && sort_compare(s, previous, record) == 0) continue;
        previous = record;
        if ((r = write_record(s, record, length_at(s, s->index[i]))) != SORT_OK) return r;
    }
    if ((r = flush_writes(s)) != SORT_OK) return r;
    s->used = 0;
    s->count = 0;
    sort_seen_free(s); // the next area is hashed afresh
    return add_run(s, start, sort_file_tell(s->run_file) - start);
}

int write_single_run(SortHandle *s, const void *record, int64_t length) {
    int r = open_run_file(s);
    if (r != SORT_OK) return r;
    const int64_t start = sort_file_tell(s->run_file);
    const int32_t n = static_cast<int32_t>(length);
    if ((r = write_out(s, &n, SORT_LENGTH_WORD)) != SORT_OK || (r = write_out(s, record, length)) != SORT_OK) return r;
    return add_run(s, start, SORT_LENGTH_WORD + length);
}

int start_merge(SortHandle *s) {
    if (s->write_buffer) sort_area_free(s->write_buffer, write_buffer_bytes);
    s->write_buffer = nullptr;
    if (sort_deadline_passed(s)) return SORT_CANCELLED;
    const int32_t runs = s->run_count;
    s->readers = static_cast<RunReader *>(qv_mem_calloc(s->memory, sizeof(RunReader) * size_t(runs)));
    s->heap = static_cast<int32_t *>(qv_mem_alloc(s->memory, sizeof(int32_t) * size_t(runs)));
    if (!s->readers || !s->heap) return set_nomem_error(s);
    int64_t window = s->budget / runs;
    if (window > max_window_bytes) window = max_window_bytes;
    if (window < min_window_bytes) window = min_window_bytes;
    for (int32_t i = 0; i < runs; ++i) {
        RunReader &r = s->readers[i];
        r.position = s->runs[i].offset;
        r.left = s->runs[i].bytes;
        // A run shorter than a window needs no more room than itself.
        r.capacity = r.left < window ? (r.left > SORT_LENGTH_WORD ? r.left : SORT_LENGTH_WORD) : window;
        r.window = sort_area_alloc(r.capacity);
        if (!r.window) return set_nomem_error(s);
        int e = next_of_run(s, &r);
        if (e != SORT_OK) return e;
        if (r.current) s->heap[s->heap_count++] = i;
    }
    for (int32_t i = s->heap_count / 2 - 1; i >= 0; --i) sift_down(s, i);
    return SORT_OK;
}

int merge_next(SortHandle *s) {
    for (;;) {
        if (s->advance >= 0) {
            RunReader &r = s->readers[s->advance];
            s->advance = -1;
            int e = next_of_run(s, &r);
            if (e != SORT_OK) return e;
            if (!r.current) s->heap[0] = s->heap[--s->heap_count];
            if (s->heap_count > 0) sift_down(s, 0);
        }
        if (s->heap_count == 0) return SORT_END_OF_DATA;
        if (s->returned % deadline_stride == deadline_stride - 1 && sort_deadline_passed(s)) return SORT_CANCELLED;
        const int32_t top = s->heap[0];
        const RunReader &r = s->readers[top];
        s->advance = top;
        // DISTINCT: runs were each written with one record of each key;
        // across runs the merge drops the repeats.
        if (s->distinct && s->returned > 0 && sort_compare(s, r.current, s->kept) == 0) continue;
        s->last = r.current;
        s->last_length = r.current_length;
        if (s->distinct && keep_last(s) != SORT_OK) return SORT_NO_MEMORY;
        ++s->returned;
        return SORT_OK;
    }
}

void release_merge(SortHandle *s) {
    if (s->write_buffer) sort_area_free(s->write_buffer, write_buffer_bytes);
    s->write_buffer = nullptr;
    for (int32_t i = 0; s->readers && i < s->run_count; ++i)
        sort_area_free(s->readers[i].window, s->readers[i].capacity);
    s->readers = nullptr;
    s->heap = nullptr;
    s->heap_count = 0;
}
