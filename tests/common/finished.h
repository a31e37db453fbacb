// Polling a call that runs on a worker: the test thread yields between
// polls, so that on a busy machine it does not keep the worker from the CPU.
#pragma once

#include <sql.h>

#include <thread>

namespace {

// Polls a call on a worker until it has finished; its last answer.
template <typename F> inline SQLRETURN finished(F &&call) {
    SQLRETURN rc;
    while ((rc = call()) == SQL_STILL_EXECUTING) std::this_thread::yield();
    return rc;
}

} // namespace
