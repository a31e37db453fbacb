// CAST: converting an evaluated value to the SQL type of a CAST node, for the
// CAST and CONVERT of SQL and, through the connection's eval_cast slot, for
// every type promotion of the front end (promote_value). One routine per
// target family; what cannot be converted is reported, never zero-filled:
// 07006 for a pair of kinds that do not convert, 22003 for a number outside
// the target, 22018 for a text that is no number, the datetime parsers'
// own diagnostics for a text that is no date, time or interval.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dataio/literal_parse.h"
#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "evaluate/like.h"
#include "support/diag.h"
#include "support/interval.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

[[noreturn]] void restricted(EvalContext *ctx) { evaluate_error(ctx, Condition::cast_restricted_type); }
[[noreturn]] void out_of_range(EvalContext *ctx) { evaluate_error(ctx, Condition::out_of_range); }
[[noreturn]] void no_memory(EvalContext *ctx) { evaluate_error(ctx, Condition::memory); }

enum Family : int32_t {
    F_NONE,
    F_STRING,
    F_NUMERIC,
    F_INT,
    F_DOUBLE,
    F_BIT,
    F_BIGINT,
    F_BINARY,
    F_DATE,
    F_TIME,
    F_TIMESTAMP,
    F_INTERVAL,
    F_LONG
};

struct TargetRow {
    int32_t sql_type;
    Family family;
    int32_t kind;      // value kind of the result (intervals: by their code)
    int64_t low, high; // range of the integer targets
};

constexpr TargetRow TARGETS[] = {
    {SQL_CHAR, F_STRING, VT_CHAR, 0, 0},
    {SQL_VARCHAR, F_STRING, VT_CHAR, 0, 0},
    {SQL_NUMERIC, F_NUMERIC, VT_NUMERIC, 0, 0},
    {SQL_DECIMAL, F_NUMERIC, VT_NUMERIC, 0, 0},
    {SQL_INTEGER, F_INT, VT_INTEGER, INT32_MIN, INT32_MAX},
    {SQL_SMALLINT, F_INT, VT_INTEGER, INT16_MIN, INT16_MAX},
    {SQL_TINYINT, F_INT, VT_INTEGER, INT8_MIN, INT8_MAX},
    {SQL_FLOAT, F_DOUBLE, VT_DOUBLE, 0, 0},
    {SQL_REAL, F_DOUBLE, VT_DOUBLE, 0, 0},
    {SQL_DOUBLE, F_DOUBLE, VT_DOUBLE, 0, 0},
    {SQL_BIT, F_BIT, VT_BIT, 0, 0},
    {SQL_BIGINT, F_BIGINT, VT_BIGINT, INT64_MIN, INT64_MAX},
    {SQL_BINARY, F_BINARY, VT_BINARY, 0, 0},
    {SQL_VARBINARY, F_BINARY, VT_BINARY, 0, 0},
    {SQL_DATE, F_DATE, VT_DATE, 0, 0},
    {SQL_TYPE_DATE, F_DATE, VT_DATE, 0, 0},
    {SQL_TIME, F_TIME, VT_TIME, 0, 0},
    {SQL_TYPE_TIME, F_TIME, VT_TIME, 0, 0},
    {SQL_TIMESTAMP, F_TIMESTAMP, VT_TIMESTAMP, 0, 0},
    {SQL_TYPE_TIMESTAMP, F_TIMESTAMP, VT_TIMESTAMP, 0, 0},
    {SQL_LONGVARCHAR, F_LONG, VT_LONG_VARCHAR, 0, 0},
    {SQL_LONGVARBINARY, F_LONG, VT_LONG_VARBINARY, 0, 0},
};

