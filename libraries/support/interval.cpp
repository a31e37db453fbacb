// Interval base values, normalising, ordering, text and arithmetic on the
// ODBC interval structure.
#include "support/interval.h"

#include <cstdio>
#include <cstring>

#include "qvsf/eval_context.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

constexpr __int128 NANOS_PER_SECOND = 1000000000;
constexpr __int128 NANOS_PER_MINUTE = 60 * NANOS_PER_SECOND;
constexpr __int128 NANOS_PER_HOUR = 60 * NANOS_PER_MINUTE;
constexpr __int128 NANOS_PER_DAY = 24 * NANOS_PER_HOUR;

// Fields of a day-time interval, largest first.
enum Field { F_DAY, F_HOUR, F_MINUTE, F_SECOND };

struct CodeRow {
    const char *name;
    int first; // leading field (day-time codes)
    int last;  // last field (day-time codes)
};
// Indexed by sub-code; year-month rows leave first/last unused.
constexpr CodeRow code_rows[14] = {
    {nullptr, 0, 0},
    {"YEAR", 0, 0},
    {"MONTH", 0, 0},
    {"DAY", F_DAY, F_DAY},
    {"HOUR", F_HOUR, F_HOUR},
    {"MINUTE", F_MINUTE, F_MINUTE},
    {"SECOND", F_SECOND, F_SECOND},
    {"YEAR TO MONTH", 0, 0},
    {"DAY TO HOUR", F_DAY, F_HOUR},
    {"DAY TO MINUTE", F_DAY, F_MINUTE},
    {"DAY TO SECOND", F_DAY, F_SECOND},
    {"HOUR TO MINUTE", F_HOUR, F_MINUTE},
    {"HOUR TO SECOND", F_HOUR, F_SECOND},
    {"MINUTE TO SECOND", F_MINUTE, F_SECOND},
};
// Day-time sub-code spanning fields first..last.
constexpr int day_time_code[4][4] = {
    {SQL_IS_DAY, SQL_IS_DAY_TO_HOUR, SQL_IS_DAY_TO_MINUTE, SQL_IS_DAY_TO_SECOND},
    {0, SQL_IS_HOUR, SQL_IS_HOUR_TO_MINUTE, SQL_IS_HOUR_TO_SECOND},
    {0, 0, SQL_IS_MINUTE, SQL_IS_MINUTE_TO_SECOND},
    {0, 0, 0, SQL_IS_SECOND},
};
constexpr __int128 field_nanos[4] = {NANOS_PER_DAY, NANOS_PER_HOUR, NANOS_PER_MINUTE, NANOS_PER_SECOND};

bool valid_code(int32_t code) { return code >= SQL_IS_YEAR && code <= SQL_IS_MINUTE_TO_SECOND; }

bool is_interval_kind(const Value *v) { return v->type == VT_INTERVAL_YM || v->type == VT_INTERVAL_DS; }

Value *interval_result(EvalContext *ctx, const SQL_INTERVAL_STRUCT &iv, int leading, int seconds) {
    Value *r = NewValue(ctx->memory, 0);
    if (!r) evaluate_error(ctx, Condition::memory);
    r->type = interval_value_type(iv.interval_type);
    r->data.interval = iv;
    r->length = VALUE_INTERVAL_LENGTH;
    r->total_length = r->length;
    r->leading_precision = leading;
    r->seconds_precision = seconds;
    return r;
}

} // namespace

bool interval_is_year_month(int32_t code) {
    return code == SQL_IS_YEAR || code == SQL_IS_MONTH || code == SQL_IS_YEAR_TO_MONTH;
}

const char *interval_qualifier_name(int32_t code) { return valid_code(code) ? code_rows[code].name : nullptr; }

__int128 interval_base_value(const SQL_INTERVAL_STRUCT *iv) {
    __int128 base;
    if (interval_is_year_month(iv->interval_type)) {
        base = static_cast<__int128>(iv->intval.year_month.year) * 12 + iv->intval.year_month.month;
    } else {
        const auto &ds = iv->intval.day_second;
        base = ds.day * NANOS_PER_DAY + ds.hour * NANOS_PER_HOUR + ds.minute * NANOS_PER_MINUTE +
               ds.second * NANOS_PER_SECOND + ds.fraction;
    }
    return iv->interval_sign == SQL_TRUE ? -base : base;
}

