// An application's side of ODBC connections, for tests linked with libodbc
// or the driver library: text as SQLCHAR, readers of diagnostics, and
// connections made, ended and freed with the test failing where a step
// does.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace {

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

// Every row of the open cursor by SQLFetch and SQLGetData: the given
// columns (every column when none is given) as text joined by "|", NULL as
// "~", each value read whole (in pieces where it is longer than the
// buffer). A fetch or a column read that fails (a column is computed when
// it is read) ends the list with "!" and its "STATE message". The cursor
// stays open: the caller closes it or moves to the next result.
inline std::vector<std::string> rows_as_text(SQLHSTMT stmt, std::vector<SQLUSMALLINT> columns = {}) {
    if (columns.empty()) {
        SQLSMALLINT count = 0;
        SQLNumResultCols(stmt, &count);
        for (SQLUSMALLINT c = 1; c <= count; ++c) columns.push_back(c);
    }
    std::vector<std::string> rows;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
        std::string row;
        for (size_t i = 0; i < columns.size() && SQL_SUCCEEDED(rc); ++i) {
            std::string value;
            SQLLEN indicator = 0;
            char piece[512];
            while (SQL_SUCCEEDED(rc = SQLGetData(stmt, columns[i], SQL_C_CHAR, piece, sizeof piece, &indicator)) &&
                   indicator != SQL_NULL_DATA) {
                bool last = indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof piece);
                value.append(piece, last ? static_cast<size_t>(indicator) : sizeof piece - 1);
                if (last) break;
            }
            row += (i ? "|" : "") + (indicator == SQL_NULL_DATA ? std::string("~") : value);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        rows.push_back(row);
    }
    if (rc != SQL_NO_DATA) rows.push_back("!" + diag_text(SQL_HANDLE_STMT, stmt));
    return rows;
}

// Rows joined into one text by `separator`.
inline std::string joined(const std::vector<std::string> &rows, const char *separator = " ") {
    std::string out;
    for (const std::string &row : rows) out += (out.empty() ? "" : separator) + row;
    return out;
}

// A connection on `env` made with the connection string `text`.
inline void connect_on(SQLHENV env, SQLHDBC *dbc, const char *text) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, dbc)));
    SQLCHAR out[2048];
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

} // namespace
