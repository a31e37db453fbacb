// Leaf texts of the SQL printer: names, literal values and data types. Each
// form is the one the scanner and grammar read back into the same node:
// numbers keep their kind, precision and scale, timestamps their fraction,
// intervals their precisions; what no form gives back makes the caller
// answer "unwritable" instead of text that means something else.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataio/reserved_words.h"
#include "dataio/sql_print_internal.h"
#include "support/number_text.h"
#include "support/numeric.h"

namespace {

constexpr bool is_control(unsigned char c) { return c < 32 || c == 127; }

bool has_control(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (is_control(static_cast<unsigned char>(text[i]))) return true;
    return false;
}

// A word the scanner reads as an identifier and upper-cases to itself.
bool is_bare_word(const char *text) {
    if (!*text) return false;
    for (const char *p = text; *p; ++p) {
        char c = *p;
        bool letter = (c >= 'A' && c <= 'Z') || c == '@';
        bool more = c == '_' || (c >= '0' && c <= '9');
        if (!letter && !(more && p != text)) return false;
    }
    return !sql92_is_reserved_word(text);
}

bool append_name_text(std::string &out, const std::string &text, int32_t quoted) {
    if (has_control(text.data(), text.size())) return false;
    if (quoted) {
        out += '"';
        for (char c : text) {
            out += c;
            if (c == '"') out += '"';
        }
        out += '"';
        return true;
    }
    if (is_bare_word(text.c_str())) {
        out += text;
        return true;
    }
    // A bracketed name holds anything but these.
    if (text.find_first_of("[]!.`") != std::string::npos) return false;
    out += '[';
    out += text;
    out += ']';
    return true;
}

void append_format(std::string &out, const char *format, long long a, long long b = 0, long long c = 0, long long d = 0,
                   long long e = 0, long long f = 0) {
    char buffer[96];
    int n = snprintf(buffer, sizeof buffer, format, a, b, c, d, e, f);
    if (n > 0) out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

// Digits of a magnitude.
std::string decimal_digits(unsigned __int128 magnitude) {
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude);
    return digits;
}

// A negative number in front of which the grammar would see a unary minus:
// parenthesised so that it stands wherever a value may.
void append_signed(std::string &out, bool negative, const std::string &digits) {
    if (negative)
        out += "( -" + digits + " ) ";
    else
        out += digits + " ";
}

// The shortest text that reads back as the same double, always with an
// exponent so that the scanner takes it as a floating literal.
bool append_double(std::string &out, double d) {
    if (!std::isfinite(d)) return false;
    std::string text = double_to_text(std::fabs(d));
    if (text.find_first_of("eE") == std::string::npos) text += "e0";
    append_signed(out, std::signbit(d), text);
    return true;
}

// The literal forms that give a NUMERIC back: digits alone (more than six)
// give precision = digits and scale 0; digits, a point and digits (either
// part over six) give precision = both lengths + 2 and scale = the fraction's
// length. Leading zeros make up the lengths; where the precision is too small
// for the form, the scale still comes back and the precision is the least
// the form allows.
void append_numeric(std::string &out, const Value *v) {
    std::string digits = decimal_digits(numeric_magnitude(&v->data.numeric));
    int scale = v->scale > 0 ? v->scale : 0;
    while (int(digits.size()) < scale) digits.insert(digits.begin(), '0');
    std::string whole = digits.substr(0, digits.size() - size_t(scale));
    std::string fraction = digits.substr(digits.size() - size_t(scale));
    if (whole.empty()) whole.push_back('0');
    std::string text;
    if (scale == 0) {
        size_t width = v->precision > 6 ? size_t(v->precision) : 7;
        if (whole.size() < width) whole.insert(0, width - whole.size(), '0');
        text = whole;
    } else {
        int want = v->precision - scale - 2;
        int least = scale > 6 ? 1 : 7;
        size_t width = size_t(want > least ? want : least);
        if (whole.size() < width) whole.insert(0, width - whole.size(), '0');
        text = whole + "." + fraction;
    }
    append_signed(out, v->data.numeric.sign == 0 && digits.find_first_not_of('0') != std::string::npos, text);
}

void append_fraction(std::string &out, uint32_t nanos) {
    if (nanos == 0) return;
    char buffer[16];
    snprintf(buffer, sizeof buffer, ".%09u", unsigned(nanos));
    std::string text = buffer;
    while (text.back() == '0') text.pop_back();
    out += text;
}

// The fields of an interval's string, by sub-code.
void append_interval_string(std::string &out, const SQL_INTERVAL_STRUCT &iv) {
    const auto &ym = iv.intval.year_month;
    const auto &ds = iv.intval.day_second;
    auto seconds = [&] {
        append_format(out, "%llu", ds.second);
        append_fraction(out, ds.fraction);
    };
    switch (iv.interval_type) {
    case SQL_IS_YEAR: append_format(out, "%llu", ym.year); break;
    case SQL_IS_MONTH: append_format(out, "%llu", ym.month); break;
    case SQL_IS_YEAR_TO_MONTH: append_format(out, "%llu-%llu", ym.year, ym.month); break;
    case SQL_IS_DAY: append_format(out, "%llu", ds.day); break;
    case SQL_IS_HOUR: append_format(out, "%llu", ds.hour); break;
    case SQL_IS_MINUTE: append_format(out, "%llu", ds.minute); break;
    case SQL_IS_SECOND: seconds(); break;
    case SQL_IS_DAY_TO_HOUR: append_format(out, "%llu %llu", ds.day, ds.hour); break;
    case SQL_IS_DAY_TO_MINUTE: append_format(out, "%llu %llu:%llu", ds.day, ds.hour, ds.minute); break;
    case SQL_IS_DAY_TO_SECOND:
        append_format(out, "%llu %llu:%llu:", ds.day, ds.hour, ds.minute);
        seconds();
        break;
    case SQL_IS_HOUR_TO_MINUTE: append_format(out, "%llu:%llu", ds.hour, ds.minute); break;
    case SQL_IS_HOUR_TO_SECOND:
        append_format(out, "%llu:%llu:", ds.hour, ds.minute);
        seconds();
        break;
    case SQL_IS_MINUTE_TO_SECOND:
        append_format(out, "%llu:", ds.minute);
        seconds();
        break;
    default: break;
    }
}

struct IntervalWords {
    const char *start;
    const char *end; // null for a single field
    bool seconds;    // the last field is SECOND
};

constexpr IntervalWords interval_words[] = {
    {nullptr, nullptr, false}, {"YEAR", nullptr, false},   {"MONTH", nullptr, false}, {"DAY", nullptr, false},
    {"HOUR", nullptr, false},  {"MINUTE", nullptr, false}, {"SECOND", nullptr, true}, {"YEAR", "MONTH", false},
    {"DAY", "HOUR", false},    {"DAY", "MINUTE", false},   {"DAY", "SECOND", true},   {"HOUR", "MINUTE", false},
    {"HOUR", "SECOND", true},  {"MINUTE", "SECOND", true},
};

// INTERVAL [-]'fields' qualifier, with the value's leading and seconds
// precisions written out so that the same limits come back.
bool append_interval(std::string &out, const Value *v) {
    const SQL_INTERVAL_STRUCT &iv = v->data.interval;
    int code = int(iv.interval_type);
    if (code < SQL_IS_YEAR || code > SQL_IS_MINUTE_TO_SECOND) return false;
    const IntervalWords &w = interval_words[code];
    out += iv.interval_sign ? "INTERVAL -'" : "INTERVAL '";
    append_interval_string(out, iv);
    out += "' ";
    out += w.start;
    if (!w.end && w.seconds) {
        append_format(out, "(%lld, %lld) ", v->leading_precision, v->seconds_precision);
        return true;
    }
    append_format(out, "(%lld) ", v->leading_precision);
    if (w.end) {
        out += "TO ";
        out += w.end;
        if (w.seconds) append_format(out, "(%lld)", v->seconds_precision);
        out += ' ';
    }
    return true;
}

} // namespace

