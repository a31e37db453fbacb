// Validation of UPDATE ... WHERE CURRENT OF: the named cursor must stand on
// a row of a SELECT ... FOR UPDATE over the table, and each SET column must
// be one the cursor may update. The node keeps names and copies, never a
// pointer into the cursor's statement, which may be freed or prepared again
// before this one runs: the executor finds the cursor again each time.
// Also the checks every stored value (SET, VALUES) goes through.
#include <cstring>

#include "evaluate/evaluate.h"
#include "parser/expression_walker.h"
#include "parser/validate_dml.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "support/cursor_names.h"
#include "support/value_ops.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

// What no stored value may hold: nothing would evaluate it.
int refused_step(ParseNode *node, void *argument) {
    auto *ctx = static_cast<ValidateContext *>(argument);
    if (node_is<SetFunction>(node)) validate_error(ctx, Condition::set_function_in_values);
    bool sub_query = node_is<ExistsPredicate>(node) || node_is<QuantifiedPredicate>(node);
    if (auto *in = node_as<InPredicate>(node); in && in->query) sub_query = true;
    if (auto *e = node_as<Expression>(node);
        e && ((e->right && node_is<QuerySpec>(e->right)) || (e->left && node_is<QuerySpec>(e->left))))
        sub_query = true;
    if (sub_query) validate_error(ctx, Condition::sub_query_in_values);
    return 0;
}

// Markers only: a column reference stays unresolved and so has no type.
int marker_step(ParseNode *node, void *argument) {
    auto *walk = static_cast<std::pair<ValidateContext *, PosUpdateInfo *> *>(argument);
    if (node_is<Parameter>(node)) validate_append(walk->first, walk->second->parameters, node);
    return 0;
}

[[noreturn]] void refuse(ValidateContext *ctx, const CursorCheck &check) { validate_error(ctx, *check); }

} // namespace

void validate_set_value(SetColumnIdentifier *item, InsertValue *value, List *&parameters,
                        int (*step)(ParseNode *node, void *walk), void *walk, QueryInfo *row_query,
                        ValidateContext *ctx) {
    if (item->set_default) {
        value->is_default = 1;
    } else if (item->query) {
        validate_row_value_query(ctx, item->query, row_query);
        QueryInfo *sub = item->query->query_info;
        if (sub->select_count != 1) validate_error(ctx, Condition::sub_query_degree);
        // The sub-query's item is its own: a set function or sub-query in it
        // is evaluated by the sub-query, so only its type is checked here.
        check_type_for_column(sub->items[0]->sql_type, value->column, ctx);
        value->sub_query = sub;
        for (ListNode *p = ListFirst(sub->parameters); p; p = ListNext(p))
            validate_append(ctx, parameters, ListData(p));
    } else if (!item->set_null) {
        value->value = item->value;
        inorder_traverse_expression(item->value, step, walk);
        check_stored_value(item->value, value->column, ctx);
    }
}

void check_stored_value(ParseNode *value, ColumnInfo *column, ValidateContext *ctx) {
    inorder_traverse_expression(value, refused_step, ctx);
    const int t = extract_type_from_node(value, ctx);
    if (t == TYPE_DYNAMIC_PARAMETER && node_is<Parameter>(value)) {
        auto *marker = node_cast<Parameter>(value);
        marker->type_source = nullptr;
        marker->target_column = column;
        return;
    }
    if (t == TYPE_DYNAMIC_PARAMETER || t == PROMOTE_INCOMPATIBLE)
        validate_error(ctx, Condition::insert_value_unknown_type);
    const int target = column->type.concise_type;
    if (type_base(t) == type_base(target) || type_base(t) == TYPE_CLASS_CHARACTER || can_cast_types(t, target)) return;
    validate_error(ctx, Condition::insert_value_type);
}

CursorCheck find_cursor_target(const StmtHandle *stmt, const char *cursor_name, const TableName *table,
                               CursorTarget *out) {
    *out = CursorTarget{nullptr, nullptr, -1};
    StmtHandle *cursor = cursor_name ? get_stmt_by_cursor(stmt, cursor_name) : nullptr;
    QueryInfo *q = cursor ? cursor->exec_record.query() : nullptr;
    if (!q || (cursor->state != STMT_FETCHED && cursor->state != STMT_EXTENDED_FETCHED))
        return Condition::invalid_cursor_name;
    if (!q->for_update || !q->keyset) return Condition::cursor_not_updatable;
    for (int i = 0; i < q->table_count; ++i) {
        const TableReference *r = q->tables[i]->reference;
        if (!r || !r->table || !q->tables[i]->columns) continue;
        if (compare_names(reinterpret_cast<const ParseNode *>(r->table), reinterpret_cast<const ParseNode *>(table)) !=
            0)
            continue;
        *out = CursorTarget{cursor, q, i};
        return std::nullopt;
    }
    return Condition::table_not_in_cursor;
}

CursorCheck find_cursor_column(const CursorTarget &target, const char *name, int32_t *index) {
    const TableRefInfo *e = target.query->tables[target.table_index];
    for (int c = 0; c < e->table.column_count; ++c) {
        if (string_compare(e->columns[c].column, name) != 0) continue;
        if (!e->updatable || !e->updatable[c]) return Condition::column_not_updatable;
        *index = c;
        return std::nullopt;
    }
    return Condition::column_not_found;
}

void validate_update_pos(ParseNode *node, ValidateContext *ctx) {
    auto *update = node_cast<UpdatePositioned>(node);
    CursorTarget target;
    const char *cursor_name = name_text(update->cursor);
    if (CursorCheck check = find_cursor_target(ctx->stmt, cursor_name, update->table, &target); check)
        refuse(ctx, check);
    auto *info = validate_new<PosUpdateInfo>(ctx);
    ctx->head = info;
    ctx->in_select_list = ctx->in_having = ctx->set_function_seen = 0;
    info->cursor_name = cursor_name;
    info->table = update->table;
    info->table_index = target.table_index;
    const TableRefInfo *entry = target.query->tables[target.table_index];
    for (ListNode *c = ListFirst(update->set->items); c; c = ListNext(c)) {
        auto *item = node_cast<SetColumnIdentifier>(ListData(c));
        auto *value = validate_new<InsertValue>(ctx);
        if (CursorCheck check = find_cursor_column(target, item->column->text, &value->column_index); check)
            refuse(ctx, check);
        // A copy: the cursor's column records go with its statement.
        value->column = validate_array<ColumnInfo>(ctx, 1);
        std::memcpy(value->column, &entry->columns[value->column_index], sizeof(ColumnInfo));
        std::pair<ValidateContext *, PosUpdateInfo *> walk{ctx, info};
        validate_set_value(item, value, info->parameters, marker_step, &walk, nullptr, ctx);
        validate_append(ctx, info->values, value);
    }
}
