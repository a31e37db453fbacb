// The four ODBC handle records (environment, connection, statement,
// descriptor), the descriptor record, and the table of engine entry points
// every connection carries. Every subsystem that is handed a handle reads
// these records; the call layer in src/interface owns their life.
//
// Records are plain structures made zero-filled by newNode and start with
// their 32-bit node type. StmtHandle must stay trivially copyable: the
// engine makes sub-statements as byte copies of a statement.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qvsf/attr_list.h"
#include "qvsf/cursor_registry.h"
#include "qvsf/engine_answers.h"
#include "qvsf/settings_record.h"
#include "qvsf/thread_ids.h"
#include "qvsf/value_record.h"

// Records owned by other subsystems; the call layer only holds pointers.
struct TypeInfo;
struct ParseHandle;
struct ParseNode;
struct StatementList;
struct Rowset;
struct SortHandle;
struct OrderLayout;
struct List;
struct DalConnection;
struct QueryInfo;
struct Execlet;
struct CatalogExec;
struct ValidateContext;
struct EvalContext;
struct LongBuffer;
struct MemHandle;
struct DiagHeader;

struct EnvHandle;
struct ConnHandle;
struct StmtHandle;
struct DescHandle;

// Node types of the handle records.
enum HandleNodeType : int32_t {
    NODE_ENV = 200,
    NODE_DBC = 201,
    NODE_STMT = 202,
    NODE_DESC = 203,
};

// Descriptor kinds (the value of DescHandle::kind).
enum DescKind : int32_t {
    DESC_ARD = 10010,
    DESC_APD = 10011,
    DESC_IRD = 10012,
    DESC_IPD = 10013,
};

// Statement states 1-12 and connection states 1-6 as the state machines
// number them; a statement freed is in none of them.
enum StmtState : int32_t {
    STMT_FREED = 0,
    STMT_ALLOCATED = 1,
    STMT_PREPARED_NO_RESULT = 2,
    STMT_PREPARED_RESULT = 3,
    STMT_EXECUTED_NO_RESULT = 4,
    STMT_CURSOR_OPEN = 5,
    STMT_FETCHED = 6,
    STMT_EXTENDED_FETCHED = 7,
    STMT_NEED_DATA = 8,
    STMT_NEED_DATA_PUT = 9,
    STMT_NEED_DATA_PUT_MORE = 10,
    STMT_ASYNC_RUNNING = 11,
    STMT_ASYNC_CANCELLED = 12,
};

// The environment's states.
enum EnvState : int32_t {
    ENV_FREED = 0,
    ENV_ALLOCATED = 1,
    ENV_WITH_CONNECTIONS = 2,
};

enum ConnState : int32_t {
    DBC_FREED = 0,
    DBC_DISCONNECTED = 1,
    DBC_ALLOCATED = 2,
    DBC_BROWSING = 3,
    DBC_CONNECTED = 4,
    DBC_WITH_STATEMENTS = 5,
    DBC_IN_TRANSACTION = 6,
};

