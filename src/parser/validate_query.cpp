// Query specs (SELECT ... FROM ... blocks): the FROM entries described by the data access
// layer, the select list with every wildcard expanded into one item per
// column and each item typed, WHERE, GROUP BY and HAVING resolved and typed,
// the key descriptions, the hidden dependents and the used-column marking.
// The one designation routine decides what a «t.*» qualifier names, for the
// count of items and for the expansion alike.
#include <cstring>
#include <string>
#include <vector>

#include "dal/dal.h"
#include "parser/expression_names.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

// Queries whose select list is being typed: their aliases are no candidates
// for the sub-queries inside that list, whose items are not typed yet.
thread_local std::vector<const QueryInfo *> lists_in_progress;

// Marks a query for as long as its select list is being typed. The destructor pops the last entry,
// whichever it is, so guards must end in the reverse order of their creation, as nested scopes do.
struct ListInProgress {
    explicit ListInProgress(const QueryInfo *q) { lists_in_progress.push_back(q); }
    ~ListInProgress() { lists_in_progress.pop_back(); }
};

// These three predicates sort the FROM entries. An entry without a reference is none of the three,
// so code that handles base tables in a final else branch relies on the reference being set.
bool is_base(const TableRefInfo *e) { return e->reference && !e->reference->joined && !e->reference->query; }
bool is_derived(const TableRefInfo *e) { return e->reference && e->reference->query; }
bool is_joined(const TableRefInfo *e) { return e->reference && e->reference->joined; }

const Name *correlation_of(const TableRefInfo *e) { return e->reference ? e->reference->correlation : nullptr; }

// The text test comes first because compare_names takes two absent parts as equal. As a bare Name
// has no schema or catalog, correlation `e` matches `e.*` but not `s.e.*`.
bool names_match(const Name *name, const TableName *qualifier) {
    return name && has_text(name->text) &&
           compare_names(reinterpret_cast<const ParseNode *>(name), reinterpret_cast<const ParseNode *>(qualifier)) ==
               0;
}

// A base table answers to its correlation name or its table name.
bool base_answers(const TableReference *r, const TableName *qualifier) {
    // The correlation name does not hide the table name: `FROM emp e` answers to `e.*` and to
    // `emp.*`. The table name is compared with all its parts, so `FROM s.emp` does not answer to
    // `emp.*`.
    if (names_match(r->correlation, qualifier)) return true;
    return r->table && compare_names(reinterpret_cast<const ParseNode *>(r->table),
                                     reinterpret_cast<const ParseNode *>(qualifier)) == 0;
}

QueryInfo *source_query(const QuerySpec *spec) { return spec ? spec->query_info : nullptr; }

bool join_designated(const QualifiedJoin *join, const Name *correlation, const TableName *qualifier, Designation *out,
                     int depth);

// One source of a join, as written: a base table answers to its
// correlation or table name, a derived table to its correlation name, a
// nested join as a join.
bool source_designated(const TableReference *r, const QueryInfo *source, const TableName *qualifier, Designation *out,
                       int depth) {
    if (!r || !source) return false;
    if (r->joined) return join_designated(r->joined, r->correlation, qualifier, out, depth);
    bool found = r->query ? names_match(r->correlation, qualifier) : base_answers(r, qualifier);
    if (!found) return false;
    out->count = source->select_count;
    // A null join tells join_designated that the match is a plain source, and it then fills in its
    // own join and offset. A match inside a nested join arrives with these set and is passed up
    // unchanged, so positions stay relative to the innermost join that holds the source.
    out->join = nullptr;
    out->qualified = nullptr;
    return true;
}

