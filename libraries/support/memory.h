// Memory handles: a tree of arenas. Every record of the driver takes its
// blocks from a MemHandle; releasing a handle frees its blocks and, first,
// every child handle under it. A null parent makes a root.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemHandle;

extern "C" {
MemHandle *qv_mem_alloc_handle(MemHandle *parent);
// A handle whose blocks several threads take and give back at once (a
// connection's, whose statements run on threads of their own): every
// block call on it takes the handle's lock. Its children are plain handles.
MemHandle *qv_mem_alloc_shared_handle(MemHandle *parent);
// A block of `size` bytes, not cleared; null when memory runs out.
void *qv_mem_alloc(MemHandle *handle, size_t size);
// A cleared block (the zero-filled form that nodes use).
void *qv_mem_calloc(MemHandle *handle, size_t size);
// Grows or shrinks a block of this handle; null (block untouched) on failure.
void *qv_mem_realloc(MemHandle *handle, void *block, size_t size);
void qv_mem_free(MemHandle *handle, void *block);
char *qv_mem_strdup(MemHandle *handle, const char *text);
char *qv_mem_strndup(MemHandle *handle, const char *text, size_t length);
void qv_mem_release_handle(MemHandle *handle);
// A cleared block of no handle, for a record its owner frees alone (a
// driver link, a scan's iterator); refused and counted as the others. Null
// when memory runs out or count * size overflows.
void *qv_mem_block_calloc(size_t count, size_t size);
void qv_mem_block_free(void *block);

// Zero-filled node whose first 32-bit word holds its node type.
void *newNode(size_t size, int32_t node_type, MemHandle *handle);

// Process-wide accounting of live handles and blocks, started and stopped
// with the environments (counted, so one environment's end leaves others be).
void qv_mem_trace_init(void);
void qv_mem_trace_term(void);
size_t qv_mem_live_blocks(void);
size_t qv_mem_live_handles(void);

// Failure injection for tests of exhausted memory: after qv_mem_fail_at(n)
// the n-th block or handle asked for from then on is refused (null, as when
// malloc fails), once; 0 turns the refusal off. qv_mem_allocations counts
// the requests since the last qv_mem_fail_at, refused or not, so a test can
// size its loop by one run that succeeds.
void qv_mem_fail_at(size_t n);
size_t qv_mem_allocations(void);

// Allocations that failed (refused, or malloc answering null) on the
// calling thread so far: a caller whose helper answers null both for a bad
// input and for exhausted memory tells the two apart by the count before
// and after.
size_t qv_mem_thread_failures(void);
}
