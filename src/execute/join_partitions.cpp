// The work files of joins past the work memory (join_partitions.h): records
// written by partition in blocks, and read back.
#include "execute/join_partitions.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>

#include "execute/kept_rows.h"
#include "qvsf/handles.h"
#include "support/conditions.h"
#include "support/connstr.h"
#include "support/settings.h"
#include "support/work_file.h"

namespace {

// Process-wide total over all spills. It is a plain count that orders no other memory, so relaxed
// atomics are enough.
std::atomic<int64_t> spill_bytes_written{0};
std::atomic<uint32_t> join_file_counter{0};

} // namespace

namespace join_files {

// Appends one record to out: a Head, one KeptCell per value, then the values' bytes end to end.
// Two values of 3 and 5 bytes give sizeof(Head) + 2 * sizeof(KeptCell) + 8, with cell offsets 0
// and 3. A value whose bytes can't be had returns false before out has grown.
bool put_record(std::vector<unsigned char> &out, const std::vector<Value *> &values, uint64_t entry, bool wild) {
    // Each value's bytes kept apart, LONG contents read once.
    std::vector<std::string> wholes(values.size());
    // These pointers may lead into wholes, which therefore has its full size from the start and
    // must not grow before the copy below.
    std::vector<std::pair<const unsigned char *, size_t>> kept(values.size());
    size_t texts = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        if (!kept_bytes(values[k], wholes[k], &kept[k].first, &kept[k].second)) return false;
        texts += kept[k].second;
    }
    const size_t length = sizeof(Head) + values.size() * sizeof(KeptCell) + texts;
    const size_t at = out.size();
    out.resize(at + length);
    unsigned char *p = out.data() + at;
    Head head{entry, uint32_t(length), wild ? 1u : 0u};
    std::memcpy(p, &head, sizeof head);
    unsigned char *cells = p + sizeof(Head);
    unsigned char *bytes = cells + values.size() * sizeof(KeptCell);
    // Offsets count from the record's own byte area, not from out, so a record can be moved
    // between buffers and files unchanged.
    int64_t offset = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        const auto [from, n] = kept[k];
        const KeptCell c = kept_cell(values[k], offset, n);
        if (n) std::memcpy(bytes + offset, from, n);
        offset += int64_t(n);
        std::memcpy(cells + k * sizeof(KeptCell), &c, sizeof c);
    }
    return true;
}

// Copied out rather than cast: records follow one another without padding, so one may start at an
// unaligned address.
Head head_of(const unsigned char *record) {
    Head h;
    std::memcpy(&h, record, sizeof h);
    return h;
}

// The record does not hold its cell count, so values must have as many entries as put_record was
// given. On -1 the values before the failing one are already overwritten.
int32_t get_record(const unsigned char *record, const std::vector<Value *> &values) {
    const unsigned char *cells = record + sizeof(Head);
    const unsigned char *bytes = cells + values.size() * sizeof(KeptCell);
    for (size_t k = 0; k < values.size(); ++k) {
        KeptCell cell;
        std::memcpy(&cell, cells + k * sizeof(KeptCell), sizeof cell);
        if (restore_kept_cell(cell, bytes, values[k]) != 0) return -1;
    }
    return 0;
}

void Spill::reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    end = 0;
    pending.clear();
    blocks.clear();
    bytes.clear();
}

// The top 6 bits of the product, 0 to 63, reduced to a partition: entry 1 gives 0x9E3779B97F4A7C15
// >> 58 = 39, then 39 % PARTITIONS. Equal entries share a partition. KeptRows picks its buckets
// from the entry's low bits instead, so one partition's rows still spread over them.
int32_t partition_of(uint64_t entry) { return int32_t((entry * 0x9E3779B97F4A7C15ull) >> 58) % PARTITIONS; }

// Reports errno, so it must be called before anything else can change it.
int32_t file_failure(StmtHandle *stmt, const char *step) {
    char text[128];
    std::snprintf(text, sizeof text, "OSFile error (%s) %d", step, errno);
    return post_condition_on(stmt, Condition::general, text);
}

