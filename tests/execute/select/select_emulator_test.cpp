// SELECT against the local Salesforce emulator as an application runs it:
// through libodbc with the shipped driver library, on an emulator instance
// of the suite's own whose Account records the suite adds. Every result is
// compared with the rows the test picks itself from the org's records
// (the control API), with filter_local off and on, fetched by SQLFetch,
// by SQLFetchScroll in blocks and read with SQLGetData.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

std::string long_name; // 255 characters, none of them ASCII

std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The Account rows "Name|NumberOfEmployees" the org holds that `keep` picks.
template <typename Keep> Rows picked_accounts(Keep keep) {
    Rows out;
    for (const sfemu::Record &r : emulator->records("Account")) {
        auto name = r.count("Name") ? r.at("Name") : std::nullopt;
        auto employees = r.count("NumberOfEmployees") ? r.at("NumberOfEmployees") : std::nullopt;
        if (keep(name, employees)) out.push_back(name.value_or("~") + "|" + employees.value_or("~"));
    }
    return sorted(out);
}

// The rows of kLargeAQuery: more than 1000 employees and a name starting with A,
// in either case as LIKE ignores case.
Rows large_a_rows() {
    return picked_accounts([](const auto &name, const auto &employees) {
        return name && employees && std::stol(*employees) > 1000 && lower(*name).rfind("a", 0) == 0;
    });
}

class SelectEmulator : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        for (int i = 0; i < 255; ++i) long_name += "\xc3\xa9"; // U+00E9
        std::string body = R"([{"Name": "Acme Anvils", "NumberOfEmployees": 5000},
            {"Name": "alpha works", "NumberOfEmployees": 2000},
            {"Name": "Apex Small", "NumberOfEmployees": 500},
            {"Name": "Aztec Exact", "NumberOfEmployees": 1000},
            {"Name": "Atlas Unknown"},
            {"Name": "Zenith Large", "NumberOfEmployees": 90000},
            {"Name": ")" + long_name +
                           R"(", "NumberOfEmployees": 7}])";
        ASSERT_NE(emulator->call("POST", "/records/Account", body), "");
        // Energy accounts beside the org's own: one with two contacts, one
        // with none.
        auto first_id = [](const std::string &answer) {
            size_t open = answer.find('"'), close = answer.find('"', open + 1);
            return open == std::string::npos || close == std::string::npos ? std::string()
                                                                           : answer.substr(open + 1, close - open - 1);
        };
        const std::string twin =
            first_id(emulator->call("POST", "/records/Account", R"({"Name": "Energy Twin", "Industry": "Energy"})"));
        ASSERT_FALSE(twin.empty());
        ASSERT_NE(emulator->call("POST", "/records/Account", R"({"Name": "Energy Alone", "Industry": "Energy"})"), "");
        ASSERT_NE(emulator->call("POST", "/records/Contact",
                                 R"([{"LastName": "Volt", "AccountId": ")" + twin +
                                     R"("}, {"LastName": "Watt", "AccountId": ")" + twin + R"("}])"),
                  "");
    }

    void connect(int filter_local = 0) {
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=" + std::to_string(filter_local) + ";"));
    }

    void SetUp() override { connect(); }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }

    // Every row of the open cursor (rows_as_text), the cursor then closed.
    Rows fetch_all() {
        Rows out = rows_as_text(stmt);
        SQLCloseCursor(stmt);
        return out;
    }
};

constexpr const char *kLargeAQuery =
    "SELECT Name, NumberOfEmployees FROM Account WHERE NumberOfEmployees > 1000 AND Name LIKE 'A%'";

TEST_F(SelectEmulator, TheLargeAccountsStartingWithAQueryGivesThePickedRowsWithAndWithoutLocalFiltering) {
    const Rows expected = large_a_rows();
    ASSERT_EQ(expected, (Rows{"Acme Anvils|5000", "alpha works|2000"})); // the fixture's own picks
    // The requests' bodies are XML: the SOQL's quote and comparison are escaped.
    const std::string where = "FROM Account WHERE NumberOfEmployees &gt; 1000 AND Name LIKE &apos;A%&apos;<";
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(sorted(rows_of(kLargeAQuery)), expected);
    const std::string sent = emulator->call("GET", "/requests");
    EXPECT_EQ(sfemu::count_of(sent, "queryString>SELECT"), 1u);
    EXPECT_EQ(sfemu::count_of(sent, where), 1u) << sent.substr(0, 4000);
    // Filtering locally, the first run sends no WHERE at all.
    close_session();
    connect(1);
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(sorted(rows_of(kLargeAQuery)), expected);
    EXPECT_EQ(sfemu::count_of(emulator->call("GET", "/requests"), " WHERE "), 0u);
}

