// The searched DELETE and UPDATE run their keyset query as a sub-statement
// whose rowset keeps each row's key, read it whole, and then change the rows
// through the table's driver by those keys, in batches (an UPDATE's
// sub-query values computed before the first change: once, or for each row
// when correlated with it); a DELETE without WHERE is one key-less delete.
// The UPDATE ... WHERE CURRENT OF finds its cursor again and changes the row
// the cursor stands on, one record a call. A batch with a refused row, or
// whose reply was lost, ends the statement there: the rows changed stay
// changed, and say so.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <vector>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/change_batch.h"
#include "execute/dml.h"
#include "execute/exec.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "execute/statement_executors.h"
#include "parser/expression_walker.h"
#include "parser/validate_dml.h"
#include "qvsf/eval_context.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

// The keyset or sub-query sub-statement of one execution, given back on
// every path.
class SubStatement {
public:
    SubStatement(StmtHandle *parent, QueryInfo *q) : parent_(parent), query_(q) {}
    ~SubStatement() { dml_release_source(query_, parent_); }
    SubStatement(const SubStatement &) = delete;
    SubStatement &operator=(const SubStatement &) = delete;

    StmtHandle *stmt() const { return query_->exec_stmt; }
    QueryInfo *query() const { return query_; }

private:
    StmtHandle *parent_;
    QueryInfo *query_;
};

// A memory handle for one row's values, released with it.
class RowMemory {
public:
    explicit RowMemory(MemHandle *parent) : memory_(qv_mem_alloc_handle(parent)) {}
    ~RowMemory() {
        if (memory_) qv_mem_release_handle(memory_);
    }
    RowMemory(const RowMemory &) = delete;
    RowMemory &operator=(const RowMemory &) = delete;
    MemHandle *get() const { return memory_; }

private:
    MemHandle *memory_;
};

// The table and key records of the keyset row the sub-statement stands on,
// read from its rowset: SQL_SUCCESS, SQL_NO_DATA when the row has no keys
// to change it by (nothing is sent for it), SQL_ERROR after a posting.
int32_t current_keys(StmtHandle *sub, TableInfo **table, std::vector<Restriction> *keys) {
    Rowset *rs = sub->rowset;
    QueryInfo *q = sub->exec_record.query();
    if (!rs || !q || q->table_count < 1 || sub->current_row < 1) return SQL_NO_DATA;
    const int32_t loaded = RSLoadRowKeys(rs, sub->current_row);
    if (loaded != 0) return loaded;
    keys->assign(size_t(rs->key_count > 0 ? rs->key_count : 1), Restriction{});
    keys->resize(size_t(rs_key_restrictions(rs, 0, keys->data())));
    *table = &q->tables[0]->table;
    return SQL_SUCCESS;
}

// Hands the keyset row's record to `batches`: SQL_SUCCESS, or SQL_ERROR
// after a posting.
SQLRETURN hold_change(StmtHandle *sub, RowBatches &batches, int64_t row, int32_t value_count,
                      const Restriction *values) {
    TableInfo *table = nullptr;
    std::vector<Restriction> keys;
    const int32_t found = current_keys(sub, &table, &keys);
    if (found == SQL_NO_DATA) return SQL_SUCCESS;
    if (found != SQL_SUCCESS) return SQL_ERROR;
    return batches.add(table, row, int32_t(keys.size()), keys.data(), value_count, values);
}

// Whether storing `next` over `present` changes the column. compare_values
// is only ever asked about two present values.
bool changes(const Value *next, const Value *present) {
    const bool next_null = !next || value_is_null(next);
    const bool present_null = !present || value_is_null(present);
    if (next_null || present_null) return next_null != present_null;
    if (is_long_value(next) || is_long_value(present)) return true;
    return compare_values(next, present) != 0;
}

// Column references of a SET value read the keyset row being changed: its
// values stand in for the table's columns while the value is evaluated.
struct RowSubstitution {
    const std::vector<Value *> *present;
    bool clear;
};

void substitute(void *node, void *argument) {
    auto *ref = node_as<ColumnName>(static_cast<ParseNode *>(node));
    auto *s = static_cast<RowSubstitution *>(argument);
    if (!ref || ref->query || ref->table_index != 0 || ref->column_index < 0 ||
        size_t(ref->column_index) >= s->present->size())
        return;
    ref->substituted_value = s->clear ? nullptr : (*s->present)[size_t(ref->column_index)];
}

int substitute_step(ParseNode *node, void *argument) {
    substitute(node, argument);
    return 0;
}

} // namespace

