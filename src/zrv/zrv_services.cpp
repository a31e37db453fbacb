// The Salesforce driver's way to the engine: thin wrappers that fill the
// data access layer's DriverServices records (post a condition, read a long
// value) and hand them over. The transport's post_sf_error and the driver's
// zrv_post end here.
#include "zrv/zrv_internal.h"

int CBPostCondition(ZrvConnection *handle, void *target, Condition condition, const char *detail, const char *origin,
                    int32_t native) {
    if (!handle || !handle->services) return 0;
    DsPostCondition record{target, condition, detail, origin, native};
    ++handle->posted;
    handle->services(DS_POST_CONDITION, &record);
    return 0;
}

void *zrv_report_target(const ZrvConnection *handle) {
    return handle->report_on ? handle->report_on : static_cast<void *>(handle->connection);
}

bool CBRowsForChange(ZrvConnection *handle, StmtHandle *statement) {
    if (!handle || !handle->services || !statement) return false;
    DsRowsForChange record{statement, 0};
    handle->services(DS_ROWS_FOR_CHANGE, &record);
    return record.for_change != 0;
}

int CBGetBufferLength(ZrvConnection *handle, Value *value) {
    if (!handle || !handle->services) return 0;
    DsLongLength record{value, 0};
    handle->services(DS_LONG_LENGTH, &record);
    return record.length;
}

int CBResetBuffer(ZrvConnection *handle, Value *value) {
    if (!handle || !handle->services) return 0;
    DsLongRewind record{value};
    handle->services(DS_LONG_REWIND, &record);
    return 0;
}

LongReadResult CBGetBuffer(ZrvConnection *handle, Value *value, void *buffer, int32_t buffer_length, int32_t *length) {
    if (!handle || !handle->services) return LongReadResult::rest_delivered;
    DsLongRead record{value, buffer, buffer_length, 0, LongReadResult::rest_delivered};
    handle->services(DS_LONG_READ, &record);
    if (length) *length = record.delivered;
    return record.result;
}
