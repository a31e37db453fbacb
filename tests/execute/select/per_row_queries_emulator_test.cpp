// Queries run once per outer row, against the emulator through libodbc: a
// correlated sub-query or a join's inner table runs its query again for every
// row of an outer query. The emulator, as Salesforce does, keeps ten query
// cursors open per user and drops the oldest when one more opens, and its
// batches are capped small here so that every query of the test pages. The
// rows are compared with those the test picks from the org's records, and
// the queries sent are read back from the emulator's request record.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// Accounts and contacts beside the org's own: enough that every object
// takes several batches of kBatch, and more outer rows than cursors.
constexpr int kAccounts = 60, kContacts = 60, kBatch = 20;

// The rows of an inner join of Contact with Account as the records give
// them: each contact of an account, "LastName|account Name".
Rows contacts_with_account_names() {
    std::map<std::string, std::string> names;
    for (const sfemu::Record &r : emulator->records("Account")) names[field_text(r, "Id")] = field_text(r, "Name");
    Rows rows;
    for (const sfemu::Record &r : emulator->records("Contact"))
        if (names.count(field_text(r, "AccountId")))
            rows.push_back(field_text(r, "LastName") + "|" + names[field_text(r, "AccountId")]);
    return rows;
}

class PerRowQueries : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        std::string accounts = "[";
        for (int i = 0; i < kAccounts; ++i)
            accounts += std::string(i ? "," : "") + R"({"Name": "Paged )" + std::to_string(i) + R"("})";
        ASSERT_NE(emulator->call("POST", "/records/Account", accounts + "]"), "");
        // Each contact belongs to an account of the org, round the list.
        std::vector<std::string> ids;
        for (const sfemu::Record &r : emulator->records("Account")) ids.push_back(field_text(r, "Id"));
        std::string contacts = "[";
        for (int i = 0; i < kContacts; ++i)
            contacts += std::string(i ? "," : "") + R"({"LastName": "Zed )" + std::to_string(i) +
                        R"(", "AccountId": ")" + ids[size_t(i) % ids.size()] + R"("})";
        ASSERT_NE(emulator->call("POST", "/records/Contact", contacts + "]"), "");
        ASSERT_NE(emulator->call("POST", "/settings", R"({"batchSizeCap": )" + std::to_string(kBatch) + "}"), "");
    }

    void connect(int filter_local) {
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=" + std::to_string(filter_local) + ";"));
    }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }
};

// An outer object of several batches, each of its rows running a correlated
// EXISTS that stops at its first row and a correlated scalar sub-query, both
// over a paging object (their conditions stay in the engine): the EXISTS
// leaves a cursor open every time, and the outer query's own, the oldest,
// is never the one the service drops. Every account comes, with the largest
// contact name.
TEST_F(PerRowQueries, AStatementKeepsItsCursorsWhileItsSubQueriesPageAndStopEarly) {
    connect(0);
    Rows expected;
    std::string largest;
    for (const sfemu::Record &r : emulator->records("Contact")) largest = std::max(largest, field_text(r, "LastName"));
    for (const sfemu::Record &r : emulator->records("Account")) expected.push_back(field_text(r, "Id") + "|" + largest);
    ASSERT_GT(expected.size(), size_t(kBatch * 3));
    EXPECT_EQ(
        sorted(rows_of("SELECT a.Id, (SELECT MAX(c.LastName) FROM Contact c WHERE UPPER(c.LastName) <> UPPER(a.Name))"
                       " FROM Account a"
                       " WHERE EXISTS (SELECT c.Id FROM Contact c WHERE UPPER(c.LastName) <> UPPER(a.Name))")),
        sorted(expected));
}

// A join's inner table is queried once its outer row is known, with the
// restriction the join condition gives it: no query reads the whole of
// Account, the inner table (listed first: the first entry nests innermost,
// and reading the contacts outside the accounts costs no more).
TEST_F(PerRowQueries, AJoinsInnerTableIsNeverQueriedUnrestricted) {
    connect(0);
    const Rows expected = contacts_with_account_names();
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(sorted(rows_of("SELECT c.LastName, a.Name FROM Account a JOIN Contact c ON c.AccountId = a.Id")),
              sorted(expected));
    size_t account_queries = 0;
    for (const std::string &q : emulator->queries_sent()) {
        if (q.find(" FROM Account") == std::string::npos) continue;
        ++account_queries;
        EXPECT_NE(q.find(" FROM Account WHERE Id "), std::string::npos) << q;
    }
    EXPECT_GT(account_queries, 0u);
}

