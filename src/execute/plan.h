// How a query's WHERE becomes plans: the rewrites that bring ORs to the top
// and split them into plans, the dead-end check of a plan, and the choice of
// each plan's nesting order with the restrictions each table's driver gets.
// The SELECT set-up calls these; the row producer only reads what they fill.
#pragma once

#include <cstdint>
#include <vector>

#include "execute/exec_plan.h"

struct StmtHandle;
struct QueryInfo;
struct Execlet;
struct List;
struct MemHandle;
struct ColumnInfo;
struct Restriction;
struct ParseNode;
struct Value;

// The most plans one WHERE becomes. An OR split, a distribution of AND over
// OR or an IN-list expansion that would give more keeps the WHERE (or the IN
// list) as it stands: one plan whose whole condition the row producer checks.
constexpr int32_t PLAN_LIMIT = 32;

// Rewrites q's WHERE (IN lists on indexed columns, AND over OR) and fills
// q's or_operands, or sets or_where_sent when one driver takes the whole OR.
void expand_where_query(StmtHandle *stmt, QueryInfo *q);
// Sets plan->dead_end when the plan's condition can select no row.
void check_for_dead_ends(StmtHandle *stmt, ExecPlan *plan);
// The order search's answer: per nesting position (0 innermost) the FROM
// entry placed there and what the cost model took it to deliver.
struct OrderCandidate {
    int32_t table;       // FROM position
    int32_t index_class; // 5 unique index whole, 3 index whole, 2 leading column, 1 other columns, 0 none
    int32_t restriction_count;
    double rows; // per start, before the restrictions' share
};
struct OrderChoice {
    std::vector<OrderCandidate> best; // empty: no search (one entry, or no condition)
    double cost = 0;                  // of the order kept
    double first_cost = 0;            // of the FROM order, weighed or not
    int64_t orders_compared = 0;      // whole orders
    int64_t partial_orders = 0;       // orders of 1..n positions placed and costed
    int32_t estimates = 0;            // restriction extractions made by the search
    bool exhaustive = false;
};
// Every order of up to this many FROM entries is weighed; a longer FROM list
// is ordered greedily (see perm_list).
constexpr int32_t EXHAUSTIVE_ORDER_LIMIT = 8;
// How perm_list searches: the engine's rules by default; the full search
// (unbounded) and other limits for comparing searches.
struct SearchRules {
    bool bounded = true;
    int32_t exhaustive_limit = EXHAUSTIVE_ORDER_LIMIT; // at most 30
};

// Fills plan->order, plan->order_vectors and plan->vectors (the arrays are
// made by the caller): with more than one FROM entry and a condition, in the
// order the cost model finds cheapest (what it found in *choice when
// given). 0, or -1 after a posting.
int32_t optimise_query_select(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, Execlet *execlet,
                              OrderChoice *choice = nullptr);
// The search itself, over statistics already gathered, among the orders
// that cross no entries the condition links (read from the outermost
// position in, each entry has a condition with one outside it unless the
// outer ones have none with any inner one): every such order up to the
// exhaustive limit of entries (in lexicographic order, the FROM order
// first), each entry's estimate made once per set of its linked entries
// outside it, bounded: a partial order whose cost and the least its
// remaining positions can add rule out every order it starts is not
// extended, so the choice is the full search's; beyond the limit, the FROM
// order and the cheapest of the orders built greedily. Leaves plan->order
// as it found it. 0, or -1 when no order could be evaluated.
int32_t perm_list(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, OrderChoice *choice,
                  const SearchRules &rules = SearchRules{});
// The cost model's cost of the outermost `placed` positions of an order
// (0 innermost) of order.size() entries: 250 per start of each position
// (once per combination of rows of the positions outside it) plus the
// rows each delivers over all its starts; with placed == order.size() the
// order's cost, and never more than that for a smaller `placed` (the
// condition that makes the search's bound exact).
double order_cost(const std::vector<OrderCandidate> &order, size_t placed);
// Partial orders costed by every search of the process so far.
extern "C" int64_t qvsf_partial_orders_costed(void);
// The best index class of FROM entry `entry` for the restrictions in
// plan->vectors[entry].list, with the rows it is estimated to deliver and
// the number of restrictions.
int32_t extract_index_type(StmtHandle *stmt, QueryInfo *q, int32_t entry, ExecPlan *plan, int32_t *rows,
                           int32_t *count);
// The rows left of `rows` after one restriction `op` on an index's leading
// column.
int32_t modify_card(int32_t rows, int32_t op, int32_t unique, int32_t cardinality);

// What the optimiser knows of one FROM entry's table (q->table_stats, one
// per entry, zero-filled), gathered once per set-up.
struct IndexColumnStats {
    int32_t unique;  // 1 when the index is unique
    int32_t column;  // 1-based position among the entry's ColumnInfos
    int32_t ordinal; // position within the index
    int32_t cardinality;
    int32_t matched; // work words of the index match
    int32_t match_op;
};
struct IndexStats {
    char name[128];
    List *columns; // of IndexColumnStats, in statistics order
};
struct TableStats {
    int32_t stats_ready;
    int32_t row_count; // 10000 when the driver gives none or asking failed
    double cost_factor;
    int32_t leading_column; // an index is of no use without its leading column
    List *indexes;          // of IndexStats
};
// Fills q->table_stats[position] (made zero-filled when q has none) from the
// driver's statistics, and sets stats_ready.
void extract_table_index_info(StmtHandle *stmt, QueryInfo *q, int32_t position, double *factor, int32_t *leading);

// The restrictions that FROM entry `position` of `plan` can be given in the
// plan's nesting order, as a list of Restrictions made in `memory` (column,
// column2 and value still unset) in *list, null on entry. 0, or -1 after
// posting HY001.
int32_t extract_restrictions(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, int32_t position, MemHandle *memory,
                             List **list);
// Which FROM entries the plan's condition links: linked[a * n + b] (n
// entries) is 1 when one of its conjuncts reads entries a and b, the only
// entries whose place can change what restrictions the other is given.
void link_entries(QueryInfo *q, ExecPlan *plan, std::vector<char> &linked);
// A restriction's cost (lower is sent first) and the value kind it compares.
int32_t get_cry_cost(const Restriction *restriction);
int32_t worst_data_type(const Restriction *restriction);
// Orders a vector's items by cost.
void order_by_cost(RestrictionVector *vector);

// For the table scan, when it hands restrictions over:
// The value a restriction on `column` with operator *op can be sent with:
// `value` (evaluated) in the column's own kind, made in `memory`, exactly
// equivalent to the comparison; *op may change (x < 2.5 on an INTEGER
// column is sent as x <= 2). Null when it cannot be sent exactly (a NULL, a
// text longer than the column, a number out of the column's range or of
// another kind): the restriction is then left out, which is never an error.
Value *exact_restriction_value(const ColumnInfo *column, int32_t *op, const Value *value, MemHandle *memory);

// Whether no value `column` holds can equal `value`: a number with a
// fraction, or beyond the range, against an integer column; a text of more
// characters than a text column holds. Such an equality selects no row, so
// nothing need be asked for it (under OR, nothing for that leaf).
bool never_equal(const ColumnInfo *column, const Value *value);

// Between the plan builder's own files: whether one leaf of an OR'ed WHERE
// over the single FROM entry of q becomes exactly one restriction that a
// driver answering `restrict_bits` (DAL_INFO_RESTRICTIONS) takes, so that
// the whole OR can go to it. 1 or 0.
int32_t or_leaf_sendable(StmtHandle *stmt, QueryInfo *q, ParseNode *leaf, int32_t restrict_bits);
