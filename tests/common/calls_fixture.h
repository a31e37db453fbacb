// The fixture of the tests that run as an application against the test
// build of the driver library (linked with it, or through libodbc, which
// loads it from the private odbcinst.ini of the program's folder): the test
// driver's state and gate found in the loaded library, and the base fixture
// CallsTest (an environment, a connection made with a connection string of
// that folder's odbc.ini, and a statement a test), over the connection
// helpers of common/odbc_connection.h. Each test file includes it once; the
// tests of one file name their own suite.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "common/odbc_connection.h"
#include "testdriver/test_driver.h"

namespace {

testdrv::Driver *driver = nullptr;
testdrv::Gate *gate = nullptr;

// Loads the test library and finds the test driver's state and gate in it;
// a suite's SetUpTestSuite calls it (a second load finds the same library).
inline void load_test_library() {
    void *library = dlopen(QVSF_TEST_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    driver = reinterpret_cast<testdrv::Driver *(*)()>(dlsym(library, "qvsf_test_driver"))();
    gate = reinterpret_cast<testdrv::Gate *(*)()>(dlsym(library, "qvsf_test_gate"))();
}

// A count the test library keeps (its memory handles, its engine locks),
// found by name in the loaded library.
inline size_t library_count(const char *name) {
    void *library = dlopen(QVSF_TEST_LIBRARY, RTLD_NOW);
    EXPECT_NE(library, nullptr) << dlerror();
    auto count = library ? reinterpret_cast<size_t (*)()>(dlsym(library, name)) : nullptr;
    EXPECT_NE(count, nullptr) << "not exported: " << name;
    const size_t n = count ? count() : 0;
    if (library) dlclose(library);
    return n;
}

// An environment, a connection and a statement a test. A suite's SetUp
// fills the test driver (after driver->reset()) and then connects; the
// TearDown frees all three, and a suite that expects the disconnection to
// succeed checks what disconnect() answers.
class CallsTest : public ::testing::Test {
protected:
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    static void SetUpTestSuite() { load_test_library(); }

    void connect(const char *text) {
        open_connection(&env, &dbc, SQL_OV_ODBC3, text);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }

    // What end_connection answers ("" for success); every handle is freed.
    // With `end_transaction`, auto-commit is switched on first, which ends
    // a manual transaction a case left.
    std::string disconnect(bool end_transaction = false) {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (end_transaction)
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        std::string ended = close_connection(env, dbc);
        stmt = SQL_NULL_HSTMT;
        dbc = SQL_NULL_HDBC;
        env = SQL_NULL_HENV;
        return ended;
    }

    void TearDown() override { disconnect(); }
};

} // namespace
