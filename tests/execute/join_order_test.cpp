// The nesting order of comma-listed FROM entries, at engine level over the
// test driver's statistics: one table of (tables with their rows and
// indexes, the query) -> the order kept with what the cost model took each
// position to deliver, its cost and the FROM order's, and each table's
// restrictions; the bounded search against the full one over join shapes
// of up to 9 tables; then what the search asks of the drivers and how much
// it does for 8 and 12 entries.
#include <cstdio>
#include <string>
#include <vector>

#include "execute/plan.h"
#include "parser/select_fixture.h"
#include "support/list.h"

namespace {

struct TableSpec {
    std::string name;
    int64_t rows;      // the cardinality the statistics report; -1 none given, -3 the request fails
    const char *index; // "" none; "K" non-unique on K; "!K" unique on K; "!K,L" unique on K, L
};

class JoinOrder : public SelectFixture {
protected:
    static testdrv::Table table(const TableSpec &spec) {
        testdrv::Table t;
        t.schema = "S";
        t.name = spec.name;
        t.columns = {{"K", 4, 10}, {"X", 4, 10}, {"Y", 4, 10}};
        if (spec.rows == -1)
            t.cardinality_unknown = true;
        else if (spec.rows == -3)
            t.statistics_result = DAL_ERROR;
        else
            t.cardinality = spec.rows;
        std::string index = spec.index;
        if (!index.empty()) {
            testdrv::Index i;
            i.name = "I_" + spec.name;
            i.unique = index[0] == '!';
            if (i.unique) index.erase(0, 1);
            for (size_t at = 0; at != std::string::npos;) {
                size_t comma = index.find(',', at);
                i.columns.push_back(index.substr(at, comma == std::string::npos ? comma : comma - at));
                at = comma == std::string::npos ? comma : comma + 1;
            }
            t.indexes = {i};
        }
        return t;
    }

    Execlet execlet{};
    ExecPlan plan{};
    OrderChoice choice;

    // What the SELECT set-up does for a query without OR: its one plan,
    // ordered and given its restrictions.
    int32_t build(QueryInfo *q) {
        if (q->prolog->where && !q->or_operands) expand_where_query(&stmt, q);
        execlet = Execlet{};
        execlet.node_type = NODE_EXECLET;
        execlet.memory = qv_mem_alloc_handle(stmt.exec_memory);
        execlet.plan_count = 1;
        execlet.table_count = q->table_count;
        plan = ExecPlan{};
        plan.condition = q->prolog->where;
        size_t n = size_t(q->table_count);
        plan.scans = static_cast<TableScan *>(qv_mem_calloc(execlet.memory, sizeof(TableScan) * n));
        plan.order = static_cast<TableScan **>(qv_mem_calloc(execlet.memory, sizeof(TableScan *) * n));
        plan.vectors = static_cast<RestrictionVector *>(qv_mem_calloc(execlet.memory, sizeof(RestrictionVector) * n));
        plan.order_vectors =
            static_cast<RestrictionVector **>(qv_mem_calloc(execlet.memory, sizeof(RestrictionVector *) * n));
        for (size_t i = 0; i < n; ++i) plan.scans[i].table = q->tables[i];
        return optimise_query_select(&stmt, q, &plan, &execlet, &choice);
    }

    static std::string number(double d) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", d);
        return text;
    }

    // "B(5 1 1) A(0 1 500) | 252150.0 from 3505250.0 | B: K = A.K": the
    // order from the innermost out, each entry with its index class,
    // restriction count and rows; the cost kept and the FROM order's; the
    // restrictions in nesting order. "FROM order" when nothing was searched.
    std::string outcome(QueryInfo *q) {
        std::string out;
        if (choice.best.empty()) {
            out = "FROM order";
        } else {
            for (const OrderCandidate &c : choice.best)
                out += std::string(out.empty() ? "" : " ") + q->tables[c.table]->table.table + "(" +
                       std::to_string(c.index_class) + " " + std::to_string(c.restriction_count) + " " +
                       number(c.rows).substr(0, number(c.rows).size() - 2) + ")";
            out += " | " + number(choice.cost) + " from " + number(choice.first_cost);
        }
        for (int32_t k = 0; k < q->table_count; ++k) {
            const RestrictionVector *v = plan.order_vectors[k];
            if (v->count == 0) continue;
            TableRefInfo *t = plan.order[k]->table;
            out += std::string(" | ") + t->table.table + ":";
            for (int32_t j = 0; j < v->count; ++j) {
                const Restriction *r = v->items[j];
                static const char *const ops[] = {"", "", "", "", "", "", "", "<", ">", ">=", "<=", "=", "<>"};
                auto *value = node_as<ColumnName>(r->value_node);
                out += std::string(j ? ", " : " ") + r->column->column + " " + (r->op <= 12 ? ops[r->op] : "?") + " " +
                       (value ? std::string(value->table->text) + "." + value->column->text : "value");
            }
        }
        return out;
    }

