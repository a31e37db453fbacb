// The INFO_SCHEMA views as an application reads them: SELECT through the
// test build of the driver library (its default link the test driver),
// whose tables and indexes the views list. SERVER_INFO's fixed rows and its
// information answers, TABLES' table types, COLUMNS' type names, INDEXES
// without the table rows, the views that describe columns but give no rows,
// and the names that are not the driver's. Built twice: linked with the
// library itself, and linked with libodbc.
#include <string>

#include "execute/execute_fixture.h"

namespace {

class InfoSchema : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        testdrv::Table t;
        t.catalog = "CAT";
        t.schema = "S";
        t.name = "t";
        t.columns = {{"b", SQL_VARCHAR, 20}, {"a", SQL_INTEGER, 10}};
        t.key = {"a"};
        t.indexes = {{"PK", true, {"a"}}, {"BYB", false, {"b"}}};
        driver->add_table(t);
        connect(EXEC_CONNECTION);
    }

    std::string diagnostic() { return diag_text(SQL_HANDLE_STMT, stmt); }

    // Every row of a query (rows_as_text), rows joined by blanks.
    std::string select(const char *text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diagnostic();
        if (!SQL_SUCCEEDED(rc)) return "failed";
        std::string out = joined(rows_as_text(stmt));
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }

    std::string info_number(SQLUSMALLINT type, bool wide) {
        SQLUINTEGER big = 0;
        SQLUSMALLINT small = 0;
        SQLGetInfo(dbc, type, wide ? static_cast<SQLPOINTER>(&big) : static_cast<SQLPOINTER>(&small), 4, nullptr);
        return std::to_string(wide ? big : small);
    }
};

TEST_F(InfoSchema, ServerInfoRowsInOrder) {
    char version[64] = {};
    SQLGetInfo(dbc, SQL_DRIVER_VER, version, sizeof version, nullptr);
    std::string expected = "CATALOG_NAME|YES COLLATION_SEQ|ISO 8859-1 IDENTIFIER_LENGTH|" +
                           info_number(SQL_MAX_IDENTIFIER_LEN, false) +
                           " INTERVAL_FRACTION_PRECISION|6 INTERVAL_LEADING_PRECISION|2 ROW_LENGTH|" +
                           info_number(SQL_MAX_ROW_SIZE, true) + " SERVER_VERSION|" + version +
                           " TIME_PRECISION|2 TIMESTAMP_PRECISION|2 TXN_ISOLATION|REPEATABLE READ USER_LENGTH|" +
                           info_number(SQL_MAX_USER_NAME_LEN, false);
    EXPECT_EQ(select("SELECT * FROM INFO_SCHEMA.SERVER_INFO"), expected);
    EXPECT_EQ(select("SELECT ATTRIBUTE_VALUE FROM INFO_SCHEMA.SERVER_INFO WHERE SERVER_ATTRIBUTE = 'TXN_ISOLATION'"),
              "REPEATABLE READ");
}

// Every table type but VIEW reads BASE TABLE; a NULL catalog reads "".
TEST_F(InfoSchema, TablesReadBaseTableAndEmptyCatalog) {
    testdrv::Table u;
    u.schema = "S";
    u.name = "u";
    u.columns = {{"x", SQL_INTEGER, 10}};
    driver->add_table(u);
    testdrv::Table v;
    v.catalog = "CAT";
    v.schema = "S";
    v.name = "v";
    v.type = "VIEW";
    v.columns = {{"x", SQL_INTEGER, 10}};
    driver->add_table(v);
    testdrv::Table s;
    s.catalog = "CAT";
    s.schema = "S";
    s.name = "w";
    s.type = "SYSTEM TABLE";
    s.columns = {{"x", SQL_INTEGER, 10}};
    driver->add_table(s);
    // In the listing's order: by the driver's table type first.
    EXPECT_EQ(select("SELECT * FROM INFO_SCHEMA.TABLES"),
              "CAT|S|w|BASE TABLE|~ |S|u|BASE TABLE|~ CAT|S|t|BASE TABLE|~ CAT|S|v|VIEW|~");
}

// DATA_TYPE is the type's name and INTERVAL_TYPE its sub-code's; a WHERE
// over more rows than one fetch block keeps only the matching ones.
TEST_F(InfoSchema, ColumnsGiveTypeNames) {
    testdrv::Table wide;
    wide.schema = "S";
    wide.name = "w";
    for (int i = 0; i < 12; ++i) wide.columns.push_back({"c" + std::to_string(i), SQL_INTEGER, 10});
    wide.columns.push_back({"span", SQL_INTERVAL_DAY_TO_SECOND, 0});
    driver->add_table(wide);
    EXPECT_EQ(select("SELECT TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, IS_NULLABLE, DATA_TYPE, CHAR_MAX_LENGTH, "
                     "INTERVAL_TYPE, INTERVAL_PREC FROM INFO_SCHEMA.COLUMNS WHERE TABLE_NAME = 't'"),
              "t|b|1|YES|CHARACTER VARYING|20||~ t|a|2|YES|INTEGER|10||~");
    // INTERVAL_PREC is the leading precision SQLGetTypeInfo gives the
    // interval type, and NULL for the others.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(stmt, SQL_INTERVAL_DAY_TO_SECOND))) << diagnostic();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diagnostic();
    char leading[16] = {};
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 19, SQL_C_CHAR, leading, sizeof leading, &length)));
    ASSERT_NE(length, SQL_NULL_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(select("SELECT COLUMN_NAME, DATA_TYPE, INTERVAL_TYPE, INTERVAL_PREC FROM INFO_SCHEMA.COLUMNS "
                     "WHERE TABLE_NAME = 'w' AND ORDINAL_POSITION > 11"),
              "c11|INTEGER||~ span|INTERVAL DAY TO SECOND|DAY TO SECOND|" + std::string(leading));
}

