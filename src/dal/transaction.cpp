// Data-access transactions over every link. The layer keeps its own view in
// in_transaction: set at the first start, cleared at the next end, whatever
// the drivers answered. Called by the connection state machine, SQLEndTran
// and the executor.
#include "dal/dal.h"

DalCode DALStartTransaction(ConnHandle *connection, DalConnection *dal) {
    if (dal->in_transaction) return DAL_SUCCESS;
    DalCode result = DAL_SUCCESS;
    for (int32_t i = 0; dal->links != nullptr && i < dal->link_count; i++) {
        DriverLink *link = dal->links[i];
        if (link == nullptr || link->StartTransaction == nullptr) continue;
        DalCode rc = link->StartTransaction(connection, link->driver_handle);
        if (rc == DAL_ERROR) {
            result = DAL_ERROR; // later links are not started
            break;
        }
        if (rc == DAL_SUCCESS_WITH_INFO) result = DAL_SUCCESS_WITH_INFO;
    }
    dal->in_transaction = 1;
    return result;
}

DalCode DALEndTransaction(ConnHandle *connection, DalConnection *dal, int32_t completion) {
    if (!dal->in_transaction) return DAL_SUCCESS;
    DalCode result = DAL_SUCCESS;
    for (int32_t i = 0; dal->links != nullptr && i < dal->link_count; i++) {
        DriverLink *link = dal->links[i];
        if (link == nullptr || link->EndTransaction == nullptr) continue;
        DalCode rc = link->EndTransaction(connection, link->driver_handle, completion);
        if (rc == DAL_ERROR) {
            result = DAL_ERROR;
            break;
        }
        if (rc == DAL_SUCCESS_WITH_INFO) result = DAL_SUCCESS_WITH_INFO;
    }
    dal->in_transaction = 0;
    return result;
}
