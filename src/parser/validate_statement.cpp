// The validator's entry: each statement of the parsed text is dispatched by
// its node type to its validator under the statement's dynamic function
// code, and its validated node is listed. SELECT statements are validated
// here: the query expression (a UNION chain of members, validated in a loop
// from right to left), ORDER BY, FOR UPDATE [OF], and each query's key
// description. Statement kinds whose validators are not built are refused.
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dal/dal.h"
#include "parser/parser.h"
#include "parser/validate_ddl.h"
#include "parser/validate_dml.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "support/cursor_names.h"
#include "support/conditions.h"
#include "support/diag.h"
#include "support/value_ops.h"
#include "validate/types.h"

namespace {

QueryInfo *new_query(ValidateContext *ctx) { return validate_new<QueryInfo>(ctx); }

// A UNION chain's members, left to right, with the ALL flag of the UNION to
// the right of each and the de-duplicated group each belongs to; an explicit
// stack, so long chains cost no recursion. The parser reads UNION left to
// right, so the tree already groups as written: a UNION without ALL that no
// other such UNION encloses removes repeats from every member below it, and
// members under none are appended as they are.
struct Member {
    QuerySpec *spec;
    int union_all_right;
    int group;
};

std::vector<Member> members_of(QueryEx *root) {
    struct Pending {
        QueryEx *node;
        int all_right;
        int group;
    };
    std::vector<Member> out;
    std::vector<Pending> pending{{root, 0, 0}};
    int groups = 0;
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        if (!p.node) continue;
        if (p.node->spec) {
            out.push_back({p.node->spec, p.all_right, p.group});
            continue;
        }
        const int group = p.group == 0 && !p.node->union_all ? ++groups : p.group;
        // Left is done first: push right first. The UNION between left and
        // right belongs to the left operand's rightmost member.
        pending.push_back({p.node->right, p.all_right, group});
        pending.push_back({p.node->left, p.node->union_all ? 2 : 1, group});
    }
    // all_right 0 is the rightmost member; 1 UNION, 2 UNION ALL.
    return out;
}

bool character_type(int t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR; }
bool binary_type(int t) { return t == SQL_BINARY || t == SQL_VARBINARY; }

// The result column of a UNION describes every member's values: a text or
// binary column as long as the longest member's, LONG as its first LONG
// member's item when any member's is (in any place), a number of a type that
// holds each member's (INTEGER with DOUBLE gives DOUBLE), nullable when any
// member's is. Else the leftmost member's item describes the result.
void widen_result_type(TypeInfo *result, const TypeInfo &other) {
    const int a = result->concise_type, b = other.concise_type;
    if (is_long_type(b) && !is_long_type(a) && choice_type(a, b) == b) {
        const int32_t nullable = result->nullable;
        *result = other;
        result->nullable = nullable;
    } else if ((character_type(a) && character_type(b)) || (binary_type(a) && binary_type(b))) {
        if (other.octet_length > result->octet_length) result->octet_length = other.octet_length;
        if (other.display_size > result->display_size) result->display_size = other.display_size;
        if (other.column_size > result->column_size) result->column_size = other.column_size;
        if (other.precision > result->precision) result->precision = other.precision;
    } else if (a != b && type_base(a) == TYPE_CLASS_NUMERIC && type_base(b) == TYPE_CLASS_NUMERIC) {
        TypeInfo promoted = *result;
        const int t = promote_operation(result, &other, OP_PLUS, &promoted);
        if (t != PROMOTE_INCOMPATIBLE && t != PROMOTE_TRUTH_VALUE) {
            const int32_t nullable = result->nullable;
            *result = promoted;
            result->nullable = nullable;
        }
    }
    if (other.nullable == SQL_NULLABLE) result->nullable = SQL_NULLABLE;
}

void compare_members(const QueryInfo *m, const QueryInfo *h, ValidateContext *ctx) {
    if (m->select_count != h->select_count) validate_error(ctx, Condition::union_count);
    for (int i = 0; i < m->select_count; ++i)
        if (type_base_viacast(m->items[i]->sql_type) != type_base_viacast(h->items[i]->sql_type))
            validate_error(ctx, Condition::union_types);
}

void copy_into(ValidateContext *ctx, List *&into, const List *from) {
    for (ListNode *c = ListFirst(from); c; c = ListNext(c)) validate_append(ctx, into, ListData(c));
}

