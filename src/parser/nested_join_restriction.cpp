// A join condition's reach into an inner source of several tables. When the
// inner source is itself a join, the condition's comparisons of one of its
// columns with a driving value (a literal, or arithmetic over them) are
// copied into the query of
// the base table that column comes from, when every join on the way down
// keeps that table's rows as they are (the preserved side of a left or right
// join, either side of an inner one). When it is a query over several
// tables (an inner join read as commas, a derived table of a join), they are
// copied into its WHERE on the columns of the tables they name. Those tables'
// scans are then restricted by the driving row's values instead of the inner
// source running whole for every driving row; the condition itself still
// decides at the join. Driving values are copied there only where they
// restrict a table and every other table is then found from the restricted
// ones by an equality on one of its columns; else the query runs once. An
// inner join on the way whose other side a driving value would restrict by
// equality is turned to drive from that side, so that its rows are found by
// the value and the rest through its own ON; where it cannot be turned, no
// driving value goes down that side.
#include <algorithm>
#include <utility>
#include <vector>

#include "parser/expression_walker.h"
#include "parser/validate_internal.h"
#include "validate/types.h"
#include "qvsf/handles.h"
#include "support/conditions.h"

namespace {

// The source of `js` whose rows a filter may thin before the join: the
// left one of a left or inner join, the right one of a right join.
QuerySpec *kept_source(const JoinState *js) {
    if (js->side == JOIN_FULL) return nullptr;
    return driving_side(js);
}

// A source written as a join (SELECT * FROM that join): the join's state.
JoinState *join_source(const QuerySpec *spec) {
    const QueryInfo *q = extract_select(spec);
    if (!q || q->table_count != 1 || !q->tables || !q->tables[0]->reference) return nullptr;
    const TableReference *r = q->tables[0]->reference;
    if (!r->joined || r->query || q->group_count || q->distinct || q->top || q->having) return nullptr;
    return r->joined->state;
}

bool is_base_query(const QueryInfo *q) {
    return q && q->table_count == 1 && q->tables && q->tables[0]->reference && !q->tables[0]->reference->joined &&
           !q->tables[0]->reference->query && q->tables[0]->columns && !q->group_count && !q->distinct && !q->top &&
           !q->having;
}

// A join passed on the way down to a base query, and whether through its
// kept side (the driving one, which is then no longer kept for its rows).
struct Passed {
    JoinState *js;
    bool kept;
};

// Where item `index` of `source` comes from through kept sides, or either
// side of an inner join (a row of either that a filter removes is in no
// joined row the filter keeps): the base query whose plain column it is
// (its item `*column`), with the joins passed on the way; null when it comes
// from elsewhere.
QueryInfo *base_of_item(QueryInfo *source, int32_t index, int32_t *column, std::vector<Passed> *passed) {
    for (int32_t depth = 0; source && depth < 256; ++depth) {
        if (index < 0 || index >= source->select_count || !source->items[index]->sublist) return nullptr;
        auto *c = node_as<ColumnName>(source->items[index]->sublist->expression);
        if (!c || c->select_item || c->linked_expression || c->substituted_value) return nullptr;
        if (is_base_query(source)) {
            if (c->query || c->table_index != 0 || !c->column_info) return nullptr;
            *column = index;
            return source;
        }
        JoinState *js = join_source(source->spec);
        QuerySpec *kept = js ? kept_source(js) : nullptr;
        if (!kept || !c->query) return nullptr;
        QuerySpec *other = inner_side(js);
        if (c->query == extract_select(kept))
            passed->push_back({js, true});
        else if (js->kind == JOIN_INNER && c->query == extract_select(other))
            passed->push_back({js, false});
        else
            return nullptr;
        source = c->query;
        index = c->column_index;
    }
    return nullptr;
}

// A value the copied comparison can stand with: a driving-side reference
// of the condition, or a literal.
bool driving_value(ParseNode *node, const QueryInfo *driving) {
    if (node_is<Value>(node)) return true;
    const auto *c = node_as<ColumnName>(node);
    return c && c->join_side_flag && c->query == driving && !c->select_item && !c->linked_expression;
}

// A driving value, or arithmetic (+, -, *, unary -) over driving values and
// literals: the same for the whole of one driving row.
bool driving_arithmetic(ParseNode *node, const QueryInfo *driving) {
    if (driving_value(node, driving)) return true;
    const auto *e = node_as<Expression>(node);
    if (!e || e->kind != EXPR_OPERATOR || !e->right) return false;
    if (e->op == OP_NEGATE) return driving_arithmetic(e->right, driving);
    return e->left && (e->op == OP_PLUS || e->op == OP_MINUS || e->op == OP_TIMES) &&
           driving_arithmetic(e->left, driving) && driving_arithmetic(e->right, driving);
}

// Whether a copied comparison's value reads the driving row (it is no
// literal).
bool reads_driving_row(ParseNode *value) { return !node_is<Value>(value); }

// The inner-side reference of the condition a comparison names.
ColumnName *inner_reference(ParseNode *node, const QueryInfo *inner) {
    auto *c = node_as<ColumnName>(node);
    return c && !c->join_side_flag && c->join_side && c->query == inner && !c->select_item && !c->linked_expression
               ? c
               : nullptr;
}

// A query over several tables whose rows are those its WHERE selects from
// them: no grouping, set functions, DISTINCT, TOP or UNION, which would make
// a filter of its tables' rows change its answer.
bool is_filter_of_tables(const QueryInfo *q) {
    return q && q->table_count > 1 && q->tables && q->spec && q->prolog && !q->group_count && !q->distinct && !q->top &&
           !q->prolog->top && !q->having && !q->next_member && !q->previous_member &&
           !(q->select_aggregates && ListFirst(q->select_aggregates));
}

// The FROM position of q's joined entry `source` is a source of, or of its
// derived table when `derived` and `source` is one; -1 for neither.
int32_t entry_of_source(const QueryInfo *q, const QueryInfo *source, bool derived) {
    for (int32_t t = 0; source && t < q->table_count; ++t) {
        const TableReference *r = q->tables[t]->reference;
        const JoinState *js = r && r->joined ? r->joined->state : nullptr;
        if (js && (extract_select(js->left) == source || extract_select(js->right) == source)) return t;
        if (derived && r && r->query && extract_select(r->query) == source) return t;
    }
    return -1;
}

// Whether `source` is a source of one of q's joined entries.
bool joined_entry_source(const QueryInfo *q, const QueryInfo *source) { return entry_of_source(q, source, false) >= 0; }

// The plain column of one of q's base tables, or of a source of one of its
// joined entries, that its item `index` is, or null.
const ColumnName *table_column_of_item(const QueryInfo *q, int32_t index) {
    if (index < 0 || index >= q->select_count || !q->items[index]->sublist) return nullptr;
    const auto *c = node_as<ColumnName>(q->items[index]->sublist->expression);
    if (!c || c->select_item || c->linked_expression || c->substituted_value || c->outer_column) return nullptr;
    if (c->query) return joined_entry_source(q, c->query) ? c : nullptr;
    if (!c->column_info || c->table_index < 0 || c->table_index >= q->table_count ||
        !q->tables[c->table_index]->columns)
        return nullptr;
    return c;
}

// Calls `each` with every comparison among the top-level AND terms of
// `condition`, from left to right.
template <typename Each> void each_and_comparison(ParseNode *condition, Each each) {
    each_and_operator(condition, [&](Expression *e) {
        if (is_comparison(e->op)) each(e);
    });
}

// Whether a comparison reads a LONG value. No driver is sent one, so a copy
// would not restrict a scan: it would only make the inner source read a
// driving value, and so run whole again for every driving row. Left in the
// ON, it keys the inner rows stored once per start by their contents.
bool long_comparison(ValidateContext &ctx, Expression *e) {
    for (ParseNode *operand : {e->left, e->right}) {
        TypeInfo type{};
        extract_extended_type(operand, &ctx, &type);
        if (is_long_type(type.concise_type)) return true;
    }
    return false;
}

// Whether the ON finds the inner rows only by LONG equalities with driving
// values: none would restrict a scan, so the inner source, reading no
// driving value, is better run once and its rows found by their contents;
// a copied comparison with a driving value would only thin its rows for each
// driving row, which would all be read again for every one. Literals are
// still copied: they hold for every driving row.
bool found_only_by_long(ValidateContext &ctx, const JoinState *js) {
    QueryInfo *inner = extract_select(inner_side(js)), *driving = extract_select(driving_side(js));
    bool by_long = false, by_value = false;
    each_and_comparison(js->condition, [&](Expression *e) {
        if (e->op != OP_EQ) return;
        const bool inner_left = inner_reference(e->left, inner) != nullptr;
        ParseNode *other = inner_left ? e->right : e->left;
        if (!inner_left && !inner_reference(e->right, inner)) return;
        if (!node_is<ColumnName>(other) || !driving_value(other, driving)) return;
        (long_comparison(ctx, e) ? by_long : by_value) = true;
    });
    return by_long && !by_value;
}

// A copied comparison ANDed into q's WHERE; a memory fault when it could
// not be made.
void and_into_where(ValidateContext &ctx, QueryInfo *q, ParseNode *copied) {
    SelectProlog *p = q->prolog;
    ParseNode *where = copied && p->where ? MakeExpr(EXPR_AND, 0, p->where, copied, validate_memory(&ctx)) : copied;
    if (!where) validate_error(&ctx, Condition::memory);
    p->where = where;
    relist_or_operands(ctx, q);
}

constexpr int32_t mirrored(int32_t op) {
    return op == OP_LT ? OP_GT : op == OP_GT ? OP_LT : op == OP_LE ? OP_GE : op == OP_GE ? OP_LE : op;
}

// A comparison of the condition that reaches a base table of the inner
// source: that table's query and item, the comparison as seen from it, and
// the joins passed on the way down.
struct Reach {
    QueryInfo *base;
    int32_t item;
    int32_t op;
    ParseNode *value;
    std::vector<Passed> passed;
};

// The comparisons of js's condition (its top-level AND terms) of an inner
// column with a driving value that reach a base table of the inner source.
std::vector<Reach> reaches(ValidateContext &ctx, JoinState *js) {
    std::vector<Reach> out;
    if (js->side == JOIN_FULL || !join_source(inner_side(js))) return out;
    QueryInfo *inner = extract_select(inner_side(js)), *driving = extract_select(driving_side(js));
    each_and_comparison(js->condition, [&](Expression *e) {
        ColumnName *own = inner_reference(e->left, inner);
        ParseNode *value = e->right;
        int32_t op = e->op;
        if (!own) {
            own = inner_reference(e->right, inner);
            value = e->left;
            op = mirrored(op);
        }
        if (!own || !driving_arithmetic(value, driving) || long_comparison(ctx, e)) return;
        Reach r{nullptr, -1, op, value, {}};
        r.base = base_of_item(inner, own->column_index, &r.item, &r.passed);
        if (r.base && !r.passed.empty()) out.push_back(std::move(r));
    });
    return out;
}

// Whether the driving row's value restricts the rows it reaches to those
// equal to it.
bool finds_by_value(const Reach &r) { return r.op == OP_EQ && node_is<ColumnName>(r.value); }

struct Sides {
    const QueryInfo *left, *right, *driving;
    bool settled; // the turn stands: the driving side's references stop being scan columns
};

// Marks each reference of a join's condition as the driving side's or the
// inner side's, after the join changed which side drives. Once the turn
// stands, a reference to the new driving side no longer stands for its base
// table's column as an inner source's scan reads it.
int mark_side(ParseNode *node, void *argument) {
    const auto *sides = static_cast<const Sides *>(argument);
    auto *c = node_as<ColumnName>(node);
    if (!c || !c->join_side || (c->query != sides->left && c->query != sides->right)) return 0;
    c->join_side_flag = c->query == sides->driving ? 1 : 0;
    if (c->join_side_flag && sides->settled) c->column_info = nullptr;
    return 0;
}

void turn(JoinState *js, bool settled) {
    if (!settled) js->side = js->side == JOIN_RIGHT ? JOIN_LEFT : JOIN_RIGHT;
    Sides sides{extract_select(js->left), extract_select(js->right), extract_select(driving_side(js)), settled};
    inorder_traverse_expression(js->condition, mark_side, &sides);
}

// `where` without its AND term `term` (the node itself), or as it is.
ParseNode *without_term(ParseNode *where, const ParseNode *term) {
    if (where == term) return nullptr;
    auto *e = node_as<Expression>(where);
    if (!e || e->kind != EXPR_AND) return where;
    ParseNode *left = without_term(e->left, term), *right = without_term(e->right, term);
    if (!left) return right;
    if (!right) return left;
    e->left = left;
    e->right = right;
    return where;
}

// Turns inner join `js`, which a driving value reaches through its right
// source, a base table, to drive from that source, when its own condition
// then restricts its left source, a join, by equality with the right
// source's values: the right source's rows are found by the driving value
// and the left source's through the condition, where before the left source
// was read whole for every driving row. The condition, copied into the
// right source's WHERE while that source was the inner one, leaves it and
// goes into the left source's tables.
bool drive_from_right(ValidateContext ctx, JoinState *js) {
    QueryInfo *right = extract_select(js->right);
    if (js->kind != JOIN_INNER || js->side != JOIN_LEFT || js->merged_count || !js->condition ||
        !is_base_query(right) || !right->prolog || !join_source(js->left))
        return false;
    turn(js, false);
    bool restricted = false;
    for (const Reach &r : reaches(ctx, js)) restricted = restricted || finds_by_value(r);
    if (!restricted) {
        turn(js, false);
        return false;
    }
    turn(js, true);
    right->prolog->where = without_term(right->prolog->where, js->condition);
    relist_or_operands(ctx, right);
    push_into_nested_join(ctx, js);
    return true;
}

// The FROM entry of q whose value a column reference of q's conditions
// reads: a base table's position, or that of the joined entry or derived
// table whose row it is a column of; -1 for a value known before q's tables
// are read (a driving value, an outer reference) or one not placed here.
int32_t entry_read(const QueryInfo *q, const ColumnName *c) {
    if (!c || c->outer_column || c->select_item || c->linked_expression) return -1;
    if (c->query) return entry_of_source(q, c->query, true);
    return c->table_index >= 0 && c->table_index < q->table_count ? c->table_index : -1;
}

// Whether q's entry t is the inner table of a LEFT JOIN read into its list:
// its scan is restricted by its ON alone, never by the WHERE.
bool outer_joined(const QueryInfo *q, int32_t t) {
    const TableReference *r = q->tables[t]->reference;
    return r && r->outer_on;
}

int note_entry_read(ParseNode *node, void *argument) {
    auto *read = static_cast<std::pair<const QueryInfo *, std::vector<int32_t>> *>(argument);
    const int32_t t = entry_read(read->first, node_as<ColumnName>(node));
    if (t >= 0) read->second.push_back(t);
    return 0;
}

// The entries of q an expression reads.
std::vector<int32_t> entries_read(const QueryInfo *q, ParseNode *node) {
    std::pair<const QueryInfo *, std::vector<int32_t>> read{q, {}};
    inorder_traverse_expression(node, note_entry_read, &read);
    return std::move(read.second);
}

// Whether, with the entries marked in `found` restricted by known values,
// q's nested loop finds each of its other entries by an equality of its
// WHERE, or of an outer-joined table's ON, between a plain column of that
// entry and values of entries found before it. Only a query whose entries
// the equalities link at all is judged: for one joining an entry by no
// equality (a cross product) running it once would hold every combination,
// so the answer is true.
bool finds_every_entry(const QueryInfo *q, std::vector<char> found) {
    if (std::find(found.begin(), found.end(), 1) == found.end()) return true;
    struct Equality {
        int32_t entry;              // the entry whose column one side is, or -1
        std::vector<int32_t> other; // the entries the other side reads
        std::vector<int32_t> both;  // the entries the whole equality reads
    };
    std::vector<Equality> equalities;
    // `finding`: the outer-joined table whose ON this is, found by it alone
    // (from the tables of its driving side), or -1 for the WHERE, which
    // finds any entry but such a table.
    auto gather = [&](ParseNode *condition, int32_t finding) {
        each_and_comparison(condition, [&](Expression *e) {
            if (e->op != OP_EQ) return;
            const std::vector<int32_t> both = entries_read(q, reinterpret_cast<ParseNode *>(e));
            for (auto [own, other] : {std::pair{e->left, e->right}, std::pair{e->right, e->left}}) {
                const auto *c = node_as<ColumnName>(own);
                int32_t t = c && c->column ? entry_read(q, c) : -1;
                if (t >= 0 && (finding >= 0 ? t != finding : outer_joined(q, t))) t = -1;
                equalities.push_back({t, entries_read(q, other), both});
            }
        });
    };
    gather(q->prolog->where, -1);
    for (int32_t t = 0; t < q->table_count; ++t)
        if (outer_joined(q, t)) gather(q->tables[t]->reference->outer_on, t);
    const auto marked_in = [](const std::vector<int32_t> &entries, const std::vector<char> &marked) {
        return std::all_of(entries.begin(), entries.end(), [&](int32_t t) { return marked[t] != 0; });
    };
    const auto all_marked = [](const std::vector<char> &marked) {
        return std::find(marked.begin(), marked.end(), 0) == marked.end();
    };
    // Linked: every entry joined to the first by some chain of equalities.
    std::vector<char> linked(found.size(), 0);
    linked[0] = 1;
    for (bool grew = true; grew;) {
        grew = false;
        for (const Equality &eq : equalities) {
            if (std::none_of(eq.both.begin(), eq.both.end(), [&](int32_t t) { return linked[t] != 0; })) continue;
            for (int32_t t : eq.both)
                if (!linked[t]) linked[t] = grew = true;
        }
    }
    if (!all_marked(linked)) return true;
    for (bool grew = true; grew;) {
        grew = false;
        for (const Equality &eq : equalities)
            if (eq.entry >= 0 && !found[eq.entry] && marked_in(eq.other, found)) found[eq.entry] = grew = true;
    }
    return all_marked(found);
}

} // namespace

