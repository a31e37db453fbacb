// Identifiers of the thread layer's workers and semaphores, wide enough for
// a pthread_t and for a pointer. The handle records keep them by value; the
// thread layer itself is the support layer's (support/threads.h).
#pragma once

#include <cstdint>

using ThreadId = uintptr_t;
using SemaphoreId = uintptr_t;
