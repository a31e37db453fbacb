// Benchmark of the whole engine against SQLite in the same run: 1,000,000
// rows (INTEGER id, INTEGER grp, VARCHAR name, DOUBLE amount, fixed seed)
// in the test driver and in an in-memory SQLite table. Ours runs through
// libqvsf_test.so's own ODBC entry points, loaded with dlopen as a driver
// manager would; SQLite's through its C interface. Three queries: a full
// scan with a filter the driver cannot take, once as COUNT(*) and once
// fetching three columns bound in blocks of 1,000 rows; and a filter the
// driver applies itself; GROUP BY into 1,000 and into 100,000 groups and
// DISTINCT of 100,000 values and of 50; COUNT(DISTINCT) of 10,000 values and
// of 1,000,000 (whose ratio may be no larger than the 10,000 one's: the
// values seen cost no more per value as they grow than SQLite's);
// ORDER BY an INTEGER key and a CHAR(40) key,
// their rows checked in order; an IN list of 10,000 texts. With --spill, in
// a process of its own (the first positive work_mem_size binds a process),
// work_mem_size=30 beside SQLite with a 30 MiB cache and its temporary store
// in files, GROUP BY, DISTINCT and ORDER BY over CHAR(40) keys and GROUP BY
// into 1,000,000 groups, so our sorts write runs and merge them; each of
// those also reports its peak memory growth and the bytes it wrote (held to
// 1.2 and 2.0 times SQLite's); then equi-joins without an index of 300,000
// rows to 1,000, 1,000,000 to 100,000 and 1,000,000 to 1,000,000 at that
// (the default) work memory (see run_big_joins).
// Prints ours, SQLite's and the ratio for each, the best of five runs
// (thread CPU time); fails when the rows differ, SQLite cannot run, or a
// targeted query takes more than 2.0 times SQLite's time. Then joins of
// three tables beside SQLite, outer joins over inner joins and a correlated
// IN, the planning of 8- and 12-table joins and joins of 9 to 16 tables (see
// run_join_benchmarks; "engine_bench joins" runs them alone), among them
// LEFT JOINs by a range at 1,000, 2,500 and 10,000 rows. With
// --spill-small, in a process of its own at work_mem_size=1, LEFT and inner
// joins of 1,000,000 rows to 1,000,000 beside SQLite on a file with a 1 MiB
// cache, and the bytes their partitions wrote beside the values in them
// (see run_small_spill_joins).
// A last argument after --spill or joins, or the only one, runs only the
// queries whose title holds it.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "result_line.h"
#include "testdriver/test_driver.h"

namespace {

constexpr int ROWS = 1000000;
constexpr int SMALL_ROWS = 10000; // small: the ids 1..10,000, beside big's 1..1,000,000
constexpr int RUNS = 5;
constexpr SQLULEN BLOCK = 1000;
constexpr double TARGET = 2.0;

struct Query {
    const char *title;
    const char *sql;
    bool counts;             // a COUNT(*): one row, one integer
    bool targeted;           // held to the 2.0 target
    bool spill = false;      // run only in the --spill process
    bool one_column = false; // one integer column, fetched in blocks
    bool ordered = false;    // the checksum weighs each row by its position
    // Spilling: SQLite sorts too, so its peak memory is the target of ours
    // (its DISTINCT keeps a b-tree in a 2 MiB temporary cache instead,
    // writing far more).
    bool peer_sorts = true;
};

// The COUNT(DISTINCT) rows whose ratios are compared.
constexpr const char *COUNT_DISTINCT_FEW = "COUNT(DISTINCT) of 10,000 values";
constexpr const char *COUNT_DISTINCT_MANY = "COUNT(DISTINCT) of 1,000,000 values";

// SELECT COUNT(*) over big with an IN list of 10,000 tags (every 20th of
// the 200,000; each matches about five rows).
std::string tag_text(unsigned n);
std::string in_list_query() {
    std::string sql = "SELECT COUNT(*) FROM big WHERE tag IN (";
    for (unsigned i = 0; i < 10000; ++i) sql += (i ? ", '" : "'") + tag_text(i * 20) + "'";
    return sql + ")";
}
const std::string in_list_sql = in_list_query();

const Query queries[] = {
    {"full scan, filter the driver cannot take, COUNT(*)", "SELECT COUNT(*) FROM big WHERE amount * 2 > 900.0", true,
     true},
    {"full scan, filter the driver cannot take, 3 columns in blocks of 1000",
     "SELECT id, name, amount FROM big WHERE amount * 2 > 900.0", false, true},
    {"filter the driver applies, 3 columns in blocks of 1000", "SELECT id, name, amount FROM big WHERE grp = 7", false,
     false},
    {"GROUP BY into 1,000 groups, COUNT and SUM", "SELECT g1k, COUNT(*), SUM(amount) FROM big GROUP BY g1k", false,
     true},
    {"GROUP BY into 100,000 groups, COUNT and SUM", "SELECT g100k, COUNT(*), SUM(amount) FROM big GROUP BY g100k",
     false, true},
    {"DISTINCT of 100,000 values", "SELECT DISTINCT g100k FROM big", false, true, false, true},
    {"DISTINCT of 50 values", "SELECT DISTINCT g50 FROM big", false, true, false, true},
    {COUNT_DISTINCT_FEW, "SELECT COUNT(DISTINCT id) FROM small", true, true},
    {"COUNT(DISTINCT) of 10,000 values over 1,000,000 rows", "SELECT COUNT(DISTINCT g10k) FROM big", true, true},
    {"COUNT(DISTINCT) of 1,000,000 values in no order", "SELECT COUNT(DISTINCT rnk) FROM big", true, true},
    {COUNT_DISTINCT_MANY, "SELECT COUNT(DISTINCT id) FROM big", true, true},
    {"GROUP BY a CHAR(40) key, sorts spilling", "SELECT COUNT(*), tag, SUM(amount) FROM big GROUP BY tag", false, true,
     true},
    {"DISTINCT of CHAR(40) keys, sorts spilling", "SELECT DISTINCT g1k, tag, 1.5 FROM big", false, true, true, false,
     false, false},
    {"ORDER BY an INTEGER key, 3 columns in blocks of 1000", "SELECT id, name, amount FROM big ORDER BY rnk", false,
     true, false, false, true},
    {"ORDER BY a CHAR(40) key, 3 columns in blocks of 1000", "SELECT id, name, amount FROM big ORDER BY tag, id", false,
     true, false, false, true},
    {"ORDER BY a CHAR(40) key, sorts spilling", "SELECT id, name, amount FROM big ORDER BY tag, id", false, true, true,
     false, true},
    {"GROUP BY into 1,000,000 groups, sorts spilling", "SELECT id, COUNT(*), SUM(amount) FROM big GROUP BY id", false,
     true, true},
    {"IN list of 10,000 texts, COUNT(*)", in_list_sql.c_str(), true, true},
};

// A spilling query's footprint beside the peer's: peak memory growth within
// 1.2 times and bytes written within 2.0 times.
constexpr double MEMORY_TARGET = 1.2, SPILL_TARGET = 2.0;

// What the kernel counts for this process: the high-water mark of its
// resident size and the part of it that is anonymous memory, file pages
// (the libraries' code faulted in) and shared memory (kB), and the bytes it
// has handed to write calls.
struct ProcessFigures {
    double peak_kib = -1, anonymous_kib = -1, file_kib = -1, shared_kib = -1, written = -1;
};

ProcessFigures process_figures() {
    ProcessFigures f;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            long long kib = 0;
            if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) f.peak_kib = double(kib);
            if (std::sscanf(line, "RssAnon: %lld kB", &kib) == 1) f.anonymous_kib = double(kib);
            if (std::sscanf(line, "RssFile: %lld kB", &kib) == 1) f.file_kib = double(kib);
            if (std::sscanf(line, "RssShmem: %lld kB", &kib) == 1) f.shared_kib = double(kib);
        }
        std::fclose(status);
    }
    if (FILE *io = std::fopen("/proc/self/io", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, io)) {
            long long bytes = 0;
            if (std::sscanf(line, "wchar: %lld", &bytes) == 1) f.written = double(bytes);
        }
        std::fclose(io);
    }
    return f;
}

// Peak growth of anonymous memory and bytes written by one run, in MiB;
// negative when the kernel cannot say. The growth is the high-water mark
// (reset before the run) less the file and shared pages resident at its
// end (code a first run faults in is no memory the query takes; such pages
// only accumulate) and less the anonymous memory before the run.
struct Footprint {
    double peak_mib = -1, spilled_mib = -1;
};

