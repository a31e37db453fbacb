// Record files: the slot ring, the spill file behind it and the process-wide
// slot count. Record n lives in slot n % slot_count and in the spill file at
// byte n * record_length.
#include "evaluate/rs_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "qvsf/handles.h"
#include "support/connstr.h"
#include "support/memory.h"
#include "support/number_text.h"
#include "support/work_file.h"

namespace {

constexpr int32_t default_slot_count = 30;
// Consecutive displaced records are gathered up to about this many bytes
// before they are written.
constexpr int64_t pending_bytes = 64 * 1024;

std::atomic<int32_t> saved_rs_size{0};
std::atomic<uint32_t> rs_file_counter{0};

int fail(RsFile *f, int error) {
    f->last_error = error;
    errno = error;
    return -1;
}

int64_t file_offset(const RsFile *f, int64_t record) { return record * f->record_length; }

bool is_on_file(const RsFile *f, int64_t record) {
    int64_t w = record >> 6;
    return w < f->on_file_words && (f->on_file[w] >> (record & 63) & 1);
}

// Sets or clears the record's bit, growing the bitmap as needed.
bool mark_on_file(RsFile *f, int64_t record, bool on) {
    int64_t w = record >> 6;
    if (w >= f->on_file_words) {
        if (!on) return true;
        int64_t words = f->on_file_words ? f->on_file_words : 64;
        while (words <= w) words *= 2;
        auto *grown = static_cast<uint64_t *>(qv_mem_realloc(f->memory, f->on_file, words * sizeof(uint64_t)));
        if (!grown) return false;
        std::memset(grown + f->on_file_words, 0, (words - f->on_file_words) * sizeof(uint64_t));
        f->on_file = grown;
        f->on_file_words = words;
    }
    uint64_t bit = uint64_t{1} << (record & 63);
    if (on)
        f->on_file[w] |= bit;
    else
        f->on_file[w] &= ~bit;
    return true;
}

int open_spill(RsFile *f) {
    if (f->spill_fd >= 0) return 0;
    if (!f->pending) {
        int64_t cap = pending_bytes / f->record_length;
        if (cap < 1) cap = 1;
        f->pending = static_cast<unsigned char *>(qv_mem_alloc(f->memory, cap * f->record_length));
        if (!f->pending) return fail(f, ENOMEM);
        f->pending_capacity = static_cast<int32_t>(cap);
    }
    int fd = open_work_file(f->work_dir, "rs", ".tmp", rs_file_counter);
    if (fd < 0) return fail(f, errno);
    f->spill_fd = fd;
    return 0;
}

// Writes the gathered records; on failure they stay gathered (still
// readable) and the next flush tries again.
int flush_pending(RsFile *f) {
    if (!f->pending_count) return 0;
    int64_t n = int64_t{f->pending_count} * f->record_length;
    int64_t at = file_offset(f, f->pending_first);
    if (work_file_write(f->spill_fd, f->pending, n, at) != n) return fail(f, errno);
    if (at + n > f->file_end) f->file_end = at + n;
    f->pending_count = 0;
    return 0;
}

// Makes the window hold bytes [at, at + length). A read outside it moves
// it only when it continues the last read (a sequential pass) or there is
// none yet; others are left to a plain read (false), as is a window that
// cannot be mapped: scattered reads then cost one system call each rather
// than a remap and its page faults. The window starts at a multiple of
// half its size, lower to reach the file's end when that is near, so a file
// no longer than a window is mapped whole.
bool map_covering(RsFile *f, int64_t at, int64_t length, bool sequential) {
    if (f->map && at >= f->map_start && at + length <= f->map_start + f->map_length) return true;
    if (f->map && !sequential) return false;
    if (f->map) munmap(f->map, f->map_length);
    f->map = nullptr;
    f->map_length = 0;
    const int64_t page = sysconf(_SC_PAGESIZE);
    const int64_t step = std::max<int64_t>(f->map_window / 2 / page * page, page);
    const int64_t start = std::min(at / step * step, std::max<int64_t>(f->file_end - f->map_window, 0) / step * step);
    int64_t size = std::max<int64_t>(f->map_window, at + length - start);
    size = (size + page - 1) / page * page;
    void *m = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, f->spill_fd, start);
    if (m == MAP_FAILED) return false;
    f->map = static_cast<unsigned char *>(m);
    f->map_start = start;
    f->map_length = size;
    return true;
}

