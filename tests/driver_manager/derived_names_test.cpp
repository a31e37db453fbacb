// The names of result columns through libodbc: a derived table's columns,
// nested or joined, are described by SQLDescribeCol and SQLColAttribute
// (SQL_DESC_NAME, SQL_DESC_LABEL, SQL_DESC_BASE_COLUMN_NAME) with the
// spelling their table gives their source column, as the base table's own
// columns are, however the statement writes them; an alias is described as
// the statement's names are, in capitals.
#include "driver_manager/odbc_fixture.h"

namespace {

class DerivedNames : public OdbcFixture {
protected:
    void add_tables() override {
        testdrv::Table t;
        t.name = "Acct";
        t.columns = {testdrv::Column{"Name", SQL_VARCHAR, 40}, testdrv::Column{"Industry", SQL_VARCHAR, 40}};
        t.rows = {{testdrv::Cell("GenePoint"), testdrv::Cell("Biotechnology")}};
        driver->add_table(t);
    }

    std::string text_attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        char text[128] = "";
        SQLSMALLINT length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, column, field, text, sizeof text, &length, nullptr)))
            << diagnostic();
        return text;
    }
};

struct NameCase {
    const char *sql;
    std::vector<std::string> names;      // SQLDescribeCol, SQL_DESC_NAME and SQL_DESC_LABEL
    std::vector<std::string> base_names; // SQL_DESC_BASE_COLUMN_NAME
};

TEST_F(DerivedNames, DerivedColumnsKeepTheirSourcesSpelling) {
    const NameCase cases[] = {
        {"SELECT Name FROM Acct", {"Name"}, {"Name"}},
        {"SELECT NAME FROM acct", {"Name"}, {"Name"}},
        {"SELECT d.Name FROM (SELECT Name FROM Acct) d", {"Name"}, {"Name"}},
        {"SELECT d.name FROM (SELECT NAME FROM Acct) d", {"Name"}, {"Name"}},
        {"SELECT * FROM (SELECT Name, Industry FROM Acct) d", {"Name", "Industry"}, {"Name", "Industry"}},
        {"SELECT Industry, Name FROM (SELECT * FROM Acct) d", {"Industry", "Name"}, {"Industry", "Name"}},
        {"SELECT e.Name FROM (SELECT d.Name FROM (SELECT Name FROM Acct) d) e", {"Name"}, {"Name"}},
        {"SELECT d.Name FROM Acct a JOIN (SELECT Name FROM Acct) d ON a.Name = d.Name", {"Name"}, {"Name"}},
        {"SELECT Name FROM Acct UNION SELECT Name FROM (SELECT Name FROM Acct) d", {"Name"}, {"Name"}},
        // An alias is a name of the statement's, in capitals like the rest.
        {"SELECT Name AS n FROM Acct", {"N"}, {"Name"}},
        {"SELECT n FROM (SELECT Name AS n FROM Acct) d", {"N"}, {"Name"}},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.sql);
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLPrepare(stmt, sql(c.sql), SQL_NTS), SQL_SUCCESS) << diagnostic();
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        ASSERT_EQ(size_t(count), c.names.size());
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            SQLCHAR name[128];
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(stmt, i, name, sizeof name, &length, &type, &size, &digits, &nullable),
                      SQL_SUCCESS)
                << diagnostic();
            EXPECT_EQ(std::string(reinterpret_cast<char *>(name)), c.names[i - 1]);
            EXPECT_EQ(text_attribute(i, SQL_DESC_NAME), c.names[i - 1]);
            EXPECT_EQ(text_attribute(i, SQL_DESC_LABEL), c.names[i - 1]);
            EXPECT_EQ(text_attribute(i, SQL_DESC_BASE_COLUMN_NAME), c.base_names[i - 1]);
        }
        // The statement runs and reads the row.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diagnostic();
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diagnostic();
    }
}

} // namespace
