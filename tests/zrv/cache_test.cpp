// The reply caches with a clock the test moves: lifetimes, shared query
// replies and their references, flushes after changes, the query replies'
// budget and the order they go in, and the description stores: the
// decoded descriptions lent by name, the global one handed out in copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zrv/sf_soap_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

int64_t g_now = 1000;
int64_t test_clock() { return g_now; }

struct Cached : Driver {
    explicit Cached(intptr_t lifetime, int flush = 1, size_t budget = SIZE_MAX) {
        g_now = 1000;
        init_cache(&handle);
        setup_cache(&handle, lifetime, flush, budget);
        zrv_cache_set_clock(&handle, test_clock);
    }
    ~Cached() { term_cache(&handle); }
    // A reply with room for `records` records, none read yet.
    int add(const char *soql, query_reply **out = nullptr, int32_t records = 0) {
        auto *reply = static_cast<query_reply *>(calloc(1, sizeof(query_reply)));
        if (records > 0) {
            reply->records = static_cast<record_entry *>(calloc(size_t(records), sizeof(record_entry)));
            reply->capacity = records;
        }
        if (out) *out = reply;
        char *text = strdup(soql);
        int taken = add_to_cache_query(&handle, text, reply);
        if (!taken) {
            free(text);
            release_query_reply(reply);
            if (out) *out = nullptr;
        }
        return taken;
    }
    query_reply *find(const char *soql) {
        query_reply *reply = nullptr;
        return in_cache_query(&handle, soql, &reply) ? reply : nullptr;
    }
};

// The texts of the cache's query entries, the latest used first; the
// entries' bytes must add up to what the cache says it holds.
std::vector<std::string> entries(const ZrvCache *cache) {
    std::vector<std::string> texts;
    size_t bytes = 0;
    for (const ZrvQueryEntry *e = cache->queries; e; e = e->next) {
        texts.push_back(e->soql);
        bytes += e->bytes;
    }
    EXPECT_EQ(bytes, cache->held);
    EXPECT_LE(cache->held, cache->budget);
    return texts;
}

using Texts = std::vector<std::string>;

} // namespace

TEST(QueryCache, OffWhenLifetimeIsNotPositive) {
    for (intptr_t lifetime : {0, -5}) {
        Cached cache(lifetime);
        EXPECT_EQ(cache.add("SELECT Id FROM Account"), 0);
        EXPECT_EQ(cache.find("SELECT Id FROM Account"), nullptr);
    }
}

TEST(QueryCache, ExpiredEntriesAreNeverServed) {
    Cached cache(60);
    query_reply *reply = nullptr;
    ASSERT_EQ(cache.add("SELECT Id FROM Account", &reply), 1);
    in_cache_query_close(&cache.handle, reply); // the first reader is done
    g_now += 60;
    EXPECT_EQ(cache.find("SELECT Id FROM Account"), reply); // at the edge of its life
    in_cache_query_close(&cache.handle, reply);
    EXPECT_EQ(cache.find("SELECT Id FROM Account "), nullptr); // exact text only
    g_now += 1;
    EXPECT_EQ(cache.find("SELECT Id FROM Account"), nullptr);
    EXPECT_EQ(cache.handle.cache->queries, nullptr); // nobody read it: gone
}

TEST(QueryCache, SharedReplyOutlivesExpiryWhileRead) {
    Cached cache(10);
    query_reply *reply = nullptr;
    cache.add("Q", &reply);
    EXPECT_EQ(cache.find("Q"), reply);
    EXPECT_EQ(cache.handle.cache->queries->references, 2);
    in_cache_query_close(&cache.handle, reply); // one statement resets; the other reads on
    g_now += 11;
    cache.add("R"); // the sweep marks the expired but read entry stale
    ZrvQueryEntry *old = cache.handle.cache->queries->next;
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->stale, 1);
    EXPECT_EQ(old->reply->done, 0); // still readable
    EXPECT_EQ(cache.find("Q"), nullptr);
    in_cache_query_close(&cache.handle, reply); // the last reader lets it go
    EXPECT_EQ(cache.handle.cache->queries->next, nullptr);
}

