// An application's connection through libodbc to libqvsf_test.so (the
// driver library with the test driver at the default link), found by the
// private odbcinst.ini and odbc.ini of this folder's build. The test
// driver's state is reached in the same loaded library through dlsym.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "testdriver/test_driver.h"

inline SQLCHAR *sql_text(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

class OdbcFixture : public ::testing::Test {
protected:
    static inline testdrv::Driver *driver = nullptr;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    static void SetUpTestSuite() {
        void *library = dlopen(QVSF_TEST_LIBRARY, RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        driver = reinterpret_cast<testdrv::Driver *(*)()>(dlsym(library, "qvsf_test_driver"))();
    }

    // The tables are the test's; they are read when statements prepare.
    virtual void add_tables() = 0;

    void SetUp() override {
        driver->reset();
        add_tables();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, sql_text("DSN=Test;UID=u;PWD=p"), SQL_NTS, nullptr,
                                                   0, nullptr, SQL_DRIVER_NOPROMPT)))
            << diagnostic(SQL_HANDLE_DBC, dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }

    void TearDown() override {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // "SQLSTATE message" of the handle's first diagnostic, "" without one.
    static std::string diagnostic(SQLSMALLINT type, SQLHANDLE h) {
        SQLCHAR state[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length))) return "";
        return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message);
    }
    std::string diagnostic() const { return diagnostic(SQL_HANDLE_STMT, stmt); }

    SQLRETURN prepare(const char *text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLPrepare(stmt, sql_text(text), SQL_NTS);
    }

    SQLLEN attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN value = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &value))) << diagnostic();
        return value;
    }
};
