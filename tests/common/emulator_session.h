// The fixture of a GoogleTest test that runs as an application against the
// emulator through libodbc: the emulator (emulator_fixture.h), made once
// for the suite by start_suite or for each test by start_own, and an
// environment, a connection and a statement on it. TearDown ends the
// connection, then a test's own emulator; TearDownTestSuite the suite's.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <utility>

#include "common/emulator_fixture.h"
#include "common/odbc_connection.h"

namespace {

// The emulator of the running suite or test; the file's helpers reach it too.
std::unique_ptr<sfemu::Emulator> emulator;

class EmulatorSession : public ::testing::Test {
protected:
    SQLHENV env_handle = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    // The suite's emulator, from its SetUpTestSuite.
    static void start_suite(sfemu::Options options = {}) { sfemu::start(emulator, std::move(options)); }
    static void TearDownTestSuite() { emulator.reset(); }
    // An emulator of this test's own, from its SetUp.
    void start_own(sfemu::Options options = {}) {
        own_ = true;
        sfemu::start(emulator, std::move(options));
    }

    // An environment of ODBC `version`.
    void open_environment(SQLULEN version = SQL_OV_ODBC3) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_handle)));
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLSetEnvAttr(env_handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0)));
    }
    // The connection, logged in to the emulator with `extra` keywords, and
    // its statement; on the environment there is, else on a new one.
    void open_session(const std::string &extra = "", SQLULEN version = SQL_OV_ODBC3) {
        if (!env_handle) {
            ASSERT_NO_FATAL_FAILURE(open_environment(version));
        }
        ASSERT_NO_FATAL_FAILURE(connect_on(env_handle, &dbc, emulator->connection_text(extra).c_str()));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }
    // A further connection on the environment; the caller ends it.
    SQLHDBC connect(const std::string &extra = "") {
        SQLHDBC h = SQL_NULL_HDBC;
        connect_on(env_handle, &h, emulator->connection_text(extra).c_str());
        return h;
    }
    // Frees the statement and ends the connection (the environment stays):
    // "" when SQLDisconnect answered SQL_SUCCESS (end_connection).
    std::string end_session() {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
        std::string ended = dbc ? end_connection(dbc) : "";
        dbc = SQL_NULL_HDBC;
        return ended;
    }
    // end_session, and the environment freed.
    std::string close_session() {
        std::string ended = end_session();
        if (env_handle) SQLFreeHandle(SQL_HANDLE_ENV, env_handle);
        env_handle = SQL_NULL_HENV;
        return ended;
    }

    void TearDown() override {
        close_session();
        if (own_) emulator.reset();
    }

private:
    bool own_ = false;
};

} // namespace
