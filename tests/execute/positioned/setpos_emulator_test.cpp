// SQLSetPos against the local Salesforce emulator as an application runs it:
// through libodbc with the shipped driver library, each test on an emulator
// instance of its own holding three Contacts. A changed rowset row is one
// update or delete of the record its Id names, checked with the emulator's
// record of changes (/changes) and its records (/records).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// Drives SQLSetPos with real ODBC calls and judges the outcome twice: by what the application sees
// (return codes, row statuses, diagnostics) and by what the emulator recorded. In most tests
// open() runs a query and fetches one rowset of three rows into the fixture's arrays; the test
// then edits those arrays and calls SQLSetPos, which reads them back as the new column values. The
// arrays are therefore shared state that a fetch overwrites, so edits must come after the fetch
// and before SQLSetPos. Other tests change records over a second connection or inspect the query
// text sent, to check how the cursor keeps track of its rows.
constexpr const char *kQuery = "SELECT Id, LastName, Email FROM Contact WHERE LastName LIKE 'Setpos%'";

// The arrays are members because the driver keeps their addresses after SQLBindCol and
// SQLSetStmtAttr and uses them in later calls. Array indexes count from 0 but SQLSetPos counts
// rows from 1, so row 2 is id[1]; row 0 means the whole rowset.
class SetPosEmulator : public EmulatorSession {
protected:
    // A column-wise block of 3 rows.
    char id[3][19] = {};
    // The length arrays work in both directions: a fetch stores a byte length or SQL_NULL_DATA,
    // and before a change the test stores SQL_NTS or SQL_COLUMN_IGNORE.
    SQLLEN id_length[3] = {};
    char last[3][81] = {};
    SQLLEN last_length[3] = {};
    char email[3][81] = {};
    SQLLEN email_length[3] = {};
    // Written by the driver through SQL_ATTR_ROW_STATUS_PTR, on a fetch as well as on SQLSetPos.
    SQLUSMALLINT status[3] = {};
    // Read by the driver when SQLSetPos is called for row 0. Zero is SQL_ROW_PROCEED, so all rows
    // take part until a test sets SQL_ROW_IGNORE.
    SQLUSMALLINT operations[3] = {};

