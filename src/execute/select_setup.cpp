// Setting up a SELECT: the query's Execlet with one plan per OR branch, the
// current-row Values of each base table, the sub-statements of its
// sub-queries, and the first start of a plan (iterators opened, nesting
// order and restrictions chosen, outer tables positioned on their first
// rows). Also restarting a query and releasing what it holds.
#include <cstring>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "evaluate/like.h"
#include "execute/exec.h"
#include "execute/grouping.h"
#include "execute/plan.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/list.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "tree/tree.h"
#include "support/conditions.h"

namespace {

bool has_entries(List *list) { return list && ListFirst(list); }

// The set functions' accumulators, in the Execlet's memory: started afresh
// for every run of the query. At the first set-up of an execution the
// states still point into the previous execution's released memory, so
// they are forgotten rather than given back.
SetupResult init_set_values(QueryInfo *q, StmtHandle *stmt, bool fresh) {
    if (!has_entries(q->select_aggregates) && !has_entries(q->having_aggregates) && !q->having) return SETUP_DONE;
    q->keyset = 0;
    Execlet *execlet = stmt->exec_record.execlet();
    if (!execlet) execlet = q->execlet;
    if (!execlet || !execlet->memory) return setup_answer(post_condition_on(stmt, Condition::memory));
    stmt->aggregate_first = 1;
    for (List *states : {q->select_aggregates, q->having_aggregates}) {
        for (ListNode *n = states ? ListFirst(states) : nullptr; n; n = ListNext(n)) {
            auto *state = static_cast<AggregateState *>(ListData(n));
            if (fresh) {
                state->accumulator = nullptr;
                state->distinct_values = nullptr;
            }
            if (!init_set_value(state, execlet->memory))
                return setup_answer(post_condition_on(stmt, Condition::memory));
        }
    }
    return SETUP_DONE;
}

// Gives the accumulators back before the memory they live in goes.
void clear_set_values(QueryInfo *q, Execlet *execlet) {
    for (List *states : {q->select_aggregates, q->having_aggregates})
        for (ListNode *n = states ? ListFirst(states) : nullptr; n; n = ListNext(n))
            clear_set_value(static_cast<AggregateState *>(ListData(n)), execlet->memory);
}

// Closes the working files of the long buffers of the row values the
// Execlet made: freeing its memory frees the buffers but would leave their
// files open, one for every LONG column of every statement run.
void close_long_values(QueryInfo *q, Execlet *execlet) {
    for (int32_t t = 0; execlet->row_values && t < q->table_count; ++t) {
        Value **row = execlet->row_values[t];
        const int32_t columns = row ? q->tables[t]->table.column_count : 0;
        for (int32_t c = 0; c < columns; ++c) {
            Value *v = row[c];
            if (!v || !(v->library_word & VALUE_OWNS_LONG_BUFFER) || !v->long_buffer) continue;
            release_long_buffer(v->long_buffer);
            v->long_buffer = nullptr;
            v->library_word &= ~VALUE_OWNS_LONG_BUFFER;
        }
    }
    execlet->row_values = nullptr;
}

// Gives an Execlet's memory and node back: its sorted rows end, its LONG
// values' working files close and the set functions' accumulators go first.
// Neither the query nor the statement points at it afterwards.
void free_execlet(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    end_sorted_rows(stmt, q, execlet);
    release_kept_scans(execlet);
    close_long_values(q, execlet);
    if (execlet->memory) clear_set_values(q, execlet);
    if (execlet->memory) qv_mem_release_handle(execlet->memory);
    qv_mem_free(stmt->exec_memory, execlet);
    if (q->execlet == execlet) q->execlet = nullptr;
    if (stmt->exec_record.holds(execlet)) stmt->exec_record = nullptr;
}

// Closes the iterators of every plan of the Execlet and releases the
// sub-statements its joined entries and sub-queries started.
void release_execlet(Execlet *execlet, StmtHandle *stmt) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    for (int32_t k = 0; k < execlet->plan_count; ++k) term_execlet(execlet, k, stmt);
    for (List *subs : {q->expression_subqueries, q->from_subqueries}) {
        if (!subs) continue;
        for (ListNode *s = ListLast(subs); s; s = ListPrior(s)) {
            auto *sub = static_cast<QueryInfo *>(ListData(s));
            if (sub->exec_stmt && sub->exec_stmt != stmt) release_sub_statement(sub, stmt);
        }
    }
}

