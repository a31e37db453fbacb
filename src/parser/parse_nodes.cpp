// Node builders of the grammar: expressions, lists, names and qualified
// names with the link split, the select item of t.*, and the negation
// push-down that replaces NOT. Every node lives in the parse's arena.
#include <cstring>
#include <vector>

#include "parser/parser_internal.h"
#include "support/list.h"
#include "support/memory.h"

void *parse_alloc(ParseState *ps, size_t size, int32_t type) {
    void *node = newNode(size, type, ps->arena);
    if (!node) throw ParseOutOfMemory{};
    return node;
}

char *sql92string_replicate_n(ParseState *ps, const char *text, size_t length) {
    char *copy = qv_mem_strndup(ps->arena, text, length);
    if (!copy) throw ParseOutOfMemory{};
    return copy;
}

char *sql92string_replicate(ParseState *ps, const char *text) {
    return sql92string_replicate_n(ps, text, strlen(text));
}

ParseNode *MakeExpr(ParseState *ps, int32_t kind, int32_t op, ParseNode *left, ParseNode *right) {
    Expression *e = make_node<Expression>(ps, NODE_EXPRESSION);
    e->kind = kind;
    e->op = op;
    e->left = left;
    e->right = right;
    return reinterpret_cast<ParseNode *>(e);
}

ParseList *nodeList(ParseState *ps, void *item, ParseList *list) {
    if (!list) list = make_node<ParseList>(ps, NODE_PARSE_LIST);
    List *items = ListAppend(item, list->items, ps->arena);
    if (!items) throw ParseOutOfMemory{};
    list->items = items;
    return list;
}

ConditionChain *chain_start(ParseState *ps, ParseNode *first) {
    ConditionChain *chain = static_cast<ConditionChain *>(qv_mem_calloc(ps->arena, sizeof(ConditionChain)));
    if (!chain) throw ParseOutOfMemory{};
    chain->root = first;
    return chain;
}

// a, then b: OR(a, b); then c: OR(a, OR(b, c)). Only the last joining node
// changes, so a chain of any length costs one node per term.
ConditionChain *chain_append(ParseState *ps, ConditionChain *chain, int32_t kind, ParseNode *next) {
    if (!chain->tail) {
        chain->root = MakeExpr(ps, kind, 0, chain->root, next);
        chain->tail = node_cast<Expression>(chain->root);
    } else {
        Expression *joined = node_cast<Expression>(MakeExpr(ps, kind, 0, chain->tail->right, next));
        chain->tail->right = reinterpret_cast<ParseNode *>(joined);
        chain->tail = joined;
    }
    return chain;
}

namespace {

// Complement of each comparison operator (7-12); other codes keep theirs.
constexpr int32_t complement_operator(int32_t op) {
    switch (op) {
    case OP_LT: return OP_GE;
    case OP_GE: return OP_LT;
    case OP_GT: return OP_LE;
    case OP_LE: return OP_GT;
    case OP_EQ: return OP_NE;
    case OP_NE: return OP_EQ;
    default: return op;
    }
}

// Negates one node below the ANDs and ORs: comparisons take the
// complementary operator, predicates toggle their flag, others stay.
void invert_func(ParseNode *node) {
    switch (node->node_type) {
    case NODE_EXPRESSION: {
        Expression *e = node_cast<Expression>(node);
        if (e->kind == EXPR_OPERATOR && is_comparison(e->op)) e->op = complement_operator(e->op);
        break;
    }
    case NODE_EXISTS_PREDICATE: node_cast<ExistsPredicate>(node)->negated ^= 1; break;
    case NODE_LIKE_PREDICATE: node_cast<LikePredicate>(node)->negated ^= 1; break;
    case NODE_NULL_PREDICATE: node_cast<NullPredicate>(node)->negated ^= 1; break;
    case NODE_IN_PREDICATE: node_cast<InPredicate>(node)->negated ^= 1; break;
    case NODE_QUANTIFIED_PREDICATE: node_cast<QuantifiedPredicate>(node)->negated ^= 1; break;
    default: break;
    }
}

} // namespace

