// The reply caches of one driver connection: describeSObjects replies by
// object name, decoded once and lent to every caller (names compared
// without case, as Salesforce names objects, so that `ACCOUNT` and
// `Account` share one describe), and the describeGlobal reply (both for the
// connection's life),
// decoded query replies by SOQL text (fresh for `lifetime` seconds, shared
// by reference count, flushed after data changes), and the list of SELECT
// texts whose replies needed paging. An entry past its lifetime is never
// served. The query replies hold at most the cache's budget of memory
// together: a new one takes the room of those least recently used that
// no statement reads (a reply gathered page by page for the cache takes it
// as it grows), and one larger than the whole budget is not kept.
// The clock is the system's unless a test replaces it.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <malloc.h>

#include <strings.h>

#include "zrv/sf_soap_internal.h"
#include "zrv/zrv_internal.h"

namespace {

int64_t system_seconds() { return static_cast<int64_t>(time(nullptr)); }

// Copies handed out are bound to the session's context; copies kept are
// bound to none, since a context may go before the cache does.
SFCONTEXT *live_context(const ZrvConnection *handle) { return handle->session ? handle->session->context : nullptr; }

int64_t now(const ZrvCache *cache) { return cache->clock ? cache->clock() : system_seconds(); }

bool expired(const ZrvCache *cache, const ZrvQueryEntry *entry, int64_t at) {
    return entry->added + cache->lifetime < at;
}

// The entry at `*link` out of the list, freed with what it holds.
void drop_query_entry(ZrvCache *cache, ZrvQueryEntry **link) {
    ZrvQueryEntry *entry = *link;
    *link = entry->next;
    cache->held -= entry->bytes;
    free(entry->soql);
    release_query_reply(entry->reply);
    free(entry);
}

// Removes every entry for which `drop` answers true (after letting it mark).
template <typename Drop> void sweep(ZrvCache *cache, Drop drop) {
    for (ZrvQueryEntry **link = &cache->queries; *link;) {
        if (drop(*link))
            drop_query_entry(cache, link);
        else
            link = &(*link)->next;
    }
}

// Lets go of the entries least recently used that no statement reads
// until `bytes` more fit the budget; false when they cannot.
bool make_room(ZrvCache *cache, size_t bytes) {
    if (bytes > cache->budget) return false;
    while (cache->held > cache->budget - bytes) {
        ZrvQueryEntry **oldest = nullptr;
        for (ZrvQueryEntry **link = &cache->queries; *link; link = &(*link)->next)
            if ((*link)->references <= 0) oldest = link;
        if (!oldest) return false; // what is left is being read
        drop_query_entry(cache, oldest);
    }
    return true;
}

} // namespace

void init_cache(ZrvConnection *handle) { handle->cache = static_cast<ZrvCache *>(calloc(1, sizeof(ZrvCache))); }

void setup_cache(ZrvConnection *handle, intptr_t lifetime, int32_t flush, size_t budget) {
    if (!handle->cache) return;
    handle->cache->lifetime = lifetime;
    handle->cache->flush = flush;
    handle->cache->budget = budget;
}

void zrv_cache_set_clock(ZrvConnection *handle, ZrvClock clock) {
    if (handle->cache) handle->cache->clock = clock;
}

void term_cache(ZrvConnection *handle) {
    ZrvCache *cache = handle->cache;
    if (!cache) return;
    for (ZrvObjectEntry *entry = cache->objects, *next; entry; entry = next) {
        next = entry->next;
        free(entry->name);
        release_describeSObject_reply(entry->reply);
        free(entry);
    }
    for (ZrvOversizeEntry *entry = cache->oversize, *next; entry; entry = next) {
        next = entry->next;
        free(entry->text);
        free(entry->object);
        free(entry);
    }
    while (cache->queries) drop_query_entry(cache, &cache->queries);
    sf_release_response(cache->global);
    free(cache);
    handle->cache = nullptr;
}

const describeSObject_reply *in_cache_dso(const ZrvConnection *handle, const char *name) {
    if (!handle->cache) return nullptr;
    for (const ZrvObjectEntry *entry = handle->cache->objects; entry; entry = entry->next)
        if (strcasecmp(entry->name, name) == 0) return entry->reply;
    return nullptr;
}

const describeSObject_reply *add_to_cache_dso(ZrvConnection *handle, const char *name, describeSObject_reply *reply) {
    ZrvCache *cache = handle->cache;
    ZrvObjectEntry **link = cache ? &cache->objects : nullptr;
    for (; link && *link; link = &(*link)->next) {
        // A description lent out stays as it is for its readers.
        if (strcasecmp((*link)->name, name) == 0) {
            release_describeSObject_reply(reply);
            return (*link)->reply;
        }
    }
    auto *entry = link ? static_cast<ZrvObjectEntry *>(calloc(1, sizeof(ZrvObjectEntry))) : nullptr;
    char *name_copy = entry ? strdup(name) : nullptr;
    if (!name_copy) {
        free(entry);
        release_describeSObject_reply(reply);
        return nullptr;
    }
    entry->name = name_copy;
    entry->reply = reply;
    *link = entry;
    return reply;
}