// The Execlet of a set-up under way. A set-up that fails leaves through the
// guard's end, which gives back what the set-up made: the Execlet, and once
// joined entries or sub-queries may have started statements of their own
// (statements_may_start), those and the plans' iterators too. A set-up that
// succeeds keeps the Execlet (kept).
class SetupGuard {
public:
    SetupGuard(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) : stmt_(stmt), q_(q), execlet_(execlet) {}
    SetupGuard(const SetupGuard &) = delete;
    SetupGuard &operator=(const SetupGuard &) = delete;
    ~SetupGuard() {
        if (!execlet_) return;
        if (statements_) release_execlet(execlet_, stmt_);
        free_execlet(stmt_, q_, execlet_);
    }
    void statements_may_start() { statements_ = true; }
    // The set-up's answer, the Execlet now the query's to release.
    SetupResult kept(SetupResult rc) {
        execlet_ = nullptr;
        return rc;
    }

private:
    StmtHandle *stmt_;
    QueryInfo *q_;
    Execlet *execlet_;
    bool statements_ = false;
};

// Steps shared by the first set-up and every restart: start plan 0 and
// choose the Execlet's row producer.
SetupResult start_query(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    execlet->current_plan = 0;
    execlet->no_from_done = 0;
    SetupResult rc = init_sort(execlet, stmt);
    if (setup_succeeded(rc)) rc = restart_execlet(execlet, 0, stmt);
    if (!setup_succeeded(rc)) return SETUP_FAILED;
    execlet->fetch = forward_only_fetch;
    return start_sorted_rows(stmt, q, execlet, rc);
}

// Whether a table's start answer carries on; DAL_NOT_FOUND (the table is
// gone) posts.
bool start_answer(StmtHandle *stmt, DalCode rc, bool *info) {
    if (rc == DAL_NOT_FOUND) {
        post_condition_on(stmt, Condition::nested_view_table_not_found, nullptr, {.native = 10006});
        return false;
    }
    if (rc == DAL_ERROR) return false;
    if (rc == DAL_SUCCESS_WITH_INFO) *info = true;
    return true;
}

} // namespace

SetupResult initialise_select_exec(StmtHandle *stmt) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    q->exec_stmt = stmt;
    // The statement's diagnostics were reset when its call began, and a
    // sub-statement shares its parent's: setting the function code must
    // not drop records posted since (a parameter warning, a truncation of
    // an earlier row of the same fetch).
    if (stmt->diag) stmt->diag->dynamic_function_code = SQL_DIAG_SELECT_CURSOR;
    if (stmt->cursor_type == SUB_STATEMENT_CURSOR) stmt->cursor_type = SQL_CURSOR_STATIC;
    SetupResult rc = initialise_single_exec(stmt, q);
    if (!setup_succeeded(rc)) {
        q->fetch = nullptr;
        q->execlet = nullptr;
        return rc;
    }
    q->execlet = stmt->exec_record.execlet();
    stmt->exec_record = q;
    // The statement's own limit: TOP and SQL_ATTR_MAX_ROWS, each when set.
    // A sub-statement never inherits MAX_ROWS (setup_query clears it).
    int64_t limit = q->top > 0 ? q->top : 0;
    if (stmt->max_rows > 0 && (limit == 0 || int64_t(stmt->max_rows) < limit)) limit = int64_t(stmt->max_rows);
    stmt->row_limit = limit > INT32_MAX ? INT32_MAX : int32_t(limit);
    q->fetch = forward_only_order_fetch;
    // ORDER BY and UNION read every member into their sort now.
    const SetupResult sorted = init_order(q, stmt);
    if (!setup_succeeded(sorted)) {
        release_union_members(stmt, q);
        release_exec_select(q, stmt);
        q->fetch = nullptr;
        q->execlet = nullptr;
        return SETUP_FAILED;
    }
    return rc == SETUP_DONE_WITH_INFO || sorted == SETUP_DONE_WITH_INFO ? SETUP_DONE_WITH_INFO : rc;
}

