// Value operations of the support layer: copies and releases, readers,
// truth values, text, the total order of compare_values, the SQL-type
// mapping, and that no operation changes the values it is given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qvsf/value_record.h"
#include "support/memory.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

// Holds one memory handle for the length of a test. It must outlive every value made on it, so
// each test declares it first and the handle goes last.
struct Arena {
    MemHandle *h = qv_mem_alloc_handle(nullptr);
    ~Arena() { qv_mem_release_handle(h); }
};

// Values built on the test's own storage.
struct Maker {
    // Borrowed from the test's Arena and not released here.
    MemHandle *h;
    Value *integer(int32_t v) {
        return fixed(VT_INTEGER, [&](Value *x) { x->data.integer = v; });
    }
    // Stored in the same member as an INTEGER, so only the type tells the two kinds apart.
    Value *bit(int32_t v) {
        return fixed(VT_BIT, [&](Value *x) { x->data.integer = v; });
    }
    Value *dbl(double v) {
        return fixed(VT_DOUBLE, [&](Value *x) { x->data.dbl = v; });
    }
    Value *bigint(int64_t v) {
        return fixed(VT_BIGINT, [&](Value *x) { x->data.bigint = v; });
    }
    // The same scale goes to the conversion and into the value, because the digits alone do not
    // say where the decimal point stands: "-12.75" is made with scale 2.
    Value *numeric(const char *text, int scale) {
        return fixed(VT_NUMERIC, [&](Value *x) {
            EXPECT_EQ(string_to_numeric(text, &x->data.numeric, 0, scale), NUMERIC_OK);
            x->scale = scale;
        });
    }
    // The buffer has room for the terminator but the lengths leave it out: "hello" takes 6 bytes
    // and has length 5.
    Value *text(const char *t) {
        Value *v = NewValue(h, std::strlen(t) + 1);
        v->type = VT_CHAR;
        std::memcpy(v->data.text, t, std::strlen(t) + 1);
        v->length = v->total_length = static_cast<int64_t>(std::strlen(t));
        return v;
    }
    Value *bytes(std::vector<unsigned char> b) {
        Value *v = NewValue(h, b.size());
        v->type = VT_BINARY;
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!b.empty()) std::memcpy(v->data.bytes, b.data(), b.size());
        v->length = v->total_length = static_cast<int64_t>(b.size());
        return v;
    }
    Value *date(int y, int m, int d) {
        return fixed(VT_DATE, [&](Value *x) {
            x->data.date =
                DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
        });
    }
    Value *time(int hh, int mm, int ss) {
        return fixed(VT_TIME, [&](Value *x) {
            x->data.time = TIME_STRUCT{static_cast<SQLUSMALLINT>(hh), static_cast<SQLUSMALLINT>(mm),
                                       static_cast<SQLUSMALLINT>(ss)};
        });
    }
    Value *timestamp(int y, int m, int d, int hh, int mm, int ss, unsigned f) {
        return fixed(VT_TIMESTAMP, [&](Value *x) {
            x->data.timestamp = TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y),
                                                 static_cast<SQLUSMALLINT>(m),
                                                 static_cast<SQLUSMALLINT>(d),
                                                 static_cast<SQLUSMALLINT>(hh),
                                                 static_cast<SQLUSMALLINT>(mm),
                                                 static_cast<SQLUSMALLINT>(ss),
                                                 f};
        });
    }
    // Fields are stored as given, with no carrying between them, so 26 hours stay 26 hours with 0
    // days. The code says which fields count, the sign is kept apart because the fields are
    // unsigned, and the fraction is in nanoseconds: 500000000 is half a second.
    Value *day_time(int code, bool negative, unsigned d, unsigned hh, unsigned mm, unsigned ss, unsigned f) {
        return fixed(VT_INTERVAL_DS, [&](Value *x) {
            x->data.interval.interval_type = static_cast<SQLINTERVAL>(code);
            x->data.interval.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
            x->data.interval.intval.day_second = {d, hh, mm, ss, f};
            x->seconds_precision = 6;
        });
    }
    // A months-only interval carries its whole count in m, so 14 months are y = 0, m = 14 and not
    // 1 and 2.
    Value *year_month(int code, bool negative, unsigned y, unsigned m) {
        return fixed(VT_INTERVAL_YM, [&](Value *x) {
            x->data.interval.interval_type = static_cast<SQLINTERVAL>(code);
            x->data.interval.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
            x->data.interval.intval.year_month = {y, m};
        });
    }
    // For kinds whose data sits inside the Value itself, so no extra bytes are asked for. A
    // template lets each caller pass its own lambda to fill in the data.
    template <class F> Value *fixed(int32_t type, F fill) {
        Value *v = NewValue(h, 0);
        v->type = type;
        fill(v);
        return v;
    }
};