// A joined table: its correlation name, then its sources, left before right,
// depth first.
bool join_designated(const QualifiedJoin *join, const Name *correlation, const TableName *qualifier, Designation *out,
                     int depth) {
    // The state holds the two validated sources. Without it there are no counts to give, so the
    // join answers to nothing.
    JoinState *js = join->state;
    if (!js) return false;
    QueryInfo *left = source_query(js->left), *right = source_query(js->right);
    if (names_match(correlation, qualifier)) {
        // Each merged pair takes one position instead of two: sources of 3 and 4 items with 1
        // merged give 6.
        out->count = (left ? left->select_count : 0) + (right ? right->select_count : 0) - js->merged_count;
        out->offset = 0;
        out->join = js;
        out->qualified = join;
        out->whole_join = true;
        return true;
    }
    // Bounds the recursion through nested joins. Beyond this depth a qualifier counts as not
    // found, though the correlation name of the join itself was still tried above.
    if (depth > 256) return false;
    Designation inner;
    if (source_designated(join->left, left, qualifier, &inner, depth + 1)) {
        *out = inner;
        if (!out->join) {
            out->join = js;
            out->qualified = join;
            out->offset = 0;
        }
        return true;
    }
    // The right source is tried only after the left one failed, so a name that both sides answer
    // to designates the left. Its positions start after the left items and leave out the merged
    // ones, which join_item skips: with 3 left items, 4 right items and 1 merged, the offset is 3
    // and the count is 3.
    if (source_designated(join->right, right, qualifier, &inner, depth + 1)) {
        *out = inner;
        if (!out->join) {
            out->join = js;
            out->qualified = join;
            out->offset = left ? left->select_count : 0;
            out->count -= js->merged_count;
        }
        return true;
    }
    return false;
}

// The first FROM entry's column name for a made reference.
Name *make_name(ValidateContext *ctx, const char *text) {
    // An absent text gives no name at all, so callers can pass on optional parts such as a schema
    // without testing them first.
    if (!text) return nullptr;
    Name *n = validate_new<Name>(ctx);
    n->text = qv_mem_strdup(validate_memory(ctx), text);
    if (!n->text) validate_error(ctx, Condition::memory);
    return n;
}

Name *copy_name(ValidateContext *ctx, const Name *name) {
    if (!name) return nullptr;
    Name *n = make_name(ctx, name->text);
    // make_name sets only the text, so the quoted flag has to be carried over separately.
    n->quoted = name->quoted;
    return n;
}

// A reference made by expansion, typed from what it designates.
SelectItemInfo *made_item(ValidateContext *ctx, ColumnName *ref) {
    // The reference is wrapped in a sublist of its own, so later steps reach its expression
    // through item->sublist just as they do for an item written in the query.
    auto *sub = validate_new<SelectSublist>(ctx);
    sub->expression = reinterpret_cast<ParseNode *>(ref);
    auto *item = validate_new<SelectItemInfo>(ctx);
    item->sublist = sub;
    return item;
}

// Position k of a join's positions: the left source's item k, else the
// right source's item past the merged ones.
void join_item(const JoinState *js, int k, QueryInfo **source, int *index) {
    QueryInfo *left = source_query(js->left), *right = source_query(js->right);
    int lcount = left ? left->select_count : 0;
    if (k < lcount) {
        *source = left;
        *index = k;
        return;
    }
    // From here r counts the unmerged right items still to pass. With 2 left items and 3 right
    // items of which the first is merged, position 2 gives r = 0, skips right item 0 and lands on
    // right item 1.
    int r = k - lcount;
    int rcount = right ? right->select_count : 0;
    for (int j = 0; j < rcount; ++j) {
        // The merged flags cover both sources in one array, left items first, so right item j has
        // its flag at lcount + j.
        if (js->merged && js->merged[lcount + j]) continue;
        if (r-- == 0) {
            *source = right;
            *index = j;
            return;
        }
    }
    *source = right;
    *index = rcount - 1;
}

// Expansion state shared by the items of one select list.
struct Expansion {
    int entry = 0;    // FROM position
    int column = 0;   // column position within the entry
    int sub_item = 0; // item position within a derived entry
};

// A reference to position `index` of one source of a joined FROM entry.
ColumnName *join_ref(ValidateContext *ctx, const TableRefInfo *e, int entry_index, const QualifiedJoin *join,
                     QueryInfo *source, int index) {
    const JoinState *state = join->state;
    auto *ref = validate_new<ColumnName>(ctx);
    // The reference names the FROM entry by its index but reads its value from one source of the
    // join, so both the entry index and the source query are recorded.
    ref->table_index = entry_index;
    // The table name is chosen in three steps: the correlation name of the whole entry, then that
    // of the source, then the names found in the source item's own expression.
    ref->table = copy_name(ctx, correlation_of(e));
    // A source written with a correlation name lends it to its columns.
    const TableReference *written = source == source_query(state->left) ? join->left : join->right;
    if (!ref->table && written && written->correlation) ref->table = copy_name(ctx, written->correlation);
    SelectItemInfo *item = source->items[index];
    // Read from the source's current result row, which the join positions
    // (and marks NULL for an outer join's missing side).
    ref->query = source;
    ref->column_index = index;
    ref->null_extended = null_extended_source(e, source) ? 1 : 0;
    ParseNode *expr = item->sublist ? item->sublist->expression : nullptr;
    // Schema and catalog are filled in only when no correlation name applies, because a
    // correlation name stands in place of the whole qualified table name.
    if (!ref->table) {
        ref->table = make_name(ctx, get_table_from_expr(expr));
        ref->schema = make_name(ctx, get_schema_from_expr(expr));
        ref->catalog = make_name(ctx, get_catalog_from_expr(expr));
    }
    ref->column = make_name(ctx, get_column_name_from_expr(reinterpret_cast<ParseNode *>(item)));
    return ref;
}

