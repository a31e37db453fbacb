// A joined entry's inner rows stored once per start and found again by an
// equality of its ON: a full join's inner source, and that of an inner, left
// or right join whose inner side reads no driving value. One AND term
// `x = y` of the ON whose one side reads only the inner source and the other
// only the driving one keys the places of the stored rows in kept rows
// (kept_rows.h), so that each driving row reads back only the stored rows
// that may match it instead of every one. The ON still decides on each row
// read; rows past the work memory are let go and every row is read.
#include <new>
#include <unordered_set>
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/kept_rows.h"
#include "execute/kept_scan_internal.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "parser/expression_walker.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/conditions.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

QueryInfo *driving_of(const JoinState *js) { return extract_select(js->side == JOIN_RIGHT ? js->right : js->left); }
QueryInfo *inner_of(const JoinState *js) { return extract_select(js->side == JOIN_RIGHT ? js->left : js->right); }

// Which sources an expression reads.
struct Reads {
    const QueryInfo *driving, *inner;
    bool reads_driving = false, reads_inner = false, other = false;
};

int note_reads(ParseNode *node, void *argument) {
    auto *r = static_cast<Reads *>(argument);
    if (const auto *c = node_as<ColumnName>(node)) {
        if (c->query == r->driving)
            r->reads_driving = true;
        else if (c->query == r->inner)
            r->reads_inner = true;
        else
            r->other = true; // a value of an enclosing query: not known to stay for the start
    }
    return 0;
}

enum class Side { driving, inner, neither };

Side side_of(ParseNode *e, const JoinState *js) {
    Reads r{driving_of(js), inner_of(js)};
    inorder_traverse_expression(e, note_reads, &r);
    if (r.other || r.reads_driving == r.reads_inner) return Side::neither;
    return r.reads_driving ? Side::driving : Side::inner;
}

// The first AND term of the ON that is an equality of an inner-side
// expression with a driving-side one: its two sides, or false.
bool equality_term(const JoinState *js, ParseNode **driving, ParseNode **inner) {
    return each_and_operator(js->condition, [&](Expression *e) {
        if (e->op != OP_EQ) return false;
        const Side left = side_of(e->left, js), right = side_of(e->right, js);
        if (left == Side::driving && right == Side::inner) {
            *driving = e->left;
            *inner = e->right;
            return true;
        }
        if (left == Side::inner && right == Side::driving) {
            *driving = e->right;
            *inner = e->left;
            return true;
        }
        return false;
    });
}

// The inner source's row `n` (from 1; the first or next row), as its fetch
// answers.
RowResult stored_row(StmtHandle *s, int32_t orientation, SQLLEN n) {
    QueryInfo *record = s ? s->exec_record.query() : nullptr;
    return record && record->fetch ? record->fetch(s, orientation, n) : ROW_FAILED;
}

bool fetched(RowResult rc) { return rc == ROW_READY || rc == ROW_READY_WITH_INFO; }

enum class Kept { all, let_go, failed };

// The largest text or bytes a key is evaluated into its held Value for; a
// longer one comes in a Value of its own.
constexpr int64_t HELD_KEY_LIMIT = 4096;

// `node` evaluated for the current rows into `*held` (made once, in
// `memory`), or into a Value of its own where it does not fit, which the
// caller gives back when it is not *held. Inside eval_recover.
Value *key_value(ParseNode *node, EvalContext &ctx, Value **held, MemHandle *memory) {
    if (!*held) *held = NewValue(memory, 0);
    return *held ? evaluate_into(node, &ctx, *held, HELD_KEY_LIMIT) : evaluate_expr(node, &ctx, nullptr, nullptr, 0);
}

// Reads every stored row, keeping its key and its place.
Kept keep_places(KeptScan *k, StmtHandle *i, ParseNode *inner_key, StmtHandle *stmt, MemHandle *memory) {
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    int32_t family = 0;
    Value *row[2] = {nullptr, k->row_number};
    Value *held = nullptr;
    for (SQLLEN n = 1;; ++n) {
        const RowResult got = stored_row(i, n == 1 ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0);
        if (got == ROW_NONE || !fetched(got)) release_value(memory, held);
        if (got == ROW_NONE) return Kept::all;
        if (!fetched(got)) return Kept::failed;
        Value *key = nullptr;
        const int rc = eval_recover(ctx, [&] {
            key = key_value(inner_key, ctx, &held, memory);
            return 0;
        });
        if (rc != 0) {
            release_value(memory, held);
            return Kept::failed;
        }
        row[0] = key;
        k->row_number->data.integer = int32_t(n);
        // Keys of two families (a text and a number, which = may still find
        // equal) cannot share one hash: every row is read then.
        // A key the hash cannot place (an interval, a LONG value) may match
        // any driving row: every row is read then too.
        uint64_t entry = 0;
        const EqualityKey made = equality_key(key, &entry);
        const int32_t of = made == EqualityKey::made ? equality_family(key->type) : 0;
        if (of && !family) family = of;
        const bool kept = n < INT32_MAX && made != EqualityKey::any && of == (of ? family : 0) &&
                          kept_rows_add(k->rows, row) != KeptAdd::over_budget;
        if (key != held) release_value(memory, key);
        if (!kept) {
            release_value(memory, held);
            return Kept::let_go;
        }
    }
}

