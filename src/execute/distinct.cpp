// SELECT DISTINCT: at set-up every result row of the query (plain or
// grouped) is stored in a sort keyed by all result columns, which keeps one
// row of each set of equal rows; each fetch then hands back the next one,
// in ascending order of the result columns. A row is a record of packed
// fields, as long as its values; the row kept of a set of repeats carries
// whether its own reads cut a value, which the fetch that delivers it says. Called by the SELECT set-up
// (start_sorted_rows) and through the Execlet's fetch function.
#include <cstring>
#include <vector>

#include "evaluate/evaluate.h"
#include "execute/cut_marks.h"
#include "execute/grouping.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/dm.h"
#include "support/dm_record.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"
#include "validate/types.h"

namespace {

// The DISTINCT state's arrays, made once per Execlet.
int32_t lay_out_distinct(StmtHandle *stmt, Execlet *execlet, int32_t columns) {
    MemHandle *m = execlet->memory;
    GroupingState *g = execlet->grouping;
    if (!g) {
        g = static_cast<GroupingState *>(qv_mem_calloc(m, sizeof(GroupingState)));
        if (!g) return post_condition_on(stmt, Condition::memory);
        execlet->grouping = g;
    }
    if (g->distinct_fields && g->distinct_columns == columns) return 0;
    g->distinct_columns = columns;
    g->distinct_fields = static_cast<int32_t *>(qv_mem_calloc(m, sizeof(int32_t) * size_t(columns + 1)));
    g->distinct_values = static_cast<Value **>(qv_mem_calloc(m, sizeof(Value *) * size_t(columns + 1)));
    const size_t at = sizeof(unsigned char *) * size_t(columns + 3);
    g->distinct_at = static_cast<const unsigned char **>(qv_mem_calloc(m, at));
    if (!g->distinct_fields || !g->distinct_values || !g->distinct_at)
        return post_condition_on(stmt, Condition::memory);
    dm_record_init(&g->distinct_row, m);
    return 0;
}

} // namespace

SetupResult init_distinct_sort(QueryInfo *q, StmtHandle *stmt) {
    Execlet *execlet = stmt->exec_record.execlet();
    if (!execlet) execlet = q->execlet;
    DescHandle *ird = stmt->ird;
    if (!execlet || !ird || !ird->records || ird->count < 1)
        return setup_answer(post_condition_on(stmt, Condition::general, "error in sort routine"));
    const int32_t columns = ird->count;
    if (lay_out_distinct(stmt, execlet, columns) != 0) return SETUP_FAILED;
    GroupingState *g = execlet->grouping;
    // A LONG value is compared by its whole contents, a key field after the
    // other columns; it is delivered by its row's keys, read again.
    int32_t fields = 0, longs = 0;
    for (int32_t k = 1; k <= columns; ++k) {
        const bool long_column = is_long_type(ird->records[k].concise_type);
        g->distinct_fields[k] = long_column ? -1 : fields++;
        if (long_column) ++longs;
    }
    fields += longs;
    g->distinct_alike = fields == 0;
    const int32_t key_count = fields > 0 ? fields : 1;
    g->distinct_field_count = key_count;
    if (!g->long_keys &&
        long_keys_begin(stmt, q, "Unable to DISTINCT a rowset with LONG types and no primary key information",
                        execlet->memory, &g->long_keys, 1) != 0)
        return SETUP_FAILED;
    g->distinct_cut_field = key_count + (g->long_keys ? 1 : 0);
    q->keyset = 0;
    if (q->distinct_sort) SORTend(q->distinct_sort);
    q->distinct_sort = nullptr;
    // Rows are repeats when = finds every column equal (DOUBLE at six decimals).
    std::vector<int32_t> flags(size_t(key_count), SORT_ALIKE);
    int rc = SORTbegin(1, key_count, flags.data(), &q->distinct_sort, execlet->memory, stmt);
    if (rc != SORT_OK) {
        q->distinct_sort = nullptr;
        return setup_answer(SQLRETURN(post_sort_begin_failure(stmt, rc, "error in sort routine")));
    }
    for (int32_t k = 1; k <= columns; ++k) {
        if (g->distinct_values[k]) continue;
        Value *v = NewValue(execlet->memory, 0);
        if (!v) return setup_answer(post_condition_on(stmt, Condition::memory));
        v->type = sql_to_value_type(ird->records[k].concise_type);
        v->null_flag = VALUE_IS_NULL;
        g->distinct_values[k] = v;
    }
    return SETUP_DONE;
}

