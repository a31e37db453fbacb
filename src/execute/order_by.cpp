// ORDER BY and UNION: the whole chain of members is read into one sort before
// the first fetch, which then hands the rows out in key order. A sorted row
// is a record of packed "dm" fields: the ORDER BY values first (a result
// column's value where an item names one), then the other result columns,
// for a UNION without ALL the whole contents of its LONG columns, then,
// when only some members' rows are to be de-duplicated, a tag that keeps the
// others apart; the sort's keys are the ORDER BY values and, for a UNION
// without ALL, every field up to the tag; then whether the reads of the row
// cut a value to its column's size, which the fetch that delivers the row
// says (01004), not the execution that sorted it. A sorted query whose rows
// are one table's rows also keeps each row's keys after them, given back to
// the table's current-row values at each fetch, so that its cursor can read
// or change a row by them; last comes the key block that stands for the
// LONG values.
#include <cstring>
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/cut_marks.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/dm.h"
#include "support/dm_record.h"
#include "support/hot_path.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"
#include "validate/types.h"

// Where each part of the statement's sorted rows lies, by field.
struct OrderLayout {
    MemHandle *memory;      // holds the layout, the row record and the re-read state
    QueryInfo *first;       // the leftmost member
    int32_t column_count;   // IRD records
    int32_t *column_fields; // per record 1..count: its field (-1: LONG, its key block stands for it)
    Value **decoded;        // per record: the value a sorted row is read back into
    int32_t order_count;
    SortSpec **order;      // ORDER BY items
    int32_t long_contents; // fields of LONG columns' contents (a UNION without ALL), before the tag
    int32_t tag;           // the tag's field, -1 without
    int32_t cut;           // the field saying whether the row's reads cut a value
    int64_t free_tags;     // tags handed to rows appended as they are
    // The row's keys (row_key_count of them from field row_keys; none when
    // the cursor keeps no keys): per key, its FROM entry and its column.
    int32_t row_keys;
    int32_t row_key_count;
    int32_t *row_key_tables;
    int32_t *row_key_columns;
    int32_t key_block; // the first field of the LONG key block, -1 without
    LongKeys *long_keys;
    int32_t field_count;          // fields before the key block
    int32_t row_alike;            // a NULL field leads every row as its one key (rows of LONG columns only)
    const unsigned char **fields; // the fields of the row read last
    DmRecord row;                 // the record a row is built in
};

