// Date, time, conversion and Access-style functions evaluated from parsed
// SQL: date parts, additions and differences against SQLite, the library's
// own values and errors, the month count's defining property over random
// spans, one statement clock across every function that reads "now", and
// long text arguments read through the connection's callbacks.
#include <cstdlib>
#include <random>

#include "dataio/function_table.h"
#include "function_fixture.h"
#include "support/calendar.h"
#include "support/long_buffer.h"

namespace {

// Feeds SQL expression text through value_text and compares the text that comes back, with NULL
// for a null result and an exclamation mark before the SQLSTATE for an error. Fixed tables cover
// values and failures, while the month test makes one function check another. The long text tests
// run each call on one body held in a long buffer and as plain text. The statement's start time,
// the calendar clock and the connection's callbacks are shared state that a test sets before
// evaluating.
TEST_F(FunctionTest, DateValuesAgreeWithSqlite) {
    SqliteOracle db;
    struct Case {
        const char *ours, *sqlite;
    };
    // SQLite's %w counts Sunday as 0 and DAYOFWEEK counts it as 1, hence the added 1. The month
    // addition starts on day 28 because SQLite rolls a missing day into the next month, while this
    // library stops at the month's last day. Differences drop the fraction towards zero: 08:30
    // less 10:00 is -5400 seconds, and -5400 / 3600 gives -1.
    const Case cases[] = {
        {"{fn YEAR({d '2001-05-06'})}", "CAST(strftime('%Y', '2001-05-06') AS INTEGER)"},
        {"{fn MONTH({ts '1999-12-31 23:59:59'})}", "CAST(strftime('%m', '1999-12-31') AS INTEGER)"},
        {"{fn DAYOFMONTH({d '2004-02-29'})}", "CAST(strftime('%d', '2004-02-29') AS INTEGER)"},
        {"{fn DAYOFYEAR({d '2004-12-31'})}", "CAST(strftime('%j', '2004-12-31') AS INTEGER)"},
        {"{fn DAYOFYEAR({d '2003-03-01'})}", "CAST(strftime('%j', '2003-03-01') AS INTEGER)"},
        {"{fn DAYOFWEEK({d '2001-01-07'})}", "CAST(strftime('%w', '2001-01-07') AS INTEGER) + 1"},
        {"{fn DAYOFWEEK({d '1900-03-01'})}", "CAST(strftime('%w', '1900-03-01') AS INTEGER) + 1"},
        {"{fn HOUR({ts '2001-01-01 13:14:15'})}", "CAST(strftime('%H', '2001-01-01 13:14:15') AS INTEGER)"},
        {"{fn MINUTE({t '13:14:15'})}", "14"},
        {"{fn SECOND({ts '2001-01-01 13:14:15'})}", "CAST(strftime('%S', '2001-01-01 13:14:15') AS INTEGER)"},
        {"{fn TIMESTAMPADD(SQL_TSI_DAY, 40, {ts '2000-02-10 10:00:00'})}",
         "datetime('2000-02-10 10:00:00', '+40 days')"},
        {"{fn TIMESTAMPADD(SQL_TSI_HOUR, -30, {ts '2001-03-01 05:00:00'})}",
         "datetime('2001-03-01 05:00:00', '-30 hours')"},
        {"{fn TIMESTAMPADD(SQL_TSI_MONTH, 13, {ts '2003-01-28 00:00:00'})}", "datetime('2003-01-28', '+13 months')"},
        {"{fn TIMESTAMPADD(sql_tsi_week, 2, {ts '2001-12-25 08:00:00'})}",
         "datetime('2001-12-25 08:00:00', '+14 days')"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_SECOND, {ts '2001-01-01 00:00:00'}, {ts '2001-03-01 10:00:10'})}",
         "unixepoch('2001-03-01 10:00:10') - unixepoch('2001-01-01 00:00:00')"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_HOUR, {ts '2001-01-01 10:00:00'}, {ts '2001-01-01 08:30:00'})}",
         "(unixepoch('2001-01-01 08:30:00') - unixepoch('2001-01-01 10:00:00')) / 3600"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_DAY, {ts '2001-01-02 00:00:00'}, {ts '2001-01-01 12:00:00'})}",
         "(unixepoch('2001-01-01 12:00:00') - unixepoch('2001-01-02 00:00:00')) / 86400"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_MINUTE, {d '1999-12-31'}, {d '2000-03-01'})}",
         "(unixepoch('2000-03-01') - unixepoch('1999-12-31')) / 60"},
    };
    for (const Case &c : cases) {
        int type = 0;
        EXPECT_EQ(value_text(c.ours), sqlite_text(db, c.sqlite, &type)) << c.ours;
    }
}

