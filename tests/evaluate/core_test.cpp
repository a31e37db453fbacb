// The evaluator's core: the AND short cut and the restriction-phase skip,
// walk mode, chains and nesting on a small thread, the statement clock,
// USER, parameter markers, deferred column reads through a counting driver,
// a column reference into another query's statement, the EngineCallbacks
// entries, late-bound literal kinds and the Tree key orderings.
#include <algorithm>
#include <cstring>
#include <set>

#include "common/small_stack.h"
#include "dal/dal.h"
#include "evaluate/eval_fixture.h"
#include "evaluate/like.h"
#include "support/connstr.h"
#include "support/diag.h"

namespace {

struct Core : EvalFixture {};

// A failing read stands for "the column was read": its row slot is empty.
TEST_F(Core, ShortCutAndRestrictionSkipLeaveOperandsUnread) {
    columns({"s", "unread"});
    set("s", text("abc"));
    row[1] = nullptr;
    struct Case {
        const char *where;
        int32_t flags;
        const char *expected;
    } cases[] = {
        // With the short cut an AND whose left is a predicate or an AND stops
        // when the left is not TRUE; a comparison on the left never does.
        {"s LIKE 'x%' AND unread = 1", EVAL_AND_SHORT_CIRCUIT, "FALSE"},
        {"(s LIKE 'x%' AND s = 'abc') AND unread = 1", EVAL_AND_SHORT_CIRCUIT, "FALSE"},
        {"s IS NULL AND unread = 1", EVAL_AND_SHORT_CIRCUIT, "FALSE"},
        {"s LIKE 'x%' AND unread = 1", 0, "HY000"},
        {"s = 'x' AND unread = 1", EVAL_AND_SHORT_CIRCUIT, "HY000"},
        {"s LIKE 'a%' AND unread = 1", EVAL_AND_SHORT_CIRCUIT, "HY000"},
        // In the restriction phase LIKE and IS NULL yield NULL unread.
        {"unread LIKE 'a%'", EVAL_SKIP_LIKE_AND_NULL_TESTS, "UNKNOWN"},
        {"unread IS NOT NULL", EVAL_SKIP_LIKE_AND_NULL_TESTS, "UNKNOWN"},
        {"unread IS NULL", 0, "HY000"},
        {"unread = 1", EVAL_SKIP_LIKE_AND_NULL_TESTS, "HY000"},
    };
    // Each case shallow (direct calls) and buried under a long AND chain
    // (the work stack): the same answers.
    std::string tail;
    for (int i = 0; i < 24; ++i) tail += " AND 1 = 1";
    for (const Case &c : cases) {
        for (const std::string &where : {std::string(c.where), "(" + std::string(c.where) + ")" + tail}) {
            EXPECT_EQ(truth(where, c.flags), c.expected) << where;
            if (std::string(c.expected) == "HY000") {
                EXPECT_EQ(message(), "Data Read Error") << where;
            }
        }
    }
}

void collect(void *node, void *arg) {
    static_cast<std::vector<std::string> *>(arg)->push_back(node_cast<ColumnName>(node)->column->text);
}

// Walk mode hands every column reference over, in every operand, and runs
// nothing: no column is read (the row is empty) and no sub-query runs.
TEST_F(Core, WalkVisitsEveryOperandAndRunsNothing) {
    columns({"a", "b", "c", "d", "e", "f", "g"});
    SelectProlog *p =
        parse("*", "(a IS NULL OR b LIKE 'x%') AND c IN (d, 1) AND e = (SELECT x FROM u) "
                   "AND EXISTS (SELECT y FROM v) AND f > ALL (SELECT z FROM w) AND CAST(g AS INTEGER) = 1");
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 7; ++i) row[i] = nullptr;
    std::vector<std::string> seen;
    EvalContext ctx = make_eval_context(s, h, evaluate_expr);
    Value *answer = reinterpret_cast<Value *>(1);
    ASSERT_EQ(eval_recover(ctx,
                           [&] {
                               answer = evaluate_expr(p->where, &ctx, collect, &seen, 0);
                               return 0;
                           }),
              0);
    EXPECT_EQ(answer, nullptr);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
    EXPECT_EQ(diag_count(), 0);
    // Evaluated, a sub-query that was never set up is a rowset error.
    set("a", integer(1));
    EXPECT_EQ(truth("a = (SELECT x FROM u)"), "HY000");
    EXPECT_EQ(message(), "Rowset error in sub query");
}

