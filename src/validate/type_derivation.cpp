// Expression type derivation: the whole TypeInfo of an expression (type,
// lengths, precision, scale, names) for select items, parameter descriptors
// and the executor's grouping and sorting records. One routine per node
// kind; operator chains are walked with a heap stack. Lengths are summed and
// multiplied in 64 bits and kept within INT32_MAX.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "dataio/function_table.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"
#include "support/list.h"
#include "support/value_ops.h"
#include "validate/types.h"

namespace {

// The default length of a character result whose operand length is unknown
// (an operand whose length a driver gives as unknown, below 0, never enters
// a sum).
constexpr int32_t DEFAULT_LENGTH = 255;

int32_t clamp_length(int64_t n) {
    if (n < 0) return 0;
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

void builtin(TypeInfo *out, int sql_type) { get_extended_type_info(out, sql_type); }

void set_lengths(TypeInfo *out, int64_t octet, int64_t display) {
    out->octet_length = clamp_length(octet);
    out->display_size = clamp_length(display);
}

TypeInfo zero_record() {
    TypeInfo t;
    std::memset(&t, 0, sizeof t);
    return t;
}

bool odbc3(const ValidateContext *ctx) {
    return ctx && ctx->stmt && ctx->stmt->env && ctx->stmt->env->odbc_version == SQL_OV_ODBC3;
}

bool long_length(const TypeInfo &t) { return t.octet_length < 0; }

// The record of a typed select item; an untyped one has none.
void item_record(const SelectItemInfo *item, TypeInfo *out) {
    if (item && item->typed) *out = item->type_info;
}

// A reference to a column of the statement's own result set: the built-in
// record of that IRD record's type, only within the IRD's count.
void result_column_record(const ColumnName *c, const ValidateContext *ctx, TypeInfo *out) {
    const DescHandle *ird = ctx && ctx->stmt ? ctx->stmt->ird : nullptr;
    int64_t number = static_cast<int64_t>(c->column_index) + 1;
    if (!ird || !ird->records || number < 1 || number > ird->count) return;
    builtin(out, ird->records[number].concise_type);
}

// Column references: the column designated first (an outer reference's
// included, whose row values exist only during execution), then the select
// item it stands for, then the statement's result set or the owning query's
// items.
void column_record(const ColumnName *c, const ValidateContext *ctx, TypeInfo *out) {
    if (c->column_info) {
        *out = c->column_info->type;
    } else if (c->select_item) {
        item_record(c->select_item, out);
    } else if (!c->query && !c->join_side) {
        result_column_record(c, ctx, out);
    } else if (c->query && c->query->items && c->column_index >= 0 && c->column_index < c->query->select_count) {
        item_record(c->query->items[c->column_index], out);
    }
    if (c->null_extended) out->nullable = SQL_NULLABLE;
}

void datetime_record(const ValidateContext *ctx, int odbc3_type, int odbc2_type, TypeInfo *out) {
    builtin(out, odbc3(ctx) ? odbc3_type : odbc2_type);
}

// A timestamp literal written finer than the type's milliseconds is
// described with the digits its text takes.
void widen_to_fraction(uint32_t nanoseconds, TypeInfo *out) {
    int digits = 9;
    for (uint32_t rest = nanoseconds; digits > 0 && rest % 10 == 0; rest /= 10) --digits;
    if (nanoseconds == 0 || digits <= out->precision) return;
    out->precision = digits;
    out->display_size = 20 + digits;
    out->column_size = out->max_column_size = out->display_size;
}

void value_record(const Value *v, const ValidateContext *ctx, TypeInfo *out) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_IDENTITY: builtin(out, SQL_INTEGER); break;
    case VT_DOUBLE: builtin(out, SQL_DOUBLE); break;
    case VT_CHAR:
        builtin(out, SQL_CHAR);
        set_lengths(out, v->length, v->length);
        break;
    case VT_BIT: builtin(out, SQL_BIT); break;
    case VT_BINARY:
        builtin(out, SQL_BINARY);
        set_lengths(out, v->length, 2 * v->length);
        break;
    case VT_DATE:
    case VT_CURRENT_DATE: datetime_record(ctx, SQL_TYPE_DATE, SQL_DATE, out); break;
    case VT_TIME:
    case VT_CURRENT_TIME: datetime_record(ctx, SQL_TYPE_TIME, SQL_TIME, out); break;
    case VT_TIMESTAMP:
        datetime_record(ctx, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, out);
        widen_to_fraction(v->data.timestamp.fraction, out);
        break;
    case VT_CURRENT_TIMESTAMP: datetime_record(ctx, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, out); break;
    case VT_NUMERIC: {
        builtin(out, SQL_NUMERIC);
        int32_t p = v->data.numeric.precision, s = v->data.numeric.scale;
        out->precision = p;
        out->scale = s;
        set_lengths(out, int64_t{p} + 2, int64_t{p} + 2);
        break;
    }
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: extract_interval(v, out); break;
    case VT_USER: builtin(out, SQL_CHAR); break;
    default: break; // NULL, BIGINT and the late-bound kinds: no record
    }
}

