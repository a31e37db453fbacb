// Temporary working files of the sorts, the joins and the record files:
// created under a unique name in the work directory, private to this
// process user, and removed from the directory at once, so they vanish when
// closed. Reads and writes are positional and run to completion or report
// the failure. Every failure of one is reported by the same text, naming
// the step, the file and the system's words for the error.
#pragma once
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

// The name a work file was made under, kept after the name is removed so
// that a later failure can say which file failed.
struct WorkFilePath {
    char text[PATH_MAX];
};

// Creates "<directory>/<prefix><pid><n><suffix>" with the pid and n in
// lower-case hexadecimal of at least five digits, n taken from `counter`
// (the next number is tried while a name exists). The file is opened
// read-write, never through a symbolic link, with mode 0600, and its name
// is removed again. An empty or null directory means ".". Answers the
// descriptor, or -1 with errno set (ENAMETOOLONG for a directory too long
// to make a path of); either way `path` holds the name tried last (cut
// short when too long for it).
int open_work_file(const char *directory, const char *prefix, const char *suffix, std::atomic<uint32_t> &counter,
                   WorkFilePath &path);

// The message of a failed step of a work file ("open", "write" or "read"):
// "OSFile error (<step>) <path>: <the system's text for error>". A path
// longer than a message can carry keeps its first and last characters
// around "...".
void work_file_message(char *out, size_t size, const char *step, const char *path, int error);

// Reads n bytes at offset, retrying interrupted and partial reads. Answers
// the bytes read (fewer only at the end of the file) or -1 with errno set.
int64_t work_file_read(int fd, void *buffer, size_t n, int64_t offset);
// Writes all n bytes at offset; answers n or -1 with errno set (a write that
// makes no progress counts as ENOSPC).
int64_t work_file_write(int fd, const void *buffer, size_t n, int64_t offset);
