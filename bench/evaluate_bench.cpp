// Benchmark of the expression evaluator against SQLite in the same run: one
// predicate mixing comparisons, arithmetic and LIKE over 1,000,000 in-memory
// rows (INTEGER, DOUBLE, VARCHAR, 5% NULLs, fixed seed). Ours: each row is
// put into the statement's row values, as a table scan does, and handed to
// check_expression. SQLite's: SELECT count(*) ... WHERE the same predicate
// over the same rows in an in-memory database. Prints both times per row,
// both counts (which must agree) and the ratio; fails without SQLite.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <strings.h>
#include <string>
#include <vector>

#include "evaluate/evaluate.h"
#include "result_line.h"
#include "parser/parser.h"
#include "qvsf/handles.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/list.h"

namespace {

// Sizes the generated rows, SQLite's inserts and both timing loops, and divides the times into ns
// per row. The workload text given to print_result spells the count out again, so the two have to
// change together.
constexpr int ROWS = 1000000;
constexpr int RUNS = 5;
const char *const PREDICATE = "(qty * 2 > 10 AND name LIKE 'ab%') OR (price - 1.5 < qty / 4 AND name <> 'zz') "
                              "OR (qty + 3 = 7 AND price >= 40.25)";

// Parallel vectors, one entry per row in each except names, which holds the name bytes back to
// back. A name is found by its offset and length. Ours keeps a pointer to this object, so it has
// to outlive that side.
struct Rows {
    std::vector<int32_t> qty;
    std::vector<double> price;
    std::vector<uint32_t> name_at, name_length;
    std::string names;
    std::vector<unsigned char> nulls; // bit 0 qty, 1 price, 2 name
};

Rows make_rows() {
    Rows r;
    std::mt19937 rng(20261218);
    // The stem "Abd" tests letter case: SQLite's LIKE ignores ASCII case by default, so 'ab%'
    // matches it, and the counts agree only if our LIKE does the same. Digits follow every stem,
    // so no name equals 'zz' exactly.
    static const char *stems[] = {"ab", "abc", "Abd", "zz", "b", "xab", "abz", "q"};
    for (int i = 0; i < ROWS; ++i) {
        // The cast comes before the subtraction so that small draws go negative instead of
        // wrapping: the range is -2 to 17.
        r.qty.push_back(static_cast<int32_t>(rng() % 20) - 2);
        r.price.push_back((rng() % 2000) / 40.0);
        std::string name = std::string(stems[rng() % 8]) + std::to_string(rng() % 100);
        // The offset is taken before the name is appended. If the first name is "ab7", it has
        // offset 0 and length 3, and the next starts at 4, after the terminator.
        r.name_at.push_back(static_cast<uint32_t>(r.names.size()));
        r.name_length.push_back(static_cast<uint32_t>(name.size()));
        r.names += name;
        r.names += '\0';
        // Each column is NULL one time in 20, independently; 5 means qty and name are NULL. The
        // value vectors are filled either way, so the indexes stay aligned.
        unsigned char n = 0;
        for (int b = 0; b < 3; ++b)
            if (rng() % 20 == 0) n |= 1 << b;
        r.nulls.push_back(n);
    }
    return r;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// SQLite's side: the rows in an in-memory table, the query prepared once.
struct SqlitePeer {
    sqlite3 *db = nullptr;
    sqlite3_stmt *query = nullptr;
    ~SqlitePeer() {
        // The statement goes before the connection, as sqlite3_close refuses to close while one is
        // outstanding. Both calls accept null, so a setup that stopped early is cleaned up too.
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    bool setup(const Rows &r) {
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) return false;
        sqlite3_exec(db, "CREATE TABLE t(qty INTEGER, price REAL, name TEXT)", nullptr, nullptr, nullptr);
        // One transaction around all the inserts avoids a commit for each row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < ROWS; ++i) {
            if (r.nulls[i] & 1)
                sqlite3_bind_null(insert, 1);
            else
                sqlite3_bind_int(insert, 1, r.qty[i]);
            if (r.nulls[i] & 2)
                sqlite3_bind_null(insert, 2);
            else
                sqlite3_bind_double(insert, 2, r.price[i]);
            if (r.nulls[i] & 4)
                sqlite3_bind_null(insert, 3);
            else
                sqlite3_bind_text(insert, 3, r.names.data() + r.name_at[i], static_cast<int>(r.name_length[i]),
                                  SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement has to be reset before it can be bound and stepped again. Old bindings
            // survive the reset, which is why each pass binds all three parameters, NULLs
            // included.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        std::string sql = std::string("SELECT count(*) FROM t WHERE ") + PREDICATE;
        return sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK;
    }
    // Seconds of one run; the count in *count, -1 on failure.
    double run(long long *count) {
        // An aggregate without GROUP BY yields one row, so a single step scans the whole table.
        // The reset readies the query for the next run and is timed with it.
        auto start = std::chrono::steady_clock::now();
        *count = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
        sqlite3_reset(query);
        return seconds_since(start);
    }
};

// Callback for the walk in Ours::setup: it resolves a column name to its slot. The order of names
// has to match row and kinds there, so NAME, in any letter case, becomes index 2.
void bind_column(void *node, void *arg) {
    static const char *names[] = {"QTY", "PRICE", "NAME"};
    ColumnName *c = node_cast<ColumnName>(node);
    for (int i = 0; i < 3; ++i)
        if (strcasecmp(c->column->text, names[i]) == 0) c->column_index = i;
    c->table_index = 0;
}

// Our side: a statement whose current query is one table of three columns
// whose row values a scan would refill, and the parsed predicate.
struct Ours {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT handle = nullptr;
    StmtHandle *stmt = nullptr;
    MemHandle *memory = nullptr;
    ParseNode *where = nullptr;
    std::vector<char> text;
    Value row[3];
    // Table, then column, then value: tables[0][2] leads to row[2]. These members point into the
    // object itself, so an Ours must not be copied or moved.
    Value *row_pointers[3] = {&row[0], &row[1], &row[2]};
    Value **tables[1] = {row_pointers};
    TableRefInfo table{};
    TableRefInfo *table_list[1] = {&table};
    QueryInfo query{};
    const Rows *rows = nullptr;

    ~Ours() {
        // current points at the query member of this object, so it is cleared before the statement
        // is freed. The handles then go from child to parent: statement, connection, environment.
        if (stmt) stmt->current = nullptr;
        if (memory) qv_mem_release_handle(memory);
        if (handle) SQLFreeHandle(SQL_HANDLE_STMT, handle);
        if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    bool setup(const Rows &r) {
        rows = &r;
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return false;
        // ODBC wants the version set before a connection is allocated from the environment.
        static_cast<EnvHandle *>(env)->odbc_version = SQL_OV_ODBC3;
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS ||
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle) != SQL_SUCCESS)
            return false;
        stmt = static_cast<StmtHandle *>(handle);
        memory = qv_mem_alloc_handle(nullptr);
        ParseHandle *parse = sql92_alloc_handle(memory);
        std::string sql = std::string("SELECT * FROM t WHERE ") + PREDICATE;
        // The parser is handed a writable, terminated buffer; as a member it lives as long as the
        // tree in where.
        text.assign(sql.begin(), sql.end());
        text.push_back('\0');
        if (sql92_parse(parse, text.data(), 0, nullptr) != PARSE_OK) return false;
        where = node_cast<SelectStatement>(ListData(ListFirst(parse->root->items)))->query->spec->prolog->where;
        // One walk over the predicate with bind_column sets the column indexes before any row is
        // evaluated. A nonzero answer from eval_recover makes the setup fail.
        EvalContext walk = make_eval_context(stmt, memory, evaluate_expr);
        if (eval_recover(walk, [&] {
                evaluate_expr(where, &walk, bind_column, nullptr, 0);
                return 0;
            }) != 0)
            return false;
        table.node_type = NODE_TABLE_REF_INFO;
        table.table.column_count = 3;
        query.node_type = NODE_QUERY_INFO;
        query.table_count = 1;
        query.tables = table_list;
        query.row_values = tables;
        stmt->current = &query;
        const int32_t kinds[3] = {VT_INTEGER, VT_DOUBLE, VT_CHAR};
        for (int c = 0; c < 3; ++c) {
            std::memset(static_cast<void *>(&row[c]), 0, sizeof row[c]);
            row[c].node_type = VALUE_NODE_TYPE;
            row[c].type = kinds[c];
        }
        // The numeric lengths never change, so they are set once; the name's length is written for
        // each row in run.
        row[0].length = 4;
        row[1].length = 8;
        return true;
    }
    double run(long long *count) {
        const Rows &r = *rows;
        long long n = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ROWS; ++i) {
            unsigned char nulls = r.nulls[i];
            // The three values are overwritten in place, and that refill is part of the measured
            // time. The name is not copied: its slot points into r.names.
            row[0].null_flag = (nulls & 1) ? VALUE_IS_NULL : VALUE_PRESENT;
            row[0].data.integer = r.qty[i];
            row[1].null_flag = (nulls & 2) ? VALUE_IS_NULL : VALUE_PRESENT;
            row[1].data.dbl = r.price[i];
            row[2].null_flag = (nulls & 4) ? VALUE_IS_NULL : VALUE_PRESENT;
            row[2].data.text = const_cast<char *>(r.names.data() + r.name_at[i]);
            row[2].length = r.name_length[i];
            bool truth = false;
            // Any result but done ends the run with a count of -1, which main reports as a failed
            // run.
            if (check_expression(&truth, where, memory, stmt) != StepResult::done) {
                *count = -1;
                return seconds_since(start);
            }
            n += truth;
        }
        *count = n;
        return seconds_since(start);
    }
};

} // namespace

