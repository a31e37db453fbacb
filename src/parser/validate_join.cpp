// Joined FROM entries: each source becomes a query of its own (a derived
// table stays itself; a base table or nested join becomes SELECT * FROM
// it), USING and NATURAL become equalities joined into the ON condition,
// the condition's references resolve against the two sources only and the
// predicates a join condition may not hold are refused. The comparisons
// with literals, IN lists of literals, LIKEs of a literal pattern and IS
// [NOT] NULLs of an outer query's WHERE on the preserved side's base table
// are copied into that table's own query, where they can reach the driver.
#include <string>
#include <vector>

#include "parser/expression_names.h"
#include "parser/expression_walker.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "validate/types.h"
#include "support/conditions.h"

ParseNode *MakeExpr(int32_t kind, int32_t op, ParseNode *left, ParseNode *right, MemHandle *memory) {
    auto *e = static_cast<Expression *>(newNode(sizeof(Expression), NODE_EXPRESSION, memory));
    if (!e) return nullptr;
    e->kind = kind;
    e->op = op;
    e->left = left;
    e->right = right;
    return reinterpret_cast<ParseNode *>(e);
}

namespace {

constexpr int JOIN_NESTING_LIMIT = 256;
thread_local int join_depth = 0;

struct JoinDepth {
    JoinDepth(ValidateContext *ctx) {
        if (++join_depth > JOIN_NESTING_LIMIT) {
            --join_depth;
            validate_error(ctx, Condition::join_nesting);
        }
    }
    ~JoinDepth() { --join_depth; }
};

ParseNode *make_expr(ValidateContext *ctx, int32_t kind, int32_t op, ParseNode *left, ParseNode *right) {
    ParseNode *e = MakeExpr(kind, op, left, right, validate_memory(ctx));
    if (!e) validate_error(ctx, Condition::memory);
    return e;
}

ParseNode *and_into(ValidateContext *ctx, ParseNode *condition, ParseNode *term) {
    return condition ? make_expr(ctx, EXPR_AND, 0, condition, term) : term;
}

Name *copy_name(ValidateContext *ctx, const Name *name) {
    if (!name) return nullptr;
    Name *n = validate_new<Name>(ctx);
    n->text = qv_mem_strdup(validate_memory(ctx), name->text ? name->text : "");
    if (!n->text) validate_error(ctx, Condition::memory);
    n->quoted = name->quoted;
    return n;
}

// A source as a query: a derived table is its own query; anything else is
// read as SELECT * FROM source, validated without the select-list check.
QuerySpec *validate_join_source(TableReference *source, ValidateContext ctx) {
    if (source->query) {
        validate_sub_query(&ctx, source->query, 0);
        return source->query;
    }
    auto *prolog = validate_new<SelectProlog>(&ctx);
    prolog->quantifier = QUANTIFIER_ALL;
    prolog->join_source = 1;
    prolog->from = validate_new<ParseList>(&ctx);
    validate_append(&ctx, prolog->from->items, source);
    auto *spec = validate_new<QuerySpec>(&ctx);
    spec->prolog = prolog;
    validate_sub_query_optional_check(&ctx, spec, 0, 0);
    return spec;
}

// A USING column qualified with its source's name.
void extract_table_name(const TableReference *source, ColumnName *ref, ValidateContext *ctx) {
    if (source->correlation) {
        ref->table = copy_name(ctx, source->correlation);
    } else if (source->joined) {
        validate_error(ctx, Condition::using_sub_join);
    } else if (source->query) {
        validate_error(ctx, Condition::using_sub_query);
    } else {
        ref->catalog = copy_name(ctx, source->table->catalog);
        ref->schema = copy_name(ctx, source->table->schema);
        ref->table = copy_name(ctx, source->table->table);
    }
}

} // namespace

const char *natural_name(const SelectItemInfo *item, int *quoted) {
    *quoted = 0;
    const SelectSublist *s = item->sublist;
    if (!s) return nullptr;
    if (s->alias) {
        *quoted = s->alias->quoted;
        return s->alias->text;
    }
    if (s->expression && node_is<ColumnName>(s->expression)) {
        const ColumnName *c = node_cast<ColumnName>(s->expression);
        if (!c->column) return nullptr;
        *quoted = c->column->quoted;
        return c->column->text;
    }
    return nullptr;
}