// Validates the query expression into ctx->head, which ends at the leftmost
// member; every member's markers are listed, left to right, on it.
void validate_query_expression(QueryEx *query, ValidateContext *ctx) {
    std::vector<Member> members = members_of(query);
    QueryInfo *h = validate_head(ctx);
    for (size_t i = members.size(); i-- > 0;) {
        QueryInfo *m = h;
        if (i + 1 < members.size()) {
            m = new_query(ctx);
            m->next_member = h;
            h->previous_member = m;
            m->union_all = members[i].union_all_right == 2 ? 1 : 0;
        }
        m->union_group = members[i].group;
        ValidateContext member = *ctx;
        member.head = m;
        validate_query_spec_checked(members[i].spec, &member);
        if (m != h) compare_members(m, h, ctx);
        h = m;
    }
    ctx->head = h;
    if (members.size() > 1) {
        for (const QueryInfo *m = h->next_member; m; m = m->next_member)
            for (int i = 0; i < h->select_count; ++i) {
                widen_result_type(&h->items[i]->type_info, m->items[i]->type_info);
                h->items[i]->sql_type = h->items[i]->type_info.concise_type;
            }
        List *all = nullptr;
        for (const QueryInfo *m = h; m; m = m->next_member) copy_into(ctx, all, m->parameters);
        h->parameters = all;
    }
}

// A numeric literal's column number, or false for another kind of literal.
bool literal_number(const Value *v, int64_t *out) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: *out = v->data.integer; return true;
    case VT_BIGINT: *out = v->data.bigint; return true;
    case VT_DOUBLE: {
        double d = v->data.dbl;
        *out = std::isfinite(d) && std::fabs(d) < 1e18 ? static_cast<int64_t>(d) : INT64_MAX;
        return true;
    }
    case VT_NUMERIC: *out = get_bigint_from_value(v); return true;
    default: return false;
    }
}

// The 1-based result column an ORDER BY expression names: an alias, or a
// column that is itself a select item; 0 for any other expression.
int result_column_of(const ParseNode *expression, const QueryInfo *q) {
    const auto *c = node_as<ColumnName>(const_cast<ParseNode *>(expression));
    if (!c) return 0;
    for (int i = 0; i < q->select_count; ++i) {
        const SelectItemInfo *item = q->items[i];
        if (c->select_item == item) return i + 1;
        const auto *own = item && item->sublist ? node_as<ColumnName>(item->sublist->expression) : nullptr;
        if (own && !c->select_item && c->column_info && !c->query && !own->query && own->column_info &&
            own->table_index == c->table_index && own->column_index == c->column_index && c->table_index >= 0)
            return i + 1;
    }
    return 0;
}

// ORDER BY items are column numbers or expressions. Under DISTINCT or UNION
// the rows sorted are result rows, so an item must name a result column (it
// then sorts every member's rows by that column). A LONG value is never
// compared, so it is no sort key.
void validate_order_by(SelectStatement *s, ValidateContext ctx) {
    ctx.in_select_list = 0;
    QueryInfo *q = validate_head(&ctx);
    const bool result_rows = q->distinct || q->next_member;
    List *order = nullptr;
    for (ListNode *c = ListFirst(s->order_by->items); c; c = ListNext(c)) {
        auto *spec = node_cast<SortSpec>(ListData(c));
        int64_t number = 0;
        int type = 0;
        if (spec->expression && node_is<Value>(spec->expression) &&
            literal_number(node_cast<Value>(spec->expression), &number)) {
            if (number < 1 || number > q->select_count) validate_error(&ctx, Condition::order_number_range);
            spec->word = static_cast<int32_t>(number);
            type = q->items[number - 1]->sql_type;
        } else {
            validate_and_type(spec->expression, &ctx);
            spec->word = -1;
            if (result_rows) {
                spec->word = result_column_of(spec->expression, q);
                if (spec->word == 0) validate_error(&ctx, Condition::order_not_result_column);
                type = q->items[spec->word - 1]->sql_type;
            } else {
                TypeInfo t{};
                extract_extended_type(spec->expression, &ctx, &t);
                type = t.concise_type;
            }
        }
        if (is_long_type(type)) validate_error(&ctx, Condition::long_order_key);
        validate_append(&ctx, order, spec);
    }
    q->order_by = order;
}

void validate_select_stmt(SelectStatement *s, ValidateContext *ctx) {
    QueryInfo *q = new_query(ctx);
    ctx->head = q;
    q->statement = s;
    ctx->in_having = 0;
    validate_query_expression(s->query, ctx);
    if (s->order_by) validate_order_by(s, *ctx);
    // The marking after ORDER BY runs on the member that holds it.
    check_columns(validate_head(ctx), ctx);
}

