// One connection shared by six threads, through libodbc against an emulator
// instance of the test's own: three threads make a statement, run a paging
// query or a join, read part of it and free the statement with its cursor
// still open; three read whole queries on statements of their own. No row
// is lost or doubled, and the connection then disconnects at once.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/emulator_session.h"
#include "common/ends_within.h"

namespace {

using std::chrono::seconds;

// Event_Log__c's generated records page in batches of 200 with
// filter_local=0 and are read in one batch of 2000 otherwise; the join reads
// its inner side by batches of lookups.
const char *const kPaging = "SELECT Seq__c FROM Event_Log__c";
const char *const kJoin = "SELECT e.Seq__c, f.Seq__c FROM Event_Log__c e, Event_Log__c f "
                          "WHERE f.Seq__c = e.Seq__c AND e.Seq__c <= 600";
const char *const kRange = "SELECT Seq__c FROM Event_Log__c WHERE Seq__c <= 1000";

// The count of rows of a query's result and the sum of its first column.
struct Tally {
    long rows = 0;
    long long sum = 0;
    bool operator==(const Tally &) const = default;
};

std::string shown(const Tally &t) { return std::to_string(t.rows) + " rows, sum " + std::to_string(t.sum); }

// Reads up to `limit` rows (every row when negative) of the open cursor,
// adding column 1 to the tally; false after a failure (`failure`).
bool read_rows(SQLHSTMT statement, long limit, Tally &tally, std::string &failure) {
    while (limit < 0 || tally.rows < limit) {
        SQLRETURN rc = SQLFetch(statement);
        if (rc == SQL_NO_DATA) return true;
        SQLBIGINT value = 0;
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(rc) ||
            !SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_SBIGINT, &value, sizeof value, &indicator))) {
            failure = diags(SQL_HANDLE_STMT, statement);
            return false;
        }
        ++tally.rows;
        tally.sum += value;
    }
    return true;
}

class BusyConnection : public EmulatorSession, public ::testing::WithParamInterface<const char *> {
protected:
    Tally whole_paging, whole_join, whole_range;

    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(start_suite()); }

    void SetUp() override {
        // What each query answers, from the emulator's records.
        for (const sfemu::Record &r : emulator->records("Event_Log__c")) {
            const long seq = std::stol(field_text(r, "Seq__c"));
            whole_paging.rows++;
            whole_paging.sum += seq;
            if (seq <= 600) whole_join.rows++, whole_join.sum += seq;
            if (seq <= 1000) whole_range.rows++, whole_range.sum += seq;
        }
        ASSERT_GT(whole_paging.rows, 2000);
        ASSERT_NO_FATAL_FAILURE(open_session(GetParam()));
    }
};

// Three threads free statements with open cursors while three read whole
// queries on the same connection; then SQLDisconnect returns at once.
TEST_P(BusyConnection, StatementsFreedWithOpenCursorsBesideOthersReadingWhole) {
    constexpr int kFreers = 3, kReaders = 3, kFreerRounds = 8, kReaderRounds = 4;
    std::vector<std::string> failures(kFreers + kReaders);
    ends_within(seconds(240), "the six threads", [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kFreers; ++t)
            threads.emplace_back([&, t] {
                std::string &failure = failures[size_t(t)];
                for (int round = 0; round < kFreerRounds && failure.empty(); ++round) {
                    const bool join = (t + round) % 2 != 0;
                    const long limit = (37L * t + 101L * round) % 301;
                    SQLHSTMT statement = SQL_NULL_HSTMT;
                    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement))) {
                        failure = "no statement: " + diags(SQL_HANDLE_DBC, dbc);
                        break;
                    }
                    Tally read;
                    if (!SQL_SUCCEEDED(SQLExecDirect(statement, sql(join ? kJoin : kPaging), SQL_NTS)))
                        failure = "round " + std::to_string(round) + ": " + diags(SQL_HANDLE_STMT, statement);
                    else if (read_rows(statement, limit, read, failure) && read.rows != limit)
                        failure = "round " + std::to_string(round) + ": " + shown(read) + " of " +
                                  std::to_string(limit) + " asked for";
                    // Freed with its cursor still open.
                    if (SQLFreeHandle(SQL_HANDLE_STMT, statement) != SQL_SUCCESS && failure.empty())
                        failure = "round " + std::to_string(round) + ": not freed";
                }
            });
        for (int t = 0; t < kReaders; ++t)
            threads.emplace_back([&, t] {
                std::string &failure = failures[size_t(kFreers + t)];
                SQLHSTMT statement = SQL_NULL_HSTMT;
                if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement))) {
                    failure = "no statement: " + diags(SQL_HANDLE_DBC, dbc);
                    return;
                }
                const char *const texts[] = {kPaging, kJoin, kRange};
                const Tally wholes[] = {whole_paging, whole_join, whole_range};
                for (int round = 0; round < kReaderRounds && failure.empty(); ++round) {
                    const int which = (t + round) % 3;
                    Tally read;
                    if (!SQL_SUCCEEDED(SQLExecDirect(statement, sql(texts[which]), SQL_NTS)))
                        failure = "round " + std::to_string(round) + ": " + diags(SQL_HANDLE_STMT, statement);
                    else if (read_rows(statement, -1, read, failure) && !(read == wholes[which]))
                        failure = std::string(texts[which]) + ": " + shown(read) + ", not " + shown(wholes[which]);
                    SQLCloseCursor(statement);
                }
                if (SQLFreeHandle(SQL_HANDLE_STMT, statement) != SQL_SUCCESS && failure.empty()) failure = "not freed";
            });
        for (std::thread &thread : threads) thread.join();
    });
    for (size_t t = 0; t < failures.size(); ++t)
        EXPECT_EQ(failures[t], "") << (t < kFreers ? "freeing thread " : "reading thread ") << t;
    // The statement of the session still runs, and the connection ends.
    EXPECT_EQ(rows_of("SELECT COUNT(*) FROM Event_Log__c"), Rows{std::to_string(whole_paging.rows)});
    std::string ended = "not ended";
    ends_within(seconds(60), "SQLDisconnect", [&] { ended = end_session(); });
    EXPECT_EQ(ended, "");
}

INSTANTIATE_TEST_SUITE_P(FilterLocal, BusyConnection,
                         ::testing::Values("query_timeout=0;filter_local=0;", "query_timeout=0;filter_local=1;"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                             return std::string(param.index == 0 ? "Remote" : "Local");
                         });

} // namespace
