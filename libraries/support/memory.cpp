// Memory handles as a tree of arenas: each handle keeps its blocks on a
// doubly linked list (so one block can be freed alone) and its children on
// another; releasing a handle releases the children first.
#include "support/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

struct alignas(std::max_align_t) BlockHeader {
    BlockHeader *prev;
    BlockHeader *next;
    MemHandle *owner;
    size_t size;
};

std::atomic<size_t> live_blocks{0};
std::atomic<size_t> live_handles{0};
std::atomic<size_t> requests{0};
std::atomic<size_t> refuse_at{0};
thread_local size_t thread_failures = 0;

// Counts a failed allocation on this thread; answers null for the caller.
std::nullptr_t failed() {
    ++thread_failures;
    return nullptr;
}

// True when this request is the one the test asked to refuse.
bool refused() {
    size_t n = requests.fetch_add(1, std::memory_order_relaxed) + 1;
    return n == refuse_at.load(std::memory_order_relaxed);
}

} // namespace

struct MemHandle {
    MemHandle *parent = nullptr;
    MemHandle *first_child = nullptr;
    MemHandle *prev_sibling = nullptr;
    MemHandle *next_sibling = nullptr;
    BlockHeader *blocks = nullptr;
    // Guards the child list: connections of one environment may be made and
    // freed on different threads. It guards the block list too when the
    // handle is shared; the blocks of any other handle belong to one thread
    // at a time. No call holds two handles' locks at once.
    std::mutex lock;
    bool shared = false;
};

namespace {

// The handle's lock while its block list changes, when it is shared.
class BlocksHeld {
public:
    explicit BlocksHeld(MemHandle *handle) : handle_(handle->shared ? handle : nullptr) {
        if (handle_) handle_->lock.lock();
    }
    ~BlocksHeld() {
        if (handle_) handle_->lock.unlock();
    }
    BlocksHeld(const BlocksHeld &) = delete;
    BlocksHeld &operator=(const BlocksHeld &) = delete;

private:
    MemHandle *handle_;
};

} // namespace

extern "C" {

MemHandle *qv_mem_alloc_handle(MemHandle *parent) {
    if (refused()) return failed();
    auto *h = new (std::nothrow) MemHandle;
    if (!h) return failed();
    h->parent = parent;
    if (parent) {
        std::lock_guard<std::mutex> g(parent->lock);
        h->next_sibling = parent->first_child;
        if (parent->first_child) parent->first_child->prev_sibling = h;
        parent->first_child = h;
    }
    live_handles.fetch_add(1, std::memory_order_relaxed);
    return h;
}

MemHandle *qv_mem_alloc_shared_handle(MemHandle *parent) {
    MemHandle *h = qv_mem_alloc_handle(parent);
    if (h) h->shared = true; // before any other thread can see it
    return h;
}

void *qv_mem_alloc(MemHandle *handle, size_t size) {
    if (!handle) return nullptr;
    if (size > SIZE_MAX - sizeof(BlockHeader) || refused()) return failed();
    auto *b = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!b) return failed();
    b->owner = handle;
    b->size = size;
    b->prev = nullptr;
    BlocksHeld held(handle);
    b->next = handle->blocks;
    if (handle->blocks) handle->blocks->prev = b;
    handle->blocks = b;
    live_blocks.fetch_add(1, std::memory_order_relaxed);
    return b + 1;
}

void *qv_mem_calloc(MemHandle *handle, size_t size) {
    void *p = qv_mem_alloc(handle, size);
    if (p) std::memset(p, 0, size);
    return p;
}

static void unlink_block(BlockHeader *b) {
    MemHandle *h = b->owner;
    if (b->prev)
        b->prev->next = b->next;
    else
        h->blocks = b->next;
    if (b->next) b->next->prev = b->prev;
}

