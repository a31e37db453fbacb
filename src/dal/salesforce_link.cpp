// The slot table of the Salesforce link (index 2) in the shipped library.
// The Salesforce driver's own operations are not built yet, so its Open
// refuses with a clear diagnostic: the shipped library never pretends to
// reach Salesforce. The optional SetTimeout slot holds the driver's own, so
// a statement's deadline reaches the driver's reads; the other operations
// join this table as the driver gains them. Called by link_driver through
// the default filler.
#include "dal/dal_internal.h"
#include "zrv/zrv.h"

namespace {

int32_t unavailable_open(ConnHandle *connection, void **driver_handle, DriverServices,
                         const char *) {
    *driver_handle = nullptr;
    PostDalError(connection, "Lanthorn", 0, "HYC00",
                 "Optional feature not implemented: this build has no Salesforce driver");
    return DAL_ERROR;
}

}  // namespace

void fill_salesforce_link(DriverLink *link) {
    link->Open = unavailable_open;
    link->SetTimeout = ZRVSetTimeout;
}
