// A plan's nesting order and the restrictions each of its tables' drivers
// get. Tables nest in FROM order (the first entry innermost); each base
// table's restrictions are those its conjuncts allow in that order, sent
// cheapest first. What each table's statistics say is gathered here too.
#include "dal/dal.h"
#include "execute/plan.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/list.h"

namespace {

constexpr int32_t ROWS_WITHOUT_STATISTICS = 10000;

int32_t post_memory(StmtHandle *stmt) {
    PostError(stmt->diag, 2, 0, 0, 0, 0, "ISO 9075", "HY001", "Memory allocation error");
    return -1;
}

} // namespace

void extract_table_index_info(StmtHandle *stmt, QueryInfo *q, int32_t position, double *factor,
                              int32_t *leading) {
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
    if (DALGetInfo(it, &t->table, 2, &f) == 0) *factor = f;
    if (DALGetInfo(it, &t->table, 6, &l) == 0) *leading = l;
    s.cost_factor = *factor;
    s.leading_column = *leading;
    // The data access layer does not route statistics requests yet: every
    // table counts as one of 10000 rows without indexes.
    DALCloseIterator(it);
}

int32_t optimise_query_select(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, Execlet *execlet) {
    const int32_t n = execlet->table_count;
    for (int32_t i = 0; i < n; ++i) {
        plan->order[i] = &plan->scans[i];
        plan->order_vectors[i] = &plan->vectors[i];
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
        if (!v.items) return post_memory(stmt);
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