// One column or parameter of a descriptor (record 0 is the bookmark). What
// every delivery of a row reads comes first, so that a fetch loop finds it
// in each record's first lines: the concise type, precision, scale, length
// and octet length, then the engine's part. The other ODBC fields follow,
// TYPE then the rest in alphabetical order of their SQL_DESC_ names.
struct DescRecord {
    SQLSMALLINT concise_type; // SQL type (IRD, IPD) or C type (ARD, APD)
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    SQLULEN length;
    SQLLEN octet_length;
    // The engine's part.
    Value *value;     // current value of the column or parameter
    int32_t needed;   // IRD: the column is produced for the application
    int32_t deferred; // value still to be computed on first use
    ParseNode *deferred_expr;
    StmtHandle *deferred_stmt;
    MemHandle *deferred_memory;
    Value *held;        // IRD: the column-sized value a deferred text result is
                        // copied into, reused row after row
    int32_t borrowed;   // IRD: value is a source's current value pointed at, never
                        // the record's to release
    int32_t type_bound; // IPD: the application's SQLBindParameter gave the type
    // The other ODBC fields.
    SQLINTEGER type; // SQL_DESC_TYPE (verbose)
    SQLINTEGER auto_unique_value;
    const char *base_column_name; // references: owned by someone else
    const char *base_table_name;
    SQLINTEGER case_sensitive;
    const char *catalog_name;
    SQLPOINTER data_ptr; // null: unbound
    SQLSMALLINT datetime_interval_code;
    SQLINTEGER datetime_interval_precision;
    SQLLEN display_size;
    SQLSMALLINT fixed_prec_scale;
    SQLLEN *indicator_ptr;
    const char *label;
    char literal_prefix[64];
    char literal_suffix[64];
    char local_type_name[64];
    const char *name;
    SQLSMALLINT nullable;
    SQLINTEGER num_prec_radix;
    SQLLEN *octet_length_ptr;
    SQLSMALLINT parameter_type;
    const char *schema_name;
    SQLSMALLINT searchable;
    const char *table_name;
    char type_name[64];
    SQLSMALLINT unnamed;
    SQLSMALLINT is_unsigned; // SQL_DESC_UNSIGNED
    SQLSMALLINT updatable;
};

