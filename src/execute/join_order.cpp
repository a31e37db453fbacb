// The nesting order of a plan's FROM entries: each order's cost is estimated
// from the tables' row counts and indexes and the restrictions that order
// allows each table; the cheapest is kept, the FROM order unless another is
// clearly cheaper, a near tie only for better index use. Orders of up to
// EXHAUSTIVE_ORDER_LIMIT entries are all weighed, a partial order no longer
// extended once no order it starts can replace the best one found; longer
// lists are built greedily from the innermost position out.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "execute/plan.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/list.h"
#include "support/memory.h"

namespace {

constexpr int32_t ROWS_WITHOUT_STATISTICS = 10000;
// Each restriction is taken to keep this share of a table's rows.
constexpr double RESTRICTION_FACTOR = 0.9;
// What starting a table costs beside the rows it delivers.
constexpr double START_COST = 250.0;
// Within this share of the FROM order's cost another order is no better.
constexpr double KEEP_FROM_ORDER = 0.1;
// Within this share two orders tie, and the better index use decides.
constexpr double NEAR_TIE = 0.07;
// An order dearer than the best by this factor is beyond a near tie
// (g >= NEAR_TIE), with a margin far above the rounding of g.
constexpr double BEYOND_NEAR_TIE = (1 + NEAR_TIE) / (1 - NEAR_TIE) * (1 + 1e-9);

// Partial orders costed by every search of the process (a benchmark's count).
std::atomic<int64_t> partial_orders_costed{0};

constexpr int32_t CLASS_UNIQUE = 5, CLASS_WHOLE = 3, CLASS_LEADING = 2, CLASS_SOME = 1, CLASS_NONE = 0;

bool is_derived(const TableRefInfo *t) { return !t->columns && node_is<QuerySpec>(t->node); }

// What one FROM entry delivers per start when a given set of entries is
// nested outside it.
struct Estimate {
    int32_t known = 0; // 0 not yet asked, 1 known, -1 extraction failed
    int32_t index_class = 0;
    int32_t restriction_count = 0;
    double rows = 0;
};

struct Search {
    StmtHandle *stmt;
    QueryInfo *q;
    ExecPlan *plan;
    int32_t n;
    MemHandle *scratch;               // the restrictions made while estimating
    std::vector<TableScan *> nesting; // plan->order as the caller left it
    std::vector<int32_t> arranged;    // an order that puts a given set outside an entry
    std::vector<Estimate> memo;       // exhaustive search: [entry][set outside it]
    std::vector<OrderCandidate> trying;
    OrderChoice *choice;
    bool bounded = false; // partial orders are cut off (every entry's rows known not negative)
    bool have_best = false;
    bool best_is_first = false;
};

int32_t row_count_of(const Search &s, int32_t entry) {
    return s.q->table_stats ? s.q->table_stats[entry].row_count : ROWS_WITHOUT_STATISTICS;
}

// The estimate of `entry` with the entries marked in `outside` nested
// outside it: its restrictions are extracted for an order that places them
// there, then set against its indexes.
Estimate estimate(Search &s, int32_t entry, const std::vector<char> &outside) {
    Estimate e;
    e.known = 1;
    TableRefInfo *t = s.q->tables[entry];
    if (!t->columns) {
        // get_cost_of_sub_query: a derived table is taken as one row with
        // the best index; a joined entry has no statistics of its own.
        e.index_class = is_derived(t) ? CLASS_UNIQUE : CLASS_NONE;
        e.rows = is_derived(t) ? 1.0 : 2.0 * row_count_of(s, entry);
        return e;
    }
    s.arranged.clear();
    for (int32_t k = 0; k < s.n; ++k)
        if (k != entry && !outside[size_t(k)]) s.arranged.push_back(k);
    s.arranged.push_back(entry);
    for (int32_t k = 0; k < s.n; ++k)
        if (k != entry && outside[size_t(k)]) s.arranged.push_back(k);
    for (int32_t k = 0; k < s.n; ++k) s.plan->order[k] = &s.plan->scans[s.arranged[size_t(k)]];
    RestrictionVector &v = s.plan->vectors[entry];
    v.list = nullptr;
    if (extract_restrictions(s.stmt, s.q, s.plan, entry, s.scratch, &v.list) != 0) {
        v.list = nullptr;
        e.known = -1;
        return e;
    }
    int32_t rows = 0, count = 0;
    e.index_class = extract_index_type(s.stmt, s.q, entry, s.plan, &rows, &count);
    e.restriction_count = count;
    if (count == 0)
        e.rows = row_count_of(s, entry);
    else
        e.rows = e.index_class != CLASS_NONE ? rows : row_count_of(s, entry) / (count + 1);
    v.list = nullptr;
    return e;
}

// An entry's rows per start after its restrictions, each keeping 0.9.
double delivered(const OrderCandidate &c) {
    double rows = c.rows;
    for (int32_t k = 0; k < c.restriction_count; ++k) rows *= RESTRICTION_FACTOR;
    return rows;
}

// The sums of an order's cost over its positions placed so far (from the
// innermost out). Each position adds products of rows, never negative, so
// the cost of a partial order never falls as it is extended: no whole order
// it starts costs less.
struct CostSoFar {
    double product = 1, inner = 0, all = 0;
    void place(const OrderCandidate &c, size_t k, size_t n) {
        product = (k == 0 ? 1 : product) * delivered(c);
        if (k + 1 < n) inner += product;
        all += product;
    }
    double cost() const { return START_COST * (1 + inner) + all; }
};

// examine_result's rules: whether no order costing `least` or more can
// replace the best one found. The first order compared gives way only to
// one cheaper than itself; a later best to one cheaper, or to a near tie
// with a higher index class at some position.
bool cannot_replace(const Search &s, double least) {
    if (!s.have_best || least < s.choice->cost) return false;
    return s.best_is_first || least > s.choice->cost * BEYOND_NEAR_TIE;
}

// examine_result: the first order compared becomes the best; later ones
// replace it as the rules say.
void examine_result(Search &s, double cost) {
    OrderChoice &c = *s.choice;
    ++c.orders_compared;
    if (!s.have_best) {
        c.best = s.trying;
        c.cost = c.first_cost = cost;
        s.have_best = s.best_is_first = true;
        return;
    }
    const double best = c.cost;
    const double g = best + cost == 0 ? 0 : std::fabs(cost - best) / (best + cost);
    if (s.best_is_first && g < KEEP_FROM_ORDER) return;
    bool replace = false;
    if (g < NEAR_TIE) {
        for (int32_t k = 0; k < s.n && !replace; ++k)
            replace = s.trying[size_t(k)].index_class > c.best[size_t(k)].index_class;
    } else {
        replace = cost < best;
    }
    if (!replace) return;
    c.best = s.trying;
    c.cost = cost;
    s.best_is_first = false;
}

// The memoised estimate of `entry` with the set `outside` (a bit per FROM
// position) outside it.
const Estimate &memo_estimate(Search &s, int32_t entry, uint32_t outside) {
    Estimate &e = s.memo[size_t(entry) * (size_t(1) << s.n) + outside];
    if (e.known == 0) {
        std::vector<char> marks(size_t(s.n), 0);
        for (int32_t k = 0; k < s.n; ++k) marks[size_t(k)] = (outside >> k) & 1;
        e = estimate(s, entry, marks);
        ++s.choice->estimates;
    }
    return e;
}

// permit: fills nesting position `depth` with each FROM position not yet
// used, in increasing order, so that every order is weighed in
// lexicographic order, the FROM order first. An entry whose extraction
// failed abandons the orders that place it so. A bounded search extends a
// partial order only while some order it starts could still replace the
// best: its orders would be examined one after another, none replacing the
// best, so cutting them off changes nothing the search keeps.
void permit(Search &s, int32_t depth, uint32_t used, const CostSoFar &so_far) {
    if (depth == s.n) {
        examine_result(s, so_far.cost());
        return;
    }
    const uint32_t all = (uint32_t(1) << s.n) - 1;
    for (int32_t t = 0; t < s.n; ++t) {
        if (used & (uint32_t(1) << t)) continue;
        const Estimate &e = memo_estimate(s, t, all & ~used & ~(uint32_t(1) << t));
        if (e.known < 0) continue;
        s.trying[size_t(depth)] = {t, e.index_class, e.restriction_count, e.rows};
        CostSoFar next = so_far;
        next.place(s.trying[size_t(depth)], size_t(depth), size_t(s.n));
        ++s.choice->partial_orders;
        if (s.bounded && depth + 1 < s.n && cannot_replace(s, next.cost())) continue;
        permit(s, depth + 1, used | (uint32_t(1) << t), next);
    }
}

// Evaluates one whole order (FROM positions, 0 innermost); false when an
// entry's extraction failed.
bool try_order(Search &s, const std::vector<int32_t> &order) {
    std::vector<char> outside(size_t(s.n), 1);
    for (int32_t k = 0; k < s.n; ++k) {
        int32_t t = order[size_t(k)];
        outside[size_t(t)] = 0;
        Estimate e = estimate(s, t, outside);
        ++s.choice->estimates;
        if (e.known < 0) return false;
        s.trying[size_t(k)] = {t, e.index_class, e.restriction_count, e.rows};
        ++s.choice->partial_orders;
    }
    examine_result(s, order_cost(s.trying, s.trying.size()));
    return true;
}

// Beyond the exhaustive limit: the FROM order, then an order built from the
// innermost position out, each position taking the remaining entry that
// delivers the fewest rows there (a higher index class, then the earlier
// FROM position, on a tie), compared with it by the same rules.
void greedy_order(Search &s) {
    std::vector<int32_t> order(size_t(s.n));
    for (int32_t k = 0; k < s.n; ++k) order[size_t(k)] = k;
    try_order(s, order);
    std::vector<char> remaining(size_t(s.n), 1);
    for (int32_t k = 0; k < s.n; ++k) {
        int32_t pick = -1;
        OrderCandidate best{};
        double fewest = 0;
        for (int32_t t = 0; t < s.n; ++t) {
            if (!remaining[size_t(t)]) continue;
            remaining[size_t(t)] = 0;
            Estimate e = estimate(s, t, remaining);
            remaining[size_t(t)] = 1;
            ++s.choice->estimates;
            if (e.known < 0) continue;
            OrderCandidate c{t, e.index_class, e.restriction_count, e.rows};
            ++s.choice->partial_orders;
            double rows = delivered(c);
            if (pick < 0 || rows < fewest || (rows == fewest && c.index_class > best.index_class)) {
                pick = t, best = c, fewest = rows;
            }
        }
        if (pick < 0) return; // nothing can be placed: the FROM order stands
        remaining[size_t(pick)] = 0;
        order[size_t(k)] = pick;
    }
    try_order(s, order);
}

} // namespace

