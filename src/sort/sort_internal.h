// Inside the sort: the settings a sort runs under, the handle, the begin step
// that takes the settings explicitly (SORTbegin reads them from its
// statement), and the steps shared by the sort's source files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sort/sort.h"
#include "support/work_file.h"

// Is the statement's deadline past? Non-zero once it is (the test may post
// its own diagnostic).
using SortDeadlineFn = int (*)(void *argument);

struct SortSettings {
    int64_t memory_budget;          // bytes of records, their index and its scratch held in memory
    const char *work_dir;           // the run file's directory (null or "": ".")
    SortDeadlineFn deadline_passed; // null: no deadline
    void *deadline_argument;
};

// A temporary file of the sort: its descriptor and the position that the
// sort's reads and writes continue from.
struct SortFile {
    int fd;
    int64_t position;
};

// One sorted run in the run file.
struct SortRun {
    int64_t offset;
    int64_t bytes;
};

// The merge's reader of one run: a window of the run file, grown when one
// record is longer than it. `current` is the run's head record (null once
// the run is done), valid until the reader moves on.
struct RunReader {
    int64_t position; // file offset of the next byte to bring in
    int64_t left;     // bytes of the run not brought in yet
    unsigned char *window;
    int64_t capacity;
    int64_t used; // bytes in the window
    int64_t next; // where the next record starts in it
    const unsigned char *current;
    int64_t current_length;
};

// A record in memory or in a run is a 4-byte length and that many bytes of
// fields. The memory area is `records` (the records, from its start) and
// `index` (an entry per record, then as many entries of scratch for
// ordering them); a record costs its bytes, the length word and two index
// entries, all within the budget.
constexpr int64_t SORT_LENGTH_WORD = 4;

// An index entry: where the record's length word lies, and its first key
// abbreviated to 64 bits that order as the key does (see sort_prefix), so
// that most comparisons of the in-memory sort read no record at all.
struct SortEntry {
    uint64_t prefix;
    uint64_t offset;
};
constexpr int64_t SORT_INDEX_COST = 2 * int64_t(sizeof(SortEntry));

struct SortHandle {
    int32_t distinct;
    int32_t key_count;
    int32_t *key_flags;
    int64_t budget;
    MemHandle *memory; // the sort's own handle, a child of the caller's
    StmtHandle *stmt_handle;
    char error_text[1024];
    char *work_dir;
    WorkFilePath file_path; // the run file's name (or the one its open tried)
    SortDeadlineFn deadline_passed;
    void *deadline_argument;
    int32_t executed; // 1 once SORTexecute has run
    int64_t total;    // records put
    int64_t returned; // records given by SORTget (a pushed one not again)
    // The memory area, mapped apart from the heap (sort_area_alloc).
    unsigned char *records;
    int64_t records_bytes; // mapped size
    int64_t used;          // bytes of records held
    SortEntry *index;
    int64_t index_bytes; // mapped size
    int64_t count;       // records held
    // The kind of the first key's present values so far (0: none yet, -1:
    // more than one, or one no prefix is made for): prefixes order records
    // only while every present first key is of one kind that has them.
    int32_t prefix_kind;
    int32_t prefix_exact; // every prefix so far is its whole key, the one key: equal prefixes are equal records
    // The runs and the buffer they are written through.
    SortFile *run_file;
    SortRun *runs;
    int32_t run_count;
    int32_t run_capacity;
    unsigned char *write_buffer;
    int64_t write_used;
    // The merge: a reader per run, and a binary heap of run numbers, least
    // head record on top (an earlier run first between equal heads).
    RunReader *readers;
    int32_t *heap;
    int32_t heap_count;
    // Getting records back.
    int64_t next;    // in memory: the index entry to give next
    int32_t advance; // merging: the run whose head was given last, moved on at the next get (-1: none)
    int32_t pushed;
    const unsigned char *last; // the record given last, and its length
    int64_t last_length;
    unsigned char *kept; // merging with DISTINCT: a copy of the record given last
    int64_t kept_capacity;
    // DISTINCT: the hash of the memory area's records by their keys
    // (sort_seen.cpp), which drops a repeat as it is put.
    int32_t hashing;    // 1 while records put are looked for
    uint64_t *seen;     // the table, seen_slots slots (0 while there is none)
    int64_t seen_slots; // a power of two
    int64_t looked;     // records looked for so far
    int64_t repeats;    // of them, dropped as repeats
};

// The memory budget in bytes for a "work_mem_size" text (MiB): the
// process-wide value once a positive setting has been seen (the first one
// holds), else this text's positive value (then remembered), else 30 MiB.
int64_t sort_memory_budget(const char *work_mem_size);

int sort_begin(int32_t distinct, int32_t key_count, const int32_t *key_flags, SortHandle **out, MemHandle *parent,
               const SortSettings *settings);

// Steps shared by the sort's files.
// Orders two records (their bytes, past the length word) by their keys.
int sort_compare(const SortHandle *sort, const unsigned char *a, const unsigned char *b);
// The prefix of a record's first key, and the key's kind (0 for NULL, -1
// for a kind without prefixes): NULL is 0, a present INTEGER, BIT or BIGINT
// its value, a CHAR or BINARY its first seven bytes, each mapped so that
// unsigned order of prefixes is the keys' order (inverted for a descending
// key); records whose prefixes are equal are compared whole.
uint64_t sort_prefix(const SortHandle *sort, const unsigned char *record, int32_t *kind, bool *exact);
// Orders the records in memory (stable) and, with `write`, writes them as
// one run and empties the memory area. SORT_OK or a failure.
int sort_records(SortHandle *sort, bool write);
// Writes one record as a run of its own (one too long for the memory area).
int write_single_run(SortHandle *sort, const void *record, int64_t length);
// DISTINCT: whether a record alike in its keys to `record` is in the memory
// area (the record is then a repeat, dropped); else *hash and *own are what
// sort_seen_add takes once it is placed. May stop the hashing (sort->hashing 0).
bool sort_seen_before(SortHandle *sort, const unsigned char *record, uint64_t *hash, bool *own);
// Enters the record placed at `offset` of the area (its length word's) under `hash`.
void sort_seen_add(SortHandle *sort, uint64_t hash, bool own, int64_t offset);
// The table's bytes, counted within the budget; and its bytes once one
// more record is entered (when that makes it grow).
int64_t sort_seen_bytes(const SortHandle *sort);
int64_t sort_seen_bytes_with_one_more(const SortHandle *sort);
// Frees the table (the area was written as a run, or ordered).
void sort_seen_free(SortHandle *sort);
// Sets up the merge of every run (the memory area is released first).
int start_merge(SortHandle *sort);
// The merge's next record into sort->last: SORT_OK, SORT_END_OF_DATA or a failure.
int merge_next(SortHandle *sort);
void release_merge(SortHandle *sort);
int set_nomem_error(SortHandle *sort);
// Sets the error text of a failed step ("open", "write", "read") of the
// run file (work_file_message) and answers SORT_FILE_ERROR.
int get_file_errors(SortHandle *sort, const char *step, int error);
bool sort_deadline_passed(const SortHandle *sort);

// The sort's large work areas (the memory area, the merge's windows) are
// mapped apart from the heap, so that freeing one gives its pages back to
// the system at once; freed heap blocks this large may stay with the
// process. Pages never touched take no memory; an area of 64 MiB or more
// is backed by huge pages past its first 4 MiB. Null when the memory cannot
// be had.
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
