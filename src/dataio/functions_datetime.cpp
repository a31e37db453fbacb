// The date and time functions: the statement clock (CURDATE, CURTIME, NOW),
// the parts of a date, time or timestamp, EXTRACT on datetimes and
// intervals, TIMESTAMPADD and TIMESTAMPDIFF, and the Access-style DATEPART
// and DATEDIFF, which share the timestamp view and the exact difference.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dataio/function_impls.h"
#include "support/calendar.h"
#include "support/interval.h"
#include "support/number_text.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

const Value *arg(void **args, int i) { return static_cast<const Value *>(args[i]); }

constexpr const char *month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
constexpr const char *day_names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr int64_t NANOS = 1000000000;

// The timestamp view of a present value: a TIMESTAMP itself, a DATE at
// midnight, a TIME on the statement clock's date. Any other kind has no time
// of its own and reads as midnight of the clock's date, so no field is ever
// taken from another kind's bytes.
TIMESTAMP_STRUCT timestamp_view(EvalContext *ctx, const Value *v) {
    TIMESTAMP_STRUCT ts{};
    switch (v->type) {
    case VT_TIMESTAMP: return v->data.timestamp;
    case VT_DATE: ts.year = v->data.date.year, ts.month = v->data.date.month, ts.day = v->data.date.day; return ts;
    default:
        function_clock_timestamp(ctx, &ts);
        ts.hour = ts.minute = ts.second = 0;
        if (v->type == VT_TIME)
            ts.hour = v->data.time.hour, ts.minute = v->data.time.minute, ts.second = v->data.time.second;
        return ts;
    }
}

int64_t day_number(const TIMESTAMP_STRUCT &ts) { return julian_day(ts.year, ts.month, ts.day); }
// 0 Sunday ... 6 Saturday.
int weekday(const TIMESTAMP_STRUCT &ts) { return day_of_week(ts.year, ts.month, ts.day) - 1; }
int week_of_year(const TIMESTAMP_STRUCT &ts) {
    int64_t j1 = julian_day(ts.year, 1, 1);
    return static_cast<int>((day_number(ts) - j1 + day_of_week(ts.year, 1, 1) - 1) / 7 + 1);
}
int quarter(const TIMESTAMP_STRUCT &ts) { return (ts.month - 1) / 3 + 1; }

// The parts of a timestamp view that the part functions, EXTRACT and
// DATEPART read.
enum Part { P_YEAR, P_MONTH, P_DAY, P_HOUR, P_MINUTE, P_SECOND, P_QUARTER, P_WEEKDAY, P_DAY_OF_YEAR, P_WEEK };

int part_of(const TIMESTAMP_STRUCT &ts, Part part) {
    switch (part) {
    case P_YEAR: return ts.year;
    case P_MONTH: return ts.month;
    case P_DAY: return ts.day;
    case P_HOUR: return ts.hour;
    case P_MINUTE: return ts.minute;
    case P_SECOND: return ts.second;
    case P_QUARTER: return quarter(ts);
    case P_WEEKDAY: return weekday(ts) + 1;
    case P_DAY_OF_YEAR: return day_of_year(ts.year, ts.month, ts.day);
    case P_WEEK: return week_of_year(ts);
    }
    return 0;
}

template <Part P> Value *date_part(EvalContext *ctx, void **args) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    return function_integer(ctx, r, part_of(timestamp_view(ctx, arg(args, 0)), P));
}

Value *name_result(EvalContext *ctx, void **args, bool month) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    TIMESTAMP_STRUCT ts = timestamp_view(ctx, arg(args, 0));
    const char *name =
        month ? (ts.month >= 1 && ts.month <= 12 ? month_names[ts.month - 1] : "") : day_names[weekday(ts)];
    return function_set_text(ctx, r, name, std::strlen(name));
}

Value *timestamp_result(EvalContext *ctx, Value *r, const TIMESTAMP_STRUCT &ts) {
    r->type = VT_TIMESTAMP;
    r->data.timestamp = ts;
    r->length = VALUE_TIMESTAMP_LENGTH;
    return r;
}

