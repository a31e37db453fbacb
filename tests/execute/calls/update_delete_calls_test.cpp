// Searched and positioned UPDATE and DELETE as an application meets them,
// against the test build of the driver library: what validation refuses
// before anything reaches the driver, and (with the row changes of the
// test driver) what each statement hands to the driver row by row. Built
// twice: linked with the library itself, and through libodbc.
#include <dirent.h>

#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

// The driver manager shows an ODBC 3 application S1000 as HY000.
std::string as_seen(std::string diagnostic) {
#ifdef QVSF_VIA_DRIVER_MANAGER
    if (diagnostic.rfind("S1000", 0) == 0) diagnostic.replace(0, 5, "HY000");
#endif
    return diagnostic + "\n";
}

class Changes : public CallsTest {
protected:
    // t (a key, b, c) with three rows; u (Id) without a key; w whose key
    // the driver cannot use.
    void SetUp() override {
        driver->reset();
        driver->add_table(keyed_people());
        testdrv::Table u;
        u.name = "u";
        u.columns = {{"Id", SQL_INTEGER, 10}};
        driver->add_table(u);
        testdrv::Table w;
        w.name = "w";
        w.columns = {{"x", SQL_INTEGER, 10}};
        w.key_pseudo = -3;
        driver->add_table(w);
        connect(EXEC_CONNECTION);
        driver->calls.clear();
    }

    SQLRETURN run(const std::string &text, SQLHSTMT on = SQL_NULL_HSTMT) {
        return SQLExecDirect(on ? on : stmt, sql(text.c_str()), SQL_NTS);
    }
    std::string diag(SQLHSTMT on = SQL_NULL_HSTMT) { return diags(SQL_HANDLE_STMT, on ? on : stmt); }

    // A second statement named c running `select`, fetched once when asked;
    // a scrolling cursor with a rowset of `rows` when rows is above 0.
    SQLHSTMT open_cursor(const std::string &select, bool fetch, SQLULEN rows = 0) {
        SQLHSTMT c = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &c), SQL_SUCCESS);
        if (rows > 0) {
            SQLSetStmtAttr(c, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
            SQLSetStmtAttr(c, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0);
        }
        EXPECT_EQ(SQLSetCursorName(c, sql("c"), SQL_NTS), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(run(select, c))) << diag(c);
        if (fetch) {
            EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(c))) << diag(c);
        }
        return c;
    }

    // Each row change the driver received: "Update a=1 set c=99", "Delete
    // a=2", "Delete" for a key-less one; NULL as "~"; joined with "; ".
    static std::string summary() {
        std::string out;
        for (const testdrv::RowChange &c : driver->changes) {
            std::string line = c.op == "UpdateRow" ? "Update" : c.op == "DeleteRow" ? "Delete" : c.op;
            for (const testdrv::ChangeField &k : c.keys) line += " " + k.name + "=" + (k.cell.null ? "~" : k.cell.text);
            std::string set;
            for (const testdrv::ChangeField &v : c.values)
                if (v.changed) set += (set.empty() ? " set " : ",") + v.name + "=" + (v.cell.null ? "~" : v.cell.text);
            out += (out.empty() ? "" : "; ") + line + set;
        }
        return out;
    }
    SQLLEN row_count(SQLHSTMT on = SQL_NULL_HSTMT) {
        SQLLEN n = -99;
        EXPECT_EQ(SQLRowCount(on ? on : stmt, &n), SQL_SUCCESS);
        return n;
    }
    // Column c of table t's rows, in order; NULL as "~".
    static std::string column(const char *table, size_t c) {
        std::string out;
        for (const auto &row : driver->find(table)->rows)
            out += (out.empty() ? "" : ",") + (row[c].null ? "~" : row[c].text);
        return out;
    }

    // The row-changing calls the driver received.
    std::string changes() const {
        std::string out;
        for (const testdrv::Call &c : driver->calls)
            if (c.op == "UpdateRow" || c.op == "DeleteRow" || c.op == "Insert") out += c.op + " ";
        return out;
    }
};