// The run happens in a child forked from this process before either engine
// ran a query, so memory an earlier query left with the allocator (as
// SQLite's page cache and heap keep theirs) hides nothing of what this one
// takes, for either engine.
template <class Run> Footprint footprint(Run run) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return {};
    }
    if (child == 0) {
        close(pipe_ends[0]);
        Footprint f;
        FILE *reset = std::fopen("/proc/self/clear_refs", "w");
        const bool cleared = reset && std::fputs("5", reset) >= 0;
        if (reset && std::fclose(reset) == 0 && cleared) {
            const ProcessFigures before = process_figures();
            run();
            const ProcessFigures after = process_figures();
            if (before.anonymous_kib >= 0 && after.peak_kib >= 0 && after.file_kib >= 0 && after.shared_kib >= 0 &&
                before.written >= 0 && after.written >= 0)
                f = {(after.peak_kib - after.file_kib - after.shared_kib - before.anonymous_kib) / 1024.0,
                     (after.written - before.written) / 1048576.0};
        }
        const bool sent = write(pipe_ends[1], &f, sizeof f) == ssize_t(sizeof f);
        _exit(sent ? 0 : 1);
    }
    close(pipe_ends[1]);
    Footprint f;
    if (read(pipe_ends[0], &f, sizeof f) != ssize_t(sizeof f)) f = {};
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return f;
}

// A query's text as the report shows it: a long one cut short.
std::string shown(const char *sql) {
    constexpr size_t SHOWN = 200;
    const std::string text = sql;
    return text.size() <= SHOWN ? text : text.substr(0, SHOWN) + "... (" + std::to_string(text.size()) + " bytes)";
}

// A row's part in the checksum; in order, weighed by its position.
double weight(const Query &q, long long position) { return q.ordered ? double(position % 1009 + 1) : 1.0; }

// Bytes of a bound text cell.
constexpr SQLLEN TEXT_WIDTH = 48;

struct Row {
    int32_t id, grp;
    std::string name;
    double amount;
    // Set once every row is made, from a generator of their own.
    int32_t g1k = 0, g100k = 0, g10k = 0, g50 = 0;
    std::string tag{}; // 40 characters, about 200,000 of them
    int32_t rnk = 0;   // a permutation of the ids
};

const char *const stems[] = {"alpha", "Beta", "gamma", "delta", "Eps", "zeta"};

// The tag of key n: 40 characters, its stem and number filled out with dots.
std::string tag_text(unsigned n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%06u-", n);
    std::string tag = std::string(stems[n % 6]) + number;
    tag.resize(40, '.');
    return tag;
}

std::vector<Row> make_rows() {
    std::vector<Row> rows;
    rows.reserve(ROWS);
    std::mt19937 rng(20261218);
    for (int i = 0; i < ROWS; ++i) {
        Row r{i + 1, static_cast<int32_t>(rng() % 100), std::string(stems[rng() % 6]) + std::to_string(rng() % 1000),
              static_cast<double>(rng() % 100000) / 100.0};
        rows.push_back(std::move(r));
    }
    std::mt19937 keys(20261226);
    for (Row &r : rows) {
        r.g1k = static_cast<int32_t>(keys() % 1000);
        r.g100k = static_cast<int32_t>(keys() % 100000);
        r.tag = tag_text(unsigned(keys() % 200000));
        r.rnk = r.id;
        r.g10k = r.g100k % 10000;
        r.g50 = r.g1k % 50;
    }
    for (size_t i = rows.size(); i-- > 1;) std::swap(rows[i].rnk, rows[keys() % (i + 1)].rnk);
    return rows;
}

// Both sides run on this one thread, in memory: its CPU time is their cost,
// and unlike the wall clock it does not move when other work shares the
// machine.
using CpuClock = double;
CpuClock cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double seconds_since(CpuClock start) { return cpu_now() - start; }

// What a query gave: rows and a checksum of their values.
struct Outcome {
    long long rows = -1;
    double sum = 0;
    bool operator==(const Outcome &o) const {
        return rows == o.rows && std::abs(sum - o.sum) < 1e-6 * (1 + std::abs(sum));
    }
};

struct SqlitePeer {
    sqlite3 *db = nullptr;
    ~SqlitePeer() { sqlite3_close(db); }
    bool setup(const std::vector<Row> &rows, bool spill) {
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) return false;
        if (spill && (sqlite3_exec(db, "PRAGMA cache_size=-30720", nullptr, nullptr, nullptr) != SQLITE_OK ||
                      sqlite3_exec(db, "PRAGMA temp.cache_size=-30720", nullptr, nullptr, nullptr) != SQLITE_OK ||
                      sqlite3_exec(db, "PRAGMA temp_store=FILE", nullptr, nullptr, nullptr) != SQLITE_OK))
            return false;
        if (sqlite3_exec(db,
                         "CREATE TABLE big(id INTEGER, grp INTEGER, name TEXT, amount REAL, g1k INTEGER, "
                         "g100k INTEGER, tag TEXT, rnk INTEGER, g10k INTEGER, g50 INTEGER)",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO big VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (const Row &r : rows) {
            sqlite3_bind_int(insert, 1, r.id);
            sqlite3_bind_int(insert, 2, r.grp);
            sqlite3_bind_text(insert, 3, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 4, r.amount);
            sqlite3_bind_int(insert, 5, r.g1k);
            sqlite3_bind_int(insert, 6, r.g100k);
            sqlite3_bind_text(insert, 7, r.tag.data(), static_cast<int>(r.tag.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 8, r.rnk);
            sqlite3_bind_int(insert, 9, r.g10k);
            sqlite3_bind_int(insert, 10, r.g50);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        if (sqlite3_exec(db, "CREATE TABLE small(id INTEGER)", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        sqlite3_prepare_v2(db, "INSERT INTO small VALUES(?)", -1, &insert, nullptr);
        for (int id = 1; id <= SMALL_ROWS; ++id) {
            sqlite3_bind_int(insert, 1, id);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    double run(const Query &q, Outcome &out) {
        CpuClock start = cpu_now();
        sqlite3_stmt *st = nullptr;
        out = Outcome{};
        if (sqlite3_prepare_v2(db, q.sql, -1, &st, nullptr) != SQLITE_OK) return -1;
        out.rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (q.counts || q.one_column) {
                out.sum += static_cast<double>(sqlite3_column_int64(st, 0));
            } else {
                double row = sqlite3_column_int(st, 0) + sqlite3_column_double(st, 2);
                row += static_cast<double>(std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))));
                out.sum += weight(q, out.rows) * row;
            }
            ++out.rows;
        }
        sqlite3_finalize(st);
        return seconds_since(start);
    }
};

// The driver library's ODBC entry points, found with dlsym.
struct Odbc {
    void *library = nullptr;
    // clang-format off
    SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *);
    SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
    SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*DriverConnect)(SQLHDBC, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *,
                               SQLUSMALLINT);
    SQLRETURN (*Disconnect)(SQLHDBC);
    SQLRETURN (*SetStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR *, SQLINTEGER);
    SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
    SQLRETURN (*Fetch)(SQLHSTMT);
    SQLRETURN (*CloseCursor)(SQLHSTMT);
    SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT);
    SQLRETURN (*GetDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR *, SQLINTEGER *, SQLCHAR *, SQLSMALLINT,
                            SQLSMALLINT *);
    int64_t (*PartialOrders)();
    // clang-format on
    testdrv::Driver *driver = nullptr;

    template <class F> bool find(F &slot, const char *name) {
        slot = reinterpret_cast<F>(dlsym(library, name));
        return slot != nullptr;
    }
    bool load() {
        library = dlopen(QVSF_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", QVSF_TEST_LIBRARY, dlerror());
            return false;
        }
        testdrv::Driver *(*state)() = nullptr;
        bool ok = find(AllocHandle, "SQLAllocHandle") && find(FreeHandle, "SQLFreeHandle") &&
                  find(SetEnvAttr, "SQLSetEnvAttr") && find(DriverConnect, "SQLDriverConnect") &&
                  find(Disconnect, "SQLDisconnect") && find(SetStmtAttr, "SQLSetStmtAttr") &&
                  find(ExecDirect, "SQLExecDirect") && find(BindCol, "SQLBindCol") && find(Fetch, "SQLFetch") &&
                  find(CloseCursor, "SQLCloseCursor") && find(FreeStmt, "SQLFreeStmt") &&
                  find(GetDiagRec, "SQLGetDiagRec") && find(PartialOrders, "qvsf_partial_orders_costed") &&
                  find(state, "qvsf_test_driver");
        if (ok) driver = state();
        return ok;
    }
};

struct Ours {
    Odbc odbc;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    std::string error;

