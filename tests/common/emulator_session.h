// The fixture of a GoogleTest test that runs as an application against the
// emulator through libodbc: the emulator (emulator_fixture.h), made once
// for the suite by start_suite or for each test by start_own, and an
// environment, a connection and a statement on it. TearDown ends the
// connection, then a test's own emulator; TearDownTestSuite the suite's.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/emulator_fixture.h"
#include "common/odbc_connection.h"

namespace {

// The emulator of the running suite or test; the file's helpers reach it too.
std::unique_ptr<sfemu::Emulator> emulator;

using Rows = std::vector<std::string>;

inline Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// POSTs `records` (JSON objects) to the emulator's object in pieces; the
// Ids made, in order.
inline std::vector<std::string> post_records(const std::string &object, const std::vector<std::string> &records) {
    std::vector<std::string> ids;
    for (size_t at = 0; at < records.size(); at += 500) {
        std::string body = "[";
        for (size_t k = at; k < records.size() && k < at + 500; ++k) body += (k > at ? "," : "") + records[k];
        const std::string made = emulator->call("POST", "/records/" + object, body + "]");
        for (size_t q = made.find('"'); q != std::string::npos; q = made.find('"', made.find('"', q + 1) + 1))
            ids.push_back(made.substr(q + 1, made.find('"', q + 1) - q - 1));
    }
    return ids;
}

// A record's field as rows_as_text shows it: "~" for NULL or absent.
inline std::string field_text(const sfemu::Record &r, const char *name) {
    auto at = r.find(name);
    return at != r.end() && at->second ? *at->second : std::string("~");
}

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

    // Every row of `text`'s result on the statement (rows_as_text of
    // `columns`, every column when none is named), the cursor then closed;
    // {"failed"} where the statement fails.
    std::vector<std::string> rows_of(const std::string &text, std::vector<SQLUSMALLINT> columns = {}) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diag_text(SQL_HANDLE_STMT, stmt);
        if (!SQL_SUCCEEDED(rc)) return {"failed"};
        std::vector<std::string> out = rows_as_text(stmt, std::move(columns));
        SQLCloseCursor(stmt);
        return out;
    }

    void TearDown() override {
        close_session();
        if (own_) emulator.reset();
    }

private:
    bool own_ = false;
};

} // namespace
