// MakeInterval: an interval literal from the parts of its string and its
// qualifier, with the field-form, range and precision checks. Called by the
// SQL grammar and the literal grammar.
#include <cmath>
#include <cstring>

#include "dataio/literals.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

// Interval sub-code of a start and end field (IntervalFieldCode, end SECOND
// as 6); 0 where the pair names no interval.
constexpr int pair_codes[6][7] = {
    //            -  YEAR MONTH DAY HOUR MINUTE SECOND
    /* -      */ {0, 0, 0, 0, 0, 0, 0},
    /* YEAR   */ {0, SQL_IS_YEAR, SQL_IS_YEAR_TO_MONTH, 0, 0, 0, 0},
    /* MONTH  */ {0, 0, SQL_IS_MONTH, 0, 0, 0, 0},
    /* DAY    */ {0, 0, 0, SQL_IS_DAY, SQL_IS_DAY_TO_HOUR, SQL_IS_DAY_TO_MINUTE, SQL_IS_DAY_TO_SECOND},
    /* HOUR   */ {0, 0, 0, 0, SQL_IS_HOUR, SQL_IS_HOUR_TO_MINUTE, SQL_IS_HOUR_TO_SECOND},
    /* MINUTE */ {0, 0, 0, 0, 0, SQL_IS_MINUTE, SQL_IS_MINUTE_TO_SECOND},
};

// Which field leads each code: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second.
enum Lead { L_YEAR, L_MONTH, L_DAY, L_HOUR, L_MINUTE, L_SECOND };
constexpr Lead leading_field[14] = {L_YEAR, L_YEAR, L_MONTH, L_DAY, L_HOUR, L_MINUTE, L_SECOND,
                                    L_YEAR, L_DAY,  L_DAY,   L_DAY, L_HOUR, L_HOUR,   L_MINUTE};
constexpr bool has_seconds_field(int code) {
    return code == SQL_IS_SECOND || code == SQL_IS_DAY_TO_SECOND || code == SQL_IS_HOUR_TO_SECOND ||
           code == SQL_IS_MINUTE_TO_SECOND;
}

// The seconds and nanoseconds of the seconds value. A NUMERIC is read
// exactly (fraction digits beyond nine dropped); a DOUBLE or INTEGER through
// its double, the fraction rounded up at the tenth digit and truncated at
// the ninth so that binary noise below a digit does not lose it.
bool seconds_of(const Value *s, uint32_t *second, uint32_t *fraction) {
    if (s->type == VT_NUMERIC) {
        const SQL_NUMERIC_STRUCT &n = s->data.numeric;
        if (n.sign == 0 && numeric_magnitude(&n) != 0) return false;
        unsigned __int128 m = numeric_magnitude(&n);
        int scale = static_cast<signed char>(n.scale);
        if (scale < 0 || scale > 38) return false;
        unsigned __int128 p = 1;
        for (int i = 0; i < scale; ++i) p *= 10;
        unsigned __int128 whole = m / p, rest = m % p;
        if (whole > 0xffffffffu) return false;
        // rest / 10^scale as nanoseconds, truncated.
        unsigned __int128 nanos = rest;
        if (scale > 9) {
            for (int i = 9; i < scale; ++i) nanos /= 10;
        } else {
            for (int i = scale; i < 9; ++i) nanos *= 10;
        }
        *second = static_cast<uint32_t>(whole);
        *fraction = static_cast<uint32_t>(nanos);
        return true;
    }
    double d = get_double_from_value(s);
    if (!(d >= 0) || d >= 4294967296.0) return false;
    double whole = std::floor(d);
    double rest = d - whole;
    double nanos = std::floor(std::ceil(rest * 10000000000.0) / 10.0);
    if (nanos >= 1000000000.0) nanos = 999999999.0;
    *second = static_cast<uint32_t>(whole);
    *fraction = static_cast<uint32_t>(nanos);
    return true;
}

