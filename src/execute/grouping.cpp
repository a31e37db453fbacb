// GROUP BY: at set-up the query's rows go into a sort keyed by the GROUP BY
// fields, each row carrying the used columns of its tables and the column
// references the base columns cannot give back (outer references, derived
// items, aliases); each fetch then reads one group's records, puts each
// record's values back, accumulates the group's set functions, tests HAVING
// and evaluates the select list once. Called by the SELECT set-up
// (start_sorted_rows) and through the Execlet's fetch function.
#include <algorithm>
#include <cstring>
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/grouping.h"
#include "execute/cut_marks.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "parser/expression_walker.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"
#include "sort/sort.h"
#include "support/dm.h"
#include "support/dm_record.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

QueryInfo *current_query(StmtHandle *stmt) { return node_cast<QueryInfo>(stmt->current); }

bool has_entries(List *list) { return list && ListFirst(list); }

// A reference to a base column of this query's own FROM entries: after
// grouping it reads the column's restored current value.
bool reads_own_row(const ColumnName *c, const QueryInfo *q) {
    return !c->select_item && !c->linked_expression && !c->query && !c->outer_column && c->table_index >= 0 &&
           c->table_index < q->table_count && c->column_index >= 0 && q->tables[c->table_index]->columns &&
           c->column_index < q->tables[c->table_index]->table.column_count &&
           q->tables[c->table_index]->columns[c->column_index].used;
}

// The current value of a base column of this query, read first when the
// driver left it unread; null when it cannot be read (`*fault` then as
// deferred_read leaves it).
Value *own_row_value(QueryInfo *q, int32_t t, int32_t c, Condition *fault) {
    Value *v = q->row_values && q->row_values[t] ? q->row_values[t][c] : nullptr;
    if (v && v->deferred && !deferred_read(v, fault)) return nullptr;
    return v;
}

// The collector count_cols fills: the references whose values travel in
// the grouping row, and their kinds.
struct ColumnCollector {
    StmtHandle *stmt;
    QueryInfo *query;
    int32_t index;
    ColumnName **refs; // null while counting
    int32_t *types;
};

void count_cols(void *node, void *argument) {
    auto *collector = static_cast<ColumnCollector *>(argument);
    auto *c = node_as<ColumnName>(static_cast<ParseNode *>(node));
    if (!c || reads_own_row(c, collector->query)) return;
    for (int32_t i = 0; collector->refs && i < collector->index; ++i)
        if (collector->refs[i] == c) return; // met twice (an item read in HAVING too)
    if (!collector->refs) {
        ++collector->index;
        return;
    }
    TypeInfo type{};
    ValidateContext ctx = make_validate_context(collector->stmt);
    if (validate_recover(ctx, [&] {
            extract_extended_type(reinterpret_cast<ParseNode *>(c), &ctx, &type);
            return 0;
        }) != 0)
        return;
    collector->refs[collector->index] = c;
    collector->types[collector->index] = sql_to_value_type(type.concise_type);
    ++collector->index;
}

// Walks the select items and HAVING with count_cols; -1 after a posting.
int32_t walk_references(StmtHandle *stmt, QueryInfo *q, Execlet *execlet, ColumnCollector *collector) {
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    int rc = eval_recover(ctx, [&] {
        for (int32_t i = 0; i < q->select_count; ++i)
            evaluate_expr(q->items[i]->sublist->expression, &ctx, count_cols, collector, 0);
        if (q->having) evaluate_expr(q->having, &ctx, count_cols, collector, 0);
        return 0;
    });
    if (rc != 0) return post_condition_on(stmt, Condition::internal_error, nullptr, {.native = 10002});
    return 0;
}

int drop_substitution(ParseNode *node, void *) {
    if (auto *c = node_as<ColumnName>(node)) c->substituted_value = nullptr;
    return 0;
}

int find_set_function(ParseNode *node, void *found) {
    if (node_is<SetFunction>(node)) *static_cast<bool *>(found) = true;
    return 0;
}