TargetRow target_row(int32_t sql_type) {
    for (const TargetRow &row : TARGETS)
        if (row.sql_type == sql_type) return row;
    if (sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return {sql_type, F_INTERVAL, interval_value_type(sql_type - 100), 0, 0};
    return {sql_type, F_NONE, 0, 0, 0};
}

// Bytes and widths of the fixed kinds, for byte sources and byte targets.
int64_t fixed_width(int32_t kind) {
    switch (kind) {
    case VT_INTEGER: return 4;
    case VT_DOUBLE:
    case VT_BIGINT: return 8;
    case VT_BIT: return 1;
    case VT_NUMERIC: return 19;
    case VT_DATE:
    case VT_TIME: return 6;
    case VT_TIMESTAMP: return 16;
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: return 28;
    default: return 0;
    }
}

bool is_text(const Value *v) { return v->type == VT_CHAR || v->type == VT_LONG_VARCHAR; }
bool is_bytes(const Value *v) { return v->type == VT_BINARY || v->type == VT_LONG_VARBINARY; }

// The text or bytes of a character or byte source.
std::string source_bytes(const Value *v, EvalContext *ctx) { return value_contents(v, Contents::bytes, ctx); }

// A byte source copied into a fixed-size target: it must hold the width.
void copy_bytes(const Value *source, void *out, int64_t width, EvalContext *ctx) {
    std::string bytes = source_bytes(source, ctx);
    if (static_cast<int64_t>(bytes.size()) < width) evaluate_error(ctx, Condition::cast_underflow);
    std::memcpy(out, bytes.data(), static_cast<size_t>(width));
}

// A number read from any numeric source: exact when it can be, else a double.
struct Number {
    bool exact;
    SQL_NUMERIC_STRUCT numeric; // exact, at its own scale
    double dbl;
};

int32_t single_field(const SQL_INTERVAL_STRUCT &iv, int32_t code) {
    switch (code) {
    case SQL_IS_YEAR: return static_cast<int32_t>(iv.intval.year_month.year);
    case SQL_IS_MONTH: return static_cast<int32_t>(iv.intval.year_month.month);
    case SQL_IS_DAY: return static_cast<int32_t>(iv.intval.day_second.day);
    case SQL_IS_HOUR: return static_cast<int32_t>(iv.intval.day_second.hour);
    case SQL_IS_MINUTE: return static_cast<int32_t>(iv.intval.day_second.minute);
    case SQL_IS_SECOND: return static_cast<int32_t>(iv.intval.day_second.second);
    default: return -1;
    }
}

Number read_number(const Value *v, EvalContext *ctx) {
    Number n{true, {}, 0};
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_BIGINT: bigint_to_numeric(get_bigint_from_value(v), &n.numeric, 0, 0); return n;
    case VT_NUMERIC: n.numeric = v->data.numeric; return n;
    case VT_DOUBLE: n.exact = false, n.dbl = v->data.dbl; return n;
    case VT_CHAR:
    case VT_LONG_VARCHAR: {
        std::string text = source_bytes(v, ctx);
        NumberText parsed;
        if (read_number_text(text.data(), text.size(), &parsed) != NUMBER_TEXT_OK)
            evaluate_error(ctx, Condition::invalid_character);
        if (number_text_to_numeric(parsed, &n.numeric) == NUMBER_TEXT_OK) return n;
        n.exact = false;
        if (number_text_to_double(parsed, &n.dbl) != NUMBER_TEXT_OK) out_of_range(ctx);
        return n;
    }
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: {
        // A single-field interval is its field, with its sign.
        const SQL_INTERVAL_STRUCT &iv = v->data.interval;
        int32_t field = single_field(iv, static_cast<int32_t>(iv.interval_type));
        if (field < 0) restricted(ctx);
        int64_t signed_field = iv.interval_sign == SQL_TRUE ? -int64_t{field} : int64_t{field};
        bigint_to_numeric(signed_field, &n.numeric, 0, 0);
        return n;
    }
    default: restricted(ctx);
    }
}

// The integer part of a number within [low, high], else 22003.
int64_t integer_in_range(const Number &n, int64_t low, int64_t high, EvalContext *ctx) {
    int64_t out = 0;
    if (n.exact) {
        if (numeric_to_bigint(&n.numeric, &out) != NUMERIC_OK) out_of_range(ctx);
    } else {
        double t = std::trunc(n.dbl);
        // 2^63 is exact in a double; anything at or past it is out of range.
        if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) out_of_range(ctx);
        out = static_cast<int64_t>(t);
    }
    if (out < low || out > high) out_of_range(ctx);
    return out;
}

