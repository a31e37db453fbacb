// The reply caches with a clock the test moves: lifetimes, shared query
// replies and their references, flushes after changes, and the description
// stores that hand out copies.
#include <gtest/gtest.h>

#include "zrv/sf_soap_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

int64_t g_now = 1000;
int64_t test_clock() { return g_now; }

struct Cached : Driver {
    explicit Cached(intptr_t lifetime, int flush = 1) {
        g_now = 1000;
        init_cache(&handle);
        setup_cache(&handle, lifetime, flush);
        zrv_cache_set_clock(&handle, test_clock);
    }
    ~Cached() { term_cache(&handle); }
    int add(const char *soql, query_reply **out = nullptr) {
        auto *reply = static_cast<query_reply *>(calloc(1, sizeof(query_reply)));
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

TEST(DescriptionCache, CopiesByNameForTheConnection) {
    Cached cache(60);
    SFRESPONSE *first = sf_new_response(nullptr);
    first->status = 200;
    first->body = strdup("<a/>");
    first->body_length = 4;
    add_to_cache_dso(&cache.handle, "Account", first);
    SFRESPONSE *got = nullptr;
    // Names compare as Salesforce compares them, without case.
    for (const char *name : {"Account", "account", "ACCOUNT"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(in_cache_dso(&cache.handle, name, &got), 1);
        EXPECT_NE(got, first);
        EXPECT_EQ(std::string(got->body, 4), "<a/>");
        sf_release_response(got);
    }
    EXPECT_EQ(in_cache_dso(&cache.handle, "Accounts", &got), 0);
    EXPECT_EQ(in_cache_dso(&cache.handle, "Accoun", &got), 0);

    free(first->body);
    first->body = strdup("<b/>");
    add_to_cache_dso(&cache.handle, "ACCOUNT", first); // replaces
    ASSERT_EQ(in_cache_dso(&cache.handle, "Account", &got), 1);
    EXPECT_EQ(std::string(got->body, 4), "<b/>");
    EXPECT_EQ(cache.handle.cache->objects->next, nullptr);
    sf_release_response(got);

    EXPECT_EQ(in_cache_dg(&cache.handle, &got), 0);
    add_to_cache_dg(&cache.handle, first);
    g_now += 100000; // descriptions do not expire
    ASSERT_EQ(in_cache_dg(&cache.handle, &got), 1);
    sf_release_response(got);
    sf_release_response(first);

    EXPECT_EQ(check_more_than_one_read(&cache.handle, "SELECT x"), 0);
    add_to_oversize_list(&cache.handle, "SELECT x");
    EXPECT_EQ(check_more_than_one_read(&cache.handle, "SELECT x"), 1);
}
