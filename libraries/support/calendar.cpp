// Proleptic Gregorian calendar arithmetic through Julian day numbers, and the
// clock that today's date is read from.
#include "support/calendar.h"

#include <atomic>

namespace {

constexpr int month_lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t NANOS_PER_SECOND = 1000000000;

time_t system_clock() { return time(nullptr); }
std::atomic<ClockFunction> clock_source{system_clock};

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool local_now(struct tm *out) {
    time_t now = calendar_clock_now();
    return localtime_r(&now, out) != nullptr;
}

} // namespace

bool timestamp_fraction_held(uint32_t fraction) { return fraction % TIMESTAMP_FRACTION_STEP == 0; }

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : month_lengths[month - 1];
}

bool valid_date(int64_t year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool valid_time_of_day(int hour, int minute, int second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 61;
}

// The Fliegel and Van Flandern formulas, written with floor division so that
// they hold for any year.
int64_t julian_day(int64_t year, int month, int day) {
    int64_t a = floor_div(14 - month, 12);
    int64_t y = year + 4800 - a;
    int64_t m = month + 12 * a - 3;
    return day + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) - 32045;
}

void julian_day_to_date(int64_t jdn, int64_t *year, int *month, int *day) {
    int64_t a = jdn + 32044;
    int64_t b = floor_div(4 * a + 3, 146097);
    int64_t c = a - floor_div(146097 * b, 4);
    int64_t d = floor_div(4 * c + 3, 1461);
    int64_t e = c - floor_div(1461 * d, 4);
    int64_t m = floor_div(5 * e + 2, 153);
    *day = static_cast<int>(e - floor_div(153 * m + 2, 5) + 1);
    *month = static_cast<int>(m + 3 - 12 * floor_div(m, 10));
    *year = 100 * b + d - 4800 + floor_div(m, 10);
}

int day_of_week(int64_t year, int month, int day) {
    // JDN 0 was a Monday; Sunday is 1.
    return static_cast<int>((julian_day(year, month, day) + 1) % 7 + 7) % 7 + 1;
}

int day_of_year(int64_t year, int month, int day) {
    return static_cast<int>(julian_day(year, month, day) - julian_day(year, 1, 1) + 1);
}

static int from_parts(int64_t year, int month, int day, __int128 nanos_of_day_total, TIMESTAMP_STRUCT *out) {
    // nanos_of_day_total may leave one day; fold it into the day count.
    const __int128 per_day = static_cast<__int128>(SECONDS_PER_DAY) * NANOS_PER_SECOND;
    __int128 day_shift = nanos_of_day_total / per_day;
    __int128 rest = nanos_of_day_total % per_day;
    if (rest < 0) {
        rest += per_day;
        day_shift -= 1;
    }
    if (day_shift > INT64_C(4000000) || day_shift < -INT64_C(4000000)) return -1;
    int64_t jdn = julian_day(year, month, day) + static_cast<int64_t>(day_shift);
    int64_t y;
    int m, d;
    julian_day_to_date(jdn, &y, &m, &d);
    if (y < 1 || y > 9999) return -1;
    int64_t seconds = static_cast<int64_t>(rest / NANOS_PER_SECOND);
    out->year = static_cast<SQLSMALLINT>(y);
    out->month = static_cast<SQLUSMALLINT>(m);
    out->day = static_cast<SQLUSMALLINT>(d);
    out->hour = static_cast<SQLUSMALLINT>(seconds / 3600);
    out->minute = static_cast<SQLUSMALLINT>(seconds / 60 % 60);
    out->second = static_cast<SQLUSMALLINT>(seconds % 60);
    out->fraction = static_cast<SQLUINTEGER>(rest % NANOS_PER_SECOND);
    return 0;
}

static __int128 nanos_of_day(const TIMESTAMP_STRUCT *in) {
    return (static_cast<__int128>(in->hour) * 3600 + in->minute * 60 + in->second) * NANOS_PER_SECOND + in->fraction;
}

