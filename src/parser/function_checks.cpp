// The type checks of scalar and set functions. The SQL-92 forms and a few
// others have checks of their own; every other function's arguments are
// tested against the argument masks of its row in the scalar-function table,
// and its result mask is turned back into an SQL type. Set functions and
// TIMESTAMPADD keep the result type chosen here on their nodes, for the
// evaluator.
#include <cstdio>
#include <strings.h>

#include "dataio/function_table.h"
#include "parser/type_checks_internal.h"
#include "support/list.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

// The SQL-92 forms whose single operand must be a character value.
struct StringOperandRow {
    int32_t id;
    Condition refusal;
    int answer;
};
constexpr StringOperandRow string_operand_functions[] = {
    {FUNCTION_ID_UPPER, Condition::upper_not_string, SQL_VARCHAR},
    {FUNCTION_ID_LOWER, Condition::lower_not_string, SQL_VARCHAR},
    {FUNCTION_ID_BIT_LENGTH, Condition::bit_length_not_string, SQL_INTEGER},
    {FUNCTION_ID_OCTET_LENGTH, Condition::octet_length_not_string, SQL_INTEGER},
    {FUNCTION_ID_CHAR_LENGTH, Condition::char_length_not_string, SQL_INTEGER},
};

// TIMESTAMPADD's interval keywords: sub-day units keep a TIME a TIME, whole
// days and longer keep a DATE a DATE; anything else gives a TIMESTAMP.
struct IntervalKeywordRow {
    const char *keyword;
    int keeps; // the third argument's type that the result keeps
};
constexpr IntervalKeywordRow interval_keywords[] = {
    {"SQL_TSI_FRAC_SECOND", SQL_TYPE_TIME}, {"SQL_TSI_SECOND", SQL_TYPE_TIME},  {"SQL_TSI_MINUTE", SQL_TYPE_TIME},
    {"SQL_TSI_HOUR", SQL_TYPE_TIME},        {"SQL_TSI_DAY", SQL_TYPE_DATE},     {"SQL_TSI_WEEK", SQL_TYPE_DATE},
    {"SQL_TSI_MONTH", SQL_TYPE_DATE},       {"SQL_TSI_QUARTER", SQL_TYPE_DATE}, {"SQL_TSI_YEAR", SQL_TYPE_DATE},
};

// Masks an argument of each promotion class satisfies (binary passes as
// character).
struct ClassMaskRow {
    int type_class;
    int mask;
};
constexpr ClassMaskRow class_masks[] = {
    {TYPE_CLASS_CHARACTER, FMASK_VARCHAR | FMASK_CHAR},
    {TYPE_CLASS_NUMERIC, FMASK_INTEGER | FMASK_DOUBLE},
    {TYPE_CLASS_BINARY, FMASK_VARCHAR | FMASK_CHAR},
    {TYPE_CLASS_DATE, FMASK_DATE},
    {TYPE_CLASS_TIME, FMASK_TIME},
    {TYPE_CLASS_TIMESTAMP, FMASK_TIMESTAMP},
    {TYPE_CLASS_YEAR_MONTH, FMASK_INTERVAL},
    {TYPE_CLASS_DAY_TIME, FMASK_INTERVAL},
};

struct MaskTypeRow {
    int mask;
    int sql_type;
};
// CHAR results are reported as VARCHAR.
constexpr MaskTypeRow mask_types[] = {
    {FMASK_VARCHAR, SQL_VARCHAR},          {FMASK_CHAR, SQL_VARCHAR},
    {FMASK_INTEGER, SQL_INTEGER},          {FMASK_DOUBLE, SQL_DOUBLE},
    {FMASK_DATE, SQL_TYPE_DATE},           {FMASK_TIME, SQL_TYPE_TIME},
    {FMASK_TIMESTAMP, SQL_TYPE_TIMESTAMP},
};

int kind_of(ParseNode *argument, ValidateContext *ctx) { return type_kind(extract_type_from_node(argument, ctx)); }

