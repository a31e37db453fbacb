// The fixture of the executor's calls tests (common/calls_fixture.h over
// the private odbc.ini of tests/execute, whose DSN Exec reaches
// libqvsf_test.so): the tables several suites fill the test driver with,
// and Execute: table t (a INTEGER, b VARCHAR(20), c TIMESTAMP) with readers
// of what the recording INSERT and the transaction slots received.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/calls_fixture.h"
#include "common/finished.h"

namespace {

constexpr const char *EXEC_CONNECTION = "DSN=Exec;UID=u;PWD=p";

// Replaces the test's statement with one that runs its calls on workers:
// only statements allocated after the connection asks for it do.
inline void run_statements_on_workers(SQLHDBC dbc, SQLHSTMT &stmt) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0),
              SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
}

// Table `name` (k INTEGER, name VARCHAR(name_size)) with rows k = 1..count,
// name "r<k>", keyed by k when `keyed` (so that rows can be changed).
inline testdrv::Table numbered(const char *name, int count, bool keyed, int name_size) {
    testdrv::Table t;
    t.name = name;
    t.columns = {{"k", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, name_size}};
    if (keyed) t.key = {"k"};
    for (int k = 1; k <= count; ++k) t.rows.push_back({std::to_string(k), "r" + std::to_string(k)});
    return t;
}

// Table t (a INTEGER key, b VARCHAR(20), c INTEGER) with rows (1, Smith,
// 10), (2, Jones, 20) and (3, Smith, NULL): rows that can be changed.
inline testdrv::Table keyed_people() {
    testdrv::Table t;
    t.name = "t";
    t.columns = {{"a", SQL_INTEGER, 10}, {"b", SQL_VARCHAR, 20}, {"c", SQL_INTEGER, 10}};
    t.key = {"a"};
    t.rows = {{"1", "Smith", "10"}, {"2", "Jones", "20"}, {"3", "Smith", testdrv::Cell::Null()}};
    return t;
}

// The cells of every inserted row, "|" between cells, "~" for NULL.
inline std::vector<std::string> inserted() {
    std::vector<std::string> rows;
    for (const testdrv::Inserted &r : driver->inserted) {
        std::string row;
        for (const testdrv::Cell &c : r.cells) row += (row.empty() ? "" : "|") + (c.null ? "~" : c.text);
        rows.push_back(row);
    }
    return rows;
}

// The transaction calls the driver received, in order: S StartTransaction,
// C or R an EndTransaction committing or rolling back; with `changes`, T
// CreateTable and I Insert among them.
inline std::string transactions(bool changes = false) {
    std::string out;
    for (const testdrv::Call &c : driver->calls) {
        if (c.op == "StartTransaction") out += "S";
        if (c.op == "EndTransaction") out += c.detail == "0" ? "C" : "R";
        if (changes && c.op == "CreateTable") out += "T";
        if (changes && c.op == "Insert") out += "I";
    }
    return out;
}

class Execute : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"a", SQL_INTEGER, 10}, {"b", SQL_VARCHAR, 20}, {"c", SQL_TYPE_TIMESTAMP, 19}};
        driver->add_table(t);
        connect(EXEC_CONNECTION);
    }

    void TearDown() override {
        gate->open();
        EXPECT_EQ(disconnect(true), "");
    }

    Diag diag() { return diag_of(SQL_HANDLE_STMT, stmt); }

    void bind_text(SQLUSMALLINT n, char *buffer, SQLLEN size, SQLLEN *indicator, SQLHSTMT on = nullptr) {
        ASSERT_EQ(SQLBindParameter(on ? on : stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, buffer, size,
                                   indicator),
                  SQL_SUCCESS);
    }
    void bind_int(SQLUSMALLINT n, SQLINTEGER *value, SQLLEN *indicator = nullptr) {
        ASSERT_EQ(SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, value, 0, indicator),
                  SQL_SUCCESS);
    }
    void set_array(SQLULEN sets) {
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0), SQL_SUCCESS);
    }
};

} // namespace
