// The sort's life: begin, put records, execute once, get records back (the
// last one given again on request), end. Ordering the memory area, writing
// runs and merging them are in sort_runs.cpp; the temporary files in
// sort_file.cpp.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>

#include "sort/sort_internal.h"
#include "support/dm_record.h"
#include "support/memory.h"
#include "support/number_text.h"

namespace {

constexpr int64_t mebibyte = int64_t{1} << 20;
constexpr int32_t default_mem_size = 30;
// The least memory area a sort works in, however small its budget.
constexpr int64_t least_budget = int64_t{64} << 10;

std::atomic<int32_t> saved_mem_size{0};

// Areas of huge_area_bytes or more are backed by huge pages of
// huge_page_bytes past their first small_page_part bytes.
constexpr int64_t huge_area_bytes = int64_t{64} << 20;
constexpr uintptr_t huge_page_bytes = uintptr_t{2} << 20;
constexpr uintptr_t small_page_part = uintptr_t{4} << 20;

void release_area(SortHandle *s) {
    sort_area_free(s->records, s->records_bytes);
    sort_area_free(reinterpret_cast<unsigned char *>(s->index), s->index_bytes);
    s->records = nullptr;
    s->index = nullptr;
    s->records_bytes = s->index_bytes = 0;
}

void release_sort(SortHandle *s) {
    sort_seen_free(s);
    release_area(s);
    release_merge(s);
    if (s->run_file) sort_file_close(s->run_file);
    // Every block of the sort, the handle itself included, is in its own
    // memory handle.
    qv_mem_release_handle(s->memory);
}

// The record at index entry i of the memory area: its bytes and length.
const unsigned char *area_record(const SortHandle *s, int64_t i, int64_t *length) {
    const unsigned char *at = s->records + s->index[i].offset;
    int32_t n;
    std::memcpy(&n, at, sizeof n);
    *length = n;
    return at + SORT_LENGTH_WORD;
}

// How many entries ahead of the one given the records are asked for: the
// index is read in order, the records it names lie anywhere in the area.
constexpr int64_t get_prefetch_distance = 16;

int get_in_memory(SortHandle *s) {
    while (s->next < s->count) {
        if (s->next + get_prefetch_distance < s->count) {
            const unsigned char *ahead = s->records + s->index[s->next + get_prefetch_distance].offset;
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        int64_t length = 0;
        const unsigned char *record = area_record(s, s->next++, &length);
        // DISTINCT: a record whose keys equal the last one's is dropped.
        if (s->distinct && s->returned > 0 && sort_compare(s, record, s->last) == 0) continue;
        s->last = record;
        s->last_length = length;
        ++s->returned;
        return SORT_OK;
    }
    return SORT_END_OF_DATA;
}

} // namespace

unsigned char *sort_area_alloc(int64_t bytes) {
    if (bytes < 1) return nullptr;
    void *area = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    // Past its first part a large area is asked to be backed by huge pages:
    // the random reads of a sort's merges then miss the address cache far
    // less often, while a small sort in a large budget touches only small
    // pages.
    if (bytes >= huge_area_bytes) {
        const auto start = reinterpret_cast<uintptr_t>(area);
        const uintptr_t from = (start + small_page_part + huge_page_bytes - 1) & ~uintptr_t(huge_page_bytes - 1);
        const uintptr_t end = start + static_cast<uintptr_t>(bytes);
        if (from < end) madvise(reinterpret_cast<void *>(from), end - from, MADV_HUGEPAGE);
    }
    return static_cast<unsigned char *>(area);
}

void sort_area_free(unsigned char *area, int64_t bytes) {
    if (area) munmap(area, static_cast<size_t>(bytes));
}

int set_nomem_error(SortHandle *s) {
    std::snprintf(s->error_text, sizeof s->error_text, "Out of memory in sort routine");
    return SORT_NO_MEMORY;
}

int get_file_errors(SortHandle *s, const char *step, int error) {
    work_file_message(s->error_text, sizeof s->error_text, step, s->file_path.text, error);
    return SORT_FILE_ERROR;
}

bool sort_deadline_passed(const SortHandle *s) {
    return s->deadline_passed && s->deadline_passed(s->deadline_argument);
}

int64_t sort_memory_budget(const char *work_mem_size) {
    int32_t saved = saved_mem_size.load(std::memory_order_relaxed);
    if (saved > 0) return saved * mebibyte;
    int64_t v = leading_integer(work_mem_size);
    if (v < 1) return default_mem_size * mebibyte;
    if (v > INT32_MAX) v = INT32_MAX;
    int32_t expected = 0;
    // The first positive setting any sort reads holds for the process.
    if (!saved_mem_size.compare_exchange_strong(expected, static_cast<int32_t>(v))) v = expected;
    return v * mebibyte;
}

int sort_begin(int32_t distinct, int32_t key_count, const int32_t *key_flags, SortHandle **out, MemHandle *parent,
               const SortSettings *settings) {
    if (key_count < 1 || !key_flags || !out || !settings) return SORT_BAD_ARGUMENTS;
    MemHandle *mem = qv_mem_alloc_handle(parent);
    if (!mem) return SORT_NO_MEMORY;
    auto *s = static_cast<SortHandle *>(qv_mem_calloc(mem, sizeof(SortHandle)));
    if (!s) {
        qv_mem_release_handle(mem);
        return SORT_NO_MEMORY;
    }
    s->memory = mem;
    s->distinct = distinct ? 1 : 0;
    s->hashing = s->distinct;
    s->key_count = key_count;
    s->deadline_passed = settings->deadline_passed;
    s->deadline_argument = settings->deadline_argument;
    s->advance = -1;
    s->prefix_exact = key_count == 1;
    s->budget = settings->memory_budget > least_budget ? settings->memory_budget : least_budget;
    // The area is mapped at its whole size; only the pages records reach
    // are ever touched. Each record costs at least its length word and its
    // index entries, so the index never holds more than this.
    s->records_bytes = s->budget;
    s->index_bytes = (s->budget / (SORT_LENGTH_WORD + SORT_INDEX_COST) + 1) * SORT_INDEX_COST;
    s->records = sort_area_alloc(s->records_bytes);
    s->index = reinterpret_cast<SortEntry *>(sort_area_alloc(s->index_bytes));
    s->key_flags = static_cast<int32_t *>(qv_mem_alloc(mem, sizeof(int32_t) * size_t(key_count)));
    s->work_dir = qv_mem_strdup(mem, settings->work_dir && *settings->work_dir ? settings->work_dir : ".");
    if (!s->records || !s->index || !s->key_flags || !s->work_dir) {
        release_area(s);
        qv_mem_release_handle(mem);
        return SORT_NO_MEMORY;
    }
    std::memcpy(s->key_flags, key_flags, sizeof(int32_t) * size_t(key_count));
    *out = s;
    return SORT_OK;
}

int SORTput(SortHandle *s, const void *record, int64_t length) {
    if (!s || !record || s->executed || length < 0 || length > INT32_MAX) return SORT_BAD_ARGUMENTS;
    // Ordering reads the key fields of every record: they must be there.
    if (!dm_record_holds(static_cast<const unsigned char *>(record), length, s->key_count)) return SORT_BAD_ARGUMENTS;
    uint64_t hash = 0;
    bool own = false;
    if (s->hashing && sort_seen_before(s, static_cast<const unsigned char *>(record), &hash, &own)) return SORT_OK;
    const int64_t cost = SORT_LENGTH_WORD + length + SORT_INDEX_COST;
    if (s->used + SORT_INDEX_COST * s->count + sort_seen_bytes_with_one_more(s) + cost > s->budget && s->count > 0) {
        int r = sort_records(s, true);
        if (r != SORT_OK) return r;
    }
    ++s->total;
    // A record longer than the whole area is a run of its own.
    if (cost > s->budget) return write_single_run(s, record, length);
    unsigned char *at = s->records + s->used;
    const int32_t n = static_cast<int32_t>(length);
    std::memcpy(at, &n, sizeof n);
    if (length) std::memcpy(at + SORT_LENGTH_WORD, record, size_t(length));
    int32_t kind = 0;
    bool exact = false;
    const uint64_t prefix = sort_prefix(s, at + SORT_LENGTH_WORD, &kind, &exact);
    if (kind != 0 && s->prefix_kind != -1) s->prefix_kind = s->prefix_kind == 0 || s->prefix_kind == kind ? kind : -1;
    if (!exact) s->prefix_exact = 0;
    if (s->hashing) sort_seen_add(s, hash, own, s->used);
    s->index[s->count++] = SortEntry{prefix, uint64_t(s->used)};
    s->used += SORT_LENGTH_WORD + length;
    return SORT_OK;
}

int SORTexecute(SortHandle *s) {
    if (!s || s->executed) return SORT_BAD_ARGUMENTS;
    s->executed = 1;
    sort_seen_free(s);
    s->hashing = 0;
    if (s->run_count == 0) {
        s->next = 0;
        return sort_records(s, false);
    }
    if (s->count > 0) {
        int r = sort_records(s, true);
        if (r != SORT_OK) return r;
    }
    // Records now live only in the runs; the merge takes the memory.
    release_area(s);
    return start_merge(s);
}

int SORTget(SortHandle *s, const unsigned char **record, int64_t *length) {
    if (!s || !record || !length || !s->executed) return SORT_BAD_ARGUMENTS;
    int r;
    if (s->pushed) {
        s->pushed = 0;
        r = SORT_OK;
    } else {
        r = s->run_count > 0 ? merge_next(s) : get_in_memory(s);
        if (r != SORT_OK) return r;
    }
    *record = s->last;
    *length = s->last_length;
    return SORT_OK;
}

int SORTpush(SortHandle *s) {
    if (!s || !s->executed || !s->last) return SORT_BAD_ARGUMENTS;
    s->pushed = 1;
    return SORT_OK;
}

int SORTend(SortHandle *s) {
    if (!s) return SORT_BAD_ARGUMENTS;
    release_sort(s);
    return SORT_OK;
}

void SORTerror(const SortHandle *s, char *buffer) {
    if (!buffer) return;
    if (!s) {
        buffer[0] = 0;
        return;
    }
    std::memcpy(buffer, s->error_text, sizeof s->error_text);
    buffer[sizeof s->error_text - 1] = 0;
}
