// LONG result columns of sorted results. A LONG value is not carried in a
// sorted row: the row ends with a key block in its place, packed fields
// naming the UNION member that produced the row and the keys of that
// member's FROM entries' rows. When the row is fetched, those rows are read
// again by key (DALFetchRow) and the LONG select items evaluated over them.
#include <cstring>
#include <string>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/dal_records.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/dm.h"
#include "support/dm_record.h"
#include "support/list.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"
#include "validate/types.h"

// One key column of one FROM entry of one member, field f + 1 of its key
// block, and the value it is decoded into.
struct LongKeyField {
    int32_t entry;  // FROM position
    int32_t column; // position in the entry's columns, or KEY_BOOKMARK / KEY_ROW_IDENTIFIER
    // Made once by long_keys_begin and decoded into again for each row; the restrictions of
    // fetch_entry point at it.
    Value *decoded;
};

// The pointers in at lead into the block passed to long_keys_reread, so they hold no longer than
// that block does. The iterators stay open from row to row until long_keys_end.
struct LongMember {
    QueryInfo *query;
    int32_t field_count;
    LongKeyField *fields;
    const unsigned char **at; // the fields of the key block read last
    DalIterator **iterators;  // per FROM entry, opened on the first re-read
};

// The arrays per record are indexed from 1 like the IRD, with slot 0 unused. A null null_values[k]
// also marks record k as not LONG. The struct and its arrays come from memory, and long_keys_end
// does not give them back.
struct LongKeys {
    StmtHandle *stmt;
    MemHandle *memory;
    int32_t member_count;
    LongMember *members;
    int32_t column_count; // IRD records
    Value **values;       // per LONG record: the value evaluated last (null: none)
    MemHandle **value_memory;
    Value **null_values;    // per LONG record: its value when the row is gone
    QueryInfo *last_member; // a cache of the member index the last row came from
    int32_t last_index;
};

