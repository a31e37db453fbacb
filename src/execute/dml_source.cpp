// The source and keyset queries of the change statements: a sub-statement
// made from the statement at each execution (so it runs under the
// statement's present clock, deadline and parameter set), whose storing
// rowset holds the whole result before the first row changes, so rows the
// change adds or alters are never read back. Also the records of a change
// that failed part-way and of one whose reply was lost.
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "execute/dml.h"
#include "execute/exec.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/conditions.h"

namespace {

// Answers 0 with the first row current, SQL_NO_DATA for an empty result or -1 on failure. `*rows`
// is zeroed at the start and set only at the end, so it stays 0 on every other way out.
int32_t open_rows(StmtHandle *stmt, QueryInfo *query, int64_t *rows, bool keys) {
    *rows = 0;
    if (setup_query(stmt, query, 0, 1) != SETUP_DONE) return -1;
    StmtHandle *sub = query->exec_stmt;
    // A concurrency that allows changes makes the rowset keep each row's key.
    sub->concurrency = keys ? SQL_CONCUR_VALUES : SQL_CONCUR_READ_ONLY;
    // Runs after the concurrency is set, because the rowset takes its decision to keep keys from
    // that setting. Any answer but the two successes, SQL_NO_DATA included, ends the open with -1.
    const SQLRETURN ran = initialise_exec(sub);
    if (ran != SQL_SUCCESS && ran != SQL_SUCCESS_WITH_INFO) return -1;
    // First, last, first: the last fetch reads every row into the store.
    for (int orientation : {SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_FIRST}) {
        const SQLRETURN rc = fetch_positioned(sub, orientation, 0);
        if (rc == SQL_ERROR) return -1;
        // An empty result shows at the first of the three fetches. The third puts the cursor back
        // on row 1, which the LAST fetch had left.
        if (rc == SQL_NO_DATA) return SQL_NO_DATA;
    }
    *rows = sub->rowset ? RSRowCount(sub->rowset) : 0;
    return 0;
}

} // namespace

int32_t dml_open_source(StmtHandle *stmt, QueryInfo *query, int64_t *rows) {
    return open_rows(stmt, query, rows, false);
}

int32_t dml_open_keyset(StmtHandle *stmt, QueryInfo *query, int64_t *rows) {
    return open_rows(stmt, query, rows, true);
}

// The open already leaves row 1 current, so a caller uses that row before its first call here.
// With 3 rows, two calls answer 0 and the third SQL_NO_DATA. A fetch that succeeds with a warning
// counts as 0.
int32_t dml_next_source_row(QueryInfo *query) {
    const SQLRETURN rc = fetch_positioned(query->exec_stmt, SQL_FETCH_NEXT, 0);
    return rc == SQL_ERROR ? -1 : rc == SQL_NO_DATA ? SQL_NO_DATA : 0;
}

// Only an error gives -1. SQL_NO_DATA also becomes 0, so whether there are rows at all must be
// known from the open's answer.
int32_t dml_first_source_row(QueryInfo *query) {
    return fetch_positioned(query->exec_stmt, SQL_FETCH_FIRST, 0) == SQL_ERROR ? -1 : 0;
}

Value *dml_source_value(QueryInfo *query, int32_t column) {
    DescHandle *ird = query->exec_stmt->ird;
    if (!ird || !ird->records || column > ird->count) return nullptr;
    return __extract_deferred(&ird->records[column]);
}

// The range is tested before the record is read, so a column outside 1 to the count answers false.
bool dml_source_reads(QueryInfo *query, int32_t column) {
    DescHandle *ird = query->exec_stmt->ird;
    return ird && ird->records && column >= 1 && column <= ird->count && ird->records[column].needed;
}

// A null query, or one that has no sub-statement, is passed over, so a caller can release on every
// way out, even when the open failed early.
void dml_release_source(QueryInfo *query, StmtHandle *stmt) {
    if (query && query->exec_stmt) release_sub_statement(query, stmt);
}

