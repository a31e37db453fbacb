// Column resolution: the step applied to every node of a query's
// expressions. A column reference is matched against the FROM entries of
// the query in hand, then its aliases, then the enclosing queries (outer
// references); a set function gets its accumulator; markers are listed; a
// sub-query met in an expression is validated as a query of its own with a
// fresh context and hooked into the query in hand.
#include <string>

#include "parser/expression_names.h"
#include "parser/expression_walker.h"
#include "parser/parser.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "support/diag.h"
#include "support/conditions.h"

MemHandle *validate_memory(const ValidateContext *ctx) { return ctx->stmt->exec_memory; }

void *validate_alloc(ValidateContext *ctx, size_t size, int32_t node_type) {
    void *p = node_type ? newNode(size, node_type, validate_memory(ctx)) : qv_mem_calloc(validate_memory(ctx), size);
    if (!p) validate_error(ctx, Condition::memory);
    return p;
}

void validate_append(ValidateContext *ctx, List *&list, void *item) {
    List *grown = ListAppend(item, list, validate_memory(ctx));
    if (!grown) validate_error(ctx, Condition::memory);
    list = grown;
}

QueryInfo *validate_head(const ValidateContext *ctx) {
    return ctx->head && node_is<QueryInfo>(ctx->head) ? node_cast<QueryInfo>(ctx->head) : nullptr;
}

void validate_iso_error(ValidateContext *ctx, Condition c, const char *detail) {
    if (ctx->stmt) post_condition(ctx->stmt->diag, c, detail, {.level = 1});
    validate_unwind(ctx);
}

