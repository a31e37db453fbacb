// SQLSetPos changing rows through a cursor, against the test build of the
// driver library (the in-memory test driver): updates, deletes and adds of
// rowset rows by the keys the rowset kept for each row, the row statuses,
// and the refusals. Built twice: linked with the library, and through
// libodbc.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

// t (k INTEGER key, name VARCHAR(30)) with rows k = 1..7, nokey the same
// without a key, 1..3.
class SetPos : public CallsTest {
protected:
    // A column-wise block of 3 rows: k, name and their lengths.
    SQLINTEGER k[3] = {};
    SQLLEN k_length[3] = {};
    char name[3][31] = {};
    SQLLEN name_length[3] = {};
    SQLUSMALLINT status[3] = {};
    SQLUSMALLINT operations[3] = {};

    void SetUp() override {
        driver->reset();
        driver->add_table(numbered("t", 7, true, 30));
        driver->add_table(numbered("nokey", 3, false, 30));
        connect(EXEC_CONNECTION);
    }

    void TearDown() override { EXPECT_EQ(disconnect(), ""); }

    // SQLSTATE and message of diagnostic record n.
    std::string diag(SQLSMALLINT n = 1) { return diag_text(SQL_HANDLE_STMT, stmt, n); }

    void set_attr(SQLINTEGER attribute, SQLULEN value) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0))) << diag();
    }

    // A scrollable cursor of the given concurrency over `text`, rowset 3,
    // bound column-wise with statuses and row operations, on its first
    // rowset.
    void open(const char *text, SQLULEN concurrency = SQL_CONCUR_LOCK, SQLULEN cursor = SQL_CURSOR_KEYSET_DRIVEN) {
        set_attr(SQL_ATTR_CURSOR_TYPE, cursor);
        set_attr(SQL_ATTR_CONCURRENCY, concurrency);
        set_attr(SQL_ATTR_ROW_ARRAY_SIZE, 3);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag();
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, k, 0, k_length), SQL_SUCCESS);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        if (columns > 1) {
            ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name[0], name_length), SQL_SUCCESS);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) << diag();
    }
};

// The refusals, each before anything reaches the driver.
struct Refusal {
    const char *title;
    const char *query;
    SQLULEN concurrency;
    SQLULEN cursor;
    SQLSETPOSIROW row;
    SQLUSMALLINT operation;
    SQLUSMALLINT lock;
    const char *diagnostic;
    SQLUSMALLINT first_status = 99; // 99: untouched
};

