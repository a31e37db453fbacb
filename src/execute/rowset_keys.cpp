// The keys a rowset keeps for each row, so that a positioned operation acts
// on the row it addresses rather than on the row read last: the key part's
// layout (one packed "dm" field per key column of every FROM entry), keeping
// the produced row's keys, and loading row n's keys back into the query's
// current-row values.
#include <cstring>

#include "evaluate/evaluate.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select_internal.h"
#include "qvsf/dal_records.h"
#include "qvsf/handles.h"
#include "support/dm.h"
#include "support/hot_path.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

QueryInfo *query_of(const Rowset *rs) { return rs->stmt->exec_record.query(); }

constexpr int32_t KEY_EQUAL = 11;
// A key restriction's value stands for itself: it is no node of the query.
void *const KEY_PLACEHOLDER = reinterpret_cast<void *>(1);

// The current-row value a key is read from and loaded into.
Value *key_value(QueryInfo *q, int32_t table, int32_t column) {
    // A bookmark and a row identifier (columns -1 and -2) share one value slot per FROM entry, so
    // the sign must be tested before the column is used as an index.
    if (!q || !q->row_values || !q->bookmark_values) return nullptr;
    if (column < 0) return q->bookmark_values[table];
    return q->row_values[table] ? q->row_values[table][column] : nullptr;
}

} // namespace

// A null value still goes to dm_record_add rather than being skipped, because rs_load_key_part
// expects one field for each key.
int32_t rs_store_key(QueryInfo *q, int32_t table, int32_t column, DmRecord *record) {
    Value *v = key_value(q, table, column);
    // A deferred value has no contents to pack until deferred_read has run.
    if (v && v->deferred && !deferred_read(v)) return -1;
    return dm_record_add(record, v) == 0 ? 0 : post_condition_on(q ? q->exec_stmt : nullptr, Condition::memory);
}

int32_t rs_restore_key(QueryInfo *q, int32_t table, int32_t column, const unsigned char *field) {
    Value *v = key_value(q, table, column);
    if (!v) return 0;
    // The value is pointed at the query's row identifier buffer before decoding. Clearing the
    // ownership bit marks that buffer as not belonging to the value.
    if (column == KEY_ROW_IDENTIFIER) {
        v->type = VT_CHAR;
        v->data.text = q->rowid_buffers[table];
        v->capacity = ROWID_BUFFER_SIZE - 1;
        v->library_word &= ~VALUE_OWNS_BUFFER;
    }
    // Left set, the flag would make the next rs_store_key run deferred_read over the key just
    // restored.
    v->deferred = 0;
    return dm_to_value(field, v);
}

int32_t rs_load_key_part(Rowset *rs, const unsigned char *part) {
    QueryInfo *q = query_of(rs);
    if (!q) return 0;
    for (int32_t k = 0; k < rs->key_count; ++k) {
        if (rs_restore_key(q, rs->key_tables[k], rs->key_columns[k], part) != 0)
            return post_condition_on(rs->stmt, Condition::memory);
        // Fields vary in length, so each one is found only by stepping over those before it, in
        // the order rs_layout_keys set.
        part += dm_field_length(part);
    }
    return 0;
}

// The restrictions point at the query's current-row values and copy nothing, so the row's keys
// must be loaded first and stay loaded while they are used. With key_tables {0, 0, 1}, table 0
// fills out[0] and out[1] and answers 2.
int32_t rs_key_restrictions(const Rowset *rs, int32_t table, Restriction *out) {
    QueryInfo *q = query_of(rs);
    int32_t n = 0;
    for (int32_t k = 0; q && k < rs->key_count; ++k) {
        if (rs->key_tables[k] != table) continue;
        const int32_t c = rs->key_columns[k];
        Restriction &r = out[n++];
        r = Restriction{};
        r.column = c >= 0 ? &q->tables[table]->columns[c] : nullptr;
        r.column_number = c;
        r.op = KEY_EQUAL;
        r.value_node = KEY_PLACEHOLDER;
        r.value = c < 0 ? q->bookmark_values[table] : q->row_values[table][c];
    }
    return n;
}

