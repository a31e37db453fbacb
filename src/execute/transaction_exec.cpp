// The executors of COMMIT, ROLLBACK, CREATE USER and DROP USER. COMMIT and
// ROLLBACK end the connection's transaction exactly as SQLEndTran does,
// through the connection machine, with what the drivers report on the way
// (a rollback that could not undo Salesforce changes warns) posted on the
// statement; the user statements go to the data access layer, routed by
// their link name.
#include "dal/dal.h"
#include "execute/post_internal.h"
#include "execute/statement_executors.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "states/states.h"
#include "support/diag.h"
#include "support/conditions.h"

namespace {

// An end the machine made answers as it did (with information when the end
// warned); a refused one failed with the machine's or a driver's record.
SQLRETURN end_transaction(StmtHandle *stmt, int completion) {
    ConnHandle *dbc = stmt->dbc;
    const SQLINTEGER before = GetDiagCount(stmt->diag);
    if (dbc->dal) dbc->dal->end_statement = stmt;
    const DbcVerdict verdict = dbc_state_transition(kStateApply, dbc, SQL_API_SQLENDTRAN, completion);
    if (dbc->dal) dbc->dal->end_statement = nullptr;
    if (verdict != DbcVerdict::refused) return verdict_return(verdict);
    if (GetDiagCount(stmt->diag) <= before)
        post_condition_on(stmt, Condition::general, "the transaction could not be ended");
    return SQL_ERROR;
}

// The user statements' one DAL call through an iterator of their own.
template <class Call> SQLRETURN through_iterator(StmtHandle *stmt, Call call) {
    DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
    if (it == nullptr) return SQL_ERROR;
    const DalCode rc = call(it);
    DALCloseIterator(it);
    return rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO ? static_cast<SQLRETURN>(rc) : SQL_ERROR;
}

} // namespace

SQLRETURN run_commit(StmtHandle *stmt) { return end_transaction(stmt, SQL_COMMIT); }
SQLRETURN run_rollback(StmtHandle *stmt) { return end_transaction(stmt, SQL_ROLLBACK); }

SQLRETURN run_createuser(StmtHandle *stmt) {
    auto *info = node_cast<CreateUserInfo>(static_cast<ParseNode *>(stmt->current));
    return through_iterator(
        stmt, [&](DalIterator *it) { return DALCreateUser(it, info->user, info->authorization, info->link); });
}

SQLRETURN run_dropuser(StmtHandle *stmt) {
    auto *info = node_cast<DropUserInfo>(static_cast<ParseNode *>(stmt->current));
    return through_iterator(stmt, [&](DalIterator *it) { return DALDropUser(it, info->user, info->link); });
}
