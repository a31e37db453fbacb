// Every type the engine describes is as wide as its values, through libodbc:
// a table of the test driver holds each type's widest and most negative
// values; its base columns, the same values cast to their type and their
// MIN and MAX are described with ODBC's column and display sizes, and each
// value's text fits the display size; so are the intervals, written as
// literals, cast and computed. The type catalogue answers the same column
// sizes.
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

// One interval type at a leading precision (and a seconds precision for the
// types ending in SECOND): its qualifier as a literal or CAST names it, and
// its widest value's text, whose negative is its widest text of all.
struct IntervalCase {
    SQLSMALLINT type;
    const char *qualifier;
    SQLULEN leading, seconds;
    const char *widest;
};

const IntervalCase interval_cases[] = {
    {SQL_INTERVAL_YEAR, "YEAR", 2, 0, "99"},
    {SQL_INTERVAL_MONTH, "MONTH", 2, 0, "99"},
    {SQL_INTERVAL_DAY, "DAY", 2, 0, "99"},
    {SQL_INTERVAL_HOUR, "HOUR", 2, 0, "99"},
    {SQL_INTERVAL_MINUTE, "MINUTE", 2, 0, "99"},
    {SQL_INTERVAL_SECOND, "SECOND", 2, 6, "99.999999"},
    {SQL_INTERVAL_YEAR_TO_MONTH, "YEAR TO MONTH", 2, 0, "99-11"},
    {SQL_INTERVAL_DAY_TO_HOUR, "DAY TO HOUR", 2, 0, "99 23"},
    {SQL_INTERVAL_DAY_TO_MINUTE, "DAY TO MINUTE", 2, 0, "99 23:59"},
    {SQL_INTERVAL_DAY_TO_SECOND, "DAY TO SECOND", 2, 6, "99 23:59:59.999999"},
    {SQL_INTERVAL_HOUR_TO_MINUTE, "HOUR TO MINUTE", 2, 0, "99:59"},
    {SQL_INTERVAL_HOUR_TO_SECOND, "HOUR TO SECOND", 2, 6, "99:59:59.999999"},
    {SQL_INTERVAL_MINUTE_TO_SECOND, "MINUTE TO SECOND", 2, 6, "99:59.999999"},
    // Leading and seconds precisions a literal or CAST names.
    {SQL_INTERVAL_YEAR, "YEAR(5)", 5, 0, "99999"},
    {SQL_INTERVAL_SECOND, "SECOND(4,3)", 4, 3, "9999.999"},
    {SQL_INTERVAL_YEAR_TO_MONTH, "YEAR(4) TO MONTH", 4, 0, "9999-11"},
    {SQL_INTERVAL_DAY_TO_MINUTE, "DAY(6) TO MINUTE", 6, 0, "999999 23:59"},
    {SQL_INTERVAL_DAY_TO_SECOND, "DAY(5) TO SECOND(3)", 5, 3, "99999 23:59:59.999"},
    {SQL_INTERVAL_HOUR_TO_SECOND, "HOUR(7) TO SECOND(1)", 7, 1, "9999999:59:59.9"},
    {SQL_INTERVAL_MINUTE_TO_SECOND, "MINUTE(4) TO SECOND(2)", 4, 2, "9999:59.99"},
};

// Result column `column`, an interval of `type` described with `leading`
// and `seconds` precision: SQLDescribeCol's size, SQLColAttribute's display
// size and ODBC 2's precision are ODBC's, and each of `texts`, as
// SQL_C_CHAR, fits. A literal that is not negative (`unsigned_literal`)
// needs no room for a sign: its display size is its column size.
void expect_interval_widths(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLULEN leading, SQLULEN seconds,
                            const std::vector<std::string> &texts, bool unsigned_literal = false) {
    OdbcWidths odbc = odbc_interval_widths(type, leading, seconds);
    if (unsigned_literal) odbc.display_size = static_cast<SQLLEN>(odbc.column_size);
    SQLSMALLINT described = 0, digits = -1, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &described, &size, &digits, &nullable)));
    EXPECT_EQ(described, type);
    EXPECT_EQ(size, odbc.column_size);
    EXPECT_EQ(column_attribute(stmt, column, SQL_DESC_DISPLAY_SIZE), odbc.display_size);
    // ODBC 2 named the column size precision.
    EXPECT_EQ(column_attribute(stmt, column, SQL_COLUMN_PRECISION), static_cast<SQLLEN>(odbc.column_size));
    for (const std::string &text : texts) EXPECT_LE(static_cast<SQLLEN>(text.size()), odbc.display_size) << text;
}

