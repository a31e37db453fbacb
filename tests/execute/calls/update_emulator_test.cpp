// Searched and positioned UPDATE and DELETE against the local Salesforce
// emulator as an application runs them: through libodbc with the shipped
// driver library, each test on an emulator instance of its own. Each row
// is one update or delete of the record its Id names, checked with the
// emulator's record of changes (/changes), its records and its requests.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

class UpdateEmulator : public EmulatorSession {
protected:
    // Three Contacts named Smith among others, and five Everything__c
    // records whose Text__c holds picklist words, one not among Pick__c's.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own());
        ASSERT_NE(emulator->call("POST", "/records/Contact",
                                 R"([{"LastName": "Smith", "Title": "One"}, {"LastName": "Smith"},
                                     {"LastName": "Jones", "Title": "Other"}, {"LastName": "Smith", "Title": "Three"}])"),
                  "");
        ASSERT_NE(emulator->call("POST", "/records/Everything__c",
                                 R"([{"Name": "Part1", "Text__c": "Red"}, {"Name": "Part2", "Text__c": "Green"},
                                     {"Name": "Part3", "Text__c": "Purple"}, {"Name": "Part4", "Text__c": "Blue"},
                                     {"Name": "Part5", "Text__c": "Red"}])"),
                  "");
        ASSERT_NO_FATAL_FAILURE(open_session());
    }

    // Every record of the statement, "STATE message" each, one a line.
    std::string diag(SQLHSTMT on = SQL_NULL_HSTMT) { return diags(SQL_HANDLE_STMT, on ? on : stmt); }

    SQLRETURN run(const char *text, SQLHSTMT on = SQL_NULL_HSTMT) {
        return SQLExecDirect(on ? on : stmt, sql(text), SQL_NTS);
    }

    SQLLEN row_count() {
        SQLLEN n = -99;
        EXPECT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
        return n;
    }

    // field -> value of each record of `object` whose `key` field starts
    // with `prefix`, as "Id:value" in the org's order; NULL as "~".
    std::vector<std::string> records(const std::string &object, const std::string &key, const std::string &prefix,
                                     const std::string &field) {
        std::vector<std::string> out;
        for (const sfemu::Record &r : emulator->records(object)) {
            if (!r.count(key) || !r.at(key) || r.at(key)->rfind(prefix, 0) != 0) continue;
            const auto value = r.count(field) ? r.at(field) : std::nullopt;
            out.push_back(*r.at("Id") + ":" + (value ? *value : "~"));
        }
        return out;
    }
    std::vector<std::string> ids(const std::string &object, const std::string &key, const std::string &prefix) {
        std::vector<std::string> out;
        for (const std::string &r : records(object, key, prefix, "Id")) out.push_back(r.substr(0, r.find(':')));
        return out;
    }
};

