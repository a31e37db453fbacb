// Record files: stores of fixed-length records addressed by a 0-based record
// number. Recent records live in a direct-mapped ring of memory slots; a
// record displaced from its slot goes to a temporary spill file opened only
// when first needed. Rowsets keep their stored rows here and the sort its
// input rows. The module posts nothing: callers build their diagnostics
// from rs_file_error.
#pragma once
#include <cstddef>
#include <cstdint>

struct ConnHandle;
struct MemHandle;

// Bytes of the spill file mapped at a time: up to half as much again to
// reach the file's end, and more only for a longer record.
constexpr int64_t RS_MAP_WINDOW = int64_t{16} << 20;

struct RsFile {
    int spill_fd;           // the spill file; -1 until a record must leave memory
    int32_t record_length;  // bytes per record
    int64_t offset;         // position inside the current record
    int64_t current;        // record the next read or write addresses
    unsigned char *slots;   // slot i at byte i * record_length
    int64_t *slot_records;  // record held by each slot, -1 when empty
    unsigned char *slot_clean; // 1: the slot holds exactly what the file holds
    ConnHandle *owner;      // the connection whose settings were read; may be null
    int32_t slot_count;
    // Directory of the spill file, copied from the settings at open.
    char *work_dir;
    // One bit per record: set once the record is in the spill file, so a
    // record never written is never read from a gap or from stale data.
    uint64_t *on_file;
    int64_t on_file_words;
    // Displaced records on their way to the file, gathered while they are
    // consecutive so that sequential spilling costs few system calls.
    unsigned char *pending;
    int64_t pending_first;
    int32_t pending_count;
    int32_t pending_capacity;
    // Records come back from the file through a read-only mapping of a
    // window of it (one system call per remap rather than one per record);
    // the window stays small because every page read through a mapping
    // counts in the process's resident size until it is unmapped. file_end
    // is where the written part of the file ends.
    unsigned char *map;
    int64_t map_start;      // file offset of the window's first byte
    int64_t map_length;
    int64_t map_window;     // RS_MAP_WINDOW, or less in tests
    int64_t next_read;      // file offset just past the last record read
    int64_t file_end;
    int last_error;         // errno of the last failure, 0 when none
    MemHandle *memory;      // everything of the store; released by rs_file_close
};

// Memory slots for a store: the process-wide count once a positive
// "work_dir_size" has been seen (the first such value holds for the
// process), otherwise this text's positive value (then remembered), else 30.
int32_t rs_slot_count(const char *work_dir_size);

// A store under the settings of the owner's connection ("work_dir_size",
// "work_dir_path"; none: the defaults); null when memory runs out.
RsFile *rs_open_file_dbc(int32_t record_length, ConnHandle *owner);
// A store with `slot_count` memory slots (at least 1) whose spill file goes
// to `work_dir` (null or empty: "."); null when memory runs out.
RsFile *rs_open_file(int32_t record_length, int32_t slot_count, const char *work_dir);

// Both answer the length, or -1 (see rs_file_error). A write advances the
// current record by one; a read leaves it and consumes the record from the
// current offset on. Neither goes past the end of the record.
int64_t rs_file_write(const void *source, int64_t length, RsFile *file);
int64_t rs_file_read(void *destination, int64_t length, RsFile *file);
// Makes `record` current at offset 0; no I/O. 0, or -1 for a negative record.
int rs_file_seek(RsFile *file, int64_t record);
int64_t rs_file_tell(const RsFile *file);
// Empties the store (record 0, every slot empty); the spill file stays open.
void rs_file_reset(RsFile *file);
// Frees the store and closes its spill file; 0, or the close failure (-1).
int rs_file_close(RsFile *file);
// The error number of the store's last failure (errno when there is no
// store or it recorded none) and its text, cut to message_size.
void rs_file_error(const RsFile *file, int *error_number, char *message, size_t message_size);
