// The service's limit of ten open query cursors is its user's, not a
// connection's: several connections of one user in one application,
// through libodbc against an emulator instance of the test's own (which
// drops a user's oldest cursor when an eleventh opens, as Salesforce does),
// with batches capped small so that every query pages, and with many
// threads at once under a CPU load of the test's own. Each statement still
// reads every row, whichever connection opened the cursor pushed out.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/emulator_session.h"
#include "common/eventually.h"

namespace {

// Accounts beside the org's own, read in batches of kBatch.
constexpr int kAccounts = 60, kBatch = 20;
// The service's cursors per user.
constexpr int kServiceCursors = 10;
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

// Two queries cross on their way: the first, on one connection, opens its
// cursor at the service but its reply is held back; meanwhile another
// connection of the user opens one it lets go at once, then fills the
// user's ten. The cursor let go came back first but opened second: a query
// that needs room must not count on the service dropping it, since the
// service drops the cursor that opened first, still to be read. Every row
// of the held-back query still comes.
TEST_F(UserCursors, ACursorLetGoIsNotTakenForTheOldestWhileAnOlderOneIsOnItsWay) {
    SQLHDBC first = connect(), second = connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto statement_on = [](SQLHDBC connection) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)));
        return statement;
    };
    SQLHSTMT crossing = statement_on(first);
    std::vector<SQLHSTMT> others;
    for (int s = 0; s < kServiceCursors; ++s) others.push_back(statement_on(second));
    ASSERT_NE(emulator->call("DELETE", "/requests"), "");
    ASSERT_NE(emulator->call("POST", "/faults", R"({"kind": "delay", "call": "query", "stallMs": 3000})"), "");
    std::string crossed;
    std::thread held([&] {
        if (!SQL_SUCCEEDED(SQLExecDirect(crossing, sql(kQuery), SQL_NTS)) || !SQL_SUCCEEDED(SQLFetch(crossing)))
            crossed = diags(SQL_HANDLE_STMT, crossing);
    });
    // Its query has reached the service (which opened its cursor) before
    // the others are sent; the reply is still held back. The steps answer
    // what failed, the held query's thread joined whatever they answer.
    const std::string sent = [&]() -> std::string {
        if (!testing_wait::eventually([&] { return emulator->requests_with("SELECT Name ") > 0; }))
            return "the held query never reached the service";
        const char *const other = "SELECT Id FROM Account";
        if (!SQL_SUCCEEDED(SQLExecDirect(others[0], sql(other), SQL_NTS)) || !SQL_SUCCEEDED(SQLCloseCursor(others[0])))
            return "the cursor let go: " + diags(SQL_HANDLE_STMT, others[0]);
        for (size_t i = 0; i < others.size(); ++i)
            if (!SQL_SUCCEEDED(SQLExecDirect(others[i], sql(other), SQL_NTS)) || !SQL_SUCCEEDED(SQLFetch(others[i])))
                return "statement " + std::to_string(i + 1) + ": " + diags(SQL_HANDLE_STMT, others[i]);
        return "";
    }();
    held.join();
    ASSERT_EQ(sent, "");
    ASSERT_EQ(crossed, "");
    std::string failure;
    EXPECT_EQ(rest_of(crossing, failure) + 1, static_cast<long>(accounts)) << failure;
    for (size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE("statement " + std::to_string(i + 1));
        EXPECT_EQ(rest_of(others[i], failure) + 1, static_cast<long>(accounts)) << failure;
    }
    for (SQLHSTMT statement : others) SQLFreeHandle(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, crossing);
}

// Event_Log__c's generated records, paged in batches of 200 by an emulator
// instance of each test's own, read by four connections of one user on
// `filter_local` of either setting (with filter_local=1 each connection's
// first run reads the object whole with LIMIT 2000 before it sends the
// WHERE). A tally of a result: its rows and the sum of its first column.
struct Tally {
    long rows = 0;
    long long sum = 0;
    bool operator==(const Tally &) const = default;
};

