// The work files of joins past the work memory (partition_files.h): records
// written by partition in blocks, and read back.
#include "execute/join/partition_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>

#include "execute/join/kept_rows.h"
#include "qvsf/handles.h"
#include "support/conditions.h"
#include "support/connstr.h"
#include "support/settings.h"
#include "support/work_file.h"

namespace {

// Process-wide totals that only grow in the code here, added to with relaxed order because no
// other data is published through them: a reader gets a count, not a sign that some write is done.
std::atomic<int64_t> spill_bytes_written{0};
std::atomic<int64_t> spill_value_bytes{0}; // the bytes of the values the records written hold
std::atomic<uint32_t> join_file_counter{0};

} // namespace

namespace join_files {

namespace {

// A tag byte holds the kind in its low six bits and the two flags above them, so a kind has to fit
// in KIND_BITS to be written in the short form.
constexpr unsigned char NULL_BIT = 0x40, EXTRAS_BIT = 0x80, KIND_BITS = 0x3f;
constexpr unsigned char WHOLE_CELL = 0xff; // a KeptCell as it is, then its bytes

bool has_bytes(int32_t type) { return type == VT_CHAR || type == VT_BINARY || is_long_kind(type); }

// The bytes a kind's present value is written with, 0 for a kind of bytes
// apart (then their count comes first) and -1 for one without (written whole).
int32_t fixed_size(int32_t type) {
    switch (type) {
    case VT_INTEGER:
    case VT_BIT: return int32_t(sizeof(int32_t));
    case VT_DOUBLE: return int32_t(sizeof(double));
    case VT_BIGINT: return int32_t(sizeof(int64_t));
    case VT_DATE: return int32_t(sizeof(DATE_STRUCT));
    case VT_TIME: return int32_t(sizeof(TIME_STRUCT));
    case VT_TIMESTAMP: return int32_t(sizeof(TIMESTAMP_STRUCT));
    case VT_NUMERIC: return int32_t(sizeof(SQL_NUMERIC_STRUCT));
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: return int32_t(sizeof(SQL_INTERVAL_STRUCT));
    default: return has_bytes(type) ? 0 : -1;
    }
}

// The length a value of the kind plainly has: its bytes' count, or its
// fixed size; a NULL's is 0.
int64_t plain_length(int32_t type, bool null, size_t n) {
    if (null) return 0;
    return has_bytes(type) ? int64_t(n) : fixed_size(type);
}

// Seven bits a byte, lowest first, the high bit set on every byte but the last: 300 becomes 0xAC
// 0x02, and 0 still takes one byte.
void put_varint(std::vector<unsigned char> &out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<unsigned char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<unsigned char>(v));
}

// Moves p past the varint. It stops only at a byte without the high bit and knows no end of the
// buffer, so p must stand at the start of a complete varint.
uint64_t get_varint(const unsigned char *&p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        v |= uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
}

size_t varint_size(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Folds the sign into the lowest bit so that small negative numbers stay short too: 0, -1, 1, -2
// become 0, 1, 2, 3. Values from -64 to 63 thus fit one varint byte, where -1 as a plain uint64_t
// would take ten.
uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

// Appends one cell in the short tagged form, or whole when the tag cannot express it. The order of
// the fields here is the format: get_cell must read them in the same order, so a change to one
// needs the same change in the other.
void put_cell(std::vector<unsigned char> &out, const Value *v, const unsigned char *from, size_t n) {
    const KeptCell c = kept_cell(v, 0, n);
    const bool null = c.null_flag == VALUE_IS_NULL;
    const int32_t size = fixed_size(c.type);
    // Kind 63 is refused as well, although it fits the six bits: with both flags set its tag would
    // be 0x3f | 0x40 | 0x80 = 0xff, which is WHOLE_CELL.
    if ((c.null_flag != VALUE_PRESENT && !null) || size < 0 || c.type < 0 || c.type > KIND_BITS - 1) {
        out.push_back(WHOLE_CELL);
        const size_t at = out.size();
        out.resize(at + sizeof c);
        std::memcpy(out.data() + at, &c, sizeof c);
        if (n) out.insert(out.end(), from, from + n);
        return;
    }
    // Precision, scale and length are written only when one differs from what get_cell fills in
    // unasked: zero, zero and plain_length. Both sides have to agree on these defaults, or a cell
    // comes back with another length than it had.
    const bool extras = c.precision != 0 || c.scale != 0 || c.length != plain_length(c.type, null, n);
    out.push_back(static_cast<unsigned char>(c.type | (null ? NULL_BIT : 0) | (extras ? EXTRAS_BIT : 0)));
    if (extras) {
        put_varint(out, zigzag(c.precision));
        put_varint(out, zigzag(c.scale));
        put_varint(out, zigzag(c.length));
    }
    if (null) return;
    if (size == 0) {
        put_varint(out, n);
        if (n) out.insert(out.end(), from, from + n);
    } else if (c.type == VT_INTEGER || c.type == VT_BIT) {
        put_varint(out, zigzag(c.data.integer)); // most integers are small: fewer bytes than their four
    } else if (c.type == VT_BIGINT) {
        put_varint(out, zigzag(c.data.bigint));
    } else {
        // The other fixed kinds go out as their bytes in memory, so the file carries this
        // process's own byte order and struct layout.
        const auto *data = reinterpret_cast<const unsigned char *>(&c.data);
        out.insert(out.end(), data, data + size);
    }
}

// The cell at p, its bytes' offset from `base`; p moved past it. *value_size
// gets the value's own bytes.
KeptCell get_cell(const unsigned char *&p, const unsigned char *base, size_t *value_size) {
    KeptCell c{};
    const unsigned char tag = *p++;
    if (tag == WHOLE_CELL) {
        std::memcpy(&c, p, sizeof c);
        p += sizeof c;
        // No separate count is written in this form, so the number of bytes after the cell is
        // taken from the cell's own length.
        const size_t n = c.null_flag != VALUE_PRESENT || !has_bytes(c.type) ? 0 : size_t(c.length);
        // For a value with bytes apart, data.bigint carries their offset from the record's start.
        // It is worked out on reading, so a record can be copied between buffers and files without
        // any change.
        c.data.bigint = n ? p - base : c.data.bigint;
        p += n;
        *value_size = n ? n : sizeof c.data;
        return c;
    }
    c.type = tag & KIND_BITS;
    const bool null = (tag & NULL_BIT) != 0;
    c.null_flag = null ? VALUE_IS_NULL : VALUE_PRESENT;
    bool extras = (tag & EXTRAS_BIT) != 0;
    if (extras) {
        c.precision = int32_t(unzigzag(get_varint(p)));
        c.scale = int32_t(unzigzag(get_varint(p)));
        c.length = unzigzag(get_varint(p));
    }
    *value_size = 0;
    if (null) return c;
    const int32_t size = fixed_size(c.type);
    if (size == 0) {
        const auto n = size_t(get_varint(p));
        if (!extras) c.length = int64_t(n);
        c.data.bigint = p - base;
        p += n;
        *value_size = n;
    } else {
        // The value size reported for a fixed kind is its size in memory, not the bytes read: a
        // VT_INTEGER of 5 took one varint byte but counts as four.
        if (!extras) c.length = size;
        if (c.type == VT_INTEGER || c.type == VT_BIT) {
            c.data.integer = int32_t(unzigzag(get_varint(p)));
        } else if (c.type == VT_BIGINT) {
            c.data.bigint = unzigzag(get_varint(p));
        } else {
            std::memcpy(&c.data, p, size_t(size));
            p += size;
        }
        *value_size = size_t(size);
    }
    return c;
}

} // namespace

// The multiplication wraps modulo 2^64 and carries the entry's low bits up into the half that is
// kept, so entries differing only there still spread over the partitions. Entry 1 gives
// 0x9E3779B9.
uint32_t record_hash(uint64_t entry) { return uint32_t((entry * 0x9E3779B97F4A7C15ull) >> 32); }

bool put_record(std::vector<unsigned char> &out, const std::vector<Value *> &values, uint32_t hash, bool wild) {
    // Each value's bytes kept apart, LONG contents read once.
    std::vector<std::string> wholes(values.size());
    const size_t at = out.size();
    out.resize(at + sizeof hash);
    std::memcpy(out.data() + at, &hash, sizeof hash);
    const size_t cells = out.size();
    for (size_t k = 0; k < values.size(); ++k) {
        const unsigned char *from = nullptr;
        size_t n = 0;
        if (!kept_bytes(values[k], wholes[k], &from, &n)) {
            // Cuts off the half-written record, leaving the records already in `out` as they were.
            out.resize(at);
            return false;
        }
        put_cell(out, values[k], from, n);
    }
    // The length and wild mark go between the hash and the cells: the
    // length counts the varint that holds it.
    const size_t body = out.size() - cells;
    // Starts from a one-byte varint and grows until the length agrees with itself. With a body of
    // 58, 4 + 58 + 1 = 63 and 63 * 2 + 1 = 127 fits one byte. With 59, 64 * 2 + 1 = 129 needs two,
    // so the length becomes 65. The wild mark changes only the lowest bit, so testing with it set
    // suits both cases.
    size_t length = sizeof hash + body + 1;
    while (sizeof hash + body + varint_size(uint64_t(length) * 2 + 1) != length) ++length;
    std::vector<unsigned char> mark;
    put_varint(mark, uint64_t(length) * 2 + (wild ? 1 : 0));
    out.insert(out.begin() + ptrdiff_t(cells), mark.begin(), mark.end());
    return true;
}

Head head_of(const unsigned char *record) {
    Head h;
    // Copied rather than read through a pointer, since records lie end to end at any byte and may
    // not be aligned.
    std::memcpy(&h.hash, record, sizeof h.hash);
    const unsigned char *p = record + sizeof h.hash;
    const uint64_t mark = get_varint(p);
    h.length = uint32_t(mark >> 1);
    h.wild = uint32_t(mark & 1);
    return h;
}

namespace {

// The first cell of a record.
const unsigned char *cells_of(const unsigned char *record) {
    const unsigned char *p = record + sizeof(uint32_t);
    get_varint(p);
    return p;
}

} // namespace

// The record stores neither a count nor names of its values, so `values` must have the number and
// order given to put_record. After a false, the values before the failing one have already been
// overwritten.
bool get_record(const unsigned char *record, const std::vector<Value *> &values) {
    const unsigned char *p = cells_of(record);
    for (Value *v : values) {
        size_t size = 0;
        const KeptCell cell = get_cell(p, record, &size);
        if (restore_kept_cell(cell, record, v) != 0) return false;
    }
    return true;
}

int64_t value_bytes(const unsigned char *record) {
    const unsigned char *end = record + head_of(record).length;
    int64_t total = 0;
    // With no cell count in the record, its length is what ends the walk.
    for (const unsigned char *p = cells_of(record); p < end;) {
        size_t size = 0;
        get_cell(p, record, &size);
        total += int64_t(size);
    }
    return total;
}

void Spill::reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    end = 0;
    pending.clear();
    blocks.clear();
    bytes.clear();
}