// Fills the interval fields from the parts; false when the form does not
// suit the code.
bool extract_interval(int code, const IntervalValue *p, SQL_INTERVAL_STRUCT *iv) {
    if (p->year_month && code != SQL_IS_YEAR_TO_MONTH && code != SQL_IS_MONTH) return false;
    if (p->has_day && code != SQL_IS_DAY_TO_HOUR && code != SQL_IS_DAY_TO_MINUTE && code != SQL_IS_DAY_TO_SECOND)
        return false;
    if (p->day < 0 || p->first < 0 || p->second < 0) return false;
    const int n = p->count;
    const bool s = p->seconds != nullptr;
    const bool space = p->has_day != 0;
    const uint32_t a = static_cast<uint32_t>(p->first), b = static_cast<uint32_t>(p->second);
    const uint32_t d = static_cast<uint32_t>(p->day);
    auto &ym = iv->intval.year_month;
    auto &ds = iv->intval.day_second;
    auto take_seconds = [&] { return seconds_of(p->seconds, &ds.second, &ds.fraction); };
    // clang-format off
    switch (code) {
    case SQL_IS_YEAR: if (n == 1 && !s) { ym.year = a; return true; } return false;
    case SQL_IS_MONTH: if (n == 1 && !s && !p->year_month) { ym.month = a; return true; } return false;
    case SQL_IS_DAY: if (n == 1 && !s) { ds.day = a; return true; } return false;
    case SQL_IS_HOUR: if (n == 1 && !s) { ds.hour = a; return true; } return false;
    case SQL_IS_MINUTE: if (n == 1 && !s) { ds.minute = a; return true; } return false;
    case SQL_IS_SECOND:
        if (n == 1 && !s) { ds.second = a; return true; }
        if (n == 0 && s) return take_seconds();
        return false;
    case SQL_IS_YEAR_TO_MONTH:
        if (n == 1 && !s && !p->year_month) { ym.year = a; return true; }
        if (n == 2 && !s && p->year_month) { ym.year = a; ym.month = b; return true; }
        return false;
    case SQL_IS_DAY_TO_HOUR:
    case SQL_IS_DAY_TO_MINUTE:
    case SQL_IS_DAY_TO_SECOND:
        if (n == 1 && !s && !space) { ds.day = a; return true; }
        if (n == 1 && !s && space) { ds.day = d; ds.hour = a; return true; }
        if (code == SQL_IS_DAY_TO_HOUR) return false;
        if (n == 2 && !s && space) { ds.day = d; ds.hour = a; ds.minute = b; return true; }
        if (code == SQL_IS_DAY_TO_MINUTE) return false;
        if (n == 2 && s && space) { ds.day = d; ds.hour = a; ds.minute = b; return take_seconds(); }
        return false;
    case SQL_IS_HOUR_TO_MINUTE:
    case SQL_IS_HOUR_TO_SECOND:
        if (n == 1 && !s) { ds.hour = a; return true; }
        if (n == 2 && !s) { ds.hour = a; ds.minute = b; return true; }
        if (code == SQL_IS_HOUR_TO_SECOND && n == 2 && s) { ds.hour = a; ds.minute = b; return take_seconds(); }
        return false;
    case SQL_IS_MINUTE_TO_SECOND:
        if (n == 1 && !s) { ds.minute = a; return true; }
        if (n == 2 && !s) { ds.minute = a; ds.second = b; return true; }
        if (n == 1 && s) { ds.minute = a; return take_seconds(); }
        return false;
    default: return false;
    }
    // clang-format on
}

// Every field after the leading one must lie in its range; the leading
// field is bounded only by its precision.
bool check_interval(int code, const SQL_INTERVAL_STRUCT &iv) {
    if (code == SQL_IS_YEAR || code == SQL_IS_MONTH || code == SQL_IS_YEAR_TO_MONTH)
        return code != SQL_IS_YEAR_TO_MONTH || iv.intval.year_month.month <= 11;
    const auto &ds = iv.intval.day_second;
    Lead lead = leading_field[code];
    if (lead < L_HOUR && ds.hour > 23) return false;
    if (lead < L_MINUTE && ds.minute > 59) return false;
    if (lead < L_SECOND && ds.second > 59) return false;
    return ds.fraction < 1000000000u;
}

