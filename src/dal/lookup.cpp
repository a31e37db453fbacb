// Finding a table's driver and describing its columns: DALGetTableInfo asks
// the links from the last to the first (so the Salesforce driver before
// INFO_SCHEMA before VIEWS) and records the owner; DALGetColumnInfo goes to
// that owner, and so does DALTablePKInfo. Called by the validator.
#include <strings.h>

#include <cstdio>

#include "dal/dal.h"
#include "dal/dal_internal.h"

DalCode DALGetTableInfo(StmtHandle *statement, DalConnection *dal, const char *link_name, int32_t reserved,
                        const char *catalog, int32_t catalog_delimited, const char *schema, int32_t schema_delimited,
                        const char *table, int32_t table_delimited, TableInfo *info) {
    bool named = link_name != nullptr && link_name[0] != '\0';
    for (int32_t i = dal->links != nullptr ? dal->link_count - 1 : -1; i >= 0; i--) {
        DriverLink *link = dal->links[i];
        if (link == nullptr || link->GetTableInfo == nullptr) continue;
        if (named && strcasecmp(link->link_name, link_name) != 0) continue; // counts as "not this driver's table"
        DalCode rc = link->GetTableInfo(statement, link->driver_handle, catalog, catalog_delimited, schema,
                                        schema_delimited, table, table_delimited, info);
        if (rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) {
            info->driver_index = i;
            info->pass_through = link->Prepare != nullptr && !link->pass_through_disabled;
            std::snprintf(info->link_name, sizeof info->link_name, "%s", link->link_name);
            return rc;
        }
        if (rc != DAL_NOT_FOUND) return rc; // DAL_NO_DATA or DAL_ERROR stops the search at once
    }
    return DAL_NOT_FOUND;
}

DalCode DALGetColumnInfo(StmtHandle *statement, DalConnection *dal, const char *catalog, int32_t catalog_delimited,
                         const char *schema, int32_t schema_delimited, const char *table, int32_t table_delimited,
                         int32_t count, ColumnInfo *columns, TableInfo *info) {
    int32_t index = info->driver_index;
    if (dal->links == nullptr || index < 0 || index >= dal->link_count) return DAL_NOT_FOUND;
    DriverLink *link = dal->links[index];
    if (link == nullptr || link->GetColumnInfo == nullptr) return DAL_NOT_FOUND;
    DalCode rc = link->GetColumnInfo(statement, link->driver_handle, catalog, catalog_delimited, schema,
                                     schema_delimited, table, table_delimited, count, columns);
    if (rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) {
        for (int32_t c = 0; c < count; c++) {
            columns[c].driver_index = index;
            columns[c].used = 0;
        }
    }
    return rc;
}

DalCode DALTablePKInfo(StmtHandle *statement, DalConnection *dal, const char *catalog, int32_t catalog_delimited,
                       const char *schema, int32_t schema_delimited, const char *table, int32_t table_delimited,
                       int32_t key_count, KeyColumn *keys, TableInfo *info, ColumnInfo *columns) {
    int32_t index = info->driver_index;
    if (dal->links == nullptr || index < 0 || index >= dal->link_count) return DAL_NOT_FOUND;
    DriverLink *link = dal->links[index];
    if (link == nullptr || link->TablePKInfo == nullptr) return DAL_NO_DATA;
    return link->TablePKInfo(statement, link->driver_handle, catalog, catalog_delimited, schema, schema_delimited,
                             table, table_delimited, key_count, keys, info, columns);
}
