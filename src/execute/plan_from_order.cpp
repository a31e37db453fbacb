// The plan builder's first form: every query keeps one plan, tables nest in
// FROM order (the first entry innermost) and no restriction reaches a driver.
// That is always correct, because the row producer checks the whole WHERE on
// every row; the WHERE rewrites and the cost-based order replace it.
#include "execute/plan.h"

#include "qvsf/nodes.h"

void expand_where_query(StmtHandle *, QueryInfo *) {}

void check_for_dead_ends(StmtHandle *, ExecPlan *plan) { plan->dead_end = 0; }

int32_t optimise_query_select(StmtHandle *, QueryInfo *, ExecPlan *plan, Execlet *execlet) {
    for (int32_t i = 0; i < execlet->table_count; ++i) {
        plan->order[i] = &plan->scans[i];
        plan->order_vectors[i] = &plan->vectors[i];
        plan->vectors[i].list = nullptr;
        plan->vectors[i].count = 0;
        plan->vectors[i].items = nullptr;
    }
    return 0;
}
