// Benchmark of reading results through unixODBC beside Debian's SQLite ODBC
// driver in the same run: 500,000 rows of five columns (two INTEGER, two
// DOUBLE, a VARCHAR(16) of 8 to 16 characters, fixed seed) in the test
// driver's table behind libqvsf_test.so and in an in-memory SQLite database,
// both drivers registered in a private ODBCSYSINI. Two modes, timed from
// SQLExecDirect to SQL_NO_DATA, runs alternated, best of five:
//   getdata_text          SQLFetch, then SQLGetData of every column as text;
//   bindcol_rowset_1000   columns bound column-wise, 1,000 rows a fetch.
// Both drivers run in this one thread, in memory, so the time taken is the
// thread's CPU time: unlike the wall clock it does not move when other work
// shares the machine. Both drivers' values are compared first. One line per mode with ours,
// SQLite's and the ratio per cell; exits non-zero when the peer is missing,
// the values differ, or a ratio is above its mode's target (0.8 through
// SQLGetData, 1.0 bound).
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "result_line.h"
#include "testdriver/test_driver.h"

namespace {

// Both fetch modes also check the number of rows they read against this.
constexpr int ROWS = 500000;
constexpr int COLUMNS = 5;
constexpr int RUNS = 5;
// Divides ROWS evenly, so a run makes 500 full fetches before SQL_NO_DATA.
constexpr SQLULEN BLOCK = 1000;
constexpr const char *SQLITE_DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
// There is no ORDER BY: the value comparison relies on both drivers returning rows in the order
// they were loaded.
constexpr const char *QUERY = "SELECT a, b, c, d, e FROM big";

struct Row {
    int32_t a, b;
    double c, d;
    std::string e;
};

// Doubles are quarters, so their text is exact in both drivers.
std::vector<Row> make_rows() {
    std::mt19937 rng(20261218);
    std::vector<Row> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        Row r;
        r.a = i + 1;
        // Cast before subtracting, so the range is -50000 to 49999 rather than a wrapped unsigned
        // value. The next line does the same and spans -500000.0 to 499999.75.
        r.b = int32_t(rng() % 100000) - 50000;
        r.c = double(int32_t(rng() % 4000000) - 2000000) / 4.0;
        r.d = double(rng() % 1000000) / 4.0;
        // 8 to 16 characters, which fit VARCHAR(16) and, with a terminator, the 17-byte buffers
        // used below.
        size_t n = 8 + rng() % 9;
        for (size_t k = 0; k < n; ++k) r.e += char('a' + rng() % 26);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string text_of(double v) {
    char buffer[64];
    // 17 significant digits are enough to read any double back unchanged, and a quarter still
    // prints short, as in "2.25".
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "fetch_bench: %s\n", what.c_str());
    // exit does not unwind main, so the Connection destructors do not run on this path.
    std::exit(1);
}

std::string diag(SQLSMALLINT type, SQLHANDLE h) {
    // Zeroed so that the result is still a valid string when the handle has no diagnostic record.
    // Only the first record is read.
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message);
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
    // SQL_SUCCESS_WITH_INFO passes as success. The handle given has to be the one the failed call
    // reports on, or the diagnostic will be empty or unrelated.
    if (!SQL_SUCCEEDED(rc)) fail(std::string(what) + ": " + diag(type, h));
}

// Owns one environment and one connection and frees both, so it is passed by reference: a copy
// would free the same handles again.
struct Connection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    explicit Connection(const char *text) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The version has to be set before the connection is allocated; the integer travels in the
        // pointer argument itself.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLCHAR out[512];
        SQLSMALLINT length = 0;
        check(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)text, SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, text);
    }
    ~Connection() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // The caller frees the statement. For SQLite it has to come from the connection that loaded
    // the rows, since a :memory: database belongs to its connection.
    SQLHSTMT statement() const {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
        return stmt;
    }
};

