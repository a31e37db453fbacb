// ORDER BY and UNION: the whole chain of members is read into one sort before
// the first fetch, which then hands the rows out in key order. A sorted row
// holds every result column, a key block in place of LONG values, the values
// of ORDER BY expressions, and, when only some members' rows are to be
// de-duplicated, a tag that keeps the others apart; the sort stores the
// first two parts only, the rest lives in its key records. A sorted query
// whose rows are one table's rows also keeps each row's keys among the
// stored parts, given back to the table's current-row values at each fetch,
// so that its cursor can read or change a row by them.
#include <cstring>
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"
#include "sort/sort.h"
#include "support/dm.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value.h"
#include "validate/types.h"

// Where each part of the statement's sorted rows lies.
struct OrderLayout {
    MemHandle *memory;          // holds the layout, the row buffer and the re-read state
    QueryInfo *first;           // the leftmost member
    int32_t column_count;       // IRD records
    int32_t *offsets;           // per record 1..count
    int32_t *lengths;
    Value **decoded;            // per record: the value a sorted row is read back into
    int32_t order_count;
    SortSpec **order;           // ORDER BY items
    int32_t *order_offsets;     // per item: its field (a result column's for a column number)
    int32_t *order_lengths;
    int32_t key_block;          // offset of the LONG key block, -1 without
    LongKeys *long_keys;
    int32_t tag;                // offset of the tag field, -1 without
    int64_t free_tags;          // tags handed to rows appended as they are
    // The row's keys (row_key_count of them; none when the cursor keeps no
    // keys): per key, its FROM entry, its column and its field.
    int32_t row_key_count;
    int32_t *row_key_tables;
    int32_t *row_key_columns;
    int32_t *row_key_offsets;
    int32_t *row_key_lengths;
};