// The right item a NATURAL join merged into left item `left_index`, or -1.
int merged_partner(const JoinState *js, int left_index) {
    // Without merged flags no columns were merged, and the plain left reference is used.
    if (!js->merged) return -1;
    const QueryInfo *left = source_query(js->left), *right = source_query(js->right);
    int lq = 0;
    const char *name = natural_name(left->items[left_index], &lq);
    if (!name) return -1;
    for (int j = 0; j < right->select_count; ++j) {
        int rq = 0;
        const char *other = natural_name(right->items[j], &rq);
        // Names are compared exactly only if both are quoted. The merged flag must be set as well,
        // so an equal name alone does not make a pair. With left items a, b and right items b, c,
        // left index 1 finds the flag at 2 + 0 and returns 0.
        if (js->merged[left->select_count + j] && other && column_strcmp(name, other, lq && rq) == 0) return j;
    }
    return -1;
}

// The right item a USING join pairs with left item `left_index` (the
// left item is named in the USING list), or -1. `SELECT *` still lists
// both; only the unqualified name stands for the pair.
int using_partner(const QualifiedJoin *join, int left_index) {
    const QueryInfo *left = source_query(join->state->left), *right = source_query(join->state->right);
    // The index comes from the caller of merged_column_item, so it is checked before it is used on
    // the items.
    if (!left || !right || left_index < 0 || left_index >= left->select_count) return -1;
    int lq = 0;
    const char *name = natural_name(left->items[left_index], &lq);
    if (!name) return -1;
    const Name *listed = nullptr;
    // The first USING name that matches the left item is taken. Whether the comparison is exact
    // depends on the quoted flag of the name in the list, not on that of the item.
    for (ListNode *c = ListFirst(join->using_columns->items); c && !listed; c = ListNext(c)) {
        const Name *u = node_cast<Name>(ListData(c));
        if (column_strcmp(name, u->text, u->quoted) == 0) listed = u;
    }
    if (!listed) return -1;
    for (int j = 0; j < right->select_count; ++j) {
        int rq = 0;
        const char *other = natural_name(right->items[j], &rq);
        // The right item is compared with the listed name rather than with the left item's name,
        // so both sides are matched by the same rule.
        if (other && column_strcmp(other, listed->text, listed->quoted) == 0) return j;
    }
    return -1;
}

// A merged column holds whichever source has the value, so a right or full
// join never shows NULL for a key one side holds: COALESCE of the left
// reference and the right partner's, named as the column.
SelectItemInfo *merged_item(ValidateContext *ctx, const TableRefInfo *e, int entry_index, const QualifiedJoin *join,
                            ColumnName *left_ref, int partner) {
    ColumnName *right = join_ref(ctx, e, entry_index, join, source_query(join->state->right), partner);
    auto *merged = validate_new<CoalesceExpression>(ctx);
    merged->arguments = validate_new<ParseList>(ctx);
    // COALESCE returns its first value that is not NULL, so the left value wins when both are
    // present. If only the right row exists, as in a full join, the left reference is NULL and the
    // right one supplies the key.
    validate_append(ctx, merged->arguments->items, left_ref);
    validate_append(ctx, merged->arguments->items, right);
    // made_item supplies the item and its sublist; the expression it set is then replaced by the
    // COALESCE. The alias keeps the name of the left column for the result.
    SelectItemInfo *item = made_item(ctx, left_ref);
    item->sublist->expression = reinterpret_cast<ParseNode *>(merged);
    item->sublist->alias = copy_name(ctx, left_ref->column);
    return item;
}

