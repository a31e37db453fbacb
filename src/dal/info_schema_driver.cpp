// The INFO_SCHEMA driver (link 1, "$$$INFO_SCHEMA$$$"): the engine's
// catalogue views. Until the views are built it owns no table, so its
// lookups answer 4 and the search goes on to the VIEWS link. This file holds
// the driver's connection life, lookups and transactions; its slots are
// filled by fill_info_schema_link for link_info_schema.
#include <cstdlib>

#include "dal/dal_internal.h"

namespace {

struct InfoHandle {
    ConnHandle *connection;
    DriverServices services;
};

int32_t INFOOpen(ConnHandle *connection, void **driver_handle, DriverServices services,
                 const char *) {
    auto *handle = static_cast<InfoHandle *>(std::calloc(1, sizeof(InfoHandle)));
    if (handle == nullptr)
        return DAL_ERROR;
    handle->connection = connection;
    handle->services = services;
    *driver_handle = handle;
    return DAL_SUCCESS;
}

int32_t INFOClose(void *dh) {
    std::free(dh);
    return DAL_SUCCESS;
}

int32_t INFOConnect(void *, AttrList *, void *, char *out, int32_t) {
    if (out != nullptr)
        out[0] = '\0';
    return DAL_SUCCESS;
}

int32_t INFODisconnect(void *) { return DAL_SUCCESS; }

int32_t INFOGetTableInfo(StmtHandle *, void *, const char *, int32_t, const char *, int32_t,
                         const char *, int32_t, TableInfo *) {
    return DAL_NOT_FOUND;
}

int32_t INFOGetColumnInfo(StmtHandle *, void *, const char *, int32_t, const char *, int32_t,
                          const char *, int32_t, int32_t, ColumnInfo *) {
    return DAL_NOT_FOUND;
}

int32_t INFOStartTransaction(ConnHandle *, void *) { return DAL_SUCCESS; }
int32_t INFOEndTransaction(ConnHandle *, void *, int32_t) { return DAL_SUCCESS; }

}  // namespace

void fill_info_schema_link(DriverLink *link) {
    link->Open = INFOOpen;
    link->Close = INFOClose;
    link->Connect = INFOConnect;
    link->Disconnect = INFODisconnect;
    link->GetTableInfo = INFOGetTableInfo;
    link->GetColumnInfo = INFOGetColumnInfo;
    link->StartTransaction = INFOStartTransaction;
    link->EndTransaction = INFOEndTransaction;
}