namespace {

bool has_entries(const List *list) { return list && ListFirst(const_cast<List *>(list)); }

// An ORDER BY item that only names a base column of the member's own FROM
// entries: the current row's value, which goes into the field without an
// evaluation copying it first; null for any other item.
bool own_row_column(ParseNode *expression, QueryInfo *q, Value **out) {
    auto *c = node_as<ColumnName>(expression);
    if (!c || c->query || c->select_item || c->linked_expression || c->outer_column || c->substituted_value)
        return false;
    if (!q->row_values || c->table_index < 0 || c->table_index >= q->table_count || c->column_index < 0) return false;
    const TableRefInfo *t = q->tables ? q->tables[c->table_index] : nullptr;
    Value **row = q->row_values[c->table_index];
    if (!t || !t->columns || !row || c->column_index >= t->table.column_count || !row[c->column_index]) return false;
    *out = row[c->column_index];
    return true;
}

// Whether rows of the chain are de-duplicated, and whether only some are
// (the rest then carry tags of their own).
void union_reading(const QueryInfo *first, bool *dedupe, bool *tagged) {
    *dedupe = *tagged = false;
    if (!first->next_member) return;
    for (const QueryInfo *m = first; m; m = m->next_member) {
        if (m->union_group > 0) *dedupe = true;
        if (m->union_group != first->union_group) *tagged = true;
    }
    if (!*dedupe) *tagged = false;
}

// Whether the sorted rows carry their keys: rows of one member's tables,
// ungrouped and not DISTINCT, for a cursor that reads or changes rows by
// key (keyset-driven, updatable or FOR UPDATE).
bool sorted_rows_keep_keys(const StmtHandle *stmt, const QueryInfo *q) {
    if (!q->keyset || q->next_member || q->group_count > 0 || q->distinct || has_entries(q->select_aggregates))
        return false;
    return stmt->cursor_type == SQL_CURSOR_KEYSET_DRIVEN || q->for_update || stmt->concurrency != SQL_CONCUR_READ_ONLY;
}

// Lays out the keys of the sorted row from field `field` on; answers the
// field past them, or -1 after a posting.
int32_t layout_row_keys(StmtHandle *stmt, QueryInfo *q, OrderLayout *layout, int32_t field) {
    int32_t n = 0;
    for (int32_t t = 0; t < q->table_count; ++t)
        if (q->tables[t]->key_columns) n += q->tables[t]->table.key_count;
    MemHandle *memory = layout->memory;
    layout->row_key_tables = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    layout->row_key_columns = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    if (!layout->row_key_tables || !layout->row_key_columns) return post_condition_on(stmt, Condition::memory);
    int32_t k = 0;
    for (int32_t t = 0; t < q->table_count; ++t) {
        const TableRefInfo *entry = q->tables[t];
        for (int32_t i = 0; entry->key_columns && i < entry->table.key_count; ++i, ++k) {
            layout->row_key_tables[k] = t;
            layout->row_key_columns[k] = entry->key_columns[i];
        }
    }
    layout->row_keys = field;
    layout->row_key_count = n;
    return field + n;
}

// Lays out the sorted row and begins the sort. -1 after a posting.
int32_t begin_sort(StmtHandle *stmt, QueryInfo *q, bool with_order) {
    DescHandle *ird = stmt->ird;
    MemHandle *memory = qv_mem_alloc_handle(stmt->exec_memory);
    bool dedupe = false, tagged = false;
    union_reading(q, &dedupe, &tagged);
    auto *layout = memory ? static_cast<OrderLayout *>(qv_mem_calloc(memory, sizeof(OrderLayout))) : nullptr;
    if (!layout) {
        if (memory) qv_mem_release_handle(memory);
        return post_condition_on(stmt, Condition::memory);
    }
    stmt->order_layout = layout;
    layout->memory = memory;
    layout->first = q;
    layout->key_block = layout->tag = -1;
    dm_record_init(&layout->row, memory);
    const int32_t n = ird && ird->records ? ird->count : 0;
    layout->column_count = n;
    int32_t order_count = 0;
    for (ListNode *c = with_order ? ListFirst(q->order_by) : nullptr; c; c = ListNext(c)) ++order_count;
    layout->order_count = order_count;
    layout->column_fields = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    layout->decoded = static_cast<Value **>(qv_mem_calloc(memory, sizeof(Value *) * size_t(n + 1)));
    layout->order = static_cast<SortSpec **>(qv_mem_calloc(memory, sizeof(SortSpec *) * size_t(order_count + 1)));
    if (!layout->column_fields || !layout->decoded || !layout->order) return post_condition_on(stmt, Condition::memory);
    for (int32_t k = 1; k <= n; ++k) layout->column_fields[k] = -1;
    // The ORDER BY values lead, field i for item i; an item naming a result
    // column is that column's field (its first such item's).
    int32_t field = 0;
    for (ListNode *c = with_order ? ListFirst(q->order_by) : nullptr; c; c = ListNext(c), ++field) {
        auto *spec = node_cast<SortSpec>(ListData(c));
        layout->order[field] = spec;
        const int32_t k = spec->word;
        if (k > 0 && k <= n && !is_long_type(ird->records[k].concise_type) && layout->column_fields[k] < 0)
            layout->column_fields[k] = field;
    }
    // The other result columns; a LONG one has its key block instead.
    bool any_long = false;
    for (int32_t k = 1; k <= n; ++k) {
        if (is_long_type(ird->records[k].concise_type)) {
            any_long = true;
            continue;
        }
        if (layout->column_fields[k] < 0) layout->column_fields[k] = field++;
        layout->decoded[k] = NewValue(memory, 0);
        if (!layout->decoded[k]) return post_condition_on(stmt, Condition::memory);
    }
    // De-duplicated, LONG values are compared by their whole contents: a
    // field each after the other columns.
    if (dedupe) {
        for (int32_t k = 1; k <= n; ++k)
            if (is_long_type(ird->records[k].concise_type)) ++layout->long_contents;
        field += layout->long_contents;
    }
    if (tagged) layout->tag = field++;
    // Keys: the ORDER BY values, then for de-duplication every result column
    // (a LONG one by its contents) and the tag. A row of no key field at all
    // gets a NULL field to lead it as its one key.
    int32_t key_count = dedupe ? field : order_count;
    const bool alike = key_count == 0; // then there is no other field yet
    if (alike) {
        ++field;
        key_count = 1;
    }
    layout->cut = field++;
    if (with_order && sorted_rows_keep_keys(stmt, q)) {
        field = layout_row_keys(stmt, q, layout, field);
        if (field < 0) return -1;
    }
    layout->field_count = field;
    if (any_long) {
        const char *refusal = with_order ? "Unable to ORDER a rowset with LONG types and no primary key information"
                                         : "Unable to UNION a rowset with LONG types and no primary key information";
        if (long_keys_begin(stmt, q, refusal, memory, &layout->long_keys) != 0) {
            stmt->order_list = nullptr;
            return -1;
        }
        layout->key_block = field;
    }
    layout->fields =
        static_cast<const unsigned char **>(qv_mem_calloc(memory, sizeof(unsigned char *) * size_t(field + 1)));
    if (!layout->fields) return post_condition_on(stmt, Condition::memory);
    // De-duplicating, every key finds repeats as = does (DOUBLE at six
    // decimals), the ORDER BY ones too, so that alike rows stay neighbours.
    std::vector<int32_t> flags(size_t(key_count), dedupe ? SORT_ALIKE : 0);
    for (int32_t j = 0; j < order_count; ++j)
        if (layout->order[j]->ordering == ORDER_DESC) flags[size_t(j)] |= SORT_DESCENDING;
    layout->row_alike = alike;
    const int32_t begun =
        SORTbegin(dedupe ? 1 : 0, key_count, flags.data(), &stmt->order_sort, stmt->exec_memory, stmt);
    if (begun != SORT_OK) {
        stmt->order_sort = nullptr;
        return post_sort_begin_failure(stmt, begun,
                                       with_order ? "error starting sort routine" : "error in starting sort routine");
    }
    return 0;
}

// The value of the ORDER BY expression of item i for the row the member has
// just produced, as a packed field of the row: 0 or -1 after a posting.
int32_t add_order_value(StmtHandle *stmt, OrderLayout *layout, QueryInfo *member, int32_t i) {
    SortSpec *spec = layout->order[i];
    if (Value *own = nullptr; own_row_column(spec->expression, member, &own)) {
        if (Condition fault = Condition::general_data_read_1; own->deferred && !deferred_read(own, &fault))
            return post_read_fault(stmt, fault);
        return dm_record_add(&layout->row, own) == 0 ? 0 : post_condition_on(stmt, Condition::memory);
    }
    MemHandle *memory = stmt->exec_memory;
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    Value *v = nullptr;
    if (eval_recover(ctx, [&] {
            v = evaluate_expr(spec->expression, &ctx, nullptr, nullptr, 0);
            return 0;
        }) != 0)
        return -1;
    const int added = dm_record_add(&layout->row, v);
    if (v) release_value(memory, v);
    return added == 0 ? 0 : post_condition_on(stmt, Condition::memory);
}

// Builds the sorted row of the row the current member has just produced;
// `cuts` is the statement's count of cut values before the row was read.
int32_t build_row(StmtHandle *stmt, OrderLayout *layout, int64_t cuts) {
    DmRecord *row = &layout->row;
    dm_record_clear(row);
    if (layout->row_alike && dm_record_add(row, nullptr) != 0) return post_condition_on(stmt, Condition::memory);
    DescRecord *records = stmt->ird->records;
    // A column whose computation failed has posted why (its record is no
    // longer deferred then, so ask before computing).
    auto add_column = [&](int32_t k) {
        const bool computed = records[k].deferred;
        Value *v = record_current_value(records[k]);
        if (computed && !v) return -1;
        return dm_record_add(row, v) == 0 ? 0 : post_condition_on(stmt, Condition::memory);
    };
    auto *member = node_cast<QueryInfo>(stmt->current);
    for (int32_t i = 0; i < layout->order_count; ++i) {
        const int32_t k = layout->order[i]->word;
        const bool column = k > 0 && k <= layout->column_count && layout->decoded[k];
        if ((column ? add_column(k) : add_order_value(stmt, layout, member, i)) != 0) return -1;
    }
    // The other columns, in their order as their fields are.
    for (int32_t k = 1; k <= layout->column_count; ++k)
        if (layout->column_fields[k] >= layout->order_count && add_column(k) != 0) return -1;
    for (int32_t k = 1; layout->long_contents > 0 && k <= layout->column_count; ++k) {
        if (layout->decoded[k]) continue;
        const bool computed = records[k].deferred;
        Value *v = record_current_value(records[k]);
        if (computed && !v) return -1;
        if (long_contents_store(stmt, v, records[k].concise_type, row) != 0) return -1;
    }
    if (layout->tag >= 0) {
        Value tag{};
        tag.type = VT_BIGINT;
        tag.data.bigint = member->union_group > 0 ? member->union_group : -++layout->free_tags;
        if (dm_record_add(row, &tag) != 0) return post_condition_on(stmt, Condition::memory);
    }
    if (add_cut_mark(stmt, row, cuts) != 0) return -1;
    for (int32_t k = 0; k < layout->row_key_count; ++k)
        if (rs_store_key(member, layout->row_key_tables[k], layout->row_key_columns[k], row) != 0) return -1;
    if (layout->long_keys && long_keys_store(layout->long_keys, member, row) != 0) return -1;
    return 0;
}

// Reads the whole chain into the sort and executes it.
SetupResult fill_sort(StmtHandle *stmt, QueryInfo *q) {
    OrderLayout *layout = stmt->order_layout;
    bool info = false;
    RowResult rc = ROW_READY;
    for (;;) {
        const int64_t cuts = read_cuts(stmt);
        rc = forward_only_union_fetch(stmt);
        if (rc == ROW_NONE || rc == ROW_FAILED) break;
        if (rc == ROW_READY_WITH_INFO) info = true;
        if (build_row(stmt, layout, cuts) != 0) {
            rc = ROW_FAILED;
            break;
        }
        if (SORTput(stmt->order_sort, stmt->order_layout->row.bytes, stmt->order_layout->row.length) != SORT_OK) {
            rc = row_answer(SQLRETURN(post_sort_error(stmt, stmt->order_sort)));
            break;
        }
    }
    // The fetches read the sort; the members' rows stay current for the
    // key re-reads of LONG columns.
    stmt->current = q;
    if (rc == ROW_FAILED) return SETUP_FAILED;
    if (SORTexecute(stmt->order_sort) != SORT_OK)
        return setup_answer(SQLRETURN(post_sort_error(stmt, stmt->order_sort)));
    return info ? SETUP_DONE_WITH_INFO : SETUP_DONE;
}

SetupResult set_up(QueryInfo *q, StmtHandle *stmt, bool with_order) {
    stmt->order_list = with_order ? q->order_by : nullptr;
    SetupResult rc = setup_answer(SQLRETURN(begin_sort(stmt, q, with_order)));
    if (rc == SETUP_DONE) rc = fill_sort(stmt, q);
    if (rc == SETUP_FAILED) release_order(stmt);
    return rc;
}

} // namespace