void require_string(ParseNode *argument, ValidateContext *ctx, Condition refusal) {
    if (kind_of(argument, ctx) != TYPE_CLASS_CHARACTER) validate_error(ctx, refusal);
}

void require_number(ParseNode *argument, ValidateContext *ctx, Condition refusal) {
    if (kind_of(argument, ctx) != TYPE_CLASS_NUMERIC) validate_error(ctx, refusal);
}

ParseNode *argument_at(const ScalarFunction *f, int index) {
    int i = 0;
    for (ListNode *n = ListFirst(f->arguments ? f->arguments->items : nullptr); n; n = ListNext(n), ++i)
        if (i == index) return static_cast<ParseNode *>(ListData(n));
    return nullptr;
}

// A `t.*` reference: no column of its own to stand for.
bool is_table_wildcard(const ParseNode *node) {
    return node && node_is<ColumnName>(node) && !node_cast<ColumnName>(node)->column;
}

const char *function_name(const ScalarFunction *f) {
    if (f->info && f->info->name) return f->info->name;
    const char *name = sql92_get_function_name(f->function);
    return name ? name : "";
}

[[noreturn]] void invalid_argument(const ScalarFunction *f, int number, ValidateContext *ctx) {
    // Function names are the table's, at most a few dozen bytes.
    char message[256];
    std::snprintf(message, sizeof message, "argument %d to %s() invalid type", number, function_name(f));
    validate_general_error(ctx, message);
}

int check_trim(ScalarFunction *f, ValidateContext *ctx) {
    TrimExpression *trim =
        f->operand1 && node_is<TrimExpression>(f->operand1) ? node_cast<TrimExpression>(f->operand1) : nullptr;
    if (NEVER(!trim)) validate_error(ctx, Condition::trim_not_string);
    require_string(trim->source, ctx, Condition::trim_not_string);
    // The character is not checked; a marker there takes the source's type.
    if (is_marker(trim->trim_character)) link_skipped_marker(trim->trim_character, trim->source, ctx);
    return SQL_VARCHAR;
}

int check_timestampadd(ScalarFunction *f, ValidateContext *ctx) {
    static constexpr const char *not_interval = "First argument to TIMESTAPADD must be a interval specifier";
    ParseNode *first = argument_at(f, 0);
    if (!first || !node_is<ColumnName>(first) || is_table_wildcard(first)) validate_general_error(ctx, not_interval);
    const char *keyword = node_cast<ColumnName>(first)->column->text;
    int third = extract_type_from_node(argument_at(f, 2), ctx);
    const IntervalKeywordRow *row = nullptr;
    for (const IntervalKeywordRow &r : interval_keywords)
        if (keyword && strcasecmp(keyword, r.keyword) == 0) row = &r;
    if (!row) {
        // The one message cut to a fixed size: a keyword of any length fits.
        char message[1024];
        std::snprintf(message, sizeof message, "%s not '%s'", not_interval, keyword ? keyword : "");
        validate_general_error(ctx, message);
    }
    f->result_type = third == row->keeps ? row->keeps : SQL_TYPE_TIMESTAMP;
    return f->result_type;
}

// Every other function: its arguments against the masks of its row.
int check_by_masks(ScalarFunction *f, ValidateContext *ctx) {
    const FunctionRow *row = f->info ? f->info : sql92_get_function_info(f->function);
    if (NEVER(!row)) return PROMOTE_INCOMPATIBLE;
    int index = 0;
    for (ListNode *n = ListFirst(f->arguments ? f->arguments->items : nullptr); n; n = ListNext(n), ++index) {
        ParseNode *argument = static_cast<ParseNode *>(ListData(n));
        uint32_t mask = index < FUNCTION_MAX_ARGUMENT_MASKS ? row->arg_masks[index] : 0;
        if (mask == FMASK_KEYWORD || mask == FMASK_ANY) {
            if (is_table_wildcard(argument)) invalid_argument(f, index + 1, ctx);
            continue;
        }
        int t = extract_type_from_node(argument, ctx);
        if (t == PROMOTE_INCOMPATIBLE || (base_type_to_func(type_kind(t)) & mask) == 0)
            invalid_argument(f, index + 1, ctx);
    }
    return func_type_to_sql(static_cast<int>(row->result_mask), static_cast<int>(row->arg_masks[0]));
}

} // namespace

