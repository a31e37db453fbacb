// Statement execution dispatch: loading the statements of a validated text
// one by one, running the current one (one clock per execution, the
// parameter copy, parameter arrays, the executor of its kind, the end of an
// auto-commit transaction), fetching through its execution record, and
// releasing what an execution holds. Kinds whose executors are not part of
// this build answer HYC00, so nothing is ever believed to have run.
#include <ctime>
#include <vector>

#include "dal/dal.h"
#include "dataio/param_values.h"
#include "execute/catalog.h"
#include "execute/change_batch.h"
#include "execute/dml.h"
#include "execute/exec.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/statement_executors.h"
#include "execute/statement_rewrite.h"
#include "parser/parser.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "states/states.h"
#include "support/clock.h"
#include "support/hot_path.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

template <typename T> List *params_of(void *node) { return static_cast<T *>(node)->parameters; }

struct KindRow {
    StatementKind kind;
    bool result; // yields a cursor
};

// The kinds this executor knows; a null `run` is an executor not built.
const KindRow kKinds[] = {
    {{NODE_QUERY_INFO, run_select, params_of<QueryInfo>, false, false, false}, true},
    {{NODE_CREATE_TABLE_INFO, run_create_table, nullptr, true, true, false}, false},
    {{NODE_DROP_TABLE_INFO, run_drop_table, nullptr, true, true, false}, false},
    {{NODE_DROP_INDEX_INFO, run_drop_index, nullptr, true, true, false}, false},
    {{NODE_CREATE_INDEX_INFO, run_create_index, nullptr, true, true, false}, false},
    {{NODE_INSERT_INFO, run_insert, params_of<InsertInfo>, true, false, true, run_insert_into}, false},
    {{NODE_DELETE_INFO, run_delete, params_of<DeleteInfo>, true, false, true}, false},
    {{NODE_UPDATE_INFO, run_update, params_of<UpdateInfo>, true, false, true}, false},
    {{NODE_POS_UPDATE_INFO, run_update_pos, params_of<PosUpdateInfo>, true, false, false}, false},
    {{NODE_ALTER_DROP_INFO, run_alter_drop, nullptr, true, true, false}, false},
    {{NODE_ALTER_ADD_INFO, run_alter_add, nullptr, true, true, false}, false},
    {{NODE_COMMIT_INFO, run_commit, nullptr, false, false, false}, false},
    {{NODE_ROLLBACK_INFO, run_rollback, nullptr, false, false, false}, false},
    {{NODE_CREATE_USER_INFO, run_createuser, nullptr, false, false, false}, false},
    {{NODE_DROP_USER_INFO, run_dropuser, nullptr, false, false, false}, false},
};

std::vector<StatementKind> &added_kinds() {
    static std::vector<StatementKind> kinds;
    return kinds;
}

int32_t node_type_of(const void *node) { return node ? *static_cast<const int32_t *>(node) : 0; }

// The kind of a statement node, and whether it yields a cursor.
const StatementKind *kind_of(const void *node, bool *result = nullptr) {
    const int32_t type = node_type_of(node);
    for (const KindRow &row : kKinds) {
        if (row.kind.node_type != type) continue;
        if (result) *result = row.result;
        return &row.kind;
    }
    for (const StatementKind &k : added_kinds()) {
        if (k.node_type != type) continue;
        if (result) *result = false;
        return &k;
    }
    return nullptr;
}

bool yields_cursor(const void *node) {
    bool result = false;
    return kind_of(node, &result) && result;
}

QueryInfo *as_query(void *node) { return node_as<QueryInfo>(static_cast<ParseNode *>(node)); }

// Takes the statement at `position` as current and describes it.
SQLRETURN load_current(StmtHandle *stmt, bool describe_all) {
    StatementList *list = stmt->stmt_list;
    void *node = ListData(list->position);
    list->position = ListNext(list->position);
    if (!node) return post_condition_on(stmt, Condition::general, "null data in load_next_exec()", {.native = 10000});
    stmt->current = node;
    // Whether this statement yields a cursor, not whether the last one of
    // the text does.
    stmt->result_sets = yields_cursor(node) ? 1 : 0;
    stmt->current_result_set = stmt->result_sets;
    release_ird(stmt);
    if (QueryInfo *q = as_query(node); q && populate_ird(stmt, q) != 0) return SQL_ERROR;
    if (!describe_all && !statement_parameters(node) && !as_query(node)) return SQL_SUCCESS;
    return populate_ipd(stmt, node);
}

