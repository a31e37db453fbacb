// The cursor-name registry record each connection holds by value. Its
// routines, and the lock discipline they keep, are the support layer's
// (support/cursor_names.h).
#pragma once

#include <pthread.h>

#include <cstdint>

struct List;

struct CursorNameRegistry {
    List *entries;        // CursorNameEntry *, in the connection's memory
    uint32_t generated;   // counter behind generated names
    pthread_mutex_t lock; // taken once by each call of the registry's routines
};