// The descriptors the process holds open.
int open_descriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d)) ++n;
    if (d) closedir(d);
    return n;
}

struct Refusal {
    std::string text;
    std::string diagnostic; // "STATE message"
    SQLINTEGER function;    // the dynamic function code
};

// Each refusal posts exactly its record and changes nothing.
TEST_F(Changes, ValidationRefusesBeforeAnyRowIsRead) {
    const std::string long_name(128, 'k');
    const Refusal cases[] = {
        {"DELETE FROM nosuch", "42S02 Base table or view NOSUCH not found", SQL_DIAG_DELETE_WHERE},
        {"UPDATE nosuch SET a = 1", "42S02 Base table or view NOSUCH not found", SQL_DIAG_UPDATE_WHERE},
        {"DELETE FROM " + long_name, "42S02 Base table or view " + std::string(128, 'K') + " not found",
         SQL_DIAG_DELETE_WHERE},
        {"DELETE FROM t WHERE zz = 1", "S1000 General error column 'ZZ' not found in specified tables",
         SQL_DIAG_DELETE_WHERE},
        {"UPDATE t SET zz = 1", "42S22 Column not found", SQL_DIAG_UPDATE_WHERE},
        // A delimited name is compared exactly; a plain one without regard to case.
        {"UPDATE t SET \"A\" = 1", "42S22 Column not found", SQL_DIAG_UPDATE_WHERE},
        {"UPDATE t SET A = zz", "S1000 General error column 'ZZ' not found in table", SQL_DIAG_UPDATE_WHERE},
        {"UPDATE t SET a = (SELECT a, b FROM t)", "21S01 Degree of sub query does not match column list",
         SQL_DIAG_UPDATE_WHERE},
        {"UPDATE t SET a = {d '2020-01-02'}", "S1000 General error Insert value list type does not match column list",
         SQL_DIAG_UPDATE_WHERE},
        {"UPDATE t SET a = COUNT(*)", "S1000 General error Set function not allowed in value list",
         SQL_DIAG_UPDATE_WHERE},
        {"UPDATE t SET a = CASE WHEN EXISTS (SELECT * FROM u) THEN 1 ELSE 0 END",
         "S1000 General error Sub query not allowed in value list", SQL_DIAG_UPDATE_WHERE},
        {"UPDATE u SET Id = 1", "HY000 Base table has no distinct key information, so is not updatable",
         SQL_DIAG_UPDATE_WHERE},
        {"DELETE FROM u", "HY000 Base table has no distinct key information, so is not updatable",
         SQL_DIAG_DELETE_WHERE},
        {"DELETE FROM w WHERE x = 1", "HY000 Unable to form keyset query", SQL_DIAG_DELETE_WHERE},
        {"UPDATE t SET a = 1 WHERE CURRENT OF nosuch", "34000 Invalid cursor name", SQL_DIAG_DYNAMIC_UPDATE_CURSOR},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        EXPECT_EQ(run(c.text), SQL_ERROR);
        EXPECT_EQ(diag(), as_seen(c.diagnostic));
        SQLINTEGER code = -99;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(code, c.function);
        EXPECT_EQ(changes(), "");
    }
}

