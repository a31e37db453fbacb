// Date, time, timestamp and interval targets: the structures filled from
// datetime values, from text read as ODBC value text, and between interval
// kinds through their base values (trailing fields the target lacks are
// dropped with 01S07; a leading field past 32 bits gives 22015).
#include <cstring>

#include "dataio/delivery_internal.h"
#include "dataio/literal_parse.h"
#include "support/calendar.h"
#include "support/interval.h"

namespace {

enum class Part { date, time, timestamp };

Part part_of(int c_type) {
    if (c_type == SQL_C_DATE || c_type == SQL_C_TYPE_DATE) return Part::date;
    if (c_type == SQL_C_TIME || c_type == SQL_C_TYPE_TIME) return Part::time;
    return Part::timestamp;
}

SQLRETURN put_structure(const DeliveryTarget &t, const void *structure, size_t size, bool truncated, StmtHandle *stmt) {
    put_length(t, static_cast<SQLLEN>(size));
    if (t.data) std::memcpy(t.data, structure, size);
    return truncated ? post_condition(stmt->diag, Condition::fractional_truncation) : SQL_SUCCESS;
}

int dataio_kind(Part part) {
    return part == Part::date ? DATAIO_DATE : part == Part::time ? DATAIO_TIME : DATAIO_TIMESTAMP;
}

} // namespace

SQLRETURN deliver_datetime(StmtHandle *stmt, const DeliveryTarget &t, const Value *v) {
    Part part = part_of(t.c_type);
    TIMESTAMP_STRUCT ts{};
    bool truncated = false;
    switch (v->type) {
    case VT_DATE:
        if (part == Part::time) return post_condition(stmt->diag, Condition::restricted_type);
        ts.year = v->data.date.year;
        ts.month = v->data.date.month;
        ts.day = v->data.date.day;
        break;
    case VT_TIME:
        if (part == Part::date) return post_condition(stmt->diag, Condition::restricted_type);
        if (part == Part::timestamp) {
            ts.year = static_cast<SQLSMALLINT>(current_year());
            ts.month = static_cast<SQLUSMALLINT>(current_month());
            ts.day = static_cast<SQLUSMALLINT>(current_day());
        }
        ts.hour = v->data.time.hour;
        ts.minute = v->data.time.minute;
        ts.second = v->data.time.second;
        break;
    case VT_TIMESTAMP:
        ts = v->data.timestamp;
        if (part == Part::date) truncated = ts.hour || ts.minute || ts.second || ts.fraction;
        if (part == Part::time) truncated = ts.fraction != 0;
        break;
    case VT_CHAR: {
        size_t length = v->data.text && v->length > 0 ? static_cast<size_t>(v->length) : 0;
        int rc = read_datetime_text(stmt->memory, v->data.text ? v->data.text : "", length, dataio_kind(part), &ts);
        if (rc == DATETIME_TEXT_NO_MEMORY) return post_condition(stmt->diag, Condition::memory);
        if (rc < 0) return post_condition(stmt->diag, Condition::invalid_character);
        truncated = rc == DATETIME_TEXT_TRUNCATED;
        break;
    }
    default: return post_condition(stmt->diag, Condition::restricted_type);
    }
    switch (part) {
    case Part::date: {
        DATE_STRUCT d{ts.year, ts.month, ts.day};
        return put_structure(t, &d, sizeof d, truncated, stmt);
    }
    case Part::time: {
        TIME_STRUCT tm{ts.hour, ts.minute, ts.second};
        return put_structure(t, &tm, sizeof tm, truncated, stmt);
    }
    case Part::timestamp: break;
    }
    return put_structure(t, &ts, sizeof ts, truncated, stmt);
}

namespace {

constexpr __int128 NANOS_PER_SECOND = 1000000000;

// The smallest unit a sub-code holds, in months (year-month) or nanoseconds.
__int128 smallest_unit(int code) {
    switch (code) {
    case SQL_IS_YEAR: return 12;
    case SQL_IS_MONTH:
    case SQL_IS_YEAR_TO_MONTH: return 1;
    case SQL_IS_DAY: return 86400 * NANOS_PER_SECOND;
    case SQL_IS_HOUR:
    case SQL_IS_DAY_TO_HOUR: return 3600 * NANOS_PER_SECOND;
    case SQL_IS_MINUTE:
    case SQL_IS_DAY_TO_MINUTE:
    case SQL_IS_HOUR_TO_MINUTE: return 60 * NANOS_PER_SECOND;
    default: return 1; // the codes with seconds keep the fraction
    }
}

// An interval of `code` holding the whole number `n` in its one field.
bool interval_of_number(int code, const WholeNumber &n, SQL_INTERVAL_STRUCT *out) {
    std::memset(out, 0, sizeof *out);
    if (n.magnitude > 0xFFFFFFFFu) return false;
    auto field = static_cast<SQLUINTEGER>(n.magnitude);
    out->interval_type = static_cast<SQLINTERVAL>(code);
    out->interval_sign = n.negative && field ? SQL_TRUE : SQL_FALSE;
    switch (code) {
    case SQL_IS_YEAR: out->intval.year_month.year = field; break;
    case SQL_IS_MONTH: out->intval.year_month.month = field; break;
    case SQL_IS_DAY: out->intval.day_second.day = field; break;
    case SQL_IS_HOUR: out->intval.day_second.hour = field; break;
    case SQL_IS_MINUTE: out->intval.day_second.minute = field; break;
    default: out->intval.day_second.second = field; break;
    }
    return true;
}

} // namespace

SQLRETURN deliver_interval(StmtHandle *stmt, const DeliveryTarget &t, const Value *v) {
    int code = t.c_type - 100;
    bool single = code >= SQL_IS_YEAR && code <= SQL_IS_SECOND;
    bool year_month = interval_is_year_month(code);
    SQL_INTERVAL_STRUCT out;
    bool truncated = false;
    switch (v->type) {
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: {
        if ((v->type == VT_INTERVAL_YM) != year_month) return post_condition(stmt->diag, Condition::restricted_type);
        __int128 base = interval_base_value(&v->data.interval);
        __int128 unit = smallest_unit(code);
        __int128 kept = base / unit * unit; // toward zero: a magnitude cut
        truncated = kept != base;
        if (interval_from_base(code, kept, &out) != 0) return post_condition(stmt->diag, Condition::interval_overflow);
        break;
    }
    case VT_INTEGER:
    case VT_BIGINT:
    case VT_NUMERIC: {
        if (!single) return post_condition(stmt->diag, Condition::interval_overflow);
        WholeNumber n;
        Condition why;
        if (!whole_number_of(v, &n, &why)) return post_condition(stmt->diag, why);
        if (!interval_of_number(code, n, &out)) return post_condition(stmt->diag, Condition::interval_overflow);
        truncated = n.fraction;
        break;
    }
    case VT_CHAR: {
        size_t length = v->data.text && v->length > 0 ? static_cast<size_t>(v->length) : 0;
        int rc = read_interval_text(stmt->memory, v->data.text ? v->data.text : "", length, code, &out);
        if (rc == DATETIME_TEXT_NO_MEMORY) return post_condition(stmt->diag, Condition::memory);
        if (rc == DATETIME_TEXT_OVERFLOW) return post_condition(stmt->diag, Condition::interval_overflow);
        if (rc != DATETIME_TEXT_OK) return post_condition(stmt->diag, Condition::invalid_character);
        break;
    }
    default: return post_condition(stmt->diag, Condition::restricted_type);
    }
    return put_structure(t, &out, sizeof out, truncated, stmt);
}