SQLULEN array_size(const StmtHandle *stmt) { return stmt->apd ? stmt->apd->array_size : 1; }

void set_status(StmtHandle *stmt, SQLULEN set, SQLUSMALLINT status) {
    if (SQLUSMALLINT *statuses = stmt->ipd->array_status_ptr) statuses[set] = status;
}

// What the sets of a parameter array came to, counted as each set's answer
// is known.
struct ArrayCount {
    SQLULEN ran = 0, failed = 0, warned = 0, empty = 0;
    SQLULEN last_sent = 0; // the last set whose change went out, from 1
    SQLULEN changed = 0;   // sets known to have made their change
    // Held sets whose parameters were copied with a warning, which their
    // record's success then carries.
    std::vector<bool> copy_warned;

    void settle(StmtHandle *stmt, SQLULEN set, SQLUSMALLINT status) {
        set_status(stmt, set, status);
        if (status == SQL_PARAM_ERROR)
            ++failed;
        else if (status == SQL_PARAM_SUCCESS_WITH_INFO)
            ++warned;
    }
};

// How sending an array's held sets ended: the sets go on, a reply was
// lost (its sets' outcome unknown, posted), or a cancel or the time-out
// stopped the array before the batch went (posted).
enum class SetsSent { going_on, lost, stopped };

// Whether a cancel or the time-out has stopped the statement, posting
// nothing: what a lost reply means for the sets already changed.
bool stop_asked(const StmtHandle *stmt) {
    return __atomic_load_n(&stmt->cancel_requested, __ATOMIC_ACQUIRE) ||
           (stmt->deadline > 0 && qv_clock_seconds() > stmt->deadline);
}

// Sends the array's batch of held sets, settling each answered set's
// status, its records on its own row (SQL_DIAG_ROW_NUMBER) and its rows
// in the row count; sets the driver held back go in the next call, or,
// with `more` (more sets are to follow), may wait for them. A reply lost
// makes the sets of that call errors whose outcome is unknown; the sets
// not sent stay unused.
SetsSent send_sets(StmtHandle *stmt, ChangeBatch &batch, ArrayCount &count, bool more) {
    std::vector<ChangeOutcome> outcomes;
    while (!batch.empty()) {
        if (batch.send(&outcomes, more) == DAL_NOT_SENT) return SetsSent::stopped;
        int64_t lost_first = -1, lost_last = -1;
        bool answered = false;
        for (const ChangeOutcome &o : outcomes) {
            if (o.outcome == DAL_NOT_SENT) continue;
            answered = true;
            const SQLULEN set = SQLULEN(o.tag);
            SetDiagRowNumber(stmt->diag, o.first_posted, SQLLEN(set) + 1);
            count.last_sent = set + 1;
            if (o.outcome == DAL_OUTCOME_UNKNOWN) {
                if (lost_first < 0) lost_first = o.tag;
                lost_last = o.tag;
                count.settle(stmt, set, SQL_PARAM_ERROR);
            } else if (o.outcome == DAL_SUCCESS || o.outcome == DAL_SUCCESS_WITH_INFO) {
                stmt->row_count += o.rows;
                ++count.changed;
                const bool warned =
                    o.outcome == DAL_SUCCESS_WITH_INFO || (set < count.copy_warned.size() && count.copy_warned[set]);
                count.settle(stmt, set, warned ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS);
            } else {
                count.settle(stmt, set, SQL_PARAM_ERROR);
            }
        }
        if (lost_first >= 0) {
            // The record of the loss stands on the first set of the call.
            const SQLINTEGER posted = GetDiagCount(stmt->diag);
            stmt->param_set = static_cast<int32_t>(lost_first);
            dml_post_batch_outcome_unknown(stmt, 0, 0, lost_first + 1, lost_last + 1);
            SetDiagRowNumber(stmt->diag, posted, SQLLEN(lost_first) + 1);
            return SetsSent::lost;
        }
        if (more) return SetsSent::going_on;
        if (!answered) {
            // A driver that answers no record of a batch sends nothing
            // more of it: its sets fail where they stand.
            for (const ChangeOutcome &o : outcomes) count.settle(stmt, SQLULEN(o.tag), SQL_PARAM_ERROR);
            return SetsSent::going_on;
        }
    }
    return SetsSent::going_on;
}