// Column size of an interval, ODBC's: leading precision L plus what the
// later fields and the seconds fraction S take. Its display size is the
// same for a value known not to be negative (a literal: INTERVAL '1' DAY TO
// SECOND is 18 wide), and one more wherever a value may be negative (a
// negative literal, a column, a CAST, an expression), for its sign.
struct IntervalDisplayRow {
    int code;     // interval type 1-13
    int fields;   // added to L
    int fraction; // added besides S when S is not 0 (0: no seconds)
};
constexpr IntervalDisplayRow interval_displays[] = {
    {SQL_IS_YEAR, 0, 0},
    {SQL_IS_MONTH, 0, 0},
    {SQL_IS_DAY, 0, 0},
    {SQL_IS_HOUR, 0, 0},
    {SQL_IS_MINUTE, 0, 0},
    {SQL_IS_SECOND, 0, 1},
    {SQL_IS_YEAR_TO_MONTH, 3, 0},
    {SQL_IS_DAY_TO_HOUR, 3, 0},
    {SQL_IS_DAY_TO_MINUTE, 6, 0},
    {SQL_IS_DAY_TO_SECOND, 9, 10},
    {SQL_IS_HOUR_TO_MINUTE, 3, 0},
    {SQL_IS_HOUR_TO_SECOND, 6, 7},
    {SQL_IS_MINUTE_TO_SECOND, 3, 4},
};

const IntervalDisplayRow *interval_display_row(int concise_type) {
    for (const IntervalDisplayRow &row : interval_displays)
        if (100 + row.code == concise_type) return &row;
    return nullptr;
}

// An interval record's display size from its leading precision and, for
// the types ending in SECOND, its seconds precision (the record's scale),
// with room for a sign when `signed_values`.
void fit_interval_widths(TypeInfo *t, bool signed_values) {
    if (!interval_display_row(t->concise_type)) return;
    const int64_t size = interval_column_size(t->concise_type, t->leading_precision, t->scale);
    t->display_size = clamp_length(signed_values ? size + 1 : size);
}

// Derivation of a set function: COUNT is INTEGER, AVG of a number DOUBLE,
// SUM of a small integer INTEGER (what it accumulates into), the rest the
// argument's record; all but COUNT may be NULL.
void set_function_record(SetFunction *f, ValidateContext *ctx, TypeInfo *out) {
    ParseNode *argument =
        f->distinct && f->distinct_column ? reinterpret_cast<ParseNode *>(f->distinct_column) : f->operand;
    switch (f->function) {
    case SETF_COUNT:
    case SETF_COUNT_STAR: builtin(out, SQL_INTEGER); break;
    case SETF_AVG: {
        ConnHandle *dbc = ctx && ctx->stmt ? ctx->stmt->dbc : nullptr;
        int type = dbc && dbc->callbacks.extract_type_from_node ? dbc->callbacks.extract_type_from_node(argument, ctx)
                                                                : PROMOTE_INCOMPATIBLE;
        if (type_base_viacast(type) == TYPE_CLASS_NUMERIC)
            builtin(out, SQL_DOUBLE);
        else
            extract_extended_type(argument, ctx, out);
        break;
    }
    case SETF_SUM: {
        TypeInfo record = *out;
        extract_extended_type(argument, ctx, &record);
        int t = record.concise_type;
        if (t == SQL_BIT || t == SQL_TINYINT || t == SQL_SMALLINT)
            builtin(out, SQL_INTEGER);
        else
            *out = record;
        break;
    }
    case SETF_MAX:
    case SETF_MIN:
    case SETF_FIRST:
    case SETF_LAST: extract_extended_type(argument, ctx, out); break;
    default: return; // no rule: nothing written
    }
    // Over no rows every set function but COUNT answers NULL.
    if (f->function != SETF_COUNT && f->function != SETF_COUNT_STAR) out->nullable = SQL_NULLABLE;
    if (f->aggregate) f->aggregate->length = out->octet_length;
}

