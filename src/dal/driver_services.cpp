// The DriverServices function (helper_function) handed to every driver's
// Open: a driver names an operation by number and passes its record; the
// answer is written back into the record. Operations outside 1 to 13 do
// nothing. Called by the drivers (the Salesforce driver uses 1, 3, 4, 8, 12
// and 13).
#include <cstdio>

#include "dal/dal_internal.h"
#include "qvsf/value_record.h"
#include "support/conditions.h"
#include "support/long_buffer.h"
#include "validate/types.h"
#include "support/connstr.h"

namespace {

LongBuffer *long_of(const Value *value) { return value != nullptr ? value->long_buffer : nullptr; }

// Copies a connection-string value into a fixed field, cut to fit.
void copy_field(char *field, size_t size, const char *value) {
    std::snprintf(field, size, "%s", value != nullptr ? value : "");
}

// Where a driver's posting goes: while a transaction of the connection ends,
// its postings on the connection go where the caller of the end said
// (DalConnection::end_statement, or nowhere under end_quiet).
void *posting_target(void *handle) {
    auto *connection = static_cast<ConnHandle *>(handle);
    if (handle == nullptr || connection->node_type != NODE_DBC || connection->dal == nullptr) return handle;
    if (connection->dal->end_quiet) return nullptr;
    if (connection->dal->end_statement != nullptr) return connection->dal->end_statement;
    return handle;
}

} // namespace

int32_t long_buffer_length(LongBuffer *buffer) { return buffer != nullptr ? buffer->total_length : 0; }

void helper_function(int32_t operation, void *record) {
    switch (operation) {
    case DS_POST_ERROR: {
        auto *r = static_cast<DsPostError *>(record);
        if (void *target = posting_target(r->handle))
            PostDalError(target, r->origin, r->native, r->sqlstate, r->message);
        break;
    }
    case DS_POST_CONDITION: {
        auto *r = static_cast<DsPostCondition *>(record);
        if (r->condition >= Condition::count_) break;
        if (void *target = posting_target(r->handle))
            post_condition_on(target, r->condition, r->detail, {.origin = r->origin, .native = r->native});
        break;
    }
    case DS_ALLOCATE: {
        auto *r = static_cast<DsAllocate *>(record);
        r->block = r->size >= 0 ? qv_mem_alloc(r->memory, static_cast<size_t>(r->size)) : nullptr;
        break;
    }
    case DS_LONG_LENGTH: {
        auto *r = static_cast<DsLongLength *>(record);
        r->length = long_buffer_length(long_of(r->value));
        break;
    }
    case DS_LONG_READ: {
        auto *r = static_cast<DsLongRead *>(record);
        LongBuffer *buffer = long_of(r->value);
        SQLLEN length = 0;
        r->result = buffer != nullptr ? extract_from_long_buffer(buffer, r->buffer, r->buffer_length, &length, 0)
                                      : LongReadResult::failed;
        // The reader reports what remained before the piece: all of it was
        // delivered with the rest, a full text piece when more remains.
        if (r->result == LongReadResult::rest_delivered)
            r->delivered = static_cast<int32_t>(length);
        else if (r->result == LongReadResult::more_remains)
            r->delivered = r->buffer_length > 0 ? static_cast<int32_t>(r->buffer_length - 1) : 0;
        else
            r->delivered = 0;
        break;
    }
    case DS_COMPILE_LIKE: {
        auto *r = static_cast<DsCompileLike *>(record);
        r->result = static_compile_like != nullptr
                        ? static_compile_like(static_cast<ParseNode *>(r->like_node), r->memory, nullptr)
                        : StepResult::failed;
        break;
    }
    case DS_CHECK_CONDITION: {
        auto *r = static_cast<DsCheckCondition *>(record);
        r->result = static_check_expression != nullptr
                        ? static_check_expression(r->truth, static_cast<ParseNode *>(r->condition), r->memory, nullptr)
                        : StepResult::failed;
        break;
    }
    case DS_TYPE_INFO: {
        auto *r = static_cast<DsTypeInfo *>(record);
        r->result = get_extended_type_info(r->type, r->sql_type);
        break;
    }
    case DS_LONG_REWIND: {
        auto *r = static_cast<DsLongRewind *>(record);
        if (LongBuffer *buffer = long_of(r->value)) rewind_long_buffer(buffer);
        break;
    }
    case DS_METADATA_ID: {
        auto *r = static_cast<DsMetadataId *>(record);
        r->metadata_id = r->statement != nullptr ? static_cast<int32_t>(r->statement->metadata_id) : 0;
        break;
    }
    case DS_ROWS_FOR_CHANGE: {
        auto *r = static_cast<DsRowsForChange *>(record);
        r->for_change = r->statement != nullptr && r->statement->concurrency != SQL_CONCUR_READ_ONLY ? 1 : 0;
        break;
    }
    case DS_USER_PASSWORD: {
        auto *r = static_cast<DsUserPassword *>(record);
        const AttrList *keys = r->connection != nullptr ? &r->connection->attributes : nullptr;
        copy_field(r->uid, sizeof r->uid, keys != nullptr ? get_attribute_value(keys, "UID") : nullptr);
        copy_field(r->pwd, sizeof r->pwd, keys != nullptr ? get_attribute_value(keys, "PWD") : nullptr);
        break;
    }
    case DS_EVALUATE: {
        auto *r = static_cast<DsEvaluate *>(record);
        r->result = static_eval_expression != nullptr
                        ? static_eval_expression(static_cast<ParseNode *>(r->expression), r->memory,
                                                 static_cast<StmtHandle *>(r->argument))
                        : nullptr;
        break;
    }
    default: break;
    }
}
