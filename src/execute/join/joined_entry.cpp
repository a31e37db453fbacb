// A joined FROM entry (INNER, LEFT, RIGHT or FULL JOIN) run as one table of
// the enclosing query's nested loop: each source runs in a sub-statement and
// the join is a nested loop over the two with the ON condition. The driving
// source keeps its rows (a static rowset) and is read back at every later
// start (one that starts only once reads it once, storing its rows only from
// where they must be read back); the inner source of an inner,
// left or right join runs again for every driving row, with the condition's
// driving values pushed into its scan (where the whole condition went into
// its WHERE, its rows meet it). A full join's inner source, and one that
// reads no driving value, runs once per start into a static rowset that
// every driving row reads back (only the rows an equality of the ON may
// match, where one serves: stored_inner_index.cpp); a full join's matched
// rows are marked by position in that copy, and its second phase delivers
// each unmatched stored row once. A joined row's mark of a cut value
// (TableScan::row_cut) is its driving row's and its inner row's: each
// source's reads are taken back from the statement's count of cuts, so that
// an inner row the ON turns down, or the rows a source reads ahead, mark no
// row delivered without them.
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/exec.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "tree/tree.h"
#include "support/conditions.h"

namespace {

// The deepest join nesting that is run: each level is a sub-statement whose
// set-up and fetches recurse into the next, so a deeper join is refused
// before it runs rather than exhausting the stack.
constexpr int32_t JOIN_DEPTH_LIMIT = 64;

// JoinState's two executor work words.
int32_t &inner_ran(JoinState *js) { return js->executor_words[0]; }     // the inner source ran in this start
int32_t &full_position(JoinState *js) { return js->executor_words[1]; } // second phase: stored rows read
// A driving source that reads values of an enclosing join: -1 it ran for
// the coming start (at set-up), 1 it ran for an earlier one, 0 it ran for
// this one.
int32_t &driving_behind(JoinState *js) { return js->executor_words[2]; }
// The inner source runs once per start into stored rows (set at set-up): a
// full join's, or one that reads no driving value.
int32_t &inner_stored(JoinState *js) { return js->executor_words[3]; }

JoinState *join_of(const TableRefInfo *t) {
    return t && t->reference && t->reference->joined ? t->reference->joined->state : nullptr;
}

bool is_full(const JoinState *js) { return js->side == JOIN_FULL; }

// How deep joins nest below (and including) this one, walked with a stack.
int32_t nesting_depth(const JoinState *top) {
    struct Level {
        const JoinState *js;
        int32_t depth;
    };
    Level pending[JOIN_DEPTH_LIMIT + 2];
    int32_t count = 0, deepest = 0;
    pending[count++] = {top, 1};
    while (count > 0) {
        Level l = pending[--count];
        if (l.depth > deepest) deepest = l.depth;
        if (deepest > JOIN_DEPTH_LIMIT) return deepest;
        for (QuerySpec *spec : {l.js->left, l.js->right}) {
            QueryInfo *source = extract_select(spec);
            if (!source || source->table_count != 1 || !source->tables) continue;
            if (const JoinState *inner = join_of(source->tables[0])) pending[count++] = {inner, l.depth + 1};
        }
    }
    return deepest;
}

// The source's next row through its execution record.
RowResult fetch_source(StmtHandle *s, int32_t orientation) {
    QueryInfo *record = s ? s->exec_record.query() : nullptr;
    if (!record || !record->fetch) return ROW_FAILED;
    return record->fetch(s, orientation, 0);
}

bool fetched(RowResult rc) { return rc == ROW_READY || rc == ROW_READY_WITH_INFO; }

// Runs a source again from its start: true when it ran, false after a
// posting.
[[nodiscard]] bool rerun_source(StmtHandle *s, QueryInfo *q) {
    if (s->rowset && q->execlet) {
        RSReset(s->rowset);
        SetupResult rc = restart_single_exec(s, q, q->execlet);
        s->exec_record = q;
        return setup_succeeded(rc);
    }
    // Its first run, from inside the enclosing query's fetch: the
    // parameter values the enclosing execution copied stand (the
    // application's buffers may be gone by now), and so does its clock.
    // The rows it reads ahead carry their own marks.
    const int64_t cuts = read_cuts(s);
    SQLRETURN rc = run_select(s);
    take_back_cuts(s, cuts);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

SetupResult post_join_failure(StmtHandle *stmt, const char *text) {
    return setup_answer(post_condition_on(stmt, Condition::general, text, {.native = 10003}));
}

// The matched positions of this start, empty; false when there is no
// memory for them.
[[nodiscard]] bool fresh_matched(JoinState *js, MemHandle *memory) {
    if (js->matched) TREEdelete(js->matched);
    js->matched = nullptr;
    return TREEnew(&js->matched, 0, mem_compare, nullptr, nullptr, memory) == TREE_OK;
}

bool is_matched(JoinState *js, int32_t position) {
    void *value = nullptr;
    return js->matched && TREElookup(js->matched, &position, sizeof position, &value) == TREE_OK;
}

// Marks the inner row's stored position matched; false when there is no
// memory for it.
[[nodiscard]] bool mark_matched(JoinState *js) {
    if (is_matched(js, js->inner_row)) return true;
    return TREEinsert(js->matched, &js->inner_row, sizeof js->inner_row, nullptr) == TREE_OK;
}

// Whether every item of a source only names a column: reading one fails
// no fetch that a stored row would not (an expression may, and storing the
// row computes it while the join fetches).
bool plain_columns(const QueryInfo *source) {
    for (int32_t k = 0; k < source->select_count; ++k) {
        const SelectSublist *item = source->items[k] ? source->items[k]->sublist : nullptr;
        if (!item || !item->expression || !node_is<ColumnName>(item->expression)) return false;
    }
    return true;
}

// Whether `condition` is an AND term of the source's WHERE and the source
// checks that WHERE whole on every row: OR operands listed for it (by the
// validator, or by an earlier run) split it into plans that each check only
// their own operand.
bool where_holds(const QueryInfo *source, const ParseNode *condition) {
    if (!condition || !source->prolog || (source->or_operands && ListFirst(source->or_operands))) return false;
    std::vector<ParseNode *> pending{source->prolog->where};
    while (!pending.empty()) {
        ParseNode *n = pending.back();
        pending.pop_back();
        if (n == condition) return true;
        const auto *e = n ? node_as<Expression>(n) : nullptr;
        if (e && e->kind == EXPR_AND) pending.insert(pending.end(), {e->left, e->right});
    }
    return false;
}

// Whether the join, entry of query q run by stmt, starts once in each run
// of stmt: q's one FROM entry under one plan, and stmt the application's
// statement or a driving source read once itself. Its driving source is
// then read once, in order, unless its inner table is partitioned.
bool starts_once(const StmtHandle *stmt, const QueryInfo *q) {
    const Execlet *execlet = stmt->exec_record.execlet();
    return q->table_count == 1 && execlet && execlet->plan_count == 1 && (!stmt->sub_statement || stmt->read_once);
}

Execlet *execlet_of(StmtHandle *stmt) {
    auto *q = node_as<QueryInfo>(static_cast<ParseNode *>(stmt->current));
    if (q && q->execlet) return q->execlet;
    return stmt->exec_record.execlet();
}

// What one fetch of a joined entry works with: its scan and join, the
// driving and inner sources with their sub-statements, the enclosing
// statement and the memory of its execution.
struct JoinRun {
    TableScan *scan;
    JoinState *js;
    QueryInfo *dq, *iq;
    StmtHandle *d, *i;
    StmtHandle *stmt;
    Execlet *execlet;
    MemHandle *memory;
    bool full;
    bool stored; // the inner source is stored once per start
};

JoinRun join_run(TableScan *scan, JoinState *js, StmtHandle *stmt) {
    QueryInfo *dq = driving_query(js), *iq = inner_query(js);
    Execlet *execlet = execlet_of(stmt);
    return {.scan = scan,
            .js = js,
            .dq = dq,
            .iq = iq,
            .d = dq->exec_stmt,
            .i = iq->exec_stmt,
            .stmt = stmt,
            .execlet = execlet,
            .memory = execlet ? execlet->memory : stmt->exec_memory,
            .full = is_full(js),
            .stored = inner_stored(js) != 0};
}

// A stored inner source of this start, run once into its stored rows, a
// full join's with no position matched yet; false after a posting.
// Its rows keep their marks in the store, told when each is read back.
[[nodiscard]] bool store_inner(const JoinRun &j) {
    if (j.full && !fresh_matched(j.js, j.memory)) {
        post_condition_on(j.stmt, Condition::memory);
        return false;
    }
    const int64_t cuts = read_cuts(j.stmt);
    const bool stored = rerun_source(j.i, j.iq) && index_stored_inner(j.scan, j.js, j.stmt, j.memory);
    take_back_cuts(j.stmt, cuts);
    if (!stored) return false;
    inner_ran(j.js) = 1;
    return true;
}

// A stored inner source whose rows are found by an equality of its ON.
bool indexed(const JoinRun &j) { return j.stored && j.scan->inner_index; }

// The next driving row, as fetch_source answers. A driving source whose rows
// are not stored runs again at a start after an earlier one read it; a full
// join's or a stored inner source is stored at its start first.
RowResult next_driving_row(const JoinRun &j) {
    TableScan *scan = j.scan;
    if (scan->first_fetch && j.stored && !store_inner(j)) return ROW_FAILED;
    scan->outer_matched = 0;
    null_table(j.d, NullSide::clear);
    RowResult r = ROW_READY;
    if (j.d->rowset && j.d->rowset->kind == RS_FORWARD) {
        // Not stored: a later start runs it again.
        const bool behind = driving_behind(j.js) == 1 || j.d->rowset->current > 0 || j.d->rowset->exhausted;
        if (scan->first_fetch && behind && !rerun_source(j.d, j.dq)) return ROW_FAILED;
        if (scan->first_fetch) driving_behind(j.js) = 0;
        r = fetch_source(j.d, SQL_FETCH_NEXT);
    } else {
        // Rows read once and not stored: a later start runs the source
        // again, storing its rows from then on.
        if (scan->first_fetch && j.d->rowset && j.d->rowset->unstored > 0) {
            j.d->rowset->passing = 0;
            if (!rerun_source(j.d, j.dq)) return ROW_FAILED;
        }
        // Stored: only the rows the enclosing query's equalities may meet
        // where they are found by them, else every row.
        bool found = false;
        r = next_found_driving_row(scan, j.js, j.stmt, j.execlet, scan->first_fetch, &found);
        if (!found)
            r = j.full ? fetch_source(j.d, scan->first_fetch ? SQL_FETCH_FIRST : SQL_FETCH_NEXT)
                       : driving_row_in_order(scan, j.d, j.dq, j.iq, scan->first_fetch != 0);
    }
    scan->first_fetch = 0;
    scan->inner_done = 0;
    return r;
}

// The inner side's first row for a new driving row: an inner source that is
// not stored runs again with the driving row's values; a stored one is read
// from its first row.
RowResult restart_inner(const JoinRun &j) {
    if (!j.stored && !rerun_source(j.i, j.iq)) return ROW_FAILED;
    null_table(j.i, NullSide::clear);
    if (indexed(j)) return next_stored_candidate(j.scan, j.js, j.stmt, j.memory, true);
    const RowResult s = fetch_source(j.i, j.stored ? SQL_FETCH_FIRST : SQL_FETCH_NEXT);
    j.js->inner_row = 0;
    return s;
}

// The inner side's next row for the same driving row.
RowResult next_inner_row(const JoinRun &j) {
    if (indexed(j)) return next_stored_candidate(j.scan, j.js, j.stmt, j.memory, false);
    const RowResult s = fetch_source(j.i, SQL_FETCH_NEXT);
    j.js->inner_row += 1;
    return s;
}

// What the inner side's row makes of the current driving row.
enum class InnerRow { joined, no_match, ended, failed };

// The ON test of the inner side's row (`s` as fetch_source answered it)
// against the driving row; a full join marks a matching row's stored
// position.
InnerRow test_inner_row(const JoinRun &j, RowResult s) {
    if (s == ROW_FAILED) return InnerRow::failed;
    if (s == ROW_NONE) return InnerRow::ended;
    const OnMatch on = j.js->condition_in_inner ? OnMatch::yes : second_table_match(j.js, j.memory, j.stmt);
    switch (on) {
    case OnMatch::failed: return InnerRow::failed;
    case OnMatch::no: return InnerRow::no_match;
    case OnMatch::yes: break;
    }
    j.scan->outer_matched = 1;
    if (j.full && !mark_matched(j.js)) {
        post_condition_on(j.stmt, Condition::memory);
        return InnerRow::failed;
    }
    return InnerRow::joined;
}

// Where the inner side has ended for the driving row: true when the driving
// row is delivered once with the inner side NULL (an outer join's driving
// row that matched no inner row).
bool null_extended_row(const JoinRun &j) {
    j.scan->inner_done = 1;
    if (j.js->kind == JOIN_INNER || j.scan->outer_matched) return false;
    null_table(j.i, NullSide::set);
    return true;
}

// The driving row is joined again to a further inner row: the long values
// read for its last joined row, spooled whole, start at the front again.
void rewind_driving_long_values(const JoinRun &j) {
    const DescHandle *ird = j.d->ird;
    for (int32_t k = 1; ird && ird->records && k <= ird->count; ++k) {
        const DescRecord &r = ird->records[k];
        if (r.needed && !r.deferred && r.value && r.value->long_buffer) rewind_long_buffer(r.value->long_buffer);
    }
}

// The first phase: the next driving row with an inner row that matches it,
// or alone with the inner side NULL; ROW_NONE when the driving rows have
// ended. A joined row answers as its driving row's fetch did in this call,
// and is marked cut when either row's reads cut a value.
RowResult next_joined_row(const JoinRun &j) {
    RowResult r = ROW_READY;
    for (;;) {
        const bool same_driving_row = !j.scan->inner_done && !j.scan->first_fetch;
        if (!same_driving_row) {
            const int64_t cuts = read_cuts(j.stmt);
            r = next_driving_row(j);
            j.scan->driving_cut = take_back_cuts(j.stmt, cuts) ? 1 : 0;
            if (!fetched(r)) return r;
        }
        const int64_t cuts = read_cuts(j.stmt);
        const RowResult s = same_driving_row ? next_inner_row(j) : restart_inner(j);
        const InnerRow inner = test_inner_row(j, s);
        const bool inner_cut = take_back_cuts(j.stmt, cuts);
        switch (inner) {
        case InnerRow::joined:
            if (same_driving_row) rewind_driving_long_values(j);
            j.scan->row_cut = j.scan->driving_cut || inner_cut ? 1 : 0;
            return r;
        case InnerRow::failed: return ROW_FAILED;
        case InnerRow::no_match: break;
        case InnerRow::ended:
            if (null_extended_row(j)) {
                j.scan->row_cut = j.scan->driving_cut;
                return r;
            }
            break;
        }
    }
}

// The second phase of a full join: the next stored inner row that matched
// no driving row, with the driving side NULL, as fetch_source answers.
// It is marked cut when the stored row's reads cut a value.
RowResult remaining_full_join(const JoinRun &j) {
    null_table(j.d, NullSide::set);
    for (;;) {
        const int64_t cuts = read_cuts(j.stmt);
        const RowResult rc = fetch_source(j.i, full_position(j.js) == 0 ? SQL_FETCH_FIRST : SQL_FETCH_NEXT);
        j.scan->row_cut = take_back_cuts(j.stmt, cuts) ? 1 : 0;
        if (!fetched(rc)) return rc;
        j.js->inner_row = full_position(j.js)++;
        if (!is_matched(j.js, j.js->inner_row)) {
            null_table(j.i, NullSide::clear);
            return rc;
        }
    }
}

// A full join's first phase has ended: its second phase begins, with the
// inner source stored now when no driving row ran it.
RowResult begin_remaining_full_join(const JoinRun &j) {
    j.js->full_phase = 1;
    full_position(j.js) = 0;
    j.scan->driving_cut = 0;
    if (!inner_ran(j.js) && !store_inner(j)) return ROW_FAILED;
    return remaining_full_join(j);
}

} // namespace

SetupResult setup_join(StmtHandle *stmt, QueryInfo *q, int32_t t) {
    JoinState *js = join_of(q->tables[t]);
    if (!js) return post_join_failure(stmt, "Internal Error");
    if (nesting_depth(js) > JOIN_DEPTH_LIMIT)
        return setup_answer(post_condition_on(stmt, Condition::general, "Joined tables nested too deeply"));
    js->matched = nullptr;
    js->full_phase = 0;
    js->inner_row = -1;
    inner_ran(js) = 0;
    full_position(js) = 0;
    const bool right = js->side == JOIN_RIGHT;
    const char *driving_failed =
        right ? "Internal Error, right hand side of join failed" : "Internal Error, left hand side of join failed";
    const char *inner_failed =
        right ? "Internal Error, left hand side of join failed" : "Internal Error, right hand side of join failed";
    // The driving source runs now and keeps its rows (LONG values by their
    // contents). The inner one is prepared and runs when the rows it joins
    // are known.
    // A driving source restricted by an enclosing join's driving values is
    // not kept either: its rows are those of the enclosing row. One read
    // only once, in order, stores its rows only once they are to be read
    // back (its inner table partitioned).
    QueryInfo *dq = driving_query(js);
    if (setup_query(stmt, dq, 0, 0) != SETUP_DONE) return post_join_failure(stmt, driving_failed);
    StmtHandle *d = dq->exec_stmt;
    d->join_source = 1;
    if (!js->kept_reads_outside) d->cursor_type = SUB_STATEMENT_CURSOR;
    const bool read_once = d->cursor_type == SUB_STATEMENT_CURSOR && starts_once(stmt, q) && plain_columns(dq);
    d->read_once = read_once ? 1 : 0;
    driving_behind(js) = -1;
    SQLRETURN ran = initialise_exec(d);
    if (ran != SQL_SUCCESS && ran != SQL_SUCCESS_WITH_INFO) return post_join_failure(stmt, driving_failed);
    if (read_once && d->rowset) d->rowset->passing = 1;
    // Where the inner source's WHERE holds the whole condition (it went
    // there as the join was validated, and stays unless a rewrite took it
    // out again), its rows need no second test against it.
    js->condition_in_inner = !is_full(js) && where_holds(inner_query(js), js->condition) ? 1 : 0;
    // The inner source is stored once per start where it reads no driving
    // value (nothing of the ON was pushed into it): running it again for
    // each driving row would give the same rows every time.
    if (setup_query(stmt, inner_query(js), 0, is_full(js) ? 1 : 0) != SETUP_DONE)
        return post_join_failure(stmt, inner_failed);
    StmtHandle *i = inner_query(js)->exec_stmt;
    i->join_source = 1;
    inner_stored(js) = is_full(js) || !inner_reads_outside(js) ? 1 : 0;
    if (inner_stored(js)) i->cursor_type = SUB_STATEMENT_CURSOR;
    // Stored once per start of a join that starts once, the inner source
    // runs once: a join it holds starts once too, and reads its own driving
    // rows once.
    i->read_once = inner_stored(js) && starts_once(stmt, q) ? 1 : 0;
    return SETUP_DONE;
}

DalCode start_joined_table(TableScan *scan) {
    scan->first_fetch = 1;
    scan->inner_done = 0;
    scan->outer_matched = 0;
    scan->at_end = 0;
    if (JoinState *js = join_of(scan->table)) {
        js->full_phase = 0;
        js->inner_row = -1;
        inner_ran(js) = 0;
        full_position(js) = 0;
        driving_behind(js) = js->kept_reads_outside && driving_behind(js) != -1 ? 1 : 0;
    }
    return DAL_SUCCESS;
}

OnMatch second_table_match(JoinState *js, MemHandle *memory, StmtHandle *stmt) {
    if (!js->condition) return OnMatch::yes;
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    OnMatch matched = OnMatch::no;
    int rc = eval_recover(ctx, [&] {
        matched =
            evaluate_truth(js->condition, &ctx, EVAL_AND_SHORT_CIRCUIT) == TRUTH_TRUE ? OnMatch::yes : OnMatch::no;
        return 0;
    });
    return rc == 0 ? matched : OnMatch::failed;
}

void null_table(StmtHandle *s, NullSide side) {
    // Clearing needs nothing: the source's next row arms or decodes every
    // record afresh, and NullSide::clear is only ever followed by one.
    DescHandle *ird = s ? s->ird : nullptr;
    if (side == NullSide::clear || !ird || !ird->records) return;
    for (int32_t k = 1; k <= ird->count; ++k) {
        DescRecord &r = ird->records[k];
        if (!r.needed) continue;
        // The source may have no current row (its scan ended): its items
        // are not computed.
        if (!r.deferred_memory) r.deferred_memory = ird->record_pool;
        if (!r.deferred_stmt) r.deferred_stmt = s;
        null_record(&r);
    }
}

DalCode fetch_joined_table(TableScan *scan, StmtHandle *stmt) {
    JoinState *js = join_of(scan->table);
    if (!js) return DAL_ERROR;
    if (scan->at_end) return DAL_NO_DATA;
    const JoinRun j = join_run(scan, js, stmt);
    RowResult r = ROW_READY;
    if (js->full_phase) {
        r = remaining_full_join(j);
    } else {
        r = next_joined_row(j);
        if (j.full && r == ROW_NONE) r = begin_remaining_full_join(j);
    }
    if (r == ROW_NONE) scan->at_end = 1;
    return scan_code(r);
}

void restart_joined_long_values(TableScan *scan) {
    JoinState *js = join_of(scan->table);
    if (!js) return;
    for (QuerySpec *spec : {js->left, js->right}) {
        QueryInfo *source = extract_select(spec);
        DescHandle *ird = source && source->exec_stmt ? source->exec_stmt->ird : nullptr;
        for (int32_t k = 1; ird && ird->records && k <= ird->count; ++k) {
            DescRecord &r = ird->records[k];
            if (r.needed && !r.deferred && r.value && r.value->long_buffer) rewind_long_buffer(r.value->long_buffer);
        }
    }
}