namespace {

// A reference to item `index` of one source, resolved as the join
// condition's references are: it reads that source's current row. The
// driving source's references carry the flag (the left source, or the
// right one of a right join).
ParseNode *source_reference(ValidateContext *ctx, const JoinState *js, QueryInfo *source, int index) {
    auto *ref = validate_new<ColumnName>(ctx);
    const ParseNode *item = source->items[index]->sublist->expression;
    if (node_is<ColumnName>(item)) *ref = *node_cast<ColumnName>(item);
    ref->node_type = NODE_COLUMN_NAME;
    QueryInfo *left = extract_select(js->left), *right = extract_select(js->right);
    QueryInfo *driving = driving_query(js);
    ref->query = source;
    ref->join_side = source == left ? right : left;
    ref->join_side_flag = source == driving ? 1 : 0;
    ref->column_index = index;
    ref->table_index = -6;
    ref->column_info = nullptr;
    ref->select_item = nullptr;
    ref->outer_column = 0;
    if (!ref->column) ref->column = copy_name(ctx, source->items[index]->sublist->alias);
    return reinterpret_cast<ParseNode *>(ref);
}

bool joinable(const SelectItemInfo *l, const SelectItemInfo *r, ValidateContext *ctx) {
    ParseNode *le = l->sublist->expression, *re = r->sublist->expression;
    int lt = extract_type_from_node(le, ctx), rt = extract_type_from_node(re, ctx);
    if (promote_operation_type(rt, lt, OP_EQ) == PROMOTE_INCOMPATIBLE || lt != rt) return false;
    if (type_base(lt) == TYPE_CLASS_CHARACTER && node_is<ColumnName>(le) && node_is<ColumnName>(re)) {
        const ColumnInfo *lc = node_cast<ColumnName>(le)->column_info, *rc = node_cast<ColumnName>(re)->column_info;
        if (lc && rc && lc->type.octet_length != rc->type.octet_length) return false;
    }
    return true;
}

// NATURAL: every pair of equally named, equally typed items is joined; each
// right item so paired is merged into its left partner.
ParseNode *natural_condition(JoinState *js, ParseNode *condition, ValidateContext *ctx) {
    QueryInfo *left = extract_select(js->left), *right = extract_select(js->right);
    int lcount = left->select_count, rcount = right->select_count;
    js->merged = validate_array<int32_t>(ctx, static_cast<size_t>(lcount + rcount));
    bool any = false;
    for (int i = 0; i < lcount; ++i) {
        int lq = 0;
        const char *ln = natural_name(left->items[i], &lq);
        if (!ln) continue;
        for (int j = 0; j < rcount; ++j) {
            int rq = 0;
            const char *rn = natural_name(right->items[j], &rq);
            if (!rn || column_strcmp(ln, rn, lq && rq) != 0) continue;
            if (!joinable(left->items[i], right->items[j], ctx)) continue;
            ParseNode *eq = make_expr(ctx, EXPR_OPERATOR, OP_EQ, source_reference(ctx, js, left, i),
                                      source_reference(ctx, js, right, j));
            condition = and_into(ctx, condition, eq);
            any = true;
            if (!js->merged[lcount + j]) {
                js->merged[lcount + j] = 1;
                ++js->merged_count;
            }
        }
    }
    if (!any) validate_error(ctx, Condition::no_joinable_columns);
    return condition;
}

// The match rule of join conditions over one source's items: the column
// part first, then each qualifier the reference writes against the part of
// the item's expression that has one.
bool join_item_matches(const SelectItemInfo *item, const ColumnName *ref) {
    const SelectSublist *s = item->sublist;
    if (!s || !ref->column) return false;
    int exact = ref->column->quoted;
    if (s->alias) return column_strcmp(s->alias->text, ref->column->text, exact) == 0;
    const ParseNode *e = s->expression;
    const char *column = get_column_name_from_expr(e);
    if (!column || column_strcmp(column, ref->column->text, exact) != 0) return false;
    const struct {
        const char *(*part)(const ParseNode *);
        const Name *qualifier;
    } parts[] = {
        {get_catalog_from_expr, ref->catalog}, {get_schema_from_expr, ref->schema}, {get_table_from_expr, ref->table}};
    for (const auto &p : parts) {
        if (!p.qualifier) continue;
        const char *candidate = p.part(e);
        if (has_text(candidate) && column_strcmp(candidate, p.qualifier->text, p.qualifier->quoted) != 0) return false;
    }
    return true;
}

// A derived table's items carry the names written inside it; from outside
// it is known by its correlation name alone.
bool derived_name_matches(const TableReference *source, const ColumnName *ref) {
    if (!source || !source->query || !source->correlation || !ref->table) return true;
    return !ref->schema && !ref->catalog &&
           column_strcmp(source->correlation->text, ref->table->text, ref->table->quoted) == 0;
}

int count_matches(QueryInfo *source, const TableReference *written, const ColumnName *ref, int *index) {
    int n = 0;
    if (!derived_name_matches(written, ref)) return 0;
    ColumnName unqualified = *ref;
    if (written && written->query && written->correlation) unqualified.table = nullptr;
    for (int k = 0; k < source->select_count; ++k)
        if (join_item_matches(source->items[k], &unqualified)) {
            ++n;
            *index = k;
        }
    return n;
}

// One source a join condition's references may name: a source query, or a
// base table read alone (whose items would be its columns, as SELECT * of
// it lists them), and the table reference it was written as.
struct JoinSource {
    QueryInfo *query;
    const TableReference *written;
    const TableRefInfo *table = nullptr;
};

// The sources of one side of a join: its one source, or the tables of a
// nested inner join read one by one (whose items, in order, are that join's).
struct JoinSide {
    const JoinSource *sources;
    size_t count;
};

struct JoinWalk {
    ValidateContext *ctx;
    QueryInfo *enclosing;
    JoinSide first, second; // the driving side first
};

// Whether a reference's qualifier admits a name part of an item: no
// qualifier, a part without text, or the same name.
bool part_admits(const Name *qualifier, const char *part) {
    return !qualifier || !has_text(part) || column_strcmp(part, qualifier->text, qualifier->quoted) == 0;
}

// join_item_matches over the items SELECT * of a base table lists: each
// column, named by the table's correlation name, else by the table, schema
// and catalog its description gives.
int count_table_matches(const TableRefInfo *e, const ColumnName *ref, int *index) {
    if (!ref->column) return 0;
    const Name *correlation = e->reference->correlation;
    int n = 0;
    for (int k = 0; k < e->table.column_count; ++k) {
        const ColumnInfo &c = e->columns[k];
        if (column_strcmp(c.column, ref->column->text, ref->column->quoted) != 0) continue;
        if (!part_admits(ref->catalog, c.catalog) || !part_admits(ref->schema, c.schema) ||
            !part_admits(ref->table, correlation ? correlation->text : c.table))
            continue;
        ++n;
        *index = k;
    }
    return n;
}

// The matches of a reference among one side's items: how many, and the
// source and item of the last one.
struct SideMatch {
    int count = 0;
    const JoinSource *owner = nullptr;
    int index = 0;
};

SideMatch match_side(const JoinSide &side, const ColumnName *ref) {
    SideMatch m;
    for (size_t s = 0; s < side.count; ++s) {
        const JoinSource &source = side.sources[s];
        int index = 0;
        int n = source.table ? count_table_matches(source.table, ref, &index)
                             : count_matches(source.query, source.written, ref, &index);
        if (!n) continue;
        m.count += n;
        m.owner = &source;
        m.index = index;
    }
    return m;
}

std::string ref_text(const ColumnName *ref) {
    return ref->table ? std::string(ref->table->text) + "." + ref->column->text : std::string(ref->column->text);
}

void resolve_join_column(ColumnName *ref, JoinWalk *w) {
    if (!ref->column) validate_error(w->ctx, Condition::wildcard_not_allowed);
    if (ref->column_info || ref->query || ref->rewrite_mark) return;
    const SideMatch a = match_side(w->first, ref), b = match_side(w->second, ref);
    if (a.count == 0 && b.count == 0) validate_error(w->ctx, Condition::column_not_in_join, ref_text(ref).c_str());
    if (a.count > 1 || b.count > 1 || a.count == b.count)
        validate_error(w->ctx, Condition::column_not_unique_in_join, ref_text(ref).c_str());
    const SideMatch &owner = a.count ? a : b;
    ref->join_side_flag = a.count ? 1 : 0;
    ref->column_index = owner.index;
    ref->table_index = -6;
    ref->select_item = nullptr;
    // A base table read alone has no query: the reference reads (and is
    // typed by) its column until the entry becomes its tables.
    const TableRefInfo *table = owner.owner->table;
    ref->join_side = table ? nullptr : (a.count ? w->second : w->first).sources[0].query;
    ref->query = owner.owner->query;
    ref->column_info = table ? &table->columns[owner.index] : nullptr;
}

int validate_join_func(ParseNode *node, void *argument) {
    auto *w = static_cast<JoinWalk *>(argument);
    ValidateContext *ctx = w->ctx;
    switch (node->node_type) {
    case NODE_COLUMN_NAME: resolve_join_column(node_cast<ColumnName>(node), w); break;
    case NODE_PARAMETER:
        // Markers of a join condition belong to the enclosing query.
        if (w->enclosing) {
            for (ListNode *c = ListFirst(w->enclosing->parameters); c; c = ListNext(c))
                if (ListData(c) == node) return 0;
            validate_append(ctx, w->enclosing->parameters, node);
        }
        break;
    case NODE_SET_FUNCTION: validate_error(ctx, Condition::join_set_predicate);
    case NODE_EXISTS_PREDICATE: validate_error(ctx, Condition::join_exists_predicate);
    case NODE_IN_PREDICATE: validate_error(ctx, Condition::join_in_predicate);
    case NODE_QUANTIFIED_PREDICATE: validate_error(ctx, Condition::join_quantified_predicate);
    case NODE_EXPRESSION: {
        ParseNode *right = node_cast<Expression>(node)->right;
        if (right && node_is<QuerySpec>(right)) validate_error(ctx, Condition::join_sub_query);
        break;
    }
    default: break;
    }
    return 0;
}

bool is_base_source(const QuerySpec *spec) {
    const QueryInfo *q = extract_select(spec);
    return q && q->table_count == 1 && q->tables[0]->reference && !q->tables[0]->reference->joined &&
           !q->tables[0]->reference->query && spec->prolog->from;
}

int extract_or_func(ParseNode *node, void *argument) {
    auto *ctx = static_cast<ValidateContext *>(argument);
    if (!node_is<Expression>(node)) return 0;
    const auto *e = node_cast<Expression>(node);
    if (e->kind != EXPR_OR) return 0;
    QueryInfo *head = validate_head(ctx);
    for (ParseNode *operand : {e->left, e->right}) {
        bool is_or = operand && node_is<Expression>(operand) && node_cast<Expression>(operand)->kind == EXPR_OR;
        if (operand && !is_or) validate_append(ctx, head->or_operands, operand);
    }
    return 0;
}

struct InnerColumns {
    QueryInfo *source;
    bool mark;             // false: only find out whether every reference maps
    bool unmapped = false; // a reference to an item that is no plain column
};

// The plain column of the source's one table that a condition reference to
// the source's item stands for, or null. A derived table's item may be an
// aliased column, or an expression, which has none.
ColumnName *inner_column(QueryInfo *source, const ColumnName *ref) {
    const SelectSublist *item = source->items[ref->column_index]->sublist;
    auto *column = item ? node_as<ColumnName>(item->expression) : nullptr;
    return column && column->column_info && column->table_index == 0 && !column->query ? column : nullptr;
}

int mark_inner_column(ParseNode *node, void *argument) {
    auto *own = static_cast<InnerColumns *>(argument);
    QueryInfo *source = own->source;
    auto *ref = node_as<ColumnName>(node);
    if (!ref || ref->query != source || ref->join_side_flag || !ref->join_side || ref->column_index < 0 ||
        ref->column_index >= source->select_count)
        return 0;
    ColumnName *column = inner_column(source, ref);
    if (!column)
        own->unmapped = true;
    else if (own->mark)
        ref->column_info = column->column_info;
    return 0;
}

// Whether the condition can join the inner source's WHERE: a derived
// table's rows are those of its own query, so only a plain filter over its
// table (no TOP, DISTINCT, grouping or set functions) whose items the
// condition reads are plain columns of that table takes it; anything else
// keeps the condition at the join alone.
bool condition_fits_inner(ParseNode *condition, QuerySpec *inner) {
    QueryInfo *q = extract_select(inner);
    if (q->top || inner->prolog->top || q->distinct || q->group_count || q->having ||
        (q->select_aggregates && ListFirst(q->select_aggregates)))
        return false;
    InnerColumns probe{q, false};
    inorder_traverse_expression(condition, mark_inner_column, &probe);
    return !probe.unmapped;
}

// Resolves a join condition's references against the join's two sides and
// types it, with the enclosing query as head: its LIKEs compile and its
// markers link there.
void check_join_condition(ValidateContext ctx, QueryInfo *enclosing, JoinState *js, JoinSide left, JoinSide right) {
    ctx.head = nullptr;
    ctx.join = js;
    if (!js->condition) return;
    if (js->side == JOIN_RIGHT) std::swap(left, right);
    JoinWalk walk{&ctx, enclosing, left, right};
    inorder_traverse_expression(js->condition, validate_join_func, &walk);
    ValidateContext typing = ctx;
    typing.head = enclosing;
    extract_type_from_node(js->condition, &typing);
}

void validate_joining_columns(ValidateContext ctx, QualifiedJoin *join, JoinState *js) {
    QueryInfo *enclosing = validate_head(&ctx);
    ParseNode *condition = join->on;
    if (join->using_columns) {
        for (ListNode *c = ListFirst(join->using_columns->items); c; c = ListNext(c)) {
            const Name *column = node_cast<Name>(ListData(c));
            auto *first = validate_new<ColumnName>(&ctx);
            auto *second = validate_new<ColumnName>(&ctx);
            first->column = copy_name(&ctx, column);
            second->column = copy_name(&ctx, column);
            extract_table_name(join->left, first, &ctx);
            extract_table_name(join->right, second, &ctx);
            condition = and_into(&ctx, condition,
                                 make_expr(&ctx, EXPR_OPERATOR, OP_EQ, reinterpret_cast<ParseNode *>(first),
                                           reinterpret_cast<ParseNode *>(second)));
        }
    }
    js->merged_count = 0;
    if (join->natural) {
        ValidateContext natural = ctx;
        natural.head = nullptr;
        natural.join = js;
        condition = natural_condition(js, condition, &natural);
    }
    js->condition = condition;
    const JoinSource sources[] = {{extract_select(js->left), join->left}, {extract_select(js->right), join->right}};
    check_join_condition(ctx, enclosing, js, {&sources[0], 1}, {&sources[1], 1});
}

// The top-level AND conjuncts of a condition, left to right.
std::vector<ParseNode *> conjuncts(ParseNode *where) {
    std::vector<ParseNode *> out, pending{where};
    while (!pending.empty()) {
        ParseNode *n = pending.back();
        pending.pop_back();
        if (!n) continue;
        if (node_is<Expression>(n) && node_cast<Expression>(n)->kind == EXPR_AND) {
            pending.push_back(node_cast<Expression>(n)->right);
            pending.push_back(node_cast<Expression>(n)->left);
        } else {
            out.push_back(n);
        }
    }
    return out;
}

} // namespace

