// The target table of INSERT (found through the data access layer, never a
// view, with its columns) and the type check of a source query's item
// against the column it goes into.
#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "parser/parser.h"
#include "parser/validate_ddl.h"
#include "parser/validate_dml.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "validate/types.h"
#include "support/conditions.h"

ColumnInfo *lookup_change_target(const TableName *name, TableInfo *info, ValidateContext *ctx) {
    check_target_name_length(name, ctx);
    lookup_named_table(name, info, ctx);
    if (info->driver_index == 0) validate_iso_error(ctx, Condition::views_not_updatable);
    auto *columns = validate_array<ColumnInfo>(ctx, static_cast<size_t>(info->column_count));
    if (DALGetColumnInfo(ctx->stmt, ctx->stmt->dbc->dal, info->catalog, 1, info->schema, 1, info->table, 1,
                         info->column_count, columns, info) != DAL_SUCCESS)
        validate_unwind(ctx);
    return columns;
}

void check_type_for_column(int t, const ColumnInfo *column, ValidateContext *ctx) {
    if (t == TYPE_DYNAMIC_PARAMETER || t == PROMOTE_INCOMPATIBLE)
        validate_error(ctx, Condition::insert_value_unknown_type);
    if (t == TYPE_NULL_LITERAL) return;
    const int c = column->type.concise_type;
    const int from = type_base_viacast(t);
    if (from == type_base_viacast(c) || from == TYPE_CLASS_CHARACTER || can_cast_types(t, c)) return;
    validate_error(ctx, Condition::insert_value_type);
}
