// The fixture of the tests that run as an application against an emulator
// instance of the test's own, through libodbc and the shipped library
// (driver QVSF of the private ini files the suite installs): the instance,
// an environment, a connection and a statement, freed after each test.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <map>
#include <memory>
#include <string>

#include "common/odbc_connection.h"
#include "common/sfemu_client.h"
#include "common/sfemu_odbc.h"

namespace {

class EmulatorCalls : public ::testing::Test {
protected:
    static inline std::map<std::string, std::string> env; // the emulator's env file
    std::unique_ptr<sfemu::Instance> instance;
    SQLHENV env_handle = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    // Reads the env file and installs the private ini files in a new folder
    // named from `pattern` (a mkdtemp pattern); a suite's SetUpTestSuite.
    static void install(const char *pattern) {
        env = sfemu::read_env();
        sfemu::install_shipped_driver(pattern);
    }

    // A new instance of the emulator for this test.
    void start_instance() { ASSERT_NO_FATAL_FAILURE(sfemu::start_own_instance(env, instance)); }

    std::string connection_text() const { return "DRIVER={QVSF};" + sfemu::login_attributes(*instance, env); }

    // The environment, the connection and its statement.
    void open_session() {
        open_connection(&env_handle, &dbc, SQL_OV_ODBC3, connection_text().c_str());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }
    // A further connection on the same environment.
    SQLHDBC connect() {
        SQLHDBC h = SQL_NULL_HDBC;
        connect_on(env_handle, &h, connection_text().c_str());
        return h;
    }

    void TearDown() override {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env_handle) SQLFreeHandle(SQL_HANDLE_ENV, env_handle);
        instance.reset();
    }
};

} // namespace
