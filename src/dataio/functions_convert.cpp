// The conversion and Access-style functions: ISNULL, INT, STR, CCUR, VAL
// (the number a text begins with, in decimal or in &H/&O notation), CDATE
// (any value as a timestamp), FORMAT (which names each format it does not
// support), and CONVERT, which the parser always turns into a CAST.
#include <algorithm>
#include <cstring>
#include <string>

#include "dataio/function_impls.h"
#include "dataio/literal_parse.h"
#include "support/number_text.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

const Value *arg(void **args, int i) { return static_cast<const Value *>(args[i]); }

// The bytes VAL and CDATE examine.
constexpr size_t VAL_TEXT_LIMIT = 4095;
constexpr size_t CDATE_TEXT_LIMIT = 255;
constexpr size_t CDATE_BYTES_LIMIT = 128;

double val_of(const char *p, size_t n) {
    enum Mode { NONE, DECIMAL, HEX, OCTAL } mode = NONE;
    std::string digits;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == ' ' || c == '\t' || c == '\n') continue;
        if (mode == NONE && c == '&' && i + 1 < n && std::strchr("HhOo", p[i + 1]) && p[i + 1]) {
            mode = (p[i + 1] == 'H' || p[i + 1] == 'h') ? HEX : OCTAL;
            ++i;
            continue;
        }
        bool hex_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (mode == HEX) {
            if (!hex_digit) break;
        } else if (mode == OCTAL) {
            if (c < '0' || c > '7') break;
        } else if ((c >= '0' && c <= '9') || c == '.') {
            mode = DECIMAL;
        } else {
            break;
        }
        digits += c;
    }
    if (mode == HEX || mode == OCTAL) {
        int64_t v = leading_integer(digits.c_str(), mode == HEX ? 16 : 8);
        // Four digits or fewer are a 16-bit Access integer: &HFFFF is -1.
        if (digits.size() <= 4) v = static_cast<int16_t>(static_cast<uint16_t>(v));
        return static_cast<double>(v);
    }
    // The number ends at a second point: VAL("1.2.3") is 1.2; "" and "." are 0.
    const size_t point = digits.find('.');
    if (point != std::string::npos) digits.resize(std::min(digits.size(), digits.find('.', point + 1)));
    double v = 0;
    return text_to_double(digits.data(), digits.size(), &v) == NUMBER_TEXT_OK ? v : 0;
}

// The first 16 bytes of binary data as an ODBC timestamp; fewer are refused.
TIMESTAMP_STRUCT timestamp_from_bytes(EvalContext *ctx, const unsigned char *bytes, size_t n) {
    if (n < sizeof(TIMESTAMP_STRUCT)) evaluate_error(ctx, Condition::cast_underflow);
    TIMESTAMP_STRUCT ts;
    std::memcpy(&ts, bytes, sizeof ts);
    return ts;
}

// A text parsed as a timestamp, a date alone or a time alone; one that does
// not parse ends the evaluation with the 22007 record the parser posted.
TIMESTAMP_STRUCT timestamp_from_text(EvalContext *ctx, const FunctionText &t) {
    TIMESTAMP_STRUCT ts{};
    std::string text(t.data, t.size);
    if (parse_timestamp_value(ctx->stmt, text.c_str(), &ts) != 0) {
        ctx->status = -1;
        throw EvalUnwind{ctx, -1};
    }
    return ts;
}

struct FormatRow {
    const char *names[3];
    const char *message;
};
constexpr FormatRow numeric_formats[] = {
    {{"General Number", "G", "g"}, "FORMAT Genarl Number not supported"},
    {{"Currency", "C", "c"}, "FORMAT Currency not supported"},
    {{"Fixed", "F", "f"}, "FORMAT Fixed not supported"},
    {{"P", "p"}, "FORMAT P not supported"},
    {{"Scientific"}, "FORMAT Scientific not supported"},
    {{"E", "e"}, "FORMAT E not supported"},
    {{"D", "d"}, "FORMAT D not supported"},
    {{"X", "x"}, "FORMAT X not supported"},
    {{"Yes/No"}, "FORMAT Yes/No not supported"},
    {{"True/False"}, "FORMAT True/False not supported"},
    {{"On/Off"}, "FORMAT On/Off not supported"},
};
constexpr FormatRow datetime_formats[] = {
    {{"General Date", "G", "g"}, "FORMAT General Date not supported"},
    {{"Long Date", "Medium Date", "D"}, "FORMAT Long Date not supported"},
    {{"Short Date", "d"}, "FORMAT Short Date not supported"},
    {{"Long Time", "Medium Time", "T"}, "FORMAT Long Time not supported"},
    {{"Short Time", "t"}, "FORMAT Short Time not supported"},
    {{"f"}, "FORMAT f not supported"},
    {{"F"}, "FORMAT F not supported"},
    {{"M, m"}, "FORMAT M, m not supported"},
    {{"R, r"}, "FORMAT R, r not supported"},
    {{"s"}, "FORMAT s not supported"},
};

