// Keyset-driven cursors against the test build of the driver library (the
// in-memory test driver): a row is read again by its key each time it is
// delivered, so a change made through another connection shows and a row
// deleted meanwhile reads as deleted with NULL columns, while a static
// cursor keeps what it read; a query whose rows no key names runs static
// and says so. Built twice: linked with the library, and through libodbc.
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

// t (k INTEGER key, name VARCHAR(30)) with rows k = 1..7, nokey the same
// without a key, 1..3; two connections, the other for changes made beside
// the cursor.
class Keyset : public ::testing::Test {
protected:
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC, other = SQL_NULL_HDBC;

    static void SetUpTestSuite() { load_test_library(); }

    void SetUp() override {
        driver->reset();
        driver->add_table(numbered("t", 7, true, 30));
        driver->add_table(numbered("nokey", 3, false, 30));
        open_connection(&env, &dbc, SQL_OV_ODBC3, EXEC_CONNECTION);
        connect_on(env, &other, EXEC_CONNECTION);
    }

    void TearDown() override {
        for (SQLHDBC h : {dbc, other}) EXPECT_EQ(end_connection(h), "");
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    SQLHSTMT statement(SQLHDBC on) {
        SQLHSTMT s = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, on, &s)));
        return s;
    }

    // A change made through the other connection (auto-commit).
    void change(const char *text) {
        SQLHSTMT s = statement(other);
        EXPECT_EQ(SQLExecDirect(s, sql(text), SQL_NTS), SQL_SUCCESS) << text << ": " << diag_text(SQL_HANDLE_STMT, s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
};

void set_attr(SQLHSTMT s, SQLINTEGER attribute, SQLULEN value) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, attribute, reinterpret_cast<SQLPOINTER>(value), 0)))
        << diag_text(SQL_HANDLE_STMT, s);
}

SQLULEN cursor_type(SQLHSTMT s) {
    SQLULEN type = 99;
    EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    return type;
}

// A scrolling cursor of `type` over t, rowset 3, bound column-wise with row
// statuses.
struct Block {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLINTEGER k[3] = {};
    SQLLEN k_length[3] = {};
    char name[3][31] = {};
    SQLLEN name_length[3] = {};
    SQLUSMALLINT status[3] = {};

    void open(SQLHSTMT s, SQLULEN type, const char *text = "SELECT k, name FROM t") {
        stmt = s;
        set_attr(stmt, SQL_ATTR_CURSOR_TYPE, type);
        set_attr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, 3);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, k, 0, k_length), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name[0], name_length), SQL_SUCCESS);
    }

    // The rowset as "k|name status", "~" for NULL, after `orientation`.
    std::vector<std::string> fetch(SQLSMALLINT orientation, SQLLEN offset = 0) {
        for (SQLLEN &l : k_length) l = 99;
        SQLRETURN rc = SQLFetchScroll(stmt, orientation, offset);
        EXPECT_EQ(rc, SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, stmt);
        return rows();
    }

    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int i = 0; i < 3 && status[i] != SQL_ROW_NOROW; ++i)
            out.push_back((k_length[i] == SQL_NULL_DATA ? "~" : std::to_string(k[i])) + "|" +
                          (name_length[i] == SQL_NULL_DATA ? "~" : name[i]) + " " + std::to_string(status[i]));
        return out;
    }
};

using Rows = std::vector<std::string>;