TEST_F(FunctionTest, DateValuesOfTheLibrarysOwn) {
    struct Case {
        const char *expr, *expected;
    };
    // Interval parts are totals in the unit asked for: 1 year 2 months gives 14 months, and 1 day
    // 2 hours gives 26 hours. 5000 weeks is 3,024,000,000 seconds, past the signed 32-bit limit of
    // 2,147,483,647. A null argument wins over an unknown part code, so DATEDIFF with 'x' and z
    // gives NULL here but an error in the next test. VAL skips blanks and stops at the first
    // character that doesn't fit, so '&O18' reads the octal 1.
    const Case cases[] = {
        {"{fn QUARTER({d '2001-03-31'})}", "1"},
        {"{fn QUARTER({d '2001-04-01'})}", "2"},
        {"{fn QUARTER({ts '2001-12-31 23:00:00'})}", "4"},
        {"{fn DAYNAME({d '2001-01-07'})}", "Sunday"},
        {"{fn MONTHNAME({d '2001-05-06'})}", "May"},
        // Weeks begin on Sunday; the week holding 1 January is week 1.
        {"{fn WEEK({d '2000-01-01'})}", "1"}, // a Saturday
        {"{fn WEEK({d '2000-01-02'})}", "2"},
        {"{fn WEEK({d '2006-12-31'})}", "53"},
        {"{fn YEAR('2001-05-06')}", "2001"},
        {"{fn YEAR('soon')}", "0"},
        {"{fn HOUR({d '2001-05-06'})}", "0"},
        {"EXTRACT(YEAR FROM {d '2001-05-06'})", "2001"},
        {"EXTRACT(DAY FROM {d '2001-05-06'})", "6"},
        {"EXTRACT(DAY FROM {t '10:11:12'})", "0"},
        {"EXTRACT(SECOND FROM {ts '2001-05-06 10:11:12'})", "12"},
        {"EXTRACT(MONTH FROM INTERVAL -'1-2' YEAR TO MONTH)", "-14"},
        {"EXTRACT(YEAR FROM INTERVAL -'1-2' YEAR TO MONTH)", "-1"},
        {"EXTRACT(HOUR FROM INTERVAL '1 02:00:00' DAY TO SECOND)", "26"},
        {"EXTRACT(MINUTE FROM INTERVAL -'90' SECOND)", "-1"},
        {"{fn TIMESTAMPADD(SQL_TSI_MONTH, 1, {d '2001-01-15'})}", "2001-02-15 00:00:00"},
        {"{fn TIMESTAMPADD(SQL_TSI_MONTH, 1, {d '2004-01-31'})}", "2004-02-29 00:00:00"},
        {"{fn TIMESTAMPADD(SQL_TSI_QUARTER, -1, {ts '2001-05-31 01:02:03'})}", "2001-02-28 01:02:03"},
        {"{fn TIMESTAMPADD(SQL_TSI_FRAC_SECOND, 500000000, {ts '2001-01-01 00:00:00'})}", "2001-01-01 00:00:00.5"},
        {"{fn TIMESTAMPADD(SQL_TSI_DAY, 2.9, {d '2001-01-01'})}", "2001-01-03 00:00:00"},
        // More than 32 bits of seconds: the product is formed in 64.
        {"{fn TIMESTAMPADD(SQL_TSI_WEEK, 5000, {d '2001-01-01'})}", "2096-10-29 00:00:00"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_FRAC_SECOND, {ts '2001-01-01 00:00:00'}, {ts '2001-01-01 00:00:00.5'})}",
         "500000000"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_MONTH, {d '2001-01-31'}, {d '2001-02-28'})}", "1"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_MONTH, {d '2001-01-31'}, {d '2001-02-27'})}", "0"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_MONTH, {d '2001-03-31'}, {d '2001-02-28'})}", "-1"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_QUARTER, {d '2001-01-01'}, {d '2001-12-31'})}", "3"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_YEAR, {d '2004-02-29'}, {d '2005-02-28'})}", "1"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_YEAR, {d '2001-06-01'}, {d '2000-06-02'})}", "0"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_WEEK, {d '2001-01-01'}, {d '2001-01-14'})}", "1"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_CENTURY, {d '2001-01-01'}, {d '2001-01-14'})}", "0"},
        {"{fn DATEPART('q', {d '2001-12-01'})}", "4"},
        {"{fn DATEPART(q, {d '2001-12-01'})}", "4"}, // a bare code, upper-cased by the scanner
        {"{fn DATEPART('ww', {d '2000-01-02'})}", "2"},
        {"{fn DATEPART('w', {d '2001-01-07'})}", "1"},
        {"{fn DATEPART('y', {d '2001-02-01'})}", "32"},
        {"{fn DATEPART('n', {ts '2001-02-01 10:11:12'})}", "11"},
        {"{fn DATEDIFF('d', {d '2001-01-01'}, {d '2001-01-31'})}", "30"},
        {"{fn DATEDIFF(yyyy, {d '2000-12-31'}, {d '2001-01-01'})}", "0"},
        {"{fn DATEDIFF('m', {d '2001-01-31'}, {d '2001-03-30'})}", "1"},
        {"{fn DATEDIFF('ww', {d '2001-01-01'}, {d '2001-01-31'})}", "4"},
        {"{fn DATEDIFF('h', {ts '2001-01-01 10:00:00'}, {ts '2001-01-01 08:30:00'})}", "-1"},
        {"{fn DATEDIFF('x', z, {d '2001-01-01'})}", "NULL"},
        {"{fn ISNULL(z)}", "1"},
        {"{fn ISNULL(0)}", "0"},
        {"{fn INT(-2.7)}", "-2"},
        {"{fn INT(7.9)}", "7"},
        {"{fn STR(12)}", "12"},
        {"{fn STR({d '2001-02-03'})}", "2001-02-03"},
        {"{fn CCUR(2.5)}", "2.5"},
        {"{fn CCUR(7)}", "7"},
        {"{fn VAL('&O17')}", "15"},
        {"{fn VAL('&O18')}", "1"},
        {"{fn VAL('12abc')}", "12"},
        {"{fn VAL('')}", "0"},
        {"{fn VAL(' &h1f')}", "31"},
        {"{fn VAL('&HFFFF')}", "-1"},
        {"{fn VAL('&H10000')}", "65536"},
        {"{fn VAL(' 1 2 3')}", "123"},
        {"{fn VAL('-5')}", "0"},
        {"{fn VAL('1.5.7')}", "1.5"},
        {"{fn CDATE('2001-02-03')}", "2001-02-03 00:00:00"},
        {"{fn CDATE('2001-02-03 10:11:12')}", "2001-02-03 10:11:12"},
        {"{fn CDATE({d '2001-02-03'})}", "2001-02-03 00:00:00"},
        {"{fn CDATE({ts '2001-02-03 04:05:06'})}", "2001-02-03 04:05:06"},
        {"{fn FORMAT(z, 'G')}", "NULL"},
    };
    for (const Case &c : cases) EXPECT_EQ(value_text(c.expr), c.expected) << c.expr;
}