// The top six bits give 0 to 63, so 0x9E3779B9 goes to partition 39. With PARTITIONS at 64 the
// remainder changes nothing; a larger PARTITIONS would need more bits here, or the partitions past
// 63 would stay empty.
int32_t partition_of(uint32_t hash) { return int32_t(hash >> 26) % PARTITIONS; }

namespace {

int32_t file_failure(StmtHandle *stmt, const char *step, const Spill &s, int error) {
    char text[512];
    work_file_message(text, sizeof text, step, s.path.text, error);
    return post_condition_on(stmt, Condition::general, text);
}

} // namespace

// Expects a fresh or reset Spill: the descriptor is replaced without closing an earlier one, and
// `end` is not set back.
bool open_spill(Spill &s, const Directory &directory, int64_t budget, StmtHandle *stmt) {
    s.fd = open_work_file(directory.path, "join", ".tmp", join_file_counter, s.path);
    if (s.fd < 0) {
        file_failure(stmt, "open", s, errno);
        return false;
    }
    // One block for each partition together takes an eighth of the budget: 16 MiB gives blocks of
    // 32768 bytes, 64 of them making 2 MiB. The lower bound wins for small budgets, so the buffers
    // may then reach 256 KiB whatever the budget is.
    int64_t size = budget / (8 * PARTITIONS);
    if (size < 4096) size = 4096;
    if (size > 65536) size = 65536;
    s.block_size = size_t(size);
    s.pending.assign(PARTITIONS, {});
    s.blocks.assign(PARTITIONS, {});
    s.bytes.assign(PARTITIONS, 0);
    return true;
}