    void SetUp() override {
        // An ASSERT inside a helper returns from that helper alone; this wrapper makes SetUp stop
        // too, before it uses the emulator.
        ASSERT_NO_FATAL_FAILURE(start_own());
        // An empty reply counts as failure. Records posted this way do not show up in changes():
        // the tests below expect exact lists without them.
        ASSERT_NE(emulator->call("POST", "/records/Contact",
                                 R"([{"LastName": "Setpos1", "Email": "one@example.com"},
                                     {"LastName": "Setpos2", "Email": "two@example.com"},
                                     {"LastName": "Setpos3", "Email": "three@example.com"}])"),
                  "");
        ASSERT_NO_FATAL_FAILURE(open_session());
    }

    std::string diag(SQLSMALLINT n = 1) { return diag_text(SQL_HANDLE_STMT, stmt, n); }
    // SQLEndTran is called on the connection handle, so its diagnostics are found there and not on
    // the statement.
    std::string connection_diag() { return diag_text(SQL_HANDLE_DBC, dbc); }

    // The value travels inside the pointer argument, as ODBC does for integer attributes.
    // SQL_SUCCESS_WITH_INFO passes as well, so a driver that substitutes another value is not
    // caught here; tests that care read the attribute back.
    void set_attr(SQLINTEGER attribute, SQLULEN value) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0))) << diag();
    }

    // A keyset-driven cursor under SQL_CONCUR_LOCK, rowset 3, bound
    // column-wise, on its first rowset; the Id column is never written.
    void open(const char *text = kQuery, SQLULEN concurrency = SQL_CONCUR_LOCK) {
        // Cursor type and concurrency have to be set before the statement runs, because ODBC
        // refuses to change them while a cursor is open.
        set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        set_attr(SQL_ATTR_CONCURRENCY, concurrency);
        // Must not exceed the first dimension of the bound arrays, or a fetch would write past
        // them.
        set_attr(SQL_ATTR_ROW_ARRAY_SIZE, 3);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text), SQL_NTS))) << diag();
        // Columns are bound by position, so a query given to open() must select Id, LastName and
        // Email in that order. The buffer length doubles as the step between rows: row 2 of the Id
        // column starts 19 bytes in.
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, id, sizeof id[0], id_length), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, last, sizeof last[0], last_length), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, email, sizeof email[0], email_length), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) << diag();
        // Has to follow the fetch, which has just stored real lengths here. LastName is not
        // ignored, so its fetched value takes part in an update unchanged.
        for (SQLLEN &l : id_length) l = SQL_COLUMN_IGNORE;
    }

    void write_email(int row, const char *text) {
        std::snprintf(email[row], sizeof email[row], "%s", text);
        email_length[row] = SQL_NTS;
    }

    // The Email the org now holds for record `record_id` ("" when gone).
    std::string stored_email(const char *record_id) {
        const std::string json = emulator->call("GET", std::string("/records/Contact/") + record_id);
        return sfemu::json_value(json, "Email");
    }

    // The Id of the Contact whose LastName is `last_name`.
    std::string id_of(const std::string &last_name) {
        // The first match wins. A field can be missing from a record or present without a value,
        // hence both tests before the Id is read. No match gives "", which cannot equal a real Id
        // in the callers' comparisons.
        for (const sfemu::Record &r : emulator->records("Contact"))
            if (r.count("LastName") && r.at("LastName") == last_name)
                return r.count("Id") && r.at("Id") ? *r.at("Id") : "";
        return "";
    }

    // The select list of the first query sent since the requests were
    // cleared: its text up to " FROM " (names only, nothing escaped).
    std::string first_select_sent() {
        const std::string json = emulator->call("GET", "/requests");
        // Matches the tail of the opening tag, so a namespace prefix in front of the name makes no
        // difference.
        const size_t at = json.find("queryString>");
        if (at == std::string::npos) return "";
        const size_t start = at + std::strlen("queryString>");
        // The cut falls on the space directly before FROM. The expected texts still end in a
        // space, so the query as sent has two there: "SELECT LastName ,Email  FROM ".
        return json.substr(start, json.find(" FROM ", start) - start);
    }

    // Another connection runs each statement (auto-commit).
    void change_elsewhere(const std::vector<std::string> &texts) {
        SQLHDBC other = connect();
        SQLHSTMT change = SQL_NULL_HSTMT;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other, &change)));
        for (const std::string &text : texts) {
            // EXPECT and not ASSERT, so a failing statement is reported and the handles below are
            // still released.
            EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(change, sql(text.c_str()), SQL_NTS))) << text;
            // Closes whatever the statement left open so that the same handle can run the next
            // one.
            SQLFreeStmt(change, SQL_CLOSE);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, change);
        // ODBC wants the connection closed before its handle is freed; freeing a connected handle
        // is a sequence error.
        SQLDisconnect(other);
        SQLFreeHandle(SQL_HANDLE_DBC, other);
    }
};