namespace {

// A key's current value; one left to read on first use (a row read again by
// an earlier sort) is read now.
Value *key_value(QueryInfo *q, int32_t entry, int32_t column) {
    // Both pseudo-columns share the one bookmark value of their FROM entry; they have no place in
    // row_values.
    if (column == KEY_BOOKMARK || column == KEY_ROW_IDENTIFIER)
        return q->bookmark_values ? q->bookmark_values[entry] : nullptr;
    Value *v = q->row_values && q->row_values[entry] ? q->row_values[entry][column] : nullptr;
    if (v && v->deferred && !deferred_read(v)) return nullptr;
    return v;
}

// Rows tend to come in runs from one member, so the list is searched only when the member changes.
// A member not in the list gets index 0.
int32_t member_index(LongKeys *keys, QueryInfo *member) {
    if (keys->last_member == member) return keys->last_index;
    for (int32_t i = 0; i < keys->member_count; ++i) {
        if (keys->members[i].query != member) continue;
        keys->last_member = member;
        keys->last_index = i;
        return i;
    }
    return 0;
}

// Gives a value back to the memory it was evaluated in, which is why value_memory is kept beside
// it. The values in null_values are not touched here and serve for row after row.
void release_held(LongKeys *keys, int32_t k) {
    if (keys->values[k] && keys->value_memory[k]) release_value(keys->value_memory[k], keys->values[k]);
    keys->values[k] = nullptr;
    keys->value_memory[k] = nullptr;
}

// What reading an entry's row again by its keys found.
enum EntryRead : int32_t { ENTRY_FOUND = 0, ENTRY_GONE = 2, ENTRY_FAILED = -1 };

// Reads entry t of member m again by the keys of its key block read last:
// found (its columns now read from that row), gone, or failed after a
// posting.
EntryRead fetch_entry(StmtHandle *stmt, LongMember &m, int32_t t) {
    // Works in three steps: the entry's fields become restrictions, the row is fetched by them,
    // and the query's row_values are pointed at that row so that evaluate_expr sees it as the
    // current one.
    QueryInfo *q = m.query;
    TableRefInfo *table = q->tables[t];
    Restriction keys[64];
    int32_t count = 0;
    for (int32_t f = 0; f < m.field_count && count < 64; ++f) {
        LongKeyField &field = m.fields[f];
        if (field.entry != t) continue;
        Value *v = field.decoded;
        if (dm_to_value(m.at[f], v) != 0) return post_condition_on(stmt, Condition::memory), ENTRY_FAILED;
        Restriction &r = keys[count++];
        std::memset(&r, 0, sizeof r);
        // A bookmark or row identifier has no column description; the column number alone tells it
        // apart.
        r.column = field.column >= 0 ? &table->columns[field.column] : nullptr;
        r.column_number = field.column;
        r.op = 11;
        r.value_node = reinterpret_cast<void *>(1);
        r.value = v;
    }
    // A reference, so the iterator opened for the first row is kept in the member and used again
    // for later ones.
    DalIterator *&it = m.iterators[t];
    if (!it) it = DALOpenIterator(stmt, stmt->dbc->dal);
    if (!it) return ENTRY_FAILED;
    const DalCode rc = DALFetchRow(it, &table->table, table->columns, count, keys, 0, nullptr);
    // The row no longer exists under these keys. That is no error: long_keys_reread then gives
    // NULL for the LONG columns.
    if (rc == DAL_NO_DATA) return ENTRY_GONE;
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) return ENTRY_FAILED;
    for (int32_t j = 0; j < table->table.column_count; ++j) {
        Value *v = q->row_values[t][j];
        if (!v || !table->columns[j].used) continue;
        v->read_offset = 0;
        // A LONG column takes its contents through its buffer, which is restarted on this iterator
        // so that nothing of the previous row is left in it.
        if (is_long_kind(v->type)) {
            if (!restart_long_buffer(v->long_buffer, it)) {
                post_condition_on(stmt, Condition::general,
                                  v->type == VT_LONG_VARCHAR ? "Unable to open working file for LONGVARCHAR field"
                                                             : "Unable to open working file for LONGVARBINARY field");
                return ENTRY_FAILED;
            }
            v->deferred = 0;
            v->null_flag = VALUE_PRESENT;
            continue;
        }
        // Read on first use from the row just fetched.
        v->deferred = 1;
        // The iterator must stay on this row until the select items have been evaluated. Columns
        // are numbered from 1 there, so position 0 is read as column 1.
        v->iterator = it;
        v->column = j + 1;
        v->table_ref = table;
    }
    return ENTRY_FOUND;
}

bool has_long_column(const DescHandle *ird) {
    const int32_t n = ird && ird->records ? ird->count : 0;
    bool any = false;
    for (int32_t k = 1; k <= n; ++k) any = any || is_long_type(ird->records[k].concise_type);
    return any;
}

} // namespace

// Runs rs_read_keys on the members when a LONG column meets a sort, so that the keys are at hand
// when long_keys_store asks for them.
void long_keys_read(StmtHandle *stmt, QueryInfo *first) {
    if (!first || !has_long_column(stmt->ird)) return;
    // The sorts that hold a LONG value by its row's keys: ORDER BY,
    // DISTINCT, and a UNION without ALL.
    bool sorted = first->order_by && ListFirst(first->order_by);
    // ORDER BY is looked for on the first member alone, DISTINCT and the UNION group on each one.
    // A single hit is enough for the keys of all members to be read, as their rows may enter the
    // same sort.
    for (const QueryInfo *m = first; m; m = m->next_member) sorted = sorted || m->distinct || m->union_group > 0;
    if (!sorted) return;
    for (QueryInfo *m = first; m; m = m->next_member) rs_read_keys(m);
}

