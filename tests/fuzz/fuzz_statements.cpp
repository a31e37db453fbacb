// Whole statements through the calls an application makes: prepare,
// execute (every marker bound to a short text) and fetch of every row,
// against the in-memory test driver holding a few small tables. Whatever
// the text, no call may crash or leak, and every SQL_ERROR must leave a
// diagnostic record on the handle it came from. Results are capped at a few
// rows and a statement's time at a budget of clock readings (the test
// driver's clock moves a second at each, and the statement has
// time_budget seconds), so that a runaway join stops after the same work
// whatever the machine's load, and an input found slow is slow again when
// replayed; sorts get the smallest memory budget, which a small result never
// outgrows, so that no input pays for clearing a large one.
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "testdriver/test_driver.h"

namespace {

// The tables the corpus's statements name: t, u, v, a and b, with columns
// of the common types, a key, NULLs and a few rows each.
std::vector<testdrv::Table> make_tables() {
    std::vector<testdrv::Table> tables;
    testdrv::Table t;
    t.name = "t";
    t.columns = {{"a", SQL_INTEGER, 10}, {"b", SQL_VARCHAR, 20},        {"c", SQL_DOUBLE, 15},
                 {"d", SQL_DATE, 10},    {"e", SQL_VARCHAR, 20},        {"s", SQL_VARCHAR, 20},
                 {"x", SQL_INTEGER, 10}, {"y", SQL_NUMERIC, 12, 12, 2}, {"k", SQL_INTEGER, 10}};
    t.key = {"a"};
    t.rows = {{"1", "alpha", "1.5", "2001-02-03", "e1", "sx", "10", "1.25", "1"},
              {"2", "beta", "-2", "1999-12-31", testdrv::Cell::Null(), "s%", "20", "-3.50", "2"},
              {"3", testdrv::Cell::Null(), "0", testdrv::Cell::Null(), "e3", "", "30", "0.00", "1"},
              {"4", "delta", "1e10", "2024-02-29", "e4", "s'q", testdrv::Cell::Null(), "99.99", "3"}};
    tables.push_back(t);
    testdrv::Table u;
    u.name = "u";
    u.columns = {{"x", SQL_INTEGER, 10}, {"y", SQL_VARCHAR, 20}, {"c", SQL_INTEGER, 10}, {"d", SQL_TIMESTAMP, 19}};
    u.rows = {{"1", "one", "3", "2001-02-03 04:05:06"},
              {"2", testdrv::Cell::Null(), "1", "2020-01-01 00:00:00"},
              {"10", "ten", testdrv::Cell::Null(), testdrv::Cell::Null()}};
    tables.push_back(u);
    testdrv::Table v;
    v.name = "v";
    v.columns = {{"y", SQL_VARCHAR, 20}, {"z", SQL_BIT, 1}};
    v.rows = {{"one", "1"}, {"two", "0"}};
    tables.push_back(v);
    for (const char *name : {"a", "b"}) {
        testdrv::Table k;
        k.name = name;
        k.columns = {{"k", SQL_INTEGER, 10}, {"b", SQL_VARCHAR, 20}, {"a", SQL_INTEGER, 10}};
        k.key = {"k"};
        k.rows = {{"1", "p", "5"}, {"2", "q", testdrv::Cell::Null()}, {"3", testdrv::Cell::Null(), "7"}};
        tables.push_back(k);
    }
    return tables;
}

SQLCHAR *sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// A failed call must have said why.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *call, const std::string &text) {
    if (rc != SQL_ERROR) return;
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN diag = SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    FUZZ_CHECK(SQL_SUCCEEDED(diag), std::string(call) + " failed without a diagnostic record on: " + text);
}

constexpr int max_rows = 20;
// Clock readings a statement may take (about one per row read): every row
// of a join of six of the tables, and no runaway beyond.
constexpr SQLULEN time_budget = 10000;
constexpr int64_t clock_start = 1000000000; // 2001-09-09, a plain date

// The environment and connection are made once per process: they hold
// nothing an input leaves behind (its statement is freed and its work
// rolled back), so each input still starts from a new statement against the
// same tables, without paying for a connection of its own.
SQLHDBC connection() {
    static SQLHDBC dbc = [] {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC made = SQL_NULL_HDBC;
        FUZZ_CHECK(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)), "no environment");
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &made);
        SQLCHAR out[256];
        SQLSMALLINT out_length = 0;
        SQLRETURN rc = SQLDriverConnect(made, nullptr, sql("DRIVER=QVSF Test;UID=u;PWD=p;WORK_MEM_SIZE=1"), SQL_NTS,
                                        out, sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
        FUZZ_CHECK(SQL_SUCCEEDED(rc), "the test driver refused the connection");
        return made;
    }();
    return dbc;
}

void run(const std::string &text) {
    SQLHDBC dbc = connection();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = SQL_SUCCESS;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(time_budget), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(max_rows), 0);

    rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.data())),
                    static_cast<SQLINTEGER>(text.size()));
    check(rc, SQL_HANDLE_STMT, stmt, "SQLPrepare", text);
    if (SQL_SUCCEEDED(rc)) {
        SQLSMALLINT markers = 0;
        SQLNumParams(stmt, &markers);
        static char value[] = "1";
        static SQLLEN value_length = SQL_NTS;
        for (SQLUSMALLINT i = 1; i <= markers && i <= 64; ++i)
            SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, sizeof value,
                             &value_length);
        rc = SQLExecute(stmt);
        check(rc, SQL_HANDLE_STMT, stmt, "SQLExecute", text);
        SQLSMALLINT columns = 0;
        if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0) {
            for (int row = 0; row <= max_rows; ++row) {
                rc = SQLFetch(stmt);
                if (rc == SQL_NO_DATA) break;
                check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch", text);
                if (!SQL_SUCCEEDED(rc)) break;
                for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                    char cell[64];
                    SQLLEN indicator = 0;
                    check(SQLGetData(stmt, c, SQL_C_CHAR, cell, sizeof cell, &indicator), SQL_HANDLE_STMT, stmt,
                          "SQLGetData", text);
                }
            }
        }
    }
    FUZZ_CHECK(SQLFreeHandle(SQL_HANDLE_STMT, stmt) == SQL_SUCCESS, "freeing the statement failed on: " + text);
    rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    check(rc, SQL_HANDLE_DBC, dbc, "SQLEndTran", text);
}

// A statement may ask, legitimately, for large values in every row (a
// SPACE or REPEAT up to the function text limit of 16 MB, a long TOP);
// such texts measure the memory limit, not the engine's logic, so the
// fuzzer leaves numbers of more than six digits aside.
bool asks_for_huge_values(const std::string &text) {
    size_t run = 0;
    for (char c : text) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run > 6) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0; // a statement, not a book: longer texts only slow the run
    std::string text(reinterpret_cast<const char *>(data), size);
    if (asks_for_huge_values(text)) return 0;
    static const std::vector<testdrv::Table> tables = make_tables();
    testdrv::Driver &d = testdrv::state();
    d.reset();
    d.tables = tables; // rows an earlier input wrote are gone
    d.clock = clock_start;
    d.clock_step = 1;
    run(text);
    testdrv::state().reset(); // what the input made is freed within it
    return 0;
}