// Every set of a parameter array, each through the statement's executor;
// the records a set posts name it (SQL_DIAG_ROW_NUMBER). SQL_SUCCESS when
// every set that ran succeeded, SQL_SUCCESS_WITH_INFO when one failed or
// warned, SQL_ERROR when all that ran failed, SQL_NO_DATA when none of them
// found a row to change. A set that changes
// no row (an UPDATE or DELETE matching nothing, an INSERT ... SELECT of no
// row) ran as asked: it is no failure. An INSERT's rows join one batch,
// sent as it fills and after the last set, each set answered by its own
// record. A set whose change went out and lost its reply ends the array
// with SQL_ERROR: the connection failed part way, so the sets after it stay
// unused and are never sent. A cancel or the time-out ends it too, the sets
// not sent unused: SQL_SUCCESS_WITH_INFO when a set was changed (the
// outcome of any lost with a reply the stop cut is unknown), else SQL_ERROR.
SQLRETURN run_array(StmtHandle *stmt, const StatementKind &kind) {
    const SQLULEN sets = array_size(stmt);
    for (SQLULEN n = 0; n < sets; ++n) set_status(stmt, n, SQL_PARAM_UNUSED);
    const SQLUSMALLINT *operations = stmt->apd->array_status_ptr;
    ArrayCount count;
    ChangeBatch batch(stmt, DAL_CHANGE_INSERT);
    const auto ended = [&](SetsSent how, SQLULEN processed_sets) {
        if (SQLULEN *processed = stmt->ipd->rows_processed_ptr) *processed = processed_sets;
        const bool stopped = how == SetsSent::stopped || stop_asked(stmt);
        return stopped && count.changed > 0 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    };
    for (SQLULEN n = 0; n < sets; ++n) {
        stmt->param_set = static_cast<int32_t>(n);
        if (operations && operations[n] != SQL_PARAM_PROCEED) continue;
        ++count.ran;
        const SQLINTEGER posted = GetDiagCount(stmt->diag);
        SQLUSMALLINT status = SQL_PARAM_SUCCESS;
        bool pending = false;
        SQLRETURN rc = copy_apd_to_ipd(stmt);
        if (rc == SQL_SUCCESS_WITH_INFO) status = SQL_PARAM_SUCCESS_WITH_INFO;
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            const SetAnswer answer = kind.run_into ? kind.run_into(stmt, batch) : SetAnswer::ran(kind.run(stmt));
            rc = answer.rc;
            if (answer.joined_batch)
                pending = true;
            else if (rc == SQL_SUCCESS_WITH_INFO)
                status = SQL_PARAM_SUCCESS_WITH_INFO;
            else if (rc == SQL_NO_DATA)
                ++count.empty;
            else if (rc != SQL_SUCCESS)
                status = SQL_PARAM_ERROR;
        } else {
            status = SQL_PARAM_ERROR;
        }
        SetDiagRowNumber(stmt->diag, posted, static_cast<SQLLEN>(n) + 1);
        if (!pending) {
            count.settle(stmt, n, status);
            if (status != SQL_PARAM_ERROR && rc != SQL_NO_DATA) ++count.changed;
        } else if (status == SQL_PARAM_SUCCESS_WITH_INFO) {
            count.copy_warned.resize(sets);
            count.copy_warned[n] = true;
        }
        if (stmt->outcome_unknown) return ended(SetsSent::lost, n + 1);
        if (batch.ready())
            if (const SetsSent how = send_sets(stmt, batch, count, true); how != SetsSent::going_on)
                return ended(how, count.last_sent);
    }
    if (const SetsSent how = send_sets(stmt, batch, count, false); how != SetsSent::going_on)
        return ended(how, count.last_sent);
    if (SQLULEN *processed = stmt->ipd->rows_processed_ptr) *processed = sets;
    if (count.ran > 0 && count.failed == count.ran) return SQL_ERROR;
    if (count.ran > 0 && count.empty == count.ran) return SQL_NO_DATA;
    return count.failed || count.warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The end of an execution's transaction. Under auto-commit every execution
