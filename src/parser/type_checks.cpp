// The expression type walk: the SQL type of every expression node and the
// type checks of operators, CAST, NULLIF, COALESCE, CASE, IN, quantified
// comparisons and LIKE. A dynamic parameter takes the type of the operand
// beside it; that operand becomes its type_source, which the parameter
// descriptor is described from. Chains of operators (a + b + ..., AND, OR)
// are walked with a heap stack, so a long chain costs no machine stack.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "parser/type_checks_internal.h"
#include "qvsf/handles.h"
#include "support/list.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

// Answers of the values, by ValueType (0: no row, -9999).
struct ValueTypeRow {
    int32_t value_type;
    int sql_type;
};
constexpr ValueTypeRow value_types[] = {
    {VT_INTEGER, SQL_INTEGER},
    {VT_IDENTITY, SQL_INTEGER},
    {VT_DOUBLE, SQL_DOUBLE},
    {VT_CHAR, SQL_VARCHAR},
    {VT_USER, SQL_VARCHAR},
    {VT_BIT, SQL_BIT},
    {VT_BINARY, SQL_BINARY},
    {VT_DATE, SQL_TYPE_DATE},
    {VT_CURRENT_DATE, SQL_TYPE_DATE},
    {VT_TIME, SQL_TYPE_TIME},
    {VT_CURRENT_TIME, SQL_TYPE_TIME},
    {VT_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {VT_CURRENT_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {VT_NUMERIC, SQL_NUMERIC},
    {VT_NULL, TYPE_NULL_LITERAL},
};

int value_answer(const Value *v) {
    if (v->type == VT_INTERVAL_YM || v->type == VT_INTERVAL_DS) {
        int code = static_cast<int>(v->data.interval.interval_type);
        // The SQL type of an interval is its interval code moved to the
        // SQL_INTERVAL_* numbering.
        if (code < SQL_IS_YEAR || code > SQL_IS_MINUTE_TO_SECOND) return 0;
        return SQL_INTERVAL_YEAR + (code - SQL_IS_YEAR);
    }
    for (const ValueTypeRow &row : value_types)
        if (row.value_type == v->type) return row.sql_type;
    return PROMOTE_INCOMPATIBLE;
}

// The answer of a typed select item; an item not typed yet has no type.
int item_answer(const SelectItemInfo *item) { return item && item->typed ? item->sql_type : PROMOTE_INCOMPATIBLE; }

int column_answer(const ColumnName *c) {
    if (c->column_info) return c->column_info->type.concise_type;
    if (c->select_item) return item_answer(c->select_item);
    if (c->query) {
        const QueryInfo *q = c->query;
        if (c->column_index >= 0 && c->column_index < q->select_count && q->items)
            return item_answer(q->items[c->column_index]);
    }
    return PROMOTE_INCOMPATIBLE;
}

// The validated QueryInfo of a sub-query operand; one that validation never
// reached (VALUES, SET) is refused.
const QueryInfo *subquery_info(const QuerySpec *spec, ValidateContext *ctx) {
    if (!spec->query_info) validate_error(ctx, Condition::sub_query_not_allowed);
    return spec->query_info;
}

// The single item's type of a sub-query, or condition `degree` when it has
// more or fewer items.
int subquery_item_type(const QuerySpec *spec, ValidateContext *ctx, Condition degree) {
    const QueryInfo *q = subquery_info(spec, ctx);
    if (q->select_count != 1 || !q->items) validate_error(ctx, degree);
    return item_answer(q->items[0]);
}

void set_type_source(ParseNode *marker, ParseNode *source) { node_cast<Parameter>(marker)->type_source = source; }

MemHandle *exec_memory(const ValidateContext *ctx) {
    QVSF_ASSERT(ctx->stmt && ctx->stmt->exec_memory);
    return ctx->stmt->exec_memory;
}

// Appends `item` unless the list holds it already, so a second walk of the
// same tree lists nothing again.
void append_once(List *&list, void *item, const ValidateContext *ctx) {
    for (ListNode *n = ListFirst(list); n; n = ListNext(n))
        if (ListData(n) == item) return;
    list = ListAppend(item, list, exec_memory(ctx));
}

// One operator node once both operands are typed (L left, R right).
int merge_step(Expression *e, int left, int right, ValidateContext *ctx) {
    if (e->op == OP_SCALAR) return right;
    // A present operand without a type, or one that answers 0 without being
    // a marker (a list, MAX(?), NULL or DEFAULT in a row), cannot be linked
    // or promoted.
    auto untyped = [](const ParseNode *operand, int answer) {
        return operand && (answer == PROMOTE_INCOMPATIBLE || (answer == TYPE_DYNAMIC_PARAMETER && !is_marker(operand)));
    };
    if (untyped(e->left, left) || untyped(e->right, right)) validate_error(ctx, Condition::expression_type_conflict);
    if (left == TYPE_DYNAMIC_PARAMETER && right == TYPE_DYNAMIC_PARAMETER)
        validate_error(ctx, Condition::parameters_both_sides);
    if (right == TYPE_DYNAMIC_PARAMETER) {
        set_type_source(e->right, e->left);
        right = left;
    } else if (left == TYPE_DYNAMIC_PARAMETER) {
        set_type_source(e->left, e->right);
        left = right;
    }
    if (e->kind != EXPR_OPERATOR) return PROMOTE_TRUTH_VALUE;
    int answer = promote_operation_type(left, right, e->op);
    if (answer == PROMOTE_INCOMPATIBLE) validate_error(ctx, Condition::expression_type_conflict);
    return answer;
}

// The right operand's answer: a sub-query stands for its single item.
int right_answer(Expression *e, ValidateContext *ctx) {
    if (!e->right) return PROMOTE_INCOMPATIBLE;
    if (node_is<QuerySpec>(e->right))
        return subquery_item_type(node_cast<QuerySpec>(e->right), ctx,
                                  e->op == OP_SCALAR ? Condition::scalar_degree : Condition::operand_degree);
    return extract_type_from_node(e->right, ctx);
}

// merge_expression over a whole chain: operands that are themselves
// operator nodes are pushed, not recursed into; left before right.
int merge_expression(ParseNode *root, ValidateContext *ctx) {
    struct Frame {
        Expression *e;
        bool left_done;
        int left;
    };
    std::vector<Frame> stack;
    ParseNode *node = root;
    for (;;) {
        // Descend along left operands that are operator nodes.
        int answer;
        for (;;) {
            Expression *e = node_cast<Expression>(node);
            if (e->left_out) { // marked by the rewrites: a truth value, not checked
                answer = PROMOTE_TRUTH_VALUE;
                break;
            }
            stack.push_back({e, false, 0});
            if (e->left && node_is<Expression>(e->left)) {
                node = e->left;
                continue;
            }
            answer = e->left ? extract_type_from_node(e->left, ctx) : PROMOTE_INCOMPATIBLE;
            break;
        }
        // Hand each answer to the frame above; a right operand that is an
        // operator node sends the walk down again.
        bool descend = false;
        while (!stack.empty()) {
            Frame &f = stack.back();
            if (!f.left_done) {
                f.left_done = true;
                f.left = answer;
                if (f.e->right && node_is<Expression>(f.e->right)) {
                    node = f.e->right;
                    descend = true;
                    break;
                }
                answer = right_answer(f.e, ctx);
            }
            answer = merge_step(f.e, f.left, answer, ctx);
            stack.pop_back();
        }
        if (!descend) return answer;
    }
}

// The types whose declared length is their column size.
constexpr int sized_types[] = {SQL_CHAR, SQL_WCHAR, SQL_VARCHAR, SQL_WVARCHAR, SQL_BINARY, SQL_VARBINARY};

// A CAST asks for no longer a value than its type's record allows (the
// column size SQLGetTypeInfo reports as the type's largest): CHAR(n) pads
// every row to n, so an unchecked n would make each row as long as asked.
void check_cast_length(const DataType *target, ValidateContext *ctx) {
    if (!target || target->length <= 0) return;
    if (std::find(std::begin(sized_types), std::end(sized_types), target->sql_type) == std::end(sized_types)) return;
    TypeInfo type;
    if (get_extended_type_info(&type, target->sql_type) != 0 || target->length <= type.max_column_size) return;
    char detail[256];
    std::snprintf(detail, sizeof detail, "%s length %d exceeds %d, the largest the type takes", type.type_name,
                  static_cast<int>(target->length), type.max_column_size);
    validate_error(ctx, Condition::syntax_error, detail);
}

int check_cast(CastExpression *cast, ValidateContext *ctx) {
    check_cast_length(cast->target, ctx);
    if (cast->operand) extract_type_from_node(cast->operand, ctx);
    return cast->target ? cast->target->sql_type : PROMOTE_INCOMPATIBLE;
}

int check_nullif(NullIfExpression *n, ValidateContext *ctx) {
    int a = extract_type_from_node(n->first, ctx);
    int b = extract_type_from_node(n->second, ctx);
    if (a == TYPE_DYNAMIC_PARAMETER && b == TYPE_DYNAMIC_PARAMETER) validate_error(ctx, Condition::nullif_parameters);
    if (b == TYPE_DYNAMIC_PARAMETER && is_marker(n->second)) {
        set_type_source(n->second, n->first);
        b = a;
    } else if (a == TYPE_DYNAMIC_PARAMETER && is_marker(n->first)) {
        set_type_source(n->first, n->second);
        a = b;
    }
    if (!same_kind(a, b)) validate_error(ctx, Condition::nullif_types);
    return a;
}

int check_coalesce(CoalesceExpression *c, ValidateContext *ctx) {
    int type = 0, markers = 0;
    ParseNode *model = nullptr;
    List *items = c->arguments ? c->arguments->items : nullptr;
    for (ListNode *n = ListFirst(items); n; n = ListNext(n)) {
        ParseNode *argument = static_cast<ParseNode *>(ListData(n));
        int t = extract_type_from_node(argument, ctx);
        if (t == TYPE_DYNAMIC_PARAMETER && is_marker(argument)) {
            ++markers;
        } else if (!model) {
            model = argument;
            type = t;
        } else if (!same_kind(type, t)) {
            validate_error(ctx, Condition::coalesce_types);
        } else if (type_kind(type) == TYPE_CLASS_NUMERIC || is_long_type(t)) {
            type = choice_type(type, t);
        }
    }
    if (!model) validate_error(ctx, Condition::coalesce_parameters);
    // The markers are linked without a second walk of the arguments.
    if (markers)
        for (ListNode *n = ListFirst(items); n; n = ListNext(n))
            if (is_marker(static_cast<ParseNode *>(ListData(n))))
                set_type_source(static_cast<ParseNode *>(ListData(n)), model);
    // Numbers are delivered as the type that holds each argument's; any
    // other value as it is (the type is LONG when an argument is).
    c->sql_type = type_kind(type) == TYPE_CLASS_NUMERIC ? type : 0;
    return type;
}

int check_case(CaseExpression *c, ValidateContext *ctx) {
    int operand = 0;
    if (c->operand) {
        operand = extract_type_from_node(c->operand, ctx);
        if (operand == TYPE_DYNAMIC_PARAMETER) validate_error(ctx, Condition::case_operand_parameter);
    }
    int type = 0;
    List *whens = c->whens ? c->whens->items : nullptr;
    for (ListNode *n = ListFirst(whens); n; n = ListNext(n)) {
        WhenClause *w = node_cast<WhenClause>(ListData(n));
        int when = extract_type_from_node(w->when, ctx);
        if (c->operand) {
            if (when == PROMOTE_TRUTH_VALUE) validate_error(ctx, Condition::case_search_with_operand);
            if (!same_kind(operand, when)) validate_error(ctx, Condition::case_operand_when_types);
        } else if (when != PROMOTE_TRUTH_VALUE) {
            validate_error(ctx, Condition::case_value_without_operand);
        }
        int result = extract_type_from_node(w->then, ctx);
        if (type != 0 && !same_kind(type, result)) validate_error(ctx, Condition::case_then_types);
        if (type == 0) type = result;
        type = choice_type(type, result);
    }
    if (c->otherwise) {
        int otherwise = extract_type_from_node(c->otherwise, ctx);
        if (!same_kind(type, otherwise)) validate_error(ctx, Condition::case_else_types);
        type = choice_type(type, otherwise);
    }
    // -9999 (two DATE results) is no error here: a comparison with it is.
    c->sql_type = type;
    return type;
}

int check_in(InPredicate *in, ValidateContext *ctx) {
    int operand = extract_type_from_node(in->operand, ctx);
    if (in->query) {
        int item = subquery_item_type(in->query, ctx, Condition::in_degree);
        if (!same_kind(item, operand)) validate_error(ctx, Condition::in_types);
    } else if (in->values) {
        for (ListNode *n = ListFirst(in->values->items); n; n = ListNext(n))
            if (!same_kind(extract_type_from_node(static_cast<ParseNode *>(ListData(n)), ctx), operand))
                validate_error(ctx, Condition::in_types);
    }
    return PROMOTE_TRUTH_VALUE;
}

int check_quantified(QuantifiedPredicate *q, ValidateContext *ctx) {
    int operand = extract_type_from_node(q->operand, ctx);
    int item = subquery_item_type(q->query, ctx, Condition::quantified_degree);
    if (!same_kind(item, operand)) validate_error(ctx, Condition::quantified_types);
    return PROMOTE_TRUTH_VALUE;
}

bool is_value_of(const ParseNode *node, int32_t value_type) {
    return node && node_is<Value>(node) && node_cast<Value>(node)->type == value_type;
}

// A pattern or escape that is known only at execution: a marker or USER.
bool known_at_execution(const ParseNode *node) { return is_marker(node) || is_value_of(node, VT_USER); }

int check_like_expr(LikePredicate *like, ValidateContext *ctx) {
    if (type_kind(extract_type_from_node(like->operand, ctx)) != TYPE_CLASS_CHARACTER)
        validate_error(ctx, Condition::like_not_string);
    QueryInfo *head = head_query(ctx);
    if (known_at_execution(like->pattern) || known_at_execution(like->escape)) {
        // Compiled by the executor once the values are known: it finds the
        // predicate on the head query.
        if (is_marker(like->pattern) || is_marker(like->escape)) {
            if (!head) validate_error(ctx, Condition::like_pattern_parameter);
            for (ParseNode *part : {like->pattern, like->escape})
                if (is_marker(part)) link_skipped_marker(part, like->operand, ctx);
        }
        if (head) append_once(head->like_parameters, like, ctx);
    } else if (is_value_of(like->pattern, VT_CHAR) && (!like->escape || is_value_of(like->escape, VT_CHAR)) &&
               !like->compiled) {
        ConnHandle *dbc = ctx->stmt ? ctx->stmt->dbc : nullptr;
        StepResult rc =
            dbc && dbc->callbacks.compile_like
                ? dbc->callbacks.compile_like(reinterpret_cast<ParseNode *>(like), exec_memory(ctx), nullptr)
                : StepResult::failed;
        if (rc != StepResult::done) validate_error(ctx, Condition::like_expressions);
    }
    return PROMOTE_TRUTH_VALUE;
}

} // namespace

int type_kind(int sql_type) { return type_base_viacast(sql_type); }

bool same_kind(int a, int b) {
    int kind = type_kind(a);
    return kind != TYPE_CLASS_NONE && kind == type_kind(b);
}

bool is_marker(const ParseNode *node) { return node && node_is<Parameter>(node); }

QueryInfo *head_query(const ValidateContext *ctx) {
    return ctx->head && node_is<QueryInfo>(ctx->head) ? node_cast<QueryInfo>(ctx->head) : nullptr;
}

void link_skipped_marker(ParseNode *marker, ParseNode *source, ValidateContext *ctx) {
    if (ctx->in_select_list) validate_error(ctx, Condition::parameter_in_select_list);
    set_type_source(marker, source);
    if (QueryInfo *head = head_query(ctx)) append_once(head->parameters, marker, ctx);
}

SQLSMALLINT extract_type_from_node(ParseNode *node, ValidateContext *ctx) {
    if (!node) return PROMOTE_INCOMPATIBLE;
    switch (node->node_type) {
    case NODE_COLUMN_NAME: return column_answer(node_cast<ColumnName>(node));
    case NODE_SELECT_ITEM_INFO: return item_answer(node_cast<SelectItemInfo>(node));
    case NODE_CAST_EXPRESSION: return check_cast(node_cast<CastExpression>(node), ctx);
    case NODE_SCALAR_FUNCTION: return check_function(node, ctx);
    case NODE_SET_FUNCTION: return check_set_function(node, ctx);
    case NODE_EXISTS_PREDICATE:
    case NODE_NULL_PREDICATE: return PROMOTE_TRUTH_VALUE;
    case NODE_LIKE_PREDICATE: return check_like_expr(node_cast<LikePredicate>(node), ctx);
    case NODE_IN_PREDICATE: return check_in(node_cast<InPredicate>(node), ctx);
    case NODE_QUANTIFIED_PREDICATE: return check_quantified(node_cast<QuantifiedPredicate>(node), ctx);
    case NODE_EXPRESSION: return merge_expression(node, ctx);
    case NODE_VALUE: return value_answer(node_cast<Value>(node));
    case NODE_PARAMETER: return TYPE_DYNAMIC_PARAMETER;
    case NODE_CASE_EXPRESSION: return check_case(node_cast<CaseExpression>(node), ctx);
    case NODE_NULL_IF_EXPRESSION: return check_nullif(node_cast<NullIfExpression>(node), ctx);
    case NODE_COALESCE_EXPRESSION: return check_coalesce(node_cast<CoalesceExpression>(node), ctx);
    default: return TYPE_DYNAMIC_PARAMETER; // a sub-query, a list, a row's NULL or DEFAULT
    }
}
