// Row production: the nested loop over a plan's tables (the innermost
// advanced fastest), the plans of an OR-split WHERE one after another with
// rows of earlier plans dropped, the WHERE checked on every row, set
// functions accumulated, a parameter array run set by set, and the select
// items evaluated into the IRD. Correlated sub-queries run again when the
// outer values they read change.
#include <atomic>
#include <cstring>

#include "evaluate/evaluate.h"
#include "execute/exec.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/driver.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/hot_path.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

QueryInfo *current_query(StmtHandle *stmt) { return node_cast<QueryInfo>(stmt->current); }

bool has_entries(List *list) { return list && ListFirst(list); }

// Whether two values of an outer reference are the same: NULL equals NULL
// and differs from every value; texts and bytes must match exactly, so a
// change of case or of trailing blanks runs the query again.
bool same_value(const Value *a, const Value *b) {
    const bool a_null = !a || value_is_null(a), b_null = !b || value_is_null(b);
    if (a_null || b_null) return a_null && b_null;
    if (a->type != b->type) return false;
    if (a->type == VT_CHAR)
        return a->length == b->length && std::memcmp(a->data.text, b->data.text, size_t(a->length)) == 0;
    if (a->type == VT_BINARY)
        return a->length == b->length && std::memcmp(a->data.bytes, b->data.bytes, size_t(a->length)) == 0;
    if (is_long_kind(a->type)) return false;
    return compare_values(a, b) == 0;
}

// Sets a column reference's substituted value aside while it lives.
struct CarriedAside {
    ColumnName *column;
    Value *carried;
    explicit CarriedAside(ColumnName *c) : column(c), carried(c ? c->substituted_value : nullptr) {
        if (c) c->substituted_value = nullptr;
    }
    ~CarriedAside() {
        if (column) column->substituted_value = carried;
    }
    CarriedAside(const CarriedAside &) = delete;
    CarriedAside &operator=(const CarriedAside &) = delete;
};

void set_param_status(StmtHandle *stmt, int32_t set, SQLUSMALLINT status) {
    if (SQLUSMALLINT *statuses = stmt->ipd ? stmt->ipd->array_status_ptr : nullptr) statuses[set] = status;
}

// Whether correlated query `d`, nested in `q`, reads a column of a query
// between the two.
bool reads_query_inside(const QueryInfo *d, const QueryInfo *q) {
    for (ListNode *n = ListFirst(d->outer_refs); n; n = ListNext(n)) {
        const auto *o = static_cast<const OuterRef *>(ListData(n));
        const QueryInfo *owner = o->column ? o->column->query : nullptr;
        for (const QueryInfo *between = d->outer_query; owner && between && between != q;
             between = between->outer_query)
            if (between == owner) return true;
    }
    return false;
}

// Whether query `d` is a sub-query of an expression of the query enclosing it.
bool in_expression(const QueryInfo *d) {
    for (ListNode *n = d->outer_query ? ListFirst(d->outer_query->expression_subqueries) : nullptr; n; n = ListNext(n))
        if (ListData(n) == d) return true;
    return false;
}

// What moving to the next set of a parameter array found.
enum NextSet { SET_NONE_LEFT, SET_STARTED, SET_FAILED };

// Moves a query run over a parameter array to its next set that is not
// ignored: SET_FAILED when the last set tried could not start.
NextSet next_parameter_set(StmtHandle *stmt, Execlet *execlet, bool *info) {
    const SQLULEN size = stmt->apd ? stmt->apd->array_size : 1;
    if (stmt->sub_statement) return SET_NONE_LEFT; // the parent runs the sets
    if (size <= 1 || SQLULEN(stmt->param_set) + 1 >= size) return SET_NONE_LEFT;
    const SQLUSMALLINT *operations = stmt->apd->array_status_ptr;
    if (!operations) set_param_status(stmt, stmt->param_set, SQL_PARAM_SUCCESS);
    NextSet result = SET_NONE_LEFT;
    while (SQLULEN(stmt->param_set) + 1 < size) {
        stmt->param_set += 1;
        if (operations && operations[stmt->param_set] == SQL_PARAM_IGNORE) continue;
        if (SQLULEN *processed = stmt->ipd ? stmt->ipd->rows_processed_ptr : nullptr)
            *processed = SQLULEN(stmt->param_set) + 1;
        term_execlet(execlet, execlet->current_plan, stmt);
        execlet->current_plan = 0;
        int rc = copy_apd_to_ipd(stmt);
        if (!SQL_SUCCEEDED(rc)) {
            set_param_status(stmt, stmt->param_set, SQL_PARAM_ERROR);
            result = SET_FAILED;
            continue;
        }
        SQLUSMALLINT status = rc == SQL_SUCCESS_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS;
        SetupResult started = restart_for_parameter_set(execlet, stmt);
        if (started == SETUP_FAILED) {
            set_param_status(stmt, stmt->param_set, SQL_PARAM_ERROR);
            result = SET_FAILED;
            continue;
        }
        if (started == SETUP_DONE_WITH_INFO) {
            status = SQL_PARAM_SUCCESS_WITH_INFO;
            *info = true;
        }
        set_param_status(stmt, stmt->param_set, status);
        return SET_STARTED;
    }
    return result;
}

