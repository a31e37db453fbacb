// Faults in the middle of a query, as an application meets them: through
// libodbc against an emulator instance of the test's own whose replies hold
// five records each, so that reading Account's rows sends queryMore. A fault
// is queued for that queryMore (or the session or locator is expired just
// before it); the fetch that needs it fails with a diagnostic on the
// statement that says what went wrong, and the connection then runs the
// next statement, except after an expired session, whose diagnostic says
// to connect again, and a new connection does.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "paging_faults.h"

namespace {

struct Fault {
    const char *name;
    const char *route; // control route that breaks the next queryMore
    const char *body;
    const char *state; // the failed fetch's first diagnostic
    const char *says;  // ... and a part of its text
    bool timeout;      // the statement runs under a query time-out
    bool reconnect;    // the connection cannot go on: a new one can
};

const Fault faults[] = {
    {"closed_mid_reply", "/faults", R"({"kind": "close-mid-reply", "call": "queryMore"})", "08S01",
     "Communication link failure", false, false},
    {"truncated_chunk", "/faults", R"({"kind": "truncated-chunk", "call": "queryMore"})", "08S01",
     "Communication link failure", false, false},
    {"malformed_xml", "/faults", R"({"kind": "malformed-xml", "call": "queryMore"})", "HY000",
     "Unable to read the query reply", false, false},
    {"http_500", "/faults", R"({"kind": "http500-empty", "call": "queryMore"})", "HY000", "HTTP 500", false, false},
    {"expired_locator", "/locators/expire", "{}", "HY000", "INVALID_QUERY_LOCATOR", false, false},
    {"expired_session", "/sessions/expire", "{}", "HY000", "connect again", false, true},
    {"stalled_reply", "/faults", R"({"kind": "stall", "call": "queryMore", "stallMs": 120000})", "HYT00", "", true,
     false},
};

void PrintTo(const Fault &f, std::ostream *out) { *out << f.name; }

class FaultsMidQuery : public PagingFaults, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PagingFaults::SetUp());
        ASSERT_NO_FATAL_FAILURE(connect());
    }

    // Fetches to the end or the first failure; the rows read.
    size_t fetch_all(SQLRETURN *last) {
        size_t rows = 0;
        while (SQL_SUCCEEDED(*last = SQLFetch(stmt))) {
            char name[256];
            SQLLEN indicator = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &indicator)));
            ++rows;
        }
        return rows;
    }
};

TEST_P(FaultsMidQuery, TheFetchThatNeedsTheBrokenReplyFailsOnTheStatementAndTheNextStatementRuns) {
    const Fault &f = GetParam();
    if (f.timeout) {
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT Name FROM Account"), SQL_NTS)))
        << diags(SQL_HANDLE_STMT, stmt);
    size_t rows = 0;
    for (; rows < 5; ++rows) ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diags(SQL_HANDLE_STMT, stmt);
    emulator->call("POST", f.route, f.body);
    SQLRETURN last = SQL_SUCCESS;
    rows += fetch_all(&last);
    EXPECT_EQ(last, SQL_ERROR);
    EXPECT_LT(rows, accounts) << "the fault was never met";
    const std::string failure = diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(failure.substr(0, 5), f.state) << failure;
    EXPECT_NE(failure.find(f.says), std::string::npos) << failure;
    // Whether the driver posts a fault's words or a condition, it names itself.
    char origin[64] = {};
    SQLSMALLINT origin_length = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CLASS_ORIGIN, origin, sizeof origin, &origin_length),
              SQL_SUCCESS);
    EXPECT_STREQ(origin, "Tarnwick Skyfold Driver") << failure;
    EXPECT_EQ(diags(SQL_HANDLE_DBC, dbc), "") << "the statement, not the connection, reports it";
    // The rows after the failure are unknown: fetching on answers the same
    // failure again, never the end of a result that was cut short.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(SQLFetch(stmt), SQL_ERROR) << "fetch " << again + 1 << " after the failure";
        EXPECT_EQ(diags(SQL_HANDLE_STMT, stmt), failure);
    }
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << diags(SQL_HANDLE_STMT, stmt);

    if (f.reconnect) {
        end_session();
        connect();
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT Name FROM Account"), SQL_NTS)))
        << diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(fetch_all(&last), accounts);
    EXPECT_EQ(last, SQL_NO_DATA) << diags(SQL_HANDLE_STMT, stmt);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsMidQuery, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<Fault> &param_info) {
                             return std::string(param_info.param.name);
                         });

} // namespace
