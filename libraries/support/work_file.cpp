// Creation and positional I/O of temporary working files (sort runs, merge
// files and record-file spill files).
#include "support/work_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Names already taken by some other file are skipped; this many in a row
// means the directory is not one we can work in.
constexpr int max_name_attempts = 1000;
// A path is shown whole up to this many bytes, else its first and last
// half of them.
constexpr size_t shown_path_bytes = 240;
} // namespace

int open_work_file(const char *directory, const char *prefix, const char *suffix, std::atomic<uint32_t> &counter,
                   WorkFilePath &name) {
    if (!directory || !*directory) directory = ".";
    char *path = name.text;
    auto pid = static_cast<unsigned>(getpid());
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
        int len = std::snprintf(path, sizeof name.text, "%s/%s%05x%05x%s", directory, prefix, pid, n, suffix);
        if (len < 0 || static_cast<size_t>(len) >= sizeof name.text) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // O_EXCL made this name ours, so removing it touches no one else's file.
            unlink(path);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void work_file_message(char *out, size_t size, const char *step, const char *path, int error) {
    if (!out || size == 0) return;
    char words[256];
    // The GNU form answers a pointer that may or may not be the buffer.
    const char *text = strerror_r(error, words, sizeof words);
    if (!path) path = "";
    const size_t length = std::strlen(path);
    if (length <= shown_path_bytes) {
        std::snprintf(out, size, "OSFile error (%s) %s: %s", step, path, text);
        return;
    }
    const int half = static_cast<int>(shown_path_bytes / 2);
    std::snprintf(out, size, "OSFile error (%s) %.*s...%s: %s", step, half, path, path + length - size_t(half), text);
}

int64_t work_file_read(int fd, void *buffer, size_t n, int64_t offset) {
    auto *p = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t work_file_write(int fd, const void *buffer, size_t n, int64_t offset) {
    auto *p = static_cast<const unsigned char *>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (w == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<int64_t>(done);
}