// What the WHERE checks made of a row.
enum Verdict { ROW_DISCARDED, ROW_STANDS, ROW_CHECK_FAILED };

// Whether the row stands after the WHERE check of its plan and of the
// earlier plans (a row one of them accepts was produced by it already).
Verdict row_stands(StmtHandle *stmt, Execlet *execlet, ExecPlan *plan) {
    if (!plan->condition) return ROW_STANDS;
    if (refresh_correlated_queries(current_query(stmt)) != 0) return ROW_CHECK_FAILED;
    const ConditionCheck own = check_where(plan, stmt, execlet);
    if (own == ConditionCheck::failed) return ROW_CHECK_FAILED;
    if (own == ConditionCheck::not_met) return ROW_DISCARDED;
    for (int32_t k = 0; k < execlet->current_plan; ++k) {
        const ConditionCheck earlier = check_where(&execlet->plans[k], stmt, execlet);
        if (earlier == ConditionCheck::failed) return ROW_CHECK_FAILED;
        if (earlier == ConditionCheck::met) return ROW_DISCARDED;
    }
    return ROW_STANDS;
}

// Rows of NULLs the nested loops of the process have given their LEFT
// JOINs' inner tables (a figure for the tests).
std::atomic<int64_t> null_rows_given{0};

// The ON of the LEFT JOIN that NULL-extends the scan's table, or null.
ParseNode *outer_on_of(const TableScan *scan) {
    const TableReference *r = scan->table ? scan->table->reference : nullptr;
    return r ? r->outer_on : nullptr;
}

ConditionCheck check_condition(void *condition, int32_t flags, StmtHandle *stmt, Execlet *execlet);

} // namespace

