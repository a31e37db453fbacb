// Result columns described as an application reads them, through the ODBC
// calls against the test build of the driver library: the ODBC 2 column
// attributes (SQL_COLUMN_PRECISION, _LENGTH and _SCALE, as PHP's odbc_field_len
// and odbc_field_scale ask an ODBC 3 driver for them), a timestamp's
// milliseconds in its description, the type catalogue and its parameters,
// and a choice among values of several types (CASE, IIF, COALESCE, IFNULL)
// described and delivered as the type that holds each. Built twice: linked
// with the library itself (also in the legacy 32-bit SQLLEN build), and
// through libodbc.
#include <algorithm>
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

class Described : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        testdrv::Table t;
        t.name = "typed";
        testdrv::Column n{"n", SQL_NUMERIC, 0};
        n.precision = 10;
        n.scale = 2;
        t.columns = {
            {"ch", SQL_CHAR, 18},    {"vc", SQL_VARCHAR, 80},  {"ti", SQL_TINYINT, 0},        {"si", SQL_SMALLINT, 0},
            {"i", SQL_INTEGER, 0},   {"bi", SQL_BIGINT, 0},    {"f", SQL_DOUBLE, 0},          n,
            {"d", SQL_TYPE_DATE, 0}, {"tm", SQL_TYPE_TIME, 0}, {"ts", SQL_TYPE_TIMESTAMP, 0}, {"bn", SQL_BINARY, 16}};
        t.rows = {{"001A00000000001AAA", "one", "1", "10", "5000", "7", "0.5", "12.25", "2020-02-29", "12:00:01",
                   "2020-02-29 12:00:01.250", "00ff"},
                  {"001A00000000002AAA", "two", "0", "20", testdrv::Cell::Null(), "8", "1.5", "3.5", "2021-01-01",
                   "00:00:00", "2021-01-01 00:00:00", "0102"}};
        driver->add_table(t);
        // Accounts and their deals, every column required: A2 has no deal,
        // and deal O2 no account.
        testdrv::Table accounts;
        accounts.name = "acct";
        accounts.columns = {{"id", SQL_CHAR, 2, 0, 0, true}, {"name", SQL_VARCHAR, 40, 0, 0, true}};
        accounts.rows = {{"A1", "Acme"}, {"A2", "Bolt"}};
        driver->add_table(accounts);
        testdrv::Table deals;
        deals.name = "deal";
        deals.columns = {{"id", SQL_CHAR, 2, 0, 0, true},
                         {"acct_id", SQL_CHAR, 2, 0, 0, true},
                         {"name", SQL_VARCHAR, 40, 0, 0, true},
                         {"closed", SQL_TYPE_DATE, 0, 0, 0, true}};
        deals.rows = {{"O1", "A1", "Won", "2020-01-31"}, {"O2", "A9", "Lost", "2020-02-29"}};
        driver->add_table(deals);
        connect(EXEC_CONNECTION);
    }

    // Connects again, the environment declaring ODBC `version`.
    void reconnect(SQLULEN version) {
        disconnect();
        open_connection(&env, &dbc, version, EXEC_CONNECTION);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }
    void TearDown() override { disconnect(); }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }

    SQLLEN attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN n = -12345;
        EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &n), SQL_SUCCESS) << diag();
        return n;
    }

    // The column's text values, "~" for NULL.
    std::vector<std::string> texts(SQLUSMALLINT column) {
        std::vector<std::string> out;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            char text[64] = "";
            SQLLEN indicator = 0;
            EXPECT_EQ(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS) << diag();
            out.push_back(indicator == SQL_NULL_DATA ? "~" : text);
        }
        SQLCloseCursor(stmt);
        return out;
    }
};