TEST_F(FunctionTest, DateErrorsLeaveOneRecord) {
    // Differences must fit a signed 32-bit integer: 1901-01-01 to 2001-01-02 is 36,526 days or
    // 3,155,846,400 seconds, which doesn't. Adding 9000 years to 2001 would need year 11001, more
    // than four digits. A quoted part code is matched in lower case, so 'Q' is refused although
    // 'q' works.
    const ErrorCase cases[] = {
        {"EXTRACT(DAY FROM INTERVAL '1-2' YEAR TO MONTH)", "HY000", "Cannot extract DAY from INTERVAL YEAR/MONTH"},
        {"EXTRACT(SECOND FROM INTERVAL '1' MONTH)", "HY000", "Cannot extract SECOND from INTERVAL YEAR/MONTH"},
        {"EXTRACT(MONTH FROM INTERVAL '3' DAY)", "HY000", "Cannot extract YEAR/MONTH from INTERVAL DAY"},
        {"{fn TIMESTAMPADD(SQL_TSI_YEAR, 9000, {d '2001-01-01'})}", "22008", "Datetime field overflow"},
        {"{fn TIMESTAMPADD(SQL_TSI_DAY, -2147483647, {d '2001-01-01'})}", "22008", "Datetime field overflow"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_FRAC_SECOND, {d '2001-01-01'}, {d '2001-01-02'})}", "22003",
         "Numeric value out of range"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_SECOND, {d '1901-01-01'}, {d '2001-01-02'})}", "22003",
         "Numeric value out of range"},
        {"{fn INT(3e9)}", "22003", "Numeric value out of range"},
        {"{fn DATEPART('Q', {d '2001-01-01'})}", "HY000", "DatePart unknown interval argument"},
        {"{fn DATEDIFF('x', {d '2001-01-01'}, {d '2001-01-02'})}", "HY000", "DateDiff unknown interval argument"},
        {"{fn DATEDIFF('w', {d '2001-01-01'}, {d '2001-01-02'})}", "HY000", "DateDiff weekday not supported"},
        {"{fn DATEDIFF('y', {d '2001-01-01'}, {d '2001-01-02'})}", "HY000", "DateDiff day of year not supported"},
        {"{fn CDATE('not a date')}", "22007", "Invalid datetime format"},
        {"{fn CDATE('2001-02-30')}", "22007", "Invalid datetime format"},
        {"{fn FORMAT(1.5, 'Currency')}", "HY000", "FORMAT Currency not supported"},
        {"{fn FORMAT(1, 'General Number')}", "HY000", "FORMAT Genarl Number not supported"},
        {"{fn FORMAT(1, 'Q')}", "HY000", "FORMAT unknown argument for numeric source"},
        {"{fn FORMAT({d '2001-01-01'}, 'Medium Date')}", "HY000", "FORMAT Long Date not supported"},
        {"{fn FORMAT({d '2001-01-01'}, 'M, m')}", "HY000", "FORMAT M, m not supported"},
        {"{fn FORMAT({t '10:00:00'}, 'x')}", "HY000", "FORMAT unknown argument for datetime source"},
        {"{fn FORMAT('abc', 'G')}", "HY000", "FORMAT invalid source type"},
        {"{fn CCUR('abc')}", "HY001", "Memory allocation error"},
    };
    for (const ErrorCase &c : cases) expect_one_error(c);
}