// Node kinds that are, or hold, a sub-query (an IN only with one).
constexpr int32_t subquery_kinds[] = {NODE_QUERY_SPEC, NODE_QUERY_EX, NODE_QUERY_INFO, NODE_EXISTS_PREDICATE,
                                      NODE_QUANTIFIED_PREDICATE};

struct ReadsWalk {
    QueryInfo *query;
    GroupReads *reads;
};

int note_group_read(ParseNode *node, void *argument) {
    auto *walk = static_cast<ReadsWalk *>(argument);
    const bool in_subquery = node_is<InPredicate>(node) && node_cast<InPredicate>(node)->query;
    if (in_subquery ||
        std::find(std::begin(subquery_kinds), std::end(subquery_kinds), node->node_type) != std::end(subquery_kinds)) {
        walk->reads->every = true;
        return 0;
    }
    auto *c = node_as<ColumnName>(node);
    if (c && reads_own_row(c, walk->query)) walk->reads->columns.emplace_back(c->table_index, c->column_index);
    return 0;
}

// The GROUP BY item that is base column c of FROM entry t (its field holds
// the column's value), or -1.
int32_t key_of_column(const QueryInfo *q, int32_t t, int32_t c) {
    for (int32_t i = 0; i < q->group_count; ++i) {
        const auto *ref = node_as<ColumnName>(q->group_by[i].expression);
        if (ref && !ref->substituted_value && reads_own_row(ref, q) && ref->table_index == t && ref->column_index == c)
            return i;
    }
    return -1;
}

} // namespace

bool GroupReads::reads(int32_t table, int32_t column) const {
    return every || std::find(columns.begin(), columns.end(), std::make_pair(table, column)) != columns.end();
}

GroupReads group_reads(QueryInfo *q) {
    GroupReads reads;
    ReadsWalk walk{q, &reads};
    for (int32_t i = 0; i < q->select_count; ++i)
        inorder_traverse_expression(q->items[i]->sublist->expression, note_group_read, &walk);
    if (q->having) inorder_traverse_expression(q->having, note_group_read, &walk);
    for (ListNode *n = q->order_by ? ListFirst(q->order_by) : nullptr; n; n = ListNext(n))
        inorder_traverse_expression(static_cast<SortSpec *>(ListData(n))->expression, note_group_read, &walk);
    return reads;
}

