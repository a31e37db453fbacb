// The query cache's memory, against the emulator through libodbc: with the
// cache on, many distinct statements whose replies are large each leave
// their reply in the cache, which holds no more than its budget (the
// work_mem_size of the connection, 4 MiB here) however many come; the
// process grows by little more than that, and the latest reply still
// answers its statement again with no query. A reply of many pages larger
// than the budget is read a page at a time, not gathered whole.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// Big__c: records whose text is 5,000 characters long, fewer than one
// batch of 200, so that every reply is complete in one and about 1 MB.
constexpr int kRecords = 190;
constexpr long kBudgetMiB = 4;

std::string big_object() {
    return R"({
  "name": "Big__c", "label": "Big", "keyPrefix": "a0B",
  "fields": [
    { "name": "Name", "type": "string", "label": "Big Name", "length": 80, "nameField": true },
    { "name": "Body__c", "type": "textarea", "label": "Body", "length": 32768 },
    { "name": "Num__c", "type": "double", "label": "Num", "precision": 18, "scale": 0 }
  ],
  "generate": { "count": )" +
           std::to_string(kRecords) + R"(, "values": { "Name": "B{n}", "Num__c": "{n}", "Body__c": ")" +
           std::string(5000, 'b') +
           R"({n}" } }
})";
}

// The process's anonymous resident memory (RssAnon), in KiB; files it maps
// are not counted.
long anonymous_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

class QueryCacheMemory : public EmulatorSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own(sfemu::Options().with_object("Big__c.json", big_object())));
        // The WHERE goes to the service, so that each statement is a text
        // of its own in the cache.
        ASSERT_NO_FATAL_FAILURE(
            open_session("filter_local=0;query_timeout=600;work_mem_size=" + std::to_string(kBudgetMiB) + ";"));
    }

    static std::string statement(int k) {
        return "SELECT Name, Body__c FROM Big__c WHERE Num__c > -" + std::to_string(k);
    }
    size_t queries_for(const std::string &sql) {
        emulator->call("DELETE", "/requests");
        EXPECT_EQ(rows_of(sql).size(), size_t(kRecords)) << sql;
        return emulator->requests_with("queryString>") / 2;
    }
};

// Sixty distinct replies of about 1 MB each: without a bound the cache
// would hold some 60 MB; within it the process grows by the budget and
// what one statement's reply needs while it is read, never by the replies
// let go. The latest reply answers again without a query; the first, long
// let go, asks again.
TEST_F(QueryCacheMemory, ManyLargeRepliesStayWithinTheBudget) {
    constexpr int kStatements = 60;
    ASSERT_EQ(queries_for(statement(0)), 1u);
    const long before = anonymous_kib();
    ASSERT_GT(before, 0);
    for (int k = 1; k < kStatements; ++k) ASSERT_EQ(queries_for(statement(k)), 1u) << k;
    const long grown = anonymous_kib() - before;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine: the process's size
    // says nothing of what the cache holds.
    (void)grown;
#else
    EXPECT_LT(grown, (kBudgetMiB + 16) * 1024) << "KiB grown over " << kStatements << " replies";
#endif
    EXPECT_EQ(queries_for(statement(kStatements - 1)), 0u);
    EXPECT_EQ(queries_for(statement(0)), 1u);
}

// Paged__c: records of 1,500 characters in pages of 2,000 (some 3 MB each),
// twenty thousand of them: some 30 MB read whole.
constexpr int kPagedRecords = 20000;

std::string paged_object() {
    return R"({
  "name": "Paged__c", "label": "Paged", "keyPrefix": "a0P",
  "fields": [
    { "name": "Name", "type": "string", "label": "Paged Name", "length": 80, "nameField": true },
    { "name": "Body__c", "type": "textarea", "label": "Body", "length": 32768 }
  ],
  "generate": { "count": )" +
           std::to_string(kPagedRecords) + R"(, "values": { "Name": "P{n}", "Body__c": ")" + std::string(1500, 'p') +
           R"({n}" } }
})";
}

class PagedReplyMemory : public EmulatorSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own(sfemu::Options().with_object("Paged__c.json", paged_object())));
        ASSERT_NO_FATAL_FAILURE(
            open_session("filter_local=1;query_timeout=600;work_mem_size=" + std::to_string(kBudgetMiB) + ";"));
    }
};

// With filter_local=1 a paged reply is gathered whole for the cache while it
// fits the budget; this one does not, so its pages are let go as they are
// read: at its last row the process has grown by a few pages and their
// texts, not by the 30 MB of all of them.
TEST_F(PagedReplyMemory, APagedReplyPastTheBudgetIsNotGatheredWhole) {
    ASSERT_EQ(rows_of("SELECT Name FROM Paged__c WHERE Name = 'P1'").size(), 1u);
    const long before = anonymous_kib();
    ASSERT_GT(before, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT Name, Body__c FROM Paged__c"), SQL_NTS)));
    SQLCHAR body[2048];
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(stmt, 2, SQL_C_CHAR, body, sizeof body, &length)));
    int rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) ++rows;
    const long grown = anonymous_kib() - before;
    SQLCloseCursor(stmt);
    EXPECT_EQ(rows, kPagedRecords);
#if defined(__SANITIZE_ADDRESS__)
    (void)grown; // freed memory waits in the sanitizer's quarantine
#else
    EXPECT_LT(grown, (kBudgetMiB + 16) * 1024) << "KiB grown while the reply was read";
#endif
}

} // namespace
