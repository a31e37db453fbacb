// The statement and descriptor machines over the handle records: they read
// the statement's state, prepared flag and result-set count into the pure
// tables (state_table_stmt.cpp), post the refusal on the statement (or on
// the descriptor for descriptor calls) and apply the move. Called by the
// entry-point frame and by the statement and descriptor workers.
#include "states/states.h"
#include "states/state_tables_internal.h"
#include "states/state_post_internal.h"
#include "qvsf/handles.h"
#include "support/diag.h"
#include "support/hot_path.h"

#include <sqlext.h>

#include <cstring>
#include <initializer_list>

namespace states {
void post_statement_refusal(StmtHandle *stmt, const Refusal &refusal) {
    const bool running = stmt->state == STMT_ASYNC_RUNNING || stmt->state == STMT_ASYNC_CANCELLED;
    if (!running || !stmt->refusal_diag) {
        post_refusal(stmt->diag, refusal);
        return;
    }
    SetupErrorHeader(stmt->refusal_diag, 0); // the last refusal only
    post_refusal(stmt->refusal_diag, refusal);
}
} // namespace states

namespace {

states::StmtFacts facts_of(const StmtHandle *stmt) {
    return {stmt->state, stmt->prepared, stmt->result_sets, stmt->need_data_origin};
}

// The machine's move after a call's work, taken from the statement's last
// one when the call and the facts are the same.
states::StmtMove move_after_work(StmtHandle *stmt, const states::StmtFacts &f, int function, int a1, int a2, int a3,
                                 int a4) {
    static_assert(sizeof(StmtHandle::AppliedMove::Key) == 9 * sizeof(int32_t));
    const StmtHandle::AppliedMove::Key key{function,          a1, a2, a3, a4, f.state, f.prepared, f.result_sets,
                                           f.need_data_origin};
    StmtHandle::AppliedMove &last = stmt->applied_move;
    if (std::memcmp(&last.key, &key, sizeof key) == 0) return {last.next_state, last.prepared, last.enter_wait != 0};
    const states::StmtMove move = states::stmt_move(f, function, a1, a2, a3, a4);
    last = {key, move.next_state, move.prepared, move.enter_wait ? 1 : 0};
    return move;
}

void apply_move(StmtHandle *stmt, int function, const states::StmtMove &move) {
    if (move.enter_wait) {
        stmt->need_data_origin = function;
        stmt->need_data_state = stmt->state;
    }
    if (move.next_state != states::kStateStays) stmt->state = move.next_state;
    if (move.prepared >= 0) stmt->prepared = move.prepared;
}

// Allocation: the connection decides, then the statement starts allocated.
int stmt_allocated(int phase, StmtHandle *stmt, int type) {
    if (dbc_state_transition(phase, stmt->dbc, SQL_API_SQLALLOCHANDLE, type) == DbcVerdict::refused) return -1;
    if (phase == kStateApply) stmt->state = STMT_ALLOCATED;
    return 0;
}

// Freeing: refused while a worker runs; otherwise the implicit descriptors
// and the connection are told, and the statement is gone (STMT_FREED).
int stmt_freed(int phase, StmtHandle *stmt) {
    if (states::Refusal r = states::stmt_refusal(facts_of(stmt), SQL_API_SQLFREEHANDLE, 0)) {
        states::post_statement_refusal(stmt, r);
        return -1;
    }
    if (phase == kStateCheck) return 0;
    DescHandle *implicit[] = {stmt->implicit_ard, stmt->implicit_apd, stmt->implicit_ird, stmt->implicit_ipd};
    for (DescHandle *d : implicit)
        if (d) desc_state_transition(kStateApply, d, SQL_API_SQLFREEHANDLE, SQL_HANDLE_STMT);
    dbc_state_transition(kStateApply, stmt->dbc, SQL_API_SQLFREEHANDLE, SQL_HANDLE_STMT);
    stmt->state = STMT_FREED;
    return 0;
}

// Closing a cursor: the connection may end an auto-commit transaction
// first; its refusal ends the call.
int stmt_cursor_closed(int phase, StmtHandle *stmt) {
    states::StmtFacts f = facts_of(stmt);
    if (states::Refusal r = states::stmt_refusal(f, SQL_API_SQLCLOSECURSOR, 0)) {
        states::post_statement_refusal(stmt, r);
        return -1;
    }
    if (phase == kStateCheck) return 0;
    if (dbc_state_transition(kStateApply, stmt->dbc, SQL_API_SQLCLOSECURSOR) == DbcVerdict::refused) return -1;
    apply_move(stmt, SQL_API_SQLCLOSECURSOR, states::stmt_move(f, SQL_API_SQLCLOSECURSOR, 1, 0, 0, 0));
    return 0;
}

} // namespace

