// Inner joins read as comma joins. A FROM entry made of INNER JOINs with ON
// conditions over base tables and named derived tables gives the rows of its
// tables listed with commas under the ON conditions ANDed into the WHERE; in
// that form the optimiser orders and restricts its tables like any others,
// where a joined entry runs each source as a sub-statement. The rewrite is
// made only where every name resolves as it did in the joined form, which is
// validated first (a join of such joins by its tables alone, whose joins
// have no sources of their own, only their tables' descriptions). A LEFT
// JOIN whose inner side is one base table joins the list the same way, its
// ON kept on that table (TableReference::outer_on) for the nested loop to
// NULL-extend it; RIGHT and FULL joins, NATURAL and USING keep their own
// mechanism.
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "parser/expression_names.h"
#include "parser/expression_walker.h"
#include "parser/validate_internal.h"
#include "validate/types.h"
#include "qvsf/handles.h"
#include "support/conditions.h"

namespace {

constexpr int FLATTEN_DEPTH_LIMIT = 256;

// One table of a flattened entry and the query its join validated it as
// (whose items name its columns), or its description when the entry was
// read by its tables.
struct Leaf {
    TableReference *reference;
    QuerySpec *source;
    TableRefInfo *table;
};

// One join of the entry: its left leaves [first, middle), its right ones
// [middle, end); a LEFT JOIN's right side is its one table.
struct JoinSpan {
    QualifiedJoin *join;
    size_t first, middle, end;
    bool outer;
};

struct Flattened {
    TableReference *entry; // the FROM item
    std::vector<Leaf> leaves;
    std::vector<JoinSpan> joins; // inner joins before the joins holding them
};

bool same_name(const char *a, const char *b) { return a && b && column_strcmp(a, b, 0) == 0; }

// A name as names compare without regard to case: two names are the same
// name when their folded forms are equal.
std::string folded(const char *name) {
    std::string out;
    for (; *name; ++name) out += static_cast<char>(std::toupper(static_cast<unsigned char>(*name)));
    return out;
}

// How many tables of the FROM clause answer to each folded name.
using NameCounts = std::unordered_map<std::string, int>;

// The name a column reference may use for a source item: its alias, else
// its expression's column part.
const char *item_name(const SelectItemInfo *item) {
    const SelectSublist *s = item ? item->sublist : nullptr;
    if (!s) return nullptr;
    if (s->alias) return s->alias->text;
    return get_column_name_from_expr(s->expression);
}

bool leaf_has_column(const Leaf &leaf, const char *name) {
    if (const TableRefInfo *e = leaf.table) {
        for (int k = 0; k < e->table.column_count; ++k)
            if (same_name(e->columns[k].column, name)) return true;
        return false;
    }
    const QueryInfo *q = extract_select(leaf.source);
    for (int i = 0; q && i < q->select_count; ++i)
        if (same_name(item_name(q->items[i]), name)) return true;
    return false;
}

bool span_has_column(const std::vector<Leaf> &leaves, size_t first, size_t end, const char *name) {
    for (size_t i = first; i < end; ++i)
        if (leaf_has_column(leaves[i], name)) return true;
    return false;
}

// The name a qualifier designates a table by: its correlation name, else
// its table name; null for an unnamed derived table.
const char *designation(const TableReference *r) {
    if (r->correlation) return r->correlation->text;
    if (r->table && r->table->table) return r->table->table->text;
    return nullptr;
}

// Every name the tables of one FROM item answer to, nested joins included.
void designations(const TableReference *r, std::vector<const char *> &out, int depth) {
    if (!r || depth > FLATTEN_DEPTH_LIMIT) return;
    if (r->joined) {
        designations(r->joined->left, out, depth + 1);
        designations(r->joined->right, out, depth + 1);
        return;
    }
    if (const char *name = designation(r)) out.push_back(name);
}

// Whether a LEFT JOIN's right side may be NULL-extended in the comma list:
// one base table, none of whose columns is LONG (a NULL row has no key to
// read a LONG value again by).
bool nullable_leaf(const TableReference *r, const QuerySpec *source, const TableRefInfo *table) {
    if (!r || r->joined || r->query || !r->table) return false;
    const TableRefInfo *e = table;
    if (!e) {
        const QueryInfo *q = extract_select(const_cast<QuerySpec *>(source));
        if (!q || q->table_count != 1) return false;
        e = q->tables[0];
    }
    if (!e || !e->columns) return false;
    for (int k = 0; k < e->table.column_count; ++k)
        if (is_long_type(e->columns[k].type.concise_type)) return false;
    return true;
}

// Collects the leaves and joins of an entry made only of inner joins with ON
// over base tables and named derived tables, and (when `outer_allowed`)
// LEFT JOINs with ON whose right side is one base table; false for any
// other entry.
bool collect(QualifiedJoin *join, Flattened &flat, bool outer_allowed, int depth) {
    if (!join || depth > FLATTEN_DEPTH_LIMIT || join->natural || join->using_columns || !join->on || !join->state)
        return false;
    const bool outer = join->kind == JOIN_OUTER && join->side == JOIN_LEFT;
    if (join->kind != JOIN_INNER && !(outer && outer_allowed)) return false;
    if (outer && !nullable_leaf(join->right, join->state->right, join->state->table[1])) return false;
    bool refused = false;
    inorder_traverse_expression(join->on, refused_in_condition, &refused);
    if (refused) return false;
    JoinSpan span{join, flat.leaves.size(), 0, 0, outer};
    const struct {
        TableReference *written;
        QuerySpec *source;
        TableRefInfo *table;
    } sides[] = {{join->left, join->state->left, join->state->table[0]},
                 {join->right, join->state->right, join->state->table[1]}};
    for (const auto &side : sides) {
        TableReference *r = side.written;
        if (!r) return false;
        // A join read by its tables has no sources: a nested join none at
        // all, a base table its description.
        if (r->joined) {
            if (!collect(r->joined, flat, outer_allowed, depth + 1)) return false;
        } else if (!side.source && !side.table) {
            return false;
        } else if (r->table || (r->query && r->correlation)) {
            flat.leaves.push_back({r, side.source, side.table});
        } else {
            return false;
        }
        if (&side == &sides[0]) span.middle = flat.leaves.size();
    }
    span.end = flat.leaves.size();
    flat.joins.push_back(span);
    return true;
}

// The unqualified column names a query spec reads, its sub-queries'
// included (they may read the outer query's columns).
struct NameWalk {
    std::vector<const char *> *names;
    int depth;
};
void collect_spec_names(const QuerySpec *spec, std::vector<const char *> &names, int depth);

int unqualified_name(ParseNode *node, void *argument) {
    auto *walk = static_cast<NameWalk *>(argument);
    const QuerySpec *sub = nullptr;
    if (auto *c = node_as<ColumnName>(node)) {
        if (c->column && !c->table) walk->names->push_back(c->column->text);
    } else if (auto *e = node_as<ExistsPredicate>(node)) {
        sub = e->query;
    } else if (auto *in = node_as<InPredicate>(node)) {
        sub = in->query;
    } else if (auto *qp = node_as<QuantifiedPredicate>(node)) {
        sub = qp->query;
    } else if (auto *x = node_as<Expression>(node); x && x->right && node_is<QuerySpec>(x->right)) {
        sub = node_cast<QuerySpec>(x->right);
    }
    if (sub) collect_spec_names(sub, *walk->names, walk->depth + 1);
    return 0;
}

void collect_expression_names(ParseNode *node, std::vector<const char *> &names, int depth) {
    NameWalk walk{&names, depth};
    if (node) inorder_traverse_expression(node, unqualified_name, &walk);
}

void collect_reference_names(const TableReference *r, std::vector<const char *> &names, int depth) {
    if (!r || depth > FLATTEN_DEPTH_LIMIT) return;
    if (r->query) collect_spec_names(r->query, names, depth + 1);
    if (!r->joined) return;
    collect_expression_names(r->joined->on, names, depth);
    collect_reference_names(r->joined->left, names, depth + 1);
    collect_reference_names(r->joined->right, names, depth + 1);
}

void collect_spec_names(const QuerySpec *spec, std::vector<const char *> &names, int depth) {
    if (!spec || depth > FLATTEN_DEPTH_LIMIT) return;
    if (const SelectProlog *p = spec->prolog) {
        for (ListNode *c = p->select_list ? ListFirst(p->select_list->items) : nullptr; c; c = ListNext(c))
            collect_expression_names(node_cast<SelectSublist>(ListData(c))->expression, names, depth);
        collect_expression_names(p->where, names, depth);
        for (ListNode *c = p->from ? ListFirst(p->from->items) : nullptr; c; c = ListNext(c))
            collect_reference_names(node_cast<TableReference>(ListData(c)), names, depth);
    }
    for (ListNode *c = spec->group_by ? ListFirst(spec->group_by->items) : nullptr; c; c = ListNext(c))
        collect_expression_names(static_cast<ParseNode *>(ListData(c)), names, depth);
    collect_expression_names(spec->having, names, depth);
}

// The names the query in hand reads outside its join conditions: its own
// clauses (not the FROM's ON conditions, checked on their own), its
// sub-queries and the statement's ORDER BY.
std::vector<const char *> query_names(const QueryInfo *q, const SelectProlog *prolog) {
    std::vector<const char *> names;
    for (ListNode *c = prolog->select_list ? ListFirst(prolog->select_list->items) : nullptr; c; c = ListNext(c))
        collect_expression_names(node_cast<SelectSublist>(ListData(c))->expression, names, 0);
    collect_expression_names(prolog->where, names, 0);
    for (ListNode *c = prolog->from ? ListFirst(prolog->from->items) : nullptr; c; c = ListNext(c)) {
        const auto *r = node_cast<TableReference>(ListData(c));
        if (r->query) collect_spec_names(r->query, names, 1);
    }
    if (const QuerySpec *spec = q->spec) {
        for (ListNode *c = spec->group_by ? ListFirst(spec->group_by->items) : nullptr; c; c = ListNext(c))
            collect_expression_names(static_cast<ParseNode *>(ListData(c)), names, 0);
        collect_expression_names(spec->having, names, 0);
    }
    // The statement's ORDER BY belongs to the member whose statement it is.
    const QueryInfo *member = q;
    for (int steps = 0; member && !member->statement && steps < 100000; ++steps) member = member->next_member;
    if (member && member->statement && member->statement->order_by)
        for (ListNode *c = ListFirst(member->statement->order_by->items); c; c = ListNext(c))
            collect_expression_names(node_cast<SortSpec>(ListData(c))->expression, names, 0);
    return names;
}

bool is_select_alias(const SelectProlog *prolog, const char *name) {
    for (ListNode *c = prolog->select_list ? ListFirst(prolog->select_list->items) : nullptr; c; c = ListNext(c)) {
        const auto *s = node_cast<SelectSublist>(ListData(c));
        if (s->alias && same_name(s->alias->text, name)) return true;
    }
    return false;
}

struct ConditionCheck {
    const Flattened *flat;
    const JoinSpan *span;
    const NameCounts *from_names; // the table names of the FROM clause
    const SelectProlog *prolog;
    bool only_entry; // the flattened entry is the FROM clause's only item
    bool ok = true;
};

// A reference of a join condition resolves alike in the WHERE: a qualifier
// names one table of the whole FROM clause; an unqualified name is no
// column of a table outside the join's two sides, nor a select-list alias.
int condition_reference(ParseNode *node, void *argument) {
    auto *check = static_cast<ConditionCheck *>(argument);
    auto *c = node_as<ColumnName>(node);
    if (!c || !check->ok) return 0;
    if (!c->column || c->link || c->catalog || c->schema) {
        check->ok = false;
        return 0;
    }
    if (c->table) {
        auto named = check->from_names->find(folded(c->table->text));
        if (named == check->from_names->end() || named->second != 1) check->ok = false;
        // A LEFT JOIN's ON reads only the tables of its two sides: the
        // nested loop has no others' rows in place where it is checked.
        if (check->span->outer) {
            bool inside = false;
            for (size_t i = check->span->first; i < check->span->end && !inside; ++i)
                inside = same_name(designation(check->flat->leaves[i].reference), c->table->text);
            if (!inside) check->ok = false;
        }
        return 0;
    }
    const std::vector<Leaf> &leaves = check->flat->leaves;
    if (!check->only_entry || is_select_alias(check->prolog, c->column->text) ||
        span_has_column(leaves, 0, check->span->first, c->column->text) ||
        span_has_column(leaves, check->span->end, leaves.size(), c->column->text))
        check->ok = false;
    return 0;
}

// Whether the comma form reads every name as the joined form did. The joined
// form looks for an unqualified name in a join's left side first and in its
// right side only when the left has none; the comma form refuses a name two
// tables have, so no name the query reads may be a column of both sides.
bool resolves_alike(const Flattened &flat, const SelectProlog *prolog, const std::vector<const char *> &names,
                    const NameCounts &from_names, bool only_entry) {
    for (const JoinSpan &span : flat.joins) {
        for (const char *name : names)
            if (span_has_column(flat.leaves, span.first, span.middle, name) &&
                span_has_column(flat.leaves, span.middle, span.end, name))
                return false;
        ConditionCheck check{&flat, &span, &from_names, prolog, only_entry};
        inorder_traverse_expression(span.join->on, condition_reference, &check);
        if (!check.ok) return false;
    }
    return true;
}

ParseNode *make_and(ParseNode *left, ParseNode *right, MemHandle *memory, ValidateContext *ctx) {
    if (!left) return right;
    if (!right) return left;
    ParseNode *e = MakeExpr(EXPR_AND, 0, left, right, memory);
    if (!e) validate_error(ctx, Condition::memory);
    return e;
}

bool is_source_of(const QuerySpec *spec, const std::vector<Flattened> &flats) {
    for (const Flattened &f : flats)
        for (const JoinSpan &span : f.joins)
            if (span.join->state->left == spec || span.join->state->right == spec) return true;
    return false;
}

bool is_derived_leaf(const QuerySpec *spec, const std::vector<Flattened> &flats) {
    for (const Flattened &f : flats)
        for (const Leaf &leaf : f.leaves)
            if (leaf.reference->query == spec) return true;
    return false;
}

// The joined entries of q's FROM that flatten into the comma form and read
// every name as the joined form did.
std::vector<Flattened> flattenable_entries(const SelectProlog *prolog, const QueryInfo *q) {
    std::vector<Flattened> flats;
    std::vector<const char *> designated;
    for (int i = 0; i < q->table_count; ++i) {
        TableReference *r = q->tables[i]->reference;
        designations(r, designated, 0);
        Flattened flat{r, {}, {}};
        // A side of a joined entry reads its LEFT JOINs into the list too:
        // the entry's ON then restricts the side's other tables through its
        // WHERE, and never the NULL-extended ones, which take their ON alone.
        if (r->joined && collect(r->joined, flat, !q->for_update, 0)) flats.push_back(std::move(flat));
    }
    std::vector<Flattened> kept;
    if (flats.empty()) return kept;
    NameCounts from_names;
    for (const char *name : designated) ++from_names[folded(name)];
    const std::vector<const char *> names = query_names(q, prolog);
    for (Flattened &flat : flats)
        if (resolves_alike(flat, prolog, names, from_names, q->table_count == 1)) kept.push_back(std::move(flat));
    return kept;
}

// The FROM list and the entries being written in the comma form, and the
// join conditions that move to the WHERE. The rewrite stands in the parse
// tree, which outlives this validation's records (a query validated again
// reads the comma form).
struct CommaForm {
    CommaForm(MemHandle *tree_memory, ValidateContext *context) : memory(tree_memory), ctx(context) {}
    MemHandle *memory;
    ValidateContext *ctx;
    List *items = nullptr;
    ParseNode *conditions = nullptr;
    std::vector<TableRefInfo *> entries;