// The rows into SQLite, in one transaction with bound parameters.
void load_sqlite(const Connection &c, const std::vector<Row> &rows) {
    SQLHSTMT stmt = c.statement();
    check(SQLExecDirect(stmt, (SQLCHAR *)"CREATE TABLE big (a INTEGER, b INTEGER, c DOUBLE, d DOUBLE, e VARCHAR(16))",
                        SQL_NTS),
          SQL_HANDLE_STMT, stmt, "CREATE TABLE");
    // With autocommit off the inserts form one transaction, ended by SQLEndTran below; then
    // autocommit is restored for the queries.
    SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    check(SQLPrepare(stmt, (SQLCHAR *)"INSERT INTO big VALUES (?, ?, ?, ?, ?)", SQL_NTS), SQL_HANDLE_STMT, stmt,
          "SQLPrepare");
    // r and e are the parameter buffers. They are bound once, and each SQLExecute reads what they
    // hold at that moment, so the loop only copies values in. They have to stay in scope until the
    // last execute.
    Row r{};
    char e[17] = {};
    SQLLEN e_length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.a, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.b, 0, nullptr);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &r.c, 0, nullptr);
    SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &r.d, 0, nullptr);
    SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, e, sizeof e, &e_length);
    for (const Row &row : rows) {
        r.a = row.a;
        r.b = row.b;
        r.c = row.c;
        r.d = row.d;
        std::snprintf(e, sizeof e, "%s", row.e.c_str());
        check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "INSERT");
    }
    SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT);
    SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// The rows into the test driver of the library the driver manager loads.
void load_ours(const char *library, const std::vector<Row> &rows) {
    // The same path is registered with the driver manager, whose own load then gets this already
    // loaded library and so sees the table added here. The handle is left open, which keeps the
    // library and its state in place.
    void *handle = dlopen(library, RTLD_NOW);
    if (!handle) fail(dlerror());
    auto *driver = reinterpret_cast<testdrv::Driver *(*)()>(dlsym(handle, "qvsf_test_driver"))();
    // Clears the driver's state before the table is added; the other order could lose the table.
    driver->reset();
    driver->quiet = true;
    testdrv::Table t;
    t.name = "big";
    t.columns = {{"a", SQL_INTEGER, 10},
                 {"b", SQL_INTEGER, 10},
                 {"c", SQL_DOUBLE, 15},
                 {"d", SQL_DOUBLE, 15},
                 {"e", SQL_VARCHAR, 16}};
    t.rows.reserve(rows.size());
    // The test driver takes its cells as text, so numbers are converted here, outside the timed
    // part.
    for (const Row &r : rows)
        t.rows.push_back({std::to_string(r.a), std::to_string(r.b), text_of(r.c), text_of(r.d), r.e});
    driver->add_table(std::move(t));
}

// Every value of the query, read as text by SQLGetData (doubles parsed).
struct Values {
    std::vector<std::string> texts; // a, b, e of each row
    std::vector<double> numbers;    // c, d of each row
};

// One full read of the query, in CPU seconds. With keep set, the values are stored for compare,
// which adds to the time, so the timed runs pass null.
double getdata_text(SQLHSTMT stmt, Values *keep) {
    const double start = cpu_now();
    check(SQLExecDirect(stmt, (SQLCHAR *)QUERY, SQL_NTS), SQL_HANDLE_STMT, stmt, "SELECT");
    char buffer[COLUMNS][64];
    SQLLEN lengths[COLUMNS];
    SQLRETURN rc;
    long long rows = 0;
    // Only plain SQL_SUCCESS continues. A warning such as a truncation ends the loop and is
    // reported as a failure by the check after it.
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
        // Columns are read in ascending order, which SQLGetData may require of its callers. ODBC
        // numbers them from 1, hence c + 1.
        for (SQLUSMALLINT c = 0; c < COLUMNS; ++c)
            check(SQLGetData(stmt, SQLUSMALLINT(c + 1), SQL_C_CHAR, buffer[c], sizeof buffer[c], &lengths[c]),
                  SQL_HANDLE_STMT, stmt, "SQLGetData");
        if (keep) {
            keep->texts.push_back(buffer[0]);
            keep->texts.push_back(buffer[1]);
            keep->texts.push_back(buffer[4]);
            // Parsed back to a double because the two drivers may spell the same number
            // differently.
            keep->numbers.push_back(std::strtod(buffer[2], nullptr));
            keep->numbers.push_back(std::strtod(buffer[3], nullptr));
        }
        ++rows;
    }
    if (rc != SQL_NO_DATA) fail("getdata_text: " + diag(SQL_HANDLE_STMT, stmt));
    double seconds = cpu_now() - start;
    // The cursor has to be closed before the statement can execute again; this falls outside the
    // measured time.
    SQLCloseCursor(stmt);
    if (rows != ROWS) fail("getdata_text read " + std::to_string(rows) + " rows");
    return seconds;
}

