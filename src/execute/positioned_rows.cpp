// Changing rows through a cursor: SQLSetPos's SQL_UPDATE and SQL_DELETE of a
// rowset row (or of every row) and SQL_ADD of the bound buffers' rows, and
// RSDeleteRecord / RSUpdateRecord, which act on one table's row of the
// cursor's current row by the keys the rowset kept for that row. A changed
// row's values are the application's bound columns; a column bound with
// SQL_COLUMN_IGNORE is not written.
#include <cstring>
#include <vector>

#include "dal/dal.h"
#include "dataio/param_values.h"
#include "execute/dml.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "qvsf/dal_records.h"
#include "qvsf/handles.h"
#include "states/states.h"
#include "support/diag.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

QueryInfo *query_of(const Rowset *rs) { return rs->stmt->exec_record.query(); }

// The key restrictions of FROM entry `table` over the loaded key values.
std::vector<Restriction> key_restrictions(const Rowset *rs, int32_t table) {
    std::vector<Restriction> keys(size_t(rs->key_count > 0 ? rs->key_count : 1));
    keys.resize(size_t(rs_key_restrictions(rs, table, keys.data())));
    return keys;
}

// Runs `call` (iterator, table, key count, keys) on FROM entry `table`'s row
// of the current row. The driver's "no such row" counts as done.
template <typename F> RowChange act_by_key(Rowset *rs, int32_t table, F &&call) {
    StmtHandle *stmt = rs->stmt;
    QueryInfo *q = query_of(rs);
    if (!q || table < 0 || table >= q->table_count || stmt->current_row < 1) return RowChange::no_row;
    const int32_t loaded = RSLoadRowKeys(rs, stmt->current_row);
    if (loaded == SQL_NO_DATA) return RowChange::no_row;
    if (loaded != SQL_SUCCESS) return RowChange::failed;
    std::vector<Restriction> keys = key_restrictions(rs, table);
    DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
    if (!it) return RowChange::failed;
    const DalCode rc = call(it, &q->tables[table]->table, int32_t(keys.size()), keys.data());
    DALCloseIterator(it);
    return rc == DAL_OUTCOME_UNKNOWN ? RowChange::unknown : rc == DAL_ERROR ? RowChange::failed : RowChange::done;
}

// One bound column of a changed row.
struct BoundColumn {
    int32_t table;
    ColumnName *reference;
    int32_t record; // ARD and IRD record number
};

// The select list's columns, each a column of one of the query's tables,
// and of those the ones the application bound: 21S02 when an item is not a
// column, or when a table has no bound column.
int32_t bound_columns(Rowset *rs, QueryInfo *q, std::vector<BoundColumn> *out) {
    StmtHandle *stmt = rs->stmt;
    const DescHandle *ard = stmt->ard;
    std::vector<int32_t> per_table(size_t(q->table_count), 0);
    for (int32_t j = 0; j < q->select_count; ++j) {
        ParseNode *e = q->items[j]->sublist ? q->items[j]->sublist->expression : nullptr;
        auto *ref = e ? node_as<ColumnName>(e) : nullptr;
        if (!ref || ref->query || !ref->column_info || ref->table_index < 0 || ref->table_index >= q->table_count)
            return post_condition_on(stmt, Condition::degree_mismatch, nullptr, {.level = 1});
        if (j + 1 > ard->count || !ard->records || !ard->records[j + 1].data_ptr) continue;
        per_table[size_t(ref->table_index)] += 1;
        out->push_back({ref->table_index, ref, j + 1});
    }
    for (int32_t n : per_table)
        if (n == 0) return post_condition_on(stmt, Condition::degree_mismatch, nullptr, {.level = 1});
    return 0;
}

