// Exhausted memory, as SQLite's malloc tests and curl's torture runs try
// it: one run of connect, prepare, execute and fetch of a query (a join
// with a sort, and the other ways the engine stores rows: grouping,
// DISTINCT, UNION, a sub-query) counts the allocations it makes; then, for
// each N of them, the memory layer refuses the N-th and the run must end in
// HY001 "Memory allocation error" or in success with the right rows, never
// a crash or another error. The refusal is one-shot: after it the same
// connection must run the query again and answer the right rows, and once
// every handle is freed no block or memory handle of the driver is left.
#include <string>
#include <vector>

#include "execute/execute_fixture.h"
#include "support/memory.h"

namespace {

// Each query takes one INTEGER marker, bound to 1.
struct Case {
    const char *text;
    std::vector<std::string> rows; // cells joined by "|"
} const cases[] = {
    {"SELECT o.name, i.qty FROM orders o JOIN items i ON i.order_id = o.id "
     "WHERE i.qty > ? ORDER BY i.qty DESC, o.name",
     {"beta|9", "alpha|7", "gamma|5", "alpha|3", "beta|2"}},
    {"SELECT o.name, SUM(i.qty) FROM orders o JOIN items i ON i.order_id = o.id "
     "GROUP BY o.name HAVING SUM(i.qty) > ? ORDER BY 2 DESC",
     {"beta|11", "alpha|10", "gamma|5"}},
    {"SELECT DISTINCT o.name FROM orders o, items i WHERE i.order_id = o.id AND i.qty > ? ORDER BY o.name",
     {"alpha", "beta", "gamma"}},
    {"SELECT name FROM orders WHERE id > ? UNION SELECT name FROM orders WHERE id < 3 ORDER BY 1",
     {"alpha", "beta", "delta", "gamma"}},
    {"SELECT name FROM orders WHERE id IN (SELECT order_id FROM items WHERE qty > ?) ORDER BY name DESC",
     {"gamma", "beta", "alpha"}},
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.text; }

void load_tables() {
    driver->reset();
    testdrv::Table orders;
    orders.name = "orders";
    orders.columns = {{"id", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, 20}};
    orders.key = {"id"};
    orders.rows = {{"1", "alpha"}, {"2", "beta"}, {"3", "gamma"}, {"4", "delta"}};
    driver->add_table(orders);
    testdrv::Table items;
    items.name = "items";
    items.columns = {{"order_id", SQL_INTEGER, 10}, {"qty", SQL_INTEGER, 10}};
    items.rows = {{"1", "7"}, {"2", "9"}, {"1", "3"}, {"3", "5"}, {"2", "2"}, {"4", "1"}};
    driver->add_table(items);
}

// The first diagnostic record of a handle: "STATE message".
std::string first_diag(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length)))
        return "(no diagnostic)";
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message);
}

// What one step of a run ended in.
enum class Outcome { ok, out_of_memory, wrong };

struct Session {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
    std::string failure; // the step and diagnostic of a wrong ending

    // A step's return code: success, HY001 on the handle, or wrong.
    Outcome check(const char *step, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h) {
        if (SQL_SUCCEEDED(rc)) return Outcome::ok;
        std::string diag = h ? first_diag(type, h) : "(no handle)";
        if (rc == SQL_ERROR && (!h || diag == "HY001 Memory allocation error")) return Outcome::out_of_memory;
        failure = std::string(step) + " returned " + std::to_string(rc) + ": " + diag;
        return Outcome::wrong;
    }

