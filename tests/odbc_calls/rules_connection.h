// A connection through libodbc to the data source Rules of this folder's
// private odbc.ini (the test build of the driver library, user u): an ODBC 3
// environment and a connection handle each test, connected by connect().
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "common/odbc_connection.h"

namespace {

class RulesConnection : public ::testing::Test {
protected:
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;

    void SetUp() override {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    }
    void TearDown() override { close_connection(env, dbc); }

    void connect() {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql("Rules"), SQL_NTS, nullptr, 0, nullptr, 0)))
            << diag_text(SQL_HANDLE_DBC, dbc);
    }
};

} // namespace
