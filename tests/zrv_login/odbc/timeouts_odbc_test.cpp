// Query time-outs as an application meets them, through libodbc against an
// emulator instance of the test's own: a statement's time-out bounds its own
// Salesforce calls and no other statement's on the same connection. The
// service is made slow or stalled with the emulator's faults; what is
// checked is the outcome (which statement fails, with what), never how long
// a call took beyond "it ended before the stall would have ended it".
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

#include "paging_faults.h"

namespace {

class Timeouts : public PagingFaults {
protected:
    // The connection; the test makes its statements.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PagingFaults::SetUp());
        dbc = EmulatorSession::connect(kEveryQuerySent);
        ASSERT_NE(dbc, nullptr);
    }

    SQLHSTMT statement(SQLULEN timeout) {
        SQLHSTMT s = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)));
        EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0), SQL_SUCCESS);
        return s;
    }

    // Fetches to the end or the first failure; the rows read.
    static size_t fetch_all(SQLHSTMT s, SQLRETURN *last) {
        size_t rows = 0;
        while (SQL_SUCCEEDED(*last = SQLFetch(s))) ++rows;
        return rows;
    }
};

// Statement A runs under a five-second time-out and stays open, after
// reading some rows or after its stalled queryMore failed; statement B on
// the same connection has no time-out and its query is answered seven
// seconds late, past A's deadline. B gets its rows: A's deadline is A's
// alone. A's time-out leaves room for its query and first rows on a busy
// machine: were its deadline to pass before its queryMore went out, the
// stall would stay queued for B's.
TEST_F(Timeouts, AnOpenStatementsDeadlineNeverCutsAnotherStatementsCalls) {
    const size_t contacts = emulator->records("Contact").size();
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "A failed on a stalled queryMore" : "A left open after reading rows");
        SQLHSTMT a = statement(5);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(a, sql("SELECT Name FROM Account"), SQL_NTS)))
            << diags(SQL_HANDLE_STMT, a);
        for (int i = 0; i < 7; ++i) ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(a))) << diags(SQL_HANDLE_STMT, a);
        if (stalled) {
            emulator->call("POST", "/faults", R"({"kind": "stall", "call": "queryMore", "stallMs": 60000})");
            SQLRETURN last = SQL_SUCCESS;
            EXPECT_LT(fetch_all(a, &last), accounts);
            EXPECT_EQ(last, SQL_ERROR);
            EXPECT_EQ(diags(SQL_HANDLE_STMT, a).substr(0, 5), "HYT00") << diags(SQL_HANDLE_STMT, a);
            ASSERT_NE(emulator->call("GET", "/state").find("\"faults\":[]"), std::string::npos)
                << "A's queryMore met the stall";
        }

        emulator->call("POST", "/faults", R"({"kind": "delay", "call": "query", "stallMs": 7000})");
        SQLHSTMT b = statement(0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(b, sql("SELECT LastName FROM Contact"), SQL_NTS)))
            << diags(SQL_HANDLE_STMT, b);
        SQLRETURN last = SQL_SUCCESS;
        EXPECT_EQ(fetch_all(b, &last), contacts);
        EXPECT_EQ(last, SQL_NO_DATA) << diags(SQL_HANDLE_STMT, b);
        EXPECT_NE(emulator->call("GET", "/state").find("\"faults\":[]"), std::string::npos) << "the delay was met";
        SQLFreeHandle(SQL_HANDLE_STMT, b);
        SQLFreeHandle(SQL_HANDLE_STMT, a);
    }
}

} // namespace
