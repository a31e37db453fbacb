// Record files: the slot ring, the spill file behind it and the process-wide
// slot count. Record n lives in slot n % slot_count until a later record
// needs the slot; then it and every record before it not yet on file go to
// the spill file, in their order, so the file holds records 0 to on_file - 1
// one after another.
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
// Displaced records are gathered up to this many bytes before they are
// written; a longer record is written at once.
constexpr int64_t pending_bytes = 64 * 1024;
// A slot keeps its buffer for the next record unless the buffer is more
// than this many times the record's size and larger than pending_bytes.
constexpr int64_t slack_factor = 4;

std::atomic<int32_t> saved_rs_size{0};
std::atomic<uint32_t> rs_file_counter{0};

// Records a failure: of a step of the spill file ("open", "write",
// "read"), or of no file step (null).
int fail(RsFile *f, int error, const char *step = nullptr) {
    f->last_error = error;
    f->failed_step = step;
    errno = error;
    return -1;
}

// The bytes written to the file itself; the pending ones follow them.
int64_t flushed_end(const RsFile *f) { return f->offsets[f->on_file] - f->pending_used; }

int open_spill(RsFile *f) {
    if (f->spill_fd >= 0) return 0;
    if (!f->pending) {
        f->pending = static_cast<unsigned char *>(qv_mem_alloc(f->memory, size_t(pending_bytes)));
        if (!f->pending) return fail(f, ENOMEM);
    }
    int fd = open_work_file(f->work_dir, "rs", ".tmp", rs_file_counter, f->spill_path);
    if (fd < 0) return fail(f, errno, "open");
    f->spill_fd = fd;
    return 0;
}

// Writes the gathered records; on failure they stay gathered.
int flush_pending(RsFile *f) {
    if (!f->pending_used) return 0;
    const int64_t at = flushed_end(f);
    if (work_file_write(f->spill_fd, f->pending, size_t(f->pending_used), at) != f->pending_used)
        return fail(f, errno, "write");
    f->pending_used = 0;
    return 0;
}

// Room for the file offset of records up to `record` + 1.
bool offsets_for(RsFile *f, int64_t record) {
    if (record + 2 <= f->offsets_capacity) return true;
    int64_t grown = f->offsets_capacity * 2;
    while (grown < record + 2) grown *= 2;
    auto *offsets = static_cast<int64_t *>(qv_mem_realloc(f->memory, f->offsets, size_t(grown) * sizeof(int64_t)));
    if (!offsets) return false;
    f->offsets = offsets;
    f->offsets_capacity = grown;
    return true;
}

// Sends records on_file .. last, each still in its slot, to the file in order.
int spill_through(RsFile *f, int64_t last) {
    if (open_spill(f)) return -1;
    while (f->on_file <= last) {
        const int64_t r = f->on_file;
        const RsSlot &slot = f->slots[r % f->slot_count];
        if (!offsets_for(f, r)) return fail(f, ENOMEM);
        if (f->pending_used + slot.length > pending_bytes && flush_pending(f)) return -1;
        const int64_t at = f->offsets[r];
        if (slot.length > pending_bytes) {
            if (work_file_write(f->spill_fd, slot.data, size_t(slot.length), at) != slot.length)
                return fail(f, errno, "write");
        } else {
            if (slot.length) std::memcpy(f->pending + f->pending_used, slot.data, size_t(slot.length));
            f->pending_used += slot.length;
        }
        f->offsets[r + 1] = at + slot.length;
        ++f->on_file;
    }
    return 0;
}

// Makes the slot hold `length` bytes: its buffer, or one of the right size
// (a buffer far larger than the record is given back).
bool fit_slot(RsFile *f, RsSlot &slot, int64_t length) {
    const bool too_small = slot.capacity < length;
    const bool too_large = slot.capacity > pending_bytes && slot.capacity > slack_factor * length;
    if (!too_small && !too_large && slot.data) return true;
    auto *data = static_cast<unsigned char *>(qv_mem_alloc(f->memory, size_t(length > 0 ? length : 1)));
    if (!data) return false;
    if (slot.data) qv_mem_free(f->memory, slot.data);
    slot.data = data;
    slot.capacity = length;
    return true;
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
    const int64_t file_end = flushed_end(f);
    const int64_t page = sysconf(_SC_PAGESIZE);
    const int64_t step = std::max<int64_t>(f->map_window / 2 / page * page, page);
    const int64_t start = std::min(at / step * step, std::max<int64_t>(file_end - f->map_window, 0) / step * step);
    int64_t size = std::max<int64_t>(f->map_window, at + length - start);
    size = (size + page - 1) / page * page;
    void *m = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, f->spill_fd, start);
    if (m == MAP_FAILED) return false;
    f->map = static_cast<unsigned char *>(m);
    f->map_start = start;
    f->map_length = size;
    return true;
}