int base_type_to_func(int type_class) {
    for (const ClassMaskRow &row : class_masks)
        if (row.type_class == type_class) return row.mask;
    return 0;
}

int func_type_to_sql(int result_mask, int first_argument_mask) {
    int mask = (result_mask & FMASK_ANY) ? first_argument_mask : result_mask;
    for (const MaskTypeRow &row : mask_types)
        if (row.mask == mask) return row.sql_type;
    return 0;
}

int check_function(ParseNode *node, ValidateContext *ctx) {
    ScalarFunction *f = node_cast<ScalarFunction>(node);
    for (const StringOperandRow &row : string_operand_functions)
        if (row.id == f->function) {
            require_string(f->operand1, ctx, row.refusal);
            return row.answer;
        }
    switch (f->function) {
    case FUNCTION_ID_TRIM: return check_trim(f, ctx);
    case FUNCTION_ID_SUBSTRING:
        require_string(f->operand1, ctx, Condition::substr_first_not_string);
        require_number(f->operand2, ctx, Condition::substr_second_not_number);
        if (f->operand3) require_number(f->operand3, ctx, Condition::substr_third_not_number);
        return SQL_VARCHAR;
    case FUNCTION_ID_POSITION:
        require_string(f->operand1, ctx, Condition::position_first_not_string);
        require_string(f->operand2, ctx, Condition::position_second_not_string);
        return SQL_INTEGER;
    case FUNCTION_ID_IFNULL: {
        int first = extract_type_from_node(argument_at(f, 0), ctx);
        int second = extract_type_from_node(argument_at(f, 1), ctx);
        if (!same_kind(first, second)) validate_error(ctx, Condition::isnull_types);
        // Numbers are delivered as the type that holds either argument's
        // (the evaluator converts them); any other value as it is, LONG
        // when either argument is.
        if (type_kind(first) != TYPE_CLASS_NUMERIC) return is_long_type(second) ? choice_type(first, second) : first;
        f->result_type = choice_type(first, second);
        return f->result_type;
    }
    case FUNCTION_ID_TIMESTAMPADD: return check_timestampadd(f, ctx);
    default: return check_by_masks(f, ctx);
    }
}

int check_set_function(ParseNode *node, ValidateContext *ctx) {
    SetFunction *f = node_cast<SetFunction>(node);
    if (f->function < SETF_COUNT || f->function > SETF_LAST) return 0; // nothing stored
    if (f->function == SETF_COUNT || f->function == SETF_COUNT_STAR) {
        f->result_type = SQL_INTEGER; // the argument is not walked
        return f->result_type;
    }
    ParseNode *argument =
        f->distinct && f->distinct_column ? reinterpret_cast<ParseNode *>(f->distinct_column) : f->operand;
    int t = extract_type_from_node(argument, ctx);
    int kind = type_kind(t);
    bool numeric = kind == TYPE_CLASS_NUMERIC;
    bool interval = kind == TYPE_CLASS_YEAR_MONTH || kind == TYPE_CLASS_DAY_TIME;
    switch (f->function) {
    case SETF_SUM:
        if (!numeric && !interval) validate_error(ctx, Condition::sum_not_numeric);
        f->result_type = numeric ? promote_operation_type(SQL_INTEGER, t, OP_PLUS) : t;
        break;
    case SETF_AVG:
        if (!numeric && !interval) validate_error(ctx, Condition::avg_not_numeric);
        f->result_type = numeric ? SQL_DOUBLE : t;
        break;
    default: // MAX, MIN, FIRST, LAST
        f->result_type = t;
        break;
    }
    return f->result_type;
}