// The engine entry points of a connection, in slot order (slot 1 first).
// Internal statements, the built-in drivers, the scalar functions and the
// evaluator reach the engine only through these.
//
// A slot answers an SQLRETURN where its answer is one. Otherwise its type
// says what the answer is: how a step ended (StepResult), what a parse
// found (ParseResult), how a read of a long value ended (LongReadResult),
// all of qvsf/engine_answers.h; a bool for a plain yes or no; and
// extract_type_from_node an SQL type code, an SQLSMALLINT as ODBC keeps one.
//
// RSRowCount: the rows a rowset has stored so far, 0 for a forward-only
// one (a scalar sub-query asks whether it holds more than one).
// create_internal_statement: a statement the engine makes for itself on the
// connection (the INFO_SCHEMA driver's catalog runs, the IN-list rewrite's
// sub-query). It joins no list of the connection, passes through no state
// machine and never reaches the application. It has its diagnostics and its
// four implicit descriptors; null when memory ran out (nothing is posted:
// the caller posts HY001 where its request will read it).
// release_internal_statement: releases such a statement's execution state,
// parse, descriptors and memory; null is allowed.
// clang-format off
struct EngineCallbacks {
    StepResult (*create_pd)(DescHandle *desc);                                        // 1
    StepResult (*setup_descriptor_defaults)(DescHandle *desc, int32_t kind);          // 2
    SQLRETURN (*LocalSQLAllocDesc)(ConnHandle *dbc, StmtHandle *stmt, DescHandle **out,
                                   int32_t implicit);                                 // 3
    StepResult (*init_stmt)(StmtHandle *stmt, ConnHandle *dbc);                       // 4
    SQLRETURN (*load_first_exec)(StmtHandle *stmt);                                   // 5
    StepResult (*sql92_validate)(StmtHandle *stmt);                                   // 6
    void (*sql92_free_handle)(ParseHandle *parse);                                    // 7
    const char *(*sql92_geterror)(ParseHandle *parse);                                // 8
    ParseResult (*sql92_parse)(ParseHandle *parse, char *text, size_t length, int qualifier_count,
                               void *qualifiers);                                     // 9
    ParseHandle *(*sql92_alloc_handle)(MemHandle *memory);                            // 10
    StepResult (*term_stmt)(StmtHandle *stmt);                                        // 11
    SQLRETURN (*LocalFreeDesc)(DescHandle *desc);                                     // 12
    StepResult (*release_pd)(DescHandle *desc);                                       // 13
    void (*release_exec)(StmtHandle *stmt);                                           // 14
    SQLRETURN (*fetch_positioned)(StmtHandle *stmt, int orientation, SQLLEN offset);  // 15
    SQLRETURN (*extract_data)(StmtHandle *stmt, int column, int c_type, int interval_code,
                              SQLPOINTER target, SQLLEN buffer_length, SQLLEN *indicator,
                              SQLLEN *octet_length_ptr, int restart);                 // 16
    SQLRETURN (*initialise_exec)(StmtHandle *stmt);                                   // 17
    bool (*check_like)(ParseNode *like_node, Value *value);                           // 18
    StepResult (*compile_like)(ParseNode *like_node, MemHandle *memory,
                               EvalContext *context);                                 // 19
    StepResult (*check_expression)(bool *holds, ParseNode *condition, MemHandle *memory,
                                   StmtHandle *stmt);                                 // 20
    Value *(*cb_eval_expression)(ParseNode *node, MemHandle *memory, StmtHandle *stmt); // 21
    Value *(*eval_cast)(ParseNode *cast_node, EvalContext *context, Value *source);   // 22
    SQLRETURN (*_callback_table_setup)(StmtHandle *stmt);                             // 23
    SQLRETURN (*_callback_cpriv_setup)(StmtHandle *stmt, const char *catalog, const char *schema,
                                       const char *table);                            // 24
    SQLRETURN (*_callback_columns_setup)(StmtHandle *stmt);                           // 25
    SQLRETURN (*_callback_indexes_setup)(StmtHandle *stmt, const char *catalog,
                                         const char *schema, const char *table);      // 26
    SQLRETURN (*_callback_tpriv_setup)(StmtHandle *stmt);                             // 27
    SQLRETURN (*_callback_views_setup)(StmtHandle *stmt);                             // 28
    SQLRETURN (*_callback_get_info)(ConnHandle *dbc, SQLUSMALLINT info_type, SQLPOINTER value,
                                    SQLSMALLINT buffer_length, SQLSMALLINT *length); // 29
    StepResult (*refresh_correlated_querie)(QueryInfo *query, bool *refreshed);       // 30
    Value *(*__extract_deferred)(DescRecord *record);                                 // 31
    LongReadResult (*extract_from_long_buffer)(LongBuffer *buffer, void *target, SQLLEN length,
                                               SQLLEN *length_out, int mode);         // 32
    StepResult (*rewind_long_buffer)(LongBuffer *buffer);                             // 33
    StepResult (*validate_query_spec)(ParseNode *query_spec,
                                      ValidateContext *context);                      // 34
    SQLSMALLINT (*extract_type_from_node)(ParseNode *node, ValidateContext *context); // 35
    int32_t (*RSRowCount)(const Rowset *rs);                                          // 36
    StmtHandle *(*create_internal_statement)(ConnHandle *dbc);                        // 37
    void (*release_internal_statement)(StmtHandle *stmt);                             // 38
};
// clang-format on

// The number of a slot, 1-based, for code that addresses slots by number.
constexpr int ENGINE_CALLBACK_SLOTS = 38;

struct EnvHandle {
    int32_t node_type;    // 200
    MemHandle *memory;    // root handle
    int32_t odbc_version; // -1 until set, then 2 or 3
    DiagHeader *diag;
    int32_t state; // EnvState
    int32_t conn_count;
    ConfigHandle *registry;
    // The environment's lock (states/states.h): its state moves and counts
    // change under it, since connections are made and freed on threads of
    // their own.
    pthread_mutex_t state_lock;
};

// Reader of the ODBC configuration (the installer library's
// SQLGetPrivateProfileString).
using SettingsReader = IniReader;

