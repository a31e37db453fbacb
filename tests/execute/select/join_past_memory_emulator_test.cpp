// A join of two objects by a text field no index serves, against an emulator
// org of the test's own through libodbc, at a work memory (1 MiB) that the
// inner object's rows pass: each object is read whole at most once for the
// statement, or looked up in batches of the other's values, never once per
// outer row; where it is read whole it is partitioned (the library's count
// of bytes its joins wrote grows), and the rows are SQLite's. The driver
// registered is the test build of the library, which exports that count,
// with the Salesforce driver at its default link.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_sqlite.h"

namespace {

// More records of each object than a batch of 2000; Label__c makes 5000 of
// them pass the work memory. The buyers' codes run past the sellers' (the
// LEFT JOIN's rows without a match) and each code is two buyers'.
constexpr int kBuyers = 5000, kSellers = 5000;

std::string object(const std::string &name, const char *prefix, int count, int codes) {
    return R"({
  "name": ")" +
           name + R"(", "label": ")" + name + R"(", "keyPrefix": ")" + prefix + R"(",
  "fields": [
    { "name": "Name", "type": "string", "label": "Name", "length": 80, "nameField": true },
    { "name": "Code__c", "type": "string", "label": "Code", "length": 40 },
    { "name": "Label__c", "type": "string", "label": "Label", "length": 255 },
    { "name": "Notes__c", "type": "textarea", "label": "Notes", "length": 32768 }
  ],
  "generate": { "count": )" +
           std::to_string(count) + R"(, "values": { "Name": ")" + name.substr(0, 1) + R"({n}", "Code__c": "C{n%)" +
           std::to_string(codes) + R"(}", "Label__c": ")" + std::string(240, 'l') + R"({n}", "Notes__c": ")" +
           std::string(600, 'n') + R"({n%)" + std::to_string(codes) + R"(}" } }
})";
}

// A count the loaded driver library keeps, -1 when it exports none by that
// name.
int64_t library_count(const char *name) {
    void *library = dlopen(QVSF_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return -1;
    auto count = reinterpret_cast<int64_t (*)()>(dlsym(library, name));
    const int64_t n = count ? count() : -1;
    dlclose(library);
    return n;
}

// The queries of `sent` that read `object` whole: no WHERE, no LIMIT, no
// count.
size_t whole_reads(const Rows &sent, const std::string &object) {
    size_t n = 0;
    for (const std::string &q : sent)
        if (q.find(" FROM " + object) != std::string::npos && q.find(" WHERE ") == std::string::npos &&
            q.find(" LIMIT ") == std::string::npos && q.rfind("SELECT COUNT()", 0) != 0)
            ++n;
    return n;
}

std::unique_ptr<SqlitePeer> peer;

class JoinPastMemory : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        // Read before the driver manager first loads the library.
        setenv("QVSF_TEST_SALESFORCE", "1", 1);
        ASSERT_NO_FATAL_FAILURE(
            start_suite(sfemu::Options()
                            .with_object("Buyer__c.json", object("Buyer__c", "a1B", kBuyers, 2400))
                            .with_object("Seller__c.json", object("Seller__c", "a1S", kSellers, 2000))
                            .with_library(QVSF_TEST_LIBRARY)));
        peer = std::make_unique<SqlitePeer>();
        peer->load("Buyer__c", {"Id", "Name", "Code__c", "Label__c", "Notes__c"});
        peer->load("Seller__c", {"Id", "Name", "Code__c", "Label__c", "Notes__c"});
    }
    static void TearDownTestSuite() {
        peer.reset();
        EmulatorSession::TearDownTestSuite();
    }
};

