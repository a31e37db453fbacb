// The six comparisons (OperatorCode 7-12): one routine that orders the two
// operands by their kinds, and a table that says which orderings make each
// member TRUE. A DOUBLE meets any other number as a double, ordered as
// compare_values_alike orders them (equal by six decimals, else as
// doubles), so exactly one of <, = and > holds; exact numbers meet exactly. A number meets
// text through the strict number reader (text that is not one whole numeric
// literal is 22018, as CAST says); a datetime meets text through the
// datetime parsers; DATE and TIMESTAMP compare chronologically and a TIME
// meets a TIMESTAMP on the statement's date. A LONG value meets a short
// value of its own kind, or a LONG value of its kind, as its whole text or
// bytes.
#include <cmath>
#include <cstring>
#include <string>

#include "dataio/literal_parse.h"
#include "evaluate/evaluate_internal.h"
#include "support/diag.h"
#include "support/interval.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/conditions.h"

namespace {

struct Member {
    int32_t op;
    const char *message; // what a kind the member cannot order raises
    bool when_less, when_equal, when_greater;
};

constexpr Member members[] = {
    {OP_LT, "Unsupported type in lessthan compare", true, false, false},
    {OP_GT, "Unsupported type in greaterthan compare", false, false, true},
    {OP_GE, "Unsupported type in greaterthaneq compare", false, true, true},
    {OP_LE, "Unsupported type in lessthaneq compare", true, true, false},
    {OP_EQ, "Unsupported type in equal compare", false, true, false},
    {OP_NE, "Unsupported type in notequal compare", true, false, true},
};

const Member &member_of(int32_t op) {
    static_assert(OP_GT == OP_LT + 1 && OP_GE == OP_LT + 2 && OP_LE == OP_LT + 3 && OP_EQ == OP_LT + 4 &&
                  OP_NE == OP_LT + 5);
    QVSF_ASSERT(op >= OP_LT && op <= OP_NE);
    return members[op - OP_LT]; // the table is in operator order
}

bool is_nan(const Value *v) { return v->type == VT_DOUBLE && std::isnan(v->data.dbl); }

[[noreturn]] void unsupported(const Member &m, EvalContext *ctx) {
    evaluate_error(ctx, Condition::general_text, m.message);
}

// A text read as the number it spells: NUMERIC when it fits exactly, else
// DOUBLE. Anything but one whole numeric literal raises 22018.
Value text_as_number(const Value *text, EvalContext *ctx) {
    Value n;
    slot_clear(&n);
    const char *t = text->data.text ? text->data.text : "";
    size_t length = static_cast<size_t>(text->length);
    NumberText read;
    if (read_number_text(t, length, &read) != NUMBER_TEXT_OK) evaluate_error(ctx, Condition::invalid_character);
    int rc = number_text_to_numeric(read, &n.data.numeric);
    if (rc == NUMBER_TEXT_OK) {
        n.type = VT_NUMERIC;
        n.precision = NUMERIC_MAX_DIGITS;
        n.scale = n.data.numeric.scale;
        n.length = n.total_length = sizeof(SQL_NUMERIC_STRUCT);
        return n;
    }
    if (number_text_to_double(read, &n.data.dbl) < 0) evaluate_error(ctx, Condition::out_of_range);
    n.type = VT_DOUBLE;
    n.length = n.total_length = 8;
    return n;
}

int timestamp_order(const TIMESTAMP_STRUCT &a, const TIMESTAMP_STRUCT &b) {
    const int64_t x[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.fraction};
    const int64_t y[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.fraction};
    for (int i = 0; i < 7; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

int time_order(const TIME_STRUCT &a, const TIME_STRUCT &b) {
    int64_t x = (a.hour * 60 + a.minute) * 60 + a.second, y = (b.hour * 60 + b.minute) * 60 + b.second;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Two datetime values: TIME with TIME by the time of day; DATE, TIMESTAMP
// and a TIME on the statement's date chronologically.
int datetime_order(const Value *a, const Value *b, EvalContext *ctx) {
    if (a->type == VT_TIME && b->type == VT_TIME) return time_order(a->data.time, b->data.time);
    return timestamp_order(datetime_as_timestamp(a, ctx->stmt), datetime_as_timestamp(b, ctx->stmt));
}

// A text parsed as the kind of a datetime value; the parser's own 22007 ends
// the evaluation.
Value text_as_datetime(const Value *text, int32_t kind, EvalContext *ctx) {
    Value parsed;
    slot_clear(&parsed);
    parsed.type = kind;
    const char *t = text->data.text ? text->data.text : "";
    int rc = kind == VT_DATE   ? parse_date_value(ctx->stmt, t, &parsed.data.date)
             : kind == VT_TIME ? parse_time_value(ctx->stmt, t, &parsed.data.time)
                               : parse_timestamp_value(ctx->stmt, t, &parsed.data.timestamp);
    if (rc != 0) unwind_posted(ctx);
    return parsed;
}

// The short kind a LONG kind is compared as: an application sends any long
// string as LONG VARCHAR (pyodbc does past 127 characters), and it must find
// the VARCHAR that holds that text. Any other kind is compared as itself.
struct LongKind {
    int32_t long_kind, short_kind;
};
constexpr LongKind long_kinds[] = {{VT_LONG_VARCHAR, VT_CHAR}, {VT_LONG_VARBINARY, VT_BINARY}};

int32_t compared_kind(int32_t type) {
    for (const LongKind &k : long_kinds)
        if (k.long_kind == type) return k.short_kind;
    return type;
}

// Two values of which one or both are LONG, of the same short kind, ordered
// as two short values by their whole contents.
int long_order(const Value *l, const Value *r, EvalContext *ctx) {
    std::string left_whole, right_whole;
    const Value a = short_view(l, left_whole, ctx), b = short_view(r, right_whole, ctx);
    return compare_values(&a, &b);
}

// The ordering of left to right, or the member's special answer through
// *decided (a NaN, which no member orders).
int order(const Member &m, const Value *l, const Value *r, EvalContext *ctx, int *decided) {
    int32_t lt = l->type, rt = r->type;
    // Two texts, the pair most comparisons of text meet, by their bytes as
    // compare_values orders them; the rows below reach the same for them.
    if (lt == VT_CHAR && rt == VT_CHAR) return compare_texts(l, r);
    const int32_t kind = compared_kind(lt);
    if ((kind != lt || compared_kind(rt) != rt) && kind == compared_kind(rt)) return long_order(l, r, ctx);
    // A number meets text: the text is read as a number, either way round.
    if (is_number(lt) && rt == VT_CHAR) {
        Value n = text_as_number(r, ctx);
        return order(m, l, &n, ctx, decided);
    }
    if (lt == VT_CHAR && is_number(rt)) {
        Value n = text_as_number(l, ctx);
        return order(m, &n, r, ctx, decided);
    }
    if (is_number(lt) || is_number(rt)) {
        if (!is_number(lt) || !is_number(rt)) unsupported(m, ctx);
        if (is_nan(l) || is_nan(r)) {
            *decided = m.op == OP_NE;
            return 0;
        }
        // Where a DOUBLE takes part, the other side is read as a double too,
        // whatever exact kind it is: a NUMERIC 3.1416 meets the DOUBLE
        // 3.1416 as that same double, as an INTEGER does, never as the
        // double's binary expansion (3.14160000000000005...).
        const bool approximate = lt == VT_DOUBLE || rt == VT_DOUBLE;
        // Every member orders such a pair as = finds it: a value is less
        // than another only when it is not equal to it by six decimals.
        if (approximate) return compare_values_alike(l, r);
        if (lt == VT_NUMERIC || rt == VT_NUMERIC) return numeric_compare_values(ctx, l, r);
        if (lt == VT_BIGINT || rt == VT_BIGINT) return bigint_compare_values(ctx, l, r);
        const int32_t a = get_int_from_value(l), b = get_int_from_value(r);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (lt == VT_CHAR && is_datetime(rt)) {
        Value parsed = text_as_datetime(l, rt, ctx);
        return datetime_order(&parsed, r, ctx);
    }
    if (is_datetime(lt) && rt == VT_CHAR) {
        Value parsed = text_as_datetime(r, lt, ctx);
        return datetime_order(l, &parsed, ctx);
    }
    if (lt == VT_CHAR || lt == VT_BINARY) {
        if (is_datetime(rt)) unsupported(m, ctx);
        return compare_values(l, r);
    }
    if (is_datetime(lt)) {
        if (!is_datetime(rt) || ((lt == VT_TIME) != (rt == VT_TIME) && lt != VT_TIMESTAMP && rt != VT_TIMESTAMP))
            unsupported(m, ctx);
        return datetime_order(l, r, ctx);
    }
    if (is_interval(lt)) {
        if (rt != lt) unsupported(m, ctx);
        return interval_compare(&l->data.interval, &r->data.interval);
    }
    unsupported(m, ctx);
}

// The member's truth for an ordering of its operands.
TruthValue member_truth(const Member &m, int o) {
    return (o < 0 ? m.when_less : o > 0 ? m.when_greater : m.when_equal) ? TRUTH_TRUE : TRUTH_FALSE;
}

TruthValue compare_with(const Member &m, const Value *l, const Value *r, EvalContext *ctx) {
    TruthValue plain;
    if (plain_compare_truth(m.op, l, r, &plain)) return plain;
    if (value_is_null(l) || value_is_null(r)) return TRUTH_UNKNOWN;
    int decided = -1;
    int o = order(m, l, r, ctx, &decided);
    if (decided >= 0) return decided != 0 ? TRUTH_TRUE : TRUTH_FALSE;
    return member_truth(m, o);
}

} // namespace

TruthValue compare_truth(int32_t op, const Value *l, const Value *r, EvalContext *ctx) {
    return compare_with(member_of(op), l, r, ctx);
}

TruthValue compare_operands(const Expression *e, const Value *l, const Value *r, EvalContext *ctx) {
    RecordIdSpace space;
    if (l->type == VT_CHAR && r->type == VT_CHAR) {
        record_id_operands(e->left, e->right, &l, &r, &space);
        // Two present texts: order's first row, without the search for it.
        if (!value_is_null(l) && !value_is_null(r)) return member_truth(member_of(e->op), compare_texts(l, r));
    }
    return compare_truth(e->op, l, r, ctx);
}

void compare_by_code(int32_t op, const Value *l, const Value *r, Value *result, EvalContext *ctx) {
    slot_set_truth(result, compare_truth(op, l, r, ctx));
}

[[noreturn]] void unwind_posted(EvalContext *ctx) {
    ctx->status = -1;
    throw EvalUnwind{ctx, -1};
}