// CDATE of too few bytes of binary data is refused.
TEST_F(FunctionTest, CdateOfBinaryData) {
    TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 0};
    Value *bytes = make(VT_BINARY);
    // The value borrows the bytes of the local ts instead of memory from the fixture, so ts has to
    // stay in scope until the last evaluation.
    bytes->data.bytes = reinterpret_cast<unsigned char *>(&ts);
    bytes->length = sizeof ts;
    set("a", bytes);
    EXPECT_EQ(value_text("{fn CDATE(a)}"), "2001-02-03 04:05:06");
    // The row still points at this value, so changing its length is enough to make the second call
    // see one byte too few for a TIMESTAMP_STRUCT.
    bytes->length = sizeof ts - 1;
    EXPECT_EQ(value_text("{fn CDATE(a)}"), "!HY000");
    EXPECT_EQ(message(), "Underflow in CAST");
}

// A random timestamp literal, or "" when its day is one the month lacks
// (the parser refuses such a literal).
std::string timestamp_literal(std::mt19937 &random) {
    // Years run from 1990 to 2019, so a difference in seconds stays under 950 million and fits the
    // 32-bit result of TIMESTAMPDIFF.
    const int year = 1990 + int(random() % 30), month = 1 + int(random() % 12);
    // The first term gives 0 to 27 and the second 0 to 3, so the day runs from 1 to 1 + 27 + 3 =
    // 31.
    const int day = 1 + int(random() % 31 % 28 + random() % 4);
    char text[64];
    std::snprintf(text, sizeof text, "{ts '%04d-%02d-%02d %02d:%02d:%02d'}", year, month, day, int(random() % 24),
                  int(random() % 60), int(random() % 60));
    // A date such as 2001-02-30 ends as an empty string, which the caller must test before
    // building SQL from it.
    return valid_date(year, month, day) ? text : "";
}

