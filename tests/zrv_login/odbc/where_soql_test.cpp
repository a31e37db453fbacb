// A WHERE as Salesforce receives it: through libodbc against an emulator
// instance of the test's own, with filter_local=0, each query's SOQL WHERE
// read back from the instance's recorded requests, and its rows compared
// with the records the test picks itself from the org (control API).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

using sfemu::Record;

std::optional<std::string> field(const Record &r, const char *name) {
    auto at = r.find(name);
    return at == r.end() ? std::nullopt : at->second;
}
long employees(const Record &r) {
    auto v = field(r, "NumberOfEmployees");
    return v ? strtol(v->c_str(), nullptr, 10) : -1;
}
bool has_employees(const Record &r) { return field(r, "NumberOfEmployees").has_value(); }
bool is(const Record &r, const char *name, const char *text) { return field(r, name) == std::string(text); }
bool starts_folded(const Record &r, const char *name, const std::string &prefix) {
    auto v = field(r, name);
    return v && strncasecmp(v->c_str(), prefix.c_str(), prefix.size()) == 0;
}

// XML character data with its entities undone.
std::string unescape_xml(std::string text) {
    const std::pair<const char *, const char *> entities[] = {
        {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto &[entity, plain] : entities)
        for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, strlen(entity), plain);
    return text;
}

// The JSON string escapes of the request record undone.
std::string unescape_json(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

class WhereSoql : public EmulatorSession {
protected:
    std::vector<Record> accounts;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own());
        accounts = emulator->records("Account");
        ASSERT_FALSE(accounts.empty());
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=0;"));
    }

    static std::string diag(SQLSMALLINT type, SQLHANDLE h) { return diag_text(type, h); }

    // The WHERE of every query request recorded since the last call ("" for
    // a query without one), in order.
    std::vector<std::string> sent_wheres() {
        std::string json = emulator->call("GET", "/requests");
        emulator->call("DELETE", "/requests");
        std::vector<std::string> out;
        const std::string open = "queryString>";
        for (size_t at = json.find(open); at != std::string::npos; at = json.find(open, at)) {
            size_t tag = json.rfind('<', at);
            bool closing = tag != std::string::npos && json[tag + 1] == '/';
            at += open.size();
            if (closing) continue;
            size_t end = json.find("</", at);
            std::string soql = unescape_xml(unescape_json(json.substr(at, end - at)));
            at = end + 2;
            size_t where = soql.find(" WHERE ");
            std::string condition = where == std::string::npos ? "" : soql.substr(where + 7);
            while (!condition.empty() && condition.back() == ' ') condition.pop_back();
            out.push_back(condition);
        }
        return out;
    }

    // The Ids the statement returns (its first column), sorted; with a
    // parameter text, that text is bound to its one marker.
    std::set<std::string> run(const std::string &sql, const std::string &parameter = "") {
        std::set<std::string> ids;
        SQLLEN parameter_length = static_cast<SQLLEN>(parameter.size());
        if (!parameter.empty()) {
            EXPECT_TRUE(
                SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, parameter.size(), 0,
                                               (SQLPOINTER)parameter.c_str(), parameter_length, &parameter_length)));
        }
        SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << diag(SQL_HANDLE_STMT, stmt);
        if (!SQL_SUCCEEDED(rc)) return ids;
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            char id[64] = "";
            SQLLEN indicator = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, id, sizeof id, &indicator)));
            ids.insert(id);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << sql << ": " << diag(SQL_HANDLE_STMT, stmt);
        SQLCloseCursor(stmt);
        return ids;
    }

    std::set<std::string> picked(const std::function<bool(const Record &)> &keep) {
        std::set<std::string> ids;
        for (const Record &r : accounts)
            if (keep(r)) ids.insert(*field(r, "Id"));
        return ids;
    }
};

struct SoqlCase {
    std::string where;
    std::vector<std::string> sent; // the WHERE of each query sent, in order
    std::function<bool(const Record &)> keep;
};

