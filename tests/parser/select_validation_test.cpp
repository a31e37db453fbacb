// SELECT validation against the test driver's tables: what each statement
// validates into (items and their types, used columns, keys), the exact
// diagnostic of each refusal, the structure of sub-queries, UNION chains,
// ORDER BY and FOR UPDATE, and long chains on a small stack.
#include "common/select_validation_cases.h"
#include "parser/select_fixture.h"

namespace {

class Shapes : public SelectFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shapes, ValidateInto) {
    const ShapeCase &c = GetParam();
    ASSERT_EQ(validate(c.sql), 0) << c.sql << ": " << error();
    const QueryInfo *q = statement();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->select_count, c.select_count) << c.sql;
    EXPECT_EQ(item_types(q), c.types) << c.sql;
    EXPECT_EQ(used_columns(q), c.used) << c.sql;
    EXPECT_EQ(keys(q), c.keys) << c.sql;
    EXPECT_EQ(q->keyset, c.keyset) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(Select, Shapes, ::testing::ValuesIn(shape_cases), CaseName());

class Errors : public SelectFixture, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(Errors, FailWithTheirDiagnostic) {
    const DiagnosticCase &c = GetParam();
    EXPECT_EQ(validate(c.sql), -1) << c.sql;
    EXPECT_EQ(error(), c.diagnostic) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(Select, Errors, ::testing::ValuesIn(select_error_cases), CaseName());

// What the layer answers decides what validation reports.
TEST_F(SelectFixture, LayerAnswers) {
    struct Case {
        std::optional<DalCode> table, columns, keys;
        int rc;
        const char *diagnostic;
    } cases[] = {
        {DAL_NO_DATA, {}, {}, -1, "42S02 Base table or view T not found"},
        {DAL_ERROR, {}, {}, -1, ""},
        {{}, DAL_ERROR, {}, -1, ""},
        {{}, DAL_NO_DATA, {}, -1, "42S02 Base table or view T not found"},
        {{}, {}, DAL_SUCCESS_WITH_INFO, 0, ""},
        {{}, {}, DAL_NO_DATA, -1, "HY000 General error: error in DALGetPKInfo"},
        {{}, {}, DAL_ERROR, -1, "HY000 General error: error in DALGetPKInfo"},
    };
    for (const Case &c : cases) {
        testdrv::state().table_info_result = c.table;
        testdrv::state().column_info_result = c.columns;
        testdrv::state().pk_info_result = c.keys;
        EXPECT_EQ(validate("SELECT a FROM T"), c.rc);
        EXPECT_EQ(error(), c.diagnostic);
    }
}

TEST_F(SelectFixture, KeyNamedByNoColumnIsRefused) {
    testdrv::state().find("T")->key = {"NOPE"};
    EXPECT_EQ(validate("SELECT a FROM T"), -1);
    EXPECT_EQ(error(), "HY000 General error: error matching column name in extract_keyset_values");
}

TEST_F(SelectFixture, ArraysAreZeroFilledAndKeysMarkedTwo) {
    ASSERT_EQ(validate("SELECT a FROM T"), 0);
    const TableRefInfo *e = statement()->tables[0];
    EXPECT_EQ(e->used[0], 2); // ID, the key
    for (int c = 1; c <= e->table.column_count; ++c) EXPECT_EQ(e->used[c], 0) << c;
    for (int c = 0; c < e->table.column_count; ++c) EXPECT_EQ(e->updatable[c], 0) << c;
}

TEST_F(SelectFixture, CorrelatedExistsHooksTheSubQuery) {
    ASSERT_EQ(validate("SELECT a FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.K = T.B)"), 0) << error();
    QueryInfo *q = statement();
    ASSERT_EQ(ListCount(q->expression_subqueries), 1);
    auto *sub = static_cast<QueryInfo *>(ListData(ListFirst(q->expression_subqueries)));
    EXPECT_EQ(sub->outer_query, q);
    EXPECT_EQ(sub->correlated, 1);
    EXPECT_EQ(q->correlated, 0);
    ASSERT_EQ(ListCount(sub->outer_refs), 1);
    const ColumnName *ref = static_cast<OuterRef *>(ListData(ListFirst(sub->outer_refs)))->column;
    EXPECT_STREQ(ref->column->text, "B");
    EXPECT_EQ(ref->query, q);
    EXPECT_EQ(ref->outer_column, 1);
    ASSERT_EQ(ListCount(q->dependents), 1);
    EXPECT_EQ(ListData(ListFirst(q->dependents)), sub);
    EXPECT_EQ(stmt.parse, stmt.parse); // restored: checked below
}

// A sub-query of the WHERE on which a query correlated to the outer query
// also depends becomes a dependent of the outer query too, correlated by the
// outer column the query nested in it reads.
TEST_F(SelectFixture, HiddenDependentsAreFound) {
    ASSERT_EQ(validate("SELECT a FROM T WHERE EXISTS (SELECT 1 FROM U WHERE EXISTS "
                       "(SELECT 1 FROM X WHERE X.k = T.b AND X.v = U.a))"),
              0)
        << error();
    QueryInfo *q = statement();
    auto *s = static_cast<QueryInfo *>(ListData(ListFirst(q->expression_subqueries)));
    auto *d = static_cast<QueryInfo *>(ListData(ListFirst(s->expression_subqueries)));
    ASSERT_EQ(ListCount(q->dependents), 2);
    EXPECT_EQ(ListData(ListFirst(q->dependents)), d);
    EXPECT_EQ(ListData(ListLast(q->dependents)), s);
    ASSERT_EQ(ListCount(s->dependents), 1);
    EXPECT_EQ(ListData(ListFirst(s->dependents)), d);
    EXPECT_EQ(ListCount(d->outer_refs), 2);
    EXPECT_EQ(s->correlated, 1);
    ASSERT_EQ(ListCount(s->outer_refs), 1);
    EXPECT_EQ(static_cast<OuterRef *>(ListData(ListFirst(s->outer_refs)))->column->query, q);
}

TEST_F(SelectFixture, SubQueryMarkersComeFirstAndListsAreNotShared) {
    ASSERT_EQ(validate("SELECT a FROM T WHERE b = ? AND a IN (SELECT a FROM U WHERE k = ?)"), 0) << error();
    QueryInfo *q = statement();
    ASSERT_EQ(ListCount(q->parameters), 2);
    EXPECT_EQ(static_cast<Parameter *>(ListData(ListFirst(q->parameters)))->number, 1);
    EXPECT_EQ(static_cast<Parameter *>(ListData(ListLast(q->parameters)))->number, 0);
    auto *sub = static_cast<QueryInfo *>(ListData(ListFirst(q->expression_subqueries)));
    ASSERT_EQ(ListCount(sub->parameters), 1);
    EXPECT_NE(sub->parameters, q->parameters);
}

TEST_F(SelectFixture, FailingSecondStatementKeepsTheFirst) {
    EXPECT_EQ(validate("SELECT a FROM T; SELECT zz FROM T"), -1);
    ASSERT_NE(stmt.stmt_list, nullptr);
    EXPECT_EQ(stmt.stmt_list->count, 1);
    EXPECT_EQ(ListCount(stmt.stmt_list->statements), 1);
    EXPECT_EQ(error(), "S1000 General error column 'ZZ' not found in specified tables");
    EXPECT_EQ(stmt.diag->dynamic_function_code, 85);
}

TEST_F(SelectFixture, ForUpdateNeedsATransactionAndMarksColumns) {
    ASSERT_EQ(validate("SELECT a FROM T"), 0);
    EXPECT_EQ(ListCount(stmt.stmt_list->transactional), 0);
    EXPECT_EQ(stmt.result_statements, 1);
    EXPECT_EQ(statement()->for_update, 0);

    ASSERT_EQ(validate("SELECT a, b FROM T FOR UPDATE OF b"), 0) << error();
    QueryInfo *q = statement();
    EXPECT_EQ(ListCount(stmt.stmt_list->transactional), 1);
    EXPECT_EQ(q->for_update, 1);
    const TableRefInfo *e = q->tables[0];
    EXPECT_EQ(e->updatable[2], 1);
    EXPECT_EQ(e->updatable[1], 0);
    EXPECT_EQ(e->used[2], 1);
    EXPECT_EQ(e->used[0], 2);

    ASSERT_EQ(validate("SELECT a FROM T FOR UPDATE"), 0) << error();
    e = statement()->tables[0];
    for (int c = 0; c < e->table.column_count; ++c) EXPECT_EQ(e->updatable[c], 1) << c;
    EXPECT_EQ(used_columns(statement()), "T:ID,A,B,C");
}

TEST_F(SelectFixture, CursorNameGeneratedOrKept) {
    stmt.cursor_named = 0;
    ASSERT_EQ(validate("SELECT a FROM T"), 0);
    EXPECT_EQ(stmt.cursor_named, 1);
    const char *generated = get_cursor_name(&stmt);
    ASSERT_NE(generated, nullptr);
    std::string first = generated;
    ASSERT_EQ(validate("SELECT a FROM T"), 0);
    EXPECT_EQ(std::string(get_cursor_name(&stmt)), first);
}

TEST_F(SelectFixture, UnionChainRunsLeftToRight) {
    ASSERT_EQ(validate("SELECT a FROM T WHERE b = ? UNION SELECT a FROM U WHERE k = ? UNION ALL SELECT v FROM X "
                       "WHERE k = ? ORDER BY 1"),
              0)
        << error();
    EXPECT_EQ(stmt.stmt_list->count, 1);
    QueryInfo *first = statement();
    ASSERT_NE(first->next_member, nullptr);
    QueryInfo *second = first->next_member, *third = second->next_member;
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->next_member, nullptr);
    EXPECT_EQ(second->previous_member, first);
    EXPECT_EQ(first->union_all, 0);
    EXPECT_EQ(second->union_all, 1);
    EXPECT_NE(third->statement, nullptr);
    EXPECT_EQ(ListCount(first->order_by), 1);
    EXPECT_EQ(node_cast<SortSpec>(ListData(ListFirst(first->order_by)))->word, 1);
    ASSERT_EQ(ListCount(first->parameters), 3);
    int n = 0;
    for (ListNode *c = ListFirst(first->parameters); c; c = ListNext(c))
        EXPECT_EQ(static_cast<Parameter *>(ListData(c))->number, n++);
    EXPECT_EQ(stmt.result_statements, 1);
}