void rs_read_keys(QueryInfo *q) {
    for (int32_t t = 0; q && t < q->table_count; ++t) {
        TableRefInfo *entry = q->tables[t];
        if (!entry->key_columns || !entry->columns) continue;
        for (int32_t i = 0; i < entry->table.key_count; ++i) {
            // The row identifier's marker is negative, so the entry's real column number replaces
            // it; a bookmark stays negative and the range test below drops it.
            const int32_t c =
                entry->key_columns[i] == KEY_ROW_IDENTIFIER ? entry->row_identifier_column : entry->key_columns[i];
            if (c >= 0 && c < entry->table.column_count) entry->columns[c].used = 1;
        }
    }
}

// One pass counts and a second fills, so both must skip the same entries. Entries with 2 keys, no
// key columns and 1 key give key_tables {0, 0, 2}. The extra element keeps the allocation size
// above zero when there are no keys.
int32_t rs_layout_keys(Rowset *rs, QueryInfo *q) {
    int32_t n = 0;
    for (int32_t t = 0; t < q->table_count; ++t)
        if (q->tables[t]->key_columns) n += q->tables[t]->table.key_count;
    rs->key_count = n;
    rs->key_tables = static_cast<int32_t *>(qv_mem_calloc(rs->memory, sizeof(int32_t) * size_t(n + 1)));
    rs->key_columns = static_cast<int32_t *>(qv_mem_calloc(rs->memory, sizeof(int32_t) * size_t(n + 1)));
    if (!rs->key_tables || !rs->key_columns) {
        post_condition_on(rs->stmt, Condition::memory);
        return -1;
    }
    int32_t k = 0;
    for (int32_t t = 0; t < q->table_count; ++t) {
        const TableRefInfo *entry = q->tables[t];
        if (!entry->key_columns) continue;
        for (int32_t i = 0; i < entry->table.key_count; ++i, ++k) {
            rs->key_tables[k] = t;
            rs->key_columns[k] = entry->key_columns[i];
        }
    }
    return 0;
}

QVSF_HOT int32_t rs_keep_keys(Rowset *rs, DmRecord *record) {
    if (rs->key_part_start < 0) return 0;
    QueryInfo *q = query_of(rs);
    if (!record) {
        // Forward-only: the part of row rowset_row of the rowset being delivered.
        const int64_t row = rs->stmt->rowset_row;
        if (row >= rs->rowset_keys_rows) {
            // Room is made for the whole rowset at once: with array size 10, row 0 allocates 10
            // records, while row 12 would allocate 13.
            const int64_t rows = rs_array_size(rs->stmt) > row ? rs_array_size(rs->stmt) : row + 1;
            auto *grown =
                static_cast<DmRecord *>(qv_mem_realloc(rs->memory, rs->rowset_keys, size_t(rows) * sizeof(DmRecord)));
            if (!grown) return post_condition_on(rs->stmt, Condition::memory);
            // Only the added records are initialized; the earlier ones already hold key parts of
            // this rowset.
            for (int64_t i = rs->rowset_keys_rows; i < rows; ++i) dm_record_init(&grown[i], rs->memory);
            rs->rowset_keys = grown;
            rs->rowset_keys_rows = rows;
        }
        record = &rs->rowset_keys[row];
        // Records are reused from one rowset to the next, so the former row's fields must go
        // before new ones are appended.
        dm_record_clear(record);
    }
    for (int32_t k = 0; k < rs->key_count; ++k)
        if (rs_store_key(q, rs->key_tables[k], rs->key_columns[k], record) != 0) return -1;
    return 0;
}

bool RSHasKeys(const Rowset *rs) { return rs && rs->key_part_start >= 0 && rs->key_count > 0; }

// The loader's 0 and -1 are returned unchanged, being the values of SQL_SUCCESS and SQL_ERROR.
int32_t RSLoadRowKeys(Rowset *rs, int64_t n) {
    if (!RSHasKeys(rs) || rs->place != RS_ON_ROWSET || n < 1 || n > rs->size) return SQL_NO_DATA;
    QueryInfo *q = query_of(rs);
    if (!q) return SQL_NO_DATA;
    if (rs->kind == RS_FORWARD) return rs_load_key_part(rs, rs->rowset_keys[n - 1].bytes);
    // Row n counts from 1 within the rowset: with first at 21, n = 3 reads stored row 23.
    if (rs_read_stored(rs, rs->first + n - 1) != 0) return SQL_ERROR;
    // The key fields lie together at the record's end, so the first one's address serves for the
    // whole part. It is decoded at once, since the next store read invalidates it.
    return rs_load_key_part(rs, rs->fields[rs->key_part_start]);
}
