// A plan's nesting order and the restrictions each of its tables' drivers
// get. With one FROM entry, or no condition and no LEFT JOIN read into the
// list, the tables nest in FROM order (the first entry innermost); otherwise
// in the order the search finds cheapest, a table a LEFT JOIN NULL-extends
// always inside its driving side's tables. Each base table's restrictions
// are those its conjuncts allow in that order, sent cheapest first. What
// each table's statistics say (row count, indexes) is gathered here, once
// per set-up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dal/dal.h"
#include "execute/plan.h"
#include "execute/post_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/list.h"
#include "support/conditions.h"

namespace {

constexpr int32_t ROWS_WITHOUT_STATISTICS = 10000;

// The index of `name` in the entry's list, appended when new; null when
// memory runs out.
IndexStats *index_named(StmtHandle *stmt, TableStats &s, const char *name) {
    for (ListNode *c = ListFirst(s.indexes); c; c = ListNext(c)) {
        auto *index = static_cast<IndexStats *>(ListData(c));
        if (strcmp(index->name, name) == 0) return index;
    }
    auto *index = static_cast<IndexStats *>(qv_mem_calloc(stmt->exec_memory, sizeof(IndexStats)));
    if (!index) return nullptr;
    snprintf(index->name, sizeof index->name, "%s", name);
    List *grown = ListAppend(index, s.indexes, stmt->exec_memory);
    if (!grown) return nullptr;
    s.indexes = grown;
    return index;
}

// The table's statistics rows: its cardinality (TYPE 0) and one row per
// index column. A failed request leaves the table without indexes.
void read_statistics(DalIterator *it, TableRefInfo *t, TableStats &s) {
    StmtHandle *stmt = it->statement;
    if (DALStatistics(it, t->table.catalog, SQL_NTS, t->table.schema, SQL_NTS, t->table.table, SQL_NTS, 99, 0,
                      t->table.driver_index) != DAL_SUCCESS)
        return;
    while (DALFetch(it) == DAL_SUCCESS) {
        int32_t non_unique = 0, type = 0, ordinal = 0, cardinality = 0;
        char index_name[DAL_RECORD_NAME_SIZE] = "", column[DAL_RECORD_NAME_SIZE] = "";
        int64_t length = 0, cardinality_length = 0;
        DALGetData(it, 4, SQL_C_LONG, &non_unique, sizeof non_unique, &length);
        DALGetData(it, 6, SQL_C_CHAR, index_name, sizeof index_name, &length);
        DALGetData(it, 7, SQL_C_LONG, &type, sizeof type, &length);
        DALGetData(it, 8, SQL_C_LONG, &ordinal, sizeof ordinal, &length);
        DALGetData(it, 9, SQL_C_CHAR, column, sizeof column, &length);
        DALGetData(it, 11, SQL_C_LONG, &cardinality, sizeof cardinality, &cardinality_length);
        if (type == 0) {
            s.row_count = cardinality_length < 0 ? ROWS_WITHOUT_STATISTICS : cardinality;
            continue;
        }
        int32_t number = 0;
        for (int32_t c = 0; c < t->table.column_count && !number; ++c)
            if (strcmp(t->columns[c].column, column) == 0) number = c + 1;
        if (!number) continue; // a column the table does not describe
        IndexStats *index = index_named(stmt, s, index_name);
        auto *entry = index
                          ? static_cast<IndexColumnStats *>(qv_mem_calloc(stmt->exec_memory, sizeof(IndexColumnStats)))
                          : nullptr;
        List *grown = entry ? ListAppend(entry, index->columns, stmt->exec_memory) : nullptr;
        if (!grown) return;
        index->columns = grown;
        entry->unique = non_unique == 0 ? 1 : 0;
        entry->column = number;
        entry->ordinal = ordinal;
        entry->cardinality = cardinality_length < 0 ? s.row_count / 10 : cardinality;
    }
}

// The FROM items a LEFT JOIN puts outside entry i (those just before it).
int32_t driving_count(const QueryInfo *q, int32_t i) {
    const TableReference *r = q->tables[i]->reference;
    return r && r->outer_on ? r->outer_driving : 0;
}

bool has_outer_tables(const QueryInfo *q) {
    for (int32_t i = 0; i < q->table_count; ++i)
        if (driving_count(q, i) > 0) return true;
    return false;
}

// Puts every table a LEFT JOIN NULL-extends inside its driving side's
// tables where the order does not: from the outermost position in, the
// entry the order had outermost among those whose driving tables are all
// placed.
void hold_driving_order(const QueryInfo *q, ExecPlan *plan, int32_t n) {
    std::vector<int32_t> entries(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) entries[size_t(k)] = int32_t(plan->order[k] - plan->scans);
    std::vector<char> placed(size_t(n), 0);
    auto ready = [&](int32_t e) {
        for (int32_t d = e - driving_count(q, e); d < e; ++d)
            if (d >= 0 && !placed[size_t(d)]) return false;
        return true;
    };
    bool held = true;
    for (int32_t k = n - 1; k >= 0 && held; --k) {
        held = ready(entries[size_t(k)]);
        placed[size_t(entries[size_t(k)])] = 1;
    }
    if (held) return;
    std::fill(placed.begin(), placed.end(), 0);
    std::vector<char> taken(size_t(n), 0);
    for (int32_t k = n - 1; k >= 0; --k) {
        int32_t pick = -1;
        for (int32_t j = n - 1; j >= 0 && pick < 0; --j)
            if (!taken[size_t(j)] && ready(entries[size_t(j)])) pick = j;
        if (pick < 0) return; // the driving sides always leave one ready
        taken[size_t(pick)] = 1;
        const int32_t e = entries[size_t(pick)];
        placed[size_t(e)] = 1;
        plan->order[k] = &plan->scans[e];
        plan->order_vectors[k] = &plan->vectors[e];
    }
}

} // namespace

