// Used-column marking: after a query is validated, every base-table column
// its select list, FROM clause, WHERE, GROUP BY, HAVING and ORDER BY reach
// (directly, through an alias or a derived item, or as an outer reference)
// gets its used flag, so the driver fetches only those columns. Nothing is
// posted here and nothing unwinds.
#include "parser/expression_walker.h"
#include "parser/validate_internal.h"

namespace {

int mark_step(ParseNode *node, void *context);

void walk(ParseNode *node, ValidateContext *ctx) {
    if (node) inorder_traverse_expression(node, mark_step, ctx);
}

ParseNode *item_expression(const SelectItemInfo *item) {
    return item && item->sublist ? item->sublist->expression : nullptr;
}

void mark_item_of(const QueryInfo *q, int index, ValidateContext *ctx) {
    if (q && q->items && index >= 0 && index < q->select_count) walk(item_expression(q->items[index]), ctx);
}

void in_use_query_spec(const QuerySpec *spec, ValidateContext *ctx);

void mark_table_reference(const TableReference *r, ValidateContext *ctx);

void mark_join(const QualifiedJoin *j, ValidateContext *ctx) {
    // The ON condition as the join validated it (with USING and NATURAL
    // equalities), else as written.
    walk(j->state && j->state->condition ? j->state->condition : j->on, ctx);
    if (j->left) mark_table_reference(j->left, ctx);
    if (j->right) mark_table_reference(j->right, ctx);
}

void mark_table_reference(const TableReference *r, ValidateContext *ctx) {
    if (r->joined) mark_join(r->joined, ctx);
    if (r->query) in_use_query_spec(r->query, ctx);
}

void mark_column(const ColumnName *c, ValidateContext *ctx) {
    if (!c->select_item && !c->query && !c->join_side) {
        if (c->column_info) c->column_info->used = 1;
    } else if (c->join_side) {
        mark_item_of(c->query, c->column_index, ctx);
    } else if (c->select_item) {
        walk(item_expression(c->select_item), ctx);
    } else if (!c->outer_column) {
        mark_item_of(c->query, c->column_index, ctx);
    } else {
        const QueryInfo *q = c->query;
        if (c->table_index >= 0 && c->table_index < q->table_count && q->tables[c->table_index]->columns)
            q->tables[c->table_index]->columns[c->column_index].used = 1;
        else if (c->column_info)
            c->column_info->used = 1;
    }
}

int mark_step(ParseNode *node, void *context) {
    auto *ctx = static_cast<ValidateContext *>(context);
    switch (node->node_type) {
    case NODE_COLUMN_NAME: mark_column(node_cast<ColumnName>(node), ctx); break;
    case NODE_IN_PREDICATE:
        if (const QuerySpec *q = node_cast<InPredicate>(node)->query) in_use_query_spec(q, ctx);
        break;
    case NODE_QUANTIFIED_PREDICATE:
        if (const QuerySpec *q = node_cast<QuantifiedPredicate>(node)->query) in_use_query_spec(q, ctx);
        break;
    default: break;
    }
    return 0;
}

void mark_from(const QueryInfo *q, ValidateContext *ctx) {
    for (int i = 0; i < q->table_count; ++i) {
        const TableRefInfo *e = q->tables[i];
        if (e->reference && e->reference->outer_on) walk(e->reference->outer_on, ctx);
        if (!e->node) continue;
        if (node_is<QualifiedJoin>(e->node))
            mark_join(node_cast<QualifiedJoin>(e->node), ctx);
        else if (node_is<QuerySpec>(e->node))
            in_use_query_spec(node_cast<QuerySpec>(e->node), ctx);
    }
}

void mark_select_list(const QueryInfo *q, ValidateContext *ctx) {
    for (int i = 0; i < q->select_count; ++i) walk(item_expression(q->items[i]), ctx);
}

void mark_where(const QueryInfo *q, ValidateContext *ctx) {
    if (q->prolog) walk(q->prolog->where, ctx);
}

void in_use_query_spec(const QuerySpec *spec, ValidateContext *ctx) {
    const QueryInfo *q = spec->query_info;
    if (!q) return;
    mark_select_list(q, ctx);
    mark_from(q, ctx);
    mark_where(q, ctx);
    if (spec->group_by)
        for (ListNode *c = ListFirst(spec->group_by->items); c; c = ListNext(c))
            walk(static_cast<ParseNode *>(ListData(c)), ctx);
    walk(spec->having, ctx);
}

void mark_rest(QueryInfo *q, ValidateContext *ctx) {
    mark_from(q, ctx);
    mark_where(q, ctx);
    for (int i = 0; i < q->group_count; ++i) walk(q->group_by[i].expression, ctx);
    walk(q->having, ctx);
    for (ListNode *c = ListFirst(q->order_by); c; c = ListNext(c)) {
        auto *s = node_cast<SortSpec>(ListData(c));
        if (s->expression && !node_is<Value>(s->expression)) walk(s->expression, ctx);
    }
}

} // namespace

int check_columns(QueryInfo *q, ValidateContext *ctx) {
    mark_select_list(q, ctx);
    mark_rest(q, ctx);
    return 0;
}

int check_columns_no_select(QueryInfo *q, ValidateContext *ctx) {
    mark_rest(q, ctx);
    return 0;
}
