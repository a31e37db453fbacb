// The schema store under the VIEWS driver: a key/value store of stored views
// opened per connection. This system keeps no views, so the store opens
// nothing and every key operation fails; the VIEWS driver reads a failed
// open as "no such view" and as the end of a listing. Called by
// SQLDriverConnect (initialise_schema), SQLDisconnect (reg_close_key) and
// the VIEWS driver (reg_open_key, reg_close_key). A store that kept views
// would add the operations that write and list keys.
#pragma once
#include <cstdint>

struct ConfigHandle;

// Opens the connection's store: 0 and no key (nothing is kept).
int32_t initialise_schema(ConfigHandle *config, void **schema_key);
// Closes a key of the store: -1, there is none to close.
int32_t reg_close_key(void *key);
// Opens a key under `parent`: fails (-1) with no key, so a view lookup finds
// no view and a listing ends at once.
int32_t reg_open_key(void *parent, const char *name, void **key);