struct ConnHandle {
    int32_t node_type; // 201
    MemHandle *memory; // child of the environment's
    EnvHandle *env;
    DiagHeader *diag;
    int32_t state; // ConnState
    int32_t stmt_count;
    StmtHandle *stmt_list;    // the application's statements, chained by next
    SQLUINTEGER async_enable; // SQL_ATTR_ASYNC_ENABLE
    SQLUINTEGER auto_ipd;     // SQL_ATTR_AUTO_IPD (read-only)
    SQLUINTEGER access_mode;
    SQLUINTEGER autocommit;
    SQLUINTEGER connection_timeout;
    char *current_catalog;
    SQLUINTEGER login_timeout;
    SQLUINTEGER metadata_id;
    SQLULEN odbc_cursors;
    SQLUINTEGER packet_size;
    SQLHWND quiet_mode;
    SQLUINTEGER trace;
    char *trace_file;
    char *translate_lib;
    SQLUINTEGER translate_option;
    SQLUINTEGER txn_isolation;
    DalConnection *dal;
    AttrList attributes; // connection-string keys, completed from the data source
    void *schema_key;
    int32_t last_identity;
    EngineCallbacks callbacks;
    SettingsReader settings_reader;
    StmtHandle *template_stmt;
    int32_t relational_opt;
    int32_t in_expansion;
    int32_t catalog_schema_check;
    uint64_t rand_state; // RAND's generator: the connection's own, never the host's rand()
    // The connection's engine lock (a std::mutex of executing.cpp's table),
    // kept here once found so that every call finds it at once; read and set
    // with atomic loads and stores.
    void *engine_mutex;
    // Statement calls inside the frame now, and a disconnect under way:
    // each read and written atomically (interface/statement_gate.h), so
    // that a disconnect never frees a statement under a running call.
    int32_t statement_calls;
    int32_t disconnecting;
    CursorNameRegistry cursor_names; // cursor names of this connection's statements
    // The connection's short lock (states/states.h, ConnectionHeld).
    pthread_mutex_t handles_lock;
};

// What a statement's execution holds, and which of them it is: nothing; a
// SELECT's Execlet while its query is set up (execute/select_setup.cpp);
// the query's QueryInfo once it is (the Execlet then hangs from the query);
// or a catalog function's CatalogExec. Set by assigning one of them
// (nullptr empties it); read through the accessor of the kind wanted, which
// answers null while it holds another. A statement's bytes are copied
// whole, so this stays trivially copyable, and all zero is empty.
class ExecRecord {
public:
    enum class Kind : int32_t { none, execlet, query, catalog };

    ExecRecord &operator=(std::nullptr_t) { return hold(Kind::none, nullptr); }
    ExecRecord &operator=(Execlet *execlet) { return hold(Kind::execlet, execlet); }
    ExecRecord &operator=(QueryInfo *query) { return hold(Kind::query, query); }
    ExecRecord &operator=(CatalogExec *catalog) { return hold(Kind::catalog, catalog); }

    Kind kind() const { return kind_; }
    bool empty() const { return kind_ == Kind::none; }
    Execlet *execlet() const { return kind_ == Kind::execlet ? static_cast<Execlet *>(node_) : nullptr; }
    QueryInfo *query() const { return kind_ == Kind::query ? static_cast<QueryInfo *>(node_) : nullptr; }
    CatalogExec *catalog() const { return kind_ == Kind::catalog ? static_cast<CatalogExec *>(node_) : nullptr; }
    // Whether it holds this very node, of whichever kind.
    bool holds(const void *node) const { return node && node == node_; }

private:
    ExecRecord &hold(Kind kind, void *node) {
        kind_ = node ? kind : Kind::none;
        node_ = node;
        return *this;
    }
    Kind kind_;
    void *node_;
};