Value *extract_value_from_bound_column(Rowset *rs, const DescRecord &a, const DescRecord &d, const ColumnName *ref) {
    StmtHandle *stmt = rs->stmt;
    const BoundElement e = rs_bound_element(stmt, a, d);
    if (!e.data) return nullptr;
    const TypeInfo &t = ref->column_info->type;
    const int32_t kind = sql_to_value_type(t.concise_type);
    const bool wide =
        t.concise_type == SQL_WCHAR || t.concise_type == SQL_WVARCHAR || t.concise_type == SQL_WLONGVARCHAR;
    // Text is measured against the column's size in characters.
    SQLLEN octets = t.octet_length;
    if (kind == VT_CHAR && t.column_size > 0) octets = wide ? SQLLEN(t.column_size) * 2 : SQLLEN(t.column_size);
    return extract_value_from_param(stmt, e.data, e.octet_length, a.concise_type, a.datetime_interval_code, e.indicator,
                                    t.concise_type, t.sub_code, octets, rs->memory, nullptr, t.precision, t.scale);
}

bool ignored(const Rowset *rs, const DescRecord &a, const DescRecord &d) {
    const BoundElement e = rs_bound_element(rs->stmt, a, d);
    return e.indicator && *e.indicator == SQL_COLUMN_IGNORE;
}

// The row at rowset_row written from the bound columns: updated by its keys,
// or (insert) added, one call per table; a change's answer (execute/dml.h).
RowChange update_record_from_col(Rowset *rs, SQLLEN *affected, bool insert) {
    StmtHandle *stmt = rs->stmt;
    QueryInfo *q = query_of(rs);
    if (!q) {
        post_condition_on(stmt, Condition::degree_mismatch, nullptr, {.level = 1});
        return RowChange::failed;
    }
    std::vector<BoundColumn> columns;
    if (bound_columns(rs, q, &columns) != 0) return RowChange::failed;
    std::vector<std::vector<Restriction>> values(size_t(q->table_count));
    RowChange rc = RowChange::done;
    for (const BoundColumn &c : columns) {
        const DescRecord &a = stmt->ard->records[c.record];
        const DescRecord &d = stmt->ird->records[c.record];
        if (ignored(rs, a, d)) continue;
        Value *v = extract_value_from_bound_column(rs, a, d, c.reference);
        if (!v) {
            if (stmt->diag->return_code != SQL_ERROR)
                post_condition_on(stmt, Condition::general, "a bound column gave no value");
            rc = RowChange::failed;
            break;
        }
        Restriction r{};
        r.column = c.reference->column_info;
        r.column_number = c.reference->column_index + 1;
        r.value = v;
        r.changed = 1;
        values[size_t(c.table)].push_back(r);
    }
    bool info = false;
    for (int32_t t = 0; rc == RowChange::done && t < q->table_count; ++t) {
        std::vector<Restriction> &row = values[size_t(t)];
        int32_t rows = 0;
        if (insert) {
            DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
            if (!it) {
                rc = RowChange::failed;
                break;
            }
            const DalCode answer =
                DALInsert(it, &q->tables[t]->table, int32_t(row.size()), row.data(), &rows, &stmt->dbc->last_identity);
            DALCloseIterator(it);
            if (answer == DAL_SUCCESS_WITH_INFO)
                info = true;
            else if (answer == DAL_OUTCOME_UNKNOWN)
                rc = RowChange::unknown;
            else if (answer != DAL_SUCCESS)
                rc = RowChange::failed;
        } else if (!row.empty()) {
            // Every column of this table ignored: nothing to write.
            rc = RSUpdateRecord(rs, t, int32_t(row.size()), row.data(), nullptr);
        }
        if (affected) *affected += rows;
    }
    for (std::vector<Restriction> &row : values)
        for (Restriction &r : row) release_value(rs->memory, r.value);
    if (rc == RowChange::no_row) {
        post_condition_on(stmt, Condition::invalid_cursor_state, nullptr, {.level = 1});
        rc = RowChange::failed;
    }
    return rc == RowChange::done && info ? RowChange::done_with_info : rc;
}

RowChange delete_row(Rowset *rs) {
    QueryInfo *q = query_of(rs);
    for (int32_t t = 0; q && t < q->table_count; ++t) {
        const RowChange rc = RSDeleteRecord(rs, t, nullptr);
        if (rc == RowChange::no_row) {
            post_condition_on(rs->stmt, Condition::invalid_cursor_state, nullptr, {.level = 1});
            return RowChange::failed;
        }
        if (rc != RowChange::done) return rc;
    }
    return RowChange::done;
}