int32_t modify_card(int32_t rows, int32_t op, int32_t unique, int32_t cardinality) {
    const int64_t r = rows, card = cardinality;
    switch (op) {
    case OP_LT:
    case OP_GT:
    case OP_GE:
    case OP_LE: return int32_t(r / 2);
    case OP_EQ: return unique ? 1 : int32_t(card == 0 ? r : r / card);
    case OP_NE: return unique ? int32_t(r - 1) : int32_t(card == 0 ? r : r - r / card);
    case OP_RANGE:
    case OP_IN_LIST: return int32_t(r / 4);
    case OP_LIKE: return int32_t(r / 100);
    default: return rows;
    }
}

namespace {

// Two restrictions on one index column: a bound from each side makes a
// range, an equality wins over everything, the weak operators (<>, LIKE,
// IS NULL, IN) give way to the newcomer.
int32_t combined_op(int32_t held, int32_t op) {
    const bool held_upper = held == OP_LT || held == OP_LE, held_lower = held == OP_GT || held == OP_GE;
    const bool upper = op == OP_LT || op == OP_LE, lower = op == OP_GT || op == OP_GE;
    if (held == OP_EQ) return OP_EQ;
    if ((held_upper && lower) || (held_lower && upper)) return OP_RANGE;
    if ((held_upper || held_lower || held == OP_RANGE) && op == OP_EQ) return OP_EQ;
    if (held == OP_NE || held == OP_LIKE || held == OP_IS_NULL || held == OP_IN_LIST) return op;
    return held;
}

} // namespace

