// Reading results: fetching the next or a scrolled rowset (here or on a
// worker), the ODBC 2 extended fetch over its own rowset size and arrays,
// SQLGetData on the current row, positioning in the rowset (here or on a
// worker), cancelling, closing the cursor, the refused bulk operations and
// ending a connection's transaction.
#include "interface/fetching_internal.h"

#include <mutex>

#include "execute/rowset.h"
#include "interface/executing_internal.h"
#include "interface/frame.h"
#include "qvsf/handles.h"
#include "states/states.h"
#include "support/clock.h"
#include "support/conditions.h"
#include "support/hot_path.h"

namespace {

// Arguments of one asynchronous fetch. _SQLFetchScroll allocates them on the heap because its own
// frame may be gone before the worker reads them, and hands free_fetch_args along to delete them.
struct FetchArgs {
    int orientation;
    SQLLEN offset;
};

struct SetPosArgs {
    SQLSETPOSIROW row;
    int operation;
    int lock;
};

// The shared core of every fetch here, on the caller's thread or on a worker. It takes the engine
// lock itself, and std::mutex is not recursive, so a caller must not already hold it.
QVSF_HOT SQLRETURN fetch_locked(StmtHandle &s, int orientation, SQLLEN offset) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    // Set back before the callback runs, so that no row number from the previous rowset carries
    // into the new fetch.
    s.rowset_row = 0;
    return s.dbc->callbacks.fetch_positioned(&s, orientation, offset);
}

int fetch_on_worker(StmtHandle *stmt, void *argument) {
    const auto *a = static_cast<const FetchArgs *>(argument);
    return fetch_locked(*stmt, a->orientation, a->offset);
}

void free_fetch_args(void *argument) { delete static_cast<FetchArgs *>(argument); }

SQLRETURN set_pos_locked(StmtHandle &s, SQLSETPOSIROW row, int operation, int lock) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    return set_pos(&s, row, operation, lock);
}

int set_pos_on_worker(StmtHandle *stmt, void *argument) {
    const auto *a = static_cast<const SetPosArgs *>(argument);
    return set_pos_locked(*stmt, a->row, a->operation, a->lock);
}

void free_set_pos_args(void *argument) { delete static_cast<SetPosArgs *>(argument); }

// A statement of the connection inside a call that has not ended: data at
// execution or a worker still running.
bool statement_busy(ConnHandle &dbc) {
    ConnectionHeld held(&dbc);
    // The range test relies on the order of the STMT_ constants: a state inserted between these
    // two would count as busy.
    for (const StmtHandle *s = dbc.stmt_list; s; s = s->next)
        if (s->state >= STMT_NEED_DATA && s->state <= STMT_ASYNC_CANCELLED) return true;
    return false;
}

} // namespace

QVSF_HOT SQLRETURN _SQLFetchScroll(StmtHandle &s, int api, int orientation, SQLLEN offset) {
    // Must come before the work starts: a cancel request left from an earlier call would otherwise
    // still stand against this fetch.
    clear_cancel(&s);
    if (s.async_enable == SQL_ASYNC_ENABLE_ON)
        return static_cast<SQLRETURN>(
            run_async_operation(&s, api, fetch_on_worker, new FetchArgs{orientation, offset}, free_fetch_args));
    return fetch_locked(s, orientation, offset);
}

// Lends the call's row count, status array and rowset size to the descriptors for one ordinary
// fetch. It runs on the calling thread even when async_enable is on.
SQLRETURN _SQLExtendedFetch(StmtHandle &s, int orientation, SQLLEN offset, SQLULEN *row_count, SQLUSMALLINT *status) {
    DescHandle &ird = *s.ird;
    DescHandle &ard = *s.ard;
    SQLULEN *saved_processed = ird.rows_processed_ptr;
    SQLUSMALLINT *saved_status = ird.array_status_ptr;
    SQLULEN saved_size = ard.array_size;
    // With rowset_size 10 and array_size 1, the fetch runs with array_size 10, and 1 is put back
    // afterwards.
    ard.array_size = ard.rowset_size;
    ird.rows_processed_ptr = row_count;
    ird.array_status_ptr = status;
    s.extended_fetch = 1;
    clear_cancel(&s);
    SQLRETURN rc = fetch_locked(s, orientation, offset);
    // SQLFetch and SQLFetchScroll use these same fields, so the application's own settings have to
    // return before the next call.
    ard.array_size = saved_size;
    ird.rows_processed_ptr = saved_processed;
    ird.array_status_ptr = saved_status;
    s.extended_fetch = 0;
    return rc;
}