int interval_from_base(int32_t code, __int128 base, SQL_INTERVAL_STRUCT *out) {
    if (!valid_code(code)) return -1;
    SQL_INTERVAL_STRUCT r;
    std::memset(&r, 0, sizeof r);
    r.interval_type = static_cast<SQLINTERVAL>(code);
    r.interval_sign = base < 0 ? SQL_TRUE : SQL_FALSE;
    __int128 m = base < 0 ? -base : base;
    const __int128 limit = 0xffffffffLL;
    if (interval_is_year_month(code)) {
        __int128 year = 0, month = m;
        if (code == SQL_IS_YEAR_TO_MONTH || code == SQL_IS_YEAR) {
            year = m / 12;
            month = m % 12;
        }
        if (year > limit || month > limit) return -1;
        // A YEAR interval keeps whole years only.
        r.intval.year_month.year = static_cast<SQLUINTEGER>(year);
        r.intval.year_month.month = code == SQL_IS_YEAR ? 0 : static_cast<SQLUINTEGER>(month);
    } else {
        const CodeRow &row = code_rows[code];
        SQLUINTEGER *fields[4] = {&r.intval.day_second.day, &r.intval.day_second.hour, &r.intval.day_second.minute,
                                  &r.intval.day_second.second};
        __int128 rest = m;
        for (int f = row.first; f <= row.last; ++f) {
            __int128 units = rest / field_nanos[f];
            rest -= units * field_nanos[f];
            if (units > limit) return -1;
            *fields[f] = static_cast<SQLUINTEGER>(units);
        }
        // Only codes ending in SECOND keep the fraction of a second.
        r.intval.day_second.fraction = row.last == F_SECOND ? static_cast<SQLUINTEGER>(rest) : 0;
    }
    *out = r;
    return 0;
}

__int128 interval_leading_unit(int32_t code) {
    if (!valid_code(code)) return 0;
    if (interval_is_year_month(code)) return code == SQL_IS_MONTH ? 1 : 12;
    return field_nanos[code_rows[code].first];
}

void interval_cut_fraction(SQL_INTERVAL_STRUCT *iv, int digits) {
    if (interval_is_year_month(iv->interval_type) || digits >= 9) return;
    SQLUINTEGER step = 1;
    for (int i = digits < 0 ? 0 : digits; i < 9; ++i) step *= 10;
    iv->intval.day_second.fraction -= iv->intval.day_second.fraction % step;
}

int interval_normalise(SQL_INTERVAL_STRUCT *iv) {
    if (!valid_code(iv->interval_type)) return -1;
    __int128 base = interval_base_value(iv);
    SQL_INTERVAL_STRUCT r;
    if (interval_from_base(iv->interval_type, base, &r) != 0) return -1;
    *iv = r;
    return 0;
}