bool in_pending(const RsFile *f, int64_t record) {
    return f->pending_count && record >= f->pending_first && record < f->pending_first + f->pending_count;
}

// Puts one whole record into the spill file (through the gathering buffer).
int store_record(RsFile *f, int64_t record, const unsigned char *data) {
    if (open_spill(f)) return -1;
    size_t len = f->record_length;
    if (in_pending(f, record)) {
        std::memcpy(f->pending + (record - f->pending_first) * len, data, len);
    } else {
        if (!f->pending_count || record != f->pending_first + f->pending_count ||
            f->pending_count == f->pending_capacity) {
            if (flush_pending(f)) return -1;
            f->pending_first = record;
        }
        std::memcpy(f->pending + int64_t{f->pending_count} * len, data, len);
        ++f->pending_count;
    }
    if (!mark_on_file(f, record, true)) return fail(f, ENOMEM);
    return 0;
}

// Brings one whole record back from the spill file.
int load_record(RsFile *f, int64_t record, unsigned char *data) {
    size_t len = f->record_length;
    if (!is_on_file(f, record)) return fail(f, ENODATA);
    if (in_pending(f, record)) {
        std::memcpy(data, f->pending + (record - f->pending_first) * len, len);
        return 0;
    }
    int64_t at = file_offset(f, record);
    // Only the written part of the file is read through the mapping.
    const bool sequential = at == f->next_read;
    f->next_read = at + static_cast<int64_t>(len);
    if (at + static_cast<int64_t>(len) <= f->file_end && map_covering(f, at, len, sequential)) {
        std::memcpy(data, f->map + (at - f->map_start), len);
        return 0;
    }
    int64_t r = work_file_read(f->spill_fd, data, len, at);
    if (r < 0) return fail(f, errno);
    if (r != static_cast<int64_t>(len)) return fail(f, EIO);
    return 0;
}

unsigned char *slot_data(RsFile *f, int32_t slot) { return f->slots + int64_t{slot} * f->record_length; }

bool fits(const RsFile *f, int64_t length) {
    return length >= 0 && f->offset >= 0 && length <= f->record_length - f->offset;
}

} // namespace

int32_t rs_slot_count(const char *work_dir_size) {
    int32_t saved = saved_rs_size.load(std::memory_order_relaxed);
    if (saved > 0) return saved;
    int64_t v = leading_integer(work_dir_size);
    if (v < 1) return default_slot_count;
    if (v > INT32_MAX) v = INT32_MAX;
    int32_t expected = 0;
    // The first positive value any store sees holds for the process.
    if (saved_rs_size.compare_exchange_strong(expected, static_cast<int32_t>(v))) return static_cast<int32_t>(v);
    return expected;
}

RsFile *rs_open_file(int32_t record_length, int32_t slot_count, const char *work_dir) {
    if (record_length < 1 || slot_count < 1) return nullptr;
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    if (!mem) return nullptr;
    auto *f = static_cast<RsFile *>(qv_mem_calloc(mem, sizeof(RsFile)));
    if (f) {
        f->memory = mem;
        f->spill_fd = -1;
        f->record_length = record_length;
        f->slot_count = slot_count;
        f->map_window = RS_MAP_WINDOW;
        f->slots = static_cast<unsigned char *>(qv_mem_alloc(mem, size_t(record_length) * size_t(slot_count)));
        f->slot_records = static_cast<int64_t *>(qv_mem_alloc(mem, sizeof(int64_t) * size_t(slot_count)));
        f->slot_clean = static_cast<unsigned char *>(qv_mem_calloc(mem, size_t(slot_count)));
        f->work_dir = qv_mem_strdup(mem, work_dir && *work_dir ? work_dir : ".");
    }
    if (!f || !f->slots || !f->slot_records || !f->slot_clean || !f->work_dir) {
        qv_mem_release_handle(mem);
        return nullptr;
    }
    for (int32_t i = 0; i < slot_count; ++i) f->slot_records[i] = -1;
    return f;
}