void validate_joined_table(ValidateContext ctx, QualifiedJoin *join) {
    JoinDepth depth(&ctx);
    auto *js = validate_new<JoinState>(&ctx);
    js->kind = join->kind;
    js->side = join->kind == JOIN_INNER && join->side == JOIN_FULL ? JOIN_LEFT : join->side;
    js->left = validate_join_source(join->left, ctx);
    js->right = validate_join_source(join->right, ctx);
    validate_joining_columns(ctx, join, js);
    join->state = js;
}

int clear_condition_reference(ParseNode *node, void *) {
    if (auto *c = node_as<ColumnName>(node)) {
        c->column_info = nullptr;
        c->select_item = nullptr;
        c->query = nullptr;
        c->outer_column = 0;
        c->column_index = 0;
        c->table_index = 0;
        c->join_side = nullptr;
        c->join_side_flag = 0;
        c->null_extended = 0;
    }
    return 0;
}

int refused_in_condition(ParseNode *node, void *argument) {
    bool *refused = static_cast<bool *>(argument);
    switch (node->node_type) {
    case NODE_SET_FUNCTION:
    case NODE_EXISTS_PREDICATE:
    case NODE_IN_PREDICATE:
    case NODE_QUANTIFIED_PREDICATE: *refused = true; break;
    case NODE_EXPRESSION: {
        ParseNode *right = node_cast<Expression>(node)->right;
        if (right && node_is<QuerySpec>(right)) *refused = true;
        break;
    }
    default: break;
    }
    return 0;
}

