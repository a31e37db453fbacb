// The test driver: an in-memory driver that a test build links in place of
// the Salesforce driver (link 2). Tests describe its tables (columns, rows,
// keys, statistics), its capability answers and injected failures, then
// read back the record of every call it received. Used by the data access
// layer's tests, the driver-manager tests (through libqvsf_test.so) and,
// later, pushdown, optimiser, DML tests and benchmarks.
#pragma once
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "qvsf/driver.h"

namespace testdrv {

struct Column {
    std::string name;
    int32_t sql_type = 12; // SQL_VARCHAR
    int32_t size = 255;    // column size (characters or digits); 0: the type's own
    int32_t precision = 0; // NUMERIC and DECIMAL: digits and scale when set
    int32_t scale = 0;
    bool required = false; // described SQL_NO_NULLS
    bool computed = false; // its values may be longer than its size (ColumnInfo::computed)
};

// One field: text for every type (numbers in decimal), or NULL. A Cell's
// text does not change once it is made (replace the whole Cell to change a
// field): the number a read finds in it is kept beside it, as a typed store
// would keep it, so a scan parses each field once. What a comparison reads
// (null, the number) leads: its first 16 bytes never straddle a cache line.
struct Cell {
    bool null = false;
    mutable int8_t number_state = 0; // 0 not read as a number yet; see test_driver.cpp
    mutable double number = 0;
    std::string text;
    Cell() = default;
    Cell(const char *t) : text(t) {}
    Cell(std::string t) : text(std::move(t)) {}
    static Cell Null() {
        Cell c;
        c.null = true;
        return c;
    }
};

struct Index {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns; // key order
};

struct Table {
    std::string catalog, schema, name;
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::string> key; // key columns (TablePKInfo); empty: no usable key
    // A key of one pseudo-column instead: -1 bookmark, -2 row identifier,
    // -3 no usable key (GetTableInfo reports one key column).
    std::optional<int32_t> key_pseudo;
    std::vector<Index> indexes;               // answered by Statistics
    int64_t cardinality = -1;                 // -1: the number of rows
    bool cardinality_unknown = false;         // Statistics gives the table's CARDINALITY as NULL
    std::optional<DalCode> statistics_result; // Statistics of this table answers this (3 posts first)
    std::string type = "TABLE";               // its TABLE_TYPE in the Tables listing
};

// One call received, e.g. {"Connect", "uid=a;pwd=b;"}.
struct Call {
    std::string op;
    std::string detail;
};

// One row the recording INSERT statement received: the table named, each
// value as text (parameters as their IPD values), and the parameter set.
struct Inserted {
    std::string table;
    std::vector<Cell> cells;
    int32_t set = 0;
    int64_t start_time = 0; // the execution's clock and deadline (0: none)
    int64_t deadline = 0;
};

// What one DDL or user slot received, flattened: the table (or index's
// table), column descriptions, constraint records, index keys and names.
struct DdlColumn {
    std::string name;
    int32_t sql_type = 0, length = 0, precision = 0, scale = 0, not_null = 0;
    int32_t seed = 0, increment = 0, key_number = 0, constraints_follow = 0;
    bool has_default = false;     // an evaluated DEFAULT value arrived
    int32_t default_type = 0;     // its Value type
    std::string default_text;     // its value as text
    bool default_written = false; // the DEFAULT as written arrived
    std::string as_text;
};
struct DdlConstraint {
    int32_t kind = 0;
    std::vector<std::string> columns;
    std::string check, storage;
    int32_t key_number = 0;
};
struct DdlKey {
    std::string name;
    int32_t column = 0, ascending = 0, flag = 0;
};
struct DdlCall {
    std::string op; // the slot: CreateTable, DropTable, CreateIndex, ...
    std::string catalog, schema, table, link;
    std::vector<DdlColumn> columns, primary_key;
    std::vector<DdlConstraint> constraints;
    std::string index; // CreateIndex, DropIndex: the index name
    int32_t non_unique = 0;
    std::vector<DdlKey> keys;
    std::string column; // DropColumn
    int32_t column_number = 0;
    int32_t what = 0; // AddConstraint: key columns (0) or constraint records (1)
    std::string user, authorization;
};

// One key or value a row change received: its column number (keys 0-based,
// -2 a row identifier; values 1-based), its description's name, the value
// as text (NULL as NULL) and, for an update's values, whether it is written.
struct ChangeField {
    int32_t column = 0;
    std::string name;
    Cell cell;
    bool changed = false;
    bool absent = false; // no value at all (an INSERT's unnamed or DEFAULT column)
};
// One Insert, UpdateRow or DeleteRow call, in arrival order.
struct RowChange {
    std::string op, table;
    std::vector<ChangeField> keys, values;
};

struct Driver {
    std::vector<Table> tables;
    // GetInfo answers by capability code (the cost factor is a double); an
    // absent code leaves the caller's answer untouched. Without has_get_info
    // the slot is empty, as on the built-in links.
    bool has_get_info = true;
    std::map<DalInfoCode, int32_t> info;
    double cost_factor = 1.0;
    // Injected answers: Open and Connect results (3 posts a diagnostic
    // first), OpenIterator refusing, GetTableInfo answering a fixed code.
    DalCode open_result = DAL_SUCCESS;
    DalCode connect_result = DAL_SUCCESS;
    bool open_iterator_fails = false;
    std::optional<DalCode> table_info_result;
    // GetColumnInfo and TablePKInfo answering a fixed code (3 posts first).
    std::optional<DalCode> column_info_result;
    std::optional<DalCode> pk_info_result;
    std::string connect_output; // output connection string of Connect
    DalCode start_transaction_result = DAL_SUCCESS;
    // When set, a rollback posts it as 01000 on the connection and answers 1.
    std::string rollback_warning;
    std::vector<Call> calls;
    // The recording statements of the test build (install_statements):
    // rows given to INSERT, and the parameter sets whose INSERT fails
    // (fail_every_insert: all of them).
    std::vector<Inserted> inserted;
    std::set<int32_t> fail_insert_sets;
    bool fail_every_insert = false;
    // The recording statement stands aside: INSERT is validated and run
    // by the engine itself, reaching the Insert slot.
    bool real_insert = false;
    // Catalog slots (Tables, Columns, Statistics, PrimaryKeys,
    // SpecialColumns list the tables above): an answer every catalog slot
    // gives in place of its own (1 keeps the rows, 2 gives none, 3 posts
    // first); catalog_gate holds each catalog call at gate() until it
    // opens; junk_after_text fills a text buffer past its terminator.
    std::optional<DalCode> catalog_result;
    bool catalog_gate = false;
    bool junk_after_text = false;
    // GetData refuses SQL_C_NUMERIC (HYC00), as a driver that says it
    // delivers the structure (GetInfo 3) and then cannot.
    bool refuse_numeric_struct = false;
    // Above 0: the Fetch this many fetches on (of any scan) asks its
    // statement to stop, as SQLCancel from another thread does at that
    // moment; the statement sees it at its next check.
    int64_t cancel_at_fetch = 0;
    // The clock every reading of "now" takes in the test build (statement
    // start times, time-out checks, today's date): the system's while clock
    // is 0, else clock, which then moves on by clock_step seconds.
    int64_t clock = 0;
    int64_t clock_step = 0;
    // Scans. loose: StartQuery returns every row of the table, whatever its
    // restrictions (a driver applying them loosely). quiet: no call is
    // recorded (Fetch and GetData are counted in fetches and reads), so that
    // a benchmark's millions of calls cost the driver nothing beyond its
    // work; a test that reads `calls` leaves it off.
    bool loose = false;
    bool quiet = false;
    // hash_indexes: "=" with an integer on the leading column of a declared
    // index picks its rows from a hash (built on first use, kept in
    // index_hashes until the table's rows are replaced or the driver reset)
    // instead of reading every row, as a driver with an index would.
    bool hash_indexes = false;
    std::shared_ptr<void> index_hashes;
    // reorder: every StartQuery gives its rows in a new order (rotated by
    // the number of starts so far, reversed at every second start), as a
    // remote source may; starts counts them.
    bool reorder = false;
    int64_t starts = 0;
    int64_t fetches = 0;
    int64_t reads = 0;