// The cursor of WHERE CURRENT OF: open and fetched, from SELECT ... FOR
// UPDATE over the table, and the SET column one it may update.
TEST_F(Changes, PositionedUpdateNeedsAFetchedForUpdateCursorOverTheTable) {
    struct Case {
        const char *select;
        bool fetch;
        const char *update;
        const char *diagnostic;
    };
    const Case cases[] = {
        {"SELECT a, b FROM t FOR UPDATE", false, "UPDATE t SET b = 'x' WHERE CURRENT OF c",
         "34000 Invalid cursor name"},
        {"SELECT a, b FROM t", true, "UPDATE t SET b = 'x' WHERE CURRENT OF c", "HY000 Cursor not updatable"},
        {"SELECT a, b FROM t FOR UPDATE", true, "UPDATE u SET Id = 1 WHERE CURRENT OF c",
         "HY000 Table name not in cursor"},
        {"SELECT a, b FROM t FOR UPDATE OF a", true, "UPDATE t SET b = 'x' WHERE CURRENT OF c",
         "HY000 Column not updatable"},
        {"SELECT a, b FROM t FOR UPDATE", true, "UPDATE t SET zz = 1 WHERE CURRENT OF c", "42S22 Column not found"},
        {"SELECT a, b FROM t FOR UPDATE", true, "UPDATE t SET b = (SELECT Id, Id FROM u) WHERE CURRENT OF c",
         "21S01 Degree of sub query does not match column list"},
        // Column references are not resolved in a positioned SET value.
        {"SELECT a, b FROM t FOR UPDATE", true, "UPDATE t SET b = c WHERE CURRENT OF c",
         "S1000 General error Invalid or unknown type in insert value list"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.select) + " / " + k.update);
        SQLHSTMT c = open_cursor(k.select, k.fetch);
        driver->calls.clear();
        EXPECT_EQ(run(k.update), SQL_ERROR);
        EXPECT_EQ(diag(), as_seen(k.diagnostic));
        EXPECT_EQ(changes(), "");
        SQLFreeHandle(SQL_HANDLE_STMT, c);
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    }
}