SetupResult init_order_by(QueryInfo *q, StmtHandle *stmt) { return set_up(q, stmt, true); }

SetupResult init_remove_dup(QueryInfo *q, StmtHandle *stmt) { return set_up(q, stmt, false); }

SetupResult init_order(QueryInfo *q, StmtHandle *stmt) {
    // A row of a UNION is no current row of its tables, nor is a sorted row
    // that does not carry its keys: its cursor keeps no keys to change rows by.
    if (q->next_member || (has_entries(q->order_by) && !sorted_rows_keep_keys(stmt, q))) q->keyset = 0;
    if (has_entries(q->order_by)) return init_order_by(q, stmt);
    bool dedupe = false, tagged = false;
    union_reading(q, &dedupe, &tagged);
    return dedupe ? init_remove_dup(q, stmt) : SETUP_DONE;
}

QVSF_HOT RowResult forward_only_order_fetch(StmtHandle *stmt, int32_t orientation, SQLLEN) {
    if (orientation != SQL_FETCH_NEXT) {
        return row_answer(post_condition(stmt->diag, Condition::fetch_type_range));
    }
    if (!stmt->order_sort) return forward_only_union_fetch(stmt);
    OrderLayout *layout = stmt->order_layout;
    const unsigned char *record = nullptr;
    int64_t length = 0;
    const int r = SORTget(stmt->order_sort, &record, &length);
    if (r == SORT_END_OF_DATA) return ROW_NONE;
    if (r != SORT_OK) return row_answer(SQLRETURN(post_sort_error(stmt, stmt->order_sort)));
    const int32_t wanted = layout->key_block >= 0 ? layout->key_block + 1 : layout->field_count;
    if (dm_record_fields(record, length, layout->fields, wanted) != wanted)
        return row_answer(post_condition_on(stmt, Condition::internal_error, nullptr, {.native = 10002}));
    DescRecord *records = stmt->ird->records;
    for (int32_t k = 1; k <= layout->column_count; ++k) {
        Value *v = layout->decoded[k];
        if (!v) continue;
        if (dm_to_value(layout->fields[layout->column_fields[k]], v) != 0)
            return row_answer(post_condition_on(stmt, Condition::memory));
        records[k].value = v;
        records[k].deferred = 0;
    }
    // The row's keys stand in its table's current-row values again.
    for (int32_t k = 0; k < layout->row_key_count; ++k)
        if (rs_restore_key(layout->first, layout->row_key_tables[k], layout->row_key_columns[k],
                           layout->fields[layout->row_keys + k]) != 0)
            return row_answer(post_condition_on(stmt, Condition::memory));
    if (layout->long_keys && long_keys_reread(layout->long_keys, stmt, layout->fields[layout->key_block]) != 0)
        return ROW_FAILED;
    give_back_cut(stmt, layout->fields[layout->cut]);
    return ROW_READY;
}

void release_order(StmtHandle *stmt) {
    if (OrderLayout *layout = stmt->order_layout) {
        long_keys_end(layout->long_keys);
        DescHandle *ird = stmt->ird;
        // A layout whose set-up ran out of memory may lack its arrays.
        for (int32_t k = 1; layout->decoded && ird && ird->records && k <= layout->column_count && k <= ird->count; ++k)
            if (ird->records[k].value == layout->decoded[k]) ird->records[k].value = nullptr;
        if (layout->long_keys)
            for (int32_t k = 1; ird && ird->records && k <= ird->count; ++k)
                if (is_long_type(ird->records[k].concise_type)) ird->records[k].value = nullptr;
    }
    if (stmt->order_sort) SORTend(stmt->order_sort);
    if (stmt->order_layout) qv_mem_release_handle(stmt->order_layout->memory);
    stmt->order_sort = nullptr;
    stmt->order_layout = nullptr;
    stmt->order_list = nullptr;
}
