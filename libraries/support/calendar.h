// Calendar arithmetic of the support layer (proleptic Gregorian): leap years,
// month lengths, date and time-of-day validity, Julian day numbers, day of
// week and day of year, timestamp addition with month-end rules, the
// milliseconds a timestamp holds, and today's date. Called by the SQL
// parser's and the literal grammar's range checks, the date functions, the
// evaluator's datetime arithmetic and CAST.
#pragma once
#include <cstdint>
#include <ctime>
#include <sql.h>
#include <sqlext.h>

struct EvalContext;
struct Value;

bool is_leap_year(int64_t year);
// 0 for a month outside 1-12.
int days_in_month(int64_t year, int month);
bool valid_date(int64_t year, int month, int day);
// A time of day as SQL writes one: hours 0-23, minutes 0-59, seconds 0-61
// (a minute may hold leap seconds).
bool valid_time_of_day(int hour, int minute, int second);
// Julian day number of a date (2000-01-01 is 2451545) and its inverse.
int64_t julian_day(int64_t year, int month, int day);
void julian_day_to_date(int64_t jdn, int64_t *year, int *month, int *day);
// 1 Sunday ... 7 Saturday.
int day_of_week(int64_t year, int month, int day);
// 1 ... 366.
int day_of_year(int64_t year, int month, int day);

// Units of timestamp addition.
enum TimestampUnit : int32_t {
    TS_UNIT_FRACTION = 0, // nanoseconds
    TS_UNIT_SECOND,
    TS_UNIT_MINUTE,
    TS_UNIT_HOUR,
    TS_UNIT_DAY,
    TS_UNIT_WEEK,
    TS_UNIT_MONTH,
    TS_UNIT_QUARTER,
    TS_UNIT_YEAR,
};
// Adds `amount` units to a timestamp. Months, quarters and years move the
// month and keep the day, cut to the last day of the target month (January
// 31 plus one month is February 28 or 29); the other units move the instant.
// 0, or -1 when the result's year leaves 1 to 9999.
int timestamp_add(const TIMESTAMP_STRUCT *in, TimestampUnit unit, int64_t amount, TIMESTAMP_STRUCT *out);
// Adds (sign +1) or subtracts (-1) an interval value's structure.
int timestamp_add_interval(const TIMESTAMP_STRUCT *in, const SQL_INTERVAL_STRUCT *interval, int sign,
                           TIMESTAMP_STRUCT *out);

// A timestamp holds milliseconds, as a Salesforce datetime does
// (yyyy-mm-dd hh:mm:ss.fff): the step of the structure's fraction, which
// counts nanoseconds, and the digits it takes.
constexpr uint32_t TIMESTAMP_FRACTION_STEP = 1000000;
constexpr int TIMESTAMP_FRACTION_DIGITS = 3;
// Whether a fraction (nanoseconds) is whole milliseconds, so that a
// timestamp keeps it without cutting.
bool timestamp_fraction_held(uint32_t fraction);

// Today's date from the statement clock's source. The clock can be replaced
// (tests); the default reads time() through localtime_r.
using ClockFunction = time_t (*)();
// The executor's statement clock (qv_clock_seconds, support/clock.h) reads
// the same source, so one replacement moves every reading of "now".
void set_calendar_clock(ClockFunction clock);
// One reading of the clock.
time_t calendar_clock_now();
int current_year();
int current_month();
int current_day();
// Local date and time of the clock, one reading.
void current_timestamp(TIMESTAMP_STRUCT *out);
