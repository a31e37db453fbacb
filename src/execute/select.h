// The SELECT executor: a validated query becomes an Execlet (its plans, the
// table scans of each plan and their restrictions), the scans hand their
// restrictions to the data access layer and read rows, and the row producer
// runs the nested loop, checks the WHERE on every row and prepares the
// result columns. The dispatch calls run_select; sub-queries and derived
// tables run as sub-statements made by setup_query. Row sources only
// prepare the IRD's values: the rowset fetchers own rowset_row, the row
// status array, rows processed and the copy into bound columns.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "qvsf/driver.h"
#include "qvsf/engine_answers.h"
#include "qvsf/nodes.h"

struct StmtHandle;
struct QueryInfo;
struct Execlet;
struct ExecPlan;
struct TableScan;
struct RestrictionVector;

// What a step of the SELECT set-up answers, in the numbers of SQLRETURN
// that the execution hands on: done, done with a warning posted, or failed
// after a posting.
enum SetupResult : int32_t {
    SETUP_DONE = 0,
    SETUP_DONE_WITH_INFO = 1,
    SETUP_FAILED = -1,
};

// A posting's SQLRETURN as a set-up step's answer (the same number).
inline SetupResult setup_answer(SQLRETURN rc) {
    return rc == SQL_SUCCESS ? SETUP_DONE : rc == SQL_SUCCESS_WITH_INFO ? SETUP_DONE_WITH_INFO : SETUP_FAILED;
}
inline bool setup_succeeded(SetupResult rc) { return rc == SETUP_DONE || rc == SETUP_DONE_WITH_INFO; }

// The dispatch's SELECT executor: set-up, then the cursor's rowset (the
// cursor type decides forward-only or static).
SQLRETURN run_select(StmtHandle *stmt);

// Set-up.
SetupResult initialise_select_exec(StmtHandle *stmt);
SetupResult initialise_single_exec(StmtHandle *stmt, QueryInfo *q);
SetupResult restart_single_exec(StmtHandle *stmt, QueryInfo *q, Execlet *execlet);
SetupResult init_execlet(Execlet *execlet, int32_t plan, StmtHandle *stmt);
SetupResult restart_execlet(Execlet *execlet, int32_t plan, StmtHandle *stmt);
// The query's run for the next set of a parameter array, its values in the
// IPD: what the first set-up ran with the earlier set's values runs again
// (derived tables, joined entries, sub-queries, rows kept for the statement)
// before plan 0 starts.
SetupResult restart_for_parameter_set(Execlet *execlet, StmtHandle *stmt);
SetupResult init_optimisation(Execlet *execlet, ExecPlan *plan, QueryInfo *q, StmtHandle *stmt);
// Ending what a set-up made. A set-up that fails gives back all it made
// itself. term_execlet closes the iterators of one plan (the row producer
// moving on to the next); term_single_exec ends a query's run (a UNION
// member's, the next member then set up): its current plan's iterators and
// its sorted rows; release_exec_select gives back all the query's Execlet
// holds (every plan's iterators, the sub-statements of its joined entries
// and sub-queries, its memory) and is what the statement's release calls,
// safe without one.
void term_execlet(Execlet *execlet, int32_t plan, StmtHandle *stmt);
void term_single_exec(Execlet *execlet, QueryInfo *q);
void release_exec_select(QueryInfo *q, StmtHandle *stmt);
SetupResult populate_rows(Execlet *execlet, QueryInfo *q, int32_t from_position, StmtHandle *stmt);
// A sub-statement for q (its own execution memory, ARD and IRD); runs it
// when `execute` is set, with a static cursor when `static_cursor` is set.
SetupResult setup_query(StmtHandle *stmt, QueryInfo *q, int32_t execute, int32_t static_cursor);

// Table scans answer the data access layer's codes: start_table
// DAL_SUCCESS, DAL_SUCCESS_WITH_INFO, DAL_ERROR (posted) or DAL_NOT_FOUND
// (table not found); fetch_table_row DAL_SUCCESS, DAL_SUCCESS_WITH_INFO,
// DAL_NO_DATA (no further row) or DAL_ERROR.
DalCode start_table(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet);
DalCode fetch_table_row(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, ExecPlan *plan, Execlet *execlet);
// Rewinds the long values of the tables at nesting positions below `levels`
// of the plan (the tables whose row stays current).
void restart_long_values(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, int32_t levels);
// Whether restriction r (checked every r-th row since its last failure) is
// due for a re-check: every row up to 10, then every 10th, 100th, 1000th.
bool recheck_due(int32_t count);

// Row production: a row producer answers a RowResult (qvsf/nodes.h);
// forward_only_fetch is the Execlet's fetch function.
RowResult get_next_prolog(StmtHandle *stmt, Execlet *execlet);
RowResult forward_only_fetch(StmtHandle *stmt, Execlet *execlet);
RowResult get_next_group(StmtHandle *stmt, Execlet *execlet);
SetupResult init_sort(Execlet *execlet, StmtHandle *stmt);

// ORDER BY and UNION. init_order sets up the sort a SELECT needs (ORDER BY,
// or a UNION without ALL) and fills it from every member, or does nothing
// when the rows stream. forward_only_order_fetch is the leftmost member's
// fetch function (from the sort, else the members in turn);
// forward_only_union_fetch reads the members left to right. Both answer a
// RowResult (ROW_NONE when no row is left).
SetupResult init_order(QueryInfo *q, StmtHandle *stmt);
SetupResult init_order_by(QueryInfo *q, StmtHandle *stmt);
SetupResult init_remove_dup(QueryInfo *q, StmtHandle *stmt);
RowResult forward_only_union_fetch(StmtHandle *stmt);
RowResult forward_only_order_fetch(StmtHandle *stmt, int32_t orientation, SQLLEN offset);
// Ends the statement's ORDER BY or UNION sort and what its fetches hold.
void release_order(StmtHandle *stmt);
// Releases the execution of every member after `first` of a UNION; the
// statement's current query is `first` afterwards.
void release_union_members(StmtHandle *stmt, QueryInfo *first);
// What a WHERE or HAVING check made of the current row: the condition is
// TRUE, it is FALSE or UNKNOWN, or its evaluation failed after a posting.
enum class ConditionCheck { met, not_met, failed };
ConditionCheck check_where(ExecPlan *plan, StmtHandle *stmt, Execlet *execlet);
ConditionCheck check_having(StmtHandle *stmt, Execlet *execlet);
// Folds the current row into the set functions of `expression`: folded, or
// failed after a posting.
enum class FoldResult { folded, failed };
FoldResult run_set(void *expression, StmtHandle *stmt, Execlet *execlet);
// The EngineCallbacks slot: runs a correlated query again when one of its
// outer references changed since its last run: *changed says whether it
// ran. Done, or failed after a posting.
StepResult refresh_correlated_querie(QueryInfo *q, bool *changed);
int32_t refresh_correlated_queries(QueryInfo *q);