// Brings record n (on file) back into `slot`.
int load_record(RsFile *f, int64_t n, RsSlot &slot) {
    const int64_t at = f->offsets[n], length = f->offsets[n + 1] - at;
    if (at + length > flushed_end(f) && flush_pending(f)) return -1;
    if (!fit_slot(f, slot, length)) return fail(f, ENOMEM);
    const bool sequential = at == f->next_read;
    f->next_read = at + length;
    if (length && map_covering(f, at, length, sequential)) {
        std::memcpy(slot.data, f->map + (at - f->map_start), size_t(length));
    } else if (length) {
        int64_t r = work_file_read(f->spill_fd, slot.data, size_t(length), at);
        if (r < 0) return fail(f, errno, "read");
        if (r != length) return fail(f, EIO, "read");
    }
    slot.record = n;
    slot.length = length;
    return 0;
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

RsFile *rs_open_file(int32_t slot_count, const char *work_dir) {
    if (slot_count < 1) return nullptr;
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    if (!mem) return nullptr;
    auto *f = static_cast<RsFile *>(qv_mem_calloc(mem, sizeof(RsFile)));
    if (f) {
        f->memory = mem;
        f->spill_fd = -1;
        f->slot_count = slot_count;
        f->map_window = RS_MAP_WINDOW;
        f->slots = static_cast<RsSlot *>(qv_mem_calloc(mem, sizeof(RsSlot) * size_t(slot_count)));
        f->offsets_capacity = 64;
        f->offsets = static_cast<int64_t *>(qv_mem_calloc(mem, sizeof(int64_t) * size_t(f->offsets_capacity)));
        f->work_dir = qv_mem_strdup(mem, work_dir && *work_dir ? work_dir : ".");
    }
    if (!f || !f->slots || !f->offsets || !f->work_dir) {
        qv_mem_release_handle(mem);
        return nullptr;
    }
    for (int32_t i = 0; i < slot_count; ++i) f->slots[i].record = -1;
    return f;
}

RsFile *rs_open_file_dbc(ConnHandle *owner) {
    const AttrList *attributes = owner ? &owner->attributes : nullptr;
    int32_t slots = rs_slot_count(attributes ? get_attribute_value(attributes, "work_dir_size") : nullptr);
    RsFile *f = rs_open_file(slots, attributes ? get_attribute_value(attributes, "work_dir_path") : nullptr);
    if (f) f->owner = owner;
    return f;
}

int rs_file_append(RsFile *f, const void *data, int64_t length) {
    if (!f || length < 0 || (!data && length)) return f ? fail(f, EINVAL) : -1;
    RsSlot &slot = f->slots[f->count % f->slot_count];
    // The record the slot holds goes to the file first (with every record
    // before it not there yet); if that fails the store stays as it was.
    if (slot.record >= f->on_file && spill_through(f, slot.record)) return -1;
    if (!fit_slot(f, slot, length)) {
        slot.record = -1;
        return fail(f, ENOMEM);
    }
    if (length) std::memcpy(slot.data, data, size_t(length));
    slot.record = f->count;
    slot.length = length;
    ++f->count;
    return 0;
}

int rs_file_record(RsFile *f, int64_t n, const unsigned char **data, int64_t *length) {
    if (!f || !data || !length || n < 0 || n >= f->count) return f ? fail(f, ENODATA) : -1;
    RsSlot &slot = f->slots[n % f->slot_count];
    if (slot.record != n) {
        // A record not in its slot is on file; the slot's own record goes
        // there first unless it already is.
        if (slot.record >= f->on_file && spill_through(f, slot.record)) return -1;
        slot.record = -1;
        if (load_record(f, n, slot)) return -1;
    }
    *data = slot.data;
    *length = slot.length;
    return 0;
}

void rs_file_reset(RsFile *f) {
    if (!f) return;
    f->count = 0;
    f->on_file = 0;
    f->offsets[0] = 0;
    f->pending_used = 0;
    f->next_read = 0;
    for (int32_t i = 0; i < f->slot_count; ++i) f->slots[i].record = -1;
    // The file's old records are stale: they are written over from the start.
    if (f->map) munmap(f->map, f->map_length);
    f->map = nullptr;
    f->map_length = 0;
}

int rs_file_close(RsFile *f) {
    if (!f) return 0;
    int result = 0;
    if (f->map) munmap(f->map, f->map_length);
    if (f->spill_fd >= 0 && close(f->spill_fd) != 0) result = -1;
    qv_mem_release_handle(f->memory);
    return result;
}

bool rs_file_error(const RsFile *f, int *error_number, char *message, size_t message_size) {
    int e = f && f->last_error ? f->last_error : errno;
    if (error_number) *error_number = e;
    const bool of_file = f && f->last_error && f->failed_step;
    if (of_file && message && message_size) {
        work_file_message(message, message_size, f->failed_step, f->spill_path.text, e);
    } else if (message && message_size) {
        // The GNU form answers a pointer that may or may not be the buffer.
        const char *text = strerror_r(e, message, message_size);
        if (text != message) {
            std::strncpy(message, text, message_size - 1);
            message[message_size - 1] = 0;
        }
    }
    return of_file;
}
