// ODBC's own rules on the arguments of the binding and naming calls, as an
// application meets them through libodbc: column 0 (the bookmark) cannot be
// bound while bookmarks are off, and a cursor name cannot be empty. Each
// refusal leaves the statement's earlier bindings and name as they were.
#include "driver_manager/odbc_fixture.h"

namespace {

class OdbcRules : public OdbcFixture {
protected:
    void add_tables() override {
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"k", SQL_INTEGER, 10}};
        t.rows = {{"7"}};
        driver->add_table(t);
    }

    std::string cursor_name() {
        SQLCHAR name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetCursorName(stmt, name, sizeof name, &length), SQL_SUCCESS) << diagnostic();
        return reinterpret_cast<char *>(name);
    }
};

TEST_F(OdbcRules, BookmarkColumnNeedsBookmarks) {
    SQLINTEGER k = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &k, 0, &indicator), SQL_SUCCESS) << diagnostic();
    unsigned char bookmark[8];
    SQLLEN bookmark_length = 0;
    // Bound, and unbound: neither is a bookmark while bookmarks are off.
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, bookmark, sizeof bookmark, &bookmark_length), SQL_ERROR);
    EXPECT_EQ(diagnostic(), "07009 Invalid descriptor index");
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(diagnostic(), "07009 Invalid descriptor index");
    // Column 1 stays bound.
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k FROM t"), SQL_NTS), SQL_SUCCESS) << diagnostic();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diagnostic();
    EXPECT_EQ(k, 7);
    SQLCloseCursor(stmt);

    // With bookmarks on, column 0 binds.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS)
        << diagnostic();
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, bookmark, sizeof bookmark, &bookmark_length), SQL_SUCCESS)
        << diagnostic();
}

TEST_F(OdbcRules, CursorNameCannotBeEmpty) {
    ASSERT_EQ(SQLSetCursorName(stmt, sql("orders"), SQL_NTS), SQL_SUCCESS) << diagnostic();
    struct Case {
        const char *name;
        SQLSMALLINT length;
    } cases[] = {{"", SQL_NTS}, {"abc", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(SQLSetCursorName(stmt, sql(c.name), c.length), SQL_ERROR) << c.name << "/" << c.length;
        EXPECT_EQ(diagnostic(), "34000 Invalid cursor name");
        EXPECT_EQ(cursor_name(), "orders");
    }
    // The wide form is refused the same way.
    SQLWCHAR empty[1] = {0};
    EXPECT_EQ(SQLSetCursorNameW(stmt, empty, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diagnostic(), "34000 Invalid cursor name");
    EXPECT_EQ(cursor_name(), "orders");
}

} // namespace