namespace {

// Steps 3 to 7 of the layout: key fields, used columns, carried references,
// HAVING's columns, and the buffers, all in the Execlet's memory.
int32_t lay_out_grouping(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    MemHandle *m = execlet->memory;
    // Values an earlier run substituted are gone with it: the walk below must
    // see every reference, and storing must read the current row.
    for (int32_t i = 0; i < q->select_count; ++i)
        inorder_traverse_expression(q->items[i]->sublist->expression, drop_substitution, nullptr);
    if (q->having) inorder_traverse_expression(q->having, drop_substitution, nullptr);

    auto *g = static_cast<GroupingState *>(qv_mem_calloc(m, sizeof(GroupingState)));
    if (!g) return post_condition_on(stmt, Condition::memory);
    execlet->grouping = g;

    ColumnCollector collector{stmt, q, 0, nullptr, nullptr};
    if (walk_references(stmt, q, execlet, &collector) != 0) return -1;
    int32_t used = 0;
    for (int32_t t = 0; t < q->table_count; ++t) {
        const TableRefInfo *table = q->tables[t];
        for (int32_t c = 0; table->columns && c < table->table.column_count; ++c)
            if (table->columns[c].used) ++used;
    }
    const size_t entries = size_t(used + collector.index) + 1;
    execlet->group_refs = static_cast<ColumnName **>(qv_mem_calloc(m, sizeof(ColumnName *) * entries));
    execlet->group_types = static_cast<int32_t *>(qv_mem_calloc(m, sizeof(int32_t) * entries));
    g->fields = static_cast<int32_t *>(qv_mem_calloc(m, sizeof(int32_t) * entries));
    g->used_tables = static_cast<int32_t *>(qv_mem_calloc(m, sizeof(int32_t) * entries));
    g->used_columns = static_cast<int32_t *>(qv_mem_calloc(m, sizeof(int32_t) * entries));
    g->ref_values = static_cast<Value **>(qv_mem_calloc(m, sizeof(Value *) * entries));
    g->accumulates = static_cast<unsigned char *>(qv_mem_calloc(m, size_t(q->select_count) + 1));
    g->in_key = static_cast<unsigned char *>(qv_mem_calloc(m, entries));
    if (!execlet->group_refs || !execlet->group_types || !g->fields || !g->used_tables || !g->used_columns ||
        !g->ref_values || !g->accumulates || !g->in_key)
        return post_condition_on(stmt, Condition::memory);

    // The GROUP BY values are fields 0 to group_count - 1.
    const GroupReads reads = group_reads(q);
    int32_t field = q->group_count;
    int32_t k = 0;
    for (int32_t t = 0; t < q->table_count; ++t) {
        const TableRefInfo *table = q->tables[t];
        for (int32_t c = 0; table->columns && c < table->table.column_count; ++c) {
            if (!table->columns[c].used) continue;
            g->used_tables[k] = t;
            g->used_columns[k] = c;
            // A column that is itself a GROUP BY key comes back from its key field.
            const int32_t key = key_of_column(q, t, c);
            if (key < 0 && !reads.reads(t, c)) continue; // read before grouping only
            g->in_key[k] = key >= 0 ? 1 : 0;
            g->fields[k] = key >= 0 ? key : field++;
            ++k;
        }
    }
    used = k;
    execlet->used_count = used;

    collector = ColumnCollector{stmt, q, 0, execlet->group_refs + used, execlet->group_types + used};
    if (walk_references(stmt, q, execlet, &collector) != 0) return -1;
    execlet->ref_count = collector.index;
    for (int32_t r = 0; r < execlet->ref_count; ++r) {
        g->fields[used + r] = field++;
        Value *v = NewValue(m, 0);
        if (!v) return post_condition_on(stmt, Condition::memory);
        v->type = execlet->group_types[used + r];
        v->null_flag = VALUE_IS_NULL;
        g->ref_values[r] = v;
    }
    g->cut_field = field++;
    execlet->group_field_count = field;

    // HAVING's column references that name a used column of this query.
    g->having_count = ListCount(q->having_columns);
    g->having_refs = static_cast<ColumnName **>(qv_mem_calloc(m, sizeof(ColumnName *) * size_t(g->having_count + 1)));
    g->having_used = static_cast<int32_t *>(qv_mem_calloc(m, sizeof(int32_t) * size_t(g->having_count + 1)));
    if (!g->having_refs || !g->having_used) return post_condition_on(stmt, Condition::memory);
    int32_t h = 0;
    for (ListNode *n = q->having_columns ? ListFirst(q->having_columns) : nullptr; n; n = ListNext(n), ++h) {
        auto *c = static_cast<ColumnName *>(ListData(n));
        g->having_refs[h] = c;
        g->having_used[h] = -1;
        for (int32_t u = 0; !c->query && !c->outer_column && u < used; ++u)
            if (g->used_tables[u] == c->table_index && g->used_columns[u] == c->column_index) g->having_used[h] = u;
    }

    for (int32_t i = 0; i < q->select_count; ++i) {
        bool found = false;
        inorder_traverse_expression(q->items[i]->sublist->expression, find_set_function, &found);
        g->accumulates[i] = found ? 1 : 0;
    }
    dm_record_init(&g->put_row, m);
    dm_record_init(&g->first, m);
    const size_t at = sizeof(unsigned char *) * size_t(field + 1);
    g->first_at = static_cast<const unsigned char **>(qv_mem_calloc(m, at));
    g->row_at = static_cast<const unsigned char **>(qv_mem_calloc(m, at));
    if (!g->first_at || !g->row_at) return post_condition_on(stmt, Condition::memory);
    g->laid_out = 1;
    return 0;
}

// Adds a value to the grouping row. A present LONG value goes as its whole
// contents: its long buffer is refilled by every row read, so only the
// contents tell a group's values apart (COUNT(DISTINCT) of a LONG column).
// 0, or -1 after a posting.
int32_t carry(StmtHandle *stmt, DmRecord *row, const Value *v) {
    if (is_long_value(v) && !value_is_null(v))
        return long_contents_store(stmt, v, v->type == VT_LONG_VARBINARY ? SQL_LONGVARBINARY : SQL_LONGVARCHAR, row);
    return dm_record_add(row, v) == 0 ? 0 : post_condition_on(stmt, Condition::memory);
}

// Puts a field back into a value, which then reads as the record's (a LONG
// value's carried contents go back into its long buffer): 0, or -1 after a
// posting.
int32_t restore(StmtHandle *stmt, Execlet *execlet, const unsigned char *field, Value *v) {
    if (!v) return 0;
    v->deferred = 0;
    if (is_long_value(v) && (field[0] == VT_CHAR || field[0] == VT_BINARY))
        return long_contents_restore(stmt, execlet->memory, field, v->type, v, &execlet->grouping->long_text);
    return dm_to_value(field, v) == 0 ? 0 : post_condition_on(stmt, Condition::memory);
}

// Every accumulator of the query starts a new group.
int32_t restart_accumulators(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    for (List *states : {q->select_aggregates, q->having_aggregates})
        for (ListNode *n = states ? ListFirst(states) : nullptr; n; n = ListNext(n))
            if (!init_set_value(static_cast<AggregateState *>(ListData(n)), execlet->memory))
                return post_condition_on(stmt, Condition::memory);
    return 0;
}

// Folds the record just put back into the group's set functions: 0, or -1
// when an evaluation failed (its diagnostic stands).
int32_t accumulate(StmtHandle *stmt, QueryInfo *q, Execlet *execlet, bool starts) {
    GroupingState *g = execlet->grouping;
    if (has_entries(q->select_aggregates))
        for (int32_t i = 0; i < q->select_count; ++i)
            if (g->accumulates[i] && run_set(q->items[i]->sublist->expression, stmt, execlet) == FoldResult::failed)
                return -1;
    const bool having_folds = has_entries(q->having_aggregates);
    if (q->having && (having_folds || (starts && has_entries(q->having_columns)))) {
        if (populate_having_from_row(stmt, q, execlet, starts ? g->first_at : g->row_at) != 0) return -1;
        if (having_folds && run_set(q->having, stmt, execlet) == FoldResult::failed) return -1;
    }
    return 0;
}

// Whether the finished group is produced, discarded by HAVING (its
// accumulators started again), or neither because HAVING or the restart
// failed after a posting.
enum class GroupVerdict { produced, discarded, failed };
GroupVerdict group_stands(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    if (!q->having) return GroupVerdict::produced;
    const ConditionCheck having = check_having(stmt, execlet);
    if (having == ConditionCheck::failed) return GroupVerdict::failed;
    if (having == ConditionCheck::met) return GroupVerdict::produced;
    return restart_accumulators(stmt, q, execlet) == 0 ? GroupVerdict::discarded : GroupVerdict::failed;
}

// A query without FROM has one row to group.
int32_t fetch_into_sort_without_from(StmtHandle *stmt, Execlet *execlet, QueryInfo *q) {
    ExecPlan *plan = &execlet->plans[0];
    const ConditionCheck where = plan->condition ? check_where(plan, stmt, execlet) : ConditionCheck::met;
    if (where == ConditionCheck::failed) return -1;
    if (where == ConditionCheck::met &&
        populate_sort_from_table_row(stmt, q, &execlet->grouping->put_row, plan, execlet) != 0)
        return -1;
    return 0;
}

} // namespace

