// A test fixture holding an environment (ODBC 3), a connection and a
// statement made by the static archive's own SQLAllocHandle, freed after
// each test. Tests that work on the records behind the handles derive from it.
#pragma once
#include <gtest/gtest.h>

#include "qvsf/handles.h"

struct HandleFixture : ::testing::Test {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        static_cast<EnvHandle *>(env)->odbc_version = SQL_OV_ODBC3;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};
