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

#include "common/emulator_session.h"

namespace {

class EmulatorOdbc : public EmulatorSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own());
        ASSERT_NO_FATAL_FAILURE(open_session());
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
    void forget_requests() { emulator->call("DELETE", "/requests"); }
    size_t requests_with(const std::string &text) const { return emulator->requests_with(text); }
    std::string changes() const { return emulator->call("GET", "/changes"); }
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
            sfemu::records_of("[" + emulator->call("GET", "/records/" + object + "/" + id) + "]");
        return r.empty() ? sfemu::Record{} : r[0];
    }
    std::vector<sfemu::Record> records(const std::string &object) const { return emulator->records(object); }
    // Loads records through the control API (no change is recorded).
    void load(const std::string &object, const std::string &json) {
        emulator->call("POST", "/records/" + object, json);
    }
};

} // namespace
