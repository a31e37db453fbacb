// The sort's life: begin, put rows, execute once, get rows back (with one
// row pushed back on request), end. Runs, the in-memory sort and the merge
// are in sort_runs.cpp; the temporary files in sort_file.cpp.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#include "evaluate/rs_file.h"
#include "sort/sort_internal.h"
#include "support/memory.h"
#include "support/number_text.h"

namespace {

constexpr int64_t mebibyte = int64_t{1} << 20;
constexpr int32_t default_mem_size = 30;
constexpr int32_t initial_run_capacity = 128;
// SORTget reads the merge file through a buffer of about this size.
constexpr int64_t merge_reader_bytes = int64_t{1} << 20;

std::atomic<int32_t> saved_mem_size{0};

int64_t row_number_of(const SortHandle *s, const unsigned char *record) {
    int64_t n;
    std::memcpy(&n, record + s->key_length, sizeof n);
    return n;
}

// Key fields past the kept part of a row come back from the row's key
// record, which holds them as they were put.
void give_back_keys(const SortHandle *s, const unsigned char *record, void *row) {
    if (s->kept_length == s->row_length) return;
    auto *to = static_cast<unsigned char *>(row);
    for (int32_t k = 0; k < s->key_count; ++k) {
        const SortKeySpec &key = s->keys[k];
        if (key.offset + key.length > s->kept_length) std::memcpy(to + key.offset, record, key.length);
        record += key.length;
    }
}

// Reads the row of key record `record` from the row store into the
// caller's buffer; the locations name the step in the error text.
int read_row(SortHandle *s, const unsigned char *record, void *row, int seek_location, int read_location) {
    if (s->inline_rows) {
        std::memcpy(row, record + s->key_length, s->kept_length);
        give_back_keys(s, record, row);
        return SORT_OK;
    }
    if (rs_file_seek(s->rows, row_number_of(s, record)) != 0) return get_rsfile_errors(s, seek_location);
    if (rs_file_read(row, s->kept_length, s->rows) != s->kept_length) return get_rsfile_errors(s, read_location);
    give_back_keys(s, record, row);
    return SORT_OK;
}

int get_after_merge(SortHandle *s, void *row) {
    int error = 0;
    const unsigned char *record = stream_next(&s->merge_reader, s->record_length, &error);
    if (!record) return get_file_errors(s, "RSFILEREAD", error ? error : EIO);
    std::memcpy(s->merge_record, record, s->record_length);
    int r = read_row(s, s->merge_record, row, 644, 650);
    if (r == SORT_OK) ++s->returned;
    return r;
}

int get_in_memory(SortHandle *s, void *row) {
    if (!s->dedupe) {
        int r = read_row(s, s->next_record, row, 620, 627);
        if (r != SORT_OK) return r;
    } else if (s->first_pending) {
        s->first_pending = 0;
        std::memcpy(s->last_key, s->next_record, s->record_length);
        int r = read_row(s, s->next_record, row, 566, 573);
        if (r != SORT_OK) return r;
    } else {
        while (sort_compare(s, s->next_record, s->last_key) == 0) {
            s->next_record += s->record_length;
            if (++s->returned >= s->total) return SORT_END_OF_DATA;
        }
        std::memcpy(s->last_key, s->next_record, s->record_length);
        if (s->inline_rows) {
            read_row(s, s->next_record, row, 0, 0);
        } else {
            int64_t n = row_number_of(s, s->next_record);
            if (rs_file_seek(s->rows, n) != 0) return get_rsfile_errors(s, 592);
            if (rs_file_read(row, s->kept_length, s->rows) != s->kept_length) {
                int e = 0;
                rs_file_error(s->rows, &e, nullptr, 0);
                return get_file_errors(s, "RSREAD", e);
            }
            give_back_keys(s, s->next_record, row);
        }
    }
    s->next_record += s->record_length;
    ++s->returned;
    return SORT_OK;
}

void release_work_areas(SortHandle *s) {
    sort_area_free(s->buffer, s->buffer_bytes);
    sort_area_free(s->scratch, s->buffer_bytes);
    s->buffer = s->scratch = s->next_record = nullptr;
}

void release_sort(SortHandle *s) {
    release_work_areas(s);
    if (s->merge_file) sort_file_close(s->merge_file);
    if (s->run_file) sort_file_close(s->run_file);
    if (s->rows) rs_file_close(s->rows);
    // Every block of the sort, the handle itself included, is in its own
    // memory handle.
    qv_mem_release_handle(s->memory);
}

} // namespace

