// The registry of live handles: an address map under one lock. Lookups are
// made on every entry point's handle check, so the map is a hash table.
#include "interface/handle_registry.h"
#include "support/hot_path.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<const void *, const void *> owners; // handle -> owning connection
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
    std::lock_guard<std::mutex> guard(r.lock);
    r.owners[handle] = owner;
}

void forget_handle(const void *handle) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.owners.erase(handle);
    r.generation.fetch_add(1, std::memory_order_release);
}

void forget_owned_by(const void *owner) {
    if (!owner) return;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto at = r.owners.begin(); at != r.owners.end();)
        at = at->second == owner ? r.owners.erase(at) : std::next(at);
    r.generation.fetch_add(1, std::memory_order_release);
}

QVSF_HOT bool handle_is_live(const void *handle) {
    if (!handle) return false;
    // The handle this thread found live last is live still while nothing
    // has been forgotten since: an application calling on one statement
    // row after row takes the lock once.
    // One thread-local record: the hit costs one look-up of the thread's storage.
    struct LastLive {
        const void *handle = nullptr;
        uint64_t generation = 0;
    };
    thread_local LastLive last;
    Registry &r = registry();
    if (handle == last.handle && r.generation.load(std::memory_order_acquire) == last.generation) return true;
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.owners.count(handle) == 0) return false;
    last = {handle, r.generation.load(std::memory_order_relaxed)};
    return true;
}
