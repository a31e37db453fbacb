// The work files a join past the work memory writes its rows to: records of
// row values (their cells and texts) tagged with 32 bits of their keys' hash, gathered
// by partition and written in blocks, read back a partition at a time. The
// hashed join partitions both its sides here (hashed_join.cpp), an
// outer join its inner table (outer_partitions.cpp).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/work_file.h"

struct StmtHandle;
struct Value;

namespace join_files {

constexpr int32_t PARTITIONS = 64;

// A record: its hash (4 bytes, record_hash below), then its length and wild mark in a
// varint, then each value as a tag byte (its kind, whether it is NULL,
// whether its precision, scale or length differ from its kind's plain ones)
// and no more than the value's own bytes: an integer's in a varint, another
// number's or a date's fixed bytes, a text's length and bytes. What that cannot say (another NULL mark, a kind without
// fixed bytes) follows a tag of its own as the whole KeptCell.
struct Head {
    uint32_t hash;   // record_hash of the keys' hash
    uint32_t length; // the whole record's bytes
    uint32_t wild;   // an outer row whose keys the hash cannot place: it meets every row
};
// What a record keeps of its keys' 64-bit hash: the high half of it mixed,
// whose top bits name its partition and whose others tell its records
// apart in a partition's table. Records of equal keys share it; records
// sharing it are only candidates, the ON deciding as for any row.
uint32_t record_hash(uint64_t entry);
// Appends the record of `values` to `out`: false when a LONG value cannot
// be read.
bool put_record(std::vector<unsigned char> &out, const std::vector<Value *> &values, uint32_t hash, bool wild);
Head head_of(const unsigned char *record);
// Writes a record's values back into `values`: false when a buffer could
// not be made.
bool get_record(const unsigned char *record, const std::vector<Value *> &values);
// The bytes of the values a record holds: what its cells say beyond their
// tags, lengths and the record's head.
int64_t value_bytes(const unsigned char *record);
// The partition of a record by its hash.
int32_t partition_of(uint32_t hash);

// A block of one partition in its work file.
struct Block {
    int64_t offset;
    int64_t length;
};

// One side's partitions: a work file, each partition's records gathered in
// a buffer and written as blocks at the file's end.
struct Spill {
    int fd = -1;
    WorkFilePath path; // the work file's name, for the messages of its failures
    int64_t end = 0;
    size_t block_size = 0;
    std::vector<std::vector<unsigned char>> pending;
    std::vector<std::vector<Block>> blocks;
    std::vector<int64_t> bytes;
    ~Spill() { reset(); }
    void reset();
};

// Reads one partition's records back, block by block.
struct Reader {
    const Spill *spill = nullptr;
    int32_t part = 0;
    size_t block = 0;
    size_t offset = 0;
    bool loaded = false;
    std::vector<unsigned char> buffer;
    void rewind(const Spill *s, int32_t p) {
        spill = s;
        part = p;
        block = 0;
        offset = 0;
        loaded = false;
    }
};

// The work directory: the connection's work_dir_path, else the data source's.
struct Directory {
    char path[PATH_MAX + 2] = "";
};
void find_directory(Directory *d, StmtHandle *stmt);

// Each call below posts the work file's failure (work_file_message) and
// answers false (or sets *failed) when the work file fails.
// Opens the side's work file, its blocks sized from the work memory.
bool open_spill(Spill &s, const Directory &directory, int64_t budget, StmtHandle *stmt);
// Adds a record to its partition, writing the partition's block when full.
bool spill_record(Spill &s, const unsigned char *record, StmtHandle *stmt);
// Writes every partition's last block.
bool flush_all(Spill &s, StmtHandle *stmt);
// The partition's next record, null at its end; *failed after a posting.
const unsigned char *next_record(Reader &r, StmtHandle *stmt, bool *failed);
// Reads the record of `length` bytes at byte `at` of partition `part`'s
// records (as its bytes counted when it was added) into `out`, the
// partition's blocks written: false after a posting.
bool read_record_at(const Spill &s, int32_t part, int64_t at, uint32_t length, std::vector<unsigned char> &out,
                    StmtHandle *stmt);

} // namespace join_files

// Partitions the hashed joins of the process have joined in pieces, each
// piece of the built part but the last meeting the other part whole (a
// figure for the tests; hashed_join.cpp).
extern "C" int64_t qvsf_join_pieces(void);
// Bytes the hashed joins of the process have written to their partitions (a
// benchmark's and a test's count).
extern "C" int64_t qvsf_join_spill_bytes(void);
// Bytes of the values those records held, by their own lengths (beside the
// bytes written, a benchmark's measure of the records' overhead).
extern "C" int64_t qvsf_join_spill_value_bytes(void);