bool append_name(std::string &out, const Name *name) {
    if (!name) return true;
    return append_name_text(out, name->text ? name->text : "", name->quoted);
}

bool append_joined_name(std::string &out, const char *first, const Name *second) {
    std::string text = first ? first : "";
    text += '$';
    if (second && second->text) text += second->text;
    return append_name_text(out, text, second ? second->quoted : 0);
}

bool append_value(std::string &out, const Value *v) {
    switch (v->type) {
    case VT_INTEGER: {
        int32_t n = v->data.integer;
        // More than six digits would read back as a NUMERIC.
        if (n < 0 || n > 999999)
            append_format(out, " CAST ( %lld AS INTEGER ) ", n);
        else
            append_format(out, "%lld ", n);
        return true;
    }
    case VT_BIGINT: append_format(out, " CAST ( %lld AS BIGINT ) ", v->data.bigint); return true;
    case VT_DOUBLE: return append_double(out, v->data.dbl);
    case VT_CHAR: {
        // A string literal keeps every character written in it, control
        // characters included; a NUL is refused by the parser, so a text
        // holding one has no literal.
        size_t length = v->data.text ? strnlen(v->data.text, size_t(v->length)) : 0;
        if (int64_t(length) < v->length) return false;
        out += '\'';
        for (size_t i = 0; i < length; ++i) {
            out += v->data.text[i];
            if (v->data.text[i] == '\'') out += '\'';
        }
        out += "' ";
        return true;
    }
    case VT_BIT: out += v->data.integer ? "B'1' " : "B'0' "; return true;
    case VT_BINARY: {
        out += "X'";
        char hex[3];
        for (int64_t i = 0; i < v->length; ++i) {
            snprintf(hex, sizeof hex, "%02X", v->data.bytes[i]);
            out += hex;
        }
        out += "' ";
        return true;
    }
    case VT_DATE:
        append_format(out, "{d'%04lld-%02lld-%02lld'}", v->data.date.year, v->data.date.month, v->data.date.day);
        return v->data.date.year >= 0;
    case VT_TIME:
        append_format(out, "{t'%02lld:%02lld:%02lld'}", v->data.time.hour, v->data.time.minute, v->data.time.second);
        return true;
    case VT_TIMESTAMP: {
        const TIMESTAMP_STRUCT &t = v->data.timestamp;
        append_format(out, "{ts'%04lld-%02lld-%02lld %02lld:%02lld:%02lld", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        append_fraction(out, t.fraction);
        out += "'}";
        return t.year >= 0 && t.fraction < 1000000000u;
    }
    case VT_NUMERIC: append_numeric(out, v); return true;
    case VT_NULL: out += " NULL "; return true;
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: return append_interval(out, v);
    case VT_CURRENT_DATE: out += "CURRENT DATE "; return true;
    case VT_USER: out += "USER "; return true;
    case VT_CURRENT_TIME:
    case VT_CURRENT_TIMESTAMP:
        out += v->type == VT_CURRENT_TIME ? "CURRENT TIME " : "CURRENT TIMESTAMP ";
        if (v->precision > 0) append_format(out, "(%lld) ", v->precision);
        return true;
    case VT_IDENTITY: out += "@@IDENTITY "; return true;
    default: out += "<unexpected value type>"; return false;
    }
}

void append_precision_scale(std::string &out, const PrecisionScale *node) {
    if (!node) return;
    append_format(out, " ( %lld", node->precision);
    if (node->scale != 0)
        append_format(out, ", %lld ) ", node->scale);
    else
        out += " ) ";
}

namespace {

struct TypeWords {
    int32_t sql_type;
    const char *words;
    enum Argument { NONE, LENGTH, LENGTH_IF_SET, PRECISION_SCALE, SIGNED } argument;
};

// One row per type code of the grammar.
constexpr TypeWords type_words[] = {
    {SQL_CHAR, " CHARACTER", TypeWords::LENGTH_IF_SET},
    {SQL_VARCHAR, " CHARACTER VARYING", TypeWords::LENGTH},
    {SQL_NUMERIC, " NUMERIC ", TypeWords::PRECISION_SCALE},
    {SQL_DECIMAL, " DECIMAL ", TypeWords::PRECISION_SCALE},
    {SQL_INTEGER, " INTEGER", TypeWords::SIGNED},
    {SQL_SMALLINT, " SMALLINT", TypeWords::SIGNED},
    {SQL_REAL, " REAL ", TypeWords::NONE},
    {SQL_DOUBLE, " DOUBLE PRECISION ", TypeWords::NONE},
    {SQL_FLOAT, " FLOAT", TypeWords::LENGTH_IF_SET},
    {SQL_DATE, " DATE ", TypeWords::NONE},
    {SQL_TYPE_DATE, " DATE ", TypeWords::NONE},
    {SQL_TIME, " TIME", TypeWords::LENGTH_IF_SET},
    {SQL_TYPE_TIME, " TIME", TypeWords::LENGTH_IF_SET},
    {SQL_TIMESTAMP, " TIMESTAMP", TypeWords::LENGTH_IF_SET},
    {SQL_TYPE_TIMESTAMP, " TIMESTAMP", TypeWords::LENGTH_IF_SET},
    {SQL_BIT, " BIT ", TypeWords::NONE},
    {SQL_TINYINT, " TINYINT", TypeWords::SIGNED},
    {SQL_BIGINT, " BIGINT", TypeWords::SIGNED},
    {SQL_LONGVARBINARY, " LONG VARBINARY ", TypeWords::NONE},
    {SQL_LONGVARCHAR, " LONG VARCHAR ", TypeWords::NONE},
    {SQL_VARBINARY, " VARBINARY", TypeWords::LENGTH},
    {SQL_BINARY, " BINARY", TypeWords::LENGTH},
};

// Interval types 101-113: the start field, the end field, and whether the
// end field is SECOND (which takes the seconds precision).
struct IntervalTypeWords {
    int32_t sql_type;
    const char *start;
    const char *end;
};

constexpr IntervalTypeWords interval_type_words[] = {
    {SQL_INTERVAL_YEAR, "YEAR", nullptr},
    {SQL_INTERVAL_MONTH, "MONTH", nullptr},
    {SQL_INTERVAL_DAY, "DAY", nullptr},
    {SQL_INTERVAL_HOUR, "HOUR", nullptr},
    {SQL_INTERVAL_MINUTE, "MINUTE", nullptr},
    {SQL_INTERVAL_SECOND, "SECOND", nullptr},
    {SQL_INTERVAL_YEAR_TO_MONTH, "YEAR", "MONTH"},
    {SQL_INTERVAL_DAY_TO_HOUR, "DAY", "HOUR"},
    {SQL_INTERVAL_DAY_TO_MINUTE, "DAY", "MINUTE"},
    {SQL_INTERVAL_DAY_TO_SECOND, "DAY", "SECOND"},
    {SQL_INTERVAL_HOUR_TO_MINUTE, "HOUR", "MINUTE"},
    {SQL_INTERVAL_HOUR_TO_SECOND, "HOUR", "SECOND"},
    {SQL_INTERVAL_MINUTE_TO_SECOND, "MINUTE", "SECOND"},
};

void append_interval_type(std::string &out, const DataType *t, const IntervalTypeWords &w) {
    out += " INTERVAL ";
    out += w.start;
    if (t->sql_type == SQL_INTERVAL_SECOND) {
        if (t->precision_scale)
            append_precision_scale(out, t->precision_scale);
        else
            out += ' ';
        return;
    }
    if (t->length > 0) append_format(out, "( %lld )", t->length);
    if (w.end) {
        out += " TO ";
        out += w.end;
        if (!strcmp(w.end, "SECOND") && (t->seconds_precision > 0 || t->seconds_written))
            append_format(out, "( %lld )", t->seconds_precision);
    }
    out += ' ';
}

} // namespace

void append_data_type(std::string &out, const DataType *t) {
    if (!t) return;
    for (const IntervalTypeWords &w : interval_type_words)
        if (w.sql_type == t->sql_type) {
            append_interval_type(out, t, w);
            return;
        }
    for (const TypeWords &w : type_words) {
        if (w.sql_type != t->sql_type) continue;
        if (w.argument == TypeWords::SIGNED && t->auto_increment && t->sql_type == SQL_INTEGER)
            out += " AUTOINCREMENT";
        else
            out += w.words;
        switch (w.argument) {
        case TypeWords::LENGTH: append_format(out, "( %lld ) ", t->length); break;
        case TypeWords::LENGTH_IF_SET:
            if (t->length >= 1)
                append_format(out, "( %lld ) ", t->length);
            else
                out += ' ';
            break;
        case TypeWords::PRECISION_SCALE: append_precision_scale(out, t->precision_scale); break;
        case TypeWords::SIGNED: out += t->is_signed ? " " : " UNSIGNED "; break;
        case TypeWords::NONE: break;
        }
        return;
    }
}

void append_interval_field(std::string &out, const IntervalField *f) {
    static constexpr const char *fields[] = {nullptr, " YEAR",   " MONTH",  " DAY",
                                             " HOUR", " MINUTE", " SECOND", " SECOND"};
    if (!f || f->field < 1 || f->field > 7) return;
    out += fields[f->field];
    if (f->field == IFIELD_SECOND_ONLY) {
        if (f->precision_scale)
            append_precision_scale(out, f->precision_scale);
        else
            out += ' ';
        return;
    }
    if (f->precision > 0)
        append_format(out, "( %lld ) ", f->precision);
    else
        out += ' ';
}

void append_interval_qualifier(std::string &out, const IntervalQualifier *q) {
    if (!q) return;
    if (q->single) {
        append_interval_field(out, q->single);
        return;
    }
    append_interval_field(out, q->start);
    out += " TO ";
    append_interval_field(out, q->end);
}
