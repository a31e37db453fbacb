// Expression type derivation: the record every select expression gets,
// the record a node without a rule leaves alone, and the places a derived
// record comes from besides the expression (the ODBC version, the IRD, a
// select item, a set function's accumulator).
#include <gtest/gtest.h>

#include "common/expression_fixture.h"

namespace {

using TypeDerivation = ExpressionFixture;

TEST_F(TypeDerivation, EverySelectExpressionGetsItsTypeAndRecord) {
    for (const TypeCase &c : type_cases) {
        SCOPED_TRACE(c.sql);
        ParseNode *e = expression_of(c.sql);
        ASSERT_NE(e, nullptr);
        bool refused = false;
        EXPECT_EQ(type_of(e, true, &refused), c.sql_type);
        ASSERT_FALSE(refused) << message();
        TypeInfo r = record_of(e);
        EXPECT_EQ(r.concise_type, c.concise_type);
        EXPECT_EQ(r.octet_length, c.octet_length);
        EXPECT_EQ(r.display_size, c.display_size);
        EXPECT_EQ(r.precision, c.precision);
        EXPECT_EQ(r.scale, c.scale);
    }
}

TEST_F(TypeDerivation, LeadingPrecisionsOfIntervalCasts) {
    struct Case {
        const char *sql;
        int leading_precision;
        int scale;
    };
    const Case cases[] = {
        {"SELECT CAST(i AS INTERVAL DAY(5) TO SECOND(3)) FROM t", 5, 3},
        {"SELECT CAST(i AS INTERVAL YEAR(4)) FROM t", 4, 0},
        {"SELECT CAST(i AS INTERVAL HOUR TO MINUTE) FROM t", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        TypeInfo r = record_of(expression_of(c.sql));
        EXPECT_EQ(r.leading_precision, c.leading_precision);
        EXPECT_EQ(r.scale, c.scale);
    }
}

TEST_F(TypeDerivation, DatetimeLiteralsFollowTheEnvironmentsOdbcVersion) {
    struct Case {
        const char *sql;
        int odbc3;
        int odbc2;
    };
    const Case cases[] = {
        {"SELECT {d '2024-01-31'} FROM t", SQL_TYPE_DATE, SQL_DATE},
        {"SELECT {t '10:11:12'} FROM t", SQL_TYPE_TIME, SQL_TIME},
        {"SELECT CURRENT_TIMESTAMP FROM t", SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        ParseNode *e = expression_of(c.sql);
        s->env->odbc_version = SQL_OV_ODBC3;
        EXPECT_EQ(record_of(e).concise_type, c.odbc3);
        s->env->odbc_version = SQL_OV_ODBC2;
        TypeInfo r = record_of(e);
        EXPECT_EQ(r.concise_type, c.odbc2);
        EXPECT_EQ(r.verbose_type, SQL_DATETIME);
        // The checks always answer the ODBC 3 code.
        EXPECT_EQ(type_of(e, true), c.odbc3);
    }
}

TEST_F(TypeDerivation, NodesWithoutARuleLeaveTheRecordByteForByte) {
    const char *cases[] = {
        "SELECT * FROM t WHERE i = ?", // the marker
        "SELECT * FROM t WHERE i = 1", // a comparison
        "SELECT * FROM t WHERE c LIKE 'a%' OR i IS NULL",
        "SELECT n + bn FROM t",                                // no promotion: its precisions must not leak out
        "SELECT CAST(i AS INTERVAL DAY TO SECOND) + n FROM t", // an interval with a NUMERIC
        "SELECT {fn CONVERT(i, SQL_BIGINT)} FROM t",
    };
    for (const char *sql : cases) {
        SCOPED_TRACE(sql);
        ParseNode *e = expression_of(sql);
        // The marker itself, when there is one, as the IPD's type source.
        if (node_is<Expression>(e) && node_cast<Expression>(e)->right &&
            node_is<Parameter>(node_cast<Expression>(e)->right))
            e = node_cast<Expression>(e)->right;
        TypeInfo out, before;
        std::memset(&out, 0x5a, sizeof out);
        before = out;
        ValidateContext ctx = context(false);
        ASSERT_EQ(validate_recover(ctx,
                                   [&] {
                                       extract_extended_type(e, &ctx, &out);
                                       return 0;
                                   }),
                  0);
        if (std::strstr(sql, "CONVERT")) {
            EXPECT_EQ(out.concise_type, SQL_BIGINT); // a CAST: the one with a rule
            continue;
        }
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
}

// Records of expressions the checks refuse, as the parameter descriptor code
// may still derive them: an argument without a record counts as empty, never
// as whatever memory held.
TEST_F(TypeDerivation, ArgumentsWithoutARecordCountAsEmpty) {
    struct Case {
        const char *sql;
        int concise_type;
        int octet_length;
    };
    const Case cases[] = {
        {"SELECT {fn SPACE(?)} FROM t", SQL_VARCHAR, 255},
        {"SELECT {fn CONCAT(?, c)} FROM t", SQL_VARCHAR, 10},
        {"SELECT {fn INSERT(c, 1, 2, ?)} FROM t", SQL_VARCHAR, 10},
        {"SELECT c || ? FROM t", SQL_VARCHAR, 10},
        {"SELECT {fn ABS(?)} FROM t", SQL_DOUBLE, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        TypeInfo r = record_of(expression_of(c.sql));
        EXPECT_EQ(r.concise_type, c.concise_type);
        EXPECT_EQ(r.octet_length, c.octet_length);
    }
}

// A text function's length counts characters: a column size below it would
// leave a held copy of a multi-byte result too few bytes.
TEST_F(TypeDerivation, TextFunctionsLongerThanTheDefaultWidenTheirColumnSize) {
    struct Case {
        const char *sql;
        int octet_length, column_size;
    };
    const Case cases[] = {
        {"SELECT {fn REPEAT(c, 100)} FROM t", 1000, 1000},
        {"SELECT {fn LEFT(c, 2)} FROM t", 10, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        TypeInfo r = record_of(expression_of(c.sql));
        EXPECT_EQ(r.octet_length, c.octet_length);
        EXPECT_GE(r.column_size, c.column_size);
    }
}

TEST_F(TypeDerivation, SetFunctionsSizeTheirAccumulators) {
    struct Case {
        const char *sql;
        int length;
    };
    const Case cases[] = {
        {"SELECT SUM(n) FROM t", 12},  {"SELECT SUM(s) FROM t", 4}, {"SELECT MAX(c) FROM t", 10},
        {"SELECT COUNT(*) FROM t", 4}, {"SELECT AVG(i) FROM t", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        ParseNode *e = expression_of(c.sql);
        SetFunction *f = node_cast<SetFunction>(e);
        EXPECT_EQ(record_of(e).octet_length, c.length); // no AggregateState yet: nothing else written
        f->aggregate =
            static_cast<AggregateState *>(newNode(sizeof(AggregateState), NODE_AGGREGATE_STATE, s->exec_memory));
        record_of(e);
        EXPECT_EQ(f->aggregate->length, c.length);
    }
}

TEST_F(TypeDerivation, ColumnReferencesTakeTheColumnFirstThenTheItemThenTheResultSet) {
    ParseNode *e = expression_of("SELECT c FROM t");
    ColumnName *c = node_cast<ColumnName>(e);
    // An outer reference carries its query, but its column decides.
    c->outer_column = 1;
    c->query = new_query_info();
    EXPECT_EQ(record_of(e).octet_length, 10);
    EXPECT_EQ(type_of(e, true), SQL_VARCHAR);

    // A reference to a select item: the item's record, once it is typed.
    auto *item = static_cast<SelectItemInfo *>(newNode(sizeof(SelectItemInfo), NODE_SELECT_ITEM_INFO, s->exec_memory));
    c->column_info = nullptr;
    c->select_item = item;
    EXPECT_EQ(type_of(e, true), -9999);
    EXPECT_EQ(record_of(e).concise_type, 0);
    item->typed = 1;
    item->sql_type = SQL_DOUBLE;
    get_extended_type_info(&item->type_info, SQL_DOUBLE);
    EXPECT_EQ(type_of(e, true), SQL_DOUBLE);
    EXPECT_EQ(record_of(e).concise_type, SQL_DOUBLE);

    // A column of the statement's own result set: the IRD record's type,
    // within the IRD's count only.
    c->select_item = nullptr;
    c->query = nullptr;
    c->outer_column = 0;
    DescHandle *ird = s->ird;
    DescRecord records[3]{};
    records[1].concise_type = SQL_SMALLINT;
    records[2].concise_type = SQL_DATE;
    DescRecord *saved_records = ird->records;
    SQLSMALLINT saved_count = ird->count;
    ird->records = records;
    ird->count = 2;
    struct Case {
        int column_index;
        int concise_type;
    };
    for (Case k : {Case{0, SQL_SMALLINT}, Case{1, SQL_DATE}, Case{2, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(k.column_index);
        c->column_index = k.column_index;
        EXPECT_EQ(record_of(e).concise_type, k.concise_type);
    }
    ird->records = saved_records;
    ird->count = saved_count;
}

} // namespace