int main() {
    // Declared first, so destroyed last, after the two sides that read from it.
    Rows rows = make_rows();
    SqlitePeer peer;
    Ours ours;
    if (!peer.setup(rows)) {
        std::fprintf(stderr, "evaluate_bench: SQLite, the peer, could not run\n");
        return 2;
    }
    if (!ours.setup(rows)) {
        std::fprintf(stderr, "evaluate_bench: our evaluation could not be set up\n");
        return 2;
    }
    // The two take turns, so that a busy machine slows both alike; the best
    // run of each counts.
    double best_ours = 1e30, best_peer = 1e30;
    long long ours_count = -1, peer_count = -1;
    for (int run = 0; run < RUNS; ++run) {
        best_peer = std::min(best_peer, peer.run(&peer_count));
        best_ours = std::min(best_ours, ours.run(&ours_count));
        if (ours_count < 0 || peer_count < 0) {
            std::fprintf(stderr, "evaluate_bench: a run failed\n");
            return 2;
        }
    }
    double ratio = best_ours / best_peer;
    std::printf("predicate: %s\nrows: %d (best of %d alternating runs)\n", PREDICATE, ROWS, RUNS);
    std::printf("ours   (check_expression): %8.1f ns/row, count %lld\n", best_ours * 1e9 / ROWS, ours_count);
    std::printf("SQLite (in-memory)       : %8.1f ns/row, count %lld\n", best_peer * 1e9 / ROWS, peer_count);
    std::printf("ratio ours/SQLite: %.2f (target at most 2.00)\n", ratio);
    print_result("evaluate a predicate, 1,000,000 rows", "ns/row", best_ours * 1e9 / ROWS, "SQLite in-memory",
                 best_peer * 1e9 / ROWS, ratio, "<= 2.0");
    // Differing counts fail the benchmark whatever the ratio. Exit status 1 stands for a wrong
    // count or a missed target, 2 for a setup or run that failed.
    if (ours_count != peer_count) {
        std::printf("FAIL: the counts differ\n");
        return 1;
    }
    return ratio <= 2.0 ? 0 : 1;
}
