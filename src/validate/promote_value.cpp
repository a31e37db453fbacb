// Run-time promotion: a value converted to the type of a described column or
// result, for the table scan's restriction values, INSERT and UPDATE values
// and CASE results. It goes through the connection's eval_cast slot, so the
// one CAST implementation serves it. Character and binary targets get no
// length: the value keeps its own and is never padded.
#include <sql.h>
#include <sqlext.h>

#include "qvsf/eval_context.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "qvsf/type_info.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {
bool keeps_own_length(int32_t sql_type) {
    switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return true;
    default: return false;
    }
}
} // namespace

Value *promote_value(Value *value, const TypeInfo *target, EvalContext *ctx) {
    if (!value) return nullptr;
    PrecisionScale precision{};
    precision.node_type = PrecisionScale::node_tag;
    precision.precision = target->precision;
    precision.scale = target->scale;
    DataType type{};
    type.node_type = DataType::node_tag;
    type.sql_type = target->concise_type;
    bool interval = type.sql_type >= SQL_INTERVAL_YEAR && type.sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND;
    if (interval) {
        type.length = target->leading_precision;
        type.seconds_precision = target->scale;
        type.seconds_written = 1;
        // INTERVAL SECOND carries both precisions in its precision node.
        precision.precision = target->leading_precision;
        precision.scale_written = 1;
    } else if (!keeps_own_length(type.sql_type)) {
        type.length = target->octet_length;
    }
    type.precision_scale = &precision;
    CastExpression cast{};
    cast.node_type = CastExpression::node_tag;
    cast.operand = reinterpret_cast<ParseNode *>(value);
    cast.target = &type;
    Value *out = ctx->stmt->dbc->callbacks.eval_cast(reinterpret_cast<ParseNode *>(&cast), ctx, value);
    if (!out) evaluate_error(ctx, Condition::memory);
    return out;
}