namespace {

// Whether every node of a condition may stand in a join condition and no
// reference in it was resolved before.
int plain_condition_node(ParseNode *node, void *argument) {
    bool *plain = static_cast<bool *>(argument);
    if (node->node_type != NODE_COLUMN_NAME) {
        bool refused = false;
        refused_in_condition(node, &refused);
        if (refused) *plain = false;
        return 0;
    }
    const ColumnName *c = node_cast<ColumnName>(node);
    if (!c->column || c->column_info || c->query || c->rewrite_mark) *plain = false;
    return 0;
}

bool is_plain_base_table(const TableReference *r) { return r && r->table && !r->joined && !r->query; }

// An INNER JOIN with an ON condition over base tables and joins of the same
// kind, none of them named; `nested` tells whether a side is a join.
bool reads_by_tables(const QualifiedJoin *join, int depth, bool *nested) {
    if (!join || depth > JOIN_NESTING_LIMIT || join->kind != JOIN_INNER || join->natural || join->using_columns ||
        !join->on)
        return false;
    bool plain = true;
    inorder_traverse_expression(join->on, plain_condition_node, &plain);
    if (!plain) return false;
    for (const TableReference *r : {join->left, join->right}) {
        if (!r || r->correlation) return false;
        if (r->joined) {
            *nested = true;
            if (!reads_by_tables(r->joined, depth + 1, nested)) return false;
        } else if (!is_plain_base_table(r)) {
            return false;
        }
    }
    return true;
}

// The tables of the join in text order, each validated as its join would
// validate it, and each ON condition resolved against the tables of its two
// sides as soon as they are known: the order the joined form reads them in,
// so that the first fault found is the one it would find.
void read_join_by_tables(ValidateContext ctx, QueryInfo *enclosing, QualifiedJoin *join,
                         std::vector<JoinSource> &tables) {
    JoinDepth depth(&ctx);
    auto *js = validate_new<JoinState>(&ctx);
    js->kind = join->kind;
    js->side = join->side == JOIN_FULL ? JOIN_LEFT : join->side;
    size_t bounds[3] = {tables.size(), 0, 0};
    TableReference *written[] = {join->left, join->right};
    for (int s = 0; s < 2; ++s) {
        if (written[s]->joined) {
            read_join_by_tables(ctx, enclosing, written[s]->joined, tables);
        } else {
            js->table[s] = describe_join_table(&ctx, written[s]);
            tables.push_back({nullptr, written[s], js->table[s]});
        }
        bounds[s + 1] = tables.size();
    }
    js->condition = join->on;
    check_join_condition(ctx, enclosing, js, {tables.data() + bounds[0], bounds[1] - bounds[0]},
                         {tables.data() + bounds[1], bounds[2] - bounds[1]});
    join->state = js;
}

// Undoes the reading by tables of a join and the joins nested in it.
void forget_tables(QualifiedJoin *join) {
    for (int steps = 0; join && steps <= JOIN_NESTING_LIMIT; ++steps) {
        inorder_traverse_expression(join->on, clear_condition_reference, nullptr);
        join->state = nullptr;
        if (join->right->joined) forget_tables(join->right->joined);
        join = join->left->joined;
    }
}

} // namespace