int32_t extract_index_type(StmtHandle *, QueryInfo *q, int32_t entry, ExecPlan *plan, int32_t *rows, int32_t *count) {
    *rows = 0;
    List *restrictions = plan->vectors[entry].list;
    *count = ListCount(restrictions);
    if (*count == 0 || !q->table_stats) return CLASS_NONE;
    TableStats &stats = q->table_stats[entry];
    if (!stats.indexes) return CLASS_NONE;
    for (ListNode *i = ListFirst(stats.indexes); i; i = ListNext(i))
        for (ListNode *c = ListFirst(static_cast<IndexStats *>(ListData(i))->columns); c; c = ListNext(c)) {
            auto *column = static_cast<IndexColumnStats *>(ListData(c));
            column->matched = 0;
            column->match_op = 0;
        }
    for (ListNode *l = ListFirst(restrictions); l; l = ListNext(l)) {
        auto *r = static_cast<Restriction *>(ListData(l));
        if (!r->column_number || !r->value_node) continue;
        for (ListNode *i = ListFirst(stats.indexes); i; i = ListNext(i))
            for (ListNode *c = ListFirst(static_cast<IndexStats *>(ListData(i))->columns); c; c = ListNext(c)) {
                auto *column = static_cast<IndexColumnStats *>(ListData(c));
                if (column->column != r->column_number) continue;
                column->match_op = column->matched ? combined_op(column->match_op, r->op) : r->op;
                column->matched = 1;
            }
    }
    // The best index: the highest class, then the fewest rows estimated
    // from its leading column.
    int32_t best_class = CLASS_NONE, best_rows = stats.row_count;
    for (ListNode *i = ListFirst(stats.indexes); i; i = ListNext(i)) {
        int32_t columns = 0, unique_matched = 0, matched = 0, leading = 0, estimate = stats.row_count;
        for (ListNode *c = ListFirst(static_cast<IndexStats *>(ListData(i))->columns); c; c = ListNext(c)) {
            auto *column = static_cast<IndexColumnStats *>(ListData(c));
            if (column->matched) {
                (column->unique ? unique_matched : matched) += 1;
                if (columns == 0) {
                    leading = 1;
                    int32_t e = modify_card(stats.row_count, column->match_op, column->unique, column->cardinality);
                    if (e < estimate) estimate = e;
                }
            }
            ++columns;
        }
        int32_t index_class = unique_matched == columns                               ? CLASS_UNIQUE
                              : unique_matched + matched == columns                   ? CLASS_WHOLE
                              : unique_matched + matched > 0 && leading               ? CLASS_LEADING
                              : unique_matched + matched > 0 && !stats.leading_column ? CLASS_SOME
                                                                                      : CLASS_NONE;
        if (columns == 0) index_class = CLASS_NONE;
        if (index_class > best_class ||
            (index_class == best_class && index_class > CLASS_NONE && estimate < best_rows)) {
            best_class = index_class;
            best_rows = estimate;
        }
    }
    *rows = best_class > CLASS_NONE ? best_rows : stats.row_count;
    if (*rows < 0) *rows = 0;
    return best_class;
}