// UPPER, LOWER and TRIM of a LONG VARCHAR are VARCHAR(255).
void shorten_long_varchar(TypeInfo *out) {
    if (out->concise_type != SQL_LONGVARCHAR) return;
    out->concise_type = SQL_VARCHAR;
    set_lengths(out, DEFAULT_LENGTH, DEFAULT_LENGTH);
}

ParseNode *nth_argument(const ScalarFunction *f, int index) {
    int i = 0;
    for (ListNode *n = ListFirst(f->arguments ? f->arguments->items : nullptr); n; n = ListNext(n), ++i)
        if (i == index) return static_cast<ParseNode *>(ListData(n));
    return nullptr;
}

// The count a literal argument gives (negative counts give 0); false when
// the argument is not a literal number.
bool literal_count(const ParseNode *node, int64_t *count) {
    if (!node || !node_is<Value>(node)) return false;
    const Value *v = node_cast<Value>(node);
    switch (v->type) {
    case VT_INTEGER:
    case VT_DOUBLE:
    case VT_BIT:
    case VT_NUMERIC:
    case VT_BIGINT: break;
    default: return false;
    }
    if (value_is_null(v)) return false;
    int64_t n = get_int_from_value(v);
    *count = n < 0 ? 0 : n;
    return true;
}

constexpr int MAX_DERIVED_ARGUMENTS = 4;

// The length of a VARCHAR-valued function's result from its arguments'
// records `a` (zero-filled where an argument has none).
void varchar_function_length(const ScalarFunction *f, const TypeInfo *a, TypeInfo *out) {
    auto sum = [&](const TypeInfo &x, const TypeInfo &y) {
        if (long_length(x) || long_length(y)) return int64_t{DEFAULT_LENGTH};
        return int64_t{x.octet_length} + y.octet_length;
    };
    auto first = [&] { return long_length(a[0]) ? int64_t{DEFAULT_LENGTH} : int64_t{a[0].octet_length}; };
    int64_t length = DEFAULT_LENGTH;
    switch (f->function) {
    case FUNCTION_ID_CONCAT: length = sum(a[0], a[1]); break;
    case FUNCTION_ID_INSERT: length = sum(a[0], a[3]); break;
    case FUNCTION_ID_LCASE:
    case FUNCTION_ID_LEFT:
    case FUNCTION_ID_LTRIM:
    case FUNCTION_ID_RTRIM:
    case FUNCTION_ID_FN_SUBSTRING:
    case FUNCTION_ID_UCASE: length = first(); break;
    case FUNCTION_ID_REPEAT: {
        int64_t count;
        if (literal_count(nth_argument(f, 1), &count))
            length = long_length(a[0]) ? DEFAULT_LENGTH : count * a[0].octet_length;
        break;
    }
    case FUNCTION_ID_SPACE: {
        int64_t count;
        if (literal_count(nth_argument(f, 0), &count)) length = count;
        break;
    }
    case FUNCTION_ID_SOUNDEX: length = 4; break;
    case FUNCTION_ID_DATABASE:
    case FUNCTION_ID_DAYNAME:
    case FUNCTION_ID_MONTHNAME:
    case FUNCTION_ID_USER: length = 64; break;
    default: break;
    }
    // The length counts characters, as a text column's does: a column size
    // at least as large makes a held copy of the result take up to 4 bytes
    // for each, so a multi-byte result longer than the default is never cut.
    set_lengths(out, length, length);
    if (clamp_length(length) > out->column_size) out->column_size = clamp_length(length);
}

