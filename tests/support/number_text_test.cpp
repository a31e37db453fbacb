// Numbers as text: the double writer round-trips in both styles, the strict
// reader takes whole literals only and converts them exactly to each number
// kind with range and fraction answers, and neither follows a decimal-comma
// C locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/decimal_comma_locale.h"
#include "support/number_text.h"
#include "support/numeric.h"

namespace {

std::string numeric_text(const SQL_NUMERIC_STRUCT &n) {
    char buf[96];
    EXPECT_GE(numeric_to_string(&n, buf, sizeof buf), 0);
    return buf;
}

// The shortest style is positional from decimal exponent -5 to 20; the
// widest texts (a sign, 17 digits, the edges of that range, the smallest
// normal double) take DOUBLE_TEXT_WIDTH characters at most.
TEST(NumberText, DoublesInBothStyles) {
    struct Row {
        double d;
        const char *shortest;
        const char *positional;
    } rows[] = {
        {0.1, "0.1", "0.1"},
        {350000000, "350000000", "350000000"},
        {0.00001, "0.00001", "0.00001"},
        {1e-6, "1e-06", "0.000001"},
        {1e-7, "1e-07", "0.0000001"},
        {1e20, "100000000000000000000", "100000000000000000000"},
        {1e21, "1e+21", "1000000000000000000000"},
        {-2.5, "-2.5", "-2.5"},
        {100, "100", "100"},
        {-0.0, "-0", "-0"},
        {123456789012345678.0, "123456789012345680", "123456789012345680"},
        {1152921504606846976.0, "1152921504606847000", "1152921504606846976"}, // 2^60: shortest digits, zeros after
        {-1.0 / 30000000, "-3.3333333333333334e-08", nullptr},
        {-1.2345678901234567e-5, "-0.000012345678901234568", "-0.000012345678901234568"},
        {-1.2345678901234567e20, "-123456789012345670000", "-123456789012345667584"},
        {-2.2250738585072014e-308, "-2.2250738585072014e-308", nullptr},
        {1.5e300, "1.5e+300", nullptr},
        {NAN, "NaN", "NaN"},
        {-INFINITY, "-Inf", "-Inf"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(double_to_text(r.d), r.shortest);
        EXPECT_LE(double_to_text(r.d).size(), size_t(DOUBLE_TEXT_WIDTH)) << r.shortest;
        if (r.positional) {
            EXPECT_EQ(double_to_text(r.d, NumberStyle::positional), r.positional);
        }
    }
    // The widest positional text fits the size the header promises.
    char wide[DOUBLE_POSITIONAL_SIZE];
    EXPECT_GT(format_double(-5e-324, wide, sizeof wide, NumberStyle::positional), 320);
    EXPECT_GT(format_double(-1.7976931348623157e308, wide, sizeof wide, NumberStyle::positional), 300);
    char narrow[DOUBLE_SHORTEST_SIZE];
    EXPECT_EQ(format_double(-2.2250738585072014e-308, narrow, sizeof narrow), 24);
    EXPECT_EQ(format_double(-1.2345678901234567e-5, narrow, sizeof narrow), 24);
}

TEST(NumberText, WriterAnswersMinusOneWhenTheTextDoesNotFit) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(format_double(12.25, buf, 6), 5); // "12.25" and its NUL
    EXPECT_STREQ(buf, "12.25");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(format_double(12.25, buf, 5), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf[1], 'x'); // nothing past the first byte
    EXPECT_EQ(format_double(1.0, nullptr, 0), -1);
}

// The shortest style against to_chars' own shortest digits: the same
// significant digits, in exponent form exactly where to_chars' decimal
// exponent is outside -5 to 20 (the digits read back in place is the next
// test's). The positional style is to_chars' fixed form, character for
// character. Short decimals (whole numbers, amounts, quarters, neighbours of
// the form boundaries and of the powers of ten) go through their own quick
// path, so they are what this checks most.
TEST(NumberText, WritersKeepTheShortestDigitsOfToChars) {
    auto general = [](double d, std::chars_format format) {
        char text[DOUBLE_POSITIONAL_SIZE];
        auto r = std::to_chars(text, text + sizeof text, d, format);
        return std::string(text, r.ptr);
    };
    // Significant digits of a text: no sign, point, exponent or outer zeros.
    auto significant = [](const std::string &text) {
        std::string digits;
        for (char c : text.substr(0, text.find('e')))
            if (c >= '0' && c <= '9') digits += c;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        digits.erase(digits.find_last_not_of('0') + 1);
        return digits;
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.001,
                                  0.0001,
                                  0.00012,
                                  0.00123,
                                  10000,
                                  100000,
                                  123456,
                                  1e15,
                                  1125899906842623.0,
                                  1125899906842624.0,
                                  1125899906842625.0,
                                  0.1,
                                  0.7,
                                  2.675,
                                  1e-15,
                                  1.5e-15,
                                  4503599627370495.5,
                                  9007199254740993.0,
                                  0.00001,
                                  0.000015,
                                  9.999999999999999e-6,
                                  1e21,
                                  9.999999999999999e20};
    std::mt19937_64 random(20261219);
    for (int i = 0; i < 200000; ++i) {
        const double sign = (random() & 1) ? -1.0 : 1.0;
        const int digits = int(random() % 8); // fraction digits
        const double scale = std::pow(10.0, digits);
        const uint64_t whole = random() % (uint64_t(1) << (1 + random() % 52));
        values.push_back(sign * double(whole) / scale);
        values.push_back(sign * double(whole) / 4.0);
        values.push_back(sign * std::pow(10.0, double(int(random() % 50) - 25)));
        values.push_back(std::nextafter(values.back(), 0.0));
    }
    for (double d : values) {
        const std::string text = double_to_text(d), scientific = general(d, std::chars_format::scientific);
        const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
        ASSERT_EQ(significant(text), significant(scientific)) << text;
        ASSERT_EQ(text.find('e') == std::string::npos, d == 0 || (exponent >= -5 && exponent <= 20)) << text;
        ASSERT_LE(text.size(), size_t(DOUBLE_TEXT_WIDTH)) << text;
        ASSERT_EQ(double_to_text(d, NumberStyle::positional), general(d, std::chars_format::fixed))
            << std::hexfloat << d;
    }
}

// A REAL's text has a float's own digits and fits a REAL's display size:
// where nine digits, a sign and an exponent do not fit, eight are kept.
TEST(NumberText, FloatsFitARealsDisplaySize) {
    struct Row {
        float f;
        const char *text;
    } rows[] = {
        {0.1f, "0.1"},
        {350000000.0f, "350000000"},
        {16777216.0f, "16777216"},
        {1e-6f, "1e-06"},
        {0.00001f, "0.00001"},
        {1e13f, "10000000000000"},
        {-1e13f, "-1e+13"},
        {1e20f, "1e+20"},
        {FLT_MAX, "3.4028235e+38"},
        {-FLT_MIN, "-1.1754944e-38"},
        {-0.0f, "-0"},
        {1.0f / 3, "0.33333334"},
    };
    for (const Row &r : rows) {
        char text[32];
        EXPECT_EQ(format_float(r.f, text, sizeof text), int(std::strlen(r.text))) << r.text;
        EXPECT_STREQ(text, r.text);
    }
    std::mt19937 random(20261220);
    int eight_digit_texts = 0;
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = uint32_t(random());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) continue;
        char text[32];
        const int n = format_float(f, text, sizeof text);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, REAL_TEXT_WIDTH) << text;
        double back = 0;
        ASSERT_EQ(text_to_double(text, size_t(n), &back), NUMBER_TEXT_OK) << text;
        if (float(back) == f) continue;
        // Rounded to eight digits: the float next to it, never further.
        ++eight_digit_texts;
        ASSERT_TRUE(float(back) == std::nextafter(f, INFINITY) || float(back) == std::nextafter(f, -INFINITY)) << text;
        ASSERT_LT(f, 0) << text;
    }
    EXPECT_GT(eight_digit_texts, 0);
}