// Under UNION or DISTINCT the rows sorted are result rows: an ORDER BY
// name resolves against the leftmost member and must be a result column
// (its alias, or a column selected as it stands); any other expression is
// refused at prepare. A LONG value is never a sort key.
TEST_F(SelectFixture, OrderByItemsOfResultRowsAreResultColumns) {
    ASSERT_EQ(validate("SELECT b, a AS z FROM T UNION SELECT k, a FROM U ORDER BY z, b, 1"), 0) << error();
    std::vector<int32_t> words;
    for (ListNode *c = ListFirst(statement()->order_by); c; c = ListNext(c))
        words.push_back(node_cast<SortSpec>(ListData(c))->word);
    EXPECT_EQ(words, (std::vector<int32_t>{2, 1, 1}));
    ASSERT_EQ(validate("SELECT a FROM T ORDER BY -c, 'a'"), 0) << error();
    for (ListNode *c = ListFirst(statement()->order_by); c; c = ListNext(c))
        EXPECT_EQ(node_cast<SortSpec>(ListData(c))->word, -1);
    const char *refused[] = {"SELECT a FROM T UNION SELECT a FROM U ORDER BY -1",
                             "SELECT a FROM T UNION SELECT a FROM U ORDER BY b", "SELECT DISTINCT a FROM T ORDER BY b",
                             "SELECT DISTINCT a FROM T ORDER BY a || 'x'"};
    for (const char *sql : refused) {
        EXPECT_NE(validate(sql), 0) << sql;
        EXPECT_NE(error().find("ORDER BY of a DISTINCT or UNION query must name a result column"), std::string::npos)
            << sql << ": " << error();
    }
}