TEST_F(UpdateEmulator, SearchedUpdateChangesEachMatchByItsId) {
    const std::vector<std::string> smiths = ids("Contact", "LastName", "Smith");
    ASSERT_EQ(smiths.size(), 3u);
    char title[] = "Chief";
    SQLLEN indicator = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, title, 0, &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(run("UPDATE Contact SET Title = ? WHERE LastName = 'Smith'"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 3);
    std::vector<std::string> expected;
    for (const std::string &id : smiths) expected.push_back("update " + id);
    EXPECT_EQ(emulator->changes(), expected);
    for (const std::string &r : records("Contact", "LastName", "Smith", "Title")) EXPECT_EQ(r.substr(19), "Chief");
    EXPECT_EQ(records("Contact", "LastName", "Jones", "Title").at(0).substr(19), "Other");
}

TEST_F(UpdateEmulator, SearchedDeleteRemovesEachMatch) {
    const std::vector<std::string> smiths = ids("Contact", "LastName", "Smith");
    ASSERT_EQ(run("DELETE FROM Contact WHERE LastName = 'Smith'"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 3);
    std::vector<std::string> expected;
    for (const std::string &id : smiths) expected.push_back("delete " + id);
    EXPECT_EQ(emulator->changes(), expected);
    EXPECT_TRUE(ids("Contact", "LastName", "Smith").empty());
    EXPECT_EQ(ids("Contact", "LastName", "Jones").size(), 1u);
}

// What sends nothing: no match, no WHERE (refused), no changed value.
TEST_F(UpdateEmulator, StatementsThatChangeNothingSendNothing) {
    EXPECT_EQ(run("DELETE FROM Contact WHERE 1 = 0"), SQL_NO_DATA) << diag();
    EXPECT_EQ(run("UPDATE Contact SET Title = 'x' WHERE 1 = 0"), SQL_NO_DATA) << diag();
    EXPECT_EQ(emulator->requests_with("<ns1:query>"), 0u);

    EXPECT_EQ(run("DELETE FROM Contact"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 General error: DELETE without WHERE is not supported; add a WHERE clause\n");

    ASSERT_EQ(run("UPDATE Contact SET Title = Title WHERE LastName = 'Smith'"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 3);
    EXPECT_EQ(emulator->requests_with("<ns1:update>"), 0u);
    EXPECT_EQ(emulator->requests_with("<ns1:delete>"), 0u);
    EXPECT_TRUE(emulator->changes().empty());
}

// NULL over a value is written as a field to null; NULL over NULL is not.
TEST_F(UpdateEmulator, SetNullWritesOneFieldsToNull) {
    ASSERT_EQ(run("UPDATE Contact SET Title = NULL WHERE LastName = 'Smith' AND Title IS NULL OR Title = 'One'"),
              SQL_SUCCESS)
        << diag();
    EXPECT_EQ(row_count(), 2);
    EXPECT_EQ(emulator->changes().size(), 1u);
    EXPECT_EQ(emulator->requests_with("fieldsToNull>Title<"), 1u);
}

TEST_F(UpdateEmulator, ASetSubQueryGivesNullWithoutARowAndIsRefusedWithTwo) {
    ASSERT_EQ(run("UPDATE Contact SET Title = (SELECT Name FROM Everything__c WHERE Name = 'none') "
                  "WHERE LastName = 'Jones'"),
              SQL_SUCCESS)
        << diag();
    EXPECT_EQ(records("Contact", "LastName", "Jones", "Title").at(0).substr(19), "~");
    EXPECT_EQ(run("UPDATE Contact SET Title = (SELECT Name FROM Everything__c WHERE Name LIKE 'Part%') "
                  "WHERE LastName = 'Jones'"),
              SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 General error: Update sub query generated vector result\n");
    EXPECT_EQ(emulator->changes().size(), 1u);
}

// A sub-query SET value holds its own set function, and every row gets what
// it says of the table before the first change: were it run again for each
// row, each sum would count the rows changed before it (flush_on_update
// drops the cached reply after every change).
TEST_F(UpdateEmulator, ASetSubQueryReadsTheTableAsItWasBeforeTheFirstChange) {
    ASSERT_NE(
        emulator->call("POST", "/records/Opportunity",
                       R"([{"Name": "Sum 1", "StageName": "Prospecting", "CloseDate": "2020-01-01", "Amount": 100},
                                 {"Name": "Sum 2", "StageName": "Prospecting", "CloseDate": "2020-01-01", "Amount": 200},
                                 {"Name": "Sum 3", "StageName": "Prospecting", "CloseDate": "2020-01-01", "Amount": 300}])"),
        "");
    const std::vector<std::string> sums = ids("Opportunity", "Name", "Sum ");
    ASSERT_EQ(sums.size(), 3u);
    // The first column of every row of a query, as text.
    auto texts = [&](const char *query) {
        std::vector<std::string> out;
        EXPECT_TRUE(SQL_SUCCEEDED(run(query))) << query << ": " << diag();
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            char text[64] = "";
            SQLLEN length = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length))) << diag();
            out.push_back(text);
        }
        SQLCloseCursor(stmt);
        return out;
    };
    const std::vector<std::string> three_of_300{"300", "300", "300"};
    ASSERT_EQ(run("UPDATE Opportunity SET Amount = (SELECT MAX(Amount) FROM Opportunity WHERE Name LIKE 'Sum %') "
                  "WHERE Name LIKE 'Sum %'"),
              SQL_SUCCESS)
        << diag();
    EXPECT_EQ(row_count(), 3);
    EXPECT_EQ(texts("SELECT Amount FROM Opportunity WHERE Name LIKE 'Sum %'"), three_of_300);

    const std::vector<std::string> before = texts("SELECT SUM(Amount) FROM Opportunity");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(run("UPDATE Opportunity SET Amount = (SELECT SUM(Amount) FROM Opportunity) WHERE Name LIKE 'Sum %'"),
              SQL_SUCCESS)
        << diag();
    EXPECT_EQ(row_count(), 3);
    EXPECT_EQ(texts("SELECT Amount FROM Opportunity WHERE Name LIKE 'Sum %'"),
              (std::vector<std::string>{before[0], before[0], before[0]}));
    // "Sum 3" held 300 already: the first statement had nothing to send for it.
    EXPECT_EQ(emulator->changes(),
              (std::vector<std::string>{"update " + sums[0], "update " + sums[1], "update " + sums[0],
                                        "update " + sums[1], "update " + sums[2]}));
}

// A searched change asks the service for what it reads: the key, the
// columns of its WHERE, and an UPDATE's SET columns (but a long one) and
// what its SET values read (directly or as a sub-query's reference to the
// row). No other field, long text fields least of all, is read for the
// records it changes.
TEST_F(UpdateEmulator, AChangeAsksOnlyForTheColumnsItReads) {
    ASSERT_NE(emulator->call("POST", "/records/Account", R"([{"Name": "Asked Co"}])"), "");
    const std::vector<std::string> account = ids("Account", "Name", "Asked Co");
    ASSERT_EQ(account.size(), 1u);
    ASSERT_NE(
        emulator->call("POST", "/records/Contact",
                       R"([{"LastName": "Asked", "FirstName": "Ann", "Description": "long text", "AccountId": ")" +
                           account[0] + R"("}])"),
        "");
    struct Case {
        const char *statement;
        const char *asked; // the keyset query's select list and FROM
        const char *field; // a field the statement writes, and its value after
        const char *written;
    };
    const Case cases[] = {
        {"UPDATE Contact SET Title = 'Lead' WHERE LastName = 'Asked'", "SELECT Id ,LastName ,Title  FROM Contact",
         "Title", "Lead"},
        {"UPDATE Contact SET Department = FirstName || ' ' || LastName WHERE LastName = 'Asked'",
         "SELECT Id ,LastName ,FirstName ,Department  FROM Contact", "Department", "Ann Asked"},
        {"UPDATE Contact SET Department = (SELECT Name FROM Account WHERE Id = Contact.AccountId) "
         "WHERE LastName = 'Asked'",
         "SELECT Id ,AccountId ,LastName ,Department  FROM Contact", "Department", "Asked Co"},
        // a long SET target counts as changed whatever it holds: not read
        {"UPDATE Contact SET Description = 'longer text' WHERE LastName = 'Asked'", "SELECT Id ,LastName  FROM Contact",
         "Description", "longer text"},
        {"DELETE FROM Contact WHERE LastName = 'Asked'", "SELECT Id ,LastName  FROM Contact", "LastName", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        emulator->call("DELETE", "/requests");
        ASSERT_EQ(run(c.statement), SQL_SUCCESS) << diag();
        EXPECT_EQ(row_count(), 1);
        std::vector<std::string> keysets;
        for (const std::string &q : emulator->queries_sent())
            if (q.find(" FROM Contact") != std::string::npos)
                keysets.push_back(q.substr(0, std::min(q.find(" WHERE "), q.find(" LIMIT "))));
        EXPECT_EQ(keysets, std::vector<std::string>{c.asked});
        const std::vector<std::string> now = records("Contact", "LastName", "Asked", c.field);
        if (!c.written) {
            EXPECT_TRUE(now.empty());
            continue;
        }
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].substr(19), c.written);
        if (std::string(c.field) != "Description") {
            EXPECT_EQ(records("Contact", "LastName", "Asked", "Description").at(0).substr(19), "long text");
        }
    }
}