static int add_months(const TIMESTAMP_STRUCT *in, __int128 months, TIMESTAMP_STRUCT *out) {
    __int128 total = static_cast<__int128>(in->year) * 12 + (in->month - 1) + months;
    __int128 year = total / 12, month0 = total % 12;
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    if (year < 1 || year > 9999) return -1;
    int month = static_cast<int>(month0) + 1;
    int last = days_in_month(static_cast<int64_t>(year), month);
    *out = *in;
    out->year = static_cast<SQLSMALLINT>(year);
    out->month = static_cast<SQLUSMALLINT>(month);
    if (out->day > last) out->day = static_cast<SQLUSMALLINT>(last);
    return 0;
}

int timestamp_add(const TIMESTAMP_STRUCT *in, TimestampUnit unit, int64_t amount, TIMESTAMP_STRUCT *out) {
    static constexpr int64_t nanos_per_unit[] = {1,
                                                 NANOS_PER_SECOND,
                                                 60 * NANOS_PER_SECOND,
                                                 3600 * NANOS_PER_SECOND,
                                                 SECONDS_PER_DAY * NANOS_PER_SECOND,
                                                 7 * SECONDS_PER_DAY * NANOS_PER_SECOND};
    switch (unit) {
    case TS_UNIT_MONTH: return add_months(in, amount, out);
    case TS_UNIT_QUARTER: return add_months(in, static_cast<__int128>(amount) * 3, out);
    case TS_UNIT_YEAR: return add_months(in, static_cast<__int128>(amount) * 12, out);
    default:
        if (unit < TS_UNIT_FRACTION || unit > TS_UNIT_WEEK) return -1;
        return from_parts(in->year, in->month, in->day,
                          nanos_of_day(in) + static_cast<__int128>(amount) * nanos_per_unit[unit], out);
    }
}

int timestamp_add_interval(const TIMESTAMP_STRUCT *in, const SQL_INTERVAL_STRUCT *interval, int sign,
                           TIMESTAMP_STRUCT *out) {
    bool negative = (interval->interval_sign == SQL_TRUE) != (sign < 0);
    int code = interval->interval_type;
    if (code == SQL_IS_YEAR || code == SQL_IS_MONTH || code == SQL_IS_YEAR_TO_MONTH) {
        __int128 months =
            static_cast<__int128>(interval->intval.year_month.year) * 12 + interval->intval.year_month.month;
        return add_months(in, negative ? -months : months, out);
    }
    const auto &ds = interval->intval.day_second;
    __int128 nanos =
        ((static_cast<__int128>(ds.day) * 24 + ds.hour) * 3600 + static_cast<__int128>(ds.minute) * 60 + ds.second) *
            NANOS_PER_SECOND +
        ds.fraction;
    return from_parts(in->year, in->month, in->day, nanos_of_day(in) + (negative ? -nanos : nanos), out);
}

void set_calendar_clock(ClockFunction clock) { clock_source.store(clock ? clock : system_clock); }

time_t calendar_clock_now() { return clock_source.load()(); }

int current_year() {
    struct tm t {};
    return local_now(&t) ? t.tm_year + 1900 : 1970;
}
int current_month() {
    struct tm t {};
    return local_now(&t) ? t.tm_mon + 1 : 1;
}
int current_day() {
    struct tm t {};
    return local_now(&t) ? t.tm_mday : 1;
}

void current_timestamp(TIMESTAMP_STRUCT *out) {
    struct tm t {};
    if (!local_now(&t)) t = tm{0, 0, 0, 1, 0, 70, 0, 0, 0, 0, nullptr};
    out->year = static_cast<SQLSMALLINT>(t.tm_year + 1900);
    out->month = static_cast<SQLUSMALLINT>(t.tm_mon + 1);
    out->day = static_cast<SQLUSMALLINT>(t.tm_mday);
    out->hour = static_cast<SQLUSMALLINT>(t.tm_hour);
    out->minute = static_cast<SQLUSMALLINT>(t.tm_min);
    out->second = static_cast<SQLUSMALLINT>(t.tm_sec < 60 ? t.tm_sec : 59);
    out->fraction = 0;
}