// ODBC 2's precision is the column size (characters of text, bytes of
// binary, digits of a number, 15 for DOUBLE, characters of a datetime), its
// length the bytes of a value in the default C type (UTF-16 for text, a
// NUMERIC's and a BIGINT's text, the structure of a datetime), its scale the
// decimal digits; not SQL_DESC_PRECISION's values.
TEST_F(Described, Odbc2ColumnAttributesKeepTheirOdbc2Meaning) {
    struct Case {
        const char *column;
        SQLLEN precision, length, scale;
    };
    const Case cases[] = {
        {"ch", 18, 36, 0}, {"vc", 80, 160, 0}, {"ti", 3, 1, 0}, {"si", 5, 2, 0}, {"i", 10, 4, 0},   {"bi", 19, 20, 0},
        {"f", 15, 8, 0},   {"n", 10, 12, 2},   {"d", 10, 6, 0}, {"tm", 8, 6, 0}, {"ts", 23, 16, 3}, {"bn", 16, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        const std::string text = std::string("SELECT ") + c.column + " FROM typed";
        ASSERT_EQ(SQLPrepare(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
        EXPECT_EQ(attribute(1, SQL_COLUMN_PRECISION), c.precision);
        EXPECT_EQ(attribute(1, SQL_COLUMN_LENGTH), c.length);
        EXPECT_EQ(attribute(1, SQL_COLUMN_SCALE), c.scale);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

// A timestamp holds milliseconds: 23 characters and 3 digits of fraction
// wherever it is described, its value read whole into that many characters.
TEST_F(Described, TimestampIsDescribedWithItsMilliseconds) {
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT ts, {ts '2020-02-29 12:00:01.999'}, {fn NOW()} FROM typed"), SQL_NTS),
              SQL_SUCCESS)
        << diag();
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        SQLSMALLINT type = 0, digits = -1, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
        EXPECT_EQ(size, 23u);
        EXPECT_EQ(digits, 3);
        EXPECT_EQ(attribute(column, SQL_DESC_DISPLAY_SIZE), 23);
        EXPECT_EQ(attribute(column, SQL_DESC_PRECISION), 3);
    }
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char text[24] = "";
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS) << diag();
    EXPECT_STREQ(text, "2020-02-29 12:00:01.25");
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS) << diag();
    EXPECT_STREQ(text, "2020-02-29 12:00:01.999");
    SQLCloseCursor(stmt);

    // The type catalogue's row, by which pyodbc decides how many digits of a
    // datetime's fraction it sends.
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_TYPE_TIMESTAMP), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER size = 0;
    SQLSMALLINT minimum = -1, maximum = -1;
    SQLGetData(stmt, 3, SQL_C_SLONG, &size, 0, nullptr);
    SQLGetData(stmt, 14, SQL_C_SSHORT, &minimum, 0, nullptr);
    SQLGetData(stmt, 15, SQL_C_SSHORT, &maximum, 0, nullptr);
    EXPECT_EQ(size, 23);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 3);
    SQLCloseCursor(stmt);
}

