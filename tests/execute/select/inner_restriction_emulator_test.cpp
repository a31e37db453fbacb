// Inner sides restricted by what reaches them, against the emulator through
// libodbc, over objects of several batches: an outer join whose inner side
// is a parenthesised join, an EXISTS nested two levels whose innermost
// condition names the outermost table, and a correlated EXISTS whose
// sub-query joins two objects. The rows are SQLite's over the same records,
// and every level of lookups goes in batches of outer values: the queries
// sent are a few per hundred outer rows, not one per outer row.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_sqlite.h"

namespace {

// Accounts in two halves (the second's ParentId naming one of the first),
// contacts of the accounts round the list (every sixth with none) and
// opportunities: more records of each object than a batch holds.
constexpr int kParents = 1100, kContacts = 2200, kOpportunities = 1100;

std::unique_ptr<SqlitePeer> peer;
size_t accounts = 0, contacts = 0;

class InnerRestrictionEmulator : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        std::vector<std::string> records;
        for (int i = 0; i < kParents; ++i) records.push_back(R"({"Name": "Top )" + std::to_string(i) + R"("})");
        const std::vector<std::string> parents = post_records("Account", records);
        ASSERT_EQ(parents.size(), size_t(kParents));
        records.clear();
        for (int i = 0; i < kParents; ++i)
            records.push_back(R"({"Name": "Sub )" + std::to_string(i) + R"(", "ParentId": ")" +
                              parents[size_t(i * 7 % kParents)] + R"("})");
        post_records("Account", records);
        std::vector<std::string> ids;
        for (const sfemu::Record &r : emulator->records("Account")) ids.push_back(field_text(r, "Id"));
        records.clear();
        for (int i = 0; i < kContacts; ++i)
            records.push_back(R"({"LastName": "Zed )" + std::to_string(i) + "\"" +
                              (i % 6 ? R"(, "AccountId": ")" + ids[size_t(i * 13) % ids.size()] + "\"" : "") + "}");
        post_records("Contact", records);
        records.clear();
        for (int i = 0; i < kOpportunities; ++i)
            records.push_back(R"({"Name": "Opp )" + std::to_string(i) +
                              R"(", "StageName": "Prospecting", "CloseDate": "2020-01-01", "AccountId": ")" +
                              ids[size_t(i * 17) % ids.size()] + R"("})");
        post_records("Opportunity", records);
        peer = std::make_unique<SqlitePeer>();
        peer->load("Account", {"Id", "Name", "ParentId"});
        peer->load("Contact", {"Id", "LastName", "AccountId"});
        peer->load("Opportunity", {"Id", "Name", "AccountId"});
        accounts = ids.size();
        contacts = emulator->records("Contact").size();
    }
    static void TearDownTestSuite() {
        peer.reset();
        EmulatorSession::TearDownTestSuite();
    }

    void connect(int filter_local) {
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=" + std::to_string(filter_local) + ";"));
    }
};

// Each query's rows are SQLite's, under both filter_local settings, and the
// queries it sends (query and queryMore calls) stay within a few per hundred
// outer rows: one per batch of up to 200 outer values at every level of
// lookups, and the outer object's own pages.
TEST_F(InnerRestrictionEmulator, EveryLevelOfLookupsGoesInBatchesAndGivesSQLitesRows) {
    ASSERT_GT(accounts, size_t(2000));
    ASSERT_GT(contacts, size_t(2000));
    const struct {
        const char *text;
        size_t outer; // the outer object's records
    } cases[] = {
        {"SELECT c.LastName, a.Name, p.Name FROM Contact c LEFT OUTER JOIN"
         " (Account a LEFT OUTER JOIN Account p ON p.Id = a.ParentId) ON a.Id = c.AccountId",
         contacts},
        {"SELECT a.Name FROM Account a WHERE EXISTS (SELECT c.Id FROM Contact c WHERE c.AccountId = a.Id"
         " AND EXISTS (SELECT p.Id FROM Account p WHERE p.Id = a.ParentId))",
         accounts},
        {"SELECT a.Name FROM Account a WHERE EXISTS"
         " (SELECT c.Id FROM Contact c, Opportunity o WHERE c.AccountId = a.Id AND o.AccountId = c.AccountId)",
         accounts},
    };
    for (int filter_local : {0, 1}) {
        SCOPED_TRACE(filter_local);
        connect(filter_local);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            emulator->call("DELETE", "/requests");
            EXPECT_EQ(sorted(rows_of(c.text)), sorted(peer->rows(c.text)));
            // Each query and queryMore body holds its queryString or
            // queryLocator element, opened and closed.
            const size_t sent =
                (emulator->requests_with("queryString>") + emulator->requests_with("queryLocator>")) / 2;
            EXPECT_GT(sent, 0u);
            EXPECT_LE(sent, c.outer / 100 + 6);
        }
        close_session();
    }
}

} // namespace