TEST(NumberText, FixedDecimalsAsTheCLocalePrintsThem) {
    struct Row {
        double d;
        int digits;
        const char *text;
    } rows[] = {
        {2.0000001, 6, "2.000000"},
        {-0.0000001, 6, "-0.000000"},
        {1.5, 6, "1.500000"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {0.125, 2, "0.12"},
        {-12.345, 1, "-12.3"},
    };
    for (const Row &r : rows) {
        char text[64];
        EXPECT_EQ(format_double_fixed(r.d, r.digits, text, sizeof text), int(std::strlen(r.text))) << r.text;
        EXPECT_STREQ(text, r.text);
    }
    char wide[DOUBLE_POSITIONAL_SIZE + 6];
    EXPECT_EQ(format_double_fixed(-DBL_MAX, 6, wide, sizeof wide), 1 + 309 + 7);
    char narrow[4];
    EXPECT_EQ(format_double_fixed(12.5, 1, narrow, sizeof narrow), -1);
    EXPECT_STREQ(narrow, "");
}

TEST(NumberText, LeadingIntegersAsAtoiAndStrtollReadThem) {
    struct Row {
        const char *text;
        int radix;
        int64_t value;
        size_t used;
    } rows[] = {
        {"42", 10, 42, 2},
        {" \t42abc", 10, 42, 4},
        {"-17 days", 10, -17, 3},
        {"+5", 10, 5, 2},
        {"x1", 10, 0, 0},
        {"", 10, 0, 0},
        {"-", 10, 0, 0},
        {"1.5", 10, 1, 1},
        {"9223372036854775807", 10, INT64_MAX, 19},
        {"-9223372036854775808", 10, INT64_MIN, 20},
        {"99999999999999999999", 10, INT64_MAX, 20},
        {"-99999999999999999999", 10, INT64_MIN, 21},
        {"ff", 16, 255, 2},
        {"0xFFFF", 16, 65535, 6},
        {"777", 8, 511, 3},
        {"789", 8, 7, 1},
        {"0x1F", 0, 31, 4},
        {"017", 0, 15, 3},
        {"0", 0, 0, 1},
        {"0x", 0, 0, 1},
        {"12", 0, 12, 2},
    };
    for (const Row &r : rows) {
        int64_t n = -77;
        EXPECT_EQ(leading_integer(r.text, std::strlen(r.text), r.radix, &n), r.used) << r.text;
        EXPECT_EQ(n, r.value) << r.text;
        EXPECT_EQ(leading_integer(r.text, r.radix), r.value) << r.text;
    }
    int64_t n = 0;
    EXPECT_EQ(leading_integer("123", 2, 10, &n), 2u);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(leading_integer(nullptr), 0);
}

// Every double written in either style reads back as the same double.
TEST(NumberText, WrittenDoublesReadBackBitForBit) {
    std::mt19937_64 random(20261218);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        for (NumberStyle style : {NumberStyle::shortest, NumberStyle::positional}) {
            std::string text = double_to_text(d, style);
            double back = 0;
            ASSERT_EQ(text_to_double(text.data(), text.size(), &back), NUMBER_TEXT_OK) << text;
            ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
        }
    }
}