int digit_count(uint32_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Significant fraction digits of nanoseconds written with nine digits.
int fraction_digits(uint32_t nanos) {
    if (nanos == 0) return 0;
    int n = 9;
    while (nanos % 10 == 0) {
        nanos /= 10;
        --n;
    }
    return n;
}

// What a literal too precise for its qualifier is refused with: the field
// that holds more digits than the qualifier gives it.
constexpr const char *LEADING_TOO_PRECISE =
    "Invalid INTERVAL literal: its leading field has more digits than its leading precision";
constexpr const char *SECONDS_TOO_PRECISE =
    "Invalid INTERVAL literal: its seconds have more fraction digits than its seconds precision";

// Null when the value fits the precisions, else which field does not.
const char *interval_precision_refusal(int code, const SQL_INTERVAL_STRUCT &iv, int leading, int seconds) {
    const auto &ym = iv.intval.year_month;
    const auto &ds = iv.intval.day_second;
    uint32_t lead_value = 0;
    switch (leading_field[code]) {
    case L_YEAR: lead_value = ym.year; break;
    case L_MONTH: lead_value = ym.month; break;
    case L_DAY: lead_value = ds.day; break;
    case L_HOUR: lead_value = ds.hour; break;
    case L_MINUTE: lead_value = ds.minute; break;
    case L_SECOND: lead_value = ds.second; break;
    }
    if (digit_count(lead_value) > leading) return LEADING_TOO_PRECISE;
    if (has_seconds_field(code) && fraction_digits(ds.fraction) > seconds) return SECONDS_TOO_PRECISE;
    return nullptr;
}

} // namespace

Value *MakeInterval(char sign, const IntervalValue *parts, const IntervalQualifier *qualifier, MemHandle *memory,
                    const char **refusal) {
    if (!parts || !qualifier) return nullptr;
    int leading = INTERVAL_DEFAULT_LEADING_PRECISION;
    int seconds = INTERVAL_DEFAULT_SECONDS_PRECISION;
    int code = 0;
    if (const IntervalField *f = qualifier->single) {
        if (f->precision > 0) leading = f->precision;
        switch (f->field) {
        case IFIELD_YEAR: code = SQL_IS_YEAR; break;
        case IFIELD_MONTH: code = SQL_IS_MONTH; break;
        case IFIELD_DAY: code = SQL_IS_DAY; break;
        case IFIELD_HOUR: code = SQL_IS_HOUR; break;
        case IFIELD_MINUTE: code = SQL_IS_MINUTE; break;
        case IFIELD_SECOND:
        case IFIELD_SECOND_ONLY:
            code = SQL_IS_SECOND;
            if (const PrecisionScale *ps = f->precision_scale) {
                if (ps->precision > 0) leading = ps->precision;
                if (ps->scale_written || ps->scale > 0) seconds = ps->scale;
            }
            break;
        default: return nullptr;
        }
    } else {
        const IntervalField *start = qualifier->start, *end = qualifier->end;
        if (!start || !end) return nullptr;
        if (start->field < IFIELD_YEAR || start->field > IFIELD_MINUTE) return nullptr;
        if (end->field < IFIELD_YEAR || end->field > IFIELD_SECOND) return nullptr;
        code = pair_codes[start->field][end->field];
        if (!code) return nullptr;
        if (start->precision > 0) leading = start->precision;
        // A written seconds precision, 0 among them; none reads -1.
        if (has_seconds_field(code) && end->precision >= 0) seconds = end->precision;
    }

    SQL_INTERVAL_STRUCT iv;
    std::memset(&iv, 0, sizeof iv);
    iv.interval_type = static_cast<SQLINTERVAL>(code);
    iv.interval_sign = sign == '-' ? SQL_TRUE : SQL_FALSE;
    if (!extract_interval(code, parts, &iv)) return nullptr;
    if (!check_interval(code, iv)) return nullptr;
    if (const char *too_precise = interval_precision_refusal(code, iv, leading, seconds)) {
        if (refusal) *refusal = too_precise;
        return nullptr;
    }

    Value *v = NewValue(memory, 0);
    if (!v) return nullptr;
    v->type = interval_value_type(code);
    v->length = VALUE_INTERVAL_LENGTH;
    v->total_length = v->length;
    v->leading_precision = leading;
    v->seconds_precision = seconds;
    v->data.interval = iv;
    return v;
}
