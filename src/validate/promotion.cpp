// Type promotion: the result type of an operator applied to two SQL types.
// The types fall into promotion classes; the class of the second operand
// picks one rule, and each rule is an ordered list of tests whose first
// match answers. Also the type of a value chosen among two (CASE).
#include <sql.h>
#include <sqlext.h>

#include "qvsf/nodes.h"
#include "validate/types.h"

namespace {

constexpr int NONE = TYPE_CLASS_NONE;

struct ClassRow {
    int type;
    int base;
    int viacast;
};
// The promotion classes of every code that has one.
constexpr ClassRow class_rows[] = {
    {SQL_CHAR, 0, 0},
    {SQL_VARCHAR, 0, 0},
    {SQL_LONGVARCHAR, 0, 0},
    {SQL_NUMERIC, 1, 1},
    {SQL_DECIMAL, 1, 1},
    {SQL_INTEGER, 1, 1},
    {SQL_SMALLINT, 1, 1},
    {SQL_FLOAT, 1, 1},
    {SQL_REAL, 1, 1},
    {SQL_DOUBLE, 1, 1},
    {SQL_BIGINT, 1, 1},
    {SQL_TINYINT, 1, 1},
    {SQL_BIT, 1, 1},
    {SQL_BINARY, 2, 2},
    {SQL_VARBINARY, 2, 2},
    {SQL_LONGVARBINARY, 2, 2},
    {SQL_DATE, 3, 5},
    {SQL_TYPE_DATE, 3, 5},
    {SQL_TIME, 4, 5},
    {SQL_TYPE_TIME, 4, 5},
    {SQL_TIMESTAMP, 5, 5},
    {SQL_TYPE_TIMESTAMP, 5, 5},
    {SQL_INTERVAL_YEAR, 6, 6},
    {SQL_INTERVAL_MONTH, 6, 6},
    {SQL_INTERVAL_YEAR_TO_MONTH, 6, 6},
    {SQL_INTERVAL_DAY, 7, 7},
    {SQL_INTERVAL_HOUR, 7, 7},
    {SQL_INTERVAL_MINUTE, 7, 7},
    {SQL_INTERVAL_SECOND, 7, 7},
    {SQL_INTERVAL_DAY_TO_HOUR, 7, 7},
    {SQL_INTERVAL_DAY_TO_MINUTE, 7, 7},
    {SQL_INTERVAL_DAY_TO_SECOND, 7, 7},
    {SQL_INTERVAL_HOUR_TO_MINUTE, 7, 7},
    {SQL_INTERVAL_HOUR_TO_SECOND, 7, 7},
    {SQL_INTERVAL_MINUTE_TO_SECOND, 7, 7},
};

const ClassRow *class_row(int type) {
    for (const ClassRow &r : class_rows)
        if (r.type == type) return &r;
    return nullptr;
}

bool is_char(int t) { return t == SQL_CHAR || t == SQL_VARCHAR; }
bool is_datetime(int t) {
    return t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ||
           t == SQL_TYPE_TIMESTAMP;
}
bool is_odbc3_datetime(int t) { return t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP; }
int timestamp_type_of(int t) { return is_odbc3_datetime(t) ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP; }
bool is_numeric_code(int t) {
    switch (t) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: return true;
    default: return false;
    }
}
bool is_small_integer_code(int t) { // what the interval rules multiply by
    return t == SQL_TINYINT || t == SQL_BIGINT || t == SQL_INTEGER || t == SQL_SMALLINT;
}

// One promotion: the operands' types and records (either may be null), the
// operator and where the result record goes (may be null).
struct Promotion {
    int a, b, op;
    const TypeInfo *ra, *rb;
    TypeInfo *out;

    bool comparison() const { return iscomparison(op) != 0; }
    // The result type; with an output record, its built-in record is copied.
    int result(int type) const {
        if (out && type != PROMOTE_INCOMPATIBLE && type != PROMOTE_TRUTH_VALUE) get_extended_type_info(out, type);
        return type;
    }
    int compare_or_incompatible() const { return comparison() ? PROMOTE_TRUTH_VALUE : PROMOTE_INCOMPATIBLE; }
    // A number compared with an interval: refused, as the interval rules
    // refuse it the other way round.
    bool compares_interval_with_other() const {
        int c = type_base(a);
        return comparison() && (c == TYPE_CLASS_YEAR_MONTH || c == TYPE_CLASS_DAY_TIME);
    }
};

