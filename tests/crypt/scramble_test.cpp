// The exported scrambling routines: known answers from the openssl tool run
// at test time (Blowfish CBC with a zero vector, CFB64 with the fixed
// vector), the size rules of the CBC pair, round trips under keys of other
// lengths, the refusals, and the six symbols in the library's exports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypt/scramble.h"

namespace {

// Two lowercase digits per byte, high half first, so 0x5a gives "5a". The openssl tool takes its
// key and vector in this form, and failed comparisons of binary data stay readable.
std::string hex(const unsigned char *data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
// The cast to unsigned char matters: with a signed char, a byte such as 0xff would shift to a
// negative index into the digit table.
std::string hex(const std::string &text) {
    return hex(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// The output of a command, read whole.
std::string run(const std::string &command) {
    // Failures come back as text, not as an exception, so they show up in the caller's comparison
    // as a mismatch that says what went wrong. Only standard output is captured.
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The exit status is known only after the pipe is closed. On a nonzero status the output read
    // so far is dropped in favour of the command's text.
    int status = pclose(pipe);
    return status == 0 ? out : "command failed: " + command;
}

// What `openssl enc -<cipher>` makes of the bytes under the key text.
std::string openssl(const char *cipher, const std::string &input, const std::string &key, const std::string &vector) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array; the command
    // and unlink below then use the real name.
    char path[] = "/tmp/qvsf-scramble-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    bool written = write(fd, input.data(), input.size()) == ssize_t(input.size());
    close(fd);
    // With -nopad the tool adds no padding of its own, so for bf-cbc the caller must pass whole
    // 8-byte blocks. Blowfish sits in OpenSSL 3's legacy provider, which has to be named, and
    // naming it means the default one must be named too.
    std::string out =
        written ? run(std::string("openssl enc -") + cipher + " -provider legacy -provider default -nopad -K " +
                      hex(key) + " -iv " + hex(vector) + " -in " + path)
                : "write failed";
    unlink(path);
    return out;
}

const std::string kKey = "0123456789abcdef"; // 16 bytes, the tool's Blowfish key size
// The count is needed: built from a literal alone, the string would end at its first zero byte and
// be empty.
const std::string kZeroVector(8, '\0');
const std::string kCfbVector(reinterpret_cast<const char *>(SCRAMBLE_CFB_VECTOR), 8);

TEST(Scramble, CbcMatchesTheToolOverTheTextItsTerminatorAndZeroPadding) {
    for (std::string text : {"", "seven c", "eight ch", "a text of twenty-one"}) {
        // The text plus its terminator, rounded up to whole blocks: lengths 0, 7, 8 and 20 give 8,
        // 8, 16 and 24. A text that already fills a block gets another one for the terminator.
        size_t n = (text.size() / 8) * 8 + 8;
        // One byte more than the routine is told about, holding a marker that shows a write past
        // the end.
        std::vector<char> out(n + 1, '\x5a');
        ASSERT_EQ(0, xxfake_string(text.c_str(), out.data(), int32_t(n), kKey.c_str())) << text;
        EXPECT_EQ('\x5a', out[n]) << "wrote past " << n;
        std::string padded = text;
        padded.resize(n, '\0');
        EXPECT_EQ(openssl("bf-cbc", padded, kKey, kZeroVector), std::string(out.data(), n)) << text;

        // Exactly n bytes, with no room added for a terminator: n is always larger than the text,
        // so the zero that ends it comes out of the unscrambled padding.
        std::vector<char> back(n, '\x5a');
        ASSERT_EQ(0, xxunfake_string(out.data(), back.data(), int32_t(n), kKey.c_str()));
        EXPECT_EQ(text, std::string(back.data())) << "text ends at its terminator";
    }
}

TEST(Scramble, CfbMatchesTheToolAndKeepsTheLength) {
    std::string text = "no terminator follows";
    std::vector<char> out(text.size() + 1, '\x5a');
    // The size argument is 0 for a text of 21 bytes and the call still succeeds, so the output
    // length follows the text and the caller must provide the room.
    ASSERT_EQ(0, fake_string(text.c_str(), out.data(), 0, kKey.c_str()));
    EXPECT_EQ('\x5a', out[text.size()]) << "the output has no terminator";
    EXPECT_EQ(openssl("bf-cfb", text, kKey, kCfbVector), std::string(out.data(), text.size()));
    std::vector<char> back(text.size() + 1, '\x5a');
    // Here the length has to be given, since scrambled bytes may include zeros and carry no
    // terminator.
    ASSERT_EQ(0, unfake_string(out.data(), back.data(), int32_t(text.size()), kKey.c_str()));
    EXPECT_EQ(text, std::string(back.data(), text.size()));
    EXPECT_EQ('\x5a', back[text.size()]);

    // Binary data with zero bytes; every call stands alone, so equal input
    // gives equal output.
    const unsigned char data[] = {0, 1, 2, 0, 255, 0, 7, 8, 9, 10, 0};
    unsigned char first[sizeof data], second[sizeof data], plain[sizeof data];
    ASSERT_EQ(0, fake_binary(data, first, int32_t(sizeof data), kKey.c_str()));
    ASSERT_EQ(0, fake_binary(data, second, int32_t(sizeof data), kKey.c_str()));
    EXPECT_EQ(hex(first, sizeof first), hex(second, sizeof second));
    // The length is passed explicitly because the data starts with a zero byte.
    EXPECT_EQ(openssl("bf-cfb", std::string(reinterpret_cast<const char *>(data), sizeof data), kKey, kCfbVector),
              std::string(reinterpret_cast<char *>(first), sizeof first));
    ASSERT_EQ(0, unfake_binary(first, plain, int32_t(sizeof data), kKey.c_str()));
    EXPECT_EQ(hex(data, sizeof data), hex(plain, sizeof plain));
}

TEST(Scramble, CbcOutputSizes) {
    struct Size {
        const char *text;
        int32_t size;
        int32_t answer;
    };
    // "seven c" and its terminator fill 8 bytes exactly; "eight ch" needs 9, so 16 is enough and
    // 15 is not. The empty text still takes one whole block for its terminator.
    const Size sizes[] = {
        {"seven c", 8, 0}, {"seven c", 7, -1}, {"eight ch", 16, 0}, {"eight ch", 15, -1}, {"", 8, 0}, {"", 0, -1},
    };
    for (const Size &s : sizes) {
        // The buffer is larger than each size tried, so the refusals come from the size passed and
        // not from the memory behind it.
        std::vector<char> out(32);
        EXPECT_EQ(s.answer, xxfake_string(s.text, out.data(), s.size, kKey.c_str())) << s.text << " in " << s.size;
    }
}

TEST(Scramble, RoundTripsUnderKeysOfOtherLengths) {
    const std::string text = "Round trip, with a few more bytes than one block.";
    // Only the round trip is checked, not the tool's answer, so nothing here fixes how a key of 80
    // bytes, beyond Blowfish's usual 56, is used.
    for (std::string key : {std::string("k"), std::string("five!"), std::string(56, 'x'), std::string(80, 'y')}) {
        std::vector<char> scrambled(64), back(64);
        ASSERT_EQ(0, xxfake_string(text.c_str(), scrambled.data(), 64, key.c_str()));
        // 56 is the scrambled size of this 49-byte text: 49 / 8 * 8 + 8. The scrambling call was
        // offered 64 but fills only these.
        ASSERT_EQ(0, xxunfake_string(scrambled.data(), back.data(), 56, key.c_str()));
        EXPECT_EQ(text, std::string(back.data())) << key.size();
        ASSERT_EQ(0, fake_string(text.c_str(), scrambled.data(), 0, key.c_str()));
        EXPECT_NE(text, std::string(scrambled.data(), text.size()));
        ASSERT_EQ(0, unfake_string(scrambled.data(), back.data(), int32_t(text.size()), key.c_str()));
        EXPECT_EQ(text, std::string(back.data(), text.size())) << key.size();
    }
}

TEST(Scramble, RefusesNullPointersNegativeAndRaggedLengths) {
    char out[16];
    unsigned char bytes[16] = {};
    EXPECT_EQ(-1, xxfake_string(nullptr, out, 16, "k"));
    EXPECT_EQ(-1, xxfake_string("t", nullptr, 16, "k"));
    EXPECT_EQ(-1, xxfake_string("t", out, 16, nullptr));
    EXPECT_EQ(-1, xxfake_string("t", out, -8, "k"));
    EXPECT_EQ(-1, xxunfake_string(out, out, -8, "k"));
    EXPECT_EQ(-1, xxunfake_string(out, out, 12, "k")) << "would write 16 bytes into 12";
    EXPECT_EQ(-1, xxunfake_string(nullptr, out, 8, "k"));
    EXPECT_EQ(-1, fake_string(nullptr, out, 0, "k"));
    EXPECT_EQ(-1, fake_string("t", out, 0, nullptr));
    EXPECT_EQ(-1, unfake_string(out, nullptr, 4, "k"));
    EXPECT_EQ(-1, fake_binary(bytes, bytes, -1, "k"));
    EXPECT_EQ(-1, unfake_binary(nullptr, bytes, 4, "k"));
    // A zero length is valid and does nothing; only negative lengths are refused.
    EXPECT_EQ(0, fake_binary(bytes, bytes, 0, "k"));
}

TEST(Scramble, TheSixRoutinesAreExportedWithCLinkage) {
    std::string symbols = run(std::string("nm -D --defined-only ") + QVSF_LIBRARY_PATH);
    // The leading " T " asks for a global code symbol and, with the newline, for the whole name,
    // so "xxfake_string" cannot pass for "fake_string". A C++ mangled name would not match either.
    for (const char *name :
         {"xxfake_string", "xxunfake_string", "fake_string", "unfake_string", "fake_binary", "unfake_binary"})
        EXPECT_NE(std::string::npos, symbols.find(std::string(" T ") + name + "\n")) << name;
}

} // namespace
