// A DOUBLE's and a REAL's text fit their description: the widest values (a
// sign, 17 digits, the edges of the positional form, the smallest normal
// double; a REAL of nine digits) are described with ODBC's display size,
// column size and octet length, and each arrives whole in a character
// buffer of the display size and its terminator, as text a person reads
// (350000000, 0.00001, 1e-06). Built twice: linked with the library (so the
// legacy build's 32-bit lengths answer it too) and through libodbc.
#include <cstring>
#include <string>

#include "execute/execute_fixture.h"

namespace {

class NumberText : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"amount", SQL_DOUBLE, 0}, {"ratio", SQL_REAL, 0}};
        t.rows = {{"350000000", "0.1"}};
        driver->add_table(t);
        connect(EXEC_CONNECTION);
    }

    std::string diagnostic() { return diag_text(SQL_HANDLE_STMT, stmt); }

    SQLRETURN prepare(const char *text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLPrepare(stmt, sql(text), SQL_NTS);
    }

    SQLLEN attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN value = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &value))) << diagnostic();
        return value;
    }
};

TEST_F(NumberText, TextFitsTheDisplaySize) {
    struct Case {
        const char *item;
        const char *text;
        SQLSMALLINT type;
    } cases[] = {
        {"CAST(-1.0/30000000 AS DOUBLE)", "-3.3333333333333334e-08", SQL_DOUBLE},
        {"-1.2345678901234568e-5", "-0.000012345678901234568", SQL_DOUBLE},
        {"-1.2345678901234567e20", "-123456789012345670000", SQL_DOUBLE},
        {"-2.2250738585072014e-308", "-2.2250738585072014e-308", SQL_DOUBLE},
        {"1e21", "1e+21", SQL_DOUBLE},
        {"1e-6", "1e-06", SQL_DOUBLE},
        {"0.00001e0", "0.00001", SQL_DOUBLE},
        {"amount", "350000000", SQL_DOUBLE},
        {"CAST(amount AS FLOAT)", "350000000", SQL_FLOAT},
        {"ratio", "0.1", SQL_REAL},
        {"CAST(1.0/3 AS REAL)", "0.33333334", SQL_REAL},
        {"CAST(-1.2345679528083174e-20 AS REAL)", "-1.234568e-20", SQL_REAL},
        {"CAST(-3.4028235e38 AS REAL)", "-3.4028235e+38", SQL_REAL},
    };
    for (const Case &c : cases) {
        const std::string sql = std::string("SELECT ") + c.item + " FROM t";
        ASSERT_EQ(prepare(sql.c_str()), SQL_SUCCESS) << sql << ": " << diagnostic();
        const bool real = c.type == SQL_REAL;
        SQLCHAR name[64];
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &size, &digits, &nullable),
                  SQL_SUCCESS)
            << sql;
        EXPECT_EQ(type, c.type) << sql;
        EXPECT_EQ(size, real ? 7u : 15u) << sql;
        const SQLLEN display = attribute(1, SQL_DESC_DISPLAY_SIZE);
        EXPECT_EQ(display, real ? 14 : 24) << sql;
        EXPECT_EQ(attribute(1, SQL_DESC_OCTET_LENGTH), real ? 4 : 8) << sql;

        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << sql << ": " << diagnostic();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << sql;
        char text[32];
        std::memset(text, 'x', sizeof text);
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, display + 1, &length), SQL_SUCCESS)
            << sql << ": " << diagnostic();
        EXPECT_STREQ(text, c.text) << sql;
        EXPECT_EQ(length, SQLLEN(std::strlen(c.text))) << sql;
        // The value delivered, the row is read again for its UTF-16 text.
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, text, sizeof text, &length), SQL_NO_DATA) << sql;
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << sql << ": " << diagnostic();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << sql;
        SQLWCHAR wide[32];
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, wide, (display + 1) * SQLLEN(sizeof(SQLWCHAR)), &length),
                  SQL_SUCCESS)
            << sql << ": " << diagnostic();
        EXPECT_EQ(length, SQLLEN(std::strlen(c.text) * sizeof(SQLWCHAR))) << sql;
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

} // namespace
