// Date, time, timestamp and interval targets: text read as value text
// (calendar dates only, 22018 for anything else), timestamps cut to dates
// and times with 01S07, today's date under a fixed clock, and intervals
// between kinds with dropped trailing fields (01S07) and leading-field
// overflow (22015).
#include <functional>

#include "common/fixed_clock.h"
#include "common/decimal_comma_locale.h"
#include "dataio/delivery_fixture.h"
#include "support/calendar.h"

namespace {

using Make = std::function<void(DeliveryFixture &)>;

// Builds a VT_CHAR column described as SQL_VARCHAR. The lambda keeps only the pointer, so the
// characters must still exist when the row runs. String literals, as the tables use, do.
Make text(const char *t) {
    return [t](DeliveryFixture &f) { f.text_column(t); };
}
// The fraction counts billionths of a second, so half a second is 500000000.
Make stamp(SQLSMALLINT y, SQLUSMALLINT mo, SQLUSMALLINT d, SQLUSMALLINT h, SQLUSMALLINT mi, SQLUSMALLINT s,
           SQLUINTEGER fraction) {
    // Captures by copy because the value is built later, when the row's make is called, and the
    // parameters are gone by then.
    return [=](DeliveryFixture &f) {
        f.column(VT_TIMESTAMP, SQL_TYPE_TIMESTAMP)->data.timestamp = {y, mo, d, h, mi, s, fraction};
    };
}
Make date(SQLSMALLINT y, SQLUSMALLINT mo, SQLUSMALLINT d) {
    return [=](DeliveryFixture &f) { f.column(VT_DATE, SQL_TYPE_DATE)->data.date = {y, mo, d}; };
}
Make time_of_day(SQLUSMALLINT h, SQLUSMALLINT mi, SQLUSMALLINT s) {
    return [=](DeliveryFixture &f) { f.column(VT_TIME, SQL_TYPE_TIME)->data.time = {h, mi, s}; };
}

// The defaults let a date row give three fields and leave the time at midnight. Time rows pass
// zeros for the date, which is not compared for a time target. Error rows use at(0, 0, 0) as a
// filler that the loop skips.
TIMESTAMP_STRUCT at(SQLSMALLINT y, SQLUSMALLINT mo, SQLUSMALLINT d, SQLUSMALLINT h = 0, SQLUSMALLINT mi = 0,
                    SQLUSMALLINT s = 0, SQLUINTEGER fraction = 0) {
    return TIMESTAMP_STRUCT{y, mo, d, h, mi, s, fraction};
}

const SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, ERR = SQL_ERROR;

// One conversion: the source value, the C type asked for, and the outcome. A single
// TIMESTAMP_STRUCT serves date, time and timestamp targets, and the loop compares just the fields
// that the target has. An empty state means that no diagnostic may be posted.
struct DatetimeRow {
    const char *name;
    Make make;
    int c_type;
    TIMESTAMP_STRUCT expected; // the fields the target holds
    SQLRETURN rc;
    const char *state;
};

// Scope guard for the calendar's clock. The destructor passes nullptr however the function is
// left, so the fixed day does not stay set for later tests.
struct ClockFixed {
    ClockFixed() { set_calendar_clock(fixed_clock_2031_07_15); }
    ~ClockFixed() { set_calendar_clock(nullptr); }
};

// The tables run from member functions so that the plain tests and the locale test share them, and
// so that each row can build its column on the running fixture.
class DatetimeTargets : public DeliveryFixture {
protected:
    void run_datetime_rows();
    void run_interval_rows();
};

TEST_F(DatetimeTargets, DatesTimesAndTimestamps) { run_datetime_rows(); }
TEST_F(DatetimeTargets, Intervals) { run_interval_rows(); }

// Fractions in datetime and interval text keep their point under a
// decimal-comma C locale.
TEST_F(DatetimeTargets, SameUnderADecimalCommaLocale) {
    // Comes before the tables so that both the building of the columns and the deliveries happen
    // under this locale.
    WITH_DECIMAL_COMMA_LOCALE(locale);
    run_datetime_rows();
    run_interval_rows();
}

void DatetimeTargets::run_datetime_rows() {
    // Needed by the rows whose source has no date. The time 10:20:30 going into a timestamp is
    // expected as 2031-07-15 10:20:30, which would change daily under the real clock.
    ClockFixed clock;
    // 01S07 depends on whether something other than zero is lost, not on the types. 2024-01-02
    // 10:00:00 into a date warns, while 2024-01-02 00:00:00 does not, and a fraction of 1 is
    // already enough to warn for a time target. Text that cannot be read gives 22018, whereas a
    // pair of types with no conversion, such as date into time, gives 07006.
    const DatetimeRow rows[] = {
        {"text date", text("2024-02-29"), SQL_C_TYPE_DATE, at(2024, 2, 29), OK, ""},
        {"no such day", text("2023-02-29"), SQL_C_TYPE_DATE, at(0, 0, 0), ERR, "22018"},
        {"no such month", text("2024-13-01"), SQL_C_DATE, at(0, 0, 0), ERR, "22018"},
        {"blanks around", text("  2024-01-02 "), SQL_C_TYPE_DATE, at(2024, 1, 2), OK, ""},
        {"trailing text", text("2024-01-02x"), SQL_C_TYPE_DATE, at(0, 0, 0), ERR, "22018"},
        {"not a date", text("yesterday"), SQL_C_TYPE_DATE, at(0, 0, 0), ERR, "22018"},
        {"timestamp text into a date", text("2024-01-02 10:00:00"), SQL_C_TYPE_DATE, at(2024, 1, 2), INFO, "01S07"},
        {"midnight text into a date", text("2024-01-02 00:00:00"), SQL_C_TYPE_DATE, at(2024, 1, 2), OK, ""},
        {"text time", text("10:30:00"), SQL_C_TYPE_TIME, at(0, 0, 0, 10, 30, 0), OK, ""},
        {"hour 24", text("24:00:00"), SQL_C_TYPE_TIME, at(0, 0, 0), ERR, "22018"},
        {"timestamp text with a fraction into a time", text("2024-01-02 10:30:00.5"), SQL_C_TIME,
         at(0, 0, 0, 10, 30, 0), INFO, "01S07"},
        {"text timestamp with a fraction", text("2024-01-02 03:04:05.5"), SQL_C_TYPE_TIMESTAMP,
         at(2024, 1, 2, 3, 4, 5, 500000000), OK, ""},
        {"date text into a timestamp", text("2024-01-02"), SQL_C_TYPE_TIMESTAMP, at(2024, 1, 2), OK, ""},
        {"time text into a timestamp", text("10:20:30"), SQL_C_TIMESTAMP, at(2031, 7, 15, 10, 20, 30), OK, ""},
        {"time into a timestamp is today", time_of_day(10, 20, 30), SQL_C_TYPE_TIMESTAMP, at(2031, 7, 15, 10, 20, 30),
         OK, ""},
        {"date into a timestamp", date(2024, 1, 2), SQL_C_TYPE_TIMESTAMP, at(2024, 1, 2), OK, ""},
        {"timestamp fraction into a date", stamp(2024, 1, 2, 0, 0, 0, 500000000), SQL_C_TYPE_DATE, at(2024, 1, 2), INFO,
         "01S07"},
        {"timestamp time into a date", stamp(2024, 1, 2, 10, 0, 0, 0), SQL_C_TYPE_DATE, at(2024, 1, 2), INFO, "01S07"},
        {"midnight into a date", stamp(2024, 1, 2, 0, 0, 0, 0), SQL_C_TYPE_DATE, at(2024, 1, 2), OK, ""},
        {"timestamp into a time", stamp(2024, 1, 2, 10, 20, 30, 0), SQL_C_TYPE_TIME, at(0, 0, 0, 10, 20, 30), OK, ""},
        {"timestamp fraction into a time", stamp(2024, 1, 2, 10, 20, 30, 1), SQL_C_TYPE_TIME, at(0, 0, 0, 10, 20, 30),
         INFO, "01S07"},
        {"date into a time", date(2024, 1, 2), SQL_C_TYPE_TIME, at(0, 0, 0), ERR, "07006"},
        {"time into a date", time_of_day(1, 2, 3), SQL_C_TYPE_DATE, at(0, 0, 0), ERR, "07006"},
        {"number into a date", [](DeliveryFixture &f) { f.double_column(1.0); }, SQL_C_TYPE_DATE, at(0, 0, 0), ERR,
         "07006"},
    };
    for (const DatetimeRow &r : rows) {
        // The rows share the same checks, so the name is what tells a failing row apart.
        SCOPED_TRACE(r.name);
        // Replaces column 1 and releases the value of the row before, so the rows do not depend on
        // each other's values.
        r.make(*this);
        // The length of 0 is deliberate. Fixed-size targets ignore it, and get() makes room for
        // the largest structure anyway.
        Delivered d = get(r.c_type, 0);
        EXPECT_EQ(d.rc, r.rc);
        EXPECT_EQ(d.state, r.state);
        EXPECT_FALSE(d.length_overrun);
        // get() trims trailing sentinels, so empty bytes mean that the failed call left the target
        // as it was. The expected fields are fillers here, hence the continue.
        if (r.rc == SQL_ERROR) {
            EXPECT_TRUE(d.bytes.empty());
            continue;
        }
        // The trimmed bytes may be shorter than the structure being read. A date has 6 bytes, for
        // example, and is padded here to the size of a timestamp, so no memcpy below reads past
        // the end of the string.
        std::string written = d.bytes;
        written.resize(sizeof(TIMESTAMP_STRUCT), static_cast<char>(SENTINEL));
        const TIMESTAMP_STRUCT &e = r.expected;
        // The table mixes the SQL_C_TYPE_ codes with the older SQL_C_DATE, SQL_C_TIME and
        // SQL_C_TIMESTAMP. Both spellings must lead to the same branch, and both timestamp codes
        // fall to the last one.
        if (r.c_type == SQL_C_TYPE_DATE || r.c_type == SQL_C_DATE) {
            // Three 16-bit fields.
            EXPECT_EQ(d.length, 6);
            DATE_STRUCT got;
            std::memcpy(&got, written.data(), sizeof got);
            EXPECT_EQ(got.year, e.year);
            EXPECT_EQ(got.month, e.month);
            EXPECT_EQ(got.day, e.day);
        } else if (r.c_type == SQL_C_TYPE_TIME || r.c_type == SQL_C_TIME) {
            EXPECT_EQ(d.length, 6);
            TIME_STRUCT got;
            std::memcpy(&got, written.data(), sizeof got);
            EXPECT_EQ(got.hour, e.hour);
            EXPECT_EQ(got.minute, e.minute);
            EXPECT_EQ(got.second, e.second);
        } else {
            EXPECT_EQ(d.length, 16);
            TIMESTAMP_STRUCT got;
            std::memcpy(&got, written.data(), sizeof got);
            // Comparing raw memory works because the structure has no padding: six 2-byte fields
            // fill 12 bytes and the 4-byte fraction follows, 16 in all.
            EXPECT_EQ(std::memcmp(&got, &e, sizeof got), 0)
                << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":" << got.minute << ":"
                << got.second << "." << got.fraction;
        }
    }
}

// One interval conversion. The sign stands apart from the fields, which are unsigned magnitudes,
// so -5 days is negative with a day of 5.
struct IntervalRow {
    const char *name;
    Make make;
    int c_type;
    bool negative;
    // Positions are fixed by field, not by which field leads. An hour target therefore has its
    // count in the second place, as in {0, 2400000}. Entries left out are zero and are still
    // compared.
    SQLUINTEGER fields[5]; // year, month or day, hour, minute, second, fraction as the target's code holds them
    SQLRETURN rc;
    const char *state;
};

// For the year and month codes a and b are years and months, and the rest is ignored. For the
// others a to d run from days to seconds, so a kind that starts at hours passes 0 for the days
// first.
Make interval(int code, bool negative, SQLUINTEGER a, SQLUINTEGER b = 0, SQLUINTEGER c = 0, SQLUINTEGER d = 0,
              SQLUINTEGER fraction = 0) {
    return [=](DeliveryFixture &f) { f.interval_column(code, negative, a, b, c, d, fraction); };
}

void DatetimeTargets::run_interval_rows() {
    // Values are carried between fields: 1 year 6 months is 18 months, 30 months are 2 years 6
    // months, and 2 minutes 3 seconds are 123 seconds with the fraction kept. 100000 days make
    // 2400000 hours, but 200000000 days would make 4800000000, past the 32-bit top of 4294967295,
    // hence 22015. Dropping a trailing field warns only if it is not zero.
    const IntervalRow rows[] = {
        {"integer into days", [](DeliveryFixture &f) { f.int_column(-5); }, SQL_C_INTERVAL_DAY, true, {5}, OK, ""},
        {"integer into a multi-field interval",
         [](DeliveryFixture &f) { f.int_column(-5); },
         SQL_C_INTERVAL_DAY_TO_SECOND,
         false,
         {},
         ERR,
         "22015"},
        {"bigint past 32 bits",
         [](DeliveryFixture &f) { f.bigint_column(1LL << 32); },
         SQL_C_INTERVAL_HOUR,
         false,
         {},
         ERR,
         "22015"},
        {"text days", text("5"), SQL_C_INTERVAL_DAY, false, {5}, OK, ""},
        {"text day to second", text("-3 12:00:00"), SQL_C_INTERVAL_DAY_TO_SECOND, true, {3, 12, 0, 0, 0}, OK, ""},
        {"text with a fraction",
         text("1:02.25"),
         SQL_C_INTERVAL_MINUTE_TO_SECOND,
         false,
         {0, 0, 1, 2, 250000000},
         OK,
         ""},
        {"text year to month", text("1-06"), SQL_C_INTERVAL_YEAR_TO_MONTH, false, {1, 6}, OK, ""},
        {"text of another form", text("1-06"), SQL_C_INTERVAL_DAY, false, {}, ERR, "22018"},
        {"leading field past nine digits", text("1234567890"), SQL_C_INTERVAL_DAY, false, {}, ERR, "22015"},
        {"text that is not an interval", text("soon"), SQL_C_INTERVAL_DAY, false, {}, ERR, "22018"},
        {"year to month into years drops the months",
         interval(SQL_IS_YEAR_TO_MONTH, false, 1, 6),
         SQL_C_INTERVAL_YEAR,
         false,
         {1},
         INFO,
         "01S07"},
        {"year to month into months",
         interval(SQL_IS_YEAR_TO_MONTH, false, 1, 6),
         SQL_C_INTERVAL_MONTH,
         false,
         {0, 18},
         OK,
         ""},
        {"months into year to month",
         interval(SQL_IS_MONTH, true, 0, 30),
         SQL_C_INTERVAL_YEAR_TO_MONTH,
         true,
         {2, 6},
         OK,
         ""},
        {"a remaining second is dropped",
         interval(SQL_IS_DAY_TO_SECOND, false, 1, 1, 1, 1),
         SQL_C_INTERVAL_DAY_TO_MINUTE,
         false,
         {1, 1, 1},
         INFO,
         "01S07"},
        {"nothing to drop",
         interval(SQL_IS_DAY_TO_SECOND, false, 1, 1, 1, 0),
         SQL_C_INTERVAL_DAY_TO_MINUTE,
         false,
         {1, 1, 1},
         OK,
         ""},
        {"a fraction is dropped",
         interval(SQL_IS_HOUR_TO_SECOND, false, 0, 1, 0, 0, 5),
         SQL_C_INTERVAL_HOUR_TO_MINUTE,
         false,
         {0, 1, 0},
         INFO,
         "01S07"},
        {"seconds keep the fraction",
         interval(SQL_IS_MINUTE_TO_SECOND, true, 0, 0, 2, 3, 5),
         SQL_C_INTERVAL_SECOND,
         true,
         {0, 0, 0, 123, 5},
         OK,
         ""},
        {"days into hours", interval(SQL_IS_DAY, false, 100000), SQL_C_INTERVAL_HOUR, false, {0, 2400000}, OK, ""},
        {"leading field past 32 bits",
         interval(SQL_IS_DAY, false, 200000000),
         SQL_C_INTERVAL_HOUR,
         false,
         {},
         ERR,
         "22015"},
        {"year-month into day-time", interval(SQL_IS_YEAR, false, 1), SQL_C_INTERVAL_DAY, false, {}, ERR, "07006"},
        {"double into an interval",
         [](DeliveryFixture &f) { f.double_column(1.0); },
         SQL_C_INTERVAL_DAY,
         false,
         {},
         ERR,
         "07006"},
    };
    for (const IntervalRow &r : rows) {
        SCOPED_TRACE(r.name);
        r.make(*this);
        Delivered d = get(r.c_type, 0);
        EXPECT_EQ(d.rc, r.rc);
        EXPECT_EQ(d.state, r.state);
        if (r.rc == SQL_ERROR) {
            EXPECT_TRUE(d.bytes.empty());
            continue;
        }
        // The type takes 4 bytes, the sign 2 with 2 of padding, and the union 20 for its five
        // day-time fields.
        EXPECT_EQ(d.length, 28);
        std::string written = d.bytes;
        written.resize(sizeof(SQL_INTERVAL_STRUCT), static_cast<char>(SENTINEL));
        SQL_INTERVAL_STRUCT got;
        std::memcpy(&got, written.data(), sizeof got);
        // The C type codes for intervals lie 100 above the SQL_IS_ codes: SQL_C_INTERVAL_DAY is
        // 103 and SQL_IS_DAY is 3.
        EXPECT_EQ(static_cast<int>(got.interval_type), r.c_type - 100);
        EXPECT_EQ(got.interval_sign, r.negative ? SQL_TRUE : SQL_FALSE);
        int code = r.c_type - 100;
        // The two members of the union share storage, so the target's code decides which one may
        // be read.
        if (code == SQL_IS_YEAR || code == SQL_IS_MONTH || code == SQL_IS_YEAR_TO_MONTH) {
            EXPECT_EQ(got.intval.year_month.year, r.fields[0]);
            EXPECT_EQ(got.intval.year_month.month, r.fields[1]);
        } else {
            // Fields outside the target's own kind are compared too. They must be zero, so a
            // sentinel left in the hour of a day interval fails the row.
            EXPECT_EQ(got.intval.day_second.day, r.fields[0]);
            EXPECT_EQ(got.intval.day_second.hour, r.fields[1]);
            EXPECT_EQ(got.intval.day_second.minute, r.fields[2]);
            EXPECT_EQ(got.intval.day_second.second, r.fields[3]);
            EXPECT_EQ(got.intval.day_second.fraction, r.fields[4]);
        }
    }
}

} // namespace