TEST_F(SetPosEmulator, ChangesTheRecordsTheRowsName) {
    open();
    // Positioning sends nothing: the list compared below holds just the update and the delete.
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    write_email(1, "second@example.com");
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLSetPos(stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(emulator->changes(),
              (std::vector<std::string>{std::string("update ") + id[1], std::string("delete ") + id[2]}));
    EXPECT_EQ(stored_email(id[1]), "second@example.com");
    EXPECT_EQ(stored_email(id[0]), "one@example.com");

    // Every row: the record deleted meanwhile is gone, which counts as done.
    for (int row = 0; row < 3; ++row) write_email(row, "all@example.com");
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(std::vector<int>(status, status + 3), std::vector<int>(3, SQL_ROW_UPDATED));
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    // Three rows count as updated although two records still exist.
    EXPECT_EQ(count, 3);
    // Two changes from before plus updates of id[0] and id[1] make four; the row whose record is
    // gone adds none.
    EXPECT_EQ(emulator->changes().size(), 4u);
    EXPECT_EQ(stored_email(id[0]), "all@example.com");
    EXPECT_EQ(stored_email(id[1]), "all@example.com");
}

TEST_F(SetPosEmulator, ARefusedRowKeepsItsRecordAndTheOthersChange) {
    open();
    write_email(0, "first@example.com");
    write_email(1, "not-an-email");
    write_email(2, "third@example.com");
    // A partly failed call is a success with information; the status array tells which row was
    // refused.
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::vector<int>(status, status + 3),
              (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_UPDATED}));
    // The refused row leaves two diagnostics, first the reason given by Salesforce and then the
    // general 01S01.
    EXPECT_NE(diag(1).find("INVALID_EMAIL_ADDRESS"), std::string::npos) << diag(1);
    EXPECT_EQ(diag(2), "01S01 Error in row");
    EXPECT_EQ(emulator->changes(),
              (std::vector<std::string>{std::string("update ") + id[0], std::string("update ") + id[2]}));
    EXPECT_EQ(stored_email(id[1]), "two@example.com");
}

TEST_F(SetPosEmulator, AddsTheRowsNotIgnored) {
    open();
    for (int row = 0; row < 3; ++row) {
        std::snprintf(last[row], sizeof last[row], "Added%d", row);
        last_length[row] = SQL_NTS;
        write_email(row, "added@example.com");
    }
    // 99 is no row status, so finding it again afterwards shows that an ignored row's status
    // element is left untouched.
    operations[1] = SQL_ROW_IGNORE;
    status[1] = 99;
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(std::vector<int>(status, status + 3), (std::vector<int>{SQL_ROW_ADDED, 99, SQL_ROW_ADDED}));
    const std::vector<std::string> made = emulator->changes();
    ASSERT_EQ(made.size(), 2u);
    // The new record's Id is not known beforehand, so just the kind of change is compared. rfind
    // with position 0 is a starts-with test.
    EXPECT_EQ(made[0].rfind("create ", 0), 0u);
    std::vector<std::string> names;
    for (const sfemu::Record &r : emulator->records("Contact"))
        if (r.count("LastName") && r.at("LastName") && r.at("LastName")->rfind("Added", 0) == 0)
            names.push_back(*r.at("LastName"));
    // Row 1 was filled in like its neighbours, so the absence of "Added1" is due to SQL_ROW_IGNORE
    // and not to missing data.
    EXPECT_EQ(names, (std::vector<std::string>{"Added0", "Added2"}));
}