TEST(QueryCache, ChangesFlushUnlessTurnedOff) {
    {
        Cached cache(60, 1);
        query_reply *read = nullptr;
        cache.add("READ", &read);
        query_reply *idle = nullptr;
        cache.add("IDLE", &idle);
        in_cache_query_close(&cache.handle, idle);
        in_cache_query_update(&cache.handle);
        EXPECT_EQ(cache.find("IDLE"), nullptr);
        EXPECT_EQ(cache.find("READ"), nullptr);          // stale: a new start queries again
        ASSERT_NE(cache.handle.cache->queries, nullptr); // but its reader keeps its rows
        EXPECT_EQ(cache.handle.cache->queries->reply, read);
        in_cache_query_close(&cache.handle, read);
        EXPECT_EQ(cache.handle.cache->queries, nullptr);
    }
    {
        Cached cache(60, 0);
        query_reply *reply = nullptr;
        cache.add("Q", &reply);
        in_cache_query_close(&cache.handle, reply);
        in_cache_query_update(&cache.handle);
        EXPECT_EQ(cache.find("Q"), reply);
        in_cache_query_close(&cache.handle, reply);
    }
}

TEST(DescriptionCache, LendsOneDecodedReplyByNameForTheConnection) {
    Cached cache(60);
    auto described = [](const char *name) {
        auto *reply = static_cast<describeSObject_reply *>(calloc(1, sizeof(describeSObject_reply)));
        reply->name = strdup(name);
        return reply;
    };
    describeSObject_reply *first = described("Account");
    EXPECT_EQ(add_to_cache_dso(&cache.handle, "Account", first), first);
    // Names compare as Salesforce compares them, without case; every
    // asking is lent the one reply.
    for (const char *name : {"Account", "account", "ACCOUNT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(in_cache_dso(&cache.handle, name), first);
    }
    EXPECT_EQ(in_cache_dso(&cache.handle, "Accounts"), nullptr);
    EXPECT_EQ(in_cache_dso(&cache.handle, "Accoun"), nullptr);

    // A reply lent out is never replaced under its readers: the later one
    // goes and the first answers.
    EXPECT_EQ(add_to_cache_dso(&cache.handle, "ACCOUNT", described("ACCOUNT")), first);
    EXPECT_EQ(in_cache_dso(&cache.handle, "Account"), first);
    EXPECT_EQ(cache.handle.cache->objects->next, nullptr);
    g_now += 100000; // descriptions do not expire
    EXPECT_EQ(in_cache_dso(&cache.handle, "Account"), first);

    SFRESPONSE *first_global = sf_new_response(nullptr);
    first_global->status = 200;
    first_global->body = strdup("<a/>");
    first_global->body_length = 4;
    SFRESPONSE *got = nullptr;
    EXPECT_EQ(in_cache_dg(&cache.handle, &got), 0);
    add_to_cache_dg(&cache.handle, first_global);
    g_now += 100000;
    ASSERT_EQ(in_cache_dg(&cache.handle, &got), 1);
    EXPECT_NE(got, first_global);
    EXPECT_EQ(std::string(got->body, 4), "<a/>");
    sf_release_response(got);
    sf_release_response(first_global);

    EXPECT_EQ(check_more_than_one_read(&cache.handle, "SELECT x"), 0);
    EXPECT_TRUE(zrv_reads_object_whole(&cache.handle, "Big__c"));
    add_to_oversize_list(&cache.handle, "SELECT x FROM Big__c", "Big__c", nullptr);
    EXPECT_EQ(check_more_than_one_read(&cache.handle, "SELECT x FROM Big__c"), 1);
    EXPECT_EQ(check_more_than_one_read(&cache.handle, "SELECT x"), 0);
    // Only the object read in pages stops being read whole, whatever the
    // case its name is written in.
    EXPECT_FALSE(zrv_reads_object_whole(&cache.handle, "big__C"));
    EXPECT_TRUE(zrv_reads_object_whole(&cache.handle, "Account"));
}

// Past its budget the cache lets go of the entries least recently used
// (added or found) that no statement reads; when all that is left is being
// read, a new reply is not kept.
TEST(QueryCache, PastItsBudgetTheLeastRecentlyUsedGoFirst) {
    size_t one = 0;
    {
        Cached probe(60);
        probe.add("Q0", nullptr, 1000);
        one = probe.handle.cache->held;
    }
    ASSERT_GT(one, 1000 * sizeof(record_entry));
    // Room for three, whatever room the allocator gives each reply's chunks.
    Cached cache(60, 1, 3 * one + one / 2);
    query_reply *q[10] = {};
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(cache.add(("Q" + std::to_string(i)).c_str(), &q[i], 1000), 1);
        in_cache_query_close(&cache.handle, q[i]);
    }
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q3", "Q2", "Q1"}));
    ASSERT_EQ(cache.find("Q1"), q[1]); // Q1 is now the latest used
    in_cache_query_close(&cache.handle, q[1]);
    ASSERT_EQ(cache.add("Q4", &q[4], 1000), 1);
    in_cache_query_close(&cache.handle, q[4]);
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q4", "Q1", "Q3"}));
    EXPECT_EQ(cache.find("Q2"), nullptr);

    // A reply still read is never let go for room: the next one goes.
    ASSERT_EQ(cache.add("Q5", &q[5], 1000), 1); // Q5 read on
    for (int i = 6; i <= 8; ++i) {
        ASSERT_EQ(cache.add(("Q" + std::to_string(i)).c_str(), &q[i], 1000), 1);
        in_cache_query_close(&cache.handle, q[i]);
    }
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q8", "Q7", "Q5"}));
    // Every entry read: nothing can go, and Q9 is not kept.
    ASSERT_EQ(cache.find("Q7"), q[7]);
    ASSERT_EQ(cache.find("Q8"), q[8]);
    EXPECT_EQ(cache.add("Q9", nullptr, 1000), 0);
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q8", "Q7", "Q5"}));
    for (int i : {5, 7, 8}) in_cache_query_close(&cache.handle, q[i]);
    ASSERT_EQ(cache.add("Q9", &q[9], 1000), 1);
    in_cache_query_close(&cache.handle, q[9]);
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q9", "Q8", "Q7"}));

    // Entries that expire or are flushed give their room back.
    g_now += 61;
    ASSERT_EQ(cache.add("Q10", &q[0], 10), 1);
    in_cache_query_close(&cache.handle, q[0]);
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q10"}));
    in_cache_query_update(&cache.handle);
    EXPECT_EQ(entries(cache.handle.cache), Texts{});
    EXPECT_EQ(cache.handle.cache->held, 0u);
}