    // Inline, so that a test reading the state inside a loaded library
    // needs none of the driver's code of its own.
    Table *find(const std::string &name) {
        for (Table &t : tables) {
            if (strcasecmp(t.name.c_str(), name.c_str()) == 0) return &t;
        }
        return nullptr;
    }
    void add_table(Table table) { tables.push_back(std::move(table)); }
    // Calls whose op is `op`, in order.
    std::vector<Call> calls_of(const std::string &op) const {
        std::vector<Call> out;
        for (const Call &c : calls) {
            if (c.op == op) out.push_back(c);
        }
        return out;
    }
    // The ops of every call, in order, joined with blanks.
    std::string trace() const {
        std::string out;
        for (const Call &c : calls) out += (out.empty() ? "" : " ") + c.op;
        return out;
    }
    // DDL and user slots: what each received, and the answer every one of
    // them gives (3 posts a diagnostic first). The optional AddConstraint,
    // CreateUser and DropUser slots are filled only when switched on
    // before the connection is made.
    std::vector<DdlCall> ddl;
    // Row changes received, applied to `tables` when they succeed, and the
    // numbers (from 1, counting every change) of those that fail: HY000
    // "injected change failure" and 3.
    std::vector<RowChange> changes;
    std::set<int32_t> fail_changes;
    // The numbers of changes that are made and then lose their reply: 08S01
    // "injected lost reply" and 5 (the outcome unknown to the engine).
    std::set<int32_t> lose_changes;
    // The size of each batch of changes (ChangeRows) received, in order.
    std::vector<int32_t> change_batches;
    // Diagnostic records posted through the services, counted.
    int64_t posts = 0;
    DalCode ddl_result = DAL_SUCCESS;
    bool has_add_constraint = false;
    bool has_user_slots = false;
    void reset() { *this = Driver{}; } // empties everything
};

// The process-wide driver state.
Driver &state();
// Held while a call is recorded into the state (the call record, the rows
// an INSERT adds): connections on several threads share the one state.
std::mutex &record_lock();

// A gate the recording statements pass before they run: closed, it holds
// each call until the test opens it. wait_held waits (up to `seconds`)
// until a call is held; 1 when one is. Inline, so that a test holding the
// pointer from the loaded library needs none of the driver's code.
class Gate {
public:
    void close() {
        std::lock_guard<std::mutex> hold(mutex_);
        closed_ = true;
    }
    void open() {
        std::lock_guard<std::mutex> hold(mutex_);
        closed_ = false;
        changed_.notify_all();
    }
    int wait_held(int seconds) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return held_ > 0; }) ? 1 : 0;
    }
    void pass() { // called by the statements
        std::unique_lock<std::mutex> hold(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(hold, [&] { return !closed_; });
        --held_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int held_ = 0;
};
Gate &gate();

// Adds the test build's recording statement kind (INSERT INTO ... VALUES)
// to the executor and puts its validation in front of the validator; the
// other statements of a text go to the validator.
void install_statements();
// The slot table, for dal_set_default_driver.
void fill_link(DriverLink *link);

} // namespace testdrv

