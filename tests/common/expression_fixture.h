// A fixture for the expression type walk and derivation: a statement with
// execution memory, the table `t` of hand-made ColumnInfos (the columns of
// expression_type_cases.h), and helpers that parse a statement, bind its
// column references by name to those columns, give each sub-query a
// QueryInfo with typed items, and type the condition or select item in hand
// under a recovery point. LIKE patterns compile through a counting stand-in
// of the connection's compile_like slot unless a test asks for the real one.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

#include "common/expression_type_cases.h"
#include "common/handle_fixture.h"
#include "common/small_stack.h"
#include "parser/expression_walker.h"
#include "parser/parser.h"
#include "parser/validator.h"
#include "support/diag.h"
#include "support/list.h"
#include "support/memory.h"
#include "validate/types.h"

struct ExpressionFixture : HandleFixture {
    StmtHandle *s = nullptr;
    MemHandle *parse_memory = nullptr;
    std::vector<ParseHandle *> parses;
    std::vector<ColumnInfo> columns;
    QueryInfo *head = nullptr;
    bool attach_subqueries = true; // false: sub-queries stay unvalidated (VALUES, SET)

    // The stand-in compile_like: counts calls, marks the node compiled, and
    // refuses when asked to.
    static inline int compile_calls = 0;
    static inline bool refuse_compile = false;
    static StepResult counting_compile_like(ParseNode *node, MemHandle *memory, EvalContext *) {
        ++compile_calls;
        if (refuse_compile) return StepResult::failed;
        node_cast<LikePredicate>(node)->compiled = static_cast<Value *>(newNode(sizeof(Value), NODE_VALUE, memory));
        return StepResult::done;
    }

    void SetUp() override {
        HandleFixture::SetUp();
        s = static_cast<StmtHandle *>(stmt);
        s->exec_memory = qv_mem_alloc_handle(s->memory);
        parse_memory = qv_mem_alloc_handle(nullptr);
        compile_calls = 0;
        refuse_compile = false;
        s->dbc->callbacks.compile_like = counting_compile_like;
        for (const ExpressionColumn &def : expression_columns) columns.push_back(make_column(def));
        head = new_query_info();
    }
    void TearDown() override {
        for (ParseHandle *p : parses) sql92_free_handle(p);
        qv_mem_release_handle(parse_memory);
        HandleFixture::TearDown();
    }

    static ColumnInfo make_column(const ExpressionColumn &def) {
        ColumnInfo c;
        std::memset(&c, 0, sizeof c);
        std::snprintf(c.table, sizeof c.table, "t");
        std::snprintf(c.column, sizeof c.column, "%s", def.name);
        get_extended_type_info(&c.type, def.sql_type);
        if (def.length) {
            c.type.octet_length = c.type.column_size = def.length;
            c.type.display_size =
                def.sql_type == SQL_BINARY || def.sql_type == SQL_VARBINARY ? 2 * def.length : def.length;
        }
        if (def.precision) {
            c.type.precision = def.precision;
            c.type.scale = def.scale;
            c.type.octet_length = c.type.display_size = def.precision + 2;
        }
        return c;
    }

    QueryInfo *new_query_info() {
        return static_cast<QueryInfo *>(newNode(sizeof(QueryInfo), NODE_QUERY_INFO, s->exec_memory));
    }

    ValidateContext context(bool in_select_list) {
        ValidateContext ctx = make_validate_context(s);
        ctx.head = head;
        ctx.in_select_list = in_select_list ? 1 : 0;
        return ctx;
    }

    // The first statement of `sql`, or null (with a test failure) when it does not parse.
    ParseNode *parse(const std::string &sql) {
        ParseHandle *p = sql92_alloc_handle(parse_memory);
        parses.push_back(p);
        std::string text = sql;
        int rc = sql92_parse(p, text.data(), 0, nullptr);
        EXPECT_EQ(rc, 0) << sql << ": " << sql92_geterror(p);
        return rc == 0 ? static_cast<ParseNode *>(ListData(ListFirst(p->root->items))) : nullptr;
    }

    static QuerySpec *spec_of(ParseNode *statement) {
        return statement && node_is<SelectStatement>(statement) ? node_cast<SelectStatement>(statement)->query->spec
                                                                : nullptr;
    }
    static ParseNode *first_item(const QuerySpec *spec) {
        if (!spec || !spec->prolog->select_list) return nullptr;
        return node_cast<SelectSublist>(ListData(ListFirst(spec->prolog->select_list->items)))->expression;
    }

