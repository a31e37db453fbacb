// The INFO_SCHEMA driver (link 1, "$$$INFO_SCHEMA$$$"): the engine's
// catalogue as thirteen read-only views of the schema INFO_SCHEMA, whose
// rows are made at query time from the catalog functions. This file holds
// the driver's connection life, lookups and transactions;
// info_schema_views.cpp the views, info_schema_rows.cpp the iterator. Its
// slots are filled by fill_info_schema_link for link_info_schema.
#include <cstdio>
#include <cstring>

#include "dal/info_schema_internal.h"
#include "support/conditions.h"
#include "support/memory.h"
#include "validate/types.h"

namespace {

DalCode INFOOpen(ConnHandle *connection, void **driver_handle, DriverServices services, const char *) {
    auto *handle = static_cast<InfoHandle *>(qv_mem_block_calloc(1, sizeof(InfoHandle)));
    if (handle == nullptr) {
        post_condition(connection->diag, Condition::memory);
        return DAL_ERROR;
    }
    handle->connection = connection;
    handle->services = services;
    *driver_handle = handle;
    return DAL_SUCCESS;
}

DalCode INFOClose(void *dh) {
    qv_mem_block_free(dh);
    return DAL_SUCCESS;
}

DalCode INFOConnect(void *, AttrList *, void *, char *out, int32_t) {
    if (out != nullptr) out[0] = '\0';
    return DAL_SUCCESS;
}

DalCode INFODisconnect(void *) { return DAL_SUCCESS; }

void copy_name(char (&to)[DAL_RECORD_NAME_SIZE], const char *from) { std::snprintf(to, sizeof to, "%s", from); }

DalCode INFOGetTableInfo(StmtHandle *, void *, const char *, int32_t, const char *schema, int32_t, const char *table,
                         int32_t, TableInfo *info) {
    const InfoView *view = find_info_view(schema, table);
    if (view == nullptr) return DAL_NOT_FOUND;
    copy_name(info->catalog, "");
    copy_name(info->schema, "INFO_SCHEMA");
    copy_name(info->table, view->name);
    info->column_count = view->column_count;
    info->key_count = 0;
    info->row_version_size = 0;
    return DAL_SUCCESS;
}

// Each column's type is the built-in description of its SQL type, with the
// view's length for text.
void describe(ColumnInfo &c, const InfoView &view, int32_t index) {
    const InfoColumn &col = view.columns[index];
    std::memset(&c, 0, sizeof c);
    copy_name(c.catalog, "");
    copy_name(c.schema, "INFO_SCHEMA");
    copy_name(c.table, view.name);
    copy_name(c.column, col.name);
    get_extended_type_info(&c.type, col.sql_type);
    if (col.size > 0) c.type.column_size = c.type.precision = c.type.octet_length = c.type.display_size = col.size;
    c.type.nullable = col.nullable ? 1 : 0;
    c.column_number = index + 1;
}

// Answers DAL_SUCCESS once the descriptions are copied: every caller reads
// DAL_NOT_FOUND as a table this driver does not own.
DalCode INFOGetColumnInfo(StmtHandle *, void *, const char *, int32_t, const char *schema, int32_t, const char *table,
                          int32_t, int32_t count, ColumnInfo *columns) {
    const InfoView *view = find_info_view(schema, table);
    if (view == nullptr) return DAL_NOT_FOUND;
    int32_t n = count < view->column_count ? count : view->column_count;
    for (int32_t i = 0; i < n; ++i) describe(columns[i], *view, i);
    return DAL_SUCCESS;
}

DalCode INFOStartTransaction(ConnHandle *, void *) { return DAL_SUCCESS; }
DalCode INFOEndTransaction(ConnHandle *, void *, int32_t) { return DAL_SUCCESS; }

} // namespace

void fill_info_schema_link(DriverLink *link) {
    link->Open = INFOOpen;
    link->Close = INFOClose;
    link->Connect = INFOConnect;
    link->Disconnect = INFODisconnect;
    link->GetTableInfo = INFOGetTableInfo;
    link->GetColumnInfo = INFOGetColumnInfo;
    link->StartTransaction = INFOStartTransaction;
    link->EndTransaction = INFOEndTransaction;
    fill_info_schema_rows(link);
}