namespace {

constexpr int32_t TAG_LENGTH = DM_HEADER_LENGTH + 8;
constexpr SQLSMALLINT CHARACTER_TYPES[] = {SQL_CHAR, SQL_VARCHAR, SQL_WCHAR, SQL_WVARCHAR};

bool is_long(int32_t concise_type) {
    return concise_type == SQL_LONGVARCHAR || concise_type == SQL_LONGVARBINARY ||
           concise_type == SQL_WLONGVARCHAR;
}

bool has_entries(const List *list) { return list && ListFirst(const_cast<List *>(list)); }

Value *record_value(DescRecord &r) {
    if (!r.deferred) return r.value;
    StmtHandle *stmt = r.deferred_stmt;
    if (stmt && stmt->dbc && stmt->dbc->callbacks.__extract_deferred)
        return stmt->dbc->callbacks.__extract_deferred(&r);
    return r.value;
}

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

int32_t sort_failure(StmtHandle *stmt) {
    char text[1024] = "";
    SORTerror(stmt->order_sort, text);
    return post_general(stmt, text);
}

// The type of an ORDER BY expression, for its field's length.
int32_t expression_type(StmtHandle *stmt, ParseNode *expression, TypeInfo *type) {
    ValidateContext ctx = make_validate_context(stmt);
    return validate_recover(ctx, [&] {
        extract_extended_type(expression, &ctx, type);
        return 0;
    });
}

// Whether the sorted rows carry their keys: rows of one member's tables,
// ungrouped and not DISTINCT, for a cursor that reads or changes rows by
// key (keyset-driven, updatable or FOR UPDATE).
bool sorted_rows_keep_keys(const StmtHandle *stmt, const QueryInfo *q) {
    if (!q->keyset || q->next_member || q->group_count > 0 || q->distinct || has_entries(q->select_aggregates))
        return false;
    return stmt->cursor_type == SQL_CURSOR_KEYSET_DRIVEN || q->for_update ||
           stmt->concurrency != SQL_CONCUR_READ_ONLY;
}

// Lays out the keys of the sorted row from `offset` on; answers the offset
// past them, or -1 after a posting.
int32_t layout_row_keys(StmtHandle *stmt, QueryInfo *q, OrderLayout *layout, int32_t offset) {
    int32_t n = 0;
    for (int32_t t = 0; t < q->table_count; ++t)
        if (q->tables[t]->key_columns) n += q->tables[t]->table.key_count;
    MemHandle *memory = layout->memory;
    layout->row_key_tables = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    layout->row_key_columns = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    layout->row_key_offsets = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    layout->row_key_lengths = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    if (!layout->row_key_tables || !layout->row_key_columns || !layout->row_key_offsets || !layout->row_key_lengths)
        return post_memory(stmt);
    int32_t k = 0;
    for (int32_t t = 0; t < q->table_count; ++t) {
        const TableRefInfo *entry = q->tables[t];
        for (int32_t i = 0; entry->key_columns && i < entry->table.key_count; ++i, ++k) {
            layout->row_key_tables[k] = t;
            layout->row_key_columns[k] = entry->key_columns[i];
            layout->row_key_offsets[k] = offset;
            layout->row_key_lengths[k] = rs_key_field_length(entry, entry->key_columns[i]);
            offset += layout->row_key_lengths[k];
        }
    }
    layout->row_key_count = n;
    return offset;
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
        return post_memory(stmt);
    }
    stmt->order_layout = layout;
    layout->memory = memory;
    layout->first = q;
    layout->key_block = layout->tag = -1;
    const int32_t n = ird && ird->records ? ird->count : 0;
    layout->column_count = n;
    layout->offsets = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    layout->lengths = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(n + 1)));
    layout->decoded = static_cast<Value **>(qv_mem_calloc(memory, sizeof(Value *) * size_t(n + 1)));
    if (!layout->offsets || !layout->lengths || !layout->decoded) return post_memory(stmt);
    int32_t offset = 0;
    bool any_long = false;
    for (int32_t k = 1; k <= n; ++k) {
        layout->offsets[k] = offset;
        layout->lengths[k] = result_field_length(ird->records[k]);
        offset += layout->lengths[k];
        if (is_long(ird->records[k].concise_type)) {
            any_long = true;
            continue;
        }
        layout->decoded[k] = NewValue(memory, size_t(layout->lengths[k]));
        if (!layout->decoded[k]) return post_memory(stmt);
    }
    if (any_long) {
        const char *refusal = with_order ? "Unable to ORDER a rowset with LONG types and no primary key information"
                                         : "Unable to UNION a rowset with LONG types and no primary key information";
        if (long_keys_begin(stmt, q, refusal, memory, &layout->long_keys) != 0) {
            stmt->order_list = nullptr;
            return -1;
        }
        layout->key_block = offset;
        offset += long_keys_length(layout->long_keys);
    }
    if (with_order && sorted_rows_keep_keys(stmt, q)) {
        offset = layout_row_keys(stmt, q, layout, offset);
        if (offset < 0) return -1;
    }
    // What a fetch reads back ends here: ORDER BY expressions and the tag
    // only order the rows, so the sort keeps them in its key records alone.
    const int32_t kept = offset;
    int32_t order_count = 0;
    for (ListNode *c = with_order ? ListFirst(q->order_by) : nullptr; c; c = ListNext(c)) ++order_count;
    layout->order_count = order_count;
    layout->order = static_cast<SortSpec **>(qv_mem_calloc(memory, sizeof(SortSpec *) * size_t(order_count + 1)));
    layout->order_offsets = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(order_count + 1)));
    layout->order_lengths = static_cast<int32_t *>(qv_mem_calloc(memory, sizeof(int32_t) * size_t(order_count + 1)));
    if (!layout->order || !layout->order_offsets || !layout->order_lengths) return post_memory(stmt);
    int32_t i = 0;
    for (ListNode *c = with_order ? ListFirst(q->order_by) : nullptr; c; c = ListNext(c), ++i) {
        auto *spec = node_cast<SortSpec>(ListData(c));
        layout->order[i] = spec;
        if (spec->word > 0 && spec->word <= n) {
            layout->order_offsets[i] = layout->offsets[spec->word];
            layout->order_lengths[i] = layout->lengths[spec->word];
            continue;
        }
        TypeInfo type{};
        if (int32_t rc = expression_type(stmt, spec->expression, &type); rc != 0) return rc;
        // Text is held in UTF-8, up to 4 bytes a character.
        int64_t octets = type.octet_length;
        for (SQLSMALLINT t : CHARACTER_TYPES)
            if (type.concise_type == t) octets *= 4;
        layout->order_offsets[i] = offset;
        layout->order_lengths[i] = DM_HEADER_LENGTH + get_dm_length(type.concise_type, octets);
        offset += layout->order_lengths[i];
    }
    if (tagged) {
        layout->tag = offset;
        offset += TAG_LENGTH;
    }
    // Keys: the ORDER BY items, then for de-duplication every result column
    // that is not LONG and the tag.
    std::vector<SortKeySpec> keys;
    auto add_key = [&](int32_t at, int32_t length, int32_t flags) { keys.push_back(SortKeySpec{0, at, length, flags}); };
    for (int32_t j = 0; j < order_count; ++j)
        add_key(layout->order_offsets[j], layout->order_lengths[j],
                layout->order[j]->ordering == ORDER_DESC ? SORT_DESCENDING : 0);
    if (dedupe) {
        for (int32_t k = 1; k <= n; ++k)
            if (!is_long(ird->records[k].concise_type)) add_key(layout->offsets[k], layout->lengths[k], 0);
        if (layout->tag >= 0) add_key(layout->tag, TAG_LENGTH, 0);
        // Rows of LONG columns only are all alike.
        if (keys.empty() && n > 0) add_key(layout->offsets[1], DM_HEADER_LENGTH, 0);
    }
    if (keys.empty() && n > 0) add_key(layout->offsets[1], layout->lengths[1], 0);
    stmt->order_row = static_cast<unsigned char *>(qv_mem_calloc(memory, size_t(offset > 0 ? offset : 1)));
    if (!stmt->order_row) return post_memory(stmt);
    stmt->order_row_length = offset;
    const int32_t begun = SORTbegin(offset > 0 ? offset : 1, dedupe ? 1 : 0, int32_t(keys.size()), keys.data(),
                                    &stmt->order_sort, stmt->exec_memory, stmt, kept);
    if (begun != SORT_OK) {
        stmt->order_sort = nullptr;
        return post_sort_begin_failure(stmt, begun,
                                       with_order ? "error starting sort routine" : "error in starting sort routine");
    }
    return 0;
}

