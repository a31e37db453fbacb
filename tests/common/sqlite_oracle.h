// SQLite in-process as an oracle: an in-memory database and helpers that
// answer one scalar query or a query's rows as text. The evaluator's and the
// executor's tests compare our answers with SQLite's for the same data.
#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

struct SqliteOracle {
    sqlite3 *db = nullptr;
    SqliteOracle() { sqlite3_open(":memory:", &db); }
    ~SqliteOracle() { sqlite3_close(db); }
    SqliteOracle(const SqliteOracle &) = delete;
    SqliteOracle &operator=(const SqliteOracle &) = delete;

    bool exec(const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The first column of the first row as an integer; -1 for NULL, -2 when
    // the statement fails.
    long long scalar(const std::string &sql) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return -2;
        long long out = -2;
        if (sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_type(st, 0) == SQLITE_NULL ? -1 : sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return out;
    }
    // Each row of a query as the tests show rows: "|" between columns, "~"
    // for NULL; a statement SQLite refuses answers the one row "! <sql>".
    std::vector<std::string> rows(const std::string &sql) {
        std::vector<std::string> out;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"! " + sql};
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
};

// A text as an SQL string literal (quotes doubled).
inline std::string sql_quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}