// The month count is the largest k with start + k months <= end, mirrored
// when end is earlier: start + k <= end < start + (k + 1) for end >= start.
TEST_F(FunctionTest, MonthCountsHoldTheirDefiningProperty) {
    std::mt19937 random(2024);
    int checked = 0;
    while (checked < 300) {
        std::string a = timestamp_literal(random), b = timestamp_literal(random);
        if (a.empty() || b.empty()) continue; // a day the month lacks
        std::string k = value_text("{fn TIMESTAMPDIFF(SQL_TSI_MONTH, " + a + ", " + b + ")}");
        int months = std::atoi(k.c_str());
        // A leading minus in the seconds count means b is before a; equal times give 0 and count
        // as forward. The month count alone couldn't tell, since it is 0 for a short span in
        // either direction.
        bool forward = value_text("{fn TIMESTAMPDIFF(SQL_TSI_SECOND, " + a + ", " + b + ")}")[0] != '-';
        // Forward: a + k <= b < a + (k + 1). Backward, mirrored: b + |k| <= a < b + (|k| + 1).
        const std::string &from = forward ? a : b, &to = forward ? b : a;
        // The check below goes from the earlier time to the later. For a = 2001-03-31 and b =
        // 2001-02-28 the count is -1, n is 1, and 2001-03-28 <= 2001-03-31 < 2001-04-28 holds.
        int n = forward ? months : -months;
        std::string reached = value_text("{fn TIMESTAMPADD(SQL_TSI_MONTH, " + std::to_string(n) + ", " + from + ")}");
        // The n + 1 months are added in one step, not as one more month on reached, because
        // clamping loses the day: 31 January plus one month and then another is 28 March, but plus
        // two is 31 March.
        std::string next = value_text("{fn TIMESTAMPADD(SQL_TSI_MONTH, " + std::to_string(n + 1) + ", " + from + ")}");
        std::string end = value_text("{fn CDATE(" + to + ")}");
        EXPECT_GE(n, 0) << a << " " << b;
        // Text order equals time order here because the fields are zero-padded, have fixed widths
        // and run from year down to second, and the literals carry no fraction.
        EXPECT_LE(reached, end) << a << " " << b << " k=" << k;
        // The strict bound makes n the largest count: if one more month still fitted, the function
        // counted too few.
        EXPECT_GT(next, end) << a << " " << b << " k=" << k;
        // Years and quarters must be the month count cut towards zero, as C++ division does it:
        // -14 / 12 is -1 and -14 / 3 is -4.
        EXPECT_EQ(value_text("{fn TIMESTAMPDIFF(SQL_TSI_YEAR, " + a + ", " + b + ")}"), std::to_string(months / 12));
        EXPECT_EQ(value_text("{fn TIMESTAMPDIFF(SQL_TSI_QUARTER, " + a + ", " + b + ")}"), std::to_string(months / 3));
        ++checked;
    }
}