int character_rule(const Promotion &p) {
    if (p.op == 6) return PROMOTE_INCOMPATIBLE;
    if (is_datetime(p.a)) return p.compare_or_incompatible();
    if (is_char(p.b) && p.comparison()) return PROMOTE_TRUTH_VALUE;
    if (is_char(p.a) || p.a == SQL_LONGVARCHAR) {
        if (p.op != 1 && p.op != 3) return p.compare_or_incompatible();
        if (p.a == SQL_LONGVARCHAR || p.b == SQL_LONGVARCHAR) return PROMOTE_INCOMPATIBLE;
        return p.result(p.a == SQL_VARCHAR || p.b == SQL_VARCHAR ? SQL_VARCHAR : SQL_CHAR);
    }
    return (p.op == 1 || p.op == 3) ? p.result(SQL_VARCHAR) : PROMOTE_INCOMPATIBLE;
}

int integer_rule(const Promotion &p) {
    if (p.op == 6) return p.result(p.b);
    if (is_char(p.a) && (p.op == 1 || p.op == 3)) return p.result(SQL_VARCHAR);
    if (p.op == 3) return PROMOTE_INCOMPATIBLE;
    if (is_datetime(p.a)) return (p.op == 1 || p.op == 2) ? p.result(timestamp_type_of(p.a)) : PROMOTE_INCOMPATIBLE;
    if (is_char(p.a)) return p.compare_or_incompatible();
    if (p.compares_interval_with_other()) return PROMOTE_INCOMPATIBLE;
    if (p.comparison()) return PROMOTE_TRUTH_VALUE;
    switch (p.b) {
    case SQL_BIT: return p.result(p.a);
    case SQL_TINYINT: return p.result(p.a == SQL_BIT ? SQL_TINYINT : p.a);
    case SQL_BIGINT: return p.result(SQL_BIGINT);
    case SQL_INTEGER: return p.result(p.a == SQL_BIT || p.a == SQL_TINYINT || p.a == SQL_SMALLINT ? SQL_INTEGER : p.a);
    default: // SQL_SMALLINT
        return p.result(p.a == SQL_BIT || p.a == SQL_TINYINT ? SQL_SMALLINT : p.a);
    }
}

int floating_rule(const Promotion &p) {
    if (p.compares_interval_with_other()) return PROMOTE_INCOMPATIBLE;
    if (p.comparison()) return PROMOTE_TRUTH_VALUE;
    if (is_char(p.a) && (p.op == 1 || p.op == 3)) return p.result(SQL_VARCHAR);
    if (p.op == 3) return PROMOTE_INCOMPATIBLE;
    if (is_datetime(p.a)) return (p.op == 1 || p.op == 2) ? p.result(timestamp_type_of(p.a)) : PROMOTE_INCOMPATIBLE;
    if (is_char(p.a)) return PROMOTE_INCOMPATIBLE;
    if (p.a == SQL_BIGINT) return p.result(SQL_BIGINT);
    switch (p.b) {
    case SQL_FLOAT: return p.result(p.a == SQL_DOUBLE ? SQL_DOUBLE : SQL_FLOAT);
    case SQL_REAL: return p.result(p.a == SQL_DOUBLE ? SQL_DOUBLE : p.a == SQL_FLOAT ? SQL_FLOAT : SQL_REAL);
    default: return p.result(SQL_DOUBLE);
    }
}

// The NUMERIC rule (exact = SQL_NUMERIC) and the DECIMAL rule (SQL_DECIMAL).
int exact_rule(const Promotion &p, int exact) {
    if (p.op == 6) return p.result(p.b);
    if (is_char(p.a) && (p.op == 1 || p.op == 3)) return p.result(SQL_VARCHAR);
    if (p.op == 3) return PROMOTE_INCOMPATIBLE;
    int so_far = PROMOTE_INCOMPATIBLE;
    if (is_datetime(p.a)) {
        if (p.op != 1 && p.op != 2) return PROMOTE_INCOMPATIBLE;
        so_far = p.result(timestamp_type_of(p.a));
    } else {
        if (is_char(p.a)) return p.compare_or_incompatible();
        if (p.compares_interval_with_other()) return PROMOTE_INCOMPATIBLE;
        if (p.comparison()) return PROMOTE_TRUTH_VALUE;
    }
    int pa = p.ra ? p.ra->precision : 15, sa = p.ra ? p.ra->scale : 0;
    int pb = p.rb ? p.rb->precision : 15, sb = p.rb ? p.rb->scale : 0;
    int precision, scale;
    if (p.op == 4 || p.op == 5) {
        precision = pa + pb;
        scale = sa + sb;
    } else {
        precision = pa > pb ? pa : pb;
        scale = sa > sb ? sa : sb;
    }
    int other = p.a != exact ? p.a : p.b;
    int answer = so_far;
    if (p.a == p.b || is_numeric_code(other)) answer = p.result(exact);
    if (p.out) {
        p.out->precision = precision;
        p.out->scale = scale;
    }
    return answer;
}

