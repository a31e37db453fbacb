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

// A statement given a time-out of a second runs the query whose reply the
// service holds back three seconds. Nine statements of the user already
// hold a cursor each, over two connections, one row read; the timed-out
// query's cursor, opened at the service all the same, makes ten. The
// tenth answers HYT00, and an eleventh query (on the other connection)
// must find the user's ten taken: it reads one still read to its end
// rather than open a cursor that would push it out. Every statement that
// did not time out reads every row, and the one that did runs again.
// Each connection has run the query once before, so that with
// filter_local=1 its read of the object whole is behind it and the cursors
// that read left are pushed out before the ten counted here.
TEST_P(UserCursorsUnderLoad, AQueryGivenUpAtItsTimeOutKeepsItsCursorCounted) {
    const std::string text = "SELECT Seq__c FROM Event_Log__c WHERE Seq__c <= " + std::to_string(kLast);
    auto statement_on = [](SQLHDBC connection) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)));
        return statement;
    };
    for (int c = 0; c < 2; ++c) {
        connections.push_back(connect(GetParam()));
        ASSERT_NE(connections.back(), nullptr);
        SQLHSTMT before = statement_on(connections.back());
        Tally read;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(before, sql(text.c_str()), SQL_NTS))) << diags(SQL_HANDLE_STMT, before);
        EXPECT_EQ(read_all(before, read), "");
        EXPECT_EQ(read, whole);
        SQLFreeHandle(SQL_HANDLE_STMT, before);
    }
    std::vector<SQLHSTMT> held;
    std::vector<Tally> first_rows(9);
    for (int s = 0; s < 9; ++s) {
        held.push_back(statement_on(connections[size_t(s % 2)]));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(held.back(), sql(text.c_str()), SQL_NTS)))
            << diags(SQL_HANDLE_STMT, held.back());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(held.back()))) << diags(SQL_HANDLE_STMT, held.back());
        SQLBIGINT value = 0;
        SQLLEN indicator = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(held.back(), 1, SQL_C_SBIGINT, &value, sizeof value, &indicator)));
        first_rows[size_t(s)] = Tally{1, value};
    }
    SQLHSTMT timed = statement_on(connections[1]);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(timed, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0)));
    ASSERT_NE(emulator->call("POST", "/faults", R"({"kind": "delay", "call": "query", "stallMs": 3000})"), "");
    EXPECT_EQ(SQLExecDirect(timed, sql(text.c_str()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diags(SQL_HANDLE_STMT, timed).substr(0, 5), "HYT00") << diags(SQL_HANDLE_STMT, timed);
    SQLFreeStmt(timed, SQL_CLOSE);

    SQLHSTMT eleventh = statement_on(connections[0]);
    Tally read;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(eleventh, sql(text.c_str()), SQL_NTS))) << diags(SQL_HANDLE_STMT, eleventh);
    EXPECT_EQ(read_all(eleventh, read), "");
    EXPECT_EQ(read, whole);
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE("statement " + std::to_string(i + 1));
        Tally rest = first_rows[i];
        EXPECT_EQ(read_all(held[i], rest), "");
        EXPECT_EQ(rest, whole);
    }
    // Its reply read out in time, the timed-out statement runs whole.
    Tally again;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(timed, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(timed, sql(text.c_str()), SQL_NTS))) << diags(SQL_HANDLE_STMT, timed);
    EXPECT_EQ(read_all(timed, again), "");
    EXPECT_EQ(again, whole);
    for (SQLHSTMT statement : held) SQLFreeHandle(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, eleventh);
    SQLFreeHandle(SQL_HANDLE_STMT, timed);
}

// A query given up at its time-out on one connection, then ten cursors
// opened and let go on another connection of the user: the query that
// finds the ten taken cannot count on the service dropping one let go
// while the query given up may have opened its cursor before them, so it
// reads that late reply out of the first connection. That connection's
// next query, of another text, gets its own reply, not the late one.
TEST_P(UserCursorsUnderLoad, ALateReplyIsReadOutOfItsConnectionByAQueryThatNeedsRoom) {
    const std::string text = "SELECT Seq__c FROM Event_Log__c WHERE Seq__c <= " + std::to_string(kLast);
    for (int c = 0; c < 2; ++c) {
        connections.push_back(connect(GetParam()));
        ASSERT_NE(connections.back(), nullptr);
    }
    SQLHSTMT timed = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connections[1], &timed)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(timed, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0)));
    ASSERT_NE(emulator->call("POST", "/faults", R"({"kind": "delay", "call": "query", "stallMs": 3000})"), "");
    EXPECT_EQ(SQLExecDirect(timed, sql(text.c_str()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diags(SQL_HANDLE_STMT, timed).substr(0, 5), "HYT00") << diags(SQL_HANDLE_STMT, timed);
    SQLFreeStmt(timed, SQL_CLOSE);

    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connections[0], &statement)));
    for (int s = 0; s <= kServiceCursors; ++s) {
        SCOPED_TRACE("query " + std::to_string(s + 1));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(statement, sql(text.c_str()), SQL_NTS)))
            << diags(SQL_HANDLE_STMT, statement);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement))) << diags(SQL_HANDLE_STMT, statement);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLCloseCursor(statement)));
    }
    Tally read;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(statement, sql(text.c_str()), SQL_NTS)))
        << diags(SQL_HANDLE_STMT, statement);
    EXPECT_EQ(read_all(statement, read), "");
    EXPECT_EQ(read, whole);

    constexpr long kFewer = 700;
    Tally fewer, expected{kFewer, kFewer * (kFewer + 1) / 2};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(timed, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0)));
    const std::string other = "SELECT Seq__c FROM Event_Log__c WHERE Seq__c <= " + std::to_string(kFewer);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(timed, sql(other.c_str()), SQL_NTS))) << diags(SQL_HANDLE_STMT, timed);
    EXPECT_EQ(read_all(timed, fewer), "");
    EXPECT_EQ(fewer, expected);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, timed);
}