time_t local_time_of(int y, int m, int d, int hh, int mm, int ss) {
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so July 2031 becomes 131 and 6.
    t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = hh, t.tm_min = mm, t.tm_sec = ss;
    t.tm_isdst = -1;
    return mktime(&t);
}
time_t just_after_midnight() { return local_time_of(2031, 7, 16, 0, 0, 1); }

// Every function that reads "now" reads the statement's one clock, even
// when the calendar's clock has already passed midnight.
TEST_F(FunctionTest, OneStatementClock) {
    // The start is the last second of 15 July, so a function reading the calendar's clock instead
    // would show the 16th or 00:00:01.
    s->start_time = local_time_of(2031, 7, 15, 23, 59, 59);
    set_calendar_clock(just_after_midnight);
    struct Case {
        const char *expr, *expected;
    };
    // A time without a date takes the statement's date: 15 July 08:00 to 17 July 00:00 is 40
    // hours, or 1 whole day, while starting on the 16th would give 0. NOW is one second short of
    // midnight, so the last difference is 1; from the calendar's clock it would be -1.
    const Case cases[] = {
        {"{fn CURDATE()}", "2031-07-15"},
        {"CURRENT_DATE", "2031-07-15"},
        {"{fn CURTIME()}", "23:59:59"},
        {"{fn CURRENT_TIME(3)}", "23:59:59"},
        {"{fn NOW()}", "2031-07-15 23:59:59"},
        {"CURRENT_TIMESTAMP", "2031-07-15 23:59:59"},
        {"{fn CURRENT_TIMESTAMP()}", "2031-07-15 23:59:59"},
        {"{fn DATEPART('d', {t '08:00:00'})}", "15"},
        {"{fn DAYOFMONTH({t '08:00:00'})}", "15"},
        {"{fn CDATE({t '08:00:00'})}", "2031-07-15 08:00:00"},
        {"{fn TIMESTAMPADD(SQL_TSI_HOUR, 1, {t '08:00:00'})}", "2031-07-15 09:00:00"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_DAY, {t '08:00:00'}, {d '2031-07-17'})}", "1"},
        {"{fn DATEDIFF('s', {fn NOW()}, {ts '2031-07-16 00:00:00'})}", "1"},
    };
    for (const Case &c : cases) EXPECT_EQ(value_text(c.expr), c.expected) << c.expr;
    // The replaced clock would otherwise outlive this test. EXPECT_EQ doesn't leave the test on a
    // mismatch, so this line is still reached.
    set_calendar_clock(nullptr);
}

// A LONG VARCHAR argument gives what the same text as a CHAR gives.
struct LongTextTest : FunctionTest {
    LongBuffer *buffer = nullptr;
    std::string body;
    void SetUp() override {
        FunctionTest::SetUp();
        columns({"l", "c", "z"});
        for (int i = 0; i < 5000; ++i) body += static_cast<char>(i % 7 == 0 ? ' ' : 'a' + i % 26);
        // The marker starts at index 4990, which SQL counts as position 4991, so a LOCATE starting
        // at 4991 must still find it. Three characters replace three, and the length stays 5000.
        body.replace(4990, 3, "Zz9");
        buffer = allocate_long_buffer(h, 0, 0, nullptr, -1);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(append_to_long_buffer(buffer, body.data(), body.size()), 0);
        buffer->complete = 1;
        Value *l = make(VT_LONG_VARCHAR);
        l->long_buffer = buffer;
        set("l", l);
        set("c", text(body));
        set("z", null_of(VT_LONG_VARCHAR));
    }
    void TearDown() override {
        // The buffer was allocated from h, so it has to go before the base class releases that
        // memory.
        release_long_buffer(buffer);
        FunctionTest::TearDown();
    }
};

