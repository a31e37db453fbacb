// The evaluation error routine posts on the context's statement (class
// origin "ODBC3.0", level 1, the message taken as text) before it unwinds,
// and the support operations report through it.
#include <gtest/gtest.h>

#include "qvsf/handles.h"
#include "qvsf/eval_context.h"
#include "qvsf/value_record.h"
#include "support/conditions.h"
#include "support/diag.h"
#include "support/memory.h"
#include "support/numeric.h"

namespace {

TEST(EvalError, PostsThenUnwindsToItsContext) {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    StmtHandle stmt{};
    stmt.node_type = NODE_STMT;
    stmt.memory = memory;
    stmt.diag = CreateErrorHeader(memory, nullptr);
    EvalContext ctx = make_eval_context(&stmt, memory);

    // The detail is an argument, never read as a format.
    int rc = eval_recover(ctx, [&]() -> int { evaluate_error(&ctx, Condition::general, "100% wrong %s"); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ctx.status, -1);
    EXPECT_EQ(stmt.diag->return_code, SQL_ERROR);
    const DiagRecord *r = GetDiagRecord(stmt.diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->sqlstate, "HY000");
    EXPECT_STREQ(r->message, "General error: 100% wrong %s");

    // A NUMERIC division by zero reports through the same routine.
    Value a{}, b{};
    a.type = b.type = VT_INTEGER;
    a.data.integer = 1;
    ctx.status = 0;
    EXPECT_EQ(eval_recover(ctx,
                           [&] {
                               numeric_operation(&ctx, &a, &b, 5);
                               return 0;
                           }),
              -1);
    const DiagRecord *second = GetDiagRecord(stmt.diag, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->sqlstate, "22012");
    EXPECT_STREQ(second->message, "Division by zero");

    FreeErrorHeader(stmt.diag);
    qv_mem_release_handle(memory);
}

} // namespace