// The same state from outside the library (the driver-manager tests find it
// with dlsym in the loaded libqvsf_test.so).
extern "C" testdrv::Driver *qvsf_test_driver(void);
// What the driver's last Connect received ("" before any), for tests in
// other languages that cannot read the state's C++ records.
extern "C" const char *qvsf_test_driver_connected(void);
extern "C" testdrv::Gate *qvsf_test_gate(void);
// For tests in other languages: empties the driver and gives it the table
// t (a INTEGER, b VARCHAR(20), c TIMESTAMP), empty, and Opportunity (Name,
// CloseDate DATE, Amount INTEGER) with three rows; the rows the recording INSERT
// received, one line each, cells joined by "|", NULL as "~".
extern "C" void qvsf_test_driver_sample(void);
extern "C" const char *qvsf_test_driver_inserted(void);
// c_entry_points.cpp: tables loaded from text (columns "a INTEGER KEY,
// b VARCHAR(20)", rows a line each, fields split by tabs, \N for NULL;
// answers the row count, -1 or -2 for a text it cannot read), indexes,
// capability answers, loose mode, and the details of the calls of one
// operation, a line each.
extern "C" int qvsf_test_driver_load(const char *table, const char *columns, const char *rows);
extern "C" int qvsf_test_driver_index(const char *table, const char *name, int unique, const char *columns);
extern "C" void qvsf_test_driver_reset(void);
extern "C" void qvsf_test_driver_set_info(int code, int value);
extern "C" void qvsf_test_driver_set_loose(int on);
// Every scan gives its rows in a new order (the reorder flag above).
extern "C" void qvsf_test_driver_set_reorder(int on);
extern "C" void qvsf_test_driver_clear_calls(void);
// Quiet: no call is recorded, Fetch only counted (for timings over many
// rows); the count of Fetch calls so far.
extern "C" void qvsf_test_driver_set_quiet(int on);
extern "C" int64_t qvsf_test_driver_fetches(void);
extern "C" const char *qvsf_test_driver_calls(const char *op);