// ends its own, commit on success and rollback on failure, and the
// connection is back in DBC_WITH_STATEMENTS; only an open SELECT ... FOR
// UPDATE cursor keeps it. DDL that ran commits, under manual commit too,
// and the connection leaves DBC_IN_TRANSACTION whatever its statement
// count: the transaction it was in has ended.
void end_transaction(StmtHandle *stmt, const StatementKind &kind, SQLRETURN rc, bool open_cursor) {
    ConnHandle *dbc = stmt->dbc;
    ConnectionHeld held(dbc); // a state move, as the connection machine's are
    const bool failed = rc == SQL_ERROR;
    if (kind.ends_transaction && !failed) {
        if (dbc->dal) DALEndTransaction(dbc, dbc->dal, SQL_COMMIT);
        if (dbc->state == DBC_IN_TRANSACTION) dbc->state = DBC_WITH_STATEMENTS;
        return;
    }
    if (dbc->autocommit != SQL_AUTOCOMMIT_ON || dbc->state != DBC_IN_TRANSACTION || open_cursor) return;
    if (dbc->dal) {
        // A failed statement keeps exactly its own records: what its
        // rollback reports is not added to them.
        dbc->dal->end_quiet = failed ? 1 : 0;
        DALEndTransaction(dbc, dbc->dal, failed ? SQL_ROLLBACK : SQL_COMMIT);
        dbc->dal->end_quiet = 0;
    }
    dbc->state = DBC_WITH_STATEMENTS;
}

bool needs_transaction(const StatementKind &kind, void *node) {
    if (QueryInfo *q = as_query(node)) return q->for_update != 0;
    return kind.needs_transaction;
}

} // namespace

void add_statement_kind(const StatementKind &kind) {
    for (StatementKind &k : added_kinds()) {
        if (k.node_type == kind.node_type) {
            k = kind;
            return;
        }
    }
    added_kinds().push_back(kind);
}

List *statement_parameters(void *node) {
    const StatementKind *kind = kind_of(node);
    return kind && kind->parameters ? kind->parameters(node) : nullptr;
}

SQLRETURN load_first_exec(StmtHandle *stmt) {
    StatementList *list = stmt->stmt_list;
    stmt->row_count = 0;
    if (list) list->position = ListFirst(list->statements);
    if (!list || !list->position)
        return post_condition_on(stmt, Condition::general, "null list in load_first_exec()", {.native = 10000});
    return load_current(stmt, true);
}

SQLRETURN load_next_exec(StmtHandle *stmt) {
    StatementList *list = stmt->stmt_list;
    if (!list || !list->position) return SQL_NO_DATA;
    return load_current(stmt, false);
}

int load_first_sub_exec(StmtHandle *stmt, void *node) {
    stmt->current_result_set = stmt->result_sets;
    QueryInfo *q = as_query(node);
    return q ? populate_ird(stmt, q) : 0;
}

