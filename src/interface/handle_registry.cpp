// The registry of live handles: an address map under one lock. Lookups are
// made on every entry point's handle check, so the map is a hash table.
#include "interface/handle_registry.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<const void *, const void *> owners; // handle -> owning connection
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
}

void forget_owned_by(const void *owner) {
    if (!owner) return;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto at = r.owners.begin(); at != r.owners.end();)
        at = at->second == owner ? r.owners.erase(at) : std::next(at);
}

bool handle_is_live(const void *handle) {
    if (!handle) return false;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.owners.count(handle) != 0;
}