RowChange change_row(Rowset *rs, int32_t operation) {
    if (operation == SQL_DELETE) return delete_row(rs);
    return update_record_from_col(rs, nullptr, operation == SQL_ADD);
}

SQLUSMALLINT done_status(int32_t operation, RowChange rc) {
    if (operation == SQL_DELETE) return SQL_ROW_DELETED;
    if (operation == SQL_UPDATE) return SQL_ROW_UPDATED;
    return rc == RowChange::done_with_info ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_ADDED;
}

} // namespace

RowChange RSDeleteRecord(Rowset *rs, int32_t table, SQLLEN *affected) {
    return act_by_key(rs, table, [&](DalIterator *it, TableInfo *info, int32_t count, Restriction *keys) {
        int32_t rows = 0;
        const DalCode rc = DALDeleteRow(it, info, count, keys, &rows);
        if (affected) *affected += rows;
        return rc;
    });
}

RowChange RSUpdateRecord(Rowset *rs, int32_t table, int32_t count, Restriction *columns, SQLLEN *affected) {
    return act_by_key(rs, table, [&](DalIterator *it, TableInfo *info, int32_t key_count, Restriction *keys) {
        int32_t rows = 0;
        const DalCode rc =
            DALUpdateRow(it, info, key_count, keys, count, columns, &rows, &rs->stmt->dbc->last_identity);
        if (affected) *affected += rows;
        return rc;
    });
}

SQLRETURN rs_change_rows(Rowset *rs, int64_t n, int32_t operation) {
    StmtHandle *stmt = rs->stmt;
    if (operation != SQL_ADD && !RSHasKeys(rs)) {
        post_condition_on(stmt, Condition::general, "Cursor not updatable");
        return SQL_ERROR;
    }
    // Under manual commit the changed rows belong to the connection's
    // transaction, as a change statement's do: one starts here when none
    // runs, and the application's end of it ends these changes too.
    if (stmt->dbc->autocommit != SQL_AUTOCOMMIT_ON) dbc_state_transition(kStateApply, stmt->dbc, SQL_API_SQLPREPARE);
    stmt->row_count = 0;
    rs->rows_changed = 1;
    const SQLUSMALLINT *operations = stmt->ard->array_status_ptr;
    const int64_t first = n > 0 ? n - 1 : 0;
    const int64_t end = n > 0 ? n : operation == SQL_ADD ? rs_array_size(stmt) : rs->size;
    const int64_t kept_row = stmt->current_row;
    int64_t done = 0, failed = 0;
    bool info = false;
    for (int64_t i = first; i < end; ++i) {
        if (n == 0 && operations && operations[i] == SQL_ROW_IGNORE) continue;
        stmt->rowset_row = int32_t(i);
        stmt->current_row = i + 1;
        const RowChange rc = change_row(rs, operation);
        SQLUSMALLINT *status = rs_status_entry(stmt);
        if (rc == RowChange::done || rc == RowChange::done_with_info) {
            ++done;
            info = info || rc == RowChange::done_with_info;
            if (status) *status = done_status(operation, rc);
        } else {
            ++failed;
            if (status) *status = SQL_ROW_ERROR;
        }
        if (rc == RowChange::unknown) {
            // A change whose reply was lost ends the call: the rows after it
            // are not sent, and the record says what is known.
            stmt->current_row = n > 0 ? n : kept_row;
            stmt->rowset_row = int32_t(stmt->current_row > 0 ? stmt->current_row - 1 : 0);
            stmt->row_count = SQLLEN(done);
            return dml_post_rows_outcome_unknown(stmt, done, end - first, i + 1);
        }
    }
    stmt->current_row = n > 0 ? n : kept_row;
    stmt->rowset_row = int32_t(stmt->current_row > 0 ? stmt->current_row - 1 : 0);
    stmt->row_count = SQLLEN(done);
    if (failed == 0) return info ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (done == 0) return SQL_ERROR;
    // Some rows changed: the call succeeds with the refused rows' records.
    stmt->diag->return_code = SQL_SUCCESS_WITH_INFO;
    post_condition(stmt->diag, Condition::error_in_row, nullptr, {.level = 1});
    return SQL_SUCCESS_WITH_INFO;
}