SQLRETURN initialise_exec(StmtHandle *stmt) {
    // One clock per execution: a top-level call clears base_time first, a
    // sub-statement arrives with its parent's.
    if (stmt->base_time == 0) stmt->base_time = qv_clock_seconds();
    stmt->start_time = stmt->base_time;
    stmt->rowset_row = 0;
    stmt->deadline = deadline_from(stmt, stmt->start_time);
    stmt->outcome_unknown = 0;
    void *node = stmt->current;
    // A SELECT statement's query may be rewritten for this execution first.
    if (QueryInfo *q = as_query(node)) {
        QueryInfo *out = q;
        if (global_opt(stmt, q, &out) != 0) return SQL_ERROR;
        stmt->current = node = out;
    }
    bool result = false;
    const StatementKind *kind = kind_of(node, &result);
    if (!kind) return post_condition_on(stmt, Condition::general, "unknown statement in initialise_exec()");
    if (stmt->ipd_stale) {
        const int rc = populate_ipd(stmt, node);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return SQL_ERROR;
        stmt->ipd_stale = 0;
    }
    if (!kind->run) return post_condition_on(stmt, Condition::not_implemented);
    if (needs_transaction(*kind, node)) dbc_state_transition(kStateApply, stmt->dbc, SQL_API_SQLPREPARE);
    const bool array = array_size(stmt) > 1 && stmt->param_set == 0;
    SQLRETURN rc;
    if (stmt->sub_statement) {
        // The parent copied the values of the set it runs into the IPD both
        // share; the application's buffers may be gone by now (a correlated
        // sub-query first runs inside a fetch), and another set is the
        // parent's to start.
        rc = kind->run(stmt);
    } else if (array && kind->runs_arrays) {
        rc = run_array(stmt, *kind);
    } else {
        if (array) {
            // A statement that does not run arrays uses the first set only.
            for (SQLULEN n = 0; n < array_size(stmt); ++n) set_status(stmt, n, SQL_PARAM_UNUSED);
            stmt->param_set = 0;
        }
        rc = copy_apd_to_ipd(stmt);
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            const SQLRETURN copied = rc;
            rc = kind->run(stmt);
            if (rc == SQL_SUCCESS && copied == SQL_SUCCESS_WITH_INFO) rc = SQL_SUCCESS_WITH_INFO;
        }
        if (SQLULEN *processed = stmt->ipd->rows_processed_ptr; processed && rc != SQL_ERROR)
            *processed = static_cast<SQLULEN>(stmt->param_set) + 1;
    }
    end_transaction(stmt, *kind, rc, result && rc != SQL_ERROR);
    // A change that failed part way counts what it changed too: those rows
    // stay changed (SQL_DIAG_ROW_COUNT; SQLRowCount has no failed statement).
    SetErrorCount(stmt->diag, stmt->row_count);
    if (rc == SQL_ERROR) return rc;
    if (!result) {
        stmt->rowset = nullptr;
        release_ird(stmt);
    }
    return rc;
}

QVSF_HOT SQLRETURN fetch_positioned(StmtHandle *stmt, int orientation, SQLLEN offset) {
    if (QueryInfo *q = stmt->exec_record.query(); q && q->fetch)
        return static_cast<SQLRETURN>(q->fetch(stmt, orientation, offset));
    if (CatalogExec *c = stmt->exec_record.catalog(); c && c->fetch)
        return static_cast<SQLRETURN>(c->fetch(stmt, orientation, offset));
    return post_condition(stmt->diag, Condition::invalid_cursor_state);
}

void release_exec_private(StmtHandle *stmt) {
    if (CatalogExec *c = stmt->exec_record.catalog()) release_cat_func(stmt, c);
    release_order(stmt);
    if (QueryInfo *q = stmt->exec_record.query()) {
        release_union_members(stmt, q);
        release_exec_select(q, stmt);
    }
    // The rowset was released with the statement's (or is the parent's
    // until a sub-statement makes its own): never keep a pointer into it.
    stmt->rowset = nullptr;
    stmt->row_number = 0;
}

void release_exec(StmtHandle *stmt) {
    if (DescHandle *ipd = stmt->ipd; ipd && ipd->records) {
        for (int k = 1; k <= ipd->count; ++k) {
            DescRecord &r = ipd->records[k];
            if (r.value && r.value != PARAM_FIRST_PIECE) release_value(ipd->record_pool, r.value);
            r.value = nullptr;
        }
    }
    // The cursor's rowset goes first: it gives the IRD's values back. The
    // locks a keyset cursor took go before it, since the unlocking pass
    // reads the cursor's rows once more.
    if (stmt->rowset) {
        (void)RSUnlockAll(stmt->rowset);
        RSRelease(stmt->rowset);
    }
    release_exec_private(stmt);
    if (CatalogExec *c = stmt->exec_record.catalog(); c && !stmt->prepared) {
        if (stmt->exec_memory) qv_mem_free(stmt->exec_memory, c);
        stmt->exec_record = nullptr;
    }
}
