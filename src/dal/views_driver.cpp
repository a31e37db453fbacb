// The VIEWS driver (link 0, "$$$VIEWS$$$"): the type catalogue and stored
// views, which it looks for in the schema store (src/schema). The store
// keeps no views, so every view lookup answers DAL_NOT_FOUND.
// This file holds the driver's connection life, lookups and transactions;
// views_catalog.cpp its iterator, type catalogue, listings and refusals.
// Its slots are filled by fill_views_link for link_views.
#include "dal/views_internal.h"
#include "schema/schema.h"
#include "support/conditions.h"
#include "support/memory.h"

namespace {

DalCode VIEWOpen(ConnHandle *connection, void **driver_handle, DriverServices services, const char *) {
    auto *handle = static_cast<ViewsHandle *>(qv_mem_block_calloc(1, sizeof(ViewsHandle)));
    if (handle == nullptr) {
        post_condition(connection->diag, Condition::memory);
        return DAL_ERROR;
    }
    handle->connection = connection;
    handle->services = services;
    *driver_handle = handle;
    return DAL_SUCCESS;
}

DalCode VIEWClose(void *dh) {
    qv_mem_block_free(dh);
    return DAL_SUCCESS;
}

DalCode VIEWConnect(void *dh, AttrList *, void *, char *out, int32_t) {
    auto *handle = static_cast<ViewsHandle *>(dh);
    if (out != nullptr) out[0] = '\0';
    EnvHandle *env = handle->connection->env;
    // Each handle keeps its own connection's version (3.80 counts as 3), so
    // connections of both versions list their own types side by side.
    handle->odbc_version = env != nullptr && env->odbc_version >= 3 ? 3 : 2;
    return DAL_SUCCESS;
}

DalCode VIEWDisconnect(void *) { return DAL_SUCCESS; }

// A view is described from the store; a store without views has none.
DalCode VIEWGetTableInfo(StmtHandle *, void *dh, const char *, int32_t, const char *, int32_t, const char *, int32_t,
                         TableInfo *) {
    (void)views_stored(static_cast<ViewsHandle *>(dh)->connection);
    return DAL_NOT_FOUND;
}

DalCode VIEWGetColumnInfo(StmtHandle *, void *dh, const char *, int32_t, const char *, int32_t, const char *, int32_t,
                          int32_t, ColumnInfo *) {
    (void)views_stored(static_cast<ViewsHandle *>(dh)->connection);
    return DAL_NOT_FOUND;
}

DalCode VIEWStartTransaction(ConnHandle *, void *) { return DAL_SUCCESS; }
DalCode VIEWEndTransaction(ConnHandle *, void *, int32_t) { return DAL_SUCCESS; }

} // namespace

bool views_stored(const ConnHandle *connection) {
    void *views = nullptr;
    if (reg_open_key(connection->schema_key, "views", &views) != 0) return false;
    reg_close_key(views);
    return true;
}

void fill_views_link(DriverLink *link) {
    link->Open = VIEWOpen;
    link->Close = VIEWClose;
    link->Connect = VIEWConnect;
    link->Disconnect = VIEWDisconnect;
    link->GetTableInfo = VIEWGetTableInfo;
    link->GetColumnInfo = VIEWGetColumnInfo;
    link->StartTransaction = VIEWStartTransaction;
    link->EndTransaction = VIEWEndTransaction;
    fill_views_catalog(link);
}