// Builds the sorted row of the row the current member has just produced.
int32_t build_row(StmtHandle *stmt, OrderLayout *layout) {
    unsigned char *row = stmt->order_row;
    std::memset(row, 0, size_t(stmt->order_row_length));
    DescRecord *records = stmt->ird->records;
    for (int32_t k = 1; k <= layout->column_count; ++k) {
        if (!layout->decoded[k]) continue;  // LONG: its key block stands for it
        // A column whose computation failed has posted why (its record is
        // no longer deferred then, so ask before computing).
        const bool computed = records[k].deferred;
        Value *v = record_value(records[k]);
        if (computed && !v) return -1;
        value_to_dm(row + layout->offsets[k], layout->lengths[k], v);
    }
    auto *member = node_cast<QueryInfo>(stmt->current);
    if (layout->long_keys) long_keys_store(layout->long_keys, member, row + layout->key_block);
    for (int32_t k = 0; k < layout->row_key_count; ++k)
        if (rs_store_key(member, layout->row_key_tables[k], layout->row_key_columns[k], row + layout->row_key_offsets[k],
                         layout->row_key_lengths[k]) != 0)
            return -1;
    for (int32_t i = 0; i < layout->order_count; ++i) {
        SortSpec *spec = layout->order[i];
        if (spec->word > 0) continue;
        if (Value *own = nullptr; own_row_column(spec->expression, member, &own)) {
            if (own->deferred && deferred_read(own) != 0) return post_general(stmt, "Data Read Error 1", 10004);
            value_to_dm(row + layout->order_offsets[i], layout->order_lengths[i], own);
            continue;
        }
        MemHandle *memory = stmt->exec_memory;
        EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
        Value *v = nullptr;
        if (eval_recover(ctx, [&] {
                v = evaluate_expr(spec->expression, &ctx, nullptr, nullptr, 0);
                return 0;
            }) != 0)
            return -1;
        value_to_dm(row + layout->order_offsets[i], layout->order_lengths[i], v);
        if (v) release_value(memory, v);
    }
    if (layout->tag >= 0) {
        Value tag{};
        tag.type = VT_BIGINT;
        tag.data.bigint = member->union_group > 0 ? member->union_group : -++layout->free_tags;
        value_to_dm(row + layout->tag, TAG_LENGTH, &tag);
    }
    return 0;
}