void *qv_mem_realloc(MemHandle *handle, void *block, size_t size) {
    if (!block) return qv_mem_alloc(handle, size);
    if (size > SIZE_MAX - sizeof(BlockHeader)) return failed();
    auto *b = static_cast<BlockHeader *>(block) - 1;
    if (b->owner != handle) return nullptr;
    if (refused()) return failed();
    BlocksHeld held(handle);
    BlockHeader *prev = b->prev, *next = b->next;
    auto *nb = static_cast<BlockHeader *>(std::realloc(b, sizeof(BlockHeader) + size));
    if (!nb) return failed();
    nb->size = size;
    if (prev)
        prev->next = nb;
    else
        handle->blocks = nb;
    if (next) next->prev = nb;
    return nb + 1;
}

void qv_mem_free(MemHandle *handle, void *block) {
    if (!block) return;
    auto *b = static_cast<BlockHeader *>(block) - 1;
    {
        BlocksHeld held(b->owner);
        unlink_block(b);
    }
    std::free(b);
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
}

void *qv_mem_block_calloc(size_t count, size_t size) {
    if ((size && count > SIZE_MAX / size) || refused()) return failed();
    void *p = std::calloc(count ? count : 1, size ? size : 1);
    if (!p) return failed();
    live_blocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void qv_mem_block_free(void *block) {
    if (!block) return;
    std::free(block);
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
}

char *qv_mem_strndup(MemHandle *handle, const char *text, size_t length) {
    if (!text) return nullptr;
    auto *p = static_cast<char *>(qv_mem_alloc(handle, length + 1));
    if (!p) return nullptr;
    std::memcpy(p, text, length);
    p[length] = '\0';
    return p;
}

char *qv_mem_strdup(MemHandle *handle, const char *text) {
    return text ? qv_mem_strndup(handle, text, std::strlen(text)) : nullptr;
}

// Frees the blocks of one handle and the handle itself; its children must
// already be gone.
static void free_one(MemHandle *h) {
    for (BlockHeader *b = h->blocks; b;) {
        BlockHeader *next = b->next;
        std::free(b);
        live_blocks.fetch_sub(1, std::memory_order_relaxed);
        b = next;
    }
    delete h;
    live_handles.fetch_sub(1, std::memory_order_relaxed);
}

void qv_mem_release_handle(MemHandle *handle) {
    if (!handle) return;
    if (MemHandle *p = handle->parent) {
        std::lock_guard<std::mutex> g(p->lock);
        if (handle->prev_sibling)
            handle->prev_sibling->next_sibling = handle->next_sibling;
        else
            p->first_child = handle->next_sibling;
        if (handle->next_sibling) handle->next_sibling->prev_sibling = handle->prev_sibling;
    }
    // Depth-first without recursion: descend to a leaf, free it, climb.
    MemHandle *h = handle;
    for (;;) {
        while (h->first_child) h = h->first_child;
        MemHandle *up = h->parent;
        bool done = (h == handle);
        if (!done) {
            up->first_child = h->next_sibling;
            if (h->next_sibling) h->next_sibling->prev_sibling = nullptr;
        }
        free_one(h);
        if (done) break;
        h = up;
    }
}

void *newNode(size_t size, int32_t node_type, MemHandle *handle) {
    if (size < sizeof(int32_t)) size = sizeof(int32_t);
    void *p = qv_mem_calloc(handle, size);
    if (p) std::memcpy(p, &node_type, sizeof node_type);
    return p;
}

static std::atomic<int> trace_users{0};
void qv_mem_trace_init(void) { trace_users.fetch_add(1); }
void qv_mem_trace_term(void) { trace_users.fetch_sub(1); }
size_t qv_mem_live_blocks(void) { return live_blocks.load(); }
size_t qv_mem_live_handles(void) { return live_handles.load(); }

void qv_mem_fail_at(size_t n) {
    refuse_at.store(0);
    requests.store(0);
    refuse_at.store(n);
}
size_t qv_mem_allocations(void) { return requests.load(); }
size_t qv_mem_thread_failures(void) { return thread_failures; }

} // extern "C"
