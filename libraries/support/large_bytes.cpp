// Large pieces of memory mapped for themselves (large_bytes.h).
#include "support/large_bytes.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<size_t> mapped_now{0};

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

size_t pages_for(size_t bytes) { return (bytes + page_size() - 1) & ~(page_size() - 1); }

// A few mapped pieces freed last, kept (wiped) for the next piece of their
// size: a reply decoded after another then finds its pages in place instead
// of faulting every one of them in again. Never more than kKeptBytes in
// all, so that what the process frees goes back to the system but for that.
constexpr size_t kKeptBytes = size_t{4} << 20;
constexpr int kKeptPieces = 16;

struct KeptPiece {
    void *piece;
    size_t pages;
};

std::mutex kept_lock;
KeptPiece kept[kKeptPieces];
int kept_count = 0;
size_t kept_bytes = 0;

void *reused(size_t pages) {
    std::lock_guard<std::mutex> hold(kept_lock);
    for (int i = kept_count - 1; i >= 0; --i) {
        if (kept[i].pages != pages) continue;
        void *piece = kept[i].piece;
        kept[i] = kept[--kept_count];
        kept_bytes -= pages;
        return piece;
    }
    return nullptr;
}

bool kept_for_reuse(void *piece, size_t pages) {
    if (pages > kKeptBytes / 8) return false;
    std::lock_guard<std::mutex> hold(kept_lock);
    if (kept_count == kKeptPieces || kept_bytes + pages > kKeptBytes) return false;
    // What a reply held (its records, a session id) stays in no kept page.
    explicit_bzero(piece, pages);
    kept[kept_count++] = {piece, pages};
    kept_bytes += pages;
    return true;
}

void *map_pages(size_t bytes) {
    void *piece = reused(pages_for(bytes));
    if (!piece) {
        piece = mmap(nullptr, pages_for(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (piece == MAP_FAILED) return nullptr;
    }
    mapped_now.fetch_add(pages_for(bytes), std::memory_order_relaxed);
    return piece;
}

} // namespace

size_t large_bytes_room(size_t bytes) { return large_bytes_mapped(bytes) ? pages_for(bytes) : bytes; }

void *large_bytes_alloc(size_t bytes) { return large_bytes_mapped(bytes) ? map_pages(bytes) : malloc(bytes); }

void *large_bytes_resize(void *piece, size_t bytes, size_t wanted) {
    if (!piece) return large_bytes_alloc(wanted);
    const bool was_mapped = large_bytes_mapped(bytes), mapped = large_bytes_mapped(wanted);
    if (!was_mapped && !mapped) return realloc(piece, wanted);
    if (was_mapped && mapped) {
        if (pages_for(bytes) == pages_for(wanted)) return piece;
        void *moved = mremap(piece, pages_for(bytes), pages_for(wanted), MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
        mapped_now.fetch_add(pages_for(wanted) - pages_for(bytes), std::memory_order_relaxed); // wraps when shrunk
        return moved;
    }
    // Across the threshold: a new piece of the other kind.
    void *other = large_bytes_alloc(wanted);
    if (!other) return nullptr;
    memcpy(other, piece, std::min(bytes, wanted));
    large_bytes_free(piece, bytes);
    return other;
}

void large_bytes_free(void *piece, size_t bytes) {
    if (!piece) return;
    if (large_bytes_mapped(bytes)) {
        if (!kept_for_reuse(piece, pages_for(bytes))) munmap(piece, pages_for(bytes));
        mapped_now.fetch_sub(pages_for(bytes), std::memory_order_relaxed);
    } else {
        free(piece);
    }
}

size_t large_bytes_held(const void *piece, size_t bytes) {
    if (!piece) return 0;
    return large_bytes_mapped(bytes) ? pages_for(bytes) : malloc_usable_size(const_cast<void *>(piece));
}

size_t large_bytes_mapped_now() { return mapped_now.load(std::memory_order_relaxed); }
