// Running a piece of a test that must not hang: on a thread of its own,
// with a bound. A call that never returns leaves nothing to clean up, so
// the program stops at once, naming it, rather than hanging the run.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

inline bool ends_within(std::chrono::seconds bound, const char *what, const std::function<void()> &work) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread runner([&] {
        work();
        ended.set_value();
    });
    if (done.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not end within %lld s\n", what, static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::abort();
    }
    runner.join();
    return true;
}

} // namespace
