// Memory handles: a tree of arenas. Every record of the driver takes its
// blocks from a MemHandle; releasing a handle frees its blocks and, first,
// every child handle under it. A null parent makes a root.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemHandle;

extern "C" {
MemHandle *qv_mem_alloc_handle(MemHandle *parent);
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
MemHandle *qv_mem_parent(const MemHandle *handle);

// Zero-filled node whose first 32-bit word holds its node type.
void *newNode(size_t size, int32_t node_type, MemHandle *handle);

// Process-wide accounting of live handles and blocks, started and stopped
// with the environments (counted, so one environment's end leaves others be).
void qv_mem_trace_init(void);
void qv_mem_trace_term(void);
size_t qv_mem_live_blocks(void);
size_t qv_mem_live_handles(void);
}
