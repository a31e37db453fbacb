// Changes whose reply never comes back, through libodbc against an emulator
// instance of each test's own: a create, update or delete stalled past the
// statement's time-out, or whose reply is lost (the connection closed, the
// reply unreadable). The service has made such a change (the emulator's
// faults act on the reply only), so the driver reports its outcome as
// unknown, sends nothing more and never sends it again. What is checked is
// the outcome and what was sent; the one time bound is "ended long before
// the stall would have".
#include <chrono>

#include "emulator_odbc.h"

namespace {

class ChangeFaults : public EmulatorOdbc {
protected:
    void TearDown() override {
        emulator->call("DELETE", "/faults");
        EmulatorOdbc::TearDown();
    }
    void fault(const std::string &json) { emulator->call("POST", "/faults", json); }
    SQLRETURN timeout(SQLULEN seconds) {
        return SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
    }
    // The next statement of the connection runs as usual.
    void next_statement_runs() {
        ASSERT_EQ(timeout(0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT Name FROM Account"))) << diags();
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    SQLLEN row_number(SQLSMALLINT record) {
        SQLLEN row = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        return row;
    }
};

// A create, update or delete whose reply stalls for a minute under a
// four-second time-out ends with HYT00, long before the stall would end;
// the service made it, so the statement says its outcome is unknown, and
// it was sent once. Each is prepared first, so that the time-out runs
// from the execution's start.
TEST_F(ChangeFaults, AChangeStalledPastTheTimeOutEndsThereWithItsOutcomeUnknown) {
    load("Everything__c", R"([{"Name": "target", "Text__c": "before"}])");
    const struct {
        const char *call;
        const char *text;
        const char *element;
    } cases[] = {
        {"create", "INSERT INTO Everything__c (Name) VALUES ('made')", "<ns1:create>"},
        {"update", "UPDATE Everything__c SET Text__c = 'after' WHERE Name = 'target'", "<ns1:update>"},
        {"delete", "DELETE FROM Everything__c WHERE Name = 'target'", "<ns1:delete>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(timeout(4), SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)c.text, SQL_NTS), SQL_SUCCESS) << diags();
        fault(std::string(R"({"kind": "stall", "stallMs": 60000, "call": ")") + c.call + "\"}");
        forget_requests();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(45)) << "the stall ended it";
        EXPECT_EQ(diags(), "HYT00 Timeout expired\n"
                           "HY000 General error: 0 of 1 rows were changed before the failure and stay changed; "
                           "whether row 1 was changed is unknown: its reply was lost\n");
        EXPECT_EQ(requests_with(c.element), 1u) << "sent once, never again";
        const std::string all = changes();
        EXPECT_NE(all.rfind(std::string("\"kind\":\"") + c.call + "\""), std::string::npos) << all;
        ASSERT_NO_FATAL_FAILURE(next_statement_runs());
    }
}

// INSERT ... SELECT of six rows whose fourth create loses its reply: the
// statement stops there, says three rows are changed and the fourth's
// outcome is unknown (the service made it), and the fifth and sixth are
// never sent.
TEST_F(ChangeFaults, AnInsertFromASelectStopsAtTheRowWhoseReplyIsLost) {
    load("Everything__c", R"([{"Name": "src1", "Text__c": "a"}, {"Name": "src2", "Text__c": "b"},
                             {"Name": "src3", "Text__c": "c"}, {"Name": "src4", "Text__c": "d"},
                             {"Name": "src5", "Text__c": "e"}, {"Name": "src6", "Text__c": "f"}])");
    const struct {
        const char *kind;
        const char *first; // the driver's record of the lost reply
    } cases[] = {
        {"close-before-reply", "08S01 Communication link failure"},
        {"close-mid-reply", "08S01 Communication link failure"},
        {"malformed-xml", "HY000 Unable to read the reply to create"},
        {"http500-empty", "HY000 fails to create <HTTP 500:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        fault(std::string(R"({"call": "create", "skip": 3, "kind": ")") + c.kind + "\"}");
        forget_requests();
        const size_t before = created().size();
        EXPECT_EQ(exec("INSERT INTO Everything__c (Name, Text__c) SELECT 'copy', Text__c FROM Everything__c "
                       "WHERE Name LIKE 'src%'"),
                  SQL_ERROR);
        const std::string all = diags();
        EXPECT_EQ(all.rfind(c.first, 0), 0u) << all;
        EXPECT_NE(all.find("\nHY000 General error: 3 of 6 rows were changed before the failure and stay changed; "
                           "whether row 4 was changed is unknown: its reply was lost\n"),
                  std::string::npos)
            << all;
        EXPECT_EQ(requests_with("<ns1:create>"), 4u) << "the rows after the lost one were never sent";
        EXPECT_EQ(created().size(), before + 4) << "the service made the fourth";
        ASSERT_NO_FATAL_FAILURE(next_statement_runs());
    }
}

// A parameter array of six sets whose fourth loses its reply: the call
// fails (the connection failed part way), the fourth set's status is an
// error and the fifth and sixth are unused and never sent, and the records
// name the fourth set.
TEST_F(ChangeFaults, AParameterArrayStopsAtTheSetWhoseReplyIsLost) {
    char names[6][16];
    SQLLEN lengths[6];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(names[i], sizeof names[i], "set%d", i + 1);
        lengths[i] = SQL_NTS;
    }
    SQLUSMALLINT statuses[6] = {};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(6), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, names, sizeof names[0], lengths),
        SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"INSERT INTO Everything__c (Name) VALUES (?)", SQL_NTS), SQL_SUCCESS)
        << diags();
    fault(R"({"kind": "close-before-reply", "call": "create", "skip": 3})");
    forget_requests();
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(std::vector<int>(statuses, statuses + 6),
              (std::vector<int>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR,
                                SQL_PARAM_UNUSED, SQL_PARAM_UNUSED}));
    EXPECT_EQ(processed, 4u);
    EXPECT_EQ(requests_with("<ns1:create>"), 4u);
    EXPECT_EQ(created().size(), 4u);
    const std::string all = diags();
    EXPECT_EQ(all.rfind("08S01", 0), 0u) << all;
    EXPECT_NE(all.find("\nHY000 General error: 3 rows were changed before the failure and stay changed; whether the "
                       "change sent for parameter set 4 was made is unknown: its reply was lost, and no later set "
                       "was sent\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(row_number(1), 4);
    EXPECT_EQ(row_number(2), 4);
}

} // namespace