int binary_rule(const Promotion &p) {
    if (p.op == 6 || p.op == 3) return PROMOTE_INCOMPATIBLE;
    return p.a == p.b ? p.result(p.b) : PROMOTE_INCOMPATIBLE;
}

// The date (3), time (4) and timestamp (5) rules, by the class of A.
int datetime_rule(const Promotion &p, int rule_class) {
    if (p.op == 6 || p.op == 3) return PROMOTE_INCOMPATIBLE;
    int c = type_base(p.a);
    switch (c) {
    case TYPE_CLASS_CHARACTER: return p.compare_or_incompatible();
    case TYPE_CLASS_NUMERIC:
    case TYPE_CLASS_YEAR_MONTH:
    case TYPE_CLASS_DAY_TIME:
        if (p.op != 1 && p.op != 2) return PROMOTE_INCOMPATIBLE;
        if (rule_class == TYPE_CLASS_TIMESTAMP) return p.result(p.b);
        if (rule_class == TYPE_CLASS_DATE) return p.result(p.b == SQL_TYPE_DATE ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP);
        return p.result(p.b == SQL_TYPE_TIME ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP);
    case TYPE_CLASS_DATE: return rule_class == TYPE_CLASS_TIME ? PROMOTE_INCOMPATIBLE : p.compare_or_incompatible();
    case TYPE_CLASS_TIME: return rule_class == TYPE_CLASS_DATE ? PROMOTE_INCOMPATIBLE : p.compare_or_incompatible();
    case TYPE_CLASS_TIMESTAMP: return p.compare_or_incompatible();
    default: return PROMOTE_INCOMPATIBLE;
    }
}

// Interval precisions: the larger of the operands', each defaulting (leading
// 2, seconds 6) when its record is absent.
int larger(int x, int y) { return x > y ? x : y; }

// An interval compares with an interval of its own kind, and with text as
// every type does: a year-month interval and a day-time one do not compare (no count
// of months is a count of days), nor does an interval with a number, a date
// or bytes, none of which is a span of time.
int interval_comparison(const Promotion &p, int own_class) {
    const int c = type_base(p.a);
    return c == own_class || c == TYPE_CLASS_CHARACTER || c == NONE ? PROMOTE_TRUTH_VALUE : PROMOTE_INCOMPATIBLE;
}

int year_month_rule(const Promotion &p) {
    if (p.op == 3) return PROMOTE_INCOMPATIBLE;
    if (p.op == 6) return p.result(p.b);
    if (p.comparison()) return interval_comparison(p, TYPE_CLASS_YEAR_MONTH);
    int leading = larger(p.ra ? p.ra->leading_precision : 2, p.rb ? p.rb->leading_precision : 2);
    int answer;
    if (is_small_integer_code(p.a)) {
        answer = p.b;
    } else if (is_datetime(p.a)) {
        if (p.op != 1 && p.op != 2) return PROMOTE_INCOMPATIBLE;
        answer = p.a;
        leading = 0;
    } else if (p.a == SQL_INTERVAL_YEAR) {
        answer = p.b == SQL_INTERVAL_YEAR ? SQL_INTERVAL_YEAR : SQL_INTERVAL_YEAR_TO_MONTH;
    } else if (p.a == SQL_INTERVAL_MONTH) {
        answer = p.b == SQL_INTERVAL_MONTH ? SQL_INTERVAL_MONTH : SQL_INTERVAL_YEAR_TO_MONTH;
    } else if (p.a == SQL_INTERVAL_YEAR_TO_MONTH) {
        answer = SQL_INTERVAL_YEAR_TO_MONTH;
    } else {
        answer = PROMOTE_INCOMPATIBLE;
    }
    p.result(answer);
    if (p.out) p.out->leading_precision = leading;
    return answer;
}

