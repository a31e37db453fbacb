// The test driver's hash of one integer column, for hash_indexes: the rows
// of each key in row order, kept in a few flat arrays (one open-addressed
// table of keys, one array of row numbers) so that a lookup touches little
// memory, as an index a real driver keeps would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace testdrv {

class KeyHash {
public:
    // Made from (key, row) pairs given in row order.
    explicit KeyHash(std::vector<std::pair<int64_t, size_t>> pairs = {});
    // The rows whose field is `key`, in row order.
    std::span<const size_t> rows_of(int64_t key) const;

private:
    struct Slot {
        int64_t key = 0;
        uint32_t first = 0; // into rows_
        uint32_t count = 0; // 0: an empty slot
    };
    size_t home(int64_t key) const;
    std::vector<Slot> slots_; // a power of two, at most half full
    std::vector<size_t> rows_;
};

} // namespace testdrv
