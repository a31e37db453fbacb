// The expression walker's visit order over a table of expression trees.
#include <gtest/gtest.h>

#include <string>

#include "dataio/function_table.h"
#include "parser/expression_walker.h"
#include "parser/parser.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/list.h"
#include "support/memory.h"

namespace {

// Builds trees in an arena. Leaves are INTEGER values numbered by the test,
// so that each visit can be written down as its number.
struct Builder {
    // Nodes and list cells all come from this arena and go with it in the destructor, so a tree
    // may be used only while its Builder lives; the cases hold raw pointers into it.
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    ~Builder() { qv_mem_release_handle(mem); }

    // The tag and T have to name the same struct, as nothing here compares them. Tests set just
    // the fields they need and count on the rest reading as null, such as the operand of a
    // searched CASE or the missing values of an empty IN.
    template <class T> T *node(int32_t type) { return static_cast<T *>(newNode(sizeof(T), type, mem)); }
    ParseNode *leaf(int32_t n) {
        auto *v = node<Value>(NODE_VALUE);
        v->type = VT_INTEGER;
        v->data.integer = n;
        return reinterpret_cast<ParseNode *>(v);
    }
    ParseList *list(std::initializer_list<ParseNode *> items) {
        auto *l = node<ParseList>(NODE_PARSE_LIST);
        for (ParseNode *p : items) l->items = ListAppend(p, l->items, mem);
        return l;
    }
    ParseNode *op(ParseNode *left, ParseNode *right) {
        auto *e = node<Expression>(NODE_EXPRESSION);
        e->kind = EXPR_OPERATOR;
        e->left = left;
        e->right = right;
        return reinterpret_cast<ParseNode *>(e);
    }
    ParseNode *function(const FunctionRow *row, int32_t id, std::initializer_list<ParseNode *> args) {
        // The row may be null: the TIMESTAMPADD case passes none and still expects the keyword
        // argument to be skipped, which then rests on the id.
        auto *f = node<ScalarFunction>(NODE_SCALAR_FUNCTION);
        f->function = id;
        f->info = row;
        f->arguments = list(args);
        return reinterpret_cast<ParseNode *>(f);
    }
    template <class T> ParseNode *as_node(T *p) { return reinterpret_cast<ParseNode *>(p); }
};

// Writes each visit: a leaf as its number, another node as "<type>".
int record(ParseNode *n, void *argument) {
    // argument is the pointer given to the traversal, here a std::string that must outlive the
    // walk. The blank goes in before each visit but the first, so a walk with no visits leaves an
    // empty text.
    auto &out = *static_cast<std::string *>(argument);
    if (!out.empty()) out += ' ';
    if (n->node_type == NODE_VALUE)
        out += std::to_string(reinterpret_cast<Value *>(n)->data.integer);
    else
        out += "<" + std::to_string(n->node_type) + ">";
    return 1;
}

const FunctionRow two_ordinary{"G", 900, 2, nullptr, FMASK_INTEGER, {FMASK_INTEGER, FMASK_VARCHAR}};
// A keyword argument is skipped; a mask that merely includes the keyword
// bit is an ordinary argument.
const FunctionRow keyword_first{"K",     901,           3,
                                nullptr, FMASK_INTEGER, {FMASK_KEYWORD, FMASK_KEYWORD | FMASK_INTEGER, FMASK_ANY}};

} // namespace