SelectItemInfo *expand_column(ValidateContext *ctx, QueryInfo *q, int entry_index, int column, int offset,
                              const QualifiedJoin *qualified, bool whole_join, int *sub_item) {
    TableRefInfo *e = q->tables[entry_index];
    if (qualified || is_joined(e)) {
        // A qualifier that named a join or one of its sources brings its own join, which may be
        // nested inside the entry. A plain `*` brings none, and the join of the entry itself is
        // used. The offset then moves the column to its position in that join.
        const QualifiedJoin *join = qualified ? qualified : e->reference->joined;
        QueryInfo *source = nullptr;
        int index = 0;
        join_item(join->state, column + offset, &source, &index);
        ColumnName *ref = join_ref(ctx, e, entry_index, join, source, index);
        // Only the expansion of a whole join makes merged columns. With `a.*` for the left source,
        // whole_join is not set and the left column stays a plain reference, even if it has a
        // partner on the right.
        int partner = whole_join && source == source_query(join->state->left) ? merged_partner(join->state, index) : -1;
        if (partner < 0) return made_item(ctx, ref);
        return merged_item(ctx, e, entry_index, join, ref, partner);
    }
    auto *ref = validate_new<ColumnName>(ctx);
    ref->table_index = entry_index;
    ref->table = copy_name(ctx, correlation_of(e));
    if (is_derived(e)) {
        QueryInfo *sub = e->reference->query->query_info;
        // For a derived table the position comes from the caller's counter and not from `column`,
        // so the caller must start the counter at 0 for each entry and expand its items in order.
        int index = (*sub_item)++;
        SelectItemInfo *item = sub->items[index];
        ref->query = sub;
        ref->column_index = index;
        ref->column = make_name(ctx, get_column_name_from_expr(reinterpret_cast<ParseNode *>(item)));
    } else {
        // The reference keeps a pointer into e->columns, so describe_columns must have filled this
        // array before the expansion, and the array has to stay in place afterwards.
        ColumnInfo *c = &e->columns[column];
        ref->column_info = c;
        ref->column_index = column;
        // A base entry has no join sources, so null is passed and only an ON condition kept on the
        // entry itself can make its columns nullable.
        ref->null_extended = null_extended_source(e, nullptr) ? 1 : 0;
        ref->link = has_text(e->table.link_name) ? make_name(ctx, e->table.link_name) : nullptr;
        // Without a correlation name, the table name is the one in the column description, not the
        // text written in FROM.
        if (!ref->table) ref->table = make_name(ctx, c->table);
        ref->schema = has_text(c->schema) ? make_name(ctx, c->schema) : nullptr;
        ref->catalog = has_text(c->catalog) ? make_name(ctx, c->catalog) : nullptr;
        ref->column = make_name(ctx, c->column);
    }
    return made_item(ctx, ref);
}

[[noreturn]] void not_found(ValidateContext *ctx, const TableName *qualifier) {
    validate_iso_error(ctx, Condition::table_not_found, create_name(qualifier).c_str());
}

// The number of items the select list makes.
int count_items(const SelectProlog *prolog, QueryInfo *q, ValidateContext *ctx) {
    // A missing list means a plain `*`, which takes the columns of every FROM entry. Without
    // entries the count is 0.
    if (!prolog->select_list) {
        int n = 0;
        for (int i = 0; i < q->table_count; ++i) n += get_select_size(q->tables[i]);
        return n;
    }
    int64_t n = 0;
    for (ListNode *c = ListFirst(prolog->select_list->items); c; c = ListNext(c)) {
        auto *s = node_cast<SelectSublist>(ListData(c));
        if (!s->all_of_table) {
            ++n;
            continue;
        }
        Designation d;
        // An unknown qualifier is reported here, before the item array is allocated, so
        // expand_items can call designate again without testing its result.
        if (!designate(q, s->all_of_table, &d)) not_found(ctx, s->all_of_table);
        n += d.count;
    }
    return static_cast<int>(n);
}

void expand_items(const SelectProlog *prolog, QueryInfo *q, ValidateContext *ctx) {
    int made = 0;
    // The array was sized by count_items, so both functions must agree on how many items each form
    // of the list makes. The assertion catches a change made to only one of them.
    auto put = [&](SelectItemInfo *item) {
        QVSF_ASSERT(made < q->select_count);
        q->items[made++] = item;
    };
    if (!prolog->select_list) {
        for (int i = 0; i < q->table_count; ++i) {
            // The counter for derived items starts again for each entry, since it is a position
            // within one sub-query.
            int sub_item = 0, n = get_select_size(q->tables[i]);
            for (int c = 0; c < n; ++c) put(expand_column(ctx, q, i, c, 0, nullptr, true, &sub_item));
        }
        return;
    }
    for (ListNode *cell = ListFirst(prolog->select_list->items); cell; cell = ListNext(cell)) {
        auto *s = node_cast<SelectSublist>(ListData(cell));
        // A written expression keeps its own sublist, with its alias; only wildcards get made
        // references.
        if (!s->all_of_table) {
            auto *item = validate_new<SelectItemInfo>(ctx);
            item->sublist = s;
            put(item);
            continue;
        }
        Designation d;
        designate(q, s->all_of_table, &d);
        int sub_item = 0;
        for (int c = 0; c < d.count; ++c)
            put(expand_column(ctx, q, d.entry, c, d.offset, d.qualified, d.whole_join, &sub_item));
    }
}

// Fills e->table for a base table. Its column count is needed right after this, for counting the
// select items and for sizing the column arrays.
void describe_base_table(TableRefInfo *e, ValidateContext *ctx) {
    TableName *name = e->reference->table;
    StmtHandle *stmt = ctx->stmt;
    const DalCode rc = DALGetTableInfo(stmt, stmt->dbc->dal, extract_link(name), 0, extract_catalog(name),
                                       extract_catalog_quoted(name), extract_schema(name), extract_schema_quoted(name),
                                       extract_name(name), extract_name_quoted(name), &e->table);
    // Only success finds the table; an error was posted by the layer.
    if (rc == DAL_ERROR) validate_unwind(ctx);
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) not_found(ctx, name);
}

void describe_columns(TableRefInfo *e, ValidateContext *ctx) {
    // For a derived or joined entry the caller must have set this count from get_select_size. For
    // a base table it comes from describe_base_table.
    int n = e->table.column_count;
    e->used = validate_array<int32_t>(ctx, static_cast<size_t>(n) + 1);
    e->updatable = validate_array<int32_t>(ctx, static_cast<size_t>(n) + 1);
    // Derived and joined entries get only the two mark arrays. Their columns stay null, as their
    // references read from the result row of a source query.
    if (!is_base(e)) return;
    e->columns = validate_array<ColumnInfo>(ctx, static_cast<size_t>(n));
    TableName *name = e->reference->table;
    StmtHandle *stmt = ctx->stmt;
    const DalCode rc = DALGetColumnInfo(stmt, stmt->dbc->dal, extract_catalog(name), extract_catalog_quoted(name),
                                        extract_schema(name), extract_schema_quoted(name), extract_name(name),
                                        extract_name_quoted(name), n, e->columns, &e->table);
    if (rc == DAL_ERROR) validate_unwind(ctx);
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) not_found(ctx, name);
}

// The context is a copy, so fields that the validation of a sub-query or join changes in it do not
// carry over to the next FROM entry.
void validate_table_reference(TableRefInfo *e, QueryInfo *q, ValidateContext ctx) {
    TableReference *r = e->reference;
    if (r->query) {
        validate_sub_query(&ctx, r->query, 0);
        e->node = reinterpret_cast<ParseNode *>(r->query);
        e->table.pass_through = 1;
    } else if (r->joined) {
        // A join with a correlation name is validated as a whole at once. For others the reading
        // by tables is tried first, and the full validation follows only if that is refused.
        if (r->correlation || !validate_inner_join_by_tables(ctx, r->joined)) validate_joined_table(ctx, r->joined);
        e->node = reinterpret_cast<ParseNode *>(r->joined);
        q->has_join = 1;
    } else {
        describe_base_table(e, &ctx);
    }
}

// Types the select items in order, walking each first.
void type_items(QueryInfo *q, ValidateContext ctx) {
    // These flags are set in a copy of the context, so the caller's own flags are unchanged when
    // the list is done.
    ctx.in_select_list = 1;
    ctx.in_having = 0;
    ctx.set_function_seen = 0;
    ListInProgress guard(q);
    for (int i = 0; i < q->select_count; ++i) {
        SelectItemInfo *item = q->items[i];
        ParseNode *expr = item->sublist ? item->sublist->expression : nullptr;
        validate_expression(expr, &ctx);
        // The expression is walked in any case, but an item that already has its type keeps it.
        if (item->typed) continue;
        item->sql_type = extract_type_from_node(expr, &ctx);
        extract_extended_type(expr, &ctx, &item->type_info);
        item->typed = 1;
    }
}

void setup_query(SelectProlog *prolog, QueryInfo *q, ValidateContext *ctx) {
    q->distinct = prolog->quantifier == QUANTIFIER_DISTINCT ? 1 : 0;
    q->top = prolog->top;
    q->prolog = prolog;
}

} // namespace

// Describes a table that a join refers to, as an entry of its own that is not added to a query's
// table list. The table comes before its columns, because the column count sizes their arrays.
TableRefInfo *describe_join_table(ValidateContext *ctx, TableReference *r) {
    auto *e = validate_new<TableRefInfo>(ctx);
    e->reference = r;
    describe_base_table(e, ctx);
    describe_columns(e, ctx);
    return e;
}

SelectItemInfo *merged_column_item(ValidateContext *ctx, QueryInfo *q, int entry_index, int left_index) {
    if (entry_index < 0 || entry_index >= q->table_count) return nullptr;
    const TableRefInfo *e = q->tables[entry_index];
    if (!is_joined(e) || !e->reference->joined->state) return nullptr;
    const QualifiedJoin *join = e->reference->joined;
    // A USING list decides the pairs by its own names, whereas a NATURAL join relies on the merged
    // flags. A left item without a partner gives null, and so does an entry that is no validated
    // join.
    int partner = join->using_columns ? using_partner(join, left_index) : merged_partner(join->state, left_index);
    if (partner < 0) return nullptr;
    ColumnName *left = join_ref(ctx, e, entry_index, join, source_query(join->state->left), left_index);
    SelectItemInfo *item = merged_item(ctx, e, entry_index, join, left, partner);
    ParseNode *expr = item->sublist->expression;
    // This item is returned without being put into q->items, where type_items would find it, so it
    // is typed on the spot.
    item->sql_type = extract_type_from_node(expr, ctx);
    extract_extended_type(expr, ctx, &item->type_info);
    item->typed = 1;
    return item;
}

bool null_extended_source(const TableRefInfo *e, const QueryInfo *source) {
    const TableReference *r = e ? e->reference : nullptr;
    if (!r) return false;
    // An ON condition kept on the entry makes the whole entry the inner side of a LEFT JOIN,
    // whichever source is asked about.
    if (r->outer_on) return true;
    const JoinState *js = r->joined ? r->joined->state : nullptr;
    if (!js || js->kind != JOIN_OUTER || !source) return false;
    // The nullable source is the one opposite the preserved side: a LEFT join can lack its right
    // row, a RIGHT join its left row, and a FULL join either of them.
    switch (js->side) {
    case JOIN_FULL: return source == source_query(js->left) || source == source_query(js->right);
    case JOIN_LEFT: return source == source_query(js->right);
    case JOIN_RIGHT: return source == source_query(js->left);
    default: return false;
    }
}

bool alias_candidates_open(const QueryInfo *q) {
    // The whole stack is searched, not just its top, because a sub-query nested several levels
    // deep may ask about an outer query whose list is still being typed.
    for (const QueryInfo *p : lists_in_progress)
        if (p == q) return false;
    return true;
}

// The number of items `*` takes from one entry. A derived or joined entry must have been validated
// first, as its size comes from its sources. For a join the sum must agree with the one in
// join_designated, since join_item maps the positions of both.
int get_select_size(const TableRefInfo *e) {
    if (is_derived(e)) {
        const QueryInfo *sub = e->reference->query->query_info;
        return sub ? sub->select_count : 0;
    }
    if (is_joined(e)) {
        const JoinState *js = e->reference->joined->state;
        if (!js) return 0;
        const QueryInfo *l = source_query(js->left), *r = source_query(js->right);
        return (l ? l->select_count : 0) + (r ? r->select_count : 0) - js->merged_count;
    }
    return e->table.column_count;
}

bool designate(const QueryInfo *q, const TableName *qualifier, Designation *out) {
    // Entries are tried in FROM order and the first that answers wins; later ones are not looked
    // at.
    for (int i = 0; i < q->table_count; ++i) {
        const TableRefInfo *e = q->tables[i];
        const TableReference *r = e->reference;
        bool found = false;
        Designation d;
        if (is_joined(e)) {
            found = join_designated(r->joined, r->correlation, qualifier, &d, 0);
        } else if (is_derived(e)) {
            found = names_match(r->correlation, qualifier);
            d.count = get_select_size(e);
        } else {
            found = base_answers(r, qualifier);
            d.count = get_select_size(e);
        }
        if (found) {
            // The join routines know nothing of FROM positions, so the entry index is added here.
            // `out` is written only on success.
            d.entry = i;
            *out = d;
            return true;
        }
    }
    return false;
}

// The steps depend on their order. Validating the entries gives their sizes, the sizes give the
// item count, the columns are described before the expansion points into them, and the items are
// typed before the WHERE. The context is a copy, but the query it leads to is shared with the
// caller.
void validate_select_prolog(SelectProlog *prolog, ValidateContext ctx) {
    QueryInfo *q = validate_head(&ctx);
    setup_query(prolog, q, &ctx);
    int n = prolog->from ? ListCount(prolog->from->items) : 0;
    q->table_count = n;
    q->tables = n ? validate_array<TableRefInfo *>(&ctx, static_cast<size_t>(n)) : nullptr;
    int i = 0;
    for (ListNode *c = prolog->from ? ListFirst(prolog->from->items) : nullptr; c; c = ListNext(c), ++i) {
        q->tables[i] = validate_new<TableRefInfo>(&ctx);
        q->tables[i]->reference = node_cast<TableReference>(ListData(c));
    }
    q->has_join = 0;
    for (i = 0; i < n; ++i) validate_table_reference(q->tables[i], q, ctx);
    // Flattening can change the number of FROM entries, so n is read again. The loops below would
    // otherwise run over the old list.
    if (flatten_inner_joins(prolog, q, &ctx)) n = q->table_count;
    // Joins that were read by their tables and are still joins after the flattening get their full
    // validation now, since counting and expanding need their sources.
    for (i = 0; i < n; ++i)
        if (is_joined(q->tables[i]) && joined_by_tables(q->tables[i]->reference->joined))
            validate_joined_table_whole(ctx, q->tables[i]->reference->joined);
    // A separate loop, so that the joins of all entries are fully validated before the first
    // condition is pushed.
    for (i = 0; i < n; ++i)
        if (is_joined(q->tables[i])) push_join_condition(ctx, q->tables[i]->reference->joined);
    q->select_count = count_items(prolog, q, &ctx);
    q->items = validate_array<SelectItemInfo *>(&ctx, static_cast<size_t>(q->select_count));
    for (i = 0; i < n; ++i) {
        TableRefInfo *e = q->tables[i];
        // A base table has its column count already. Other entries take the number of their items,
        // which must be set before describe_columns sizes the mark arrays from it.
        if (!is_base(e)) e->table.column_count = get_select_size(e);
        // A table of a join read by its tables was described then.
        if (!e->columns) describe_columns(e, &ctx);
    }
    expand_items(prolog, q, &ctx);
    type_items(q, ctx);
    ctx.in_select_list = 0;
    // A LEFT JOIN read in the comma list keeps its ON on its inner table,
    // validated where it stood: before the WHERE (its markers come first).
    for (i = 0; i < n; ++i)
        if (ParseNode *on = q->tables[i]->reference->outer_on) validate_and_type(on, &ctx);
    if (prolog->where) validate_and_type(prolog->where, &ctx);
    // Done last, when the WHERE has been typed, and only for a query that has a WHERE and no outer
    // query.
    if (!q->outer_query && prolog->where)
        for (i = 0; i < n; ++i)
            if (is_joined(q->tables[i])) merge_joined_table(ctx, q->tables[i]->reference->joined);
}

namespace {

// With no tables, a plain `*` makes no items, and a qualified wildcard ends in the table-not-found
// error, because designate has no entry to match.
void validate_empty_select_prolog(SelectProlog *prolog, ValidateContext ctx) {
    QueryInfo *q = validate_head(&ctx);
    setup_query(prolog, q, &ctx);
    q->table_count = 0;
    q->tables = nullptr;
    q->select_count = count_items(prolog, q, &ctx);
    q->items = validate_array<SelectItemInfo *>(&ctx, static_cast<size_t>(q->select_count));
    expand_items(prolog, q, &ctx);
    type_items(q, ctx);
}

void validate_select_group(const ParseList *group, ValidateContext *ctx) {
    QueryInfo *q = validate_head(ctx);
    q->group_count = ListCount(group->items);
    q->group_by = validate_array<GroupByEntry>(ctx, static_cast<size_t>(q->group_count));
    int i = 0;
    for (ListNode *c = ListFirst(group->items); c; c = ListNext(c), ++i) {
        auto *expr = static_cast<ParseNode *>(ListData(c));
        // Runs after the select prolog, so the FROM entries are in place when the names in a group
        // expression are resolved.
        validate_and_type(expr, ctx);
        q->group_by[i].expression = expr;
    }
}

// Every set function's accumulator gets the length of its own result.
void size_accumulators(const List *states, ValidateContext *ctx) {
    for (ListNode *c = ListFirst(states); c; c = ListNext(c)) {
        auto *state = node_cast<AggregateState>(ListData(c));
        // The type written here is not read; the call is made for its effect on the accumulator.
        TypeInfo scratch{};
        extract_extended_type(reinterpret_cast<ParseNode *>(state->set_function), ctx, &scratch);
    }
}

void validate_spec(QuerySpec *spec, ValidateContext *ctx, bool check) {
    QueryInfo *q = validate_head(ctx);
    ctx->in_having = 0;
    q->keyset = 1;
    // The empty prolog is used only for a checked query without FROM. An unchecked one takes the
    // full path, which treats a missing FROM as a list of no entries.
    if (spec->prolog->from || !check)
        validate_select_prolog(spec->prolog, *ctx);
    else
        validate_empty_select_prolog(spec->prolog, *ctx);
    if (!spec->prolog->from) q->keyset = 0;
    ctx->in_select_list = 0;
    // Reported after the select list was validated but before the HAVING expression is looked at,
    // so an error in the list comes first.
    if (spec->having && !spec->group_by) validate_error(ctx, Condition::having_without_group);
    if (spec->group_by) validate_select_group(spec->group_by, ctx);
    q->having_columns = nullptr;
    if (spec->having) {
        // The flag is set only while the HAVING condition is validated and typed, and is cleared
        // again for the steps that follow.
        ctx->in_having = 1;
        validate_and_type(spec->having, ctx);
        q->having = spec->having;
        ctx->in_having = 0;
    }
    check_grouped_long_values(q, ctx);
    // The accumulators are sized once the select list, GROUP BY and HAVING have been typed.
    size_accumulators(q->select_aggregates, ctx);
    size_accumulators(q->having_aggregates, ctx);
    extract_keyset_values(ctx);
    find_hidden_references(q, spec, ctx);
    if (check)
        check_columns(q, ctx);
    else
        check_columns_no_select(q, ctx);
}

} // namespace

void validate_query_spec_checked(QuerySpec *spec, ValidateContext *ctx) { validate_spec(spec, ctx, true); }
void validate_query_spec_no_check(QuerySpec *spec, ValidateContext *ctx) { validate_spec(spec, ctx, false); }

StepResult validate_query_spec(ParseNode *node, ValidateContext *ctx) {
    QueryInfo *q = validate_head(ctx);
    if (!q || !node || !node_is<QuerySpec>(node)) validate_error(ctx, Condition::unknown_statement);
    // A query validated before starts again from its caller's links alone.
    QueryInfo kept = *q;
    // Clears the tables, items, counts and aggregates of an earlier run. Only the fields copied
    // back below survive, so a new link that a caller sets before validation must be added to them
    // or it is lost here.
    std::memset(reinterpret_cast<char *>(q), 0, sizeof *q);
    // The clearing also wiped the node's type tag, so it has to be set again.
    q->node_type = NODE_QUERY_INFO;
    q->spec = kept.spec;
    q->statement = kept.statement;
    q->for_update = kept.for_update;
    q->union_all = kept.union_all;
    q->next_member = kept.next_member;
    q->previous_member = kept.previous_member;
    q->outer_query = kept.outer_query;
    q->parse = kept.parse;
    q->order_by = kept.order_by;
    q->exec_stmt = kept.exec_stmt;
    validate_query_spec_checked(node_cast<QuerySpec>(node), ctx);
    return StepResult::done;
}
