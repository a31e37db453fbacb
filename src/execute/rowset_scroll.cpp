// Scrolling over a static or keyset-driven rowset: every orientation is turned into the
// first row of the new rowset, computed from the current rowset (its first
// row and the rowset size it was fetched with) and, where ODBC counts from
// the end, from the number of rows once all are stored. One past either end
// leaves the cursor before the start or after the end.
#include <cstring>

#include "evaluate/rs_file.h"
#include "execute/rowset.h"
#include "qvsf/handles.h"
#include "support/diag.h"
#include "support/conditions.h"

namespace {

constexpr int64_t BEFORE_START = 0; // a start that leaves the cursor before the first row

RowResult before_start(Rowset *rs) {
    rs->place = RS_BEFORE_START;
    rs->first = rs->size = 0;
    rs->current = 0;
    rs->stmt->row_number = 0;
    rs->stmt->current_row = 0;
    return ROW_NONE;
}

// Produces every remaining row into the store; the row count is then final.
int32_t store_all(Rowset *rs) {
    rs->storing = 1;
    RowFetch rc = RowFetch::ready;
    while (!rs->exhausted && rc != RowFetch::failed) rc = rs_fetch_row(rs, rs->count + 1);
    rs->storing = 0;
    return rc == RowFetch::failed ? -1 : 0;
}

} // namespace

// Fetches the rowset whose first row is `start` (1 or more).
RowResult rs_fetch_rowset(Rowset *rs, int64_t start) {
    StmtHandle *stmt = rs->stmt;
    int64_t size = rs_array_size(stmt);
    if (SQLUSMALLINT *array = stmt->ird->array_status_ptr)
        for (int64_t i = 0; i < size; ++i) array[i] = SQL_ROW_NOROW;
    bool info = false;
    int64_t delivered = 0;
    for (stmt->rowset_row = 0; stmt->rowset_row < size; ++stmt->rowset_row) {
        const RowFetch rc = rs_fetch_row(rs, start + stmt->rowset_row);
        SQLUSMALLINT *status = rs_status_entry(stmt);
        if (rc == RowFetch::none) break;
        if (rc == RowFetch::gone) {
            if (status) *status = SQL_ROW_DELETED;
            ++delivered;
            continue;
        }
        if (rc == RowFetch::failed) {
            if (status) *status = SQL_ROW_ERROR;
            return ROW_FAILED;
        }
        if (status) *status = rc == RowFetch::ready_with_info ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
        info = info || rc == RowFetch::ready_with_info;
        ++delivered;
    }
    if (delivered == 0) {
        stmt->rowset_row = 0;
        rs->place = RS_AFTER_END;
        rs->first = rs->count + 1;
        rs->size = 0;
        stmt->row_number = 0;
        stmt->current_row = 0;
        return ROW_NONE;
    }
    stmt->rowset_row = int32_t(delivered - 1);
    rs->place = RS_ON_ROWSET;
    rs->first = start;
    rs->size = delivered;
    rs->span = size;
    stmt->row_number = SQLULEN(start);
    stmt->current_row = 1;
    if (stmt->ird->rows_processed_ptr) *stmt->ird->rows_processed_ptr = SQLULEN(delivered);
    return info ? ROW_READY_WITH_INFO : ROW_READY;
}

namespace {

RowResult fetch_rowset(Rowset *rs, int64_t start) { return rs_fetch_rowset(rs, start); }

// A start before the first row: ODBC gives the first rowset with 01S06 when
// the move went back by no more than one rowset, else before the start.
RowResult clamped(Rowset *rs, int64_t start, int64_t back) {
    if (start >= 1) return fetch_rowset(rs, start);
    if (back > rs_array_size(rs->stmt)) return before_start(rs);
    const RowResult rc = fetch_rowset(rs, 1);
    if (rc == ROW_READY || rc == ROW_READY_WITH_INFO) {
        post_condition(rs->stmt->diag, Condition::before_first_rowset, nullptr, {.level = 1});
        return ROW_READY_WITH_INFO;
    }
    return rc;
}

int32_t last_row(Rowset *rs, int64_t *n) {
    if (store_all(rs) != 0) return -1;
    *n = rs->count;
    return 0;
}

RowResult fetch_bookmark(Rowset *rs, SQLLEN offset) {
    StmtHandle *stmt = rs->stmt;
    if (stmt->use_bookmarks == SQL_UB_OFF) {
        post_condition_on(stmt, Condition::fetch_type_range, nullptr, {.level = 1});
        return ROW_FAILED;
    }
    int64_t mark = 0;
    if (stmt->extended_fetch) {
        mark = offset;
        offset = 0;
    } else if (stmt->fetch_bookmark_ptr) {
        int32_t word = 0;
        std::memcpy(&word, stmt->fetch_bookmark_ptr, sizeof word);
        mark = word;
    } else {
        post_condition_on(stmt, Condition::fetch_type_range, nullptr, {.level = 1});
        return ROW_FAILED;
    }
    if (mark < 1 || mark > rs->count) {
        post_condition_on(stmt, Condition::bookmark_value, nullptr, {.level = 1});
        return ROW_FAILED;
    }
    int64_t start = mark + int64_t(offset);
    if (start < 1) return before_start(rs);
    return fetch_rowset(rs, start);
}

} // namespace

RowResult rs_fetch_func_static(StmtHandle *stmt, int32_t orientation, SQLLEN offset) {
    Rowset *rs = stmt->rowset;
    int64_t size = rs_array_size(stmt);
    int64_t n = offset;
    int64_t last = 0;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        if (rs->place == RS_AFTER_END) return ROW_NONE;
        return fetch_rowset(rs, rs->place == RS_BEFORE_START ? 1 : rs->first + rs->span);
    case SQL_FETCH_FIRST: return fetch_rowset(rs, 1);
    case SQL_FETCH_LAST:
        if (last_row(rs, &last) != 0) return ROW_FAILED;
        return fetch_rowset(rs, last - size + 1 < 1 ? 1 : last - size + 1);
    case SQL_FETCH_PRIOR:
        if (rs->place == RS_BEFORE_START) return before_start(rs);
        if (rs->place == RS_AFTER_END) {
            if (last_row(rs, &last) != 0) return ROW_FAILED;
            return fetch_rowset(rs, last - size + 1 < 1 ? 1 : last - size + 1);
        }
        if (rs->first == 1) return before_start(rs);
        return clamped(rs, rs->first - size, size);
    case SQL_FETCH_ABSOLUTE:
        if (n == 0) return before_start(rs);
        if (n > 0) return fetch_rowset(rs, n);
        if (last_row(rs, &last) != 0) return ROW_FAILED;
        if (-n <= last) return fetch_rowset(rs, last + n + 1);
        return clamped(rs, BEFORE_START, -n);
    case SQL_FETCH_RELATIVE:
        if (rs->place == RS_BEFORE_START) return n > 0 ? fetch_rowset(rs, n) : before_start(rs);
        if (rs->place == RS_AFTER_END) {
            if (n >= 0) return ROW_NONE;
            if (last_row(rs, &last) != 0) return ROW_FAILED;
            return clamped(rs, last + n + 1, -n);
        }
        return clamped(rs, rs->first + n, -n);
    case SQL_FETCH_BOOKMARK: return fetch_bookmark(rs, offset);
    default: post_condition_on(stmt, Condition::fetch_type_range, nullptr, {.level = 1}); return ROW_FAILED;
    }
}