SetupResult init_sort(Execlet *execlet, StmtHandle *stmt) {
    QueryInfo *q = current_query(stmt);
    // Key columns are always read, grouped or not.
    for (int32_t i = 0; i < q->table_count; ++i) {
        TableRefInfo *t = q->tables[i];
        if (!t->columns) continue;
        for (int32_t c = 0; c < t->table.column_count; ++c) {
            if (t->columns[c].used || (t->used && t->used[c])) {
                t->columns[c].used = 1;
                if (t->used) t->used[c] = 1;
            }
        }
    }
    // A restart groups afresh: the last run's sorts and substitutions go.
    end_sorted_rows(stmt, q, execlet);
    if (q->group_count == 0) {
        execlet->group_sort = nullptr;
        execlet->group_field_count = 0;
        return SETUP_DONE;
    }
    q->keyset = 0;
    if (!execlet->grouping || !execlet->grouping->laid_out) {
        int32_t rc = lay_out_grouping(stmt, q, execlet);
        if (rc != 0) return setup_answer(SQLRETURN(rc));
    }
    // A group is the rows = finds alike in its keys (DOUBLE at six decimals).
    std::vector<int32_t> flags(size_t(q->group_count), SORT_ALIKE);
    int rc = SORTbegin(0, q->group_count, flags.data(), &execlet->group_sort, execlet->memory, stmt);
    if (rc != SORT_OK) {
        execlet->group_sort = nullptr;
        return setup_answer(SQLRETURN(post_sort_begin_failure(stmt, rc, "error in starting sort routine")));
    }
    return SETUP_DONE;
}