int in_cache_dg(ZrvConnection *handle, SFRESPONSE **response) {
    if (!handle->cache || !handle->cache->global) return 0;
    *response = sf_duplicate_response(live_context(handle), handle->cache->global);
    return *response ? 1 : 0;
}

void add_to_cache_dg(ZrvConnection *handle, const SFRESPONSE *response) {
    if (!handle->cache) return;
    SFRESPONSE *copy = sf_duplicate_response(nullptr, response);
    if (!copy) return;
    sf_release_response(handle->cache->global);
    handle->cache->global = copy;
}

int add_to_cache_query(ZrvConnection *handle, char *soql, query_reply *reply) {
    ZrvCache *cache = handle->cache;
    if (!cache || cache->lifetime <= 0) return 0;
    int64_t at = now(cache);
    // Expired entries go unless still read; those are marked stale and go
    // when their last reader lets them go.
    sweep(cache, [&](ZrvQueryEntry *entry) {
        if (!expired(cache, entry, at)) return false;
        if (entry->references <= 0) return true;
        entry->stale = 1;
        return false;
    });
    auto *entry = static_cast<ZrvQueryEntry *>(calloc(1, sizeof(ZrvQueryEntry)));
    if (!entry) return 0;
    const size_t bytes = malloc_usable_size(entry) + malloc_usable_size(soql) + query_reply_bytes(reply);
    if (!make_room(cache, bytes)) {
        free(entry);
        return 0;
    }
    entry->soql = soql;
    entry->reply = reply;
    entry->added = at;
    entry->references = 1;
    entry->bytes = bytes;
    entry->next = cache->queries;
    cache->queries = entry;
    cache->held += bytes;
    return 1;
}

void reserve_cache_room(ZrvConnection *handle, size_t bytes) {
    ZrvCache *cache = handle->cache;
    if (cache && cache->lifetime > 0) make_room(cache, bytes);
}

int in_cache_query(ZrvConnection *handle, const char *soql, query_reply **reply) {
    ZrvCache *cache = handle->cache;
    if (!cache) return 0;
    int64_t at = now(cache);
    size_t length = strlen(soql);
    for (ZrvQueryEntry **link = &cache->queries; *link; link = &(*link)->next) {
        ZrvQueryEntry *entry = *link;
        if (entry->stale) continue;
        if (expired(cache, entry, at)) {
            // Past its lifetime: never served again.
            entry->stale = 1;
            continue;
        }
        if (strlen(entry->soql) != length || memcmp(entry->soql, soql, length) != 0) continue;
        ++entry->references;
        *reply = entry->reply;
        // Now the latest used: the last to go for room.
        *link = entry->next;
        entry->next = cache->queries;
        cache->queries = entry;
        return 1;
    }
    // Stale entries nobody reads any more are of no further use.
    sweep(cache, [](ZrvQueryEntry *entry) { return entry->stale && entry->references <= 0; });
    return 0;
}

void in_cache_query_close(ZrvConnection *handle, query_reply *reply) {
    ZrvCache *cache = handle->cache;
    if (!cache) return;
    for (ZrvQueryEntry **link = &cache->queries; *link; link = &(*link)->next) {
        ZrvQueryEntry *entry = *link;
        if (entry->reply != reply) continue;
        --entry->references;
        if (entry->stale && entry->references <= 0) drop_query_entry(cache, link);
        return;
    }
}

void in_cache_query_update(ZrvConnection *handle) {
    ZrvCache *cache = handle->cache;
    if (!cache || !cache->flush) return;
    ++cache->generation;
    sweep(cache, [](ZrvQueryEntry *entry) {
        if (entry->references > 0) {
            entry->stale = 1;
            return false;
        }
        return true;
    });
}

void add_to_oversize_list(ZrvConnection *handle, const char *text, const char *object, const query_reply *first) {
    if (!handle->cache) return;
    auto *entry = static_cast<ZrvOversizeEntry *>(calloc(1, sizeof(ZrvOversizeEntry)));
    char *copy = strdup(text);
    char *object_copy = strdup(object);
    if (!entry || !copy || !object_copy) {
        free(entry);
        free(copy);
        free(object_copy);
        return;
    }
    entry->text = copy;
    entry->object = object_copy;
    entry->record_bytes = first && first->count > 0 ? query_reply_bytes(first) / size_t(first->count) : 0;
    entry->next = handle->cache->oversize;
    handle->cache->oversize = entry;
}

bool zrv_reads_object_whole(const ZrvConnection *handle, const char *object) {
    if (!handle->cache) return false;
    // Salesforce compares object names without case.
    for (const ZrvOversizeEntry *entry = handle->cache->oversize; entry; entry = entry->next)
        if (strcasecmp(entry->object, object) == 0) return false;
    return true;
}

size_t oversize_record_bytes(const ZrvConnection *handle, const char *text) {
    if (!handle->cache) return 0;
    for (const ZrvOversizeEntry *entry = handle->cache->oversize; entry; entry = entry->next)
        if (strcmp(entry->text, text) == 0) return entry->record_bytes;
    return 0;
}

int check_more_than_one_read(ZrvConnection *handle, const char *text) {
    if (!handle->cache) return 0;
    for (ZrvOversizeEntry *entry = handle->cache->oversize; entry; entry = entry->next)
        if (strcmp(entry->text, text) == 0) return 1;
    return 0;
}
