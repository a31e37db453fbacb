// The thread layer: a worker runs, its completion semaphore is polled with a
// time-out, stays signalled once signalled, and the layer's users are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/threads.h"

namespace {

struct Work {
    std::atomic<bool> release{false};
    SemaphoreId done = 0;
    int result = 0;
};

void *worker(void *raw) {
    auto *w = static_cast<Work *>(raw);
    while (!w->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w->result = 42;
    thread_clear_semaphore(w->done);
    return nullptr;
}

} // namespace

TEST(Threads, WorkerCompletionIsPolled) {
    Work w;
    ThreadId thread = 0;
    SemaphoreId start = 0;
    ASSERT_EQ(odbc_thread_create(&thread, worker, &w, &start, &w.done), 0);
    ASSERT_NE(thread, 0u);
    EXPECT_EQ(thread_wait_on_semaphore(start, 60000), 0); // the worker started
    EXPECT_NE(thread_wait_on_semaphore(w.done, 20), 0);   // still running
    w.release = true;
    EXPECT_EQ(thread_wait_on_semaphore(w.done, 60000), 0);
    EXPECT_EQ(thread_wait_on_semaphore(w.done, 0), 0); // stays signalled
    thread_cleanup(thread);
    EXPECT_EQ(w.result, 42);
    thread_close_semaphore(start);
    thread_close_semaphore(w.done);
    EXPECT_EQ(can_connect_async(), 1);
}

TEST(Threads, StartsAndStopsAreCounted) {
    int before = thread_layer_users();
    odbc_thread_init(1);
    odbc_thread_init(1);
    thread_term(1);
    EXPECT_EQ(thread_layer_users(), before + 1);
    thread_term(1);
    thread_term(1); // one stop too many never goes below zero
    EXPECT_EQ(thread_layer_users(), before > 0 ? before - 1 : 0);
    if (before > 0) odbc_thread_init(1);
}

TEST(Threads, IdentifiersHoldThreadsAndPointers) {
    static_assert(sizeof(ThreadId) >= sizeof(pthread_t));
    static_assert(sizeof(SemaphoreId) >= sizeof(void *));
    EXPECT_NE(odbc_thread_create(nullptr, worker, nullptr, nullptr, nullptr), 0);
}