// Prepares the key blocks for up to member_limit members, 0 meaning all of them. Without a LONG
// column it returns 0 and leaves *out null, so the caller must test both. A FROM entry without
// keys can't be read again, and refusal is posted as the error text.
int32_t long_keys_begin(StmtHandle *stmt, QueryInfo *first, const char *refusal, MemHandle *memory, LongKeys **out,
                        int32_t member_limit) {
    *out = nullptr;
    DescHandle *ird = stmt->ird;
    const int32_t n = ird && ird->records ? ird->count : 0;
    if (!has_long_column(ird)) return 0;
    int32_t members = 0;
    for (QueryInfo *m = first; m && (member_limit == 0 || members < member_limit); m = m->next_member) {
        ++members;
        for (int32_t t = 0; t < m->table_count; ++t)
            if (!m->tables[t]->key_columns || m->tables[t]->table.key_count <= 0 || !m->tables[t]->columns)
                return post_condition_on(stmt, Condition::general, refusal);
    }
    auto *keys = static_cast<LongKeys *>(qv_mem_calloc(memory, sizeof(LongKeys)));
    if (!keys) return post_condition_on(stmt, Condition::memory);
    keys->stmt = stmt;
    keys->memory = memory;
    keys->member_count = members;
    keys->column_count = n;
    keys->members = static_cast<LongMember *>(qv_mem_calloc(memory, sizeof(LongMember) * size_t(members)));
    // n + 1 slots, because records count from 1 to n.
    keys->values = static_cast<Value **>(qv_mem_calloc(memory, sizeof(Value *) * size_t(n + 1)));
    keys->value_memory = static_cast<MemHandle **>(qv_mem_calloc(memory, sizeof(MemHandle *) * size_t(n + 1)));
    keys->null_values = static_cast<Value **>(qv_mem_calloc(memory, sizeof(Value *) * size_t(n + 1)));
    if (!keys->members || !keys->values || !keys->value_memory || !keys->null_values)
        return post_condition_on(stmt, Condition::memory);
    // Each LONG record gets a NULL of its own type, shown when its row is gone or its item isn't
    // evaluated.
    for (int32_t k = 1; k <= n; ++k) {
        if (!is_long_type(ird->records[k].concise_type)) continue;
        Value *v = NewValue(memory, 0);
        if (!v) return post_condition_on(stmt, Condition::memory);
        v->type = ird->records[k].concise_type == SQL_LONGVARBINARY ? VT_LONG_VARBINARY : VT_LONG_VARCHAR;
        v->null_flag = VALUE_IS_NULL;
        keys->null_values[k] = v;
    }
    int32_t i = 0;
    for (QueryInfo *q = first; q && i < members; q = q->next_member, ++i) {
        LongMember &m = keys->members[i];
        m.query = q;
        // The key counts of the FROM entries added up: entries with 2 keys and 1 key make 3
        // fields.
        for (int32_t t = 0; t < q->table_count; ++t) m.field_count += q->tables[t]->table.key_count;
        // The extra element keeps the size above zero for a member without FROM entries, so that a
        // null result means lack of memory.
        m.fields = static_cast<LongKeyField *>(qv_mem_calloc(memory, sizeof(LongKeyField) * size_t(m.field_count + 1)));
        m.at = static_cast<const unsigned char **>(
            qv_mem_calloc(memory, sizeof(unsigned char *) * size_t(m.field_count + 1)));
        m.iterators =
            static_cast<DalIterator **>(qv_mem_calloc(memory, sizeof(DalIterator *) * size_t(q->table_count + 1)));
        if (!m.fields || !m.at || !m.iterators) return post_condition_on(stmt, Condition::memory);
        int32_t f = 0;
        // Fields run by FROM entry, then by key within the entry. long_keys_store writes the block
        // in this order and long_keys_reread walks it the same way, so the three must change
        // together.
        for (int32_t t = 0; t < q->table_count; ++t) {
            TableRefInfo *table = q->tables[t];
            for (int32_t k = 0; k < table->table.key_count; ++k, ++f) {
                LongKeyField &field = m.fields[f];
                field.entry = t;
                field.column = table->key_columns[k];
                field.decoded = NewValue(memory, 0);
                if (!field.decoded) return post_condition_on(stmt, Condition::memory);
            }
        }
    }
    *out = keys;
    return 0;
}