void table_function_record(ScalarFunction *f, ValidateContext *ctx, TypeInfo *out) {
    const FunctionRow *row = f->info ? f->info : sql92_get_function_info(f->function);
    if (!row) return;
    TypeInfo a[MAX_DERIVED_ARGUMENTS];
    for (TypeInfo &t : a) t = zero_record();
    int index = 0;
    for (ListNode *n = ListFirst(f->arguments ? f->arguments->items : nullptr); n && index < MAX_DERIVED_ARGUMENTS;
         n = ListNext(n), ++index) {
        uint32_t mask = row->arg_masks[index];
        if (mask != FMASK_KEYWORD && mask != FMASK_ANY)
            extract_extended_type(static_cast<ParseNode *>(ListData(n)), ctx, &a[index]);
    }
    switch (row->result_mask & ~uint32_t{FMASK_ANY}) {
    case FMASK_VARCHAR:
        builtin(out, SQL_VARCHAR);
        varchar_function_length(f, a, out);
        break;
    case FMASK_INTEGER: builtin(out, SQL_INTEGER); break;
    case FMASK_CHAR: builtin(out, SQL_CHAR); break;
    case FMASK_DOUBLE: {
        bool follows =
            (row->result_mask & FMASK_ANY) && (a[0].concise_type == SQL_NUMERIC || a[0].concise_type == SQL_DECIMAL);
        builtin(out, follows ? SQL_NUMERIC : SQL_DOUBLE);
        break;
    }
    case FMASK_DATE: builtin(out, SQL_TYPE_DATE); break;
    case FMASK_TIME: builtin(out, SQL_TYPE_TIME); break;
    case FMASK_TIMESTAMP: builtin(out, SQL_TYPE_TIMESTAMP); break;
    default: break;
    }
}

bool is_text_or_bytes(int t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_BINARY || t == SQL_VARBINARY; }
bool is_number(int t) { return type_base(t) == TYPE_CLASS_NUMERIC; }

// The digits before the point a number's record holds.
int32_t integer_digits(const TypeInfo &r) {
    switch (r.concise_type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL: return r.precision > r.scale ? r.precision - r.scale : 1;
    case SQL_BIT: return 1;
    case SQL_TINYINT: return 3;
    case SQL_SMALLINT: return 5;
    case SQL_INTEGER: return 10;
    case SQL_BIGINT: return 19;
    default: return 15; // an approximate number's decimal digits
    }
}
constexpr int32_t NUMERIC_DIGITS_MOST = 38;

// The most digits an interval's leading field holds (4294967295).
constexpr int32_t INTERVAL_LEADING_MOST = 10;

bool is_integer_code(int t) {
    return t == SQL_BIT || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}

// The leading precision of an interval computed by `op` from intervals of
// leading precision `leading` and, for * and /, a number of record
// `factor`: a sum or difference carries one digit more, a product the
// factor's whole digits, a quotient by an integer none and by any other
// number as many as the field holds.
int32_t arithmetic_leading(int op, int32_t leading, const TypeInfo &factor) {
    int64_t n = leading;
    if (op == OP_PLUS || op == OP_MINUS) {
        n += 1;
    } else if (op == OP_TIMES) {
        n += integer_digits(factor);
    } else if (op == OP_DIVIDE && !is_integer_code(factor.concise_type)) {
        n = INTERVAL_LEADING_MOST;
    }
    return static_cast<int32_t>(n < INTERVAL_LEADING_MOST ? n : INTERVAL_LEADING_MOST);
}