QVSF_HOT RowResult fetch_next_rowset(TableScan **order, int32_t levels, RestrictionVector **vectors, StmtHandle *stmt,
                                     ExecPlan *plan, Execlet *execlet) {
    // Without a FROM clause there is one row per execution (an aggregate
    // over it, as in SELECT COUNT(*), comes here too).
    if (levels < 0) {
        if (execlet->no_from_done) return ROW_NONE;
        execlet->no_from_done = 1;
        return ROW_READY;
    }
    for (int32_t i = 0; i <= levels; ++i)
        if (order[i]->at_end) return ROW_NONE;
    bool info = false;
    TableScan *scan = order[0];
    ParseNode *on = outer_on_of(scan);
    for (;;) {
        // A table a LEFT JOIN NULL-extends keeps the rows that meet its ON
        // and, when its start found none, stands once on its row of NULLs.
        // Hashed with the entries outside it, the join gives back the outer
        // rows none met with that row, at its end.
        const bool hashed = on && scan->kept_state == KEPT_HASHED;
        if (hashed) scan->null_row = 0;
        DalCode r = on && scan->null_row ? DAL_NO_DATA : fetch_table_row(scan, vectors[0], stmt, plan, execlet);
        if (r == DAL_SUCCESS || r == DAL_SUCCESS_WITH_INFO) {
            if (r == DAL_SUCCESS_WITH_INFO) info = true;
            if (!on) break;
            if (hashed && scan->null_row) {
                null_rows_given.fetch_add(1, std::memory_order_relaxed);
                break;
            }
            const ConditionCheck met = check_condition(on, EVAL_AND_SHORT_CIRCUIT, stmt, execlet);
            if (met == ConditionCheck::failed) return ROW_FAILED;
            if (met == ConditionCheck::not_met) continue;
            scan->on_met = 1;
            if (hashed) hashed_join_met(scan);
            break;
        }
        if (r == DAL_ERROR) return ROW_FAILED;
        if (on && !hashed && !scan->on_met && !scan->null_row) {
            QueryInfo *q = current_query(stmt);
            if (!null_extend_scan(stmt, q, scan, int32_t(scan - plan->scans), execlet->memory)) return ROW_FAILED;
            null_rows_given.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        // This table has no further row: advance the ones outside it and
        // start it again for their new row.
        if (levels == 0) return ROW_NONE;
        RowResult outer = fetch_next_rowset(order + 1, levels - 1, vectors + 1, stmt, plan, execlet);
        if (outer == ROW_NONE || outer == ROW_FAILED) return outer;
        if (outer == ROW_READY_WITH_INFO) info = true;
        DalCode started = start_table(scan, vectors[0], stmt, execlet);
        if (started == DAL_NOT_FOUND) {
            post_condition_on(stmt, Condition::nested_view_table_not_found, nullptr, {.native = 10006});
            return ROW_FAILED;
        }
        if (started == DAL_ERROR) return ROW_FAILED;
        if (started == DAL_SUCCESS_WITH_INFO) info = true;
    }
    restart_long_values(stmt, current_query(stmt), plan, levels);
    return info ? ROW_READY_WITH_INFO : ROW_READY;
}

extern "C" int64_t qvsf_null_extended_rows(void) { return null_rows_given.load(std::memory_order_relaxed); }

QVSF_HOT RowResult get_next_prolog(StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = current_query(stmt);
    bool info = false;
    RowResult r = ROW_READY;
    for (;;) {
        ExecPlan *plan = &execlet->plans[execlet->current_plan];
        r = fetch_next_rowset(plan->order, execlet->table_count - 1, plan->order_vectors, stmt, plan, execlet);
        if (r == ROW_NONE) {
            if (execlet->current_plan < execlet->plan_count - 1) {
                term_execlet(execlet, execlet->current_plan, stmt);
                execlet->current_plan += 1;
                SetupResult started = restart_execlet(execlet, execlet->current_plan, stmt);
                if (started == SETUP_FAILED) {
                    r = ROW_FAILED;
                    break;
                }
                if (started == SETUP_DONE_WITH_INFO) info = true;
                continue;
            }
            NextSet next = next_parameter_set(stmt, execlet, &info);
            if (next == SET_STARTED) continue;
            if (next == SET_FAILED) r = ROW_FAILED;
            break;
        }
        if (r == ROW_FAILED) break;
        if (r == ROW_READY_WITH_INFO) info = true;
        Verdict stands = row_stands(stmt, execlet, plan);
        if (stands == ROW_CHECK_FAILED) {
            r = ROW_FAILED;
            break;
        }
        if (stands == ROW_DISCARDED) continue;
        // A value cut in the row of any of its tables is told by this row,
        // however long that table's row stays current.
        for (int32_t i = 0; i < execlet->table_count; ++i)
            if (plan->order[i]->row_cut) {
                tell_read_cut(stmt);
                break;
            }
        if (execlet->group_field_count == 0 && has_entries(q->select_aggregates) && q->select_count > 0) {
            for (int32_t i = 0; i < q->select_count && r != ROW_FAILED; ++i)
                if (run_set(q->items[i]->sublist->expression, stmt, execlet) == FoldResult::failed) r = ROW_FAILED;
        }
        break;
    }
    return r == ROW_READY && info ? ROW_READY_WITH_INFO : r;
}

namespace {

// The check of `condition` on the current row under the evaluator's
// recovery point.
ConditionCheck check_condition(void *condition, int32_t flags, StmtHandle *stmt, Execlet *execlet) {
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    bool met = false;
    if (eval_recover(ctx, [&] {
            met = evaluate_truth(condition, &ctx, flags) == TRUTH_TRUE;
            return 0;
        }) != 0)
        return ConditionCheck::failed;
    return met ? ConditionCheck::met : ConditionCheck::not_met;
}

} // namespace

ConditionCheck check_where(ExecPlan *plan, StmtHandle *stmt, Execlet *execlet) {
    return check_condition(plan->condition, EVAL_AND_SHORT_CIRCUIT, stmt, execlet);
}

ConditionCheck check_having(StmtHandle *stmt, Execlet *execlet) {
    return check_condition(current_query(stmt)->having, 0, stmt, execlet);
}

FoldResult run_set(void *expression, StmtHandle *stmt, Execlet *execlet) {
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    stmt->accumulating = 1;
    int rc = eval_recover(ctx, [&] {
        evaluate_fold(expression, &ctx);
        return 0;
    });
    stmt->accumulating = 0;
    return rc == 0 ? FoldResult::folded : FoldResult::failed;
}

StepResult refresh_correlated_querie(QueryInfo *q, bool *changed_out) {
    if (changed_out) *changed_out = false;
    StmtHandle *s = q->exec_stmt;
    if (!s) return StepResult::failed;
    bool changed = false;
    EvalContext ctx = make_eval_context(s, s->exec_memory, evaluate_expr);
    // Every outer reference is compared and stored each time: stopping at
    // the first change would leave stale values that hide a later change.
    int rc = eval_recover(ctx, [&] {
        for (ListNode *n = q->outer_refs ? ListFirst(q->outer_refs) : nullptr; n; n = ListNext(n)) {
            auto *o = static_cast<OuterRef *>(ListData(n));
            // The outer row's value now: a grouped query carries its outer
            // references in its groups, and the one its last group put back
            // is of the row it last ran for.
            CarriedAside aside(o->column);
            Value *v = evaluate_expr(o->column, &ctx, nullptr, nullptr, 0);
            if (o->last_value && same_value(o->last_value, v)) {
                release_value(s->exec_memory, v);
                continue;
            }
            if (o->last_value) release_value(s->exec_memory, o->last_value);
            o->last_value = v;
            changed = true;
        }
        return 0;
    });
    if (rc != 0) {
        post_condition_on(s, Condition::internal_error, nullptr, {.native = 10002});
        return StepResult::failed;
    }
    if (changed) {
        if (!q->execlet) {
            if (initialise_exec(s) == SQL_ERROR) return StepResult::failed;
        } else {
            if (s->rowset) RSReset(s->rowset);
            SetupResult restarted = restart_single_exec(s, q, q->execlet);
            s->exec_record = q;
            if (restarted == SETUP_FAILED) return StepResult::failed;
        }
    }
    if (changed_out) *changed_out = changed;
    return StepResult::done;
}

int32_t refresh_correlated_queries(QueryInfo *q) {
    if (!q->dependents) return 0;
    // A dependent in a FROM clause (a derived table, a join's source) runs
    // again now, and only when a value it reads has changed; one that reads
    // a query nested in this one as well is refreshed by that query's rows,
    // where its values stand. A sub-query of an expression runs again when
    // it is evaluated, for the rows whose conditions reach it.
    for (ListNode *n = ListLast(q->dependents); n; n = ListPrior(n)) {
        auto *d = static_cast<QueryInfo *>(ListData(n));
        if (!d->exec_stmt || in_expression(d) || reads_query_inside(d, q)) continue;
        if (refresh_correlated_querie(d, nullptr) != StepResult::done) return -1;
    }
    return 0;
}

RowResult get_next_group(StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = current_query(stmt);
    bool info = false, any = false;
    for (;;) {
        RowResult r = get_next_prolog(stmt, execlet);
        if (r == ROW_NONE) break;
        if (r == ROW_FAILED) return ROW_FAILED;
        if (r == ROW_READY_WITH_INFO) info = true;
        any = true;
        populate_ird_from_row(stmt, q);
    }
    if (!any) return ROW_NONE;
    return info ? ROW_READY_WITH_INFO : ROW_READY;
}

QVSF_HOT RowResult forward_only_fetch(StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = current_query(stmt);
    RowResult a = ROW_READY;
    bool info = false;
    if (has_entries(q->select_aggregates)) {
        a = get_next_group(stmt, execlet);
        if (a == ROW_NONE && stmt->aggregate_first) {
            stmt->empty_aggregate = 1;
            populate_ird_from_row(stmt, q);
            a = ROW_READY;
            stmt->empty_aggregate = 0;
        }
        stmt->aggregate_first = 0;
    } else if (q->table_count > 0) {
        a = get_next_prolog(stmt, execlet);
        if (a == ROW_READY || a == ROW_READY_WITH_INFO) {
            if (a == ROW_READY_WITH_INFO) info = true;
            populate_ird_from_row(stmt, q);
            a = ROW_READY;
        }
    } else if (!execlet->no_from_done) {
        // One row per execution, marked in the Execlet so that every run of
        // a correlated query and every UNION member gives its own.
        execlet->no_from_done = 1;
        ExecPlan *plan = &execlet->plans[0];
        const ConditionCheck where = plan->condition ? check_where(plan, stmt, execlet) : ConditionCheck::met;
        if (where == ConditionCheck::failed) return ROW_FAILED;
        if (where == ConditionCheck::not_met) return ROW_NONE;
        populate_ird_from_row(stmt, q);
        a = ROW_READY;
    } else {
        a = ROW_NONE;
    }
    if (a == ROW_FAILED || a == ROW_NONE) return a;
    return info || a == ROW_READY_WITH_INFO ? ROW_READY_WITH_INFO : ROW_READY;
}
