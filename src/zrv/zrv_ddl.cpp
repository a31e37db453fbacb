// The Salesforce driver's definitions and transactions: the service has no
// DDL the driver could send, so every definition is refused without a
// request; a transaction only counts the changes Salesforce accepted,
// because each is committed when its call returns and a rollback can only
// say so. Called through the data access layer's DDL and transaction
// routing.
#include <cstdio>

#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"
#include "zrv/zrv_internal.h"

namespace {

constexpr int32_t kRollback = 1;

DalCode refuse(void *it, const char *operation) {
    auto *iterator = static_cast<ZrvIterator *>(it);
    if (iterator == nullptr) return DAL_ERROR;
    char text[96];
    std::snprintf(text, sizeof text, "Driver does not support DDL (%s)", operation);
    CBPostCondition(iterator->driver, iterator->statement, Condition::general_text, text, ZRV_ORIGIN, 0);
    return DAL_ERROR;
}

} // namespace

extern "C" {

DalCode ZRVCreateTable(void *it, TableInfo *, int32_t, void *, int32_t, void *, int32_t, void *) {
    return refuse(it, "CREATE TABLE");
}
DalCode ZRVDropTable(void *it, TableInfo *) { return refuse(it, "DROP TABLE"); }
DalCode ZRVCreateIndex(void *it, TableInfo *, void *, int32_t, int32_t, KeyColumn *) {
    return refuse(it, "CREATE INDEX");
}
DalCode ZRVDropIndex(void *it, TableInfo *, void *) { return refuse(it, "DROP INDEX"); }
DalCode ZRVDropColumn(void *it, TableInfo *, const char *, int32_t) { return refuse(it, "DROP COLUMN"); }
DalCode ZRVAddColumn(void *it, TableInfo *, int32_t, void *) { return refuse(it, "ADD COLUMN"); }

// The count is of one transaction's changes: a change made outside any
// (auto-commit's row changes through a cursor) is not reported by a later
// rollback.
// A transaction starts and ends under the connection's own lock: a
// statement freed on one thread may end it while another changes records.
DalCode ZRVStartTransaction(ConnHandle *, void *dh) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    ZrvHold hold(handle);
    if (handle) handle->changes_since_end = 0;
    return DAL_SUCCESS;
}

DalCode ZRVEndTransaction(ConnHandle *connection, void *dh, int32_t completion) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    if (handle == nullptr) return DAL_SUCCESS;
    ZrvHold hold(handle);
    const int32_t changes = handle->changes_since_end;
    handle->changes_since_end = 0;
    if (completion != kRollback || changes == 0) return DAL_SUCCESS;
    // A warning: the rollback itself succeeded, and its record says so.
    char count[16];
    std::snprintf(count, sizeof count, "%d", changes);
    CBPostCondition(handle, connection, Condition::changes_stay, count, ZRV_ORIGIN, 0);
    return DAL_SUCCESS_WITH_INFO;
}

} // extern "C"

void zrv_count_change(ZrvConnection *handle) {
    if (handle != nullptr) handle->changes_since_end += 1;
}
