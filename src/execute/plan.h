// How a query's WHERE becomes plans: the rewrites that bring ORs to the top
// and split them into plans, the dead-end check of a plan, and the choice of
// each plan's nesting order with the restrictions each table's driver gets.
// The SELECT set-up calls these; the row producer only reads what they fill.
#pragma once

#include <cstdint>

struct StmtHandle;
struct QueryInfo;
struct ExecPlan;
struct Execlet;

// Rewrites q's WHERE (IN lists on indexed columns, AND over OR) and fills
// q's or_operands, or sets or_where_sent when one driver takes the whole OR.
void expand_where_query(StmtHandle *stmt, QueryInfo *q);
// Sets plan->dead_end when the plan's condition can select no row.
void check_for_dead_ends(StmtHandle *stmt, ExecPlan *plan);
// Fills plan->order, plan->order_vectors and plan->vectors (the arrays are
// made by the caller). 0, or -1 after a posting.
int32_t optimise_query_select(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, Execlet *execlet);
