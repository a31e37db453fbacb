// Tables keyed by ODBC function number, found in one step: for each
// function number, the position of the first row listed under it, computed
// at compile time. The tables keep their readable form; the index only
// replaces the scan for a function's rows that every entry point would
// otherwise make. The rows of one key must stand together.
#pragma once
#include <cstddef>
#include <cstdint>

template <size_t Slots> struct ApiIndex {
    int16_t first[Slots];
    // The position of the first row of `api`, or -1 when it has none.
    constexpr int operator[](int api) const { return api >= 0 && static_cast<size_t>(api) < Slots ? first[api] : -1; }
};

// `key_of(row)` is the function number a row is listed under; `key_for(api)`
// the number under which the rows of `api` stand (several functions may
// share rows). A row listed at or past `Slots`, or the rows of a key not
// standing together, stop the compilation.
template <size_t Slots, typename Row, size_t N, typename RowKey, typename ApiKey>
constexpr ApiIndex<Slots> make_api_index(const Row (&rows)[N], RowKey key_of, ApiKey key_for) {
    for (size_t i = 0; i < N; ++i) {
        if (key_of(rows[i]) >= static_cast<int>(Slots)) throw "a row is listed past the index";
        for (size_t j = i + 2; j < N; ++j)
            if (key_of(rows[j]) == key_of(rows[i]) && key_of(rows[j - 1]) != key_of(rows[i]))
                throw "the rows of one function do not stand together";
    }
    ApiIndex<Slots> index{};
    for (size_t api = 0; api < Slots; ++api) {
        index.first[api] = -1;
        const int key = key_for(static_cast<int>(api));
        for (size_t i = 0; i < N; ++i)
            if (key_of(rows[i]) == key) {
                index.first[api] = static_cast<int16_t>(i);
                break;
            }
    }
    return index;
}
