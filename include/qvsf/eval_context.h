// EvalContext: the record through which one evaluation runs, made on its
// owner's stack. The evaluator, CAST, LIKE, the scalar and set functions and
// the support layer's NUMERIC, big-integer and interval operations report
// failures through it: the error routine posts on the statement, sets the
// status to -1 and unwinds (a C++ exception) to the owner's recovery point.
#pragma once
#include <cstdint>
#include <utility>

// A row of the conditions table; the table and its posting are the support
// layer's (support/conditions.h).
enum class Condition : uint16_t;
struct MemHandle;
struct StmtHandle;
struct Value;
struct EvalContext;

// Walk mode of the evaluate entry: called with every column reference met.
using EvalWalkFn = void (*)(void *node, void *arg);
// The evaluate entry (evaluate_expr): node, context, walk function or null,
// walk argument, evaluation flags.
using EvaluateEntry = Value *(*)(void *node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg, int32_t flags);

// The evaluation flags.
constexpr int32_t EVAL_AND_SHORT_CIRCUIT = 0x1;
constexpr int32_t EVAL_PLAIN_FETCH = 0x2;
constexpr int32_t EVAL_SKIP_LIKE_AND_NULL_TESTS = 0x4;

// The recovery point: armed while an eval_recover frame for the context runs.
struct EvalRecoveryPoint {
    int32_t armed;
};

struct EvalContext {
    EvalRecoveryPoint recovery; // set by the owner before the first call
    int32_t status;             // 0 while running; -1 once an error was posted
    StmtHandle *stmt;           // rows, parameters, clock and diagnostics
    MemHandle *memory;          // every new Value is made here
    EvaluateEntry evaluate;     // evaluate_expr (IFNULL calls it through here)
    int32_t nesting;            // evaluations running inside one another; bounded
};

// What the error routines throw after posting; carries the context whose
// recovery point it is bound for, so nested evaluations unwind to their own.
struct EvalUnwind {
    EvalContext *context;
    int code; // always -1
};

// Post condition `c` of the driver's table (its SQLSTATE and text, `detail`
// filling a text that takes one) on the context's statement with class
// origin "ODBC3.0" at level 1, set its status to -1 and unwind. Never returns.
[[noreturn]] void evaluate_error(EvalContext *ctx, Condition c, const char *detail = nullptr);

// Runs `body` (answering int) under the context's recovery point: answers
// what body answers, or -1 when an error routine unwound to this context.
// An unwind bound for another (outer) context passes through untouched.
template <class Body> int eval_recover(EvalContext &ctx, Body &&body) {
    EvalRecoveryPoint saved = ctx.recovery;
    ctx.recovery.armed = 1;
    try {
        int rc = std::forward<Body>(body)();
        ctx.recovery = saved;
        return rc;
    } catch (const EvalUnwind &unwind) {
        ctx.recovery = saved;
        if (unwind.context != &ctx) throw;
        return -1;
    }
}

// A context ready for eval_recover: status 0, no evaluate entry.
inline EvalContext make_eval_context(StmtHandle *stmt, MemHandle *memory, EvaluateEntry evaluate = nullptr) {
    return EvalContext{{0}, 0, stmt, memory, evaluate, 0};
}