void push_into_nested_join(ValidateContext ctx, JoinState *js) {
    // First the inner joins a driving value would find rows of by equality
    // through their other side, turned to drive from it where that serves.
    for (const Reach &r : reaches(ctx, js)) {
        if (!finds_by_value(r)) continue;
        for (const Passed &through : r.passed)
            if (!through.kept) drive_from_right(ctx, through.js);
    }
    const bool by_long = found_only_by_long(ctx, js);
    for (const Reach &r : reaches(ctx, js)) {
        if (by_long && reads_driving_row(r.value)) continue;
        // A driving value through the side of an inner join that does not
        // drive it (one not turned above) would only thin that side's rows
        // for each of the inner join's driving rows, which would all be read
        // again for every driving row here: it is not copied, and the inner
        // source, reading no driving value, runs once with its rows found by
        // the ON. A literal is copied: it holds for every driving row.
        bool undriven = false;
        for (const Passed &through : r.passed) undriven = undriven || !through.kept;
        if (undriven && reads_driving_row(r.value)) continue;
        QueryInfo *base = r.base;
        const int32_t item = r.item, op = r.op;
        ParseNode *value = r.value;
        const std::vector<Passed> &passed = r.passed;
        // The base table's column as its own query reads it, compared with
        // the driving value, ANDed into that query's WHERE.
        auto *column = validate_new<ColumnName>(&ctx);
        *column = *node_cast<ColumnName>(base->items[item]->sublist->expression);
        and_into_where(
            ctx, base,
            MakeExpr(EXPR_OPERATOR, op, reinterpret_cast<ParseNode *>(column), value, validate_memory(&ctx)));
        // Each join passed keeps that side's rows no longer: they are of the
        // driving row they were read for.
        if (reads_driving_row(value))
            for (const Passed &through : passed)
                if (through.kept) through.js->kept_reads_outside = 1;
    }
}

