// ValidateContext: the record every validating routine receives, and the one
// way validation fails. An error routine posts on the context's statement,
// sets the status to -1 and unwinds (a C++ exception) to the recovery point
// of the innermost validate_recover frame the context was armed by.
// sql92_validate, the executor and the descriptor code call validation only
// through validate_recover; nothing else catches a ValidateUnwind.
#pragma once
#include <cstdint>
#include <utility>

// A row of the conditions table; the table and its posting are the support
// layer's (support/conditions.h).
enum class Condition : uint16_t;
struct StmtHandle;
struct JoinState;
struct QueryInfo;

// The recovery point: one lives on the stack of each validate_recover frame.
// A context holds a pointer to it, so every copy of the context (taken by
// value for a FROM clause, a select list, a join source) and every fresh
// context of a sub-query unwinds to the same frame.
struct ValidateRecoveryPoint {
    int32_t status; // -1 once an error was posted on the way here
};

struct ValidateContext {
    StmtHandle *stmt;                // diagnostics go to stmt->diag, nodes to stmt->exec_memory
    ValidateRecoveryPoint *recovery; // set by validate_recover; null outside one
    int32_t status;                  // 0; -1 set by every error routine before it unwinds
    void *head;                      // the QueryInfo in hand, or the statement's own node
    JoinState *join;                 // the joined table whose ON condition is validated
    int32_t in_select_list;          // 1 while a select list's expressions are validated
    int32_t in_having;               // 1 while a HAVING condition is validated
    int32_t set_function_seen;       // 1 once a set function was met
    int32_t natural_count;           // work counter of the NATURAL join check
    int32_t *natural_flags;          // work array of the NATURAL join check
};

// What the error routines throw: bound for one recovery point, so an unwind
// meant for an outer frame passes an inner validate_recover untouched.
struct ValidateUnwind {
    const ValidateRecoveryPoint *point;
    int code; // always -1
};

// A context for `stmt` with everything else cleared; arm it with
// validate_recover before the first call.
inline ValidateContext make_validate_context(StmtHandle *stmt) {
    ValidateContext ctx{};
    ctx.stmt = stmt;
    return ctx;
}

// The fresh context a sub-query is validated with: the statement and the
// recovery point of the enclosing context, `head` the sub-query's QueryInfo,
// status 0 and every flag cleared.
inline ValidateContext make_subquery_context(const ValidateContext &outer, QueryInfo *head) {
    ValidateContext ctx{};
    ctx.stmt = outer.stmt;
    ctx.recovery = outer.recovery;
    ctx.head = head;
    return ctx;
}

// Runs `body` (answering int) with a recovery point of its own armed in
// `ctx`: answers what body answers, or -1 (with ctx.status -1) when an error
// routine unwound to this frame. Any other exception, an unwind bound for an
// outer frame among them, passes through. The context's previous recovery
// point is restored either way, so frames nest.
template <class Body> int validate_recover(ValidateContext &ctx, Body &&body) {
    ValidateRecoveryPoint point{0};
    ValidateRecoveryPoint *saved = ctx.recovery;
    ctx.recovery = &point;
    try {
        int rc = std::forward<Body>(body)();
        ctx.recovery = saved;
        return rc;
    } catch (const ValidateUnwind &unwind) {
        ctx.recovery = saved;
        if (unwind.point != &point) throw;
        ctx.status = -1;
        return -1;
    } catch (...) {
        ctx.recovery = saved;
        throw;
    }
}

// Sets the status to -1 and unwinds to the context's recovery point, posting
// nothing: for an error already posted (a data-access answer of DAL_ERROR) or posted
// by the caller under its own SQLSTATE and class origin. Never returns.
[[noreturn]] void validate_unwind(ValidateContext *ctx);
// The same for condition `c` of the driver's table.
[[noreturn]] void validate_error(ValidateContext *ctx, Condition c, const char *detail = nullptr);
// The same with SQLSTATE "S1000" and the text "General error <message>".
[[noreturn]] void validate_general_error(ValidateContext *ctx, const char *message);
