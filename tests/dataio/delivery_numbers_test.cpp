// Integer, bit, float, double and numeric-structure targets at their range
// edges, text read only as a whole numeric literal, and the same rows under
// a decimal-comma C locale.
#include <cmath>
#include <functional>

#include "common/decimal_comma_locale.h"
#include "dataio/delivery_fixture.h"

namespace {

using Make = std::function<void(DeliveryFixture &)>;

// Keeps the pointer, not a copy. integer_rows is built before any test runs, so the text has to
// last for the whole program, as a literal does.
Make text(const char *t) {
    return [t](DeliveryFixture &f) { f.text_column(t); };
}
Make integer(int32_t n) {
    return [n](DeliveryFixture &f) { f.int_column(n); };
}
Make bigint(int64_t n) {
    return [n](DeliveryFixture &f) { f.bigint_column(n); };
}
Make dbl(double d) {
    return [d](DeliveryFixture &f) { f.double_column(d); };
}
// The precision p and scale s must suit the text, because numeric_column expects the parse to
// succeed. It also writes both to the IRD record, which matters to run_numeric_rows.
Make numeric(const char *t, int p, int s) {
    return [=](DeliveryFixture &f) { f.numeric_column(t, p, s); };
}
// The sign is passed apart from the count, since interval fields are unsigned.
Make day(bool negative, SQLUINTEGER n) {
    return [=](DeliveryFixture &f) { f.interval_column(SQL_IS_DAY, negative, n); };
}
// The three zeros are the days, hours and minutes that interval_column takes before the seconds. A
// fraction of 500000000 is half a second.
Make seconds(SQLUINTEGER s, SQLUINTEGER fraction) {
    return [=](DeliveryFixture &f) { f.interval_column(SQL_IS_SECOND, false, 0, 0, 0, s, fraction); };
}
// One year and two months: an interval with two fields, which the tables expect number targets to
// refuse with 07006.
Make year_to_month() {
    return [](DeliveryFixture &f) { f.interval_column(SQL_IS_YEAR_TO_MONTH, false, 1, 2); };
}
Make date() {
    return [](DeliveryFixture &f) { f.column(VT_DATE, SQL_TYPE_DATE)->data.date = {2024, 1, 2}; };
}

const SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, ERR = SQL_ERROR;

// One integer or bit conversion. The value in error rows is a filler and is not compared.
struct IntegerRow {
    const char *name;
    Make make;
    int c_type;
    // Serves both as the length the call must report and as the number of bytes read back.
    int width;
    int64_t value; // the written bits, read back signed (or unsigned for the U types) at the width
    SQLRETURN rc;
    const char *state;
};

// Reads the target's `width` bytes back as the C type's integer.
int64_t read_back(const std::string &bytes, int c_type, int width) {
    // Decides between sign and zero extension when a narrow value is widened to 64 bits.
    bool is_unsigned = c_type == SQL_C_ULONG || c_type == SQL_C_USHORT || c_type == SQL_C_UTINYINT ||
                       c_type == SQL_C_UBIGINT || c_type == SQL_C_BIT;
    int64_t v = 0;
    switch (width) {
    case 1: {
        int8_t s;
        std::memcpy(&s, bytes.data(), 1);
        // The byte written for 200 reads as -56 when signed. The cast to uint8_t brings back 200
        // before widening.
        if (is_unsigned)
            v = static_cast<uint8_t>(s);
        else
            v = s;
        break;
    }
    case 2: {
        int16_t s;
        std::memcpy(&s, bytes.data(), 2);
        if (is_unsigned)
            v = static_cast<uint16_t>(s);
        else
            v = s;
        break;
    }
    case 4: {
        int32_t s;
        std::memcpy(&s, bytes.data(), 4);
        // 4294967295 arrives here as -1, and the cast restores it, because int64_t has room for
        // every unsigned 32-bit value.
        if (is_unsigned)
            v = static_cast<uint32_t>(s);
        else
            v = s;
        break;
    }
    // Eight bytes fill the result directly and is_unsigned plays no part. The unsigned top
    // 18446744073709551615 thus comes back as -1, which is what its row expects.
    default: std::memcpy(&v, bytes.data(), 8); break;
    }
    return v;
}

// Many rows come in pairs on either side of a limit. Some would pass unnoticed if the value were
// narrowed before the range check: 70000 would wrap to 4464 in 16 bits, and 300 to 44 in 8.
// Doubles just below 2^63 are 1024 apart, so 9223372036854774784 is the largest that fits.
// Fractions are cut toward zero with 01S07, so -0.5 becomes 0 for an unsigned target, yet a bit
// target refuses it with 22003.
const IntegerRow integer_rows[] = {
    {"double at the 32-bit top", dbl(2147483647.0), SQL_C_SLONG, 4, 2147483647, OK, ""},
    {"double past it", dbl(2147483648.0), SQL_C_SLONG, 4, 0, ERR, "22003"},
    {"double fraction truncated toward zero", dbl(-2.5), SQL_C_SLONG, 4, -2, INFO, "01S07"},
    {"bigint past 32 bits", bigint(4294967296), SQL_C_SLONG, 4, 0, ERR, "22003"},
    {"bigint past 32 unsigned bits", bigint(4294967296), SQL_C_ULONG, 4, 0, ERR, "22003"},
    {"bigint at the unsigned top", bigint(4294967295), SQL_C_ULONG, 4, 4294967295, OK, ""},
    {"unsigned byte", integer(200), SQL_C_UTINYINT, 1, 200, OK, ""},
    {"unsigned byte past it", integer(256), SQL_C_UTINYINT, 1, 0, ERR, "22003"},
    {"negative into an unsigned byte", integer(-1), SQL_C_UTINYINT, 1, 0, ERR, "22003"},
    {"signed byte low end", integer(-128), SQL_C_STINYINT, 1, -128, OK, ""},
    {"signed byte below it", integer(-129), SQL_C_TINYINT, 1, 0, ERR, "22003"},
    {"short", integer(-32768), SQL_C_SHORT, 2, -32768, OK, ""},
    {"unsigned short top", integer(65535), SQL_C_USHORT, 2, 65535, OK, ""},
    {"numeric into 16 bits", numeric("70000", 5, 0), SQL_C_SSHORT, 2, 0, ERR, "22003"},
    {"numeric into 8 bits", numeric("300", 3, 0), SQL_C_STINYINT, 1, 0, ERR, "22003"},
    {"numeric into bit", numeric("70000", 5, 0), SQL_C_BIT, 1, 0, ERR, "22003"},
    {"numeric fraction", numeric("-1234.56", 6, 2), SQL_C_SSHORT, 2, -1234, INFO, "01S07"},
    {"numeric into 64 bits", numeric("-9223372036854775808", 19, 0), SQL_C_SBIGINT, 8, INT64_MIN, OK, ""},
    {"negative into unsigned 64 bits", bigint(-1), SQL_C_UBIGINT, 8, 0, ERR, "22003"},
    {"unsigned 64-bit top from text", text("18446744073709551615"), SQL_C_UBIGINT, 8, -1, OK, ""},
    {"double 2^63 is past 64 bits", dbl(9223372036854775808.0), SQL_C_SBIGINT, 8, 0, ERR, "22003"},
    {"largest double below 2^63", dbl(9223372036854774784.0), SQL_C_SBIGINT, 8, 9223372036854774784, OK, ""},
    {"NaN", dbl(NAN), SQL_C_SLONG, 4, 0, ERR, "22003"},
    {"infinity", dbl(-INFINITY), SQL_C_SBIGINT, 8, 0, ERR, "22003"},
    {"-0.5 into unsigned is 0", dbl(-0.5), SQL_C_ULONG, 4, 0, INFO, "01S07"},
    {"text with trailing letters", text("12abc"), SQL_C_SLONG, 4, 0, ERR, "22018"},
    {"empty text", text(""), SQL_C_SLONG, 4, 0, ERR, "22018"},
    {"text between blanks", text("  12 "), SQL_C_SLONG, 4, 12, OK, ""},
    {"text past 32 bits reads 64", text("5000000000"), SQL_C_SBIGINT, 8, 5000000000, OK, ""},
    {"text past 32 bits into 32", text("5000000000"), SQL_C_SLONG, 4, 0, ERR, "22003"},
    {"text fraction", text("12.5"), SQL_C_SLONG, 4, 12, INFO, "01S07"},
    {"text exponent", text("1.5e3"), SQL_C_SSHORT, 2, 1500, OK, ""},
    {"text past 16 bits", text("40000"), SQL_C_SSHORT, 2, 0, ERR, "22003"},
    {"bit 0.5", dbl(0.5), SQL_C_BIT, 1, 0, INFO, "01S07"},
    {"bit 1.5", dbl(1.5), SQL_C_BIT, 1, 1, INFO, "01S07"},
    {"bit 1", dbl(1.0), SQL_C_BIT, 1, 1, OK, ""},
    {"bit 2.0", dbl(2.0), SQL_C_BIT, 1, 0, ERR, "22003"},
    {"bit -0.5", dbl(-0.5), SQL_C_BIT, 1, 0, ERR, "22003"},
    {"bit from integer 2", integer(2), SQL_C_BIT, 1, 0, ERR, "22003"},
    {"bit from text 0.5", text("0.5"), SQL_C_BIT, 1, 0, INFO, "01S07"},
    {"day interval", day(false, 5), SQL_C_SLONG, 4, 5, OK, ""},
    {"negative day interval", day(true, 5), SQL_C_SLONG, 4, -5, OK, ""},
    {"negative interval into unsigned", day(true, 5), SQL_C_USHORT, 2, 0, ERR, "22003"},
    {"seconds with a fraction", seconds(5, 500000000), SQL_C_SLONG, 4, 5, INFO, "01S07"},
    {"multi-field interval into a number", year_to_month(), SQL_C_SLONG, 4, 0, ERR, "07006"},
    {"date into a number", date(), SQL_C_SLONG, 4, 0, ERR, "07006"},
    {"interval into bit", day(false, 1), SQL_C_BIT, 1, 0, ERR, "07006"},
};

// Holds the tables' loops as members, so the plain tests and the locale test run the same rows.
class NumberTargets : public DeliveryFixture {
protected:
    void run_integer_rows() {
        for (const IntegerRow &r : integer_rows) {
            SCOPED_TRACE(r.name);
            r.make(*this);
            Delivered d = get(r.c_type, 0);
            EXPECT_EQ(d.rc, r.rc);
            EXPECT_EQ(d.state, r.state);
            EXPECT_FALSE(d.length_overrun);
            // A failed conversion must leave both the target and the length as they were.
            if (r.rc == SQL_ERROR) {
                EXPECT_TRUE(d.bytes.empty()) << "an error wrote the target";
                EXPECT_EQ(d.length, LENGTH_SENTINEL);
                continue;
            }
            EXPECT_EQ(d.length, r.width);
            // Zero bytes are not sentinels, so even a delivered 0 leaves something here. A failed
            // ASSERT returns from this function, and the remaining rows are then not run.
            ASSERT_GE(d.bytes.size(), 1u);
            std::string written = d.bytes;
            // Pads bytes that get() trimmed, or cuts extra ones, so that read_back has exactly the
            // width. Extra bytes still show up in the check on d.bytes below.
            written.resize(static_cast<size_t>(r.width), static_cast<char>(SENTINEL));
            EXPECT_EQ(read_back(written, r.c_type, r.width), r.value);
            EXPECT_LE(d.bytes.size(), static_cast<size_t>(r.width)) << "wrote past the type's width";
        }
    }