void push_into_table_filter(ValidateContext ctx, JoinState *js) {
    QueryInfo *inner = extract_select(inner_side(js)), *driving = extract_select(driving_side(js));
    if (js->side == JOIN_FULL || !is_filter_of_tables(inner)) return;
    // An operand of a comparison as the inner query reads it: its own
    // table's column for an inner reference, the node itself for a driving
    // value, a literal or arithmetic over them; null for anything else.
    auto as_inner = [&](ParseNode *operand) -> ParseNode * {
        if (driving_arithmetic(operand, driving)) return operand;
        const ColumnName *own = inner_reference(operand, inner);
        const ColumnName *column = own ? table_column_of_item(inner, own->column_index) : nullptr;
        if (!column) return nullptr;
        auto *copy = validate_new<ColumnName>(&ctx);
        *copy = *column;
        return reinterpret_cast<ParseNode *>(copy);
    };
    const auto driving_column = [&](ParseNode *n) { return reads_driving_row(n) && driving_arithmetic(n, driving); };
    const bool by_long = found_only_by_long(ctx, js);
    struct Copy {
        ParseNode *left, *right;
        int32_t op;
        bool reads_driving;
    };
    std::vector<Copy> copies;
    std::vector<char> restricted(static_cast<size_t>(inner->table_count), 0);
    bool restricts = false, driven = false;
    each_and_comparison(js->condition, [&](Expression *e) {
        if (!inner_reference(e->left, inner) && !inner_reference(e->right, inner)) return;
        if (long_comparison(ctx, e)) return;
        const bool reads_driving = driving_column(e->left) || driving_column(e->right);
        if (by_long && reads_driving) return;
        ParseNode *left = as_inner(e->left), *right = left ? as_inner(e->right) : nullptr;
        if (!left || !right) return;
        copies.push_back({left, right, e->op, reads_driving});
        for (ParseNode *own : {left, right}) {
            const int32_t t = driving_arithmetic(own, driving) ? -1 : entry_read(inner, node_as<ColumnName>(own));
            if (t < 0 || outer_joined(inner, t)) continue;
            if (reads_driving) restricts = true;
            if (e->op == OP_EQ) restricted[t] = 1;
        }
        driven = driven || reads_driving;
    });
    // A driving value makes the inner query run again for every driving row.
    // That serves only where it restricts one of its tables (the inner table
    // of a LEFT JOIN in its list takes its ON alone), and its other tables
    // are then found from the restricted ones: one found by nothing would be
    // read whole for every driving row, where the query run once, its rows
    // found by the ON, reads it once.
    const bool rerun_serves = !driven || (restricts && finds_every_entry(inner, std::move(restricted)));
    for (const Copy &c : copies) {
        if (c.reads_driving && !rerun_serves) continue;
        and_into_where(ctx, inner, MakeExpr(EXPR_OPERATOR, c.op, c.left, c.right, validate_memory(&ctx)));
    }
}
