// The SELECT as a statement: the dispatch's executor (set-up, then the
// cursor's rowset of the kind the cursor type asks for), the sub-statements
// that run sub-queries and derived tables, and the executor's postings.
#include <cstring>

#include "execute/exec.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

// A sub-statement's own descriptor: a copy of the statement's, living in
// the sub-statement's execution memory, with no records and one row.
DescHandle *sub_descriptor(const DescHandle *from, StmtHandle *owner) {
    auto *d = static_cast<DescHandle *>(qv_mem_calloc(owner->exec_memory, sizeof(DescHandle)));
    if (!d) return nullptr;
    *d = *from;
    d->memory = owner->exec_memory;
    d->record_pool = nullptr;
    d->records = nullptr;
    d->count = 0;
    d->populated = 0;
    d->array_status_ptr = nullptr;
    d->rows_processed_ptr = nullptr;
    d->array_size = 1;
    d->rowset_size = 1;
    d->bind_offset_ptr = nullptr;
    d->bind_type = SQL_BIND_BY_COLUMN;
    d->stmt = owner;
    return d;
}

bool listed(List *list) { return list && ListFirst(list); }

// Whether each result row is one row of the query's tables: no grouping,
// set function, DISTINCT or UNION, whose rows no key names.
bool rows_of_tables(const QueryInfo *q) {
    return q && q->keyset && q->group_count == 0 && !q->distinct && !q->next_member && !listed(q->select_aggregates);
}

// A cursor whose rows can be changed by key keeps each row's keys: an
// updatable concurrency or FOR UPDATE, over a query whose rows are rows of
// its tables, each table with a key.
bool keeps_keys(const StmtHandle *stmt, const QueryInfo *q) {
    return rows_of_tables(q) && (q->for_update || stmt->concurrency != SQL_CONCUR_READ_ONLY);
}

// Whether the cursor can be keyset-driven: each result row is one row of one
// plain table whose keys are known (no join or derived table either), so
// that a row can be read again by its keys alone. A sorted result carries
// its rows' keys.
bool keyset_possible(const QueryInfo *q) {
    if (!rows_of_tables(q) || q->table_count != 1) return false;
    const TableRefInfo *t = q->tables[0];
    return t && t->columns && t->key_columns && t->table.key_count > 0;
}

} // namespace

