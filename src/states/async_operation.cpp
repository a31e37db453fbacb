// Bookkeeping of statement calls that run on a worker thread: entering the
// running state, the worker's completion, and the polls through which the
// application's thread collects the result. The worker and the application
// share the statement without a lock; they meet only at the completion
// semaphore, after which the application alone reads async_result.
#include "states/states.h"
#include "states/state_post_internal.h"
#include "qvsf/handles.h"
#include "support/threads.h"

#include <sql.h>

#include <new>

namespace {

constexpr int kPollMilliseconds = 100;

// What the worker thread is handed; it owns and frees this.
struct AsyncTask {
    StmtHandle *stmt;
    AsyncBody body;
    void *argument;
    void (*release)(void *argument);
};

void *async_worker(void *raw) {
    AsyncTask *task = static_cast<AsyncTask *>(raw);
    StmtHandle *stmt = task->stmt;
    const int result = task->body(stmt, task->argument);
    if (task->release) task->release(task->argument);
    delete task;
    // The last touch of the statement: after the signal the application may
    // free it.
    exit_async_operation(stmt, result);
    return nullptr;
}

const states::Refusal kSequence{Condition::sequence};
const states::Refusal kNoMemory{Condition::memory};

} // namespace

void enter_async_operation(StmtHandle *stmt, int function) {
    stmt->async_saved_state = stmt->state;
    stmt->state = STMT_ASYNC_RUNNING;
    stmt->async_result = SQL_STILL_EXECUTING;
    stmt->async_function = function;
    stmt->cancel_requested = 0;
}

void exit_async_operation(StmtHandle *stmt, int result) {
    stmt->async_result = static_cast<SQLRETURN>(result);
    thread_clear_semaphore(stmt->async_done);
}

int async_status_code(StmtHandle *stmt, int function) {
    if (function != stmt->async_function) {
        // Another function while the worker runs: refused, and nothing of
        // the running call is touched.
        states::post_statement_refusal(stmt, kSequence);
        return -1;
    }
    if (thread_wait_on_semaphore(stmt->async_done, kPollMilliseconds) != 0) return SQL_STILL_EXECUTING;
    thread_cleanup(stmt->async_thread);
    thread_close_semaphore(stmt->async_start);
    thread_close_semaphore(stmt->async_done);
    stmt->async_thread = 0;
    stmt->async_start = stmt->async_done = 0;
    stmt->state = stmt->async_saved_state;
    stmt->async_function = 0;
    return stmt->async_result;
}

int run_async_operation(StmtHandle *stmt, int function, AsyncBody body, void *argument,
                        void (*release)(void *argument)) {
    AsyncTask *task = new (std::nothrow) AsyncTask{stmt, body, argument, release};
    if (!task) {
        if (release) release(argument);
        states::post_refusal(stmt->diag, kNoMemory);
        return -1;
    }
    enter_async_operation(stmt, function);
    if (odbc_thread_create(&stmt->async_thread, async_worker, task, &stmt->async_start, &stmt->async_done) != 0) {
        // No worker and no semaphores: the call fails at once and the
        // statement is as it was.
        delete task;
        if (release) release(argument);
        stmt->state = stmt->async_saved_state;
        stmt->async_function = 0;
        stmt->async_result = -1;
        states::post_refusal(stmt->diag, kNoMemory);
        return -1;
    }
    return async_status_code(stmt, function);
}