// The interval keywords of TIMESTAMPADD and TIMESTAMPDIFF, in any case.
struct IntervalKeyword {
    const char *name;
    TimestampUnit unit;
};
constexpr IntervalKeyword interval_keywords[] = {
    {"SQL_TSI_FRAC_SECOND", TS_UNIT_FRACTION},
    {"SQL_TSI_SECOND", TS_UNIT_SECOND},
    {"SQL_TSI_MINUTE", TS_UNIT_MINUTE},
    {"SQL_TSI_HOUR", TS_UNIT_HOUR},
    {"SQL_TSI_DAY", TS_UNIT_DAY},
    {"SQL_TSI_WEEK", TS_UNIT_WEEK},
    {"SQL_TSI_MONTH", TS_UNIT_MONTH},
    {"SQL_TSI_QUARTER", TS_UNIT_QUARTER},
    {"SQL_TSI_YEAR", TS_UNIT_YEAR},
};

const IntervalKeyword *interval_keyword(const void *node) {
    FunctionKeyword k;
    function_keyword(node, k);
    for (const IntervalKeyword &row : interval_keywords)
        if (strcasecmp(k.text.c_str(), row.name) == 0) return &row;
    return nullptr;
}

// The signed difference end - start of two timestamp views in nanoseconds.
__int128 difference(const TIMESTAMP_STRUCT &start, const TIMESTAMP_STRUCT &end) {
    __int128 seconds = static_cast<__int128>(day_number(end) - day_number(start)) * 86400 +
                       (end.hour - start.hour) * 3600 + (end.minute - start.minute) * 60 + (end.second - start.second);
    return seconds * NANOS + (static_cast<int64_t>(end.fraction) - static_cast<int64_t>(start.fraction));
}

// Whole months from start to end on the calendar: the largest k with
// start + k months <= end, mirrored when end is earlier.
int64_t month_count(const TIMESTAMP_STRUCT &start, const TIMESTAMP_STRUCT &end) {
    if (difference(start, end) < 0) return -month_count(end, start);
    auto reaches = [&](int64_t k) {
        TIMESTAMP_STRUCT moved;
        return timestamp_add(&start, TS_UNIT_MONTH, k, &moved) == 0 && difference(moved, end) >= 0;
    };
    int64_t k = (static_cast<int64_t>(end.year) - start.year) * 12 + (end.month - start.month);
    while (k > 0 && !reaches(k)) --k;
    while (reaches(k + 1)) ++k;
    return k;
}

// A difference counted in one unit, truncated toward zero.
int64_t count_in(TimestampUnit unit, const TIMESTAMP_STRUCT &start, const TIMESTAMP_STRUCT &end) {
    static constexpr int64_t nanos_per[] = {1, NANOS, 60 * NANOS, 3600 * NANOS, 86400 * NANOS, 7 * 86400 * NANOS};
    switch (unit) {
    case TS_UNIT_MONTH: return month_count(start, end);
    case TS_UNIT_QUARTER: return month_count(start, end) / 3;
    case TS_UNIT_YEAR: return month_count(start, end) / 12;
    default: {
        __int128 n = difference(start, end) / nanos_per[unit];
        // Beyond 64 bits only FRAC_SECOND can go, and no INTEGER holds it.
        return n > INT64_MAX ? INT64_MAX : n < INT64_MIN ? INT64_MIN : static_cast<int64_t>(n);
    }
    }
}

// The two timestamp views of a difference's arguments; false when either is NULL.
bool difference_arguments(EvalContext *ctx, void **args, TIMESTAMP_STRUCT &start, TIMESTAMP_STRUCT &end) {
    if (function_arg_null(args[1]) || function_arg_null(args[2])) return false;
    start = timestamp_view(ctx, arg(args, 1));
    end = timestamp_view(ctx, arg(args, 2));
    return true;
}