void cast_number(const TargetRow &row, const DataType *target, const Value *source, Value *result, EvalContext *ctx) {
    if (is_bytes(source)) {
        void *out = row.family == F_NUMERIC ? static_cast<void *>(&result->data.numeric) : &result->data;
        copy_bytes(source, out, fixed_width(row.kind), ctx);
        if (row.family == F_BIT) result->data.integer = (result->data.integer & 0xFF) != 0;
        if (row.family == F_NUMERIC)
            result->precision = result->data.numeric.precision, result->scale = result->data.numeric.scale;
        return;
    }
    if ((source->type == VT_INTEGER || source->type == VT_BIT || source->type == VT_BIGINT) &&
        row.family != F_NUMERIC) {
        // An integer into an integer, a bit or a double needs no decimal
        // form: the conversion (the double rounded to nearest) is the one
        // the NUMERIC road gives.
        const int64_t v = get_bigint_from_value(source);
        switch (row.family) {
        case F_INT:
        case F_BIGINT:
            if (v < row.low || v > row.high) out_of_range(ctx);
            if (row.family == F_INT)
                result->data.integer = static_cast<int32_t>(v);
            else
                result->data.bigint = v;
            return;
        case F_BIT: result->data.integer = v != 0 ? 1 : 0; return;
        case F_DOUBLE: result->data.dbl = static_cast<double>(v); return;
        default: break;
        }
    }
    Number n = read_number(source, ctx);
    switch (row.family) {
    case F_INT: result->data.integer = static_cast<int32_t>(integer_in_range(n, row.low, row.high, ctx)); return;
    case F_BIGINT: result->data.bigint = integer_in_range(n, row.low, row.high, ctx); return;
    case F_BIT: {
        bool nonzero = n.exact ? numeric_magnitude(&n.numeric) != 0 : n.dbl != 0;
        result->data.integer = nonzero ? 1 : 0;
        return;
    }
    case F_DOUBLE: result->data.dbl = n.exact ? numeric_to_double(&n.numeric) : n.dbl; return;
    default: break;
    }
    // NUMERIC and DECIMAL, at the target's precision and scale.
    const PrecisionScale *ps = target->precision_scale;
    int precision = ps ? ps->precision : 15, scale = ps ? ps->scale : 0;
    SQL_NUMERIC_STRUCT out = n.numeric;
    int rc = n.exact ? numeric_rescale(&out, precision, scale) : double_to_numeric(n.dbl, &out, precision, scale);
    if (rc != NUMERIC_OK) out_of_range(ctx);
    out.precision = static_cast<SQLCHAR>(precision);
    out.scale = static_cast<SQLSCHAR>(scale);
    result->data.numeric = out;
    result->precision = precision;
    result->scale = scale;
}

// Text into a buffer of the context's memory, owned by the result.
void set_owned(Value *result, const char *data, size_t length, EvalContext *ctx) {
    char *buffer = static_cast<char *>(qv_mem_alloc(ctx->memory, length + 1));
    if (!buffer) no_memory(ctx);
    if (length) std::memcpy(buffer, data, length);
    buffer[length] = '\0';
    result->data.text = buffer;
    result->length = result->total_length = static_cast<int64_t>(length);
    result->library_word = VALUE_OWNS_BUFFER;
}