unsigned char *sort_area_alloc(int64_t bytes) {
    if (bytes < 1) return nullptr;
    void *area = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return area == MAP_FAILED ? nullptr : static_cast<unsigned char *>(area);
}

void sort_area_free(unsigned char *area, int64_t bytes) {
    if (area) munmap(area, static_cast<size_t>(bytes));
}

int set_nomem_error(SortHandle *s) {
    std::snprintf(s->error_text, sizeof s->error_text, "Out of memory in sort routine");
    return SORT_NO_MEMORY;
}

int get_rsfile_errors(SortHandle *s, int location) {
    int e = 0;
    char text[512];
    rs_file_error(s->rows, &e, text, sizeof text);
    std::snprintf(s->error_text, sizeof s->error_text, "RSFile error '%s' %d [%d]", text, e, location);
    return SORT_FILE_ERROR;
}

int get_file_errors(SortHandle *s, const char *step, int error) {
    std::snprintf(s->error_text, sizeof s->error_text, "OSFile error (%s) %d", step, error);
    return SORT_FILE_ERROR;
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

int sort_begin(int32_t row_length, int32_t distinct, int32_t key_count, const SortKeySpec *keys,
               SortHandle **out, MemHandle *parent, const SortSettings *settings) {
    if (row_length < 1 || key_count < 1 || !keys || !out || !settings) return SORT_BAD_ARGUMENTS;
    if (settings->kept_length < 0 || settings->kept_length > row_length) return SORT_BAD_ARGUMENTS;
    int64_t key_length = 0;
    for (int32_t k = 0; k < key_count; ++k) {
        // A key must lie inside the row and hold at least a field header.
        if (keys[k].offset < 0 || keys[k].length < 12 || int64_t{keys[k].offset} + keys[k].length > row_length)
            return SORT_BAD_ARGUMENTS;
        key_length += keys[k].length;
    }
    if (key_length + 8 > INT32_MAX) return SORT_BAD_ARGUMENTS;
    const int32_t kept = settings->kept_length > 0 ? settings->kept_length : row_length;
    const bool inline_rows = settings->inline_limit > 0 && kept <= settings->inline_limit;

    MemHandle *mem = qv_mem_alloc_handle(parent);
    if (!mem) return SORT_NO_MEMORY;
    auto *s = static_cast<SortHandle *>(qv_mem_calloc(mem, sizeof(SortHandle)));
    if (!s) {
        qv_mem_release_handle(mem);
        return SORT_NO_MEMORY;
    }
    s->memory = mem;
    s->row_length = row_length;
    s->kept_length = kept;
    s->inline_rows = inline_rows ? 1 : 0;
    s->distinct_flag = distinct;
    s->key_count = key_count;
    s->key_length = static_cast<int32_t>(key_length);
    s->record_length = s->key_length + (inline_rows ? kept : 8);
    s->deadline_passed = settings->deadline_passed;
    s->deadline_argument = settings->deadline_argument;

    // At least two records fit, however long a record or small the budget.
    int64_t budget = settings->memory_budget;
    s->buffer_capacity = budget / s->record_length;
    if (s->buffer_capacity < 2) s->buffer_capacity = 2;
    s->buffer_free = s->buffer_capacity;
    s->buffer_bytes = s->buffer_capacity * s->record_length;

    s->keys = static_cast<SortKeySpec *>(qv_mem_alloc(mem, sizeof(SortKeySpec) * key_count));
    s->buffer = sort_area_alloc(s->buffer_bytes);
    s->scratch = sort_area_alloc(s->buffer_bytes);
    s->run_remaining = static_cast<int64_t *>(qv_mem_alloc(mem, sizeof(int64_t) * initial_run_capacity));
    s->run_offset = static_cast<int64_t *>(qv_mem_alloc(mem, sizeof(int64_t) * initial_run_capacity));
    s->run_capacity = initial_run_capacity;
    if (distinct) {
        s->dedupe = 1;
        s->first_pending = 1;
        s->last_key = static_cast<unsigned char *>(qv_mem_alloc(mem, s->record_length));
    }
    s->pushed_row = static_cast<unsigned char *>(qv_mem_alloc(mem, row_length));
    s->merge_record = static_cast<unsigned char *>(qv_mem_alloc(mem, s->record_length));
    s->work_dir = qv_mem_strdup(mem, settings->work_dir && *settings->work_dir ? settings->work_dir : ".");
    if (!s->keys || !s->buffer || !s->scratch || !s->run_remaining || !s->run_offset || (distinct && !s->last_key) ||
        !s->pushed_row || !s->merge_record || !s->work_dir) {
        release_work_areas(s);
        qv_mem_release_handle(mem);
        return SORT_NO_MEMORY;
    }
    std::memcpy(s->keys, keys, sizeof(SortKeySpec) * key_count);
    s->next_record = s->buffer;

    if (!inline_rows) s->rows = rs_open_file(s->kept_length, settings->row_store_slots, settings->row_store_dir);
    if (!inline_rows && !s->rows) {
        // The store opens no file until it spills: only its arguments or
        // memory can fail here.
        release_work_areas(s);
        qv_mem_release_handle(mem);
        return row_length < 1 || settings->row_store_slots < 1 ? SORT_BAD_ARGUMENTS : SORT_NO_MEMORY;
    }
    *out = s;
    return SORT_OK;
}

int SORTput(SortHandle *s, const void *row) {
    if (!s || !row || s->executed) return SORT_BAD_ARGUMENTS;
    if (s->buffer_free == 0) {
        int r = flush_buffer(s);
        if (r != SORT_OK) return r;
    }
    auto *src = static_cast<const unsigned char *>(row);
    unsigned char *p = s->next_record;
    for (int32_t k = 0; k < s->key_count; ++k) {
        std::memcpy(p, src + s->keys[k].offset, s->keys[k].length);
        p += s->keys[k].length;
    }
    if (s->inline_rows) {
        std::memcpy(p, src, s->kept_length);
    } else {
        int64_t n = rs_file_tell(s->rows);
        std::memcpy(p, &n, sizeof n);
        if (rs_file_write(row, s->kept_length, s->rows) != s->kept_length) return get_rsfile_errors(s, 459);
        rs_file_seek(s->rows, n + 1);
    }
    s->next_record += s->record_length;
    --s->buffer_free;
    ++s->buffer_count;
    ++s->total;
    return SORT_OK;
}

int SORTexecute(SortHandle *s) {
    if (!s || s->executed) return SORT_BAD_ARGUMENTS;
    s->executed = 1;
    if (s->run_count == 0) {
        int r = sortlines(s, s->buffer, s->buffer_count);
        s->next_record = s->buffer;
        // The records are read from the buffer from now on; the scratch
        // area is done with.
        sort_area_free(s->scratch, s->buffer_bytes);
        s->scratch = nullptr;
        return r;
    }
    if (s->buffer_count > 0) {
        int r = flush_buffer(s);
        if (r != SORT_OK) return r;
    }
    // Key records now live only in the runs; the merge takes the memory.
    release_work_areas(s);
    if (open_merge_file(s) != SORT_OK) return SORT_FILE_ERROR;
    int r = merge(s);
    if (r != SORT_OK) return r;
    int64_t bytes = merge_reader_bytes / s->record_length * s->record_length;
    if (bytes < s->record_length) bytes = s->record_length;
    auto *data = static_cast<unsigned char *>(qv_mem_alloc(s->memory, bytes));
    if (!data) return set_nomem_error(s);
    stream_init(&s->merge_reader, s->merge_file, data, bytes, 0, s->total);
    return SORT_OK;
}

int SORTget(SortHandle *s, void *row) {
    if (!s || !row || !s->executed) return SORT_BAD_ARGUMENTS;
    if (s->pushed) {
        std::memcpy(row, s->pushed_row, s->row_length);
        s->pushed = 0;
        return SORT_OK;
    }
    if (s->returned >= s->total) return SORT_END_OF_DATA;
    return s->merge_file ? get_after_merge(s, row) : get_in_memory(s, row);
}

int SORTpush(SortHandle *s, const void *row) {
    if (!s || !row) return SORT_BAD_ARGUMENTS;
    std::memcpy(s->pushed_row, row, s->row_length);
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
