// What the grammar actions do beyond making a node: the BETWEEN and
// OVERLAPS rewrites, named and SQL-92 function calls with their lookups,
// argument-count checks and the CONVERT rewrite, set functions, parameter
// markers, data types, literals and interval strings, and the error texts.
#include <cstdio>
#include <cstring>
#include <string>

#include "dataio/function_table.h"
#include "dataio/literals.h"
#include "parser/parser_internal.h"
#include "support/conditions.h"
#include "support/list.h"

// Writes the parse's error text into the handle, always ending in the last token read. The buffer
// itself is the memory of whether an error was reported: anything already in it is kept, so a
// later message that merely follows from the first failure cannot hide the cause.
void sql92error(ParseState *ps, const char *message) {
    char *out = ps->handle->error_text;
    if (out[0] != '\0') return; // the first error stands
    std::string text = message;
    // "syntax error" and "memory exhausted" are the fixed texts a Bison parser reports by itself;
    // other messages pass unchanged. A syntax error may be only the symptom of a nesting limit or
    // a scanner failure, so those are looked at first, nesting before scanner.
    if (text == "syntax error") {
        if (ps->nesting_exceeded)
            text = "Parser limit exceeded (nesting)";
        else if (!ps->scanner_failure.empty())
            text = "Scanner failure: " + ps->scanner_failure;
        else
            text = "parse error";
    } else if (text == "memory exhausted") {
        text = "parser stack overflow";
    }
    // A long message or token is cut to PARSE_ERROR_TEXT_SIZE, so the handle's buffer must be at
    // least that large.
    snprintf(out, PARSE_ERROR_TEXT_SIZE, "%s near '%s'", text.c_str(), ps->last_token.c_str());
}

// Refuses text that fits the grammar but not the rules checked here. The flag is set even when an
// earlier error keeps its text. This call returns normally, so the caller must still give up its
// node, usually by returning null.
void sql92_refuse(ParseState *ps, const char *message) {
    sql92error(ps, message);
    ps->refused = 1;
}

Parameter *make_marker(ParseState *ps) {
    Parameter *p = MakeDynamic(ps->handle->marker_count, ps->arena);
    // The marker gets the count as it stood before it, so numbers follow the order in which
    // markers are made. The count rises only once the node exists; a failed allocation uses up no
    // number.
    if (!p) throw ParseOutOfMemory{};
    ps->handle->marker_count++;
    return p;
}

// x BETWEEN 1 AND 5 becomes x >= 1 AND x <= 5, and NOT BETWEEN becomes x < 1 OR x > 5, so both
// bounds belong to the plain form. Both comparisons are given the same operand node, not a second
// one made here, so a marker inside it is counted once.
ParseNode *make_between(ParseState *ps, ParseNode *operand, int32_t negated, ParseNode *low, ParseNode *high) {
    if (negated)
        return MakeExpr(ps, EXPR_OR, 0, MakeExpr(ps, EXPR_OPERATOR, OP_LT, operand, low),
                        MakeExpr(ps, EXPR_OPERATOR, OP_GT, operand, high));
    return MakeExpr(ps, EXPR_AND, 0, MakeExpr(ps, EXPR_OPERATOR, OP_GE, operand, low),
                    MakeExpr(ps, EXPR_OPERATOR, OP_LE, operand, high));
}

// (a1, a2, ...) OVERLAPS (b1, b2, ...): the pair conditions a >= b AND a <= b,
// joined by AND from the left.
ParseNode *make_overlaps(ParseState *ps, ParseList *left, ParseList *right) {
    // The loop below stops at the end of the shorter list, so without this check surplus values
    // would be dropped silently.
    if (ListCount(left->items) != ListCount(right->items)) {
        sql92_refuse(ps, "unmatched value count with OVERLAPS predicate");
        return nullptr;
    }
    ParseNode *conjunction = nullptr;
    for (ListNode *l = ListFirst(left->items), *r = ListFirst(right->items); l && r; l = ListNext(l), r = ListNext(r)) {
        ParseNode *a = static_cast<ParseNode *>(ListData(l));
        ParseNode *b = static_cast<ParseNode *>(ListData(r));
        ParseNode *pair = MakeExpr(ps, EXPR_AND, 0, MakeExpr(ps, EXPR_OPERATOR, OP_GE, a, b),
                                   MakeExpr(ps, EXPR_OPERATOR, OP_LE, a, b));
        // The first pair stands alone and each later one wraps what is there: three pairs give
        // ((p1 AND p2) AND p3).
        conjunction = conjunction ? MakeExpr(ps, EXPR_AND, 0, conjunction, pair) : pair;
    }
    return conjunction;
}