// Column-wise buffers for one rowset: row i of each column is element i of its array, with its
// length or NULL indicator at the same index.
struct Block {
    SQLINTEGER a[BLOCK], b[BLOCK];
    double c[BLOCK], d[BLOCK];
    char e[BLOCK][17];
    SQLLEN la[BLOCK], lb[BLOCK], lc[BLOCK], ld[BLOCK], le[BLOCK];
    SQLULEN fetched = 0;
};

double bindcol_rowset(SQLHSTMT stmt, double *checksum) {
    // About 81 bytes a row, so some 81 KB in all, kept off the stack. Both drivers fill the same
    // block, one after the other.
    static Block block;
    // The rowset size, the fetched counter and the bindings are all set before the clock starts,
    // so only execution and fetching are measured.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(BLOCK), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &block.fetched, 0);
    SQLBindCol(stmt, 1, SQL_C_SLONG, block.a, 0, block.la);
    SQLBindCol(stmt, 2, SQL_C_SLONG, block.b, 0, block.lb);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, block.c, 0, block.lc);
    SQLBindCol(stmt, 4, SQL_C_DOUBLE, block.d, 0, block.ld);
    // The buffer length is also the stride between rows: with 17 bytes each, the text of row 2
    // starts at byte 34.
    SQLBindCol(stmt, 5, SQL_C_CHAR, block.e, sizeof block.e[0], block.le);
    const double start = cpu_now();
    check(SQLExecDirect(stmt, (SQLCHAR *)QUERY, SQL_NTS), SQL_HANDLE_STMT, stmt, "SELECT");
    SQLRETURN rc;
    long long rows = 0;
    double sum = 0;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
        // Goes by the fetched count, so a short last rowset would not read stale rows. The sum
        // uses the length of e, not its characters, which compare checks through the other mode.
        // Every term is an integer or a quarter, so the additions are exact and two drivers' sums
        // can be compared with !=.
        for (SQLULEN i = 0; i < block.fetched; ++i)
            sum += block.a[i] + block.b[i] + block.c[i] + block.d[i] + block.le[i];
        rows += SQLLEN(block.fetched);
    }
    if (rc != SQL_NO_DATA) fail("bindcol_rowset_1000: " + diag(SQL_HANDLE_STMT, stmt));
    double seconds = cpu_now() - start;
    SQLCloseCursor(stmt);
    // The statement is used by getdata_text in the next round, which expects one row a fetch and
    // no bound columns, so the bindings, rowset size and counter are all undone.
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    if (rows != ROWS) fail("bindcol_rowset_1000 read " + std::to_string(rows) + " rows");
    *checksum = sum;
    return seconds;
}

void compare(const Values &ours, const Values &theirs) {
    // Strings a, b and e are compared whole. The doubles follow one by one, so that the first
    // mismatch can be named; exact equality holds for quarters.
    if (ours.texts != theirs.texts) fail("the drivers' texts differ");
    if (ours.numbers.size() != theirs.numbers.size()) fail("the drivers' row counts differ");
    for (size_t i = 0; i < ours.numbers.size(); ++i)
        if (ours.numbers[i] != theirs.numbers[i])
            fail("the drivers' doubles differ at value " + std::to_string(i) + ": " + text_of(ours.numbers[i]) +
                 " and " + text_of(theirs.numbers[i]));
}

} // namespace