// Each interval type's widest and most negative values, as literals, cast to
// their type and as MIN and MAX: described with ODBC's sizes at the leading
// and seconds precision written, the widest literal as wide as its fields
// (INTERVAL '99 23:59:59.999999' DAY TO SECOND 18), and the most negative
// value's text takes the whole display size.
TEST_F(ValueWidths, IntervalsAreAsWideAsTheirValues) {
    for (const IntervalCase &c : interval_cases) {
        SCOPED_TRACE(c.qualifier);
        const std::string q = c.qualifier;
        const std::string widest = "INTERVAL '" + std::string(c.widest) + "' " + q;
        const std::string lowest = "INTERVAL '-" + std::string(c.widest) + "' " + q;
        const std::vector<std::string> rows =
            run("SELECT " + widest + ", " + lowest + ", CAST(" + lowest + " AS INTERVAL " + q + ") FROM widths");
        ASSERT_EQ(rows.size(), 2u);
        for (SQLUSMALLINT column = 1; column <= 3; ++column)
            expect_interval_widths(stmt, column, c.type, c.leading, c.seconds, cells_of(rows, column - 1), column == 1);
        EXPECT_EQ(static_cast<SQLLEN>(cells_of(rows, 0)[0].size()),
                  static_cast<SQLLEN>(odbc_interval_widths(c.type, c.leading, c.seconds).column_size))
            << cells_of(rows, 0)[0];
        EXPECT_EQ(static_cast<SQLLEN>(cells_of(rows, 1)[0].size()),
                  odbc_interval_widths(c.type, c.leading, c.seconds).display_size)
            << cells_of(rows, 1)[0];
        const std::vector<std::string> extremes = run("SELECT MIN(" + lowest + "), MAX(" + widest + ") FROM widths");
        for (SQLUSMALLINT column = 1; column <= 2; ++column)
            expect_interval_widths(stmt, column, c.type, c.leading, c.seconds, cells_of(extremes, column - 1));
    }
}

// Interval arithmetic and choices are described with room for what they
// compute: a sum or difference one digit more than its operands, a product
// the factor's digits more (at most the ten a field holds), a quotient by an
// integer none, a choice the widest choice's.
TEST_F(ValueWidths, ComputedIntervalsAreAsWideAsTheirValues) {
    struct ComputedCase {
        const char *expression;
        SQLULEN leading;
    };
    const ComputedCase cases[] = {
        {"INTERVAL '-99' DAY - INTERVAL '99' DAY", 3},
        {"INTERVAL '-99-11' YEAR TO MONTH - INTERVAL '99-11' YEAR TO MONTH", 3},
        {"INTERVAL '-99:59' HOUR TO MINUTE + INTERVAL '-99' HOUR", 3},
        {"INTERVAL '-9999' DAY(4) + INTERVAL '-99' DAY", 5},
        {"INTERVAL '-99' DAY * 1000", 10},
        {"INTERVAL '-99' MINUTE * CAST(999 AS SMALLINT)", 7},
        {"INTERVAL '-99 23' DAY TO HOUR / 3", 2},
        // A choice among intervals is delivered as their common type, as
        // wide as the widest of them.
        {"CASE WHEN bt = 1 THEN INTERVAL '-99' DAY ELSE INTERVAL '-9999' DAY(4) END", 4},
        {"COALESCE(INTERVAL '-99:59' HOUR(2) TO MINUTE, INTERVAL '-999999' MINUTE(6))", 6},
    };
    for (const ComputedCase &c : cases) {
        SCOPED_TRACE(c.expression);
        const std::vector<std::string> rows = run(std::string("SELECT ") + c.expression + " FROM widths");
        ASSERT_EQ(rows.size(), 2u);
        const SQLSMALLINT type = static_cast<SQLSMALLINT>(column_attribute(stmt, 1, SQL_DESC_CONCISE_TYPE));
        const SQLULEN seconds = static_cast<SQLULEN>(column_attribute(stmt, 1, SQL_DESC_SCALE));
        expect_interval_widths(stmt, 1, type, c.leading, seconds, cells_of(rows, 0));
    }
}