// Runs `body` on a thread with a 256 KiB stack.
void on_small_stack(const std::function<void()> &body) { run_on_stack(256 * 1024, body); }

std::string chain(const std::string &term, const std::string &op, int n) {
    std::string out = term;
    out.reserve((term.size() + op.size() + 2) * n);
    for (int i = 1; i < n; ++i) out += " " + op + " " + term;
    return out;
}

TEST_F(Core, LongChainsAndDeepNestingRunOnASmallStack) {
    columns({"q", "s"});
    set("q", integer(1));
    set("s", text("x"));
    ParseNode *sum = expression(chain("q", "+", 20000));
    ParseNode *text_chain = expression(chain("s", "||", 20000));
    ParseNode *ands = condition(chain("q = 1", "AND", 20000));
    ParseNode *ors = condition(chain("q = 2", "OR", 19999) + " OR s LIKE 'x'");
    std::string nested = "q";
    for (int i = 0; i < 250; ++i) nested = "(" + nested + " + 1)";
    ParseNode *deep = expression(nested);
    std::string negations = "q";
    for (int i = 0; i < 250; ++i) negations = "-(" + negations + ")";
    ParseNode *negated = expression(negations);
    ASSERT_TRUE(sum && text_chain && ands && ors && deep && negated);
    on_small_stack([&] {
        Value *v = eval(sum);
        ASSERT_NE(v, nullptr) << message();
        EXPECT_EQ(v->data.integer, 20000);
        v = eval(text_chain);
        ASSERT_NE(v, nullptr) << message();
        EXPECT_EQ(v->length, 20000);
        bool truth = false;
        EXPECT_EQ(check_expression(&truth, ands, h, s), StepResult::done);
        EXPECT_TRUE(truth);
        truth = false;
        EXPECT_EQ(check_expression(&truth, ors, h, s), StepResult::done);
        EXPECT_TRUE(truth);
        v = eval(deep);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->data.integer, 251);
        v = eval(negated);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->data.integer, 1);
        std::vector<std::string> seen;
        EvalContext ctx = make_eval_context(s, h, evaluate_expr);
        eval_recover(ctx, [&] {
            evaluate_expr(ands, &ctx, collect, &seen, 0);
            return 0;
        });
        EXPECT_EQ(seen.size(), 20000u);
    });
}

TEST_F(Core, NestedEvaluationsAreBounded) {
    columns({"q"});
    set("q", integer(1));
    ParseNode *e = expression("q + 1");
    EvalContext ctx = make_eval_context(s, h, evaluate_expr);
    ctx.nesting = EVAL_NESTING_LIMIT;
    EXPECT_EQ(eval_recover(ctx,
                           [&] {
                               evaluate_expr(e, &ctx, nullptr, nullptr, 0);
                               return 0;
                           }),
              -1);
    EXPECT_EQ(message(), "Expression too complex");
    EXPECT_EQ(ctx.nesting, EVAL_NESTING_LIMIT);
}

