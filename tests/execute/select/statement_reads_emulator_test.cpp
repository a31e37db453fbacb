// What one statement, and one connection, ask of Salesforce, counted from
// the emulator's request record through libodbc: each object is described
// once per connection whatever the case its name is written in, and a
// join's inner table answered by one whole read is read once for the
// statement, not once per outer row, whether or not replies are kept
// between statements (query_timeout).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// Accounts beside the org's own: enough outer rows that a read per outer
// row is plain in the count, few enough that Account fits one batch.
constexpr int kAccounts = 150;

class StatementReads : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        std::string accounts = "[";
        for (int i = 0; i < kAccounts; ++i)
            accounts += std::string(i ? "," : "") + R"({"Name": "Read )" + std::to_string(i) + R"("})";
        ASSERT_NE(emulator->call("POST", "/records/Account", accounts + "]"), "");
    }

    void connect(const std::string &attributes) { ASSERT_NO_FATAL_FAILURE(open_session(attributes)); }

    static size_t sent(const char *call) { return emulator->requests_with(std::string("<ns1:") + call + ">"); }
};

// A fresh connection's join names its objects in another case than the
// service spells them, and a later statement in yet another: each object is
// described once, as Salesforce compares object names without case.
TEST_F(StatementReads, EachObjectIsDescribedOncePerConnectionWhateverItsCase) {
    size_t with_account = 0;
    for (const sfemu::Record &c : emulator->records("Contact"))
        if (field_text(c, "AccountId") != "~") ++with_account;
    ASSERT_GT(with_account, 0u);
    emulator->call("DELETE", "/requests");
    ASSERT_NO_FATAL_FAILURE(connect(""));
    EXPECT_EQ(rows_of("SELECT c.LastName, a.Name FROM CONTACT c JOIN account a ON c.AccountId = a.Id").size(),
              with_account);
    EXPECT_EQ(sent("describeSObjects"), 2u);
    EXPECT_FALSE(rows_of("SELECT a.Name FROM Account a, contact c WHERE a.Id = c.AccountId").empty());
    EXPECT_FALSE(rows_of("SELECT LASTNAME FROM CONTACT").empty());
    EXPECT_EQ(sent("describeSObjects"), 2u);
}

// A join whose inner table is answered by one whole read: filtering
// locally, the first run's batch of the whole object; otherwise a small
// object whose restriction (a computed one) cannot be sent. Whether replies
// are kept between statements or not (query_timeout=0), the inner table is
// read once for the statement, and each table's reads are one query.
TEST_F(StatementReads, AnInnerTableReadWholeIsReadOncePerStatement) {
    const std::vector<sfemu::Record> accounts = emulator->records("Account");
    ASSERT_GT(accounts.size(), size_t(kAccounts));
    auto upper = [](std::string text) {
        for (char &ch : text) ch = char(toupper(static_cast<unsigned char>(ch)));
        return text;
    };
    Rows by_id, by_name;
    for (const sfemu::Record &a : accounts) {
        by_id.push_back(field_text(a, "Name") + "|" + field_text(a, "Name"));
        for (const sfemu::Record &b : accounts)
            if (upper(field_text(a, "Name")) == upper(field_text(b, "Name"))) by_name.push_back(field_text(a, "Id"));
    }
    struct Case {
        const char *attributes;
        const char *query;
        const Rows *expected;
    };
    const Case cases[] = {
        {"filter_local=1;query_timeout=0;", "SELECT a.Name, b.Name FROM Account a, Account b WHERE a.Id = b.Id",
         &by_id},
        {"filter_local=1;", "SELECT a.Name, b.Name FROM Account a, Account b WHERE a.Id = b.Id", &by_id},
        {"filter_local=0;query_timeout=0;",
         "SELECT a.Id FROM Account a JOIN Account b ON UPPER(a.Name) = UPPER(b.Name)", &by_name},
        {"filter_local=1;query_timeout=0;",
         "SELECT a.Id FROM Account a JOIN Account b ON UPPER(a.Name) = UPPER(b.Name)", &by_name},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " " + c.query);
        ASSERT_NO_FATAL_FAILURE(connect(c.attributes));
        emulator->call("DELETE", "/requests");
        EXPECT_EQ(sorted(rows_of(c.query)), sorted(*c.expected));
        // The outer table's read and the inner table's one.
        EXPECT_LE(sent("query"), 2u);
        EXPECT_EQ(sent("queryMore"), 0u);
        close_session();
    }
}

} // namespace
