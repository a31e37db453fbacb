// The service's limit of ten open query cursors is its user's, not a
// connection's: several connections of one user in one application,
// through libodbc against an emulator instance of the test's own (which
// drops a user's oldest cursor when an eleventh opens, as Salesforce does),
// with batches capped small so that every query pages. Each statement
// still reads every row, whichever connection opened the cursor pushed out.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/emulator_session.h"

namespace {

// Accounts beside the org's own, read in batches of kBatch.
constexpr int kAccounts = 60, kBatch = 20;
const char *const kQuery = "SELECT Name FROM Account";

class UserCursors : public EmulatorSession {
protected:
    std::vector<SQLHDBC> connections;
    size_t accounts = 0;

    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        std::string rows = "[";
        for (int i = 0; i < kAccounts; ++i)
            rows += std::string(i ? "," : "") + R"({"Name": "Cursor )" + std::to_string(i) + R"("})";
        ASSERT_NE(emulator->call("POST", "/records/Account", rows + "]"), "");
        ASSERT_NE(emulator->call("POST", "/settings", R"({"batchSizeCap": )" + std::to_string(kBatch) + "}"), "");
    }

    void SetUp() override {
        accounts = emulator->records("Account").size();
        ASSERT_GT(accounts, size_t(3 * kBatch));
        ASSERT_NO_FATAL_FAILURE(open_environment());
    }

    void TearDown() override {
        for (SQLHDBC connection : connections) EXPECT_EQ(end_connection(connection), "");
        connections.clear();
        EmulatorSession::TearDown();
    }

    // A connection of the env file's user; every query goes to the service.
    SQLHDBC connect() {
        SQLHDBC connection = EmulatorSession::connect("query_timeout=0;filter_local=0;");
        if (connection) connections.push_back(connection);
        return connection;
    }

    // The rows left of an open cursor, or -1 after a failure (`failure`).
    static long rest_of(SQLHSTMT statement, std::string &failure) {
        long rows = 0;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(statement))) ++rows;
        if (rc == SQL_NO_DATA) return rows;
        failure = diags(SQL_HANDLE_STMT, statement);
        return -1;
    }
};

// Two connections of one user open eight paging queries each and read one
// row of each: the sixteen cursors cannot all stay open on the service, and
// those pushed out are another connection's. Every statement then reads
// every row.
TEST_F(UserCursors, TwoConnectionsOfOneUserWithEightPagingStatementsEachReadEveryRow) {
    std::vector<SQLHSTMT> statements;
    for (int c = 0; c < 2; ++c) {
        SQLHDBC connection = connect();
        ASSERT_NE(connection, nullptr);
        for (int s = 0; s < 8; ++s) {
            SQLHSTMT statement = SQL_NULL_HSTMT;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)));
            statements.push_back(statement);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(statement, sql(kQuery), SQL_NTS)))
                << diags(SQL_HANDLE_STMT, statement);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement))) << diags(SQL_HANDLE_STMT, statement);
        }
    }
    for (size_t i = 0; i < statements.size(); ++i) {
        SCOPED_TRACE("connection " + std::to_string(i / 8 + 1) + ", statement " + std::to_string(i % 8 + 1));
        std::string failure;
        EXPECT_EQ(rest_of(statements[i], failure) + 1, static_cast<long>(accounts)) << failure;
        SQLFreeHandle(SQL_HANDLE_STMT, statements[i]);
    }
}

// Sixteen threads on four connections of one user, each running paging
// queries one fetch at a time: the statements of a connection interleave,
// and every connection's cursors push the others'. None loses a row.
TEST_F(UserCursors, SixteenThreadsOnFourConnectionsOfOneUserLoseNoCursor) {
    constexpr int kConnections = 4, kThreadsEach = 4, kRuns = 4;
    std::vector<SQLHDBC> dbcs;
    for (int c = 0; c < kConnections; ++c) {
        dbcs.push_back(connect());
        ASSERT_NE(dbcs.back(), nullptr);
    }
    // Each thread makes its statement while the others of its connection
    // already run theirs, and frees it when done.
    const size_t count = size_t(kConnections * kThreadsEach);
    std::vector<std::string> failures(count);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            std::string &failure = failures[t];
            SQLHSTMT statement = SQL_NULL_HSTMT;
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbcs[t % kConnections], &statement))) {
                failure = "no statement: " + diags(SQL_HANDLE_DBC, dbcs[t % kConnections]);
                return;
            }
            for (int run = 0; run < kRuns && failure.empty(); ++run) {
                if (!SQL_SUCCEEDED(SQLExecDirect(statement, sql(kQuery), SQL_NTS))) {
                    failure = "run " + std::to_string(run) + ": " + diags(SQL_HANDLE_STMT, statement);
                    break;
                }
                const long rows = rest_of(statement, failure);
                if (rows != static_cast<long>(accounts) && failure.empty())
                    failure = "run " + std::to_string(run) + ": " + std::to_string(rows) + " rows";
                SQLCloseCursor(statement);
            }
            if (SQLFreeHandle(SQL_HANDLE_STMT, statement) != SQL_SUCCESS && failure.empty()) failure = "not freed";
        });
    for (std::thread &thread : threads) thread.join();
    for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

} // namespace