// Adds the key block to the record: the member's index as an integer, then its key fields. A
// member with 3 key fields adds 4 fields. The block has no length of its own; the index tells the
// reader how many fields follow.
int32_t long_keys_store(LongKeys *keys, QueryInfo *member, DmRecord *record) {
    const int32_t index = member_index(keys, member);
    Value number{};
    number.type = VT_INTEGER;
    number.data.integer = index;
    if (dm_record_add(record, &number) != 0) return post_condition_on(keys->stmt, Condition::memory);
    const LongMember &m = keys->members[index];
    for (int32_t f = 0; f < m.field_count; ++f) {
        const LongKeyField &field = m.fields[f];
        if (dm_record_add(record, key_value(member, field.entry, field.column)) != 0)
            return post_condition_on(keys->stmt, Condition::memory);
    }
    return 0;
}

// Takes the address of the block's first field, the member index, and leaves in each LONG record
// of the IRD either the value evaluated over the re-read rows or its NULL.
int32_t long_keys_reread(LongKeys *keys, StmtHandle *stmt, const unsigned char *block) {
    Value number{};
    number.type = VT_INTEGER;
    dm_to_value(block, &number);
    const int32_t index = number.data.integer;
    if (NEVER(index < 0 || index >= keys->member_count))
        return post_condition_on(stmt, Condition::internal_error, nullptr, {.native = 10002});
    LongMember &m = keys->members[index];
    // Fields differ in length, so a key's address is found only by stepping over those before it.
    const unsigned char *field = block + dm_field_length(block);
    for (int32_t f = 0; f < m.field_count; ++f) {
        m.at[f] = field;
        field += dm_field_length(field);
    }
    QueryInfo *q = m.query;
    bool found = true;
    // Stops at the first entry whose row is gone: the select items need the rows of the whole
    // join, so one missing row makes the LONG columns NULL.
    for (int32_t t = 0; t < q->table_count && found; ++t) {
        const EntryRead rc = fetch_entry(stmt, m, t);
        if (rc == ENTRY_FAILED) return -1;
        found = rc == ENTRY_FOUND;
    }
    DescRecord *records = stmt->ird->records;
    // Evaluation runs with the member's own query as the current one. From here on, errors leave
    // by break or through result and not by return, so that the saved query is put back.
    void *saved = stmt->current;
    stmt->current = q;
    int32_t result = 0;
    for (int32_t k = 1; k <= keys->column_count && result == 0; ++k) {
        if (!keys->null_values[k]) continue;
        // The previous row's value goes first and the record is set to its NULL, so a column
        // skipped or failing below doesn't point at a released value.
        release_held(keys, k);
        records[k].deferred = 0;
        records[k].value = keys->null_values[k];
        if (!found || !records[k].needed || k > q->select_count || !q->execlet) continue;
        MemHandle *memory = q->execlet->memory;
        EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
        Value *v = nullptr;
        // An error raised during evaluation comes back as a nonzero result. A null v with result 0
        // is taken as lack of memory.
        result = eval_recover(ctx, [&] {
            // Record k belongs to select item k - 1, as records count from 1 and items from 0.
            v = evaluate_expr(q->items[k - 1]->sublist->expression, &ctx, nullptr, nullptr, 0);
            return 0;
        });
        if (result != 0) break;
        if (!v) {
            result = post_condition_on(stmt, Condition::memory);
            break;
        }
        // Held until the next re-read or long_keys_end, because the record points at it and does
        // not own it.
        keys->values[k] = v;
        keys->value_memory[k] = memory;
        records[k].value = v;
    }
    stmt->current = saved;
    return result;
}