void extract_column_list(const ParseList *columns, ValidateContext *ctx) {
    QueryInfo *q = validate_head(ctx);
    if (!columns) {
        for (int i = 0; i < q->table_count; ++i)
            for (int c = 0; c < q->tables[i]->table.column_count; ++c) {
                q->tables[i]->used[c] = 1;
                q->tables[i]->updatable[c] = 1;
                if (q->tables[i]->columns) q->tables[i]->columns[c].used = 1;
            }
        return;
    }
    for (ListNode *c = ListFirst(columns->items); c; c = ListNext(c)) {
        auto *ref = node_cast<ColumnName>(ListData(c));
        validate_expr_func(reinterpret_cast<ParseNode *>(ref), ctx);
        if (ref->table_index >= 0 && !ref->query && ref->column_info) {
            TableRefInfo *e = q->tables[ref->table_index];
            e->used[ref->column_index] = 1;
            e->updatable[ref->column_index] = 1;
        }
    }
}

void validate_select_upd_stmt(SelectForUpdateStatement *s, ValidateContext *ctx) {
    QueryInfo *q = new_query(ctx);
    ctx->head = q;
    q->for_update = 1;
    q->keyset = 1;
    ctx->in_having = 0;
    validate_select_prolog(s->prolog, *ctx);
    extract_keyset_values(ctx);
    extract_column_list(s->columns, ctx);
    check_columns(q, ctx);
}

// The dispatch table: node type, dynamic function code, validator (null:
// refused until its validator is built), whether it yields a result set and
// whether it must run inside a transaction.
using Validator = void (*)(ParseNode *, ValidateContext *);
struct Dispatch {
    int32_t node_type;
    int32_t function_code;
    Validator validator;
    bool result_set;
    bool transaction;
};

void select_row(ParseNode *n, ValidateContext *ctx) { validate_select_stmt(node_cast<SelectStatement>(n), ctx); }
void select_update_row(ParseNode *n, ValidateContext *ctx) {
    validate_select_upd_stmt(node_cast<SelectForUpdateStatement>(n), ctx);
}

constexpr Dispatch dispatch_table[] = {
    {NODE_ALTER_TABLE_ADD, SQL_DIAG_ALTER_TABLE, validate_alter_add, false, true},
    {NODE_ALTER_TABLE_DROP, SQL_DIAG_ALTER_TABLE, validate_alter_drop, false, true},
    {NODE_CREATE_INDEX, SQL_DIAG_CREATE_INDEX, validate_create_index, false, true},
    {NODE_CREATE_TABLE, SQL_DIAG_CREATE_TABLE, validate_create_table, false, true},
    {NODE_CREATE_VIEW, SQL_DIAG_CREATE_VIEW, validate_create_view, false, false},
    {NODE_DELETE_POS, SQL_DIAG_DYNAMIC_DELETE_CURSOR, validate_delete_pos, false, true},
    {NODE_DELETE_SEARCHED, SQL_DIAG_DELETE_WHERE, validate_delete, false, true},
    {NODE_DROP_INDEX, SQL_DIAG_DROP_INDEX, validate_drop_index, false, true},
    {NODE_DROP_TABLE, SQL_DIAG_DROP_TABLE, validate_drop_table, false, true},
    {NODE_DROP_VIEW, SQL_DIAG_DROP_VIEW, validate_drop_view, false, false},
    {NODE_GRANT, SQL_DIAG_GRANT, validate_grant, false, false},
    {NODE_INSERT, SQL_DIAG_INSERT, validate_insert, false, true},
    {NODE_REVOKE, SQL_DIAG_REVOKE, validate_revoke, false, false},
    {NODE_SELECT_STATEMENT, SQL_DIAG_SELECT_CURSOR, select_row, true, false},
    {NODE_SELECT_FOR_UPDATE_STATEMENT, SQL_DIAG_SELECT_CURSOR, select_update_row, true, true},
    {NODE_UPDATE_POSITIONED, SQL_DIAG_DYNAMIC_UPDATE_CURSOR, validate_update_pos, false, true},
    {NODE_UPDATE_SEARCHED, SQL_DIAG_UPDATE_WHERE, validate_update, false, true},
    {NODE_PROCEDURE, SQL_DIAG_CALL, validate_procedure, false, true},
    {NODE_COMMIT, SQL_DIAG_UNKNOWN_STATEMENT, validate_commit, false, false},
    {NODE_ROLLBACK, SQL_DIAG_UNKNOWN_STATEMENT, validate_rollback, false, false},
    {NODE_CREATE_USER, SQL_DIAG_UNKNOWN_STATEMENT, validate_create_user, false, false},
    {NODE_DROP_USER, SQL_DIAG_UNKNOWN_STATEMENT, validate_drop_user, false, false},
};

const Dispatch *dispatch_of(int32_t node_type) {
    for (const Dispatch &d : dispatch_table)
        if (d.node_type == node_type) return &d;
    return nullptr;
}