    std::string run(const std::vector<TableSpec> &tables, const std::string &sql) {
        for (const TableSpec &t : tables) testdrv::state().add_table(table(t));
        if (validate(sql) != 0) return "invalid: " + error();
        QueryInfo *q = statement();
        if (build(q) != 0) return "failed: " + error();
        return outcome(q);
    }
};

struct OrderCase {
    const char *title;
    std::vector<TableSpec> tables;
    const char *sql;
    const char *outcome;
};

const OrderCase order_cases[] = {
    {"a of 1000 rows restricted by b's key, against b's unique index restricted by a's: b innermost",
     {{"A", 1000, ""}, {"B", 5000, "!K"}},
     "SELECT A.X FROM A, B WHERE A.K = B.K",
     "B(5 1 1) A(0 0 1000) | 252150.0 from 3505250.0 | B: K = A.K"},
    {"the same comparison written the other way round",
     {{"A", 1000, ""}, {"B", 5000, "!K"}},
     "SELECT A.X FROM A, B WHERE B.K = A.K",
     "B(5 1 1) A(0 0 1000) | 252150.0 from 3505250.0 | B: K = A.K"},
    {"the cheap order given as the FROM order is kept",
     {{"A", 1000, ""}, {"B", 5000, "!K"}},
     "SELECT A.X FROM B, A WHERE A.K = B.K",
     "B(5 1 1) A(0 0 1000) | 252150.0 from 252150.0 | B: K = A.K"},
    {"an index column the table does not have is left out of the index",
     {{"A", 1000, ""}, {"B", 5000, "!NOPE,K"}},
     "SELECT A.X FROM A, B WHERE A.K = B.K",
     "B(5 1 1) A(0 0 1000) | 252150.0 from 3505250.0 | B: K = A.K"},
    {"a non-unique index: rows / (rows / 10) per key",
     {{"A", 1000, ""}, {"B", 5000, "K"}},
     "SELECT A.X FROM A, B WHERE A.K = B.K",
     "B(3 1 10) A(0 0 1000) | 260250.0 from 3505250.0 | B: K = A.K"},
    {"two bounds on one index column make a range: a quarter of the rows",
     {{"A", 1000, ""}, {"B", 5000, "X"}},
     "SELECT A.X FROM A, B WHERE B.X > 1 AND B.X < 9 AND B.K = A.K",
     "A(0 1 500) B(3 2 1250) | 710012.5 from 710012.5 | A: K = B.K | B: X > value, X < value"},
    {"an index of two columns with only its leading one restricted; only its second",
     {{"A", 1000, "!K,X"}, {"B", 5000, "!X,K"}},
     "SELECT A.X FROM A, B WHERE A.K = 3 AND B.K = 4",
     "B(1 1 5000) A(2 1 1) | 4525.9 from 1133800.0 | B: K = value | A: K = value"},
    {"without a cardinality a table counts 10000 rows; two restrictions leave a third",
     {{"N", -1, ""}, {"A", 1000, ""}},
     "SELECT A.X FROM N, A WHERE N.X > 1 AND N.Y > 2",
     "N(0 2 3333) A(0 0 1000) | 2950980.0 from 2950980.0 | N: X > value, Y > value"},
    {"a failed statistics request counts as no statistics",
     {{"F", -3, ""}, {"A", 1000, ""}},
     "SELECT A.X FROM F, A WHERE F.X > 1 AND F.Y > 2",
     "F(0 2 3333) A(0 0 1000) | 2950980.0 from 2950980.0 | F: X > value, Y > value"},
    {"a table estimated at no rows goes outermost: nothing inside it starts",
     {{"E", 0, ""}, {"A", 1000, ""}},
     "SELECT A.X FROM E, A WHERE E.X > 1 AND A.X > 1",
     "A(0 1 500) E(0 1 0) | 250.0 from 113200.0 | A: X > value | E: X > value"},
    {"a cheaper order within g < 0.1 of the FROM order does not replace it",
     {{"A", 1000, ""}, {"B", 2000, ""}},
     "SELECT A.X FROM A, B WHERE A.X > 1 AND B.X > 1",
     "A(0 1 500) B(0 1 1000) | 631150.0 from 631150.0 | A: X > value | B: X > value"},
    {"at g >= 0.1 it does",
     {{"A", 900, ""}, {"B", 2000, ""}},
     "SELECT A.X FROM A, B WHERE A.X > 1 AND B.X > 1",
     "B(0 1 1000) A(0 1 450) | 466405.0 from 590650.0 | B: X > value | A: X > value"},
    {"a cheaper near tie (g < 0.07) of the same index classes leaves the best",
     {{"BIG", 10000, ""}, {"P1", 100, ""}, {"P2", 120, ""}},
     "SELECT BIG.X FROM P1, P2, BIG WHERE P1.X > 1 AND P2.X > 1",
     "BIG(0 0 10000) P1(0 1 50) P2(0 1 60) | 24923734.0 from 162350250.0 | P1: X > value | P2: X > value"},
    {"a dearer near tie with a higher index class at some position replaces it",
     {{"BIG", 10000, ""}, {"PX", 100, ""}, {"QX", 120, "!X"}},
     "SELECT BIG.X FROM QX, PX, BIG WHERE PX.X > 1 AND QX.X > 1",
     "BIG(0 0 10000) PX(0 1 50) QX(5 1 60) | 24923734.0 from 139760250.0 | PX: X > value | QX: X > value"},
    {"one FROM entry: no search", {{"A", 1000, "!K"}}, "SELECT X FROM A WHERE K = 1", "FROM order | A: K = value"},
    {"no condition: no search", {{"A", 1000, ""}, {"B", 5000, "!K"}}, "SELECT A.X FROM A, B", "FROM order"},
};