void extract_table_index_info(StmtHandle *stmt, QueryInfo *q, int32_t position, double *factor, int32_t *leading) {
    *factor = 1.0;
    *leading = 0;
    if (!q->table_stats) {
        q->table_stats = static_cast<TableStats *>(
            qv_mem_calloc(stmt->exec_memory, sizeof(TableStats) * static_cast<size_t>(q->table_count)));
        if (!q->table_stats) return;
    }
    TableStats &s = q->table_stats[position];
    s.stats_ready = 1;
    s.row_count = ROWS_WITHOUT_STATISTICS;
    s.cost_factor = 1.0;
    s.leading_column = 0;
    s.indexes = nullptr;
    TableRefInfo *t = q->tables[position];
    if (!t->columns || !stmt->dbc || !stmt->dbc->dal) return;
    DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
    if (!it) return;
    double f = 1.0;
    int32_t l = 0;
    if (DALGetInfo(it, &t->table, DAL_INFO_COST_FACTOR, &f) == DAL_SUCCESS) *factor = f;
    if (DALGetInfo(it, &t->table, DAL_INFO_LEADING_COLUMN, &l) == DAL_SUCCESS) *leading = l;
    s.cost_factor = *factor;
    s.leading_column = *leading;
    read_statistics(it, t, s);
    DALCloseIterator(it);
}

int32_t optimise_query_select(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, Execlet *execlet, OrderChoice *choice) {
    const int32_t n = execlet->table_count;
    for (int32_t i = 0; i < n; ++i) {
        plan->order[i] = &plan->scans[i];
        plan->order_vectors[i] = &plan->vectors[i];
    }
    OrderChoice own;
    if (!choice) choice = &own;
    *choice = OrderChoice{};
    if (n > 1 && (plan->condition || has_outer_tables(q))) {
        for (int32_t i = 0; i < n; ++i) {
            if (q->table_stats && q->table_stats[i].stats_ready) continue;
            double factor = 1.0;
            int32_t leading = 0;
            extract_table_index_info(stmt, q, i, &factor, &leading);
        }
        // An order that cannot be evaluated leaves the FROM order.
        if (perm_list(stmt, q, plan, choice) == 0 && !choice->best.empty())
            for (int32_t k = 0; k < n; ++k) {
                int32_t entry = choice->best[size_t(k)].table;
                plan->order[k] = &plan->scans[entry];
                plan->order_vectors[k] = &plan->vectors[entry];
            }
        hold_driving_order(q, plan, n);
    }
    for (int32_t i = 0; i < n; ++i) {
        RestrictionVector &v = plan->vectors[i];
        v.list = nullptr;
        v.count = 0;
        v.items = nullptr;
        TableRefInfo *t = q->tables[i];
        if (!t->columns) continue;
        if (extract_restrictions(stmt, q, plan, i, execlet->memory, &v.list) != 0) return -1;
        int32_t count = ListCount(v.list);
        if (count == 0) continue;
        v.items = static_cast<Restriction **>(qv_mem_alloc(execlet->memory, sizeof(Restriction *) * size_t(count)));
        if (!v.items) return post_condition_on(stmt, Condition::memory);
        int32_t k = 0;
        for (ListNode *c = ListFirst(v.list); c; c = ListNext(c)) {
            auto *r = static_cast<Restriction *>(ListData(c));
            r->column = &t->columns[r->column_number - 1];
            if (!r->value_node && r->column2_number > 0) r->column2 = &t->columns[r->column2_number - 1];
            v.items[k++] = r;
        }
        v.count = count;
        order_by_cost(&v);
    }
    return 0;
}