void validate_stmt_list(ParseNode *node, ValidateContext *ctx, StatementList *list) {
    const Dispatch *d = dispatch_of(node->node_type);
    SetupErrorHeader(ctx->stmt->diag, d ? d->function_code : SQL_DIAG_UNKNOWN_STATEMENT);
    if (!d) validate_error(ctx, Condition::unknown_statement);
    if (!d->validator) validate_error(ctx, Condition::not_implemented);
    ctx->head = nullptr;
    d->validator(node, ctx);
    list->count += 1;
    validate_append(ctx, list->statements, ctx->head);
    if (d->result_set) ctx->stmt->result_statements += 1;
    if (d->transaction) validate_append(ctx, list->transactional, ctx->head);
}

// The entry's column of that name, or -1.
int column_named(const TableRefInfo *e, const char *name) {
    for (int c = 0; name[0] && c < e->table.column_count; ++c)
        if (std::strcmp(e->columns[c].column, name) == 0) return c;
    return -1;
}

} // namespace

void extract_keyset_values(ValidateContext *ctx) {
    QueryInfo *q = validate_head(ctx);
    StmtHandle *stmt = ctx->stmt;
    for (int i = 0; i < q->table_count; ++i) {
        TableRefInfo *e = q->tables[i];
        e->row_identifier_column = -1;
        int n = e->table.key_count;
        // A table a LEFT JOIN may NULL-extend has no key on its NULL rows,
        // as the joined entry it was read from had none.
        if (n <= 0 || !e->columns || (e->reference && e->reference->outer_on)) {
            e->key_columns = nullptr;
            q->keyset = 0;
            continue;
        }
        e->key_columns = validate_array<int32_t>(ctx, static_cast<size_t>(n));
        std::vector<KeyColumn> keys(static_cast<size_t>(n));
        TableName *name = e->reference->table;
        const DalCode rc = DALTablePKInfo(stmt, stmt->dbc->dal, extract_catalog(name), extract_catalog_quoted(name),
                                          extract_schema(name), extract_schema_quoted(name), extract_name(name),
                                          extract_name_quoted(name), n, keys.data(), &e->table, e->columns);
        if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO)
            validate_iso_error(ctx, Condition::general, "error in DALGetPKInfo");
        for (int k = 0; k < n; ++k) {
            int32_t code = keys[static_cast<size_t>(k)].column;
            if (code == KEY_BOOKMARK || code == KEY_ROW_IDENTIFIER) {
                e->key_columns[k] = code;
                // A driver may deliver the row identifier only in a column
                // of its own (Salesforce's record Id), read only when used.
                if (code == KEY_ROW_IDENTIFIER)
                    e->row_identifier_column = column_named(e, keys[static_cast<size_t>(k)].name);
                continue;
            }
            if (code == KEY_NO_USABLE_KEY) {
                e->key_columns = nullptr;
                e->table.key_count = 0;
                q->keyset = 0;
                break;
            }
            const int found = column_named(e, keys[static_cast<size_t>(k)].name);
            if (found < 0)
                validate_iso_error(ctx, Condition::general, "error matching column name in extract_keyset_values");
            e->key_columns[k] = found;
            e->used[found] = 2;
        }
    }
}

StepResult sql92_validate(StmtHandle *stmt) {
    try {
        auto *list =
            static_cast<StatementList *>(newNode(sizeof(StatementList), NODE_STATEMENT_LIST, stmt->exec_memory));
        if (!list) {
            post_condition(stmt->diag, Condition::memory);
            return StepResult::failed;
        }
        stmt->stmt_list = list;
        stmt->result_statements = 0;
        ValidateContext ctx = make_validate_context(stmt);
        int rc = validate_recover(ctx, [&] {
            ParseList *root = stmt->parse ? stmt->parse->root : nullptr;
            for (ListNode *c = root ? ListFirst(root->items) : nullptr; c; c = ListNext(c))
                validate_stmt_list(static_cast<ParseNode *>(ListData(c)), &ctx, list);
            return 0;
        });
        if (rc != 0) return StepResult::failed;
        if (!stmt->cursor_named) {
            if (generate_cursor_name(stmt) == 0) stmt->cursor_named = 1;
        }
        return StepResult::done;
    } catch (const std::bad_alloc &) {
        post_condition(stmt->diag, Condition::memory);
    } catch (...) {
        post_condition(stmt->diag, Condition::general_engine, "validation failed", {.level = 1});
    }
    return StepResult::failed;
}

int validate_order_by_again(SelectStatement *statement, ValidateContext *ctx) {
    if (statement->order_by) validate_order_by(statement, *ctx);
    check_columns(validate_head(ctx), ctx);
    return 0;
}