TEST_F(JoinOrder, ChosenOrderCostsAndRestrictions) {
    for (const OrderCase &c : order_cases) {
        testdrv::state().tables.clear();
        add_tables();
        EXPECT_EQ(run(c.tables, c.sql), c.outcome) << c.title;
    }
}

// A driver answering that an index is of no use without its leading column
// (GetInfo 6): an index restricted only on its second column counts for
// nothing, and the table is estimated as without one.
TEST_F(JoinOrder, IndexUselessWithoutItsLeadingColumn) {
    testdrv::state().info[DAL_INFO_LEADING_COLUMN] = 1;
    EXPECT_EQ(run({{"A", 1000, "!K,X"}, {"B", 5000, "!X,K"}}, "SELECT A.X FROM A, B WHERE A.K = 3 AND B.K = 4"),
              "B(0 1 2500) A(2 1 1) | 2500.9 from 567025.0 | B: K = value | A: K = value");
}

// The statistics are asked once per FROM entry, and only when there is an
// order to choose.
TEST_F(JoinOrder, StatisticsAskedOnlyForASearch) {
    testdrv::state().add_table(table({"A", 1000, "!K"}));
    testdrv::state().add_table(table({"B", 5000, "!K"}));
    ASSERT_EQ(validate("SELECT X FROM A WHERE K = 1"), 0);
    testdrv::state().calls.clear();
    ASSERT_EQ(build(statement()), 0);
    EXPECT_TRUE(testdrv::state().calls_of("Statistics").empty());
    ASSERT_EQ(validate("SELECT A.X FROM A, B WHERE A.K = B.K AND B.X = 2"), 0);
    testdrv::state().calls.clear();
    ASSERT_EQ(build(statement()), 0);
    std::vector<testdrv::Call> asked = testdrv::state().calls_of("Statistics");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].detail, "A");
    EXPECT_EQ(asked[1].detail, "B");
}