namespace {

// What one search found: the last match and how many there were.
struct Found {
    int matches = 0;
    ColumnInfo *column_info = nullptr;
    SelectItemInfo *select_item = nullptr;
    QueryInfo *query = nullptr; // owning query of the match (null: the query in hand)
    QueryInfo *level = nullptr; // the query whose candidates matched
    int column_index = 0;
    int table_index = 0;
    int entry = -1; // FROM position of the candidate's entry
    bool outer = false;
};

int exact(const Name *n) { return n ? n->quoted : 0; }

// The comparison of a candidate's parts with a reference's qualifiers: a
// qualifier given must equal a non-empty candidate part; the column names
// must be equal.
bool compare_column(const char *link, const char *catalog, const char *schema, const char *table, const char *column,
                    const ColumnName *ref, bool with_link) {
    if (!column || !ref->column) return false;
    // The column name first: most candidates differ there.
    if (column_strcmp(column, ref->column->text, exact(ref->column)) != 0) return false;
    if (with_link && ref->link && has_text(link) && column_strcmp(link, ref->link->text, 0) != 0) return false;
    const struct {
        const char *candidate;
        const Name *qualifier;
    } parts[] = {{catalog, ref->catalog}, {schema, ref->schema}, {table, ref->table}};
    for (const auto &p : parts)
        if (p.qualifier && has_text(p.candidate) &&
            column_strcmp(p.candidate, p.qualifier->text, exact(p.qualifier)) != 0)
            return false;
    return true;
}

bool base_column_matches(const TableRefInfo *e, const ColumnInfo *c, const ColumnName *ref) {
    const Name *correlation = e->reference ? e->reference->correlation : nullptr;
    if (correlation) {
        if (ref->table && column_strcmp(correlation->text, ref->table->text, exact(ref->table)) != 0) return false;
        return ref->column && column_strcmp(c->column, ref->column->text, exact(ref->column)) == 0;
    }
    return compare_column(e->table.link_name, c->catalog, c->schema, c->table, c->column, ref, true);
}

bool item_matches(const SelectItemInfo *item, const ColumnName *ref) {
    const SelectSublist *s = item->sublist;
    if (!s) return false;
    if (s->alias)
        return !ref->table && ref->column && column_strcmp(s->alias->text, ref->column->text, exact(ref->column)) == 0;
    const ParseNode *e = s->expression;
    return compare_column(get_link_from_expr(e), get_catalog_from_expr(e), get_schema_from_expr(e),
                          get_table_from_expr(e), get_column_name_from_expr(e), ref, true);
}

void note(Found &f, QueryInfo *level, ColumnInfo *ci, SelectItemInfo *si, QueryInfo *owner, int column, int table) {
    ++f.matches;
    f.level = level;
    f.column_info = ci;
    f.select_item = si;
    f.query = owner;
    f.column_index = column;
    f.table_index = table;
}

// A derived table's column is named by its item's alias, else by the
// column part of its column reference; from outside, only the derived
// table's correlation name qualifies it (the names written inside it are
// not visible). An unnamed derived table's columns are reached unqualified.
bool derived_item_matches(const SelectItemInfo *item, const Name *correlation, const ColumnName *ref) {
    const SelectSublist *s = item->sublist;
    if (!s || !ref->column) return false;
    if (ref->table) {
        if (!correlation || ref->schema || ref->catalog || ref->link) return false;
        if (column_strcmp(correlation->text, ref->table->text, exact(ref->table)) != 0) return false;
    }
    const char *column = s->alias ? s->alias->text : get_column_name_from_expr(s->expression);
    return column && column_strcmp(column, ref->column->text, exact(ref->column)) == 0;
}

void search_items(Found &f, QueryInfo *level, QueryInfo *source, const ColumnName *ref, int table_index, int entry,
                  const TableReference *derived = nullptr) {
    if (!source) return;
    for (int k = 0; k < source->select_count; ++k)
        if (derived ? derived_item_matches(source->items[k], derived->correlation, ref)
                    : item_matches(source->items[k], ref)) {
            note(f, level, nullptr, nullptr, source, k, table_index);
            f.entry = entry;
        }
}

// Whether `q` is `head` or a query `head` is nested in.
bool encloses(const QueryInfo *q, const QueryInfo *head) {
    for (const QueryInfo *p = head; p; p = p->outer_query)
        if (p == q) return true;
    return false;
}

// The candidates of one query, in order. A derived table that holds `head`
// is no candidate: its items are what is being validated, and a name found
// there would stand for itself.
void search_query(Found &f, QueryInfo *q, const ColumnName *ref, bool in_select_list, bool outer,
                  const QueryInfo *head) {
    for (int i = 0; i < q->table_count; ++i) {
        TableRefInfo *e = q->tables[i];
        const TableReference *r = e->reference;
        if (r->query) {
            if (encloses(r->query->query_info, head)) continue;
            search_items(f, q, r->query->query_info, ref, -6, i, r);
        } else if (r->joined) {
            if (f.matches || !r->joined->state) continue;
            // A side written as a derived table is known by its correlation
            // name, as it is outside a join.
            const TableReference *left = r->joined->left, *right = r->joined->right;
            search_items(f, q, extract_select(r->joined->state->left), ref, -2, i,
                         left && left->query ? left : nullptr);
            if (!f.matches)
                search_items(f, q, extract_select(r->joined->state->right), ref, -3, i,
                             right && right->query ? right : nullptr);
        } else if (e->columns) {
            for (int c = 0; c < e->table.column_count; ++c)
                if (base_column_matches(e, &e->columns[c], ref))
                    note(f, q, &e->columns[c], nullptr, outer ? q : nullptr, c, i);
        }
    }
    if (in_select_list || !alias_candidates_open(q)) return;
    for (int k = 0; k < q->select_count; ++k) {
        SelectItemInfo *item = q->items[k];
        if (item && item->sublist && item->sublist->alias && item_matches(item, ref))
            note(f, q, nullptr, item, outer ? q : nullptr, k + 1, -1);
    }
}

// Marks `q` as reading `ref`, a column of `owner` (a query outside it): it
// is one of `owner`'s dependents and runs again when the value changes.
void correlate(ValidateContext *ctx, QueryInfo *q, QueryInfo *owner, ColumnName *ref) {
    bool listed = false;
    for (ListNode *c = ListFirst(owner->dependents); c; c = ListNext(c)) listed |= ListData(c) == q;
    if (!listed) validate_append(ctx, owner->dependents, q);
    q->correlated = 1;
    auto *outer_ref = validate_new<OuterRef>(ctx);
    outer_ref->column = ref;
    validate_append(ctx, q->outer_refs, outer_ref);
}

void resolve_column(ColumnName *ref, ValidateContext *ctx) {
    QueryInfo *head = validate_head(ctx);
    if (!ref->column) validate_error(ctx, Condition::wildcard_not_allowed);
    if (ref->column_info || ref->query || ref->rewrite_mark) {
        if (head) validate_append(ctx, head->column_refs, ref);
        return;
    }
    if (!head) validate_error(ctx, Condition::column_not_in_tables, ref->column->text);
    validate_append(ctx, head->column_refs, ref);
    Found f;
    search_query(f, head, ref, ctx->in_select_list, false, head);
    if (!f.matches && (!ctx->in_select_list || head->outer_query)) {
        for (QueryInfo *outer = head->outer_query; outer && !f.matches; outer = outer->outer_query) {
            search_query(f, outer, ref, false, true, head);
            if (f.matches) f.outer = true;
        }
    }
    const std::string column = ref->column->text;
    if (f.matches == 0) validate_error(ctx, Condition::column_not_in_tables, column.c_str());
    if (f.matches > 1) validate_error(ctx, Condition::column_not_unique_in_tables, column.c_str());
    ref->column_info = f.column_info;
    ref->select_item = f.select_item;
    ref->query = f.query;
    ref->column_index = f.column_index;
    ref->table_index = f.table_index;
    ref->outer_column = f.outer && f.column_info ? 1 : 0;
    // A column of a base table, or of a join's source, whose row an outer
    // join may make of NULLs.
    const int entry = f.table_index >= 0 ? f.table_index : f.table_index == -2 || f.table_index == -3 ? f.entry : -1;
    if (f.level && entry >= 0 && entry < f.level->table_count)
        ref->null_extended = null_extended_source(f.level->tables[entry], f.column_info ? nullptr : f.query) ? 1 : 0;
    // An unqualified name of a NATURAL join's merged column, or of a USING
    // join's column, stands for both sources' columns.
    if (f.table_index == -2 && !ref->table && f.level)
        if (SelectItemInfo *merged = merged_column_item(ctx, f.level, f.entry, f.column_index)) {
            ref->select_item = merged;
            ref->null_extended = 0;
        }
    if (f.outer && f.query && f.query != head) {
        // The queries between this one and the one the name reaches read
        // the value too: their rows change with it, as the rows of a
        // sub-query nested in them that reads it do. Each runs again when
        // it changes, even one whose own conditions name no outer column.
        correlate(ctx, head, f.query, ref);
        for (QueryInfo *between = head->outer_query; between && between != f.level; between = between->outer_query)
            correlate(ctx, between, f.query, ref);
    }
    if (ctx->in_having) validate_append(ctx, head->having_columns, ref);
}

int find_set_function(ParseNode *node, void *found) {
    if (node_is<SetFunction>(node)) *static_cast<bool *>(found) = true;
    return 0;
}

void resolve_set_function(SetFunction *f, ValidateContext *ctx) {
    QueryInfo *head = validate_head(ctx);
    if (!ctx->in_select_list && !ctx->in_having) validate_error(ctx, Condition::set_function_placement);
    bool nested = false;
    if (f->operand) inorder_traverse_expression(f->operand, find_set_function, &nested);
    if (nested) validate_error(ctx, Condition::nested_set_functions);
    // A query validated again lists the accumulator it made the first time.
    AggregateState *state = f->aggregate ? f->aggregate : validate_new<AggregateState>(ctx);
    state->set_function = f;
    f->aggregate = state;
    ctx->set_function_seen = 1;
    if (!head) return;
    if (ctx->in_select_list)
        validate_append(ctx, head->select_aggregates, state);
    else
        validate_append(ctx, head->having_aggregates, state);
}

void append_marker(ParseNode *marker, ValidateContext *ctx) {
    if (ctx->in_select_list) validate_error(ctx, Condition::parameter_in_select_list);
    QueryInfo *head = validate_head(ctx);
    if (!head) return;
    for (ListNode *c = ListFirst(head->parameters); c; c = ListNext(c))
        if (ListData(c) == marker) return;
    validate_append(ctx, head->parameters, marker);
}

} // namespace

