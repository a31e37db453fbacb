// INSERT execution: each row is one value record per column of the target
// table in table order; a column that gets no value (not named, or DEFAULT)
// is left to the driver. VALUES and DEFAULT VALUES make one row, one
// DALInsert, or under a parameter array one record of the array's batch; a
// source query is read whole first and makes a row per result row, sent in
// batches, and a batch with a refused row, or whose reply was lost, stops
// the statement with what was already inserted said on its record.
#include <vector>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/change_batch.h"
#include "execute/dml.h"
#include "qvsf/eval_context.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/list.h"
#include "support/value_ops.h"
#include "validate/types.h"

namespace {

// One row of the target table being made: its value records and the
// values this execution made for them, released when the row is done.
class Row {
public:
    Row(StmtHandle *stmt, InsertInfo *info) : stmt_(stmt), info_(info), records_(columns()) {
        for (size_t i = 0; i < records_.size(); ++i) {
            records_[i].column = &info->columns[i];
            records_[i].column_number = static_cast<int32_t>(i) + 1;
        }
    }
    ~Row() { clear(); }
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;

    // The value `v` (evaluated, or read from the source) converted to the
    // column's type becomes column `index`'s; the last one set stays. False
    // after the conversion posted.
    bool set(int32_t index, Value *v, bool release_source) {
        EvalContext ctx = make_eval_context(stmt_, stmt_->exec_memory, evaluate_expr);
        Value *converted = nullptr;
        const int rc = eval_recover(ctx, [&] {
            converted = promote_value(v, &info_->columns[index].type, &ctx);
            return 0;
        });
        if (release_source && v && v != converted) release_value(stmt_->exec_memory, v);
        if (rc != 0) return false;
        Restriction &r = records_[static_cast<size_t>(index)];
        if (r.value) release_value(stmt_->exec_memory, r.value);
        r.value = converted;
        return true;
    }
    // The value of a VALUES item (null: NULL written).
    bool evaluate(int32_t index, ParseNode *expression) {
        EvalContext ctx = make_eval_context(stmt_, stmt_->exec_memory, evaluate_expr);
        Value *v = nullptr;
        if (eval_recover(ctx, [&] {
                v = evaluate_expr(expression, &ctx, nullptr, nullptr, 0);
                return 0;
            }) != 0)
            return false;
        return set(index, v, true);
    }
    void leave_out(int32_t index) {
        Restriction &r = records_[static_cast<size_t>(index)];
        if (r.value) release_value(stmt_->exec_memory, r.value);
        r.value = nullptr;
    }
    // The driver's answer mapped to a change's answer (execute/dml.h).
    RowChange insert(DalIterator *it, int32_t value_count) {
        int32_t rows = 0;
        const DalCode rc = DALInsert(it, &info_->table, value_count, value_count ? records_.data() : nullptr, &rows,
                                     &stmt_->dbc->last_identity);
        if (rc == DAL_OUTCOME_UNKNOWN) return RowChange::unknown;
        if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) return RowChange::failed;
        stmt_->row_count += rows;
        return rc == DAL_SUCCESS_WITH_INFO ? RowChange::done_with_info : RowChange::done;
    }
    int32_t count() const { return static_cast<int32_t>(records_.size()); }
    const Restriction *records() const { return records_.empty() ? nullptr : records_.data(); }
    void clear() {
        for (Restriction &r : records_) leave_out(static_cast<int32_t>(&r - records_.data()));
    }

private:
    size_t columns() const { return info_->table.column_count > 0 ? size_t(info_->table.column_count) : 0; }
    StmtHandle *stmt_;
    InsertInfo *info_;
    std::vector<Restriction> records_;
};

// The answer of a one-row insert: a create whose outcome is unknown says so.
SQLRETURN answer(StmtHandle *stmt, RowChange rc) {
    switch (rc) {
    case RowChange::done: return SQL_SUCCESS;
    case RowChange::done_with_info: return SQL_SUCCESS_WITH_INFO;
    case RowChange::unknown: return dml_post_outcome_unknown(stmt, 0, 1, 1);
    case RowChange::no_row:
    case RowChange::failed: break;
    }
    return SQL_ERROR;
}