QVSF_HOT SQLRETURN _SQLGetData(StmtHandle &s, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                               SQLLEN buffer_length, SQLLEN *length) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    // Zero passes; only a negative length is refused here.
    if (buffer_length < 0) return post_condition(s.diag, Condition::buffer_length);
    if (column == 0 && s.use_bookmarks == SQL_UB_OFF) return post_condition(s.diag, Condition::descriptor_index);
    if (const Rowset *rs = s.rowset) {
        // The IRD holds only a block's last row: no SQL_GD_BLOCK.
        if (rs_array_size(&s) > 1) return post_condition(s.diag, Condition::not_implemented);
        if (rs->place != RS_ON_ROWSET) return post_condition(s.diag, Condition::invalid_cursor_state);
    }
    int interval = 0;
    if (c_type == SQL_ARD_TYPE) {
        // Records are indexed by column number itself, with slot 0 for the bookmark. With a count
        // of 3, columns 0 to 3 pass and 4 is refused.
        if (!s.ard->records || column > s.ard->count) return post_condition(s.diag, Condition::descriptor_index);
        c_type = s.ard->records[column].concise_type;
        interval = s.ard->records[column].datetime_interval_code;
    }
    // SQLGetData has a single argument for length and indicator, so the same pointer is passed
    // twice.
    return s.dbc->callbacks.extract_data(&s, column, c_type, interval, target, buffer_length, length, length, 0);
}

SQLRETURN _SQLSetPos(StmtHandle &s, SQLSETPOSIROW row, int operation, int lock) {
    clear_cancel(&s);
    if (s.async_enable == SQL_ASYNC_ENABLE_ON)
        return static_cast<SQLRETURN>(run_async_operation(&s, SQL_API_SQLSETPOS, set_pos_on_worker,
                                                          new SetPosArgs{row, operation, lock}, free_set_pos_args));
    return set_pos_locked(s, row, operation, lock);
}

// Expects s.state as the machine left it and state_before as it was before that step; SQLCancel
// captures the latter inside its frame call.
void cancel_after(StmtHandle &s, int state_before) {
    if (s.state == STMT_ASYNC_RUNNING || s.state == STMT_ASYNC_CANCELLED) {
        // No engine lock here: a worker holds it during its fetch or positioning, so waiting for
        // it would delay the request until that work had ended.
        request_cancel(&s);
        return;
    }
    // A data-at-execution sequence ended: its execution is given up.
    if (state_before >= STMT_NEED_DATA && state_before <= STMT_NEED_DATA_PUT_MORE) {
        std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
        s.dbc->callbacks.release_exec(&s);
    }
}

// Releases the execution through the same callback as a cancelled data-at-execution sequence; the
// statement's state is left to the frame.
SQLRETURN _SQLCloseCursor(StmtHandle &s) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    s.dbc->callbacks.release_exec(&s);
    return SQL_SUCCESS;
}

SQLRETURN _SQLBulkOperations(StmtHandle &s) {
    return post_condition(s.diag, Condition::general, "SQLBulkOperations not implemented");
}

SQLRETURN _SQLEndTran(ConnHandle &dbc, SQLSMALLINT completion) {
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
        post_condition(dbc.diag, Condition::invalid_option_identifier);
        return SQL_ERROR;
    }
    // Refused before the machine is asked, so a commit or rollback does not cut into a statement
    // still being executed or fed with data.
    if (statement_busy(dbc)) {
        post_condition(dbc.diag, Condition::sequence);
        return SQL_ERROR;
    }
    // The connection's state machine receives the completion code in its apply step, and its
    // verdict becomes the return code.
    return verdict_return(dbc_state_transition(kStateApply, &dbc, SQL_API_SQLENDTRAN, completion));
}