bool open_spill(Spill &s, const Directory &directory, int64_t budget, StmtHandle *stmt) {
    s.fd = open_work_file(directory.path, "join", ".tmp", join_file_counter);
    if (s.fd < 0) {
        file_failure(stmt, "open");
        return false;
    }
    // The pending blocks of all partitions together take about an eighth of the budget, except
    // where the limits of 4096 and 65536 bytes per block apply.
    int64_t size = budget / (8 * PARTITIONS);
    if (size < 4096) size = 4096;
    if (size > 65536) size = 65536;
    s.block_size = size_t(size);
    s.pending.assign(PARTITIONS, {});
    s.blocks.assign(PARTITIONS, {});
    s.bytes.assign(PARTITIONS, 0);
    return true;
}

// Writes partition p's pending records as one block at the end of the file. On failure the pending
// bytes and s.end stay as they were.
bool flush(Spill &s, int32_t p, StmtHandle *stmt) {
    std::vector<unsigned char> &b = s.pending[size_t(p)];
    if (b.empty()) return true;
    if (work_file_write(s.fd, b.data(), b.size(), s.end) < 0) {
        file_failure(stmt, "write");
        return false;
    }
    s.blocks[size_t(p)].push_back({s.end, int64_t(b.size())});
    s.end += int64_t(b.size());
    spill_bytes_written.fetch_add(int64_t(b.size()), std::memory_order_relaxed);
    b.clear();
    return true;
}

bool spill_record(Spill &s, const unsigned char *record, StmtHandle *stmt) {
    const Head h = head_of(record);
    const int32_t p = partition_of(h.entry);
    std::vector<unsigned char> &b = s.pending[size_t(p)];
    // A record is not split over blocks. With a block size of 4096 and 4000 bytes pending, a
    // record of 200 first sends out the 4000; a record of 10000 gets a block of its own, written
    // at once by the last line.
    if (!b.empty() && b.size() + h.length > s.block_size && !flush(s, p, stmt)) return false;
    b.insert(b.end(), record, record + h.length);
    // Counts pending bytes too. Its value before this addition is the record's position as
    // read_record_at takes it.
    s.bytes[size_t(p)] += h.length;
    return b.size() < s.block_size || flush(s, p, stmt);
}

// Needed between the last spill_record and the first read, since the readers look at written
// blocks and not at pending.
bool flush_all(Spill &s, StmtHandle *stmt) {
    for (int32_t p = 0; p < PARTITIONS; ++p)
        if (!flush(s, p, stmt)) return false;
    s.pending.assign(PARTITIONS, {});
    return true;
}

// The pointer leads into r.buffer and holds until a later call loads another block. The end and a
// failed read both give nullptr; failed is set for the latter alone, so the caller clears it
// first.
const unsigned char *next_record(Reader &r, StmtHandle *stmt, bool *failed) {
    for (;;) {
        if (r.loaded && r.offset < r.buffer.size()) {
            const unsigned char *record = r.buffer.data() + r.offset;
            r.offset += head_of(record).length;
            return record;
        }
        // Moves on only past a block that was loaded, so the first call starts at r.block itself
        // and calls after the end stay there.
        if (r.loaded) ++r.block;
        r.loaded = false;
        const std::vector<Block> &blocks = r.spill->blocks[size_t(r.part)];
        if (r.block >= blocks.size()) return nullptr;
        const Block &b = blocks[r.block];
        r.buffer.resize(size_t(b.length));
        if (work_file_read(r.spill->fd, r.buffer.data(), size_t(b.length), b.offset) != b.length) {
            file_failure(stmt, "read");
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
        // at counts through the partition's blocks in order: with blocks of 4000 and 3000 bytes,
        // 4500 is byte 500 of the second.
        if (at >= b.length) {
            at -= b.length;
            continue;
        }
        out.resize(length);
        if (work_file_read(s.fd, out.data(), length, b.offset + at) != int64_t(length)) {
            file_failure(stmt, "read");
            return false;
        }
        return true;
    }
    file_failure(stmt, "read");
    return false;
}

// The connection's attribute comes before the registry's default. With neither source, d->path
// keeps what the caller put there.
void find_directory(Directory *d, StmtHandle *stmt) {
    ConnHandle *dbc = stmt->dbc;
    const char *dir = dbc ? get_attribute_value(&dbc->attributes, "work_dir_path") : nullptr;
    if (dir) {
        std::snprintf(d->path, sizeof d->path, "%s", dir);
    } else if (dbc && dbc->env && dbc->env->registry) {
        get_default(dbc->env->registry, "work_dir_path", d->path, sizeof d->path);
    }
}

} // namespace join_files

extern "C" int64_t qvsf_join_spill_bytes(void) { return spill_bytes_written.load(std::memory_order_relaxed); }