TEST_F(Changes, SearchedChangesActOnEachMatchingRowByItsKey) {
    SQLINTEGER value = 99;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 0, &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(run("UPDATE t SET c = ? WHERE b = 'Smith'"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 2);
    EXPECT_EQ(summary(), "Update a=1 set c=99; Update a=3 set c=99");
    EXPECT_EQ(column("t", 2), "99,20,99");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    driver->changes.clear();
    ASSERT_EQ(run("DELETE FROM t WHERE b = 'Jones' OR a = 3"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 2);
    EXPECT_EQ(summary(), "Delete a=2; Delete a=3");
    EXPECT_EQ(column("t", 0), "1");
}

TEST_F(Changes, NoMatchAnswersNoDataAndChangesNothing) {
    for (const char *text : {"DELETE FROM t WHERE 1 = 0", "UPDATE t SET c = 1 WHERE 1 = 0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(run(text), SQL_NO_DATA) << diag();
        EXPECT_EQ(row_count(), 0);
        EXPECT_EQ(summary(), "");
    }
}

// The test driver deletes every row on a key-less delete.
TEST_F(Changes, DeleteWithoutWhereIsOneKeylessDelete) {
    ASSERT_EQ(run("DELETE FROM t"), SQL_SUCCESS) << diag();
    EXPECT_EQ(summary(), "Delete");
    EXPECT_EQ(row_count(), 3);
    EXPECT_TRUE(driver->find("t")->rows.empty());
}

// Only a column whose value changes is written; a row with none is counted
// without a call. NULL against a value is a change, NULL against NULL none.
TEST_F(Changes, OnlyChangedColumnsAreSent) {
    struct Case {
        const char *text;
        const char *sent;
        SQLLEN count;
    };
    const Case cases[] = {
        {"UPDATE t SET b = b", "", 3},
        {"UPDATE t SET c = NULL WHERE b = 'Smith'", "Update a=1 set c=~", 2},
        {"UPDATE t SET c = c, b = 'Smith'", "Update a=2 set b=Smith", 3},
        // Each row is changed once, though it still matches after the change.
        {"UPDATE t SET c = c + 1 WHERE c >= 10", "Update a=1 set c=11; Update a=2 set c=21", 2},
        {"UPDATE t SET c = (SELECT Id FROM u)", "Update a=1 set c=~; Update a=2 set c=~", 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        TearDown(); // each case over the three rows as they were
        SetUp();
        EXPECT_EQ(run(k.text), SQL_SUCCESS) << diag();
        EXPECT_EQ(summary(), k.sent);
        EXPECT_EQ(row_count(), k.count);
    }
}

TEST_F(Changes, ASetSubQueryOfTwoRowsIsRefused) {
    driver->find("u")->rows = {{"1"}, {"2"}};
    EXPECT_EQ(run("UPDATE t SET c = (SELECT Id FROM u)"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 General error: Update sub query generated vector result\n");
    EXPECT_EQ(summary(), "");
}

// A refused row ends the statement: the rows before it stay changed and
// say so, the rows after it are never sent, and the auto-commit
// transaction the statement started is ended.
TEST_F(Changes, ARefusedRowStopsTheStatementThere) {
    driver->fail_changes = {2};
    EXPECT_EQ(run("UPDATE t SET c = 5"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 injected change failure\n"
                      "HY000 General error: 1 of 3 rows were changed and stay changed; row 2 was refused\n");
    EXPECT_EQ(summary(), "Update a=1 set c=5; Update a=2 set c=5");
    EXPECT_EQ(column("t", 2), "5,20,~");

    driver->changes.clear();
    driver->fail_changes = {1};
    EXPECT_EQ(run("DELETE FROM t WHERE a > 1"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 injected change failure\n"
                      "HY000 General error: 0 of 2 rows were changed and stay changed; row 1 was refused\n");
    EXPECT_EQ(summary(), "Delete a=2");
    EXPECT_EQ(column("t", 0), "1,2,3");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
}

// A change whose reply is lost may have been made: the statement stops
// there, says how many rows are changed and that the lost one's outcome is
// unknown, and sends nothing more; under a parameter array the sets after
// it stay unused and the call fails.
TEST_F(Changes, AChangeWhoseReplyIsLostStopsEverythingAfterIt) {
    const struct {
        const char *text;
        int32_t lost; // the driver's change number, from 1
        const char *sent;
        const char *records;
    } cases[] = {
        {"UPDATE t SET c = 5", 2, "Update a=1 set c=5; Update a=2 set c=5",
         "08S01 injected lost reply\n"
         "HY000 General error: 1 of 3 rows were changed before the failure and stay changed; whether row 2 was "
         "changed is unknown: its reply was lost\n"},
        {"DELETE FROM t WHERE a > 1", 1, "Delete a=2",
         "08S01 injected lost reply\n"
         "HY000 General error: 0 of 2 rows were changed before the failure and stay changed; whether row 1 was "
         "changed is unknown: its reply was lost\n"},
        // The driver's own record goes to the cursor, whose rowset the
        // change is made through.
        {"UPDATE t SET b = 'x' WHERE CURRENT OF c", 1, "Update a=1 set b=x",
         "HY000 General error: 0 of 1 rows were changed before the failure and stay changed; whether row 1 was "
         "changed is unknown: its reply was lost\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SQLHSTMT cursor = open_cursor("SELECT a, b FROM t FOR UPDATE", true);
        driver->changes.clear();
        driver->lose_changes = {c.lost};
        EXPECT_EQ(run(c.text), SQL_ERROR);
        EXPECT_EQ(diag(), c.records);
        EXPECT_EQ(summary(), c.sent);
        SQLFreeHandle(SQL_HANDLE_STMT, cursor);
    }

    SQLINTEGER keys[3] = {1, 3, 1};
    SQLUSMALLINT statuses[3] = {};
    SQLULEN processed = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    driver->changes.clear();
    driver->lose_changes = {2};
    EXPECT_EQ(run("UPDATE t SET c = 8 WHERE a = ?"), SQL_ERROR);
    EXPECT_EQ(std::vector<int>(statuses, statuses + 3),
              (std::vector<int>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(summary(), "Update a=1 set c=8; Update a=3 set c=8");
    EXPECT_EQ(diag(),
              "08S01 injected lost reply\n"
              "HY000 General error: 1 rows were changed before the failure and stay changed; whether the change "
              "sent for parameter set 2 was made is unknown: its reply was lost, and no later set was sent\n");
}

// WHERE CURRENT OF changes the row the cursor stands on, by that row's
// key, with each value in its column's type.
TEST_F(Changes, PositionedUpdateChangesTheCursorsRow) {
    SQLHSTMT c = open_cursor("SELECT a, b FROM t FOR UPDATE", true);
    ASSERT_EQ(run("UPDATE t SET b = 'x', c = 7.0 WHERE CURRENT OF c"), SQL_SUCCESS) << diag();
    EXPECT_EQ(summary(), "Update a=1 set b=x,c=7");
    EXPECT_EQ(row_count(), 1);
    SQLFreeHandle(SQL_HANDLE_STMT, c);

    driver->changes.clear();
    c = open_cursor("SELECT a, b FROM t FOR UPDATE", false, 3);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(c, SQL_FETCH_FIRST, 0))) << diag(c);
    ASSERT_EQ(SQLSetPos(c, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(c);
    ASSERT_EQ(run("UPDATE t SET b = DEFAULT VALUE WHERE CURRENT OF c"), SQL_SUCCESS) << diag();
    EXPECT_EQ(summary(), "Update a=2 set b=~");

    // Past the last row the cursor stands on none.
    driver->changes.clear();
    while (SQL_SUCCEEDED(SQLFetchScroll(c, SQL_FETCH_NEXT, 0))) {}
    EXPECT_EQ(run("UPDATE t SET b = 'y' WHERE CURRENT OF c"), SQL_ERROR);
    EXPECT_EQ(diag(), "24000 Invalid cursor state\n");
    EXPECT_EQ(summary(), "");
    SQLFreeHandle(SQL_HANDLE_STMT, c);
}

// A forward-only cursor's rowset keeps its rows' keys: after a block fetch
// the cursor stands on the rowset's first row, not on the last row read.
TEST_F(Changes, PositionedUpdateOfAForwardOnlyBlockChangesItsFirstRow) {
    SQLHSTMT c = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &c), SQL_SUCCESS);
    SQLSetStmtAttr(c, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    ASSERT_EQ(SQLSetCursorName(c, sql("c"), SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(run("SELECT a, b FROM t FOR UPDATE", c))) << diag(c);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(c, SQL_FETCH_NEXT, 0))) << diag(c);
    ASSERT_EQ(run("UPDATE t SET b = 'first' WHERE CURRENT OF c"), SQL_SUCCESS) << diag();
    EXPECT_EQ(summary(), "Update a=1 set b=first");
    SQLFreeHandle(SQL_HANDLE_STMT, c);
}

// A parameter array of a searched UPDATE: a set that matches no row is no
// failure, a refused set makes the call succeed with information, and only
// an array whose every set failed fails.
TEST_F(Changes, AParameterArrayReportsEachSet) {
    SQLINTEGER keys[3] = {1, 9, 3};
    SQLUSMALLINT statuses[3] = {};
    SQLULEN processed = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, sql("UPDATE t SET c = 7 WHERE a = ?"), SQL_NTS), SQL_SUCCESS) << diag();
    driver->fail_changes = {2};
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO) << diag();
    EXPECT_EQ(std::vector<int>(statuses, statuses + 3),
              (std::vector<int>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR}));
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(diag(), "HY000 injected change failure\n"
                      "HY000 General error: 0 of 1 rows were changed and stay changed; row 1 was refused\n");
    EXPECT_EQ(row_count(), 1);
    EXPECT_EQ(column("t", 2), "7,20,~");

    // No set matching is no failure either.
    keys[0] = keys[1] = keys[2] = 9;
    driver->changes.clear();
    EXPECT_EQ(SQLExecute(stmt), SQL_NO_DATA) << diag();
    EXPECT_EQ(std::vector<int>(statuses, statuses + 3), std::vector<int>(3, SQL_PARAM_SUCCESS));
    EXPECT_EQ(summary(), "");

    // Every set refused.
    keys[0] = 2, keys[1] = 3, keys[2] = 3;
    driver->changes.clear();
    driver->fail_changes = {1, 2, 3};
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(std::vector<int>(statuses, statuses + 3), std::vector<int>(3, SQL_PARAM_ERROR));
    EXPECT_EQ(column("t", 2), "7,20,~");
}

// The positioned DELETE is refused, also over a cursor a positioned UPDATE
// could change, and deletes nothing.
TEST_F(Changes, PositionedDeleteIsRefusedOverAnUpdatableCursor) {
    SQLHSTMT c = open_cursor("SELECT a, b FROM t FOR UPDATE", true);
    driver->calls.clear();
    EXPECT_EQ(run("DELETE FROM t WHERE CURRENT OF c"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 Current driver is read only, DELETE WHERE CURRENT not supported\n");
    SQLINTEGER code = -99;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(code, SQL_DIAG_DYNAMIC_DELETE_CURSOR);
    EXPECT_EQ(changes(), "");
    EXPECT_EQ(column("t", 0), "1,2,3");
    SQLFreeHandle(SQL_HANDLE_STMT, c);
}

// A statement that changed rows runs whatever the application asks next:
// a query, another change, a catalog listing.
TEST_F(Changes, AStatementRunsAnotherTextAfterAChange) {
    ASSERT_EQ(run("UPDATE t SET c = 5 WHERE b = 'Smith'"), SQL_SUCCESS) << diag();
    ASSERT_EQ(run("SELECT a FROM t WHERE c = 5"), SQL_SUCCESS) << diag();
    SQLINTEGER a = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(a, 1);
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);
    ASSERT_EQ(run("DELETE FROM t WHERE a = 3"), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << diag();
    SQLCloseCursor(stmt);
    ASSERT_EQ(run("UPDATE t SET c = 6 WHERE a = 1"), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(summary(), "Update a=1 set c=5; Update a=3 set c=5; Delete a=3; Update a=1 set c=6");
}

// A prepared WHERE CURRENT OF finds its cursor again at every run.
TEST_F(Changes, APreparedPositionedUpdateChecksItsCursorAtEveryRun) {
    const char *update = "UPDATE t SET b = 'y' WHERE CURRENT OF c";
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        SQLHSTMT c = open_cursor("SELECT a, b FROM t FOR UPDATE", true);
        ASSERT_EQ(SQLPrepare(stmt, sql(update), SQL_NTS), SQL_SUCCESS) << diag();
        if (way == 0) {
            SQLFreeHandle(SQL_HANDLE_STMT, c);
            c = SQL_NULL_HSTMT;
        } else if (way == 1) {
            SQLCloseCursor(c);
            ASSERT_EQ(SQLPrepare(c, sql("SELECT a, b FROM t FOR UPDATE"), SQL_NTS), SQL_SUCCESS);
        } else {
            SQLCloseCursor(c);
        }
        EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
        EXPECT_EQ(diag(), "34000 Invalid cursor name\n");
        EXPECT_EQ(summary(), "");
        if (c) SQLFreeHandle(SQL_HANDLE_STMT, c);
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    }
}

// Each run takes the statement's clock as it is now: the second run, past
// the first one's time-out, is within its own.
TEST_F(Changes, APreparedUpdateRunsAgainAfterItsTimeOut) {
    driver->clock = 1000;
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0);
    ASSERT_EQ(SQLPrepare(stmt, sql("UPDATE t SET c = c + 1 WHERE a = 1"), SQL_NTS), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    driver->clock = 1003;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(column("t", 2), "12,20,~");
}

// Failing statements give back what their keyset held, its spilled store
// included.
TEST_F(Changes, FailingUpdatesLeaveNoDescriptorOpen) {
    TearDown();
    driver->reset();
    testdrv::Table t;
    t.name = "t";
    t.columns = {{"a", SQL_INTEGER, 10}, {"c", SQL_INTEGER, 10}};
    t.key = {"a"};
    t.rows = {{"1", "1"}, {"2", "2"}, {"3", "3"}};
    driver->add_table(t);
    connect("DSN=Exec;UID=u;PWD=p;work_dir_size=1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(SQLPrepare(stmt, sql("UPDATE t SET c = c + 1 WHERE a > 1"), SQL_NTS), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    const int before = open_descriptors();
    for (int n = 1; n <= 20; ++n) driver->fail_changes.insert(int32_t(driver->changes.size()) + n);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