SetupResult initialise_single_exec(StmtHandle *stmt, QueryInfo *q) {
    auto *execlet = static_cast<Execlet *>(newNode(sizeof(Execlet), NODE_EXECLET, stmt->exec_memory));
    if (!execlet) return setup_answer(post_condition_on(stmt, Condition::memory));
    stmt->exec_record = execlet;
    SetupGuard guard(stmt, q, execlet);
    execlet->memory = qv_mem_alloc_handle(stmt->exec_memory);
    if (!execlet->memory) return setup_answer(post_condition_on(stmt, Condition::memory));
    if (q->prolog && q->prolog->where && !has_entries(q->or_operands)) expand_where_query(stmt, q);
    int32_t plans = 0;
    for (ListNode *n = q->or_operands ? ListFirst(q->or_operands) : nullptr; n; n = ListNext(n)) ++plans;
    execlet->plan_count = plans > 0 ? plans : 1;
    execlet->plans =
        static_cast<ExecPlan *>(qv_mem_calloc(execlet->memory, sizeof(ExecPlan) * size_t(execlet->plan_count)));
    if (!execlet->plans) return setup_answer(post_condition_on(stmt, Condition::memory));
    // A LIKE whose pattern is a parameter compiles with the parameter's value.
    for (ListNode *n = q->like_parameters ? ListFirst(q->like_parameters) : nullptr; n; n = ListNext(n)) {
        EvalContext ctx = make_eval_context(stmt, stmt->exec_memory, evaluate_expr);
        auto *like = static_cast<ParseNode *>(ListData(n));
        int rc =
            eval_recover(ctx, [&] { return compile_like(like, stmt->exec_memory, &ctx) == StepResult::done ? 0 : -1; });
        if (rc != 0) return setup_answer(post_condition_on(stmt, Condition::general, "Error in parameterised like"));
    }
    if (plans > 0) {
        int32_t i = 0;
        for (ListNode *n = ListFirst(q->or_operands); n; n = ListNext(n))
            execlet->plans[i++].condition = static_cast<ParseNode *>(ListData(n));
    } else {
        execlet->plans[0].condition = q->prolog ? q->prolog->where : nullptr;
    }
    for (int32_t i = 0; i < execlet->plan_count; ++i) check_for_dead_ends(stmt, &execlet->plans[i]);

    const int32_t n = q->table_count;
    MemHandle *m = execlet->memory;
    q->row_values = static_cast<Value ***>(qv_mem_calloc(m, sizeof(Value **) * size_t(n + 1)));
    execlet->row_values = q->row_values;
    q->bookmark_values = static_cast<Value **>(qv_mem_calloc(m, sizeof(Value *) * size_t(n + 1)));
    q->rowid_buffers = static_cast<char **>(qv_mem_calloc(m, sizeof(char *) * size_t(n + 1)));
    if (!q->row_values || !q->bookmark_values || !q->rowid_buffers)
        return setup_answer(post_condition_on(stmt, Condition::memory));
    // From here joined entries and sub-queries start statements of their own.
    guard.statements_may_start();
    for (int32_t t = 0; t < n; ++t) {
        TableRefInfo *table = q->tables[t];
        const int32_t columns = table->table.column_count > 0 ? table->table.column_count : 0;
        q->row_values[t] = static_cast<Value **>(qv_mem_calloc(m, sizeof(Value *) * size_t(columns + 1)));
        if (!q->row_values[t]) return setup_answer(post_condition_on(stmt, Condition::memory));
        table->numeric_asked = 0;
        table->restrict_asked = 0;
        if (table->columns) {
            if (populate_rows(execlet, q, t, stmt) != SETUP_DONE) return SETUP_FAILED;
        } else if (table->reference && table->reference->joined) {
            if (setup_join(stmt, q, t) != SETUP_DONE) return SETUP_FAILED;
        } else {
            table->started = 0;
        }
    }
    // Uncorrelated sub-queries run once, now; correlated ones when the row
    // producer first needs them.
    if (q->expression_subqueries) {
        for (ListNode *s = ListLast(q->expression_subqueries); s; s = ListPrior(s)) {
            auto *sub = static_cast<QueryInfo *>(ListData(s));
            if (setup_query(stmt, sub, sub->correlated ? 0 : 1, 1) != SETUP_DONE) return SETUP_FAILED;
        }
    }
    if (init_set_values(q, stmt, true) != SETUP_DONE) return SETUP_FAILED;
    SetupResult rc = start_query(stmt, q, execlet);
    if (!setup_succeeded(rc)) return SETUP_FAILED;
    return guard.kept(rc);
}

SetupResult restart_single_exec(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    stmt->exec_record = execlet;
    // An IN predicate's cache holds the rows of the run that ends here.
    if (execlet->in_cache) {
        TREEdelete(execlet->in_cache);
        execlet->in_cache = nullptr;
        execlet->in_cache_owner = nullptr;
        execlet->in_cache_state = 0;
    }
    if (init_set_values(q, stmt, false) != SETUP_DONE) return SETUP_FAILED;
    SetupGuard guard(stmt, q, execlet);
    guard.statements_may_start();
    // A run again (a sub-statement's, from inside the fetch of the row it
    // reads for) tells no cut: the rows it reads ahead carry their marks.
    const int64_t cuts = read_cuts(stmt);
    SetupResult rc = start_query(stmt, q, execlet);
    take_back_cuts(stmt, cuts);
    if (!setup_succeeded(rc)) return SETUP_FAILED;
    return guard.kept(rc);
}

