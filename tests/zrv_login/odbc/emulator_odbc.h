// A connection through libodbc to an emulator instance of the test's own,
// for the tests of statements that change records or definitions: running
// SQL, reading the diagnostics, and reading back what the service holds
// (/records), what it changed (/changes) and what it was sent (/requests).
#pragma once
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "common/odbc_connection.h"
#include "common/sfemu_client.h"
#include "common/sfemu_odbc.h"

namespace {

class EmulatorOdbc : public ::testing::Test {
protected:
    std::map<std::string, std::string> env = sfemu::read_env();
    std::unique_ptr<sfemu::Instance> instance;
    SQLHENV henv = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sfemu::start_own_instance(env, instance));
        const std::string text =
            std::string("DRIVER=") + QVSF_LIBRARY_PATH + ";" + sfemu::login_attributes(*instance, env);
        open_connection(&henv, &dbc, SQL_OV_ODBC3, text.c_str());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }

    void TearDown() override {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, henv);
    }

    // Every diagnostic record of a handle, "STATE message" a line each.
    static std::string diags(SQLSMALLINT type, SQLHANDLE h) {
        std::string out;
        SQLCHAR state[6] = {};
        std::vector<SQLCHAR> message(32767);
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT n = 1; SQL_SUCCEEDED(SQLGetDiagRec(type, h, n, state, &native, message.data(),
                                                            static_cast<SQLSMALLINT>(message.size() - 1), &length));
             ++n)
            out += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message.data()) + "\n";
        return out;
    }
    std::string diags() const { return diags(SQL_HANDLE_STMT, stmt); }

    SQLRETURN exec(const std::string &text) { return SQLExecDirect(stmt, (SQLCHAR *)text.c_str(), SQL_NTS); }
    SQLLEN row_count() {
        SQLLEN n = -2;
        SQLRowCount(stmt, &n);
        return n;
    }

    // What the service was sent, changed and holds.
    void forget_requests() { instance->call("DELETE", "/requests"); }
    size_t requests_with(const std::string &text) const { return instance->requests_with(text); }
    std::string changes() const { return instance->call("GET", "/changes"); }
    // The Ids the service created, in order.
    std::vector<std::string> created() const {
        std::vector<std::string> ids;
        const std::string all = changes();
        for (size_t at = 0; (at = all.find("\"kind\":\"create\"", at)) != std::string::npos; ++at) {
            size_t from = at;
            ids.push_back(sfemu::json_value(all, "id", &from));
        }
        return ids;
    }
    sfemu::Record record(const std::string &object, const std::string &id) const {
        std::vector<sfemu::Record> r =
            sfemu::records_of("[" + instance->call("GET", "/records/" + object + "/" + id) + "]");
        return r.empty() ? sfemu::Record{} : r[0];
    }
    std::vector<sfemu::Record> records(const std::string &object) const {
        return sfemu::records_of(instance->call("GET", "/records/" + object));
    }
    // Loads records through the control API (no change is recorded).
    void load(const std::string &object, const std::string &json) {
        instance->call("POST", "/records/" + object, json);
    }
};

} // namespace