// An inner restriction that no record can be sent for (an integer field
// against an outer value with a fraction) makes the inner object be read
// whole: once for the statement, its rows then kept for every later outer
// row, never once per such row (three of the org's accounts give a
// fraction here). The rows are those the records give.
TEST_F(PerRowQueries, AnInnerObjectWhoseRestrictionCannotBeSentIsReadOnce) {
    connect(0);
    std::vector<std::pair<std::string, long>> employees;
    for (const sfemu::Record &r : emulator->records("Account"))
        if (field_text(r, "NumberOfEmployees") != "~")
            employees.emplace_back(field_text(r, "Name"), std::stol(field_text(r, "NumberOfEmployees")));
    Rows expected;
    size_t fractions = 0;
    for (const auto &[outer, n] : employees) {
        if (n % 8 != 0) ++fractions;
        for (const auto &[inner, m] : employees)
            if (m * 8 == n) expected.push_back(outer + "|" + inner);
    }
    ASSERT_GE(fractions, 2u);
    ASSERT_FALSE(expected.empty());
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(sorted(rows_of("SELECT b.Name, a.Name FROM Account b, Account a"
                             " WHERE a.NumberOfEmployees = b.NumberOfEmployees / 8.0")),
              sorted(expected));
    size_t whole = 0;
    for (const std::string &q : emulator->queries_sent())
        if (q.find(" FROM Account") != std::string::npos && q.find(" WHERE ") == std::string::npos) ++whole;
    EXPECT_LE(whole, 2u) << "the outer read and one whole read of the inner object";
}

// Filtering locally with no replies kept between statements
// (query_timeout=0), a join's inner object that fits one read is read at
// most twice for the statement (the first run's read, then once whole into
// the rows the engine keeps), not once per outer row; the same rows.
TEST_F(PerRowQueries, AnInnerObjectHeldWholeIsReadOnceForTheStatement) {
    ASSERT_NE(emulator->call("POST", "/settings", R"({"batchSizeCap": 2000})"), "");
    ASSERT_NO_FATAL_FAILURE(open_session("filter_local=1;query_timeout=0;"));
    const Rows expected = contacts_with_account_names();
    ASSERT_GT(expected.size(), size_t(kBatch));
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(sorted(rows_of("SELECT c.LastName, a.Name FROM Contact c, Account a WHERE c.AccountId = a.Id")),
              sorted(expected));
    size_t account_queries = 0;
    for (const std::string &q : emulator->queries_sent())
        if (q.find(" FROM Account") != std::string::npos) ++account_queries;
    EXPECT_LE(account_queries, 2u);
    ASSERT_NE(emulator->call("POST", "/settings", R"({"batchSizeCap": )" + std::to_string(kBatch) + "}"), "");
}

