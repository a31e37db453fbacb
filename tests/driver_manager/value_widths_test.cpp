// Every type the engine describes is as wide as its values, through libodbc:
// a table of the test driver holds each type's widest and most negative
// values; its base columns, the same values cast to their type and their
// MIN and MAX are described with ODBC's column and display sizes, and each
// value's text fits the display size. The type catalogue answers the same
// column sizes.
#include "common/value_widths.h"
#include "driver_manager/odbc_fixture.h"

namespace {

// One column of `widths`: its type, its declared size (characters, bytes or
// NUMERIC digits; 0 for the type's own), the CAST target naming the same
// type, and its two values: the widest and the most negative.
struct WidthCase {
    const char *column;
    SQLSMALLINT type;
    int32_t length;
    const char *cast_to;
    const char *widest, *lowest;
};

const WidthCase width_cases[] = {
    {"bt", SQL_BIT, 0, "BIT", "1", "0"},
    {"ti", SQL_TINYINT, 0, "TINYINT", "127", "-128"},
    {"si", SQL_SMALLINT, 0, "SMALLINT", "32767", "-32768"},
    {"i", SQL_INTEGER, 0, "INTEGER", "2147483647", "-2147483648"},
    {"bi", SQL_BIGINT, 0, "BIGINT", "9223372036854775807", "-9223372036854775808"},
    {"n", SQL_NUMERIC, 10, "NUMERIC(10,2)", "99999999.99", "-99999999.99"},
    {"f", SQL_DOUBLE, 0, "DOUBLE PRECISION", "-2.2250738585072014e-308", "-1.7976931348623157e308"},
    {"r", SQL_REAL, 0, "REAL", "-1.17549435e-38", "-3.40282347e38"},
    {"ch", SQL_CHAR, 5, "CHAR(5)", "abcde", "ABCDE"},
    {"vc", SQL_VARCHAR, 10, "VARCHAR(10)", "abcdefghij", "ABCDEFGHIJ"},
    {"bn", SQL_BINARY, 4, "BINARY(4)", "\xff\xfe\xfd\xfc", "\x01\x02\x03\x04"},
    {"d", SQL_TYPE_DATE, 0, "DATE", "9999-12-31", "0001-01-01"},
    {"tm", SQL_TYPE_TIME, 0, "TIME", "23:59:59", "00:00:00"},
    {"ts", SQL_TYPE_TIMESTAMP, 0, "TIMESTAMP", "9999-12-31 23:59:59.999", "0001-01-01 00:00:00.001"},
};

// The type an application is told of: character types in their wide form.
SQLSMALLINT reported(SQLSMALLINT type) {
    return type == SQL_CHAR ? SQL_WCHAR : type == SQL_VARCHAR ? SQL_WVARCHAR : type;
}

class ValueWidths : public OdbcFixture {
protected:
    void add_tables() override {
        testdrv::Table t;
        t.name = "widths";
        std::vector<testdrv::Cell> widest, lowest;
        for (const WidthCase &c : width_cases) {
            testdrv::Column column{c.column, c.type, c.type == SQL_NUMERIC ? 0 : c.length};
            if (c.type == SQL_NUMERIC) {
                column.precision = c.length;
                column.scale = 2;
            }
            t.columns.push_back(column);
            widest.emplace_back(c.widest);
            lowest.emplace_back(c.lowest);
        }
        t.rows = {widest, lowest};
        driver->add_table(t);
    }

    std::vector<std::string> run(const std::string &text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS))) << text << ": " << diagnostic();
        std::vector<std::string> rows = rows_as_text(stmt);
        for (const std::string &row : rows) EXPECT_NE(row[0], '!') << text << ": " << row;
        return rows;
    }
};

TEST_F(ValueWidths, BaseAndComputedColumnsOfEveryTypeAreAsWideAsTheirValues) {
    for (const WidthCase &c : width_cases) {
        SCOPED_TRACE(c.column);
        const std::string name = c.column;
        const std::vector<std::string> rows =
            run("SELECT " + name + ", CAST(" + name + " AS " + c.cast_to + ") FROM widths");
        ASSERT_EQ(rows.size(), 2u);
        for (SQLUSMALLINT column = 1; column <= 2; ++column) {
            SCOPED_TRACE(column == 1 ? "base" : "cast");
            EXPECT_EQ(column_attribute(stmt, column, SQL_DESC_CONCISE_TYPE), reported(c.type));
            expect_as_wide_as_its_values(stmt, column, c.type, SQLULEN(c.length), cells_of(rows, column - 1));
        }
        const std::vector<std::string> extremes = run("SELECT MIN(" + name + "), MAX(" + name + ") FROM widths");
        for (SQLUSMALLINT column = 1; column <= 2; ++column) {
            SCOPED_TRACE(column == 1 ? "MIN" : "MAX");
            expect_as_wide_as_its_values(stmt, column, c.type, SQLULEN(c.length), cells_of(extremes, column - 1));
        }
    }
}

// SQLGetTypeInfo's COLUMN_SIZE of each type of a fixed size is ODBC's, as
// the descriptions above answer it.
TEST_F(ValueWidths, TheTypeCatalogueAnswersTheSameColumnSizes) {
    for (const WidthCase &c : width_cases) {
        if (c.length) continue;
        SCOPED_TRACE(c.column);
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLGetTypeInfo(stmt, c.type), SQL_SUCCESS) << diagnostic();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diagnostic();
        SQLINTEGER size = 0, radix = 0;
        SQLLEN indicator = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_SLONG, &size, 0, nullptr)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 18, SQL_C_SLONG, &radix, 0, &indicator)));
        // An approximate type counted in bits has ODBC's size in bits.
        const bool bits = radix == 2;
        EXPECT_EQ(SQLULEN(size), !bits ? odbc_widths(c.type, 0).column_size : c.type == SQL_REAL ? 24u : 53u);
        if (is_exact_number(c.type)) {
            EXPECT_EQ(radix, 10);
        }
    }
}

} // namespace