namespace {

// Target names of CONVERT, compared exactly.
struct ConvertTarget {
    const char *name;
    int32_t sql_type;
    // Handed to make_data_type as the target's length, since CONVERT's type word carries none: 254
    // for the CHAR, VARCHAR, BINARY and VARBINARY names, 1 for BIT, 0 elsewhere.
    int32_t length;
};

// SQL_DATE, SQL_TIME and SQL_TIMESTAMP yield the same SQL_TYPE_ codes as the longer names, so the
// CAST holds one code for either spelling.
constexpr ConvertTarget dt_info[] = {
    {"SQL_BIGINT", SQL_BIGINT, 0},
    {"SQL_BINARY", SQL_BINARY, 254},
    {"SQL_BIT", SQL_BIT, 1},
    {"SQL_CHAR", SQL_CHAR, 254},
    {"SQL_DECIMAL", SQL_DECIMAL, 0},
    {"SQL_DOUBLE", SQL_DOUBLE, 0},
    {"SQL_FLOAT", SQL_FLOAT, 0},
    {"SQL_INTEGER", SQL_INTEGER, 0},
    {"SQL_INTERVAL_MONTH", SQL_INTERVAL_MONTH, 0},
    {"SQL_INTERVAL_YEAR", SQL_INTERVAL_YEAR, 0},
    {"SQL_INTERVAL_YEAR_TO_MONTH", SQL_INTERVAL_YEAR_TO_MONTH, 0},
    {"SQL_INTERVAL_DAY", SQL_INTERVAL_DAY, 0},
    {"SQL_INTERVAL_HOUR", SQL_INTERVAL_HOUR, 0},
    {"SQL_INTERVAL_MINUTE", SQL_INTERVAL_MINUTE, 0},
    {"SQL_INTERVAL_SECOND", SQL_INTERVAL_SECOND, 0},
    {"SQL_INTERVAL_DAY_TO_HOUR", SQL_INTERVAL_DAY_TO_HOUR, 0},
    {"SQL_INTERVAL_DAY_TO_MINUTE", SQL_INTERVAL_DAY_TO_MINUTE, 0},
    {"SQL_INTERVAL_DAY_TO_SECOND", SQL_INTERVAL_DAY_TO_SECOND, 0},
    {"SQL_INTERVAL_HOUR_TO_MINUTE", SQL_INTERVAL_HOUR_TO_MINUTE, 0},
    {"SQL_INTERVAL_HOUR_TO_SECOND", SQL_INTERVAL_HOUR_TO_SECOND, 0},
    {"SQL_INTERVAL_MINUTE_TO_SECOND", SQL_INTERVAL_MINUTE_TO_SECOND, 0},
    {"SQL_LONGVARBINARY", SQL_LONGVARBINARY, 0},
    {"SQL_LONGVARCHAR", SQL_LONGVARCHAR, 0},
    {"SQL_NUMERIC", SQL_NUMERIC, 0},
    {"SQL_REAL", SQL_REAL, 0},
    {"SQL_SMALLINT", SQL_SMALLINT, 0},
    {"SQL_TYPE_DATE", SQL_TYPE_DATE, 0},
    {"SQL_TYPE_TIME", SQL_TYPE_TIME, 0},
    {"SQL_TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP, 0},
    {"SQL_DATE", SQL_TYPE_DATE, 0},
    {"SQL_TIME", SQL_TYPE_TIME, 0},
    {"SQL_TIMESTAMP", SQL_TYPE_TIMESTAMP, 0},
    {"SQL_TINYINT", SQL_TINYINT, 0},
    {"SQL_VARBINARY", SQL_VARBINARY, 254},
    {"SQL_VARCHAR", SQL_VARCHAR, 254},
};
// Adding or removing a target means changing this number too, or the build stops.
static_assert(sizeof(dt_info) / sizeof(dt_info[0]) == 35);

const ConvertTarget *find_convert_target(const char *name) {
    for (const ConvertTarget &row : dt_info)
        if (strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// Counts from 0; null when there is no list or it is too short.
ParseNode *nth_argument(ParseList *arguments, int n) {
    ListNode *node = arguments ? ListFirst(arguments->items) : nullptr;
    for (; node && n > 0; --n) node = ListNext(node);
    return node ? static_cast<ParseNode *>(ListData(node)) : nullptr;
}

// CONVERT(x, SQL_type) is a CAST of x to the named type.
ParseNode *make_convert(ParseState *ps, ParseList *arguments) {
    ParseNode *target = nth_argument(arguments, 1);
    // The type word has no syntax of its own and arrives parsed as a column name. An expression or
    // a literal fails the first test, and a name without a column part, such as t.*, fails the
    // second.
    ColumnName *word = target && target->node_type == NODE_COLUMN_NAME ? node_cast<ColumnName>(target) : nullptr;
    if (!word || !word->column) {
        sql92_refuse(ps, "Second arg to CONVERT must be a SQL Date type, ie 'SQL_DATE'");
        return nullptr;
    }
    const ConvertTarget *row = find_convert_target(word->column->text);
    if (!row) {
        char message[PARSE_ERROR_TEXT_SIZE];
        snprintf(message, sizeof message, "unexpected target type %s in CONVERT", word->column->text);
        sql92_refuse(ps, message);
        return nullptr;
    }
    CastExpression *cast = make_node<CastExpression>(ps, NODE_CAST_EXPRESSION);
    cast->operand = nth_argument(arguments, 0);
    cast->target = make_data_type(ps, row->sql_type, row->length);
    return reinterpret_cast<ParseNode *>(cast);
}

} // namespace

// Looks the name up, then refuses in a fixed order: unknown name first, wrong argument count
// second. A keyword form skips the unknown-name refusal and the CONVERT rewrite, but its arguments
// are still counted.
ParseNode *make_named_function(ParseState *ps, const char *name, ParseList *arguments, bool keyword_form) {
    ScalarFunction *f = make_node<ScalarFunction>(ps, NODE_SCALAR_FUNCTION);
    f->function = sql92_get_function_id(name, 0);
    f->info = sql92_get_function_info(f->function);
    f->arguments = arguments;
    char message[PARSE_ERROR_TEXT_SIZE];
    if (!keyword_form && f->function == FUNCTION_ID_UNKNOWN) {
        snprintf(message, sizeof message, "unknown function name %s", name);
        sql92_refuse(ps, message);
        return nullptr;
    }
    int32_t count = arguments ? ListCount(arguments->items) : 0;
    // With both ends starting at 0, a lookup that leaves them untouched lets only an empty
    // argument list through.
    int32_t minimum = 0, maximum = 0;
    sql92_get_function_arg_range(f->function, &minimum, &maximum);
    if (count < minimum || count > maximum) {
        // Only the minimum is named, even when the count is too high: a function taking 2 to 3
        // arguments and given 5 reports "2 expected, 5 found".
        snprintf(message, sizeof message, "incorrect number of arguments to %s(), %d expected, %d found", name, minimum,
                 count);
        sql92_refuse(ps, message);
        return nullptr;
    }
    // Comes after the count check, so make_convert sees only an accepted number of arguments. The
    // CAST it returns takes the place of the function node built above.
    if (!keyword_form && f->function == FUNCTION_ID_CONVERT) return make_convert(ps, arguments);
    return reinterpret_cast<ParseNode *>(f);
}

// The operands go into their own fields rather than an argument list, which is where
// check_function reads them for forms such as SUBSTRING and POSITION. An operand not written is
// null, and nothing is counted here.
ParseNode *make_sql92_function(ParseState *ps, int32_t id, ParseNode *op1, ParseNode *op2, ParseNode *op3) {
    ScalarFunction *f = make_node<ScalarFunction>(ps, NODE_SCALAR_FUNCTION);
    f->function = id;
    f->info = sql92_get_function_info(id);
    f->operand1 = op1;
    f->operand2 = op2;
    f->operand3 = op3;
    return reinterpret_cast<ParseNode *>(f);
}

ParseNode *make_set_function(ParseState *ps, int32_t kind, int32_t distinct, ParseNode *operand) {
    // Indexed by the set function's kind, so the order must follow the SETF_ values. Only kinds 1
    // to 5 have a text; DISTINCT must not be passed with a kind beyond them.
    static constexpr const char *distinct_messages[] = {
        nullptr,
        "Column name expected in COUNT( DISTINCT ), expression found",
        "Column name expected in MAX( DISTINCT ), expression found",
        "Column name expected in MIN( DISTINCT ), expression found",
        "Column name expected in SUM( DISTINCT ), expression found",
        "Column name expected in AVG( DISTINCT ), expression found",
    };
    SetFunction *f = make_node<SetFunction>(ps, NODE_SET_FUNCTION);
    f->function = kind;
    f->distinct = distinct;
    // The argument lands in one of two fields: distinct_column for DISTINCT, operand otherwise.
    // check_set_function chooses between them by the same flag.
    if (distinct) {
        if (!operand || operand->node_type != NODE_COLUMN_NAME) {
            sql92_refuse(ps, distinct_messages[kind]);
            return nullptr;
        }
        f->distinct_column = reinterpret_cast<ColumnName *>(operand);
    } else {
        f->operand = operand;
    }
    return reinterpret_cast<ParseNode *>(f);
}

// A negative value means no precision was written. The second field keeps that apart from a
// written zero: -1 stores 0 and 0, 0 stores 0 and 1, 3 stores 3 and 1.
void set_seconds_precision(DataType *t, int32_t written) {
    t->seconds_precision = written < 0 ? 0 : written;
    t->seconds_written = written >= 0 ? 1 : 0;
}

DataType *make_data_type(ParseState *ps, int32_t sql_type, int32_t length) {
    DataType *t = make_node<DataType>(ps, NODE_DATA_TYPE);
    t->sql_type = sql_type;
    t->length = length;
    return t;
}

// A null value has two possible causes, told apart by the thread's count of failed allocations: if
// it has moved since the count kept in the parse state, memory ran out and the parse is abandoned;
// otherwise the text is at fault and is refused with the caller's message.
ParseNode *literal_or_refuse(ParseState *ps, Value *value, const char *message) {
    // Every earlier failed allocation of the parse ended it: a new one is
    // this literal's, and the text may be sound.
    if (!value && qv_mem_thread_failures() != ps->memory_failures) throw ParseOutOfMemory{};
    if (!value) sql92_refuse(ps, message);
    return reinterpret_cast<ParseNode *>(value);
}

ParseNode *make_datetime_literal(ParseState *ps, int kind, const char *text, const char *message) {
    Value *value = MakeLiteral(kind, text, ps->arena);
    ParseNode *node = literal_or_refuse(ps, value, message);
    // A null value has already been refused by the call above, so only a well-formed literal is
    // tested against the calendar.
    if (value && !literal_in_calendar(value)) {
        // A value no application could hold (February 30, 25 o'clock):
        // refused with 22007, as CAST refuses a text naming no date.
        sql92_refuse(ps, condition_row(Condition::datetime_format).format);
        // Set besides the refused flag, so this case can be told from other refusals even when an
        // earlier error kept its text.
        ps->bad_datetime = 1;
        return nullptr;
    }
    return node;
}

bool unsigned_integer(ParseState *ps, const char *digits, int32_t *out) {
    if (ConvertToInteger(digits, out) != 0) {
        sql92_refuse(ps, "Integer value out of range");
        return false;
    }
    return true;
}

// The last field of an interval string: an integer, or a value with a
// fraction (either part may be absent around the point).
SecondsPart *make_seconds(ParseState *ps, const char *integer_digits, const char *fraction_digits) {
    // The zeroed block matters: the fraction branch sets only the value and leaves is_integer and
    // integer at 0.
    SecondsPart *s = static_cast<SecondsPart *>(qv_mem_calloc(ps->arena, sizeof(SecondsPart)));
    if (!s) throw ParseOutOfMemory{};
    if (!fraction_digits) {
        s->value = MakeInteger(integer_digits, ps->arena);
        s->is_integer = 1;
        // The digits are kept twice, as a value node and as a 32-bit integer, so a whole number
        // too large for the integer is refused here.
        if (!unsigned_integer(ps, integer_digits, &s->integer)) return nullptr;
    } else {
        s->value = MakeNumeric(integer_digits, fraction_digits, ps->arena);
    }
    if (!s->value) {
        sql92_refuse(ps, "Invalid INTERVAL literal");
        return nullptr;
    }
    return s;
}

IntervalValue *make_interval_value(ParseState *ps) { return make_node<IntervalValue>(ps, NODE_INTERVAL_VALUE); }

IntervalField *make_interval_field(ParseState *ps, int32_t field, int32_t precision, PrecisionScale *ps_node) {
    IntervalField *f = make_node<IntervalField>(ps, NODE_INTERVAL_FIELD);
    f->field = field;
    f->precision = precision;
    // ps_node is the precision and scale node, not the parse state; it is stored beside the plain
    // precision without comparing the two.
    f->precision_scale = ps_node;
    return f;
}

// Combines the signs written outside and inside the interval string; a blank means none was
// written. Exactly one minus gives '-', two cancel to '+', and the blank survives only when both
// are blank: '-' with ' ' gives '-', ' ' with '+' gives '+'.
char interval_sign(int outer, int inner) {
    if ((outer == '-') != (inner == '-')) return '-';
    return outer == ' ' && inner == ' ' ? ' ' : '+';
}

ParseNode *make_interval_literal(ParseState *ps, char sign, IntervalValue *parts, IntervalQualifier *qualifier) {
    // MakeInterval receives the address of this pointer and can put a more exact text in its
    // place; the general one stands if it does not.
    const char *refusal = "Invalid INTERVAL literal";
    Value *value = MakeInterval(sign, parts, qualifier, ps->arena, &refusal);
    return literal_or_refuse(ps, value, refusal);
}