SetupResult fetch_into_sort(StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = current_query(stmt);
    GroupingState *g = execlet->grouping;
    bool info = false;
    g->cuts = read_cuts(stmt);
    if (q->table_count == 0) {
        if (fetch_into_sort_without_from(stmt, execlet, q) != 0) return SETUP_FAILED;
    } else {
        for (;;) {
            g->cuts = read_cuts(stmt);
            RowResult r = get_next_prolog(stmt, execlet);
            if (r == ROW_FAILED) return SETUP_FAILED;
            if (r == ROW_NONE) break;
            if (r == ROW_READY_WITH_INFO) info = true;
            ExecPlan *plan = &execlet->plans[execlet->current_plan];
            if (populate_sort_from_table_row(stmt, q, &g->put_row, plan, execlet) != 0) return SETUP_FAILED;
        }
    }
    if (SORTexecute(execlet->group_sort) != SORT_OK)
        return setup_answer(SQLRETURN(post_sort_error(stmt, execlet->group_sort)));
    return info ? SETUP_DONE_WITH_INFO : SETUP_DONE;
}

int32_t populate_sort_from_table_row(StmtHandle *stmt, QueryInfo *q, DmRecord *row, ExecPlan *, Execlet *execlet) {
    GroupingState *g = execlet->grouping;
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    dm_record_clear(row);
    for (int32_t i = 0; i < q->group_count; ++i) {
        ParseNode *e = q->group_by[i].expression;
        auto *c = node_as<ColumnName>(e);
        if (c && !c->substituted_value && reads_own_row(c, q)) {
            Condition fault = Condition::general_data_read_1;
            Value *v = own_row_value(q, c->table_index, c->column_index, &fault);
            if (!v) return post_read_fault(stmt, fault);
            if (carry(stmt, row, v) != 0) return -1;
            continue;
        }
        Value *v = nullptr;
        if (eval_recover(ctx, [&] {
                v = evaluate_expr(e, &ctx, nullptr, nullptr, 0);
                return 0;
            }) != 0)
            return -1; // the evaluation posted why
        const int32_t added = carry(stmt, row, v);
        release_value(execlet->memory, v);
        if (added != 0) return -1;
    }
    for (int32_t k = 0; k < execlet->used_count; ++k) {
        if (g->in_key[k]) continue;
        const int32_t t = g->used_tables[k], c = g->used_columns[k];
        Value *v = q->row_values && q->row_values[t] ? q->row_values[t][c] : nullptr;
        if (Condition fault = Condition::general_data_read_1; v && v->deferred && !deferred_read(v, &fault))
            return post_read_fault(stmt, fault);
        if (carry(stmt, row, v) != 0) return -1;
    }
    for (int32_t r = 0; r < execlet->ref_count; ++r) {
        const int32_t i = execlet->used_count + r;
        Value *v = nullptr;
        if (eval_recover(ctx, [&] {
                v = evaluate_expr(execlet->group_refs[i], &ctx, nullptr, nullptr, 0);
                return 0;
            }) != 0)
            return -1;
        const int32_t added = carry(stmt, row, v);
        release_value(execlet->memory, v);
        if (added != 0) return -1;
    }
    if (add_cut_mark(stmt, row, g->cuts) != 0) return -1;
    if (SORTput(execlet->group_sort, row->bytes, row->length) != SORT_OK) {
        post_sort_error(stmt, execlet->group_sort);
        SORTend(execlet->group_sort);
        execlet->group_sort = nullptr;
        return -1;
    }
    return 0;
}

