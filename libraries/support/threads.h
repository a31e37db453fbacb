// The thread layer on POSIX threads: one worker per asynchronous statement
// call and the semaphores through which the application's thread polls it.
// Identifiers are wide enough for a pthread_t and for a pointer. Start and
// stop are counted so that one environment's end leaves others running.
#pragma once

#include "qvsf/thread_ids.h"

extern "C" {

// Counted start and stop of the layer (one per environment).
void odbc_thread_init(int flag);
void thread_term(int flag);
// The number of starts not yet stopped.
int thread_layer_users(void);

// Starts `function(argument)` on a new thread with two fresh semaphores:
// `start` is signalled once the worker runs, `done` is for the worker to
// signal (thread_clear_semaphore) when it ends. Non-zero on failure, with
// nothing left behind.
int odbc_thread_create(ThreadId *thread, void *(*function)(void *), void *argument, SemaphoreId *start,
                       SemaphoreId *done);
// Waits up to `milliseconds` for the semaphore; non-zero while it is not
// signalled. A signalled semaphore stays signalled.
int thread_wait_on_semaphore(SemaphoreId semaphore, int milliseconds);
// Signals the semaphore (the worker's completion).
void thread_clear_semaphore(SemaphoreId semaphore);
// Joins the worker thread.
void thread_cleanup(ThreadId thread);
void thread_close_semaphore(SemaphoreId semaphore);
// 1: connections may run calls asynchronously.
int can_connect_async(void);
}
