// Arithmetic and concatenation: a table of expressions over typed columns
// with the kind and text of each answer or the SQLSTATE it raises, and date
// stepping checked against Python's datetime.
#include <cmath>

#include "common/python_oracle.h"
#include "evaluate/eval_fixture.h"

namespace {

struct Arithmetic : EvalFixture {
    std::string result(const std::string &expression) { return typed_result(expression); }
};

constexpr const char *INTEGER = "1 ", *DOUBLE = "2 ", *CHAR = "3 ", *DATE = "7 ", *TIMESTAMP = "9 ", *NUMERIC = "10 ",
                     *BIGINT = "12 ", *DAYS = "14 ", *MONTHS = "13 ";
std::string k(const char *kind, const char *text) { return std::string(kind) + text; }

TEST_F(Arithmetic, TableOfExpressions) {
    columns({"i", "hi", "lo", "b", "d", "n", "g", "gmax", "s", "dt", "tm", "ts", "iv", "mo", "ni", "nd", "nt"});
    set("i", integer(7));
    set("hi", integer(2147483647));
    set("lo", integer(-2147483647 - 1));
    set("b", bit(1));
    set("d", dbl(2.5));
    set("n", numeric("1.25", 2));
    set("g", bigint(10));
    set("gmax", bigint(INT64_MAX));
    set("s", text("ab"));
    set("dt", date(2024, 2, 28));
    set("tm", time_of_day(23, 59, 0));
    set("ts", timestamp(2024, 12, 31, 12, 0, 0));
    set("iv", days(2));
    set("mo", months(13));
    set("ni", null_of(VT_INTEGER));
    set("nd", null_of(VT_DATE));
    set("nt", null_of(VT_CHAR));
    struct tm now;
    time_t t = static_cast<time_t>(s->start_time);
    localtime_r(&t, &now);
    struct Case {
        const char *expression;
        std::string expected;
    } cases[] = {
        {"7 / 2", k(INTEGER, "3")},
        {"-7 / 2", k(INTEGER, "-3")},
        {"i / 0", "22012"},
        {"ni / 0", k(INTEGER, "NULL")},
        {"d / 0", "22012"},
        {"n / 0", "22012"},
        {"g / 0", "22012"},
        {"hi + 1", "22003"},
        {"lo - 1", "22003"},
        {"hi * 2", "22003"},
        {"-lo", "22003"},
        {"lo / -1", "22003"},
        {"gmax + 1", "22003"},
        {"hi + g", k(BIGINT, "2147483657")},
        {"1 + 2.5", k(DOUBLE, "3.5")},
        {"i * d", k(DOUBLE, "17.5")},
        {"d - i", k(DOUBLE, "-4.5")},
        {"d * d", k(DOUBLE, "6.25")},
        {"b + b", k(INTEGER, "2")},
        {"b * d", k(DOUBLE, "2.5")},
        {"i + n", k(NUMERIC, "8.25")},
        {"n * n", k(NUMERIC, "1.5625")},
        {"g - i", k(BIGINT, "3")},
        {"-g", k(BIGINT, "-10")},
        {"-n", k(NUMERIC, "-1.25")},
        {"-d", k(DOUBLE, "-2.5")},
        // Text makes "+" a concatenation; "||" renders any operand as text.
        {"'ab' + 1", k(CHAR, "ab1")},
        {"'ab' || 1", k(CHAR, "ab1")},
        {"1 || 'ab'", k(CHAR, "1ab")},
        {"s || d", k(CHAR, "ab2.5")},
        {"s & s", k(CHAR, "abab")},
        {"s || nt", k(CHAR, "NULL")},
        {"nt + 1", k(CHAR, "NULL")},
        {"dt || ''", k(CHAR, "2024-02-28")},
        {"'ab' - 1", "HY000"},
        {"s * 2", "HY000"},
        {"-s", "HY000"},
        // Datetimes step by days (DATE, TIMESTAMP) or seconds (TIME).
        {"dt + 1.5", k(TIMESTAMP, "2024-02-29 12:00:00")},
        {"dt + 2", k(TIMESTAMP, "2024-03-01 00:00:00")},
        {"1 + dt", k(TIMESTAMP, "2024-02-29 00:00:00")},
        {"3 - dt", k(TIMESTAMP, "2024-02-25 00:00:00")},
        {"dt - n", k(TIMESTAMP, "2024-02-26 18:00:00")},
        {"dt + g", k(TIMESTAMP, "2024-03-09 00:00:00")},
        {"ts + 0.5", k(TIMESTAMP, "2025-01-01 00:00:00")},
        {"tm + 90", k(TIMESTAMP, "")},
        {"nd + 1", k(TIMESTAMP, "NULL")},
        {"dt + 1e300", "22008"},
        {"dt - 4000000", "22008"},
        {"dt + dt", "HY000"},
        {"dt * 2", "HY000"},
        // Intervals.
        {"iv + iv", k(DAYS, "4 00:00:00")}, // DAY + DAY is DAY TO SECOND
        {"iv - iv", k(DAYS, "0 00:00:00")},
        {"iv * 3", k(DAYS, "6")},
        {"2 * iv", k(DAYS, "4")},
        {"iv / 2", k(DAYS, "1")},
        {"-iv", k(DAYS, "-2")},
        {"dt + iv", k(DATE, "2024-03-01")},
        {"dt - iv", k(DATE, "2024-02-26")},
        {"iv + dt", k(TIMESTAMP, "2024-03-01 00:00:00")},
        {"dt + mo", k(DATE, "2025-03-28")},
        {"ts - mo", k(TIMESTAMP, "2023-11-30 12:00:00")},
        {"mo + mo", k(MONTHS, "26")},
        {"i + iv", k(DAYS, "9")}, // the integer counts days
        {"iv + mo", "HY000"},
    };
    for (const Case &c : cases) {
        std::string expected = c.expected;
        if (std::string(c.expression) == "tm + 90") {
            // 23:59 on the statement's date plus 90 seconds is the next day.
            char shifted[64];
            struct tm next = now;
            next.tm_mday += 1;
            next.tm_hour = 0;
            next.tm_min = 0;
            next.tm_sec = 30;
            mktime(&next);
            std::snprintf(shifted, sizeof shifted, "%04d-%02d-%02d 00:00:30", next.tm_year + 1900, next.tm_mon + 1,
                          next.tm_mday);
            expected = k(TIMESTAMP, shifted);
        }
        EXPECT_EQ(result(c.expression), expected) << c.expression;
    }
}

TEST_F(Arithmetic, DateSteppingAgreesWithPythonDatetime) {
    columns({"ts", "x"});
    auto lines = python_oracle("date_step_oracle.py");
    ASSERT_GT(lines.size(), 300u);
    ParseNode *plus = expression("ts + x");
    for (const std::string &line : lines) {
        auto w = split_words(line);
        ASSERT_EQ(w.size(), 13u) << line;
        auto n = [&](int i) { return std::stoi(w[i]); };
        set("ts", timestamp(n(0), n(1), n(2), n(3), n(4), n(5)));
        set("x", dbl(std::stoi(w[6]) / 8.0));
        Value *v = eval(plus);
        ASSERT_NE(v, nullptr) << line << ": " << message();
        const TIMESTAMP_STRUCT &r = v->data.timestamp;
        EXPECT_EQ(v->type, VT_TIMESTAMP);
        EXPECT_EQ((std::vector<int>{r.year, r.month, r.day, r.hour, r.minute, r.second}),
                  (std::vector<int>{n(7), n(8), n(9), n(10), n(11), n(12)}))
            << line;
        EXPECT_EQ(r.fraction, 0u) << line;
    }
}

} // namespace
