// The nesting order of a plan's FROM entries: each order's cost is estimated
// from the tables' row counts and indexes and the restrictions that order
// allows each table, each table started once per combination of rows of
// the tables outside it; the cheapest is kept, the FROM order unless another is
// clearly cheaper, a near tie only for better index use. No order crosses
// entries the condition links (an entry nested outside the others with no
// condition between it and them). Orders of up to EXHAUSTIVE_ORDER_LIMIT
// entries are all weighed, a partial order no longer extended once no
// order it starts can replace the best one found; longer lists are built
// greedily, from the innermost position out and from each entry outermost.
// A table a LEFT JOIN NULL-extends is placed only inside every table of its
// driving side.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "execute/join/kept_scan.h"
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
    MemHandle *scratch;                         // the restrictions made while estimating
    std::vector<TableScan *> nesting;           // plan->order as the caller left it
    std::vector<int32_t> arranged;              // an order that puts a given set outside an entry
    std::vector<std::vector<int32_t>> partners; // per entry, the entries a conjunct links it to
    std::vector<uint32_t> partner_bits;         // exhaustive search: the same, a bit per entry
    std::vector<std::vector<Estimate>> memo;    // exhaustive: [entry][its partners outside it]
    std::vector<int32_t> by_fewest;             // bounded: the entries by their fewest rows delivered
    std::vector<double> fewest;                 // bounded: per entry, its fewest rows in any place but outermost
    std::vector<int32_t> highest_class;         // bounded: per entry, its highest index class in any place
    std::vector<double> alone;                  // bounded: per entry, its rows with no partner outside it
    std::vector<std::vector<int32_t>> driving;  // per entry, the entries a LEFT JOIN puts outside it
    std::vector<uint32_t> driving_bits;         // exhaustive search: the same, a bit per entry
    bool linked_whole = false;                  // the condition links every entry to the others
    std::vector<std::unordered_map<uint64_t, Estimate>> met; // greedy: the same, as met
    std::vector<OrderCandidate> trying;
    OrderChoice *choice;
    bool bounded = false; // partial orders are cut off (every entry's rows known not negative)
    bool have_best = false;
    bool best_is_first = false;
};

// Whether every entry a LEFT JOIN puts outside `entry` is marked in `outside`.
bool drivers_outside(const Search &s, int32_t entry, const std::vector<char> &outside) {
    for (int32_t d : s.driving[size_t(entry)])
        if (!outside[size_t(d)]) return false;
    return true;
}

// Whether a whole order (FROM positions, 0 innermost) puts every entry
// inside the entries a LEFT JOIN puts outside it.
bool drivers_respected(const Search &s, const std::vector<int32_t> &order) {
    std::vector<char> outside(size_t(s.n), 0);
    for (int32_t k = s.n - 1; k >= 0; --k) {
        if (!drivers_outside(s, order[size_t(k)], outside)) return false;
        outside[size_t(order[size_t(k)])] = 1;
    }
    return true;
}

int32_t row_count_of(const Search &s, int32_t entry) {
    return s.q->table_stats ? s.q->table_stats[entry].row_count : ROWS_WITHOUT_STATISTICS;
}

// Whether joined entry `t`, at nesting place `place` of the search's plan,
// has stored driving rows the condition's equalities with values known there
// find.
bool found_by_equality(const Search &s, const TableRefInfo *t, int32_t place) {
    const JoinState *js = t->reference && t->reference->joined ? t->reference->joined->state : nullptr;
    if (!js || js->side == JOIN_FULL || js->kept_reads_outside) return false;
    std::vector<ParseNode *> columns, values;
    source_equalities(*s.plan, s.q, place, driving_query(js), columns, values);
    return !columns.empty();
}