// Bytes of the first n UTF-8 characters of a text (all of it when shorter).
size_t first_characters(const std::string &text, int64_t n) {
    size_t i = 0;
    for (int64_t count = 0; i < text.size(); ++count) {
        if (count == n) return i;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

// The text of a value as an application reading it as SQL_C_CHAR gets it;
// byte sources as hex digits.
std::string text_form(const Value *source, EvalContext *ctx) { return value_contents(source, Contents::text, ctx); }

void cast_string(const DataType *target, const Value *source, Value *result, EvalContext *ctx) {
    std::string text = text_form(source, ctx);
    int64_t n = target->length;
    if (n > 0) {
        text.resize(first_characters(text, n));
        if (target->sql_type == SQL_CHAR) {
            // Blank-padded to n characters.
            size_t have = 0;
            for (unsigned char c : text) have += (c & 0xC0) != 0x80;
            if (static_cast<int64_t>(have) < n) text.append(static_cast<size_t>(n) - have, ' ');
        }
    }
    set_owned(result, text.data(), text.size(), ctx);
}

void cast_binary(const DataType *target, const Value *source, Value *result, EvalContext *ctx) {
    std::string bytes;
    if (is_text(source) || is_bytes(source))
        bytes = source_bytes(source, ctx);
    else {
        int64_t width = fixed_width(source->type);
        if (!width) restricted(ctx);
        ValueData data = source->data;
        if (source->type == VT_BIT) data.integer = data.integer != 0;
        const void *start = source->type == VT_BIT ? static_cast<const void *>(&data.integer) : &data;
        bytes.assign(static_cast<const char *>(start), static_cast<size_t>(width));
        if (source->type == VT_BIT) bytes.resize(1);
    }
    int64_t n = target->length;
    if (n > 0 && static_cast<int64_t>(bytes.size()) > n) evaluate_error(ctx, Condition::cast_overflow);
    size_t copied = bytes.size();
    if (target->sql_type == SQL_BINARY && n > 0) bytes.resize(static_cast<size_t>(n), '\0');
    set_owned(result, bytes.data(), bytes.size(), ctx);
    result->total_length = static_cast<int64_t>(copied);
}

void cast_datetime(Family family, const Value *source, Value *result, EvalContext *ctx) {
    if (is_text(source)) {
        std::string text = source_bytes(source, ctx);
        int rc = family == F_DATE   ? parse_date_value(ctx->stmt, text.c_str(), &result->data.date)
                 : family == F_TIME ? parse_time_value(ctx->stmt, text.c_str(), &result->data.time)
                                    : parse_timestamp_value(ctx->stmt, text.c_str(), &result->data.timestamp);
        if (rc != 0) unwind_posted(ctx);
        return;
    }
    if (is_bytes(source)) return copy_bytes(source, &result->data, family == F_TIMESTAMP ? 16 : 6, ctx);
    TIMESTAMP_STRUCT ts{};
    switch (source->type) {
    case VT_DATE:
        if (family == F_TIME) restricted(ctx);
        ts = datetime_as_timestamp(source, ctx->stmt);
        break;
    case VT_TIME:
        if (family == F_DATE) restricted(ctx);
        ts = datetime_as_timestamp(source, ctx->stmt);
        break;
    case VT_TIMESTAMP: ts = source->data.timestamp; break;
    default: restricted(ctx);
    }
    if (family == F_DATE)
        result->data.date = DATE_STRUCT{ts.year, ts.month, ts.day};
    else if (family == F_TIME)
        result->data.time = TIME_STRUCT{ts.hour, ts.minute, ts.second};
    else
        result->data.timestamp = ts;
}

// The qualifier of an interval target with its precisions, as the literal
// grammar reads it: the leading precision after the start field, the
// seconds precision after SECOND.
std::string interval_qualifier(int32_t code, int32_t leading, int32_t seconds) {
    std::string name = interval_qualifier_name(code);
    std::string lead = "(";
    lead += std::to_string(leading);
    lead += ')';
    size_t to = name.find(" TO ");
    std::string start = to == std::string::npos ? name : name.substr(0, to);
    std::string end = to == std::string::npos ? "" : name.substr(to + 4);
    if (end.empty()) {
        if (start == "SECOND") return "SECOND(" + std::to_string(leading) + "," + std::to_string(seconds) + ")";
        return start + lead;
    }
    if (end == "SECOND") return start + lead + " TO SECOND(" + std::to_string(seconds) + ")";
    return start + lead + " TO " + end;
}

// The leading and seconds precision a CAST's interval target asks for: after
// the start field and after SECOND, or for INTERVAL SECOND(p, s) both in its
// precision node (a written scale of 0 keeps no fraction).
void target_precisions(const DataType *target, int32_t *leading, int32_t *seconds) {
    *leading = target->length > 0 ? static_cast<int32_t>(target->length) : INTERVAL_DEFAULT_LEADING_PRECISION;
    *seconds = target->seconds_precision > 0 || target->seconds_written ? target->seconds_precision
                                                                        : INTERVAL_DEFAULT_SECONDS_PRECISION;
    if (target->sql_type != SQL_INTERVAL_SECOND || !target->precision_scale) return;
    const PrecisionScale &ps = *target->precision_scale;
    if (ps.precision > 0) *leading = ps.precision;
    if (ps.scale > 0 || ps.scale_written) *seconds = ps.scale;
}

void cast_interval(const DataType *target, const Value *source, Value *result, EvalContext *ctx) {
    int32_t code = target->sql_type - 100;
    int32_t leading, seconds;
    target_precisions(target, &leading, &seconds);
    result->leading_precision = leading;
    result->seconds_precision = seconds;
    SQL_INTERVAL_STRUCT &out = result->data.interval;
    out.interval_type = static_cast<SQLINTERVAL>(code);
    if (is_text(source)) {
        std::string text = source_bytes(source, ctx);
        size_t start = text.find_first_not_of(' ');
        std::string wrapped = "{INTERVAL ";
        if (start != std::string::npos && (text[start] == '-' || text[start] == '+')) {
            // A sign inside the text goes before the quotes.
            if (text[start] == '-') wrapped += "-";
            text.erase(0, start + 1);
        }
        wrapped += "'" + text + "' " + interval_qualifier(code, leading, seconds) + "}";
        if (parse_interval_value(ctx->stmt, wrapped.c_str(), result, code) != 0) unwind_posted(ctx);
        result->type = interval_value_type(code);
        result->leading_precision = leading;
        result->seconds_precision = seconds;
        return;
    }
    if (is_bytes(source)) return copy_bytes(source, &out, 28, ctx);
    if (source->type == VT_INTERVAL_YM || source->type == VT_INTERVAL_DS) {
        // Within a family through the base value: fields the target lacks go.
        if (interval_is_year_month(static_cast<int32_t>(source->data.interval.interval_type)) !=
            interval_is_year_month(code))
            restricted(ctx);
        __int128 base = interval_base_value(&source->data.interval);
        if (interval_from_base(code, base, &out) != 0) evaluate_error(ctx, Condition::interval_overflow);
        // The target's seconds precision keeps that many fraction digits.
        interval_cut_fraction(&out, seconds);
        return;
    }
    // A number into a single-field interval.
    if (code > SQL_IS_SECOND) restricted(ctx);
    Number n = read_number(source, ctx);
    int64_t v = integer_in_range(n, -int64_t{UINT32_MAX}, UINT32_MAX, ctx);
    __int128 unit = code == SQL_IS_YEAR ? 12 : 1;
    static constexpr int64_t NANOS[] = {0, 0, 0, 86400000000000, 3600000000000, 60000000000, 1000000000};
    if (code >= SQL_IS_DAY) unit = NANOS[code];
    if (interval_from_base(code, v * unit, &out) != 0) evaluate_error(ctx, Condition::interval_overflow);
}

// A LONG target: a LONG value of the target's own kind stays in its buffer
// as it stands; any other value converts as a CAST to VARCHAR or VARBINARY
// without a length does (bytes as hex digits, numbers as their text or
// their own bytes), into text or bytes of the LONG's short kind, so that
// the value is delivered as its column is described.
void cast_long(int32_t kind, const DataType *target, const Value *source, Value *result, EvalContext *ctx) {
    if (source->type == kind) {
        *result = *source;
        result->library_word = 0;
        result->memory = nullptr;
        return;
    }
    DataType unbounded = *target;
    unbounded.length = 0;
    if (kind == VT_LONG_VARBINARY) {
        unbounded.sql_type = SQL_VARBINARY;
        result->type = VT_BINARY;
        return cast_binary(&unbounded, source, result, ctx);
    }
    unbounded.sql_type = SQL_VARCHAR;
    result->type = VT_CHAR;
    cast_string(&unbounded, source, result, ctx);
}

} // namespace

// The conversion into a slot: the result's text or bytes, when it has any,
// are owned by it (VALUE_OWNS_BUFFER) in the context's memory.
void cast_into(const CastExpression *cast, EvalContext *ctx, const Value *source, Value *result) {
    const DataType *target = cast->target;
    if (!target) evaluate_error(ctx, Condition::unexpected_type);
    TargetRow row = target_row(target->sql_type);
    slot_clear(result);
    result->type = row.kind;
    if (row.family == F_NONE) restricted(ctx);
    if (row.family == F_INTERVAL)
        result->data.interval.interval_type = static_cast<SQLINTERVAL>(target->sql_type - 100);
    if (is_null_value(source)) {
        result->null_flag = VALUE_IS_NULL;
        if (row.family == F_NUMERIC) {
            const PrecisionScale *ps = target->precision_scale;
            result->precision = ps ? ps->precision : 15, result->scale = ps ? ps->scale : 0;
        }
        return;
    }
    result->length = result->total_length = fixed_width(row.kind);
    switch (row.family) {
    case F_STRING: return cast_string(target, source, result, ctx);
    case F_BINARY: return cast_binary(target, source, result, ctx);
    case F_DATE:
    case F_TIME:
    case F_TIMESTAMP: return cast_datetime(row.family, source, result, ctx);
    case F_INTERVAL: return cast_interval(target, source, result, ctx);
    case F_LONG: return cast_long(row.kind, target, source, result, ctx);
    default: return cast_number(row, target, source, result, ctx);
    }
}

bool cast_target_known(int32_t sql_type) { return target_row(sql_type).family != F_NONE; }

Value *eval_cast(ParseNode *cast_node, EvalContext *ctx, Value *source) {
    Value slot;
    cast_into(node_cast<CastExpression>(cast_node), ctx, source, &slot);
    Value *out = duplicate_value(ctx->memory, &slot);
    slot_release(ctx, &slot);
    return out;
}

// Which SQL types a value may be stored into (INSERT and UPDATE checks).
bool can_cast_types(int source, int target) {
    auto in = [target](int low, int high) { return target >= low && target <= high; };
    switch (source) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return true;
    case SQL_BIT: return in(SQL_BIT, SQL_LONGVARCHAR) || in(SQL_CHAR, SQL_DOUBLE) || target == SQL_VARCHAR;
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return in(SQL_BIT, SQL_LONGVARCHAR) || in(SQL_CHAR, SQL_DOUBLE) || target == SQL_VARCHAR ||
               in(SQL_INTERVAL_YEAR, SQL_INTERVAL_SECOND);
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return in(SQL_LONGVARBINARY, SQL_LONGVARCHAR) || target == SQL_CHAR || target == SQL_DATE ||
               target == SQL_TIMESTAMP || target == SQL_VARCHAR || target == SQL_TYPE_DATE ||
               target == SQL_TYPE_TIMESTAMP;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return in(SQL_LONGVARBINARY, SQL_LONGVARCHAR) || target == SQL_CHAR || target == SQL_TIME ||
               target == SQL_TIMESTAMP || target == SQL_VARCHAR || target == SQL_TYPE_TIME ||
               target == SQL_TYPE_TIMESTAMP;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return in(SQL_LONGVARBINARY, SQL_LONGVARCHAR) || target == SQL_CHAR || target == SQL_TIMESTAMP ||
               target == SQL_VARCHAR || target == SQL_TYPE_TIMESTAMP;
    default: return false;
    }
}

bool convert_to_type(EvalContext *ctx, const Value *v, int32_t sql_type, Value *out) {
    if (!cast_target_known(sql_type)) return false;
    PrecisionScale ps{};
    ps.node_type = PrecisionScale::node_tag;
    ps.precision = NUMERIC_DIGITS_ALL;
    ps.scale = v->type == VT_NUMERIC ? v->scale : v->type == VT_DOUBLE ? 16 : 0;
    if (v->type == VT_NUMERIC) ps.precision = v->precision > 0 ? v->precision : NUMERIC_DIGITS_ALL;
    DataType type{};
    type.node_type = DataType::node_tag;
    type.sql_type = sql_type;
    type.precision_scale = &ps;
    CastExpression cast{};
    cast.node_type = CastExpression::node_tag;
    cast.target = &type;
    cast_into(&cast, ctx, v, out);
    return true;
}
