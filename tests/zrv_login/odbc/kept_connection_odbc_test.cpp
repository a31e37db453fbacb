// The connection the driver keeps open between Salesforce calls, as an
// application meets it when the server closes it: through libodbc against
// an emulator instance of the test's own. A kept connection the server has
// closed is opened again (before a change is written to it, the driver
// looks whether the server has closed it); a read whose reused connection
// ends before any byte of its reply is sent once more on a new one; a change
// is never sent twice, whatever became of its connection.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

#include "paging_faults.h"

namespace {

class KeptConnection : public PagingFaults {
protected:
    // The connection ends with SQL_SUCCESS.
    void disconnect() { EXPECT_EQ(end_session(), ""); }

    void TearDown() override {
        emulator->call("DELETE", "/faults");
        disconnect();
        EmulatorSession::TearDown();
    }

    // Prepares, runs and reads a query to its end: the rows read, or -1
    // after a failure (its diagnostics in `failure`).
    long run(const char *text, std::string &failure) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (!SQL_SUCCEEDED(SQLPrepare(stmt, sql(text), SQL_NTS))) {
            failure = "SQLPrepare: " + diags(SQL_HANDLE_STMT, stmt);
            return -1;
        }
        if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
            failure = "SQLExecute: " + diags(SQL_HANDLE_STMT, stmt);
            return -1;
        }
        long rows = 0;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) ++rows;
        if (rc != SQL_NO_DATA) {
            failure = "SQLFetch: " + diags(SQL_HANDLE_STMT, stmt);
            return -1;
        }
        return rows;
    }

    SQLRETURN exec(const std::string &text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
    }

    // How many requests of the call named by its body element were received.
    size_t calls_of(const char *call) const { return emulator->requests_with(std::string("<ns1:") + call + ">"); }
};

// The server closes every kept connection as soon as a reply is out. Each
// run connects (the login on a connection of its own, then describeGlobal
// and describeSObjects on the kept one), prepares, runs and pages through
// Account; however the close and the next request meet, every run gets
// every row.
TEST_F(KeptConnection, RunsOnAConnectionTheServerClosesAfterEveryReplyAllSucceed) {
    emulator->call("POST", "/transport", R"({"idleCloseMs": 0})");
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        ASSERT_NO_FATAL_FAILURE(connect());
        std::string failure;
        EXPECT_EQ(run("SELECT Name FROM Account WHERE Name <> 'none'", failure), static_cast<long>(accounts))
            << failure;
        disconnect();
    }
}

// The connection is closed under the driver between two calls: the next
// call, a read or a change, goes on a new connection and is sent once.
TEST_F(KeptConnection, AConnectionClosedBetweenCallsIsOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(connect());
    std::string failure;
    ASSERT_EQ(run("SELECT Name FROM Account", failure), static_cast<long>(accounts)) << failure;
    emulator->call("POST", "/connections/drop");
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(run("SELECT Name FROM Account", failure), static_cast<long>(accounts)) << failure;
    EXPECT_EQ(calls_of("query"), 1u);
    emulator->call("POST", "/connections/drop");
    ASSERT_EQ(exec("INSERT INTO Account (Name) VALUES ('after the drop')"), SQL_SUCCESS)
        << diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(calls_of("create"), 1u);
}