// The records of the results that have one: a result without a record of its
// own (a parameter marker) takes the others' type.
std::vector<TypeInfo> result_records(const std::vector<ParseNode *> &results, ValidateContext *ctx) {
    std::vector<TypeInfo> records;
    for (ParseNode *result : results) {
        TypeInfo r = zero_record();
        extract_extended_type(result, ctx, &r);
        if (r.concise_type != 0) records.push_back(r);
    }
    return records;
}

template <class Test> bool every_record(const std::vector<TypeInfo> &records, Test test) {
    for (const TypeInfo &r : records)
        if (!test(r)) return false;
    return true;
}

// The first LONG result's record, where one is of the same base type as the
// first result's (every value is then delivered whole).
void take_first_long(const std::vector<TypeInfo> &records, TypeInfo *out) {
    for (const TypeInfo &r : records) {
        if (is_long_type(out->concise_type)) return;
        if (is_long_type(r.concise_type) && type_base(r.concise_type) == type_base(out->concise_type)) *out = r;
    }
}

// Intervals are delivered as the chosen type, as wide as the widest.
void widen_interval(const std::vector<TypeInfo> &records, int type, TypeInfo *out) {
    int32_t leading = 0;
    for (const TypeInfo &r : records)
        if (r.leading_precision > leading) leading = r.leading_precision;
    if (type != out->concise_type) builtin(out, type);
    if (leading > out->leading_precision) out->leading_precision = leading;
}

// An exact number with room for each result's whole digits and the largest
// scale among them.
void widen_decimal(const std::vector<TypeInfo> &records, TypeInfo *out) {
    int32_t digits = 0, scale = 0;
    for (const TypeInfo &r : records) {
        if (integer_digits(r) > digits) digits = integer_digits(r);
        if ((r.concise_type == SQL_NUMERIC || r.concise_type == SQL_DECIMAL) && r.scale > scale) scale = r.scale;
    }
    out->precision = digits + scale < NUMERIC_DIGITS_MOST ? digits + scale : NUMERIC_DIGITS_MOST;
    out->scale = scale;
    set_lengths(out, int64_t{out->precision} + 2, int64_t{out->precision} + 2);
}

// Text or bytes as long as the longest result; a varying result makes the
// choice varying.
void widen_text(const std::vector<TypeInfo> &records, TypeInfo *out) {
    int32_t longest = out->octet_length;
    int varying = 0;
    for (const TypeInfo &r : records) {
        if (r.octet_length > longest) longest = r.octet_length;
        if (r.concise_type == SQL_VARCHAR || r.concise_type == SQL_VARBINARY) varying = r.concise_type;
    }
    if (varying && varying != out->concise_type) builtin(out, varying);
    set_lengths(out, longest, longest);
}

// The record of a value chosen among `results` (CASE, COALESCE, IFNULL),
// whose values are delivered as `type` (the type checks' choice_type of
// them; 0 when unknown): a number of that type with room for each result's
// digits; the first LONG result's record when a result is LONG (in any
// place: every value is then delivered whole); other text or bytes as long
// as the longest result, varying when one is; anything else the first
// result's record. A CASE may be NULL when any result may be; a
// COALESCE only when every argument may be.
enum class NullWhen { any, every };
void choice_record(int type, const std::vector<ParseNode *> &results, NullWhen null_when, ValidateContext *ctx,
                   TypeInfo *out) {
    const std::vector<TypeInfo> records = result_records(results, ctx);
    if (records.empty()) return;
    *out = records.front();
    if (type == 0) type = out->concise_type;
    take_first_long(records, out);
    const bool numbers =
        is_number(type) && every_record(records, [](const TypeInfo &r) { return is_number(r.concise_type); });
    const bool text = is_text_or_bytes(out->concise_type) &&
                      every_record(records, [](const TypeInfo &r) { return is_text_or_bytes(r.concise_type); });
    if (numbers && type != out->concise_type) builtin(out, type);
    if (interval_display_row(type)) widen_interval(records, type, out);
    if (numbers && (type == SQL_NUMERIC || type == SQL_DECIMAL)) widen_decimal(records, out);
    if (text) widen_text(records, out);
    const auto nullable = [](const TypeInfo &r) { return r.nullable != SQL_NO_NULLS; };
    const auto never_null = [](const TypeInfo &r) { return r.nullable == SQL_NO_NULLS; };
    const bool may_be_null =
        null_when == NullWhen::any ? !every_record(records, never_null) : every_record(records, nullable);
    out->nullable = may_be_null ? SQL_NULLABLE : SQL_NO_NULLS;
}