// Under manual commit a row SQLSetPos changes belongs to the transaction:
// Salesforce committed it at once, so the rollback says it stays. Under
// auto-commit a change is its own and leaves nothing to a later rollback.
TEST_F(SetPosEmulator, ARollbackAfterAChangedRowSaysTheChangeStays) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    open();
    write_email(0, "kept@example.com");
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(connection_diag(), "01000 1 change(s) of this transaction were already committed by Salesforce and stay");
    EXPECT_EQ(stored_email(id[0]), "kept@example.com");
    // The first rollback reset the count, so a second one has nothing to report.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS); // nothing since

    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_SUCCESS);
    // The rowset fetched before the rollback is used again here, so the cursor must have survived
    // SQLEndTran.
    write_email(1, "own@example.com");
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    write_email(2, "last@example.com");
    ASSERT_EQ(SQLSetPos(stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    // Two rows changed since the last rollback, but the one changed under auto-commit is not
    // counted: the message says 1, not 2.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(connection_diag(), "01000 1 change(s) of this transaction were already committed by Salesforce and stay");
}

// The keyset cursor reads each record again by its Id when its rowset is
// fetched, sorted or not: another connection's update shows, and a record
// it deleted reads as a deleted row with NULL columns.
TEST_F(SetPosEmulator, AKeysetCursorShowsAnotherConnectionsChanges) {
    // The second case needs records of its own, because the first one updates Setpos2 and deletes
    // Setpos3.
    ASSERT_NE(emulator->call("POST", "/records/Contact",
                             R"([{"LastName": "Sorted1", "Email": "s1@example.com"},
                                 {"LastName": "Sorted2", "Email": "s2@example.com"},
                                 {"LastName": "Sorted3", "Email": "s3@example.com"}])"),
              "");
    struct Case {
        const char *query;
        const char *first_email;
    };
    const Case cases[] = {
        {kQuery, "one@example.com"},
        {"SELECT Id, LastName, Email FROM Contact WHERE LastName LIKE 'Sorted%' ORDER BY LastName DESC",
         "s3@example.com"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // A fresh statement drops the previous case's cursor, bindings and attributes, so open()
        // can set the cursor type again.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        open(c.query, SQL_CONCUR_READ_ONLY);
        SQLULEN type = 0;
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, SQLULEN(SQL_CURSOR_KEYSET_DRIVEN));
        // Confirms the order the later indexes rely on. With DESC the rows are Sorted3, Sorted2,
        // Sorted1, so id[2] names Sorted1.
        ASSERT_STREQ(email[0], c.first_email);
        change_elsewhere({std::string("UPDATE Contact SET Email = 'moved@example.com' WHERE Id = '") + id[1] + "'",
                          std::string("DELETE FROM Contact WHERE Id = '") + id[2] + "'"});
        // Copied because the next fetch writes over id.
        const std::string first_id = id[0];

        // With three rows in the result, FIRST returns the same rowset, so any difference comes
        // from reading the records again. A deleted row does not lower the return code.
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag();
        EXPECT_EQ(std::vector<int>(status, status + 3),
                  (std::vector<int>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_DELETED}));
        EXPECT_EQ(first_id, id[0]);
        EXPECT_STREQ(email[0], c.first_email);
        EXPECT_STREQ(email[1], "moved@example.com");
        EXPECT_EQ(email_length[2], SQL_NULL_DATA);
        // open() left SQL_COLUMN_IGNORE here, so SQL_NULL_DATA shows that the fetch wrote this
        // element.
        EXPECT_EQ(id_length[2], SQL_NULL_DATA);
    }
}

// A keyset cursor whose select list names no Id reads each record's Id with
// its row all the same: it runs keyset-driven, another connection's update
// shows and a record it deleted reads as a deleted row, sorted or not.
TEST_F(SetPosEmulator, AKeysetCursorWithoutIdInItsSelectListShowsAnotherConnectionsChanges) {
    struct Case {
        const char *query;
        std::vector<std::string> first_rowset; // LastName|Email as first read
        std::vector<std::string> again;        // after the changes, "~" NULL
        std::vector<int> statuses;
    };
    const Case cases[] = {
        {"SELECT LastName, Email FROM Contact WHERE LastName LIKE 'Setpos%'",
         {"Setpos1|one@example.com", "Setpos2|two@example.com", "Setpos3|three@example.com"},
         {"Setpos1|one@example.com", "Setpos2|moved@example.com", "~|~"},
         {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_DELETED}},
        {"SELECT LastName, Email FROM Contact WHERE LastName LIKE 'Setpos%' ORDER BY LastName DESC",
         {"Setpos3|three@example.com", "Setpos2|two@example.com", "Setpos1|one@example.com"},
         {"~|~", "Setpos2|moved@example.com", "Setpos1|one@example.com"},
         {SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // Run by hand to get three untouched Contacts on a new emulator, since each case deletes
        // Setpos3. The framework's own TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        // open() cannot be used: it binds column 1 as the Id, and these queries start with
        // LastName.
        set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        set_attr(SQL_ATTR_ROW_ARRAY_SIZE, 3);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(stmt, sql(c.query), SQL_NTS), SQL_SUCCESS) << diag();
        SQLULEN type = 0;
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, SQLULEN(SQL_CURSOR_KEYSET_DRIVEN));
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, last, sizeof last[0], last_length), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, email, sizeof email[0], email_length), SQL_SUCCESS);
        // Looks at the indicator first, because for a NULL the text buffer may still hold what an
        // earlier fetch put there.
        auto rowset = [&] {
            std::vector<std::string> out;
            for (int i = 0; i < 3; ++i)
                out.push_back(std::string(last_length[i] == SQL_NULL_DATA ? "~" : last[i]) + "|" +
                              (email_length[i] == SQL_NULL_DATA ? "~" : email[i]));
            return out;
        };
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag();
        EXPECT_EQ(rowset(), c.first_rowset);

        change_elsewhere({"UPDATE Contact SET Email = 'moved@example.com' WHERE LastName = 'Setpos2'",
                          "DELETE FROM Contact WHERE LastName = 'Setpos3'"});
        // The deleted row keeps its place and the others do not move up: sorted descending,
        // Setpos3 was first, so "~|~" comes first.
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag();
        EXPECT_EQ(rowset(), c.again);
        EXPECT_EQ(std::vector<int>(status, status + 3), c.statuses);
    }
}

