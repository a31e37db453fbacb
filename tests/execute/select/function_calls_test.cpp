// Scalar functions in running SELECTs through the ODBC calls, against the
// test build of the driver library: values in the select list and WHERE,
// the type a TIMESTAMPADD call is described with, an error's one record,
// USER, numbers under a decimal-comma locale, and the statement clock (one
// reading per execution, shared with a sub-query, fresh at the next run, and
// the time-out measured from it). Built twice: linked with the library
// itself, and through libodbc.
#include <ctime>
#include <string>
#include <vector>

#include "common/decimal_comma_locale.h"
#include "execute/execute_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class Functions : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        testdrv::Table opportunity;
        opportunity.name = "Opportunity";
        opportunity.columns = {
            {"Name", SQL_VARCHAR, 80}, {"CloseDate", SQL_TYPE_DATE, 10}, {"Amount", SQL_INTEGER, 10}};
        opportunity.rows = {{"Edge Communications", "2001-01-15", "100"},
                            {"Burlington Textiles", "2001-03-01", "250"},
                            {"Edge SLA", "2001-01-31", "75"}};
        driver->add_table(opportunity);
        testdrv::Table pair;
        pair.name = "pair";
        pair.columns = {{"k", SQL_INTEGER, 10}};
        pair.rows = {{"1"}, {"2"}};
        driver->add_table(pair);
        connect("DSN=Exec;UID=reader1;PWD=s3cret");
    }

    void TearDown() override {
        driver->clock = 0;
        disconnect();
    }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }

    // Every row of the open cursor (rows_as_text), the cursor then closed.
    Rows rows() {
        Rows out = rows_as_text(stmt);
        SQLCloseCursor(stmt);
        return out;
    }

    Rows query(const char *text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) return {"!" + diag()};
        return rows();
    }

    // A local timestamp text for a clock reading.
    static std::string local(int64_t seconds) {
        time_t t = static_cast<time_t>(seconds);
        struct tm parts {};
        localtime_r(&t, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        return text;
    }
};

TEST_F(Functions, InTheSelectListAndWhere) {
    const char *text = "SELECT {fn UCASE(Name)}, {fn LENGTH(Name)}, {fn DAYNAME(CloseDate)}, "
                       "{fn TIMESTAMPADD(SQL_TSI_MONTH, 1, CloseDate)} FROM Opportunity "
                       "WHERE {fn LEFT(Name, 4)} = 'Edge'";
    ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag();
    // A month added to a DATE is described, and delivered, as a DATE.
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 4, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TYPE_DATE);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(rows(), (Rows{"EDGE COMMUNICATIONS|19|Monday|2001-02-15", "EDGE SLA|8|Wednesday|2001-02-28"}));
    EXPECT_EQ(query("SELECT Name FROM Opportunity WHERE {fn MONTH(CloseDate)} = 3 AND {fn MOD(Amount, 100)} = 50"),
              Rows{"Burlington Textiles"});
    EXPECT_EQ(query("SELECT {fn DATEDIFF('d', CloseDate, {d '2001-03-01'})}, {fn QUARTER(CloseDate)} FROM Opportunity"),
              (Rows{"45|1", "0|1", "29|1"}));
}

// An application running under a decimal-comma locale (one that called
// setlocale(LC_ALL, "") in de_DE) meets numbers as under C: VAL reads a
// point, a DOUBLE meets a number to six decimals, and text is written with
// a point.
TEST_F(Functions, NumbersIgnoreTheApplicationsLocale) {
    WITH_DECIMAL_COMMA_LOCALE(locale);
    EXPECT_EQ(query("SELECT {fn VAL('1.5')}, {fn VAL(' 2 .25.7x')}, {fn VAL('&H1F')}, {fn YEAR('2020-02-29')}, "
                    "CAST(0.1 AS REAL), 2.5e0 * 2, CAST(2.5e0 AS VARCHAR(10)) FROM pair "
                    "WHERE k = 1 AND 2.0000001e0 = 2 AND -0.0000001e0 = 0"),
              Rows{"1.5|2.25|31|2020|0.1|5|2.5"});
}

TEST_F(Functions, UserAndAnErrorsOneRecord) {
    EXPECT_EQ(query("SELECT {fn USER()} FROM pair"), (Rows{"reader1", "reader1"}));
    Rows failed = query("SELECT {fn MOD(1, 0)} FROM pair");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], "!22012 Division by zero");
    EXPECT_EQ(diag_text(SQL_HANDLE_STMT, stmt, 2), ""); // exactly one record
}

// Every row of one execution, and a sub-query of it, see one instant even
// though the clock moves at each reading; the next execution sees a new one.
TEST_F(Functions, OneClockPerExecution) {
    const int64_t start = 1900000000;
    driver->clock = start;
    driver->clock_step = 7;
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT {fn NOW()}, d.* FROM (SELECT CURRENT_TIMESTAMP AS n FROM pair) d"), SQL_NTS),
              SQL_SUCCESS)
        << diag();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    Rows first = rows();
    ASSERT_EQ(first.size(), 2u) << (first.empty() ? "" : first[0]);
    EXPECT_EQ(first[0], local(start) + "|" + local(start)); // the derived table's column too
    EXPECT_EQ(first[1], first[0]);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    Rows second = rows();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1], second[0]);
    EXPECT_GT(second[0], first[0]);
    EXPECT_EQ(second[0].substr(0, 19), second[0].substr(20)); // one instant in both columns
}

// A time-out counts from the execution's own clock: once the clock has
// passed the deadline the fetch fails with HYT00, and a new execution
// (later still) runs within its own.
TEST_F(Functions, ATimeOutBelongsToItsExecution) {
    const int64_t start = 1900000000;
    driver->clock = start;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k FROM pair"), SQL_NTS), SQL_SUCCESS) << diag();
    driver->clock = start + 60;
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(diag(), "HYT00 Timeout expired");
    SQLCloseCursor(stmt);
    EXPECT_EQ(query("SELECT k, {fn CURTIME()} FROM pair"),
              (Rows{"1|" + local(start + 60).substr(11), "2|" + local(start + 60).substr(11)}));
}

} // namespace