TEST_F(SetPos, RefusalsSendNothing) {
    const Refusal cases[] = {
        {"a row past the rowset", "SELECT k, name FROM t", SQL_CONCUR_LOCK, SQL_CURSOR_KEYSET_DRIVEN, 4, SQL_UPDATE,
         SQL_LOCK_NO_CHANGE, "HY109 Invalid cursor position"},
        {"a row the short rowset lacks", "SELECT k, name FROM t WHERE k > 5", SQL_CONCUR_LOCK, SQL_CURSOR_KEYSET_DRIVEN,
         3, SQL_DELETE, SQL_LOCK_NO_CHANGE, "HY109 Invalid cursor position"},
        {"a forward-only cursor", "SELECT k, name FROM t", SQL_CONCUR_LOCK, SQL_CURSOR_FORWARD_ONLY, 1, SQL_UPDATE,
         SQL_LOCK_NO_CHANGE, "HY109 Invalid cursor position"},
        {"a read-only cursor", "SELECT k, name FROM t", SQL_CONCUR_READ_ONLY, SQL_CURSOR_STATIC, 1, SQL_UPDATE,
         SQL_LOCK_NO_CHANGE, "HY092 Option type out of range"},
        {"a read-only cursor adding", "SELECT k, name FROM t", SQL_CONCUR_READ_ONLY, SQL_CURSOR_STATIC, 0, SQL_ADD,
         SQL_LOCK_NO_CHANGE, "HY092 Option type out of range"},
        {"a lock on a static cursor", "SELECT k, name FROM t", SQL_CONCUR_LOCK, SQL_CURSOR_STATIC, 1, SQL_DELETE,
         SQL_LOCK_EXCLUSIVE, "HY092 Option type out of range"},
        {"an expression in the select list", "SELECT k, name || 'x' FROM t", SQL_CONCUR_LOCK, SQL_CURSOR_KEYSET_DRIVEN,
         1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "21S02 Degree of derived table does not match column list", SQL_ROW_ERROR},
        {"an expression in the select list adding", "SELECT k + 1, name FROM t", SQL_CONCUR_LOCK,
         SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_ADD, SQL_LOCK_NO_CHANGE,
         "21S02 Degree of derived table does not match column list", SQL_ROW_ERROR},
        {"a table without a key", "SELECT k, name FROM nokey", SQL_CONCUR_LOCK, SQL_CURSOR_KEYSET_DRIVEN, 1, SQL_UPDATE,
         SQL_LOCK_NO_CHANGE, "HY000 General error: Cursor not updatable"},
        {"a table without a key deleting all", "SELECT k, name FROM nokey", SQL_CONCUR_LOCK, SQL_CURSOR_KEYSET_DRIVEN,
         0, SQL_DELETE, SQL_LOCK_NO_CHANGE, "HY000 General error: Cursor not updatable"},
        // A LEFT JOIN's rows have no keys, its NULL rows none to have, even
        // where it runs as its tables.
        {"a LEFT JOIN deleting", "SELECT a.k, b.name FROM t a LEFT JOIN t b ON b.k = a.k + 1", SQL_CONCUR_LOCK,
         SQL_CURSOR_STATIC, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE, "HY000 General error: Cursor not updatable"},
        {"a LEFT JOIN updating", "SELECT a.k, b.name FROM t a LEFT JOIN t b ON b.k = a.k + 1", SQL_CONCUR_LOCK,
         SQL_CURSOR_STATIC, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HY000 General error: Cursor not updatable"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.title);
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        open(c.query, c.concurrency, c.cursor);
        status[0] = status[1] = status[2] = 99;
        driver->calls.clear();
        EXPECT_EQ(SQLSetPos(stmt, c.row, c.operation, c.lock), SQL_ERROR);
        EXPECT_EQ(diag(), c.diagnostic);
        EXPECT_EQ(status[0], c.first_status);
        EXPECT_TRUE(driver->calls_of("UpdateRow").empty());
        EXPECT_TRUE(driver->calls_of("DeleteRow").empty());
        EXPECT_TRUE(driver->calls_of("Insert").empty());
    }
}

// One change the driver received, as "op key=k: column=value* ...", a
// written value marked with "*".
std::string change_text(const testdrv::RowChange &c) {
    std::string out = c.op;
    for (const testdrv::ChangeField &f : c.keys) out += " key=" + (f.cell.null ? "~" : f.cell.text);
    out += ":";
    for (const testdrv::ChangeField &f : c.values)
        out += " " + f.name + "=" + (f.cell.null ? "~" : f.cell.text) + (f.changed ? "*" : "");
    return out;
}

std::vector<std::string> changes() {
    std::vector<std::string> out;
    for (const testdrv::RowChange &c : driver->changes) out.push_back(change_text(c));
    return out;
}

// The table's rows as "k|name".
std::vector<std::string> rows_of(const char *table) {
    std::vector<std::string> out;
    for (const auto &row : driver->find(table)->rows) out.push_back(row[0].text + "|" + row[1].text);
    return out;
}

SQLLEN row_count(SQLHSTMT stmt) {
    SQLLEN n = -2;
    EXPECT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
    return n;
}

// Row n of the rowset and every row: each change goes to the row addressed,
// by the key the rowset kept for it, not by the row read last.
TEST_F(SetPos, UpdatesAndDeletesTheAddressedRows) {
    open("SELECT k, name FROM t");
    // Every row read first: a delete then leaves the driver's scan alone.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS); // rows 1-3
    std::snprintf(name[1], sizeof name[1], "two");
    name_length[1] = SQL_NTS;
    status[0] = status[1] = status[2] = 99;
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLSetPos(stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(changes(), (std::vector<std::string>{"UpdateRow key=2: k=2* name=two*", "DeleteRow key=3:"}));
    EXPECT_EQ(std::vector<int>(status, status + 3), (std::vector<int>{99, SQL_ROW_UPDATED, SQL_ROW_DELETED}));
    EXPECT_EQ(row_count(stmt), 1);

    // The next rowset, every row: three updates, each by its own key.
    driver->changes.clear();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(); // rows 4-6
    for (int i = 0; i < 3; ++i) std::snprintf(name[i], sizeof name[i], "new%d", k[i]);
    name_length[0] = name_length[1] = name_length[2] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(changes(),
              (std::vector<std::string>{"UpdateRow key=4: k=4* name=new4*", "UpdateRow key=5: k=5* name=new5*",
                                        "UpdateRow key=6: k=6* name=new6*"}));
    EXPECT_EQ(std::vector<int>(status, status + 3), (std::vector<int>(3, SQL_ROW_UPDATED)));
    EXPECT_EQ(row_count(stmt), 3);
    EXPECT_EQ(rows_of("t"), (std::vector<std::string>{"1|r1", "2|two", "4|new4", "5|new5", "6|new6", "7|r7"}));

    // After SQL_POSITION the rowset stays where it is, and a column bound
    // with SQL_COLUMN_IGNORE is not written.
    driver->changes.clear();
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    k_length[1] = SQL_COLUMN_IGNORE;
    std::snprintf(name[1], sizeof name[1], "five");
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(changes(), (std::vector<std::string>{"UpdateRow key=5: name=five*"}));
}

// A keyset cursor under SQL_CONCUR_LOCK reads its rows to the end before
// the first fetch and re-reads the last rowset by key with a lock (rows 5-7
// of 7, in rowsets of 3), and unlocks the same rows when the cursor closes;
// the first fetch then still starts at the first row. Any other
// concurrency asks for no lock.
TEST_F(SetPos, ALockedKeysetCursorLocksItsRowsAndUnlocksThemAtClose) {
    const auto locks = [&](const char *lock) {
        std::vector<std::string> keys;
        for (const auto &c : driver->calls_of("FetchRow"))
            if (c.detail.find(std::string(" lock ") + lock) != std::string::npos) keys.push_back(c.detail);
        return keys;
    };
    open("SELECT k, name FROM t");
    EXPECT_EQ(locks("1").size(), 3u);
    EXPECT_TRUE(locks("2").empty());
    EXPECT_EQ(std::vector<int>(k, k + 3), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << diag();
    EXPECT_EQ(locks("2").size(), 3u);

    driver->calls.clear();
    open("SELECT k, name FROM t", SQL_CONCUR_VALUES);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << diag();
    EXPECT_TRUE(locks("1").empty() && locks("2").empty());
}

// A sorted cursor's rows carry their keys through the sort: each change
// goes to the row addressed, under a static cursor too.
TEST_F(SetPos, ASortedCursorChangesRowsByTheirOwnKeys) {
    for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(cursor);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        driver->reset();
        driver->add_table(numbered("t", 7, true, 30));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        open("SELECT k, name FROM t ORDER BY k DESC", SQL_CONCUR_LOCK, cursor); // rows 7, 6, 5
        std::snprintf(name[1], sizeof name[1], "six");
        name_length[1] = SQL_NTS;
        ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
        ASSERT_EQ(SQLSetPos(stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
        EXPECT_EQ(changes(), (std::vector<std::string>{"UpdateRow key=6: k=6* name=six*", "DeleteRow key=5:"}));
    }
}

// SQL_ADD inserts the bound rows whose operation entry is not
// SQL_ROW_IGNORE; an ignored row keeps its status.
TEST_F(SetPos, AddsTheRowsNotIgnored) {
    open("SELECT k, name FROM t");
    for (int i = 0; i < 3; ++i) {
        k[i] = 10 + i;
        k_length[i] = 0;
        std::snprintf(name[i], sizeof name[i], "added%d", i);
        name_length[i] = SQL_NTS;
    }
    operations[1] = SQL_ROW_IGNORE;
    status[1] = 99;
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(changes(), (std::vector<std::string>{"Insert: k=10* name=added0*", "Insert: k=12* name=added2*"}));
    EXPECT_EQ(std::vector<int>(status, status + 3), (std::vector<int>{SQL_ROW_ADDED, 99, SQL_ROW_ADDED}));
    EXPECT_EQ(row_count(stmt), 2);
    EXPECT_EQ(rows_of("t").back(), "12|added2");
}

// Every row with some refused by the driver: a refused row gets status 5
// and its record; the call succeeds with 01S01 when some row changed and
// fails when none did.
struct Refused {
    std::set<int32_t> failing; // the driver's change numbers, from 1
    SQLUSMALLINT operation;
    SQLRETURN rc;
    std::vector<int> statuses;
    std::vector<std::string> diagnostics;
};

TEST_F(SetPos, RefusedRowsOfEveryRow) {
    const Refused cases[] = {
        {{2},
         SQL_UPDATE,
         SQL_SUCCESS_WITH_INFO,
         {SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_UPDATED},
         {"HY000 injected change failure", "01S01 Error in row"}},
        {{1, 2, 3},
         SQL_DELETE,
         SQL_ERROR,
         {SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_ERROR},
         {"HY000 injected change failure", "HY000 injected change failure", "HY000 injected change failure"}},
        {{1, 2, 3},
         SQL_ADD,
         SQL_ERROR,
         {SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_ERROR},
         {"HY000 injected change failure", "HY000 injected change failure", "HY000 injected change failure"}},
        {{3},
         SQL_ADD,
         SQL_SUCCESS_WITH_INFO,
         {SQL_ROW_ADDED, SQL_ROW_ADDED, SQL_ROW_ERROR},
         {"HY000 injected change failure", "01S01 Error in row"}},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        driver->reset();
        driver->add_table(numbered("t", 7, true, 30));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        open("SELECT k, name FROM t");
        if (c.operation == SQL_ADD)
            for (int i = 0; i < 3; ++i) k[i] = 20 + i;
        driver->fail_changes = c.failing;
        EXPECT_EQ(SQLSetPos(stmt, 0, c.operation, SQL_LOCK_NO_CHANGE), c.rc);
        EXPECT_EQ(std::vector<int>(status, status + 3), c.statuses);
        std::vector<std::string> records;
        for (SQLSMALLINT n = 1; !diag(n).empty(); ++n) records.push_back(diag(n));
        EXPECT_EQ(records, c.diagnostics);
        EXPECT_EQ(driver->changes.size(), 3u);
        EXPECT_EQ(row_count(stmt), SQLLEN(3 - c.failing.size()));
    }
}

// A row whose change went out and lost its reply may have been changed:
// the call ends there with SQL_ERROR, that row's status is an error, the
// rows after it are never sent, and the record says what is known.
TEST_F(SetPos, ARowWhoseReplyIsLostEndsTheCallThere) {
    const struct {
        SQLUSMALLINT operation;
        SQLUSMALLINT done;
    } cases[] = {{SQL_UPDATE, SQL_ROW_UPDATED}, {SQL_DELETE, SQL_ROW_DELETED}, {SQL_ADD, SQL_ROW_ADDED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        driver->reset();
        driver->add_table(numbered("t", 7, true, 30));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        open("SELECT k, name FROM t");
        if (c.operation == SQL_ADD)
            for (int i = 0; i < 3; ++i) k[i] = 20 + i;
        const SQLUSMALLINT third = status[2];
        driver->lose_changes = {2};
        EXPECT_EQ(SQLSetPos(stmt, 0, c.operation, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(std::vector<int>(status, status + 3), (std::vector<int>{c.done, SQL_ROW_ERROR, third}));
        EXPECT_EQ(diag(1), "08S01 injected lost reply");
        EXPECT_EQ(diag(2), "HY000 General error: 1 of 3 rows were changed before the failure and stay changed; "
                           "whether row 2 was changed is unknown: its reply was lost");
        EXPECT_EQ(driver->changes.size(), 2u);
        EXPECT_EQ(row_count(stmt), 1);
    }
}

} // namespace
