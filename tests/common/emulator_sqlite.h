// SQLite in memory as the oracle of a test against the emulator: it loads
// the records of the emulator's objects (the fields a test's statements
// read) and answers a statement's rows as rows_as_text shows them ("|"
// between columns, "~" for NULL).
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

class SqlitePeer {
public:
    SqlitePeer() { sqlite3_open(":memory:", &db_); }
    ~SqlitePeer() { sqlite3_close(db_); }
    SqlitePeer(const SqlitePeer &) = delete;
    SqlitePeer &operator=(const SqlitePeer &) = delete;

    void load(const std::string &object, const std::vector<const char *> &fields) {
        std::string create = "CREATE TABLE " + object + " (", insert = "INSERT INTO " + object + " VALUES (";
        for (size_t k = 0; k < fields.size(); ++k) {
            create += std::string(k ? ", " : "") + fields[k];
            insert += k ? ", ?" : "?";
        }
        sqlite3_exec(db_, (create + ")").c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &st, nullptr);
        for (const sfemu::Record &r : sfemu::records_of(emulator->call("GET", "/records/" + object))) {
            for (size_t k = 0; k < fields.size(); ++k) {
                auto at = r.find(fields[k]);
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

    Rows rows(const std::string &sql) {
        Rows out;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"! " + sql};
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto *text = sqlite3_column_text(st, c);
                row += std::string(c ? "|" : "") + (text ? reinterpret_cast<const char *>(text) : "~");
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3 *db_ = nullptr;
};

} // namespace