int32_t compare_buffer(const unsigned char *a, const unsigned char *b, QueryInfo *q, Execlet *) {
    for (int32_t i = 0; i < q->group_count; ++i) {
        const int64_t na = dm_field_length(a), nb = dm_field_length(b);
        // Equal bytes are equal fields; only differing bytes need the ordering.
        if ((na != nb || std::memcmp(a, b, size_t(na)) != 0) && compare_dm_alike(a, b) != 0) return 1;
        a += na;
        b += nb;
    }
    return 0;
}

int32_t populate_table_arr_from_sort(StmtHandle *stmt, QueryInfo *q, ExecPlan *, const unsigned char *const *fields,
                                     Execlet *execlet) {
    GroupingState *g = execlet->grouping;
    for (int32_t k = 0; k < execlet->used_count; ++k) {
        const int32_t t = g->used_tables[k], c = g->used_columns[k];
        if (restore(stmt, execlet, fields[g->fields[k]],
                    q->row_values && q->row_values[t] ? q->row_values[t][c] : nullptr) != 0)
            return -1;
    }
    for (int32_t r = 0; r < execlet->ref_count; ++r) {
        const int32_t i = execlet->used_count + r;
        if (restore(stmt, execlet, fields[g->fields[i]], g->ref_values[r]) != 0) return -1;
        execlet->group_refs[i]->substituted_value = g->ref_values[r];
    }
    return 0;
}

int32_t populate_having_from_row(StmtHandle *stmt, QueryInfo *q, Execlet *execlet, const unsigned char *const *fields) {
    GroupingState *g = execlet->grouping;
    for (int32_t h = 0; h < g->having_count; ++h) {
        const int32_t u = g->having_used[h];
        if (u < 0) continue; // keeps the value it has
        const int32_t t = g->used_tables[u], c = g->used_columns[u];
        if (restore(stmt, execlet, fields[g->fields[u]],
                    q->row_values && q->row_values[t] ? q->row_values[t][c] : nullptr) != 0)
            return -1;
    }
    return 0;
}

namespace {

// The group's key columns as its first record holds them: keys alike but
// for their bytes (DOUBLE values that print alike with six decimals) give
// the group the first value met, whichever record was read last.
int32_t put_back_group_keys(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    GroupingState *g = execlet->grouping;
    for (int32_t k = 0; k < execlet->used_count; ++k) {
        if (!g->in_key[k]) continue;
        const int32_t t = g->used_tables[k], c = g->used_columns[k];
        if (restore(stmt, execlet, g->first_at[g->fields[k]],
                    q->row_values && q->row_values[t] ? q->row_values[t][c] : nullptr) != 0)
            return -1;
    }
    return 0;
}

} // namespace