struct StmtHandle {
    int32_t node_type; // 202
    MemHandle *memory; // child of the connection's
    EnvHandle *env;
    ConnHandle *dbc;
    DiagHeader *diag;
    ExecRecord exec_record; // the execution's Execlet, QueryInfo or CatalogExec
    int32_t state;          // StmtState
    int32_t prepared;
    // What the statement machine reads at every call, beside the state, and
    // what it keeps of its last answers: a fetch loop's calls find them in
    // the lines they read already.
    int32_t result_sets;
    int32_t need_data_origin; // 11 SQLExecDirect, 12 SQLExecute
    // The last two calls the statement machine let through, with the facts
    // it read then (function 0: none yet). Its check is a pure function of
    // those, so a fetch loop's SQLFetch and SQLGetData, made in one state,
    // skip the table; `allowed_next` is the entry a new one replaces.
    struct AllowedCall {
        int32_t function, selector, state, prepared, result_sets, need_data_origin;
    } allowed[2];
    int32_t allowed_next;
    // The last move the machine applied after a call's work, with the call
    // and the facts it was found for (function 0: none yet). The move is a
    // pure function of those, so a fetch loop's SQLFetch, moved alike row
    // after row, takes it again without the table.
    struct AppliedMove {
        struct Key {
            int32_t function, a1, a2, a3, a4, state, prepared, result_sets, need_data_origin;
        } key;
        int32_t next_state, prepared, enter_wait;
    } applied_move;
    // What a fetch loop reads besides at every row or value: the statement
    // node being executed, the rowset and its row, how values are read and
    // whether the call runs here.
    void *current; // the validated statement node being executed
    Rowset *rowset;
    int32_t rowset_row;
    int32_t join_source; // 1 in a joined entry's driving or inner source: a result column
                         // that only names a column of its row points at that value, which
                         // stays put while the row is current (nothing reads the record after)
    SQLULEN row_number;  // SQL_ATTR_ROW_NUMBER
    int32_t row_limit;
    int32_t accumulating;
    int32_t positioning;
    // Values cut at their read to their column's size, counted on the
    // application's statement (`parent` up from a sub-statement) as rows are
    // read. Every store of rows read ahead keeps with each row whether its
    // reads moved the count, and moves it again when it gives the row back,
    // so that the fetch that delivers the row says so, not the execution.
    int64_t cut_reads;
    StmtHandle *parent; // the statement a sub-statement runs for; null on the application's
    // The row of the current rowset that positioned operations address
    // (1-based): 1 after a fetch, n after SQLSetPos; 0 when none.
    int64_t current_row;
    int32_t extended_fetch;
    SQLUINTEGER async_enable;
    int32_t cancel_requested;
    // The gate that lets one call at a time into the statement, the thread
    // whose call holds it, a cancel that met that call, and a cursor a
    // cancel closed for the driver manager while a call kept it open: all
    // read and written atomically by interface/statement_gate.cpp.
    int32_t call_gate;
    int32_t cancel_met_call;
    int32_t close_pending;
    uintptr_t call_owner;
    DescHandle *ard, *apd, *ird, *ipd;
    DescHandle *implicit_ard, *implicit_apd, *implicit_ird, *implicit_ipd;
    // Statement attributes (the template statement holds the connection's defaults).
    SQLULEN concurrency;
    SQLULEN scrollable;
    SQLULEN sensitivity;
    SQLULEN cursor_type;
    SQLULEN enable_auto_ipd;
    SQLLEN *fetch_bookmark_ptr;
    SQLULEN keyset_size;
    SQLULEN max_length;
    SQLULEN max_rows;
    SQLULEN metadata_id;
    SQLULEN noscan;
    SQLULEN query_timeout; // seconds
    SQLULEN retrieve_data;
    SQLULEN simulate_cursor;
    SQLULEN use_bookmarks;
    // Parse and execution.
    ParseHandle *parse;
    MemHandle *exec_memory; // replaced at every prepare
    int32_t result_statements;
    StatementList *stmt_list;
    int32_t param_set;
    SQLLEN row_count;
    int32_t cursor_named; // 1 once the statement holds a cursor name
    int64_t start_time;   // seconds; the one clock of an execution
    StmtHandle *next;
    int32_t need_data_state;
    Value bookmark;         // the current row's bookmark
    SQLRETURN async_result; // 2 while the worker runs
    int32_t async_saved_state;
    int32_t async_function; // SQL_API number running on the worker
    ThreadId async_thread;
    SemaphoreId async_start, async_done;
    int64_t deadline; // start_time + query_timeout when that is 1 or more
    // Set when a change of this execution was sent and its reply lost (its
    // outcome is unknown): nothing more is sent, and a parameter array stops.
    int32_t outcome_unknown;
    int32_t ipd_stale;
    // Execution fields the engine keeps in the statement.
    int32_t current_result_set;
    int64_t base_time;      // clock inherited by sub-statements; 0 until the first execution
    MemHandle *tree_memory; // the prepare's execution memory, which lives as long as the parse
                            // tree: what the executor writes into the tree comes from it
                            // (sub-statements inherit it; null: exec_memory)
    int32_t need_data_param;
    // The end of a wide data-at-execution piece that is no whole character
    // yet (an odd byte, a high surrogate whose pair is still to come), held
    // for the next piece of the same parameter.
    unsigned char put_data_held[3];
    int32_t put_data_held_length;
    int32_t sub_statement; // 1 in a statement made to run a sub-query, derived table or join
                           // source: it shares its parent's IPD and runs with the values the
                           // parent copied for the parameter set it runs, never a set loop
    int32_t read_once;     // 1 in a join's source that runs once in each run of the statement
                           // that holds the join, itself run once: a driving source whose join
                           // starts once (its rows are read once, so none is kept) or an inner
                           // source stored once for such a join; a join it holds starts once
    // The ORDER BY or UNION sort of a SELECT: the statement's ORDER BY items
    // (SortSpec), the sort (null without one), and where each part of its
    // rows lies (with the record a row is built in).
    List *order_list;
    SortHandle *order_sort;
    OrderLayout *order_layout;
    int32_t aggregate_first;
    int32_t empty_aggregate;
    // While a worker runs, `diag` is the worker's: a call refused meanwhile
    // posts its refusal here instead, where the diagnostic calls read it
    // until the next call (null on internal statements: `diag` then).
    DiagHeader *refusal_diag;
};

