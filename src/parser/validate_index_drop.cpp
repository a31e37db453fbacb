// Validation of CREATE [UNIQUE] INDEX, DROP INDEX and DROP TABLE: the table
// must exist (in any driver: the executor and the driver decide what can
// be done to it), an index name is held like a table name, and indexed
// columns are matched against the table's columns without regard to case.
#include <cstdio>

#include "dal/dal.h"
#include "parser/validate_ddl.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

void copy_part(char (&field)[DAL_RECORD_NAME_SIZE], const char *text) {
    std::snprintf(field, sizeof field, "%s", text ? text : "");
}

// The index name's catalog, schema and name parts; its link part is not kept.
void validate_index_name(const TableName *name, TableInfo *index, ValidateContext *ctx) {
    check_names(name, ctx);
    copy_part(index->catalog, extract_catalog(name));
    copy_part(index->schema, extract_schema(name));
    copy_part(index->table, extract_name(name));
}

void validate_index_column(const IndexColumnDef *written, CreateIndexInfo *info, ValidateContext *ctx) {
    auto *column = validate_new<IndexColumnInfo>(ctx);
    const char *name = name_text(written->column);
    for (int i = 0; i < info->table.column_count && !column->column; ++i)
        if (name && string_compare(info->columns[i].column, name) == 0) column->column = &info->columns[i];
    if (!column->column) validate_error(ctx, Condition::column_not_found);
    column->ordering = written->ordering == ORDER_DESC ? ORDER_DESC : ORDER_ASC;
    validate_append(ctx, info->index_columns, column);
}

} // namespace

void validate_create_index(ParseNode *node, ValidateContext *ctx) {
    auto *create = node_cast<CreateIndex>(node);
    auto *info = validate_new<CreateIndexInfo>(ctx);
    ctx->head = info;
    lookup_named_table(create->table, &info->table, ctx);
    validate_index_name(create->index, &info->index, ctx);
    info->unique = create->unique;
    // The columns as the table's own driver names them.
    TableInfo &t = info->table;
    info->columns = validate_array<ColumnInfo>(ctx, static_cast<size_t>(t.column_count));
    const DalCode rc = DALGetColumnInfo(ctx->stmt, ctx->stmt->dbc->dal, t.catalog, 1, t.schema, 1, t.table, 1,
                                        t.column_count, info->columns, &t);
    if (rc == DAL_ERROR) validate_unwind(ctx);
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO)
        validate_iso_error(ctx, Condition::table_not_found, create_name(create->table).c_str());
    for (ListNode *c = create->columns ? ListFirst(create->columns->items) : nullptr; c; c = ListNext(c))
        validate_index_column(node_cast<IndexColumnDef>(static_cast<ParseNode *>(ListData(c))), info, ctx);
    info->key_number = create->key_number;
}

void validate_drop_index(ParseNode *node, ValidateContext *ctx) {
    auto *drop = node_cast<DropIndex>(node);
    auto *info = validate_new<DropIndexInfo>(ctx);
    ctx->head = info;
    validate_index_name(drop->index, &info->index, ctx);
    // The grammar always names the table; the check stays for a tree made
    // another way.
    if (!drop->table) validate_iso_error(ctx, Condition::general, "Tablename must be specified to drop a index");
    lookup_named_table(drop->table, &info->table, ctx);
}

void validate_drop_table(ParseNode *node, ValidateContext *ctx) {
    auto *drop = node_cast<DropTable>(node);
    auto *info = validate_new<DropTableInfo>(ctx);
    ctx->head = info;
    lookup_named_table(drop->table, &info->table, ctx);
    info->behaviour = drop->behaviour;
}