Value *evaluate_sub_set_expr(InsertValue *u, EvalContext *ctx, StmtHandle *stmt) {
    SubStatement sub(stmt, u->sub_query);
    int64_t rows = 0;
    const int32_t rc = dml_open_source(stmt, u->sub_query, &rows);
    if (rc == SQL_ERROR) return nullptr;
    if (rc == SQL_NO_DATA) {
        // No row: the value is SQL's NULL.
        Value *null = NewValue(ctx->memory, 0);
        if (null)
            value_set_null(null);
        else
            post_condition_on(stmt, Condition::memory);
        return null;
    }
    if (rows > 1) {
        post_condition_on(stmt, Condition::general, "Update sub query generated vector result");
        return nullptr;
    }
    Value *first = dml_source_value(u->sub_query, 1);
    Value *copy = first ? duplicate_value(ctx->memory, first) : nullptr;
    if (first && !copy) post_condition_on(stmt, Condition::memory);
    return copy;
}

namespace {

// The column references of `q`, and of the queries nested in it, that name
// a column of `row` (the keyset query whose row is being changed).
void row_references(const QueryInfo *q, const QueryInfo *row, std::vector<ColumnName *> *out) {
    for (ListNode *n = ListFirst(q->outer_refs); n; n = ListNext(n)) {
        ColumnName *c = static_cast<OuterRef *>(ListData(n))->column;
        if (c && c->query == row) out->push_back(c);
    }
    for (const List *nested : {q->expression_subqueries, q->from_subqueries})
        for (ListNode *n = ListFirst(nested); n; n = ListNext(n))
            row_references(static_cast<const QueryInfo *>(ListData(n)), row, out);
}

// The values of an UPDATE's sub-query SET items, all computed before the
// first row changes, so that every row is given what the sub-query says of
// the table as it was before the statement, as SQL asks (a sub-query run as
// each row changes would read the rows changed before it). An uncorrelated
// item has one value; a correlated one a value for each keyset row, its
// references to the row given that row's values.
struct SubQueryValues {
    struct Item {
        const InsertValue *owner;
        std::vector<Value *> values; // one, or one a keyset row in order
    };
    std::vector<Item> items;