// A date, time or timestamp column has no interval type: its sub-code (1-3)
// names no interval, and it reads as any other column that is no interval.
TEST_F(InfoSchema, DatesAndTimesHaveNoIntervalType) {
    testdrv::Table dated;
    dated.schema = "S";
    dated.name = "dated";
    dated.columns = {{"d", SQL_TYPE_DATE, 0},
                     {"tm", SQL_TYPE_TIME, 0},
                     {"ts", SQL_TYPE_TIMESTAMP, 0},
                     {"n", SQL_INTEGER, 10},
                     {"ym", SQL_INTERVAL_YEAR_TO_MONTH, 0}};
    driver->add_table(dated);
    EXPECT_EQ(select("SELECT COLUMN_NAME, DATA_TYPE, INTERVAL_TYPE, INTERVAL_PREC FROM INFO_SCHEMA.COLUMNS "
                     "WHERE TABLE_NAME = 'dated'"),
              "d|DATE||~ tm|TIME||~ ts|TIMESTAMP||~ n|INTEGER||~ ym|INTERVAL YEAR TO MONTH|YEAR TO MONTH|2");
}

// The statistics row that describes the table itself (no index name) is
// left out; NON_UNIQUE reads YES or NO.
TEST_F(InfoSchema, IndexesLeaveOutTheTableRow) {
    EXPECT_EQ(select("SELECT TABLE_NAME, COLUMN_NAME, INDEX_NAME, ORDINAL_POSITION, NON_UNIQUE "
                     "FROM INFO_SCHEMA.INDEXES"),
              "t|a|PK|1|NO t|b|BYB|1|YES");
    // Each table the outer listing gives gets a statistics call of its own.
    testdrv::Table u;
    u.schema = "S";
    u.name = "u";
    u.columns = {{"x", SQL_INTEGER, 10}};
    u.indexes = {{"UX", true, {"x"}}};
    driver->add_table(u);
    const size_t before = driver->calls_of("Statistics").size();
    EXPECT_EQ(select("SELECT TABLE_NAME, INDEX_NAME FROM INFO_SCHEMA.INDEXES"), "u|UX t|PK t|BYB");
    const auto calls = driver->calls_of("Statistics");
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].detail, "u");
    EXPECT_EQ(calls[before + 1].detail, "t");
}

// Views with nothing to list still describe their columns.
TEST_F(InfoSchema, EmptyViewsDescribeTheirColumns) {
    const struct {
        const char *view;
        SQLSMALLINT columns;
    } cases[] = {{"CHARACTER_SETS", 9}, {"COLLATIONS", 8},   {"SCHEMATA", 7},
                 {"SQL_LANGUAGES", 7},  {"TRANSLATIONS", 9}, {"USAGE_PRIVILEGES", 9}};
    for (const auto &c : cases) {
        std::string text = std::string("SELECT * FROM INFO_SCHEMA.") + c.view;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS))) << text << ": " << diagnostic();
        SQLSMALLINT n = 0;
        SQLNumResultCols(stmt, &n);
        EXPECT_EQ(n, c.columns) << c.view;
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << c.view;
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

// Names compare with case, and only the schema INFO_SCHEMA holds the views.
TEST_F(InfoSchema, OtherNamesAreNotFound) {
    for (const char *text : {"SELECT * FROM \"info_schema\".\"tables\"", "SELECT * FROM \"INFO_SCHEMA\".\"tables\"",
                             "SELECT * FROM S.\"TABLES\""}) {
        EXPECT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_ERROR) << text;
        EXPECT_EQ(diagnostic().substr(0, 5), "42S02") << text << ": " << diagnostic();
    }
}

// The views are read only: DROP TABLE reaches the views' driver and comes
// back as its refusal, with nothing sent to the other link. (An INSERT is
// taken here by the test build's recording INSERT; the emulator's pyodbc
// test refuses it through the shipped library.)
TEST_F(InfoSchema, DropTableThroughSqlIsRefused) {
    EXPECT_EQ(SQLExecDirect(stmt, sql("DROP TABLE INFO_SCHEMA.TABLES"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diagnostic(), "HY000 General error: INFO_SCHEMA driver is read only (DROP TABLE)");
    EXPECT_TRUE(driver->ddl.empty());
}

// A catalog function failing inside a view's query fails the SELECT with
// the driver's own record, not an error without one.
TEST_F(InfoSchema, AFailingCatalogCallFailsTheSelectWithItsRecord) {
    driver->catalog_result = DAL_ERROR;
    for (const char *text : {"SELECT * FROM INFO_SCHEMA.TABLES", "SELECT * FROM INFO_SCHEMA.INDEXES"}) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
        EXPECT_EQ(rc, SQL_ERROR) << text;
        EXPECT_NE(diagnostic().find("test driver catalog failure"), std::string::npos) << text << ": " << diagnostic();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    driver->catalog_result.reset();
    // A failure inside the statistics listing of the second table, after
    // the first table's rows came: the fetch that reaches it fails with it.
    testdrv::Table u;
    u.catalog = "CAT";
    u.schema = "S";
    u.name = "u";
    u.columns = {{"x", SQL_INTEGER, 10}};
    u.statistics_result = DAL_ERROR;
    driver->add_table(u);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT TABLE_NAME, INDEX_NAME FROM INFO_SCHEMA.INDEXES"), SQL_NTS)))
        << diagnostic();
    SQLRETURN rc;
    std::string seen;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
        char name[130] = {};
        SQLLEN length = 0;
        SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length);
        seen += std::string(name) + " ";
    }
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(diagnostic(), "HY000 test driver statistics failure");
    EXPECT_EQ(seen, "PK BYB ");
}

} // namespace
