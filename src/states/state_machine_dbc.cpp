// The connection and environment machines over the handle records. The
// connection machine also starts and ends the data-access transaction
// (DBC_WITH_STATEMENTS and DBC_IN_TRANSACTION) and keeps the statement and connection
// counts. Called by the entry-point frame, by the statement machine and by
// the handle, connect, attribute and transaction workers.
#include "states/states.h"
#include "states/state_tables_internal.h"
#include "states/state_post_internal.h"
#include "qvsf/handles.h"
#include "dal/dal.h"
#include "support/conditions.h"
#include "support/diag.h"

#include <sqlext.h>

namespace states {
void post_refusal(DiagHeader *diag, const Refusal &refusal) {
    if (!diag) return;
    post_condition(diag, refusal.condition);
}
} // namespace states

namespace {

// No driver's start can fail: a transaction here is a count of the changes
// made in it, and its start sets that count to zero. So the machine moves
// whatever a start answers.
void start_dal_transaction(ConnHandle *dbc) {
    if (dbc->dal) DALStartTransaction(dbc, dbc->dal);
}

DalCode end_dal_transaction(ConnHandle *dbc, int completion) {
    return dbc->dal ? DALEndTransaction(dbc, dbc->dal, completion) : DAL_SUCCESS;
}

// The transaction ends the machine makes by itself pass a completion type
// that no driver reads.
constexpr int kOwnCompletion = 0;
// The data-access answer as the machine's.
DbcVerdict machine_answer(DalCode dal_answer) {
    if (dal_answer == DAL_ERROR) return DbcVerdict::refused;
    return dal_answer == DAL_SUCCESS_WITH_INFO ? DbcVerdict::made_with_info : DbcVerdict::made;
}

DbcVerdict end_transaction(ConnHandle *dbc) {
    const DalCode rc = end_dal_transaction(dbc, kOwnCompletion);
    dbc->state = DBC_WITH_STATEMENTS;
    return machine_answer(rc);
}

// SQLBrowseConnect outcome: -1 error, 0 connected, 1 more needed.
void browse_moved(ConnHandle *dbc, int outcome) {
    // A disconnected connection browses as a fresh one: once connected it
    // must count as connected, or its statements and transactions are refused.
    if (dbc->state == DBC_DISCONNECTED || dbc->state == DBC_ALLOCATED) {
        if (outcome == 1)
            dbc->state = DBC_BROWSING;
        else if (outcome == 0)
            dbc->state = DBC_CONNECTED;
    } else if (dbc->state == DBC_BROWSING) {
        if (outcome == -1)
            dbc->state = DBC_ALLOCATED;
        else if (outcome == 0)
            dbc->state = DBC_CONNECTED;
    }
}

// A statement of the connection was freed.
void statement_freed(ConnHandle *dbc) {
    if (dbc->state == DBC_WITH_STATEMENTS) {
        if (dbc->stmt_count == 1) dbc->state = DBC_CONNECTED;
    } else if (dbc->state == DBC_IN_TRANSACTION && dbc->stmt_count == 1 && dbc->autocommit == SQL_AUTOCOMMIT_ON) {
        // The statement is freed whatever the end answers: SQLFreeHandle has
        // no way to report it, and an end that is no rollback warns of nothing.
        end_dal_transaction(dbc, kOwnCompletion);
        dbc->state = DBC_CONNECTED;
    }
    // Under manual commit the transaction outlives the last statement: the
    // connection stays in DBC_IN_TRANSACTION with no statements until SQLEndTran, so that
    // SQLDisconnect refuses to drop uncommitted work (25000).
    if (dbc->stmt_count > 0) dbc->stmt_count--;
}

// SQLEndTran (also the SQL COMMIT and ROLLBACK statements and switching
// auto-commit on): the data-access answer becomes the call's.
DbcVerdict transaction_ended(ConnHandle *dbc, int completion) {
    if (dbc->state < DBC_CONNECTED) return DbcVerdict::made;
    const DalCode rc = end_dal_transaction(dbc, completion);
    dbc->state = dbc->stmt_count == 0 ? DBC_CONNECTED : DBC_WITH_STATEMENTS;
    return machine_answer(rc);
}

} // namespace

void init_connection_lock(ConnHandle *dbc) {
    pthread_mutexattr_t recursive;
    pthread_mutexattr_init(&recursive);
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&dbc->handles_lock, &recursive);
    pthread_mutexattr_destroy(&recursive);
}

void term_connection_lock(ConnHandle *dbc) { pthread_mutex_destroy(&dbc->handles_lock); }

ConnectionHeld::ConnectionHeld(ConnHandle *dbc) : dbc_(dbc) {
    if (dbc_) pthread_mutex_lock(&dbc_->handles_lock);
}

ConnectionHeld::~ConnectionHeld() {
    if (dbc_) pthread_mutex_unlock(&dbc_->handles_lock);
}