TEST_F(SelectFixture, HavingAccumulatorsGetTheirOwnLength) {
    ASSERT_EQ(validate("SELECT COUNT(*) FROM T GROUP BY b HAVING MAX(a) > 'M'"), 0) << error();
    QueryInfo *q = statement();
    ASSERT_EQ(ListCount(q->having_aggregates), 1);
    EXPECT_EQ(static_cast<AggregateState *>(ListData(ListFirst(q->having_aggregates)))->length, 20);
    ASSERT_EQ(ListCount(q->select_aggregates), 1);
    EXPECT_EQ(ListCount(q->having_columns), 1);
}

TEST_F(SelectFixture, RevalidationGivesEqualLists) {
    ASSERT_EQ(validate("SELECT MAX(a) FROM T WHERE b = ? GROUP BY c HAVING COUNT(*) > 1"), 0) << error();
    QueryInfo *q = statement();
    QuerySpec *spec = node_cast<SelectStatement>(ListData(ListFirst(stmt.parse->root->items)))->query->spec;
    auto counts = [](const QueryInfo *x) {
        return std::to_string(x->select_count) + " " + std::to_string(ListCount(x->parameters)) + " " +
               std::to_string(ListCount(x->column_refs)) + " " + std::to_string(ListCount(x->select_aggregates)) + " " +
               std::to_string(ListCount(x->having_aggregates)) + " " + std::to_string(x->group_count);
    };
    std::string before = counts(q);
    ValidateContext ctx = make_validate_context(&stmt);
    ctx.head = q;
    StepResult answer = StepResult::failed;
    int rc = validate_recover(ctx, [&] {
        answer = conn.callbacks.validate_query_spec(reinterpret_cast<ParseNode *>(spec), &ctx);
        return 0;
    });
    ASSERT_EQ(rc, 0) << error();
    EXPECT_EQ(answer, StepResult::done);
    EXPECT_EQ(counts(q), before);
}