namespace {

bool flush(Spill &s, int32_t p, StmtHandle *stmt) {
    std::vector<unsigned char> &b = s.pending[size_t(p)];
    if (b.empty()) return true;
    // The block is listed and `end` moved only after the write succeeds; on failure the records
    // stay pending and the block list names no unwritten bytes.
    if (work_file_write(s.fd, b.data(), b.size(), s.end) < 0) {
        file_failure(stmt, "write", s, errno);
        return false;
    }
    s.blocks[size_t(p)].push_back({s.end, int64_t(b.size())});
    s.end += int64_t(b.size());
    spill_bytes_written.fetch_add(int64_t(b.size()), std::memory_order_relaxed);
    b.clear();
    return true;
}

} // namespace

bool spill_record(Spill &s, const unsigned char *record, StmtHandle *stmt) {
    const Head h = head_of(record);
    const int32_t p = partition_of(h.hash);
    std::vector<unsigned char> &b = s.pending[size_t(p)];
    // Writes the gathered records first when the new one would overfill the block, so that no
    // record is split. With blocks of 4096, 4000 bytes pending and a record of 200, the 4000 go
    // out and the 200 start the next block. A record larger than a block gets one of its own,
    // written at once by the last line.
    if (!b.empty() && b.size() + h.length > s.block_size && !flush(s, p, stmt)) return false;
    b.insert(b.end(), record, record + h.length);
    // Counts pending records too, so the value just before a record is added is the position
    // read_record_at takes for it.
    s.bytes[size_t(p)] += h.length;
    spill_value_bytes.fetch_add(value_bytes(record), std::memory_order_relaxed);
    return b.size() < s.block_size || flush(s, p, stmt);
}

