// The validator's error routines: post one diagnostic on the statement being
// validated, mark the context failed and unwind to its recovery point (the
// innermost validate_recover frame, qvsf/validate_context.h).
#include "qvsf/checks.h"
#include "qvsf/handles.h"
#include "qvsf/validate_context.h"
#include "support/conditions.h"
#include "support/diag.h"

[[noreturn]] void validate_unwind(ValidateContext *ctx) {
    // An error with no frame to reach is a fault of the caller, not of the SQL.
    QVSF_ASSERT(ctx->recovery != nullptr);
    ctx->status = -1;
    if (ctx->recovery) ctx->recovery->status = -1;
    throw ValidateUnwind{ctx->recovery, -1};
}

[[noreturn]] void validate_error(ValidateContext *ctx, Condition c, const char *detail) {
    if (ctx->stmt) post_condition(ctx->stmt->diag, c, detail, {.origin = "ODBC3.0", .level = 1});
    validate_unwind(ctx);
}

[[noreturn]] void validate_general_error(ValidateContext *ctx, const char *message) {
    if (ctx->stmt && ctx->stmt->diag) {
        post_condition(ctx->stmt->diag, Condition::general_engine, message, {.level = 1});
    }
    validate_unwind(ctx);
}