SetupResult init_optimisation(Execlet *execlet, ExecPlan *plan, QueryInfo *q, StmtHandle *stmt) {
    const int32_t n = q->table_count;
    execlet->table_count = n;
    MemHandle *m = execlet->memory;
    const size_t slots = size_t(n > 0 ? n : 1);
    plan->scans = static_cast<TableScan *>(qv_mem_calloc(m, sizeof(TableScan) * slots));
    plan->order = static_cast<TableScan **>(qv_mem_calloc(m, sizeof(TableScan *) * slots));
    plan->vectors = static_cast<RestrictionVector *>(qv_mem_calloc(m, sizeof(RestrictionVector) * slots));
    plan->order_vectors = static_cast<RestrictionVector **>(qv_mem_calloc(m, sizeof(RestrictionVector *) * slots));
    if (!plan->scans || !plan->order || !plan->vectors || !plan->order_vectors) {
        plan->order = nullptr;
        return setup_answer(post_condition_on(stmt, Condition::memory));
    }
    for (int32_t i = 0; i < n; ++i) {
        TableScan &scan = plan->scans[i];
        scan.table = q->tables[i];
        scan.row_fetched = 0;
        if (!scan.table->columns) continue; // derived tables read their sub-statement
        scan.iterator = DALOpenIterator(stmt, stmt->dbc->dal);
        if (!scan.iterator) {
            for (int32_t j = 0; j < i; ++j)
                if (plan->scans[j].iterator)
                    DALCloseIterator(plan->scans[j].iterator), plan->scans[j].iterator = nullptr;
            plan->order = nullptr;
            return SETUP_FAILED;
        }
        int32_t deferred = 0;
        if (DALGetInfo(scan.iterator, &scan.table->table, DAL_INFO_DEFERRED_READS, &deferred) != DAL_SUCCESS)
            deferred = 0;
        scan.table->deferred_reads = deferred;
    }
    if (optimise_query_select(stmt, q, plan, execlet) != 0) {
        plan->order = nullptr;
        return SETUP_FAILED;
    }
    return SETUP_DONE;
}

SetupResult init_execlet(Execlet *execlet, int32_t k, StmtHandle *stmt) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    ExecPlan *plan = &execlet->plans[k];
    if (!plan->order && init_optimisation(execlet, plan, q, stmt) != SETUP_DONE) return SETUP_FAILED;
    const int32_t n = execlet->table_count;
    // A plan that can select no row (WHERE 1 = 2) starts no table.
    if (plan->dead_end) {
        for (int32_t i = 0; i < n; ++i) plan->order[i]->at_end = 1;
        return SETUP_DONE;
    }
    bool info = false;
    // From the outside in, each table starts once the tables outside it are
    // on their first rows, so that its restrictions read their values (a
    // join's inner table is never queried before its outer row is known),
    // and is then positioned on its own first row; an inner table without
    // rows advances the ones outside it. The innermost is read by the fetch.
    for (int32_t i = n - 1; i >= 0; --i) {
        if (!start_answer(stmt, start_table(plan->order[i], plan->order_vectors[i], stmt, execlet), &info))
            return SETUP_FAILED;
        if (i == 0) break;
        RowResult rc = fetch_next_rowset(plan->order + i, n - 1 - i, plan->order_vectors + i, stmt, plan, execlet);
        if (rc == ROW_NONE) {
            // The plan is empty: its outermost table is at its end, and the
            // tables inside it, never started, are marked so as well.
            for (int32_t j = i - 1; j >= 0; --j) plan->order[j]->at_end = 1;
            return info ? SETUP_DONE_WITH_INFO : SETUP_DONE;
        }
        if (rc == ROW_FAILED) return SETUP_FAILED;
        if (rc == ROW_READY_WITH_INFO) info = true;
    }
    return info ? SETUP_DONE_WITH_INFO : SETUP_DONE;
}

SetupResult restart_execlet(Execlet *execlet, int32_t k, StmtHandle *stmt) { return init_execlet(execlet, k, stmt); }