// Every interval type scaled by a number, each operand order of "*" and the
// interval divided: an integer factor gives the interval's own type with
// room for the factor's digits (a quotient none), and its most negative
// value's product or quotient fits; an approximate factor (the literals 0.5
// and 2.5E0, a DOUBLE column) after the interval makes a DOUBLE, before it
// is refused when the statement is validated, as a NUMERIC one is in either
// place: never delivered with a type of 0.
TEST_F(ValueWidths, IntervalsScaledByNumbersAreTypedOrRefused) {
    enum class Kind { integer, approximate, exact };
    struct Factor {
        const char *text;
        Kind kind;
    };
    const Factor factors[] = {{"2", Kind::integer},
                              {"0.5", Kind::approximate},
                              {"2.5E0", Kind::approximate},
                              {"f", Kind::approximate},
                              {"n", Kind::exact}};
    struct Form {
        const char *before, *between; // the interval goes between them and the factor after
        bool factor_first;
        SQLULEN leading; // an integer factor's result, from leading precision 2
    };
    const Form forms[] = {{"", " * ", false, 10}, {"", " / ", false, 2}, {" * ", "", true, 10}};
    for (const IntervalCase &c : interval_cases) {
        if (c.leading != 2) continue;
        const std::string interval = "INTERVAL '-" + std::string(c.widest) + "' " + c.qualifier;
        for (const Factor &f : factors)
            for (const Form &form : forms) {
                const std::string expression =
                    form.factor_first ? f.text + (form.before + interval) : interval + form.between + f.text;
                SCOPED_TRACE(expression);
                const std::string text = "SELECT " + expression + " FROM widths";
                SQLFreeStmt(stmt, SQL_CLOSE);
                const SQLRETURN rc = SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
                const bool refused = f.kind == Kind::exact || (f.kind == Kind::approximate && form.factor_first);
                if (refused) {
                    EXPECT_EQ(rc, SQL_ERROR);
                    EXPECT_EQ(diagnostic(), "HY000 General error expression type conflict");
                    continue;
                }
                ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostic();
                const std::vector<std::string> rows = rows_as_text(stmt);
                ASSERT_EQ(rows.size(), 2u);
                EXPECT_NE(rows[0][0], '!') << rows[0];
                if (f.kind == Kind::approximate) {
                    EXPECT_EQ(column_attribute(stmt, 1, SQL_DESC_CONCISE_TYPE), SQL_DOUBLE);
                    continue;
                }
                expect_interval_widths(stmt, 1, c.type, form.leading, c.seconds, cells_of(rows, 0));
            }
    }
}

// A parameter marker compared with an interval is described as that
// interval's result column is: SQLDescribeParam's size is the column size an
// application sizes the text it sends by.
TEST_F(ValueWidths, IntervalParametersAreDescribedAsTheirColumns) {
    for (const IntervalCase &c : interval_cases) {
        SCOPED_TRACE(c.qualifier);
        const std::string text =
            "SELECT bt FROM widths WHERE INTERVAL '" + std::string(c.widest) + "' " + c.qualifier + " = ?";
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLPrepare(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diagnostic();
        SQLSMALLINT type = 0, digits = -1, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << diagnostic();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, odbc_interval_widths(c.type, c.leading, c.seconds).column_size);
    }
}

// SQLGetTypeInfo's COLUMN_SIZE of each interval type it lists is ODBC's at
// the default precisions, leading 2 and seconds 6, as a column of the type
// is described.
TEST_F(ValueWidths, TheTypeCatalogueAnswersIntervalColumnSizes) {
    for (const IntervalCase &c : interval_cases) {
        if (c.leading != 2) continue;
        SCOPED_TRACE(c.qualifier);
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLGetTypeInfo(stmt, c.type), SQL_SUCCESS) << diagnostic();
        if (SQLFetch(stmt) == SQL_NO_DATA) continue; // not a type the catalogue lists
        SQLINTEGER size = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_SLONG, &size, 0, nullptr)));
        EXPECT_EQ(SQLULEN(size), odbc_interval_widths(c.type, 2, c.seconds).column_size);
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