    ~Ours() {
        if (stmt) odbc.FreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            odbc.Disconnect(dbc);
            odbc.FreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) odbc.FreeHandle(SQL_HANDLE_ENV, env);
    }
    std::string diagnostic(SQLSMALLINT type, SQLHANDLE h) {
        SQLCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        odbc.GetDiagRec(type, h, 1, state, &native, message, sizeof message, &length);
        return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message);
    }
    bool setup(const std::vector<Row> &rows, const char *connection) {
        if (!odbc.load()) return false;
        testdrv::Driver &d = *odbc.driver;
        d.reset();
        d.quiet = true;
        testdrv::Table t;
        t.name = "big";
        t.columns = {{"id", SQL_INTEGER, 10},    {"grp", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, 20},
                     {"amount", SQL_DOUBLE, 15}, {"g1k", SQL_INTEGER, 10}, {"g100k", SQL_INTEGER, 10},
                     {"tag", SQL_CHAR, 40},      {"rnk", SQL_INTEGER, 10}, {"g10k", SQL_INTEGER, 10},
                     {"g50", SQL_INTEGER, 10}};
        t.rows.reserve(rows.size());
        for (const Row &r : rows)
            t.rows.push_back({std::to_string(r.id), std::to_string(r.grp), r.name, std::to_string(r.amount),
                              std::to_string(r.g1k), std::to_string(r.g100k), r.tag, std::to_string(r.rnk),
                              std::to_string(r.g10k), std::to_string(r.g50)});
        d.add_table(std::move(t));
        testdrv::Table small;
        small.name = "small";
        small.columns = {{"id", SQL_INTEGER, 10}};
        for (int id = 1; id <= SMALL_ROWS; ++id) small.rows.push_back({std::to_string(id)});
        d.add_table(std::move(small));
        d.info[DAL_INFO_RESTRICTIONS] = DAL_TAKES_COLUMN_TO_COLUMN | DAL_TAKES_LIKE | DAL_TAKES_IS_NULL;
        if (odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return false;
        odbc.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (odbc.AllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return false;
        std::string connect = connection;
        if (!SQL_SUCCEEDED(odbc.DriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(connect.data()), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
            error = diagnostic(SQL_HANDLE_DBC, dbc);
            return false;
        }
        return odbc.AllocHandle(SQL_HANDLE_STMT, dbc, &stmt) == SQL_SUCCESS;
    }
    double run(const Query &q, Outcome &out) {
        out = Outcome{};
        std::vector<SQLINTEGER> ids(BLOCK);
        std::vector<char> names(BLOCK * TEXT_WIDTH);
        std::vector<double> amounts(BLOCK);
        std::vector<SQLLEN> id_ind(BLOCK), name_ind(BLOCK), amount_ind(BLOCK);
        SQLULEN fetched = 0;
        // The buffers bound below end with this run, on every way out: a
        // binding left on the statement would have a later query's columns
        // written into freed memory (a COUNT(*) binds only its first).
        struct Unbind {
            Odbc &odbc;
            SQLHSTMT stmt;
            ~Unbind() {
                odbc.FreeStmt(stmt, SQL_UNBIND);
                odbc.SetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
            }
        } unbind{odbc, stmt};
        CpuClock start = cpu_now();
        SQLULEN block = q.counts ? 1 : BLOCK;
        odbc.SetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0);
        odbc.SetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        odbc.BindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, id_ind.data());
        if (!q.counts && !q.one_column) {
            odbc.BindCol(stmt, 2, SQL_C_CHAR, names.data(), TEXT_WIDTH, name_ind.data());
            odbc.BindCol(stmt, 3, SQL_C_DOUBLE, amounts.data(), 0, amount_ind.data());
        }
        std::string text = q.sql;
        if (!SQL_SUCCEEDED(odbc.ExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS))) {
            error = diagnostic(SQL_HANDLE_STMT, stmt);
            return -1;
        }
        out.rows = 0;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = odbc.Fetch(stmt))) {
            for (SQLULEN i = 0; i < fetched; ++i) {
                if (q.counts || q.one_column) {
                    out.sum += ids[i];
                } else {
                    double row = ids[i] + amounts[i] + static_cast<double>(std::strlen(&names[i * TEXT_WIDTH]));
                    out.sum += weight(q, out.rows + static_cast<long long>(i)) * row;
                }
            }
            out.rows += static_cast<long long>(fetched);
        }
        if (rc != SQL_NO_DATA) {
            error = diagnostic(SQL_HANDLE_STMT, stmt);
            out.rows = -1;
        }
        odbc.CloseCursor(stmt);
        return seconds_since(start);
    }
};

// Joins: ja (100,000 rows), jb (10,000), jc (1,000) and jd (100) on
// equality keys, ja.bk -> jb.id, jb.ck -> jc.id and jb.dk -> jd.id, written
// with commas and with INNER JOIN. Without indexes (SQLite's automatic
// indexes off) a filter on ja keeps the nested loops feasible for both;
// without indexes and SQLite at its defaults, the join to jd selective,
// whole and grouped, and whole fetched; with the test driver answering "=" on
// declared indexes from a hash (SQLite making automatic indexes), the whole
// join too, each held to 2.0 times SQLite's time; the chain to jd as LEFT
// joins, grouped and fetched, is held to the same. Then joins of 8 and 12
// one-row tables, whose time is almost all planning: statistics, the order
// search and the restriction vectors (held to 3.0 times SQLite's preparing
// and running them).
constexpr int JA_ROWS = 100000, JB_ROWS = 10000, JC_ROWS = 1000, JD_ROWS = 100;
constexpr int JOIN_RUNS = 5, PLAN_RUNS = 20;
constexpr double PLAN_TARGET = 3.0; // planning and running, over SQLite's preparing and running

const Query plain_joins[] = {
    {"3-table join, commas, filter on ja, no indexes",
     "SELECT COUNT(*) FROM ja, jb, jc WHERE ja.bk = jb.id AND jb.ck = jc.id AND ja.v < 10", true, true},
    {"3-table join, INNER JOIN, filter on ja, no indexes",
     "SELECT COUNT(*) FROM ja INNER JOIN jb ON ja.bk = jb.id INNER JOIN jc ON jb.ck = jc.id WHERE ja.v < 10", true,
     true},
};
// The same shape to a 100-row table, jb.dk -> jd.id, no index declared at
// the test driver and SQLite at its defaults (automatic indexes on): the
// inner tables are read again for every outer row unless they are indexed
// for the statement. Selective, whole and grouped, and whole fetched.
const Query unindexed_joins[] = {
    {"3-table join to 100 rows, filter on ja, no indexes, SQLite automatic indexes",
     "SELECT COUNT(*) FROM ja, jb, jd WHERE ja.bk = jb.id AND jb.dk = jd.id AND ja.v < 10", true, true},
    {"3-table join to 100 rows, whole + GROUP BY, no indexes, SQLite automatic indexes",
     "SELECT SUM(ja.v) FROM ja, jb, jd WHERE ja.bk = jb.id AND jb.dk = jd.id GROUP BY jd.y", false, true, false, true},
    {"3-table join to 100 rows, whole fetched, no indexes, SQLite automatic indexes",
     "SELECT ja.id, jb.id, jd.y FROM ja, jb, jd WHERE ja.bk = jb.id AND jb.dk = jd.id", false, true},
    {"join to a derived table of 5,000 rows, no indexes, SQLite automatic indexes",
     "SELECT COUNT(*) FROM ja, (SELECT id, w FROM jb WHERE w < 5) d WHERE ja.bk = d.id", true, true},
    // The same chain as LEFT joins (every row matched): grouped, and fetched.
    {"two-level LEFT JOIN chain + GROUP BY, no indexes, SQLite automatic indexes",
     "SELECT SUM(ja.v) FROM ja LEFT JOIN jb ON ja.bk = jb.id LEFT JOIN jd ON jb.dk = jd.id GROUP BY jd.y", false, true,
     false, true},
    {"LEFT JOIN whole fetched, no indexes, SQLite automatic indexes",
     "SELECT ja.id, jb.id, jd.y FROM ja LEFT JOIN jb ON ja.bk = jb.id LEFT JOIN jd ON jb.dk = jd.id", false, true},
};
const Query indexed_joins[] = {
    {"3-table join, commas, filter on ja, indexes",
     "SELECT COUNT(*) FROM ja, jb, jc WHERE ja.bk = jb.id AND jb.ck = jc.id AND ja.v < 10", true, true},
    {"3-table join, INNER JOIN, filter on ja, indexes",
     "SELECT COUNT(*) FROM ja INNER JOIN jb ON ja.bk = jb.id INNER JOIN jc ON jb.ck = jc.id WHERE ja.v < 10", true,
     true},
    {"3-table join, commas, whole, indexes", "SELECT COUNT(*) FROM ja, jb, jc WHERE ja.bk = jb.id AND jb.ck = jc.id",
     true, true},
    {"3-table join, INNER JOIN, whole, indexes",
     "SELECT COUNT(*) FROM ja INNER JOIN jb ON ja.bk = jb.id INNER JOIN jc ON jb.ck = jc.id", true, true},
};