// Expected visits spell node types as numbers, so they change with the NODE_ values. In "a + g(b,
// c)" leaf 1 comes first, then the arguments 2 and 3, their function <143>, and last the operator
// <152>. Leaves numbered 90 and up sit in parts the walk must pass over, so a wrong visit shows up
// as its number.
TEST(ExpressionWalker, VisitsOperandsBeforeTheirNode) {
    Builder b;
    struct Case {
        const char *name;
        ParseNode *tree;
        const char *visits;
    };
    auto *distinct_sum = b.node<SetFunction>(NODE_SET_FUNCTION);
    distinct_sum->distinct = 1;
    distinct_sum->distinct_column = b.node<ColumnName>(NODE_COLUMN_NAME);
    distinct_sum->operand = b.leaf(99); // never walked under DISTINCT
    auto *plain_sum = b.node<SetFunction>(NODE_SET_FUNCTION);
    plain_sum->operand = b.op(b.leaf(1), b.leaf(2));

    auto *in_query = b.node<InPredicate>(NODE_IN_PREDICATE);
    in_query->operand = b.leaf(1);
    // The sub-query is not reported either, so the visits are just "1 <150>"; an ordinary operator
    // with a sub-query operand does report it, as <122>.
    in_query->query = b.node<QuerySpec>(NODE_QUERY_SPEC);
    in_query->values = b.list({b.leaf(98)}); // the sub-query wins
    auto *in_list = b.node<InPredicate>(NODE_IN_PREDICATE);
    in_list->operand = b.leaf(1);
    in_list->values = b.list({b.leaf(2), b.op(b.leaf(3), b.leaf(4))});
    // With neither query nor values set, even the operand 1 and the predicate itself go unvisited,
    // and the expected text is empty.
    auto *in_empty = b.node<InPredicate>(NODE_IN_PREDICATE);
    in_empty->operand = b.leaf(1);

    auto *cast = b.node<CastExpression>(NODE_CAST_EXPRESSION);
    cast->operand = b.leaf(1);
    auto *trim = b.node<TrimExpression>(NODE_TRIM_EXPRESSION);
    trim->trim_character = b.leaf(97);
    trim->source = b.leaf(1);
    auto *like = b.node<LikePredicate>(NODE_LIKE_PREDICATE);
    like->operand = b.leaf(1);
    like->pattern = b.leaf(96);
    auto *is_null = b.node<NullPredicate>(NODE_NULL_PREDICATE);
    is_null->operand = b.leaf(1);
    auto *quantified = b.node<QuantifiedPredicate>(NODE_QUANTIFIED_PREDICATE);
    quantified->operand = b.leaf(1);
    quantified->query = b.node<QuerySpec>(NODE_QUERY_SPEC);
    auto *exists = b.node<ExistsPredicate>(NODE_EXISTS_PREDICATE);
    exists->query = b.node<QuerySpec>(NODE_QUERY_SPEC);

    auto when = [&](ParseNode *w, ParseNode *t) {
        auto *c = b.node<WhenClause>(NODE_WHEN_CLAUSE);
        c->when = w;
        c->then = t;
        return b.as_node(c);
    };
    // Neither the CASE node nor its WHEN clauses are reported. The operand comes out first, then
    // each condition with its result, and the ELSE leaf 7 ends the visits where the CASE's own
    // would stand.
    auto *simple_case = b.node<CaseExpression>(NODE_CASE_EXPRESSION);
    simple_case->operand = b.leaf(1);
    simple_case->whens = b.list({when(b.leaf(2), b.leaf(3)), when(b.leaf(4), b.op(b.leaf(5), b.leaf(6)))});
    simple_case->otherwise = b.leaf(7);
    auto *searched_case = b.node<CaseExpression>(NODE_CASE_EXPRESSION);
    searched_case->whens = b.list({when(b.op(b.leaf(1), b.leaf(2)), b.leaf(3))});
    auto *nullif = b.node<NullIfExpression>(NODE_NULL_IF_EXPRESSION);
    nullif->first = b.leaf(1);
    nullif->second = b.op(b.leaf(2), b.leaf(3));
    auto *coalesce = b.node<CoalesceExpression>(NODE_COALESCE_EXPRESSION);
    coalesce->arguments = b.list({b.leaf(1), b.op(b.leaf(2), b.leaf(3))});

    // The operands sit in three fields here while info and arguments stay unset, unlike in the
    // nodes function() builds; the walk has to find them in both places.
    auto *sql92 = b.node<ScalarFunction>(NODE_SCALAR_FUNCTION);
    sql92->function = FUNCTION_ID_SUBSTRING;
    sql92->operand1 = b.leaf(1);
    sql92->operand2 = b.leaf(2);
    sql92->operand3 = b.leaf(3);

    const Case cases[] = {
        {"a + g(b, c)", b.op(b.leaf(1), b.function(&two_ordinary, 900, {b.leaf(2), b.leaf(3)})), "1 2 3 <143> <152>"},
        {"null", nullptr, ""},
        {"keyword arguments are not walked", b.function(&keyword_first, 901, {b.leaf(90), b.leaf(1), b.leaf(2)}),
         "1 2 <143>"},
        {"the table's row when the node has none (TIMESTAMPADD)",
         b.function(nullptr, FUNCTION_ID_TIMESTAMPADD, {b.leaf(90), b.leaf(1), b.leaf(2)}), "1 2 <143>"},
        {"SQL-92 form operands", b.as_node(sql92), "1 2 3 <143>"},
        {"CAST", b.as_node(cast), "1 <142>"},
        {"set function with DISTINCT", b.as_node(distinct_sum), "<132> <144>"},
        {"set function without DISTINCT", b.as_node(plain_sum), "1 2 <152> <144>"},
        {"TRIM walks its source only", b.as_node(trim), "1 <145>"},
        {"LIKE walks its operand only", b.as_node(like), "1 <147>"},
        {"IS NULL", b.as_node(is_null), "1 <148>"},
        {"quantified comparison", b.as_node(quantified), "1 <151>"},
        {"EXISTS is not entered", b.as_node(exists), "<146>"},
        {"IN with a sub-query", b.as_node(in_query), "1 <150>"},
        {"IN with a list", b.as_node(in_list), "1 2 3 4 <152> <150>"},
        {"IN with neither is skipped", b.as_node(in_empty), ""},
        {"simple CASE: the ELSE takes its place", b.as_node(simple_case), "1 2 3 4 5 6 <152> 7"},
        {"searched CASE without ELSE", b.as_node(searched_case), "1 2 <152> 3"},
        {"NULLIF: the second takes its place", b.as_node(nullif), "1 2 3 <152>"},
        {"COALESCE is only its items", b.as_node(coalesce), "1 2 3 <152>"},
        {"a column reference", b.as_node(b.node<ColumnName>(NODE_COLUMN_NAME)), "<132>"},
        {"a sub-query operand is met, not entered", b.op(b.leaf(1), b.as_node(b.node<QuerySpec>(NODE_QUERY_SPEC))),
         "1 <122> <152>"},
    };
    // Each case starts from an empty string because record appends; for the null tree the callback
    // must not run at all.
    for (const Case &c : cases) {
        std::string visits;
        inorder_traverse_expression(c.tree, record, &visits);
        EXPECT_EQ(visits, c.visits) << c.name;
    }
}