    // The expression a statement is about: its WHERE, else its HAVING, else
    // its first select item (in_select_list tells which), bound.
    ParseNode *expression_of(const std::string &sql, bool *in_select_list = nullptr) {
        QuerySpec *spec = spec_of(parse(sql));
        if (!spec) return nullptr;
        ParseNode *e = spec->prolog->where ? spec->prolog->where : spec->having;
        if (in_select_list) *in_select_list = e == nullptr;
        if (!e) e = first_item(spec);
        bind(e);
        return e;
    }

    const ColumnInfo *find_column(const char *name) const {
        for (const ColumnInfo &c : columns)
            if (strcasecmp(c.column, name) == 0) return &c;
        return nullptr;
    }

    static int step(ParseNode *node, void *argument) {
        auto *self = static_cast<ExpressionFixture *>(argument);
        switch (node->node_type) {
        case NODE_COLUMN_NAME: {
            ColumnName *c = node_cast<ColumnName>(node);
            if (c->column && !c->column_info)
                if (const ColumnInfo *info = self->find_column(c->column->text)) {
                    c->column_info = const_cast<ColumnInfo *>(info);
                    c->column_index = static_cast<int32_t>(info - self->columns.data());
                }
            break;
        }
        case NODE_QUERY_SPEC: self->attach(node_cast<QuerySpec>(node)); break;
        case NODE_IN_PREDICATE: self->attach(node_cast<InPredicate>(node)->query); break;
        case NODE_QUANTIFIED_PREDICATE: self->attach(node_cast<QuantifiedPredicate>(node)->query); break;
        default: break;
        }
        return 0;
    }

    // The expression walker recurses once per operand of a chain: binding
    // gets a roomy stack of its own so that the long chains bind too.
    void bind(ParseNode *e) {
        if (e) run_on_stack(size_t{256} << 20, [&] { inorder_traverse_expression(e, step, this); });
    }

    // A sub-query's QueryInfo with one typed item per select expression.
    void attach(QuerySpec *spec) {
        if (!spec || spec->query_info || !attach_subqueries) return;
        QueryInfo *q = new_query_info();
        List *items = spec->prolog->select_list ? spec->prolog->select_list->items : nullptr;
        q->select_count = ListCount(items);
        q->items = static_cast<SelectItemInfo **>(
            qv_mem_alloc(s->exec_memory, sizeof(SelectItemInfo *) * (q->select_count + 1)));
        int k = 0;
        for (ListNode *n = ListFirst(items); n; n = ListNext(n), ++k) {
            ParseNode *e = node_cast<SelectSublist>(ListData(n))->expression;
            bind(e);
            auto *item =
                static_cast<SelectItemInfo *>(newNode(sizeof(SelectItemInfo), NODE_SELECT_ITEM_INFO, s->exec_memory));
            ValidateContext ctx = make_validate_context(s);
            EXPECT_EQ(validate_recover(ctx,
                                       [&] {
                                           item->sql_type = extract_type_from_node(e, &ctx);
                                           extract_extended_type(e, &ctx, &item->type_info);
                                           return 0;
                                       }),
                      0);
            item->typed = 1;
            q->items[k] = item;
        }
        spec->query_info = q;
    }

    // The type walk of `e` under a recovery point: its answer, or -1 after
    // a refusal (*refused set).
    int type_of(ParseNode *e, bool in_select_list, bool *refused = nullptr, ValidateContext *used = nullptr) {
        ValidateContext ctx = context(in_select_list);
        int answer = 0;
        int rc = validate_recover(ctx, [&] {
            answer = extract_type_from_node(e, &ctx);
            return 0;
        });
        if (refused) *refused = rc != 0;
        if (used) *used = ctx;
        return rc != 0 ? -1 : answer;
    }

    // The record derived for `e` into a zero-filled TypeInfo.
    TypeInfo record_of(ParseNode *e) {
        TypeInfo out;
        std::memset(&out, 0, sizeof out);
        ValidateContext ctx = context(false);
        EXPECT_EQ(validate_recover(ctx,
                                   [&] {
                                       extract_extended_type(e, &ctx, &out);
                                       return 0;
                                   }),
                  0);
        return out;
    }

    int diag_count() const { return GetDiagCount(s->diag); }
    const DiagRecord *diag(int n = 1) const { return GetDiagRecord(s->diag, static_cast<SQLSMALLINT>(n)); }
    std::string message(int n = 1) const {
        const DiagRecord *r = diag(n);
        return r && r->message ? std::string(r->message) : std::string();
    }
};