// The queries an inner source is made of: itself, its derived tables, the
// sources of the joins in it and its sub-queries, each once.
void gather_queries(QueryInfo *top, std::unordered_set<const QueryInfo *> *found) {
    std::vector<QueryInfo *> pending{top};
    while (!pending.empty()) {
        QueryInfo *q = pending.back();
        pending.pop_back();
        if (!q || !found->insert(q).second) continue;
        pending.push_back(q->next_member);
        for (int32_t t = 0; q->tables && t < q->table_count; ++t) {
            const TableReference *r = q->tables[t] ? q->tables[t]->reference : nullptr;
            if (!r) continue;
            pending.push_back(extract_select(r->query));
            if (const JoinState *js = r->joined ? r->joined->state : nullptr) {
                pending.push_back(extract_select(js->left));
                pending.push_back(extract_select(js->right));
            }
        }
        for (List *list : {q->expression_subqueries, q->from_subqueries})
            for (ListNode *n = list ? ListFirst(list) : nullptr; n; n = ListNext(n))
                pending.push_back(static_cast<QueryInfo *>(ListData(n)));
    }
}

// Whether a column in a condition of the inner source reads a query outside
// it: the driving source's value an ON pushed into it, or an enclosing one.
struct Outside {
    const std::unordered_set<const QueryInfo *> *inside;
    bool reads = false;
};

int note_outside(ParseNode *node, void *argument) {
    auto *o = static_cast<Outside *>(argument);
    if (const auto *c = node_as<ColumnName>(node))
        if (c->query && !o->inside->count(c->query)) o->reads = true;
    return 0;
}

} // namespace

bool inner_reads_outside(const JoinState *js) {
    std::unordered_set<const QueryInfo *> inside;
    gather_queries(inner_of(js), &inside);
    Outside o{&inside};
    for (const QueryInfo *q : inside) {
        for (ListNode *n = q->outer_refs ? ListFirst(q->outer_refs) : nullptr; n; n = ListNext(n)) {
            const ColumnName *c = static_cast<const OuterRef *>(ListData(n))->column;
            if (!c || !inside.count(c->query)) return true;
        }
        if (q->prolog) inorder_traverse_expression(q->prolog->where, note_outside, &o);
        inorder_traverse_expression(q->having, note_outside, &o);
        for (int32_t t = 0; q->tables && t < q->table_count; ++t) {
            const TableReference *r = q->tables[t] ? q->tables[t]->reference : nullptr;
            const JoinState *nested = r && r->joined ? r->joined->state : nullptr;
            if (nested) inorder_traverse_expression(nested->condition, note_outside, &o);
        }
        if (o.reads) return true;
    }
    return false;
}

bool index_stored_inner(TableScan *scan, JoinState *js, StmtHandle *stmt, MemHandle *memory) {
    free_kept(scan->inner_kept);
    scan->inner_kept = nullptr;
    ParseNode *driving_key = nullptr, *inner_key = nullptr;
    if (!js->condition || !equality_term(js, &driving_key, &inner_key)) return true;
    auto *k = new (std::nothrow) KeptScan;
    if (!k) return true;
    try {
        k->values.push_back(driving_key);
        k->held.push_back(nullptr);
        k->row_number = NewValue(memory, 0);
        Value *key_slot = NewValue(memory, 0);
        if (!k->row_number || !key_slot) throw std::bad_alloc();
        k->row_number->type = VT_INTEGER;
        k->row_number->length = 4;
        k->slots = {key_slot, k->row_number};
        const int32_t key_slots[] = {0};
        k->rows = kept_rows_begin(2, key_slots, 1, work_memory_budget(stmt));
    } catch (const std::bad_alloc &) {
        free_kept(k);
        return true;
    }
    const Kept kept = k->rows ? keep_places(k, inner_of(js)->exec_stmt, inner_key, stmt, memory) : Kept::let_go;
    if (kept != Kept::all) {
        free_kept(k);
        return kept != Kept::failed;
    }
    kept_rows_seal(k->rows);
    scan->inner_kept = k;
    return true;
}

RowResult next_stored_candidate(TableScan *scan, JoinState *js, StmtHandle *stmt, MemHandle *memory, bool first) {
    KeptScan *k = scan->inner_kept;
    if (first) {
        // The driving row's key, into the Value held for it from one driving
        // row to the next.
        EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
        Value *probe = nullptr;
        const int rc = eval_recover(ctx, [&] {
            probe = key_value(k->values[0], ctx, &k->held[0], memory);
            return 0;
        });
        if (rc != 0) return ROW_FAILED;
        const Value *keys[] = {probe};
        k->cursor = kept_rows_find(k->rows, keys);
        if (probe != k->held[0]) release_value(memory, probe);
    }
    const int32_t got = kept_rows_next(k->rows, &k->cursor, k->slots.data());
    if (got < 0) {
        post_condition_on(stmt, Condition::memory);
        return ROW_FAILED;
    }
    if (got == 0) return ROW_NONE;
    const int32_t n = k->row_number->data.integer;
    js->inner_row = n - 1;
    return stored_row(inner_of(js)->exec_stmt, SQL_FETCH_ABSOLUTE, n);
}