// A partial order's cost never falls as it is extended, whatever the rows
// and restrictions of its positions (none, fractions, zero, a million): the
// condition that makes cutting off a partial order dearer than the best
// exact. Each position is (index class, restriction count, rows).
TEST_F(JoinOrder, PartialOrderCostNeverFalls) {
    const std::vector<std::vector<OrderCandidate>> orders = {
        {{0, 0, 0, 1000}, {1, 5, 1, 1}},
        {{0, 0, 3, 0}, {1, 0, 0, 5000}, {2, 0, 0, 1e6}},
        {{0, 5, 1, 1}, {1, 0, 2, 0.5}, {2, 3, 1, 10}, {3, 0, 0, 3333}},
        {{0, 0, 0, 1e6}, {1, 0, 0, 1e6}, {2, 0, 0, 1e6}, {3, 0, 0, 1e6}, {4, 0, 9, 1e6}},
        {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 7}},
    };
    for (const std::vector<OrderCandidate> &order : orders) {
        double before = order_cost(order, 0);
        EXPECT_EQ(before, 0.0);
        for (size_t placed = 1; placed <= order.size(); ++placed) {
            const double cost = order_cost(order, placed);
            EXPECT_GE(cost, before) << order.size() << " positions, " << placed << " placed";
            before = cost;
        }
    }
    // The whole order's cost is the search's: "B(5 1 1) A(0 0 1000)" above.
    EXPECT_EQ(number(order_cost({{1, 5, 1, 1}, {0, 0, 0, 1000}}, 2)), "252150.0");
}

// The bounded search chooses what the full search chooses, order and cost,
// over chains, stars and cycles of 2 to 9 tables, with and without indexes,
// restrictions on single tables and tables of equal size (where orders tie
// and the FROM order and index classes decide); and never costs more
// partial orders doing so.
TEST_F(JoinOrder, BoundedSearchChoosesAsTheFullSearch) {
    enum Shape { CHAIN, STAR, CYCLE };
    const int64_t sizes[] = {100, 5000, 20, 1000, 300, 80000, 7, 1200, 450};
    int64_t full_total = 0, bounded_total = 0;
    for (Shape shape : {CHAIN, STAR, CYCLE})
        for (int n = shape == CHAIN ? 2 : 3; n <= 9; ++n)
            for (int variant = 0; variant < 8; ++variant) {
                if (n >= 8 && variant % 3 != 0) continue; // the longest searches for a few variants only
                const bool indexes = variant & 1, restricted = variant & 2, equal = variant & 4;
                testdrv::state().tables.clear();
                add_tables();
                std::string from, where;
                auto also = [&where](const std::string &c) { where += (where.empty() ? "" : " AND ") + c; };
                for (int i = 1; i <= n; ++i) {
                    const std::string name = "T" + std::to_string(i);
                    const char *index = !indexes ? "" : i % 3 == 0 ? "!K" : i % 4 == 1 ? "K" : i % 5 == 2 ? "!X,K" : "";
                    testdrv::state().add_table(table({name, equal ? 1000 : sizes[i - 1], index}));
                    from += (i > 1 ? ", " : "") + name;
                    if (restricted && i % 3 == 1) also(name + ".Y > 3");
                    if (restricted && i == 2) also(name + ".X = 7");
                }
                for (int i = 2; i <= n; ++i) {
                    const std::string t = "T" + std::to_string(i);
                    also(shape == STAR ? "T1.X = " + t + ".K" : "T" + std::to_string(i - 1) + ".K = " + t + ".K");
                }
                if (shape == CYCLE) also("T" + std::to_string(n) + ".X = T1.X");
                const std::string sql = "SELECT T1.X FROM " + from + " WHERE " + where;
                ASSERT_EQ(validate(sql), 0) << error();
                QueryInfo *q = statement();
                ASSERT_EQ(build(q), 0) << sql;
                OrderChoice full, bounded;
                ASSERT_EQ(perm_list(&stmt, q, &plan, &full, SearchRules{false, 9}), 0) << sql;
                ASSERT_EQ(perm_list(&stmt, q, &plan, &bounded, SearchRules{true, 9}), 0) << sql;
                ASSERT_TRUE(full.exhaustive && bounded.exhaustive);
                ASSERT_EQ(full.best.size(), size_t(n));
                ASSERT_EQ(bounded.best.size(), size_t(n)) << sql;
                for (int k = 0; k < n; ++k) {
                    EXPECT_EQ(bounded.best[size_t(k)].table, full.best[size_t(k)].table) << sql << " position " << k;
                    EXPECT_EQ(bounded.best[size_t(k)].index_class, full.best[size_t(k)].index_class) << sql;
                }
                EXPECT_EQ(bounded.cost, full.cost) << sql;
                EXPECT_EQ(bounded.first_cost, full.first_cost) << sql;
                EXPECT_LE(bounded.partial_orders, full.partial_orders) << sql;
                full_total += full.partial_orders;
                bounded_total += bounded.partial_orders;
            }
    EXPECT_LT(bounded_total, full_total);
}