// The connection that carries a late reply is closed by the service before
// the reply comes: the next query on it lets the place go and runs on a new
// connection, answering SQL_SUCCESS with no record of the reply lost.
TEST_P(UserCursorsUnderLoad, ALateReplyLostWithItsConnectionLeavesTheNextQueryWhole) {
    const std::string text = "SELECT Seq__c FROM Event_Log__c WHERE Seq__c <= " + std::to_string(kLast);
    connections.push_back(connect(GetParam()));
    ASSERT_NE(connections.back(), nullptr);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connections[0], &statement)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0)));
    ASSERT_NE(emulator->call("POST", "/faults", R"({"kind": "delay", "call": "query", "stallMs": 3000})"), "");
    EXPECT_EQ(SQLExecDirect(statement, sql(text.c_str()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diags(SQL_HANDLE_STMT, statement).substr(0, 5), "HYT00") << diags(SQL_HANDLE_STMT, statement);
    SQLFreeStmt(statement, SQL_CLOSE);
    ASSERT_NE(emulator->call("POST", "/connections/drop"), "");

    Tally read;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0)));
    EXPECT_EQ(SQLExecDirect(statement, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diags(SQL_HANDLE_STMT, statement);
    EXPECT_EQ(diags(SQL_HANDLE_STMT, statement), "");
    EXPECT_EQ(read_all(statement, read), "");
    EXPECT_EQ(read, whole);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

// Sixteen threads on four connections of one user page the object, half
// of them with a time-out of a second, while six replies of each run come
// a second and a half late: of the queries, then of the queryMores. The
// statements with a time-out read every row or answer HYT00; those without
// one read every row, whatever the timed-out queries left open.
TEST_P(UserCursorsUnderLoad, StatementsWithoutATimeOutReadEveryRowBesideOnesThatTimeOut) {
    constexpr int kConnections = 4, kThreadsEach = 4, kRuns = 2;
    const std::string text = "SELECT Seq__c FROM Event_Log__c WHERE Seq__c <= " + std::to_string(kLast);
    for (int c = 0; c < kConnections; ++c) {
        connections.push_back(connect(GetParam()));
        ASSERT_NE(connections.back(), nullptr);
    }
    struct Slow {
        const char *call;
        int skip;
    };
    for (const Slow slow : {Slow{"query", 0}, Slow{"queryMore", 10}}) {
        SCOPED_TRACE(std::string("slow ") + slow.call);
        const size_t count = size_t(kConnections * kThreadsEach);
        std::vector<std::string> failures(count);
        for (int run = 0; run < kRuns; ++run) {
            ASSERT_NE(emulator->call("POST", "/faults",
                                     std::string(R"({"kind": "delay", "stallMs": 1500, "count": 6, "call": ")") +
                                         slow.call + R"(", "skip": )" + std::to_string(slow.skip) + "}"),
                      "");
            std::latch start(static_cast<std::ptrdiff_t>(count));
            std::vector<std::thread> threads;
            for (size_t t = 0; t < count; ++t)
                threads.emplace_back([&, t] {
                    std::string &failure = failures[t];
                    const bool timed = t % 2 == 1;
                    SQLHDBC connection = connections[t % kConnections];
                    SQLHSTMT statement = SQL_NULL_HSTMT;
                    const bool made = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement));
                    if (made && timed)
                        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
                    start.arrive_and_wait();
                    if (!made) {
                        failure = "no statement: " + diags(SQL_HANDLE_DBC, connection);
                        return;
                    }
                    Tally read;
                    std::string outcome = SQL_SUCCEEDED(SQLExecDirect(statement, sql(text.c_str()), SQL_NTS))
                                              ? read_all(statement, read)
                                              : diags(SQL_HANDLE_STMT, statement);
                    if (outcome.empty() && !(read == whole))
                        outcome = std::to_string(read.rows) + " rows, sum " + std::to_string(read.sum);
                    // A time-out of its own is the one failure a statement that has one may meet.
                    if (timed && outcome.substr(0, 5) == "HYT00") outcome.clear();
                    if (!outcome.empty() && failure.empty())
                        failure = "run " + std::to_string(run) + (timed ? " (timed)" : "") + ": " + outcome;
                    SQLCloseCursor(statement);
                    if (SQLFreeHandle(SQL_HANDLE_STMT, statement) != SQL_SUCCESS && failure.empty())
                        failure = "not freed";
                });
            for (std::thread &thread : threads) thread.join();
            ASSERT_NE(emulator->call("DELETE", "/faults"), "");
        }
        for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(FilterLocal, UserCursorsUnderLoad,
                         ::testing::Values("query_timeout=0;filter_local=0;", "query_timeout=0;filter_local=1;"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                             return std::string(param.index == 0 ? "Remote" : "Local");
                         });

} // namespace