double order_cost(const std::vector<OrderCandidate> &order, size_t placed) {
    CostSoFar so_far;
    for (size_t k = 0; k < placed && k < order.size(); ++k) so_far.place(order[k], k, order.size());
    return so_far.cost();
}

int32_t perm_list(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, OrderChoice *choice, const SearchRules &rules) {
    Search s{stmt, q, plan, q->table_count, nullptr, {}, {}, {}, {}, choice};
    choice->best.clear();
    choice->cost = choice->first_cost = 0;
    choice->orders_compared = 0;
    choice->partial_orders = 0;
    choice->estimates = 0;
    choice->exhaustive = s.n <= rules.exhaustive_limit;
    // The bound holds while no position's rows can be negative: only a
    // driver's row count could make them so.
    s.bounded = rules.bounded;
    for (int32_t k = 0; k < s.n && s.bounded && q->table_stats; ++k) s.bounded = q->table_stats[k].row_count >= 0;
    s.scratch = qv_mem_alloc_handle(nullptr);
    if (!s.scratch) return -1;
    s.nesting.assign(plan->order, plan->order + s.n);
    s.trying.resize(size_t(s.n));
    if (choice->exhaustive) {
        s.memo.assign(size_t(s.n) << s.n, Estimate{});
        permit(s, 0, 0, CostSoFar{});
    } else {
        greedy_order(s);
    }
    for (int32_t k = 0; k < s.n; ++k) plan->order[k] = s.nesting[size_t(k)];
    qv_mem_release_handle(s.scratch);
    partial_orders_costed.fetch_add(choice->partial_orders, std::memory_order_relaxed);
    return s.have_best ? 0 : -1;
}

extern "C" int64_t qvsf_partial_orders_costed(void) { return partial_orders_costed.load(std::memory_order_relaxed); }
