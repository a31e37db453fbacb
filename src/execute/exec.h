// The executor's front door: making a validated statement of a text current
// and describing it (load), running it (initialise_exec: clock, parameters,
// parameter arrays, dispatch by statement kind, end of the transaction),
// fetching through its execution record and releasing its state; the
// parameter copy and the data-at-execution steps; the result and parameter
// descriptors. The call layer calls these directly and through each
// connection's EngineCallbacks; sub-statements use the *_sub_* entries.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

struct StmtHandle;
struct DescRecord;
struct List;
struct QueryInfo;

// Loading. SQL_SUCCESS or SQL_SUCCESS_WITH_INFO after the statement became
// current with its descriptors built; SQL_ERROR after a posting.
// load_next_exec answers SQL_NO_DATA past the last one.
SQLRETURN load_first_exec(StmtHandle *stmt);
SQLRETURN load_next_exec(StmtHandle *stmt);
// A sub-statement's own statement node: copies result_sets into
// current_result_set and describes its result.
int load_first_sub_exec(StmtHandle *stmt, void *statement_node);

// Runs the current statement: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO,
// SQL_NO_DATA (a searched change matched no row) or SQL_ERROR after a
// posting.
SQLRETURN initialise_exec(StmtHandle *stmt);
// Fetches through the execution record: SQL_SUCCESS or
// SQL_SUCCESS_WITH_INFO a row is current, SQL_NO_DATA no more rows,
// SQL_ERROR after a posting (24000 without a cursor).
SQLRETURN fetch_positioned(StmtHandle *stmt, int orientation, SQLLEN offset);
// Frees what the last execution held (parameter values, cursor, sort);
// safe when there is none. The private form is a sub-statement's: it keeps
// the parameter values and the catalog record.
void release_exec(StmtHandle *stmt);
void release_exec_private(StmtHandle *stmt);

// Parameters. copy_apd_to_ipd converts the bound buffers of the parameter
// set stmt->param_set into the IPD's values: SQL_SUCCESS, or SQL_ERROR
// after a posting.
SQLRETURN copy_apd_to_ipd(StmtHandle *stmt);
// The first parameter that still needs data at execution in *apd_record
// (null when none): SQL_SUCCESS, or SQL_ERROR after a posting ("Parameter
// not bound" among them).
SQLRETURN check_for_data_at_exec(StmtHandle *stmt, DescRecord **apd_record);
// Makes the data-at-execution parameter whose token (bound data pointer) is
// `token` the one SQLPutData feeds. SQL_SUCCESS, or SQL_ERROR after a
// posting.
SQLRETURN generate_target_value(StmtHandle *stmt, SQLPOINTER token);
// Converts one SQLPutData piece into the fed parameter's value. SQL_SUCCESS,
// or SQL_ERROR after a posting.
SQLRETURN put_data(StmtHandle *stmt, SQLPOINTER data, SQLLEN length);
// Ends the pieces of the fed parameter (SQLParamData after SQLPutData): what
// a wide piece left unfinished is settled. SQL_SUCCESS, or SQL_ERROR after a
// posting.
SQLRETURN finish_put_data(StmtHandle *stmt);
// True when an indicator word asks for data at execution.
inline bool asks_data_at_exec(SQLLEN indicator) {
    return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// Descriptors from results: the IRD of a validated SELECT, the IPD of a
// statement's parameter markers. 0, or -1 after a posting.
int populate_ird(StmtHandle *stmt, QueryInfo *query);
int populate_ipd(StmtHandle *stmt, void *statement_node);
// Drops the IRD's records (count 0).
void release_ird(StmtHandle *stmt);

// Statement kinds beyond the ones this executor knows, added by a build
// that has them (the test build's recording statement). `run` executes one
// parameter set; `parameters` lists the node's Parameter markers.
struct StatementKind {
    int32_t node_type;
    SQLRETURN (*run)(StmtHandle *stmt);
    List *(*parameters)(void *node);
    bool needs_transaction; // runs inside a transaction (a change)
    bool ends_transaction;  // always ends it (DDL)
    bool runs_arrays;       // runs every set of a parameter array itself
    // One set of a parameter array whose change may join the array's batch
    // (execute/dml.h); null: every set runs `run`.
    struct SetAnswer (*run_into)(StmtHandle *stmt, class ChangeBatch &batch) = nullptr;
};
void add_statement_kind(const StatementKind &kind);
// The Parameter markers of a validated statement of any kind, or null.
List *statement_parameters(void *node);