    Value *of(const InsertValue *item, size_t row) const {
        for (const Item &i : items)
            if (i.owner == item)
                return i.values.size() == 1 ? i.values[0] : row < i.values.size() ? i.values[row] : nullptr;
        return nullptr;
    }
};

// Gives the references the keyset row's values (or takes them back).
void give_row_values(const std::vector<ColumnName *> &refs, QueryInfo *keyset, bool clear) {
    for (ColumnName *c : refs) c->substituted_value = clear ? nullptr : dml_source_value(keyset, c->column_index + 1);
}

// Runs each sub-query SET item of `u` over the keyset query `keyset`, open
// at its first row, which it is at again after: its values kept in
// `memory`. 0, or -1 after a posting.
int32_t compute_sub_query_values(UpdateInfo *u, QueryInfo *keyset, MemHandle *memory, SubQueryValues *out) {
    StmtHandle *sub = keyset->exec_stmt;
    EvalContext ctx = make_eval_context(sub, memory, evaluate_expr);
    std::vector<std::pair<InsertValue *, std::vector<ColumnName *>>> correlated;
    for (ListNode *c = ListFirst(u->values); c; c = ListNext(c)) {
        auto *item = static_cast<InsertValue *>(ListData(c));
        if (!item->sub_query || item->is_default) continue;
        std::vector<ColumnName *> refs;
        row_references(item->sub_query, keyset, &refs);
        out->items.push_back({item, {}});
        if (!refs.empty()) {
            correlated.emplace_back(item, std::move(refs));
            continue;
        }
        Value *v = evaluate_sub_set_expr(item, &ctx, sub);
        if (!v) return -1;
        out->items.back().values.push_back(v);
    }
    if (correlated.empty()) return 0;
    for (int32_t rc = 0; rc != SQL_NO_DATA; rc = dml_next_source_row(keyset)) {
        if (rc < 0) return -1;
        for (auto &[item, refs] : correlated) {
            give_row_values(refs, keyset, false);
            Value *v = evaluate_sub_set_expr(item, &ctx, sub);
            give_row_values(refs, keyset, true);
            if (!v) return -1;
            for (SubQueryValues::Item &i : out->items)
                if (i.owner == item) i.values.push_back(v);
        }
    }
    return dml_first_source_row(keyset);
}

// The value a SET item gives (null after a posting); `none` for DEFAULT. A
// sub-query item takes its value for keyset row `row` (from 0) from
// `computed` when given.
Value *set_value(InsertValue *u, EvalContext *ctx, StmtHandle *stmt, bool *none,
                 const SubQueryValues *computed = nullptr, size_t row = 0) {
    *none = u->is_default != 0;
    if (*none) return nullptr;
    if (u->sub_query && computed) return computed->of(u, row);
    if (u->sub_query) return evaluate_sub_set_expr(u, ctx, stmt);
    if (!u->value) {
        Value *null = NewValue(ctx->memory, 0);
        if (null)
            value_set_null(null);
        else
            post_condition_on(stmt, Condition::memory);
        return null;
    }
    Value *v = nullptr;
    if (eval_recover(*ctx, [&] {
            v = evaluate_expr(u->value, ctx, nullptr, nullptr, 0);
            return 0;
        }) != 0)
        return nullptr;
    return v;
}

// The value converted to the column's type (null after a posting).
Value *converted(Value *v, ColumnInfo *column, EvalContext *ctx) {
    Value *out = nullptr;
    if (eval_recover(*ctx, [&] {
            out = promote_value(v, &column->type, ctx);
            return 0;
        }) != 0)
        return nullptr;
    return out;
}

// One keyset row of the searched UPDATE: the table's columns as they are,
// the SET items over them, and the changed ones held in `batches` as row
// `keyset_row` + 1; a row with nothing to change counts as changed without
// being sent. 0, or -1 after a posting. The sub-query items' values are
// `computed`, this row's at `keyset_row` (from 0).
int32_t update_row(UpdateInfo *u, SubStatement &keyset, StmtHandle *stmt, const SubQueryValues &computed,
                   size_t keyset_row, RowBatches &batches) {
    StmtHandle *sub = keyset.stmt();
    RowMemory memory(sub->exec_memory);
    if (!memory.get()) return post_condition_on(stmt, Condition::memory);
    EvalContext ctx = make_eval_context(sub, memory.get(), evaluate_expr);
    const int32_t n = u->table.column_count;
    std::vector<Value *> present(static_cast<size_t>(n), nullptr);
    std::vector<Restriction> records(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        Restriction &r = records[size_t(i)];
        r.column = &u->columns[i];
        r.column_number = i + 1;
        // A column the change neither names nor reads was not asked for.
        if (!dml_source_reads(keyset.query(), i + 1)) continue;
        Value *v = dml_source_value(keyset.query(), i + 1);
        if (!v) return -1;
        present[size_t(i)] = converted(v, &u->columns[i], &ctx);
        if (!present[size_t(i)]) return -1;
        r.value = present[size_t(i)];
    }
    RowSubstitution row{&present, false};
    for (ListNode *c = ListFirst(u->values); c; c = ListNext(c)) {
        auto *item = static_cast<InsertValue *>(ListData(c));
        if (item->value) inorder_traverse_expression(item->value, substitute_step, &row);
    }
    int32_t rc = 0;
    for (ListNode *c = ListFirst(u->values); c && rc == 0; c = ListNext(c)) {
        auto *item = static_cast<InsertValue *>(ListData(c));
        Restriction &r = records[size_t(item->column_index)];
        bool none = false;
        Value *next = set_value(item, &ctx, sub, &none, &computed, keyset_row);
        if (none) {
            r.value = nullptr;
            r.changed = 1;
            continue;
        }
        if (next) next = converted(next, item->column, &ctx);
        if (!next) {
            rc = -1;
            break;
        }
        if (r.value ? changes(next, r.value) : true) {
            r.value = next;
            r.changed = 1;
        }
    }
    row.clear = true;
    for (ListNode *c = ListFirst(u->values); c; c = ListNext(c)) {
        auto *item = static_cast<InsertValue *>(ListData(c));
        if (item->value) inorder_traverse_expression(item->value, substitute_step, &row);
    }
    if (rc != 0) return rc;
    bool changed = false;
    for (const Restriction &r : records) changed = changed || r.changed;
    if (!changed) {
        stmt->row_count += 1;
        return 0;
    }
    return hold_change(sub, batches, int64_t(keyset_row) + 1, n, records.data()) == SQL_SUCCESS ? 0 : -1;
}

// Runs the keyset query and hands each of its rows to `change` (the
// sub-statement, the batches its record joins and its row number from 1;
// 0, or -1 after a posting), then sends what the batches hold: SQLRETURN,
// SQL_NO_DATA when no row matched. The whole keyset is read before the
// first change, so a changed row that still matches is not met again.
template <typename Change>
SQLRETURN for_each_keyset_row(StmtHandle *stmt, QueryInfo *query, int32_t kind, Change &&change) {
    SubStatement keyset(stmt, query);
    int64_t total = 0;
    int32_t rc = dml_open_keyset(stmt, query, &total);
    if (rc == SQL_NO_DATA) return SQL_NO_DATA;
    if (rc != 0) return SQL_ERROR;
    RowBatches batches(stmt, kind, total);
    int64_t row = 0;
    while (rc != SQL_NO_DATA) {
        // The rows held before a failing one go as they would have gone
        // before it.
        if (change(keyset, batches, ++row) != 0 || (rc = dml_next_source_row(query)) == SQL_ERROR) {
            batches.finish();
            return SQL_ERROR;
        }
    }
    return batches.finish();
}

} // namespace

