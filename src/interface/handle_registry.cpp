// The registry of live handles: an address map under one lock. Lookups are
// made on every entry point's handle check, so the map is a hash table.
#include "interface/handle_registry.h"
#include "qvsf/handles.h"
#include "support/hot_path.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// What the registry knows of a handle: the connection owning it, and its
// node type as it was made, so that a statement's connection is found
// without reading a record another thread may be freeing.
struct Entry {
    const void *owner;
    int32_t node_type;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<const void *, Entry> owners; // handle -> owner and type
    // Moves on at every forgetting, under the lock: a handle found live at
    // one generation is live until the next.
    std::atomic<uint64_t> generation{1};
};

// Goes with the library (a driver manager unloads it when its last handle
// is gone).
Registry &registry() {
    static Registry instance;
    return instance;
}

} // namespace

void register_handle(const void *handle, const void *owner) {
    if (!handle) return;
    Registry &r = registry();
    Entry entry{owner, 0};
    std::memcpy(&entry.node_type, handle, sizeof entry.node_type);
    std::lock_guard<std::mutex> guard(r.lock);
    r.owners[handle] = entry;
}

void forget_handle(const void *handle) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.owners.erase(handle);
    r.generation.fetch_add(1);
}

void forget_owned_by(const void *owner) {
    if (!owner) return;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto at = r.owners.begin(); at != r.owners.end();)
        at = at->second.owner == owner ? r.owners.erase(at) : std::next(at);
    r.generation.fetch_add(1);
}

namespace {

// The thread's last handle found live, with what the registry knows of it:
// live still while nothing has been forgotten since, so an application
// calling on one statement row after row takes the lock once. One
// thread-local record: the hit costs one look-up of the thread's storage.
struct LastLive {
    const void *handle = nullptr;
    uint64_t generation = 0;
    Entry entry{};
};

const Entry *live_entry(const void *handle) {
    if (!handle) return nullptr;
    thread_local LastLive last;
    Registry &r = registry();
    // Sequentially consistent: a statement call reads it after marking its
    // entry, and a connection's record waits for marked entries after the
    // forgetting that moved it (interface/statement_gate.cpp).
    if (handle == last.handle && r.generation.load() == last.generation) return &last.entry;
    std::lock_guard<std::mutex> guard(r.lock);
    auto at = r.owners.find(handle);
    if (at == r.owners.end()) return nullptr;
    last = {handle, r.generation.load(std::memory_order_relaxed), at->second};
    return &last.entry;
}

} // namespace

QVSF_HOT bool handle_is_live(const void *handle) { return live_entry(handle) != nullptr; }

QVSF_HOT const void *live_statement_connection(const void *handle) {
    const Entry *entry = live_entry(handle);
    return entry && entry->node_type == NODE_STMT ? entry->owner : nullptr;
}

QVSF_HOT uint64_t handles_forgotten() { return registry().generation.load(std::memory_order_acquire); }
