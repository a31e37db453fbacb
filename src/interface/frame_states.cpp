// Behind the frame's state-machine call sites until the state machines are
// wired in: the check allows every call, and the apply step keeps only the
// bookkeeping of allocation and free that the machines own (handle states,
// connection and statement counts), so handles start in their documented
// states. The state machines replace this file.
#include "interface/frame_states.h"

#include "interface/frame.h"

int frame_state_check(SQLSMALLINT, void *, int, const CallArgs &) { return 0; }

SQLRETURN frame_state_apply(SQLSMALLINT handle_type, void *handle, int api, const CallArgs &,
                            SQLRETURN rc) {
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    if (api == SQL_API_SQLALLOCHANDLE) {
        switch (handle_type) {
        case SQL_HANDLE_ENV: static_cast<EnvHandle *>(handle)->state = 1; break;
        case SQL_HANDLE_DBC: {
            auto *dbc = static_cast<ConnHandle *>(handle);
            dbc->state = DBC_ALLOCATED;
            dbc->env->conn_count++;
            dbc->env->state = 2;
            break;
        }
        case SQL_HANDLE_STMT: {
            auto *stmt = static_cast<StmtHandle *>(handle);
            stmt->state = STMT_ALLOCATED;
            stmt->dbc->stmt_count++;
            if (stmt->dbc->state == DBC_CONNECTED) stmt->dbc->state = DBC_WITH_STATEMENTS;
            break;
        }
        default: break;
        }
    } else if (api == SQL_API_SQLFREEHANDLE) {
        switch (handle_type) {
        case SQL_HANDLE_ENV: static_cast<EnvHandle *>(handle)->state = 0; break;
        case SQL_HANDLE_DBC: {
            auto *dbc = static_cast<ConnHandle *>(handle);
            if (--dbc->env->conn_count <= 0) {
                dbc->env->conn_count = 0;
                dbc->env->state = 1;
            }
            break;
        }
        case SQL_HANDLE_STMT: {
            auto *stmt = static_cast<StmtHandle *>(handle);
            if (--stmt->dbc->stmt_count <= 0) {
                stmt->dbc->stmt_count = 0;
                if (stmt->dbc->state == DBC_WITH_STATEMENTS) stmt->dbc->state = DBC_CONNECTED;
            }
            break;
        }
        default: break;
        }
    }
    return rc;
}

SQLRETURN frame_async_poll(StmtHandle &stmt, int, const CallArgs &) {
    // No call runs on a worker yet, so nothing is ever polled.
    SetReturnCode(stmt.diag, SQL_ERROR);
    PostError(stmt.diag, 2, 0, 0, 0, 0, "ISO 9075", "HY010", "Function sequence error");
    return SQL_ERROR;
}