int validate_expr_func(ParseNode *node, void *context) {
    auto *ctx = static_cast<ValidateContext *>(context);
    switch (node->node_type) {
    case NODE_COLUMN_NAME: resolve_column(node_cast<ColumnName>(node), ctx); break;
    case NODE_PARAMETER: append_marker(node, ctx); break;
    case NODE_SET_FUNCTION: resolve_set_function(node_cast<SetFunction>(node), ctx); break;
    case NODE_EXISTS_PREDICATE: validate_sub_query(ctx, node_cast<ExistsPredicate>(node)->query, 1); break;
    case NODE_IN_PREDICATE:
        if (QuerySpec *q = node_cast<InPredicate>(node)->query) validate_sub_query(ctx, q, 1);
        break;
    case NODE_QUANTIFIED_PREDICATE: validate_sub_query(ctx, node_cast<QuantifiedPredicate>(node)->query, 1); break;
    case NODE_EXPRESSION: {
        ParseNode *right = node_cast<Expression>(node)->right;
        if (right && node_is<QuerySpec>(right)) validate_sub_query(ctx, node_cast<QuerySpec>(right), 1);
        break;
    }
    default: break;
    }
    return 0;
}

void validate_expression(ParseNode *node, ValidateContext *ctx) {
    if (node) inorder_traverse_expression(node, validate_expr_func, ctx);
}

void validate_and_type(ParseNode *node, ValidateContext *ctx) {
    if (!node) return;
    validate_expression(node, ctx);
    extract_type_from_node(node, ctx);
}