// Under both filter_local settings, with the query cache on and off, each
// statement on a connection of its own (nothing cached from another):
// SQLite's rows; every object read whole once at most, and the queries a few
// per object and per 100 outer rows. With filter_local=1 the driver finds
// reading the inner object whole cheaper than its lookups; where that would
// pass the memory, the engine reads it once and partitions it (the inner
// join's other side too, when it passes), and where it fits, the reply the
// driver read for its lookups is the one the engine keeps. A LEFT JOIN whose
// driving side fits hashes that side and reads the inner object once past
// it: nothing is partitioned unless both sides pass.
TEST_F(JoinPastMemory, EachObjectIsReadOnceAndTheSidePastTheMemoryIsPartitioned) {
    const struct {
        const char *text;
        bool past; // a side the join hashes, read whole, passes the memory
    } cases[] = {
        {"SELECT b.Name, s.Name, s.Label__c FROM Buyer__c b INNER JOIN Seller__c s ON s.Code__c = b.Code__c", true},
        {"SELECT b.Name, s.Name, s.Label__c FROM Buyer__c b LEFT JOIN Seller__c s ON s.Code__c = b.Code__c", false},
        {"SELECT b.Name, b.Label__c, s.Name, s.Label__c FROM Buyer__c b INNER JOIN Seller__c s"
         " ON s.Code__c = b.Code__c",
         true},
        {"SELECT b.Name, b.Label__c, s.Name, s.Label__c FROM Buyer__c b LEFT JOIN Seller__c s"
         " ON s.Code__c = b.Code__c",
         true},
        {"SELECT b.Name, s.Name FROM Buyer__c b LEFT JOIN Seller__c s ON s.Code__c = b.Code__c", false},
    };
    for (const std::string settings : {"filter_local=0;query_timeout=600;", "filter_local=1;query_timeout=600;",
                                       "filter_local=0;query_timeout=0;", "filter_local=1;query_timeout=0;"}) {
        const bool filter_local = settings.find("filter_local=1") != std::string::npos;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text + (" " + settings));
            ASSERT_NO_FATAL_FAILURE(open_session("work_mem_size=1;" + settings));
            emulator->call("DELETE", "/requests");
            const int64_t spilled = library_count("qvsf_join_spill_bytes");
            ASSERT_GE(spilled, 0) << "qvsf_join_spill_bytes is not exported";
            EXPECT_EQ(sorted(rows_of(c.text)), sorted(peer->rows(c.text)));
            const Rows sent = emulator->queries_sent();
            EXPECT_LE(sent.size(), size_t(kBuyers / 100 + 6)) << ::testing::PrintToString(sent);
            for (const char *name : {"Buyer__c", "Seller__c"})
                EXPECT_LE(whole_reads(sent, name), 1u) << name << ": " << ::testing::PrintToString(sent);
            if (filter_local && c.past) {
                EXPECT_GT(library_count("qvsf_join_spill_bytes"), spilled);
            }
            close_session();
        }
    }
}

// An outer join over an inner join found only by a long textarea, which
// no query can compare: the inner join runs once for the statement (its
// second object looked up by Id in batches) and its rows are found by their
// notes' contents, never run again for each outer row, with the query cache
// on and off.
TEST_F(JoinPastMemory, AnOuterJoinFoundByALongTextareaRunsItsInnerJoinOnce) {
    const std::string text = "SELECT b.Name, s.Name, t.Code__c FROM Buyer__c b LEFT JOIN (Seller__c s INNER JOIN "
                             "Seller__c t ON t.Id = s.Id) ON s.Notes__c = b.Notes__c";
    for (const std::string settings : {"filter_local=0;query_timeout=600;", "filter_local=1;query_timeout=0;"}) {
        SCOPED_TRACE(settings);
        ASSERT_NO_FATAL_FAILURE(open_session(settings));
        emulator->call("DELETE", "/requests");
        EXPECT_EQ(sorted(rows_of(text)), sorted(peer->rows(text)));
        const Rows sent = emulator->queries_sent();
        EXPECT_LE(sent.size(), size_t(kSellers / 100 + 6)) << ::testing::PrintToString(sent);
        EXPECT_LE(whole_reads(sent, "Buyer__c"), 1u) << ::testing::PrintToString(sent);
        close_session();
    }
}

} // namespace