TEST_F(SelectEmulator, BlocksOfAStaticCursorHoldTheSameRows) {
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0)));
    constexpr SQLULEN kBlock = 4;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0), SQL_SUCCESS);
    char names[kBlock][300] = {};
    SQLLEN name_lengths[kBlock] = {};
    SQLINTEGER employees[kBlock] = {};
    SQLLEN employee_lengths[kBlock] = {};
    SQLUSMALLINT status[kBlock] = {};
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    ASSERT_EQ(
        SQLExecDirect(stmt, sql("SELECT Name, NumberOfEmployees FROM Account WHERE NumberOfEmployees > 1000"), SQL_NTS),
        SQL_SUCCESS)
        << diag();
    SQLBindCol(stmt, 1, SQL_C_CHAR, names, sizeof names[0], name_lengths);
    SQLBindCol(stmt, 2, SQL_C_SLONG, employees, 0, employee_lengths);
    Rows got;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) {
        ASSERT_GE(fetched, 1u);
        for (SQLULEN i = 0; i < fetched; ++i) {
            EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
            got.push_back(std::string(names[i]) + "|" + std::to_string(employees[i]));
        }
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diag();
    EXPECT_EQ(sorted(got), picked_accounts([](const auto &name, const auto &headcount) {
                  return name && headcount && std::stol(*headcount) > 1000;
              }));
    // Scrolling back to the first block of the stored result.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0))) << diag();
    EXPECT_EQ(fetched, kBlock);
    EXPECT_EQ(std::string(names[0]) + "|" + std::to_string(employees[0]), got[0]);
}

TEST_F(SelectEmulator, PreparedWithParametersRunsAgainWithNewValues) {
    ASSERT_EQ(SQLPrepare(stmt,
                         sql("SELECT Name, NumberOfEmployees FROM Account WHERE NumberOfEmployees > ? AND Name LIKE ?"),
                         SQL_NTS),
              SQL_SUCCESS)
        << diag();
    SQLINTEGER floor = 1000;
    char pattern[20] = "A%";
    SQLLEN pattern_length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &floor, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 19, 0, pattern, sizeof pattern,
                     &pattern_length);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diag();
    EXPECT_EQ(sorted(fetch_all()), large_a_rows());
    floor = 10000;
    std::strcpy(pattern, "%e%");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diag();
    EXPECT_EQ(sorted(fetch_all()), picked_accounts([](const auto &name, const auto &employees) {
                  return name && employees && std::stol(*employees) > 10000 &&
                         lower(*name).find('e') != std::string::npos;
              }));
}

TEST_F(SelectEmulator, AnOrOfAnEqualityAndALikeTakesEitherRow) {
    EXPECT_EQ(sorted(rows_of("SELECT Name, NumberOfEmployees FROM Account WHERE Name = 'x' OR Name LIKE 'a%'")),
              picked_accounts([](const auto &name, const auto &) {
                  return name && (*name == "x" || lower(*name).rfind("a", 0) == 0);
              }));
}

TEST_F(SelectEmulator, EveryRowOfAnObjectLargerThanOneBatchComesBack) {
    const size_t expected = emulator->records("Event_Log__c").size();
    ASSERT_GT(expected, 2000u);
    Rows rows = rows_of("SELECT Name FROM Event_Log__c");
    EXPECT_EQ(rows.size(), expected);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(std::unique(rows.begin(), rows.end()), rows.end()); // no row twice
}

