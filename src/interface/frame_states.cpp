// The entry-point frame's state-machine call sites: the check before the
// work, the apply step with the call's outcome, and the poll of a running
// worker. They read the call's arguments that the machines need (handle
// type, field, attribute, option) and hand them to the four machines of
// src/states. Attribute calls check and apply in one step before the work.
#include "interface/frame_states.h"

#include "interface/executing_internal.h"
#include "interface/frame.h"
#include "states/states.h"
#include "support/api_index.h"
#include "support/hot_path.h"

namespace {

const StmtMoveCall *stmt_move_call(int api) {
    const int row = kStmtMoveCallIndex[api];
    return row < 0 ? nullptr : &kStmtMoveCalls[row];
}

bool failed(SQLRETURN rc) { return rc == SQL_ERROR || rc == SQL_INVALID_HANDLE; }

SQLRETURN refused_or(int answer, SQLRETURN rc) { return answer < 0 ? SQL_ERROR : rc; }
SQLRETURN refused_or(DbcVerdict verdict, SQLRETURN rc) { return verdict == DbcVerdict::refused ? SQL_ERROR : rc; }

SQLRETURN apply_env(EnvHandle *env, int api, SQLRETURN rc) {
    if (failed(rc)) return rc;
    if (api == SQL_API_SQLALLOCHANDLE || api == SQL_API_SQLFREEHANDLE)
        return refused_or(env_state_transition(kStateApply, env, api, SQL_HANDLE_ENV), rc);
    return rc;
}

// SQLBrowseConnect's outcome as the machine counts it.
int browse_outcome(SQLRETURN rc) {
    if (failed(rc)) return -1;
    return rc == SQL_NEED_DATA ? 1 : 0;
}

SQLRETURN apply_dbc(ConnHandle *dbc, int api, SQLRETURN rc) {
    switch (api) {
    case SQL_API_SQLBROWSECONNECT: dbc_state_transition(kStateApply, dbc, api, browse_outcome(rc)); return rc;
    case SQL_API_SQLSETCONNECTATTR:
        // A commit that ended the transaction before the work may have
        // answered with information.
        if (rc == SQL_SUCCESS && dbc->diag->return_code == SQL_SUCCESS_WITH_INFO) return SQL_SUCCESS_WITH_INFO;
        return rc;
    case SQL_API_SQLALLOCHANDLE:
    case SQL_API_SQLFREEHANDLE:
    case SQL_API_SQLDISCONNECT:
    case SQL_API_SQLDRIVERCONNECT:
        // A cancelled prompt (SQL_NO_DATA) connected nothing.
        if (failed(rc) || rc == SQL_NO_DATA) return rc;
        return refused_or(dbc_state_transition(kStateApply, dbc, api, SQL_HANDLE_DBC), rc);
    default: return rc;
    }
}

SQLRETURN apply_stmt(StmtHandle *stmt, int api, const CallArgs &args, SQLRETURN rc) {
    if (rc == SQL_STILL_EXECUTING) return rc;
    if (api == SQL_API_SQLALLOCHANDLE || api == SQL_API_SQLFREEHANDLE) {
        if (failed(rc)) return rc;
        return refused_or(stmt_state_transition(kStateApply, stmt, api, SQL_HANDLE_STMT), rc);
    }
    const StmtMoveCall *call = stmt_move_call(api);
    if (!call || (failed(rc) && !call->failure_moves)) return rc;
    StmtOutcome o = stmt_outcome_from_return(api, rc);
    if (api == SQL_API_SQLFREESTMT) o.a1 = machine_arg(api, args);
    // The next result of SQLMoreResults has rows when its columns were
    // described.
    if (api == SQL_API_SQLMORERESULTS) o.a3 = stmt->ird && stmt->ird->count > 0;
    return refused_or(stmt_state_transition(kStateAfterWork, stmt, api, o.a1, o.a2, o.a3, o.a4), rc);
}

} // namespace

QVSF_HOT int frame_state_check(SQLSMALLINT handle_type, void *handle, int api, const CallArgs &args) {
    const int arg = machine_arg(api, args);
    const int phase = applied_before_work(api) ? kStateApply : kStateCheck;
    int answer = 0;
    switch (handle_type) {
    case SQL_HANDLE_ENV: answer = env_state_transition(phase, static_cast<EnvHandle *>(handle), api, arg); break;
    case SQL_HANDLE_DBC:
        if (dbc_state_transition(phase, static_cast<ConnHandle *>(handle), api, arg) == DbcVerdict::refused)
            answer = -1;
        break;
    case SQL_HANDLE_STMT: answer = stmt_state_transition(phase, static_cast<StmtHandle *>(handle), api, arg); break;
    case SQL_HANDLE_DESC:
        answer = desc_state_transition(kStateCheck, static_cast<DescHandle *>(handle), api, arg);
        break;
    default: break;
    }
    return answer < 0 ? -1 : 0;
}

QVSF_HOT SQLRETURN frame_state_apply(SQLSMALLINT handle_type, void *handle, int api, const CallArgs &args,
                                     SQLRETURN rc) {
    switch (handle_type) {
    case SQL_HANDLE_ENV: return apply_env(static_cast<EnvHandle *>(handle), api, rc);
    case SQL_HANDLE_DBC: return apply_dbc(static_cast<ConnHandle *>(handle), api, rc);
    case SQL_HANDLE_STMT: return apply_stmt(static_cast<StmtHandle *>(handle), api, args, rc);
    default: return rc;
    }
}

SQLRETURN frame_async_poll(StmtHandle &stmt, int api, const CallArgs &args) {
    // A different function while the worker runs is refused and touches
    // nothing of the running call.
    if (api != stmt.async_function) return static_cast<SQLRETURN>(async_status_code(&stmt, api));
    const int rc = async_status_code(&stmt, api);
    if (rc == SQL_STILL_EXECUTING) return SQL_STILL_EXECUTING;
    // The worker's result, with the state restored: the function's own
    // completion, then its move as for a call that ran in the application's
    // thread.
    const SQLRETURN result = exec_async_completed(stmt, api, static_cast<SQLRETURN>(rc));
    return frame_state_apply(SQL_HANDLE_STMT, &stmt, api, args, result);
}
