// The external merge sort: orders records of packed "dm" fields
// (support/dm_record.h) by their leading key fields. Grouping, DISTINCT,
// ORDER BY, UNION and sorted catalog results put records, execute once,
// then get them back in key order, optionally dropping records whose keys
// repeat (DISTINCT). A record takes room by its own length: records are
// held in a memory area of `work_mem_size` that also pays for their index,
// written as one sorted run each time it fills, and the runs are merged as
// the records are got back, so nothing but the runs is ever written.
#pragma once
#include <cstdint>

struct ConnHandle;
struct MemHandle;
struct StmtHandle;
struct SortHandle;

// A key's flags.
constexpr int32_t SORT_DESCENDING = 1;
// The key's values = finds equal are one key (compare_dm_alike): numbers
// where a DOUBLE takes part alike at six decimals. The keys by which
// DISTINCT, GROUP BY and UNION find repeats; ORDER BY's own keys are exact.
constexpr int32_t SORT_ALIKE = 2;

enum SortResult : int {
    SORT_OK = 0,
    SORT_BAD_ARGUMENTS = 1,
    SORT_NO_MEMORY = 2,
    SORT_END_OF_DATA = 4,
    SORT_FILE_ERROR = 5,
    SORT_CANCELLED = 6,
};

// Begins a sort of records whose first `key_count` fields are the keys,
// `key_flags[k]` the flags of key k (copied), in a memory handle of its own
// under `parent`, for the statement whose connection settings and deadline
// it follows. 0, 1 bad arguments or 2 out of memory (then no handle is
// handed out).
int SORTbegin(int32_t distinct, int32_t key_count, const int32_t *key_flags, SortHandle **out, MemHandle *parent,
              StmtHandle *stmt);
// The bytes of work memory (work_mem_size) that one sort, or one set of rows
// the executor keeps, may hold for the statement.
int64_t work_memory_budget(StmtHandle *stmt);
// The same for the connection's settings (the default for none).
int64_t connection_work_memory(const ConnHandle *dbc);
// Puts a record of `length` bytes (at least its key fields).
int SORTput(SortHandle *sort, const void *record, int64_t length);
int SORTexecute(SortHandle *sort);
// The next record in key order: *record points at its bytes until the next
// SORTget, SORTpush or SORTend, *length is its length.
int SORTget(SortHandle *sort, const unsigned char **record, int64_t *length);
// The record SORTget gave last is given again by the next SORTget.
int SORTpush(SortHandle *sort);
int SORTend(SortHandle *sort);
// Copies the last error text into the caller's buffer of 1,024 characters.
void SORTerror(const SortHandle *sort, char *buffer);