int main() {
    if (access(SQLITE_DRIVER, R_OK) != 0) fail(std::string("the SQLite ODBC driver is missing: ") + SQLITE_DRIVER);
    // Both drivers registered in a private ODBCSYSINI.
    char directory[] = "/tmp/fetch_bench_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so directory has to be a writable
    // array.
    if (!mkdtemp(directory)) fail("no private ODBCSYSINI directory");
    {
        // The inner scope closes the file, and so flushes it, before the driver manager reads it.
        std::ofstream ini(std::string(directory) + "/odbcinst.ini");
        ini << "[QVSF Test]\nDriver = " << QVSF_TEST_LIBRARY << "\n\n[SQLite3]\nDriver = " << SQLITE_DRIVER << "\n";
        // Creates an empty odbc.ini: the connection strings name their drivers directly and need
        // no data source.
        std::ofstream(std::string(directory) + "/odbc.ini");
    }
    // Set before the first ODBC call, so that the driver manager looks up the drivers in this
    // directory.
    setenv("ODBCSYSINI", directory, 1);
    setenv("ODBCINI", (std::string(directory) + "/odbc.ini").c_str(), 1);

    std::vector<Row> rows = make_rows();
    load_ours(QVSF_TEST_LIBRARY, rows);
    Connection ours("DRIVER={QVSF Test};UID=u;PWD=p");
    Connection sqlite("DRIVER={SQLite3};Database=:memory:");
    load_sqlite(sqlite, rows);
    SQLHSTMT our_stmt = ours.statement(), sqlite_stmt = sqlite.statement();

    // An untimed pass of each mode on each driver verifies the values and warms both up before the
    // timed runs.
    Values our_values, sqlite_values;
    getdata_text(our_stmt, &our_values);
    getdata_text(sqlite_stmt, &sqlite_values);
    compare(our_values, sqlite_values);
    double our_sum = 0, sqlite_sum = 0;
    bindcol_rowset(our_stmt, &our_sum);
    bindcol_rowset(sqlite_stmt, &sqlite_sum);
    if (our_sum != sqlite_sum) fail("the drivers' bound blocks differ");

    struct Mode {
        const char *name;
        double target;
        double best_ours = 1e30, best_sqlite = 1e30;
    } modes[] = {{"getdata_text", 0.8}, {"bindcol_rowset_1000", 1.0}};
    // The four measurements take turns within each round, and each keeps its fastest run.
    for (int run = 0; run < RUNS; ++run) {
        double ignored = 0;
        modes[0].best_ours = std::min(modes[0].best_ours, getdata_text(our_stmt, nullptr));
        modes[0].best_sqlite = std::min(modes[0].best_sqlite, getdata_text(sqlite_stmt, nullptr));
        modes[1].best_ours = std::min(modes[1].best_ours, bindcol_rowset(our_stmt, &ignored));
        modes[1].best_sqlite = std::min(modes[1].best_sqlite, bindcol_rowset(sqlite_stmt, &ignored));
    }
    // The statements are freed before the Connection destructors disconnect at the end of main.
    SQLFreeHandle(SQL_HANDLE_STMT, our_stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, sqlite_stmt);
    bool met = true;
    // 2,500,000 cells, so a best run of 0.25 s comes to 100 ns per cell.
    const double cells = double(ROWS) * COLUMNS;
    for (const Mode &m : modes) {
        double ours_ns = m.best_ours * 1e9 / cells, sqlite_ns = m.best_sqlite * 1e9 / cells;
        double ratio = ours_ns / sqlite_ns;
        std::printf("mode=%s rows=%d cols=%d ours_ns_per_cell=%.1f sqlite3_ns_per_cell=%.1f ratio=%.2f\n", m.name, ROWS,
                    COLUMNS, ours_ns, sqlite_ns, ratio);
        char workload[128], target[16];
        std::snprintf(workload, sizeof workload, "fetch %d rows x %d columns, %s", ROWS, COLUMNS, m.name);
        std::snprintf(target, sizeof target, "<= %.1f", m.target);
        print_result(workload, "ns/cell", ours_ns, "SQLite ODBC driver", sqlite_ns, ratio, target);
        // One missed target keeps met false, yet the remaining modes are still printed before the
        // exit status is decided.
        met = met && ratio <= m.target;
    }
    std::printf("target ratios: %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}
