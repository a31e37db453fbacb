// Sub-query predicates over fake sub-queries: a sub-statement whose fetch
// walks a list of first-column values, and a refresh slot that counts its
// calls and can report a re-run. IN and NOT IN over empty, NULL-holding and
// matching rows, twice and after a re-run; ALL and ANY with NULL rows and
// negation; EXISTS; scalar sub-queries of 0, 1 and 2 rows; the errors.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "evaluate/eval_fixture.h"
#include "execute/rowset.h"

namespace {

struct FakeSubquery {
    std::vector<Value *> rows;
    int position = 0;
    int fetches = 0, refreshes = 0;
    bool rerun_next = false; // the next refresh reports a re-run
    bool fail_fetch = false, fail_refresh = false;
    QueryInfo query{};
    StmtHandle stmt{};
    DescHandle ird{};
    DescRecord records[2]{};
    Rowset rowset{};
    Execlet execlet{};
};

std::map<const void *, FakeSubquery *> &fakes() {
    static std::map<const void *, FakeSubquery *> m;
    return m;
}

RowResult fake_fetch(StmtHandle *stmt, int32_t orientation, SQLLEN) {
    FakeSubquery *f = fakes().at(stmt);
    ++f->fetches;
    if (f->fail_fetch) return ROW_FAILED;
    int n = static_cast<int>(f->rows.size());
    f->position = orientation == 2 ? 1 : orientation == 3 ? n : f->position + 1;
    if (f->position < 1 || f->position > n) return ROW_NONE;
    f->records[1].value = f->rows[f->position - 1];
    return ROW_READY;
}

StepResult fake_refresh(QueryInfo *q, bool *refreshed) {
    FakeSubquery *f = fakes().at(q);
    ++f->refreshes;
    if (f->fail_refresh) return StepResult::failed;
    if (refreshed) *refreshed = f->rerun_next;
    f->rerun_next = false;
    return StepResult::done;
}

// The first sub-query met in a condition.
QuerySpec *find_subquery(void *node) {
    if (!node) return nullptr;
    switch (*static_cast<int32_t *>(node)) {
    case NODE_IN_PREDICATE: return node_cast<InPredicate>(node)->query;
    case NODE_EXISTS_PREDICATE: return node_cast<ExistsPredicate>(node)->query;
    case NODE_QUANTIFIED_PREDICATE: return node_cast<QuantifiedPredicate>(node)->query;
    case NODE_EXPRESSION: {
        Expression *e = node_cast<Expression>(node);
        if (e->right && node_is<QuerySpec>(e->right)) return node_cast<QuerySpec>(e->right);
        if (QuerySpec *q = find_subquery(e->left)) return q;
        return find_subquery(e->right);
    }
    default: return nullptr;
    }
}

struct Subquery : EvalFixture {
    FakeSubquery fake;
    decltype(EngineCallbacks::refresh_correlated_querie) saved_refresh = nullptr;