// What each cursor asks Salesforce for: one that keeps its rows' keys
// (keyset-driven, or updatable) reads the record's Id as well, and nothing
// more; the others, and a set function's rows, only what the statement
// uses. The columns delivered are the ones selected either way, and an
// updatable cursor changes the record its row came from.
TEST_F(SetPosEmulator, OnlyACursorThatKeepsKeysReadsTheIdItDoesNotSelect) {
    struct Case {
        const char *query;
        // The cursor type requested; `runs` is the type the statement reports after execution,
        // which may differ.
        SQLULEN asked;
        SQLULEN concurrency;
        SQLULEN runs;
        const char *select_sent;
        std::vector<std::string> columns;
    };
    // The second case asks for a dynamic cursor and gets a keyset-driven one; its query sent holds
    // Id for the key and LastName for the sort, yet Email alone is delivered. Rows of COUNT stand
    // for no single record, so a keyset request runs as static and no Id is read. LastName is
    // requested there although just the WHERE clause names it, and the result column has an empty
    // name.
    const Case cases[] = {
        {"SELECT LastName, Email FROM Contact WHERE LastName LIKE 'Setpos%'",
         SQL_CURSOR_KEYSET_DRIVEN,
         SQL_CONCUR_READ_ONLY,
         SQL_CURSOR_KEYSET_DRIVEN,
         "SELECT Id ,LastName ,Email ",
         {"LastName", "Email"}},
        {"SELECT Email FROM Contact WHERE LastName LIKE 'Setpos%' ORDER BY LastName",
         SQL_CURSOR_DYNAMIC,
         SQL_CONCUR_READ_ONLY,
         SQL_CURSOR_KEYSET_DRIVEN,
         "SELECT Id ,LastName ,Email ",
         {"Email"}},
        {"SELECT LastName FROM Contact WHERE LastName LIKE 'Setpos%' ORDER BY LastName",
         SQL_CURSOR_STATIC,
         SQL_CONCUR_LOCK,
         SQL_CURSOR_STATIC,
         "SELECT Id ,LastName ",
         {"LastName"}},
        {"SELECT LastName, Email FROM Contact WHERE LastName LIKE 'Setpos%'",
         SQL_CURSOR_FORWARD_ONLY,
         SQL_CONCUR_READ_ONLY,
         SQL_CURSOR_FORWARD_ONLY,
         "SELECT LastName ,Email ",
         {"LastName", "Email"}},
        {"SELECT LastName, Email FROM Contact WHERE LastName LIKE 'Setpos%'",
         SQL_CURSOR_STATIC,
         SQL_CONCUR_READ_ONLY,
         SQL_CURSOR_STATIC,
         "SELECT LastName ,Email ",
         {"LastName", "Email"}},
        {"SELECT COUNT(Email) FROM Contact WHERE LastName LIKE 'Setpos%'",
         SQL_CURSOR_KEYSET_DRIVEN,
         SQL_CONCUR_READ_ONLY,
         SQL_CURSOR_STATIC,
         "SELECT LastName ,Email ",
         {""}},
        {"SELECT COUNT(Email) FROM Contact WHERE LastName LIKE 'Setpos%'",
         SQL_CURSOR_STATIC,
         SQL_CONCUR_LOCK,
         SQL_CURSOR_STATIC,
         "SELECT LastName ,Email ",
         {""}},
    };
    // Taken before the loop, because the third case renames this record to Setpos1b, which still
    // matches 'Setpos%' in the cases after it.
    const std::string first_id = id_of("Setpos1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        SCOPED_TRACE(c.asked);
        // A connection of its own: no reply an earlier case left in its
        // query cache answers this one.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        dbc = connect();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        set_attr(SQL_ATTR_CURSOR_TYPE, c.asked);
        set_attr(SQL_ATTR_CONCURRENCY, c.concurrency);
        // Cleared after connecting and right before execution, so the first query found is the one
        // this case sends.
        emulator->call("DELETE", "/requests");
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(c.query), SQL_NTS))) << diag();
        EXPECT_EQ(first_select_sent(), c.select_sent);
        SQLULEN type = 0;
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, c.runs);
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        std::vector<std::string> names;
        for (SQLUSMALLINT n = 1; n <= count; ++n) {
            SQLCHAR name[64] = {};
            ASSERT_EQ(SQLDescribeCol(stmt, n, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr),
                      SQL_SUCCESS);
            names.push_back(reinterpret_cast<char *>(name));
        }
        EXPECT_EQ(names, c.columns);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) << diag();
        // True for the updatable LastName case alone; the other SQL_CONCUR_LOCK case counts rows
        // and its column name is empty.
        if (c.concurrency == SQL_CONCUR_LOCK && c.columns[0] == "LastName") {
            // Bound after the fetch, so the buffer holds nothing but the text written next. The
            // row array size is left at its default of 1, and sorting by LastName makes that row
            // Setpos1.
            ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, last, sizeof last[0], last_length), SQL_SUCCESS);
            std::snprintf(last[0], sizeof last[0], "Setpos1b");
            last_length[0] = SQL_NTS;
            ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
            EXPECT_EQ(emulator->changes(), (std::vector<std::string>{"update " + first_id}));
            EXPECT_EQ(id_of("Setpos1b"), first_id);
        }
    }
}