TEST_F(SelectEmulator, AFullLengthNonAsciiNameComesBackWhole) {
    // 255 characters of two UTF-8 bytes each: the column's length counts
    // characters, the row value holds the bytes.
    EXPECT_EQ(rows_of("SELECT Name FROM Account WHERE NumberOfEmployees = 7"), Rows{long_name});
    SQLWCHAR wide[300] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT Name FROM Account WHERE NumberOfEmployees = 7"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, wide, sizeof wide, &length), SQL_SUCCESS) << diag();
    EXPECT_EQ(length, SQLLEN(255 * sizeof(SQLWCHAR)));
    EXPECT_EQ(wide[0], 0xE9);
    EXPECT_EQ(wide[254], 0xE9);
}

// A location field reads as its latitude and longitude as the reply carries
// them, joined by a comma, described with room for both: delivered whole,
// and a buffer too short for it says so (01004) through SQLGetData as
// through a bound column.
TEST_F(SelectEmulator, ALocationFieldIsDeliveredWholeAndACutOneSaysSo) {
    const char *text = "SELECT Place__c FROM Everything__c WHERE Name = 'Every value'";
    const std::string place = "37.7937,-122.3965";
    ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag();
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_WVARCHAR);
    EXPECT_EQ(size, 49u); // two doubles' longest text and the comma
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
    char whole[64] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, whole, sizeof whole, &length), SQL_SUCCESS) << diag();
    EXPECT_EQ(std::string(whole), place);
    EXPECT_EQ(length, SQLLEN(place.size()));
    SQLCloseCursor(stmt);
    // In pieces: the first says 01004 and what remains.
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
    char piece[8] = {};
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(diag().find("01004"), std::string::npos) << diag();
    EXPECT_EQ(length, SQLLEN(place.size()));
    std::string read = piece;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, whole, sizeof whole, &length), SQL_SUCCESS) << diag();
    EXPECT_EQ(read + whole, place);
    SQLCloseCursor(stmt);
    // Bound: a short buffer cuts it with 01004, a long one holds it.
    for (SQLLEN room : {SQLLEN(sizeof piece), SQLLEN(sizeof whole)}) {
        SCOPED_TRACE(room);
        char bound[64] = {};
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, room, &length), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
        const bool cut = room < SQLLEN(place.size() + 1);
        ASSERT_EQ(SQLFetch(stmt), cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << diag();
        if (cut) {
            EXPECT_NE(diag().find("01004"), std::string::npos) << diag();
        }
        EXPECT_EQ(std::string(bound), place.substr(0, size_t(room - 1)));
        EXPECT_EQ(length, SQLLEN(place.size()));
        SQLCloseCursor(stmt);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }
    // A record without a location reads NULL.
    EXPECT_EQ(rows_of("SELECT Place__c FROM Everything__c WHERE Name <> 'Every value'"), (Rows{"~", "~"}));
}