// A reply being gathered for the cache takes its room as it grows: the
// entries least recently used that no statement reads go before it is
// whole, so that it and those kept stay within the budget together; one
// still read stays.
TEST(QueryCache, AReplyBeingGatheredTakesItsRoomAsItGrows) {
    size_t one = 0;
    {
        Cached probe(60);
        probe.add("Q0", nullptr, 1000);
        one = probe.handle.cache->held;
    }
    Cached cache(60, 1, 3 * one + one / 2);
    query_reply *q[4] = {};
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(cache.add(("Q" + std::to_string(i)).c_str(), &q[i], 1000), 1);
        if (i != 2) in_cache_query_close(&cache.handle, q[i]); // Q2 read on
    }
    reserve_cache_room(&cache.handle, one);
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q3", "Q2"}));
    reserve_cache_room(&cache.handle, 3 * one);
    EXPECT_EQ(entries(cache.handle.cache), (Texts{"Q2"}));
    in_cache_query_close(&cache.handle, q[2]);
}

// A reply larger than the whole budget is not kept, and takes no room
// from the replies kept.
TEST(QueryCache, AReplyLargerThanTheBudgetIsNotKept) {
    Cached cache(60, 1, 64 * 1024);
    query_reply *small = nullptr;
    ASSERT_EQ(cache.add("SMALL", &small, 10), 1);
    in_cache_query_close(&cache.handle, small);
    const size_t held = cache.handle.cache->held;
    EXPECT_EQ(cache.add("LARGE", nullptr, 64 * 1024 / sizeof(record_entry)), 0);
    EXPECT_EQ(entries(cache.handle.cache), Texts{"SMALL"});
    EXPECT_EQ(cache.handle.cache->held, held);
    EXPECT_EQ(cache.find("LARGE"), nullptr);
    EXPECT_EQ(cache.find("SMALL"), small);
    in_cache_query_close(&cache.handle, small);
}
