// The executors of the statements that change rows (INSERT; UPDATE and
// DELETE are in statement_executors.h) and what
// they share: the sub-statement that runs a change's source or keyset
// query, read whole into a storing rowset before the first row is changed,
// and the records that say how many rows a failed statement had already
// changed and whether the last one's outcome is known. Internal to
// src/execute/.
#pragma once
#include <sql.h>

#include <cstdint>

struct StmtHandle;
struct QueryInfo;

// INSERT: VALUES or DEFAULT VALUES make one row, a source query one row per
// result row; each row is one DALInsert. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO,
// SQL_NO_DATA (the source query gave no row) or SQL_ERROR after a posting.
SQLRETURN run_insert(StmtHandle *stmt);
// What one set of a parameter array did with its change: it joined the
// array's batch (its answer comes when the batch is sent), or it ran and
// answers now with `rc`.
struct SetAnswer {
    bool joined_batch;
    SQLRETURN rc; // when it did not join the batch

    static SetAnswer joined() { return {true, SQL_SUCCESS}; }
    static SetAnswer ran(SQLRETURN rc) { return {false, rc}; }
};
// One set of a parameter array of INSERT: a VALUES or DEFAULT VALUES row
// joins `batch`, tagged with its set (stmt->param_set); an INSERT ... SELECT
// runs whole as run_insert.
class ChangeBatch;
SetAnswer run_insert_into(StmtHandle *stmt, ChangeBatch &batch);

// Runs `query` as a sub-statement of `stmt` (made afresh from the
// statement as it is now: its clock, deadline, time-out and parameter set),
// with a storing cursor, and reads the whole result into its rowset.
// SQL_SUCCESS with the first row current, SQL_NO_DATA with no row, SQL_ERROR
// after a posting; *rows gets the number of rows. Whatever it answers, dml_release_source gives the
// sub-statement back.
int32_t dml_open_source(StmtHandle *stmt, QueryInfo *query, int64_t *rows);
// The same for a searched UPDATE's or DELETE's keyset query, whose rowset
// also keeps each row's key for RSUpdateRecord and RSDeleteRecord.
int32_t dml_open_keyset(StmtHandle *stmt, QueryInfo *query, int64_t *rows);
// The next row of the source: SQL_SUCCESS, SQL_NO_DATA or SQL_ERROR.
int32_t dml_next_source_row(QueryInfo *query);
// Back to the source's first row, for a second pass: 0, or -1 after a posting.
int32_t dml_first_source_row(QueryInfo *query);
// The value of result column `column` (from 1) of the source's current
// row, or null after a posting.
struct Value *dml_source_value(QueryInfo *query, int32_t column);
// Whether the source reads result column `column` (from 1): a keyset query
// leaves out the columns its change neither names nor reads.
bool dml_source_reads(QueryInfo *query, int32_t column);
// Releases the sub-statement, if any; safe to call twice.
void dml_release_source(QueryInfo *query, StmtHandle *stmt);

// After the record of a failed row: HY000 "General error: %s" with
// "<changed> of <total> rows were changed and stay changed; row <failed>
// was refused" (each change is committed by the service as it is made, and
// the rows sent with the refused one may have been changed before or after
// it), "row <failed> and <more> more were refused" when `more` rows of its
// batch were refused too. Answers SQL_ERROR.
SQLRETURN dml_post_part_way(StmtHandle *stmt, int64_t changed, int64_t total, int64_t failed, int64_t more = 0);

// After the record of a cancel or time-out that stopped a change before
// some of its rows were sent: HY000 "General error: %s" with "<changed> of
// <total> rows were changed and stay changed; the others were not sent".
// Answers SQL_ERROR.
SQLRETURN dml_post_stopped(StmtHandle *stmt, int64_t changed, int64_t total);

// After the driver's record of a change whose reply was lost (its outcome
// is unknown): HY000 "General error: %s" saying how many rows are changed
// and that the last change's outcome is unknown, and the statement marked
// so that nothing more is sent (a parameter array stops). `changed` of
// `total` rows were changed before row `row` (from 1), the lost one; under
// a parameter array the count is the execution's and the set is named
// instead. Answers SQL_ERROR.
SQLRETURN dml_post_outcome_unknown(StmtHandle *stmt, int64_t changed, int64_t total, int64_t row);
// How a change of one row ended: done, done with a warning posted, no row
// to change (the cursor is on none), failed after a posting, or unknown:
// the change went out and its reply was lost (after the driver's posting).
enum class RowChange : int32_t { done, done_with_info, no_row, failed, unknown };
// The record of a batch whose reply was lost: as dml_post_outcome_unknown,
// with rows `first` to `last` (from 1; under a parameter array, sets) of
// unknown outcome; one row reads as dml_post_outcome_unknown's record.
SQLRETURN dml_post_batch_outcome_unknown(StmtHandle *stmt, int64_t changed, int64_t total, int64_t first, int64_t last);
// The same record for rows changed one by one outside a parameter array
// (SQLSetPos over a rowset); marks and answers as above.
SQLRETURN dml_post_rows_outcome_unknown(StmtHandle *stmt, int64_t changed, int64_t total, int64_t row);

// The value of a SET item's scalar sub-query, made in the context's memory:
// NULL when it yields no row; null after a posting (HY000 "Update sub query
// generated vector result" for two rows or more).
struct InsertValue;
struct EvalContext;
struct Value *evaluate_sub_set_expr(InsertValue *item, EvalContext *ctx, StmtHandle *stmt);