    void append(TableReference *r, TableRefInfo *e) {
        List *grown = ListAppend(r, items, memory);
        if (!grown) validate_error(ctx, Condition::memory);
        items = grown;
        entries.push_back(e);
    }
};

// A leaf's own entry, described as its join described it.
TableRefInfo *leaf_entry(const Leaf &leaf, ValidateContext *ctx) {
    auto *e = validate_new<TableRefInfo>(ctx);
    e->reference = leaf.reference;
    if (leaf.reference->query) {
        e->node = reinterpret_cast<ParseNode *>(leaf.reference->query);
        e->table.pass_through = 1;
        return e;
    }
    const QueryInfo *source = extract_select(leaf.source);
    if (!source || source->table_count != 1) validate_error(ctx, Condition::internal_validation);
    e->table = source->tables[0]->table;
    return e;
}

// A flattened entry written as its tables, each an entry of its own (a table
// read alone is that entry already, columns and all); its inner joins' ONs
// go to the WHERE, its LEFT JOINs' stay on their inner tables.
void append_flattened(CommaForm &form, const Flattened &flat) {
    for (const Leaf &leaf : flat.leaves)
        form.append(leaf.reference, leaf.table ? leaf.table : leaf_entry(leaf, form.ctx));
    for (const JoinSpan &span : flat.joins) {
        inorder_traverse_expression(span.join->on, clear_condition_reference, nullptr);
        if (span.outer) {
            TableReference *inner = flat.leaves[span.middle].reference;
            inner->outer_on = span.join->on;
            inner->outer_driving = static_cast<int32_t>(span.middle - span.first);
            continue;
        }
        form.conditions = make_and(form.conditions, span.join->on, form.memory, form.ctx);
    }
}

const Flattened *flattened_of(const TableReference *r, const std::vector<Flattened> &kept) {
    const Flattened *flat = nullptr;
    for (const Flattened &f : kept)
        if (f.entry == r) flat = &f;
    return flat;
}

// q's FROM list, WHERE and entries made the comma form's.
void install_comma_form(SelectProlog *prolog, QueryInfo *q, CommaForm &form) {
    prolog->from->items = form.items;
    prolog->where = make_and(form.conditions, prolog->where, form.memory, form.ctx);
    q->table_count = static_cast<int32_t>(form.entries.size());
    q->tables = validate_array<TableRefInfo *>(form.ctx, form.entries.size());
    q->has_join = 0;
    for (size_t i = 0; i < form.entries.size(); ++i) {
        q->tables[i] = form.entries[i];
        if (form.entries[i]->reference->joined) q->has_join = 1;
    }
}

// The derived tables among the leaves keep the validation they had as
// sources; the base tables' sources go.
void keep_derived_sources(QueryInfo *q, const std::vector<Flattened> &kept, ValidateContext *ctx) {
    List *subqueries = nullptr;
    for (ListNode *c = ListFirst(q->from_subqueries); c; c = ListNext(c)) {
        auto *sub = static_cast<QueryInfo *>(ListData(c));
        if (!is_source_of(sub->spec, kept) || is_derived_leaf(sub->spec, kept)) validate_append(ctx, subqueries, sub);
    }
    for (const Flattened &f : kept)
        for (const Leaf &leaf : f.leaves) {
            QueryInfo *derived = leaf.reference->query ? extract_select(leaf.reference->query) : nullptr;
            if (!derived || derived->outer_query == q) continue;
            derived->outer_query = q;
            validate_append(ctx, subqueries, derived);
        }
    q->from_subqueries = subqueries;
}

} // namespace

bool flatten_inner_joins(SelectProlog *prolog, QueryInfo *q, ValidateContext *ctx) {
    if (!prolog->from || q->table_count == 0) return false;
    const std::vector<Flattened> kept = flattenable_entries(prolog, q);
    if (kept.empty()) return false;
    StmtHandle *stmt = ctx->stmt;
    CommaForm form(stmt->tree_memory ? stmt->tree_memory : stmt->exec_memory, ctx);
    for (int i = 0; i < q->table_count; ++i) {
        TableReference *r = q->tables[i]->reference;
        if (const Flattened *flat = flattened_of(r, kept))
            append_flattened(form, *flat);
        else
            form.append(r, q->tables[i]);
    }
    install_comma_form(prolog, q, form);
    keep_derived_sources(q, kept, ctx);
    return true;
}