void scalar_record(ScalarFunction *f, ValidateContext *ctx, TypeInfo *out) {
    switch (f->function) {
    case FUNCTION_ID_UPPER:
    case FUNCTION_ID_LOWER:
        extract_extended_type(f->operand1, ctx, out);
        shorten_long_varchar(out);
        break;
    case FUNCTION_ID_TRIM:
        if (f->operand1 && node_is<TrimExpression>(f->operand1)) {
            extract_extended_type(node_cast<TrimExpression>(f->operand1)->source, ctx, out);
            shorten_long_varchar(out);
        }
        break;
    case FUNCTION_ID_SUBSTRING: extract_extended_type(f->operand1, ctx, out); break;
    case FUNCTION_ID_BIT_LENGTH:
    case FUNCTION_ID_POSITION:
    case FUNCTION_ID_OCTET_LENGTH:
    case FUNCTION_ID_CHAR_LENGTH: builtin(out, SQL_INTEGER); break;
    case FUNCTION_ID_IFNULL:
        choice_record(f->result_type, {nth_argument(f, 0), nth_argument(f, 1)}, NullWhen::every, ctx, out);
        break;
    // The unit decides whether a DATE or TIME stays one (the type checks
    // chose it); the value is delivered as that type.
    case FUNCTION_ID_TIMESTAMPADD: builtin(out, f->result_type ? f->result_type : SQL_TYPE_TIMESTAMP); break;
    default: table_function_record(f, ctx, out); break;
    }
}

// CASE: its THEN results and ELSE; without ELSE it may be NULL.
void case_record(CaseExpression *c, ValidateContext *ctx, TypeInfo *out) {
    std::vector<ParseNode *> results;
    for (ListNode *n = ListFirst(c->whens ? c->whens->items : nullptr); n; n = ListNext(n))
        results.push_back(node_cast<WhenClause>(ListData(n))->then);
    if (results.empty()) return;
    if (c->otherwise) results.push_back(c->otherwise);
    choice_record(c->sql_type, results, NullWhen::any, ctx, out);
    if (!c->otherwise) out->nullable = SQL_NULLABLE;
}

// COALESCE: its arguments, as CASE's results; NULL only when all may be.
void coalesce_record(CoalesceExpression *c, ValidateContext *ctx, TypeInfo *out) {
    std::vector<ParseNode *> results;
    for (ListNode *n = ListFirst(c->arguments ? c->arguments->items : nullptr); n; n = ListNext(n))
        results.push_back(static_cast<ParseNode *>(ListData(n)));
    choice_record(c->sql_type, results, NullWhen::every, ctx, out);
}

bool is_arithmetic(int op) { return op == OP_PLUS || op == OP_MINUS || op == OP_TIMES || op == OP_DIVIDE; }

// The characters an operand of a concatenation adds: text its length, any
// other value its display size (the text it is rendered as).
int64_t joined_width(const TypeInfo &t) {
    return type_base(t.concise_type) == TYPE_CLASS_CHARACTER ? t.octet_length : t.display_size;
}

// Concatenation: two texts as merge_string_types joins them; a number, a
// datetime or an interval joined to text is VARCHAR, as the promotion rules
// type it, long enough for both texts.
void concatenation_record(const TypeInfo &right, const TypeInfo &left, TypeInfo *out) {
    merge_string_types(&right, &left, out);
    if (long_length(right) || long_length(left) || is_long_type(out->concise_type)) return;
    if (type_base(left.concise_type) == TYPE_CLASS_CHARACTER && type_base(right.concise_type) == TYPE_CLASS_CHARACTER)
        return;
    const int64_t length = joined_width(left) + joined_width(right);
    builtin(out, SQL_VARCHAR);
    set_lengths(out, length, length);
}