SetupResult fetch_into_distinct_sort(StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    GroupingState *g = execlet->grouping;
    DescHandle *ird = stmt->ird;
    DmRecord *row = &g->distinct_row;
    bool info = false;
    for (;;) {
        const int64_t cuts = read_cuts(stmt);
        const RowResult r = execlet->fetch(stmt, execlet);
        if (r == ROW_FAILED) return SETUP_FAILED;
        if (r == ROW_NONE) break;
        if (r == ROW_READY_WITH_INFO) info = true;
        dm_record_clear(row);
        if (g->distinct_alike && dm_record_add(row, nullptr) != 0)
            return setup_answer(post_condition_on(stmt, Condition::memory));
        for (int32_t k = 1; k <= g->distinct_columns; ++k) {
            if (g->distinct_fields[k] < 0) continue;
            // A column whose computation failed has posted why: the fill
            // ends there rather than storing the row with a NULL.
            const bool computed = ird->records[k].deferred;
            Value *v = record_current_value(ird->records[k]);
            if (computed && !v) return SETUP_FAILED;
            if (dm_record_add(row, v) != 0) return setup_answer(post_condition_on(stmt, Condition::memory));
        }
        for (int32_t k = 1; k <= g->distinct_columns; ++k) {
            if (g->distinct_fields[k] >= 0) continue;
            const bool computed = ird->records[k].deferred;
            Value *v = record_current_value(ird->records[k]);
            if (computed && !v) return SETUP_FAILED;
            if (long_contents_store(stmt, v, ird->records[k].concise_type, row) != 0) return SETUP_FAILED;
        }
        if (g->long_keys && long_keys_store(g->long_keys, q, row) != 0) return SETUP_FAILED;
        // After the keys: a repeat dropped leaves the first row's mark.
        if (add_cut_mark(stmt, row, cuts) != 0) return SETUP_FAILED;
        if (SORTput(q->distinct_sort, row->bytes, row->length) != SORT_OK)
            return setup_answer(SQLRETURN(post_sort_error(stmt, q->distinct_sort)));
    }
    if (SORTexecute(q->distinct_sort) != SORT_OK)
        return setup_answer(SQLRETURN(post_sort_error(stmt, q->distinct_sort)));
    return info ? SETUP_DONE_WITH_INFO : SETUP_DONE;
}

RowResult forward_only_fetch_from_distinct_sort(StmtHandle *stmt, Execlet *execlet) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    GroupingState *g = execlet->grouping;
    if (!q->distinct_sort || !g) return ROW_NONE;
    const unsigned char *record = nullptr;
    int64_t length = 0;
    int got = SORTget(q->distinct_sort, &record, &length);
    if (got == SORT_END_OF_DATA) return ROW_NONE;
    if (got != SORT_OK) return row_answer(SQLRETURN(post_sort_error(stmt, q->distinct_sort)));
    const int32_t wanted = g->distinct_cut_field + 1;
    if (dm_record_fields(record, length, g->distinct_at, wanted) != wanted)
        return row_answer(post_condition_on(stmt, Condition::internal_error, nullptr, {.native = 10002}));
    DescHandle *ird = stmt->ird;
    for (int32_t k = 1; k <= g->distinct_columns && k <= ird->count; ++k) {
        DescRecord &r = ird->records[k];
        if (g->distinct_fields[k] < 0) continue;
        Value *v = g->distinct_values[k];
        if (dm_to_value(g->distinct_at[g->distinct_fields[k]], v) != 0)
            return row_answer(post_condition_on(stmt, Condition::memory));
        r.value = v;
        r.deferred = 0;
    }
    if (g->long_keys && long_keys_reread(g->long_keys, stmt, g->distinct_at[g->distinct_field_count]) != 0)
        return ROW_FAILED;
    give_back_cut(stmt, g->distinct_at[g->distinct_cut_field]);
    return ROW_READY;
}
