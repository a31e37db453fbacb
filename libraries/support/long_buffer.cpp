// Long buffers spooled to private, unlinked working files, and the file
// primitives the data access layer's refill writes through.
#include "support/long_buffer.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

#include <sqlext.h>

#include "support/memory.h"
#include "support/settings.h"
#include "support/work_file.h"

namespace {

std::atomic<uint32_t> long_file_counter{0};

bool open_file(WorkFile *file) {
    char directory[1024] = "";
    if (file->config) get_default(file->config, "work_dir_path", directory, sizeof directory);
    WorkFilePath name; // a long buffer's failure posts no message of its own
    file->fd = open_work_file(directory, "long", ".tmp", long_file_counter, name);
    if (file->fd < 0) file->failed = 1;
    return file->fd >= 0;
}

} // namespace

int file_write(WorkFile *file, const void *data, size_t length) {
    if (!file || file->failed) return -1;
    if (length == 0) return 0;
    if (file->head && !file->spilled && file->position + int64_t(length) <= LONG_BUFFER_CHUNK) {
        std::memcpy(file->head + file->position, data, length);
        file->position += static_cast<int64_t>(length);
        if (file->position > file->head_used) file->head_used = static_cast<int32_t>(file->position);
        return 0;
    }
    if (!file->spilled) {
        // Past the head (or no head): what it holds goes first to the file.
        if (file->fd < 0 && !open_file(file)) return -1;
        if (file->head && file->head_used > 0 &&
            work_file_write(file->fd, file->head, size_t(file->head_used), 0) != file->head_used) {
            file->failed = 1;
            return -1;
        }
        file->spilled = 1;
    }
    if (work_file_write(file->fd, data, length, file->position) != static_cast<int64_t>(length)) {
        file->failed = 1;
        return -1;
    }
    file->position += static_cast<int64_t>(length);
    return 0;
}

int file_seek(WorkFile *file, int64_t offset) {
    if (!file || file->failed || offset < 0) return -1;
    file->position = offset;
    return 0;
}

void file_start(WorkFile *file) {
    if (!file) return;
    file->position = 0;
    file->head_used = 0;
    if (file->head) file->spilled = 0; // the file, if open, is written over from its start
}

int64_t file_read(WorkFile *file, void *data, size_t length) {
    if (!file || file->failed) return -1;
    if (file->head && !file->spilled) {
        int64_t n = file->head_used - file->position;
        n = n < 0 ? 0 : (n < int64_t(length) ? n : int64_t(length));
        if (n > 0) std::memcpy(data, file->head + file->position, size_t(n));
        file->position += n;
        return n;
    }
    if (!file->spilled || length == 0) return 0;
    int64_t n = work_file_read(file->fd, data, length, file->position);
    if (n < 0) return -1;
    file->position += n;
    return n;
}

namespace {

// A buffer with `head` bytes of memory after it in the same block, freed
// with it.
LongBuffer *make_buffer(MemHandle *handle, int32_t from_position, int32_t column, ConfigHandle *config,
                        int32_t sql_type, size_t head) {
    if (sql_type != SQL_LONGVARCHAR && sql_type != SQL_LONGVARBINARY) return nullptr;
    // The head is written before it is read: only the record is cleared.
    auto *b = static_cast<LongBuffer *>(qv_mem_alloc(handle, sizeof(LongBuffer) + head));
    if (!b) return nullptr;
    *b = LongBuffer{};
    b->column = column;
    b->from_position = from_position;
    b->config = config;
    b->sql_type = sql_type;
    b->memory = handle;
    b->file.fd = -1;
    b->file.config = config;
    if (head) b->file.head = reinterpret_cast<unsigned char *>(b + 1);
    return b;
}

} // namespace

LongBuffer *allocate_long_buffer(MemHandle *handle, int32_t from_position, int32_t column, ConfigHandle *config,
                                 int32_t sql_type) {
    return make_buffer(handle, from_position, column, config, sql_type, 0);
}

LongBuffer *allocate_held_long_buffer(MemHandle *handle, int32_t from_position, int32_t column, ConfigHandle *config,
                                      int32_t sql_type) {
    return make_buffer(handle, from_position, column, config, sql_type, LONG_BUFFER_CHUNK);
}

void release_long_buffer(LongBuffer *buffer) {
    if (!buffer) return;
    if (buffer->file.fd >= 0) close(buffer->file.fd);
    qv_mem_free(buffer->memory, buffer);
}

int append_to_long_buffer(LongBuffer *buffer, const void *data, size_t length) {
    if (!buffer) return -1;
    if (length > static_cast<size_t>(INT32_MAX - buffer->total_length)) return -1;
    // Appends go after the bytes held, wherever the last read stopped.
    if (file_seek(&buffer->file, buffer->total_length) != 0) return -1;
    if (file_write(&buffer->file, data, length) != 0) return -1;
    buffer->total_length += static_cast<int32_t>(length);
    buffer->is_null = 0;
    return 0;
}

int truncate_long_buffer(LongBuffer *buffer) {
    if (!buffer) return -1;
    buffer->total_length = 0;
    buffer->read_offset = 0;
    buffer->complete = 0;
    buffer->is_null = 0;
    file_start(&buffer->file);
    return 0;
}

StepResult rewind_long_buffer(LongBuffer *buffer) {
    if (!buffer) return StepResult::failed;
    buffer->read_offset = 0;
    buffer->file.position = 0;
    return StepResult::done;
}

int long_buffer_read_whole(LongBuffer *buffer, void *destination) {
    if (!buffer) return 0;
    const int64_t total = buffer->total_length > 0 ? buffer->total_length : 0;
    int result = 0;
    if (total > 0 &&
        (file_seek(&buffer->file, 0) != 0 || file_read(&buffer->file, destination, size_t(total)) != total))
        result = -1;
    rewind_long_buffer(buffer);
    return result;
}

int long_buffer_contents(LongBuffer *buffer, std::string *out) {
    out->clear();
    if (!buffer) return 0;
    out->resize(static_cast<size_t>(buffer->total_length > 0 ? buffer->total_length : 0));
    return long_buffer_read_whole(buffer, out->data());
}

LongReadResult extract_from_long_buffer(LongBuffer *buffer, void *destination, SQLLEN n, SQLLEN *length_out, int mode) {
    if (!buffer) return LongReadResult::failed;
    int64_t remaining = buffer->total_length - buffer->read_offset;
    if (remaining < 0) remaining = 0;
    if (length_out) *length_out = static_cast<SQLLEN>(remaining);
    int64_t room = mode == 0 ? (n > 0 ? n - 1 : 0) : (n > 0 ? n : 0);
    int64_t take = remaining < room ? remaining : room;
    if (take > 0) {
        if (!destination || file_seek(&buffer->file, buffer->read_offset) != 0) return LongReadResult::failed;
        if (file_read(&buffer->file, destination, static_cast<size_t>(take)) != take) return LongReadResult::failed;
        buffer->read_offset += take;
    }
    if (mode == 0 && n > 0 && destination) static_cast<char *>(destination)[take] = '\0';
    return take < remaining ? LongReadResult::more_remains : LongReadResult::rest_delivered;
}