// Bytes of a value and of the buffer it points to, to show nothing changed.
std::string snapshot(const Value *v) {
    // The raw bytes include pointers and bookkeeping fields, so a moved read offset or a swapped
    // buffer shows up too. Two snapshots are therefore only comparable when taken of the same
    // value.
    std::string s(reinterpret_cast<const char *>(v), sizeof(Value));
    // A CHAR value may have no buffer at all, and then only the Value's own bytes are taken.
    if ((v->type == VT_CHAR || v->type == VT_BINARY) && v->data.bytes)
        s.append(reinterpret_cast<const char *>(v->data.bytes), static_cast<size_t>(v->length));
    return s;
}

TEST(ValueCopies, DuplicateOwnsItsBufferAndReleaseFreesEverything) {
    Arena a;
    Maker m{a.h};
    Value *s = m.text("hello");
    // Both fields are made non-zero so that the zeros expected in the plain copy can only come
    // from a reset, not from the source.
    s->read_offset = 3;
    s->library_word = 7;
    // Counted after the source is made, so its memory belongs to the baseline and only what the
    // copies add has to disappear again.
    size_t blocks_before = qv_mem_live_blocks();
    std::string before = snapshot(s);
    Value *copy = duplicate_value(a.h, s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(snapshot(s), before);
    // A shared buffer would be freed with the copy while the source still points to it.
    EXPECT_NE(copy->data.text, s->data.text);
    EXPECT_STREQ(copy->data.text, "hello");
    EXPECT_EQ(copy->length, 5);
    EXPECT_EQ(copy->read_offset, 0);
    EXPECT_EQ(copy->library_word, 0);
    EXPECT_EQ(copy->copy_flag, 1);
    // This variant keeps the reading position, where duplicate_value starts the copy again at 0.
    Value *kept = duplicate_value_ex(a.h, s);
    EXPECT_EQ(kept->read_offset, 3);
    release_value(a.h, copy);
    release_value(a.h, kept);
    EXPECT_EQ(qv_mem_live_blocks(), blocks_before);

    // The 13-character text cannot fit the 4 bytes first asked for, so setting it has to find more
    // room. The block count after the release shows that neither the old nor the new buffer is
    // left behind.
    Value *owned = new_value_with_buffer(a.h, VT_CHAR, 4);
    ASSERT_EQ(set_value_text(a.h, owned, "a longer text", 13), 0);
    EXPECT_STREQ(owned->data.text, "a longer text");
    EXPECT_EQ(owned->length, 13);
    release_value(a.h, owned);
    EXPECT_EQ(qv_mem_live_blocks(), blocks_before);
    release_value(a.h, nullptr);

    // A CHAR value made by newNode without text copies as the empty text.
    auto *bare = static_cast<Value *>(newNode(sizeof(Value), VALUE_NODE_TYPE, a.h));
    bare->type = VT_CHAR;
    Value *bare_copy = duplicate_value(a.h, bare);
    ASSERT_NE(bare_copy, nullptr);
    EXPECT_STREQ(bare_copy->data.text, "");
    // Missing text and SQL NULL are different states: the copy is a real, empty string.
    EXPECT_FALSE(value_is_null(bare_copy));
}

TEST(ValueReaders, NumbersSaturateAndTruthValuesRead) {
    Arena a;
    Maker m{a.h};
    struct Case {
        Value *v;
        int32_t as_int;
        int64_t as_bigint;
        double as_double;
    };
    // Fractions are dropped towards zero, so 2.9 gives 2 and -2.9 gives -2. Values out of range
    // stop at the nearest limit, separately for each width: 3000000000 reads as INT32_MAX but
    // stays whole as a bigint. NaN reads as 0 in both integer readers, and the text "12" is not
    // parsed but reads as 0.
    const Case cases[] = {
        {m.integer(-5), -5, -5, -5},
        {m.bit(1), 1, 1, 1},
        {m.dbl(2.9), 2, 2, 2.9},
        {m.dbl(-2.9), -2, -2, -2.9},
        {m.dbl(1e30), INT32_MAX, INT64_MAX, 1e30},
        {m.dbl(-1e30), INT32_MIN, INT64_MIN, -1e30},
        {m.dbl(std::nan("")), 0, 0, std::nan("")},
        {m.bigint(INT64_MIN), INT32_MIN, INT64_MIN, -9223372036854775808.0},
        {m.bigint(3000000000LL), INT32_MAX, 3000000000LL, 3e9},
        {m.numeric("-12.75", 2), -12, -12, -12.75},
        {m.numeric("99999999999999999999", 0), INT32_MAX, INT64_MAX, 1e20},
        {m.text("12"), 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string before = snapshot(c.v);
        EXPECT_EQ(get_int_from_value(c.v), c.as_int) << c.v->type;
        EXPECT_EQ(get_bigint_from_value(c.v), c.as_bigint) << c.v->type;
        // NaN never equals itself, so an equality check would fail even on the right answer.
        if (std::isnan(c.as_double))
            EXPECT_TRUE(std::isnan(get_double_from_value(c.v)));
        else
            EXPECT_DOUBLE_EQ(get_double_from_value(c.v), c.as_double) << c.v->type;
        EXPECT_EQ(snapshot(c.v), before);
    }
    // The exact reader answers -1 where the plain one would stop at the limit: 9.3e18 is already
    // above INT64_MAX, about 9.22e18.
    int64_t exact = 0;
    EXPECT_EQ(get_exact_bigint_from_value(m.dbl(9.3e18), &exact), -1);
    EXPECT_EQ(get_exact_bigint_from_value(m.numeric("99999999999999999999", 0), &exact), -1);

    Value *t = m.integer(0);
    // One value goes through all three states, so each setting must also overwrite what the one
    // before it left.
    for (TruthValue tv : {TRUTH_FALSE, TRUTH_TRUE, TRUTH_UNKNOWN}) {
        set_trivalue_in_value(t, tv);
        EXPECT_EQ(get_trivalue_from_value(t), tv);
    }
    Value *null = m.integer(1);
    // Any non-zero flag means NULL and outweighs the stored 1. The low byte of 0x200 is zero, so a
    // check narrowed to one byte would miss it.
    for (int32_t flag : {-1, 1, 0x200}) {
        null->null_flag = flag;
        EXPECT_EQ(get_trivalue_from_value(null), TRUTH_UNKNOWN) << flag;
    }
    // Half is true although it truncates to 0, so truth cannot be read through the integer reader.
    EXPECT_EQ(get_trivalue_from_value(m.dbl(0.5)), TRUTH_TRUE);
    EXPECT_EQ(get_trivalue_from_value(m.numeric("0", 0)), TRUTH_FALSE);
}

TEST(ValueText, EveryKindRenders) {
    Arena a;
    Maker m{a.h};
    struct Case {
        Value *v;
        const char *text;
    };
    // Timestamp fractions lose their trailing zeros but keep the leading ones: 120000000 gives .12
    // and 5 gives .000000005. Interval fractions are cut to the value's six digits, not rounded,
    // so 999999999 gives .999999 and never carries into the seconds. An interval's leading field
    // is not padded or limited to its usual range, as in 26:05 or 90 seconds.
    const Case cases[] = {
        {m.integer(-42), "-42"},
        {m.bigint(INT64_MIN), "-9223372036854775808"},
        {m.dbl(0.1), "0.1"},
        {m.dbl(1.0 / 3), "0.3333333333333333"},
        {m.dbl(-2.5e-10), "-2.5e-10"},
        {m.text("it's"), "it's"},
        {m.bit(1), "1"},
        {m.bytes({0x0A, 0xBC, 0x00}), "0ABC00"},
        {m.bytes({}), ""},
        {m.date(2024, 2, 9), "2024-02-09"},
        {m.time(7, 5, 3), "07:05:03"},
        {m.timestamp(2024, 2, 9, 7, 5, 3, 0), "2024-02-09 07:05:03"},
        {m.timestamp(2024, 2, 9, 7, 5, 3, 120000000), "2024-02-09 07:05:03.12"},
        {m.timestamp(2024, 2, 9, 7, 5, 3, 5), "2024-02-09 07:05:03.000000005"},
        {m.numeric("-0.05", 2), "-0.05"},
        {m.numeric("123", 0), "123"},
        {m.day_time(SQL_IS_DAY_TO_SECOND, true, 1, 2, 3, 4, 500000000), "-1 02:03:04.5"},
        {m.day_time(SQL_IS_HOUR_TO_MINUTE, false, 0, 26, 5, 0, 0), "26:05"},
        {m.day_time(SQL_IS_SECOND, false, 0, 0, 0, 90, 0), "90"},
        {m.year_month(SQL_IS_YEAR_TO_MONTH, false, 1, 2), "1-02"},
        {m.year_month(SQL_IS_MONTH, true, 0, 14), "-14"},
        {m.day_time(SQL_IS_DAY_TO_SECOND, true, 4294967295u, 23, 59, 59, 999999999), "-4294967295 23:59:59.999999"},
    };
    for (const Case &c : cases) {
        std::string before = snapshot(c.v);
        char buffer[128];
        // The answer counts characters without the terminator, so "-42" gives 3.
        int64_t n = value_to_text(c.v, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(n, static_cast<int64_t>(std::strlen(c.text)));
        char *made = value_as_text(a.h, c.v);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made, c.text);
        EXPECT_EQ(snapshot(c.v), before);
        // A buffer one byte short is refused, not overrun.
        if (n > 0) {
            // A size of n holds the characters but not the terminator. The eight spare bytes are
            // really allocated but not declared to the call, so the first of them reveals a write
            // past the stated size.
            std::vector<char> small(static_cast<size_t>(n) + 8, 'Z');
            EXPECT_EQ(value_to_text(c.v, small.data(), static_cast<size_t>(n)), -1) << c.text;
            // Even a refused call leaves a terminated, empty string.
            EXPECT_EQ(small[0], '\0');
            EXPECT_EQ(small[static_cast<size_t>(n)], 'Z');
        }
    }
}

TEST(CompareValues, ATotalOrderWithinAndAcrossFamilies) {
    Arena a;
    Maker m{a.h};
    // Each row is in ascending order; equal neighbours are marked.
    struct Pair {
        Value *lo, *hi;
        int expect; // sign of compare_values(lo, hi)
    };
    // Numbers must be compared exactly across types: 9007199254740993 turned into a double becomes
    // 9007199254740992 and would wrongly tie. NaN sorts above 1e300 and equals itself, which the
    // order needs to be total. Text compares as unsigned bytes, so 0xC3 comes after 'z' (0x7A),
    // and a trailing blank counts. Intervals compare by total amount: 1 year equals 12 months, and
    // 24 hours equal 1 day.
    const Pair pairs[] = {
        {m.integer(-1), m.integer(0), -1},
        {m.integer(2), m.dbl(2.0), 0},
        {m.dbl(-0.0), m.integer(0), 0},
        {m.integer(2), m.dbl(2.5), -1},
        {m.bigint(INT64_MAX), m.dbl(9.3e18), -1},
        {m.bigint(9007199254740993LL), m.dbl(9007199254740992.0), 1},
        {m.numeric("1.10", 2), m.numeric("1.1", 1), 0},
        {m.numeric("-3", 0), m.integer(-2), -1},
        {m.numeric("99999999999999999999", 0), m.bigint(INT64_MAX), 1},
        {m.dbl(1e300), m.dbl(std::nan("")), -1},
        {m.dbl(std::nan("")), m.dbl(std::nan("")), 0},
        {m.dbl(1e-45), m.numeric("0", 0), 1},
        {m.bit(1), m.integer(1), 0},
        {m.text("abc"), m.text("abd"), -1},
        {m.text("ab"), m.text("abc"), -1},
        {m.text("abc "), m.text("abc"), 1},
        {m.text("\xC3\xA9"), m.text("z"), 1},
        {m.bytes({1, 2}), m.bytes({1, 2, 0}), -1},
        {m.bytes({0xFF}), m.bytes({0x01, 0x00}), 1},
        {m.date(2024, 1, 2), m.timestamp(2024, 1, 2, 0, 0, 0, 0), 0},
        {m.date(2024, 1, 2), m.timestamp(2024, 1, 2, 0, 0, 0, 1), -1},
        {m.timestamp(2023, 12, 31, 23, 59, 59, 999999999), m.date(2024, 1, 1), -1},
        {m.time(10, 0, 0), m.time(9, 59, 59), 1},
        {m.year_month(SQL_IS_YEAR_TO_MONTH, false, 1, 0), m.year_month(SQL_IS_MONTH, false, 0, 12), 0},
        {m.year_month(SQL_IS_YEAR, true, 1, 0), m.year_month(SQL_IS_MONTH, false, 0, 1), -1},
        {m.day_time(SQL_IS_HOUR, false, 0, 24, 0, 0, 0), m.day_time(SQL_IS_DAY, false, 1, 0, 0, 0, 0), 0},
        {m.day_time(SQL_IS_SECOND, true, 0, 0, 0, 0, 1), m.day_time(SQL_IS_SECOND, false, 0, 0, 0, 0, 0), -1},
        // Families: number < CHAR < BINARY < date/timestamp < TIME < intervals.
        {m.dbl(1e300), m.text(""), -1},
        {m.text("zzz"), m.bytes({}), -1},
        {m.bytes({0xFF}), m.date(1, 1, 1), -1},
        {m.timestamp(9999, 12, 31, 0, 0, 0, 0), m.time(0, 0, 0), -1},
        {m.time(23, 59, 59), m.year_month(SQL_IS_YEAR, true, 9, 0), -1},
        {m.year_month(SQL_IS_YEAR, false, 9, 0), m.day_time(SQL_IS_DAY, true, 9, 0, 0, 0, 0), -1},
    };
    for (const Pair &p : pairs) {
        std::string lo = snapshot(p.lo), hi = snapshot(p.hi);
        // Asking both ways round catches an answer that depends on which operand comes first, a
        // risk where the two types differ.
        int forward = compare_values(p.lo, p.hi), backward = compare_values(p.hi, p.lo);
        // Only the sign of the answer carries meaning, so its size is folded away before
        // comparing.
        auto sign = [](int x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); };
        EXPECT_EQ(sign(forward), p.expect) << p.lo->type << " vs " << p.hi->type;
        EXPECT_EQ(sign(backward), -p.expect) << "antisymmetry " << p.lo->type << " vs " << p.hi->type;
        EXPECT_EQ(snapshot(p.lo), lo);
        EXPECT_EQ(snapshot(p.hi), hi);
    }
}

TEST(ValueMapping, SqlTypesToValueKindsAndTextComparison) {
    struct Case {
        int sql, kind;
    };
    // Each pair is an ODBC type code and the value kind expected for it. Old and new date codes
    // meet (9 and 91 both give 7), and wide character types share the kind of their narrow ones
    // (-8 and 1 both give 3). Codes without a kind give 0, among them 100 and 114, which lie just
    // outside the interval range 101 to 113.
    const Case cases[] = {
        {-7, 1},   {-6, 1}, {4, 1},  {5, 1},    {-5, 12},  {2, 10},   {3, 10},   {6, 2},    {7, 2},
        {8, 2},    {1, 3},  {12, 3}, {-2, 5},   {-3, 5},   {-1, 29},  {-4, 30},  {9, 7},    {91, 7},
        {10, 8},   {92, 8}, {11, 9}, {93, 9},   {101, 13}, {102, 13}, {107, 13}, {103, 14}, {106, 14},
        {113, 14}, {-8, 3}, {-9, 3}, {-10, 29}, {0, 0},    {99, 0},   {100, 0},  {114, 0},  {-11, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(sql_to_value_type(c.sql), c.kind) << c.sql;
    EXPECT_EQ(string_compare("Account", "ACCOUNT"), 0);
    EXPECT_LT(string_compare("abc", "ABD"), 0);
    // Case is ignored before length decides: the first three letters tie, and the longer text
    // sorts after.
    EXPECT_GT(string_compare("abcd", "ABC"), 0);
    // Letters fold to upper case, so a lower-case letter sorts below '_';
    // the empty text sorts first; bytes past ASCII compare as they are.
    EXPECT_LT(string_compare("s5_1", "S5_12"), 0);
    // 'a' folds to 'A' (0x41), below '_' (0x5F); folded to lower case it would be 0x61 and sort
    // above.
    EXPECT_LT(string_compare("a", "_"), 0);
    EXPECT_EQ(string_compare("", ""), 0);
    EXPECT_LT(string_compare("", "a"), 0);
    EXPECT_EQ(string_compare("zo\xc3\xab", "ZO\xc3\xab"), 0);
}

} // namespace