// A bound fraction is kept to the millisecond; a finer one cannot be held,
// and is refused rather than cut or rounded into the next second.
TEST_F(Described, TimestampParameterKeepsMillisecondsAndRefusesFiner) {
    struct Case {
        SQLUINTEGER fraction;
        SQLRETURN rc;
        const char *found; // the rows' vc, or the diagnostic
    };
    const Case cases[] = {
        {250000000, SQL_SUCCESS, "one"},
        {251000000, SQL_SUCCESS, ""},
        {250000001, SQL_ERROR, "22008 Datetime field overflow"},
        {999999999, SQL_ERROR, "22008 Datetime field overflow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fraction);
        SQL_TIMESTAMP_STRUCT at{2020, 2, 29, 12, 0, 1, c.fraction};
        SQLLEN indicator = sizeof at;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &at, 0,
                                   &indicator),
                  SQL_SUCCESS);
        SQLRETURN rc = SQLExecDirect(stmt, sql("SELECT vc FROM typed WHERE ts = ?"), SQL_NTS);
        EXPECT_EQ(rc, c.rc) << diag();
        std::string found;
        if (SQL_SUCCEEDED(rc)) {
            for (const std::string &v : texts(1)) found += v;
        } else {
            found = diag();
        }
        EXPECT_EQ(found, c.found);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

// Each choice is described as the type its values are delivered as (SQL-92's
// for a CASE), so that an application reading it by its description gets the
// value: 2.5 is no INTEGER.
TEST_F(Described, ChoicesAreDescribedAsTheTypeTheyDeliver) {
    struct Case {
        const char *item;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        const char *values; // per row, "|" between them
    };
    const Case cases[] = {
        {"CASE WHEN i > 1000 THEN 1 ELSE 2.5 END", SQL_DOUBLE, 0, 0, "1|2.5"},
        {"IIF(i > 1000, 1, 2.5)", SQL_DOUBLE, 0, 0, "1|2.5"},
        {"COALESCE(i, 2.5)", SQL_DOUBLE, 0, 0, "5000|2.5"},
        {"{fn IFNULL(i, 2.5)}", SQL_DOUBLE, 0, 0, "5000|2.5"},
        {"CASE WHEN ti = 1 THEN i ELSE n END", SQL_NUMERIC, 12, 2, "5000|3.50"},
        {"COALESCE(i, si)", SQL_INTEGER, 0, 0, "5000|20"},
        {"CASE WHEN ti = 1 THEN ch ELSE vc END", SQL_WVARCHAR, 80, 0, "001A00000000001AAA|two"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const std::string text = std::string("SELECT ") + c.item + " FROM typed";
        ASSERT_EQ(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
        SQLSMALLINT type = 0, digits = -1, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, c.type);
        if (c.size) {
            EXPECT_EQ(size, c.size);
        }
        EXPECT_EQ(digits, c.digits);
        std::string values;
        for (const std::string &v : texts(1)) values += (values.empty() ? "" : "|") + v;
        EXPECT_EQ(values, c.values);
    }
}

// An ODBC 2 application adds and subtracts intervals as an ODBC 3 one
// does: each expression is described as the datetime item it stands beside
// is under the application's version (a literal with the version's own
// code), and answers the same values under both versions.
TEST_F(Described, DatetimesWithIntervalsAnswerAlikeUnderOdbc2AndOdbc3) {
    struct Case {
        const char *item;
        const char *like;   // described as this item is
        const char *values; // per row, "|" between them
    };
    const Case cases[] = {
        {"d + INTERVAL '1' DAY", "d", "2020-03-01|2021-01-02"},
        {"d - INTERVAL '1' DAY", "d", "2020-02-28|2020-12-31"},
        {"d + INTERVAL '1' MONTH", "d", "2020-03-29|2021-02-01"},
        {"INTERVAL '1' DAY + d", "ts", "2020-03-01 00:00:00|2021-01-02 00:00:00"},
        {"ts - INTERVAL '1' HOUR", "ts", "2020-02-29 11:00:01.25|2020-12-31 23:00:00"},
        {"ts + INTERVAL '1' YEAR", "ts", "2021-02-28 12:00:01.25|2022-01-01 00:00:00"},
        {"tm + INTERVAL '1' HOUR", "tm", "13:00:01|01:00:00"},
        {"{d '2001-01-01'} - INTERVAL '1' DAY", "{d '2001-01-01'}", "2000-12-31|2000-12-31"},
        {"{t '12:00:00'} - INTERVAL '1' HOUR", "{t '12:00:00'}", "11:00:00|11:00:00"},
        {"{ts '2001-01-01 00:00:00'} - INTERVAL '1' HOUR", "{ts '2001-01-01 00:00:00'}",
         "2000-12-31 23:00:00|2000-12-31 23:00:00"},
    };
    // The codes a literal is described with under each version.
    const SQLSMALLINT odbc3_codes[] = {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP};
    const SQLSMALLINT odbc2_codes[] = {SQL_DATE, SQL_TIME, SQL_TIMESTAMP};
    for (SQLULEN version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        SCOPED_TRACE(version == SQL_OV_ODBC2 ? "ODBC 2" : "ODBC 3");
        ASSERT_NO_FATAL_FAILURE(reconnect(version));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.item);
            SQLSMALLINT like_type = 0, type = 0;
            SQLULEN like_size = 0, size = 0;
            const std::string like = std::string("SELECT ") + c.like + " FROM typed";
            ASSERT_EQ(SQLPrepare(stmt, sql(like.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
            ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &like_type, &like_size, nullptr, nullptr),
                      SQL_SUCCESS);
            if (c.like[0] == '{') {
                const SQLSMALLINT *codes = version == SQL_OV_ODBC2 ? odbc2_codes : odbc3_codes;
                EXPECT_EQ(like_type, codes[c.like[1] == 'd' ? 0 : c.like[2] == 's' ? 2 : 1]);
            }
            const std::string text = std::string("SELECT ") + c.item + " FROM typed";
            ASSERT_EQ(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
            ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
            EXPECT_EQ(type, like_type);
            EXPECT_EQ(size, like_size);
            EXPECT_EQ(attribute(1, SQL_DESC_CONCISE_TYPE), like_type);
            std::string values;
            for (const std::string &value : texts(1)) values += (values.empty() ? "" : "|") + value;
            EXPECT_EQ(values, c.values);
        }
    }
}

// A column from the side of an outer join that gets a row of NULLs where it
// found none, and an expression NULL when that column is, are described
// nullable wherever the application asks (SQLDescribeCol, SQLColAttribute,
// the IRD), though the column itself is required: no column a NULL is
// delivered in is described as holding none.
TEST_F(Described, ColumnsOfAnOuterJoinsNullExtendedSideAreNullable) {
    const std::string left = " FROM acct a LEFT OUTER JOIN deal o ON o.acct_id = a.id";
    const std::string right = " FROM acct a RIGHT JOIN deal o ON o.acct_id = a.id";
    const std::string full = " FROM acct a FULL JOIN deal o ON o.acct_id = a.id";
    struct Case {
        std::string text;
        SQLUSMALLINT column;
        SQLSMALLINT nullable;
    };
    const Case cases[] = {
        {"SELECT o.name, o.closed" + left, 1, SQL_NULLABLE},
        {"SELECT o.name, o.closed" + left, 2, SQL_NULLABLE},
        {"SELECT a.name" + left, 1, SQL_NO_NULLS},
        {"SELECT *" + left, 2, SQL_NO_NULLS},
        {"SELECT *" + left, 5, SQL_NULLABLE},
        {"SELECT o.name FROM acct a LEFT JOIN (SELECT * FROM deal) o ON o.acct_id = a.id", 1, SQL_NULLABLE},
        {"SELECT o.name FROM acct a LEFT JOIN deal o USING (id)", 1, SQL_NULLABLE},
        {"SELECT a.name" + right, 1, SQL_NULLABLE},
        {"SELECT o.name" + right, 1, SQL_NO_NULLS},
        {"SELECT *" + right, 2, SQL_NULLABLE},
        {"SELECT *" + right, 5, SQL_NO_NULLS},
        {"SELECT a.name, o.name" + full, 1, SQL_NULLABLE},
        {"SELECT a.name, o.name" + full, 2, SQL_NULLABLE},
        {"SELECT o.name FROM acct a INNER JOIN deal o ON o.acct_id = a.id", 1, SQL_NO_NULLS},
        {"SELECT UPPER(o.name), o.name || '!', {fn MONTH(o.closed)}" + left, 1, SQL_NULLABLE},
        {"SELECT UPPER(o.name), o.name || '!', {fn MONTH(o.closed)}" + left, 2, SQL_NULLABLE},
        {"SELECT UPPER(o.name), o.name || '!', {fn MONTH(o.closed)}" + left, 3, SQL_NULLABLE},
        {"SELECT x.n FROM (SELECT o.name AS n" + left + ") x", 1, SQL_NULLABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " #" + std::to_string(c.column));
        ASSERT_EQ(SQLExecDirect(stmt, sql(c.text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
        SQLSMALLINT nullable = -1;
        ASSERT_EQ(SQLDescribeCol(stmt, c.column, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(nullable, c.nullable);
        EXPECT_EQ(attribute(c.column, SQL_DESC_NULLABLE), c.nullable);
        SQLHDESC ird = SQL_NULL_HDESC;
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
        SQLSMALLINT field = -1;
        EXPECT_EQ(SQLGetDescField(ird, c.column, SQL_DESC_NULLABLE, &field, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(field, c.nullable);
        const std::vector<std::string> values = texts(c.column);
        const bool null_delivered = std::find(values.begin(), values.end(), "~") != values.end();
        if (null_delivered) {
            EXPECT_EQ(nullable, SQL_NULLABLE);
        }
    }
}

} // namespace