RsFile *rs_open_file_dbc(int32_t record_length, ConnHandle *owner) {
    const AttrList *attributes = owner ? &owner->attributes : nullptr;
    int32_t slots = rs_slot_count(attributes ? get_attribute_value(attributes, "work_dir_size") : nullptr);
    RsFile *f = rs_open_file(record_length, slots, attributes ? get_attribute_value(attributes, "work_dir_path") : nullptr);
    if (f) f->owner = owner;
    return f;
}

int64_t rs_file_write(const void *source, int64_t length, RsFile *f) {
    if (!f || (!source && length) || !fits(f, length)) return f ? fail(f, EINVAL) : -1;
    auto slot = static_cast<int32_t>(f->current % f->slot_count);
    unsigned char *data = slot_data(f, slot);
    if (f->slot_records[slot] != f->current) {
        // The displaced record goes to the file first; if that fails the
        // store stays as it was. A clean slot is already there.
        if (f->slot_records[slot] != -1 && !f->slot_clean[slot] && store_record(f, f->slot_records[slot], data))
            return -1;
        f->slot_records[slot] = f->current;
        // A write of part of a record keeps the rest: from the file when
        // the file has the record, else zeros, never another record's bytes.
        if (f->offset != 0 || length != f->record_length) {
            if (is_on_file(f, f->current)) {
                if (load_record(f, f->current, data)) {
                    f->slot_records[slot] = -1;
                    return -1;
                }
            } else {
                std::memset(data, 0, f->record_length);
            }
        }
    }
    // Whatever the file holds for this record is stale from now on.
    f->slot_clean[slot] = 0;
    if (length) std::memcpy(data + f->offset, source, length);
    f->offset += length;
    ++f->current;
    return length;
}

int64_t rs_file_read(void *destination, int64_t length, RsFile *f) {
    if (!f || (!destination && length) || !fits(f, length)) return f ? fail(f, EINVAL) : -1;
    auto slot = static_cast<int32_t>(f->current % f->slot_count);
    unsigned char *data = slot_data(f, slot);
    if (f->slot_records[slot] != f->current) {
        if (!is_on_file(f, f->current)) return fail(f, ENODATA);
        if (f->slot_records[slot] != -1 && !f->slot_clean[slot]) {
            if (store_record(f, f->slot_records[slot], data)) return -1;
        }
        // From here the slot's old content is on file (or was clean).
        f->slot_records[slot] = -1;
        if (load_record(f, f->current, data)) return -1;
        f->slot_records[slot] = f->current;
        f->slot_clean[slot] = 1;
    }
    if (length) std::memcpy(destination, data + f->offset, length);
    f->offset += length;
    return length;
}

int rs_file_seek(RsFile *f, int64_t record) {
    if (!f) return -1;
    if (record < 0) return fail(f, EINVAL);
    f->current = record;
    f->offset = 0;
    return 0;
}

int64_t rs_file_tell(const RsFile *f) { return f ? f->current : -1; }

void rs_file_reset(RsFile *f) {
    if (!f) return;
    f->current = 0;
    f->offset = 0;
    for (int32_t i = 0; i < f->slot_count; ++i) f->slot_records[i] = -1;
    std::memset(f->slot_clean, 0, f->slot_count);
    // The file's old records are stale: forget them rather than read them.
    if (f->on_file) std::memset(f->on_file, 0, f->on_file_words * sizeof(uint64_t));
    f->pending_count = 0;
}

int rs_file_close(RsFile *f) {
    if (!f) return 0;
    int result = 0;
    if (f->map) munmap(f->map, f->map_length);
    if (f->spill_fd >= 0 && close(f->spill_fd) != 0) result = -1;
    qv_mem_release_handle(f->memory);
    return result;
}

void rs_file_error(const RsFile *f, int *error_number, char *message, size_t message_size) {
    int e = f && f->last_error ? f->last_error : errno;
    if (error_number) *error_number = e;
    if (message && message_size) {
        // The GNU form answers a pointer that may or may not be the buffer.
        const char *text = strerror_r(e, message, message_size);
        if (text != message) {
            std::strncpy(message, text, message_size - 1);
            message[message_size - 1] = 0;
        }
    }
}