bool validate_inner_join_by_tables(ValidateContext ctx, QualifiedJoin *join) {
    bool nested = false;
    if (!reads_by_tables(join, join_depth, &nested) || !nested) return false;
    std::vector<JoinSource> tables;
    read_join_by_tables(ctx, validate_head(&ctx), join, tables);
    return true;
}

bool joined_by_tables(const QualifiedJoin *join) {
    const JoinState *js = join ? join->state : nullptr;
    return js && !js->left && !js->right;
}

void validate_joined_table_whole(ValidateContext ctx, QualifiedJoin *join) {
    forget_tables(join);
    validate_joined_table(ctx, join);
}

void push_join_condition(ValidateContext ctx, QualifiedJoin *join) {
    JoinState *js = join->state;
    ParseNode *condition = js ? js->condition : nullptr;
    if (!condition) return;
    QuerySpec *inner = nullptr;
    if (js->side == JOIN_LEFT && is_base_source(js->right)) inner = js->right;
    if (js->side == JOIN_RIGHT && is_base_source(js->left)) inner = js->left;
    if (!inner) {
        push_into_nested_join(ctx, js);
        push_into_table_filter(ctx, js);
        return;
    }
    if (!condition_fits_inner(condition, inner)) return;
    // The inner source's own columns in the condition are the columns of
    // its one base table, which its scan can be restricted on.
    InnerColumns own{extract_select(inner), true};
    inorder_traverse_expression(condition, mark_inner_column, &own);
    SelectProlog *p = inner->prolog;
    p->where = p->where ? make_expr(&ctx, EXPR_AND, 0, p->where, condition) : condition;
    relist_or_operands(ctx, extract_select(inner));
}