SetupResult restart_for_parameter_set(Execlet *execlet, StmtHandle *stmt) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    // Every part that read a value of the earlier set goes: the rows kept
    // for the statement (a start's restrictions may have held a marker),
    // an IN predicate's rows, the sub-statements of derived tables, joined
    // entries and sub-queries.
    release_kept_scans(execlet);
    if (execlet->in_cache) {
        TREEdelete(execlet->in_cache);
        execlet->in_cache = nullptr;
        execlet->in_cache_owner = nullptr;
        execlet->in_cache_state = 0;
    }
    release_execlet(execlet, stmt);
    // Then they are set up again as the first set-up made them.
    for (int32_t t = 0; t < q->table_count; ++t) {
        TableRefInfo *table = q->tables[t];
        if (table->columns) continue;
        if (table->reference && table->reference->joined) {
            if (setup_join(stmt, q, t) != SETUP_DONE) return SETUP_FAILED;
        } else {
            table->started = 0;
        }
    }
    for (ListNode *s = q->expression_subqueries ? ListLast(q->expression_subqueries) : nullptr; s; s = ListPrior(s)) {
        auto *sub = static_cast<QueryInfo *>(ListData(s));
        if (setup_query(stmt, sub, sub->correlated ? 0 : 1, 1) != SETUP_DONE) return SETUP_FAILED;
    }
    return restart_execlet(execlet, 0, stmt);
}

void term_execlet(Execlet *execlet, int32_t k, StmtHandle *) {
    ExecPlan *plan = &execlet->plans[k];
    if (!plan->scans) return;
    for (int32_t i = 0; i < execlet->table_count; ++i) {
        if (plan->scans[i].iterator) DALCloseIterator(plan->scans[i].iterator);
        plan->scans[i].iterator = nullptr;
    }
}

void term_single_exec(Execlet *execlet, QueryInfo *q) {
    if (execlet->current_plan < execlet->plan_count && q->exec_stmt)
        term_execlet(execlet, execlet->current_plan, q->exec_stmt);
    end_sorted_rows(q->exec_stmt, q, execlet);
}

void release_exec_select(QueryInfo *q, StmtHandle *stmt) {
    Execlet *execlet = q->execlet;
    if (!execlet) return;
    release_execlet(execlet, stmt);
    free_execlet(stmt, q, execlet);
    q->row_values = nullptr;
    q->bookmark_values = nullptr;
    q->rowid_buffers = nullptr;
    q->table_stats = nullptr;
    q->fetch = nullptr;
    if (stmt->exec_record.holds(q)) stmt->exec_record = nullptr;
}

SetupResult populate_rows(Execlet *execlet, QueryInfo *q, int32_t t, StmtHandle *stmt) {
    MemHandle *m = execlet->memory;
    TableRefInfo *table = q->tables[t];
    q->bookmark_values[t] = NewValue(m, 0);
    q->rowid_buffers[t] = static_cast<char *>(qv_mem_calloc(m, ROWID_BUFFER_SIZE));
    if (!q->bookmark_values[t] || !q->rowid_buffers[t]) return setup_answer(post_condition_on(stmt, Condition::memory));
    q->bookmark_values[t]->type = VT_INTEGER;
    for (int32_t c = 0; c < table->table.column_count; ++c) {
        const ColumnInfo &column = table->columns[c];
        const int32_t sql_type = column.type.concise_type;
        const int32_t type = sql_to_value_type(sql_type);
        if (type == 0) continue; // never read
        Value *v = nullptr;
        if (is_long_kind(type)) {
            v = NewValue(m, 0);
            if (v) {
                // Read again for every row: a value that fits the head
                // stays in memory, and only a longer one opens the file.
                v->long_buffer =
                    allocate_held_long_buffer(m, t, c, stmt->env ? stmt->env->registry : nullptr,
                                              type == VT_LONG_VARCHAR ? SQL_LONGVARCHAR : SQL_LONGVARBINARY);
                if (!v->long_buffer) {
                    return setup_answer(post_condition_on(stmt, Condition::general,
                                                          type == VT_LONG_VARCHAR
                                                              ? "Unable to open working file for LONGVARCHAR field"
                                                              : "Unable to open working file for LONGVARBINARY field"));
                }
                v->library_word |= VALUE_OWNS_LONG_BUFFER;
            }
        } else {
            // Text and bytes get their buffer when read, as long as the value.
            v = NewValue(m, 0);
        }
        if (!v) return setup_answer(post_condition_on(stmt, Condition::memory));
        v->type = type;
        v->length = v->total_length = 0;
        v->precision = column.type.precision;
        v->scale = 0;
        if (type == VT_NUMERIC) v->scale = column.type.scale;
        if (type == VT_INTERVAL_YM || type == VT_INTERVAL_DS) {
            v->leading_precision = column.type.leading_precision;
            v->seconds_precision = column.type.scale;
        }
        v->null_flag = VALUE_IS_NULL;
        q->row_values[t][c] = v;
    }
    return SETUP_DONE;
}