// The Access interval codes: what DATEPART gives and what DATEDIFF counts
// (DATEDIFF refuses two of them).
struct AccessCode {
    const char *code;
    Part part;
    TimestampUnit unit;
    const char *diff_refused;
};
constexpr AccessCode access_codes[] = {
    {"yyyy", P_YEAR, TS_UNIT_YEAR, nullptr},  {"q", P_QUARTER, TS_UNIT_QUARTER, nullptr},
    {"m", P_MONTH, TS_UNIT_MONTH, nullptr},   {"y", P_DAY_OF_YEAR, TS_UNIT_DAY, "DateDiff day of year not supported"},
    {"d", P_DAY, TS_UNIT_DAY, nullptr},       {"w", P_WEEKDAY, TS_UNIT_DAY, "DateDiff weekday not supported"},
    {"ww", P_WEEK, TS_UNIT_WEEK, nullptr},    {"h", P_HOUR, TS_UNIT_HOUR, nullptr},
    {"n", P_MINUTE, TS_UNIT_MINUTE, nullptr}, {"s", P_SECOND, TS_UNIT_SECOND, nullptr},
};

// A quoted code is compared exactly; a bare one, which the scanner has
// upper-cased, in lower case.
const AccessCode *access_code(const void *node) {
    FunctionKeyword k;
    function_keyword(node, k);
    if (k.bare)
        for (char &c : k.text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    for (const AccessCode &row : access_codes)
        if (k.text == row.code) return &row;
    return nullptr;
}

// EXTRACT's field: the integer the grammar makes, or a bare name (DAY is
// no keyword outside intervals, so it arrives as a name).
int extract_field(const void *node) {
    static constexpr const char *names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    FunctionKeyword k;
    function_keyword(node, k);
    if (k.is_number) return k.number;
    for (int i = 0; i < 6; ++i)
        if (strcasecmp(k.text.c_str(), names[i]) == 0) return i;
    return -1;
}

int64_t extract_interval(EvalContext *ctx, const SQL_INTERVAL_STRUCT &interval, bool year_month, int field) {
    static constexpr Condition year_month_refusals[] = {Condition::extract_day, Condition::extract_hour,
                                                        Condition::extract_minute, Condition::extract_second};
    __int128 base = interval_base_value(&interval);
    if (year_month) {
        if (field >= 2) evaluate_error(ctx, year_month_refusals[field - 2]);
        return static_cast<int64_t>(field == 0 ? base / 12 : base);
    }
    if (field <= 1) evaluate_error(ctx, Condition::extract_year_month);
    static constexpr int64_t per[] = {86400, 3600, 60, 1};
    return static_cast<int64_t>(base / NANOS / per[field - 2]);
}

// The statement clock as a DATE, a TIME or a TIMESTAMP.
Value *clock_value(EvalContext *ctx, int32_t type) {
    Value *r = function_result(ctx, type);
    if (!r) return nullptr;
    TIMESTAMP_STRUCT now;
    function_clock_timestamp(ctx, &now);
    if (type == VT_TIMESTAMP) return timestamp_result(ctx, r, now);
    if (type == VT_DATE)
        r->data.date = DATE_STRUCT{now.year, now.month, now.day};
    else
        r->data.time = TIME_STRUCT{now.hour, now.minute, now.second};
    r->length = VALUE_DATE_LENGTH; // a TIME is as long
    return r;
}

} // namespace

QVSF_FUNCTION(func_curdate) { return clock_value(ctx, VT_DATE); }
QVSF_FUNCTION(func_curtime) { return clock_value(ctx, VT_TIME); }
QVSF_FUNCTION(func_curtstamp) { return clock_value(ctx, VT_TIMESTAMP); }
QVSF_FUNCTION(func_now) { return func_curtstamp(ctx, argc, args, walk, walk_arg, row); }

