// The expression type walk: exact refusals, the links from parameter
// markers to the operands that type them, LIKE and TRIM markers listed on
// the query, the unwinding to validate_recover, and long operator chains
// typed on a small thread stack.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "common/expression_fixture.h"
#include "interface/handle_life.h"

namespace {

using TypeChecks = ExpressionFixture;

// The nodes a wrong link would write into: every operand that is not a
// marker keeps its bytes through a refused walk.
struct Snapshot {
    std::map<const void *, std::string> bytes;
    static size_t size_of(int32_t type) {
        switch (type) {
        case NODE_COLUMN_NAME: return sizeof(ColumnName);
        case NODE_VALUE: return sizeof(Value);
        case NODE_COLUMN_SPEC: return sizeof(ColumnSpec);
        case NODE_PARSE_LIST: return sizeof(ParseList);
        case NODE_SET_FUNCTION: return sizeof(SetFunction);
        case NODE_QUERY_SPEC: return sizeof(QuerySpec);
        default: return 0;
        }
    }
    void take(const void *node) {
        if (!node) return;
        int32_t type = *static_cast<const int32_t *>(node);
        if (size_t n = size_of(type)) bytes[node] = std::string(static_cast<const char *>(node), n);
        // Descend through the operands the walk reaches.
        switch (type) {
        case NODE_EXPRESSION: {
            auto *e = node_cast<Expression>(node);
            take(e->left);
            take(e->right);
            break;
        }
        case NODE_SET_FUNCTION: take(node_cast<SetFunction>(node)->operand); break;
        case NODE_NULL_IF_EXPRESSION:
            take(node_cast<NullIfExpression>(node)->first);
            take(node_cast<NullIfExpression>(node)->second);
            break;
        case NODE_SCALAR_FUNCTION: {
            auto *f = node_cast<ScalarFunction>(node);
            for (ListNode *n = ListFirst(f->arguments ? f->arguments->items : nullptr); n; n = ListNext(n))
                take(ListData(n));
            take(f->operand1);
            take(f->operand2);
            break;
        }
        case NODE_IN_PREDICATE: {
            auto *in = node_cast<InPredicate>(node);
            take(in->operand);
            for (ListNode *n = ListFirst(in->values ? in->values->items : nullptr); n; n = ListNext(n))
                take(ListData(n));
            break;
        }
        default: break;
        }
    }
    bool unchanged() const {
        for (const auto &[node, saved] : bytes)
            if (std::memcmp(node, saved.data(), saved.size()) != 0) return false;
        return true;
    }
};

TEST_F(TypeChecks, EveryRefusalPostsOneGeneralErrorAndWritesNoOperand) {
    for (const ErrorCase &c : error_cases) {
        SCOPED_TRACE(c.sql);
        SetupErrorHeader(s->diag, 0);
        bool in_select_list = false;
        ParseNode *e = expression_of(c.sql, &in_select_list);
        ASSERT_NE(e, nullptr);
        Snapshot before;
        before.take(e);
        bool refused = false;
        ValidateContext used{};
        type_of(e, in_select_list, &refused, &used);
        EXPECT_TRUE(refused);
        EXPECT_EQ(used.status, -1);
        ASSERT_EQ(diag_count(), 1);
        EXPECT_STREQ(diag(1)->sqlstate, "S1000");
        EXPECT_STREQ(diag(1)->class_origin, "ODBC3.0");
        EXPECT_EQ(diag(1)->level, 1);
        EXPECT_EQ(message(), c.message);
        EXPECT_TRUE(before.unchanged());
    }
}

TEST_F(TypeChecks, AcceptedConditionsAreTruthValues) {
    for (const char *sql : accepted_statements) {
        SCOPED_TRACE(sql);
        ParseNode *e = expression_of(sql);
        bool refused = false;
        EXPECT_EQ(type_of(e, false, &refused), 100);
        EXPECT_FALSE(refused) << message();
        EXPECT_EQ(diag_count(), 0);
    }
}

// Refusals that need a validation state the statement text cannot give.
TEST_F(TypeChecks, SubQueriesNeverValidatedAndMarkerPatternsOutsideAQueryAreRefused) {
    struct Case {
        const char *sql;
        bool query_head;
        const char *message;
    };
    const Case cases[] = {
        {"SELECT * FROM t WHERE i = (SELECT i FROM t)", true, "General error sub-query not allowed here"},
        {"SELECT * FROM t WHERE i IN (SELECT i FROM t)", true, "General error sub-query not allowed here"},
        {"SELECT * FROM t WHERE i > ALL (SELECT i FROM t)", true, "General error sub-query not allowed here"},
        {"SELECT * FROM t WHERE c LIKE ?", false, "General error LIKE pattern parameter not allowed here"},
        {"SELECT * FROM t WHERE c LIKE 'a' ESCAPE ?", false, "General error LIKE pattern parameter not allowed here"},
    };
    attach_subqueries = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        SetupErrorHeader(s->diag, 0);
        ParseNode *e = expression_of(c.sql);
        // Another statement's own node as the head: an UPDATE's, say.
        auto *update = static_cast<UpdateInfo *>(newNode(sizeof(UpdateInfo), NODE_UPDATE_INFO, s->exec_memory));
        void *saved = head;
        ValidateContext ctx = context(false);
        ctx.head = c.query_head ? saved : static_cast<void *>(update);
        EXPECT_EQ(validate_recover(ctx, [&] { return extract_type_from_node(e, &ctx); }), -1);
        EXPECT_EQ(message(), c.message);
    }
}

