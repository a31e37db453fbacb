// The sort's ordering work: the key-record comparison, the in-memory merge
// sort of one buffer, writing a buffer as a run, and the one-pass k-way
// merge of every run into the merge file.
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
// Upper bound of one run's read window during the merge.
constexpr int64_t max_window_bytes = int64_t{4} << 20;

bool deadline_passed(const SortHandle *s) { return s->deadline_passed && s->deadline_passed(s->deadline_argument); }

void insertion_sort(const SortHandle *s, unsigned char *base, int64_t n, unsigned char *hold) {
    const int64_t rl = s->record_length;
    for (int64_t i = 1; i < n; ++i) {
        unsigned char *rec = base + i * rl;
        if (sort_compare(s, rec - rl, rec) <= 0) continue;
        std::memcpy(hold, rec, rl);
        int64_t j = i - 1;
        while (j > 0 && sort_compare(s, base + (j - 1) * rl, hold) > 0) --j;
        std::memmove(base + (j + 1) * rl, base + j * rl, (i - j) * rl);
        std::memcpy(base + j * rl, hold, rl);
    }
}

// Merges the sorted ranges of the first `half` and the other records of
// the n at `from` into `to`, the left record winning ties.
void merge_into(const SortHandle *s, const unsigned char *from, int64_t half, int64_t n, unsigned char *to) {
    const int64_t rl = s->record_length;
    const unsigned char *l = from, *r = from + half * rl;
    const unsigned char *const l_end = r, *const r_end = from + n * rl;
    if (sort_compare(s, r - rl, r) <= 0) { // already in order
        std::memcpy(to, from, size_t(n * rl));
        return;
    }
    while (l < l_end && r < r_end) {
        if (sort_compare(s, r, l) < 0) {
            std::memcpy(to, r, size_t(rl));
            r += rl;
        } else {
            std::memcpy(to, l, size_t(rl));
            l += rl;
        }
        to += rl;
    }
    if (l < l_end) std::memcpy(to, l, size_t(l_end - l));
    if (r < r_end) std::memcpy(to, r, size_t(r_end - r));
}

// Top-down merge sort of the n records at `base`, stable, leaving them at
// `base` or (into_other) at `other`, a work area as large: both halves are
// sorted into the area their merge reads and merged into the one asked
// for, so each level moves every record once.
void sort_range(const SortHandle *s, unsigned char *base, unsigned char *other, int64_t n, bool into_other) {
    const int64_t rl = s->record_length;
    if (n <= insertion_range) {
        // The records are at base; the other area's part is free.
        insertion_sort(s, base, n, other);
        if (into_other && n > 0) std::memcpy(other, base, size_t(n * rl));
        return;
    }
    const int64_t half = n / 2;
    sort_range(s, base, other, half, !into_other);
    sort_range(s, base + half * rl, other + half * rl, n - half, !into_other);
    if (into_other)
        merge_into(s, base, half, n, other);
    else
        merge_into(s, other, half, n, base);
}

// The merge's runs as a binary heap of run numbers, least current record
// on top; between equal records the lower-numbered (earlier) run comes
// first, so equal keys leave in the order they were put.
struct RunHeap {
    const SortHandle *sort;
    const unsigned char *const *current;
    int32_t *runs;
    int32_t count;

    bool before(int32_t a, int32_t b) const {
        int c = sort_compare(sort, current[a], current[b]);
        return c < 0 || (c == 0 && a < b);
    }
    void sift_down(int32_t at) {
        const int32_t run = runs[at];
        for (;;) {
            int32_t child = 2 * at + 1;
            if (child >= count) break;
            if (child + 1 < count && before(runs[child + 1], runs[child])) ++child;
            if (!before(runs[child], run)) break;
            runs[at] = runs[child];
            at = child;
        }
        runs[at] = run;
    }
};

} // namespace

int sort_compare(const SortHandle *s, const unsigned char *a, const unsigned char *b) {
    int64_t pos = 0;
    for (int32_t k = 0; k < s->key_count; ++k) {
        int r = compare_dm(a + pos, b + pos);
        if (r != 0) {
            bool descending = s->keys[k].flags & SORT_DESCENDING;
            return (r < 0) != descending ? -1 : 1;
        }
        pos += s->keys[k].length;
    }
    return 0;
}

int sortlines(SortHandle *s, unsigned char *records, int64_t n) {
    if (deadline_passed(s)) return SORT_CANCELLED;
    const int64_t rl = s->record_length;
    bool all_equal = true;
    for (int64_t i = 1; i < n && all_equal; ++i) all_equal = sort_compare(s, records + (i - 1) * rl, records + i * rl) == 0;
    if (!all_equal) sort_range(s, records, s->scratch, n, false);
    return SORT_OK;
}

int open_buffer(SortHandle *s) {
    s->run_file = sort_file_open(s, ".tmp");
    return s->run_file ? SORT_OK : get_file_errors(s, "FILEOPEN", errno);
}

int open_merge_file(SortHandle *s) {
    s->merge_file = sort_file_open(s, ".mrg");
    return s->merge_file ? SORT_OK : get_file_errors(s, "FILEOPEN", errno);
}