TEST_F(WhereSoql, EachWhereReachesSalesforceAsItsSoql) {
    const SoqlCase cases[] = {
        {"NumberOfEmployees > 1000 AND Name LIKE 'E%'",
         {"NumberOfEmployees > 1000 AND Name LIKE 'E%'"},
         [](const Record &r) { return employees(r) > 1000 && starts_folded(r, "Name", "E"); }},
        {"NumberOfEmployees = 120", {"NumberOfEmployees = 120"}, [](const Record &r) { return employees(r) == 120; }},
        {"NumberOfEmployees <> 120",
         {"NumberOfEmployees != 120"},
         [](const Record &r) { return has_employees(r) && employees(r) != 120; }},
        {"NumberOfEmployees < 265",
         {"NumberOfEmployees < 265"},
         [](const Record &r) { return has_employees(r) && employees(r) < 265; }},
        {"NumberOfEmployees <= 265",
         {"NumberOfEmployees <= 265"},
         [](const Record &r) { return has_employees(r) && employees(r) <= 265; }},
        {"NumberOfEmployees >= 9000",
         {"NumberOfEmployees >= 9000"},
         [](const Record &r) { return employees(r) >= 9000; }},
        {"5000 < NumberOfEmployees", {"NumberOfEmployees > 5000"}, [](const Record &r) { return employees(r) > 5000; }},
        {"NumberOfEmployees < 264.5",
         {"NumberOfEmployees <= 264"},
         [](const Record &r) { return has_employees(r) && employees(r) < 265; }},
        {"Name NOT LIKE 'G%'", {""}, [](const Record &r) { return !starts_folded(r, "Name", "G"); }},
        {"Rating IS NULL", {"Rating = null"}, [](const Record &r) { return !field(r, "Rating"); }},
        {"Rating IS NOT NULL", {"Rating != null"}, [](const Record &r) { return field(r, "Rating").has_value(); }},
        {"IsDeleted = 1", {"IsDeleted = true"}, [](const Record &r) { return is(r, "IsDeleted", "true"); }},
        {"CreatedDate >= {ts '2013-01-04 23:59:59'}",
         {"CreatedDate >= 2013-01-04T23:59:59Z"},
         [](const Record &r) { return field(r, "CreatedDate") >= std::string("2013-01-04T23:59:59"); }},
        {"SLAExpirationDate__c < {d '2030-01-01'}",
         {"SLAExpirationDate__c < 2030-01-01"},
         [](const Record &r) {
             return field(r, "SLAExpirationDate__c") && *field(r, "SLAExpirationDate__c") < "2030-01-01";
         }},
        {"Name = 'O''Brien 100% Organic_Farms'",
         {"Name = 'O\\'Brien 100% Organic_Farms'"},
         [](const Record &r) { return is(r, "Name", "O'Brien 100% Organic_Farms"); }},
        // An OR whose every leaf Salesforce takes goes as one OR.
        {"NumberOfEmployees = 120 OR Rating = 'Hot'",
         {"NumberOfEmployees = 120 OR Rating = 'Hot'"},
         [](const Record &r) { return employees(r) == 120 || is(r, "Rating", "Hot"); }},
        // An IN list on an indexed field becomes that OR too.
        {"Id IN ('001E000000ACC01IAH', '001E000000ACC03IAH')",
         {"Id = '001E000000ACC01IAH' OR Id = '001E000000ACC03IAH'"},
         [](const Record &r) { return is(r, "Id", "001E000000ACC01IAH") || is(r, "Id", "001E000000ACC03IAH"); }},
        // Salesforce takes an Id in its 15-character form too (the 18 less
        // the three that spell its case), and so does the engine's own check.
        {"Id = '001E000000ACC02'",
         {"Id = '001E000000ACC02'"},
         [](const Record &r) { return is(r, "Id", "001E000000ACC02IAH"); }},
        {"Id IN ('001E000000ACC01', '001E000000ACC03IAH')",
         {"Id = '001E000000ACC01' OR Id = '001E000000ACC03IAH'"},
         [](const Record &r) { return is(r, "Id", "001E000000ACC01IAH") || is(r, "Id", "001E000000ACC03IAH"); }},
        {"Id > '001E000000ACC10'",
         {""},
         [](const Record &r) { return *field(r, "Id") > std::string("001E000000ACC10IAH"); }},
        {"Id = '001E000000Acc02'", {"Id = '001E000000Acc02'"}, [](const Record &) { return false; }},
        // A value no record of the field can equal sends nothing: no query
        // at all, or under OR (an IN list) the query without that leaf.
        {"Id = 'plain'", {}, [](const Record &) { return false; }},
        {"NumberOfEmployees = 334.3", {}, [](const Record &) { return false; }},
        {"Name = '" + std::string(256, 'x') + "'", {}, [](const Record &) { return false; }},
        {"Id IN ('plain', '001E000000ACC01IAH')",
         {"Id = '001E000000ACC01IAH'"},
         [](const Record &r) { return is(r, "Id", "001E000000ACC01IAH"); }},
        {"Id IN ('plain', 'no Id either')", {}, [](const Record &) { return false; }},
        {"NumberOfEmployees IN (9000, 120.5)",
         {"NumberOfEmployees = 9000"},
         [](const Record &r) { return employees(r) == 9000; }},
        // A leaf it cannot take splits the OR: that leaf's query has no WHERE.
        {"NumberOfEmployees = 120 OR Name NOT LIKE 'G%'",
         {"NumberOfEmployees = 120", ""},
         [](const Record &r) { return employees(r) == 120 || !starts_folded(r, "Name", "G"); }},
        {"NumberOfEmployees > 100 AND (Rating = 'Hot' OR Rating = 'Cold')",
         {"Rating = 'Hot' AND NumberOfEmployees > 100", "Rating = 'Cold' AND NumberOfEmployees > 100"},
         [](const Record &r) { return employees(r) > 100 && (is(r, "Rating", "Hot") || is(r, "Rating", "Cold")); }},
        // Nothing from inside a function; a dead end sends nothing at all.
        {"IIF(NumberOfEmployees < 5000, 1, 0) = 0",
         {""},
         [](const Record &r) { return !(has_employees(r) && employees(r) < 5000); }},
        {"1 = 2", {}, [](const Record &) { return false; }},
    };
    sent_wheres();
    for (const SoqlCase &c : cases) {
        EXPECT_EQ(run(std::string("SELECT Id FROM Account WHERE ") + c.where), picked(c.keep)) << c.where;
        EXPECT_EQ(sent_wheres(), c.sent) << c.where;
    }
}