// A text gives the whole number it begins with (YEAR('2020-02-29') is 2020).
QVSF_FUNCTION(func_year) {
    if (!function_arg_null(args[0]) && (arg(args, 0)->type == VT_CHAR || arg(args, 0)->type == VT_LONG_VARCHAR)) {
        Value *r = function_result(ctx, VT_INTEGER);
        if (!r) return nullptr;
        FunctionText t;
        function_text(ctx, arg(args, 0), t, 64);
        if (t.null) return function_null(r);
        int64_t year = 0;
        leading_integer(t.data, t.size, 10, &year);
        return function_integer(ctx, r, year);
    }
    return date_part<P_YEAR>(ctx, args);
}
QVSF_FUNCTION(func_month) { return date_part<P_MONTH>(ctx, args); }
QVSF_FUNCTION(func_dayofmonth) { return date_part<P_DAY>(ctx, args); }
QVSF_FUNCTION(func_quarter) { return date_part<P_QUARTER>(ctx, args); }
QVSF_FUNCTION(func_dayofweek) { return date_part<P_WEEKDAY>(ctx, args); }
QVSF_FUNCTION(func_dayofyear) { return date_part<P_DAY_OF_YEAR>(ctx, args); }
QVSF_FUNCTION(func_week) { return date_part<P_WEEK>(ctx, args); }
QVSF_FUNCTION(func_hour) { return date_part<P_HOUR>(ctx, args); }
QVSF_FUNCTION(func_minute) { return date_part<P_MINUTE>(ctx, args); }
QVSF_FUNCTION(func_second) { return date_part<P_SECOND>(ctx, args); }
QVSF_FUNCTION(func_dayname) { return name_result(ctx, args, false); }
QVSF_FUNCTION(func_monthname) { return name_result(ctx, args, true); }

QVSF_FUNCTION(func_extract) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    if (function_arg_null(args[1])) return function_null(r);
    const Value *v = arg(args, 1);
    int field = extract_field(args[0]);
    if (field < 0 || field > 5) return function_integer(ctx, r, 0);
    switch (v->type) {
    case VT_DATE: return function_integer(ctx, r, field <= 2 ? part_of(timestamp_view(ctx, v), Part(field)) : 0);
    case VT_TIME: return function_integer(ctx, r, field >= 3 ? part_of(timestamp_view(ctx, v), Part(field)) : 0);
    case VT_TIMESTAMP: return function_integer(ctx, r, part_of(v->data.timestamp, Part(field)));
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS:
        return function_integer(ctx, r, extract_interval(ctx, v->data.interval, v->type == VT_INTERVAL_YM, field));
    default: return function_integer(ctx, r, 0);
    }
}

// The count is read as a 32-bit integer and its product with the unit is
// formed in 64 bits; a result outside years 1 to 9999 is refused. The
// result is always a TIMESTAMP here: the evaluator gives it the DATE or TIME
// type the call was described with.
QVSF_FUNCTION(func_timestampadd) {
    Value *r = function_result(ctx, VT_TIMESTAMP);
    if (!r) return nullptr;
    if (function_arg_null(args[1]) || function_arg_null(args[2])) return function_null(r);
    TIMESTAMP_STRUCT ts = timestamp_view(ctx, arg(args, 2));
    const IntervalKeyword *keyword = interval_keyword(args[0]);
    if (keyword && timestamp_add(&ts, keyword->unit, get_int_from_value(arg(args, 1)), &ts) != 0)
        evaluate_error(ctx, Condition::datetime_overflow);
    return timestamp_result(ctx, r, ts);
}

QVSF_FUNCTION(func_timestampdiff) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    TIMESTAMP_STRUCT start, end;
    if (!difference_arguments(ctx, args, start, end)) return function_null(r);
    const IntervalKeyword *keyword = interval_keyword(args[0]);
    return function_integer(ctx, r, keyword ? count_in(keyword->unit, start, end) : 0);
}

QVSF_FUNCTION(func_datepart) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    if (function_arg_null(args[1])) return function_null(r);
    const AccessCode *code = access_code(args[0]);
    if (!code) evaluate_error(ctx, Condition::datepart_interval);
    return function_integer(ctx, r, part_of(timestamp_view(ctx, arg(args, 1)), code->part));
}

QVSF_FUNCTION(func_datediff) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    TIMESTAMP_STRUCT start, end;
    if (!difference_arguments(ctx, args, start, end)) return function_null(r);
    const AccessCode *code = access_code(args[0]);
    if (!code) evaluate_error(ctx, Condition::datediff_interval);
    if (code->diff_refused) evaluate_error(ctx, Condition::general_text, code->diff_refused);
    return function_integer(ctx, r, count_in(code->unit, start, end));
}