struct DescHandle {
    int32_t node_type;      // 203
    MemHandle *memory;      // child of the connection's
    MemHandle *record_pool; // the record array and its values
    EnvHandle *env;
    ConnHandle *dbc;
    StmtHandle *stmt; // none for an explicit descriptor
    DiagHeader *diag;
    int32_t populated;
    int32_t implicit;
    int32_t kind;           // DescKind
    SQLSMALLINT alloc_type; // SQL_DESC_ALLOC_TYPE
    SQLULEN array_size;
    SQLULEN rowset_size; // the ODBC 2 rowset size of SQLExtendedFetch
    SQLUSMALLINT *array_status_ptr;
    SQLLEN *bind_offset_ptr;
    SQLINTEGER bind_type;
    SQLSMALLINT count; // -1: no record array yet
    SQLULEN *rows_processed_ptr;
    DescRecord *records; // count + 1 records, record 0 the bookmark
};

// A statement's four implicit descriptors, in the order they are made: the
// descriptor kind, the member holding the implicit one, the member of the
// one in use, and whether its record pool is made at once (the IRD's
// records are made when a result is described).
struct ImplicitDescriptor {
    int32_t kind;
    DescHandle *StmtHandle::*implicit;
    DescHandle *StmtHandle::*in_use;
    bool pool;
};
inline constexpr ImplicitDescriptor IMPLICIT_DESCRIPTORS[] = {
    {DESC_ARD, &StmtHandle::implicit_ard, &StmtHandle::ard, true},
    {DESC_APD, &StmtHandle::implicit_apd, &StmtHandle::apd, true},
    {DESC_IRD, &StmtHandle::implicit_ird, &StmtHandle::ird, false},
    {DESC_IPD, &StmtHandle::implicit_ipd, &StmtHandle::ipd, true},
};

static_assert(std::is_trivially_copyable_v<StmtHandle>, "statements are copied byte for byte");
static_assert(std::is_trivially_copyable_v<DescRecord>);
static_assert(std::is_trivially_copyable_v<ConnHandle>);