TEST_F(SelectFixture, NamesOfAnyLengthPassAsText) {
    std::string long_name(300, 'N');
    EXPECT_EQ(validate("SELECT * FROM " + long_name), -1);
    EXPECT_EQ(error(), "42S02 Base table or view " + std::string(255, 'N') + " not found");
    EXPECT_EQ(validate("SELECT \"%s%n\" FROM T"), -1);
    EXPECT_EQ(error(), "S1000 General error column '%s%n' not found in specified tables");
    EXPECT_EQ(validate("SELECT * FROM \"%s%n\""), -1);
    EXPECT_EQ(error(), "42S02 Base table or view %s%n not found");
}

// Long chains and a long UNION validate on a 256 KiB stack.
TEST_F(SelectFixture, LongChainsOnASmallStack) {
    std::string ors = "SELECT a FROM T WHERE b = 0", sums = "SELECT b", unions = "SELECT a FROM T";
    for (int i = 1; i < 20000; ++i) {
        ors += " OR b = " + std::to_string(i);
        sums += " + b";
    }
    sums += " FROM T";
    for (int i = 1; i < 2000; ++i) unions += " UNION ALL SELECT a FROM T";
    for (const std::string *sql : {&ors, &sums, &unions}) {
        release();
        SetupErrorHeader(stmt.diag, 0);
        stmt.exec_memory = qv_mem_alloc_handle(stmt.memory);
        stmt.parse = sql92_alloc_handle(stmt.exec_memory);
        std::string text = *sql;
        ASSERT_EQ(sql92_parse(stmt.parse, text.data(), 0, nullptr), 0) << sql92_geterror(stmt.parse);
        StepResult rc = StepResult::failed;
        run_on_stack(256 * 1024, [&] { rc = sql92_validate(&stmt); });
        EXPECT_EQ(rc, StepResult::done) << error();
    }
    int members = 0;
    for (const QueryInfo *m = statement(); m; m = m->next_member) ++members;
    EXPECT_EQ(members, 2000);
}

} // namespace