RowResult forward_only_fetch_from_sort(StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = current_query(stmt);
    GroupingState *g = execlet->grouping;
    if (!execlet->group_sort || !g) return ROW_NONE;
    if (restart_accumulators(stmt, q, execlet) != 0) return ROW_FAILED;
    const int32_t fields = execlet->group_field_count;
    bool pending = false;
    for (;;) {
        const unsigned char *record = nullptr;
        int64_t length = 0;
        int got = SORTget(execlet->group_sort, &record, &length);
        if (got != SORT_OK && got != SORT_END_OF_DATA)
            return row_answer(SQLRETURN(post_sort_error(stmt, execlet->group_sort)));
        const bool ended = got == SORT_END_OF_DATA;
        if (ended && !pending) return ROW_NONE;
        if (pending && (ended || compare_buffer(g->first.bytes, record, q, execlet) != 0)) {
            if (!ended && SORTpush(execlet->group_sort) != SORT_OK)
                return row_answer(SQLRETURN(post_sort_error(stmt, execlet->group_sort)));
            if (put_back_group_keys(stmt, q, execlet) != 0) return ROW_FAILED;
            const GroupVerdict stands = group_stands(stmt, q, execlet);
            if (stands == GroupVerdict::failed) return ROW_FAILED;
            if (stands == GroupVerdict::produced) {
                populate_ird_from_row(stmt, q);
                return ROW_READY;
            }
            if (ended) return ROW_NONE;
            pending = false;
            continue; // the pushed record is read again and starts the next group
        }
        const bool starts = !pending;
        // The group's first record is kept while the others are read.
        if (starts && dm_record_copy(&g->first, record, length) != 0)
            return row_answer(post_condition_on(stmt, Condition::memory));
        const unsigned char **at = starts ? g->first_at : g->row_at;
        if (dm_record_fields(starts ? g->first.bytes : record, length, at, fields) != fields)
            return row_answer(post_condition_on(stmt, Condition::internal_error, nullptr, {.native = 10002}));
        give_back_cut(stmt, at[g->cut_field]);
        if (populate_table_arr_from_sort(stmt, q, nullptr, at, execlet) != 0) return ROW_FAILED;
        if (accumulate(stmt, q, execlet, starts) != 0) return ROW_FAILED;
        pending = true;
    }
}

void end_sorted_rows(StmtHandle *stmt, QueryInfo *q, Execlet *execlet) {
    if (!execlet) return;
    if (execlet->group_sort) SORTend(execlet->group_sort);
    execlet->group_sort = nullptr;
    if (q && q->distinct_sort) SORTend(q->distinct_sort);
    if (q) q->distinct_sort = nullptr;
    GroupingState *g = execlet->grouping;
    if (!g) return;
    long_keys_end(g->long_keys);
    for (int32_t r = 0; r < execlet->ref_count; ++r)
        if (execlet->group_refs[execlet->used_count + r]->substituted_value == g->ref_values[r])
            execlet->group_refs[execlet->used_count + r]->substituted_value = nullptr;
    // The result columns a DISTINCT fetch decoded into go with the Execlet.
    DescHandle *ird = stmt ? stmt->ird : nullptr;
    for (int32_t k = 1; ird && ird->records && k <= ird->count && k <= g->distinct_columns; ++k)
        if (ird->records[k].value && ird->records[k].value == g->distinct_values[k]) ird->records[k].value = nullptr;
}

SetupResult start_sorted_rows(StmtHandle *stmt, QueryInfo *q, Execlet *execlet, SetupResult rc) {
    bool info = rc == SETUP_DONE_WITH_INFO;
    if (execlet->group_sort) {
        SetupResult filled = fetch_into_sort(stmt, execlet);
        if (filled == SETUP_FAILED) return SETUP_FAILED;
        if (filled == SETUP_DONE_WITH_INFO) info = true;
        execlet->fetch = forward_only_fetch_from_sort;
    }
    if (q->distinct) {
        if (init_distinct_sort(q, stmt) != SETUP_DONE) return SETUP_FAILED;
        SetupResult filled = fetch_into_distinct_sort(stmt, execlet);
        if (filled == SETUP_FAILED) return SETUP_FAILED;
        if (filled == SETUP_DONE_WITH_INFO) info = true;
        execlet->fetch = forward_only_fetch_from_distinct_sort;
    }
    return info ? SETUP_DONE_WITH_INFO : SETUP_DONE;
}