void relist_or_operands(ValidateContext ctx, QueryInfo *q) {
    q->or_operands = nullptr;
    ValidateContext ors = ctx;
    ors.head = q;
    inorder_traverse_expression(q->prolog->where, extract_or_func, &ors);
}

namespace {

// Whether every item of an IN list is a literal.
bool literal_list(const ParseList *values) {
    if (!values || !values->items) return false;
    for (ListNode *n = ListFirst(values->items); n; n = ListNext(n))
        if (!node_is<Value>(static_cast<ParseNode *>(ListData(n)))) return false;
    return true;
}

// A copy of an IN list of literals, a LIKE of a literal pattern (and
// escape) or an IS [NOT] NULL whose operand `column` makes the base
// table's own; null for any other term.
template <class Column> ParseNode *copied_predicate(ValidateContext *ctx, ParseNode *term, Column column) {
    ParseNode *copied = nullptr;
    if (auto *in = node_as<InPredicate>(term)) {
        if (in->query || !literal_list(in->values)) return nullptr;
        if (ParseNode *operand = column(in->operand)) {
            auto *made = validate_new<InPredicate>(ctx);
            *made = *in;
            made->operand = operand;
            copied = reinterpret_cast<ParseNode *>(made);
        }
    } else if (auto *like = node_as<LikePredicate>(term)) {
        if (!node_is<Value>(like->pattern) || (like->escape && !node_is<Value>(like->escape))) return nullptr;
        if (ParseNode *operand = column(like->operand)) {
            auto *made = validate_new<LikePredicate>(ctx);
            *made = *like;
            made->operand = operand;
            copied = reinterpret_cast<ParseNode *>(made);
        }
    } else if (auto *null = node_as<NullPredicate>(term)) {
        if (ParseNode *operand = column(null->operand)) {
            auto *made = validate_new<NullPredicate>(ctx);
            *made = *null;
            made->operand = operand;
            copied = reinterpret_cast<ParseNode *>(made);
        }
    }
    return copied;
}

} // namespace