// The inner lookups of consecutive outer rows go in one query, the Id IN
// list of the values the outer batch holds, whether the inner table is a
// join's or a correlated sub-query's: one lookup query per outer batch, not
// one per outer row, and the same rows. Filtering locally, the first lookup
// finds the object larger than a batch and batches from then on.
TEST_F(PerRowQueries, InnerLookupsOfConsecutiveOuterRowsGoInOneQuery) {
    std::map<std::string, std::string> names;
    for (const sfemu::Record &r : emulator->records("Account")) names[field_text(r, "Id")] = field_text(r, "Name");
    Rows joined;
    std::set<std::string> with_contacts;
    size_t contacts = 0;
    for (const sfemu::Record &r : emulator->records("Contact")) {
        ++contacts;
        if (!names.count(field_text(r, "AccountId"))) continue;
        joined.push_back(field_text(r, "LastName") + "|" + names[field_text(r, "AccountId")]);
        with_contacts.insert(names[field_text(r, "AccountId")]);
    }
    const Rows having(with_contacts.begin(), with_contacts.end());
    auto batches = [](size_t rows) { return (rows + kBatch - 1) / kBatch; };
    // Lookup queries of `object`: its queries restricted by an IN list.
    auto lookups = [](const std::string &object) {
        size_t n = 0;
        for (const std::string &q : emulator->queries_sent())
            if (q.find(" FROM " + object + " WHERE ") != std::string::npos) {
                EXPECT_NE(q.find(" IN (&apos;"), std::string::npos) << q;
                ++n;
            }
        return n;
    };
    for (int filter_local : {0, 1}) {
        SCOPED_TRACE(filter_local);
        connect(filter_local);
        emulator->call("DELETE", "/requests");
        EXPECT_EQ(sorted(rows_of("SELECT c.LastName, a.Name FROM Account a JOIN Contact c ON c.AccountId = a.Id")),
                  sorted(joined));
        const size_t account_lookups = lookups("Account");
        EXPECT_GE(account_lookups, 1u);
        EXPECT_LE(account_lookups, batches(contacts));
        emulator->call("DELETE", "/requests");
        EXPECT_EQ(sorted(rows_of("SELECT a.Name FROM Account a"
                                 " WHERE EXISTS (SELECT c.Id FROM Contact c WHERE c.AccountId = a.Id)")),
                  having);
        const size_t contact_lookups = lookups("Contact");
        EXPECT_GE(contact_lookups, 1u);
        EXPECT_LE(contact_lookups, batches(names.size()));
        close_session();
    }
}

// The inner lookups of an outer join batch as an inner join's do, whichever
// side drives: one Id IN query per outer batch, each contact given its own
// account or, when the ON condition holds for none, its NULL-extended row.
// A full join reads its inner object once, whole, and keeps the accounts no
// contact matched for its second phase.
TEST_F(PerRowQueries, OuterJoinLookupsGoInBatchesAndAFullJoinReadsItsInnerObjectOnce) {
    std::map<std::string, std::string> paged; // Id -> Name of the accounts the ON condition takes
    for (const sfemu::Record &r : emulator->records("Account"))
        if (field_text(r, "Name").rfind("Paged ", 0) == 0) paged[field_text(r, "Id")] = field_text(r, "Name");
    Rows outer;
    std::set<std::string> matched;
    size_t contacts = 0;
    for (const sfemu::Record &r : emulator->records("Contact")) {
        ++contacts;
        auto account = paged.find(field_text(r, "AccountId"));
        outer.push_back(field_text(r, "LastName") + "|" + (account == paged.end() ? "~" : account->second));
        if (account != paged.end()) matched.insert(account->first);
    }
    Rows full = outer;
    for (const sfemu::Record &r : emulator->records("Account"))
        if (!matched.count(field_text(r, "Id"))) full.push_back("~|" + field_text(r, "Name"));
    ASSERT_LT(matched.size(), paged.size()); // some accounts only the full join gives
    const size_t batches = (contacts + kBatch - 1) / kBatch;
    const struct {
        const char *sql;
        const Rows &rows;
        bool full;
    } cases[] = {
        {"SELECT c.LastName, a.Name FROM Contact c LEFT JOIN Account a ON c.AccountId = a.Id AND a.Name LIKE 'Paged%'",
         outer, false},
        {"SELECT c.LastName, a.Name FROM Account a RIGHT JOIN Contact c ON c.AccountId = a.Id AND a.Name LIKE 'Paged%'",
         outer, false},
        {"SELECT c.LastName, a.Name FROM Contact c FULL JOIN Account a ON c.AccountId = a.Id AND a.Name LIKE 'Paged%'",
         full, true},
    };
    for (int filter_local : {0, 1}) {
        connect(filter_local);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.sql) + " filter_local=" + std::to_string(filter_local));
            emulator->call("DELETE", "/requests");
            EXPECT_EQ(sorted(rows_of(c.sql)), sorted(c.rows));
            // Lookups are the restricted queries (filtering locally, the
            // first run's whole read comes before them); the full join's
            // read is the one query of Account.
            size_t account_queries = 0;
            for (const std::string &q : emulator->queries_sent()) {
                if (q.find(c.full ? " FROM Account" : " FROM Account WHERE ") == std::string::npos) continue;
                ++account_queries;
                if (c.full)
                    EXPECT_EQ(q.find(" WHERE "), std::string::npos) << q;
                else
                    EXPECT_NE(q.find(" IN (&apos;"), std::string::npos) << q;
            }
            if (c.full)
                EXPECT_EQ(account_queries, 1u);
            else
                EXPECT_LE(account_queries, batches);
            EXPECT_GE(account_queries, 1u);
        }
        close_session();
    }
}