// Needed before reading back: next_record and read_record_at look only at written blocks, not at
// pending records. It stops at the first failure, leaving later partitions pending.
bool flush_all(Spill &s, StmtHandle *stmt) {
    for (int32_t p = 0; p < PARTITIONS; ++p)
        if (!flush(s, p, stmt)) return false;
    s.pending.assign(PARTITIONS, {});
    return true;
}

// The pointer returned leads into r.buffer and holds only until a later call loads another block
// or the reader's buffer changes, so a record needed longer must be copied. Null means either the
// end or a failure; *failed tells them apart and is not cleared here.
const unsigned char *next_record(Reader &r, StmtHandle *stmt, bool *failed) {
    for (;;) {
        if (r.loaded && r.offset < r.buffer.size()) {
            const unsigned char *record = r.buffer.data() + r.offset;
            r.offset += head_of(record).length;
            return record;
        }
        if (r.loaded) ++r.block;
        // Cleared before the end test and the read, so that another call after the end answers
        // null again, and one after a failed read tries the same block instead of skipping it.
        r.loaded = false;
        const std::vector<Block> &blocks = r.spill->blocks[size_t(r.part)];
        if (r.block >= blocks.size()) return nullptr;
        const Block &b = blocks[r.block];
        r.buffer.resize(size_t(b.length));
        // A short read may leave errno untouched; clearing it first keeps an older error out of
        // the message, and EIO is reported instead.
        errno = 0;
        if (work_file_read(r.spill->fd, r.buffer.data(), size_t(b.length), b.offset) != b.length) {
            file_failure(stmt, "read", *r.spill, errno ? errno : EIO);
            *failed = true;
            return nullptr;
        }
        r.offset = 0;
        r.loaded = true;
    }
}

bool read_record_at(const Spill &s, int32_t part, int64_t at, uint32_t length, std::vector<unsigned char> &out,
                    StmtHandle *stmt) {
    // Records never cross a block: the one holding `at` holds the record.
    for (const Block &b : s.blocks[size_t(part)]) {
        // `at` counts through the partition's blocks as if they were joined: with blocks of 4000
        // and 3000 bytes, 4500 becomes byte 500 of the second.
        if (at >= b.length) {
            at -= b.length;
            continue;
        }
        out.resize(length);
        errno = 0;
        if (work_file_read(s.fd, out.data(), length, b.offset + at) != int64_t(length)) {
            file_failure(stmt, "read", s, errno ? errno : EIO);
            return false;
        }
        return true;
    }
    // Reached when `at` lies past the written blocks, as for a record still pending.
    file_failure(stmt, "read", s, EIO);
    return false;
}

void find_directory(Directory *d, StmtHandle *stmt) {
    ConnHandle *dbc = stmt->dbc;
    const char *dir = dbc ? get_attribute_value(&dbc->attributes, "work_dir_path") : nullptr;
    // The connection's own setting wins over the registry's. With neither at hand d->path stays as
    // the caller passed it, which is empty for a new Directory.
    if (dir) {
        std::snprintf(d->path, sizeof d->path, "%s", dir);
    } else if (dbc && dbc->env && dbc->env->registry) {
        get_default(dbc->env->registry, "work_dir_path", d->path, sizeof d->path);
    }
}

} // namespace join_files

extern "C" int64_t qvsf_join_spill_bytes(void) { return spill_bytes_written.load(std::memory_order_relaxed); }
extern "C" int64_t qvsf_join_spill_value_bytes(void) { return spill_value_bytes.load(std::memory_order_relaxed); }
