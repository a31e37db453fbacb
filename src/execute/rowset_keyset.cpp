// Keyset-driven rowsets: a stored row stands for its keys. Each time the row
// is delivered its record is read again by those keys through the table's
// link (DALFetchRow), the table's current-row values are read from the row
// found, and the IRD is armed over them, so the columns show what the table
// holds now; a row whose record is gone reads as NULL in every column.
#include <vector>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select_internal.h"
#include "qvsf/dal_records.h"
#include "qvsf/handles.h"
#include "support/long_buffer.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

// The table's used columns become values of the row the key iterator found:
// read on first use, a LONG one started again over the new row.
int32_t read_from_found_row(Rowset *rs, QueryInfo *q, int32_t entry) {
    TableRefInfo *table = q->tables[entry];
    DalIterator *it = rs->key_iterator;
    for (int32_t j = 0; j < table->table.column_count; ++j) {
        Value *v = q->row_values[entry][j];
        if (!v || !table->columns[j].used) continue;
        v->read_offset = 0;
        v->iterator = it;
        v->column = j + 1;
        v->table_ref = table;
        if (is_long_kind(v->type)) {
            if (!restart_long_buffer(v->long_buffer, it))
                return post_condition_on(rs->stmt, Condition::general,
                                         v->type == VT_LONG_VARCHAR
                                             ? "Unable to open working file for LONGVARCHAR field"
                                             : "Unable to open working file for LONGVARBINARY field");
            v->deferred = 0;
            v->null_flag = v->long_buffer->is_null ? VALUE_IS_NULL : VALUE_PRESENT;
            continue;
        }
        v->deferred = 1;
        // A driver that cannot be read out of order is read now.
        if (!table->deferred_reads && !deferred_read(v)) return -1;
    }
    return 0;
}

void read_as_gone(Rowset *rs) {
    DescHandle *ird = rs->ird;
    for (int32_t k = 1; k <= rs->column_count && k <= ird->count; ++k) {
        DescRecord &r = ird->records[k];
        if (!r.needed) continue;
        if (!r.deferred_memory) r.deferred_memory = ird->record_pool;
        null_record(&r);
    }
}

} // namespace

RowFetch rs_reread_row(Rowset *rs) {
    StmtHandle *stmt = rs->stmt;
    QueryInfo *q = stmt->exec_record.query();
    if (!q || q->table_count != 1 || !RSHasKeys(rs)) {
        post_condition_on(stmt, Condition::internal_error, nullptr, {.native = 10003});
        return RowFetch::failed;
    }
    if (rs_load_key_part(rs, rs->fields[rs->key_part_start]) != 0) return RowFetch::failed;
    std::vector<Restriction> keys(size_t(rs->key_count));
    const int32_t count = rs_key_restrictions(rs, 0, keys.data());
    if (!rs->key_iterator) {
        rs->key_iterator = DALOpenIterator(stmt, stmt->dbc->dal);
        if (!rs->key_iterator) return RowFetch::failed;
    }
    TableRefInfo *table = q->tables[0];
    const DalCode found =
        DALFetchRow(rs->key_iterator, &table->table, table->columns, count, keys.data(), rs->lock, nullptr);
    if (found == DAL_NO_DATA) {
        read_as_gone(rs);
        return RowFetch::gone;
    }
    if (found != DAL_SUCCESS && found != DAL_SUCCESS_WITH_INFO) return RowFetch::failed;
    if (read_from_found_row(rs, q, 0) != 0) return RowFetch::failed;
    // Positioning arms nothing on a produced row (its values stand); this
    // row's values are new and must be armed even then.
    const int32_t positioning = stmt->positioning;
    stmt->positioning = 0;
    populate_ird_from_row(stmt, q);
    stmt->positioning = positioning;
    return RowFetch::ready;
}