// Filtering locally, the first run of a selective query on an object that
// does not fit one batch lets the first batch go, puts the select list on
// the oversize list and sends its WHERE at once: the same rows, the object
// never paged through; later runs send their WHERE alone.
TEST_F(PerRowQueries, AFirstLocalRunOnALargeObjectSendsItsWhereOnceABatchIsFull) {
    connect(1);
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(rows_of("SELECT Name FROM Account WHERE Name = 'Paged 7'"), Rows{"Paged 7"});
    EXPECT_EQ(emulator->queries_sent(), (Rows{"SELECT Name  FROM Account LIMIT 2000",
                                              "SELECT Name  FROM Account WHERE Name = &apos;Paged 7&apos;"}));
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(rows_of("SELECT Name FROM Account WHERE Name = 'Paged 8'"), Rows{"Paged 8"});
    EXPECT_EQ(emulator->queries_sent(), Rows{"SELECT Name  FROM Account WHERE Name = &apos;Paged 8&apos;"});
}

// The same across statements of one connection: a cursor read part way
// keeps its rows while another statement runs more paging queries than
// the service keeps cursors, each closed after its first row.
TEST_F(PerRowQueries, ACursorReadPartWayOutlivesOtherStatementsQueries) {
    connect(0);
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(other, sql("SELECT Id FROM Account"), SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(other)));
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT LastName FROM Contact"), SQL_NTS))) << diag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diag();
        SQLCloseCursor(stmt);
    }
    size_t fetched = 1;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(other))) ++fetched;
    EXPECT_EQ(rc, SQL_NO_DATA) << diag_text(SQL_HANDLE_STMT, other);
    EXPECT_EQ(fetched, emulator->records("Account").size());
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Posts records of an object (a JSON list's items), failing when the
// service refuses them.
void post_records(const char *object, const std::string &records) {
    ASSERT_NE(emulator->call("POST", std::string("/records/") + object, "[" + records + "]"), "");
}

// Accounts in two generations: `tops` named "Top i", then `subs` named
// "Sub i" whose parent is the top i * 7 round the tops; *ids then the Ids
// of every account of the org.
void post_tops_and_subs(int tops, int subs, std::vector<std::string> *ids) {
    std::string records;
    for (int i = 0; i < tops; ++i)
        records += std::string(i ? "," : "") + R"({"Name": "Top )" + std::to_string(i) + R"("})";
    ASSERT_NO_FATAL_FAILURE(post_records("Account", records));
    std::vector<std::string> top_ids;
    for (const sfemu::Record &r : emulator->records("Account"))
        if (field_text(r, "Name").rfind("Top ", 0) == 0) top_ids.push_back(field_text(r, "Id"));
    ASSERT_FALSE(top_ids.empty());
    records.clear();
    for (int i = 0; i < subs; ++i)
        records += std::string(i ? "," : "") + R"({"Name": "Sub )" + std::to_string(i) + R"(", "ParentId": ")" +
                   top_ids[size_t(i * 7) % top_ids.size()] + R"("})";
    ASSERT_NO_FATAL_FAILURE(post_records("Account", records));
    for (const sfemu::Record &r : emulator->records("Account")) ids->push_back(field_text(r, "Id"));
}

