// A joined entry's stored driving rows found by the enclosing query's
// equalities: where the entry starts again and again inside other entries
// (FROM b, (c LEFT JOIN e ON ...) WHERE c.id = b.cref), its driving rows are
// kept from its second start on by the driving columns the WHERE compares by
// = with values known at the start (kept rows of their places), and each
// start reads back only the driving rows that may meet those values. Without
// such an equality, a driving column the WHERE holds between ranges (<, <=,
// >, >=, BETWEEN) of values known at the start orders the places instead,
// and each start reads back the run between its bounds, found by a binary
// search. Every other driving row, and every row it joins, the WHERE would
// reject. Rows past the work memory, or a key the hash cannot place, are let
// go: every start reads every driving row again, as without the index.
#include <new>
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/exec_plan.h"
#include "execute/join/kept_rows.h"
#include "execute/join/kept_scan.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/conditions.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

bool fetched(RowResult rc) { return rc == ROW_READY || rc == ROW_READY_WITH_INFO; }

RowResult stored_row(StmtHandle *s, int32_t orientation, SQLLEN n) {
    QueryInfo *record = s ? s->exec_record.query() : nullptr;
    return record && record->fetch ? record->fetch(s, orientation, n) : ROW_FAILED;
}

// The scan's nesting place in the plan that runs, or -1.
int32_t place_in(const ExecPlan &plan, const QueryInfo *q, const TableScan *scan) {
    for (int32_t k = 0; plan.order && k < q->table_count; ++k)
        if (plan.order[k] == scan) return k;
    return -1;
}

enum class Kept { all, let_go, failed };

// Reads every stored driving row, keeping its keys and its place (a
// range's key is placed by its order at the seal, not by the hash).
Kept keep_places(KeptScan *k, const std::vector<ParseNode *> &columns, StmtHandle *d, StmtHandle *stmt,
                 MemHandle *memory) {
    const bool ranged = !k->range_ops.empty();
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    std::vector<int32_t> families(columns.size(), 0);
    std::vector<Value *> row(columns.size() + 1, nullptr);
    row.back() = k->row_number;
    for (SQLLEN n = 1;; ++n) {
        const RowResult got = stored_row(d, n == 1 ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0);
        if (got == ROW_NONE) return Kept::all;
        if (!fetched(got)) return Kept::failed;
        std::vector<Value *> made;
        const int rc = eval_recover(ctx, [&] {
            for (size_t i = 0; i < columns.size(); ++i)
                made.push_back(row[i] = evaluate_expr(columns[i], &ctx, nullptr, nullptr, 0));
            return 0;
        });
        bool placed = rc == 0 && n < INT32_MAX;
        for (size_t i = 0; placed && !ranged && i < columns.size(); ++i) {
            // A key the hash cannot place (an interval, a LONG value), or
            // keys of two families in one column (which = may still find
            // equal), could meet a probe its entry does not: let go.
            uint64_t entry = 0;
            const EqualityKey key = equality_key(row[i], &entry);
            const int32_t family = key == EqualityKey::made ? equality_family(row[i]->type) : 0;
            if (family && !families[i]) families[i] = family;
            placed = key != EqualityKey::any && (!family || family == families[i]);
        }
        k->row_number->data.integer = int32_t(n);
        const bool kept = placed && kept_rows_add(k->rows, row.data()) != KeptAdd::over_budget;
        for (Value *v : made)
            if (v) release_value(memory, v);
        if (rc != 0) return Kept::failed;
        if (!kept) return Kept::let_go;
    }
}

// The ranges of source_ranges on the driving column the first of them
// names, and that column once: the rows are ordered by it.
void one_column_ranges(const ExecPlan &plan, const QueryInfo *q, int32_t place, const QueryInfo *dq,
                       std::vector<ParseNode *> &columns, std::vector<ParseNode *> &values, std::vector<int32_t> &ops) {
    std::vector<ParseNode *> all_columns, all_values;
    std::vector<int32_t> all_ops;
    source_ranges(plan, q, place, dq, all_columns, all_values, all_ops);
    for (size_t i = 0; i < all_columns.size(); ++i) {
        const auto *first = node_cast<ColumnName>(all_columns[0]), *c = node_cast<ColumnName>(all_columns[i]);
        if (c->column_index != first->column_index) continue;
        values.push_back(all_values[i]);
        ops.push_back(all_ops[i]);
    }
    if (!values.empty()) columns.push_back(all_columns[0]);
}