namespace {

// Restores the statement's parse handle on every way out.
struct ParseSwap {
    StmtHandle *stmt;
    ParseHandle *saved;
    ParseSwap(StmtHandle *s, ParseHandle *p) : stmt(s), saved(s->parse) { s->parse = p; }
    ~ParseSwap() { stmt->parse = saved; }
};

// The enclosing list becomes a copy of the sub-query's markers followed by
// its own: entries are copied, so no two queries share a list.
void merge_parameters(ValidateContext *ctx, QueryInfo *outer, const QueryInfo *inner) {
    List *merged = nullptr;
    for (ListNode *c = ListFirst(inner->parameters); c; c = ListNext(c)) validate_append(ctx, merged, ListData(c));
    for (ListNode *c = ListFirst(outer->parameters); c; c = ListNext(c)) {
        bool present = false;
        for (ListNode *m = ListFirst(inner->parameters); m && !present; m = ListNext(m))
            present = ListData(m) == ListData(c);
        if (!present) validate_append(ctx, merged, ListData(c));
    }
    outer->parameters = merged;
}

} // namespace

namespace {

// The sub-query of `spec` validated as a query of its own whose outer
// references may name the columns of `outer` (and of the queries around it).
QueryInfo *validate_nested_query(ValidateContext *ctx, QuerySpec *spec, QueryInfo *outer, int check) {
    auto *q = validate_new<QueryInfo>(ctx);
    ValidateContext sub = make_subquery_context(*ctx, q);
    spec->query_info = q;
    q->outer_query = outer;
    q->spec = spec;
    ParseHandle *parse = sql92_alloc_handle(validate_memory(ctx));
    if (!parse) validate_error(ctx, Condition::memory);
    auto *root = validate_new<ParseList>(ctx);
    validate_append(ctx, root->items, spec);
    parse->root = root;
    q->parse = parse;
    ParseSwap swap(ctx->stmt, parse);
    if (check)
        validate_query_spec_checked(spec, &sub);
    else
        validate_query_spec_no_check(spec, &sub);
    return q;
}

} // namespace

void validate_sub_query_optional_check(ValidateContext *ctx, QuerySpec *spec, int in_expression, int check) {
    QueryInfo *outer = validate_head(ctx);
    QueryInfo *q = validate_nested_query(ctx, spec, outer, check);
    if (!outer) return;
    if (in_expression)
        validate_append(ctx, outer->expression_subqueries, q);
    else
        validate_append(ctx, outer->from_subqueries, q);
    merge_parameters(ctx, outer, q);
}

void validate_row_value_query(ValidateContext *ctx, QuerySpec *spec, QueryInfo *row_query) {
    QueryInfo *q = validate_nested_query(ctx, spec, row_query, 1);
    // The row's query never runs this one again as its rows change: whoever
    // reads the row gives the sub-query its values.
    if (!row_query) return;
    for (ListNode *d = ListFirst(row_query->dependents); d; d = ListNext(d))
        if (ListData(d) == q) {
            row_query->dependents = ListDelete(row_query->dependents, d, validate_memory(ctx));
            break;
        }
}

// Hidden dependents ----------------------------------------------------------

namespace {

struct HiddenSearch {
    ValidateContext *ctx;
    QueryInfo *q;
    QueryInfo *dependent;
    bool changed;
};

QuerySpec *subquery_of(ParseNode *node) {
    switch (node->node_type) {
    case NODE_EXISTS_PREDICATE: return node_cast<ExistsPredicate>(node)->query;
    case NODE_IN_PREDICATE: return node_cast<InPredicate>(node)->query;
    case NODE_QUANTIFIED_PREDICATE: return node_cast<QuantifiedPredicate>(node)->query;
    case NODE_EXPRESSION: {
        ParseNode *right = node_cast<Expression>(node)->right;
        return right && node_is<QuerySpec>(right) ? node_cast<QuerySpec>(right) : nullptr;
    }
    default: return nullptr;
    }
}

bool listed(const List *list, const void *item) {
    for (ListNode *c = ListFirst(list); c; c = ListNext(c))
        if (ListData(c) == item) return true;
    return false;
}

int extract_sub_func(ParseNode *node, void *argument) {
    auto *search = static_cast<HiddenSearch *>(argument);
    QuerySpec *spec = subquery_of(node);
    if (!spec || !spec->query_info) return 0;
    QueryInfo *s = spec->query_info;
    if (listed(s->dependents, search->dependent) && !listed(search->q->dependents, s) && s != search->q) {
        validate_append(search->ctx, search->q->dependents, s);
        search->changed = true;
    }
    if (spec->prolog && spec->prolog->where) inorder_traverse_expression(spec->prolog->where, extract_sub_func, search);
    return 0;
}

} // namespace

void find_hidden_references(QueryInfo *q, QuerySpec *spec, ValidateContext *ctx) {
    ParseNode *where = spec && spec->prolog ? spec->prolog->where : nullptr;
    if (!where) return;
    for (ListNode *d = ListFirst(q->dependents); d; d = ListNext(d)) {
        HiddenSearch search{ctx, q, static_cast<QueryInfo *>(ListData(d)), true};
        while (search.changed) {
            search.changed = false;
            inorder_traverse_expression(where, extract_sub_func, &search);
        }
    }
}
