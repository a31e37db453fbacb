// The sort's temporary file (the run file): made in the work directory and
// already unlinked, read and written at positions the sort keeps.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "sort/sort_internal.h"
#include "support/memory.h"
#include "support/work_file.h"

namespace {
// Numbers temporary file names across every sort of the process.
std::atomic<uint32_t> sort_file_counter{0};
} // namespace

SortFile *sort_file_open(SortHandle *sort, const char *suffix) {
    auto *f = static_cast<SortFile *>(qv_mem_alloc(sort->memory, sizeof(SortFile)));
    if (!f) {
        errno = ENOMEM;
        return nullptr;
    }
    f->fd = open_work_file(sort->work_dir, "sort", suffix, sort_file_counter, sort->file_path);
    f->position = 0;
    if (f->fd < 0) {
        int e = errno;
        qv_mem_free(sort->memory, f);
        errno = e;
        return nullptr;
    }
    return f;
}

int64_t sort_file_read(SortFile *file, void *buffer, int64_t n) {
    int64_t r = work_file_read(file->fd, buffer, static_cast<size_t>(n), file->position);
    if (r < 0) return 0;
    file->position += r;
    if (r < n && errno == 0) errno = EIO;
    return r;
}

int64_t sort_file_write(SortFile *file, const void *buffer, int64_t n) {
    int64_t w = work_file_write(file->fd, buffer, static_cast<size_t>(n), file->position);
    if (w < 0) return 0;
    file->position += w;
    return w;
}

int sort_file_seek(SortFile *file, int64_t offset) {
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    file->position = offset;
    return 0;
}

int64_t sort_file_tell(const SortFile *file) { return file->position; }

int sort_file_close(SortFile *file) { return close(file->fd); }