DbcVerdict dbc_state_transition(int phase, ConnHandle *dbc, int function, int arg) {
    if (!dbc) return DbcVerdict::refused;
    ConnectionHeld held(dbc);
    if (function == SQL_API_SQLALLOCHANDLE && arg == SQL_HANDLE_DBC) {
        // Allocation: the environment decides and counts the connection.
        if (env_state_transition(phase, dbc->env, SQL_API_SQLALLOCHANDLE, SQL_HANDLE_DBC) < 0)
            return DbcVerdict::refused;
        if (phase == kStateApply) dbc->state = DBC_ALLOCATED;
        return DbcVerdict::made;
    }
    if (states::Refusal r = states::dbc_refusal({dbc->state}, function, arg)) {
        states::post_refusal(dbc->diag, r);
        return DbcVerdict::refused;
    }
    // Moves that happen in either phase.
    switch (function) {
    case SQL_API_SQLPREPARE: // a statement that needs a transaction was validated
        if (dbc->state == DBC_WITH_STATEMENTS) {
            start_dal_transaction(dbc);
            dbc->state = DBC_IN_TRANSACTION;
        }
        return DbcVerdict::made;
    case SQL_API_SQLCLOSECURSOR:
        // The cursor is closed whatever the end answers, as an end that is
        // no rollback warns of nothing.
        if (dbc->state == DBC_IN_TRANSACTION && dbc->autocommit == SQL_AUTOCOMMIT_ON) end_transaction(dbc);
        return DbcVerdict::made;
    case SQL_API_SQLSETCONNECTATTR:
        // Changing auto-commit inside a transaction ends it; that end is the
        // commit of switching auto-commit on, so its answer is the call's.
        if (arg == SQL_ATTR_AUTOCOMMIT && dbc->state == DBC_IN_TRANSACTION) return end_transaction(dbc);
        return DbcVerdict::made;
    default: break;
    }
    if (phase == kStateCheck) return DbcVerdict::made;
    switch (function) {
    case SQL_API_SQLDISCONNECT:
        dbc->state = DBC_DISCONNECTED;
        dbc->stmt_count = 0;
        break;
    case SQL_API_SQLDRIVERCONNECT: dbc->state = DBC_CONNECTED; break;
    case SQL_API_SQLBROWSECONNECT: browse_moved(dbc, arg); break;
    case SQL_API_SQLALLOCHANDLE:
        if (arg == SQL_HANDLE_STMT) {
            if (dbc->state == DBC_CONNECTED) dbc->state = DBC_WITH_STATEMENTS;
            dbc->stmt_count++;
        }
        break;
    case SQL_API_SQLENDTRAN: return transaction_ended(dbc, arg);
    case SQL_API_SQLFREEHANDLE:
        if (arg == SQL_HANDLE_DBC) {
            env_state_transition(kStateApply, dbc->env, SQL_API_SQLFREEHANDLE, SQL_HANDLE_DBC);
            dbc->state = DBC_FREED;
        } else if (arg == SQL_HANDLE_STMT) {
            statement_freed(dbc);
        }
        break;
    default: break;
    }
    return DbcVerdict::made;
}

void init_environment_lock(EnvHandle *env) { pthread_mutex_init(&env->state_lock, nullptr); }

void term_environment_lock(EnvHandle *env) { pthread_mutex_destroy(&env->state_lock); }

namespace {

class EnvironmentHeld {
public:
    explicit EnvironmentHeld(EnvHandle *env) : env_(env) { pthread_mutex_lock(&env_->state_lock); }
    ~EnvironmentHeld() { pthread_mutex_unlock(&env_->state_lock); }
    EnvironmentHeld(const EnvironmentHeld &) = delete;
    EnvironmentHeld &operator=(const EnvironmentHeld &) = delete;

private:
    EnvHandle *env_;
};

} // namespace

int env_state_transition(int phase, EnvHandle *env, int function, int arg) {
    if (!env) return -1;
    EnvironmentHeld held(env);
    const states::EnvFacts facts{env->state, env->conn_count, env->odbc_version >= 0};
    if (states::Refusal r = states::env_refusal(facts, function, arg)) {
        states::post_refusal(env->diag, r);
        return -1;
    }
    if (phase == kStateCheck) return 0;
    if (function == SQL_API_SQLALLOCHANDLE && arg == SQL_HANDLE_ENV) {
        env->state = ENV_ALLOCATED;
    } else if (function == SQL_API_SQLALLOCHANDLE && arg == SQL_HANDLE_DBC) {
        env->state = ENV_WITH_CONNECTIONS;
        env->conn_count++;
    } else if (function == SQL_API_SQLFREEHANDLE && arg == SQL_HANDLE_ENV) {
        env->state = ENV_FREED;
    } else if (function == SQL_API_SQLFREEHANDLE && arg == SQL_HANDLE_DBC && env->state == ENV_WITH_CONNECTIONS) {
        if (env->conn_count == 1) env->state = ENV_ALLOCATED;
        if (env->conn_count > 0) env->conn_count--;
    }
    return 0;
}