    // The expected value is a double for both target types and is narrowed for float rows when
    // compared.
    struct FloatingRow {
        const char *name;
        Make make;
        int c_type;
        double value;
        SQLRETURN rc;
        const char *state;
    };
    void run_floating_rows() {
        // 1e39 is a valid double but beyond the largest float, about 3.4e38. 1e400 is a
        // well-formed number that no double can hold, so it gives 22003, while 2,5 is not a number
        // at all and gives 22018, under the comma locale too.
        const FloatingRow rows[] = {
            {"double into float", dbl(0.1), SQL_C_FLOAT, static_cast<float>(0.1), OK, ""},
            {"double past float", dbl(1e39), SQL_C_FLOAT, 0, ERR, "22003"},
            {"double", dbl(-2.5e-300), SQL_C_DOUBLE, -2.5e-300, OK, ""},
            {"text", text(" 2.5 "), SQL_C_DOUBLE, 2.5, OK, ""},
            {"text past double", text("1e400"), SQL_C_DOUBLE, 0, ERR, "22003"},
            {"text that is not a number", text("2,5"), SQL_C_DOUBLE, 0, ERR, "22018"},
            {"numeric", numeric("-1234.56", 6, 2), SQL_C_DOUBLE, -1234.56, OK, ""},
            {"bigint", bigint(1LL << 53), SQL_C_DOUBLE, 9007199254740992.0, OK, ""},
            {"integer into float", integer(7), SQL_C_FLOAT, 7, OK, ""},
            {"interval into double", day(false, 1), SQL_C_DOUBLE, 0, ERR, "07006"},
        };
        for (const FloatingRow &r : rows) {
            SCOPED_TRACE(r.name);
            r.make(*this);
            Delivered d = get(r.c_type, 0);
            EXPECT_EQ(d.rc, r.rc);
            EXPECT_EQ(d.state, r.state);
            if (r.rc == SQL_ERROR) continue;
            if (r.c_type == SQL_C_FLOAT) {
                float f;
                ASSERT_EQ(d.length, 4);
                std::memcpy(&f, d.bytes.data(), 4);
                // Exact equality is meant. The float nearest to 0.1 differs from the double 0.1,
                // so the expected side has to be narrowed as well.
                EXPECT_EQ(f, static_cast<float>(r.value));
            } else {
                double x;
                ASSERT_EQ(d.length, 8);
                std::memcpy(&x, d.bytes.data(), 8);
                EXPECT_EQ(x, r.value);
            }
        }
    }

