// SOQL text of a table scan: the select list of the used columns, and the
// WHERE clause of the restrictions Salesforce can apply at least as loosely
// as SQL does. What each column kind may send is one table below; values are
// written as the service reads them (locale-free numbers, escaped strings,
// UTC date-times). Called by the query start.
#include <sqlext.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvsf/like_code.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/calendar.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/utf16.h"
#include "support/value_ops.h"
#include "zrv/soql_internal.h"

namespace {

// The operator texts written after the column name, by the comparison
// codes of qvsf/nodes.h.
struct OpRow {
    int32_t op;
    const char *text;
};
constexpr OpRow op_rows[] = {
    {OP_LT, "< "}, {OP_GT, "> "}, {OP_GE, ">= "}, {OP_LE, "<= "}, {OP_EQ, "= "}, {OP_NE, "!= "},
};

const char *op_text(int32_t op) {
    for (const OpRow &row : op_rows)
        if (row.op == op) return row.text;
    return nullptr;
}

// What the service applies at least as loosely as SQL, by column kind.
//  text: '=' matches without case (a superset); '!=' and ranges follow a
//    case-blind collation ('ABC' != 'abc' is false there), so they are not
//    sent; LIKE goes with its one-character wildcards widened (see
//    soql_like_pattern); NOT LIKE is refused in the form `x NOT LIKE`.
//  id: '=' only with a well-formed Id; other forms are refused.
//  boolean: '=' and '!=' with 0 or 1; a checkbox is never NULL there.
//  number: every comparison, by the value's type as number_rows says.
//  time, base64, location and the rest: nothing.
struct KindRow {
    SoqlKind kind;
    bool equal, not_equal, ranges, like, null_test;
};
constexpr KindRow kind_rows[] = {
    {SoqlKind::text, true, false, false, true, true},     {SoqlKind::id, true, false, false, false, true},
    {SoqlKind::boolean, true, true, false, false, false}, {SoqlKind::number, true, true, true, false, true},
    {SoqlKind::date, true, true, true, false, true},      {SoqlKind::datetime, true, true, true, false, true},
};

const KindRow *kind_row(SoqlKind kind) {
    for (const KindRow &row : kind_rows)
        if (row.kind == kind) return &row;
    return nullptr;
}

bool op_allowed(const KindRow &row, int32_t op) {
    switch (op) {
    case OP_EQ: return row.equal;
    case OP_NE: return row.not_equal;
    case OP_LT:
    case OP_GT:
    case OP_GE:
    case OP_LE: return row.ranges;
    default: return false;
    }
}

bool local_type_is(const ColumnInfo &column, const char *name) {
    return strcmp(column.type.local_type_name, name) == 0;
}

// Length of the UTF-8 character starting at `s` (at most `left` bytes), or 0
// when it is not a well-formed one.
size_t utf8_char(const unsigned char *s, size_t left) {
    unsigned char c = s[0];
    size_t n;
    uint32_t code;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, code = c & 0x07;
    else
        return 0;
    if (left < n) return 0;
    for (size_t i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates, the non-characters XML excludes, past U+10FFFF.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF) return 0;
    if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
    return n;
}

// Escapes of one byte inside a SOQL string, or null when written as it is.
const char *escape_of(unsigned char c) {
    switch (c) {
    case '\'': return "\\'";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
    }
}

// Appends one character of a string literal; false when it cannot be sent.
// `s` points at `left` bytes; `used` gets the bytes taken.
bool append_character(const unsigned char *s, size_t left, std::string &out, size_t *used) {
    size_t n = utf8_char(s, left);
    if (n == 0) return false;
    if (n == 1) {
        if (const char *escape = escape_of(s[0])) {
            out += escape;
        } else {
            if (s[0] < 0x20 || s[0] == 0x7F) return false; // XML cannot carry most controls
            out += static_cast<char>(s[0]);
        }
    } else {
        out.append(reinterpret_cast<const char *>(s), n);
    }
    *used = n;
    return true;
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
    char text[64];
    va_list arguments;
    va_start(arguments, pattern);
    vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// A number value as SOQL writes it: decimal, positional, never an exponent.
bool number_literal(const Value &v, std::string &out) {
    switch (v.type) {
    case VT_INTEGER:
    case VT_BIT: out = format("%d", v.data.integer); return true;
    case VT_BIGINT: out = format("%lld", static_cast<long long>(v.data.bigint)); return true;
    case VT_DOUBLE: {
        if (!std::isfinite(v.data.dbl)) return false;
        char text[DOUBLE_POSITIONAL_SIZE];
        if (format_double(v.data.dbl, text, sizeof text, NumberStyle::positional) < 0) return false;
        out = text;
        return true;
    }
    case VT_NUMERIC: {
        char text[64];
        if (numeric_to_string(&v.data.numeric, text, sizeof text) < 0) return false;
        out = text;
        return true;
    }
    default: return false;
    }
}

// Which number values a comparison with a number column sends. The service
// compares both sides as doubles; SQL holds a DOUBLE equal to a number
// within six decimals (and orders them so: see six_decimal_end), and
// compares a NUMERIC digit by digit with an integer. So '=' goes only between exact
// numbers on an integer column; against a double column a value goes only
// when a double holds it exactly; a NUMERIC goes against an integer column
// only with few enough digits that its double falls between the same
// integers.
struct NumberRow {
    int32_t value_type;
    bool on_integer, on_double, equal;
};
constexpr NumberRow number_rows[] = {
    {VT_INTEGER, true, true, true},  {VT_BIT, true, true, true},
    {VT_BIGINT, true, true, true},   // on a double column, while a double holds it
    {VT_NUMERIC, true, false, true}, // with at most 15 significant digits
    {VT_DOUBLE, true, true, false},
};

constexpr int64_t DOUBLE_EXACT_INTEGER = int64_t{1} << 53;
constexpr size_t NUMERIC_DOUBLE_DIGITS = 15;

// Significant digits of a NUMERIC's text ("-0012.3400" has four).
size_t significant_digits(const char *text) {
    std::string digits;
    for (const char *c = text; *c; c++)
        if (*c >= '0' && *c <= '9') digits += *c;
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    size_t last = digits.find_last_not_of('0');
    if (strchr(text, '.')) return last - first + 1;
    return digits.size() - first; // the trailing zeros of an integer count
}

// Where a double takes part, SQL's <= d and >= d hold for every double that
// prints alike with d to six decimals, which the service's exact comparison
// does not: they are sent only when d is the far end of those doubles, as
// the scan widens them (x <= 1.0 goes as x <= 1.0000005).
bool six_decimal_end(int32_t op, double d) {
    if (op != OP_LE && op != OP_GE) return true;
    double low, high;
    six_decimal_span(d, &low, &high);
    return op == OP_LE ? d == high : d == low;
}

bool number_comparable(const ColumnInfo &column, int32_t op, const Value &v) {
    bool on_double = column.type.concise_type == SQL_DOUBLE;
    if ((on_double || v.type == VT_DOUBLE) && is_number(v.type) && !six_decimal_end(op, get_double_from_value(&v)))
        return false;
    for (const NumberRow &row : number_rows) {
        if (row.value_type != v.type) continue;
        if (op == OP_EQ && (!row.equal || on_double)) return false;
        if (!(on_double ? row.on_double : row.on_integer)) return false;
        if (on_double && v.type == VT_BIGINT)
            return v.data.bigint >= -DOUBLE_EXACT_INTEGER && v.data.bigint <= DOUBLE_EXACT_INTEGER;
        if (v.type == VT_NUMERIC) {
            char text[64];
            return numeric_to_string(&v.data.numeric, text, sizeof text) >= 0 &&
                   significant_digits(text) <= NUMERIC_DOUBLE_DIGITS;
        }
        return true;
    }
    return false;
}

// 0 or 1 of a number value; -1 for any other value.
int boolean_of(const Value &v) {
    switch (v.type) {
    case VT_INTEGER:
    case VT_BIT: return v.data.integer == 0 || v.data.integer == 1 ? v.data.integer : -1;
    case VT_BIGINT: return v.data.bigint == 0 || v.data.bigint == 1 ? static_cast<int>(v.data.bigint) : -1;
    case VT_DOUBLE: return v.data.dbl == 0.0 ? 0 : (v.data.dbl == 1.0 ? 1 : -1);
    default: return -1;
    }
}

bool four_digit_date(int64_t year, int month, int day) {
    return year >= 1 && year <= 9999 && valid_date(year, month, day);
}

// A SOQL date-time literal in UTC, with its milliseconds when it has any.
std::string timestamp_text(const TIMESTAMP_STRUCT &t) {
    std::string text = format("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    if (t.fraction) text += format(".%03u", static_cast<unsigned>(t.fraction / TIMESTAMP_FRACTION_STEP));
    return text + "Z";
}

// A date-time restriction. SOQL literals carry milliseconds: with a finer
// fraction, `> t` and `>= t` go as `> floor(t)`, `< t` and `<= t` as
// `< floor(t) + 1ms`; `=` and `!=` cannot be written.
bool datetime_condition(int32_t op, const Value &v, std::string &op_out, std::string &out) {
    if (v.type != VT_TIMESTAMP) return false;
    const TIMESTAMP_STRUCT &t = v.data.timestamp;
    if (!four_digit_date(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
        t.fraction >= 1000000000u)
        return false;
    TIMESTAMP_STRUCT held = t;
    held.fraction = t.fraction / TIMESTAMP_FRACTION_STEP * TIMESTAMP_FRACTION_STEP;
    if (timestamp_fraction_held(t.fraction)) {
        out = timestamp_text(held);
        return true;
    }
    switch (op) {
    case OP_GT:
    case OP_GE:
        op_out = op_text(OP_GT);
        out = timestamp_text(held);
        return true;
    case OP_LT:
    case OP_LE: {
        TIMESTAMP_STRUCT next{};
        if (timestamp_add(&held, TS_UNIT_FRACTION, TIMESTAMP_FRACTION_STEP, &next) != 0) return false;
        op_out = op_text(OP_LT);
        out = timestamp_text(next);
        return true;
    }
    default: return false;
    }
}

// The value part of a comparison; `op_out` may be replaced (date-times).
bool comparison_value(SoqlKind kind, int32_t op, const Value &v, std::string &op_out, std::string &out) {
    switch (kind) {
    case SoqlKind::text:
        // The whole value, a NUL in it included: it is refused as the
        // control character it is, never cut off.
        return v.type == VT_CHAR && v.data.text && soql_string(v.data.text, static_cast<size_t>(v.length), out);
    case SoqlKind::id: {
        if (v.type != VT_CHAR || !v.data.text) return false;
        size_t n = static_cast<size_t>(v.length);
        if (!soql_valid_id(v.data.text, n)) return false;
        out.assign(1, '\'');
        out.append(v.data.text, n);
        out += '\'';
        return true;
    }
    case SoqlKind::boolean: {
        int flag = boolean_of(v);
        if (flag < 0) return false;
        out = flag ? "true" : "false";
        return true;
    }
    case SoqlKind::number: return number_literal(v, out);
    case SoqlKind::date: {
        if (v.type != VT_DATE) return false;
        const DATE_STRUCT &d = v.data.date;
        if (!four_digit_date(d.year, d.month, d.day)) return false;
        out = format("%04d-%02d-%02d", d.year, d.month, d.day);
        return true;
    }
    case SoqlKind::datetime: return datetime_condition(op, v, op_out, out);
    case SoqlKind::none: return false;
    }
    return false;
}

} // namespace

SoqlKind soql_kind(const ColumnInfo &column) {
    if (local_type_is(column, "tns:ID")) return SoqlKind::id;
    if (local_type_is(column, "xsd:boolean")) return SoqlKind::boolean;
    switch (column.type.concise_type) {
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: return local_type_is(column, "xsd:string") ? SoqlKind::text : SoqlKind::none;
    case SQL_INTEGER:
    case SQL_DOUBLE: return SoqlKind::number;
    case SQL_DATE:
    case SQL_TYPE_DATE: return SoqlKind::date;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return SoqlKind::datetime;
    default: return SoqlKind::none; // time, base64, location, anything unknown
    }
}

bool soql_text_compared_here(const ColumnInfo &column) {
    return column.computed != 0 && soql_kind(column) == SoqlKind::text;
}

size_t soql_characters(const std::string &text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

size_t soql_length(const std::string &text) { return utf8_units(text.data(), text.size()); }

std::string soql_select(const TableInfo &table, const ColumnInfo *columns, int32_t count, int32_t *positions) {
    std::string list;
    int32_t position = 0;
    for (int32_t i = 0; i < count; i++) {
        positions[i] = -1;
        if (!columns[i].used) continue;
        list += position == 0 ? "" : ",";
        list += columns[i].column;
        list += ' ';
        positions[i] = position++;
    }
    if (position == 0) return std::string("SELECT Id FROM ") + table.table;
    return "SELECT " + list + " FROM " + table.table;
}

bool soql_string(const char *text, size_t length, std::string &out) {
    std::string quoted = "'";
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t characters = 0;
    for (size_t at = 0, used = 0; at < length; at += used) {
        if (!append_character(s + at, length - at, quoted, &used)) return false;
        if (++characters > SOQL_MAX_STRING) return false;
    }
    out = quoted + "'";
    return true;
}

bool soql_like_pattern(const unsigned char *code, std::string &out) {
    if (!code) return false;
    std::string quoted = "'";
    size_t characters = 0;
    // Literal bytes are gathered so that a character of several bytes is
    // checked and written whole.
    std::string literal;
    auto flush = [&]() {
        const auto *s = reinterpret_cast<const unsigned char *>(literal.data());
        for (size_t at = 0, used = 0; at < literal.size(); at += used) {
            if (s[at] == '%' || s[at] == '_') {
                quoted += '\\';
                quoted += static_cast<char>(s[at]);
                used = 1;
            } else if (!append_character(s + at, literal.size() - at, quoted, &used)) {
                return false;
            }
            characters++;
        }
        literal.clear();
        return true;
    };
    // The service's `_` matches one UTF-16 unit, the engine's one character:
    // a character outside the Basic Multilingual Plane is two units, which
    // `_` would not match. Each run of wildcards goes as one `%`, so that the
    // service's rows are a superset of the engine's (which checks the whole
    // pattern again on every row).
    bool after_wildcard = false;
    for (const unsigned char *op = code;; op++) {
        switch (*op) {
        case LIKE_LITERAL:
            literal += static_cast<char>(*++op);
            after_wildcard = false;
            continue;
        case LIKE_ONE_CHAR:
        case LIKE_ANY:
            if (!flush()) return false;
            if (!after_wildcard) {
                quoted += '%';
                characters++;
            }
            after_wildcard = true;
            continue;
        case LIKE_END:
            if (!flush() || characters > SOQL_MAX_STRING) return false;
            out = quoted + "'";
            return true;
        default: return false; // not a code this build knows
        }
    }
}

bool soql_valid_id(const char *text, size_t length) {
    if (length != 15 && length != 18) return false;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    if (length == 15) return true;
    // Each suffix character holds five bits: which of five characters are upper case.
    constexpr const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    for (int block = 0; block < 3; block++) {
        int bits = 0;
        for (int i = 0; i < 5; i++) {
            char c = text[block * 5 + i];
            if (c >= 'A' && c <= 'Z') bits |= 1 << i;
        }
        if (text[15 + block] != alphabet[bits]) return false;
    }
    return true;
}

bool soql_condition(const Restriction &r, std::string &out) {
    if (!r.column || r.column->type.searchable == 0) return false;
    if (r.column2 || !r.value_node) return false; // SOQL has no column-to-column comparison
    const KindRow *row = kind_row(soql_kind(*r.column));
    if (!row) return false;
    std::string head = std::string(r.column->column) + " ";
    switch (node_type_of(r.value_node)) {
    case NODE_LIKE_PREDICATE: {
        const LikePredicate *like = node_cast<LikePredicate>(r.value_node);
        std::string pattern;
        if (!row->like || like->negated || soql_text_compared_here(*r.column)) return false;
        if (!soql_like_pattern(like_code(static_cast<const ParseNode *>(r.value_node)), pattern)) return false;
        out = head + "LIKE " + pattern;
        return true;
    }
    case NODE_NULL_PREDICATE: {
        const NullPredicate *test = node_cast<NullPredicate>(r.value_node);
        if (!row->null_test) return false;
        out = head + (test->negated ? "!= null " : "= null ");
        return true;
    }
    default: break;
    }
    if (soql_text_compared_here(*r.column)) return false;
    const char *text = op_text(r.op);
    if (!text || !op_allowed(*row, r.op)) return false;
    if (!r.value || value_is_null(r.value) || r.value->type == VT_NULL) return false; // x < null is refused
    std::string op = text, literal;
    if (row->kind == SoqlKind::number && !number_comparable(*r.column, r.op, *r.value)) return false;
    if (!comparison_value(row->kind, r.op, *r.value, op, literal)) return false;
    out = head + op + literal;
    return true;
}

bool soql_equal_literal(const ColumnInfo &column, const Value &value, std::string &out) {
    if (column.type.searchable == 0 || value_is_null(&value) || soql_text_compared_here(column)) return false;
    const KindRow *row = kind_row(soql_kind(column));
    if (!row || !row->equal) return false;
    if (row->kind == SoqlKind::number && !number_comparable(column, OP_EQ, value)) return false;
    std::string op = op_text(OP_EQ);
    return comparison_value(row->kind, OP_EQ, value, op, out) && op == op_text(OP_EQ);
}

std::string soql_where(Restriction *const *restrictions, int32_t count, bool any_of, size_t room) {
    const char *joiner = any_of ? " OR " : " AND ";
    const std::string start = " WHERE ";
    std::string where;
    size_t units = start.size();
    for (int32_t i = 0; i < count; i++) {
        std::string condition;
        if (!restrictions[i] || !soql_condition(*restrictions[i], condition)) {
            if (any_of) return ""; // a disjunct left out would lose its rows
            continue;
        }
        size_t more = soql_length(condition) + (where.empty() ? 0 : strlen(joiner));
        if (units + more > room) {
            if (any_of) return "";
            continue;
        }
        if (!where.empty()) where += joiner;
        where += condition;
        units += more;
    }
    return where.empty() ? "" : start + where;
}
