// The external merge sort: orders fixed-length rows by key fields in the
// "dm" field encoding. Grouping, DISTINCT, ORDER BY, UNION and sorted
// catalog results put rows, execute once, then get them back in key order.
// Long rows go whole to a record file and only short key records (the key
// fields and the row's number) are sorted in memory, spilled as runs and
// merged; a short row travels in its key record instead.
#pragma once
#include <cstdint>

struct MemHandle;
struct RsFile;
struct StmtHandle;

// One key field of the caller's rows.
struct SortKeySpec {
    int32_t value_type; // the field's ValueType (kept, not read)
    int32_t offset;     // byte offset of the field in the row
    int32_t length;     // 12 plus the data length of its type
    int32_t flags;      // bit 0: descending
};

constexpr int32_t SORT_DESCENDING = 1;

enum SortResult : int {
    SORT_OK = 0,
    SORT_BAD_ARGUMENTS = 1,
    SORT_NO_MEMORY = 2,
    SORT_END_OF_DATA = 4,
    SORT_FILE_ERROR = 5,
    SORT_CANCELLED = 6,
};

// A temporary file of the sort: its descriptor and the position that the
// sort's reads and writes continue from.
struct SortFile {
    int fd;
    int64_t position;
};

// A buffered sequential reader or writer over part of a sort file.
struct SortStream {
    SortFile *file;
    unsigned char *data;
    int64_t capacity;  // bytes of data
    int64_t used;      // bytes filled (writer) or available (reader)
    int64_t next;      // reader: next byte to hand out
    int64_t position;  // file offset of the next byte to read or write
    int64_t remaining; // reader: records of the run not yet brought in
};

// Is the statement's deadline past? Non-zero once it is (the test may post
// its own diagnostic).
using SortDeadlineFn = int (*)(void *argument);

struct SortHandle {
    int32_t record_length; // key_length + 8, or key_length + kept_length with inline rows
    int32_t inline_rows;   // 1: a key record carries its row's kept part in place of a row number
    int32_t distinct_flag;
    int32_t key_count;
    int64_t total;         // rows put; after a merge, records in the merge file
    int64_t returned;      // records consumed by SORTget
    int32_t run_count;
    int32_t run_capacity;  // entries in the run tables (grow by 64)
    int64_t *run_remaining; // per run: records not yet read (-1 once exhausted)
    int64_t *run_offset;   // per run: file offset of its next unread record
    SortFile *merge_file;
    SortFile *run_file;
    RsFile *rows;          // the row store, row n at record n (null with inline rows)
    SortKeySpec *keys;
    int64_t buffer_capacity; // key records the memory buffer holds
    int64_t buffer_free;
    int64_t buffer_count;
    unsigned char *buffer;
    unsigned char *next_record;
    unsigned char *scratch; // work area of the in-memory merge sort
    int64_t buffer_bytes;   // bytes of the buffer and of the scratch area
    int32_t dedupe;
    int32_t first_pending;
    unsigned char *last_key;
    MemHandle *memory;     // the sort's own handle, a child of the caller's
    int32_t pushed;
    unsigned char *pushed_row;
    unsigned char *merge_record;
    int32_t row_length;
    int32_t kept_length;   // bytes of each row the row store keeps and SORTget gives back
    int32_t key_length;
    StmtHandle *stmt_handle;
    char error_text[1024];
    // Where the temporary files go, and the deadline test.
    char *work_dir;
    SortDeadlineFn deadline_passed;
    void *deadline_argument;
    int32_t executed;      // 1 once SORTexecute has run
    SortStream merge_reader; // SORTget's buffered reader of the merge file
};

// Begins a sort of rows of `row_length` bytes by `key_count` keys (copied),
// in a memory handle of its own under `parent`, for the statement whose
// connection settings and deadline it follows. 0, 1 bad arguments or 2 out
// of memory (then no handle is handed out). With `kept_length`
// (1 to row_length) only that many leading bytes of each row are stored:
// SORTget gives back those and the key fields (from the key records, so
// keys that lie past the kept part are not stored twice), the rest of the
// caller's buffer left as it was.
int SORTbegin(int32_t row_length, int32_t distinct, int32_t key_count, const SortKeySpec *keys, SortHandle **out,
              MemHandle *parent, StmtHandle *stmt, int32_t kept_length = 0);
int SORTput(SortHandle *sort, const void *row);
int SORTexecute(SortHandle *sort);
int SORTget(SortHandle *sort, void *row);
int SORTpush(SortHandle *sort, const void *row);
int SORTend(SortHandle *sort);
// Copies the last error text into the caller's buffer of 1,024 characters.
void SORTerror(const SortHandle *sort, char *buffer);