// An ODBC 2 application adds intervals to Salesforce's dates and datetimes
// as an ODBC 3 one does: the same rows, the type described with the
// version's own code.
TEST_F(SelectEmulator, DatesWithIntervalsAnswerAlikeUnderOdbc2AndOdbc3) {
    struct Case {
        const char *item;
        SQLSMALLINT odbc3_type, odbc2_type;
    } cases[] = {
        {"Birthdate + INTERVAL '1' DAY", SQL_TYPE_DATE, SQL_DATE},
        {"Birthdate - INTERVAL '1' DAY", SQL_TYPE_DATE, SQL_DATE},
        {"CreatedDate - INTERVAL '1' HOUR", SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP},
        {"{d '2001-01-01'} - INTERVAL '1' DAY", SQL_TYPE_DATE, SQL_DATE},
        {"{t '12:00:00'} - INTERVAL '1' HOUR", SQL_TYPE_TIME, SQL_TIME},
        {"{ts '2001-01-01 00:00:00'} - INTERVAL '1' HOUR", SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const std::string text = std::string("SELECT Id, ") + c.item + " FROM Contact";
        Rows by_version[2];
        for (SQLULEN version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
            SCOPED_TRACE(version == SQL_OV_ODBC2 ? "ODBC 2" : "ODBC 3");
            close_session();
            ASSERT_NO_FATAL_FAILURE(open_session("", version));
            ASSERT_EQ(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
            SQLSMALLINT type = 0;
            ASSERT_EQ(SQLDescribeCol(stmt, 2, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
            EXPECT_EQ(type, version == SQL_OV_ODBC2 ? c.odbc2_type : c.odbc3_type);
            by_version[version == SQL_OV_ODBC2] = sorted(rows_as_text(stmt));
            SQLCloseCursor(stmt);
        }
        EXPECT_FALSE(by_version[0].empty());
        EXPECT_EQ(by_version[1], by_version[0]);
    }
    close_session();
    ASSERT_NO_FATAL_FAILURE(open_session());
}

// Scalar functions over the org's fields, Salesforce's dates among them: the
// two Edge opportunities of the sample org, picked by a function in WHERE.
TEST_F(SelectEmulator, ScalarFunctionsReadSalesforceDates) {
    EXPECT_EQ(sorted(rows_of("SELECT {fn UCASE(Name)}, {fn LENGTH(Name)}, {fn DAYNAME(CloseDate)}, "
                             "{fn TIMESTAMPADD(SQL_TSI_MONTH, 1, CloseDate)} FROM Opportunity "
                             "WHERE {fn LEFT(Name, 4)} = 'Edge'")),
              (Rows{"EDGE EMERGENCY GENERATOR|24|Saturday|2013-04-30", "EDGE INSTALLATION|17|Sunday|2012-08-01"}));
    EXPECT_EQ(rows_of("SELECT {fn USER()}"), Rows{emulator->env("SFEMU_USER")});
    // The value is computed when the column is read: its SQLGetData fails.
    SQLRETURN rc = SQLExecDirect(stmt, sql("SELECT {fn MOD(1, 0)}"), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
    SQLCHAR text[16];
    SQLLEN length = 0;
    if (SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(diag(), "22012 Division by zero");
}

// The grouping query: one row per industry holding more than one
// account, its count and the sum of its revenues, as the org's records give
// them (accounts without an industry make the NULL group), the largest
// groups first.
TEST_F(SelectEmulator, GroupedByIndustryWithHavingGivesTheOrgsGroups) {
    std::map<std::string, std::pair<long, std::optional<double>>> groups;
    for (const sfemu::Record &r : emulator->records("Account")) {
        auto industry = r.count("Industry") ? r.at("Industry") : std::nullopt;
        auto revenue = r.count("AnnualRevenue") ? r.at("AnnualRevenue") : std::nullopt;
        auto &g = groups[industry.value_or("~")];
        g.first += 1;
        if (revenue) g.second = g.second.value_or(0) + std::stod(*revenue);
    }
    Rows expected;
    for (const auto &[industry, g] : groups)
        if (g.first > 1)
            expected.push_back(industry + "|" + std::to_string(g.first) + "|" +
                               (g.second ? std::to_string(static_cast<long long>(*g.second)) : "~"));
    ASSERT_GE(expected.size(), 2u);
    ASSERT_EQ(SQLExecDirect(stmt,
                            sql("SELECT Industry, COUNT(*), SUM(AnnualRevenue) FROM Account "
                                "GROUP BY Industry HAVING COUNT(*) > 1 ORDER BY 2 DESC"),
                            SQL_NTS),
              SQL_SUCCESS)
        << diag();
    Rows got;
    std::vector<SQLINTEGER> counts;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        char industry[200] = "";
        SQLINTEGER count = 0;
        double sum = 0;
        SQLLEN industry_length = 0, count_length = 0, sum_length = 0;
        SQLGetData(stmt, 1, SQL_C_CHAR, industry, sizeof industry, &industry_length);
        SQLGetData(stmt, 2, SQL_C_SLONG, &count, 0, &count_length);
        SQLGetData(stmt, 3, SQL_C_DOUBLE, &sum, 0, &sum_length);
        got.push_back((industry_length == SQL_NULL_DATA ? std::string("~") : std::string(industry)) + "|" +
                      std::to_string(count) + "|" +
                      (sum_length == SQL_NULL_DATA ? std::string("~") : std::to_string(static_cast<long long>(sum))));
        counts.push_back(count);
    }
    EXPECT_EQ(sorted(got), sorted(expected));
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend())) << "not in descending order of the count";
}

// "first|Description" for each record of `object` (NULL "~"), first being
// its `field`: an Id by its first 15 characters.
Rows described_records(const char *object, const char *field) {
    Rows out;
    for (const sfemu::Record &r : emulator->records(object)) {
        auto first = r.count(field) ? r.at(field) : std::nullopt;
        auto description = r.count("Description") ? r.at("Description") : std::nullopt;
        if (!first) continue;
        out.push_back((std::string(field) == "Id" ? first->substr(0, 15) : *first) + "|" + description.value_or("~"));
    }
    return out;
}

// A LONG field in a sorted result is read again by its row's Id (a query by
// Id per row), whether the select list names the Id or not: every row's
// Description is its own, also in each member of a UNION.
TEST_F(SelectEmulator, ALongFieldOfASortedResultIsEachRowsOwn) {
    const Rows by_id = described_records("Account", "Id");
    size_t described = 0;
    for (const std::string &row : by_id) described += row.size() > 16 && row.substr(16) != "~";
    ASSERT_GE(described, 2u) << "the org's accounts hold too few descriptions";
    Rows both = described_records("Account", "Name");
    for (const std::string &row : described_records("Contact", "LastName")) both.push_back(row);
    struct Case {
        const char *query;
        bool by_id; // the first column is an Id, compared by its first 15 characters
        Rows expected;
    };
    const Case cases[] = {
        {"SELECT Id, Description FROM Account ORDER BY Name DESC, Id", true, by_id},
        {"SELECT Name, Description FROM Account ORDER BY Name DESC", false, described_records("Account", "Name")},
        {"SELECT Name, Description FROM Account UNION ALL SELECT LastName, Description FROM Contact ORDER BY 1", false,
         both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        Rows got;
        for (const std::string &row : rows_of(c.query)) {
            const size_t bar = row.find('|');
            got.push_back(c.by_id ? row.substr(0, 15) + row.substr(bar) : row);
        }
        EXPECT_EQ(sorted(got), sorted(c.expected));
    }
}

// The Energy accounts' Ids (their first 15 characters) and the
// "Name|LastName" rows their left join with their contacts gives, from the
// org's records.
std::vector<std::string> energy_ids;
Rows energy_contacts() {
    Rows out;
    energy_ids.clear();
    const auto contacts = emulator->records("Contact");
    for (const sfemu::Record &a : emulator->records("Account")) {
        if (!a.count("Industry") || a.at("Industry") != std::optional<std::string>("Energy")) continue;
        const std::string id = a.at("Id").value_or("").substr(0, 15);
        energy_ids.push_back(id);
        const std::string name = a.at("Name").value_or("~");
        bool any = false;
        for (const sfemu::Record &c : contacts) {
            if (!c.count("AccountId") || !c.at("AccountId") || c.at("AccountId")->substr(0, 15) != id) continue;
            out.push_back(name + "|" + (c.count("LastName") ? c.at("LastName").value_or("~") : "~"));
            any = true;
        }
        if (!any) out.push_back(name + "|~");
    }
    return sorted(out);
}

// A left join: the Account query carries the WHERE's equality, then one
// Contact query for the accounts it gave, restricted to the IN list of
// their Ids; an account without contacts comes back once with NULL.
TEST_F(SelectEmulator, ALeftJoinSendsOneContactQueryForItsAccounts) {
    const Rows expected = energy_contacts();
    ASSERT_GE(energy_ids.size(), 3u);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "Energy Alone|~"), expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), "Energy Twin|Watt"), expected.end());
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(sorted(rows_of("SELECT a.Name, c.LastName FROM Account a LEFT JOIN Contact c ON c.AccountId = a.Id "
                             "WHERE a.Industry = 'Energy'")),
              expected);
    const std::string sent = emulator->call("GET", "/requests");
    EXPECT_EQ(sfemu::count_of(sent, "queryString>SELECT"), 2u) << sent.substr(0, 4000);
    EXPECT_EQ(sfemu::count_of(sent, "FROM Account WHERE Industry = &apos;Energy&apos;<"), 1u) << sent.substr(0, 4000);
    EXPECT_EQ(sfemu::count_of(sent, "FROM Contact WHERE AccountId IN (&apos;"), 1u) << sent.substr(0, 4000);
    for (const std::string &id : energy_ids) EXPECT_EQ(sfemu::count_of(sent, "&apos;" + id), 1u) << id;
}

} // namespace
