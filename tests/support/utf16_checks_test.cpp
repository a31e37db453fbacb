// The codec's checks of text that must reach the service unchanged: where
// UTF-8 stops being text XML 1.0 can carry (malformed sequences of every
// kind, NUL and the other control characters, U+FFFE and U+FFFF, while
// tab, line feed, carriage return, U+FFFD written as itself and characters
// beyond the BMP pass), and whether UTF-16 units are whole characters.
// Each case is also tried inside ASCII on both sides, so that what breaks
// a block of plain text falls at every place in a block and across two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf16.h"

namespace {

constexpr size_t kPads[] = {0, 1, 7, 8, 9, 15, 17};

template <class Text> Text padded(const Text &text, size_t pad) {
    Text out(pad, 'p');
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), pad, 's');
    return out;
}

} // namespace

TEST(Utf16Checks, WhereTextStopsBeingTextXmlCanCarry) {
    const struct {
        std::string text;
        size_t end; // the offset answered
    } cases[] = {
        {"plain", 5},
        {"t\tl\nc\r", 6},
        {"\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\xEF\xBF\xBD\x7F", 13}, // é 漢 😀 U+FFFD DEL
        {"\xEF\xBF\xBC", 3},                                          // U+FFFC
        {std::string("ab\0c", 4), 2},
        {"a\x01", 1},
        {"ab\x1F", 2},
        {"\xff", 0},
        {"a\xe9z", 1},           // Latin-1
        {"a\xED\xA0\x80", 1},    // an encoded surrogate
        {"\xC0\xAF", 0},         // overlong
        {"\xF4\x90\x80\x80", 0}, // past U+10FFFF
        {"ok\xE6\xBC", 2},       // cut at the end
        {"\x80", 0},             // a stray continuation byte
        {"x\xEF\xBF\xBE", 1},    // U+FFFE
        {"xy\xEF\xBF\xBF", 2},   // U+FFFF
    };
    for (const auto &c : cases)
        for (size_t pad : kPads) {
            const std::string text = padded(c.text, pad);
            const size_t end = c.end == c.text.size() ? text.size() : pad + c.end;
            EXPECT_EQ(utf8_xml_text_end(text.data(), text.size()), end) << c.text << " padded " << pad;
        }
}

TEST(Utf16Checks, WholeCharactersOfUtf16) {
    const struct {
        std::vector<SQLWCHAR> units;
        bool whole;
    } cases[] = {
        {{}, true},
        {{'a', 0, 'b'}, true}, // a zero unit is a character; the text check refuses it
        {{0xD83D, 0xDE00}, true},
        {{'a', 0xD83D}, false},
        {{0xD83D, 'a'}, false},
        {{0xDE00}, false},
        {{0xDE00, 0xD83D}, false},
        {{0xD83D, 0xD83D, 0xDE00}, false},
    };
    for (const auto &c : cases)
        for (size_t pad : kPads) {
            const std::vector<SQLWCHAR> units = padded(c.units, pad);
            EXPECT_EQ(utf16_is_whole(units.data(), units.size()), c.whole) << c.units.size() << " padded " << pad;
        }
}

// ASCII runs go over a unit for a byte; whatever breaks a run (a character
// past ASCII, a pair, a lone surrogate) is written as itself or as U+FFFD,
// and the run after it goes on.
TEST(Utf16Checks, ToUtf8AcrossAsciiRuns) {
    const struct {
        std::vector<SQLWCHAR> units;
        std::string utf8;
    } cases[] = {
        {{}, ""},
        {{'a', 'b', 0x7F}, "ab\x7F"},
        {{'a', 0xE9, 'b'},
         "a\xC3\xA9"
         "b"},
        {{'x', 0xD83D, 0xDE00, 'y', 'z'}, "x\xF0\x9F\x98\x80yz"},
        {{'x', 0xD83D, 'y'}, "x\xEF\xBF\xBDy"},
        {{0xDE00, 'q'}, "\xEF\xBF\xBDq"},
        {{'e', 'n', 'd', 0xD83D}, "end\xEF\xBF\xBD"},
        {{0x6F22, 'a', 0x6F22},
         "\xE6\xBC\xA2"
         "a\xE6\xBC\xA2"},
    };
    for (const auto &c : cases)
        for (size_t pad : kPads) {
            const std::vector<SQLWCHAR> units = padded(c.units, pad);
            EXPECT_EQ(utf16_to_utf8(units.data(), units.size()), padded(c.utf8, pad)) << c.units.size() << " " << pad;
        }
}