TEST_F(Core, TheStatementClockAndUser) {
    columns({"q"});
    Value *v = eval(expression("CURRENT_TIMESTAMP"));
    Value *w = eval(expression("CURRENT_TIMESTAMP"));
    ASSERT_TRUE(v && w);
    struct tm now;
    time_t t = static_cast<time_t>(s->start_time);
    localtime_r(&t, &now);
    EXPECT_EQ(v->type, VT_TIMESTAMP);
    EXPECT_EQ(std::memcmp(&v->data.timestamp, &w->data.timestamp, sizeof(TIMESTAMP_STRUCT)), 0);
    EXPECT_EQ(v->data.timestamp.year, now.tm_year + 1900);
    EXPECT_EQ(v->data.timestamp.hour, now.tm_hour);
    EXPECT_EQ(v->data.timestamp.fraction, 0u);
    EXPECT_EQ(truth("CURRENT_DATE = CURRENT_TIMESTAMP"), now.tm_hour || now.tm_min || now.tm_sec ? "FALSE" : "TRUE");
    EXPECT_EQ(truth("CURRENT_TIME < CURRENT_TIMESTAMP"), "FALSE");

    Value *user = eval(expression("USER"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->type, VT_CHAR);
    EXPECT_TRUE(value_is_null(user));
    ConnHandle *c = static_cast<ConnHandle *>(dbc);
    ASSERT_EQ(append_pair(&c->attributes, "UID", "alice", c->memory), 0);
    user = eval(expression("USER"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(std::string(user->data.text), "alice");
    EXPECT_EQ(truth("'Alice' LIKE USER"), "TRUE");
    EXPECT_EQ(truth("'Bob' LIKE USER"), "FALSE");
}

TEST_F(Core, ParameterMarkers) {
    columns({"q"});
    set("q", integer(5));
    ParseNode *c = condition("q > ?");
    EXPECT_EQ(truth("q > ?"), "HY000");
    EXPECT_EQ(message(), "Parameter not bound");
    // A hand-made IPD with one record: bound only with a data or indicator pointer.
    auto *ipd = static_cast<DescHandle *>(newNode(sizeof(DescHandle), NODE_DESC, h));
    ipd->count = 1;
    ipd->records = static_cast<DescRecord *>(qv_mem_calloc(h, 2 * sizeof(DescRecord)));
    ipd->records[1].value = integer(3);
    DescHandle *saved = s->ipd;
    s->ipd = ipd;
    EXPECT_EQ(eval(c), nullptr);
    EXPECT_EQ(message(), "Parameter not bound");
    SQLLEN indicator = 0;
    ipd->records[1].indicator_ptr = &indicator;
    Value *v = eval(c);
    ASSERT_NE(v, nullptr) << message();
    EXPECT_EQ(get_trivalue_from_value(v), TRUTH_TRUE);
    // A marker as the LIKE pattern is compiled with its current value.
    ipd->records[1].value = text("ab%");
    set("q", text("ABC"));
    EXPECT_EQ(truth("q LIKE ?"), "TRUE");
    ipd->records[1].value = text("ab\\");
    EXPECT_EQ(truth("q LIKE ?"), "22025");
    s->ipd = saved;
}

// A driver whose GetData counts its reads and answers by C type.
struct CountingDriver {
    static inline int reads = 0;
    static inline DalCode answer = DAL_SUCCESS; // what GetData answers
    static inline int32_t numeric_struct = 0;
    static DalCode get_data(void *, int32_t, int32_t c_type, void *buffer, int64_t length, int64_t *indicator) {
        ++reads;
        if (answer == DAL_ERROR) return DAL_ERROR;
        switch (c_type) {
        case SQL_C_LONG:
            *static_cast<int32_t *>(buffer) = 42;
            *indicator = 4;
            break;
        case SQL_C_CHAR: {
            const char *t = "a long text";
            std::strncpy(static_cast<char *>(buffer), t, static_cast<size_t>(length));
            *indicator = static_cast<int64_t>(std::strlen(t));
            break;
        }
        case SQL_C_NUMERIC: return DAL_ERROR; // this driver cannot
        default: *indicator = SQL_NULL_DATA;
        }
        return answer;
    }
    static DalCode get_info(void *, const TableInfo *, DalInfoCode code, void *out) {
        if (code == DAL_INFO_NUMERIC_STRUCT) *static_cast<int32_t *>(out) = numeric_struct;
        return DAL_SUCCESS;
    }
};

TEST_F(Core, DeferredColumnsAreReadOnceOnFirstUse) {
    columns({"q", "t", "n"});
    DriverLink link{};
    link.GetData = CountingDriver::get_data;
    link.GetInfo = CountingDriver::get_info;
    DriverLink *links[] = {&link};
    DalConnection dal{};
    dal.links = links;
    dal.link_count = 1;
    void *driver_iterators[] = {&link};
    int32_t pending[] = {0}, status[] = {0};
    DalIterator it{};
    it.dal = &dal;
    it.statement = s;
    it.link_count = 1;
    it.driver_iterators = driver_iterators;
    it.pending = pending;
    it.link_status = status;
    auto deferred = [&](Value *v, int column) {
        v->deferred = 1;
        v->iterator = &it;
        v->column = column;
        v->table_ref = query->tables[0];
        return v;
    };
    // The text column holds six characters: the driver's longer text is cut
    // after them, in characters (its buffer has room for 24 bytes), whatever
    // the buffer held before.
    auto *described = static_cast<ColumnInfo *>(qv_mem_calloc(h, sizeof(ColumnInfo) * 3));
    described[1].type.concise_type = SQL_CHAR;
    described[1].type.column_size = 6;
    described[1].type.octet_length = 6;
    query->tables[0]->columns = described;
    Value *t = NewValue(h, 5);
    t->type = VT_CHAR;
    set("q", deferred(integer(0), 1));
    set("t", deferred(t, 2));
    set("n", deferred(numeric("0", 0), 3));
    CountingDriver::reads = 0;
    CountingDriver::answer = DAL_SUCCESS_WITH_INFO;
    EXPECT_EQ(truth("q = 42 AND q > 41 AND t = 'a long'"), "TRUE");
    EXPECT_EQ(CountingDriver::reads, 2);
    EXPECT_EQ(t->length, 6);
    EXPECT_EQ(t->read_offset, 0);
    // NUMERIC: the driver says it cannot deliver the structure; text then.
    CountingDriver::numeric_struct = 1;
    EXPECT_EQ(truth("n = 0"), "HY000"); // "a long text" is no number: the text read fails
    EXPECT_EQ(message(), "Data Read Error");
    // A failing read of any kind is a Data Read Error.
    set("q", deferred(integer(0), 1));
    CountingDriver::answer = DAL_ERROR;
    EXPECT_EQ(truth("q = 1"), "HY000");
    EXPECT_EQ(message(), "Data Read Error");
    // deferred_read answers only 0 or -1; a NULL read sets the null flag.
    CountingDriver::answer = DAL_SUCCESS;
    Value *d = deferred(dbl(1), 4);
    EXPECT_TRUE(deferred_read(d));
    EXPECT_TRUE(value_is_null(d));
    CountingDriver::answer = DAL_ERROR;
    EXPECT_FALSE(deferred_read(deferred(dbl(1), 4)));
    EXPECT_FALSE(deferred_read(deferred(numeric("0", 0), 4)));
}

// A column reference standing for another query's select item evaluates it
// with that query's statement, and only it.
TEST_F(Core, AColumnOfAnotherQuerySwitchesTheStatementOnlyForItself) {
    columns({"q", "outer_ref"});
    set("q", integer(1));
    SQLHSTMT other_handle = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other_handle), SQL_SUCCESS);
    StmtHandle *other = static_cast<StmtHandle *>(other_handle);
    // The other statement's current query has one column holding 100.
    auto *other_query = static_cast<QueryInfo *>(newNode(sizeof(QueryInfo), NODE_QUERY_INFO, h));
    other_query->table_count = 1;
    other_query->row_values = static_cast<Value ***>(qv_mem_calloc(h, sizeof(Value **)));
    other_query->row_values[0] = static_cast<Value **>(qv_mem_calloc(h, sizeof(Value *)));
    other_query->row_values[0][0] = integer(100);
    other_query->exec_stmt = other;
    other->current = other_query;
    // outer_ref stands for "q * 2" of the other query (its q is that query's column 0).
    ParseNode *linked = expression("q * 2");
    ParseNode *e = expression("outer_ref + q");
    ColumnName *ref = node_cast<ColumnName>(node_cast<Expression>(e)->left);
    ref->query = other_query;
    ref->linked_expression = linked;
    Value *v = eval(e);
    ASSERT_NE(v, nullptr) << message();
    EXPECT_EQ(v->data.integer, 201);
    other->current = nullptr;
    SQLFreeHandle(SQL_HANDLE_STMT, other_handle);
}

TEST_F(Core, EntriesOfTheConnection) {
    columns({"q"});
    set("q", integer(3));
    EngineCallbacks &cb = static_cast<ConnHandle *>(dbc)->callbacks;
    bool holds = false;
    EXPECT_EQ(cb.check_expression(&holds, condition("q = 3"), h, s), StepResult::done);
    EXPECT_TRUE(holds);
    EXPECT_EQ(cb.check_expression(&holds, condition("q IS NULL"), h, s), StepResult::done);
    EXPECT_FALSE(holds);
    holds = true;
    EXPECT_EQ(cb.check_expression(&holds, condition("q / 0 = 1"), h, s), StepResult::failed);
    EXPECT_TRUE(holds); // untouched by the failure
    EXPECT_EQ(sqlstate(), "22012");
    Value *v = cb.cb_eval_expression(expression("q * 5"), h, s);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data.integer, 15);
    SetupErrorHeader(s->diag, 0);
    EXPECT_EQ(cb.cb_eval_expression(expression("q || {fn CHAR({fn MOD(q, 0)})}"), h, s), nullptr);
    EXPECT_EQ(sqlstate(), "22012");
    EXPECT_EQ(cb.compile_like, compile_like);
    EXPECT_EQ(cb.check_like, check_like);
    // A select item marked for an outer join's NULL row evaluates to NULL.
    auto *item = static_cast<SelectItemInfo *>(newNode(sizeof(SelectItemInfo), NODE_SELECT_ITEM_INFO, h));
    item->sublist = node_cast<SelectSublist>(ListData(ListFirst(parse("q", "")->select_list->items)));
    bind(item->sublist->expression);
    item->null_request = true;
    EXPECT_TRUE(value_is_null(eval(reinterpret_cast<ParseNode *>(item))));
    item->null_request = false;
    EXPECT_EQ(eval(reinterpret_cast<ParseNode *>(item))->data.integer, 3);
}