int interval_compare(const SQL_INTERVAL_STRUCT *a, const SQL_INTERVAL_STRUCT *b) {
    bool ym_a = interval_is_year_month(a->interval_type), ym_b = interval_is_year_month(b->interval_type);
    if (ym_a != ym_b) return ym_a ? -1 : 1;
    __int128 x = interval_base_value(a), y = interval_base_value(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int interval_to_text(const SQL_INTERVAL_STRUCT *iv, int seconds_precision, char *buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    char text[96];
    int n = 0;
    const char *sign = iv->interval_sign == SQL_TRUE ? "-" : "";
    const auto &ym = iv->intval.year_month;
    const auto &ds = iv->intval.day_second;
    auto seconds_text = [&](char *out, size_t out_size, unsigned second) {
        int len = std::snprintf(out, out_size, "%u", second);
        int digits = seconds_precision < 0 ? 0 : (seconds_precision > 9 ? 9 : seconds_precision);
        if (digits > 0 && ds.fraction > 0) {
            char frac[16];
            std::snprintf(frac, sizeof frac, "%09u", static_cast<unsigned>(ds.fraction % 1000000000u));
            frac[digits] = '\0';
            int cut = digits;
            while (cut > 0 && frac[cut - 1] == '0') frac[--cut] = '\0';
            if (cut > 0) len += std::snprintf(out + len, out_size - len, ".%s", frac);
        }
        return len;
    };
    char sec[32];
    switch (iv->interval_type) {
    case SQL_IS_YEAR: n = std::snprintf(text, sizeof text, "%s%u", sign, ym.year); break;
    case SQL_IS_MONTH: n = std::snprintf(text, sizeof text, "%s%u", sign, ym.month); break;
    case SQL_IS_YEAR_TO_MONTH: n = std::snprintf(text, sizeof text, "%s%u-%02u", sign, ym.year, ym.month); break;
    case SQL_IS_DAY: n = std::snprintf(text, sizeof text, "%s%u", sign, ds.day); break;
    case SQL_IS_HOUR: n = std::snprintf(text, sizeof text, "%s%u", sign, ds.hour); break;
    case SQL_IS_MINUTE: n = std::snprintf(text, sizeof text, "%s%u", sign, ds.minute); break;
    case SQL_IS_SECOND:
        seconds_text(sec, sizeof sec, ds.second);
        n = std::snprintf(text, sizeof text, "%s%s", sign, sec);
        break;
    case SQL_IS_DAY_TO_HOUR: n = std::snprintf(text, sizeof text, "%s%u %02u", sign, ds.day, ds.hour); break;
    case SQL_IS_DAY_TO_MINUTE:
        n = std::snprintf(text, sizeof text, "%s%u %02u:%02u", sign, ds.day, ds.hour, ds.minute);
        break;
    case SQL_IS_DAY_TO_SECOND:
        seconds_text(sec, sizeof sec, ds.second);
        n = std::snprintf(text, sizeof text, "%s%u %02u:%02u:%s%s", sign, ds.day, ds.hour, ds.minute,
                          ds.second < 10 ? "0" : "", sec);
        break;
    case SQL_IS_HOUR_TO_MINUTE: n = std::snprintf(text, sizeof text, "%s%u:%02u", sign, ds.hour, ds.minute); break;
    case SQL_IS_HOUR_TO_SECOND:
        seconds_text(sec, sizeof sec, ds.second);
        n = std::snprintf(text, sizeof text, "%s%u:%02u:%s%s", sign, ds.hour, ds.minute, ds.second < 10 ? "0" : "",
                          sec);
        break;
    case SQL_IS_MINUTE_TO_SECOND:
        seconds_text(sec, sizeof sec, ds.second);
        n = std::snprintf(text, sizeof text, "%s%u:%s%s", sign, ds.minute, ds.second < 10 ? "0" : "", sec);
        break;
    default: n = -1;
    }
    if (n < 0 || n > INTERVAL_TEXT_MAX || static_cast<size_t>(n) + 1 > size) {
        buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return n;
}

Value *interval_operation(EvalContext *ctx, const Value *a, const Value *b, int op) {
    const Value *iv_value = is_interval_kind(a) ? a : b;
    if (!iv_value || !is_interval_kind(iv_value)) evaluate_error(ctx, Condition::interval_operand_expected);
    const SQL_INTERVAL_STRUCT &x = iv_value->data.interval;
    int leading = a->leading_precision;
    int seconds = a->seconds_precision;
    if (b && op != OP_NEGATE) {
        if (b->leading_precision > leading) leading = b->leading_precision;
        if (b->seconds_precision > seconds) seconds = b->seconds_precision;
    }
    int code = x.interval_type;
    __int128 base = interval_base_value(&x);
    switch (op) {
    case OP_NEGATE: base = -base; break;
    case OP_PLUS:
    case OP_MINUS: {
        if (!is_interval_kind(a) || !is_interval_kind(b) || a->type != b->type)
            evaluate_error(ctx, Condition::interval_kinds_differ);
        const SQL_INTERVAL_STRUCT &y = b->data.interval;
        __int128 other = interval_base_value(&y);
        base = op == OP_PLUS ? base + other : base - other;
        if (a->type == VT_INTERVAL_YM) {
            code = (x.interval_type == y.interval_type) ? x.interval_type : SQL_IS_YEAR_TO_MONTH;
        } else {
            const CodeRow &rx = code_rows[x.interval_type], &ry = code_rows[y.interval_type];
            int first = rx.first < ry.first ? rx.first : ry.first;
            int last = rx.last > ry.last ? rx.last : ry.last;
            code = day_time_code[first][last];
        }
        break;
    }
    case OP_TIMES:
    case OP_DIVIDE: {
        const Value *number = iv_value == a ? b : a;
        if (!number || is_interval_kind(number) || (op == OP_DIVIDE && iv_value != a))
            evaluate_error(ctx, Condition::interval_kinds_differ);
        double factor = get_double_from_value(number);
        if (op == OP_DIVIDE && factor == 0) evaluate_error(ctx, Condition::division_by_zero);
        long double result =
            op == OP_TIMES ? static_cast<long double>(base) * factor : static_cast<long double>(base) / factor;
        if (!(result < 1e30L && result > -1e30L)) evaluate_error(ctx, Condition::interval_overflow);
        base = static_cast<__int128>(result);
        break;
    }
    default: evaluate_error(ctx, Condition::general, "unknown interval operator");
    }
    SQL_INTERVAL_STRUCT r;
    if (interval_from_base(code, base, &r) != 0) evaluate_error(ctx, Condition::interval_overflow);
    return interval_result(ctx, r, leading, seconds);
}
