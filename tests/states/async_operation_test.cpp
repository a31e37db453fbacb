// Calls that run on a worker: the start answers SQL_STILL_EXECUTING, polls
// of the same function answer it until the worker ends and then its result
// with the state restored; another function meanwhile is refused with HY010
// and leaves the worker, its diagnostics and its return code alone;
// SQLCancel moves a
// running statement to 12. Driven by a test worker that waits for the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/finished.h"
#include "interface/frame.h"
#include "qvsf/handles.h"
#include "states/states.h"

namespace {

// A worker that posts a warning, tells the test, waits to be released and
// answers `result`.
struct TestWorker {
    std::atomic<bool> posted{false};
    std::atomic<bool> release{false};
    std::atomic<bool> released_argument{false};
    int result = SQL_SUCCESS_WITH_INFO;

    static int body(StmtHandle *stmt, void *arg) {
        auto *w = static_cast<TestWorker *>(arg);
        SetReturnCode(stmt->diag, SQL_SUCCESS_WITH_INFO);
        PostError(stmt->diag, 2, 0, 0, 0, 0, "ISO 9075", "01000", "%s", "worker was here");
        w->posted = true;
        while (!w->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return w->result;
    }
    static void done(void *arg) { static_cast<TestWorker *>(arg)->released_argument = true; }
};

std::string state_of(const DiagHeader *diag, int n) {
    const DiagRecord *r = GetDiagRecord(diag, static_cast<SQLSMALLINT>(n));
    return r ? r->sqlstate : "";
}

class Async : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h));
        stmt = static_cast<StmtHandle *>(h);
    }
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Polls until the worker's result arrives.
    int collect(int function) {
        return finished([&] { return async_status_code(stmt, function); });
    }
    SQLHANDLE env = nullptr, dbc = nullptr, h = nullptr;
    StmtHandle *stmt = nullptr;
};

TEST_F(Async, StillExecutingThenTheResultWithTheStateRestored) {
    TestWorker w;
    stmt->state = STMT_PREPARED_RESULT;
    EXPECT_EQ(SQL_STILL_EXECUTING,
              run_async_operation(stmt, SQL_API_SQLEXECUTE, TestWorker::body, &w, TestWorker::done));
    EXPECT_EQ(STMT_ASYNC_RUNNING, stmt->state);
    EXPECT_TRUE(stmt->state == STMT_ASYNC_RUNNING || stmt->state == STMT_ASYNC_CANCELLED);
    EXPECT_EQ(SQL_STILL_EXECUTING, async_status_code(stmt, SQL_API_SQLEXECUTE));
    w.release = true;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, collect(SQL_API_SQLEXECUTE));
    EXPECT_EQ(STMT_PREPARED_RESULT, stmt->state);
    EXPECT_FALSE(stmt->state == STMT_ASYNC_RUNNING || stmt->state == STMT_ASYNC_CANCELLED);
    EXPECT_TRUE(w.released_argument);
    EXPECT_EQ("01000", state_of(stmt->diag, 1));
}