// An operator code or expression kind the evaluator does not know raises
// HY000 rather than answering a value of no kind.
TEST_F(Core, UnknownOperatorsAreRefused) {
    columns({"q"});
    set("q", integer(1));
    for (auto [kind, op] : {std::pair<int32_t, int32_t>{EXPR_OPERATOR, 99}, {EXPR_OPERATOR, 0}, {7, 0}}) {
        auto *e = static_cast<Expression *>(newNode(sizeof(Expression), NODE_EXPRESSION, h));
        e->kind = kind;
        e->op = op;
        e->left = reinterpret_cast<ParseNode *>(integer(1));
        e->right = reinterpret_cast<ParseNode *>(integer(2));
        EXPECT_EQ(eval(reinterpret_cast<ParseNode *>(e)), nullptr);
        EXPECT_EQ(message(), "Unexpected bool expression") << kind << " " << op;
    }
}

TEST_F(Core, LateBoundLiteralKinds) {
    columns({"q"});
    int8_t i8 = -5;
    int16_t i16 = -300;
    int32_t i32 = 70000;
    double dd = 2.5;
    int64_t i64 = 1LL << 40;
    SQL_INTERVAL_STRUCT ym{}, ds{};
    ym.interval_type = SQL_IS_YEAR_TO_MONTH;
    ym.intval.year_month.year = 1;
    ds.interval_type = SQL_IS_HOUR;
    ds.intval.day_second.hour = 5;
    struct Case {
        int32_t kind;
        void *pointer;
        int32_t resolved;
        std::string text;
    } cases[] = {
        {VT_PTR_INT8, &i8, VT_INTEGER, "-5"},
        {VT_PTR_INT16, &i16, VT_INTEGER, "-300"},
        {VT_PTR_INT32, &i32, VT_INTEGER, "70000"},
        {VT_PTR_DOUBLE, &dd, VT_DOUBLE, "2.5"},
        {VT_PTR_BIGINT, &i64, VT_BIGINT, "1099511627776"},
        {VT_PTR_INTERVAL, &ym, VT_INTERVAL_YM, "1-00"},
        {VT_PTR_INTERVAL, &ds, VT_INTERVAL_DS, "5"},
    };
    for (const Case &c : cases) {
        Value *literal = make(c.kind);
        literal->data.pointer = c.pointer;
        Value *v = extract_value(literal, h, s);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.resolved) << c.kind;
        char buffer[64];
        value_to_text(v, buffer, sizeof buffer);
        EXPECT_EQ(buffer, c.text) << c.kind;
    }
    static_cast<ConnHandle *>(dbc)->last_identity = 17;
    Value *identity = extract_value(make(VT_IDENTITY), h, s);
    EXPECT_EQ(identity->type, VT_INTEGER);
    EXPECT_EQ(identity->data.integer, 17);
}

TEST_F(Core, TreeKeyOrderings) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {{"Al", "Alice", -1}, {"Alice", "Al", 1}, {"ab", "ab", 0},
                 {"ab", "ac", -1},    {"", "", 0},        {"", "a", -1}};
    auto sign = [](int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; };
    for (const Case &c : cases) {
        int la = static_cast<int>(std::strlen(c.a)), lb = static_cast<int>(std::strlen(c.b));
        EXPECT_EQ(sign(mem_compare(la, c.a, lb, c.b)), c.sign) << c.a << " " << c.b;
    }
    // Bytes count as unsigned.
    EXPECT_GT(mem_compare(1, "\xFF", 1, "a"), 0);
}

} // namespace
