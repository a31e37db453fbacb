// INSERT validation: the target table (never a view), then its source
// paired with the target columns: DEFAULT VALUES, a VALUES list by position
// or by the names of a column list, or a query validated as a sub-query of
// the statement, whose select items pair the same ways. Each value's type
// is checked against its column, and the markers are listed in text order.
#include <string>
#include <vector>

#include "parser/expression_walker.h"
#include "parser/parser.h"
#include "parser/validate_dml.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "support/conditions.h"

namespace {

struct ValueWalk {
    ValidateContext *ctx;
    InsertInfo *info;
};

// A VALUES expression holds only literals, markers and what is made of
// them: no column (set functions and sub-queries are refused with the type
// check).
int validate_value_func(ParseNode *node, void *argument) {
    auto *walk = static_cast<ValueWalk *>(argument);
    if (node->node_type == NODE_COLUMN_NAME) validate_error(walk->ctx, Condition::value_list_column);
    if (node->node_type == NODE_PARAMETER) validate_append(walk->ctx, walk->info->parameters, node);
    return 0;
}

[[noreturn]] void degree_mismatch(ValidateContext *ctx) { validate_error(ctx, Condition::insert_degree); }

// The entry of `columns` a column list's name designates, without regard
// to case whether quoted or not.
int column_index(const Name *name, const InsertInfo *info, ValidateContext *ctx) {
    for (int i = 0; i < info->table.column_count; ++i)
        if (column_strcmp(info->columns[i].column, name->text, 0) == 0) return i;
    validate_error(ctx, Condition::column_not_in_tables, name->text);
}

InsertValue *pair(InsertInfo *info, int index, ValidateContext *ctx) {
    auto *v = validate_new<InsertValue>(ctx);
    v->column = &info->columns[index];
    v->column_index = index;
    validate_append(ctx, info->values, v);
    return v;
}

void pair_value(InsertInfo *info, int index, ParseNode *item, ValidateContext *ctx) {
    InsertValue *v = pair(info, index, ctx);
    if (auto *spec = node_as<ColumnSpec>(item)) {
        v->is_default = spec->value == COLUMN_SPEC_DEFAULT ? 1 : 0;
        return;
    }
    v->value = item;
    ValueWalk walk{ctx, info};
    inorder_traverse_expression(item, validate_value_func, &walk);
    check_stored_value(item, v->column, ctx);
}

void pair_item(InsertInfo *info, int index, SelectItemInfo *item, ValidateContext *ctx) {
    InsertValue *v = pair(info, index, ctx);
    v->value = item->sublist->expression;
    check_type_for_column(item->sql_type, v->column, ctx);
}

// The target columns in pairing order: the named ones, or every column.
std::vector<int> targets(const ParseList *names, const InsertInfo *info, ValidateContext *ctx) {
    std::vector<int> out;
    if (!names) {
        for (int i = 0; i < info->table.column_count; ++i) out.push_back(i);
        return out;
    }
    for (ListNode *c = ListFirst(names->items); c; c = ListNext(c))
        out.push_back(column_index(node_cast<Name>(static_cast<ParseNode *>(ListData(c))), info, ctx));
    return out;
}

// Degree: as many sources as names (or columns), and never more than the
// table's columns.
void check_degree(int sources, const ParseList *names, const InsertInfo *info, ValidateContext *ctx) {
    const int wanted = names ? ListCount(names->items) : info->table.column_count;
    if (sources != wanted || sources > info->table.column_count) degree_mismatch(ctx);
}

void validate_source_query(InsertSource *source, InsertInfo *info, ValidateContext *ctx) {
    QueryInfo *q = validate_new<QueryInfo>(ctx);
    ValidateContext sub = make_subquery_context(*ctx, q);
    validate_query_spec_checked(source->query, &sub);
    check_columns(q, &sub);
    check_degree(q->select_count, source->columns, info, ctx);
    std::vector<int> columns = targets(source->columns, info, ctx);
    for (size_t k = 0; k < columns.size(); ++k) pair_item(info, columns[k], q->items[k], ctx);
    info->query = q;
    for (ListNode *c = ListFirst(q->parameters); c; c = ListNext(c))
        validate_append(ctx, info->parameters, ListData(c));
}

void validate_insert_source(InsertSource *source, InsertInfo *info, ValidateContext *ctx) {
    if (source->default_values) return;
    if (source->query) return validate_source_query(source, info, ctx);
    const int count = source->values ? ListCount(source->values->items) : 0;
    check_degree(count, source->columns, info, ctx);
    std::vector<int> columns = targets(source->columns, info, ctx);
    size_t k = 0;
    for (ListNode *c = ListFirst(source->values->items); c; c = ListNext(c), ++k)
        pair_value(info, columns[k], static_cast<ParseNode *>(ListData(c)), ctx);
}

} // namespace

void validate_insert(ParseNode *node, ValidateContext *ctx) {
    auto *insert = node_cast<Insert>(node);
    auto *info = validate_new<InsertInfo>(ctx);
    ctx->head = info;
    ctx->in_select_list = 0;
    ctx->in_having = 0;
    ctx->set_function_seen = 0;
    info->columns = lookup_change_target(insert->table, &info->table, ctx);
    validate_insert_source(insert->source, info, ctx);
}