// A read whose reused connection closes before any byte of its reply is
// sent once more on a new connection, and only once: a second close is
// the statement's link failure.
TEST_F(KeptConnection, AReadWhoseReusedConnectionClosesBeforeTheReplyIsSentOnceMore) {
    struct Case {
        const char *call;    // the call whose replies are lost
        const char *element; // its request's body element
        int lost;            // how many of its replies in a row
    };
    const Case cases[] = {
        {"describeSObjects", "describeSObjects", 1},
        {"describeSObjects", "describeSObjects", 2},
        {"query", "query", 1},
        {"query", "query", 2},
        {"queryMore", "queryMore", 1},
        {"queryMore", "queryMore", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + ", replies lost: " + std::to_string(c.lost));
        ASSERT_NO_FATAL_FAILURE(connect());
        // Reading Contact first opens the kept connection that Account's
        // description, query and paging then reuse.
        std::string failure;
        ASSERT_GE(run("SELECT LastName FROM Contact", failure), 0) << failure;
        emulator->call("DELETE", "/requests");
        emulator->call("POST", "/faults",
                       std::string(R"({"kind": "close-before-reply", "call": ")") + c.call + R"(", "count": )" +
                           std::to_string(c.lost) + "}");
        const long rows = run("SELECT Name FROM Account", failure);
        if (c.lost == 1) {
            EXPECT_EQ(rows, static_cast<long>(accounts)) << failure;
        } else {
            EXPECT_EQ(rows, -1);
            EXPECT_NE(failure.find("08S01"), std::string::npos) << failure;
        }
        // A queryMore lost twice ends the paging at the first one.
        const size_t pages = (accounts + 4) / 5;
        const size_t expected = c.element == std::string("queryMore") && c.lost == 1 ? pages : 2;
        EXPECT_EQ(calls_of(c.element), expected);
        emulator->call("DELETE", "/faults");
        disconnect();
    }
}

// A change whose reply is lost has an unknown outcome (the emulator has
// made it): it fails and is never sent again, on this connection or a new
// one. With the server closing every kept connection after each reply,
// every change is sent at most once, and one that succeeds exactly once.
TEST_F(KeptConnection, AChangeIsNeverSentTwice) {
    ASSERT_NO_FATAL_FAILURE(connect());
    std::string failure;
    ASSERT_EQ(run("SELECT Name FROM Account", failure), static_cast<long>(accounts)) << failure;
    struct Change {
        const char *call;
        std::string sql;
    };
    const Change changes[] = {
        {"create", "INSERT INTO Account (Name) VALUES ('lost reply')"},
        {"update", "UPDATE Account SET Name = 'lost update' WHERE Name = 'lost reply'"},
        {"delete", "DELETE FROM Account WHERE Name = 'lost update'"},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.call);
        // The WHERE's query reads the rows first, so the change goes on a
        // connection the query reused.
        emulator->call("DELETE", "/requests");
        emulator->call("POST", "/faults", std::string(R"({"kind": "close-before-reply", "call": ")") + c.call + "\"}");
        EXPECT_EQ(exec(c.sql), SQL_ERROR);
        EXPECT_EQ(diags(SQL_HANDLE_STMT, stmt).substr(0, 5), "08S01") << diags(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(calls_of(c.call), 1u);
    }
    const std::string made = emulator->call("GET", "/changes");
    for (const char *kind : {"create", "update", "delete"})
        EXPECT_EQ(sfemu::count_of(made, std::string("\"kind\":\"") + kind + "\""), 1u) << made;

    emulator->call("POST", "/transport", R"({"idleCloseMs": 0})");
    emulator->call("DELETE", "/requests");
    for (int i = 0; i < 10; ++i) {
        const std::string name = "kept " + std::to_string(i);
        SQLRETURN rc = exec("INSERT INTO Account (Name) VALUES ('" + name + "')");
        const size_t sent = emulator->requests_with("<Name>" + name + "</Name>");
        if (rc == SQL_SUCCESS) {
            EXPECT_EQ(sent, 1u) << name;
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diags(SQL_HANDLE_STMT, stmt).substr(0, 5), "08S01") << diags(SQL_HANDLE_STMT, stmt);
            EXPECT_LE(sent, 1u) << name;
        }
    }
}

// The server closes every kept connection as soon as its reply is out.
// Before a change is written to the kept connection, the driver sees that
// the server has closed it and opens a new one: every one of many
// back-to-back changes succeeds, each sent once.
TEST_F(KeptConnection, ChangesOnAConnectionTheServerClosesAfterEveryReplyAllSucceed) {
    ASSERT_NO_FATAL_FAILURE(connect());
    std::string failure;
    ASSERT_EQ(run("SELECT Name FROM Account", failure), static_cast<long>(accounts)) << failure;
    emulator->call("POST", "/transport", R"({"idleCloseMs": 0})");
    emulator->call("DELETE", "/requests");
    for (int i = 0; i < 40; ++i) {
        const std::string name = "back to back " + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(exec("INSERT INTO Account (Name) VALUES ('" + name + "')"), SQL_SUCCESS)
            << diags(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(emulator->requests_with("<Name>" + name + "</Name>"), 1u);
    }
    // A change whose reply is lost once it was sent has an unknown outcome,
    // and is never sent again.
    emulator->call("POST", "/faults", R"({"kind": "close-before-reply", "call": "create"})");
    EXPECT_EQ(exec("INSERT INTO Account (Name) VALUES ('reply lost')"), SQL_ERROR);
    const std::string lost = diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(lost.substr(0, 5), "08S01") << lost;
    EXPECT_NE(lost.find("whether row 1 was changed is unknown: its reply was lost"), std::string::npos) << lost;
    EXPECT_EQ(emulator->requests_with("<Name>reply lost</Name>"), 1u);
    EXPECT_EQ(sfemu::count_of(emulator->call("GET", "/changes"), "\"kind\":\"create\""), 41u);
}

} // namespace