QVSF_HOT int stmt_state_transition(int phase, StmtHandle *stmt, int function, int a1, int a2, int a3, int a4) {
    if (!stmt) return -1;
    switch (function) {
    case SQL_API_SQLALLOCHANDLE: return stmt_allocated(phase, stmt, a1);
    case SQL_API_SQLFREEHANDLE: return stmt_freed(phase, stmt);
    case SQL_API_SQLCLOSECURSOR: return stmt_cursor_closed(phase, stmt);
    default: break;
    }
    const states::StmtFacts f = facts_of(stmt);
    if (phase != kStateAfterWork && !stmt_allowed_before(*stmt, function, a1)) {
        if (states::Refusal r = states::stmt_refusal(f, function, a1)) {
            states::post_statement_refusal(stmt, r);
            return -1;
        }
        stmt->allowed[stmt->allowed_next] = {function, a1, f.state, f.prepared, f.result_sets, f.need_data_origin};
        stmt->allowed_next ^= 1;
    }
    if (phase != kStateCheck) apply_move(stmt, function, move_after_work(stmt, f, function, a1, a2, a3, a4));
    return 0;
}

// Descriptor calls are decided by the owning statement's machine (an
// explicit descriptor has none and is never refused); the refusal is posted
// on the descriptor the application called with.
int desc_state_transition(int phase, DescHandle *desc, int function, int a1, int a2) {
    if (!desc) return -1;
    switch (function) {
    case SQL_API_SQLGETDESCFIELD:
    case SQL_API_SQLGETDESCREC:
    case SQL_API_SQLSETDESCFIELD:
    case SQL_API_SQLSETDESCREC: {
        StmtHandle *stmt = desc->stmt;
        if (!stmt || !desc->implicit) return 0;
        const bool reading = function == SQL_API_SQLGETDESCFIELD || function == SQL_API_SQLGETDESCREC;
        const int selector = reading ? (desc->kind == DESC_IRD) : a1;
        if (states::Refusal r = states::stmt_refusal(facts_of(stmt), function, selector)) {
            states::post_refusal(desc->diag, r);
            return -1;
        }
        return 0;
    }
    default:
        // Allocation and freeing of a descriptor change nothing that is read.
        return 0;
    }
}

StmtOutcome stmt_outcome_from_return(int function, int rc) {
    const bool failed = rc == SQL_ERROR || rc == SQL_INVALID_HANDLE;
    switch (function) {
    case SQL_API_SQLEXECDIRECT:
    case SQL_API_SQLEXECUTE: return {!failed, rc == SQL_NEED_DATA, 0, 0};
    case SQL_API_SQLPARAMDATA: return {!failed, rc == SQL_NEED_DATA, 0, 0};
    // SQLMoreResults knows whether the next result has rows; it passes that
    // itself as the third integer.
    case SQL_API_SQLMORERESULTS:
        return {rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO, rc == SQL_NO_DATA, 0, rc == SQL_NO_DATA};
    default: return {!failed, 0, 0, 0};
    }
}

bool stmt_needs_closed_cursor(const StmtHandle *stmt, int function, int selector) {
    states::StmtFacts f = facts_of(stmt);
    for (int open : {STMT_CURSOR_OPEN, STMT_FETCHED, STMT_EXTENDED_FETCHED}) {
        f.state = open;
        if (states::stmt_refusal(f, function, selector).condition != Condition::invalid_cursor_state) return false;
    }
    return true;
}