SQLRETURN run_delete(StmtHandle *stmt) {
    auto *d = node_cast<DeleteInfo>(stmt->current);
    if (!d->keyset_query->prolog || !d->keyset_query->prolog->where) {
        DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
        if (!it) return SQL_ERROR;
        int32_t rows = 0;
        const DalCode rc = DALDeleteRow(it, &d->table, 0, nullptr, &rows);
        DALCloseIterator(it);
        if (rc == DAL_OUTCOME_UNKNOWN) stmt->outcome_unknown = 1;
        if (rc == DAL_ERROR || rc == DAL_OUTCOME_UNKNOWN) return SQL_ERROR;
        stmt->row_count += rows;
        return SQL_SUCCESS;
    }
    return for_each_keyset_row(stmt, d->keyset_query, DAL_CHANGE_DELETE,
                               [](SubStatement &keyset, RowBatches &batches, int64_t row) {
                                   return hold_change(keyset.stmt(), batches, row, 0, nullptr) == SQL_SUCCESS ? 0 : -1;
                               });
}

SQLRETURN run_update(StmtHandle *stmt) {
    auto *u = node_cast<UpdateInfo>(stmt->current);
    // The keyset is read whole before the first row; the sub-query values
    // are computed there too, once, before anything is sent.
    RowMemory kept(stmt->exec_memory);
    if (!kept.get()) {
        post_condition_on(stmt, Condition::memory);
        return SQL_ERROR;
    }
    SubQueryValues computed;
    size_t row = 0;
    return for_each_keyset_row(
        stmt, u->keyset_query, DAL_CHANGE_UPDATE, [&](SubStatement &keyset, RowBatches &batches, int64_t) {
            if (row == 0 && compute_sub_query_values(u, keyset.query(), kept.get(), &computed) != 0) return -1;
            return update_row(u, keyset, stmt, computed, row++, batches);
        });
}

SQLRETURN run_update_pos(StmtHandle *stmt) {
    auto *p = node_cast<PosUpdateInfo>(stmt->current);
    // The cursor may have moved, closed or been prepared again since this
    // statement was prepared: the checks of validation hold at every run.
    CursorTarget target;
    CursorCheck check = find_cursor_target(stmt, p->cursor_name, p->table, &target);
    const int32_t count = int32_t(ListCount(p->values));
    std::vector<Restriction> records(static_cast<size_t>(count));
    int32_t k = 0;
    for (ListNode *c = ListFirst(p->values); c && !check; c = ListNext(c), ++k) {
        auto *item = static_cast<InsertValue *>(ListData(c));
        int32_t index = -1;
        check = find_cursor_column(target, item->column->column, &index);
        if (check) break;
        records[size_t(k)].column = &target.query->tables[target.table_index]->columns[index];
        records[size_t(k)].column_number = index + 1;
        records[size_t(k)].changed = 1;
    }
    if (check) return post_condition(stmt->diag, *check);
    RowMemory memory(stmt->exec_memory);
    if (!memory.get()) return post_condition_on(stmt, Condition::memory);
    EvalContext ctx = make_eval_context(stmt, memory.get(), evaluate_expr);
    k = 0;
    for (ListNode *c = ListFirst(p->values); c; c = ListNext(c), ++k) {
        auto *item = static_cast<InsertValue *>(ListData(c));
        bool none = false;
        Value *v = set_value(item, &ctx, stmt, &none);
        if (none) continue;
        if (v) v = converted(v, records[size_t(k)].column, &ctx);
        if (!v) return SQL_ERROR;
        records[size_t(k)].value = v;
    }
    SQLLEN rows = 0;
    const RowChange rc = RSUpdateRecord(target.cursor->rowset, target.table_index, count, records.data(), &rows);
    if (rc == RowChange::unknown) return dml_post_outcome_unknown(stmt, 0, 1, 1);
    if (rc == RowChange::no_row) {
        return post_condition(stmt->diag, Condition::invalid_cursor_state);
    }
    if (rc != RowChange::done) return SQL_ERROR;
    stmt->row_count += rows;
    return SQL_SUCCESS;
}