SQLRETURN run_select(StmtHandle *stmt) {
    // A keyset-driven cursor runs as one where the query allows it, else as
    // a static one; a dynamic one likewise. SQL_ATTR_CURSOR_TYPE then
    // answers what runs, and a change says so.
    bool changed = false;
    if (stmt->cursor_type == SQL_CURSOR_KEYSET_DRIVEN || stmt->cursor_type == SQL_CURSOR_DYNAMIC) {
        const SQLULEN runs =
            keyset_possible(node_as<QueryInfo>(stmt->current)) ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_STATIC;
        changed = runs != stmt->cursor_type;
        stmt->cursor_type = runs;
    }
    auto *q = node_cast<QueryInfo>(stmt->current);
    // The statement's own cursor keeps its rows' keys, and its sort the
    // keys LONG values are read again by, even where its select list names
    // none of them: every row then brings them.
    if (!stmt->sub_statement) {
        if (stmt->cursor_type == SQL_CURSOR_KEYSET_DRIVEN || keeps_keys(stmt, q)) rs_read_keys(q);
        long_keys_read(stmt, q);
    }
    const SetupResult rc = initialise_select_exec(stmt);
    if (!setup_succeeded(rc)) return SQL_ERROR;
    const int32_t kind = stmt->cursor_type == SQL_CURSOR_FORWARD_ONLY    ? RS_FORWARD
                         : stmt->cursor_type == SQL_CURSOR_KEYSET_DRIVEN ? RS_KEYSET
                                                                         : RS_STATIC;
    const bool keys = kind == RS_KEYSET || keeps_keys(stmt, q);
    if (!RSCreate(stmt, stmt->exec_memory, kind, stmt->ird, keys ? 1 : 0)) {
        // The sort of an ORDER BY or UNION and the other members were set
        // up too.
        release_order(stmt);
        release_union_members(stmt, q);
        release_exec_select(q, stmt);
        return SQL_ERROR;
    }
    // A keyset cursor under SQL_CONCUR_LOCK locks its rows before the first
    // fetch; a refusal leaves the execution for release_exec, as any failed
    // run does.
    if (!stmt->sub_statement && RSLockAll(stmt->rowset) == ROW_FAILED) return SQL_ERROR;
    if (!stmt->sub_statement && stmt->apd && stmt->apd->array_size > 1 && stmt->ipd && stmt->ipd->array_status_ptr)
        stmt->ipd->array_status_ptr[stmt->param_set] =
            rc == SETUP_DONE_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS;
    if (changed) {
        post_condition(stmt->diag, Condition::option_changed);
        return SQL_SUCCESS_WITH_INFO;
    }
    return rc == SETUP_DONE_WITH_INFO ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SetupResult setup_query(StmtHandle *stmt, QueryInfo *q, int32_t execute, int32_t static_cursor) {
    auto *sub = static_cast<StmtHandle *>(qv_mem_calloc(stmt->exec_memory, sizeof(StmtHandle)));
    if (!sub) return setup_answer(post_condition_on(stmt, Condition::memory));
    std::memcpy(sub, stmt, sizeof(StmtHandle));
    sub->exec_memory = qv_mem_alloc_handle(stmt->exec_memory);
    if (!sub->exec_memory) return setup_answer(post_condition_on(stmt, Condition::memory));
    sub->scrollable = SQL_SCROLLABLE;
    sub->sub_statement = 1;
    sub->parent = stmt;
    sub->read_once = 0;
    sub->join_source = 0;
    sub->current = q;
    sub->order_list = nullptr;
    sub->order_sort = nullptr;
    sub->order_layout = nullptr;
    sub->rowset = nullptr;
    sub->exec_record = nullptr;
    sub->next = nullptr;
    sub->cursor_type = static_cursor ? SUB_STATEMENT_CURSOR : SQL_CURSOR_FORWARD_ONLY;
    // Only the statement's own result is limited by SQL_ATTR_MAX_ROWS; a
    // sub-query or derived table is limited by its own TOP.
    sub->max_rows = 0;
    sub->row_limit = 0;
    sub->ard = sub_descriptor(stmt->ard, sub);
    sub->ird = sub_descriptor(stmt->ird, sub);
    if (!sub->ard || !sub->ird) return setup_answer(post_condition_on(stmt, Condition::memory));
    sub->implicit_ard = sub->ard;
    sub->implicit_ird = sub->ird;
    q->exec_stmt = sub;
    if (load_first_sub_exec(sub, q) != 0) return SETUP_FAILED;
    if (!execute) return SETUP_DONE;
    const SQLRETURN rc = initialise_exec(sub);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? SETUP_DONE : SETUP_FAILED;
}

void release_sub_statement(QueryInfo *sub, StmtHandle *parent) {
    StmtHandle *s = sub->exec_stmt;
    if (s->rowset) RSRelease(s->rowset);
    if (sub->execlet) release_exec_select(sub, s);
    release_exec_private(s);
    // Each execution makes its sub-statements afresh: give this one back.
    for (ListNode *n = sub->outer_refs ? ListFirst(sub->outer_refs) : nullptr; n; n = ListNext(n)) {
        auto *o = static_cast<OuterRef *>(ListData(n));
        if (o->last_value) release_value(s->exec_memory, o->last_value);
        o->last_value = nullptr;
    }
    qv_mem_release_handle(s->exec_memory);
    qv_mem_free(parent->exec_memory, s);
    sub->exec_stmt = nullptr;
}