// Another connection updates one row, deletes another and adds a third
// between fetches: the keyset cursor shows the new value and the deleted
// row (status 1, NULL columns) and keeps its own rows; the static one over
// the same table shows what it read. SQL_REFRESH reads a row again too.
TEST_F(Keyset, ShowsOthersChangesWhereAStaticCursorDoesNot) {
    Block keyset, fixed;
    keyset.open(statement(dbc), SQL_CURSOR_KEYSET_DRIVEN);
    fixed.open(statement(dbc), SQL_CURSOR_STATIC);
    EXPECT_EQ(cursor_type(keyset.stmt), SQLULEN(SQL_CURSOR_KEYSET_DRIVEN));
    // Both read every row first, before anything changes.
    for (Block *b : {&keyset, &fixed}) {
        EXPECT_EQ(b->fetch(SQL_FETCH_LAST), (Rows{"5|r5 0", "6|r6 0", "7|r7 0"}));
        EXPECT_EQ(b->fetch(SQL_FETCH_FIRST), (Rows{"1|r1 0", "2|r2 0", "3|r3 0"}));
    }

    change("UPDATE t SET name = 'changed' WHERE k = 2");
    change("DELETE FROM t WHERE k = 3");
    change("INSERT INTO t VALUES (8, 'r8')");
    EXPECT_EQ(keyset.fetch(SQL_FETCH_FIRST), (Rows{"1|r1 0", "2|changed 0", "~|~ 1"}));
    EXPECT_EQ(keyset.fetch(SQL_FETCH_LAST), (Rows{"5|r5 0", "6|r6 0", "7|r7 0"}));
    EXPECT_EQ(fixed.fetch(SQL_FETCH_FIRST), (Rows{"1|r1 0", "2|r2 0", "3|r3 0"}));
    EXPECT_EQ(fixed.fetch(SQL_FETCH_LAST), (Rows{"5|r5 0", "6|r6 0", "7|r7 0"}));

    // The rowset stays; SQL_REFRESH of one row reads it again into its
    // element, and of every row reads them all.
    change("UPDATE t SET name = 'again' WHERE k = 6");
    change("DELETE FROM t WHERE k = 7");
    ASSERT_EQ(SQLSetPos(keyset.stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << diag_text(SQL_HANDLE_STMT, keyset.stmt);
    EXPECT_EQ(keyset.rows(), (Rows{"5|r5 0", "6|r6 0", "7|r7 0"}));
    ASSERT_EQ(SQLSetPos(keyset.stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << diag_text(SQL_HANDLE_STMT, keyset.stmt);
    EXPECT_EQ(keyset.rows(), (Rows{"5|r5 0", "6|again 0", "~|~ 1"}));
    ASSERT_EQ(SQLSetPos(fixed.stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(fixed.rows(), (Rows{"5|r5 0", "6|r6 0", "7|r7 0"}));
    SQLFreeHandle(SQL_HANDLE_STMT, keyset.stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, fixed.stmt);
}

// A sorted keyset cursor keeps the order its rows were read in and shows
// each row as it now is.
TEST_F(Keyset, ASortedCursorKeepsItsOrderAndShowsTheRowsAsTheyAre) {
    Block keyset;
    keyset.open(statement(dbc), SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, name FROM t ORDER BY name DESC");
    EXPECT_EQ(cursor_type(keyset.stmt), SQLULEN(SQL_CURSOR_KEYSET_DRIVEN));
    EXPECT_EQ(keyset.fetch(SQL_FETCH_NEXT), (Rows{"7|r7 0", "6|r6 0", "5|r5 0"}));
    EXPECT_EQ(keyset.fetch(SQL_FETCH_LAST), (Rows{"3|r3 0", "2|r2 0", "1|r1 0"}));
    change("UPDATE t SET name = 'a' WHERE k = 6");
    change("DELETE FROM t WHERE k = 5");
    EXPECT_EQ(keyset.fetch(SQL_FETCH_FIRST), (Rows{"7|r7 0", "6|a 0", "~|~ 1"}));
    SQLFreeHandle(SQL_HANDLE_STMT, keyset.stmt);
}

// One row at a time with SQLGetData, rows read back by key between rows the
// query still produces: a row gone since the cursor read it keeps its
// place, its columns NULL, and the rows after it come as they are.
TEST_F(Keyset, SQLGetDataReadsNullFromADeletedRow) {
    SQLHSTMT s = statement(dbc);
    set_attr(s, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    SQLUSMALLINT status = 99;
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s, sql("SELECT name, k FROM t WHERE k < 4"), SQL_NTS), SQL_SUCCESS);
    // The test driver's scan reads its table in place: a row is deleted
    // only once the scan has passed it.
    struct Step {
        const char *change; // made through the other connection first
        SQLSMALLINT orientation;
        SQLUSMALLINT status;
        const char *name; // null: NULL
    };
    const Step steps[] = {
        {nullptr, SQL_FETCH_NEXT, SQL_ROW_SUCCESS, "r1"},
        {nullptr, SQL_FETCH_NEXT, SQL_ROW_SUCCESS, "r2"},
        {"UPDATE t SET name = 'one' WHERE k = 1", SQL_FETCH_PRIOR, SQL_ROW_SUCCESS, "one"},
        {nullptr, SQL_FETCH_NEXT, SQL_ROW_SUCCESS, "r2"},
        {nullptr, SQL_FETCH_NEXT, SQL_ROW_SUCCESS, "r3"},
        {"DELETE FROM t WHERE k = 2", SQL_FETCH_PRIOR, SQL_ROW_DELETED, nullptr},
        {nullptr, SQL_FETCH_ABSOLUTE, SQL_ROW_DELETED, nullptr},
        {nullptr, SQL_FETCH_NEXT, SQL_ROW_SUCCESS, "r3"},
    };
    int n = 0;
    for (const Step &e : steps) {
        SCOPED_TRACE(n++);
        if (e.change) change(e.change);
        ASSERT_EQ(SQLFetchScroll(s, e.orientation, 2), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, s);
        EXPECT_EQ(status, e.status);
        char text[31] = "sentinel";
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
        if (e.name) {
            EXPECT_STREQ(text, e.name);
        } else {
            EXPECT_EQ(length, SQL_NULL_DATA);
        }
        SQLINTEGER k = -1;
        ASSERT_EQ(SQLGetData(s, 2, SQL_C_SLONG, &k, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(length, e.name ? SQLLEN(sizeof k) : SQLLEN(SQL_NULL_DATA));
    }
    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// The key need not be selected: the cursor reads it with every row, shows
// a row as it now is, and delivers only the column it names.
TEST_F(Keyset, ReadsRowsAgainByAKeyItDoesNotSelect) {
    SQLHSTMT s = statement(dbc);
    set_attr(s, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    set_attr(s, SQL_ATTR_ROW_ARRAY_SIZE, 3);
    SQLUSMALLINT status[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s, sql("SELECT name FROM t"), SQL_NTS), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, s);
    EXPECT_EQ(cursor_type(s), SQLULEN(SQL_CURSOR_KEYSET_DRIVEN));
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(s, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    char name[3][31] = {};
    SQLLEN length[3] = {};
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_CHAR, name, sizeof name[0], length), SQL_SUCCESS);
    auto rowset = [&] {
        Rows out;
        for (int i = 0; i < 3; ++i)
            out.push_back((length[i] == SQL_NULL_DATA ? "~" : std::string(name[i])) + " " + std::to_string(status[i]));
        return out;
    };
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, s);
    EXPECT_EQ(rowset(), (Rows{"r1 0", "r2 0", "r3 0"}));
    change("UPDATE t SET name = 'changed' WHERE k = 2");
    change("DELETE FROM t WHERE k = 3");
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, s);
    EXPECT_EQ(rowset(), (Rows{"r1 0", "changed 0", "~ 1"}));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// What runs for each request: a keyset request over one keyed table's rows
// runs keyset-driven, sorted or not, a dynamic one too with 01S02; a query
// whose rows no key names (grouped, set functions, DISTINCT, joined, UNION,
// a table without a key) runs static with 01S02. SQL_ATTR_CURSOR_TYPE then
// answers what runs.
TEST_F(Keyset, TheCursorTypeThatRunsForEachQuery) {
    struct Case {
        const char *text;
        SQLULEN asked;
        SQLRETURN rc;
        SQLULEN runs;
    };
    const Case cases[] = {
        {"SELECT k, name FROM t WHERE k > 2", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS, SQL_CURSOR_KEYSET_DRIVEN},
        {"SELECT k, name FROM t", SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_KEYSET_DRIVEN},
        {"SELECT k, name FROM t", SQL_CURSOR_STATIC, SQL_SUCCESS, SQL_CURSOR_STATIC},
        {"SELECT k / 4, COUNT(*) FROM t GROUP BY k / 4", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
         SQL_CURSOR_STATIC},
        {"SELECT MAX(k) FROM t", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC},
        {"SELECT DISTINCT k FROM t", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC},
        {"SELECT a.k FROM t a, t b WHERE a.k = b.k", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
         SQL_CURSOR_STATIC},
        {"SELECT a.k FROM t a JOIN t b ON a.k = b.k", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
         SQL_CURSOR_STATIC},
        {"SELECT k FROM t UNION ALL SELECT k FROM t", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
         SQL_CURSOR_STATIC},
        {"SELECT k FROM t ORDER BY name", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS, SQL_CURSOR_KEYSET_DRIVEN},
        {"SELECT name FROM t", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS, SQL_CURSOR_KEYSET_DRIVEN},
        {"SELECT name FROM t ORDER BY name DESC", SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_KEYSET_DRIVEN},
        {"SELECT DISTINCT k FROM t ORDER BY k", SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC},
        {"SELECT k FROM nokey", SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SQLHSTMT s = statement(dbc);
        set_attr(s, SQL_ATTR_CURSOR_TYPE, c.asked);
        EXPECT_EQ(SQLExecDirect(s, sql(c.text), SQL_NTS), c.rc) << diag_text(SQL_HANDLE_STMT, s);
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(diag_text(SQL_HANDLE_STMT, s), "01S02 Option value changed");
        }
        EXPECT_EQ(cursor_type(s), c.runs);
        // Every row still reads, first to last.
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, s);
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
}

} // namespace