// Filtering locally, a join's inner object of a few batches whose lookups
// would take several IN queries (its outer object's batch holds more
// distinct values than one lookup query carries) is read whole once and
// answers every lookup of the statement, and, kept, the next statement's:
// for a flat LEFT JOIN and an outer join whose inner side is a
// parenthesised join (the parent lookups have no outer values in view once
// the accounts are kept). The outer object, paged, is held whole too. The
// rows are those the records give; the first run sends a few Account
// queries, the second no query at all.
class HeldLookups : public EmulatorSession {
protected:
    static constexpr int kHalf = 450, kContacts = 840, kCap = 700;

    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        std::vector<std::string> ids;
        ASSERT_NO_FATAL_FAILURE(post_tops_and_subs(kHalf, kHalf, &ids));
        // Every sixth contact has no account.
        std::string contacts;
        for (int i = 0; i < kContacts; ++i)
            contacts += std::string(i ? "," : "") + R"({"LastName": "Zed )" + std::to_string(i) + R"(")" +
                        (i % 6 ? R"(, "AccountId": ")" + ids[size_t(i * 13) % ids.size()] + R"(")" : std::string()) +
                        "}";
        ASSERT_NO_FATAL_FAILURE(post_records("Contact", contacts));
        ASSERT_NE(emulator->call("POST", "/settings", R"({"batchSizeCap": )" + std::to_string(kCap) + "}"), "");
    }
};

TEST_F(HeldLookups, AnInnerObjectOfAFewBatchesAnswersEveryLookupFromOneRead) {
    std::map<std::string, sfemu::Record> accounts;
    for (const sfemu::Record &r : emulator->records("Account")) accounts[field_text(r, "Id")] = r;
    ASSERT_GT(accounts.size(), size_t(kCap));
    auto name = [&](const std::string &id) { return accounts.count(id) ? field_text(accounts[id], "Name") : "~"; };
    Rows flat, nested;
    for (const sfemu::Record &c : emulator->records("Contact")) {
        const std::string account = field_text(c, "AccountId");
        const std::string parent = accounts.count(account) ? name(field_text(accounts[account], "ParentId")) : "~";
        flat.push_back(field_text(c, "LastName") + "|" + name(account));
        nested.push_back(field_text(c, "LastName") + "|" + name(account) + "|" + parent);
    }
    const struct {
        const char *sql;
        const Rows &rows;
    } cases[] = {
        {"SELECT c.LastName, a.Name FROM Contact c LEFT OUTER JOIN Account a ON a.Id = c.AccountId", flat},
        {"SELECT c.LastName, a.Name, p.Name FROM Contact c LEFT OUTER JOIN"
         " (Account a LEFT OUTER JOIN Account p ON p.Id = a.ParentId) ON a.Id = c.AccountId",
         nested},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        // A connection of its own: nothing kept from another case.
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=1;"));
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            emulator->call("DELETE", "/requests");
            EXPECT_EQ(sorted(rows_of(c.sql)), sorted(c.rows));
            size_t account_queries = 0;
            const Rows sent = emulator->queries_sent();
            for (const std::string &q : sent)
                if (q.find(" FROM Account") != std::string::npos) ++account_queries;
            // The first run: each select list's probe of one batch, the
            // count, the whole read, and for the parents a few lookups
            // before the whole read answers them.
            if (run == 1)
                EXPECT_LE(account_queries, 14u) << ::testing::PrintToString(sent);
            else
                EXPECT_EQ(sent, Rows{});
        }
        close_session();
    }
}

// An outer join whose inner side is an inner join of Account with its
// parent: the inner join is restricted by each contact's account, its
// lookups batched over the contacts the service returns, never run whole
// for a contact. Most contacts are managers, and most of those of the first
// two first names, which only the engine can compare: the outer rows are
// far more than a batch of lookups, and a few rows the service returns are
// dropped. A third of the contacts' accounts have a parent, the others none
// (the inner join has no row for them), and some contacts have no account:
// both of the last get their row with the accounts NULL. The rows are those
// the records give; the queries sent stay within one for every hundred outer
// rows and one more for each object, and no parent that the accounts'
// lookups read is asked for again.
class ParentLookups : public EmulatorSession {
protected:
    static constexpr int kTops = 300, kSubs = 300, kContacts = 2400, kCap = 2000;

    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        std::vector<std::string> ids;
        ASSERT_NO_FATAL_FAILURE(post_tops_and_subs(kTops, kSubs, &ids));
        // Every seventh contact has no account.
        for (int from = 0; from < kContacts; from += 400) {
            std::string contacts;
            for (int i = from; i < from + 400; ++i)
                contacts +=
                    std::string(i > from ? "," : "") + R"({"LastName": "Zed )" + std::to_string(i) +
                    R"(", "FirstName": "First)" + std::to_string(i % 8 == 7 ? 2 : i % 2) + R"(", "Title": ")" +
                    (i % 5 ? "Manager" : "Clerk") + R"(")" +
                    (i % 7 ? R"(, "AccountId": ")" + ids[size_t(i * 13) % ids.size()] + R"(")" : std::string()) + "}";
            ASSERT_NO_FATAL_FAILURE(post_records("Contact", contacts));
        }
        ASSERT_NE(emulator->call("POST", "/settings", R"({"batchSizeCap": )" + std::to_string(kCap) + "}"), "");
    }
};

