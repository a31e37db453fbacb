// Long buffers spooled to unlinked working files, and the file primitives
// the data access layer's refill writes through.
#include "support/long_buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "support/memory.h"

namespace {

// Opens an anonymous working file: created in the temporary directory and
// removed from it at once, so it disappears with its last descriptor.
FILE *open_work_file() {
    const char *dir = P_tmpdir;
    std::string path = std::string(dir) + "/qvlongXXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    unlink(path.c_str());
    FILE *fp = fdopen(fd, "w+b");
    if (!fp) close(fd);
    return fp;
}

} // namespace

int file_write(WorkFile *file, const void *data, size_t length) {
    if (!file || file->failed) return -1;
    if (length == 0) return 0;
    if (!file->fp) {
        file->fp = open_work_file();
        if (!file->fp) {
            file->failed = 1;
            return -1;
        }
    }
    if (std::fwrite(data, 1, length, file->fp) != length) {
        file->failed = 1;
        return -1;
    }
    return 0;
}

int file_seek(WorkFile *file, int64_t offset) {
    if (!file || file->failed) return -1;
    if (!file->fp) return offset == 0 ? 0 : -1;
    return fseeko(file->fp, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1;
}

int64_t file_read(WorkFile *file, void *data, size_t length) {
    if (!file || file->failed) return -1;
    if (!file->fp || length == 0) return 0;
    size_t n = std::fread(data, 1, length, file->fp);
    if (n < length && std::ferror(file->fp)) return -1;
    return static_cast<int64_t>(n);
}

LongBuffer *allocate_long_buffer(MemHandle *handle, int32_t from_position, int32_t column, ConfigHandle *config,
                                 int32_t sql_type) {
    if (sql_type != -1 && sql_type != -4) return nullptr;
    auto *b = static_cast<LongBuffer *>(qv_mem_calloc(handle, sizeof(LongBuffer)));
    if (!b) return nullptr;
    b->column = column;
    b->from_position = from_position;
    b->config = config;
    b->sql_type = sql_type;
    b->memory = handle;
    return b;
}

void release_long_buffer(LongBuffer *buffer) {
    if (!buffer) return;
    if (buffer->file.fp) std::fclose(buffer->file.fp);
    qv_mem_free(buffer->memory, buffer);
}

int append_to_long_buffer(LongBuffer *buffer, const void *data, size_t length) {
    if (!buffer) return -1;
    if (length > static_cast<size_t>(INT32_MAX - buffer->total_length)) return -1;
    // Appends go to the end whatever was read before.
    if (buffer->file.fp && fseeko(buffer->file.fp, 0, SEEK_END) != 0) return -1;
    if (file_write(&buffer->file, data, length) != 0) return -1;
    buffer->total_length += static_cast<int32_t>(length);
    buffer->is_null = 0;
    return 0;
}

int truncate_long_buffer(LongBuffer *buffer) {
    if (!buffer) return -1;
    if (buffer->file.fp) {
        std::fclose(buffer->file.fp);
        buffer->file.fp = nullptr;
    }
    buffer->file.failed = 0;
    buffer->total_length = 0;
    buffer->read_offset = 0;
    buffer->complete = 0;
    buffer->is_null = 0;
    return 0;
}

void rewind_long_buffer(LongBuffer *buffer) {
    if (!buffer) return;
    buffer->read_offset = 0;
    file_seek(&buffer->file, 0);
}

int extract_from_long_buffer(LongBuffer *buffer, void *destination, int64_t n, int64_t *length_out, int mode) {
    if (!buffer) return -1;
    int64_t remaining = buffer->total_length - buffer->read_offset;
    if (remaining < 0) remaining = 0;
    if (length_out) *length_out = remaining;
    int64_t room = mode == 0 ? (n > 0 ? n - 1 : 0) : (n > 0 ? n : 0);
    int64_t take = remaining < room ? remaining : room;
    if (take > 0) {
        if (file_seek(&buffer->file, buffer->read_offset) != 0) return -1;
        int64_t got = file_read(&buffer->file, destination, static_cast<size_t>(take));
        if (got != take) return -1;
        buffer->read_offset += take;
    }
    if (mode == 0 && n > 0 && destination) static_cast<char *>(destination)[take] = '\0';
    return take < remaining ? 1 : 0;
}
