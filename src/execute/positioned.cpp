// SQLSetPos over a cursor's current rowset: its argument checks, SQL_POSITION
// (makes a row the current row without touching the application's buffers)
// and SQL_REFRESH (reads one row, or the whole rowset, again into them).
// Rows are counted from the rowset's real first row, and neither moves the
// rowset. The row changes are in positioned_rows.cpp. RSLockAll and
// RSUnlockAll pass row locks over a whole keyset cursor to the drivers.
#include "execute/rowset.h"
#include "qvsf/handles.h"
#include "support/conditions.h"

namespace {

bool changes_rows(int32_t operation) {
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
}

// Row n (1-based) of the current rowset read again into its element.
RowResult refresh_row(Rowset *rs, int64_t n) {
    StmtHandle *stmt = rs->stmt;
    stmt->rowset_row = int32_t(n - 1);
    const RowFetch rc = rs_fetch_row(rs, rs->first + n - 1);
    SQLUSMALLINT *status = rs_status_entry(stmt);
    if (rc == RowFetch::gone) {
        if (status) *status = SQL_ROW_DELETED;
        return ROW_READY;
    }
    if (rc == RowFetch::none) {
        post_condition_on(stmt, Condition::cursor_position, nullptr, {.level = 1});
        return ROW_FAILED;
    }
    if (rc == RowFetch::failed) {
        if (status) *status = SQL_ROW_ERROR;
        return ROW_FAILED;
    }
    const bool info = rc == RowFetch::ready_with_info;
    if (status && *status != SQL_ROW_DELETED) *status = info ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
    return info ? ROW_READY_WITH_INFO : ROW_READY;
}

// Runs `fetch` with the rowset's key re-reads asking for `lock`; answers
// what `fetch` answers.
template <typename F> RowResult with_lock(Rowset *rs, int32_t lock, F &&fetch) {
    rs->lock = lock;
    const RowResult rc = fetch();
    rs->lock = 0;
    return rc;
}

// Calls the statement's fetcher with the status array hidden.
RowResult quiet_fetch(Rowset *rs, int32_t orientation) {
    StmtHandle *stmt = rs->stmt;
    QueryInfo *query = stmt->exec_record.query();
    return query->fetch(stmt, orientation, 0);
}

template <typename F> RowResult hiding_statuses(Rowset *rs, F &&body) {
    DescHandle *ird = rs->stmt->ird;
    SQLUSMALLINT *statuses = ird->array_status_ptr;
    ird->array_status_ptr = nullptr;
    const RowResult rc = body();
    ird->array_status_ptr = statuses;
    return rc;
}

bool locking(const Rowset *rs) {
    return rs && rs->kind == RS_KEYSET && rs->stmt->concurrency == SQL_CONCUR_LOCK && rs->stmt->exec_record.query();
}

} // namespace

SQLRETURN set_pos(StmtHandle *stmt, SQLSETPOSIROW n, int32_t operation, int32_t lock) {
    if (stmt->cursor_type == SQL_CURSOR_FORWARD_ONLY)
        return post_condition_on(stmt, Condition::cursor_position, nullptr, {.level = 1});
    if (lock < SQL_LOCK_NO_CHANGE || lock > SQL_LOCK_UNLOCK ||
        (lock != SQL_LOCK_NO_CHANGE && stmt->cursor_type == SQL_CURSOR_STATIC))
        return post_condition_on(stmt, Condition::option_type_range, nullptr, {.level = 1});
    Rowset *rs = stmt->rowset;
    if (!rs || rs->kind == RS_FORWARD)
        return post_condition_on(stmt, Condition::cursor_position, nullptr, {.level = 1});
    if (operation < SQL_POSITION || operation > SQL_ADD)
        return post_condition_on(stmt, Condition::option_type_range, nullptr, {.level = 1});
    if (changes_rows(operation) && stmt->concurrency == SQL_CONCUR_READ_ONLY)
        return post_condition_on(stmt, Condition::option_type_range, nullptr, {.level = 1});
    // SQL_ADD takes its rows from the bound buffers, wherever the cursor is.
    if (operation == SQL_ADD) return rs_change_rows(rs, 0, operation);
    // Before the first row or after the end there is no row to act on.
    if (rs->place != RS_ON_ROWSET) {
        post_condition_on(stmt, Condition::invalid_cursor_state, nullptr, {.level = 1});
        return SQL_ERROR;
    }
    const int64_t size = rs_array_size(stmt);
    const int64_t row = int64_t(n);
    if (operation == SQL_POSITION && row < 1)
        return post_condition_on(stmt, Condition::option_type_range, nullptr, {.level = 1});
    // A row the current rowset does not hold.
    if (row > size || row > rs->size) return post_condition_on(stmt, Condition::cursor_position, nullptr, {.level = 1});
    if (row > 0) stmt->current_row = row;
    if (changes_rows(operation)) return rs_change_rows(rs, row, operation);
    if (operation == SQL_POSITION) {
        const RowResult rc = with_lock(rs, lock, [&] {
            stmt->positioning = 1;
            const RowResult r = rs_position_row(rs, rs->first + row - 1);
            stmt->positioning = 0;
            return r;
        });
        if (rc == ROW_NONE) return post_condition_on(stmt, Condition::cursor_position, nullptr, {.level = 1});
        if (rc != ROW_FAILED) stmt->rowset_row = int32_t(row - 1);
        return rc;
    }
    if (row == 0) return with_lock(rs, lock, [&] { return rs_fetch_rowset(rs, rs->first); });
    return with_lock(rs, lock, [&] { return refresh_row(rs, row); });
}

RowResult RSLockAll(Rowset *rs) {
    if (!locking(rs)) return ROW_READY;
    StmtHandle *stmt = rs->stmt;
    const RowResult rc = hiding_statuses(rs, [&] {
        quiet_fetch(rs, SQL_FETCH_LAST);
        quiet_fetch(rs, SQL_FETCH_FIRST);
        return with_lock(rs, SQL_LOCK_EXCLUSIVE, [&] { return quiet_fetch(rs, SQL_FETCH_LAST); });
    });
    // The cursor stands before its first row again.
    rs->place = RS_BEFORE_START;
    rs->first = rs->size = 0;
    stmt->row_number = 0;
    stmt->rowset_row = 0;
    stmt->current_row = 0;
    if (stmt->ird->rows_processed_ptr) *stmt->ird->rows_processed_ptr = 0;
    return rc;
}

RowResult RSUnlockAll(Rowset *rs) {
    if (!locking(rs)) return ROW_READY;
    return hiding_statuses(rs, [&] {
        quiet_fetch(rs, SQL_FETCH_FIRST);
        return with_lock(rs, SQL_LOCK_UNLOCK, [&] { return quiet_fetch(rs, SQL_FETCH_LAST); });
    });
}