namespace {

int count_visit(ParseNode *, void *argument) {
    ++*static_cast<long *>(argument);
    return 1;
}

constexpr int LONG_CHAIN = 150000;

} // namespace

// The walk keeps its own stack: chains as long as the parser accepts, leaning
// either way, are walked whole without deepening the call stack.
TEST(ExpressionWalker, WalksVeryLongChainsWithoutRecursion) {
    // The sum groups to the left, so this parsed tree leans left. The loop starts at 1 because the
    // text already holds one term, which makes 150,000 terms and 149,999 operators.
    std::string text = "SELECT * FROM t WHERE a = 1";
    for (int i = 1; i < LONG_CHAIN; ++i) text += "+1";
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    ParseHandle *handle = sql92_alloc_handle(memory);
    ASSERT_EQ(sql92_parse(handle, text.data(), 0, nullptr), PARSE_OK) << sql92_geterror(handle);
    auto *select = node_cast<SelectStatement>(static_cast<ParseNode *>(ListData(ListFirst(handle->root->items))));
    long visits = 0;
    // The count comes to 1 + 150,000 + 149,999 + 1 = 300,001 visits. The tree belongs to the
    // handle, so the walk has to come before sql92_free_handle.
    inorder_traverse_expression(select->query->spec->prolog->where, count_visit, &visits);
    // a, the terms and their operators, and the comparison.
    EXPECT_EQ(visits, 1 + LONG_CHAIN + (LONG_CHAIN - 1) + 1);
    sql92_free_handle(handle);
    qv_mem_release_handle(memory);

    Builder b;
    ParseNode *right_deep = b.leaf(0);
    // Each round puts the new leaf on the left and the old tree on the right, so leaf 149999 ends
    // up directly under the root and leaf 0 deepest. All leaves are visited before the first
    // operator, which is why the text opens with "149999 149998 " and closes with operators.
    for (int i = 1; i < LONG_CHAIN; ++i) right_deep = b.op(b.leaf(i), right_deep);
    std::string order;
    inorder_traverse_expression(right_deep, record, &order);
    const std::string head = std::to_string(LONG_CHAIN - 1) + " " + std::to_string(LONG_CHAIN - 2) + " ";
    EXPECT_EQ(order.substr(0, head.size()), head);
    // Two operator visits and the blank between them take 5 + 1 + 5 = 11 characters.
    EXPECT_EQ(order.substr(order.size() - 11), "<152> <152>");

    // This chain leans through first. The NULLIF nodes add no visits, so the count is the 150,000
    // leaves alone and not 299,999.
    ParseNode *nested_nullif = b.leaf(0);
    for (int i = 1; i < LONG_CHAIN; ++i) {
        auto *n = b.node<NullIfExpression>(NODE_NULL_IF_EXPRESSION);
        n->first = nested_nullif;
        n->second = b.leaf(i);
        nested_nullif = b.as_node(n);
    }
    visits = 0;
    inorder_traverse_expression(nested_nullif, count_visit, &visits);
    EXPECT_EQ(visits, LONG_CHAIN);
}
