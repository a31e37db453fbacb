// Waiting in a test for what another thread or process does: the condition
// is polled, at growing intervals, until it holds. The bound only keeps a
// fault from hanging the test; it is generous because a loaded machine is
// slow, not stuck.
#pragma once
#include <algorithm>
#include <chrono>
#include <thread>

namespace testing_wait {

constexpr std::chrono::seconds kGenerous{60};

template <class Condition> bool eventually(Condition condition, std::chrono::milliseconds bound = kGenerous) {
    auto until = std::chrono::steady_clock::now() + bound;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

} // namespace testing_wait