TEST_F(LongTextTest, AgreesWithTheCharForm) {
    // The @ marks the one place where the column goes. SUBSTRING from 4985 asks for 20 characters
    // where only 16 are left, and INSERT cuts the text down to 2 + 1 + 8 = 11 characters.
    const char *calls[] = {
        "{fn UCASE(@)}",
        "{fn LENGTH(@)}",
        "{fn LEFT(@, 12)}",
        "{fn RIGHT(@, 12)}",
        "{fn SUBSTRING(@, 4985, 20)}",
        "{fn LOCATE('Zz9', @)}",
        "{fn LOCATE('Zz9', @, 4991)}",
        "POSITION('Zz9' IN @)",
        "{fn REPLACE(@, 'a', 'bb')}",
        "{fn CONCAT(@, '!')}",
        "{fn REPEAT(@, 2)}",
        "{fn INSERT(@, 3, 4990, '-')}",
        "{fn LTRIM(@)}",
        "{fn RTRIM(@)}",
        "{fn ASCII(@)}",
        "{fn SOUNDEX(@)}",
        "{fn DIFFERENCE(@, 'a')}",
        "TRIM(BOTH 'a' FROM @)",
        "{fn OCTET_LENGTH(@)}",
        "{fn VAL(@)}",
        "{fn STR(@)}",
        "{fn LCASE(@)}",
        "CHAR_LENGTH(@)",
        "{fn BIT_LENGTH(@)}",
    };
    for (const char *call : calls) {
        std::string form = call;
        size_t at = form.find('@');
        std::string as_long = form, as_char = form;
        as_long.replace(at, 1, "l");
        as_char.replace(at, 1, "c");
        std::string expected = value_text(as_char);
        // Without this check, two calls failing with the same SQLSTATE would count as agreement.
        EXPECT_NE(expected.substr(0, 1), "!") << as_char;
        EXPECT_EQ(value_text(as_long), expected) << as_long;
        // The second evaluation shows that reading doesn't use the buffer up: the same value has
        // to deliver its text from the start again.
        EXPECT_EQ(value_text(as_long), expected) << as_long << " (read again)";
        as_long.replace(at, 1, "z");
        EXPECT_EQ(value_text(as_long), "NULL") << as_long;
    }
}

LongReadResult failing_read(LongBuffer *, void *, SQLLEN, SQLLEN *, int) { return LongReadResult::failed; }
// Reports a length of -1, the ODBC mark for null data, together with a finished read, so the text
// turns out null although the value itself isn't flagged as null.
LongReadResult null_read(LongBuffer *, void *, SQLLEN, SQLLEN *length, int) {
    *length = -1;
    return LongReadResult::rest_delivered;
}

TEST_F(LongTextTest, ReadsThroughTheConnection) {
    EngineCallbacks &callbacks = s->dbc->callbacks;
    EngineCallbacks saved = callbacks;
    callbacks.extract_from_long_buffer = failing_read;
    EXPECT_EQ(value_text("{fn UCASE(l)}"), "!HY000");
    EXPECT_EQ(diag_count(), 1);
    EXPECT_EQ(message(), "Extract from LONG VARCHAR error");
    EXPECT_EQ(value_text("{fn CDATE(l)}"), "!HY000");
    callbacks.extract_from_long_buffer = null_read;
    EXPECT_EQ(value_text("{fn UCASE(l)}"), "NULL");
    // Put back before TearDown, so that clean-up runs with the callbacks the connection had at the
    // start.
    callbacks = saved;
}

} // namespace
