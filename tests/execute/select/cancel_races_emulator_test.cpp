// Threads that cancel or disconnect while another reads, through libodbc
// against an emulator instance of the test's own, at moments picked at
// random (the seed is printed with every failure):
//   - SQLCancel beside a thread that executes a paging query and reads it
//     whole: each run reads every row, ends with HY008, or is refused with
//     HY010 once the cancel closed the cursor; never 24000, and every
//     SQL_ERROR and SQL_SUCCESS_WITH_INFO comes with its diagnostic record;
//   - SQLDisconnect beside a fetching thread (some of its pages held back
//     by the emulator): it answers HY010 while a call runs and frees
//     nothing, the reader's calls end with their own answers, and the
//     connection then ends; nothing hangs.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "common/emulator_session.h"
#include "common/ends_within.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Pages of 200 with filter_local=0: a whole read is many queryMore calls.
const char *const kPaging = "SELECT Seq__c FROM Event_Log__c";

// The first diagnostic record's SQLSTATE, or "" when there is none.
std::string first_state(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) return "";
    return reinterpret_cast<char *>(state);
}

// How one run of the reader ended.
struct Reading {
    enum class End { whole, cancelled, refused, wrong } end = End::wrong;
    std::string what; // for End::wrong
    long rows = 0;
};

// Checks a call's answer: true to go on reading; otherwise `run` says how
// the run ended.
bool go_on(SQLHSTMT statement, SQLRETURN rc, const char *call, Reading &run) {
    if (rc == SQL_SUCCESS) return true;
    const std::string state = first_state(SQL_HANDLE_STMT, statement);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        if (!state.empty()) return true;
        run.what = std::string(call) + " answered with information and no record";
    } else if (rc == SQL_ERROR && state == "HY008") {
        run.end = Reading::End::cancelled;
    } else if (rc == SQL_ERROR && state == "HY010") {
        run.end = Reading::End::refused;
    } else {
        run.what = std::string(call) + " answered " + std::to_string(rc) + " with " +
                   (state.empty() ? "no record" : state) + " after " + std::to_string(run.rows) + " rows";
    }
    run.end = run.what.empty() ? run.end : Reading::End::wrong;
    return false;
}

// Executes the paging query and reads it to its end.
Reading read_whole(SQLHSTMT statement, long whole) {
    Reading run;
    if (!go_on(statement, SQLExecDirect(statement, sql(kPaging), SQL_NTS), "SQLExecDirect", run)) return run;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(statement);
        if (fetched == SQL_NO_DATA) break;
        if (!go_on(statement, fetched, "SQLFetch", run)) return run;
        SQLBIGINT value = 0;
        SQLLEN indicator = 0;
        if (!go_on(statement, SQLGetData(statement, 1, SQL_C_SBIGINT, &value, sizeof value, &indicator), "SQLGetData",
                   run))
            return run;
        ++run.rows;
    }
    if (run.rows == whole)
        run.end = Reading::End::whole;
    else
        run.what = "read " + std::to_string(run.rows) + " rows of " + std::to_string(whole);
    return run;
}

class CancelRaces : public EmulatorSession {
protected:
    long whole = 0;
    unsigned seed = std::random_device{}();

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own());
        whole = static_cast<long>(emulator->records("Event_Log__c").size());
        ASSERT_GT(whole, 1000);
        ASSERT_NO_FATAL_FAILURE(open_session("query_timeout=0;filter_local=0;"));
    }
};

TEST_F(CancelRaces, ACancelFromAnotherThreadEndsEachRunAsTheDriverManagerExpects) {
    constexpr int kRuns = 60;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, 40000);
    int ends[4] = {};
    ends_within(seconds(240), "the runs", [&] {
        for (int r = 0; r < kRuns; ++r) {
            // Whatever the last run left, the next one starts closed.
            SQLFreeStmt(stmt, SQL_CLOSE);
            const microseconds wait(delay_us(random));
            SQLRETURN cancelled = SQL_ERROR;
            std::thread canceller([&] {
                std::this_thread::sleep_for(wait);
                cancelled = SQLCancel(stmt);
            });
            const Reading run = read_whole(stmt, whole);
            canceller.join();
            EXPECT_EQ(cancelled, SQL_SUCCESS) << "run " << r << ", seed " << seed;
            EXPECT_NE(run.end, Reading::End::wrong)
                << "run " << r << " (cancel after " << wait.count() << " us, seed " << seed << "): " << run.what;
            ends[static_cast<int>(run.end)]++;
        }
    });
    std::printf("runs whole %d, cancelled %d, refused %d\n", ends[0], ends[1], ends[2]);
    // The statement still serves the application afterwards.
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(read_whole(stmt, whole).end, Reading::End::whole);
}

TEST_F(CancelRaces, ADisconnectBesideAFetchRefusesAndFreesNothingUnderIt) {
    constexpr int kRuns = 12;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_ms(0, 400);
    ASSERT_EQ(end_session(), "");
    ends_within(seconds(240), "the runs", [&] {
        for (int r = 0; r < kRuns; ++r) {
            // Some runs meet a page held back for a while.
            if (r % 3 == 2) {
                ASSERT_NE(
                    emulator->call("POST", "/faults",
                                   R"({"kind": "delay", "call": "queryMore", "skip": 1, "count": 2, "stallMs": 400})"),
                    "");
            }
            SQLHDBC connection = connect("query_timeout=0;filter_local=0;");
            ASSERT_NE(connection, nullptr);
            SQLHSTMT reading = SQL_NULL_HSTMT;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &reading)));
            Reading run;
            std::thread reader([&] { run = read_whole(reading, whole); });
            std::this_thread::sleep_for(milliseconds(delay_ms(random)));
            const SQLRETURN rc = SQLDisconnect(connection);
            const std::string refusal = rc == SQL_SUCCESS ? "" : first_state(SQL_HANDLE_DBC, connection);
            reader.join();
            if (rc == SQL_SUCCESS) {
                // Only a call made after the disconnect ended meets the
                // handle gone (the driver manager answers for it), and the
                // reader has no other way to end.
                EXPECT_TRUE(run.end == Reading::End::whole || run.what.find("answered -2") != std::string::npos)
                    << "run " << r << ", seed " << seed << ": " << run.what;
            } else {
                // Refused while a call ran: the reader ended as it would
                // have, and the connection ends once it has.
                EXPECT_EQ(refusal, "HY010") << "run " << r << ", seed " << seed;
                EXPECT_NE(run.end, Reading::End::wrong) << "run " << r << ", seed " << seed << ": " << run.what;
                SQLFreeHandle(SQL_HANDLE_STMT, reading);
                EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS) << first_state(SQL_HANDLE_DBC, connection);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
            emulator->call("DELETE", "/faults");
        }
    });
}

} // namespace