// Always words the record in rows, without looking for a parameter array. The fixed text is 115
// characters and three 64-bit numbers take at most 60, so 200 bytes hold it.
SQLRETURN dml_post_rows_outcome_unknown(StmtHandle *stmt, int64_t changed, int64_t total, int64_t row) {
    stmt->outcome_unknown = 1;
    char text[200];
    std::snprintf(text, sizeof text,
                  "%" PRId64 " of %" PRId64
                  " rows were changed before the failure and stay changed; whether row %" PRId64
                  " was changed is unknown: its reply was lost",
                  changed, total, row);
    return post_condition_on(stmt, Condition::general, text);
}

SQLRETURN dml_post_outcome_unknown(StmtHandle *stmt, int64_t changed, int64_t total, int64_t row) {
    // A sub-statement, or a statement without an array of two sets or more, is reported in rows.
    if (!stmt->apd || stmt->apd->array_size <= 1 || stmt->sub_statement)
        return dml_post_rows_outcome_unknown(stmt, changed, total, row);
    stmt->outcome_unknown = 1;
    char text[240];
    // Here `changed`, `total` and `row` go unused: the count is the statement's own row_count.
    // param_set counts from 0, so 2 is reported as parameter set 3.
    std::snprintf(text, sizeof text,
                  "%" PRId64 " rows were changed before the failure and stay changed; whether the change sent for "
                  "parameter set %d was made is unknown: its reply was lost, and no later set was sent",
                  int64_t(stmt->row_count), stmt->param_set + 1);
    return post_condition_on(stmt, Condition::general, text);
}

SQLRETURN dml_post_batch_outcome_unknown(StmtHandle *stmt, int64_t changed, int64_t total, int64_t first,
                                         int64_t last) {
    // Under a parameter array the set named for a single change comes from stmt->param_set, not
    // from `first`.
    if (first == last) return dml_post_outcome_unknown(stmt, changed, total, first);
    stmt->outcome_unknown = 1;
    char text[260];
    // Both wordings print `first` and `last` as given, since they already count from 1; only the
    // array wording replaces `changed` with row_count.
    if (!stmt->apd || stmt->apd->array_size <= 1 || stmt->sub_statement)
        std::snprintf(text, sizeof text,
                      "%" PRId64 " of %" PRId64
                      " rows were changed before the failure and stay changed; whether rows %" PRId64 " to %" PRId64
                      " were changed is unknown: their reply was lost",
                      changed, total, first, last);
    else
        std::snprintf(text, sizeof text,
                      "%" PRId64 " rows were changed before the failure and stay changed; whether the changes sent "
                      "for parameter sets %" PRId64 " to %" PRId64
                      " were made is unknown: their reply was lost, and no later set was sent",
                      int64_t(stmt->row_count), first, last);
    return post_condition_on(stmt, Condition::general, text);
}

// A refused row has a known outcome, so outcome_unknown is left alone. With changed 4, total 10,
// failed 5 and more 2, the text reads "4 of 10 rows were changed and stay changed; row 5 and 2
// more were refused".
SQLRETURN dml_post_part_way(StmtHandle *stmt, int64_t changed, int64_t total, int64_t failed, int64_t more) {
    char text[200];
    if (more > 0)
        std::snprintf(text, sizeof text,
                      "%" PRId64 " of %" PRId64 " rows were changed and stay changed; row %" PRId64 " and %" PRId64
                      " more were refused",
                      changed, total, failed, more);
    else
        std::snprintf(text, sizeof text,
                      "%" PRId64 " of %" PRId64 " rows were changed and stay changed; row %" PRId64 " was refused",
                      changed, total, failed);
    return post_condition_on(stmt, Condition::general, text);
}

// Leaves outcome_unknown as it is, because the rows it speaks of were never sent.
SQLRETURN dml_post_stopped(StmtHandle *stmt, int64_t changed, int64_t total) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%" PRId64 " of %" PRId64 " rows were changed and stay changed; the others were not sent", changed,
                  total);
    return post_condition_on(stmt, Condition::general, text);
}
