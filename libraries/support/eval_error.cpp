// The evaluation error routine: posts on the context's statement and unwinds
// to the context's recovery point. Lives in the support layer because the
// NUMERIC, big-integer and interval operations report through it too.
#include "qvsf/handles.h"
#include "qvsf/eval_context.h"
#include "support/conditions.h"
#include "support/diag.h"

[[noreturn]] void evaluate_error(EvalContext *ctx, Condition c, const char *detail) {
    if (ctx->stmt) post_condition(ctx->stmt->diag, c, detail, {.origin = "ODBC3.0", .level = 1});
    ctx->status = -1;
    throw EvalUnwind{ctx, -1};
}
