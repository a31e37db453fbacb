// Invariant checks that are on in the debug and sanitizer builds
// (QVSF_CHECKS defined) and cost nothing in the release build. A failed
// check names itself and its place, then aborts: it marks a fault of ours,
// never a condition an application can cause.
#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(QVSF_CHECKS)
#define QVSF_ASSERT(condition)          \
    ((condition) ? static_cast<void>(0) \
                 : (std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition), std::abort()))
#else
#define QVSF_ASSERT(condition) static_cast<void>(0)
#endif

// A defensive branch that should never be taken: true when `condition`
// holds, and in checked builds an abort there.
#define NEVER(condition) ((condition) ? (QVSF_ASSERT(!#condition), true) : false)