// One operator node once both operands' records are derived.
void combine(const Expression *e, const TypeInfo &right, const TypeInfo &left, TypeInfo *out) {
    if (e->op == OP_CONCAT) {
        concatenation_record(right, left, out);
        return;
    }
    // The left operand first, as the type checks take them, so the record
    // and the type checks agree: DATE - INTERVAL is a DATE, INTERVAL + DATE
    // a TIMESTAMP, HOUR + MINUTE a DAY TO SECOND and MINUTE + HOUR a MINUTE
    // TO SECOND. promote_operation writes precisions even when it answers
    // -9999, so it works on a scratch record that reaches `out` only for a
    // real type.
    TypeInfo scratch = *out;
    int type = promote_operation(&left, &right, e->op, &scratch);
    if (type == PROMOTE_INCOMPATIBLE || type == PROMOTE_TRUTH_VALUE) return;
    if (interval_display_row(type)) {
        const TypeInfo &factor = interval_display_row(right.concise_type) ? left : right;
        scratch.leading_precision = arithmetic_leading(e->op, scratch.leading_precision, factor);
    }
    *out = scratch;
}

// Operator chains: the right operand's record, then the left's, then the
// two combined.
void expression_record(Expression *root, ValidateContext *ctx, TypeInfo *out) {
    struct Frame {
        Expression *e;
        TypeInfo *out;
        bool right_done;
        TypeInfo right;
        TypeInfo left;
    };
    std::deque<Frame> stack; // references stay valid as the stack grows
    ParseNode *node = reinterpret_cast<ParseNode *>(root);
    TypeInfo *target = out;
    for (;;) {
        // Descend: operator nodes are pushed, anything else is derived.
        for (;;) {
            if (!node || !node_is<Expression>(node)) {
                extract_extended_type(node, ctx, target);
                break;
            }
            Expression *e = node_cast<Expression>(node);
            if (e->kind != EXPR_OPERATOR) break; // AND, OR: no record
            if (e->op == OP_SCALAR) {            // the sub-query's one item's record
                const QuerySpec *spec = node_as<QuerySpec>(e->right);
                const QueryInfo *q = spec ? spec->query_info : nullptr;
                if (q && q->select_count == 1 && q->items) item_record(q->items[0], target);
                break;
            }
            if (e->op == OP_NEGATE) { // the operand's record
                node = e->right;
                continue;
            }
            if (!is_arithmetic(e->op) && e->op != OP_CONCAT) break; // a comparison
            stack.push_back(Frame{e, target, false, zero_record(), zero_record()});
            node = e->right;
            target = &stack.back().right;
        }
        bool descend = false;
        while (!stack.empty()) {
            Frame &f = stack.back();
            if (!f.right_done) {
                f.right_done = true;
                node = f.e->left;
                target = &f.left;
                descend = true;
                break;
            }
            combine(f.e, f.right, f.left, f.out);
            stack.pop_back();
        }
        if (!descend) return;
    }
}

} // namespace

void extract_extended_cast(const DataType *target, TypeInfo *out) {
    if (!target) return;
    TypeInfo t;
    if (get_extended_type_info(&t, target->sql_type) != 0) return;
    const int64_t n = target->length;
    const PrecisionScale *ps = target->precision_scale;
    switch (target->sql_type) {
    case SQL_CHAR:
    case SQL_WCHAR:
        if (n) set_lengths(&t, n, n);
        break;
    case SQL_VARCHAR:
    case SQL_WVARCHAR: set_lengths(&t, n, n); break;
    case SQL_BINARY:
        if (n) set_lengths(&t, n, 2 * n);
        break;
    case SQL_VARBINARY: set_lengths(&t, n, 2 * n); break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        if (ps) {
            // Room for the sign and the point, as a literal of the type has.
            t.precision = ps->precision;
            t.scale = ps->scale;
            set_lengths(&t, int64_t{ps->precision} + 2, int64_t{ps->precision} + 2);
        }
        break;
    case SQL_FLOAT:
        if (n) t.precision = static_cast<int32_t>(n);
        break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        if (n) {
            t.display_size = clamp_length(n + 9);
            t.precision = static_cast<int32_t>(n);
        }
        break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        if (n) {
            t.display_size = clamp_length(n + 20);
            t.precision = static_cast<int32_t>(n);
        }
        break;
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        if (n) t.leading_precision = static_cast<int32_t>(n);
        break;
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        if (n) t.leading_precision = static_cast<int32_t>(n);
        if (target->seconds_precision || target->seconds_written) t.scale = target->seconds_precision;
        break;
    case SQL_INTERVAL_SECOND:
        if (ps) {
            if (ps->precision) t.leading_precision = ps->precision;
            if (ps->scale || ps->scale_written) t.scale = ps->scale;
        }
        break;
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
    case SQL_WLONGVARCHAR:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIGINT:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_DATE:
    case SQL_TYPE_DATE: break;
    default: return; // no rule: `out` unchanged
    }
    fit_interval_widths(&t, true);
    *out = t;
}