// Beyond the exhaustive limit (the engine's default), over the shapes
// applications write: from the outermost position in, every table of the
// order kept is joined by a condition to one outside it, whatever the FROM
// order (a star listed hub first nested the spokes outside the hub with
// nothing between them: 10^8 starts of its innermost table for 10-row
// tables).
TEST_F(JoinOrder, WideJoinsCrossNoLinkedTables) {
    struct Shape {
        const char *title;
        int n;
        std::vector<std::pair<int, int>> links; // 1-based tables, "Ta.X = Tb.K"
        std::vector<int64_t> rows;              // per table, cycled
        const char *restriction;                // ANDed on, or ""
    };
    auto star = [](int n, int hub) {
        std::vector<std::pair<int, int>> links;
        for (int i = 1; i <= n; ++i)
            if (i != hub) links.push_back({hub, i});
        return links;
    };
    auto chain = [](int n) {
        std::vector<std::pair<int, int>> links;
        for (int i = 2; i <= n; ++i) links.push_back({i - 1, i});
        return links;
    };
    std::vector<std::pair<int, int>> cycle = chain(13);
    cycle.push_back({13, 1});
    // A hub, four arms off it, each arm with two or three leaves.
    const std::vector<std::pair<int, int>> snowflake = {{1, 2},  {1, 3},  {1, 4},  {1, 5},  {2, 6},
                                                        {2, 7},  {3, 8},  {3, 9},  {3, 10}, {4, 11},
                                                        {4, 12}, {5, 13}, {5, 14}, {5, 15}, {15, 16}};
    const Shape shapes[] = {
        {"a star of 9 listed hub first, the hub restricted", 9, star(9, 1), {10}, "T1.Y < 3"},
        {"a star of 9 listed hub first", 9, star(9, 1), {10}, ""},
        {"a star of 12 listed hub last", 12, star(12, 12), {50, 5, 1000}, "T12.Y < 3"},
        {"a star of 16, the hub in the middle", 16, star(16, 8), {1000, 5, 50, 10}, ""},
        {"a chain of 9", 9, chain(9), {10}, "T5.Y = 1"},
        {"a chain of 12 of growing tables", 12, chain(12), {5, 50, 1000}, ""},
        {"a chain of 16", 16, chain(16), {1000, 10}, "T16.Y = 2"},
        {"a cycle of 13", 13, cycle, {50, 1000, 5}, ""},
        {"a snowflake of 16", 16, snowflake, {1000, 50, 50, 5}, "T9.Y = 4"},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.title);
        testdrv::state().tables.clear();
        add_tables();
        std::string from, where = shape.restriction;
        for (int i = 1; i <= shape.n; ++i) {
            const std::string name = "T" + std::to_string(i);
            testdrv::state().add_table(table({name, shape.rows[size_t(i - 1) % shape.rows.size()], ""}));
            from += (i > 1 ? ", " : "") + name;
        }
        std::vector<std::vector<char>> linked(size_t(shape.n), std::vector<char>(size_t(shape.n), 0));
        for (const auto &[a, b] : shape.links) {
            where += std::string(where.empty() ? "" : " AND ") + "T" + std::to_string(a) + ".X = T" +
                     std::to_string(b) + ".K";
            linked[size_t(a - 1)][size_t(b - 1)] = linked[size_t(b - 1)][size_t(a - 1)] = 1;
        }
        const std::string sql = "SELECT T1.X FROM " + from + " WHERE " + where;
        ASSERT_EQ(validate(sql), 0) << error();
        QueryInfo *q = statement();
        ASSERT_EQ(build(q), 0) << sql;
        EXPECT_FALSE(choice.exhaustive);
        ASSERT_EQ(choice.best.size(), size_t(shape.n));
        std::vector<char> outside(size_t(shape.n), 0);
        for (int k = shape.n - 1; k >= 0; --k) {
            const int t = choice.best[size_t(k)].table;
            bool joined = k == shape.n - 1;
            for (int o = 0; o < shape.n; ++o) joined = joined || (outside[size_t(o)] && linked[size_t(t)][size_t(o)]);
            EXPECT_TRUE(joined) << q->tables[t]->table.table << " at position " << k << " of " << outcome(q);
            outside[size_t(t)] = 1;
        }
    }
}