int day_time_rule(const Promotion &p) {
    if (p.op == 3) return PROMOTE_INCOMPATIBLE;
    if (p.op == 6) return p.result(p.b);
    if (p.comparison()) return interval_comparison(p, TYPE_CLASS_DAY_TIME);
    int leading = larger(p.ra ? p.ra->leading_precision : 2, p.rb ? p.rb->leading_precision : 2);
    int seconds = larger(p.ra ? p.ra->scale : 6, p.rb ? p.rb->scale : 6);
    int answer;
    switch (p.a) {
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT: answer = p.b; break;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        if (p.op != 1 && p.op != 2) return PROMOTE_INCOMPATIBLE;
        answer = p.a;
        leading = 0;
        seconds = 0;
        break;
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_MINUTE: answer = SQL_INTERVAL_DAY_TO_SECOND; break;
    case SQL_INTERVAL_HOUR_TO_SECOND: answer = SQL_INTERVAL_HOUR_TO_SECOND; break;
    case SQL_INTERVAL_MINUTE:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND: answer = SQL_INTERVAL_MINUTE_TO_SECOND; break;
    default: answer = PROMOTE_INCOMPATIBLE; break;
    }
    p.result(answer);
    if (p.out) {
        p.out->leading_precision = leading;
        p.out->scale = seconds;
    }
    return answer;
}

int promote(const Promotion &p) {
    switch (type_base(p.b)) {
    case TYPE_CLASS_CHARACTER: return character_rule(p);
    case TYPE_CLASS_NUMERIC:
        if (p.a == SQL_NUMERIC || p.b == SQL_NUMERIC) return exact_rule(p, SQL_NUMERIC);
        if (p.a == SQL_DECIMAL || p.b == SQL_DECIMAL) return exact_rule(p, SQL_DECIMAL);
        if (p.b == SQL_FLOAT || p.b == SQL_REAL || p.b == SQL_DOUBLE) return floating_rule(p);
        return integer_rule(p);
    case TYPE_CLASS_BINARY: return binary_rule(p);
    case TYPE_CLASS_DATE:
    case TYPE_CLASS_TIME:
    case TYPE_CLASS_TIMESTAMP: return datetime_rule(p, type_base(p.b));
    case TYPE_CLASS_YEAR_MONTH: return year_month_rule(p);
    case TYPE_CLASS_DAY_TIME: return day_time_rule(p);
    default: return PROMOTE_INCOMPATIBLE;
    }
}

} // namespace

int type_base(int sql_type) {
    const ClassRow *r = class_row(sql_type);
    return r ? r->base : NONE;
}

int type_base_viacast(int sql_type) {
    const ClassRow *r = class_row(sql_type);
    return r ? r->viacast : NONE;
}

int iscomparison(int op) { return (op >= 1 && op <= 6) ? 0 : 1; }

int promote_operation_type(int a, int b, int op) { return promote(Promotion{a, b, op, nullptr, nullptr, nullptr}); }

namespace {

bool is_approximate_code(int t) { return t == SQL_FLOAT || t == SQL_REAL || t == SQL_DOUBLE; }

// The integer types from the narrowest.
constexpr int integer_widths[] = {SQL_BIT, SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT};
int integer_width(int t) {
    for (int i = 0; i < static_cast<int>(sizeof integer_widths / sizeof integer_widths[0]); ++i)
        if (integer_widths[i] == t) return i;
    return -1;
}

} // namespace

bool is_long_type(int t) { return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY; }

int choice_type(int a, int b) {
    // A LONG value among shorter ones of its class makes the choice LONG:
    // a shorter value fits a LONG one, never the other way round.
    if ((is_long_type(a) || is_long_type(b)) && type_base(a) == type_base(b) && type_base(a) != NONE)
        return is_long_type(a) ? a : b;
    if (!is_numeric_code(a) || !is_numeric_code(b)) return promote_operation_type(a, b, OP_PLUS);
    if (a == b) return a;
    if (is_approximate_code(a) || is_approximate_code(b)) return SQL_DOUBLE;
    if (a == SQL_NUMERIC || b == SQL_NUMERIC) return SQL_NUMERIC;
    if (a == SQL_DECIMAL || b == SQL_DECIMAL) return SQL_DECIMAL;
    return integer_width(a) > integer_width(b) ? a : b;
}

int promote_operation(const TypeInfo *first, const TypeInfo *second, int op, TypeInfo *out) {
    int a = first ? first->concise_type : 0, b = second ? second->concise_type : 0;
    return promote(Promotion{a, b, op, first, second, out});
}
