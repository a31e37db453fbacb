// Memory for large records that come and go (decoded replies, the buffers
// replies are read into). A piece asked for kLargeBytesMapped bytes or more
// is mapped for itself alone, so that freeing it gives its pages back to
// the system at once: the heap would keep them for later requests of the
// thread's arena, and a process whose large replies come and go on several
// threads would stay near its busiest size. The few pieces of up to 512 KiB
// freed last are kept, wiped, for the next piece of their size (4 MiB in
// all at most), so that reply after reply does not fault its pages in anew. A smaller piece is malloc's
// own (free() may free it). The caller keeps what it asked for, and passes
// it back to grow, free or count the piece.
#pragma once
#include <cstddef>

constexpr size_t kLargeBytesMapped = size_t{128} << 10;

// Whether a piece asked for `bytes` is mapped for itself.
constexpr bool large_bytes_mapped(size_t bytes) { return bytes >= kLargeBytesMapped; }
// What a piece asked for `bytes` can hold: all of its pages when mapped,
// else `bytes`. A piece may be passed back as asked for either.
size_t large_bytes_room(size_t bytes);
// A piece of at least `bytes` (more than zero), not cleared; null when
// memory runs out.
void *large_bytes_alloc(size_t bytes);
// The piece asked for `bytes` made one of `wanted`, its first
// min(bytes, wanted) bytes kept (a mapped piece grown into a mapped one
// moves its pages, copying nothing); null when memory runs out, the piece
// then as it was. A null piece is allocated.
void *large_bytes_resize(void *piece, size_t bytes, size_t wanted);
void large_bytes_free(void *piece, size_t bytes);
// The memory a piece asked for `bytes` takes: its pages when mapped, the
// room the heap gave it otherwise.
size_t large_bytes_held(const void *piece, size_t bytes);
// The bytes of every mapped piece in use now, in the whole process (not
// those kept for reuse).
size_t large_bytes_mapped_now();