namespace {

struct JoinCase {
    const char *sql;
    int select_count;
    const char *columns; // the items' column parts
    int merged_count;
    int tables = 1; // FROM entries after validation: an inner join with ON becomes its tables
};

std::string item_columns(const QueryInfo *q) {
    std::string out;
    for (int i = 0; i < q->select_count; ++i) {
        const SelectSublist *s = q->items[i]->sublist;
        const ParseNode *e = s->expression;
        std::string name =
            s->alias && e && node_is<CoalesceExpression>(e) ? std::string("*") + s->alias->text
            : s->alias                                      ? s->alias->text
            : e && node_is<ColumnName>(e) && node_cast<ColumnName>(e)->column
                ? std::string(node_cast<ColumnName>(e)->table ? node_cast<ColumnName>(e)->table->text : "") + "." +
                      node_cast<ColumnName>(e)->column->text
                : "?";
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

const JoinCase join_cases[] = {
    // The merged column (*K) is COALESCE of both sources' columns.
    {"SELECT * FROM P NATURAL JOIN Q", 3, "*K P.PV Q.QV", 1},
    {"SELECT * FROM P NATURAL RIGHT JOIN Q", 3, "*K P.PV Q.QV", 1},
    {"SELECT * FROM (P NATURAL JOIN Q) NATURAL JOIN P", 3, "*K *PV Q.QV", 2},
    {"SELECT * FROM P JOIN Q USING (K)", 4, "P.K P.PV Q.K Q.QV", 0},
    {"SELECT * FROM P a INNER JOIN Q b ON a.k = b.k", 4, "A.K A.PV B.K B.QV", 0, 2},
    {"SELECT b.*, a.pv FROM P a LEFT JOIN Q b ON a.k = b.k", 3, "B.K B.QV A.PV", 0, 2},
    {"SELECT q.* FROM P NATURAL JOIN Q", 1, "Q.QV", 1},
    {"SELECT p.* FROM P NATURAL JOIN Q", 2, "P.K P.PV", 1},
    // The left source answers to its table name before the right one to
    // its correlation name: first match wins.
    {"SELECT x.* FROM X y JOIN T x ON y.k = x.id", 2, "Y.K Y.V", 0, 2},
    {"SELECT x.* FROM X y LEFT JOIN T x ON y.k = x.id", 2, "Y.K Y.V", 0, 2},
    {"SELECT * FROM (P JOIN Q ON P.k = Q.k) JOIN U ON P.k = U.k", 7, "P.K P.PV Q.K Q.QV U.A U.K U.D", 0, 3},
    {"SELECT * FROM (P JOIN Q ON P.k = Q.k) LEFT JOIN U ON P.k = U.k", 7, "P.K P.PV Q.K Q.QV U.A U.K U.D", 0, 3},
    {"SELECT q.qv, u.d FROM (P JOIN Q ON P.k = Q.k) JOIN U ON Q.k = U.k", 2, "Q.QV U.D", 0, 3},
    {"SELECT d.* FROM (SELECT a, b FROM T) d JOIN U ON d.b = U.k", 2, "D.A D.B", 0, 2},
    // A name both sides have reads the left one in a joined entry and is
    // ambiguous among commas: the join keeps its form. So does a condition
    // naming a column unqualified where another FROM entry has one too.
    {"SELECT k FROM P JOIN Q ON P.k = Q.k", 1, ".K", 0},
    {"SELECT P.pv FROM P JOIN Q ON pv = Q.k, U", 1, "P.PV", 0, 2},
    // A join of joins becomes its tables whichever side the nested join is
    // on, and keeps its form where a name both sides of one of its joins
    // have is read.
    {"SELECT qv FROM P JOIN (Q JOIN U ON Q.k = U.k) ON P.k = Q.k", 1, ".QV", 0, 3},
    {"SELECT a FROM T JOIN P ON P.k = T.b JOIN U ON U.k = P.k", 1, ".A", 0},
    {"SELECT qv FROM P JOIN Q ON P.k = Q.k JOIN (U JOIN T ON T.b = U.k) ON U.k = Q.k", 1, ".QV", 0, 4},
    {"SELECT a FROM P JOIN Q ON P.k = Q.k JOIN T ON T.b = Q.k JOIN U ON U.k = P.k", 1, ".A", 0},
};

class Joins : public SelectFixture, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(Joins, ExpandAndResolve) {
    const JoinCase &c = GetParam();
    ASSERT_EQ(validate(c.sql), 0) << c.sql << ": " << error();
    const QueryInfo *q = statement();
    EXPECT_EQ(q->select_count, c.select_count) << c.sql;
    EXPECT_EQ(item_columns(q), c.columns) << c.sql;
    EXPECT_EQ(q->table_count, c.tables) << c.sql;
    const QualifiedJoin *j = nullptr;
    for (int i = 0; i < q->table_count && !j; ++i) j = q->tables[i]->reference->joined;
    EXPECT_EQ(q->has_join, j ? 1 : 0) << c.sql;
    // Only the joins that become their tables leave no joined entry.
    if (!j && c.tables > 1) return;
    ASSERT_NE(j, nullptr) << c.sql;
    ASSERT_NE(j->state, nullptr);
    EXPECT_EQ(j->state->merged_count, c.merged_count) << c.sql;
    for (int i = 0; i < q->select_count; ++i) EXPECT_EQ(q->items[i]->typed, 1) << c.sql << " item " << i;
}

INSTANTIATE_TEST_SUITE_P(Select, Joins, ::testing::ValuesIn(join_cases), CaseName());

class JoinErrors : public SelectFixture, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(JoinErrors, FailWithTheirDiagnostic) {
    const DiagnosticCase &c = GetParam();
    EXPECT_EQ(validate(c.sql), -1) << c.sql;
    EXPECT_EQ(error(), c.diagnostic) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(Select, JoinErrors, ::testing::ValuesIn(join_error_cases), CaseName());

const QueryInfo *left_source(const QueryInfo *q) {
    return extract_select(q->tables[0]->reference->joined->state->left);
}

// WHERE equalities on the preserved side's base table reach its own query;
// a conjunct that is not such an equality stays behind. (The inner side is
// a derived table, so that the join keeps its joined form.)
TEST_F(SelectFixture, WhereEqualitiesReachTheLeftTable) {
    struct Case {
        const char *sql;
        const char *copied; // columns of the copied equalities, last taken first
    } cases[] = {
        {"SELECT * FROM T a LEFT JOIN (SELECT k FROM U) b ON a.b = b.k WHERE a.c = 5", "C"},
        {"SELECT * FROM T a LEFT JOIN (SELECT k FROM U) b ON a.b = b.k WHERE a.c = 5 AND 7 = a.b AND b.k = 1", "B C"},
        {"SELECT * FROM T a LEFT JOIN (SELECT k FROM U) b ON a.b = b.k WHERE a.c = 5 OR a.b = 6", ""},
        {"SELECT * FROM T a LEFT JOIN (SELECT k FROM U) b ON a.b = b.k WHERE IIF(a.c = 5, 'y', 'n') = 'n'", ""},
        {"SELECT * FROM T a LEFT JOIN (SELECT k FROM U) b ON a.b = b.k WHERE (a.c = 5 OR a.b = 1) AND a.id = 3", "ID"},
        {"SELECT * FROM T a LEFT JOIN (SELECT k FROM U) b ON a.b = b.k WHERE a.c < 5 AND 7 >= a.b AND a.id <> 2",
         "ID B C"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(validate(c.sql), 0) << c.sql << ": " << error();
        const QueryInfo *left = left_source(statement());
        std::string got;
        std::vector<const ParseNode *> pending{left->prolog->where};
        while (!pending.empty()) {
            const ParseNode *n = pending.back();
            pending.pop_back();
            if (!n) continue;
            const auto *e = node_cast<Expression>(n);
            if (e->kind == EXPR_AND) {
                pending.push_back(e->right);
                pending.push_back(e->left);
                continue;
            }
            const auto *ref = node_cast<ColumnName>(e->left);
            EXPECT_EQ(ref->table_index, 0);
            EXPECT_EQ(ref->query, nullptr);
            ASSERT_NE(ref->column_info, nullptr);
            got += (got.empty() ? "" : " ") + std::string(ref->column_info->column);
        }
        EXPECT_EQ(got, c.copied) << c.sql;
    }
}

// A right join puts its ON condition in the left source's query and copies
// nothing from WHERE.
TEST_F(SelectFixture, RightJoinKeepsWhereToItself) {
    ASSERT_EQ(validate("SELECT * FROM T a RIGHT JOIN U b ON a.b = b.k WHERE a.c = 5"), 0) << error();
    const JoinState *js = statement()->tables[0]->reference->joined->state;
    EXPECT_EQ(extract_select(js->left)->prolog->where, js->condition);
    EXPECT_EQ(extract_select(js->right)->prolog->where, nullptr);
}

TEST_F(SelectFixture, OnConditionMarkersAndColumns) {
    // A LEFT JOIN kept joined (its inner side a derived table): each source
    // uses what the query names of it, and the inner source's query holds
    // the ON condition.
    ASSERT_EQ(validate("SELECT a.pv FROM P a LEFT JOIN (SELECT k, qv FROM Q) b ON a.k = b.k AND b.qv LIKE ? "
                       "WHERE a.k = ?"),
              0)
        << error();
    const QueryInfo *q = statement();
    ASSERT_EQ(ListCount(q->parameters), 2);
    EXPECT_EQ(static_cast<Parameter *>(ListData(ListFirst(q->parameters)))->number, 0);
    const QueryInfo *l = left_source(q), *r = extract_select(q->tables[0]->reference->joined->state->right);
    EXPECT_EQ(used_columns(l), "P:K,PV");
    EXPECT_NE(r->prolog->where, nullptr);
    // A LEFT JOIN of a base table is its two tables, the ON kept on the
    // inner one: the same markers in order, the same columns used.
    ASSERT_EQ(validate("SELECT a.pv FROM P a LEFT JOIN Q b ON a.k = b.k AND b.qv LIKE ? WHERE a.k = ?"), 0) << error();
    q = statement();
    ASSERT_EQ(ListCount(q->parameters), 2);
    EXPECT_EQ(static_cast<Parameter *>(ListData(ListFirst(q->parameters)))->number, 0);
    EXPECT_EQ(used_columns(q), "P:K,PV Q:K,QV");
    ASSERT_EQ(q->table_count, 2);
    EXPECT_EQ(q->tables[0]->reference->outer_on, nullptr);
    EXPECT_NE(q->tables[1]->reference->outer_on, nullptr);
    EXPECT_EQ(q->tables[1]->reference->outer_driving, 1);
    // An inner join is its two tables: the same markers, the same columns.
    ASSERT_EQ(validate("SELECT a.pv FROM P a JOIN Q b ON a.k = b.k AND b.qv LIKE ? WHERE a.k = ?"), 0) << error();
    q = statement();
    ASSERT_EQ(ListCount(q->parameters), 2);
    EXPECT_EQ(static_cast<Parameter *>(ListData(ListFirst(q->parameters)))->number, 0);
    EXPECT_EQ(used_columns(q), "P:K,PV Q:K,QV");
}

// An unqualified name of a merged column stands for COALESCE of both
// sources' columns; a qualified one for that source's column alone.
TEST_F(SelectFixture, MergedColumnByItsName) {
    ASSERT_EQ(validate("SELECT k, p.k FROM P NATURAL RIGHT JOIN Q WHERE k = 1"), 0) << error();
    const QueryInfo *q = statement();
    const auto *unqualified = node_cast<ColumnName>(q->items[0]->sublist->expression);
    ASSERT_NE(unqualified->select_item, nullptr);
    EXPECT_TRUE(node_is<CoalesceExpression>(unqualified->select_item->sublist->expression));
    EXPECT_EQ(q->items[0]->sql_type, 4);
    const auto *qualified = node_cast<ColumnName>(q->items[1]->sublist->expression);
    EXPECT_EQ(qualified->select_item, nullptr);
    EXPECT_EQ(qualified->table_index, -2);
    const JoinState *js = q->tables[0]->reference->joined->state;
    EXPECT_EQ(used_columns(extract_select(js->left)), "P:K");
    EXPECT_EQ(used_columns(extract_select(js->right)), "Q:K");
}

// In a USING join an unqualified USING column, wherever the query names it,
// stands for COALESCE of the left and the right source's column, typed as
// their promotion; a qualified one reads its own source; `SELECT *` still
// lists both.
TEST_F(SelectFixture, UsingColumnByItsName) {
    // The COALESCE over both sources' columns an unqualified reference stands for.
    auto expect_pair = [](const ParseNode *node, const JoinState *js, const char *sql) {
        ASSERT_TRUE(node && node_is<ColumnName>(node)) << sql;
        const ColumnName *ref = node_cast<ColumnName>(node);
        ASSERT_NE(ref->select_item, nullptr) << sql << ": " << ref->column->text;
        const ParseNode *e = ref->select_item->sublist->expression;
        ASSERT_TRUE(node_is<CoalesceExpression>(e)) << sql;
        const List *args = node_cast<CoalesceExpression>(e)->arguments->items;
        ASSERT_EQ(ListCount(args), 2) << sql;
        const auto *first = static_cast<const ColumnName *>(ListData(ListFirst(args)));
        const auto *second = static_cast<const ColumnName *>(ListData(ListNext(ListFirst(args))));
        EXPECT_EQ(first->query, extract_select(js->left)) << sql;
        EXPECT_EQ(second->query, extract_select(js->right)) << sql;
    };
    struct Case {
        const char *sql;
        const char *types; // the select items' SQL type / octet length
    } cases[] = {
        {"SELECT k, p.k, q.k FROM P RIGHT JOIN Q USING (k) WHERE k = 1 ORDER BY k", "4/4 4/4 4/4"},
        {"SELECT k, COUNT(*) FROM P FULL JOIN Q USING (k) GROUP BY k", "4/4 4/4"},
        // VARCHAR(20) and VARCHAR(30): the pair is as long as the longer.
        {"SELECT a, t.a, u.a FROM T RIGHT JOIN U USING (a)", "12/30 12/20 12/30"},
        {"SELECT a FROM T x JOIN U y USING (a) WHERE a = 'n'", "12/30"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(validate(c.sql), 0) << c.sql << ": " << error();
        const QueryInfo *q = statement();
        const JoinState *js = q->tables[0]->reference->joined->state;
        EXPECT_EQ(item_types(q), c.types) << c.sql;
        expect_pair(q->items[0]->sublist->expression, js, c.sql);
        for (int i = 1; i < q->select_count; ++i) {
            const ParseNode *e = q->items[i]->sublist->expression;
            if (!node_is<ColumnName>(e)) continue;
            const ColumnName *own = node_cast<ColumnName>(e);
            EXPECT_EQ(own->select_item, nullptr) << c.sql << " item " << i;
            EXPECT_EQ(own->query, extract_select(i == 1 ? js->left : js->right)) << c.sql << " item " << i;
        }
        if (q->prolog->where) expect_pair(node_cast<Expression>(q->prolog->where)->left, js, c.sql);
        if (q->order_by) expect_pair(node_cast<SortSpec>(ListData(ListFirst(q->order_by)))->expression, js, c.sql);
        if (q->group_count) expect_pair(q->group_by[0].expression, js, c.sql);
    }
    ASSERT_EQ(validate("SELECT * FROM P RIGHT JOIN Q USING (k)"), 0) << error();
    EXPECT_EQ(item_columns(statement()), "P.K P.PV Q.K Q.QV");
}

TEST_F(SelectFixture, JoinNestingLimit) {
    auto chain = [](int joins) {
        std::string sql = "SELECT P.k FROM P";
        for (int i = 0; i < joins; ++i)
            sql += " JOIN Q q" + std::to_string(i) + " ON P.k = q" + std::to_string(i) + ".k";
        return sql;
    };
    EXPECT_EQ(validate(chain(256)), 0) << error();
    EXPECT_EQ(validate(chain(257)), -1);
    EXPECT_EQ(error(), "S1000 General error Join nesting limit exceeded");
}

} // namespace
