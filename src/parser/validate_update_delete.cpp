// Validation of the searched DELETE and UPDATE: the target table is looked
// up, its WHERE condition becomes the keyset query SELECT ALL * FROM table
// WHERE condition (validated as any query, which asks the driver for the
// key), and the UPDATE's SET items are matched to the table's columns and
// typed against them. A table without a usable key is refused. The keyset
// query reads only what the change needs: the key, the columns its WHERE
// reads, and for an UPDATE each SET column and every column a SET value
// reads; a change of many records would otherwise read every field of each,
// long text fields too.
#include <string>

#include "parser/expression_walker.h"
#include "parser/validate_ddl.h"
#include "parser/validate_dml.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "support/conditions.h"
#include "validate/types.h"

namespace {

// The keyset query over the statement's own table name, validated as a
// query of its own: its markers, conditions and key description.
QueryInfo *keyset_query(TableName *table, ParseNode *where, ValidateContext *ctx) {
    auto *prolog = validate_new<SelectProlog>(ctx);
    prolog->quantifier = QUANTIFIER_ALL;
    prolog->where = where;
    auto *reference = validate_new<TableReference>(ctx);
    reference->table = table;
    prolog->from = validate_new<ParseList>(ctx);
    validate_append(ctx, prolog->from->items, reference);
    auto *spec = validate_new<QuerySpec>(ctx);
    spec->prolog = prolog;
    // Its select list (every column) marks nothing used: the key and what
    // the change reads are marked below.
    validate_sub_query_optional_check(ctx, spec, 0, 0);
    return spec->query_info;
}

void mark_keyset_column(QueryInfo *keyset, int32_t c) {
    TableRefInfo *t = keyset->table_count > 0 ? keyset->tables[0] : nullptr;
    if (t && t->columns && c >= 0 && c < t->table.column_count) t->columns[c].used = 1;
}

// The key the changes are sent by: the rowset reads it from the keyset row.
void mark_keys(QueryInfo *keyset) {
    const TableRefInfo *t = keyset->table_count > 0 ? keyset->tables[0] : nullptr;
    if (!t || !t->key_columns) return;
    for (int32_t k = 0; k < t->table.key_count; ++k)
        mark_keyset_column(keyset,
                           t->key_columns[k] == KEY_ROW_IDENTIFIER ? t->row_identifier_column : t->key_columns[k]);
}

// A SET value's reference to the table's column (as set_value_step resolved
// it). A sub-query item's references to the row are marked as every outer
// reference is, when the sub-query is validated.
int mark_value_step(ParseNode *node, void *argument) {
    auto *ref = node_as<ColumnName>(node);
    if (ref && ref->column_info && !ref->query && ref->table_index == 0)
        mark_keyset_column(static_cast<QueryInfo *>(argument), ref->column_index);
    return 0;
}

// A SET target is read so that a row whose value would not change is not
// sent. A long value counts as changed whatever it holds, so reading one
// (up to 32,000 characters a record) would only tell NULL over NULL, which
// is sent instead.
void mark_set_item(InsertValue *item, QueryInfo *keyset) {
    if (!item->column || !is_long_type(item->column->type.concise_type)) mark_keyset_column(keyset, item->column_index);
    if (item->value) inorder_traverse_expression(item->value, mark_value_step, keyset);
}

void check_keys(const TableInfo &table, const QueryInfo *query, ValidateContext *ctx) {
    if (table.key_count < 1) validate_error(ctx, Condition::keyless_table);
    if (!query->keyset) validate_error(ctx, Condition::keyset_query);
}

void lookup_target(TableName *name, TableInfo *table, ValidateContext *ctx) {
    check_target_name_length(name, ctx);
    lookup_named_table(name, table, ctx);
    if (table->driver_index == 0) validate_iso_error(ctx, Condition::views_not_updatable);
}

struct SetWalk {
    ValidateContext *ctx;
    UpdateInfo *info;
};

// A marker joins the statement's markers; a column reference names a
// column of the target table by its column part alone.
int set_value_step(ParseNode *node, void *argument) {
    auto *walk = static_cast<SetWalk *>(argument);
    if (node_is<Parameter>(node)) {
        validate_append(walk->ctx, walk->info->parameters, node);
        return 0;
    }
    auto *ref = node_as<ColumnName>(node);
    if (!ref || ref->column_info || !ref->column) return 0;
    const int exact = ref->column->quoted;
    for (int c = 0; c < walk->info->table.column_count; ++c) {
        if (column_strcmp(walk->info->columns[c].column, ref->column->text, exact) != 0) continue;
        ref->column_info = &walk->info->columns[c];
        ref->column_index = c;
        ref->table_index = 0;
        return 0;
    }
    validate_error(walk->ctx, Condition::column_not_in_table, ref->column->text);
}

// One SET item of the searched UPDATE.
InsertValue *set_item(SetColumnIdentifier *item, UpdateInfo *info, ValidateContext *ctx) {
    auto *value = validate_new<InsertValue>(ctx);
    const Name *name = item->column;
    value->column_index = -1;
    for (int c = 0; c < info->table.column_count && value->column_index < 0; ++c)
        if (column_strcmp(info->columns[c].column, name->text, name->quoted) == 0) value->column_index = c;
    if (value->column_index < 0) validate_error(ctx, Condition::column_not_found);
    value->column = &info->columns[value->column_index];
    SetWalk walk{ctx, info};
    validate_set_value(item, value, info->parameters, set_value_step, &walk, info->keyset_query, ctx);
    return value;
}

} // namespace

void check_target_name_length(const TableName *name, ValidateContext *ctx) {
    for (const Name *part : {name->link, name->catalog, name->schema, name->table}) {
        if (!part || !part->text) continue;
        size_t characters = 0;
        for (const char *p = part->text; *p; ++p)
            if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++characters;
        if (characters > 127) validate_iso_error(ctx, Condition::table_not_found, create_name(name).c_str());
    }
}

void validate_delete(ParseNode *node, ValidateContext *ctx) {
    auto *del = node_cast<DeleteSearched>(node);
    auto *info = validate_new<DeleteInfo>(ctx);
    ctx->head = info;
    ctx->in_select_list = ctx->in_having = ctx->set_function_seen = 0;
    lookup_target(del->table, &info->table, ctx);
    info->keyset_query = keyset_query(del->table, del->where, ctx);
    info->parameters = info->keyset_query->parameters;
    check_keys(info->table, info->keyset_query, ctx);
    mark_keys(info->keyset_query);
}

void validate_update(ParseNode *node, ValidateContext *ctx) {
    auto *update = node_cast<UpdateSearched>(node);
    auto *info = validate_new<UpdateInfo>(ctx);
    ctx->head = info;
    ctx->in_select_list = ctx->in_having = ctx->set_function_seen = 0;
    lookup_target(update->table, &info->table, ctx);
    info->columns = describe_named_columns(update->table, &info->table, ctx);
    info->keyset_query = keyset_query(update->table, update->where, ctx);
    for (ListNode *c = ListFirst(info->keyset_query->parameters); c; c = ListNext(c))
        validate_append(ctx, info->parameters, ListData(c));
    for (ListNode *c = ListFirst(update->set->items); c; c = ListNext(c)) {
        InsertValue *item = set_item(node_cast<SetColumnIdentifier>(ListData(c)), info, ctx);
        mark_set_item(item, info->keyset_query);
        validate_append(ctx, info->values, item);
    }
    check_keys(info->table, info->keyset_query, ctx);
    mark_keys(info->keyset_query);
}
