// Piecewise UTF-8 to UTF-16: for every piece size, pieces joined are the
// whole conversion, each piece is full, the units left are counted right at
// every resume point (one inside a surrogate pair included), and cuts by
// byte count fall on character boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf16.h"

namespace {

// ASCII, two-, three- and four-byte characters, a stray continuation byte,
// a cut sequence and an overlong form.
const std::string mixed = std::string("a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80") + "\x80" + "b\xE6\xBC" + "c" +
                          "\xC0\xAF" + "\xF0\x9F\x98\x81\xF0\x9F\x98\x82" + "z";

std::vector<SQLWCHAR> whole_of(const std::string &text) {
    std::vector<SQLWCHAR> out(utf8_units(text.data(), text.size()) + 1);
    size_t n = utf8_to_utf16(text.data(), text.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

TEST(Utf16Pieces, JoinedPiecesAreTheWholeAtEverySize) {
    std::vector<SQLWCHAR> whole = whole_of(mixed);
    for (size_t capacity = 1; capacity <= whole.size() + 1; ++capacity) {
        SCOPED_TRACE(capacity);
        std::vector<SQLWCHAR> joined;
        size_t position = 0;
        for (int guard = 0; position < mixed.size() && guard < 1000; ++guard) {
            size_t left = utf8_units_from(mixed.data(), mixed.size(), position);
            EXPECT_EQ(left, whole.size() - joined.size());
            std::vector<SQLWCHAR> piece(capacity);
            size_t next = 0;
            size_t n = utf8_to_utf16_piece(mixed.data(), mixed.size(), position, piece.data(), capacity, &next);
            EXPECT_EQ(n, std::min(capacity, left)) << "a piece did not fill its buffer";
            EXPECT_GT(next, position);
            joined.insert(joined.end(), piece.begin(), piece.begin() + static_cast<long>(n));
            position = next;
        }
        EXPECT_EQ(joined, whole);
        EXPECT_EQ(utf8_units_from(mixed.data(), mixed.size(), position), 0u);
    }
}

TEST(Utf16Pieces, ByteCutsFallOnBoundaries) {
    std::vector<SQLWCHAR> whole = whole_of(mixed);
    size_t last = 0;
    for (size_t limit = 0; limit <= mixed.size() + 2; ++limit) {
        size_t cut = utf8_boundary_before(mixed.data(), mixed.size(), limit);
        EXPECT_LE(cut, std::min(limit, mixed.size()));
        EXPECT_GE(cut, last); // cuts never move back as the limit grows
        last = cut;
        // A boundary: the prefix converts to a prefix of the whole.
        std::vector<SQLWCHAR> prefix = whole_of(mixed.substr(0, cut));
        ASSERT_LE(prefix.size(), whole.size());
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), whole.begin())) << limit;
    }
    // Inside the four-byte character the cut goes back to its start.
    EXPECT_EQ(utf8_boundary_before(mixed.data(), mixed.size(), 8), 6u);
}

} // namespace