// Rows that still match after their change are changed once.
TEST_F(UpdateEmulator, EachRowIsChangedOnce) {
    ASSERT_EQ(run("UPDATE Contact SET LastName = LastName || 'x' WHERE LastName LIKE 'Smith%'"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 3);
    EXPECT_EQ(emulator->changes().size(), 3u);
    EXPECT_EQ(ids("Contact", "LastName", "Smithx").size(), 3u);
    EXPECT_TRUE(ids("Contact", "LastName", "Smithxx").empty());
}

// The five go in one update call and the service refuses the third alone:
// the other four are changed, and the statement fails saying so.
TEST_F(UpdateEmulator, ARefusedRowFailsAloneInItsCall) {
    const std::vector<std::string> parts = ids("Everything__c", "Name", "Part");
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(run("UPDATE Everything__c SET Pick__c = Text__c WHERE Name LIKE 'Part%'"), SQL_ERROR);
    const std::string records_posted = diag();
    EXPECT_NE(records_posted.find("HY000 fails to update <INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST:"), std::string::npos)
        << records_posted;
    EXPECT_NE(
        records_posted.find("\nHY000 General error: 4 of 5 rows were changed and stay changed; row 3 was refused\n"),
        std::string::npos)
        << records_posted;
    EXPECT_EQ(emulator->changes(), (std::vector<std::string>{"update " + parts[0], "update " + parts[1],
                                                             "update " + parts[3], "update " + parts[4]}));
    EXPECT_EQ(records("Everything__c", "Name", "Part", "Pick__c"),
              (std::vector<std::string>{parts[0] + ":Red", parts[1] + ":Green", parts[2] + ":~", parts[3] + ":Blue",
                                        parts[4] + ":Red"}));
    // Only the refused statement's own records: its transaction was ended.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
}

// A change reads the rows it changes from the service, never from this
// connection's reply cache: a record another connection changed or created
// since the same query was read is changed like any other match.
TEST_F(UpdateEmulator, AChangeReadsItsRowsFromTheServiceNotTheCache) {
    const std::vector<std::string> smiths = ids("Contact", "LastName", "Smith");
    const char *read = "SELECT * FROM Contact WHERE LastName = 'Smith'";
    ASSERT_TRUE(SQL_SUCCEEDED(run(read))) << diag();
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {}
    SQLCloseCursor(stmt);
    SQLHDBC other = connect();
    SQLHSTMT change = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other, &change)));
    ASSERT_EQ(run("UPDATE Contact SET Title = 'Moved' WHERE Title = 'One'", change), SQL_SUCCESS) << diag(change);
    ASSERT_EQ(run("INSERT INTO Contact (LastName, Title) VALUES ('Smith', 'Late')", change), SQL_SUCCESS)
        << diag(change);
    SQLFreeHandle(SQL_HANDLE_STMT, change);
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);

    // The cached reply still says 'One' for the first Smith and knows
    // nothing of the fourth.
    ASSERT_EQ(run("UPDATE Contact SET Title = 'One' WHERE LastName = 'Smith'"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 4);
    for (const std::string &r : records("Contact", "LastName", "Smith", "Title")) EXPECT_EQ(r.substr(19), "One");

    // The same through DELETE, after the query was read into the cache again.
    ASSERT_TRUE(SQL_SUCCEEDED(run(read))) << diag();
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {}
    SQLCloseCursor(stmt);
    ASSERT_NE(emulator->call("POST", "/records/Contact", R"([{"LastName": "Smith", "Title": "Later"}])"), "");
    ASSERT_EQ(run("DELETE FROM Contact WHERE LastName = 'Smith'"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 5);
    EXPECT_TRUE(ids("Contact", "LastName", "Smith").empty());
}

// WHERE CURRENT OF changes the record of the row the cursor stands on: the
// only row of a rowset of 1, and row 2 of a rowset of 3 after SQL_POSITION.
TEST_F(UpdateEmulator, PositionedUpdateChangesTheCursorsRecord) {
    const std::vector<std::string> smiths = ids("Contact", "LastName", "Smith");
    SQLHSTMT cursor = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &cursor)));
    ASSERT_EQ(SQLSetCursorName(cursor, sql("c"), SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(run("SELECT Id, Title FROM Contact WHERE LastName = 'Smith' FOR UPDATE", cursor)))
        << diag(cursor);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(cursor))) << diag(cursor);
    ASSERT_EQ(run("UPDATE Contact SET Title = 'First' WHERE CURRENT OF c"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 1);
    EXPECT_EQ(emulator->changes(), (std::vector<std::string>{"update " + smiths[0]}));
    SQLFreeHandle(SQL_HANDLE_STMT, cursor);

    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &cursor)));
    ASSERT_EQ(SQLSetCursorName(cursor, sql("c"), SQL_NTS), SQL_SUCCESS);
    SQLSetStmtAttr(cursor, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
    SQLSetStmtAttr(cursor, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(run("SELECT Id, Title FROM Contact WHERE LastName = 'Smith' FOR UPDATE", cursor)))
        << diag(cursor);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(cursor, SQL_FETCH_NEXT, 0))) << diag(cursor);
    ASSERT_EQ(SQLSetPos(cursor, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(cursor);
    ASSERT_EQ(run("UPDATE Contact SET Title = 'Second' WHERE CURRENT OF c"), SQL_SUCCESS) << diag();
    EXPECT_EQ(emulator->changes(), (std::vector<std::string>{"update " + smiths[0], "update " + smiths[1]}));
    EXPECT_EQ(records("Contact", "LastName", "Smith", "Title"),
              (std::vector<std::string>{smiths[0] + ":First", smiths[1] + ":Second", smiths[2] + ":Three"}));
    SQLFreeHandle(SQL_HANDLE_STMT, cursor);
}

// A sorted result reads its LONG columns again by each row's key when the
// row is fetched, from the service and not from an earlier reply: a change
// another connection makes after the first fetch shows on the next row.
TEST_F(UpdateEmulator, AnotherConnectionsChangeShowsOnTheNextKeyRead) {
    SQLHSTMT cursor = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &cursor)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(run("SELECT Id, Description FROM Contact WHERE LastName = 'Smith' ORDER BY Title", cursor)))
        << diag(cursor);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(cursor))) << diag(cursor);

    SQLHDBC other = connect();
    SQLHSTMT change = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other, &change)));
    ASSERT_EQ(run("UPDATE Contact SET Description = 'Changed' WHERE LastName = 'Smith'", change), SQL_SUCCESS)
        << diag(change);
    SQLFreeHandle(SQL_HANDLE_STMT, change);
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);

    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(cursor))) << diag(cursor);
    char description[41] = {};
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(cursor, 2, SQL_C_CHAR, description, sizeof description, &length)))
        << diag(cursor);
    EXPECT_STREQ(description, "Changed");
    SQLFreeHandle(SQL_HANDLE_STMT, cursor);
}

} // namespace
