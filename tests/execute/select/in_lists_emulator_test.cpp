// IN lists of literals go to Salesforce as their OR written out goes: through
// libodbc against an emulator instance whose org adds KB__c, a custom object
// whose fields carry only their name, type and length, and on Account's
// standard fields. Each IN list sends the SOQL its OR form sends and gives
// its rows; members no record can equal are left out, and a list of none of
// them sends no query.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// KB__c: 300 records whose fields go round a few values each.
constexpr const char *kObject = R"({
  "name": "KB__c", "label": "KB", "keyPrefix": "a0K",
  "fields": [
    { "name": "Name", "type": "string", "length": 80 },
    { "name": "Int__c", "type": "int", "length": 0 },
    { "name": "Txt__c", "type": "string", "length": 20 },
    { "name": "Dbl__c", "type": "double", "length": 0 },
    { "name": "Day__c", "type": "date", "length": 0 },
    { "name": "Stamp__c", "type": "datetime", "length": 0 },
    { "name": "Flag__c", "type": "boolean", "length": 0 },
    { "name": "Pick__c", "type": "picklist", "length": 40 }
  ],
  "generate": { "count": 300, "values": { "Name": "K{n:3}", "Int__c": "{n%11}",
    "Txt__c": ["abc", "xyz", "Abc", "mno", "abc "], "Dbl__c": ["1.5", "2.25", "7", "2.5"],
    "Day__c": ["2020-01-02", "2021-06-30", "2022-12-31"],
    "Stamp__c": ["2020-01-02T03:04:05.000Z", "2021-06-30T00:00:00.000Z"],
    "Flag__c": ["true", "false", "false"], "Pick__c": ["Red", "Green", "Blue"] } }
})";

class InLists : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite(sfemu::Options().with_object("KB__c.json", kObject)));
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_session("filter_local=0;")); }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }

    // The statement's rows (sorted) and the SOQL it sent, on a connection
    // of its own (a connection may answer a query it sent before itself).
    struct Run {
        Rows rows;
        std::vector<std::string> sent;
    };
    Run run(const std::string &text) {
        end_session();
        open_session("filter_local=0;");
        const size_t before = emulator->queries_sent().size();
        Run r;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS))) << text << ": " << diag();
        r.rows = sorted(rows_as_text(stmt, {1}));
        SQLFreeStmt(stmt, SQL_CLOSE);
        const std::vector<std::string> all = emulator->queries_sent();
        r.sent.assign(all.begin() + std::ptrdiff_t(before), all.end());
        return r;
    }
};

// Each IN list, NOT IN too, sends exactly what its OR (or AND of <>)
// written out sends, with its values in the WHERE, and gives the same rows:
// on a DOUBLE field each member as the range of the doubles = finds equal
// to it, one query each.
TEST_F(InLists, AnInListSendsTheSoqlOfItsOrForm) {
    struct Case {
        const char *in, *written;
    } cases[] = {
        {"SELECT Name FROM KB__c WHERE Int__c IN (7, 8)", "SELECT Name FROM KB__c WHERE Int__c = 7 OR Int__c = 8"},
        {"SELECT Name FROM KB__c WHERE Txt__c IN ('abc', 'xyz')",
         "SELECT Name FROM KB__c WHERE Txt__c = 'abc' OR Txt__c = 'xyz'"},
        {"SELECT Name FROM KB__c WHERE Dbl__c IN (2.25, 7)",
         "SELECT Name FROM KB__c WHERE Dbl__c = 2.25 OR Dbl__c = 7"},
        {"SELECT Name FROM KB__c WHERE Day__c IN ({d '2020-01-02'}, {d '2022-12-31'})",
         "SELECT Name FROM KB__c WHERE Day__c = {d '2020-01-02'} OR Day__c = {d '2022-12-31'}"},
        {"SELECT Name FROM KB__c WHERE Stamp__c IN ({ts '2020-01-02 03:04:05'})",
         "SELECT Name FROM KB__c WHERE Stamp__c = {ts '2020-01-02 03:04:05'}"},
        {"SELECT Name FROM KB__c WHERE Flag__c IN (1)", "SELECT Name FROM KB__c WHERE Flag__c = 1"},
        {"SELECT Name FROM KB__c WHERE Pick__c IN ('Red', 'Blue')",
         "SELECT Name FROM KB__c WHERE Pick__c = 'Red' OR Pick__c = 'Blue'"},
        {"SELECT Name FROM KB__c WHERE Int__c IN (7, 8) AND Txt__c = 'abc'",
         "SELECT Name FROM KB__c WHERE (Int__c = 7 OR Int__c = 8) AND Txt__c = 'abc'"},
        {"SELECT Name FROM KB__c WHERE Int__c NOT IN (1, 2, 3)",
         "SELECT Name FROM KB__c WHERE Int__c <> 1 AND Int__c <> 2 AND Int__c <> 3"},
        {"SELECT Name FROM Account WHERE NumberOfEmployees IN (100, 5600)",
         "SELECT Name FROM Account WHERE NumberOfEmployees = 100 OR NumberOfEmployees = 5600"},
        {"SELECT Name FROM Account WHERE Industry IN ('Energy', 'Biotechnology')",
         "SELECT Name FROM Account WHERE Industry = 'Energy' OR Industry = 'Biotechnology'"},
        {"SELECT Name FROM Account WHERE AnnualRevenue IN (30000000, 950000000)",
         "SELECT Name FROM Account WHERE AnnualRevenue = 30000000 OR AnnualRevenue = 950000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const Run in = run(c.in), written = run(c.written);
        EXPECT_EQ(in.sent, written.sent);
        EXPECT_EQ(in.rows, written.rows);
        ASSERT_FALSE(in.sent.empty());
        for (const std::string &soql : in.sent) {
            if (soql == "more") continue; // a next page
            EXPECT_NE(soql.find(" WHERE "), std::string::npos) << soql;
        }
    }
}

// A member that no record of the field can equal (a fraction against an
// integer field) is left out of what is sent; a list of none of them sends
// nothing and selects nothing, as its OR does.
TEST_F(InLists, MembersNoRecordCanEqualAreLeftOut) {
    const Run some = run("SELECT Name FROM KB__c WHERE Int__c IN (2.5, 7)");
    const Run seven = run("SELECT Name FROM KB__c WHERE Int__c = 7");
    EXPECT_EQ(some.sent, seven.sent);
    EXPECT_EQ(some.rows, seven.rows);
    EXPECT_FALSE(some.rows.empty());
    for (const char *none : {"SELECT Name FROM KB__c WHERE Int__c IN (2.5, 3.5)",
                             "SELECT Name FROM KB__c WHERE Int__c = 2.5 OR Int__c = 3.5"}) {
        SCOPED_TRACE(none);
        const Run r = run(none);
        EXPECT_TRUE(r.sent.empty()) << r.sent.front();
        EXPECT_TRUE(r.rows.empty());
    }
}

} // namespace