// Keeps the driving rows' places by the equalities of the plan that runs,
// when there are any: true when scan->kept holds them, false when every
// start reads every driving row (*failed after a posting).
bool keep_driving_places(TableScan *scan, JoinState *js, StmtHandle *stmt, Execlet *execlet, bool *failed) {
    const auto *q = node_as<QueryInfo>(static_cast<ParseNode *>(stmt->current));
    QueryInfo *dq = driving_query(js);
    StmtHandle *d = dq ? dq->exec_stmt : nullptr;
    if (!q || !execlet || !execlet->plans || execlet->current_plan >= execlet->plan_count || !d || !d->rowset ||
        d->rowset->kind == RS_FORWARD)
        return false;
    const ExecPlan &plan = execlet->plans[execlet->current_plan];
    const int32_t place = place_in(plan, q, scan);
    std::vector<ParseNode *> columns, values;
    std::vector<int32_t> ops;
    try {
        if (place >= 0) source_equalities(plan, q, place, dq, columns, values);
        if (columns.empty() && place >= 0) one_column_ranges(plan, q, place, dq, columns, values, ops);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (columns.empty()) return false;
    auto *k = new (std::nothrow) KeptScan;
    if (!k) return false;
    try {
        k->values = values;
        k->range_ops = ops;
        k->probe.assign(values.size(), nullptr);
        k->held.assign(values.size(), nullptr);
        k->row_number = NewValue(execlet->memory, 0);
        if (!k->row_number) throw std::bad_alloc();
        k->row_number->type = VT_INTEGER;
        k->row_number->length = 4;
        std::vector<int32_t> key_slots;
        for (size_t i = 0; i < columns.size(); ++i) {
            Value *slot = NewValue(execlet->memory, 0);
            if (!slot) throw std::bad_alloc();
            k->slots.push_back(slot);
            if (ops.empty()) key_slots.push_back(int32_t(i));
        }
        k->slots.push_back(k->row_number);
        k->rows = kept_rows_begin(int32_t(k->slots.size()), key_slots.data(), int32_t(key_slots.size()),
                                  work_memory_budget(stmt));
    } catch (const std::bad_alloc &) {
        free_kept(k);
        return false;
    }
    const Kept kept = k->rows ? keep_places(k, columns, d, stmt, execlet->memory) : Kept::let_go;
    if (kept != Kept::all) {
        free_kept(k);
        *failed = kept == Kept::failed;
        return false;
    }
    if (!ops.empty()) kept_rows_order_by(k->rows, 0);
    kept_rows_seal(k->rows);
    scan->kept = k;
    return true;
}

} // namespace

RowResult next_found_driving_row(TableScan *scan, JoinState *js, StmtHandle *stmt, Execlet *execlet, bool first,
                                 bool *used) {
    *used = false;
    if (js->side == JOIN_FULL || scan->kept_state == KEPT_NEVER || !execlet) return ROW_NONE;
    if (!scan->kept) {
        // Asked from the entry's second start on: it is started again and
        // again.
        if (!first || ++scan->starts < 2) return ROW_NONE;
        bool failed = false;
        if (!keep_driving_places(scan, js, stmt, execlet, &failed)) {
            scan->kept_state = KEPT_NEVER;
            if (failed) *used = true;
            return failed ? ROW_FAILED : ROW_NONE;
        }
    }
    *used = true;
    KeptScan *k = scan->kept;
    if (first) {
        EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
        std::vector<Value *> made;
        const int rc = eval_recover(ctx, [&] {
            for (size_t i = 0; i < k->values.size(); ++i)
                k->probe[i] = probe_value(k, i, stmt, ctx, execlet->memory, made);
            return 0;
        });
        if (rc == 0) k->cursor = find_kept(k);
        for (Value *v : made) release_value(execlet->memory, v);
        if (rc != 0) return ROW_FAILED;
    }
    const int32_t got = kept_rows_next(k->rows, &k->cursor, k->slots.data());
    if (got < 0) {
        post_condition_on(stmt, Condition::memory);
        return ROW_FAILED;
    }
    if (got == 0) return ROW_NONE;
    return stored_row(driving_query(js)->exec_stmt, SQL_FETCH_ABSOLUTE, k->row_number->data.integer);
}