// The row of VALUES or DEFAULT VALUES for the statement's present
// parameter set: false after a posting.
bool values_row(InsertInfo *info, Row &row) {
    for (ListNode *c = ListFirst(info->values); c; c = ListNext(c)) {
        auto *v = static_cast<InsertValue *>(ListData(c));
        if (v->is_default) {
            row.leave_out(v->column_index);
        } else if (!row.evaluate(v->column_index, v->value)) {
            return false;
        }
    }
    return true;
}

SQLRETURN insert_values(StmtHandle *stmt, InsertInfo *info, DalIterator *it) {
    Row row(stmt, info);
    if (!info->values) return answer(stmt, row.insert(it, 0)); // DEFAULT VALUES
    if (!values_row(info, row)) return SQL_ERROR;
    return answer(stmt, row.insert(it, row.count()));
}

// Row `row` that cannot be made ends the statement: the rows held before
// it go as they would have gone before it, and the record says what stays
// changed.
SQLRETURN held_then_part_way(StmtHandle *stmt, RowBatches &batches, int64_t total, int64_t row) {
    if (batches.finish() == SQL_ERROR) return SQL_ERROR;
    return dml_post_part_way(stmt, batches.changed(), total, row);
}

// The source's rows, sent in batches; the first batch with a refused row,
// or whose reply was lost, ends the statement.
SQLRETURN insert_rows(StmtHandle *stmt, InsertInfo *info) {
    int64_t total = 0;
    int32_t rc = dml_open_source(stmt, info->query, &total);
    if (rc != SQL_SUCCESS) return rc == SQL_NO_DATA ? SQL_NO_DATA : SQL_ERROR;
    RowBatches batches(stmt, DAL_CHANGE_INSERT, total);
    int64_t row_number = 0;
    Row row(stmt, info);
    while (rc == SQL_SUCCESS) {
        int32_t column = 1;
        for (ListNode *c = ListFirst(info->values); c; c = ListNext(c), ++column) {
            auto *v = static_cast<InsertValue *>(ListData(c));
            Value *value = dml_source_value(info->query, column);
            if (!value || !row.set(v->column_index, value, false))
                return held_then_part_way(stmt, batches, total, row_number + 1);
        }
        if (batches.add(&info->table, ++row_number, 0, nullptr, row.count(), row.records()) != SQL_SUCCESS)
            return SQL_ERROR;
        row.clear();
        rc = dml_next_source_row(info->query);
        if (rc < 0) return held_then_part_way(stmt, batches, total, row_number + 1);
    }
    return batches.finish();
}

} // namespace

SQLRETURN run_insert(StmtHandle *stmt) {
    auto *info = node_cast<InsertInfo>(static_cast<ParseNode *>(stmt->current));
    SQLRETURN rc;
    if (info->query) {
        rc = insert_rows(stmt, info);
        dml_release_source(info->query, stmt);
    } else {
        DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
        if (!it) return SQL_ERROR;
        rc = insert_values(stmt, info, it);
        DALCloseIterator(it);
    }
    if (rc == SQL_ERROR) SetReturnCode(stmt->diag, SQL_ERROR);
    return rc;
}

SetAnswer run_insert_into(StmtHandle *stmt, ChangeBatch &batch) {
    auto *info = node_cast<InsertInfo>(static_cast<ParseNode *>(stmt->current));
    if (info->query) return SetAnswer::ran(run_insert(stmt));
    Row row(stmt, info);
    if (info->values && !values_row(info, row)) {
        SetReturnCode(stmt->diag, SQL_ERROR);
        return SetAnswer::ran(SQL_ERROR);
    }
    const int32_t count = info->values ? row.count() : 0;
    if (!batch.add(&info->table, stmt->param_set, 0, nullptr, count, row.records())) return SetAnswer::ran(SQL_ERROR);
    return SetAnswer::joined();
}
