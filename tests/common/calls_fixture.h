// The fixture of the tests that run as an application against the test
// build of the driver library (linked with it, or through libodbc, which
// loads it from the private odbcinst.ini of the program's folder): the test
// driver's state and gate found in the loaded library, connections made
// with a connection string of that folder's odbc.ini, readers of
// diagnostics, and the base fixture CallsTest (an environment, a connection
// and a statement a test). Each test file includes it once; the tests of one
// file name their own suite.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "testdriver/test_driver.h"

namespace {


testdrv::Driver *driver = nullptr;
testdrv::Gate *gate = nullptr;

inline SQLCHAR *sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

struct Diag {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// Record n of a handle; empty when there is none.
inline Diag diag_of(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT n = 1) {
    Diag d;
    SQLCHAR state[6] = {}, message[1024] = {};
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, n, state, &d.native, message, sizeof message, &length))) {
        d.state = reinterpret_cast<char *>(state);
        d.message = reinterpret_cast<char *>(message);
    }
    return d;
}

// "STATE message" of record n of a handle, "" when there is none.
inline std::string diag_text(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT n = 1) {
    Diag d = diag_of(type, h, n);
    return d.state.empty() ? "" : d.state + " " + d.message;
}

// "STATE message" of every record of a handle, one a line.
inline std::string diags(SQLSMALLINT type, SQLHANDLE h) {
    std::string out;
    for (SQLSMALLINT n = 1;; ++n) {
        std::string record = diag_text(type, h, n);
        if (record.empty()) return out;
        out += record + "\n";
    }
}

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

// A connection on `env` made with the connection string `text`.
inline void connect_on(SQLHENV env, SQLHDBC *dbc, const char *text) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, dbc)));
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnect(*dbc, nullptr, sql(text), SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT)))
        << diags(SQL_HANDLE_DBC, *dbc);
}

// An environment of ODBC `version` and a connection on it.
inline void open_connection(SQLHENV *env, SQLHDBC *dbc, SQLULEN version, const char *text) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env)));
    SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0);
    connect_on(*env, dbc, text);
}

// Disconnects and frees a connection: "" when SQLDisconnect answered
// SQL_SUCCESS, else its code and records.
inline std::string end_connection(SQLHDBC dbc) {
    SQLRETURN rc = SQLDisconnect(dbc);
    std::string ended = rc == SQL_SUCCESS ? "" : std::to_string(rc) + " " + diags(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return ended;
}

// Ends a connection and its environment as end_connection does.
inline std::string close_connection(SQLHENV env, SQLHDBC dbc) {
    std::string ended = end_connection(dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return ended;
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

}  // namespace