// The estimate of `entry` with the entries marked in `outside` nested
// outside it: its restrictions are extracted for an order that places them
// there, then set against its indexes.
Estimate estimate(Search &s, int32_t entry, const std::vector<char> &outside) {
    Estimate e;
    e.known = 1;
    ++s.choice->estimates;
    TableRefInfo *t = s.q->tables[entry];
    if (is_derived(t)) {
        // A derived table is taken as one row with the best index.
        e.index_class = CLASS_UNIQUE;
        e.rows = 1.0;
        return e;
    }
    s.arranged.clear();
    for (int32_t k = 0; k < s.n; ++k)
        if (k != entry && !outside[size_t(k)]) s.arranged.push_back(k);
    const int32_t place = int32_t(s.arranged.size());
    s.arranged.push_back(entry);
    for (int32_t k = 0; k < s.n; ++k)
        if (k != entry && outside[size_t(k)]) s.arranged.push_back(k);
    for (int32_t k = 0; k < s.n; ++k) s.plan->order[k] = &s.plan->scans[s.arranged[size_t(k)]];
    if (!t->columns) {
        // A joined entry has no statistics of its own; where the condition
        // compares its driving source's columns by = with values known
        // outside it, its stored driving rows are found by them
        // (driving_places.cpp).
        const bool found = found_by_equality(s, t, place);
        e.index_class = found ? CLASS_SOME : CLASS_NONE;
        e.rows = found ? 2.0 : 2.0 * row_count_of(s, entry);
        return e;
    }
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

// An entry's estimate depends only on which of its partners are outside
// it; the greedy search keeps each one it makes under that set (a bit per
// partner), while an entry has no more than 64 partners.
Estimate estimate_as_met(Search &s, int32_t entry, const std::vector<char> &outside) {
    const std::vector<int32_t> &partners = s.partners[size_t(entry)];
    if (partners.size() > 64) return estimate(s, entry, outside);
    uint64_t key = 0;
    for (size_t i = 0; i < partners.size(); ++i)
        if (outside[size_t(partners[i])]) key |= uint64_t(1) << i;
    auto found = s.met[size_t(entry)].find(key);
    if (found != s.met[size_t(entry)].end()) return found->second;
    Estimate e = estimate(s, entry, outside);
    s.met[size_t(entry)].emplace(key, e);
    return e;
}

// An entry's rows per start after its restrictions, each keeping 0.9.
double delivered(const OrderCandidate &c) {
    double rows = c.rows;
    for (int32_t k = 0; k < c.restriction_count; ++k) rows *= RESTRICTION_FACTOR;
    return rows;
}

// The sums of an order's cost over its positions placed so far, from the
// outermost in: each position is started once per combination of rows of
// the positions outside it, and delivers its rows at each start. Each
// position adds starts and rows, never negative, so the cost of a partial
// order never falls as it is extended: no whole order it starts costs less.
struct CostSoFar {
    double outer = 1; // the row combinations of the positions placed: the next one's starts
    double starts = 0, rows = 0;
    void place(const OrderCandidate &c) {
        starts += outer;
        outer *= delivered(c);
        rows += outer;
    }
    double cost() const { return START_COST * starts + rows; }
};

// Orders never cross entries that a condition links: read from the
// outermost position in, each entry is linked to one outside it, unless no
// entry outside it is linked to any inside (the outer ones are whole
// groups of linked entries, and a new group starts). With the entries as
// bits (the exhaustive search's n <= 30):
// whether no entry of `outside` is linked to one not in it.
bool closed(const Search &s, uint32_t outside) {
    for (uint32_t rest = outside; rest; rest &= rest - 1)
        if (s.partner_bits[size_t(__builtin_ctz(rest))] & ~outside) return false;
    return true;
}

// Whether `entry` may be placed with `outside` outside it.
bool may_enter(const Search &s, int32_t entry, uint32_t outside) {
    return outside == 0 || (s.partner_bits[size_t(entry)] & outside) || closed(s, outside);
}

// The entries of `within` linked to `seed` (entries as bits) through
// entries of `within`, `seed` with them.
uint32_t group_of(const Search &s, uint32_t seed, uint32_t within) {
    uint32_t group = 0, grown = seed;
    while (grown != group) {
        group = grown;
        for (uint32_t rest = group; rest; rest &= rest - 1)
            grown |= s.partner_bits[size_t(__builtin_ctz(rest))] & within;
    }
    return group;
}

// Whether the entries of `set` can fill the outermost positions so: at
// most one group of them linked among themselves is linked to entries not
// in the set (the group placed last).
bool can_lead(const Search &s, const std::vector<char> &set) {
    std::vector<char> seen(size_t(s.n), 0);
    std::vector<int32_t> stack;
    int32_t open_groups = 0;
    for (int32_t a = 0; a < s.n; ++a) {
        if (!set[size_t(a)] || seen[size_t(a)]) continue;
        bool open = false;
        seen[size_t(a)] = 1;
        stack.assign(1, a);
        while (!stack.empty()) {
            int32_t b = stack.back();
            stack.pop_back();
            for (int32_t c : s.partners[size_t(b)]) {
                if (!set[size_t(c)]) {
                    open = true;
                } else if (!seen[size_t(c)]) {
                    seen[size_t(c)] = 1;
                    stack.push_back(c);
                }
            }
        }
        if (open && ++open_groups > 1) return false;
    }
    return true;
}

// Whether a whole order (FROM positions, 0 innermost) crosses no linked
// entries.
bool crosses_nothing(const Search &s, const std::vector<int32_t> &order) {
    std::vector<char> outside(size_t(s.n), 0);
    for (int32_t k = s.n - 1; k >= 0; --k) {
        const int32_t t = order[size_t(k)];
        bool linked = k == s.n - 1;
        for (int32_t p : s.partners[size_t(t)]) linked = linked || outside[size_t(p)];
        if (!linked) {
            for (int32_t a = 0; a < s.n && !linked; ++a)
                if (outside[size_t(a)])
                    for (int32_t p : s.partners[size_t(a)])
                        if (!outside[size_t(p)]) return false;
        }
        outside[size_t(t)] = 1;
    }
    return true;
}

// examine_result's rules: whether no order costing `least` or more whose
// positions from `position` out are those of s.trying, the entries not in
// `used` filling the others, can replace the best one found. The first
// order compared gives way only to one cheaper than itself; a later best
// to one cheaper, or to a near tie with a higher index class at some
// position: one placed so, or an inner one that some entry left can take
// with a higher class than the best's there.
bool cannot_replace(const Search &s, double least, size_t position, uint32_t used) {
    const OrderChoice &c = *s.choice;
    // An order within rounding of the best's cost is a tie, which never
    // replaces it without a higher index class.
    if (!s.have_best || least < c.cost * (1 - 1e-9)) return false;
    if (s.best_is_first || least > c.cost * BEYOND_NEAR_TIE) return true;
    for (size_t k = position; k < size_t(s.n); ++k)
        if (s.trying[k].index_class > c.best[k].index_class) return false;
    int32_t highest = CLASS_NONE;
    for (int32_t t = 0; t < s.n; ++t)
        if (!(used & (uint32_t(1) << t)) && s.highest_class[size_t(t)] > highest) highest = s.highest_class[size_t(t)];
    for (size_t k = 0; k < position; ++k)
        if (highest > c.best[k].index_class) return false;
    return true;
}

// examine_result: the first order compared becomes the best; later ones
// replace it as the rules say.
void examine_result(Search &s, double cost) {
    OrderChoice &c = *s.choice;
    ++c.orders_compared;
    if (!s.have_best) {
        c.best = s.trying;
        c.cost = cost;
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
// position) outside it, made once per set of its partners outside it.
const Estimate &memo_estimate(Search &s, int32_t entry, uint32_t outside) {
    const std::vector<int32_t> &partners = s.partners[size_t(entry)];
    uint32_t key = 0;
    for (size_t i = 0; i < partners.size(); ++i)
        if ((outside >> partners[i]) & 1) key |= uint32_t(1) << i;
    Estimate &e = s.memo[size_t(entry)][key];
    if (e.known == 0) {
        std::vector<char> marks(size_t(s.n), 0);
        for (int32_t k = 0; k < s.n; ++k) marks[size_t(k)] = (outside >> k) & 1;
        e = estimate(s, entry, marks);
    }
    return e;
}

// Whether some order crossing no linked entries has just the partners
// `outside` of `entry` outside it: none, or partners linked among
// themselves through entries other than it and its other partners (all
// in one group, the one group of the outer entries linked to it).
bool partners_can_be_outside(const Search &s, int32_t entry, uint32_t outside) {
    if (outside == 0) return true;
    const uint32_t all = (uint32_t(1) << s.n) - 1;
    const uint32_t allowed = all & ~(uint32_t(1) << entry) & ~(s.partner_bits[size_t(entry)] & ~outside);
    return (group_of(s, outside & (~outside + 1), allowed) & outside) == outside;
}

// The bounded search's floor under what the positions still to fill add.
// Each entry delivers no fewer rows than the fewest of its estimates with
// a set of partners outside it that an order crossing nothing can give
// (some partner, when the condition links every entry to the others and
// the entry is not outermost). So the j-th position still to fill is
// started no fewer times than the rows outside it times the j - 1 smallest
// of those fewest among the entries left, and delivers the j smallest.
// Rounding can put the floor an ulp above an order's cost, never by the
// margins of examine_result's rules, so no order cut off could have
// replaced the best.
void find_fewest(Search &s) {
    s.fewest.assign(size_t(s.n), 0);
    s.highest_class.assign(size_t(s.n), CLASS_NONE);
    s.by_fewest.clear();
    const uint32_t all = (uint32_t(1) << s.n) - 1;
    s.linked_whole = group_of(s, 1, all) == all;
    for (int32_t t = 0; t < s.n; ++t) {
        bool any = false;
        const std::vector<int32_t> &partners = s.partners[size_t(t)];
        for (uint32_t key = 0; key < (uint32_t(1) << partners.size()); ++key) {
            uint32_t outside = 0;
            for (size_t i = 0; i < partners.size(); ++i)
                if ((key >> i) & 1) outside |= uint32_t(1) << partners[i];
            if (!partners_can_be_outside(s, t, outside)) continue;
            const Estimate &e = memo_estimate(s, t, outside);
            const double rows = e.known < 0 ? 0 : delivered({t, e.index_class, e.restriction_count, e.rows});
            if (e.known > 0 && e.index_class > s.highest_class[size_t(t)]) s.highest_class[size_t(t)] = e.index_class;
            if (key == 0 && s.linked_whole) continue;
            if (!any || rows < s.fewest[size_t(t)]) s.fewest[size_t(t)] = rows;
            any = true;
        }
        s.by_fewest.push_back(t);
    }
    std::stable_sort(s.by_fewest.begin(), s.by_fewest.end(),
                     [&s](int32_t a, int32_t b) { return s.fewest[size_t(a)] < s.fewest[size_t(b)]; });
}

double still_to_add(const Search &s, uint32_t used, const CostSoFar &so_far) {
    double outer = so_far.outer, added = 0;
    for (int32_t t : s.by_fewest) {
        if (used & (uint32_t(1) << t)) continue;
        added += START_COST * outer;
        outer *= s.fewest[size_t(t)];
        added += outer;
    }
    return added;
}

// permit: fills nesting positions from the outermost in, `depth` of them
// filled, each with each FROM position not yet used, the last first, so
// that every order is weighed in one fixed sequence, the FROM order first;
// an entry that would cross linked entries is not placed. An entry whose
// extraction failed abandons the orders that place it so. A bounded search
// extends a partial order only while some order it starts could still
// replace the best: its orders would be examined one after another, none
// replacing the best, so cutting them off changes nothing the search keeps.
void permit(Search &s, int32_t depth, uint32_t used, const CostSoFar &so_far) {
    if (depth == s.n) {
        examine_result(s, so_far.cost());
        return;
    }
    const size_t position = size_t(s.n - 1 - depth);
    for (int32_t t = s.n - 1; t >= 0; --t) {
        if (used & (uint32_t(1) << t)) continue;
        if ((s.driving_bits[size_t(t)] & ~used) || !may_enter(s, t, used)) continue;
        const Estimate &e = memo_estimate(s, t, used);
        if (e.known < 0) continue;
        s.trying[position] = {t, e.index_class, e.restriction_count, e.rows};
        CostSoFar next = so_far;
        next.place(s.trying[position]);
        ++s.choice->partial_orders;
        const uint32_t placed = used | (uint32_t(1) << t);
        if (s.bounded && depth + 1 < s.n &&
            cannot_replace(s, next.cost() + still_to_add(s, placed, next), position, placed))
            continue;
        permit(s, depth + 1, placed, next);
    }
}

// The FROM order's cost from the memo, whether the search weighed it or
// not (it crosses linked entries); 0 when an entry cannot be estimated.
double from_order_cost(Search &s) {
    CostSoFar so_far;
    uint32_t outside = 0;
    for (int32_t k = s.n - 1; k >= 0; --k) {
        const Estimate &e = memo_estimate(s, k, outside);
        if (e.known < 0) return 0;
        so_far.place({k, e.index_class, e.restriction_count, e.rows});
        outside |= uint32_t(1) << k;
    }
    return so_far.cost();
}

// The cost of one whole order (FROM positions, 0 innermost) into s.trying;
// false when an entry's extraction failed.
bool cost_order(Search &s, const std::vector<int32_t> &order, double *cost) {
    std::vector<char> outside(size_t(s.n), 1);
    for (int32_t k = 0; k < s.n; ++k) {
        int32_t t = order[size_t(k)];
        outside[size_t(t)] = 0;
        Estimate e = estimate_as_met(s, t, outside);
        if (e.known < 0) return false;
        s.trying[size_t(k)] = {t, e.index_class, e.restriction_count, e.rows};
        ++s.choice->partial_orders;
    }
    *cost = order_cost(s.trying, s.trying.size());
    return true;
}

// The candidate of one entry for a position, and whether it is better
// placed there than `best`: fewer rows delivered, then a higher index
// class, then (the caller's loop order) the earlier FROM position.
bool better_candidate(const OrderCandidate &c, const OrderCandidate &best, bool have) {
    const double rows = delivered(c), fewest = delivered(best);
    return !have || rows < fewest || (rows == fewest && c.index_class > best.index_class);
}

// An order built from the innermost position out: each position takes the
// remaining entry that delivers the fewest rows there, among those whose
// removal leaves the rest able to fill the outer positions without
// crossing linked entries. False when an entry cannot be estimated.
bool order_from_inside(Search &s, std::vector<int32_t> &order) {
    std::vector<char> remaining(size_t(s.n), 1);
    for (int32_t k = 0; k < s.n; ++k) {
        int32_t pick = -1;
        OrderCandidate best{};
        for (int32_t t = 0; t < s.n; ++t) {
            if (!remaining[size_t(t)]) continue;
            remaining[size_t(t)] = 0;
            bool fits = true;
            if (k + 1 < s.n) {
                bool linked = false;
                for (int32_t p : s.partners[size_t(t)]) linked = linked || remaining[size_t(p)];
                fits = can_lead(s, remaining);
                if (fits && !linked)
                    for (int32_t a = 0; a < s.n && fits; ++a)
                        if (remaining[size_t(a)])
                            for (int32_t p : s.partners[size_t(a)]) fits = fits && remaining[size_t(p)];
            }
            fits = fits && drivers_outside(s, t, remaining);
            Estimate e{};
            if (fits) e = estimate_as_met(s, t, remaining);
            remaining[size_t(t)] = 1;
            if (!fits) continue;
            if (e.known < 0) return false;
            OrderCandidate c{t, e.index_class, e.restriction_count, e.rows};
            ++s.choice->partial_orders;
            if (better_candidate(c, best, pick >= 0)) pick = t, best = c;
        }
        if (pick < 0) return false;
        remaining[size_t(pick)] = 0;
        order[size_t(k)] = pick;
        s.trying[size_t(k)] = best;
    }
    return true;
}

// An order built from the outermost position in, from `first`: each next
// position takes, among the entries linked to those already placed (any
// once none is), the one delivering the fewest rows with them outside it.
bool order_from_outside(Search &s, int32_t first, std::vector<int32_t> &order) {
    std::vector<char> placed(size_t(s.n), 0), reached(size_t(s.n), 0);
    for (int32_t k = s.n - 1; k >= 0; --k) {
        bool any_reached = false;
        for (int32_t t = 0; t < s.n; ++t) any_reached = any_reached || (reached[size_t(t)] && !placed[size_t(t)]);
        int32_t pick = -1;
        OrderCandidate best{};
        for (int32_t t = 0; t < s.n; ++t) {
            if (placed[size_t(t)] || (k == s.n - 1 && t != first) || (any_reached && !reached[size_t(t)]) ||
                !drivers_outside(s, t, placed))
                continue;
            Estimate e = estimate_as_met(s, t, placed);
            if (e.known < 0) return false;
            OrderCandidate c{t, e.index_class, e.restriction_count, e.rows};
            ++s.choice->partial_orders;
            if (better_candidate(c, best, pick >= 0)) pick = t, best = c;
        }
        if (pick < 0) return false;
        placed[size_t(pick)] = 1;
        for (int32_t p : s.partners[size_t(pick)]) reached[size_t(p)] = 1;
        order[size_t(k)] = pick;
        s.trying[size_t(k)] = best;
    }
    return true;
}

// Beyond the exhaustive limit: the FROM order, when it crosses no linked
// entries, compared by the same rules with the cheapest of the orders built
// greedily: one from the innermost position out, and one from the
// outermost in from each entry (the costs differ most in which entry goes
// unrestricted outermost). Only the cheapest is compared: a run of near
// ties, each with a higher index class somewhere, would otherwise drift to
// dearer orders. The FROM order is costed either way (first_cost).
void greedy_order(Search &s) {
    std::vector<int32_t> order(size_t(s.n));
    for (int32_t k = 0; k < s.n; ++k) order[size_t(k)] = k;
    double cost = 0;
    if (cost_order(s, order, &cost)) {
        s.choice->first_cost = cost;
        if (crosses_nothing(s, order) && drivers_respected(s, order)) examine_result(s, cost);
    }
    std::vector<OrderCandidate> cheapest;
    double least = 0;
    auto keep = [&]() {
        const double c = order_cost(s.trying, s.trying.size());
        if (cheapest.empty() || c < least) cheapest = s.trying, least = c;
    };
    if (order_from_inside(s, order)) keep();
    for (int32_t first = 0; first < s.n; ++first)
        if (order_from_outside(s, first, order)) keep();
    if (cheapest.empty()) return;
    s.trying = cheapest;
    examine_result(s, least);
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
    for (size_t k = order.size(); k > 0 && order.size() - k < placed; --k) so_far.place(order[k - 1]);
    return so_far.cost();
}

int32_t perm_list(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, OrderChoice *choice, const SearchRules &rules) {
    Search s{};
    s.stmt = stmt;
    s.q = q;
    s.plan = plan;
    s.n = q->table_count;
    s.choice = choice;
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
    std::vector<char> linked;
    link_entries(q, plan, linked);
    s.partners.assign(size_t(s.n), {});
    for (int32_t a = 0; a < s.n; ++a)
        for (int32_t b = 0; b < s.n; ++b)
            if (linked[size_t(a) * size_t(s.n) + size_t(b)]) s.partners[size_t(a)].push_back(b);
    s.driving.assign(size_t(s.n), {});
    s.driving_bits.assign(size_t(s.n), 0);
    for (int32_t a = 0; a < s.n; ++a)
        if (const TableReference *r = q->tables[a]->reference; r && r->outer_on)
            for (int32_t d = a - r->outer_driving; d < a; ++d)
                if (d >= 0) {
                    s.driving[size_t(a)].push_back(d);
                    if (d < 32) s.driving_bits[size_t(a)] |= uint32_t(1) << d;
                }
    if (choice->exhaustive) {
        s.partner_bits.assign(size_t(s.n), 0);
        s.memo.resize(size_t(s.n));
        for (int32_t a = 0; a < s.n; ++a) {
            for (int32_t b : s.partners[size_t(a)]) s.partner_bits[size_t(a)] |= uint32_t(1) << b;
            s.memo[size_t(a)].assign(size_t(1) << s.partners[size_t(a)].size(), Estimate{});
        }
        if (s.bounded) find_fewest(s);
        permit(s, 0, 0, CostSoFar{});
        choice->first_cost = from_order_cost(s);
    } else {
        s.met.resize(size_t(s.n));
        greedy_order(s);
    }
    for (int32_t k = 0; k < s.n; ++k) plan->order[k] = s.nesting[size_t(k)];
    qv_mem_release_handle(s.scratch);
    partial_orders_costed.fetch_add(choice->partial_orders, std::memory_order_relaxed);
    return s.have_best ? 0 : -1;
}

extern "C" int64_t qvsf_partial_orders_costed(void) { return partial_orders_costed.load(std::memory_order_relaxed); }
