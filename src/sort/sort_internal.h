// Inside the sort: the settings a sort runs under, the begin step that takes
// them explicitly (SORTbegin reads them from its statement), and the steps
// shared by the sort's source files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sort/sort.h"

struct SortSettings {
    int64_t memory_budget;     // bytes of key records held in memory
    int32_t row_store_slots;   // memory slots of the row store
    const char *work_dir;      // the run and merge files' directory (null or "": ".")
    const char *row_store_dir; // the row store's spill directory (null or "": ".")
    int32_t kept_length;       // leading bytes of each row stored (0: the whole row)
    // Rows whose stored part is at most this long travel in their key
    // records instead of a row store (0: every row goes to a row store).
    int32_t inline_limit;
    SortDeadlineFn deadline_passed; // null: no deadline
    void *deadline_argument;
};

// The memory budget in bytes for a "work_mem_size" text (MiB): the
// process-wide value once a positive setting has been seen (the first one
// holds), else this text's positive value (then remembered), else 30 MiB.
int64_t sort_memory_budget(const char *work_mem_size);

// The inline_limit a statement's sort runs under. Up to this length a row
// costs less carried through the runs and the merge than written to a row
// store and read back from it in key order: those reads are scattered over
// the store, one system call each once the store is larger than its window.
constexpr int32_t SORT_INLINE_ROW_LIMIT = 256;

int sort_begin(int32_t row_length, int32_t distinct, int32_t key_count, const SortKeySpec *keys,
               SortHandle **out, MemHandle *parent, const SortSettings *settings);

// Steps shared by the sort's files.
int sort_compare(const SortHandle *sort, const unsigned char *a, const unsigned char *b);
int flush_buffer(SortHandle *sort);
int sortlines(SortHandle *sort, unsigned char *records, int64_t n);
int merge(SortHandle *sort);
int open_buffer(SortHandle *sort);
int open_merge_file(SortHandle *sort);
int set_nomem_error(SortHandle *sort);
int get_rsfile_errors(SortHandle *sort, int location);
int get_file_errors(SortHandle *sort, const char *step, int error);

// The sort's large work areas (the key buffer, its scratch area, the
// merge's windows) are mapped apart from the heap, so that freeing one gives
// its pages back to the system at once; freed heap blocks this large may
// stay with the process. Null when the memory cannot be had.
unsigned char *sort_area_alloc(int64_t bytes);
void sort_area_free(unsigned char *area, int64_t bytes);

// The sort's own file helpers: transfers at the file's position (which they
// advance) answering the bytes moved, positioning from the start.
SortFile *sort_file_open(SortHandle *sort, const char *suffix);
int64_t sort_file_read(SortFile *file, void *buffer, int64_t n);
int64_t sort_file_write(SortFile *file, const void *buffer, int64_t n);
int sort_file_seek(SortFile *file, int64_t offset);
int64_t sort_file_tell(const SortFile *file);
int sort_file_close(SortFile *file);

// Buffered streams over a sort file. A reader hands out whole records of
// `record_length` bytes; `remaining` counts the records still in the file.
void stream_init(SortStream *stream, SortFile *file, unsigned char *data, int64_t capacity, int64_t position,
                 int64_t remaining);
// The next record, or null at the end (error set on a failed read: errno).
const unsigned char *stream_next(SortStream *stream, int32_t record_length, int *error);
// Appends one record; 0, or -1 with errno when the file write failed.
int stream_put(SortStream *stream, const unsigned char *record, int32_t record_length);
int stream_flush(SortStream *stream);
