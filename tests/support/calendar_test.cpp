// The calendar against Python's datetime (month lengths 1900-2100, Julian
// day numbers and days of week over years 1-9999) and timestamp addition
// with its month-end rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/fixed_clock.h"
#include "common/python_oracle.h"
#include "support/calendar.h"

namespace {

// The oracle prints "M year month last-day" and "J year month day ordinal weekday" lines, and the
// first word of a line picks the checks for it. The two counters at the end keep the test from
// passing on a run that printed only one kind.
TEST(Calendar, MonthLengthsAndDayNumbersAgreeWithPython) {
    auto lines = python_oracle("calendar_oracle.py");
    // This must be an ASSERT: with no output the loop below would check nothing. The month lines
    // alone number 2412, hence the bound just under that.
    ASSERT_GT(lines.size(), 2400u) << "the oracle did not run";
    int months = 0, dates = 0;
    for (const std::string &line : lines) {
        auto w = split_words(line);
        if (w[0] == "M") {
            int y = std::stoi(w[1]), m = std::stoi(w[2]), last = std::stoi(w[3]);
            EXPECT_EQ(days_in_month(y, m), last) << line;
            // Days 0 and 32 lie outside any month, so both ends of the range are tried: February
            // 2023 must accept 1 to 28 and refuse 0 and 29 to 32.
            for (int d = 0; d <= 32; ++d)
                EXPECT_EQ(valid_date(y, m, d), d >= 1 && d <= last) << y << "-" << m << "-" << d;
            ++months;
        } else if (w[0] == "J") {
            int y = std::stoi(w[1]), m = std::stoi(w[2]), d = std::stoi(w[3]);
            int64_t ordinal = std::stoll(w[4]);
            // Python's ordinal 1 is 0001-01-01, Julian day 1721426.
            EXPECT_EQ(julian_day(y, m, d), ordinal + 1721425) << line;
            EXPECT_EQ(day_of_week(y, m, d), std::stoi(w[5])) << line;
            int64_t yy;
            int mm, dd;
            // The day number is turned back into a date, so an error in either direction shows.
            // The year comes back as 64 bits, month and day as int.
            julian_day_to_date(julian_day(y, m, d), &yy, &mm, &dd);
            EXPECT_EQ(yy, y);
            EXPECT_EQ(mm, m);
            EXPECT_EQ(dd, d);
            ++dates;
        }
    }
    // 1900 to 2100 with both ends counted is 201 years.
    EXPECT_EQ(months, 201 * 12);
    EXPECT_GT(dates, 3000);
    EXPECT_EQ(day_of_year(2024, 12, 31), 366);
    // 31 days of January, 28 of February and one of March make 60.
    EXPECT_EQ(day_of_year(2023, 3, 1), 60);
}

TEST(Calendar, TimestampAdditionKeepsMonthEnds) {
    struct Case {
        TIMESTAMP_STRUCT in;
        TimestampUnit unit;
        int64_t amount;
        bool ok;
        TIMESTAMP_STRUCT out = {};
    };
    // A day the target month lacks falls back to its last day: 30 November plus a quarter is 28
    // February 2025. Smaller units carry instead: nine weeks are 63 days, which takes 1 January
    // 2024 over a leap February to 4 March. The last three rows leave the years 1 to 9999 and must
    // fail.
    const Case cases[] = {
        {{2024, 1, 31, 10, 0, 0, 0}, TS_UNIT_MONTH, 1, true, {2024, 2, 29, 10, 0, 0, 0}},
        {{2023, 1, 31, 10, 0, 0, 0}, TS_UNIT_MONTH, 1, true, {2023, 2, 28, 10, 0, 0, 0}},
        {{2024, 3, 31, 0, 0, 0, 0}, TS_UNIT_MONTH, -1, true, {2024, 2, 29, 0, 0, 0, 0}},
        {{2024, 2, 29, 0, 0, 0, 0}, TS_UNIT_YEAR, 1, true, {2025, 2, 28, 0, 0, 0, 0}},
        {{2024, 11, 30, 0, 0, 0, 0}, TS_UNIT_QUARTER, 1, true, {2025, 2, 28, 0, 0, 0, 0}},
        {{2024, 12, 31, 23, 59, 59, 999999999}, TS_UNIT_FRACTION, 1, true, {2025, 1, 1, 0, 0, 0, 0}},
        {{2024, 3, 1, 0, 0, 0, 0}, TS_UNIT_SECOND, -1, true, {2024, 2, 29, 23, 59, 59, 0}},
        {{2024, 1, 1, 0, 0, 0, 0}, TS_UNIT_WEEK, 9, true, {2024, 3, 4, 0, 0, 0, 0}},
        {{2024, 1, 1, 6, 0, 0, 0}, TS_UNIT_HOUR, -30, true, {2023, 12, 31, 0, 0, 0, 0}},
        {{9999, 12, 31, 0, 0, 0, 0}, TS_UNIT_DAY, 1, false, {}},
        {{1, 1, 1, 0, 0, 0, 0}, TS_UNIT_MONTH, -1, false, {}},
        {{2024, 1, 1, 0, 0, 0, 0}, TS_UNIT_YEAR, INT64_MAX, false, {}},
    };
    for (const Case &c : cases) {
        TIMESTAMP_STRUCT out{};
        TIMESTAMP_STRUCT in = c.in;
        int rc = timestamp_add(&in, c.unit, c.amount, &out);
        // The input is passed by pointer but must come back untouched, also when the addition
        // fails.
        EXPECT_EQ(std::memcmp(&in, &c.in, sizeof in), 0);
        ASSERT_EQ(rc == 0, c.ok) << c.in.year << "-" << c.in.month << "-" << c.in.day << " +" << c.amount;
        if (!c.ok) continue;
        EXPECT_EQ(out.year, c.out.year);
        EXPECT_EQ(out.month, c.out.month);
        EXPECT_EQ(out.day, c.out.day);
        EXPECT_EQ(out.hour, c.out.hour);
        EXPECT_EQ(out.minute, c.out.minute);
        EXPECT_EQ(out.second, c.out.second);
        EXPECT_EQ(out.fraction, c.out.fraction);
    }
    SQL_INTERVAL_STRUCT month{};
    month.interval_type = SQL_IS_MONTH;
    month.intval.year_month.month = 1;
    TIMESTAMP_STRUCT in{2024, 1, 31, 0, 0, 0, 0}, out{};
    // The count multiplies the interval, so -1 goes one month back, from 31 January 2024 into
    // December 2023.
    ASSERT_EQ(timestamp_add_interval(&in, &month, -1, &out), 0);
    EXPECT_EQ(out.month, 12);
    EXPECT_EQ(out.year, 2023);
    SQL_INTERVAL_STRUCT ds{};
    ds.interval_type = SQL_IS_DAY_TO_SECOND;
    // A set sign makes the interval negative: one day and one second before midnight of 31 January
    // is 23:59:59 on the 29th.
    ds.interval_sign = SQL_TRUE;
    ds.intval.day_second.day = 1;
    ds.intval.day_second.second = 1;
    ASSERT_EQ(timestamp_add_interval(&in, &ds, 1, &out), 0);
    EXPECT_EQ(out.day, 29);
    EXPECT_EQ(out.hour, 23);
    EXPECT_EQ(out.second, 59);
}

TEST(Calendar, TodayComesFromTheInjectedClock) {
    // The clock is shared by the whole process, so the last line takes it back; otherwise later
    // tests would run in July 2031. The checks between are EXPECTs, which don't return early, so
    // that line is reached even when one fails.
    set_calendar_clock(fixed_clock_2031_07_15);
    EXPECT_EQ(current_year(), 2031);
    EXPECT_EQ(current_month(), 7);
    EXPECT_EQ(current_day(), 15);
    TIMESTAMP_STRUCT now{};
    current_timestamp(&now);
    EXPECT_EQ(now.hour, 12);
    set_calendar_clock(nullptr);
}

} // namespace