// Short plain decimals, as services send them, read to the same bits and
// answers as the full reader gives: every digit count up to 17 (around the
// 15 that an exact double holds), every point position, both signs.
TEST(NumberText, PlainDecimalsReadAsTheFullReaderReadsThem) {
    std::mt19937_64 random(20261219);
    for (int i = 0; i < 50000; ++i) {
        int digits = 1 + int(random() % 17);
        std::string text = random() % 2 ? "-" : "";
        for (int k = 0; k < digits; ++k) text += char('0' + random() % 10);
        int point = int(random() % (digits + 1));
        if (point > 0 && point < digits) text.insert(text.size() - size_t(digits - point), ".");
        NumberText read;
        ASSERT_EQ(read_number_text(text.data(), text.size(), &read), NUMBER_TEXT_OK) << text;
        double want = 0, d = -77;
        int64_t want_i = 0, n = -77;
        ASSERT_EQ(text_to_double(text.data(), text.size(), &d), number_text_to_double(read, &want)) << text;
        ASSERT_EQ(std::memcmp(&d, &want, sizeof d), 0) << text;
        int answer = number_text_to_int64(read, &want_i);
        ASSERT_EQ(text_to_int64(text.data(), text.size(), &n), answer) << text;
        if (answer >= 0) {
            ASSERT_EQ(n, want_i) << text;
        }
    }
}

constexpr int OK = NUMBER_TEXT_OK, FRAC = NUMBER_TEXT_FRACTION, BAD = NUMBER_TEXT_NOT_A_NUMBER,
              RANGE = NUMBER_TEXT_OUT_OF_RANGE;

// Texts that are not one whole numeric literal fail every reader alike (a
// control byte before a digit among them).
TEST(NumberText, OnlyWholeLiteralsAreNumbers) {
    const char *not_numbers[] = {"",    "   ", ".",   "+",   "-",     "1e",  "e5",   "1e+", "1 2",      "12abc", "0x10",
                                 "inf", "nan", "1,5", "--1", "1.2.3", "+-1", "1e5x", "1..", "\x01\x31", "١"};
    for (const char *t : not_numbers) {
        NumberText n;
        int64_t i;
        double d;
        SQL_NUMERIC_STRUCT num;
        EXPECT_EQ(read_number_text(t, std::strlen(t), &n), BAD) << t;
        EXPECT_EQ(text_to_int64(t, std::strlen(t), &i), BAD) << t;
        EXPECT_EQ(text_to_double(t, std::strlen(t), &d), BAD) << t;
        EXPECT_EQ(text_to_exact_numeric(t, std::strlen(t), &num), BAD) << t;
    }
    EXPECT_EQ(read_number_text(nullptr, 3, nullptr), BAD);
}

TEST(NumberText, LiteralsConvertToEachKind) {
    struct Row {
        const char *text;
        int int_answer;
        int64_t int_value;
        int double_answer;
        double double_value;
        int numeric_answer;
        const char *numeric;
    } rows[] = {
        {"12", OK, 12, OK, 12, OK, "12"},
        {" \t-12.5\n ", FRAC, -12, OK, -12.5, OK, "-12.5"},
        {"+7", OK, 7, OK, 7, OK, "7"},
        {"5000000000", OK, 5000000000, OK, 5e9, OK, "5000000000"},
        {"9223372036854775807", OK, INT64_MAX, OK, 9223372036854775807.0, OK, "9223372036854775807"},
        {"9223372036854775808", RANGE, 0, OK, 9223372036854775808.0, OK, "9223372036854775808"},
        {"-9223372036854775808", OK, INT64_MIN, OK, -9223372036854775808.0, OK, "-9223372036854775808"},
        {"-9223372036854775809", RANGE, 0, OK, -9223372036854775808.0, OK, "-9223372036854775809"},
        {"1e3", OK, 1000, OK, 1000, OK, "1000"},
        {"1.5E+2", OK, 150, OK, 150, OK, "150"},
        {"1.50", FRAC, 1, OK, 1.5, OK, "1.50"},
        {"1.5e-3", FRAC, 0, OK, 0.0015, OK, "0.0015"},
        {".5", FRAC, 0, OK, 0.5, OK, "0.5"},
        {"-.5", FRAC, 0, OK, -0.5, OK, "-0.5"},
        {"1.", OK, 1, OK, 1, OK, "1"},
        {"-0.0", OK, 0, OK, -0.0, OK, "0.0"},
        {"0.000", OK, 0, OK, 0, OK, "0.000"},
        {"000000000000000000000000000000000000000000012", OK, 12, OK, 12, OK, "12"},
        {"12.000000000000000000000000000000000000000000", OK, 12, OK, 12, OK,
         "12.000000000000000000000000000000000000"},
        {"1e400", RANGE, 0, RANGE, 0, RANGE, nullptr},
        {"-1e400", RANGE, 0, RANGE, 0, RANGE, nullptr},
        {"1e-400", FRAC, 0, OK, 0, FRAC, "0.00000000000000000000000000000000000000"},
        {"1234567890123456789012345678901234567890", RANGE, 0, OK, 1.2345678901234568e39, RANGE, nullptr},
        // 41 fraction digits: rounded at 38 digits.
        {"0.12345678901234567890123456789012345678951", FRAC, 0, OK, 0.12345678901234568, FRAC,
         "0.12345678901234567890123456789012345679"},
        // 38 nines and a half round into a 39th digit.
        {"99999999999999999999999999999999999999.5", RANGE, 0, OK, 1e38, RANGE, nullptr},
        {"9999999999999999999999999999999999999.95", RANGE, 0, OK, 1e37, FRAC,
         "10000000000000000000000000000000000000"},
        // More than 40 significant digits: the dropped digit is not zero.
        {"1.00000000000000000000000000000000000000001", FRAC, 1, OK, 1, FRAC,
         "1.0000000000000000000000000000000000000"},
    };
    for (const Row &r : rows) {
        size_t len = std::strlen(r.text);
        int64_t i = -77;
        EXPECT_EQ(text_to_int64(r.text, len, &i), r.int_answer) << r.text;
        if (r.int_answer >= 0) {
            EXPECT_EQ(i, r.int_value) << r.text;
        }
        double d = -77;
        EXPECT_EQ(text_to_double(r.text, len, &d), r.double_answer) << r.text;
        if (r.double_answer >= 0) {
            EXPECT_EQ(d, r.double_value) << r.text;
            EXPECT_EQ(std::signbit(d), std::signbit(r.double_value)) << r.text;
        }
        SQL_NUMERIC_STRUCT num;
        EXPECT_EQ(text_to_exact_numeric(r.text, len, &num), r.numeric_answer) << r.text;
        if (r.numeric) {
            EXPECT_EQ(numeric_text(num), r.numeric) << r.text;
            EXPECT_GE(num.precision, num.scale) << r.text;
            EXPECT_LE(num.precision, NUMERIC_MAX_DIGITS) << r.text;
        }
    }
}

