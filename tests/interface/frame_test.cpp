// The entry-point frame itself: a wrong handle never reaches the work, the
// handle's diagnostics are cleared before it, and exceptions from the work
// become diagnostics instead of leaving the library.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "common/handle_fixture.h"
#include "interface/frame.h"

namespace {

struct FrameFixture : HandleFixture {
    DiagHeader *diag() { return static_cast<StmtHandle *>(stmt)->diag; }
};

// A statement function that is never run on a worker and is allowed in every state.
constexpr int API = SQL_API_SQLGETSTMTATTR;

} // namespace

TEST_F(FrameFixture, WrongHandlesNeverReachTheWork) {
    int ran = 0;
    auto work = [&](StmtHandle &) {
        ++ran;
        return SQL_SUCCESS;
    };
    EXPECT_EQ(statement_call(nullptr, API, trace_args(), work), SQL_INVALID_HANDLE);
    EXPECT_EQ(statement_call(dbc, API, trace_args(), work), SQL_INVALID_HANDLE);
    EXPECT_EQ(connection_call(stmt, API, trace_args(), [&](ConnHandle &) { return ++ran, SQL_SUCCESS; }),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(statement_call(stmt, API, trace_args(), work), SQL_SUCCESS);
    EXPECT_EQ(ran, 1);
}

TEST_F(FrameFixture, DiagnosticsAreClearedBeforeTheWork) {
    post_condition(diag(), Condition::null_pointer);
    ASSERT_EQ(GetDiagCount(diag()), 1);
    SQLINTEGER seen = -1;
    statement_call(stmt, API, trace_args(), [&](StmtHandle &s) {
        seen = GetDiagCount(s.diag);
        return post_condition(s.diag, Condition::not_implemented);
    });
    EXPECT_EQ(seen, 0);
    ASSERT_EQ(GetDiagCount(diag()), 1);
    EXPECT_STREQ(GetDiagRecord(diag(), 1)->sqlstate, "HYC00");
    EXPECT_STREQ(GetDiagRecord(diag(), 1)->class_origin, "ODBC 3.0");
}

TEST_F(FrameFixture, ExceptionsBecomeDiagnostics) {
    EXPECT_EQ(statement_call(stmt, API, trace_args(), [](StmtHandle &) -> SQLRETURN { throw std::bad_alloc(); }),
              SQL_ERROR);
    EXPECT_STREQ(GetDiagRecord(diag(), 1)->sqlstate, "HY001");
    EXPECT_EQ(statement_call(stmt, API, trace_args(), [](StmtHandle &) -> SQLRETURN { throw std::runtime_error("x"); }),
              SQL_ERROR);
    EXPECT_STREQ(GetDiagRecord(diag(), 1)->sqlstate, "HY000");
    EXPECT_EQ(GetDiagCount(diag()), 1);
}

TEST_F(FrameFixture, CallArgsKeepEveryWidth) {
    SQLLEN negative = -5;
    SQLULEN big = ~static_cast<SQLULEN>(0);
    SQLSMALLINT small = -3;
    CallArgs args = trace_args(stmt, negative, big, small, static_cast<SQLUSMALLINT>(65535));
    EXPECT_EQ(args.count(), 5);
    EXPECT_EQ(args.pointer_at(0), stmt);
    EXPECT_EQ(args.signed_at(1), -5);
    EXPECT_EQ(args.unsigned_at(2), static_cast<uint64_t>(big));
    EXPECT_EQ(args.signed_at(3), -3);
    EXPECT_EQ(args.unsigned_at(4), 65535u);
    EXPECT_EQ(args.signed_at(9), 0); // past the end reads as zero
}
