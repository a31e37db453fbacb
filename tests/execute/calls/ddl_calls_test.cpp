// Definitions, users, transactions and refused statements as an
// application meets them, against the test build of the driver library:
// what validation refuses (with nothing reaching the driver), the records
// the test driver's DDL slots receive, where the statements are routed,
// and how COMMIT and ROLLBACK end the transaction. Built twice: linked with
// the library itself, and through libodbc.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "testdriver/test_driver.h"

namespace {

testdrv::Driver *driver = nullptr;

SQLCHAR *sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// "STATE message" of every record of a handle, one a line.
std::string diags(SQLSMALLINT type, SQLHANDLE h) {
    std::string out;
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT n = 1; SQL_SUCCEEDED(SQLGetDiagRec(type, h, n, state, &native, message, sizeof message, &length));
         ++n)
        out += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message) + "\n";
    return out;
}

std::string transactions() {
    std::string out;
    for (const testdrv::Call &c : driver->calls) {
        if (c.op == "StartTransaction") out += "S";
        if (c.op == "EndTransaction") out += c.detail == "0" ? "C" : "R";
        if (c.op == "CreateTable") out += "T";
        if (c.op == "Insert") out += "I";
    }
    return out;
}

class Ddl : public ::testing::Test {
protected:
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    static void SetUpTestSuite() {
        void *library = dlopen(QVSF_TEST_LIBRARY, RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        driver = reinterpret_cast<testdrv::Driver *(*)()>(dlsym(library, "qvsf_test_driver"))();
    }

    // The driver holds t (a, b, c) and u (Id); `setup` may switch slots on
    // before the connection is made.
    void SetUp() override { connect([](testdrv::Driver &) {}); }

    template <class Setup> void connect(Setup setup) {
        driver->reset();
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"a", SQL_INTEGER, 10}, {"b", SQL_VARCHAR, 20}, {"c", SQL_INTEGER, 10}};
        driver->add_table(t);
        testdrv::Table u;
        u.name = "u";
        u.columns = {{"Id", SQL_INTEGER, 10}};
        driver->add_table(u);
        setup(*driver);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
        SQLCHAR out[256];
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, sql("DSN=Exec;UID=u;PWD=p"), SQL_NTS, out,
                                                   sizeof out, &length, SQL_DRIVER_NOPROMPT)))
            << diags(SQL_HANDLE_DBC, dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        driver->calls.clear();
    }

    void TearDown() override {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        stmt = SQL_NULL_HSTMT;
    }

    void reconnect(void (*setup)(testdrv::Driver &)) {
        TearDown();
        connect(setup);
    }

    void manual_commit() {
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
    }

    SQLRETURN run(const std::string &text) { return SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS); }
    std::string diag() { return diags(SQL_HANDLE_STMT, stmt); }

    // The one DDL call the driver received.
    const testdrv::DdlCall &only_call() {
        EXPECT_EQ(driver->ddl.size(), 1u);
        static const testdrv::DdlCall none;
        return driver->ddl.empty() ? none : driver->ddl.front();
    }
};

struct Refusal {
    std::string text;
    const char *diagnostic;  // "STATE message"
    SQLINTEGER function;     // the dynamic function code, or 1 not to look
};

const std::string k128(128, 'k'), k127(127, 'k');

// Each refusal posts exactly its record and reaches no DDL slot.
TEST_F(Ddl, ValidationRefusesBeforeAnythingReachesTheDriver) {
    const Refusal cases[] = {
        {"CREATE TABLE t (x INTEGER)", "42S01 Base table or view already exists", SQL_DIAG_CREATE_TABLE},
        {"CREATE TABLE n (" + k128 + " INTEGER)", "HY000 Column name exceeds limits", SQL_DIAG_CREATE_TABLE},
        {"ALTER TABLE t ADD " + k128 + " INTEGER", "HY000 Column name exceeds limits", SQL_DIAG_ALTER_TABLE},
        {"CREATE TABLE n (a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY)",
         "HY000 Column constraint primary key on more than one column", 1},
        {"CREATE TABLE n (a INTEGER, PRIMARY KEY (a, b))", "HY000 Primary key column not in table", 1},
        {"CREATE TABLE n (a INTEGER, UNIQUE (b))", "HY000 UNIQUE column not in table", 1},
        {"ALTER TABLE t ADD PRIMARY KEY (z)", "HY000 Primary key column not in table", 1},
        {"ALTER TABLE t ADD UNIQUE (z)", "HY000 UNIQUE column not in table", 1},
        {"CREATE TABLE n (a INTEGER REFERENCES nosuch)", "42S02 Base table or view in reference does not exist", 1},
        {"CREATE TABLE n (a INTEGER REFERENCES u (id))", "42S22 Column in reference does not exist", 1},
        {"ALTER TABLE t DROP x", "42S22 Column X not found in table T", SQL_DIAG_ALTER_TABLE},
        {"ALTER TABLE nosuch DROP x", "42S02 Base table or view NOSUCH not found", 1},
        {"CREATE INDEX i ON nosuch (a)", "42S02 Base table or view NOSUCH not found", SQL_DIAG_CREATE_INDEX},
        {"CREATE INDEX i ON t (nosuch)", "42S22 Column not found", 1},
        {"DROP TABLE nosuch", "42S02 Base table or view NOSUCH not found", SQL_DIAG_DROP_TABLE},
        {"DROP INDEX i ON nosuch", "42S02 Base table or view NOSUCH not found", SQL_DIAG_DROP_INDEX},
        {"CREATE VIEW v AS SELECT a FROM t", "HY000 Current driver is read only, CREATE VIEW not supported",
         SQL_DIAG_CREATE_VIEW},
        {"DROP VIEW v", "HY000 Current driver is read only, DROP VIEW not supported", SQL_DIAG_DROP_VIEW},
        {"DELETE FROM t WHERE CURRENT OF c",
         "HY000 Current driver is read only, DELETE WHERE CURRENT not supported", SQL_DIAG_DYNAMIC_DELETE_CURSOR},
        {"GRANT SELECT ON nosuch TO PUBLIC", "HY000 GRANT not supported at this time", SQL_DIAG_GRANT},
        {"REVOKE SELECT ON nosuch FROM PUBLIC", "HY000 REVOKE not supported at this time", SQL_DIAG_REVOKE},
        {"{call p(1)}", "HY000 Stored procedures not supported in the release", SQL_DIAG_CALL},
        {"{? = call p}", "HY000 Stored procedures not supported in the release", SQL_DIAG_CALL},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        EXPECT_EQ(run(c.text), SQL_ERROR);
        EXPECT_EQ(diag(), std::string(c.diagnostic) + "\n");
        if (c.function != 1) {
            SQLINTEGER code = -99;
            EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
                      SQL_SUCCESS);
            EXPECT_EQ(code, c.function);
        }
        EXPECT_TRUE(driver->ddl.empty());
        EXPECT_EQ(transactions(), "");  // a refused text starts no transaction
    }
    // The longest column name passes, in both forms.
    EXPECT_EQ(run("CREATE TABLE n (" + k127 + " INTEGER)"), SQL_SUCCESS) << diag();
    EXPECT_EQ(run("ALTER TABLE t ADD " + k127 + " INTEGER"), SQL_SUCCESS) << diag();
    ASSERT_EQ(driver->ddl.size(), 2u);
    EXPECT_EQ(driver->ddl[1].columns.at(0).name.size(), 127u);
}
}  // namespace
