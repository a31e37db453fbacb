// The log formatter: directives, escapes of high bytes, and the reserve
// that cuts long text with "..." without ever overrunning the buffer; and
// every format string the driver hands it, found in the source tree, gives
// what the C library writes for the same arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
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

} // namespace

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
        {fmt(200, "0x%02X|%04x|%-4d|%+d|%5s|%-5s|%.2s|%*d", 10, 255, 7, 3, "ab", "ab", "abc", 3, 1),
         "0x0A|00ff|7   |+3|   ab|ab   |ab|  1"},
        {fmt(200, "%u|%lld|%llu|%zu|%ld", 4000000000u, -(1LL << 40), 1ULL << 63, size_t{12}, -5L),
         "4000000000|-1099511627776|9223372036854775808|12|-5"},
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

namespace {

// The offset of the quote that closes the literal opened at `open`.
size_t string_end(const std::string &text, size_t open) {
    size_t j = open + 1;
    while (j < text.size() && text[j] != text[open]) j += text[j] == '\\' ? 2 : 1;
    return j;
}

// The source text without its comments (strings and character literals kept
// whole, so "//" inside one is no comment).
std::string without_comments(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t j = string_end(text, i);
            out.append(text, i, j - i + 1);
            i = j;
        } else if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i) - 1;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i) + 1;
        } else {
            out += c;
        }
    }
    return out;
}

// The first run of adjacent string literals in a call's arguments, with
// the escapes the tree's formats use read back: the format, "" without one.
std::string first_literal(const std::string &arguments) {
    std::string format;
    size_t i = arguments.find('"');
    while (i != std::string::npos && i < arguments.size() && arguments[i] == '"') {
        for (++i; arguments[i] != '"'; ++i) {
            if (arguments[i] != '\\') {
                format += arguments[i];
                continue;
            }
            const char e = arguments[++i];
            format += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        i = arguments.find_first_not_of(" \t\n", i + 1);
    }
    return format;
}

// Every format the driver's code passes to the formatter: the literal
// format of each call of post_sf_error, the log macros and sf_sprintf.
std::set<std::string> formats_in_tree() {
    std::set<std::string> formats;
    const char *const callers[] = {"post_sf_error", "SF_LOG", "SF_PKT", "sf_sprintf", "log_msg", "log_pkt"};
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const auto &entry : std::filesystem::recursive_directory_iterator(QVSF_SOURCE_DIR "/src")) {
        const std::string name = entry.path().string();
        if (!entry.is_regular_file() || (!name.ends_with(".cpp") && !name.ends_with(".h"))) continue;
        std::ifstream file(name);
        std::stringstream whole;
        whole << file.rdbuf();
        const std::string text = without_comments(whole.str());
        for (const char *caller : callers) {
            for (size_t found = text.find(caller); found != std::string::npos; found = text.find(caller, found + 1)) {
                size_t at = found + strlen(caller);
                if ((found > 0 && word_char(text[found - 1])) || word_char(text[at])) continue;
                at = text.find_first_not_of(" \t\n", at);
                if (at == std::string::npos || text[at] != '(') continue;
                ++at;
                // The arguments up to the call's closing parenthesis.
                int depth = 1;
                size_t end = at;
                for (; end < text.size() && depth > 0; ++end) {
                    if (text[end] == '"')
                        end = string_end(text, end);
                    else if (text[end] == '(')
                        ++depth;
                    else if (text[end] == ')')
                        --depth;
                }
                std::string format = first_literal(text.substr(at, end - at));
                if (format.find('%') != std::string::npos) formats.insert(format);
            }
        }
    }
    return formats;
}

// The arguments a format reads, one letter each: i int, l long, s text,
// S counted string; '?' for a directive this test has no sample for.
std::string argument_kinds(const std::string &format) {
    std::string kinds;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        size_t j = format.find_first_not_of("-+ #0123456789.", i + 1);
        std::string length;
        while (j < format.size() && std::string("hlzjt").find(format[j]) != std::string::npos) length += format[j++];
        const char c = j < format.size() ? format[j] : 0;
        if (c == '%') {
        } else if (std::string("diuxXoc").find(c) != std::string::npos && length.empty()) {
            kinds += 'i';
        } else if (std::string("diuxXo").find(c) != std::string::npos && length == "l") {
            kinds += 'l';
        } else if (c == 's' || c == 'S') {
            kinds += c;
        } else {
            kinds += '?';
        }
        i = j;
    }
    return kinds;
}

constexpr int kSampleInt = 0x1F;
constexpr long kSampleLong = -70000L;
constexpr const char *kSampleText = "host.example";

// The format through our formatter (`ours`) or the C library, with the
// samples of `kinds` as its arguments; %S stands for %s for the C library.
template <class... A> std::string run(bool ours, const std::string &format, A... arguments) {
    char out[512];
    if (ours) {
        sf_sprintf(out, sizeof out, format.c_str(), arguments...);
    } else {
        std::string c_format = std::regex_replace(format, std::regex("%S"), "%s");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        snprintf(out, sizeof out, c_format.c_str(), arguments...);
#pragma GCC diagnostic pop
    }
    return out;
}

struct Sample {
    SFSTRING *string = sf_create_string_from_cstr(kSampleText);
    ~Sample() { sf_release_string(string); }
};

template <class... A>
std::string run_kinds(bool ours, const std::string &format, const std::string &kinds, size_t at, const Sample &sample,
                      A... arguments) {
    if (at == kinds.size()) return run(ours, format, arguments...);
    if constexpr (sizeof...(A) >= 4) {
        ADD_FAILURE() << "more arguments than the test's samples go to: " << format;
        return "";
    } else {
        switch (kinds[at]) {
        case 'i': return run_kinds(ours, format, kinds, at + 1, sample, arguments..., kSampleInt);
        case 'l': return run_kinds(ours, format, kinds, at + 1, sample, arguments..., kSampleLong);
        case 's': return run_kinds(ours, format, kinds, at + 1, sample, arguments..., kSampleText);
        default:
            return ours ? run_kinds(ours, format, kinds, at + 1, sample, arguments..., sample.string)
                        : run_kinds(ours, format, kinds, at + 1, sample, arguments..., kSampleText);
        }
    }
}

} // namespace

TEST(Format, EveryFormatOfTheTreeWritesWhatTheCLibraryWrites) {
    const std::set<std::string> formats = formats_in_tree();
    // The scan finds the calls, the one with a padded hexadecimal included.
    ASSERT_TRUE(formats.count("Text with the control character 0x%02X cannot be sent")) << formats.size();
    Sample sample;
    for (const std::string &format : formats) {
        const std::string kinds = argument_kinds(format);
        if (kinds.find('?') != std::string::npos) {
            ADD_FAILURE() << "a directive without a sample here: " << format;
            continue;
        }
        EXPECT_EQ(run_kinds(true, format, kinds, 0, sample), run_kinds(false, format, kinds, 0, sample)) << format;
    }
}
