// Character, UTF-16 and byte targets: one table of (value, C type, buffer
// length, maximum length) -> (bytes written, length, return, SQLSTATE) at
// the buffer edges, then pieces: each fills its buffer exactly, even inside
// a character, a surrogate pair or a byte's two digits, and the pieces join
// to the whole value; long values in 1023-byte pieces.
#include <functional>

#include "dataio/delivery_fixture.h"

namespace {

using Make = std::function<void(DeliveryFixture &)>;

// A row pairs a column and a request with the answer expected. `max_length` 0 sets no limit. A
// maximum length shortens the value itself, so the expected length is the shortened one and the
// call still succeeds, while a short buffer keeps the full length and gives 01004.
struct TextRow {
    const char *name;
    Make make;
    int c_type;
    SQLLEN buffer;
    SQLULEN max_length;
    // Holds the terminator too where one is written, so `z("")` (a lone NUL) and `NOTHING` (target
    // left alone) are different expectations.
    std::string bytes;
    // Counted in bytes for wide targets as well, without the terminator. `LENGTH_SENTINEL` stands
    // for a length the call did not write.
    SQLLEN length;
    SQLRETURN rc;
    const char *state;
};

// Ten one-byte characters need a buffer of 11 with the NUL, so 11 and 10 are the two sides of the
// edge.
const std::string ten = "abcdefghij";
// In UTF-16 this is four units, 8 bytes, as the last character takes a surrogate pair. In UTF-8
// the characters end at bytes 2, 5 and 9, which decides where a maximum length may cut.
const std::string mixed = "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"; // é 漢 😀: 2 + 3 + 4 bytes
// The first byte needs a leading zero as hex, so the text is "01AB" with two digits a byte.
const std::string one_ab("\x01\xAB", 2);

// The makers return closures that run later, when a test reaches the row. The string is captured
// by value, so a temporary such as `mixed + "x" + mixed` is still there when the column is built.
Make text(const std::string &t) {
    return [t](DeliveryFixture &f) { f.text_column(t); };
}
Make bytes(const std::string &b) {
    return [b](DeliveryFixture &f) { f.binary_column(b); };
}
Make integer(int32_t n) {
    return [n](DeliveryFixture &f) { f.int_column(n); };
}
Make dbl(double d) {
    return [d](DeliveryFixture &f) { f.double_column(d); };
}
// Only the pointer is captured here, not the text, so `t` must outlive the closure. String
// literals do.
Make numeric(const char *t, int p, int s) {
    return [=](DeliveryFixture &f) { f.numeric_column(t, p, s); };
}
// The fraction is in nanoseconds: 120000000 reads as ".12", with the trailing zeros gone. Date and
// time without it take 19 characters, so 20 bytes is the smallest character buffer that is not
// refused.
Make timestamp(SQLUINTEGER fraction) {
    return [fraction](DeliveryFixture &f) {
        f.column(VT_TIMESTAMP, SQL_TYPE_TIMESTAMP)->data.timestamp = {2024, 1, 2, 3, 4, 5, fraction};
    };
}
Make date() {
    return [](DeliveryFixture &f) { f.column(VT_DATE, SQL_TYPE_DATE)->data.date = {2024, 1, 2}; };
}
Make time_of_day() {
    return [](DeliveryFixture &f) { f.column(VT_TIME, SQL_TYPE_TIME)->data.time = {10, 20, 30}; };
}

const SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, ERR = SQL_ERROR;
// Expected where a call must leave the target untouched: length queries, refusals and calls after
// the end.
const std::string NOTHING;

// Each test gets a fresh fixture, but the rows of one test share it, so a row has to set its own
// column before it reads.
class TextTargets : public DeliveryFixture {};

// Text and bytes may be cut anywhere, but a number only within its fraction. 1234.5678 gives
// "1234." in 6 bytes and "1234" in 5, both with length 9, and is refused with 22003 in 4 because a
// whole digit would be lost. 1e-07 is refused in 5 bytes, since losing its last digit would change
// the exponent.
TEST_F(TextTargets, EdgesOfTheBuffer) {
    // Wide rows count in units of two bytes. Buffer 8 holds three units and the terminator, so the
    // third unit is the first half of the emoji's pair. Buffer 7 rounds down to three units in
    // all, leaving two for text. A maximum length of 4 on `mixed` stops at byte 2, because the
    // second character would end at 5.
    const TextRow rows[] = {
        {"fits", text(ten), SQL_C_CHAR, 11, 0, z(ten), 10, OK, ""},
        {"one short", text(ten), SQL_C_CHAR, 10, 0, z("abcdefghi"), 10, INFO, "01004"},
        {"buffer 0 asks the length", text(ten), SQL_C_CHAR, 0, 0, NOTHING, 10, INFO, "01004"},
        {"room for the NUL only", text(ten), SQL_C_CHAR, 1, 0, z(""), 10, INFO, "01004"},
        {"max length cuts text", text(ten), SQL_C_CHAR, 11, 3, z("abc"), 3, OK, ""},
        {"empty text", text(""), SQL_C_CHAR, 4, 0, z(""), 0, OK, ""},
        {"utf-8 whole", text(mixed), SQL_C_CHAR, 10, 0, z(mixed), 9, OK, ""},
        {"utf-8 cut inside a character", text(mixed), SQL_C_CHAR, 4, 0, z(mixed.substr(0, 3)), 9, INFO, "01004"},
        {"max length never splits a character", text(mixed), SQL_C_CHAR, 10, 4, z(mixed.substr(0, 2)), 2, OK, ""},
        {"wide whole", text(mixed), SQL_C_WCHAR, 10, 0, wz(u"é漢😀"), 8, OK, ""},
        {"wide cut inside the pair", text(mixed), SQL_C_WCHAR, 8, 0, wz(u"é漢\xD83D"), 8, INFO, "01004"},
        {"wide odd buffer", text(mixed), SQL_C_WCHAR, 7, 0, wz(u"é漢"), 8, INFO, "01004"},
        {"wide buffer 0", text(mixed), SQL_C_WCHAR, 0, 0, NOTHING, 8, INFO, "01004"},
        {"wide buffer of one byte", text(mixed), SQL_C_WCHAR, 1, 0, NOTHING, 8, INFO, "01004"},
        {"text as bytes", text(mixed), SQL_C_BINARY, 9, 0, mixed, 9, OK, ""},
        {"text as bytes, cut", text(mixed), SQL_C_BINARY, 4, 0, mixed.substr(0, 4), 9, INFO, "01004"},
        {"invalid utf-8 reads as U+FFFD",
         text("a\xFF"
              "b"),
         SQL_C_WCHAR, 8, 0,
         wz(u"a\xFFFD"
            u"b"),
         6, OK, ""},
        {"bytes as hex", bytes(one_ab), SQL_C_CHAR, 5, 0, z("01AB"), 4, OK, ""},
        {"hex cut inside a byte", bytes(one_ab), SQL_C_CHAR, 4, 0, z("01A"), 4, INFO, "01004"},
        {"hex buffer 0", bytes(one_ab), SQL_C_CHAR, 0, 0, NOTHING, 4, INFO, "01004"},
        {"hex max length counts bytes", bytes(one_ab), SQL_C_CHAR, 5, 1, z("01"), 2, OK, ""},
        {"wide hex", bytes(one_ab), SQL_C_WCHAR, 10, 0, wz(u"01AB"), 8, OK, ""},
        {"bytes", bytes(one_ab), SQL_C_BINARY, 2, 0, one_ab, 2, OK, ""},
        {"bytes cut", bytes(one_ab), SQL_C_BINARY, 1, 0, one_ab.substr(0, 1), 2, INFO, "01004"},
        {"bytes max length", bytes(one_ab), SQL_C_BINARY, 2, 1, one_ab.substr(0, 1), 1, OK, ""},
        {"integer", integer(12345), SQL_C_CHAR, 6, 0, z("12345"), 5, OK, ""},
        {"integer digits never cut", integer(12345), SQL_C_CHAR, 5, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"max length leaves numbers alone", integer(12345), SQL_C_CHAR, 6, 3, z("12345"), 5, OK, ""},
        {"negative integer", integer(-7), SQL_C_CHAR, 3, 0, z("-7"), 2, OK, ""},
        {"wide integer", integer(12345), SQL_C_WCHAR, 12, 0, wz(u"12345"), 10, OK, ""},
        {"wide integer one short", integer(12345), SQL_C_WCHAR, 10, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"integer bytes", integer(0x01020304), SQL_C_BINARY, 4, 0, std::string("\x04\x03\x02\x01", 4), 4, OK, ""},
        {"integer bytes do not fit", integer(1), SQL_C_BINARY, 3, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"integer bytes length query", integer(1), SQL_C_BINARY, 0, 0, NOTHING, 4, INFO, "01004"},
        {"double shortest", dbl(1e-7), SQL_C_CHAR, 10, 0, z("1e-07"), 5, OK, ""},
        {"double one and a half", dbl(1.5), SQL_C_CHAR, 10, 0, z("1.5"), 3, OK, ""},
        {"double fraction cut", dbl(1234.5678), SQL_C_CHAR, 6, 0, z("1234."), 9, INFO, "01004"},
        {"double whole digits kept", dbl(1234.5678), SQL_C_CHAR, 5, 0, z("1234"), 9, INFO, "01004"},
        {"double whole digits do not fit", dbl(1234.5678), SQL_C_CHAR, 4, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"double exponent never cut", dbl(1e-7), SQL_C_CHAR, 5, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"numeric fraction cut", numeric("-1234.56", 6, 2), SQL_C_CHAR, 8, 0, z("-1234.5"), 8, INFO, "01004"},
        {"numeric sign and digits kept", numeric("-1234.56", 6, 2), SQL_C_CHAR, 6, 0, z("-1234"), 8, INFO, "01004"},
        {"numeric whole digits do not fit", numeric("-1234.56", 6, 2), SQL_C_CHAR, 5, 0, NOTHING, LENGTH_SENTINEL, ERR,
         "22003"},
        {"numeric bytes", numeric("1", 1, 0), SQL_C_BINARY, 18, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"date", date(), SQL_C_CHAR, 11, 0, z("2024-01-02"), 10, OK, ""},
        {"date under 11 bytes", date(), SQL_C_CHAR, 10, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"time", time_of_day(), SQL_C_CHAR, 9, 0, z("10:20:30"), 8, OK, ""},
        {"time under 9 bytes", time_of_day(), SQL_C_CHAR, 8, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"timestamp keeps its fraction", timestamp(120000000), SQL_C_CHAR, 23, 0, z("2024-01-02 03:04:05.12"), 22, OK,
         ""},
        {"timestamp fraction cut", timestamp(120000000), SQL_C_CHAR, 22, 0, z("2024-01-02 03:04:05.1"), 22, INFO,
         "01004"},
        {"timestamp at 20 bytes", timestamp(120000000), SQL_C_CHAR, 20, 0, z("2024-01-02 03:04:05"), 22, INFO, "01004"},
        {"timestamp under 20 bytes", timestamp(120000000), SQL_C_CHAR, 19, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
        {"timestamp bytes", timestamp(0), SQL_C_BINARY, 15, 0, NOTHING, LENGTH_SENTINEL, ERR, "22003"},
    };
    for (const TextRow &r : rows) {
        SCOPED_TRACE(r.name);
        // Sets the column anew, so the row reads from the start of a value and not from where the
        // row before it stopped.
        r.make(*this);
        Delivered d = get(r.c_type, r.buffer, r.max_length);
        EXPECT_EQ(d.bytes, r.bytes);
        EXPECT_EQ(d.length, r.length);
        EXPECT_EQ(d.rc, r.rc);
        EXPECT_EQ(d.state, r.state);
        // Checked for refused and truncated rows too, since a call that fails must also stay
        // inside the target.
        EXPECT_FALSE(d.buffer_overrun);
        EXPECT_FALSE(d.length_overrun);
    }
}

TEST_F(TextTargets, IntervalText) {
    // `true` gives the minus sign and 500000000 nanoseconds give ".5", 13 characters in all.
    interval_column(SQL_IS_DAY_TO_SECOND, true, 3, 12, 0, 0, 500000000);
    Delivered d = get(SQL_C_CHAR, 32);
    EXPECT_EQ(d.bytes, z("-3 12:00:00.5"));
    EXPECT_EQ(get(SQL_C_CHAR, 32).rc, SQL_NO_DATA); // delivered whole
    // The value has to be set again: the one above was read to its end and would answer
    // SQL_NO_DATA.
    interval_column(SQL_IS_DAY_TO_SECOND, true, 3, 12, 0, 0, 500000000);
    d = get(SQL_C_CHAR, 12); // "-3 12:00:00" is 11 characters: the fraction may go
    EXPECT_EQ(d.bytes, z("-3 12:00:00"));
    EXPECT_EQ(d.state, "01004");
    // The same 11-byte buffer is used here and below. It suits the two characters left over, but
    // not a first piece, whose whole part needs 11 characters and a NUL. The test for whole digits
    // thus depends on where reading stands.
    EXPECT_EQ(get(SQL_C_CHAR, 11).bytes, z(".5")); // the next piece carries on
    d = get(SQL_C_CHAR, 11, 0, 1, 1);              // from the start, the whole part does not fit
    EXPECT_EQ(d.state, "22003");
}

// Reads a value in pieces of `buffer` bytes until SQL_NO_DATA; checks that
// every piece but the last filled its buffer and reported what remained.
struct Pieces {
    std::vector<std::string> parts; // each piece without its terminator
    // The length reported with each piece: the bytes still to come before that piece was taken,
    // the piece included.
    std::vector<SQLLEN> lengths;
    // Becomes SQL_NO_DATA only on a normal end. After an error or an endless read it keeps 0,
    // which is SQL_SUCCESS, so callers that compare it with SQL_NO_DATA notice.
    SQLRETURN last = 0;
};

// `unit` is the size of one code unit and of the terminator: 2 for wide targets, 1 otherwise.
// `terminated` is false for SQL_C_BINARY, which writes no terminator.
Pieces read_pieces(DeliveryFixture &f, int c_type, SQLLEN buffer, size_t unit, bool terminated) {
    Pieces p;
    // The bound turns a value that never reports its end into a failure instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
        Delivered d = f.get(c_type, buffer);
        if (d.rc == SQL_NO_DATA) {
            EXPECT_TRUE(d.bytes.empty()) << "a call after the last piece touched the target";
            p.last = d.rc;
            return p;
        }
        EXPECT_TRUE(d.rc == SQL_SUCCESS || d.rc == SQL_SUCCESS_WITH_INFO) << d.state;
        // An error gives no piece to record, and asking again might not end, so what was read so
        // far is returned.
        if (d.rc == SQL_ERROR) return p;
        std::string piece = d.bytes;
        if (terminated) {
            EXPECT_GE(piece.size(), unit);
            // Drops the terminator, so that the pieces can be joined and their sizes subtracted
            // from the lengths.
            piece.resize(piece.size() - unit);
        }
        if (d.rc == SQL_SUCCESS_WITH_INFO) {
            // The room for data in whole units: a wide buffer of 1024 gives (1024 / 2 - 1) * 2 =
            // 1022 bytes, a character buffer of 5 gives 4, and a binary buffer is used in full.
            size_t room = terminated ? (static_cast<size_t>(buffer) / unit - 1) * unit : static_cast<size_t>(buffer);
            EXPECT_EQ(piece.size(), room) << "a cut piece did not fill its buffer";
        }
        p.parts.push_back(piece);
        p.lengths.push_back(d.length);
    }
    ADD_FAILURE() << "no end";
    return p;
}

std::string joined(const Pieces &p) {
    std::string all;
    for (const std::string &s : p.parts) all += s;
    return all;
}

// Gives the units in the machine's own byte order and without a terminator, so its size can be
// compared directly with a reported length.
std::string utf16_bytes(const std::u16string &units) {
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

// A number's first piece into a buffer that holds any text of its kind is
// its whole text, as in a smaller buffer that happens to hold it; a piece
// cut in a smaller buffer still goes on where it was cut, and a number
// read whole is done: the next call answers SQL_NO_DATA, the target left
// alone.
TEST_F(TextTargets, NumbersInBuffersThatHoldAnyTextOfTheirKind) {
    // The longest bigint text: a sign and 19 digits, which with the NUL need 21 bytes.
    Make bigint = [](DeliveryFixture &f) { f.column(VT_BIGINT, SQL_BIGINT)->data.bigint = INT64_MIN; };
    // 0.1f is not exactly 0.1: written with a double's digits it would be 0.10000000149011612.
    // SQL_REAL must bring it back to "0.1".
    Make real = [](DeliveryFixture &f) { f.double_column(0.1f, SQL_REAL); };
    // The "widest" rows use buffers with no byte to spare. The double has a sign, 17 digits, a
    // point and "e-308", 24 characters, and so takes 25 bytes with its NUL.
    const TextRow rows[] = {
        {"integer at its widest", integer(INT32_MIN), SQL_C_CHAR, 12, 0, z("-2147483648"), 11, OK, ""},
        {"integer in a large buffer", integer(12345), SQL_C_CHAR, 64, 0, z("12345"), 5, OK, ""},
        {"bigint at its widest", bigint, SQL_C_CHAR, 21, 0, z("-9223372036854775808"), 20, OK, ""},
        {"double at its widest", dbl(-1.2345678901234567e-308), SQL_C_CHAR, 25, 0, z("-1.2345678901234567e-308"), 24,
         OK, ""},
        {"double in a large buffer", dbl(1234.5678), SQL_C_CHAR, 64, 0, z("1234.5678"), 9, OK, ""},
        {"real keeps a float's digits", real, SQL_C_CHAR, 64, 0, z("0.1"), 3, OK, ""},
        {"max length leaves them alone", dbl(1234.5678), SQL_C_CHAR, 64, 2, z("1234.5678"), 9, OK, ""},
    };
    for (const TextRow &r : rows) {
        SCOPED_TRACE(r.name);
        r.make(*this);
        Delivered d = get(r.c_type, r.buffer, r.max_length);
        EXPECT_EQ(d.bytes, r.bytes);
        EXPECT_EQ(d.length, r.length);
        EXPECT_EQ(d.rc, r.rc);
        EXPECT_EQ(d.state, r.state);
        EXPECT_FALSE(d.buffer_overrun);
        // The same request again shows that delivering the whole text also marked the value as
        // finished.
        Delivered again = get(r.c_type, r.buffer, r.max_length);
        EXPECT_EQ(again.rc, SQL_NO_DATA);
        EXPECT_EQ(again.bytes, NOTHING);
        EXPECT_EQ(again.length, LENGTH_SENTINEL);
    }
    // Runs the maker at once on this fixture. The 6-byte read below takes five of the nine
    // characters, so the large buffer that follows must give the four left over and not the whole
    // number again.
    dbl(1234.5678)(*this);
    EXPECT_EQ(get(SQL_C_CHAR, 6).bytes, z("1234."));
    Delivered rest = get(SQL_C_CHAR, 64);
    EXPECT_EQ(rest.bytes, z("5678"));
    EXPECT_EQ(rest.length, 4);
    EXPECT_EQ(rest.rc, OK);
    EXPECT_EQ(get(SQL_C_CHAR, 64).rc, SQL_NO_DATA);
}

// A text read whole in its first piece is done: the next call answers
// SQL_NO_DATA and leaves the target alone, whatever its buffer, until the
// value starts over. An empty text is delivered once, like any other.
TEST_F(TextTargets, ATextReadWholeAnswersNoDataNext) {
    // `first` is the buffer that takes the whole text and `next` the one offered after it. With
    // `next` 0 the row shows that even a length query answers SQL_NO_DATA once the text is read.
    const struct {
        const char *name;
        Make make;
        SQLLEN first, next;
        std::string bytes;
        SQLLEN length;
        SQLRETURN after;
    } cases[] = {
        {"exactly fits", text(ten), 11, 11, z(ten), 10, SQL_NO_DATA},
        {"in a large buffer", text(ten), 64, 64, z(ten), 10, SQL_NO_DATA},
        {"utf-8 whole", text(mixed), 10, 4, z(mixed), 9, SQL_NO_DATA},
        {"asked the length after", text(ten), 11, 0, z(ten), 10, SQL_NO_DATA},
        {"empty", text(""), 4, 4, z(""), 0, SQL_NO_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(*this);
        Delivered d = get(SQL_C_CHAR, c.first);
        EXPECT_EQ(d.bytes, c.bytes);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.rc, OK);
        Delivered next = get(SQL_C_CHAR, c.next);
        EXPECT_EQ(next.rc, c.after);
        if (c.after == SQL_NO_DATA) {
            EXPECT_EQ(next.bytes, NOTHING);
            EXPECT_EQ(next.length, LENGTH_SENTINEL);
        }
        // The two trailing ones make `get` read from the first byte, so a finished value can be
        // delivered again, the empty text included.
        EXPECT_EQ(get(SQL_C_CHAR, c.first, 0, 1, 1).bytes, c.bytes); // started over
    }
}

// A 5-byte buffer carries four characters and a NUL. The lengths 10, 6 and 2 fall by the four
// characters taken each time.
TEST_F(TextTargets, TenCharactersInFiveBytePieces) {
    text_column(ten);
    Pieces p = read_pieces(*this, SQL_C_CHAR, 5, 1, true);
    EXPECT_EQ(p.parts, (std::vector<std::string>{"abcd", "efgh", "ij"}));
    EXPECT_EQ(p.lengths, (std::vector<SQLLEN>{10, 6, 2}));
    EXPECT_EQ(p.last, SQL_NO_DATA);
    // A buffer-0 call between pieces reports what is left and moves nothing.
    get(SQL_C_CHAR, 0, 0, 1, 1);
    EXPECT_EQ(get(SQL_C_CHAR, 5).bytes, z("abcd"));
    EXPECT_EQ(get(SQL_C_CHAR, 0).length, 6);
    // Gets all six remaining characters, which shows that the length query before it did not move
    // the position.
    EXPECT_EQ(get(SQL_C_CHAR, 100).bytes, z("efghij"));
}

TEST_F(TextTargets, PiecesJoinToTheWhole) {
    // Eight bytes make 16 hex digits. Read through a 4-byte buffer they come three at a time,
    // "012" then "345", so pieces end between the two digits of a byte.
    const std::string bytes_of_ab = std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    struct Case {
        const char *name;
        Make make;
        int c_type;
        SQLLEN buffer;
        // The value without terminators. Its size must equal the first length reported, which is
        // in bytes for wide targets also.
        std::string whole;
        size_t unit;
        bool terminated;
    } cases[] = {
        {"utf-8 in three-byte buffers", text(mixed + "x" + mixed), SQL_C_CHAR, 3, mixed + "x" + mixed, 1, true},
        {"hex with an odd buffer", bytes(bytes_of_ab), SQL_C_CHAR, 4, "0123456789ABCDEF", 1, true},
        {"wide hex", bytes(bytes_of_ab), SQL_C_WCHAR, 8, utf16_bytes(u"0123456789ABCDEF"), 2, true},
        {"wide around an emoji, one unit a piece",
         text("a\xF0\x9F\x98\x80"
              "b"),
         SQL_C_WCHAR, 4, utf16_bytes(u"a😀b"), 2, true},
        {"wide around emoji, two units a piece", text("a" + mixed + mixed), SQL_C_WCHAR, 6, utf16_bytes(u"aé漢😀é漢😀"),
         2, true},
        {"binary in pieces", bytes(bytes_of_ab), SQL_C_BINARY, 3, bytes_of_ab, 1, false},
        {"text as bytes in pieces", text(mixed), SQL_C_BINARY, 2, mixed, 1, false},
        {"a number's fraction in pieces", numeric("-1234.5678", 8, 4), SQL_C_CHAR, 7, "-1234.5678", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(*this);
        Pieces p = read_pieces(*this, c.c_type, c.buffer, c.unit, c.terminated);
        EXPECT_EQ(joined(p), c.whole);
        EXPECT_EQ(p.last, SQL_NO_DATA);
        // Stops the test here if no piece was read, as the next line takes the first length.
        ASSERT_FALSE(p.lengths.empty());
        EXPECT_EQ(static_cast<size_t>(p.lengths[0]), c.whole.size());
        // Each length is what remained before its piece.
        size_t left = c.whole.size();
        // Follows the remainder down piece by piece: for hex in 4-byte buffers the lengths are 16,
        // 13, 10, 7, 4 and 1.
        for (size_t i = 0; i < p.parts.size(); ++i) {
            EXPECT_EQ(static_cast<size_t>(p.lengths[i]), left);
            left -= p.parts[i].size();
        }
    }
}

// A 4-byte wide buffer has room for one unit beside its terminator. The text has four units, so
// the two halves of the emoji arrive in separate calls, and each call lowers the length by 2.
TEST_F(TextTargets, WidePiecesCountUnitsByTwo) {
    text_column("a\xF0\x9F\x98\x80"
                "b");
    Pieces p = read_pieces(*this, SQL_C_WCHAR, 4, 2, true);
    EXPECT_EQ(p.lengths, (std::vector<SQLLEN>{8, 6, 4, 2}));
    // The checks below index the second and third pieces, so a wrong count has to end the test
    // first.
    ASSERT_EQ(p.parts.size(), 4u);
    EXPECT_EQ(p.parts[1], utf16_bytes(u"\xD83D"));
    EXPECT_EQ(p.parts[2], utf16_bytes(u"\xDE00"));
}

// A long value: 5000 bytes of mixed text, so that piece ends fall inside
// characters, read in 1023-byte pieces as text, UTF-16 and bytes.
TEST_F(TextTargets, LongValuesInPieces) {
    std::string big;
    while (big.size() < 5000) big += "abc" + mixed;
    std::u16string big16;
    // One repeat is 12 bytes in UTF-8 and seven units in UTF-16, so stepping by 12 builds the same
    // 417 repeats: 5004 bytes in one form and 5838 in the other.
    for (size_t i = 0; i * 12 < big.size(); ++i) big16 += u"abcé漢😀";
    struct Case {
        int c_type;
        SQLLEN buffer;
        std::string whole;
        size_t unit;
        bool terminated;
    } cases[] = {
        {SQL_C_CHAR, 1024, big, 1, true},
        {SQL_C_BINARY, 1023, big, 1, false},
        {SQL_C_WCHAR, 1024, utf16_bytes(big16), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.c_type);
        // The flag marks the value as text. It is set anew for each target, because the reads
        // before have used the value up. The second 1023-byte piece ends at byte 2046, six bytes
        // into a repeat and so inside the three-byte character.
        long_column(big, true);
        Pieces p = read_pieces(*this, c.c_type, c.buffer, c.unit, c.terminated);
        EXPECT_EQ(joined(p), c.whole);
        // Makes sure the value really came in pieces: at 1023 bytes a call 5004 bytes need five.
        EXPECT_GT(p.parts.size(), 3u);
        size_t left = c.whole.size();
        for (size_t i = 0; i < p.parts.size(); ++i) {
            EXPECT_EQ(static_cast<size_t>(p.lengths[i]), left);
            left -= p.parts[i].size();
        }
        // Starting over (the bound-column copy) delivers from the first byte again.
        Delivered again = get(c.c_type, c.buffer, 0, 1, 1);
        EXPECT_EQ(again.bytes.substr(0, 8), c.whole.substr(0, 8));
    }
    // Passed as bytes this time, so it reads as hex: "01A", then "BCD", with the cut inside the
    // middle byte.
    long_column(std::string("\x01\xAB\xCD", 3), false);
    Pieces hex = read_pieces(*this, SQL_C_CHAR, 4, 1, true);
    EXPECT_EQ(joined(hex), "01ABCD");
    long_column(big, true);
    // The limit of 7 falls inside the character that spans bytes 5 to 8, so the text ends at byte
    // 5.
    EXPECT_EQ(get(SQL_C_CHAR, 1024, 7).bytes, z(big.substr(0, 5))); // max length cuts before a character
}

} // namespace
