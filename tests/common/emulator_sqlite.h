// SQLite in memory as the oracle of a test against the emulator: it loads
// the records of the emulator's objects (the fields a test's statements
// read) and answers a statement's rows as rows_as_text shows them ("|"
// between columns, "~" for NULL). A field given with a type ("Qty__c
// INTEGER") is compared as that type's values, not as texts.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/emulator_session.h"
#include "common/sqlite_oracle.h"

namespace {

class SqlitePeer : public SqliteOracle {
public:
    void load(const std::string &object, const std::vector<const char *> &fields) {
        std::vector<std::string> names;
        std::string create = "CREATE TABLE " + object + " (", insert = "INSERT INTO " + object + " VALUES (";
        for (size_t k = 0; k < fields.size(); ++k) {
            create += std::string(k ? ", " : "") + fields[k];
            const std::string field = fields[k];
            names.push_back(field.substr(0, field.find(' ')));
            insert += k ? ", ?" : "?";
        }
        sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
        for (const sfemu::Record &r : sfemu::records_of(emulator->call("GET", "/records/" + object))) {
            for (size_t k = 0; k < fields.size(); ++k) {
                auto at = r.find(names[k]);
                if (at != r.end() && at->second)
                    sqlite3_bind_text(st, int(k + 1), at->second->c_str(), -1, SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(st, int(k + 1));
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
};

} // namespace