TEST_F(ParentLookups, AnInnerJoinInsideAnOuterJoinIsLookedUpInBatches) {
    std::map<std::string, sfemu::Record> accounts;
    for (const sfemu::Record &r : emulator->records("Account")) accounts[field_text(r, "Id")] = r;
    Rows wanted;
    for (const sfemu::Record &c : emulator->records("Contact")) {
        if (field_text(c, "Title") != "Manager" || !(field_text(c, "FirstName") < "First2")) continue;
        const auto account = accounts.find(field_text(c, "AccountId"));
        const auto parent =
            account == accounts.end() ? accounts.end() : accounts.find(field_text(account->second, "ParentId"));
        const bool joined = parent != accounts.end();
        wanted.push_back(field_text(c, "LastName") + "|" + (joined ? field_text(account->second, "Name") : "~") + "|" +
                         (joined ? field_text(parent->second, "Name") : "~"));
    }
    // Several batches of lookups, of up to 200 values each.
    ASSERT_GT(wanted.size(), size_t(5 * 200));
    const char *text = "SELECT c.LastName, a.Name, p.Name FROM Contact c LEFT OUTER JOIN"
                       " (Account a INNER JOIN Account p ON p.Id = a.ParentId) ON a.Id = c.AccountId"
                       " WHERE c.Title = 'Manager' AND c.FirstName < 'First2'";
    for (int filter_local : {0, 1}) {
        SCOPED_TRACE(filter_local);
        // A connection of its own: nothing kept from another run.
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=" + std::to_string(filter_local) + ";"));
        emulator->call("DELETE", "/requests");
        EXPECT_EQ(sorted(rows_of(text)), sorted(wanted));
        const Rows sent = emulator->queries_sent();
        size_t contact_queries = 0, account_queries = 0;
        for (const std::string &q : sent) {
            if (q.find(" FROM Contact") != std::string::npos) ++contact_queries;
            if (q.find(" FROM Account") != std::string::npos) ++account_queries;
        }
        // Each query's text up to its values, and how many it carries.
        std::string shown;
        for (const std::string &q : sent)
            shown += "\n  " + q.substr(0, q.find(" IN (") == std::string::npos ? q.size() : q.find(" IN (") + 4) +
                     " (" + std::to_string(std::count(q.begin(), q.end(), ',')) + " commas)";
        // The parents' lookups gather the parents of several batches of
        // accounts, read ahead, rather than one batch's each.
        EXPECT_LE(contact_queries + account_queries, wanted.size() / 100 + 2) << shown;
        // A parent the accounts' lookups have read already (their select
        // list holds the parent's columns) is copied from their batch, never
        // asked for again.
        std::set<std::string> read_as_accounts;
        for (const std::string &q : sent) {
            const size_t list = q.find(" FROM Account WHERE Id IN (");
            if (list == std::string::npos) continue;
            const bool of_accounts = q.find("ParentId") < list;
            for (size_t at = q.find('(', list) + 1; at < q.size();) {
                const size_t end = std::min(q.find(',', at), q.find(')', at));
                std::string id = q.substr(at, end - at);
                for (const char *quote : {"&apos;", "'"})
                    for (size_t found; (found = id.find(quote)) != std::string::npos;) id.erase(found, strlen(quote));
                if (of_accounts)
                    read_as_accounts.insert(id);
                else
                    EXPECT_EQ(read_as_accounts.count(id), 0u) << id << shown;
                at = end + 1;
                if (end == std::string::npos || q[end] == ')') break;
            }
        }
        close_session();
    }
}

} // namespace
