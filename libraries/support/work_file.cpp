// Creation and positional I/O of temporary working files (sort runs, merge
// files and record-file spill files).
#include "support/work_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Names already taken by some other file are skipped; this many in a row
// means the directory is not one we can work in.
constexpr int max_name_attempts = 1000;
} // namespace

int open_work_file(const char *directory, const char *prefix, const char *suffix, std::atomic<uint32_t> &counter) {
    if (!directory || !*directory) directory = ".";
    char path[PATH_MAX];
    auto pid = static_cast<unsigned>(getpid());
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
        int len = std::snprintf(path, sizeof path, "%s/%s%05x%05x%s", directory, prefix, pid, n, suffix);
        if (len < 0 || static_cast<size_t>(len) >= sizeof path) {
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
