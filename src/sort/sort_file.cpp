// The sort's temporary files (the run file and the merge file) and the
// buffered streams that read runs and write the merge through them.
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
    f->fd = open_work_file(sort->work_dir, "sort", suffix, sort_file_counter);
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

void stream_init(SortStream *s, SortFile *file, unsigned char *data, int64_t capacity, int64_t position,
                 int64_t remaining) {
    s->file = file;
    s->data = data;
    s->capacity = capacity;
    s->used = 0;
    s->next = 0;
    s->position = position;
    s->remaining = remaining;
}

const unsigned char *stream_next(SortStream *s, int32_t record_length, int *error) {
    *error = 0;
    if (s->next + record_length > s->used) {
        if (s->remaining <= 0) return nullptr;
        int64_t records = s->capacity / record_length;
        if (records > s->remaining) records = s->remaining;
        int64_t want = records * record_length;
        errno = 0;
        if (sort_file_seek(s->file, s->position) != 0 || sort_file_read(s->file, s->data, want) != want) {
            *error = errno ? errno : EIO;
            return nullptr;
        }
        s->position += want;
        s->remaining -= records;
        s->used = want;
        s->next = 0;
    }
    const unsigned char *r = s->data + s->next;
    s->next += record_length;
    return r;
}

int stream_flush(SortStream *s) {
    if (!s->used) return 0;
    if (sort_file_seek(s->file, s->position) != 0 || sort_file_write(s->file, s->data, s->used) != s->used) return -1;
    s->position += s->used;
    s->used = 0;
    return 0;
}

int stream_put(SortStream *s, const unsigned char *record, int32_t record_length) {
    if (s->used + record_length > s->capacity && stream_flush(s)) return -1;
    std::memcpy(s->data + s->used, record, record_length);
    s->used += record_length;
    return 0;
}
