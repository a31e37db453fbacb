// Long buffers: the object behind a LONG VARCHAR or LONG VARBINARY value.
// The bytes are spooled to a working file (opened on first write in the work
// directory and unlinked at once), so a value of any length needs one chunk
// of memory; a parameter's buffer holds a value of up to one chunk in
// memory instead, since one is made for every set of an array. Made by row
// set-up and parameter extraction; refilled by the data access layer
// (restart_long_buffer); read by delivery, LIKE and the string functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sql.h>
#include <string>

#include "qvsf/engine_answers.h"

struct MemHandle;
struct DalIterator;
struct ConfigHandle;

constexpr int LONG_BUFFER_CHUNK = 1024;

// The working file of a long buffer: opened on the first write in the data
// source's work directory ("work_dir_path", "." when empty), private and
// already unlinked; closed with the buffer. With a head, a value's bytes are
// held there until a write passes its end, and only then go to the file; the
// next value (after a truncation) starts in the head again.
struct WorkFile {
    int fd;               // -1 until the first write past the head
    int failed;           // 1 after an open, write or read failure
    int64_t position;     // where the next read or write happens
    ConfigHandle *config; // where the work directory is read
    unsigned char *head;  // the bytes while not spilled; null for none
    int32_t head_used;    // bytes written to the head
    int32_t spilled;      // 1 once this value's bytes are in the file
};

struct LongBuffer {
    int32_t column;                         // 0-based column of the value in its table
    int64_t read_offset;                    // position of the next read in the working file
    int32_t total_length;                   // bytes held
    int32_t complete;                       // 1 once the whole value is held
    unsigned char chunk[LONG_BUFFER_CHUNK]; // transfer buffer
    int32_t is_null;                        // 1 when the value is NULL
    WorkFile file;                          // holds the value's bytes
    DalIterator *iterator;                  // where a refill reads from
    int32_t sql_type;                       // -1 LONG VARCHAR, -4 LONG VARBINARY
    // The support layer's own bookkeeping.
    int32_t from_position; // FROM entry the column belongs to
    ConfigHandle *config;  // where the work directory setting is read
    MemHandle *memory;     // the handle the buffer was made in
};

// A fresh, empty buffer in `handle` for the column `column` of FROM entry
// `from_position`; sql_type -1 or -4 (any other answers null). Null when
// memory runs out.
LongBuffer *allocate_long_buffer(MemHandle *handle, int32_t from_position, int32_t column, ConfigHandle *config,
                                 int32_t sql_type);
// The same buffer holding a value of up to LONG_BUFFER_CHUNK bytes in
// memory, opening its working file only for a longer one: for values made
// anew many times over, as a parameter's for each set of an array or a
// column's read again for every row.
LongBuffer *allocate_held_long_buffer(MemHandle *handle, int32_t from_position, int32_t column, ConfigHandle *config,
                                      int32_t sql_type);
// Closes the working file and frees the buffer.
void release_long_buffer(LongBuffer *buffer);
// Appends bytes at the end of the value; 0, or -1 when the working file
// cannot be written or the value would pass 2^31 - 1 bytes.
int append_to_long_buffer(LongBuffer *buffer, const void *data, size_t length);
// Empties the buffer (the value becomes empty, not complete, not NULL).
int truncate_long_buffer(LongBuffer *buffer);
// Sets the next read back to the start; done, or failed without a buffer.
StepResult rewind_long_buffer(LongBuffer *buffer);
// Delivers the next piece into `destination` of `n` bytes: mode 0 as text
// (at most n - 1 bytes and a NUL; nothing when n is 0), mode 1 as bytes (at
// most n). *length_out receives the bytes that remained before this piece
// (0 when nothing was left). Answers rest_delivered, more_remains, or
// failed when the working file cannot be read (or there is no buffer).
LongReadResult extract_from_long_buffer(LongBuffer *buffer, void *destination, SQLLEN n, SQLLEN *length_out, int mode);

// The whole value, read from its start into `out`; the next read starts at
// the front again. 0, or -1 when the working file cannot be read.
int long_buffer_contents(LongBuffer *buffer, std::string *out);
// The same bytes into `destination`, which holds total_length of them.
int long_buffer_read_whole(LongBuffer *buffer, void *destination);

// Working-file primitives the refill of the data access layer writes through.
// file_write writes at the current position and moves past; 0 or -1.
int file_write(WorkFile *file, const void *data, size_t length);
// Positions the file; 0 or -1.
int file_seek(WorkFile *file, int64_t offset);
// Starts a new value at the file's start: in the head again, when there is one.
void file_start(WorkFile *file);
// Reads up to `length` bytes at the current position; bytes read or -1.
int64_t file_read(WorkFile *file, void *data, size_t length);