// Puts the contents themselves into the record, where long_keys_store puts keys. LONGVARBINARY is
// taken as bytes, other types as text, and a NULL becomes a null field.
int32_t long_contents_store(StmtHandle *stmt, const Value *value, int32_t concise_type, DmRecord *record) {
    if (!value || value_is_null(value) || value->type == VT_NULL)
        return dm_record_add(record, nullptr) == 0 ? 0 : post_condition_on(stmt, Condition::memory);
    const bool bytes = concise_type == SQL_LONGVARBINARY;
    std::string whole;
    if (!value_contents(value, bytes ? Contents::bytes : Contents::text, whole))
        return post_condition_on(stmt, Condition::general_data_read);
    // A short-lived value that borrows the string's buffer; whole must outlive the dm_record_add
    // call.
    Value view{};
    view.node_type = VALUE_NODE_TYPE;
    view.type = bytes ? VT_BINARY : VT_CHAR;
    view.data.text = whole.data();
    view.length = view.total_length = static_cast<int64_t>(whole.size());
    return dm_record_add(record, &view) == 0 ? 0 : post_condition_on(stmt, Condition::memory);
}

// The reverse of long_contents_store. The caller keeps scratch, made on the first call and decoded
// into again later. v comes out as VALUE_PRESENT whatever the field held, so a NULL field has to
// be handled before calling.
int32_t long_contents_restore(StmtHandle *stmt, MemHandle *memory, const unsigned char *field, int32_t kind, Value *v,
                              Value **scratch) {
    if (!*scratch && !(*scratch = NewValue(memory, 0))) return post_condition_on(stmt, Condition::memory);
    if (dm_to_value(field, *scratch) != 0) return post_condition_on(stmt, Condition::memory);
    if (!v->long_buffer) {
        // Restored again for every row: a value that fits the head stays in memory.
        ConfigHandle *config = stmt->env ? stmt->env->registry : nullptr;
        v->long_buffer = allocate_held_long_buffer(memory, 0, 0, config,
                                                   kind == VT_LONG_VARCHAR ? SQL_LONGVARCHAR : SQL_LONGVARBINARY);
        if (!v->long_buffer) return post_condition_on(stmt, Condition::memory);
        // Marks the buffer as v's own.
        v->library_word |= VALUE_OWNS_LONG_BUFFER;
    }
    LongBuffer *buffer = v->long_buffer;
    const Value *text = *scratch;
    // The order matters: truncating drops the previous row's contents, and the rewind after the
    // append puts reading back at the start. The first step that fails skips the rest.
    if (truncate_long_buffer(buffer) != 0 ||
        append_to_long_buffer(buffer, text->data.bytes, size_t(text->length)) != 0 ||
        rewind_long_buffer(buffer) != StepResult::done)
        return post_condition_on(stmt, Condition::general_data_read);
    buffer->complete = 1;
    v->type = kind;
    v->null_flag = VALUE_PRESENT;
    v->length = v->total_length = text->length;
    v->read_offset = 0;
    return 0;
}

// Accepts null. Call it once the last row's LONG values are no longer needed.
void long_keys_end(LongKeys *keys) {
    if (!keys) return;
    DescHandle *ird = keys->stmt ? keys->stmt->ird : nullptr;
    for (int32_t k = 1; k <= keys->column_count; ++k) {
        // Records still pointing at a value held here are cleared before the release below; values
        // set by others are left alone. The count is tested again because the IRD may be shorter
        // than it was at long_keys_begin.
        if (ird && ird->records && k <= ird->count &&
            (ird->records[k].value == keys->values[k] || ird->records[k].value == keys->null_values[k]))
            ird->records[k].value = nullptr;
        release_held(keys, k);
    }
    for (int32_t i = 0; i < keys->member_count; ++i) {
        LongMember &m = keys->members[i];
        for (int32_t t = 0; m.iterators && t < m.query->table_count; ++t) {
            // Columns that fetch_entry left deferred still name these iterators, so they can't be
            // read after this. Clearing the slot keeps a second call from closing an iterator
            // twice.
            if (m.iterators[t]) DALCloseIterator(m.iterators[t]);
            m.iterators[t] = nullptr;
        }
    }
}
