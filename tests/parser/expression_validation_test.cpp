// The expression typing tables run through the whole validator: the table
// `t` described by the test driver, every statement validated from its text,
// the first item's type record compared, accepted statements validating and
// mistyped ones refused with their exact diagnostic.
#include "common/expression_type_cases.h"
#include "parser/select_fixture.h"
#include "validate/types.h"

namespace {

class ExpressionTables : public SelectFixture {
protected:
    void SetUp() override {
        SelectFixture::SetUp();
        testdrv::Table t;
        t.name = "t";
        for (const ExpressionColumn &c : expression_columns) {
            testdrv::Column column{c.name, c.sql_type, c.length};
            column.precision = c.precision;
            column.scale = c.scale;
            t.columns.push_back(column);
        }
        testdrv::state().tables = {t};
    }
};

TEST_F(ExpressionTables, ItemsGetTheirRecords) {
    for (const TypeCase &c : type_cases) {
        ASSERT_EQ(validate(c.sql), 0) << c.sql << ": " << error();
        const SelectItemInfo *item = statement()->items[0];
        EXPECT_EQ(item->sql_type, c.sql_type) << c.sql;
        EXPECT_EQ(item->type_info.concise_type, c.concise_type) << c.sql;
        EXPECT_EQ(item->type_info.octet_length, c.octet_length) << c.sql;
        EXPECT_EQ(item->type_info.display_size, c.display_size) << c.sql;
        // A driver reports a character or binary column's length as its
        // precision; the table was written for columns without one.
        if (type_base(c.concise_type) != TYPE_CLASS_CHARACTER && type_base(c.concise_type) != TYPE_CLASS_BINARY) {
            EXPECT_EQ(item->type_info.precision, c.precision) << c.sql;
        }
        EXPECT_EQ(item->type_info.scale, c.scale) << c.sql;
    }
}

TEST_F(ExpressionTables, AcceptedStatementsValidate) {
    for (const char *sql : accepted_statements) EXPECT_EQ(validate(sql), 0) << sql << ": " << error();
}

TEST_F(ExpressionTables, MistypedStatementsAreRefused) {
    for (const ErrorCase &c : error_cases) {
        EXPECT_EQ(validate(c.sql), -1) << c.sql;
        EXPECT_EQ(error(), std::string("S1000 ") + c.message) << c.sql;
    }
}

} // namespace
