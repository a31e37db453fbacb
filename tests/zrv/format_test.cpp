// The log formatter: directives, escapes of high bytes, and the reserve
// that cuts long text with "..." without ever overrunning the buffer.
#include <gtest/gtest.h>

#include <string>

#include "zrv_test_support.h"

namespace {

std::string fmt(int room, const char *format, ...) {
    std::string buffer(static_cast<size_t>(room) + 16, '#');
    va_list arguments;
    va_start(arguments, format);
    sf_vsprintf(buffer.data(), room, format, arguments);
    va_end(arguments);
    EXPECT_EQ(buffer.substr(static_cast<size_t>(room), 16), std::string(16, '#')) << "overrun";
    return buffer.c_str();
}

}  // namespace

TEST(Format, Directives) {
    SFSTRING *path = sf_create_string_from_cstr("/etc/\xe9t");
    uint16_t wide[] = {'a', 0x263A, 0};
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmt(200, "Open connection to '%s', %d", "host", 65535), "Open connection to 'host', 65535"},
        {fmt(200, "%s", "caf\xc3\xa9"), "caf\\xC3\\xA9"},
        {fmt(200, "file '%S'", path), "file '/etc/\\x00E9t'"},
        {fmt(200, "%S", static_cast<SFSTRING *>(nullptr)), "(nul)"},
        {fmt(200, "%q", "abc", -3), "'abc'[SQL_NTS]"},
        {fmt(200, "%q", "abcdef", 3), "'abc'[3]"},
        {fmt(200, "%q", static_cast<const char *>(nullptr), 5), "(nul)[5]"},
        {fmt(200, "%Q", wide, -3), "'a\\x263A'[SQL_NTS]"},
        {fmt(200, "%r %r %r %r %r", 0, 1, -1, 100, 99), "SQL_SUCCESS SQL_SUCCESS_WITH_INFO SQL_ERROR SQL_NO_DATA 99"},
        {fmt(200, "%x %X %c", 255, 255, 'z'), "ff FF z"},
        {fmt(200, "%u|%l", int64_t{1} << 40, int64_t{-5}), "1099511627776|-5"},
        {fmt(200, "a%yb"), "ab"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
    sf_release_string(path);
}

TEST(Format, LongTextIsCutWithDots) {
    std::string long_text(500, 'x');
    struct Case {
        int room;
        std::string got;
    } cases[] = {
        {100, fmt(100, "%s", long_text.c_str())},
        {100, fmt(100, "%s", (long_text + "%d").c_str(), 5)},
        {64, fmt(64, "prefix %s and more", long_text.c_str())},
        {4, fmt(4, "%s", long_text.c_str())},
    };
    for (const Case &c : cases) {
        ASSERT_GE(c.got.size(), 3u);
        EXPECT_EQ(c.got.substr(c.got.size() - 3), "...") << c.got;
        EXPECT_LT(c.got.size(), static_cast<size_t>(c.room));
    }
    EXPECT_EQ(fmt(1, "%s", "abc"), "");
}