int64_t interval_column_size(int32_t concise_type, int32_t leading, int32_t scale) {
    const IntervalDisplayRow *row = interval_display_row(concise_type);
    if (!row) return 0;
    const int64_t l = leading, s = row->fraction ? scale : 0;
    return row->fraction && s != 0 ? l + s + row->fraction : l + row->fields;
}

void extract_interval(const Value *value, TypeInfo *out) {
    int code = static_cast<int>(value->data.interval.interval_type);
    for (const IntervalDisplayRow &row : interval_displays) {
        if (row.code != code) continue;
        builtin(out, 100 + code);
        out->leading_precision = value->leading_precision;
        if (row.fraction) out->scale = value->seconds_precision;
        fit_interval_widths(out, value->data.interval.interval_sign == SQL_TRUE);
        return;
    }
}

void merge_string_types(const TypeInfo *first, const TypeInfo *second, TypeInfo *out) {
    TypeInfo result = first->concise_type == SQL_VARCHAR || first->concise_type == SQL_LONGVARCHAR ? *first : *second;
    if (long_length(*first) || long_length(*second)) {
        // A LONG record keeps its unknown length; anything else joined to a
        // value of unknown length gets the default length.
        if (!long_length(result)) set_lengths(&result, DEFAULT_LENGTH, DEFAULT_LENGTH);
    } else {
        set_lengths(&result, int64_t{first->octet_length} + second->octet_length,
                    int64_t{first->display_size} + second->display_size);
    }
    *out = result;
}

void extract_extended_type(ParseNode *node, ValidateContext *ctx, TypeInfo *out) {
    if (!node) return;
    switch (node->node_type) {
    case NODE_COLUMN_NAME: column_record(node_cast<ColumnName>(node), ctx, out); break;
    case NODE_CAST_EXPRESSION: extract_extended_cast(node_cast<CastExpression>(node)->target, out); break;
    case NODE_SCALAR_FUNCTION: scalar_record(node_cast<ScalarFunction>(node), ctx, out); break;
    case NODE_SET_FUNCTION: set_function_record(node_cast<SetFunction>(node), ctx, out); break;
    case NODE_EXPRESSION: expression_record(node_cast<Expression>(node), ctx, out); break;
    case NODE_VALUE: value_record(node_cast<Value>(node), ctx, out); break;
    case NODE_CASE_EXPRESSION: case_record(node_cast<CaseExpression>(node), ctx, out); break;
    case NODE_NULL_IF_EXPRESSION: extract_extended_type(node_cast<NullIfExpression>(node)->first, ctx, out); break;
    case NODE_COALESCE_EXPRESSION: coalesce_record(node_cast<CoalesceExpression>(node), ctx, out); break;
    case NODE_SELECT_ITEM_INFO: item_record(node_cast<SelectItemInfo>(node), out); break;
    default: break; // markers, predicates, lists, sub-queries: no record
    }
    // A literal's record is its value's (extract_interval); any other may
    // hold a negative value.
    if (node->node_type != NODE_VALUE) fit_interval_widths(out, true);
}
