// Definitions, privileges and transactions against the local Salesforce
// emulator through libodbc: every DDL statement on a Salesforce object is
// refused by the driver after the validation's describe, with no request
// after it; GRANT is refused at validation; COMMIT and ROLLBACK with nothing
// sent end the transaction quietly, and an inserted record stays after
// ROLLBACK with a warning saying so. Each case runs on an emulator instance
// of its own, whose request record it reads.
#include <string>
#include <utility>

#include "emulator_odbc.h"

namespace {

class DdlOnSalesforce : public EmulatorOdbc {
protected:
    // The requests made so far, and how many were descriptions.
    std::pair<size_t, size_t> requests() const {
        const std::string all = emulator->call("GET", "/requests");
        return {sfemu::count_of(all, "\"seq\""), sfemu::count_of(all, "<ns1:describe")};
    }
};

TEST_F(DdlOnSalesforce, EveryDefinitionIsRefusedWithNothingSentAfterTheDescribe) {
    const struct {
        const char *text;
        const char *diagnostic;
    } cases[] = {
        {"CREATE TABLE x (a INTEGER)", "HY000 Driver does not support DDL (CREATE TABLE)"},
        {"DROP TABLE Account", "HY000 Driver does not support DDL (DROP TABLE)"},
        {"CREATE INDEX i ON Account (Name)", "HY000 Driver does not support DDL (CREATE INDEX)"},
        {"DROP INDEX i ON Account", "HY000 Driver does not support DDL (DROP INDEX)"},
        {"ALTER TABLE Account ADD x INTEGER", "HY000 Driver does not support DDL (ADD COLUMN)"},
        {"ALTER TABLE Account DROP Name", "HY000 Driver does not support DDL (DROP COLUMN)"},
        {"ALTER TABLE Account ADD UNIQUE (Name)", "IM001 DDL operation not supported"},
        {"GRANT SELECT ON nosuch TO PUBLIC", "HY000 GRANT not supported at this time"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto before = requests();
        EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)c.text, SQL_NTS), SQL_ERROR);
        const std::string all = diags(SQL_HANDLE_STMT, stmt);
        EXPECT_NE(all.find(c.diagnostic), std::string::npos) << all;
        const auto after = requests();
        // Whatever was asked was a description (the validation's lookups).
        EXPECT_EQ(after.first - before.first, after.second - before.second);
    }
}

TEST_F(DdlOnSalesforce, CommitAndRollbackWithNothingSentSucceedQuietly) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    const auto before = requests();
    for (const char *text : {"COMMIT", "ROLLBACK", "ROLLBACK WORK"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)text, SQL_NTS), SQL_SUCCESS) << diags(SQL_HANDLE_STMT, stmt);
    }
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(requests().first, before.first);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
    stmt = SQL_NULL_HSTMT; // the disconnect freed it
}

// The Contacts the org holds whose LastName is `name`.
size_t contacts_named(const sfemu::Emulator &org, const std::string &name) {
    size_t n = 0;
    for (const sfemu::Record &r : org.records("Contact"))
        if (r.count("LastName") && r.at("LastName") == name) ++n;
    return n;
}

// Under manual commit an INSERT is committed by Salesforce at once: ROLLBACK
// and SQLEndTran's rollback say so and the record stays; COMMIT keeps it
// quietly. A text refused at
// validation sends nothing, its INSERT included.
TEST_F(DdlOnSalesforce, InsertedRecordsStayWhateverTheTransactionEnd) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"INSERT INTO Contact (LastName) VALUES ('Rolledback')", SQL_NTS),
              SQL_SUCCESS)
        << diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"ROLLBACK", SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diags(SQL_HANDLE_STMT, stmt),
              "01000 1 change(s) of this transaction were already committed by Salesforce and stay\n");
    EXPECT_EQ(contacts_named(*emulator, "Rolledback"), 1u);

    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"INSERT INTO Contact (LastName) VALUES ('Committed')", SQL_NTS),
              SQL_SUCCESS)
        << diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"COMMIT", SQL_NTS), SQL_SUCCESS) << diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(contacts_named(*emulator, "Committed"), 1u);

    // SQLEndTran says the same on the connection.
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"INSERT INTO Contact (LastName) VALUES ('Ended')", SQL_NTS), SQL_SUCCESS)
        << diags(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diags(SQL_HANDLE_DBC, dbc),
              "01000 1 change(s) of this transaction were already committed by Salesforce and stay\n");
    EXPECT_EQ(contacts_named(*emulator, "Ended"), 1u);

    const auto before = requests();
    EXPECT_EQ(SQLExecDirect(stmt,
                            (SQLCHAR *)"INSERT INTO Contact (LastName) VALUES ('Never'); CREATE VIEW v AS "
                                       "SELECT Name FROM Account",
                            SQL_NTS),
              SQL_ERROR);
    EXPECT_EQ(contacts_named(*emulator, "Never"), 0u);
    const auto after = requests();
    EXPECT_EQ(after.first - before.first, after.second - before.second); // descriptions only
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
    stmt = SQL_NULL_HSTMT; // the disconnect freed it
}

} // namespace
