// Text an application writes in a statement, through libodbc: a string
// literal keeps every character written in it (line breaks and tabs are
// not blanks there), and a NUL in a text given with its length never cuts
// the statement short: outside a literal it is white space, inside one the
// statement is refused with 22018, since no text value can hold it.
#include <string>
#include <vector>

#include "driver_manager/odbc_fixture.h"

namespace {

class TextKept : public OdbcFixture {
protected:
    void add_tables() override {
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"k", SQL_INTEGER, 10}};
        t.rows = {{"1"}, {"2"}, {"3"}};
        driver->add_table(t);
    }

    SQLRETURN exec(const std::string &text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirect(stmt, sql(text.c_str()), static_cast<SQLINTEGER>(text.size()));
    }

    // Column `n` of the current row as bytes, its length as reported.
    std::string text_of(SQLUSMALLINT n) {
        char buffer[64] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, n, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS) << diagnostic();
        return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    }

    std::vector<std::string> rows() {
        std::vector<std::string> out;
        while (SQLFetch(stmt) == SQL_SUCCESS) out.push_back(text_of(1));
        return out;
    }
};

TEST_F(TextKept, AStringLiteralKeepsEveryCharacterWrittenInIt) {
    ASSERT_EQ(exec("SELECT 'a\nb', 'c\td\r\ne''\x01' FROM t WHERE k = 1"), SQL_SUCCESS) << diagnostic();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diagnostic();
    EXPECT_EQ(text_of(1), "a\nb");
    EXPECT_EQ(text_of(2), "c\td\r\ne'\x01");
    // Outside a literal a line break is white space, as it always was.
    ASSERT_EQ(exec("SELECT\nk\r\nFROM\tt\nWHERE k = 3\n"), SQL_SUCCESS) << diagnostic();
    EXPECT_EQ(rows(), std::vector<std::string>{"3"});
    // SQLNativeSql gives the literal back as written.
    char native[128] = {};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLNativeSql(dbc, sql("SELECT 'a\nb' FROM t"), SQL_NTS, sql(native), sizeof native, &length),
              SQL_SUCCESS);
    EXPECT_NE(std::string(native).find("'a\nb'"), std::string::npos) << native;
}

TEST_F(TextKept, ANulNeverCutsAStatementGivenWithItsLength) {
    const std::string nul(1, '\0');
    // Cut at the NUL this would read every row.
    ASSERT_EQ(exec("SELECT k FROM t" + nul + " WHERE k = 2"), SQL_SUCCESS) << diagnostic();
    EXPECT_EQ(rows(), std::vector<std::string>{"2"});
    const std::string refused[] = {"SELECT k FROM t WHERE 'nul" + nul + "after' = 'nul'",
                                   "SELECT 'x' FROM t WHERE k = 1 OR 'a" + nul + "' <> ''"};
    for (const std::string &text : refused) {
        EXPECT_EQ(exec(text), SQL_ERROR);
        EXPECT_EQ(diagnostic(), "22018 Invalid character value for cast specification");
        EXPECT_EQ(SQLPrepare(stmt, sql(text.c_str()), static_cast<SQLINTEGER>(text.size())), SQL_ERROR);
        EXPECT_EQ(diagnostic(), "22018 Invalid character value for cast specification");
    }
    // With SQL_NTS the text ends at its terminator, as C text does.
    ASSERT_EQ(SQLExecDirect(stmt, sql(("SELECT k FROM t WHERE k = 1" + nul + " OR k = 3").c_str()), SQL_NTS),
              SQL_SUCCESS)
        << diagnostic();
    EXPECT_EQ(rows(), std::vector<std::string>{"1"});
}

} // namespace