    void SetUp() override {
        EvalFixture::SetUp();
        columns({"a"});
        saved_refresh = s->dbc->callbacks.refresh_correlated_querie;
        s->dbc->callbacks.refresh_correlated_querie = fake_refresh;
        fake.query.node_type = NODE_QUERY_INFO;
        fake.query.exec_stmt = &fake.stmt;
        fake.query.fetch = fake_fetch;
        fake.query.execlet = &fake.execlet;
        fake.execlet.node_type = NODE_EXECLET;
        fake.execlet.memory = h;
        fake.stmt.dbc = s->dbc;
        fake.stmt.ird = &fake.ird;
        fake.stmt.rowset = &fake.rowset;
        fake.ird.count = 1;
        fake.ird.records = fake.records;
        fake.rowset.kind = RS_STATIC;
        fakes()[&fake.stmt] = &fake;
        fakes()[&fake.query] = &fake;
    }
    void TearDown() override {
        fakes().clear();
        s->dbc->callbacks.refresh_correlated_querie = saved_refresh;
        EvalFixture::TearDown();
    }
    void rows(std::vector<Value *> values) {
        fake.rows = std::move(values);
        fake.rowset.count = static_cast<int64_t>(fake.rows.size());
    }
    // The condition parsed once, its sub-query the fake.
    ParseNode *attach(const std::string &where) {
        ParseNode *c = condition(where);
        QuerySpec *spec = c ? find_subquery(c) : nullptr;
        EXPECT_NE(spec, nullptr) << where;
        if (spec) spec->query_info = &fake.query;
        return c;
    }
    std::string truth_of(ParseNode *c) {
        Value *v = eval(c);
        if (!v) return sqlstate();
        static const char *names_of[] = {"FALSE", "TRUE", "UNKNOWN"};
        return names_of[get_trivalue_from_value(v)];
    }
};

// SQL's answers, with IN over no rows UNKNOWN and NOT IN over no rows TRUE.
// Each condition is evaluated twice on one node: the second answer comes from
// the cache when the first pass read every row, and must be the same.
TEST_F(Subquery, InAndNotInOverEmptyNullHoldingAndMatchingRows) {
    struct Case {
        std::vector<int> rows; // -99 stands for NULL
        const char *condition;
        bool null_a;
        int a;
        const char *answer;
    };
    const Case cases[] = {
        {{}, "a IN (SELECT x FROM u)", false, 1, "UNKNOWN"},
        {{}, "a NOT IN (SELECT x FROM u)", false, 1, "TRUE"},
        {{}, "a NOT IN (SELECT x FROM u)", true, 0, "TRUE"},
        {{1, 2}, "a IN (SELECT x FROM u)", false, 2, "TRUE"},
        {{1, 2}, "a IN (SELECT x FROM u)", false, 3, "FALSE"},
        {{1, 2}, "a NOT IN (SELECT x FROM u)", false, 3, "TRUE"},
        {{1, 2}, "a NOT IN (SELECT x FROM u)", false, 1, "FALSE"},
        {{1, 2}, "a IN (SELECT x FROM u)", true, 0, "UNKNOWN"},
        {{1, 2}, "a NOT IN (SELECT x FROM u)", true, 0, "UNKNOWN"},
        {{2, -99}, "a IN (SELECT x FROM u)", false, 2, "TRUE"},
        {{2, -99}, "a IN (SELECT x FROM u)", false, 3, "UNKNOWN"},
        {{-99, 2}, "a NOT IN (SELECT x FROM u)", false, 3, "UNKNOWN"},
        {{-99, 2}, "a NOT IN (SELECT x FROM u)", false, 2, "FALSE"},
        {{-99}, "NOT (a IN (SELECT x FROM u))", false, 1, "UNKNOWN"},
    };
    for (const Case &c : cases) {
        std::vector<Value *> values;
        for (int r : c.rows) values.push_back(r == -99 ? null_of(VT_INTEGER) : integer(r));
        rows(values);
        fake.execlet.in_cache = nullptr;
        set("a", c.null_a ? null_of(VT_INTEGER) : integer(c.a));
        ParseNode *node = attach(c.condition);
        std::string label = std::string(c.condition) + " with a = " + (c.null_a ? "NULL" : std::to_string(c.a));
        EXPECT_EQ(truth_of(node), c.answer) << label;
        EXPECT_EQ(truth_of(node), c.answer) << label << ", evaluated again";
        EXPECT_EQ(fake.refreshes % 2, 0) << "one refresh per evaluation";
    }
}

// After a pass to the end the rows come from the cache (no fetch); the keys
// match as = matches among exact numbers (0 and a BIGINT 0, 1.50 and 1.5); a
// re-run of the sub-query drops the cache.
TEST_F(Subquery, CacheAnswersAsThePassAndGoesWithAReRun) {
    rows({bigint(0), numeric("1.50", 2), null_of(VT_INTEGER)});
    ParseNode *in = attach("a IN (SELECT x FROM u)");
    set("a", integer(7));
    EXPECT_EQ(truth_of(in), "UNKNOWN"); // no match, a NULL row: the full pass
    int fetches = fake.fetches;
    for (auto [value, answer] : {std::pair<Value *, const char *>{integer(0), "TRUE"},
                                 {numeric("1.5", 1), "TRUE"},
                                 {integer(7), "UNKNOWN"},
                                 {null_of(VT_INTEGER), "UNKNOWN"}}) {
        set("a", value);
        EXPECT_EQ(truth_of(in), answer);
    }
    EXPECT_EQ(fake.fetches, fetches) << "answered from the cache";

    rows({integer(7)});
    fake.rerun_next = true; // a correlated sub-query ran again
    set("a", integer(7));
    EXPECT_EQ(truth_of(in), "TRUE");
    EXPECT_GT(fake.fetches, fetches);
    set("a", integer(0));
    EXPECT_EQ(truth_of(in), "FALSE");
}

// IN and NOT IN over rows answer as = ANY and <> ALL do, the cache or not:
// a DOUBLE on either side is equal to six decimals, and then not <>, so
// exactly one of IN and NOT IN holds; text is read as the number it meets. Each is evaluated three times on one node
// (the pass, then what a complete cache may answer) and compared with the quantified form.
TEST_F(Subquery, InAnswersAsEqualsAnyAndNotInAsNotEqualsAll) {
    struct Case {
        std::function<std::vector<Value *>()> rows;
        std::function<Value *()> a;
        const char *in, *not_in;
    };
    const Case cases[] = {
        {[&] {
             return std::vector<Value *>{integer(1), integer(2)};
         },
         [&] { return dbl(2.0000001); }, "TRUE", "FALSE"},
        {[&] {
             return std::vector<Value *>{integer(1), integer(2)};
         },
         [&] { return dbl(2.00001); }, "FALSE", "TRUE"},
        {[&] { return std::vector<Value *>{dbl(3.1416)}; }, [&] { return numeric("3.1416", 4); }, "TRUE", "FALSE"},
        {[&] {
             return std::vector<Value *>{dbl(0.1 + 0.2), null_of(VT_DOUBLE)};
         },
         [&] { return numeric("0.3", 1); }, "TRUE", "FALSE"},
        {[&] { return std::vector<Value *>{dbl(1.5)}; }, [&] { return integer(2); }, "FALSE", "TRUE"},
        {[&] {
             return std::vector<Value *>{integer(5), integer(1000)};
         },
         [&] { return text("1e3"); }, "TRUE", "FALSE"},
        {[&] {
             return std::vector<Value *>{text("a"), text("b")};
         },
         [&] { return text("b"); }, "TRUE", "FALSE"},
        {[&] {
             return std::vector<Value *>{text("a"), text("b")};
         },
         [&] { return text("c"); }, "FALSE", "TRUE"},
    };
    for (const Case &c : cases) {
        for (const char *form : {"a IN (SELECT x FROM u)", "a = ANY (SELECT x FROM u)", "a NOT IN (SELECT x FROM u)",
                                 "a <> ALL (SELECT x FROM u)"}) {
            rows(c.rows());
            fake.execlet.in_cache = nullptr;
            set("a", c.a());
            ParseNode *node = attach(form);
            const bool negated = std::string(form).find("NOT IN") != std::string::npos ||
                                 std::string(form).find("ALL") != std::string::npos;
            const char *expected = negated ? c.not_in : c.in;
            for (int time = 0; time < 3; ++time) EXPECT_EQ(truth_of(node), expected) << form << ", time " << time;
        }
    }
    // A cache of exact numbers, complete, meets a DOUBLE and a text after it.
    rows({integer(1), integer(2)});
    ParseNode *in = attach("a IN (SELECT x FROM u)");
    set("a", integer(3));
    EXPECT_EQ(truth_of(in), "FALSE");
    set("a", dbl(2.0000001));
    EXPECT_EQ(truth_of(in), "TRUE");
    set("a", text("2"));
    EXPECT_EQ(truth_of(in), "TRUE");
    set("a", integer(2));
    EXPECT_EQ(truth_of(in), "TRUE");
}

// A pass that stops at a match leaves the cache incomplete: the next
// evaluation reads the rows again.
TEST_F(Subquery, MatchStopsThePassWithoutCompletingTheCache) {
    rows({integer(1), integer(2), integer(3)});
    ParseNode *in = attach("a IN (SELECT x FROM u)");
    set("a", integer(1));
    EXPECT_EQ(truth_of(in), "TRUE");
    EXPECT_EQ(fake.fetches, 1);
    set("a", integer(3));
    EXPECT_EQ(truth_of(in), "TRUE");
    set("a", integer(4));
    EXPECT_EQ(truth_of(in), "FALSE");
    int fetches = fake.fetches;
    set("a", integer(2));
    EXPECT_EQ(truth_of(in), "TRUE");
    EXPECT_EQ(fake.fetches, fetches);
}

TEST_F(Subquery, QuantifiedComparisonsFollowSqlOverNullsAndNoRows) {
    struct Case {
        std::vector<int> rows; // -99: NULL
        const char *condition;
        const char *answer;
    };
    const Case cases[] = {
        {{1, -99}, "2 = ANY (SELECT x FROM u)", "UNKNOWN"}, {{1, -99}, "NOT (2 = ANY (SELECT x FROM u))", "UNKNOWN"},
        {{1, -99}, "1 = SOME (SELECT x FROM u)", "TRUE"},   {{1, -99}, "2 > ALL (SELECT x FROM u)", "UNKNOWN"},
        {{1, -99}, "0 > ALL (SELECT x FROM u)", "FALSE"},   {{1, -99}, "NOT (0 > ALL (SELECT x FROM u))", "TRUE"},
        {{1, 2}, "3 > ALL (SELECT x FROM u)", "TRUE"},      {{1, 2}, "2 > ALL (SELECT x FROM u)", "FALSE"},
        {{2, 2}, "2 <> ANY (SELECT x FROM u)", "FALSE"},    {{1, 2}, "2 <> ANY (SELECT x FROM u)", "TRUE"},
        {{}, "5 > ALL (SELECT x FROM u)", "TRUE"},          {{}, "5 = ANY (SELECT x FROM u)", "FALSE"},
        {{}, "NOT (5 = SOME (SELECT x FROM u))", "TRUE"},   {{1}, "a >= ALL (SELECT x FROM u)", "UNKNOWN"}, // a is NULL
    };
    for (const Case &c : cases) {
        std::vector<Value *> values;
        for (int r : c.rows) values.push_back(r == -99 ? null_of(VT_INTEGER) : integer(r));
        rows(values);
        EXPECT_EQ(truth_of(attach(c.condition)), c.answer) << c.condition << " over " << c.rows.size() << " rows";
    }
}

TEST_F(Subquery, ExistsAndScalarSubqueries) {
    struct Case {
        std::vector<int> rows;
        const char *condition;
        const char *answer;
    };
    const Case cases[] = {
        {{}, "EXISTS (SELECT x FROM u)", "FALSE"},
        {{}, "NOT EXISTS (SELECT x FROM u)", "TRUE"},
        {{-99}, "EXISTS (SELECT x FROM u)", "TRUE"},
        {{-99}, "NOT EXISTS (SELECT x FROM u)", "FALSE"},
        {{}, "1 = (SELECT x FROM u)", "UNKNOWN"}, // no row: NULL
        {{}, "1 <> (SELECT x FROM u)", "UNKNOWN"},
        {{4}, "4 = (SELECT x FROM u)", "TRUE"},
        {{4}, "5 < (SELECT x FROM u)", "FALSE"},
        {{-99}, "4 = (SELECT x FROM u)", "UNKNOWN"},
        {{4, 4}, "4 = (SELECT x FROM u)", "HY000"},
        {{4}, "1 + 3 = (SELECT x FROM u) AND 4 = (SELECT x FROM u) OR 1 = 0", "TRUE"},
    };
    for (const Case &c : cases) {
        std::vector<Value *> values;
        for (int r : c.rows) values.push_back(r == -99 ? null_of(VT_INTEGER) : integer(r));
        rows(values);
        ParseNode *node = condition(c.condition);
        // Every sub-query of the condition is the same fake.
        std::vector<void *> pending{node};
        while (!pending.empty()) {
            void *n = pending.back();
            pending.pop_back();
            if (QuerySpec *q = find_subquery(n)) q->query_info = &fake.query;
            if (n && node_is<Expression>(n)) {
                pending.push_back(node_cast<Expression>(n)->left);
                if (!node_is<QuerySpec>(node_cast<Expression>(n)->right))
                    pending.push_back(node_cast<Expression>(n)->right);
            }
        }
        EXPECT_EQ(truth_of(node), c.answer) << c.condition << " over " << c.rows.size() << " rows";
        if (std::string(c.answer) == "HY000") {
            EXPECT_EQ(message(), "Sub query has more than one row");
        }
    }
}

// A fetch or a refresh that fails ends the evaluation with its diagnostic.
TEST_F(Subquery, FailedFetchOrRefreshRaises) {
    rows({integer(1)});
    for (const char *condition :
         {"a IN (SELECT x FROM u)", "EXISTS (SELECT x FROM u)", "a > ALL (SELECT x FROM u)", "a = (SELECT x FROM u)"}) {
        set("a", integer(1));
        ParseNode *node = attach(condition);
        fake.fail_fetch = true;
        EXPECT_EQ(truth_of(node), "HY000") << condition;
        EXPECT_EQ(message(), "Rowset error in sub query");
        fake.fail_fetch = false;
        fake.fail_refresh = true;
        EXPECT_EQ(truth_of(node), "HY001") << condition;
        fake.fail_refresh = false;
    }
}

} // namespace
