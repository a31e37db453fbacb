// Record files: stores of records of any length, appended one after another
// and read back by their 0-based number. The most recent records live in a
// direct-mapped ring of memory slots, each as long as its record; a record
// displaced from its slot goes to a temporary spill file opened only when
// first needed. Rowsets keep their stored rows here. The module posts
// nothing: callers build their diagnostics from rs_file_error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "support/work_file.h"

struct ConnHandle;
struct MemHandle;

// Bytes of the spill file mapped at a time: up to half as much again to
// reach the file's end, and more only for a longer record.
constexpr int64_t RS_MAP_WINDOW = int64_t{16} << 20;

struct RsSlot {
    int64_t record;      // the record it holds, -1 when empty
    unsigned char *data; // its bytes (room for `capacity`)
    int64_t length;
    int64_t capacity;
};

struct RsFile {
    int spill_fd;  // the spill file; -1 until a record must leave memory
    int64_t count; // records stored
    // Records below this are in the spill file, record n at offsets[n]
    // (its length up to offsets[n + 1]); the others are in their slots
    // only, so records reach the file in their order.
    int64_t on_file;
    int64_t *offsets; // on_file + 1 entries used
    int64_t offsets_capacity;
    RsSlot *slots;     // record n in slot n % slot_count
    ConnHandle *owner; // the connection whose settings were read; may be null
    int32_t slot_count;
    char *work_dir; // directory of the spill file, copied from the settings at open
    // Displaced records on their way to the file, gathered so that
    // spilling costs few system calls.
    unsigned char *pending;
    int64_t pending_used;
    // Records come back from the file through a read-only mapping of a
    // window of it (one system call per remap rather than one per record);
    // the window stays small because every page read through a mapping
    // counts in the process's resident size until it is unmapped.
    unsigned char *map;
    int64_t map_start; // file offset of the window's first byte
    int64_t map_length;
    int64_t map_window; // RS_MAP_WINDOW, or less in tests
    int64_t next_read;  // file offset just past the last record read
    int last_error;     // errno of the last failure, 0 when none
    // The spill file's step that failed last ("open", "write", "read"),
    // null when the last failure was none of the file's; and the file's name.
    const char *failed_step;
    WorkFilePath spill_path;
    MemHandle *memory; // everything of the store; released by rs_file_close
};

// Memory slots for a store: the process-wide count once a positive
// "work_dir_size" has been seen (the first such value holds for the
// process), otherwise this text's positive value (then remembered), else 30.
int32_t rs_slot_count(const char *work_dir_size);

// A store under the settings of the owner's connection ("work_dir_size",
// "work_dir_path"; none: the defaults); null when memory runs out.
RsFile *rs_open_file_dbc(ConnHandle *owner);
// A store with `slot_count` memory slots (at least 1) whose spill file goes
// to `work_dir` (null or empty: "."); null when memory runs out.
RsFile *rs_open_file(int32_t slot_count, const char *work_dir);

// Appends a record of `length` bytes as record number `count`: 0, or -1
// (see rs_file_error; the store is as it was).
int rs_file_append(RsFile *file, const void *data, int64_t length);
// Record n: *data at its bytes, valid until the next call on the store,
// *length its length. 0, or -1 (no such record, or the file failed).
int rs_file_record(RsFile *file, int64_t n, const unsigned char **data, int64_t *length);
// Empties the store (no records, every slot empty); the spill file stays
// open and is written again from its start.
void rs_file_reset(RsFile *file);
// Frees the store and closes its spill file; 0, or the close failure (-1).
int rs_file_close(RsFile *file);
// The error number of the store's last failure (errno when there is no
// store or it recorded none) and its text, cut to message_size: for a
// failure of the spill file the work file's message (work_file_message),
// answering true; else the system's text for the number, answering false.
bool rs_file_error(const RsFile *file, int *error_number, char *message, size_t message_size);