TEST_F(Async, AnotherFunctionMeanwhileIsRefusedAndTouchesNothing) {
    TestWorker w;
    w.result = SQL_SUCCESS;
    stmt->state = STMT_ALLOCATED;
    ASSERT_EQ(SQL_STILL_EXECUTING, run_async_operation(stmt, SQL_API_SQLEXECDIRECT, TestWorker::body, &w, nullptr));
    while (!w.posted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A poll by a different function, and calls through the frame.
    EXPECT_EQ(SQL_ERROR, async_status_code(stmt, SQL_API_SQLFETCH));
    SQLSMALLINT columns = -7;
    EXPECT_EQ(SQL_ERROR, SQLNumResultCols(h, &columns));
    EXPECT_EQ(-7, columns);
    EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_STMT, h));
    EXPECT_EQ(STMT_ASYNC_RUNNING, stmt->state);
    EXPECT_EQ(SQL_API_SQLEXECDIRECT, stmt->async_function);
    // The worker's diagnostics are its own posting alone; the last refusal
    // is kept beside them, and is what the application reads meanwhile.
    EXPECT_EQ("01000", state_of(stmt->diag, 1));
    EXPECT_EQ("", state_of(stmt->diag, 2));
    EXPECT_EQ("HY010", state_of(stmt->refusal_diag, 1));
    EXPECT_EQ("", state_of(stmt->refusal_diag, 2));
    SQLCHAR sqlstate[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, sqlstate, &native, nullptr, 0, &length));
    EXPECT_STREQ("HY010", reinterpret_cast<char *>(sqlstate));
    w.release = true;
    EXPECT_EQ(SQL_SUCCESS, collect(SQL_API_SQLEXECDIRECT));
    EXPECT_EQ(STMT_ALLOCATED, stmt->state);
    EXPECT_EQ("01000", state_of(stmt->diag, 1));
    EXPECT_EQ("", state_of(stmt->diag, 2));
}

TEST_F(Async, CancelMovesARunningStatementToTwelve) {
    TestWorker w;
    stmt->state = STMT_ALLOCATED;
    ASSERT_EQ(SQL_STILL_EXECUTING, run_async_operation(stmt, SQL_API_SQLEXECDIRECT, TestWorker::body, &w, nullptr));
    EXPECT_EQ(0, stmt_state_transition(kStateApply, stmt, SQL_API_SQLCANCEL));
    EXPECT_EQ(STMT_ASYNC_CANCELLED, stmt->state);
    EXPECT_TRUE(stmt->state == STMT_ASYNC_RUNNING || stmt->state == STMT_ASYNC_CANCELLED);
    w.release = true;
    collect(SQL_API_SQLEXECDIRECT);
    // The completed poll puts the saved state back over 12.
    EXPECT_EQ(STMT_ALLOCATED, stmt->state);
}

// The same run through the entry-point frame, as the asynchronous entry
// points make it: the start answers SQL_STILL_EXECUTING, another function
// meanwhile is refused by the poll without running, the same function polls
// until the worker ends, and the completed poll moves the statement as the
// call would have in the application's thread.
TEST_F(Async, ThroughTheFrameTheCompletedPollMovesTheStatement) {
    TestWorker w;
    w.result = SQL_SUCCESS;
    stmt->state = STMT_ALLOCATED;
    stmt->prepared = 1;
    stmt->result_sets = 1; // what the worker's execution leaves
    int started = 0;
    auto exec_direct = [&] {
        return statement_call(h, SQL_API_SQLEXECDIRECT, trace_args(h), [&](StmtHandle &s) {
            ++started;
            return static_cast<SQLRETURN>(
                run_async_operation(&s, SQL_API_SQLEXECDIRECT, TestWorker::body, &w, nullptr));
        });
    };
    ASSERT_EQ(SQL_STILL_EXECUTING, exec_direct());
    EXPECT_EQ(STMT_ASYNC_RUNNING, stmt->state);
    while (!w.posted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool fetched = false;
    EXPECT_EQ(SQL_ERROR, statement_call(h, SQL_API_SQLFETCH, trace_args(h), [&](StmtHandle &) {
                  fetched = true;
                  return static_cast<SQLRETURN>(SQL_SUCCESS);
              }));
    EXPECT_FALSE(fetched);
    EXPECT_EQ(STMT_ASYNC_RUNNING, stmt->state);
    EXPECT_EQ(SQL_STILL_EXECUTING, exec_direct());
    w.release = true;
    EXPECT_EQ(SQL_SUCCESS, finished(exec_direct));
    EXPECT_EQ(1, started);
    // From state 1 a query executed directly opens its cursor and forgets
    // the prepared text.
    EXPECT_EQ(STMT_CURSOR_OPEN, stmt->state);
    EXPECT_EQ(0, stmt->prepared);
    EXPECT_EQ("01000", state_of(stmt->diag, 1));
}

} // namespace