// Reads the whole chain into the sort and executes it: 0, 1 or -1.
int32_t fill_sort(StmtHandle *stmt, QueryInfo *q) {
    OrderLayout *layout = stmt->order_layout;
    bool info = false;
    int32_t rc = 0;
    for (;;) {
        rc = forward_only_union_fetch(stmt);
        if (rc == 100) break;
        if (rc != 0 && rc != 1) break;
        if (rc == 1) info = true;
        if (build_row(stmt, layout) != 0) {
            rc = -1;
            break;
        }
        if (SORTput(stmt->order_sort, stmt->order_row) != SORT_OK) {
            rc = sort_failure(stmt);
            break;
        }
    }
    // The fetches read the sort; the members' rows stay current for the
    // key re-reads of LONG columns.
    stmt->current = q;
    if (rc == -1) return -1;
    if (SORTexecute(stmt->order_sort) != SORT_OK) return sort_failure(stmt);
    return info ? 1 : 0;
}

int32_t set_up(QueryInfo *q, StmtHandle *stmt, bool with_order) {
    stmt->order_list = with_order ? q->order_by : nullptr;
    int32_t rc = begin_sort(stmt, q, with_order);
    if (rc == 0) rc = fill_sort(stmt, q);
    if (rc == -1) release_order(stmt);
    return rc;
}

} // namespace

int32_t result_field_length(const DescRecord &r) {
    int64_t octets = r.octet_length;
    for (SQLSMALLINT t : CHARACTER_TYPES)
        if (r.concise_type == t && int64_t(r.length) * 4 > octets) octets = int64_t(r.length) * 4;
    return DM_HEADER_LENGTH + get_dm_length(r.concise_type, octets);
}

int32_t init_order_by(QueryInfo *q, StmtHandle *stmt) { return set_up(q, stmt, true); }

int32_t init_remove_dup(QueryInfo *q, StmtHandle *stmt) { return set_up(q, stmt, false); }

int32_t init_order(QueryInfo *q, StmtHandle *stmt) {
    // A row of a UNION is no current row of its tables, nor is a sorted row
    // that does not carry its keys: its cursor keeps no keys to change rows by.
    if (q->next_member || (has_entries(q->order_by) && !sorted_rows_keep_keys(stmt, q))) q->keyset = 0;
    if (has_entries(q->order_by)) return init_order_by(q, stmt);
    bool dedupe = false, tagged = false;
    union_reading(q, &dedupe, &tagged);
    return dedupe ? init_remove_dup(q, stmt) : 0;
}

int32_t forward_only_order_fetch(StmtHandle *stmt, int32_t orientation, SQLLEN) {
    if (orientation != SQL_FETCH_NEXT) {
        SetReturnCode(stmt->diag, SQL_ERROR);
        PostError(stmt->diag, 2, 0, 0, 0, 0, "ISO 9075", "HY106", "Fetch type out of range");
        return -1;
    }
    if (!stmt->order_sort) return forward_only_union_fetch(stmt);
    OrderLayout *layout = stmt->order_layout;
    const int r = SORTget(stmt->order_sort, stmt->order_row);
    if (r == SORT_END_OF_DATA) return 100;
    if (r != SORT_OK) return sort_failure(stmt);
    DescRecord *records = stmt->ird->records;
    for (int32_t k = 1; k <= layout->column_count; ++k) {
        Value *v = layout->decoded[k];
        if (!v) continue;
        if (load_value_from_dm(stmt->order_row + layout->offsets[k], v) != 0) return post_memory(stmt);
        records[k].value = v;
        records[k].deferred = 0;
    }
    // The row's keys stand in its table's current-row values again.
    for (int32_t k = 0; k < layout->row_key_count; ++k)
        if (rs_restore_key(layout->first, layout->row_key_tables[k], layout->row_key_columns[k],
                           stmt->order_row + layout->row_key_offsets[k]) != 0)
            return post_memory(stmt);
    if (layout->long_keys && long_keys_reread(layout->long_keys, stmt, stmt->order_row + layout->key_block) != 0)
        return -1;
    return 0;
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
                if (is_long(ird->records[k].concise_type)) ird->records[k].value = nullptr;
    }
    if (stmt->order_sort) SORTend(stmt->order_sort);
    if (stmt->order_layout) qv_mem_release_handle(stmt->order_layout->memory);
    stmt->order_sort = nullptr;
    stmt->order_row = nullptr;
    stmt->order_row_length = 0;
    stmt->order_layout = nullptr;
    stmt->order_list = nullptr;
}