TEST(NumberText, UnsignedSixtyFourBits) {
    struct Row {
        const char *text;
        int answer;
        uint64_t value;
    } rows[] = {
        {"18446744073709551615", OK, UINT64_MAX},
        {"18446744073709551616", RANGE, 0},
        {"1.8446744073709551615e19", OK, UINT64_MAX},
        {"-1", RANGE, 0},
        {"-0", OK, 0},
        {"-0.5", FRAC, 0},
        {"99999999999999999999999", RANGE, 0},
    };
    for (const Row &r : rows) {
        uint64_t u = 77;
        NumberText number;
        int rc = read_number_text(r.text, std::strlen(r.text), &number);
        if (rc == NUMBER_TEXT_OK) rc = number_text_to_uint64(number, &u);
        EXPECT_EQ(rc, r.answer) << r.text;
        if (r.answer >= 0) {
            EXPECT_EQ(u, r.value) << r.text;
        }
    }
}

// Counted text is read only to its length; a NUL inside the count ends it.
TEST(NumberText, CountedTextStopsAtItsLength) {
    int64_t i = 0;
    EXPECT_EQ(text_to_int64("123456", 3, &i), OK);
    EXPECT_EQ(i, 123);
    EXPECT_EQ(text_to_int64("12\0"
                            "ab",
                            5, &i),
              OK);
    EXPECT_EQ(i, 12);
    char unterminated[2] = {'4', '2'};
    EXPECT_EQ(text_to_int64(unterminated, sizeof unterminated, &i), OK);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(text_to_int64("12", 0, &i), BAD);
}

TEST(NumberText, DecimalCommaLocaleChangesNothing) {
    WITH_DECIMAL_COMMA_LOCALE(locale);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the C library does follow the locale

    EXPECT_EQ(double_to_text(1.5), "1.5");
    EXPECT_EQ(double_to_text(1e-7, NumberStyle::positional), "0.0000001");
    EXPECT_EQ(double_to_text(0.00001), "0.00001");
    char text[32];
    format_float(0.5f, text, sizeof text);
    EXPECT_STREQ(text, "0.5");
    format_double_fixed(2.25, 6, text, sizeof text);
    EXPECT_STREQ(text, "2.250000");
    double d = 0;
    EXPECT_EQ(text_to_double("1.5", 3, &d), OK);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(text_to_double("1,5", 3, &d), BAD);
    SQL_NUMERIC_STRUCT n;
    EXPECT_EQ(text_to_exact_numeric("-12.75", 6, &n), OK);
    EXPECT_EQ(numeric_text(n), "-12.75");

    // The numeric operations built on them keep the point as well.
    EXPECT_EQ(double_to_numeric(0.25, &n, 10, 3), NUMERIC_OK);
    EXPECT_EQ(numeric_text(n), "0.250");
    EXPECT_EQ(numeric_to_double(&n), 0.25);
}

} // namespace
