// Deferred result columns: a produced row only arms each needed IRD record
// with the select item that computes it; the item is evaluated the first time
// anyone asks for the column's value (the bound-column transfer, SQLGetData,
// a rowset storing the row, a sort, the evaluator), so a column nobody asks
// for costs nothing and an item that fails for a row fails only a fetch that
// reads it. Text results are copied into one buffer per record, reused row
// after row and as long as the longest value it held.
#include <cstring>

#include "evaluate/evaluate.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "qvsf/eval_context.h"
#include "qvsf/handles.h"
#include "support/diag.h"
#include "support/hot_path.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

// The largest buffer a deferred text result is given.
constexpr int64_t MAX_HELD_BUFFER = 64000;

// The column's octet length, in UTF-8 bytes for text: a length counts
// characters, each up to 4 bytes.
int64_t column_octets(const DescRecord &r) {
    switch (r.concise_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        if (int64_t(r.length) * 4 > r.octet_length) return int64_t(r.length) * 4;
        return r.octet_length;
    default: return r.octet_length;
    }
}

// A value that belongs to the statement's rowset (a stored row read back):
// the rowset frees it, never the record.
bool rowset_value(const DescRecord *r, const Value *v) {
    const StmtHandle *stmt = r->deferred_stmt;
    const Rowset *rs = stmt ? stmt->rowset : nullptr;
    if (!rs || !rs->decoded || !rs->ird || !rs->ird->records) return false;
    const int64_t k = r - rs->ird->records;
    return k >= 1 && k <= rs->column_count && rs->decoded[k] == v;
}

// Whether the record's current value is one its own evaluation made (in its
// pool, beside its held value), which it gives back when it takes the next:
// a value a fetcher hands it (a stored row's, a DISTINCT sort's) stays its
// maker's.
bool made_for_record(const DescRecord *r, const Value *v) {
    return v && v != r->held && !r->borrowed && v->memory == r->deferred_memory && !rowset_value(r, v);
}

// A join source's row is read only while it is current, and its sources
// keep their values until it moves: a column that only names one of them is
// that value itself (one whose text is missing is copied, as the copy gives
// it no length).
const Value *lent_value(const DescRecord *r, EvalContext *ctx) {
    if (!r->deferred_stmt->join_source) return nullptr;
    const Value *v = plain_item_source(r->deferred_expr, ctx);
    const bool buffered = v && (v->type == VT_CHAR || v->type == VT_BINARY);
    return v && (!buffered || v->data.bytes) ? v : nullptr;
}

// The record's own Value, made once, into which each row's value is
// evaluated: its buffer grows with the values, up to the column's size
// (bounded); a longer value comes in a Value of its own.
int64_t held_limit(const DescRecord &r) {
    const int64_t octets = column_octets(r);
    return octets < 0 ? 0 : octets > MAX_HELD_BUFFER ? MAX_HELD_BUFFER : octets;
}

Value *held_value(DescRecord *r) {
    if (!r->held) r->held = NewValue(r->deferred_memory, 0);
    return r->held;
}

} // namespace

QVSF_HOT void populate_ird_from_row(StmtHandle *stmt, QueryInfo *query) {
    if (stmt->positioning) return;
    DescHandle *ird = stmt->ird;
    if (!ird || !ird->records) return;
    for (int32_t i = 1; i <= ird->count && i <= query->select_count; ++i) {
        DescRecord &r = ird->records[i];
        if (!r.needed) continue;
        r.deferred = 1;
        r.deferred_expr = reinterpret_cast<ParseNode *>(query->items[i - 1]);
        r.deferred_stmt = stmt;
        r.deferred_memory = ird->record_pool;
    }
}

QVSF_HOT Value *__extract_deferred(DescRecord *r) {
    if (!r) return nullptr;
    if (!r->deferred) return r->value;
    r->deferred = 0;
    MemHandle *memory = r->deferred_memory;
    if (made_for_record(r, r->value)) release_value(memory, r->value);
    r->value = nullptr;
    r->borrowed = 0;
    Value *held = held_value(r);
    // An item that only names a column of the row, or of a source's row, is
    // copied without an evaluation; anything else (and a value too long to
    // hold) is evaluated.
    Value *v = nullptr;
    EvalContext ctx = make_eval_context(r->deferred_stmt, memory, evaluate_expr);
    bool lent = false;
    if (held && eval_recover(ctx, [&] {
                    if (const Value *source = lent_value(r, &ctx)) {
                        v = const_cast<Value *>(source);
                        lent = true;
                        return 0;
                    }
                    v = hold_plain_item(r->deferred_expr, &ctx, held, held_limit(*r));
                    if (!v) v = evaluate_into(r->deferred_expr, &ctx, held, held_limit(*r));
                    return 0;
                }) != 0)
        return nullptr;
    if (!v) {
        post_condition_on(r->deferred_stmt, Condition::memory);
        return nullptr;
    }
    r->value = v;
    r->borrowed = lent ? 1 : 0;
    return v;
}

QVSF_HOT bool hold_named_column(DescRecord *r, const Value *source) {
    const StmtHandle *stmt = r->deferred_stmt;
    // What __extract_deferred would find: an armed record of a statement
    // that is no join source and accumulates nothing, its held value its
    // current one, a source read already that fits the held value.
    if (!r->deferred || !stmt || stmt->join_source || stmt->accumulating || !r->held ||
        (r->value && r->value != r->held) || !source || source->deferred ||
        !hold_value(source, r->held, held_limit(*r)))
        return false;
    r->value = r->held;
    r->deferred = 0;
    r->borrowed = 0;
    return true;
}

Value *record_current_value(DescRecord &r) {
    if (!r.deferred || !r.deferred_stmt) return r.value;
    return __extract_deferred(&r);
}

void null_record(DescRecord *r) {
    Value *held = held_value(r);
    if (!held) return;
    if (made_for_record(r, r->value)) release_value(r->deferred_memory, r->value);
    r->borrowed = 0;
    held->type = sql_to_value_type(r->concise_type);
    held->length = held->total_length = 0;
    held->read_offset = 0; // a row of its own: nothing of it delivered yet
    held->null_flag = VALUE_IS_NULL;
    value_mark_outer_join_null(held);
    r->value = held;
    r->deferred = 0;
}