ParseNode *marker_source(ParseNode *marker) { return node_cast<Parameter>(marker)->type_source; }

TEST_F(TypeChecks, MarkersTakeTheTypeOfTheOperandBesideThem) {
    // a = ?: the marker is linked to a and the comparison is a truth value.
    ParseNode *e = expression_of("SELECT * FROM t WHERE i = ?");
    Expression *cmp = node_cast<Expression>(e);
    EXPECT_EQ(type_of(e, false), 100);
    EXPECT_EQ(marker_source(cmp->right), cmp->left);

    // The marker on the left is linked to the right operand.
    e = expression_of("SELECT * FROM t WHERE ? > c");
    cmp = node_cast<Expression>(e);
    EXPECT_EQ(type_of(e, false), 100);
    EXPECT_EQ(marker_source(cmp->left), cmp->right);

    // NULLIF(a, ?) answers a's type and links the marker to a.
    e = expression_of("SELECT * FROM t WHERE NULLIF(i, ?) = 1");
    auto *nullif = node_cast<NullIfExpression>(node_cast<Expression>(e)->left);
    EXPECT_EQ(type_of(e, false), 100);
    EXPECT_EQ(marker_source(nullif->second), nullif->first);

    // COALESCE(?, a, ?) links both markers to a.
    e = expression_of("SELECT * FROM t WHERE COALESCE(?, c, ?) = 'x'");
    auto *coalesce = node_cast<CoalesceExpression>(node_cast<Expression>(e)->left);
    EXPECT_EQ(type_of(e, false), 100);
    ParseNode *args[3];
    int k = 0;
    for (ListNode *n = ListFirst(coalesce->arguments->items); n; n = ListNext(n))
        args[k++] = static_cast<ParseNode *>(ListData(n));
    EXPECT_EQ(marker_source(args[0]), args[1]);
    EXPECT_EQ(marker_source(args[2]), args[1]);

    // A marker in arithmetic takes the other operand's type.
    e = expression_of("SELECT * FROM t WHERE ? + i = 5");
    auto *sum = node_cast<Expression>(node_cast<Expression>(e)->left);
    EXPECT_EQ(type_of(e, false), 100);
    EXPECT_EQ(marker_source(sum->left), sum->right);

    // The derived record of a linked marker's source is the column's.
    TypeInfo r = record_of(marker_source(sum->left));
    EXPECT_EQ(r.concise_type, SQL_INTEGER);
}