// The engine's `_` is one character, the service's one UTF-16 unit: a
// character outside the Basic Multilingual Plane is two. The pattern goes
// with its `_` widened to `%`, so that no record the engine's LIKE takes is
// lost, in a query or in the rows a DELETE changes.
TEST_F(WhereSoql, ALikeSentToTheServiceLosesNoRecord) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    ASSERT_NE(emulator->call("POST", "/records/Account",
                             "[{\"Name\": \"x" + emoji + "y\"}, {\"Name\": \"xay\"}, {\"Name\": \"x" + emoji + emoji +
                                 "y\"}, {\"Name\": \"" + emoji + "\"}]"),
              "");
    accounts = emulator->records("Account");
    const std::set<std::string> one_between =
        picked([&](const Record &r) { return is(r, "Name", ("x" + emoji + "y").c_str()) || is(r, "Name", "xay"); });
    ASSERT_EQ(one_between.size(), 2u);
    sent_wheres();
    EXPECT_EQ(run("SELECT Id FROM Account WHERE Name LIKE 'x_y'"), one_between);
    EXPECT_EQ(sent_wheres(), std::vector<std::string>{"Name LIKE 'x%y'"});
    EXPECT_EQ(run("SELECT Id FROM Account WHERE Name LIKE '_'"),
              picked([&](const Record &r) { return is(r, "Name", emoji.c_str()); }));
    EXPECT_EQ(sent_wheres(), std::vector<std::string>{"Name LIKE '%'"});

    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"DELETE FROM Account WHERE Name LIKE 'x_y'", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, stmt);
    SQLLEN deleted = 0;
    SQLRowCount(stmt, &deleted);
    EXPECT_EQ(deleted, 2);
    for (const Record &r : emulator->records("Account"))
        EXPECT_EQ(one_between.count(*field(r, "Id")), 0u) << *field(r, "Name");
}

