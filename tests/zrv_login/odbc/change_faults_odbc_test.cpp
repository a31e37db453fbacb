// Changes whose reply never comes back, through libodbc against an emulator
// instance of each test's own: a create, update or delete stalled past the
// statement's time-out, or whose reply is lost (the connection closed, the
// reply unreadable). The service has made such a change (the emulator's
// faults act on the reply only), so the driver reports its outcome as
// unknown, sends nothing more and never sends it again; changes of many
// rows go in calls of up to 200 records, and a lost reply covers its call's. What is checked is
// the outcome and what was sent; the one time bound is "ended long before
// the stall would have".
#include <chrono>
#include <thread>

#include "emulator_odbc.h"
#include "parameter_array.h"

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

// The JSON of `n` records of Everything__c named src1 ... srcN.
std::string sources(int n) {
    std::string json = "[";
    for (int i = 1; i <= n; ++i)
        json += (i > 1 ? ", " : "") + std::string(R"({"Name": "src)") + std::to_string(i) + "\"}";
    return json + "]";
}

// INSERT ... SELECT of 450 rows goes as creates of 200, 200 and 50; when
// the second loses its reply the statement stops there, says 200 rows are
// changed and rows 201 to 400 are of unknown outcome (the service made
// them), and the last 50 are never sent.
TEST_F(ChangeFaults, AnInsertFromASelectStopsAtTheBatchWhoseReplyIsLost) {
    load("Everything__c", sources(450));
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
        fault(std::string(R"({"call": "create", "skip": 1, "kind": ")") + c.kind + "\"}");
        forget_requests();
        const size_t before = created().size();
        EXPECT_EQ(exec("INSERT INTO Everything__c (Name) SELECT 'copy' FROM Everything__c WHERE Name LIKE 'src%'"),
                  SQL_ERROR);
        const std::string all = diags();
        EXPECT_EQ(all.rfind(c.first, 0), 0u) << all;
        EXPECT_NE(all.find("\nHY000 General error: 200 of 450 rows were changed before the failure and stay changed; "
                           "whether rows 201 to 400 were changed is unknown: their reply was lost\n"),
                  std::string::npos)
            << all;
        EXPECT_EQ(requests_with("<ns1:create>"), 2u) << "the rows after the lost batch were never sent";
        EXPECT_EQ(requests_with("<ns1:sObjects>"), 400u) << "nothing was sent twice";
        EXPECT_EQ(created().size(), before + 400) << "the service made the second batch";
        ASSERT_NO_FATAL_FAILURE(next_statement_runs());
    }
}

// A parameter array of 450 sets goes as creates of 200, 200 and 50; when
// the second loses its reply the call fails (the connection failed part
// way), sets 201 to 400 are errors whose outcome is unknown, the last 50
// are unused and never sent, and the records name set 201.
TEST_F(ChangeFaults, AParameterArrayStopsAtTheBatchWhoseReplyIsLost) {
    constexpr int kSets = 450;
    TextParameterArray names(kSets, [](int set) { return "set" + std::to_string(set); });
    ASSERT_NO_FATAL_FAILURE(names.bind(stmt));
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"INSERT INTO Everything__c (Name) VALUES (?)", SQL_NTS), SQL_SUCCESS)
        << diags();
    fault(R"({"kind": "close-before-reply", "call": "create", "skip": 1})");
    forget_requests();
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    for (int i = 0; i < kSets; ++i) {
        const int expected = i < 200 ? SQL_PARAM_SUCCESS : i < 400 ? SQL_PARAM_ERROR : SQL_PARAM_UNUSED;
        ASSERT_EQ(names.statuses[size_t(i)], expected) << "set " << i + 1;
    }
    EXPECT_EQ(names.processed, 400u);
    EXPECT_EQ(requests_with("<ns1:create>"), 2u);
    EXPECT_EQ(requests_with("<ns1:sObjects>"), 400u) << "nothing was sent twice";
    EXPECT_EQ(created().size(), 400u);
    const std::string all = diags();
    EXPECT_EQ(all.rfind("08S01", 0), 0u) << all;
    EXPECT_NE(all.find("\nHY000 General error: 200 rows were changed before the failure and stay changed; whether the "
                       "changes sent for parameter sets 201 to 400 were made is unknown: their reply was lost, and no "
                       "later set was sent\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(row_number(1), 201);
    EXPECT_EQ(row_number(2), 201);
}

// A parameter array of 450 sets cancelled from another thread while a
// create is in flight (its reply delayed): the call in flight comes back
// and its sets keep their outcome, the sets never sent stay unused and are
// not counted as processed, and the statement answers SQL_ERROR with HY008
// when no set was changed, SQL_SUCCESS_WITH_INFO when some were.
TEST_F(ChangeFaults, ACancelledParameterArraySaysWhatItChanged) {
    const struct {
        const char *name;
        int delayed;      // the create (from 1) in flight when the cancel comes
        int refused_upto; // the sets (from 1) the service refuses
        SQLRETURN answer;
        int sent; // the sets sent, all answered
    } cases[] = {
        {"some sets changed", 2, 0, SQL_SUCCESS_WITH_INFO, 400},
        {"no set changed", 1, 200, SQL_ERROR, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kSets = 450;
        // Pick__c is a restricted picklist without Purple.
        TextParameterArray picks(kSets, [&](int set) { return set <= c.refused_upto ? "Purple" : "Red"; });
        ASSERT_NO_FATAL_FAILURE(picks.bind(stmt));
        ASSERT_EQ(
            SQLPrepare(stmt, (SQLCHAR *)"INSERT INTO Everything__c (Name, Pick__c) VALUES ('cancel', ?)", SQL_NTS),
            SQL_SUCCESS)
            << diags();
        fault(R"({"kind": "delay", "call": "create", "stallMs": 5000, "skip": )" + std::to_string(c.delayed - 1) + "}");
        forget_requests();
        const size_t before = created().size();
        SQLRETURN answer = 0;
        std::thread running([&] { answer = SQLExecute(stmt); });
        while (requests_with("<ns1:create>") < size_t(c.delayed))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
        running.join();
        EXPECT_EQ(answer, c.answer) << diags();
        for (int i = 0; i < kSets; ++i) {
            const int expected = i >= c.sent          ? SQL_PARAM_UNUSED
                                 : i < c.refused_upto ? SQL_PARAM_ERROR
                                                      : SQL_PARAM_SUCCESS;
            ASSERT_EQ(picks.statuses[size_t(i)], expected) << "set " << i + 1;
        }
        EXPECT_EQ(picks.processed, SQLULEN(c.sent));
        EXPECT_NE(diags().find("HY008 "), std::string::npos) << diags();
        EXPECT_EQ(requests_with("<ns1:create>"), size_t(c.delayed)) << "nothing was sent after the cancel";
        EXPECT_EQ(created().size(), before + size_t(c.sent - c.refused_upto));
        emulator->call("DELETE", "/faults");
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
}

} // namespace