// LEFT JOINs of base tables read as tables of the list: whatever the cost
// model would prefer (a small inner table with a unique index on its key
// outside a large driving one), each inner table nests inside every table
// of its driving side, in the full search, the greedy one and without a
// WHERE; it is restricted by its ON alone, the WHERE's conjuncts on it
// left to the check of the whole row, while they still restrict the
// driving tables.
TEST_F(JoinOrder, LeftJoinTablesNestInsideTheirDrivingSide) {
    struct Shape {
        const char *title;
        int n;
        bool star;         // every ON names T1; else each names the table before
        const char *where; // "" none
    };
    const Shape shapes[] = {
        {"a chain of 3 with a WHERE on each side", 3, false, "T3.Y = 1 AND T1.Y = 2 AND T2.X > 4"},
        {"a chain of 3 without a WHERE", 3, false, ""},
        {"a star of 9", 9, true, "T9.Y = 1"},
        {"a chain of 12", 12, false, "T12.Y = 1 AND T1.Y < 3"},
        {"a star of 16 without a WHERE", 16, true, ""},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.title);
        testdrv::state().tables.clear();
        add_tables();
        std::string from = "T1";
        testdrv::state().add_table(table({"T1", 100000, ""}));
        for (int i = 2; i <= shape.n; ++i) {
            const std::string name = "T" + std::to_string(i);
            testdrv::state().add_table(table({name, 5, "!K"}));
            from += " LEFT JOIN " + name + " ON " + name + ".K = T" + std::to_string(shape.star ? 1 : i - 1) + ".X";
        }
        const std::string sql =
            "SELECT T1.X FROM " + from + (*shape.where ? std::string(" WHERE ") + shape.where : std::string());
        ASSERT_EQ(validate(sql), 0) << error();
        QueryInfo *q = statement();
        ASSERT_EQ(q->table_count, shape.n);
        ASSERT_EQ(build(q), 0) << sql;
        std::vector<char> outside(size_t(shape.n), 0);
        for (int k = shape.n - 1; k >= 0; --k) {
            const int t = int(plan.order[k] - plan.scans);
            const TableReference *r = q->tables[t]->reference;
            for (int d = r->outer_on ? t - r->outer_driving : t; d < t; ++d)
                EXPECT_TRUE(outside[size_t(d)]) << q->tables[t]->table.table << " at " << k << ": " << outcome(q);
            outside[size_t(t)] = 1;
            // The inner tables' restrictions are their ON's = on K; T1's
            // are the WHERE's.
            const RestrictionVector *v = plan.order_vectors[k];
            for (int32_t j = 0; j < v->count; ++j) {
                const std::string column = v->items[j]->column->column;
                EXPECT_EQ(column, t == 0 ? "Y" : "K") << q->tables[t]->table.table << ": " << outcome(q);
            }
            if (t > 0) {
                EXPECT_EQ(v->count, 1) << q->tables[t]->table.table << ": " << outcome(q);
            }
        }
    }
}

// A chain of INNER JOIN ... ON of any length is read as its comma form (one
// FROM entry per table, ordered by the cost model), while one enclosed by
// an outer join keeps its joined form.
TEST_F(JoinOrder, InnerJoinChainsOfAnyLengthBecomeCommaJoins) {
    for (int n : {8, 9, 16}) {
        testdrv::state().tables.clear();
        add_tables();
        std::string from = "T1";
        for (int i = 1; i <= n; ++i) {
            const std::string name = "T" + std::to_string(i);
            testdrv::state().add_table(table({name, 10, ""}));
            if (i > 1) from += " INNER JOIN " + name + " ON T" + std::to_string(i - 1) + ".K = " + name + ".K";
        }
        ASSERT_EQ(validate("SELECT T1.X FROM " + from + " WHERE T1.Y < 3"), 0) << error();
        EXPECT_EQ(statement()->table_count, n) << n;
        testdrv::state().add_table(table({"OUTER_T", 10, ""}));
        ASSERT_EQ(validate("SELECT OUTER_T.X FROM OUTER_T LEFT OUTER JOIN (" + from + ") ON OUTER_T.K = T1.K"), 0)
            << error();
        EXPECT_EQ(statement()->table_count, 1) << n;
    }
}