// = on a DOUBLE field holds within six decimals, which the service would
// not apply: it is sent as the range of the doubles that print alike, and
// the records just inside that range are found while those just outside
// are not.
TEST_F(WhereSoql, AnEqualityOnADoubleFieldLosesNoRecord) {
    ASSERT_NE(emulator->call("POST", "/records/Account",
                             "[{\"Name\": \"just above\", \"AnnualRevenue\": 30000000.0000001},"
                             " {\"Name\": \"just below\", \"AnnualRevenue\": 29999999.9999996},"
                             " {\"Name\": \"a millionth off\", \"AnnualRevenue\": 30000000.000001}]"),
              "");
    accounts = emulator->records("Account");
    const std::set<std::string> alike = picked([](const Record &r) {
        auto revenue = field(r, "AnnualRevenue");
        return is(r, "Name", "just above") || is(r, "Name", "just below") ||
               (revenue && strtod(revenue->c_str(), nullptr) == 30000000);
    });
    ASSERT_GE(alike.size(), 3u); // the org's own records of 30000000 too
    sent_wheres();
    EXPECT_EQ(run("SELECT Id FROM Account WHERE AnnualRevenue = 30000000"), alike);
    EXPECT_EQ(sent_wheres(),
              std::vector<std::string>{"AnnualRevenue >= 29999999.9999995 AND AnnualRevenue <= 30000000.0000005"});
}

// The 15-character form of an Id names its record wherever the engine
// checks it: a reference field, a parameter, a join, a derived table.
TEST_F(WhereSoql, TheShortFormOfAnIdNamesItsRecord) {
    const std::vector<Record> contacts = emulator->records("Contact");
    const std::string account = *field(accounts[1], "Id"), other = *field(accounts[2], "Id");
    const std::string short_form = account.substr(0, 15), other_short = other.substr(0, 15);
    auto contacts_of = [&](const std::set<std::string> &of) {
        std::set<std::string> ids;
        for (const Record &r : contacts)
            if (field(r, "AccountId") && of.count(*field(r, "AccountId"))) ids.insert(*field(r, "Id"));
        return ids;
    };
    ASSERT_FALSE(contacts_of({account}).empty());
    struct Case {
        std::string sql, parameter;
        std::set<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT Id FROM Contact WHERE AccountId = '" + short_form + "'", "", contacts_of({account})},
        {"SELECT Id FROM Contact WHERE AccountId IN ('" + short_form + "', '" + other_short + "')", "",
         contacts_of({account, other})},
        {"SELECT Id FROM Contact WHERE AccountId = ?", short_form, contacts_of({account})},
        {"SELECT Id FROM Account WHERE Id = ?", short_form, {account}},
        {"SELECT c.Id FROM Contact c JOIN Account a ON c.AccountId = a.Id WHERE a.Id = '" + short_form + "'", "",
         contacts_of({account})},
        {"SELECT s.Id FROM (SELECT Id FROM Account) s WHERE s.Id = '" + short_form + "'", "", {account}},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.sql, c.parameter), c.rows) << c.sql << " with " << c.parameter;
}

} // namespace