TEST_F(TypeChecks, LikeAndTrimMarkersAreListedOnceAndConstantPatternsCompiledOnce) {
    ParseNode *e = expression_of("SELECT * FROM t WHERE c LIKE ? AND c LIKE 'a%' AND ch LIKE 'x' ESCAPE ? "
                                 "AND c LIKE USER AND TRIM(? FROM ch) = 'y'");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(type_of(e, false), 100);
        EXPECT_EQ(ListCount(head->like_parameters), 3); // the marker pattern, the marker escape, USER
        EXPECT_EQ(ListCount(head->parameters), 3);      // the pattern, the escape, the TRIM character
        EXPECT_EQ(compile_calls, 1);                    // 'a%' only, and only once
    }
    // Each listed marker is typed by its LIKE operand or TRIM source.
    for (ListNode *n = ListFirst(head->parameters); n; n = ListNext(n)) {
        ParseNode *source = marker_source(static_cast<ParseNode *>(ListData(n)));
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->node_type, NODE_COLUMN_NAME);
    }
    for (ListNode *n = ListFirst(head->like_parameters); n; n = ListNext(n))
        EXPECT_EQ(node_cast<LikePredicate>(ListData(n))->compiled, nullptr);
}

TEST_F(TypeChecks, APatternTheLikeCompilerRefusesIsAnError) {
    refuse_compile = true;
    bool refused = false;
    type_of(expression_of("SELECT * FROM t WHERE c LIKE 'ab'"), false, &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(message(), "General error error in LIKE expressions");
}

// Once the evaluator's compile_like fills the connection's slot, the real
// compiler decides; until then the refusing slot is reported and skipped.
TEST_F(TypeChecks, TheConnectionsLikeCompilerDecides) {
    EngineCallbacks real{};
    fill_engine_callbacks(real);
    s->dbc->callbacks.compile_like = real.compile_like;
    ParseNode *ok = expression_of("SELECT * FROM t WHERE c LIKE 'a%'");
    bool refused = false;
    type_of(ok, false, &refused);
    if (refused) GTEST_SKIP() << "compile_like is not built yet";
    EXPECT_NE(node_cast<LikePredicate>(ok)->compiled, nullptr);
    SetupErrorHeader(s->diag, 0);
    type_of(expression_of("SELECT * FROM t WHERE c LIKE 'ab!' ESCAPE '!'"), false, &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(message(), "General error error in LIKE expressions");
}

TEST_F(TypeChecks, ResultTypesStayWithTheirOwnNodes) {
    ParseNode *e = expression_of("SELECT * FROM t WHERE {fn TIMESTAMPADD(SQL_TSI_DAY, 1, d)} < "
                                 "{fn TIMESTAMPADD(SQL_TSI_DAY, 1, ts)}");
    EXPECT_EQ(type_of(e, false), 100);
    auto *cmp = node_cast<Expression>(e);
    EXPECT_EQ(node_cast<ScalarFunction>(cmp->left)->result_type, SQL_TYPE_DATE);
    EXPECT_EQ(node_cast<ScalarFunction>(cmp->right)->result_type, SQL_TYPE_TIMESTAMP);

    e = expression_of("SELECT i FROM t GROUP BY i HAVING SUM(s) > AVG(n)");
    cmp = node_cast<Expression>(e);
    EXPECT_EQ(type_of(e, false), 100);
    EXPECT_EQ(node_cast<SetFunction>(cmp->left)->result_type, SQL_INTEGER);
    EXPECT_EQ(node_cast<SetFunction>(cmp->right)->result_type, SQL_DOUBLE);

    e = expression_of("SELECT CASE WHEN i = 1 THEN 1 ELSE 2.5 END FROM t");
    EXPECT_EQ(type_of(e, true), SQL_DOUBLE);
    EXPECT_EQ(node_cast<CaseExpression>(e)->sql_type, SQL_DOUBLE);
}

TEST_F(TypeChecks, RecoveryPointsNestAndCopiesShareTheirs) {
    // Copies of a context and a sub-query's fresh context unwind to the
    // frame that armed the original.
    ValidateContext outer = make_validate_context(s);
    for (int way = 0; way < 2; ++way) {
        SetupErrorHeader(s->diag, 0);
        int rc = validate_recover(outer, [&]() -> int {
            ValidateContext copy = outer;
            ValidateContext sub = make_subquery_context(outer, head);
            EXPECT_EQ(sub.status, 0);
            EXPECT_EQ(sub.head, head);
            validate_general_error(way == 0 ? &copy : &sub, "x");
        });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(outer.status, -1);
        EXPECT_EQ(outer.recovery, nullptr);
        EXPECT_EQ(message(), "General error x");
    }

    // An unwind bound for the outer frame passes an inner one.
    SetupErrorHeader(s->diag, 0);
    outer = make_validate_context(s);
    bool after_inner = false;
    ValidateContext inner = make_validate_context(s);
    int rc = validate_recover(outer, [&] {
        int inner_rc = validate_recover(inner, [&]() -> int { validate_general_error(&outer, "%s%n"); });
        after_inner = true;
        return inner_rc;
    });
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(after_inner);
    EXPECT_EQ(inner.status, 0);
    EXPECT_EQ(inner.recovery, nullptr);
    EXPECT_STREQ(diag(1)->sqlstate, "S1000");
    EXPECT_EQ(message(), "General error %s%n"); // an argument, never read as a format

    // Other exceptions are not the recovery point's business.
    EXPECT_THROW(validate_recover(outer, []() -> int { throw std::runtime_error("not ours"); }), std::runtime_error);
    EXPECT_EQ(outer.recovery, nullptr);
}

void on_small_stack(const std::function<void()> &body) { run_on_stack(256 * 1024, body); }

std::string chain(const char *first, const char *joiner, const char *term, int terms) {
    std::string text = first;
    for (int k = 1; k < terms; ++k) (text += joiner) += term;
    return text;
}

TEST_F(TypeChecks, LongChainsTypeOnASmallStack) {
    constexpr int terms = 20000;
    struct Case {
        std::string sql;
        int answer;
        int concise_type;
        int octet_length;
    };
    const Case cases[] = {
        {"SELECT " + chain("i", " + ", "s", terms) + " FROM t", SQL_INTEGER, SQL_INTEGER, 4},
        {"SELECT " + chain("c", " || ", "c", terms) + " FROM t", SQL_VARCHAR, SQL_VARCHAR, 10 * terms},
        {"SELECT * FROM t WHERE " + chain("i = 0", " OR ", "i = 1", terms), 100, 0, 0},
        {"SELECT * FROM t WHERE " + chain("i = ?", " AND ", "c = ?", terms), 100, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 40));
        bool in_select_list = false;
        ParseNode *e = expression_of(c.sql, &in_select_list);
        ASSERT_NE(e, nullptr);
        int answer = 0;
        TypeInfo record{};
        on_small_stack([&] {
            answer = type_of(e, in_select_list);
            record = record_of(e);
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(record.concise_type, c.concise_type);
        EXPECT_EQ(record.octet_length, c.octet_length);
    }

    // A refusal at the bottom of a long chain unwinds the whole walk.
    ParseNode *e = expression_of("SELECT " + chain("lc", " || ", "c", terms) + " FROM t");
    bool refused = false;
    ValidateContext used{};
    on_small_stack([&] { type_of(e, true, &refused, &used); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(used.status, -1);
    ASSERT_EQ(diag_count(), 1);
    EXPECT_STREQ(diag(1)->sqlstate, "S1000");
    EXPECT_STREQ(diag(1)->class_origin, "ODBC3.0");
    EXPECT_EQ(message(), "General error expression type conflict");
}

} // namespace
