// Joins whose outer rows repeat their keys in no order, as the contacts of a
// real organisation share their accounts, against an emulator org of the
// test's own through libodbc: each distinct key is asked for once a
// statement, the inner lookups going 200 keys to a query, and a second run
// of the statement on the same connection sends no more than the first.
// The rows are compared with those the test picks from the org's records;
// the queries are read back from the emulator's request record.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// About seven contacts an account, one in three a manager; the accounts a
// contact names are drawn at random (a fixed seed), so the same key comes
// back after many others and never in order.
constexpr int kAccounts = 2000, kContacts = 14000;

// A small generator of its own: the same draws on every platform.
struct Draws {
    uint64_t state = 0x9E3779B97F4A7C15u;
    size_t below(size_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return size_t(state >> 33) % n;
    }
};

class RepeatedKeys : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        auto post = [](const char *object, const std::vector<std::string> &records) {
            for (size_t from = 0; from < records.size(); from += 500) {
                std::string body = "[";
                for (size_t i = from; i < std::min(records.size(), from + 500); ++i)
                    body += (i > from ? "," : "") + records[i];
                ASSERT_NE(emulator->call("POST", std::string("/records/") + object, body + "]"), "");
            }
        };
        std::vector<std::string> accounts;
        for (int i = 0; i < kAccounts; ++i) accounts.push_back(R"({"Name": "Shared )" + std::to_string(i) + R"("})");
        ASSERT_NO_FATAL_FAILURE(post("Account", accounts));
        std::vector<std::string> ids;
        for (const sfemu::Record &r : emulator->records("Account"))
            if (field_text(r, "Name").rfind("Shared ", 0) == 0) ids.push_back(field_text(r, "Id"));
        ASSERT_EQ(ids.size(), size_t(kAccounts));
        Draws draws;
        std::vector<std::string> contacts;
        for (int i = 0; i < kContacts; ++i)
            contacts.push_back(R"({"LastName": "Many )" + std::to_string(i) + R"(", "Title": ")" +
                               (i % 3 ? "Clerk" : "Manager") + R"(", "AccountId": ")" + ids[draws.below(ids.size())] +
                               R"("})");
        ASSERT_NO_FATAL_FAILURE(post("Contact", contacts));
    }
};

// The contacts (managers only, or all) beside their account's name ("~"
// where none is found), and the distinct accounts they name.
struct Expected {
    Rows rows;
    size_t keys = 0;
};

Expected contacts_with_accounts(bool managers_only, bool left) {
    std::map<std::string, std::string> names;
    for (const sfemu::Record &r : emulator->records("Account")) names[field_text(r, "Id")] = field_text(r, "Name");
    Expected out;
    std::set<std::string> keys;
    for (const sfemu::Record &r : emulator->records("Contact")) {
        if (managers_only && field_text(r, "Title") != "Manager") continue;
        const std::string account = field_text(r, "AccountId");
        if (account != "~") keys.insert(account);
        auto found = names.find(account);
        if (found != names.end())
            out.rows.push_back(field_text(r, "LastName") + "|" + found->second);
        else if (left)
            out.rows.push_back(field_text(r, "LastName") + "|~");
    }
    std::sort(out.rows.begin(), out.rows.end());
    out.keys = keys.size();
    return out;
}

// The lookups of Account by Id ("Id IN (...)", however the list is
// written), and every query, sent since the request record was cleared.
struct Sent {
    size_t lookups = 0, queries = 0;
};

Sent sent() {
    Sent out;
    for (const std::string &q : emulator->queries_sent()) {
        ++out.queries;
        if (q.find(" FROM Account WHERE ") != std::string::npos && q.find("Id IN (") != std::string::npos)
            ++out.lookups;
    }
    return out;
}

// Each form of the join runs twice on one connection: every run finds
// each distinct account in at most one lookup of 200 keys (and a few
// more), and the second run sends no more queries than the first.
TEST_F(RepeatedKeys, EachKeyIsAskedForOnceAStatement) {
    const Expected managers = contacts_with_accounts(true, true), joined = contacts_with_accounts(true, false),
                   everyone = contacts_with_accounts(false, true);
    ASSERT_GT(managers.keys, size_t(kAccounts * 3 / 4));
    const std::string from_managers = " WHERE c.Title = 'Manager'";
    const struct {
        const char *form;
        std::string sql;
        const Expected &expected;
        const char *keywords;
    } cases[] = {
        {"LEFT JOIN",
         "SELECT c.LastName, a.Name FROM Contact c LEFT OUTER JOIN Account a ON c.AccountId = a.Id" + from_managers,
         managers, ""},
        {"INNER JOIN",
         "SELECT c.LastName, a.Name FROM Contact c INNER JOIN Account a ON c.AccountId = a.Id" + from_managers, joined,
         ""},
        {"RIGHT JOIN, not filtering locally",
         "SELECT c.LastName, a.Name FROM Account a RIGHT OUTER JOIN Contact c ON c.AccountId = a.Id" + from_managers,
         managers, "filter_local=0;"},
        {"correlated sub-query",
         "SELECT c.LastName, (SELECT a.Name FROM Account a WHERE a.Id = c.AccountId) FROM Contact c" + from_managers,
         managers, ""},
        {"LEFT JOIN of every contact, not filtering locally",
         "SELECT c.LastName, a.Name FROM Contact c LEFT OUTER JOIN Account a ON c.AccountId = a.Id", everyone,
         "filter_local=0;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        ASSERT_NO_FATAL_FAILURE(open_session(c.keywords));
        const size_t most = c.expected.keys / 200 + 4;
        size_t first_queries = 0;
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            emulator->call("DELETE", "/requests");
            EXPECT_EQ(sorted(rows_of(c.sql)), c.expected.rows);
            const Sent now = sent();
            EXPECT_GT(now.lookups, 0u);
            EXPECT_LE(now.lookups, most) << c.expected.keys << " distinct accounts";
            if (run == 1)
                first_queries = now.queries;
            else
                EXPECT_LE(now.queries, first_queries);
        }
        close_session();
    }
}

} // namespace