class UserCursorsUnderLoad : public EmulatorSession, public ::testing::WithParamInterface<const char *> {
protected:
    static constexpr long kLast = 3000; // the records read are those of Seq__c 1 to kLast
    std::vector<SQLHDBC> connections;
    Tally whole;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own(sfemu::Options().with_settings(R"({"batchSizeCap": 200})")));
        for (const sfemu::Record &r : emulator->records("Event_Log__c"))
            if (const long seq = std::stol(field_text(r, "Seq__c")); seq <= kLast) ++whole.rows, whole.sum += seq;
        ASSERT_EQ(whole.rows, kLast);
        ASSERT_NO_FATAL_FAILURE(open_environment());
    }

    void TearDown() override {
        for (SQLHDBC connection : connections) EXPECT_EQ(end_connection(connection), "");
        connections.clear();
        EmulatorSession::TearDown();
    }

    // The rows of the open cursor tallied, or "" and the failure.
    static std::string read_all(SQLHSTMT statement, Tally &tally) {
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(statement))) {
            SQLBIGINT value = 0;
            SQLLEN indicator = 0;
            if (!SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_SBIGINT, &value, sizeof value, &indicator)))
                return diags(SQL_HANDLE_STMT, statement);
            ++tally.rows;
            tally.sum += value;
        }
        return rc == SQL_NO_DATA ? "" : diags(SQL_HANDLE_STMT, statement);
    }
};

// Twenty-four threads on four connections of one user open and page the
// object at once, twice each, while as many threads again keep every core
// busy: the registry holds the user's cursors to the service's ten however
// the threads interleave, and every statement reads every row.
TEST_P(UserCursorsUnderLoad, TwentyFourThreadsOnFourConnectionsReadEveryRow) {
    constexpr int kConnections = 4, kThreadsEach = 6, kRuns = 2;
    const std::string text = "SELECT Seq__c FROM Event_Log__c WHERE Seq__c <= " + std::to_string(kLast);
    for (int c = 0; c < kConnections; ++c) {
        connections.push_back(connect(GetParam()));
        ASSERT_NE(connections.back(), nullptr);
    }
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned n = 0; n < std::max(2u, std::thread::hardware_concurrency()); ++n)
        load.emplace_back([&] {
            unsigned long spin = 0;
            while (busy.load(std::memory_order_relaxed)) ++spin;
            EXPECT_GT(spin, 0u);
        });
    const size_t count = size_t(kConnections * kThreadsEach);
    std::vector<std::string> failures(count);
    std::latch start(static_cast<std::ptrdiff_t>(count));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            std::string &failure = failures[t];
            SQLHDBC connection = connections[t % kConnections];
            SQLHSTMT statement = SQL_NULL_HSTMT;
            const bool made = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement));
            start.arrive_and_wait();
            if (!made) {
                failure = "no statement: " + diags(SQL_HANDLE_DBC, connection);
                return;
            }
            for (int run = 0; run < kRuns && failure.empty(); ++run) {
                Tally read;
                if (!SQL_SUCCEEDED(SQLExecDirect(statement, sql(text.c_str()), SQL_NTS)))
                    failure = diags(SQL_HANDLE_STMT, statement);
                else
                    failure = read_all(statement, read);
                if (failure.empty() && !(read == whole))
                    failure = std::to_string(read.rows) + " rows, sum " + std::to_string(read.sum);
                if (!failure.empty()) failure = "run " + std::to_string(run) + ": " + failure;
                SQLCloseCursor(statement);
            }
            if (SQLFreeHandle(SQL_HANDLE_STMT, statement) != SQL_SUCCESS && failure.empty()) failure = "not freed";
        });
    for (std::thread &thread : threads) thread.join();
    busy = false;
    for (std::thread &thread : load) thread.join();
    for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(FilterLocal, UserCursorsUnderLoad,
                         ::testing::Values("query_timeout=0;filter_local=0;", "query_timeout=0;filter_local=1;"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                             return std::string(param.index == 0 ? "Remote" : "Local");
                         });

} // namespace