void merge_joined_table(ValidateContext ctx, QualifiedJoin *join) {
    QueryInfo *q = validate_head(&ctx);
    if (!q || q->outer_query || !q->prolog || !q->prolog->where || !join->state) return;
    const JoinState *js = join->state;
    const int start_side = js->side;
    QuerySpec *first_spec = start_side == JOIN_LEFT ? js->left : js->right;
    QueryInfo *first = extract_select(first_spec);
    QueryInfo *target = first;
    // A derived table written as the driving side is its own query, with
    // its own select list and WHERE: nothing is copied into it.
    const TableReference *written = start_side == JOIN_LEFT ? join->left : join->right;
    for (int steps = 0; target && steps <= JOIN_NESTING_LIMIT; ++steps) {
        if (!written || written->query || target->table_count != 1) return;
        const TableRefInfo *e = target->tables[0];
        if (e->reference->query) return;
        if (!e->reference->joined) break;
        const JoinState *inner = e->reference->joined->state;
        if (!inner) return;
        if (start_side == JOIN_LEFT ? inner->side != JOIN_LEFT : inner->side != start_side) return;
        target = extract_select(start_side == JOIN_LEFT ? inner->left : inner->right);
        written = start_side == JOIN_LEFT ? e->reference->joined->left : e->reference->joined->right;
    }
    if (!target || target->table_count != 1 || !target->tables[0]->columns) return;
    TableRefInfo *base = target->tables[0];
    ParseNode *built = nullptr;
    // The column of the driving side's query as the base table's own.
    auto base_column = [&](ParseNode *column) -> ParseNode * {
        const ColumnName *ref = node_as<ColumnName>(column);
        if (!ref || ref->table_index != -2 || ref->query != first || ref->column_index < 0 ||
            ref->column_index >= target->select_count || ref->column_index >= base->table.column_count)
            return nullptr;
        auto *copy = validate_new<ColumnName>(&ctx);
        *copy = *ref;
        copy->table_index = 0;
        copy->query = nullptr;
        copy->select_item = nullptr;
        copy->column_info = &base->columns[ref->column_index];
        return reinterpret_cast<ParseNode *>(copy);
    };
    auto and_built = [&](ParseNode *copied) { built = built ? make_expr(&ctx, EXPR_AND, 0, copied, built) : copied; };
    for (ParseNode *term : conjuncts(q->prolog->where)) {
        // An IN list of literals, a LIKE of a literal pattern and an IS
        // [NOT] NULL of the side's column remove only rows the WHERE
        // removes too.
        if (ParseNode *copied = copied_predicate(&ctx, term, base_column)) {
            and_built(copied);
            continue;
        }
        if (!node_is<Expression>(term)) continue;
        auto *e = node_cast<Expression>(term);
        // Any comparison with a literal, not only "=": each removes only rows
        // the WHERE removes anyway, and the side's scan can take it.
        if (e->kind != EXPR_OPERATOR || !is_comparison(e->op) || !e->left || !e->right) continue;
        ParseNode *column = nullptr, *literal = nullptr;
        if (node_is<ColumnName>(e->left) && node_is<Value>(e->right))
            column = e->left, literal = e->right;
        else if (node_is<ColumnName>(e->right) && node_is<Value>(e->left))
            column = e->right, literal = e->left;
        ParseNode *copy = column ? base_column(column) : nullptr;
        if (!copy) continue;
        // The column first: 7 = a.b is copied as a.b = 7, 5 < a.c as a.c > 5.
        int32_t op = e->op;
        if (column == e->right)
            op = op == OP_LT ? OP_GT : op == OP_GT ? OP_LT : op == OP_LE ? OP_GE : op == OP_GE ? OP_LE : op;
        and_built(make_expr(&ctx, EXPR_OPERATOR, op, copy, literal));
    }
    if (built) {
        SelectProlog *p = target->prolog;
        p->where = built;
    }
}
