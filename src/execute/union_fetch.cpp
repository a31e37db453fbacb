// The walk over a SELECT's UNION members: each member is set up when the one
// before it is exhausted, so the members are read once each, left to right.
// The statement's execution record stays the leftmost member (the rowset
// took over its fetch function); the member being read is the statement's
// current query. Every member's execution is released with the statement's.
#include "execute/post_internal.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/conditions.h"
#include "support/hot_path.h"

QVSF_HOT RowResult forward_only_union_fetch(StmtHandle *stmt) {
    QueryInfo *m = node_cast<QueryInfo>(stmt->current);
    Execlet *execlet = m->execlet;
    if (!execlet || !execlet->fetch) return row_answer(post_condition_on(stmt, Condition::not_implemented));
    RowResult rc = execlet->fetch(stmt, execlet);
    bool info = false;
    while (rc == ROW_NONE && m->next_member) {
        term_single_exec(execlet, m);
        const ExecRecord record = stmt->exec_record;
        m = m->next_member;
        stmt->current = m;
        m->exec_stmt = stmt;
        const SetupResult started = initialise_single_exec(stmt, m);
        if (!setup_succeeded(started)) {
            stmt->exec_record = record;
            m->execlet = nullptr;
            return ROW_FAILED;
        }
        if (started == SETUP_DONE_WITH_INFO) info = true;
        execlet = stmt->exec_record.execlet();
        m->execlet = execlet;
        m->fetch = forward_only_order_fetch;
        stmt->exec_record = record;
        rc = execlet->fetch(stmt, execlet);
    }
    return rc == ROW_READY && info ? ROW_READY_WITH_INFO : rc;
}

void release_union_members(StmtHandle *stmt, QueryInfo *first) {
    if (!first->next_member) return;
    for (QueryInfo *m = first->next_member; m; m = m->next_member) {
        if (!m->execlet) continue;
        stmt->current = m;
        release_exec_select(m, stmt);
    }
    stmt->current = first;
}