// Eight one-row tables in a chain, as an application's lookups of single
// settings rows are: every order costs what the FROM order costs (each
// restricted table is estimated at no rows), so once the FROM order is
// costed no other can replace it, and the bounded search stops there where
// the full one costs every partial order of the 128 orders that cross no
// linked tables: from the outermost in, each grows a stretch of the chain
// at either end, a stretch of k tables in 2^(k-1) ways, and 9 - k such
// stretches: 8 * 1 + 7 * 2 + ... + 1 * 128 = 502.
TEST_F(JoinOrder, OneRowTablesKeepTheFromOrderAtOnce) {
    std::string from, where;
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "T" + std::to_string(i);
        testdrv::state().add_table(table({name, 1, ""}));
        from += (i > 1 ? ", " : "") + name;
        if (i > 1) where += std::string(i > 2 ? " AND " : "") + "T" + std::to_string(i - 1) + ".K = " + name + ".K";
    }
    ASSERT_EQ(validate("SELECT T1.X FROM " + from + " WHERE " + where), 0) << error();
    QueryInfo *q = statement();
    ASSERT_EQ(build(q), 0);
    ASSERT_EQ(choice.best.size(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(choice.best[size_t(k)].table, k);
    EXPECT_EQ(choice.cost, 501.0); // the outermost started once, its row starting the next
    // The FROM order's 8 positions, and the sibling of each of 7 on its way
    // (the chain's other end), each found unable to replace it.
    EXPECT_EQ(choice.orders_compared, 1);
    EXPECT_EQ(choice.partial_orders, 8 + 7);
    OrderChoice full;
    ASSERT_EQ(perm_list(&stmt, q, &plan, &full, SearchRules{false}), 0);
    EXPECT_EQ(full.partial_orders, 502);
    EXPECT_EQ(full.cost, choice.cost);
}

// A chain T1.K = T2.K = ... over n tables listed from Tn to T1, T1 the only
// one with a unique index. Up to 8 entries the full search weighs every
// order that crosses no linked tables (2^7), each entry's restrictions made
// once per set of its partners outside it that such an order gives (none
// or the one neighbour at an end, none or either neighbour between: 2 * 2
// + 6 * 3), and the bounded one (the engine's) fewer to the same choice;
// beyond, a bounded number of them.
TEST_F(JoinOrder, SearchIsBoundedAndEstimatesOnce) {
    for (int n : {8, 12}) {
        testdrv::state().tables.clear();
        add_tables();
        std::string from, where;
        for (int i = 1; i <= n; ++i) {
            std::string name = "T" + std::to_string(i);
            testdrv::state().add_table(table({name, 100 * i, i == 1 ? "!K" : ""}));
            from = name + (i > 1 ? ", " : "") + from;
            if (i > 1) where += std::string(i > 2 ? " AND " : "") + "T" + std::to_string(i - 1) + ".K = " + name + ".K";
        }
        ASSERT_EQ(validate("SELECT T1.X FROM " + from + " WHERE " + where), 0) << error();
        QueryInfo *q = statement();
        ASSERT_EQ(build(q), 0) << n;
        ASSERT_EQ(choice.best.size(), size_t(n));
        if (n == 8) {
            EXPECT_TRUE(choice.exhaustive);
            OrderChoice full;
            ASSERT_EQ(perm_list(&stmt, q, &plan, &full, SearchRules{false}), 0);
            EXPECT_EQ(full.orders_compared, 128);
            EXPECT_EQ(full.estimates, 22);
            EXPECT_EQ(full.partial_orders, 502);
            EXPECT_LT(choice.partial_orders, full.partial_orders);
            EXPECT_EQ(choice.best[0].table, full.best[0].table);
            EXPECT_EQ(choice.cost, full.cost);
        } else {
            EXPECT_FALSE(choice.exhaustive);
            EXPECT_EQ(choice.orders_compared, 2);
            EXPECT_LE(choice.estimates, 2 * n + n * (n + 1) / 2);
        }
        // T1 is placed inside T2, reached by its unique index.
        int32_t t1_class = -1;
        for (const OrderCandidate &c : choice.best)
            if (std::string(q->tables[c.table]->table.table) == "T1") t1_class = c.index_class;
        EXPECT_EQ(t1_class, 5) << n << outcome(q);
        EXPECT_LT(choice.cost, choice.first_cost) << n;
    }
}

} // namespace