template <size_t N>
const char *format_message(const FormatRow (&rows)[N], const std::string &name, const char *otherwise) {
    for (const FormatRow &row : rows)
        for (const char *n : row.names)
            if (n && name == n) return row.message;
    return otherwise;
}

} // namespace

QVSF_FUNCTION(func_isnull) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    return function_integer(ctx, r, function_arg_null(args[0]) ? 1 : 0);
}

// Truncated toward zero; outside 32 bits the result is refused.
QVSF_FUNCTION(func_int) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    double d = get_double_from_value(arg(args, 0));
    if (!(d > -2147483649.0 && d < 2147483648.0)) evaluate_error(ctx, Condition::out_of_range);
    return function_integer(ctx, r, static_cast<int64_t>(d));
}

QVSF_FUNCTION(func_str) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    FunctionText t;
    function_text(ctx, arg(args, 0), t);
    if (t.null) return function_null(r);
    return function_set_text(ctx, r, t.data, t.size);
}

// The argument unchanged; a value that is not a number yields none.
QVSF_FUNCTION(func_ccur) {
    const Value *v = arg(args, 0);
    if (function_arg_null(v)) {
        Value *r = function_result(ctx, v ? v->type : VT_DOUBLE);
        return r ? function_null(r) : nullptr;
    }
    if (!is_number(v->type)) return nullptr;
    Value *r = function_result(ctx, v->type);
    if (!r) return nullptr;
    r->data = v->data;
    r->length = v->length;
    r->precision = v->precision;
    r->scale = v->scale;
    return r;
}

QVSF_FUNCTION(func_val) {
    Value *r = function_result(ctx, VT_DOUBLE);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    FunctionText t;
    function_text(ctx, arg(args, 0), t, VAL_TEXT_LIMIT);
    if (t.null) return function_null(r);
    r->data.dbl = val_of(t.data, t.size);
    r->length = 8;
    return r;
}

QVSF_FUNCTION(func_cdate) {
    Value *r = function_result(ctx, VT_TIMESTAMP);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    const Value *v = arg(args, 0);
    TIMESTAMP_STRUCT ts{};
    switch (v->type) {
    case VT_CHAR:
    case VT_LONG_VARCHAR: {
        FunctionText t;
        function_text(ctx, v, t, v->type == VT_CHAR ? SIZE_MAX : CDATE_TEXT_LIMIT);
        if (t.null) return function_null(r);
        ts = timestamp_from_text(ctx, t);
        break;
    }
    case VT_BINARY: ts = timestamp_from_bytes(ctx, v->data.bytes, v->length > 0 ? size_t(v->length) : 0); break;
    case VT_LONG_VARBINARY: {
        FunctionText bytes;
        function_long_read(ctx, v, bytes, CDATE_BYTES_LIMIT);
        if (bytes.null) return function_null(r);
        ts = timestamp_from_bytes(ctx, reinterpret_cast<const unsigned char *>(bytes.data), bytes.size);
        break;
    }
    case VT_DATE: ts.year = v->data.date.year, ts.month = v->data.date.month, ts.day = v->data.date.day; break;
    case VT_TIME:
        // Today is the statement clock's date: one clock per execution.
        function_clock_timestamp(ctx, &ts);
        ts.hour = v->data.time.hour, ts.minute = v->data.time.minute, ts.second = v->data.time.second;
        break;
    case VT_TIMESTAMP: ts = v->data.timestamp; break;
    default: break;
    }
    r->data.timestamp = ts;
    r->length = VALUE_TIMESTAMP_LENGTH;
    return r;
}

// FORMAT makes no text: it names what it does not support.
QVSF_FUNCTION(func_format) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    FunctionKeyword k;
    function_keyword(args[1], k);
    int32_t type = arg(args, 0)->type;
    const char *message = "FORMAT invalid source type";
    if (is_number(type))
        message = format_message(numeric_formats, k.text, "FORMAT unknown argument for numeric source");
    else if (type == VT_DATE || type == VT_TIME || type == VT_TIMESTAMP)
        message = format_message(datetime_formats, k.text, "FORMAT unknown argument for datetime source");
    evaluate_error(ctx, Condition::general_text, message);
}

// CONVERT is always parsed as a CAST; a call that reached here yields no value.
QVSF_FUNCTION(func_convert) { return nullptr; }