int flush_buffer(SortHandle *s) {
    if (s->run_count == s->run_capacity) {
        int32_t grown = s->run_capacity + run_table_growth;
        auto *remaining = static_cast<int64_t *>(qv_mem_realloc(s->memory, s->run_remaining, sizeof(int64_t) * grown));
        if (!remaining) return set_nomem_error(s);
        s->run_remaining = remaining;
        auto *offsets = static_cast<int64_t *>(qv_mem_realloc(s->memory, s->run_offset, sizeof(int64_t) * grown));
        if (!offsets) return set_nomem_error(s);
        s->run_offset = offsets;
        s->run_capacity = grown;
    }
    int r = sortlines(s, s->buffer, s->buffer_count);
    if (r != SORT_OK) return r;
    if (!s->run_file && open_buffer(s) != SORT_OK) return SORT_FILE_ERROR;
    int64_t start = sort_file_tell(s->run_file);
    int64_t bytes = s->buffer_count * s->record_length;
    errno = 0;
    if (sort_file_write(s->run_file, s->buffer, bytes) != bytes) return get_file_errors(s, "FILEWRITE", errno);
    s->run_offset[s->run_count] = start;
    s->run_remaining[s->run_count] = s->buffer_count;
    ++s->run_count;
    s->buffer_free = s->buffer_capacity;
    s->buffer_count = 0;
    s->next_record = s->buffer;
    return SORT_OK;
}

int merge(SortHandle *s) {
    const int32_t runs = s->run_count;
    const int64_t rl = s->record_length;
    // The merge works in the memory the buffer and the scratch area held,
    // shared by one read window per run and the output window.
    int64_t memory = 2 * s->buffer_capacity * rl;
    int64_t window = memory / (runs + 1) / rl * rl;
    if (window > max_window_bytes) window = max_window_bytes / rl * rl;
    if (window < rl) window = rl;

    auto *streams = static_cast<SortStream *>(qv_mem_alloc(s->memory, sizeof(SortStream) * (runs + 1)));
    auto *current = static_cast<const unsigned char **>(qv_mem_alloc(s->memory, sizeof(unsigned char *) * runs));
    auto *order = static_cast<int32_t *>(qv_mem_alloc(s->memory, sizeof(int32_t) * runs));
    const int64_t window_bytes = window * (int64_t{runs} + 1);
    unsigned char *windows = sort_area_alloc(window_bytes);
    auto release = [&](int result) {
        qv_mem_free(s->memory, streams);
        qv_mem_free(s->memory, current);
        qv_mem_free(s->memory, order);
        sort_area_free(windows, window_bytes);
        return result;
    };
    if (!streams || !current || !order || !windows) return release(set_nomem_error(s));

    int error = 0;
    for (int32_t i = 0; i < runs; ++i) {
        stream_init(&streams[i], s->run_file, windows + i * window, window, s->run_offset[i], s->run_remaining[i]);
        current[i] = nullptr;
        if (s->run_remaining[i] < 1) {
            s->run_remaining[i] = -1;
            continue;
        }
        current[i] = stream_next(&streams[i], s->record_length, &error);
        if (!current[i]) return release(get_file_errors(s, "MERGEREAD", error ? error : EIO));
        --s->run_remaining[i];
        s->run_offset[i] += rl;
    }
    SortStream *out = &streams[runs];
    stream_init(out, s->merge_file, windows + int64_t{runs} * window, window, 0, 0);

    RunHeap heap{s, current, order, 0};
    for (int32_t i = 0; i < runs; ++i)
        if (s->run_remaining[i] >= 0) order[heap.count++] = i;
    for (int32_t i = heap.count / 2 - 1; i >= 0; --i) heap.sift_down(i);

    int64_t written = 0;
    while (heap.count > 0) {
        if (deadline_passed(s)) return release(SORT_CANCELLED);
        const int32_t best = order[0];
        const unsigned char *record = current[best];
        const char *step = nullptr;
        if (!s->dedupe) {
            step = "MERGEWRITE3";
        } else if (s->first_pending) {
            s->first_pending = 0;
            step = "MERGEWRITE2";
        } else if (sort_compare(s, record, s->last_key) != 0) {
            step = "MERGEWRITE1";
        }
        if (step) {
            errno = 0;
            if (stream_put(out, record, s->record_length)) return release(get_file_errors(s, step, errno));
            if (s->dedupe) std::memcpy(s->last_key, record, rl);
            ++written;
        }
        if (s->run_remaining[best] < 1) {
            s->run_remaining[best] = -1;
            order[0] = order[--heap.count];
        } else {
            current[best] = stream_next(&streams[best], s->record_length, &error);
            if (!current[best]) return release(get_file_errors(s, "MERGEREAD1", error ? error : EIO));
            --s->run_remaining[best];
            s->run_offset[best] += rl;
        }
        if (heap.count > 0) heap.sift_down(0);
    }
    errno = 0;
    if (stream_flush(out)) return release(get_file_errors(s, s->dedupe ? "MERGEWRITE1" : "MERGEWRITE3", errno));
    s->total = written;
    return release(SORT_OK);
}
