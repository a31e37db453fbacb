// A joined entry's inner rows stored once per start and found again by an
// equality of its ON: a full join's inner source, and that of an inner, left
// or right join whose inner side reads no driving value. One AND term
// `x = y` of the ON whose one side reads only the inner source and the other
// only the driving one keys the places of the stored rows by the entry of
// = (kept_key: a LONG value by its contents), so that each driving row reads
// back only the stored rows that may match it instead of every one. The ON
// still decides on each row read; places past the work memory are let go
// and every row is read. The walk of the queries a query is made of, which
// tells what is inside an inner source, lives here too.
#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/join/kept_rows.h"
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
    Reads r{driving_query(js), inner_query(js)};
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

// The entry a key is placed and probed by, and its family (0 for none).
struct Placed {
    EqualityKey made;
    uint64_t entry = 0;
    int32_t family = 0;
};

Placed place_of(const Value *key) {
    Placed p{};
    p.made = kept_key(key, &p.entry);
    if (p.made == EqualityKey::made) p.family = kept_family(key->type);
    return p;
}

} // namespace

// The places of a start's stored inner rows by their key's entry, sorted by
// entry and then place. A place holds the entry, not the key: a long text
// or a LONG value costs no more room than a number, and the ON compares
// the values of every row a driving row reads back.
struct StoredInnerIndex {
    struct Place {
        uint64_t entry;
        int32_t row; // from 1
    };
    ParseNode *driving_key = nullptr;
    Value *held = nullptr; // the driving key's Value, from one driving row to the next
    int32_t family = 0;    // of the keys placed
    int32_t rows = 0;      // stored rows, placed or not
    std::vector<Place> places;
    // This driving row's candidates: places [next, end), or, with `every`,
    // stored rows next + 1 .. rows in order.
    size_t next = 0, end = 0;
    bool every = false;
};

void free_stored_inner_index(StoredInnerIndex *index) { delete index; }

namespace {

// Reads every stored row, placing it by its key's entry: Kept::all, or
// let_go where a key cannot be placed or the places pass `budget`.
Kept keep_places(StoredInnerIndex *x, StmtHandle *i, ParseNode *inner_key, StmtHandle *stmt, MemHandle *memory,
                 int64_t budget) {
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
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
        const Placed placed = place_of(key);
        if (key != held) release_value(memory, key);
        x->rows = int32_t(n);
        // A NULL or NaN key: = finds the row for no driving row.
        if (placed.made == EqualityKey::none) continue;
        // Keys of two families (a text and a number, which = may still find
        // equal) cannot share one hash, and a key the hash cannot place (an
        // interval) may match any driving row: every row is read then, as it
        // is past the budget.
        if (!x->family) x->family = placed.family;
        const bool fits = int64_t(x->places.size() + 1) * int64_t(sizeof(StoredInnerIndex::Place)) <= budget;
        if (n >= INT32_MAX || placed.made != EqualityKey::made || placed.family != x->family || !fits) {
            release_value(memory, held);
            return Kept::let_go;
        }
        try {
            x->places.push_back({placed.entry, int32_t(n)});
        } catch (const std::bad_alloc &) {
            release_value(memory, held);
            return Kept::let_go;
        }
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

// The queries q reads rows from: its derived tables and the sides of its joins.
void push_row_sources(const QueryInfo *q, std::vector<const QueryInfo *> &pending) {
    for (int32_t t = 0; q->tables && t < q->table_count; ++t) {
        const TableReference *r = q->tables[t] ? q->tables[t]->reference : nullptr;
        if (!r) continue;
        pending.push_back(extract_select(r->query));
        if (const JoinState *js = r->joined ? r->joined->state : nullptr) {
            pending.push_back(extract_select(js->left));
            pending.push_back(extract_select(js->right));
        }
    }
}

// The queries beside q's row sources: its set operation's next member and its
// sub-queries.
void push_members_and_subqueries(const QueryInfo *q, std::vector<const QueryInfo *> &pending) {
    pending.push_back(q->next_member);
    for (List *list : {q->expression_subqueries, q->from_subqueries})
        for (ListNode *n = list ? ListFirst(list) : nullptr; n; n = ListNext(n))
            pending.push_back(static_cast<const QueryInfo *>(ListData(n)));
}

} // namespace

void collect_queries(const QueryInfo *top, QueryParts parts, std::unordered_set<const QueryInfo *> *found) {
    std::vector<const QueryInfo *> pending{top};
    while (!pending.empty()) {
        const QueryInfo *q = pending.back();
        pending.pop_back();
        if (!q || !found->insert(q).second) continue;
        push_row_sources(q, pending);
        if (parts == QueryParts::every_query) push_members_and_subqueries(q, pending);
    }
}

bool inner_reads_outside(const JoinState *js) {
    std::unordered_set<const QueryInfo *> inside;
    collect_queries(inner_query(js), QueryParts::every_query, &inside);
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
    free_stored_inner_index(scan->inner_index);
    scan->inner_index = nullptr;
    ParseNode *driving_key = nullptr, *inner_key = nullptr;
    if (!js->condition || !equality_term(js, &driving_key, &inner_key)) return true;
    auto *x = new (std::nothrow) StoredInnerIndex;
    if (!x) return true;
    x->driving_key = driving_key;
    const Kept kept = keep_places(x, inner_query(js)->exec_stmt, inner_key, stmt, memory, work_memory_budget(stmt));
    if (kept != Kept::all) {
        free_stored_inner_index(x);
        return kept != Kept::failed;
    }
    std::sort(x->places.begin(), x->places.end(),
              [](const auto &a, const auto &b) { return a.entry != b.entry ? a.entry < b.entry : a.row < b.row; });
    scan->inner_index = x;
    return true;
}

RowResult next_stored_candidate(TableScan *scan, JoinState *js, StmtHandle *stmt, MemHandle *memory, bool first) {
    StoredInnerIndex *x = scan->inner_index;
    if (first) {
        // The driving row's key, into the Value held for it from one driving
        // row to the next.
        EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
        Value *probe = nullptr;
        const int rc = eval_recover(ctx, [&] {
            probe = key_value(x->driving_key, ctx, &x->held, memory);
            return 0;
        });
        if (rc != 0) return ROW_FAILED;
        const Placed placed = place_of(probe);
        if (probe != x->held) release_value(memory, probe);
        if (placed.made == EqualityKey::none) return ROW_NONE;
        // A probe of another family than the keys' (a text against numbers,
        // which = reads as a number), or one the hash cannot place: any row
        // may match.
        x->every = placed.made == EqualityKey::any || placed.family != x->family;
        if (x->every) {
            x->next = 0;
        } else {
            const auto below = [](const StoredInnerIndex::Place &p, uint64_t e) { return p.entry < e; };
            const auto above = [](uint64_t e, const StoredInnerIndex::Place &p) { return e < p.entry; };
            x->next =
                size_t(std::lower_bound(x->places.begin(), x->places.end(), placed.entry, below) - x->places.begin());
            x->end =
                size_t(std::upper_bound(x->places.begin() + ptrdiff_t(x->next), x->places.end(), placed.entry, above) -
                       x->places.begin());
        }
    }
    int32_t n = 0;
    if (x->every) {
        if (x->next >= size_t(x->rows)) return ROW_NONE;
        n = int32_t(++x->next);
    } else {
        if (x->next >= x->end) return ROW_NONE;
        n = x->places[x->next++].row;
    }
    js->inner_row = n - 1;
    return stored_row(inner_query(js)->exec_stmt, SQL_FETCH_ABSOLUTE, n);
}
