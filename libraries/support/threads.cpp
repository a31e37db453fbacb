// The thread layer on POSIX threads. A semaphore is a heap object (mutex,
// condition, flag) whose address is its identifier; a thread identifier is
// the pthread_t itself. Start and stop of the layer are counted.
#include "support/threads.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>

static_assert(sizeof(pthread_t) <= sizeof(ThreadId), "a thread identifier holds a pthread_t");
static_assert(sizeof(void *) <= sizeof(SemaphoreId), "a semaphore identifier holds a pointer");

namespace {

struct Semaphore {
    std::mutex lock;
    pthread_cond_t signalled_cond;
    bool signalled = false;
    Semaphore() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&signalled_cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~Semaphore() { pthread_cond_destroy(&signalled_cond); }
};

struct WorkerStart {
    void *(*function)(void *);
    void *argument;
    Semaphore *start;
};

std::mutex users_lock;
int users = 0;

Semaphore *as_semaphore(SemaphoreId id) { return reinterpret_cast<Semaphore *>(id); }

void signal(Semaphore *s) {
    std::lock_guard<std::mutex> g(s->lock);
    s->signalled = true;
    pthread_cond_broadcast(&s->signalled_cond);
}

void *worker_main(void *raw) {
    WorkerStart start = *static_cast<WorkerStart *>(raw);
    delete static_cast<WorkerStart *>(raw);
    signal(start.start);
    return start.function(start.argument);
}

} // namespace

extern "C" {

void odbc_thread_init(int) {
    std::lock_guard<std::mutex> g(users_lock);
    ++users;
}

void thread_term(int) {
    std::lock_guard<std::mutex> g(users_lock);
    if (users > 0) --users;
}

int thread_layer_users(void) {
    std::lock_guard<std::mutex> g(users_lock);
    return users;
}

int odbc_thread_create(ThreadId *thread, void *(*function)(void *), void *argument, SemaphoreId *start,
                       SemaphoreId *done) {
    if (!thread || !function) return -1;
    auto *started = new (std::nothrow) Semaphore;
    auto *finished = new (std::nothrow) Semaphore;
    auto *info = new (std::nothrow) WorkerStart{function, argument, started};
    if (!started || !finished || !info) {
        delete started;
        delete finished;
        delete info;
        return -1;
    }
    if (start) *start = reinterpret_cast<SemaphoreId>(started);
    if (done) *done = reinterpret_cast<SemaphoreId>(finished);
    // The worker may read the record that holds *thread (a statement it
    // copies) at once: the id is stored by pthread_create itself, before the
    // worker runs, never by this thread after it started.
    static_assert(sizeof(ThreadId) == sizeof(pthread_t), "a thread id is stored in place");
    if (pthread_create(reinterpret_cast<pthread_t *>(thread), nullptr, worker_main, info) != 0) {
        *thread = 0;
        delete info;
        delete started;
        delete finished;
        if (start) *start = 0;
        if (done) *done = 0;
        return -1;
    }
    // Without a caller that keeps the start semaphore it is not needed.
    if (!start) {
        thread_wait_on_semaphore(reinterpret_cast<SemaphoreId>(started), -1);
        delete started;
    }
    if (!done) delete finished;
    return 0;
}

int thread_wait_on_semaphore(SemaphoreId semaphore, int milliseconds) {
    Semaphore *s = as_semaphore(semaphore);
    if (!s) return 0;
    std::unique_lock<std::mutex> g(s->lock);
    if (milliseconds < 0) {
        while (!s->signalled) pthread_cond_wait(&s->signalled_cond, s->lock.native_handle());
        return 0;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (!s->signalled) {
        int rc = pthread_cond_timedwait(&s->signalled_cond, s->lock.native_handle(), &deadline);
        if (rc == ETIMEDOUT) break;
    }
    return s->signalled ? 0 : 1;
}

void thread_clear_semaphore(SemaphoreId semaphore) {
    if (Semaphore *s = as_semaphore(semaphore)) signal(s);
}

void thread_cleanup(ThreadId thread) {
    if (thread) pthread_join(static_cast<pthread_t>(thread), nullptr);
}

void thread_close_semaphore(SemaphoreId semaphore) { delete as_semaphore(semaphore); }

int can_connect_async(void) { return 1; }
}