// NOT over a condition: AND and OR swap and every predicate below them is
// negated; sub-queries and predicate operands are never entered. The walk
// keeps its own stack, so a chain of thousands of ORs is no deeper than one.
ParseNode *invert_primary(ParseNode *condition) {
    std::vector<ParseNode *> pending;
    if (condition) pending.push_back(condition);
    while (!pending.empty()) {
        ParseNode *node = pending.back();
        pending.pop_back();
        if (node->node_type == NODE_EXPRESSION) {
            Expression *e = node_cast<Expression>(node);
            if (e->kind == EXPR_AND || e->kind == EXPR_OR) {
                e->kind = e->kind == EXPR_AND ? EXPR_OR : EXPR_AND;
                if (e->right) pending.push_back(e->right);
                if (e->left) pending.push_back(e->left);
                continue;
            }
        }
        invert_func(node);
    }
    return condition;
}

Name *make_name(ParseState *ps, char *text, int32_t quoted) {
    Name *n = make_node<Name>(ps, NODE_NAME);
    n->text = text;
    n->quoted = quoted;
    return n;
}

// A QUALIFIER token's text ends with its "." or "!".
Name *make_qualifier_name(ParseState *ps, char *token_text) {
    size_t length = strlen(token_text);
    if (length > 0) token_text[length - 1] = '\0';
    return make_name(ps, token_text, 0);
}

QualifiedParts *make_parts(ParseState *ps, Name *a, Name *b, Name *c, Name *d) {
    QualifiedParts *parts = static_cast<QualifiedParts *>(qv_mem_calloc(ps->arena, sizeof(QualifiedParts)));
    if (!parts) throw ParseOutOfMemory{};
    *parts = {a, b, c, d};
    return parts;
}

namespace {

// A catalog written "link$catalog" names a link: the text before the first
// "$" becomes the link, the rest the catalog (none when nothing follows).
void split_link(ParseState *ps, Name **link, Name **catalog) {
    if (*link || !*catalog) return;
    char *dollar = strchr((*catalog)->text, '$');
    if (!dollar) return;
    *link = make_name(ps, sql92string_replicate_n(ps, (*catalog)->text, size_t(dollar - (*catalog)->text)), 0);
    if (dollar[1] == '\0')
        *catalog = nullptr;
    else
        (*catalog)->text = dollar + 1;
}

} // namespace

TableName *make_table_name(ParseState *ps, const QualifiedParts *parts) {
    TableName *t = make_node<TableName>(ps, NODE_TABLE_NAME);
    t->link = parts->a;
    t->catalog = parts->b;
    t->schema = parts->c;
    t->table = parts->d;
    split_link(ps, &t->link, &t->catalog);
    return t;
}

ColumnName *make_column_reference(ParseState *ps, const QualifiedParts *parts) {
    ColumnName *c = make_node<ColumnName>(ps, NODE_COLUMN_NAME);
    c->catalog = parts->a;
    c->schema = parts->b;
    c->table = parts->c;
    c->column = parts->d;
    split_link(ps, &c->link, &c->catalog);
    return c;
}

// One select item; the form t.* becomes an item naming the whole table.
SelectSublist *make_select_item(ParseState *ps, ParseNode *expression, Name *alias) {
    SelectSublist *item = make_node<SelectSublist>(ps, NODE_SELECT_SUBLIST);
    if (expression && expression->node_type == NODE_COLUMN_NAME && !node_cast<ColumnName>(expression)->column) {
        ColumnName *c = node_cast<ColumnName>(expression);
        TableName *t = make_node<TableName>(ps, NODE_TABLE_NAME);
        t->schema = c->schema;
        t->catalog = c->catalog;
        t->table = c->table;
        item->all_of_table = t;
        return item;
    }
    item->expression = expression;
    item->alias = alias;
    return item;
}
