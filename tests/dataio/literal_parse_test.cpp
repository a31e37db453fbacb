// The literal grammar and the datetime text parsers: date validity for
// 1900-2100 against Python's datetime, time bounds, the timestamp fallbacks
// under an injected clock, interval texts, diagnostics, over-long input,
// the caller's text left unchanged, and parses running at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/fixed_clock.h"
#include "common/python_oracle.h"
#include "dataio/literal_parse.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/calendar.h"
#include "support/diag.h"
#include "support/memory.h"

namespace {

// A statement with just what the parsers use: memory and a diagnostic area.
struct Statement {
    // The diagnostic area is created from this handle, so the handle is made first and released
    // last.
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    StmtHandle stmt{};
    Statement() {
        stmt.node_type = NODE_STMT;
        stmt.memory = memory;
        // Parsers post their errors here, so it must exist before the first parse.
        stmt.diag = CreateErrorHeader(memory, nullptr);
    }
    ~Statement() {
        // Has to come before the release of the memory it was created from.
        FreeErrorHeader(stmt.diag);
        qv_mem_release_handle(memory);
    }
    // SQLSTATE of the last posting ("" for none), then clears the area.
    std::string take_state() {
        std::string state;
        if (const DiagRecord *r = GetDiagRecord(stmt.diag, 1)) state = r->sqlstate;
        // Clearing lets the next case see only its own posting. It also means that an empty state
        // after a success proves that the parse posted nothing.
        SetupErrorHeader(stmt.diag, 0);
        return state;
    }
    // Leaves the area as it is, unlike `take_state`, which must not be called first if the message
    // is wanted.
    std::string message() {
        const DiagRecord *r = GetDiagRecord(stmt.diag, 1);
        return r ? r->message : "";
    }
};

TEST(ParseDate, ValidityFrom1900To2100AgreesWithPython) {
    auto lines = python_oracle("calendar_oracle.py");
    // The range needs 201 * 12 = 2412 month lines. A missing or broken oracle run stops here
    // instead of passing with nothing checked.
    ASSERT_GT(lines.size(), 2400u) << "the oracle did not run";
    Statement s;
    int months = 0;
    for (const std::string &line : lines) {
        auto w = split_words(line);
        // Only the "M" lines are used: year, month and the last day of that month.
        if (w[0] != "M") continue;
        int y = std::stoi(w[1]), m = std::stoi(w[2]), last = std::stoi(w[3]);
        // Takes both sides of each possible month end, and 0 and 32, which no month has. For
        // February 2023 the oracle's last day is 28, so 1 and 28 must parse and the other five
        // must fail.
        for (int d : {0, 1, 28, 29, 30, 31, 32}) {
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
            DATE_STRUCT out{};
            int rc = parse_date_value(&s.stmt, text, &out);
            bool valid = d >= 1 && d <= last;
            ASSERT_EQ(rc, valid ? 0 : -1) << text;
            EXPECT_EQ(s.take_state(), valid ? "" : "22007") << text;
            if (valid) {
                EXPECT_EQ(out.year, y);
                EXPECT_EQ(out.month, m);
                EXPECT_EQ(out.day, d);
            }
        }
        ++months;
    }
    // Both end years count, which makes 201, and a month lost from the oracle's output would show
    // here.
    EXPECT_EQ(months, 201 * 12);
}

// Slashes, leading spaces and one-digit parts are accepted, and the letter in a braced literal
// must be lower case. A timestamp literal may stand for a date. 1900 is no leap year, being
// divisible by 100 but not by 400, while 2000 is one.
TEST(ParseDate, FormsAndRefusals) {
    Statement s;
    struct Case {
        const char *text;
        bool ok;
    };
    const Case cases[] = {
        {"2024-02-29", true},
        {"2023-02-29", false},
        {"1900-02-29", false},
        {"2000-02-29", true},
        {"2024/02/29", true},
        {"  2024-01-02", true},
        {"{d '2024-01-02'}", true},
        {"{D '2024-01-02'}", false},
        {"2024-13-01", false},
        {"2024-00-10", false},
        {"2024-1-2", true},
        {"2024-01", false},
        {"99999-01-01", false},
        {"2024-01-02x", false},
        {"{ts '2024-01-02 10:00:00'}", true},
        {"", false},
    };
    for (const Case &c : cases) {
        DATE_STRUCT out{};
        EXPECT_EQ(parse_date_value(&s.stmt, c.text, &out), c.ok ? 0 : -1) << c.text;
        std::string state = s.take_state();
        EXPECT_EQ(state, c.ok ? "" : "22007") << c.text;
    }
}

// The accepted limits are wider than a clock's: hour 24 and second 62 pass, while hour 25, minute
// 60 and second 63 are refused.
TEST(ParseTime, BoundsAsGiven) {
    Statement s;
    struct Case {
        const char *text;
        bool ok;
    };
    const Case cases[] = {
        {"24:00:00", true},  {"23:60:00", false},       {"23:59:62", true}, {"23:59:63", false},
        {"25:00:00", false}, {"00:00:00", true},        {"10:20", false},   {"{t '01:02:03'}", true},
        {"1:2:3", true},     {"{T '01:02:03'}", false},
    };
    for (const Case &c : cases) {
        TIME_STRUCT out{};
        EXPECT_EQ(parse_time_value(&s.stmt, c.text, &out), c.ok ? 0 : -1) << c.text;
        EXPECT_EQ(s.take_state(), c.ok ? "" : "22007") << c.text;
    }
    TIME_STRUCT out{};
    ASSERT_EQ(parse_time_value(&s.stmt, "\t1:2:3", &out), 0);
    EXPECT_EQ(out.hour, 1);
    EXPECT_EQ(out.minute, 2);
    EXPECT_EQ(out.second, 3);
}

TEST(ParseTimestamp, FallbacksToDateAndToTimeToday) {
    // A text with only a time takes today's date, so the clock is fixed to make "10:20:30" come
    // out as 2031-07-15 on whatever day the test runs.
    set_calendar_clock(fixed_clock_2031_07_15);
    Statement s;
    struct Case {
        const char *text;
        bool ok;
        TIMESTAMP_STRUCT expect = {};
    };
    // Fractions are scaled to nanoseconds: ".5" becomes 500000000, and ".0123456789" becomes
    // 12345678 with its tenth digit dropped. Hour 24 is kept as 24 and does not move on to the
    // next day. An invalid date followed by a time fails outright and does not fall back to the
    // time alone.
    const Case cases[] = {
        {"2024-01-02 10:20:30", true, {2024, 1, 2, 10, 20, 30, 0}},
        {"2024-01-02   10:20:30.5", true, {2024, 1, 2, 10, 20, 30, 500000000}},
        {"2024-01-02 10:20:30.000000007", true, {2024, 1, 2, 10, 20, 30, 7}},
        {"2024-01-02 10:20:30.0123456789", true, {2024, 1, 2, 10, 20, 30, 12345678}},
        {"2024-01-02", true, {2024, 1, 2, 0, 0, 0, 0}},
        {"10:20:30", true, {2031, 7, 15, 10, 20, 30, 0}},
        {"{ts '2024-01-02 03:04:05'}", true, {2024, 1, 2, 3, 4, 5, 0}},
        {"{d '2024-02-29'}", true, {2024, 2, 29, 0, 0, 0, 0}},
        {"2023-02-29 10:00:00", false, {}},
        {"2024-01-02 24:00:00", true, {2024, 1, 2, 24, 0, 0, 0}},
        {"2024-01-02 10:60:00", false, {}},
        {"2024-01-02T10:20:30", false, {}},
        {"garbage", false, {}},
    };
    for (const Case &c : cases) {
        TIMESTAMP_STRUCT out{};
        int rc = parse_timestamp_value(&s.stmt, c.text, &out);
        EXPECT_EQ(rc, c.ok ? 0 : -1) << c.text;
        EXPECT_EQ(s.take_state(), c.ok ? "" : "22007") << c.text;
        if (!c.ok || rc != 0) continue;
        // The structure is six 2-byte fields and one 4-byte field with no padding between them, so
        // comparing raw bytes compares exactly the fields.
        EXPECT_EQ(std::memcmp(&out, &c.expect, sizeof out), 0)
            << c.text << " -> " << out.year << "-" << out.month << "-" << out.day << " " << out.hour << ":"
            << out.minute << ":" << out.second << "." << out.fraction;
    }
    // Takes the fixed clock out again, so that tests run later do not inherit its date.
    set_calendar_clock(nullptr);
}

// Texts that cannot be read as an interval give 22015, and readable ones that do not suit the
// requested code give HY000. Without a stated precision the leading field holds two digits, so
// "100" days is refused while '123' with DAY(3) passes. Seconds likewise take seven fraction
// digits only when SECOND(2,7) allows them.
TEST(ParseInterval, TextsCodesAndDiagnostics) {
    Statement s;
    struct Case {
        const char *text;
        int code;
        const char *state; // "" accepted
        int sign = 0;
        // Both interval kinds share these slots. "1-2" as year to month fills the first two, and
        // "10:20" as hour to minute leaves the day at 0 and fills the next two.
        unsigned fields[5] = {}; // year or day, month or hour, minute, second, fraction
    };
    const Case cases[] = {
        {"-5", SQL_IS_DAY, "", 1, {5}},
        {"5", SQL_IS_DAY, "", 0, {5}},
        {"1-2", SQL_IS_YEAR_TO_MONTH, "", 0, {1, 2}},
        {"1 02:03:04.5", SQL_IS_DAY_TO_SECOND, "", 0, {1, 2, 3, 4, 500000000}},
        {"1 SPACE 02:03:04", SQL_IS_DAY_TO_SECOND, "", 0, {1, 2, 3, 4, 0}},
        {"1 23", SQL_IS_DAY_TO_HOUR, "", 0, {1, 23}},
        {"10:20", SQL_IS_HOUR_TO_MINUTE, "", 0, {0, 10, 20}},
        {"10:20:30", SQL_IS_HOUR_TO_SECOND, "", 0, {0, 10, 20, 30}},
        {"7.25", SQL_IS_SECOND, "", 0, {0, 0, 0, 7, 250000000}},
        {".5", SQL_IS_SECOND, "", 0, {0, 0, 0, 0, 500000000}},
        {"24", SQL_IS_HOUR, "", 0, {0, 24}},
        {"100", SQL_IS_DAY, "HY000"},
        {"1 24", SQL_IS_DAY_TO_HOUR, "HY000"},
        {"10:20:30", SQL_IS_HOUR_TO_MINUTE, "HY000"},
        {"1-12", SQL_IS_YEAR_TO_MONTH, "HY000"},
        {"abc", SQL_IS_DAY, "22015"},
        {"1--2", SQL_IS_YEAR_TO_MONTH, "22015"},
        {"99999999999", SQL_IS_DAY, "22015"},
        {"{INTERVAL '3' DAY(3)}", SQL_IS_DAY, "", 0, {3}},
        {"{INTERVAL +'123' DAY(3)}", SQL_IS_DAY, "", 0, {123}},
        {"{INTERVAL '5.1234567' SECOND(2,7)}", SQL_IS_SECOND, "", 0, {0, 0, 0, 5, 123456700}},
        {"{INTERVAL '5.1234567' SECOND}", SQL_IS_SECOND, "HY000"},
        {"{interval '5' DAY}", SQL_IS_DAY, "22015"},
        // A literal of another kind in an interval's place is refused.
        {"{d '2020-01-01'}", SQL_IS_YEAR, "HY000"},
        {"{ts '2020-01-01 10:00:00'}", SQL_IS_DAY, "HY000"},
        {"{INTERVAL '5' DAY}", SQL_IS_YEAR, "HY000"},
        {"{INTERVAL '5' DAY}", SQL_IS_HOUR, "HY000"},
        {"{INTERVAL '1-2' YEAR TO MONTH}", SQL_IS_MONTH, "HY000"},
    };
    for (const Case &c : cases) {
        Value out{};
        // Set beforehand so that the check after the parse can tell whether the parser replaced
        // the handle when it filled in the value.
        out.memory = s.memory;
        int rc = parse_interval_value(&s.stmt, c.text, &out, c.code);
        std::string state = s.take_state();
        EXPECT_EQ(state, c.state) << c.text;
        EXPECT_EQ(rc, *c.state ? -1 : 0) << c.text;
        // A refused text has no result to compare, so its fields are not looked at.
        if (rc != 0) continue;
        EXPECT_EQ(out.memory, s.memory) << "the out value keeps its own memory handle";
        const SQL_INTERVAL_STRUCT &iv = out.data.interval;
        EXPECT_EQ(iv.interval_sign, c.sign) << c.text;
        // `intval` is a union, so the type the parser set decides which member may be read.
        if (out.type == VT_INTERVAL_YM) {
            EXPECT_EQ(iv.intval.year_month.year, c.fields[0]) << c.text;
            EXPECT_EQ(iv.intval.year_month.month, c.fields[1]) << c.text;
        } else {
            EXPECT_EQ(iv.intval.day_second.day, c.fields[0]) << c.text;
            EXPECT_EQ(iv.intval.day_second.hour, c.fields[1]) << c.text;
            EXPECT_EQ(iv.intval.day_second.minute, c.fields[2]) << c.text;
            EXPECT_EQ(iv.intval.day_second.second, c.fields[3]) << c.text;
            EXPECT_EQ(iv.intval.day_second.fraction, c.fields[4]) << c.text;
        }
    }
    Value out{};
    ASSERT_EQ(parse_interval_value(&s.stmt, "100", &out, SQL_IS_DAY), -1);
    // The loop above cleared the area after each case, so the first record is the one posted by
    // the parse just before.
    EXPECT_EQ(s.message(), "General error: Invalid interval literal");
}

TEST(ParseText, OverLongInputIsRefusedAndTheCallersTextIsNotChanged) {
    Statement s;
    // A valid date, then 300 spaces and a stray letter. A parser that simply cut the text to a
    // fixed size would see only the date and accept it, so this must be refused as a whole.
    std::string long_text = "2024-01-02" + std::string(300, ' ') + "x";
    DATE_STRUCT d{};
    EXPECT_EQ(parse_date_value(&s.stmt, long_text.c_str(), &d), -1);
    EXPECT_EQ(s.take_state(), "22007");
    TIMESTAMP_STRUCT ts{};
    std::string long_ts(500, '9');
    EXPECT_EQ(parse_timestamp_value(&s.stmt, long_ts.c_str(), &ts), -1);
    EXPECT_EQ(s.take_state(), "22007");
    Value v{};
    EXPECT_EQ(parse_interval_value(&s.stmt, std::string(200, '1').c_str(), &v, SQL_IS_DAY), -1);
    EXPECT_EQ(s.take_state(), "22015");

    // dataio_parse reads a private copy: control characters in the caller's
    // text stay as they are.
    char text[] = "{d\t'2024-01-02'}";
    const std::string before = text;
    DataioHandle *h = dataio_alloc_handle(s.memory);
    ASSERT_NE(h, nullptr);
    TIMESTAMP_STRUCT out{};
    // The result goes into a timestamp structure even when a date is asked for. The tab between
    // the letter and the quote counts as blank space.
    EXPECT_EQ(dataio_parse(h, text, &out, DATAIO_DATE), LiteralParse::parsed);
    EXPECT_EQ(before, text);
    EXPECT_EQ(out.year, 2024);
    // A syntax error leaves its message with the token it stopped at.
    EXPECT_EQ(dataio_parse(h, "{d '2024-01-x'}", &out, DATAIO_DATE), LiteralParse::not_a_literal);
    // The reason stays in the handle's own error text, as this call works without a statement to
    // post to.
    EXPECT_STREQ(h->error, "parse error near 'x'");
    // A literal that does not suit the kind is refused.
    EXPECT_EQ(dataio_parse(h, "{t '10:00:00'}", &out, DATAIO_DATE), LiteralParse::refused);
    // Freed while `s` still exists, because the handle was allocated from its memory.
    dataio_free_handle(h);
}

TEST(ParseText, ParsesOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized after, so each thread can count in its own
    // slot without a lock.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            // Each thread has its own memory and diagnostic area, so a wrong result points to
            // state shared inside the parsers.
            Statement s;
            for (int i = 0; i < 300; ++i) {
                // Stays within 1 to 28, so the date is valid in February. At the same step the
                // threads use different days, and the minute is the thread number, so a value
                // leaked from another thread is noticed: thread 3 at step 27 expects day 3 and
                // minute 3.
                int day = 1 + (i + t) % 28;
                char text[64];
                std::snprintf(text, sizeof text, "2024-02-%02d 10:%02d:30.25", day, t);
                TIMESTAMP_STRUCT out{};
                if (parse_timestamp_value(&s.stmt, text, &out) != 0 || out.day != day || out.minute != t ||
                    out.fraction != 250000000)
                    ++failures[t];
                Value v{};
                if (parse_interval_value(&s.stmt, "1 02:03:04", &v, SQL_IS_DAY_TO_SECOND) != 0 ||
                    v.data.interval.intval.day_second.hour != 2)
                    ++failures[t];
            }
        });
    }
    // The counts may be read only after all threads have ended.
    for (auto &th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace
