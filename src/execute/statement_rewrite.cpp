// IN-expansion: before a SELECT statement's query is set up, each
// uncorrelated sub-query without parameter markers that an IN predicate or a
// comparison's right operand holds runs once as an internal statement, and
// its values (1 to 101 distinct ones, or the comparison's one) stand in its
// place for this execution; the query is then validated again. The WHERE as
// written is kept, so the next execution starts from it and runs the
// sub-queries again: changed rows show. No linked driver takes whole
// statements, so the pass-through flag of a query stays 0.
#include "execute/statement_rewrite.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dataio/sql_print.h"
#include "execute/post_internal.h"
#include "parser/expression_walker.h"
#include "parser/validator.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"
#include "support/diag.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"

// One node of the WHERE as written, its bytes as they stood.
struct SavedNode {
    ParseNode *node;
    size_t size;
    alignas(
        alignof(std::max_align_t)) unsigned char bytes[sizeof(Expression) > sizeof(InPredicate) ? sizeof(Expression)
                                                                                                : sizeof(InPredicate)];
};

// A sub-query an expansion may take out of the WHERE, with the record its
// first validation made (in the statement's execution memory, so it stays).
struct Removable {
    QuerySpec *spec;
    QueryInfo *first;
};

// What a query's expansions need to undo them: the WHERE root and every
// predicate and expression node under it as they stood before the first
// expansion (the WHERE rewrites of the set-up change those nodes in place
// too), the sub-queries that may leave it, and whether the last execution
// replaced anything. Each execution's values and each re-validation's
// records live in handles of their own, given back once the next execution
// no longer reaches them, so a statement executed again and again keeps
// the memory of one execution.
struct InExpansion {
    ParseNode *where;
    SavedNode *saved;
    int32_t saved_count;
    Removable *removable;
    int32_t removable_count;
    int32_t replaced;
    MemHandle *values;    // the values standing in the WHERE now
    MemHandle *validated; // the last re-validation's records (null: the prepare's)
};

namespace {

// An IN list of more values is not worth the rewrite: the sub-query runs.
constexpr int32_t IN_EXPANSION_LIMIT = 101;

// The sink handed to the SQL printer: the text grows in steps of 1024 bytes.
int dump_func(const char *piece, void *buffer) {
    auto *text = static_cast<std::string *>(buffer);
    const size_t need = text->size() + std::strlen(piece);
    if (need > text->capacity()) text->reserve((need / 1024 + 1) * 1024);
    text->append(piece);
    return 0;
}

bool contains(const std::vector<const QueryInfo *> &set, const QueryInfo *q) {
    for (const QueryInfo *p : set)
        if (p == q) return true;
    return false;
}

// The query and every query nested in it: sub-queries, derived tables and
// join sources (which validation lists with the derived tables).
std::vector<const QueryInfo *> nested_queries(const QueryInfo *root) {
    std::vector<const QueryInfo *> out{root};
    for (size_t i = 0; i < out.size(); ++i)
        for (const List *l : {out[i]->expression_subqueries, out[i]->from_subqueries})
            for (ListNode *c = ListFirst(l); c; c = ListNext(c)) {
                const auto *s = static_cast<const QueryInfo *>(ListData(c));
                if (s && !contains(out, s)) out.push_back(s);
            }
    return out;
}

// Runs on its own, once: no parameter marker and no reference, at any depth,
// to a query outside it.
bool uncorrelated(const QuerySpec *spec) {
    const QueryInfo *s = extract_select(spec);
    if (!s || s->correlated || ListCount(s->parameters) > 0) return false;
    std::vector<const QueryInfo *> inside = nested_queries(s);
    for (const QueryInfo *q : inside)
        for (ListNode *c = ListFirst(q->outer_refs); c; c = ListNext(c)) {
            const auto *ref = static_cast<const OuterRef *>(ListData(c));
            if (!ref->column || !contains(inside, ref->column->query)) return false;
        }
    return true;
}

// A value that stands in a parse tree by itself: no late-bound kind, no
// pointer into another's memory, no long buffer.
bool plain(const Value *v) { return v && v->type >= VT_INTEGER && v->type <= VT_INTERVAL_DS && !v->long_buffer; }

// Two values every = answers alike for, so an IN list keeps one of them:
// equal in the sort order, save a DOUBLE -0.0 and 0, which = tells apart
// (they print apart with six decimals).
bool same(const Value *a, const Value *b) {
    const bool na = value_is_null(a), nb = value_is_null(b);
    if (na || nb) return na && nb;
    if (a->type == VT_DOUBLE && b->type == VT_DOUBLE && std::signbit(a->data.dbl) != std::signbit(b->data.dbl))
        return false;
    return compare_values(a, b) == 0;
}

// Runs `query` as an internal statement of the connection and copies the
// values of its one column into `memory`: at most `limit` of them (distinct
// ones when `distinct`). True only when the rows ended normally after 1 to
// `limit` values, each one there.
bool run_sub_query(StmtHandle *stmt, const QuerySpec *query, MemHandle *memory, int32_t limit, bool distinct,
                   std::vector<Value *> &out) {
    std::string text;
    text.reserve(1024);
    if (sql92_print_expression(query, dump_func, &text) != PRINT_OK) return false;
    StmtHandle *internal = nullptr;
    if (in_create_stmt(stmt, &internal) != 0) return false;
    const EngineCallbacks &cb = stmt->dbc->callbacks;
    bool ok = false;
    if (in_prepare_stmt(internal, text.c_str()) == 0) {
        SQLRETURN rc = cb.initialise_exec(internal);
        ok = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
        while (ok) {
            rc = cb.fetch_positioned(internal, SQL_FETCH_NEXT, 0);
            if (rc == SQL_NO_DATA) break;
            ok = (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && internal->ird && internal->ird->count >= 1;
            if (!ok) break;
            const Value *v = cb.__extract_deferred(&internal->ird->records[1]);
            ok = plain(v);
            if (!ok) break;
            bool seen = false;
            for (const Value *w : out) seen = seen || (distinct && same(w, v));
            if (seen) continue;
            ok = static_cast<int32_t>(out.size()) < limit;
            Value *copy = ok ? duplicate_value(memory, v) : nullptr;
            ok = copy != nullptr;
            if (ok) out.push_back(copy);
        }
        ok = ok && !out.empty();
    }
    cb.release_internal_statement(internal);
    return ok;
}

void remove_first(List *&list, const void *item, MemHandle *memory) {
    for (ListNode *c = ListFirst(list); c; c = ListNext(c))
        if (ListData(c) == item) {
            list = ListDelete(list, c, memory);
            return;
        }
}

struct WalkContext {
    int32_t changed;
    MemHandle *memory;
    StmtHandle *stmt;
    QueryInfo *q;
    ParseNode *where;
    std::vector<ParseNode *> tried; // nodes already run in this rewrite
};

struct Written {
    std::vector<SavedNode> nodes;
    std::vector<Removable> removable;
};

int save_step(ParseNode *node, void *argument) {
    auto *written = static_cast<Written *>(argument);
    QuerySpec *spec = nullptr;
    if (auto *in = node_as<InPredicate>(node))
        spec = in->query;
    else if (auto *e = node_as<Expression>(node); e && e->right && node_is<QuerySpec>(e->right))
        spec = node_cast<QuerySpec>(e->right);
    if (spec) written->removable.push_back({spec, spec->query_info});
    auto *nodes = &written->nodes;
    size_t size = node_is<Expression>(node) ? sizeof(Expression) : node_is<InPredicate>(node) ? sizeof(InPredicate) : 0;
    if (size == 0) return 0;
    for (const SavedNode &s : *nodes)
        if (s.node == node) return 0;
    SavedNode s{node, size, {}};
    std::memcpy(s.bytes, node, size);
    nodes->push_back(s);
    return 0;
}

// The WHERE as it stands, kept once per prepared query before its first
// expansion. False when memory runs out (nothing is expanded then).
bool keep_written(WalkContext &w) {
    InExpansion *x = w.q->expansion;
    if (!x) {
        Written written;
        inorder_traverse_expression(w.where, save_step, &written);
        MemHandle *m = w.stmt->exec_memory;
        x = static_cast<InExpansion *>(qv_mem_calloc(m, sizeof(InExpansion)));
        auto *saved = static_cast<SavedNode *>(qv_mem_calloc(m, sizeof(SavedNode) * (written.nodes.size() + 1)));
        auto *removable =
            static_cast<Removable *>(qv_mem_calloc(m, sizeof(Removable) * (written.removable.size() + 1)));
        if (!x || !saved || !removable) return false;
        std::memcpy(saved, written.nodes.data(), sizeof(SavedNode) * written.nodes.size());
        std::memcpy(removable, written.removable.data(), sizeof(Removable) * written.removable.size());
        x->where = w.where;
        x->saved = saved;
        x->saved_count = static_cast<int32_t>(written.nodes.size());
        x->removable = removable;
        x->removable_count = static_cast<int32_t>(written.removable.size());
        w.q->expansion = x;
    }
    if (!x->values) x->values = qv_mem_alloc_handle(w.stmt->exec_memory);
    w.memory = x->values;
    return x->values != nullptr;
}

// Puts the WHERE back as written; true when there was something to undo.
bool restore_written(QueryInfo *q) {
    InExpansion *x = q->expansion;
    if (!x || !x->replaced) return false;
    for (int32_t i = 0; i < x->saved_count; ++i) std::memcpy(x->saved[i].node, x->saved[i].bytes, x->saved[i].size);
    // A sub-query taken out stays as its first validation left it; the
    // records of later ones may be gone.
    for (int32_t i = 0; i < x->removable_count; ++i) x->removable[i].spec->query_info = x->removable[i].first;
    q->prolog->where = x->where;
    x->replaced = 0;
    return true;
}

// The last execution's values, once nothing reaches them.
void drop_values(InExpansion *x) {
    if (x && x->values) qv_mem_release_handle(x->values);
    if (x) x->values = nullptr;
}

bool first_try(WalkContext &w, ParseNode *node) {
    for (ParseNode *n : w.tried)
        if (n == node) return false;
    w.tried.push_back(node);
    return true;
}

// The sub-query's record leaves the query's lists; a re-validation would
// not list it again anyway.
void replaced(WalkContext &w, QuerySpec *spec) {
    QueryInfo *s = extract_select(spec);
    // The lists' cells are the last validation's.
    MemHandle *lists = w.q->expansion->validated ? w.q->expansion->validated : w.stmt->exec_memory;
    remove_first(w.q->expression_subqueries, s, lists);
    remove_first(w.q->from_subqueries, s, lists);
    w.q->expansion->replaced = 1;
    w.changed = 1;
}

int exp_in(ParseNode *node, void *argument) {
    auto &w = *static_cast<WalkContext *>(argument);
    if (auto *in = node_as<InPredicate>(node); in && in->query) {
        if (!first_try(w, node) || !uncorrelated(in->query) || !keep_written(w)) return 0;
        QuerySpec *spec = in->query;
        if (expand_in_sub_query(in, w.memory, w.stmt) == 1) {
            in->query = nullptr;
            replaced(w, spec);
        }
        return 0;
    }
    auto *e = node_as<Expression>(node);
    if (!e || e->kind != EXPR_OPERATOR || !e->right || !node_is<QuerySpec>(e->right)) return 0;
    auto *spec = node_cast<QuerySpec>(e->right);
    if (!first_try(w, node) || !uncorrelated(spec) || !keep_written(w)) return 0;
    if (expand_exp_sub_query(e, w.memory, w.stmt) == 1) replaced(w, spec);
    return 0;
}

// Validates the rewritten query (its QuerySpec) again into the context's head, then the
// statement's ORDER BY, keeping the record of its expansions; an error
// unwinds to the context's recovery point. Its records go into a handle of
// their own; those of the validation before are given back after it, when
// the query no longer reaches them.
void validate_again(QuerySpec *spec, ValidateContext *ctx, QueryInfo *q, SelectStatement *statement) {
    StmtHandle *stmt = ctx->stmt;
    InExpansion *x = q->expansion;
    MemHandle *records = qv_mem_alloc_handle(stmt->exec_memory);
    if (!records) {
        post_condition_on(stmt, Condition::memory);
        validate_unwind(ctx);
    }
    struct Keep {
        StmtHandle *stmt;
        MemHandle *memory;
        QueryInfo *q;
        InExpansion *x;
        MemHandle *records;
        ~Keep() {
            stmt->exec_memory = memory;
            q->expansion = x;
            if (x->validated) qv_mem_release_handle(x->validated);
            x->validated = records;
        }
    } keep{stmt, stmt->exec_memory, q, x, records};
    reset_column_list(q);
    stmt->exec_memory = records;
    stmt->dbc->callbacks.validate_query_spec(reinterpret_cast<ParseNode *>(spec), ctx);
    if (statement && statement->order_by) validate_order_by_again(statement, ctx);
}

int collect_sub_query(ParseNode *node, void *argument) {
    auto *out = static_cast<std::vector<const QueryInfo *> *>(argument);
    const QuerySpec *spec = nullptr;
    if (auto *in = node_as<InPredicate>(node))
        spec = in->query;
    else if (auto *e = node_as<Expression>(node); e && e->right && node_is<QuerySpec>(e->right))
        spec = node_cast<QuerySpec>(e->right);
    else if (auto *x = node_as<ExistsPredicate>(node))
        spec = x->query;
    else if (auto *p = node_as<QuantifiedPredicate>(node))
        spec = p->query;
    if (const QueryInfo *s = extract_select(spec); s && !contains(*out, s)) out->push_back(s);
    return 0;
}

void clear_resolution(ColumnName *ref) {
    ref->column_info = nullptr;
    ref->query = nullptr;
}

int clear_step(ParseNode *node, void *) {
    if (auto *ref = node_as<ColumnName>(node)) clear_resolution(ref);
    return 0;
}

// A join condition's references are resolved by the join and listed on no
// query: cleared here, nested joins too.
void reset_join(const QualifiedJoin *join, int32_t depth) {
    if (!join || depth > 1000) return;
    inorder_traverse_expression(join->on, clear_step, nullptr);
    for (const TableReference *r : {join->left, join->right})
        if (r && r->joined) reset_join(r->joined, depth + 1);
}

} // namespace

void reset_column_list(QueryInfo *q) {
    // The sub-queries a restored WHERE holds again are not on the query's
    // lists yet; they are validated again with it.
    std::vector<const QueryInfo *> roots{q};
    if (q->prolog && q->prolog->where) inorder_traverse_expression(q->prolog->where, collect_sub_query, &roots);
    std::vector<const QueryInfo *> all;
    for (const QueryInfo *r : roots)
        for (const QueryInfo *n : nested_queries(r))
            if (!contains(all, n)) all.push_back(n);
    for (const QueryInfo *n : all) {
        for (ListNode *c = ListFirst(n->column_refs); c; c = ListNext(c))
            clear_resolution(static_cast<ColumnName *>(ListData(c)));
        for (int32_t t = 0; t < n->table_count; ++t)
            if (const TableReference *r = n->tables && n->tables[t] ? n->tables[t]->reference : nullptr; r && r->joined)
                reset_join(r->joined, 0);
    }
}

int32_t expand_in_sub_query(InPredicate *in, MemHandle *memory, StmtHandle *stmt) {
    std::vector<Value *> values;
    if (!run_sub_query(stmt, in->query, memory, IN_EXPANSION_LIMIT, true, values)) return 0;
    auto *list = static_cast<ParseList *>(newNode(sizeof(ParseList), NODE_PARSE_LIST, memory));
    if (!list) return 0;
    for (Value *v : values) {
        List *grown = ListAppend(v, list->items, memory);
        if (!grown) return 0;
        list->items = grown;
    }
    in->values = list;
    return 1;
}

int32_t expand_exp_sub_query(Expression *comparison, MemHandle *memory, StmtHandle *stmt) {
    std::vector<Value *> values;
    if (!run_sub_query(stmt, node_cast<QuerySpec>(comparison->right), memory, 1, false, values)) return 0;
    comparison->right = reinterpret_cast<ParseNode *>(values.front());
    return 1;
}

QueryInfo *optimise_before_exec(QuerySpec *spec, ValidateContext *ctx, List *, ConnHandle *dbc, StmtHandle *stmt,
                                SelectStatement *statement) {
    auto *q = static_cast<QueryInfo *>(ctx->head);
    if (!dbc->in_expansion || !spec->prolog) return q;
    bool pending = restore_written(q);
    // With the WHERE as written, nothing reaches the last execution's values.
    drop_values(q->expansion);
    WalkContext w{0, stmt->exec_memory, stmt, q, nullptr, {}};
    while (q->table_count > 0) {
        // Pass-through candidacy needs a driver that takes whole statements.
        q->relational = 0;
        w.changed = 0;
        w.where = spec->prolog->where;
        if (w.where) inorder_traverse_expression(w.where, exp_in, &w);
        if (!w.changed && !pending) break;
        validate_again(spec, ctx, q, statement);
        pending = false;
        if (!w.changed) break;
    }
    q->relational = 0;
    return q;
}

int32_t global_opt(StmtHandle *stmt, QueryInfo *query, QueryInfo **out) {
    *out = query;
    if (!query || !node_is<QueryInfo>(query)) return 0;
    // Only a SELECT statement's own single query specification is rewritten:
    // not a UNION, and not a sub-query running as a sub-statement.
    SelectStatement *s = query->statement;
    if (!s || !s->query || !s->query->spec || query->next_member) return 0;
    ValidateContext ctx = make_validate_context(stmt);
    ctx.head = query;
    QueryInfo *result = query;
    const int rc = validate_recover(ctx, [&] {
        result = optimise_before_exec(s->query->spec, &ctx, query->order_by, stmt->dbc, stmt, s);
        return 0;
    });
    if (rc != 0) return ctx.status != 0 ? ctx.status : -1;
    *out = result;
    return 0;
}

int32_t in_create_stmt(StmtHandle *stmt, StmtHandle **out) {
    *out = stmt->dbc->callbacks.create_internal_statement(stmt->dbc);
    return *out ? 0 : post_condition_on(stmt, Condition::memory);
}

int32_t in_prepare_stmt(StmtHandle *internal, const char *text) {
    const EngineCallbacks &cb = internal->dbc->callbacks;
    internal->use_bookmarks = SQL_UB_OFF;
    cb.release_exec(internal);
    if (internal->parse) cb.sql92_free_handle(internal->parse);
    internal->parse = nullptr;
    if (internal->exec_memory) qv_mem_release_handle(internal->exec_memory);
    internal->exec_memory = qv_mem_alloc_handle(internal->memory);
    internal->tree_memory = internal->exec_memory;
    if (!internal->exec_memory) {
        post_condition_on(internal, Condition::memory);
        return -1;
    }
    internal->parse = cb.sql92_alloc_handle(internal->exec_memory);
    if (!internal->parse) return -1;
    std::string copy(text); // the parser writes into what it reads
    if (cb.sql92_parse(internal->parse, copy.data(), copy.size(), 0, nullptr) != PARSE_OK) return -1;
    if (cb.sql92_validate(internal) != StepResult::done) return -1;
    if (cb.load_first_exec(internal) == SQL_ERROR) return -1;
    internal->prepared = 1;
    return 0;
}
