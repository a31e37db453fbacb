// Handles used after they were freed, as an application that keeps a copy
// might: every free (SQLFreeHandle, the statements SQLDisconnect frees, the
// statements and descriptors that go with their connection) leaves the
// handle answering SQL_INVALID_HANDLE, and the check reads none of the freed
// memory (the sanitizer build would report it). Through the exports of the
// engine linked with the test driver, as the library is loaded directly.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "dal/dal.h"
#include "testdriver/test_driver.h"

namespace {

// Connections made in these tests reach the test driver.
class StaleHandles : public ::testing::Test {
protected:
    void SetUp() override {
        testdrv::state().reset();
        dal_set_default_driver(testdrv::fill_link);
    }
    void TearDown() override { dal_set_default_driver(nullptr); }
};

struct Live {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLHDESC desc = SQL_NULL_HDESC;

    void open() {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLCHAR text[] = "UID=u;PWD=p;";
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    }
};

SQLRETURN use_stmt(SQLHSTMT s) {
    SQLULEN value = 0;
    return SQLGetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, &value, 0, nullptr);
}
SQLRETURN use_desc(SQLHDESC d) {
    SQLSMALLINT count = 0;
    return SQLGetDescField(d, 0, SQL_DESC_COUNT, &count, 0, nullptr);
}
SQLRETURN use_dbc(SQLHDBC c) {
    SQLUINTEGER value = 0;
    return SQLGetConnectAttr(c, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr);
}
SQLRETURN use_env(SQLHENV e) {
    SQLINTEGER value = 0;
    return SQLGetEnvAttr(e, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr);
}

} // namespace

TEST_F(StaleHandles, EveryFreedHandleAnswersInvalidHandle) {
    Live h;
    h.open();
    ASSERT_EQ(use_stmt(h.stmt), SQL_SUCCESS);
    // The statement SQLDisconnect frees is stale, and so are the implicit
    // descriptors it had.
    SQLHDESC implicit = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(h.stmt, SQL_ATTR_APP_ROW_DESC, &implicit, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    EXPECT_EQ(use_stmt(h.stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h.stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(use_desc(implicit), SQL_INVALID_HANDLE);
    // The explicit descriptor lives with its connection...
    EXPECT_EQ(use_desc(h.desc), SQL_SUCCESS);

    // ...and goes with it, as do statements still allocated on it.
    SQLCHAR text[] = "UID=u;PWD=p;";
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLDriverConnect(h.dbc, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLHSTMT second = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &second), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    EXPECT_EQ(use_stmt(second), SQL_INVALID_HANDLE);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_SUCCESS);
    EXPECT_EQ(use_desc(h.desc), SQL_INVALID_HANDLE);
    EXPECT_EQ(use_dbc(h.dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &second), SQL_INVALID_HANDLE);

    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, h.env), SQL_SUCCESS);
    EXPECT_EQ(use_env(h.env), SQL_INVALID_HANDLE);
    SQLHDBC again = SQL_NULL_HDBC;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &again), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, h.env), SQL_INVALID_HANDLE);
}

// Statements and descriptors freed one by one are stale at once; their
// connection goes on serving the others.
TEST_F(StaleHandles, FreedStatementsAndDescriptorsAloneAreStale) {
    Live h;
    h.open();
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &other), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, h.desc), SQL_SUCCESS);
    EXPECT_EQ(use_stmt(h.stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(use_desc(h.desc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, h.desc), SQL_INVALID_HANDLE);
    EXPECT_EQ(use_stmt(other), SQL_SUCCESS);
    // A handle that was never made is refused the same way.
    char made_up[512] = {};
    EXPECT_EQ(use_stmt(made_up), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, h.env), SQL_SUCCESS);
}
