// The test driver's hash of one integer column: keys in an open-addressed
// table (linear probing), each naming its run of rows in one array.
#include "testdriver/key_hash.h"

#include <algorithm>

namespace testdrv {

KeyHash::KeyHash(std::vector<std::pair<int64_t, size_t>> pairs) {
    // Grouped by key, each key's rows kept in row order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Sized by the keys, not the rows: a key of many rows takes one slot.
    size_t keys = 0;
    for (size_t i = 0; i < pairs.size(); ++i) keys += i == 0 || pairs[i].first != pairs[i - 1].first;
    size_t size = 2;
    while (size < keys * 2) size *= 2;
    slots_.assign(size, Slot{});
    rows_.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size();) {
        const int64_t key = pairs[i].first;
        const auto first = static_cast<uint32_t>(rows_.size());
        for (; i < pairs.size() && pairs[i].first == key; ++i) rows_.push_back(pairs[i].second);
        size_t at = home(key);
        while (slots_[at].count != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = Slot{key, first, static_cast<uint32_t>(rows_.size() - first)};
    }
}

size_t KeyHash::home(int64_t key) const {
    uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
}

std::span<const size_t> KeyHash::rows_of(int64_t key) const {
    if (slots_.empty()) return {};
    for (size_t at = home(key);; at = (at + 1) & (slots_.size() - 1)) {
        const Slot &s = slots_[at];
        if (s.count == 0) return {};
        if (s.key == key) return {rows_.data() + s.first, s.count};
    }
}

} // namespace testdrv
