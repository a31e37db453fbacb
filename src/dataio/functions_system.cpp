// The system functions: USER (the connection's UID), DATABASE (its current
// catalog) and IFNULL, whose arguments arrive unevaluated so that the second
// is evaluated only when the first is NULL.
#include <cstring>

#include "dataio/function_impls.h"
#include "qvsf/handles.h"
#include "support/connstr.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

Value *connection_text(EvalContext *ctx, const char *text, Condition refusal) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    if (!text) {
        function_set_text(ctx, r, "", 0, refusal);
        return function_null(r);
    }
    return function_set_text(ctx, r, text, std::strlen(text), refusal);
}

ConnHandle *connection(EvalContext *ctx) { return ctx->stmt ? ctx->stmt->dbc : nullptr; }

} // namespace

QVSF_FUNCTION(func_user) {
    ConnHandle *dbc = connection(ctx);
    return connection_text(ctx, dbc ? get_attribute_value(&dbc->attributes, "UID") : nullptr, Condition::memory);
}

QVSF_FUNCTION(func_database) {
    ConnHandle *dbc = connection(ctx);
    return connection_text(ctx, dbc ? dbc->current_catalog : nullptr, Condition::memory_quorn);
}

// Both arguments are walked in walk mode: a column reference of the second
// must be known to whoever counts the references of an expression.
QVSF_FUNCTION(func_ifnull) {
    if (walk) {
        for (int32_t i = 0; i < argc; ++i) ctx->evaluate(args[i], ctx, walk, walk_arg, 0);
        return nullptr;
    }
    Value *first = ctx->evaluate(args[0], ctx, nullptr, nullptr, 0);
    if (!first) return nullptr;
    if (!function_arg_null(first)) return first;
    release_value(ctx->memory, first);
    return ctx->evaluate(args[1], ctx, nullptr, nullptr, 0);
}