bool sqlite_exec(sqlite3 *db, const std::string &sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Outer joins whose inner side is an inner join, over oa<n>, ob<n> and oc<n>
// of n rows each (1,000 and 2,500), no indexes, SQLite at its defaults
// (automatic indexes on): a.bref names b.id (a tenth past every b), b.cref
// c.id (every ninth b has none, and some pass every c), a.cref c.id. Every
// row is fetched, one integer column in blocks: the inner join's c.name
// where the driving row has a match, else the driving row's id negated.
// LEFT over INNER with the ON naming the inner join's first table, at both
// sizes; the same as RIGHT and over a derived table of a join at 1,000; at
// 1,000 too, LEFT over an inner join of a LEFT JOIN and a table with the ON
// naming that table (b.w names c.id), FULL over INNER, and LEFT over a
// comma join one of whose entries is a LEFT JOIN.
// Then a correlated IN whose correlation is a range, at 1,000: each outer
// row's values 0..6 are met at a first row, 7..9 by none.
constexpr int OUTER_SMALL = 1000, OUTER_LARGE = 2500;
const Query outer_joins[] = {
    {"outer join over an inner join, 1,000 rows each",
     "SELECT COALESCE(c.name, -a.id) FROM oa1000 a LEFT OUTER JOIN (ob1000 b INNER JOIN oc1000 c ON c.id = b.cref) "
     "ON b.id = a.bref",
     false, true, false, true},
    {"outer join over an inner join, 2,500 rows each",
     "SELECT COALESCE(c.name, -a.id) FROM oa2500 a LEFT OUTER JOIN (ob2500 b INNER JOIN oc2500 c ON c.id = b.cref) "
     "ON b.id = a.bref",
     false, true, false, true},
    {"RIGHT JOIN over an inner join, 1,000 rows each",
     "SELECT COALESCE(c.name, -a.id) FROM (ob1000 b INNER JOIN oc1000 c ON c.id = b.cref) RIGHT OUTER JOIN oa1000 a "
     "ON b.id = a.bref",
     false, true, false, true},
    {"outer join over a derived table of a join, 1,000 rows each",
     "SELECT COALESCE(d.name, -a.id) FROM oa1000 a LEFT OUTER JOIN "
     "(SELECT b.id AS bid, c.name AS name FROM ob1000 b, oc1000 c WHERE c.id = b.cref) d ON d.bid = a.bref",
     false, true, false, true},
    {"outer join over an inner join of a LEFT JOIN and a table, ON naming the table, 1,000 rows each",
     "SELECT COALESCE(d.name, -a.id) FROM oa1000 a LEFT OUTER JOIN ((ob1000 b LEFT OUTER JOIN oc1000 c "
     "ON c.id = b.w) INNER JOIN oc1000 d ON d.id = b.cref) ON d.id = a.bref",
     false, true, false, true},
    {"outer join over an inner join of a LEFT JOIN and a table found by an expression, 1,000 rows each",
     "SELECT COALESCE(d.name, -a.id) FROM oa1000 a LEFT OUTER JOIN ((ob1000 b LEFT OUTER JOIN oc1000 c "
     "ON c.id = b.w) INNER JOIN oc1000 d ON d.id = b.id * 2) ON d.id = a.bref",
     false, true, false, true},
    {"outer join over an inner join of two LEFT JOINs, 1,000 rows each",
     "SELECT COALESCE(e.name, -a.id) FROM oa1000 a LEFT OUTER JOIN ((ob1000 b LEFT OUTER JOIN oc1000 c "
     "ON c.id = b.w) INNER JOIN (oc1000 d LEFT OUTER JOIN oc1000 e ON e.id = d.id) ON d.id = b.cref) ON d.id = a.bref",
     false, true, false, true},
    {"FULL JOIN over an inner join, 1,000 rows each",
     "SELECT COALESCE(c.name, -a.id) FROM oa1000 a FULL OUTER JOIN (ob1000 b INNER JOIN oc1000 c ON c.id = b.cref) "
     "ON b.id = a.bref",
     false, true, false, true},
    {"outer join over a comma join holding a joined entry, 1,000 rows each",
     "SELECT COALESCE(x.name, -a.id) FROM oa1000 a LEFT OUTER JOIN (SELECT b.id AS bid, c.name AS name "
     "FROM ob1000 b, (oc1000 c LEFT OUTER JOIN oc1000 e ON e.id = c.id) WHERE c.id = b.cref) x ON x.bid = a.bref",
     false, true, false, true},
    {"correlated IN with a range, 1,000 rows each",
     "SELECT COUNT(*) FROM oa1000 a WHERE a.v IN (SELECT b.w FROM ob1000 b WHERE b.cref > a.cref)", true, true},
};

// A LEFT JOIN by a range with no equality over a LEFT JOIN, at 1,000, 2,500
// and 10,000 rows each: every driving row meets the two ob rows below its
// bref, each with its oc row where it has one. SQLite's nested loop grows
// with the square of the rows; ours finds each driving row's run in the
// inner side ordered once. The 10,000-row run is timed in fewer runs:
// SQLite takes seconds there.
constexpr int RANGE_SIZES[] = {1000, 2500, 10000};
constexpr int RANGE_LARGE_RUNS = 2;
std::string range_join(int n) {
    const std::string size = std::to_string(n);
    return "SELECT a.id + 7 * COALESCE(b.id, -1) + 13 * COALESCE(c.name, -1) FROM oa" + size +
           " a LEFT OUTER JOIN (ob" + size + " b LEFT OUTER JOIN oc" + size +
           " c ON c.id = b.cref) ON b.id < a.bref AND b.id > a.bref - 3";
}

// oa<n>, ob<n> and oc<n> in both engines, as outer_joins reads them.
bool load_outer_tables(SqlitePeer &sqlite, testdrv::Driver &d, int n) {
    const std::string size = std::to_string(n);
    const struct {
        std::string name;
        std::vector<std::string> columns;
    } specs[] = {
        {"oa" + size, {"id", "bref", "cref", "v"}}, {"ob" + size, {"id", "cref", "w"}}, {"oc" + size, {"id", "name"}}};
    auto field = [n](int table, int i, size_t c) -> std::string {
        if (c == 0) return std::to_string(i);
        if (table == 0)
            return std::to_string(c == 1 ? (i * 7) % (n + n / 10) + 1 : c == 2 ? (i * 3) % (n + 50) + 1 : i % 10);
        if (table == 1)
            return c == 1 ? (i % 9 ? std::to_string((i * 13) % (n + 20) + 1) : std::string()) : std::to_string(i % 7);
        return std::to_string(i * 2);
    };
    sqlite_exec(sqlite.db, "BEGIN");
    for (int s = 0; s < 3; ++s) {
        testdrv::Table t;
        t.name = specs[s].name;
        std::string create = "CREATE TABLE " + t.name + "(", marks;
        for (size_t c = 0; c < specs[s].columns.size(); ++c) {
            t.columns.push_back({specs[s].columns[c], SQL_INTEGER, 10});
            create += (c ? ", " : "") + specs[s].columns[c] + " INTEGER";
            marks += c ? ", ?" : "?";
        }
        if (!sqlite_exec(sqlite.db, create + ")")) return false;
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(sqlite.db, ("INSERT INTO " + t.name + " VALUES(" + marks + ")").c_str(), -1, &insert,
                           nullptr);
        for (int i = 1; i <= n; ++i) {
            std::vector<testdrv::Cell> row;
            for (size_t c = 0; c < specs[s].columns.size(); ++c) {
                const std::string v = field(s, i, c);
                row.push_back(v.empty() ? testdrv::Cell::Null() : testdrv::Cell(v));
                if (v.empty())
                    sqlite3_bind_null(insert, int(c + 1));
                else
                    sqlite3_bind_int(insert, int(c + 1), std::stoi(v));
            }
            t.rows.push_back(std::move(row));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        d.add_table(std::move(t));
    }
    return sqlite_exec(sqlite.db, "COMMIT");
}

// The join tables in both engines (SQLite's without indexes), and the
// one-row tables p1..p12.
bool load_join_tables(SqlitePeer &sqlite, testdrv::Driver &d) {
    struct Spec {
        const char *name;
        int rows;
        std::vector<std::string> columns;
    };
    const Spec specs[] = {{"ja", JA_ROWS, {"id", "bk", "v"}},
                          {"jb", JB_ROWS, {"id", "ck", "w", "dk"}},
                          {"jc", JC_ROWS, {"id", "x"}},
                          {"jd", JD_ROWS, {"id", "y"}}};
    auto field = [](const Spec &s, int i, size_t c) -> int {
        if (c == 0) return i;
        if (std::string(s.name) == "ja") return c == 1 ? (i * 7) % JB_ROWS + 1 : i % 1000;
        if (std::string(s.name) == "jb")
            return c == 1 ? (i * 13) % JC_ROWS + 1 : c == 2 ? i % 10 : (i * 17) % JD_ROWS + 1;
        if (std::string(s.name) == "jd") return i % 10;
        return i % 100;
    };
    sqlite_exec(sqlite.db, "BEGIN");
    for (const Spec &s : specs) {
        testdrv::Table t;
        t.name = s.name;
        std::string create = std::string("CREATE TABLE ") + s.name + "(", marks;
        for (size_t c = 0; c < s.columns.size(); ++c) {
            t.columns.push_back({s.columns[c], SQL_INTEGER, 10});
            create += (c ? ", " : "") + s.columns[c] + " INTEGER";
            marks += c ? ", ?" : "?";
        }
        if (!sqlite_exec(sqlite.db, create + ")")) return false;
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(sqlite.db, (std::string("INSERT INTO ") + s.name + " VALUES(" + marks + ")").c_str(), -1,
                           &insert, nullptr);
        for (int i = 1; i <= s.rows; ++i) {
            std::vector<testdrv::Cell> row;
            for (size_t c = 0; c < s.columns.size(); ++c) {
                row.emplace_back(std::to_string(field(s, i, c)));
                sqlite3_bind_int(insert, int(c + 1), field(s, i, c));
            }
            t.rows.push_back(std::move(row));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        d.add_table(std::move(t));
    }
    for (int p = 1; p <= 12; ++p) {
        testdrv::Table t;
        t.name = "p" + std::to_string(p);
        t.columns = {{"k", SQL_INTEGER, 10}, {"v", SQL_INTEGER, 10}};
        t.rows = {{"1", std::to_string(p)}};
        if (!sqlite_exec(sqlite.db, "CREATE TABLE " + t.name + "(k INTEGER, v INTEGER)") ||
            !sqlite_exec(sqlite.db, "INSERT INTO " + t.name + " VALUES(1, " + std::to_string(p) + ")"))
            return false;
        d.add_table(std::move(t));
    }
    return sqlite_exec(sqlite.db, "COMMIT");
}

// Joins of many tables of a few rows to a thousand: each of sized_tables'
// sizes gives tables <prefix>1..<prefix>16 (k = 1..rows, v = k % 10,
// w = k * 3 % rows + 1) in both engines. The planning rows' tables have a
// unique index on k (SQLite's too, the test driver answering "=" on it from
// a hash); the wide joins' 10-row tables have none, SQLite at its defaults.
constexpr int WIDE_TABLES = 16;
struct SizedTables {
    const char *prefix;
    int rows;
    bool indexed;
};
const SizedTables sized_tables[] = {{"w", 10, false}, {"s5_", 5, true}, {"s50_", 50, true}, {"s1k_", 1000, true}};

bool load_sized_tables(SqlitePeer &sqlite, testdrv::Driver &d) {
    sqlite_exec(sqlite.db, "BEGIN");
    for (const SizedTables &sized : sized_tables)
        for (int p = 1; p <= WIDE_TABLES; ++p) {
            testdrv::Table t;
            t.name = sized.prefix + std::to_string(p);
            t.columns = {{"k", SQL_INTEGER, 10}, {"v", SQL_INTEGER, 10}, {"w", SQL_INTEGER, 10}};
            if (sized.indexed) t.indexes = {{t.name + "_k", true, {"k"}}};
            if (!sqlite_exec(sqlite.db, "CREATE TABLE " + t.name + "(k INTEGER, v INTEGER, w INTEGER)") ||
                (sized.indexed && !sqlite_exec(sqlite.db, "CREATE UNIQUE INDEX " + t.name + "_k ON " + t.name + "(k)")))
                return false;
            for (int k = 1; k <= sized.rows; ++k) {
                const std::string v = std::to_string(k % 10), w = std::to_string(k * 3 % sized.rows + 1);
                t.rows.push_back({std::to_string(k), v, w});
                if (!sqlite_exec(sqlite.db,
                                 "INSERT INTO " + t.name + " VALUES(" + std::to_string(k) + ", " + v + ", " + w + ")"))
                    return false;
            }
            d.add_table(std::move(t));
        }
    return sqlite_exec(sqlite.db, "COMMIT");
}

// Declares (or drops) the join tables' indexes at the test driver and has
// it answer "=" on them from a hash; SQLite's automatic indexes follow.
void use_indexes(SqlitePeer &sqlite, testdrv::Driver &d, bool on) {
    d.find("ja")->indexes = on ? std::vector<testdrv::Index>{{"ja_bk", false, {"bk"}}} : std::vector<testdrv::Index>{};
    d.find("jb")->indexes = on ? std::vector<testdrv::Index>{{"jb_id", true, {"id"}}} : std::vector<testdrv::Index>{};
    d.find("jc")->indexes = on ? std::vector<testdrv::Index>{{"jc_id", true, {"id"}}} : std::vector<testdrv::Index>{};
    d.hash_indexes = on;
    sqlite_exec(sqlite.db, on ? "PRAGMA automatic_index = ON" : "PRAGMA automatic_index = OFF");
}

// Runs one query in both engines, best of `runs`; prints the line, with the
// partial orders our planner costed for one run of it (in the result's
// title too when `counted_title`). 1 when ours failed or the counts differ.
int compare_query(Ours &ours, SqlitePeer &sqlite, const Query &q, int runs, double *ratio = nullptr,
                  const char *target = nullptr, bool counted_title = false, const char *peer = "SQLite in-memory") {
    double best_ours = 1e9, best_theirs = 1e9;
    Outcome a, b;
    int64_t partial_orders = 0;
    for (int run = 0; run < runs; ++run) {
        const int64_t before = ours.odbc.PartialOrders();
        double t = ours.run(q, a);
        partial_orders = ours.odbc.PartialOrders() - before;
        if (t < 0 || a.rows < 0) break;
        best_ours = std::min(best_ours, t);
        t = sqlite.run(q, b);
        if (t < 0) {
            std::printf("%s\n  SQLite failed: %s\n", q.title, sqlite3_errmsg(sqlite.db));
            return 1;
        }
        best_theirs = std::min(best_theirs, t);
    }
    if (a.rows < 0) {
        std::printf("%s\n  %s\n  ours failed: %s\n", q.title, shown(q.sql).c_str(), ours.error.c_str());
        return 1;
    }
    std::printf("%s\n  %s\n  ours %.2f ms, SQLite %.2f ms, ratio %.2f; count %.0f; %lld partial orders costed\n",
                q.title, shown(q.sql).c_str(), best_ours * 1e3, best_theirs * 1e3, best_ours / best_theirs, a.sum,
                static_cast<long long>(partial_orders));
    const std::string title =
        counted_title ? std::string(q.title) + ", " + std::to_string(partial_orders) + " partial orders costed"
                      : q.title;
    print_result(title.c_str(), "ms", best_ours * 1e3, peer, best_theirs * 1e3, best_ours / best_theirs,
                 target ? target : "-");
    if (ratio) *ratio = best_ours / best_theirs;
    if (!(a == b)) {
        std::printf("  the results differ: ours count %.0f, SQLite %.0f\n", a.sum, b.sum);
        return 1;
    }
    return 0;
}

// A comma join of p1..pn on k, COUNT(*).
std::string chain_join(int n) {
    std::string from, where;
    for (int p = 1; p <= n; ++p) {
        from += (p > 1 ? ", p" : "p") + std::to_string(p);
        if (p > 1)
            where +=
                std::string(p > 2 ? " AND " : "") + "p" + std::to_string(p - 1) + ".k = p" + std::to_string(p) + ".k";
    }
    return "SELECT COUNT(*) FROM " + from + " WHERE " + where;
}

// A COUNT(*) over tables <prefix>1..<prefix>n joined as `shape` says:
// "chain" t1.k = t2.k, t2.k = t3.k ...; "star" t1.k = ti.k for each other
// table; "star last" the same about tn; "snowflake" t1.k = ti.k for t2..t4
// and each further table's k equal to the w of one of those (ti.w = tj.k).
// `also` is ANDed on.
std::string shaped_join(const char *prefix, int n, const std::string &shape, const std::string &also) {
    auto name = [prefix](int i) { return prefix + std::to_string(i); };
    std::string from, where = also;
    auto link = [&where](const std::string &a, const std::string &b) {
        where += (where.empty() ? "" : " AND ") + a + " = " + b;
    };
    for (int i = 1; i <= n; ++i) {
        from += (i > 1 ? ", " : "") + name(i);
        if (i == 1) continue;
        if (shape == "chain") link(name(i - 1) + ".k", name(i) + ".k");
        if (shape == "star") link(name(1) + ".k", name(i) + ".k");
        if (shape == "snowflake") link(i <= 4 ? name(1) + ".k" : name(2 + (i - 5) % 3) + ".w", name(i) + ".k");
    }
    if (shape == "star last")
        for (int i = 1; i < n; ++i) link(name(n) + ".k", name(i) + ".k");
    return "SELECT COUNT(*) FROM " + from + " WHERE " + where;
}

// The chain or star of shaped_join written as INNER JOIN ... ON, one ON a
// table, `also` in the WHERE.
std::string inner_join_form(const char *prefix, int n, const std::string &shape, const std::string &also) {
    auto name = [prefix](int i) { return prefix + std::to_string(i); };
    std::string from = name(1);
    for (int i = 2; i <= n; ++i)
        from +=
            " INNER JOIN " + name(i) + " ON " + (shape == "chain" ? name(i - 1) : name(1)) + ".k = " + name(i) + ".k";
    return "SELECT COUNT(*) FROM " + from + " WHERE " + also;
}

// A spilling query's footprints in each engine: two result lines; 1 when a
// footprint is missing or past its target.
int report_footprint(const Query &q, const std::pair<Footprint, Footprint> &measured) {
    const Footprint &mine = measured.first, &theirs = measured.second;
    if (mine.peak_mib < 0 || theirs.peak_mib < 0) {
        std::printf("  the kernel gives no peak memory or write count\n");
        return 1;
    }
    const double memory = mine.peak_mib / theirs.peak_mib, spilled = mine.spilled_mib / theirs.spilled_mib;
    std::printf("  peak memory growth ours %.1f MiB, SQLite %.1f MiB, ratio %.2f%s; written ours %.1f MiB, "
                "SQLite %.1f MiB, ratio %.2f (target %.1f)\n",
                mine.peak_mib, theirs.peak_mib, memory, q.peer_sorts ? " (target 1.2)" : "", mine.spilled_mib,
                theirs.spilled_mib, spilled, SPILL_TARGET);
    const std::string memory_title = std::string(q.title) + ", peak memory growth";
    const std::string spill_title = std::string(q.title) + ", bytes spilled";
    print_result(memory_title.c_str(), "MiB", mine.peak_mib, "SQLite, files", theirs.peak_mib, memory,
                 q.peer_sorts ? "<= 1.2" : "-");
    print_result(spill_title.c_str(), "MiB", mine.spilled_mib, "SQLite, files", theirs.spilled_mib, spilled, "<= 2.0");
    return (q.peer_sorts && memory > MEMORY_TARGET) || spilled > SPILL_TARGET ? 1 : 0;
}

int run_join_benchmarks(Ours &ours, SqlitePeer &sqlite, const char *only) {
    auto chosen = [only](const char *title) { return !only || std::strstr(title, only); };
    testdrv::Driver &d = *ours.odbc.driver;
    if (!load_join_tables(sqlite, d)) {
        std::fprintf(stderr, "SQLite, the peer, cannot load the join tables: %s\n", sqlite3_errmsg(sqlite.db));
        return 1;
    }
    int status = 0;
    std::printf("\njoins: %d x %d x %d rows, best of %d runs\n", JA_ROWS, JB_ROWS, JC_ROWS, JOIN_RUNS);
    use_indexes(sqlite, d, false);
    auto join = [&](const Query &q) {
        if (!chosen(q.title)) return;
        double ratio = 0;
        status |= compare_query(ours, sqlite, q, JOIN_RUNS, &ratio, "<= 2.0");
        if (ratio > TARGET) status = 1;
    };
    for (const Query &q : plain_joins) join(q);
    sqlite_exec(sqlite.db, "PRAGMA automatic_index = ON"); // SQLite's default
    for (const Query &q : unindexed_joins) join(q);
    use_indexes(sqlite, d, true);
    for (const Query &q : indexed_joins) join(q);
    use_indexes(sqlite, d, false);
    if (!load_outer_tables(sqlite, d, OUTER_SMALL) || !load_outer_tables(sqlite, d, OUTER_LARGE)) {
        std::fprintf(stderr, "SQLite, the peer, cannot load the outer join tables: %s\n", sqlite3_errmsg(sqlite.db));
        return 1;
    }
    std::printf("\nouter joins over inner joins, and a correlated IN, no indexes (SQLite at its defaults), best of %d "
                "runs\n",
                JOIN_RUNS);
    sqlite_exec(sqlite.db, "PRAGMA automatic_index = ON");
    for (const Query &q : outer_joins) join(q);
    if (!load_outer_tables(sqlite, d, RANGE_SIZES[2])) {
        std::fprintf(stderr, "SQLite, the peer, cannot load the range join tables: %s\n", sqlite3_errmsg(sqlite.db));
        return 1;
    }
    for (int n : RANGE_SIZES) {
        const std::string title = "LEFT JOIN by a range over a LEFT JOIN, " + std::to_string(n) + " rows each";
        const std::string sql = range_join(n);
        const Query q{title.c_str(), sql.c_str(), false, true, false, true};
        if (!chosen(q.title)) continue;
        double ratio = 0;
        status |= compare_query(ours, sqlite, q, n == RANGE_SIZES[2] ? RANGE_LARGE_RUNS : JOIN_RUNS, &ratio, "<= 2.0");
        if (ratio > TARGET) status = 1;
    }
    // The correlated IN again with an index on the sub-query's selected
    // column in both engines.
    {
        const std::string table = "ob" + std::to_string(OUTER_SMALL);
        d.find(table)->indexes = {{table + "_w", false, {"w"}}};
        if (!sqlite_exec(sqlite.db, "CREATE INDEX " + table + "_w ON " + table + "(w)")) {
            std::fprintf(stderr, "SQLite, the peer, cannot index %s: %s\n", table.c_str(), sqlite3_errmsg(sqlite.db));
            return 1;
        }
        join({"correlated IN with a range, index on the selected column, 1,000 rows each",
              "SELECT COUNT(*) FROM oa1000 a WHERE a.v IN (SELECT b.w FROM ob1000 b WHERE b.cref > a.cref)", true,
              true});
        d.find(table)->indexes.clear();
        sqlite_exec(sqlite.db, "DROP INDEX " + table + "_w");
    }
    sqlite_exec(sqlite.db, "PRAGMA automatic_index = OFF");
    std::printf("\njoins of one-row tables (planning: statistics, order search, restrictions), best of %d runs\n",
                PLAN_RUNS);
    auto planned = [&](const std::string &title, const std::string &sql) {
        Query q{title.c_str(), sql.c_str(), true, false};
        if (!chosen(q.title)) return;
        double ratio = 0;
        status |= compare_query(ours, sqlite, q, PLAN_RUNS, &ratio, "<= 3.0", true);
        if (ratio > PLAN_TARGET) status = 1;
    };
    for (int n : {8, 12}) planned(std::to_string(n) + "-table comma join", chain_join(n));
    if (!load_sized_tables(sqlite, d)) {
        std::fprintf(stderr, "SQLite, the peer, cannot load the sized tables: %s\n", sqlite3_errmsg(sqlite.db));
        return 1;
    }
    // The wide joins beyond the exhaustive order search, 10 rows a table,
    // no index: a plan crossing tables that a condition links would start
    // its inner tables millions of times.
    std::printf("\nwide joins of 10-row tables without indexes (SQLite at its defaults), best of %d runs\n", PLAN_RUNS);
    sqlite_exec(sqlite.db, "PRAGMA automatic_index = ON");
    planned("9-table star listed hub first", shaped_join("w", 9, "star", "w1.v < 3"));
    planned("12-table chain", shaped_join("w", 12, "chain", "w1.v < 3"));
    planned("16-table snowflake", shaped_join("w", 16, "snowflake", "w1.v < 3"));
    sqlite_exec(sqlite.db, "PRAGMA automatic_index = OFF");
    // Planning at real sizes: chains and stars of 8 and 12 tables, one row
    // of the first table's 5 to 1,000 selected, the others reached by
    // their unique index.
    std::printf("\nplanning joins of 5- to 1,000-row tables, unique indexes on k, best of %d runs\n", PLAN_RUNS);
    const bool hashed = d.hash_indexes;
    d.hash_indexes = true;
    for (const SizedTables &sized : sized_tables) {
        if (!sized.indexed) continue;
        const std::string first = std::string(sized.prefix) + "1";
        for (int n : {8, 12})
            for (const char *shape : {"chain", "star"})
                planned(std::to_string(n) + "-table " + shape + " of " + std::to_string(sized.rows) + "-row tables",
                        shaped_join(sized.prefix, n, shape, first + ".k = 3"));
    }
    // 16-table chains and stars of the 5-row tables, in the comma form and
    // as INNER JOIN ... ON (planned as the comma form is).
    for (const char *shape : {"chain", "star"}) {
        const std::string title = std::string("16-table ") + shape + " of 5-row tables";
        planned(title + ", commas", shaped_join("s5_", 16, shape, "s5_1.k = 3"));
        planned(title + ", INNER JOIN", inner_join_form("s5_", 16, shape, "s5_1.k = 3"));
    }
    d.hash_indexes = hashed;
    return status;
}

// Equi-joins without an index at the default work memory (the --spill
// process's work_mem_size=30): u (300,000 rows, dk = 1..1,000) to d (1,000
// rows) in three forms, big (1,000,000 rows) to m (100,000 rows, big.g100k
// = m.k) and big to itself by id. SQLite at its defaults for joins
// (automatic indexes), with the 30 MiB cache and temporary files of the
// spilling process. Each prints its time beside SQLite's (held to 2.0), the
// bytes our join wrote to its partitions, and the peak memory growth of both
// engines, ours held within the work memory and a fixed allowance for the
// rows and buffers around the join.
constexpr int U_ROWS = 300000, D_ROWS = 1000, M_ROWS = 100000;
constexpr int BIG_JOIN_RUNS = 3;
constexpr double WORK_MEMORY_MIB = 30, MEMORY_ALLOWANCE_MIB = 8;

const Query big_joins[] = {
    {"300,000 x 1,000 join, commas u, d, no index", "SELECT COUNT(*), MIN(d.label) FROM u, d WHERE u.dk = d.k", true,
     true},
    {"300,000 x 1,000 join, commas d, u, no index", "SELECT COUNT(*), MIN(d.label) FROM d, u WHERE u.dk = d.k", true,
     true},
    {"300,000 x 1,000 join, INNER JOIN, no index", "SELECT COUNT(*), MIN(d.label) FROM u INNER JOIN d ON u.dk = d.k",
     true, true},
    {"1,000,000 x 100,000 join, no index", "SELECT COUNT(*), MIN(m.label) FROM big b, m WHERE b.g100k = m.k", true,
     true},
    {"1,000,000 x 1,000,000 join by id, no index",
     "SELECT COUNT(*), MIN(b2.name) FROM big b1, big b2 WHERE b1.id = b2.id", true, true},
};

bool load_big_join_tables(SqlitePeer &sqlite, testdrv::Driver &d) {
    struct Spec {
        const char *name;
        int rows;
        const char *key, *other;
        bool label;
    };
    const Spec specs[] = {
        {"u", U_ROWS, "id", "dk", false}, {"d", D_ROWS, "k", "label", true}, {"m", M_ROWS, "k", "label", true}};
    sqlite_exec(sqlite.db, "BEGIN");
    for (const Spec &s : specs) {
        testdrv::Table t;
        t.name = s.name;
        t.columns = {{s.key, SQL_INTEGER, 10}, {s.other, s.label ? SQL_VARCHAR : SQL_INTEGER, s.label ? 20 : 10}};
        if (!sqlite_exec(sqlite.db, std::string("CREATE TABLE ") + s.name + "(" + s.key + " INTEGER, " + s.other +
                                        (s.label ? " TEXT)" : " INTEGER)")))
            return false;
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(sqlite.db, (std::string("INSERT INTO ") + s.name + " VALUES(?, ?)").c_str(), -1, &insert,
                           nullptr);
        for (int i = 1; i <= s.rows; ++i) {
            // d and m: keys 1..1,000 and 0..99,999 (big.g100k's values).
            const int key = std::string(s.name) == "m" ? i - 1 : i;
            char label[24];
            std::snprintf(label, sizeof label, "label%06lld", static_cast<long long>(int64_t{key} * 7919 % s.rows));
            const std::string other = s.label ? label : std::to_string(i % D_ROWS + 1);
            t.rows.push_back({std::to_string(key), other});
            sqlite3_bind_int(insert, 1, key);
            if (s.label)
                sqlite3_bind_text(insert, 2, label, -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_int(insert, 2, i % D_ROWS + 1);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        d.add_table(std::move(t));
    }
    return sqlite_exec(sqlite.db, "COMMIT");
}

int run_big_joins(Ours &ours, SqlitePeer &sqlite, const char *only) {
    testdrv::Driver &d = *ours.odbc.driver;
    if (!load_big_join_tables(sqlite, d)) {
        std::fprintf(stderr, "SQLite, the peer, cannot load the join tables: %s\n", sqlite3_errmsg(sqlite.db));
        return 1;
    }
    sqlite_exec(sqlite.db, "PRAGMA automatic_index = ON");
    int64_t (*spilled)() = nullptr;
    if (!ours.odbc.find(spilled, "qvsf_join_spill_bytes")) {
        std::fprintf(stderr, "the engine does not count its join partitions' bytes\n");
        return 1;
    }
    std::printf("\nequi-joins without an index at the default work memory (%.0f MiB), best of %d runs\n",
                WORK_MEMORY_MIB, BIG_JOIN_RUNS);
    int status = 0;
    for (const Query &q : big_joins) {
        if (only && !std::strstr(q.title, only)) continue;
        Outcome a, b;
        const Footprint mine = footprint([&] { ours.run(q, a); });
        const Footprint theirs = footprint([&] { sqlite.run(q, b); });
        const int64_t before = spilled();
        double ratio = 0;
        status |= compare_query(ours, sqlite, q, BIG_JOIN_RUNS, &ratio, "<= 2.0", false, "SQLite, files");
        if (ratio > TARGET) status = 1;
        const double written = double(spilled() - before) / BIG_JOIN_RUNS / 1048576.0;
        const bool within = mine.peak_mib >= 0 && mine.peak_mib <= WORK_MEMORY_MIB + MEMORY_ALLOWANCE_MIB;
        std::printf("  partitions written %.1f MiB a run; peak memory growth ours %.1f MiB, SQLite %.1f MiB (ours "
                    "held to %.0f MiB): %s\n",
                    written, mine.peak_mib, theirs.peak_mib, WORK_MEMORY_MIB + MEMORY_ALLOWANCE_MIB,
                    within ? "within" : "beyond, failed");
        const std::string memory_title = std::string(q.title) + ", peak memory growth";
        print_result(memory_title.c_str(), "MiB", mine.peak_mib, "SQLite, files", theirs.peak_mib,
                     theirs.peak_mib > 0 ? mine.peak_mib / theirs.peak_mib : 0, "-");
        const std::string written_title = std::string(q.title) + ", bytes written";
        print_result(written_title.c_str(), "MiB", mine.spilled_mib, "SQLite, files", theirs.spilled_mib,
                     theirs.spilled_mib > 0 ? mine.spilled_mib / theirs.spilled_mib : 0, "-");
        if (!within) status = 1;
    }
    return status;
}

// Joins past a work memory of 1 MiB (--spill-small, a process of its own):
// big (1,000,000 rows) to h (1,000,000 rows, h.id the even numbers to
// 2,000,000, so half of big meets a row, h.name 17 characters), by id, as
// a LEFT JOIN and as an inner join, beside SQLite on a file with a 1 MiB
// page cache and its temporary store in files. Each prints its time beside
// SQLite's (held to 2.0), and the bytes its partitions wrote beside the
// bytes of the values in them (held to 2.0: records no larger than twice
// their values), with SQLite's bytes written.
constexpr int H_ROWS = 1000000;
constexpr int SMALL_SPILL_RUNS = 3;

const Query small_spill_joins[] = {
    {"1,000,000 x 1,000,000 LEFT JOIN by id, work_mem_size=1",
     "SELECT COUNT(*), COUNT(h.id), MIN(h.name) FROM big b LEFT OUTER JOIN h ON h.id = b.id", true, true},
    {"1,000,000 x 1,000,000 inner join by id, work_mem_size=1",
     "SELECT COUNT(*), MIN(h.name) FROM big b INNER JOIN h ON h.id = b.id", true, true},
};

std::string h_name(int i) {
    char text[24];
    std::snprintf(text, sizeof text, "hname-%011lld", static_cast<long long>(int64_t{i} * 7919 % H_ROWS));
    return text;
}

// big's id and name, and h, in a SQLite file of their own under /tmp.
bool load_small_spill_peer(SqlitePeer &peer, const std::vector<Row> &rows, std::string &path) {
    char name[] = "/tmp/qvsf-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return false;
    close(fd);
    path = name;
    if (sqlite3_open(name, &peer.db) != SQLITE_OK) return false;
    for (const char *pragma :
         {"PRAGMA cache_size=-1024", "PRAGMA temp.cache_size=-1024", "PRAGMA temp_store=FILE",
          "PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", "PRAGMA automatic_index=ON",
          "CREATE TABLE big(id INTEGER, name TEXT)", "CREATE TABLE h(id INTEGER, name TEXT)", "BEGIN"})
        if (!sqlite_exec(peer.db, pragma)) return false;
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(peer.db, "INSERT INTO big VALUES(?, ?)", -1, &insert, nullptr);
    for (const Row &r : rows) {
        sqlite3_bind_int(insert, 1, r.id);
        sqlite3_bind_text(insert, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(peer.db, "INSERT INTO h VALUES(?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= H_ROWS; ++i) {
        const std::string text = h_name(i);
        sqlite3_bind_int(insert, 1, 2 * i);
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite_exec(peer.db, "COMMIT");
}

int run_small_spill_joins(Ours &ours, const std::vector<Row> &rows, const char *only) {
    SqlitePeer peer;
    std::string path;
    const bool loaded = load_small_spill_peer(peer, rows, path);
    struct Remove {
        std::string &path;
        ~Remove() {
            if (!path.empty()) std::remove(path.c_str());
        }
    } remove{path};
    if (!loaded) {
        std::fprintf(stderr, "SQLite, the peer, cannot load its file: %s\n",
                     peer.db ? sqlite3_errmsg(peer.db) : "no database");
        return 1;
    }
    testdrv::Table t;
    t.name = "h";
    t.columns = {{"id", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, 20}};
    for (int i = 1; i <= H_ROWS; ++i) t.rows.push_back({std::to_string(2 * i), h_name(i)});
    ours.odbc.driver->add_table(std::move(t));
    int64_t (*written)() = nullptr, (*values)() = nullptr;
    if (!ours.odbc.find(written, "qvsf_join_spill_bytes") || !ours.odbc.find(values, "qvsf_join_spill_value_bytes")) {
        std::fprintf(stderr, "the engine does not count its join partitions' bytes\n");
        return 1;
    }
    std::printf("\njoins past a work memory of 1 MiB, SQLite on a file with a 1 MiB cache, best of %d runs\n",
                SMALL_SPILL_RUNS);
    int status = 0;
    for (const Query &q : small_spill_joins) {
        if (only && !std::strstr(q.title, only)) continue;
        Outcome a, b;
        const Footprint theirs = footprint([&] { peer.run(q, b); });
        const int64_t wrote = written(), held = values();
        ours.run(q, a);
        const double mine = double(written() - wrote), spilled = double(values() - held);
        double ratio = 0;
        status |= compare_query(ours, peer, q, SMALL_SPILL_RUNS, &ratio, "<= 2.0", false, "SQLite, 1 MiB cache");
        if (ratio > TARGET) status = 1;
        const double per_value = spilled > 0 ? mine / spilled : -1;
        std::printf("  partitions written %.1f MiB, the values in them %.1f MiB, ratio %.2f (target %.1f); SQLite "
                    "wrote %.1f MiB\n",
                    mine / 1048576.0, spilled / 1048576.0, per_value, SPILL_TARGET, theirs.spilled_mib);
        const std::string title = std::string(q.title) + ", bytes written beside the values spilled";
        print_result(title.c_str(), "MiB", mine / 1048576.0, "the values spilled", spilled / 1048576.0, per_value,
                     "<= 2.0");
        const std::string peer_title = std::string(q.title) + ", bytes written";
        print_result(peer_title.c_str(), "MiB", mine / 1048576.0, "SQLite, 1 MiB cache", theirs.spilled_mib,
                     theirs.spilled_mib > 0 ? mine / 1048576.0 / theirs.spilled_mib : 0, "-");
        if (per_value < 0 || per_value > SPILL_TARGET) status = 1;
    }
    return status;
}

} // namespace

// "engine_bench joins" runs the join part alone; "engine_bench --spill" the
// spilling sorts alone, in a process of their own; a further argument runs
// only the queries whose title holds it.
int main(int argc, char **argv) {
    const bool joins_only = argc > 1 && std::strcmp(argv[1], "joins") == 0;
    const bool spill = argc > 1 && std::strcmp(argv[1], "--spill") == 0;
    const bool spill_small = argc > 1 && std::strcmp(argv[1], "--spill-small") == 0;
    const bool mode = spill || joins_only || spill_small;
    const char *only = argc > (mode ? 2 : 1) ? argv[mode ? 2 : 1] : nullptr;
    if (spill_small) {
        const std::vector<Row> rows = make_rows();
        Ours ours;
        if (!ours.setup(rows, "UID=u;PWD=p;work_mem_size=1")) {
            std::fprintf(stderr, "the engine cannot be reached: %s\n", ours.error.c_str());
            return 1;
        }
        std::printf("engine_bench --spill-small: %d rows\n", ROWS);
        return run_small_spill_joins(ours, rows, only);
    }
    std::vector<Row> rows = joins_only ? std::vector<Row>{} : make_rows();
    SqlitePeer sqlite;
    if (!sqlite.setup(rows, spill)) {
        std::fprintf(stderr, "SQLite, the peer, cannot run: %s\n",
                     sqlite.db ? sqlite3_errmsg(sqlite.db) : "no database");
        return 1;
    }
    Ours ours;
    // In memory, every sort's key records fit the budget; spilling, they
    // pass it about twice over and the peer's cache is as small.
    if (!ours.setup(rows, spill ? "UID=u;PWD=p;work_mem_size=30" : "UID=u;PWD=p;work_mem_size=512")) {
        std::fprintf(stderr, "the engine cannot be reached: %s\n", ours.error.c_str());
        return 1;
    }
    std::printf("engine_bench%s: %d rows, best of %d runs\n", spill ? " --spill" : "", ROWS, RUNS);
    int status = 0;
    // The spilling queries' footprints first, from the state both engines
    // are in before any query.
    std::vector<std::pair<Footprint, Footprint>> footprints;
    for (const Query &q : queries) {
        if (!spill || !q.spill || (only && !std::strstr(q.title, only))) continue;
        Outcome a, b;
        footprints.emplace_back(footprint([&] { ours.run(q, a); }), footprint([&] { sqlite.run(q, b); }));
    }
    size_t next_footprint = 0;
    double few_ratio = -1, many_ratio = -1;
    for (const Query &q : queries) {
        if (joins_only) break;
        if (q.spill != spill || (only && !std::strstr(q.title, only))) continue;
        double best_ours = 1e9, best_theirs = 1e9;
        Outcome a, b;
        for (int run = 0; run < RUNS; ++run) {
            double t = ours.run(q, a);
            if (t < 0 || a.rows < 0) break;
            best_ours = std::min(best_ours, t);
            t = sqlite.run(q, b);
            if (t < 0) {
                std::fprintf(stderr, "%s: SQLite failed: %s\n", q.title, sqlite3_errmsg(sqlite.db));
                return 1;
            }
            best_theirs = std::min(best_theirs, t);
        }
        if (a.rows < 0) {
            std::printf("%s\n  %s\n  ours failed: %s\n", q.title, shown(q.sql).c_str(), ours.error.c_str());
            status = 1;
            continue;
        }
        double ratio = best_ours / best_theirs;
        std::printf("%s\n  %s\n  ours %.1f ms, SQLite %.1f ms, ratio %.2f%s; %lld rows\n", q.title,
                    shown(q.sql).c_str(), best_ours * 1e3, best_theirs * 1e3, ratio, q.targeted ? " (target 2.0)" : "",
                    a.rows);
        print_result(q.title, "ms", best_ours * 1e3, spill ? "SQLite, files" : "SQLite in-memory", best_theirs * 1e3,
                     ratio, q.targeted ? "<= 2.0" : "-");
        if (!(a == b)) {
            std::printf("  the results differ: ours %lld rows (sum %.2f), SQLite %lld rows (sum %.2f)\n", a.rows, a.sum,
                        b.rows, b.sum);
            status = 1;
        }
        if (q.targeted && ratio > TARGET) status = 1;
        if (spill) status |= report_footprint(q, footprints[next_footprint++]);
        if (q.title == COUNT_DISTINCT_FEW) few_ratio = ratio;
        if (q.title == COUNT_DISTINCT_MANY) many_ratio = ratio;
    }
    if (few_ratio > 0 && many_ratio > 0) {
        const bool holds = many_ratio <= few_ratio;
        std::printf("COUNT(DISTINCT) ratio at 1,000,000 values %.2f, at 10,000 %.2f: %s\n", many_ratio, few_ratio,
                    holds ? "no larger" : "larger, failed");
        if (!holds) status = 1;
    }
    if (!spill && (!only || joins_only)) status |= run_join_benchmarks(ours, sqlite, only);
    if (spill) status |= run_big_joins(ours, sqlite, only);
    return status;
}
