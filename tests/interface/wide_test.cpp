// The wide-character conversions of the W entry points: UTF-16 <-> UTF-8
// with surrogate pairs, unpaired surrogates as U+FFFD, byte counts for the
// workers, and output cut only between whole characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/wide.h"

namespace {

const SQLWCHAR *w(const char16_t *text) { return reinterpret_cast<const SQLWCHAR *>(text); }
std::u16string u(const SQLWCHAR *text) {
    return std::u16string(reinterpret_cast<const char16_t *>(text), qv_wcslen(text));
}

} // namespace

TEST(Wide, NarrowingCases) {
    struct Case {
        const char16_t *wide;
        SQLLEN length;
        const char *utf8;
        SQLLEN narrowed_length;
    };
    const Case cases[] = {
        {u"plain", SQL_NTS, "plain", SQL_NTS},
        {u"caf\u00e9", SQL_NTS, "caf\xC3\xA9", SQL_NTS},
        {u"caf\u00e9", 4, "caf\xC3\xA9", 5},
        {u"\u6f22\u5b57", 2, "\xE6\xBC\xA2\xE5\xAD\x97", 6},
        {u"\U0001F600", 2, "\xF0\x9F\x98\x80", 4},
        {u"\U0001F600xyz", 1, "\xEF\xBF\xBD", 3}, // half a pair
        {u"a\xDC00"
         "b",
         SQL_NTS,
         "a\xEF\xBF\xBD"
         "b",
         SQL_NTS},                                       // a lone low surrogate
        {u"a\xD800", SQL_NTS, "a\xEF\xBF\xBD", SQL_NTS}, // a lone high surrogate at the end
        // Units above 255 are never cut to a quote or a semicolon.
        {u"\u0127\u013b", SQL_NTS, "\xC4\xA7\xC4\xBB", SQL_NTS},
        {u"abc", 0, "", 0},
    };
    for (const Case &c : cases) {
        NarrowArg arg(w(c.wide), c.length);
        EXPECT_STREQ(arg.c_str(), c.utf8) << static_cast<int>(c.length);
        EXPECT_EQ(arg.length(), c.narrowed_length);
    }
    NarrowArg null_arg(nullptr, SQL_NTS);
    EXPECT_EQ(null_arg.get(), nullptr);
    // A negative length other than SQL_NTS reaches the worker unchanged, unread.
    NarrowArg bad(w(u"abc"), -7);
    EXPECT_EQ(bad.length(), -7);
    EXPECT_EQ(bad.length_s(), -7);
    EXPECT_STREQ(bad.c_str(), "");
}

TEST(Wide, RoundTripAndCuts) {
    const std::u16string text = u"\u00e9\u6f22\u5b57\U0001F600z";
    std::string utf8 = utf16_to_utf8(w(text.c_str()), text.size());
    EXPECT_EQ(utf8, "\xC3\xA9\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9F\x98\x80z");
    EXPECT_EQ(utf8_units(utf8.data(), utf8.size()), text.size());
    struct Cut {
        size_t capacity;
        size_t written;
    };
    for (Cut c : {Cut{100, 6}, Cut{7, 6}, Cut{6, 5}, Cut{5, 3}, Cut{4, 3}, Cut{2, 1}, Cut{1, 0}}) {
        SQLWCHAR out[16];
        EXPECT_EQ(utf8_to_utf16(utf8.data(), utf8.size(), out, c.capacity), c.written) << c.capacity;
        EXPECT_EQ(u(out), text.substr(0, c.written)) << c.capacity;
    }
    // Invalid UTF-8 from a worker becomes U+FFFD, one per bad byte.
    const char bad[] = "a\xC3(\xFF";
    SQLWCHAR out[8];
    EXPECT_EQ(utf8_to_utf16(bad, 4, out, 8), 4u);
    EXPECT_EQ(u(out), u"a\uFFFD(\uFFFD");
}

TEST(Wide, WideOutReportsFullLengthInUnits) {
    SQLWCHAR target[4];
    WideOut out(target, 4);
    const char *worker_text = "\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9F\x98\x80"; // 漢字😀: 4 units
    ASSERT_NE(out.buffer(), nullptr);
    ASSERT_GE(out.size(), 11);
    strcpy(reinterpret_cast<char *>(out.buffer()), worker_text);
    SQLLEN units = 0;
    EXPECT_EQ(out.finish(10, &units), 1);
    EXPECT_EQ(units, 4);
    EXPECT_EQ(u(target), u"\u6f22\u5b57"); // the pair does not fit after them

    // A text longer than the application's buffer still reports its exact
    // length in units.
    SQLWCHAR two[2];
    WideOut cut(two, 2);
    std::string long_text;
    for (int i = 0; i < 100; ++i) long_text += "\xC3\xA9"; // 100 x é
    strcpy(reinterpret_cast<char *>(cut.buffer()), long_text.c_str());
    EXPECT_EQ(cut.finish(static_cast<SQLLEN>(long_text.size()), &units), 1);
    EXPECT_EQ(units, 100);
    EXPECT_EQ(u(two), u"\u00e9");

    WideOut none(nullptr, 0);
    EXPECT_EQ(none.buffer(), nullptr);
    EXPECT_EQ(none.size(), 0);
}