    // Connect (when not yet connected), then prepare, execute and fetch the
    // query on a new statement; the rows fetched go to `rows`.
    Outcome query(const char *text, std::vector<std::string> &rows) {
        Outcome o;
        if (!env) {
            if ((o = check("SQLAllocHandle(ENV)", SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), 0, nullptr)) !=
                Outcome::ok) {
                env = SQL_NULL_HENV;
                return o;
            }
            if ((o = check("SQLSetEnvAttr",
                           SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                           SQL_HANDLE_ENV, env)) != Outcome::ok)
                return o;
        }
        if (!dbc) {
            if ((o = check("SQLAllocHandle(DBC)", SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env)) !=
                Outcome::ok) {
                dbc = SQL_NULL_HDBC;
                return o;
            }
        }
        if (!connected) {
            SQLCHAR out[256];
            SQLSMALLINT length = 0;
            if ((o = check("SQLDriverConnect",
                           SQLDriverConnect(dbc, nullptr, sql(EXEC_CONNECTION), SQL_NTS, out, sizeof out, &length,
                                            SQL_DRIVER_NOPROMPT),
                           SQL_HANDLE_DBC, dbc)) != Outcome::ok)
                return o;
            connected = true;
        }
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
        if ((o = check("SQLAllocHandle(STMT)", SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc)) !=
            Outcome::ok) {
            stmt = SQL_NULL_HSTMT;
            return o;
        }
        if ((o = check("SQLPrepare", SQLPrepare(stmt, sql(text), SQL_NTS), SQL_HANDLE_STMT, stmt)) != Outcome::ok)
            return o;
        static SQLINTEGER least = 1;
        if ((o = check("SQLBindParameter",
                       SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &least, 0, nullptr),
                       SQL_HANDLE_STMT, stmt)) != Outcome::ok)
            return o;
        if ((o = check("SQLExecute", SQLExecute(stmt), SQL_HANDLE_STMT, stmt)) != Outcome::ok) return o;
        SQLSMALLINT columns = 0;
        if ((o = check("SQLNumResultCols", SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt)) != Outcome::ok)
            return o;
        rows.clear();
        for (;;) {
            SQLRETURN rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA) return Outcome::ok;
            if ((o = check("SQLFetch", rc, SQL_HANDLE_STMT, stmt)) != Outcome::ok) return o;
            std::string row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                char cell[32] = {};
                SQLLEN ind = 0;
                if ((o = check("SQLGetData", SQLGetData(stmt, c, SQL_C_CHAR, cell, sizeof cell, &ind), SQL_HANDLE_STMT,
                               stmt)) != Outcome::ok)
                    return o;
                row += (c > 1 ? "|" : "") + std::string(ind == SQL_NULL_DATA ? "~" : cell);
            }
            rows.push_back(row);
        }
    }

    void close() {
        if (stmt) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        }
        if (connected) {
            EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << first_diag(SQL_HANDLE_DBC, dbc);
        }
        if (dbc) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
    }
};

class MemoryExhaustion : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { load_test_library(); }
};

TEST_P(MemoryExhaustion, EveryRefusedAllocationEndsInHY001OrSuccessAndFreesEverything) {
    const Case &c = GetParam();
    load_tables();

    // A first run leaves whatever the process keeps for good; the count
    // comes from the second.
    std::vector<std::string> rows;
    {
        Session warm;
        ASSERT_EQ(warm.query(c.text, rows), Outcome::ok) << warm.failure;
        warm.close();
    }
    ASSERT_EQ(rows, c.rows);
    const size_t blocks = qv_mem_live_blocks(), handles = qv_mem_live_handles();
    qv_mem_fail_at(0);
    size_t allocations = 0;
    {
        Session counted;
        ASSERT_EQ(counted.query(c.text, rows), Outcome::ok) << counted.failure;
        allocations = qv_mem_allocations();
        counted.close();
    }
    ASSERT_GT(allocations, 0u);
    // Every allocation is refused in turn while the count is small; past a
    // few thousand the N step through it evenly (the same N every time).
    const size_t step = allocations <= 4000 ? 1 : allocations / 4000 + 1;
    size_t refusals = 0;
    for (size_t n = 1; n <= allocations; n += step) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " refused");
        driver->calls.clear();
        Session run;
        qv_mem_fail_at(n);
        Outcome first = run.query(c.text, rows);
        qv_mem_fail_at(0);
        ASSERT_NE(first, Outcome::wrong) << run.failure;
        if (first == Outcome::ok) {
            EXPECT_EQ(rows, c.rows) << "a run that succeeded answered other rows";
        } else {
            ++refusals;
            Outcome again = run.query(c.text, rows);
            ASSERT_EQ(again, Outcome::ok) << "the same handles after HY001: " << run.failure;
            EXPECT_EQ(rows, c.rows);
        }
        run.close();
        ASSERT_EQ(qv_mem_live_blocks(), blocks) << "blocks left after the run";
        ASSERT_EQ(qv_mem_live_handles(), handles) << "memory handles left after the run";
    }
    EXPECT_GT(refusals, 0u);
}

INSTANTIATE_TEST_SUITE_P(Queries, MemoryExhaustion, ::testing::ValuesIn(cases));

} // namespace
