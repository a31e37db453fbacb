// Large bytes: a piece at the threshold and past it is mapped for itself and
// unmapped when freed (its pages back to the system), one below it is the
// heap's; resizing keeps the bytes across every kind of move, and a mapped
// piece may be used, resized and freed by its whole room.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/large_bytes.h"

namespace {

// Whether the page holding `at` is mapped in this process. The kernel may
// answer EAGAIN when it is short of memory for a moment (a busy machine):
// that says nothing of the page, so the question is asked again.
bool page_mapped(const void *at) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char vector = 0;
    void *start = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(at) & ~(page - 1));
    for (;;) {
        if (mincore(start, 1, &vector) == 0) return true;
        if (errno != EAGAIN) return errno != ENOMEM;
    }
}

void fill(unsigned char *bytes, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 131 + seed) & 0xff);
}

// The first mismatching index of fill()'s pattern, or n.
size_t pattern_ends(const unsigned char *bytes, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != static_cast<unsigned char>((i * 131 + seed) & 0xff)) return i;
    return n;
}

constexpr size_t kAt = kLargeBytesMapped;
// The largest freed piece kept for reuse.
constexpr size_t kKeptAtMost = size_t{512} << 10;

} // namespace

TEST(LargeBytes, MappedFromTheThresholdOnAndGoneWhenFreed) {
    struct Case {
        size_t bytes;
        bool mapped;
    };
    const Case cases[] = {{kAt - 1, false}, {kAt, true}, {kAt + 1, true}, {8 * kAt + 3, true}};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(large_bytes_mapped(c.bytes), c.mapped);
        const size_t room = large_bytes_room(c.bytes);
        EXPECT_EQ(room, c.mapped ? (c.bytes + page - 1) / page * page : c.bytes);
        auto *piece = static_cast<unsigned char *>(large_bytes_alloc(c.bytes));
        ASSERT_NE(piece, nullptr);
        fill(piece, room, 7); // the whole room is the piece's
        EXPECT_EQ(pattern_ends(piece, room, 7), room);
        EXPECT_GE(large_bytes_held(piece, c.bytes), room);
        if (!c.mapped) {
            large_bytes_free(piece, c.bytes);
            continue;
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % page, 0u);
        EXPECT_EQ(large_bytes_held(piece, c.bytes), room);
        // Passed back by its room, as a caller that used all of it does.
        large_bytes_free(piece, room);
    }
}

// Past the few kept for reuse, a freed mapped piece is unmapped; a kept one
// comes back wiped for the next piece of its size.
TEST(LargeBytes, FreedPiecesGoBackToTheSystemButForAFewKeptWiped) {
    const size_t room = large_bytes_room(kAt);
    const size_t large = large_bytes_room(8 * kAt + 3); // never kept
    auto *big = static_cast<unsigned char *>(large_bytes_alloc(large));
    ASSERT_NE(big, nullptr);
    fill(big, large, 3);
    large_bytes_free(big, large);
    EXPECT_FALSE(page_mapped(big)) << "a freed large piece is unmapped";
    EXPECT_FALSE(page_mapped(big + large - 1));

    // 64 pieces of 128 KiB freed: no more than 4 MiB of them stay mapped.
    constexpr int kPieces = 64;
    unsigned char *pieces[kPieces];
    for (unsigned char *&p : pieces) {
        p = static_cast<unsigned char *>(large_bytes_alloc(room));
        ASSERT_NE(p, nullptr);
        fill(p, room, 5);
    }
    for (unsigned char *p : pieces) large_bytes_free(p, room);
    size_t still = 0;
    for (unsigned char *p : pieces) still += page_mapped(p) ? room : 0;
    EXPECT_LE(still, size_t{4} << 20);
    EXPECT_LT(still, kPieces * room);
    // The next piece of that size is a kept one, holding nothing of before.
    auto *again = static_cast<unsigned char *>(large_bytes_alloc(room));
    ASSERT_NE(again, nullptr);
    bool was_kept = false;
    for (unsigned char *p : pieces) was_kept = was_kept || p == again;
    EXPECT_TRUE(was_kept || still == 0);
    for (size_t i = 0; i < room; ++i)
        if (again[i] != 0) {
            ADD_FAILURE() << "a reused piece keeps a byte at " << i;
            break;
        }
    large_bytes_free(again, room);
}

TEST(LargeBytes, ResizingKeepsTheBytesAcrossEveryMove) {
    struct Case {
        size_t from, to;
    };
    const Case cases[] = {
        {1000, kAt - 1},     // in the heap
        {kAt - 1, kAt},      // from the heap to a mapping
        {kAt, 5 * kAt + 17}, // a mapping grown
        {kAt + 1, kAt + 2},  // a mapping within its pages
        {5 * kAt, kAt + 1},  // a mapping shrunk
        {3 * kAt, kAt - 1},  // from a mapping to the heap
        {0, 2 * kAt},        // none yet: a new piece
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto *piece = c.from ? static_cast<unsigned char *>(large_bytes_alloc(c.from)) : nullptr;
        if (c.from) {
            ASSERT_NE(piece, nullptr);
            fill(piece, c.from, 3);
        }
        auto *resized = static_cast<unsigned char *>(large_bytes_resize(piece, c.from, c.to));
        ASSERT_NE(resized, nullptr);
        const size_t kept = c.from < c.to ? c.from : c.to;
        EXPECT_EQ(pattern_ends(resized, kept, 3), kept);
        fill(resized, large_bytes_room(c.to), 5);
        EXPECT_GE(large_bytes_held(resized, c.to), large_bytes_room(c.to));
        // A mapping too large to be kept for reuse is gone once left.
        if (piece != resized && large_bytes_room(c.from) > kKeptAtMost) {
            EXPECT_FALSE(page_mapped(piece)) << "the old mapping went";
        }
        large_bytes_free(resized, c.to);
        if (large_bytes_room(c.to) > kKeptAtMost) {
            EXPECT_FALSE(page_mapped(resized));
        }
    }
}