    // One conversion into SQL_NUMERIC_STRUCT. A null text marks a row where no structure is
    // expected.
    struct NumericRow {
        const char *name;
        Make make;
        int precision, scale; // of the IRD record
        const char *text;     // the structure's value
        SQLRETURN rc;
        const char *state;
    };
    void run_numeric_rows() {
        // The record's scale shapes integers and doubles: 42 at scale 2 gives 42.00, and 1.5 at
        // scale 0 gives 2 with 01S07, rounded where an integer target would truncate. 12345 needs
        // five digits and fails at precision 4. Text and numeric sources keep their own digits, so
        // -1234.56 survives a record of precision 1 and scale 0.
        const NumericRow rows[] = {
            {"integer", integer(-42), 10, 0, "-42", OK, ""},
            {"integer at a scale", integer(42), 10, 2, "42.00", OK, ""},
            {"integer past the precision", integer(12345), 4, 0, nullptr, ERR, "22003"},
            {"text is exact", text("123.456"), 0, 0, "123.456", OK, ""},
            {"text of 38 digits", text("12345678901234567890123456789012345678"), 0, 0,
             "12345678901234567890123456789012345678", OK, ""},
            {"text that is not a number", text("12abc"), 0, 0, nullptr, ERR, "22018"},
            {"double rounded at the scale", dbl(1.5), 15, 0, "2", INFO, "01S07"},
            {"double kept", dbl(0.25), 15, 2, "0.25", OK, ""},
            {"NaN", dbl(NAN), 15, 0, nullptr, ERR, "22003"},
            {"numeric keeps its own scale", numeric("-1234.56", 6, 2), 1, 0, "-1234.56", OK, ""},
            {"bigint", bigint(INT64_MIN), 0, 0, "-9223372036854775808", OK, ""},
            {"multi-field interval", year_to_month(), 0, 0, nullptr, ERR, "07006"},
        };
        for (const NumericRow &r : rows) {
            SCOPED_TRACE(r.name);
            r.make(*this);
            // Must follow make, because numeric_column stores its own precision and scale in the
            // same record. Setting them for every row also keeps the previous row's from
            // lingering.
            record()->precision = static_cast<SQLSMALLINT>(r.precision);
            record()->scale = static_cast<SQLSMALLINT>(r.scale);
            Delivered d = get(SQL_C_NUMERIC, 0);
            EXPECT_EQ(d.rc, r.rc);
            EXPECT_EQ(d.state, r.state);
            if (!r.text) continue;
            // One byte each for precision, scale and sign, then 16 bytes of value.
            ASSERT_EQ(d.length, 19);
            SQL_NUMERIC_STRUCT n;
            std::string written = d.bytes;
            written.resize(sizeof n, static_cast<char>(SENTINEL));
            std::memcpy(&n, written.data(), sizeof n);
            char buf[64];
            // The buffer has ample room for 38 digits with a sign and a point. Comparing as text
            // checks the scale too, since 42 and 42.00 differ.
            ASSERT_GE(numeric_to_string(&n, buf, sizeof buf), 0);
            EXPECT_STREQ(buf, r.text);
        }
    }
};

TEST_F(NumberTargets, IntegersAndBitAtTheirEdges) { run_integer_rows(); }
TEST_F(NumberTargets, FloatAndDouble) { run_floating_rows(); }
TEST_F(NumberTargets, NumericStructure) { run_numeric_rows(); }

// Applications may run under a locale whose decimal point is a comma; no
// number is written or read by its rules.
TEST_F(NumberTargets, SameUnderADecimalCommaLocale) {
    WITH_DECIMAL_COMMA_LOCALE(locale);
    run_integer_rows();
    run_floating_rows();
    run_numeric_rows();
    // The tables cover reading text under this locale. These last deliveries cover writing it,
    // where the point must stay a point in both narrow and wide targets.
    double_column(1234.5);
    EXPECT_EQ(get(SQL_C_CHAR, 16).bytes, z("1234.5"));
    numeric_column("-0.25", 3, 2);
    EXPECT_EQ(get(SQL_C_WCHAR, 16).bytes, wz(u"-0.25"));
}

// Calls extract_data directly because get() passes one address for both the indicator and the
// length. The indicator starts as SQL_NULL_DATA, so finding 0 afterwards proves that it was
// written.
TEST_F(NumberTargets, SeparateIndicatorSaysPresent) {
    int_column(7);
    SQLLEN indicator = SQL_NULL_DATA, length = LENGTH_SENTINEL;
    int32_t out = 0;
    ASSERT_EQ(extract_data(s(), 1, SQL_C_SLONG, 0, &out, 0, &indicator, &length, 1), SQL_SUCCESS);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(indicator, 0);
    EXPECT_EQ(length, 4);
}

} // namespace