// Refusals: each with its SQLSTATE and message, and nothing sent.
struct Refusal {
    const char *query;
    SQLULEN concurrency;
    // Counted from 1, as SQLSetPos takes it.
    SQLSETPOSIROW row;
    SQLUSMALLINT operation;
    const char *diagnostic;
};

TEST_F(SetPosEmulator, RefusalsChangeNothing) {
    // Row 4 lies outside a rowset of 3; a read-only cursor accepts no delete; and a column
    // computed with || has no field to be written to.
    const Refusal cases[] = {
        {kQuery, SQL_CONCUR_LOCK, 4, SQL_UPDATE, "HY109 Invalid cursor position"},
        {kQuery, SQL_CONCUR_READ_ONLY, 1, SQL_DELETE, "HY092 Option type out of range"},
        {"SELECT Id, LastName || 'x', Email FROM Contact WHERE LastName LIKE 'Setpos%'", SQL_CONCUR_LOCK, 1, SQL_UPDATE,
         "21S02 Degree of derived table does not match column list"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.diagnostic);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        open(c.query, c.concurrency);
        EXPECT_EQ(SQLSetPos(stmt, c.row, c.operation, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(diag(), c.diagnostic);
    }
    // Checked once after the loop, as all cases run on the same emulator and a change by any of
    // them would still be listed.
    EXPECT_TRUE(emulator->changes().empty());
}

} // namespace
