// The validator's error routines: post one diagnostic on the statement being
// validated, mark the context failed and unwind to its recovery point (the
// innermost validate_recover frame, qvsf/validate_context.h).
#include "qvsf/checks.h"
#include "qvsf/handles.h"
#include "qvsf/validate_context.h"
#include "support/diag.h"

[[noreturn]] void validate_unwind(ValidateContext *ctx) {
    // An error with no frame to reach is a fault of the caller, not of the SQL.
    QVSF_ASSERT(ctx->recovery != nullptr);
    ctx->status = -1;
    if (ctx->recovery) ctx->recovery->status = -1;
    throw ValidateUnwind{ctx->recovery, -1};
}

[[noreturn]] void validate_distinct_error(ValidateContext *ctx, const char *sqlstate, const char *message) {
    if (ctx->stmt && ctx->stmt->diag) {
        SetReturnCode(ctx->stmt->diag, SQL_ERROR);
        // Messages carry the user's names: an argument, never a format.
        PostError(ctx->stmt->diag, 1, 0, 0, 0, 0, "ODBC3.0", sqlstate, "%s", message ? message : "");
    }
    validate_unwind(ctx);
}

[[noreturn]] void validate_general_error(ValidateContext *ctx, const char *message) {
    if (ctx->stmt && ctx->stmt->diag) {
        SetReturnCode(ctx->stmt->diag, SQL_ERROR);
        PostError(ctx->stmt->diag, 1, 0, 0, 0, 0, "ODBC3.0", "S1000", "General error %s", message ? message : "");
    }
    validate_unwind(ctx);
}
