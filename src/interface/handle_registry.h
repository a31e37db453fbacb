// The registry of live handles: every environment, connection, statement
// and descriptor handle given to an application is entered when it is made
// and removed when it is freed (by SQLFreeHandle, by SQLDisconnect, or with
// the connection that owns it). The handle check asks the registry before it
// reads a record, so a stale or made-up handle answers SQL_INVALID_HANDLE
// without touching freed memory.
#pragma once

#include <cstdint>

// `owner` is the connection a statement or descriptor belongs to (null for
// environments and connections); forget_owned_by removes them all at once.
void register_handle(const void *handle, const void *owner);
void forget_handle(const void *handle);
void forget_owned_by(const void *owner);
bool handle_is_live(const void *handle);
// The connection of a live statement handle, from the registry alone (the
// record is not read: another thread may be freeing it); null for a handle
// that is not a live statement.
const void *live_statement_connection(const void *handle);
// Moves on at every forgetting: a handle found live is live still while
// this reads what it read before the handle was found.
uint64_t handles_forgotten();
