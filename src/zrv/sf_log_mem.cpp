// The driver log's memory ring: a process-wide ring of recent entries that
// is written out when an ERROR entry arrives or when the process gets
// SIGUSR1. A lock guards the ring. The signal handler (installed only where
// the application has none of its own) only posts a semaphore; a watcher
// thread of the driver writes the ring, so no allocation or stdio happens in
// signal context and an idle process still dumps.
#include <dlfcn.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "zrv/sf_transport_internal.h"

namespace {

constexpr size_t kSlots = 100000;

struct Ring {
    std::mutex lock;
    char **slots = nullptr;
    size_t write = 0;
    size_t oldest = 0;
    char path[SF_LOG_PATH_SIZE] = {};
    uint32_t per_process = 0;
    bool path_invalid = false;
};

// Never destroyed: the watcher thread may outlive static destructors.
Ring &ring() {
    static Ring *instance = new Ring;
    return *instance;
}

sem_t g_dump_request;

void on_sigusr1(int) {
    int saved = errno;
    sem_post(&g_dump_request);
    errno = saved;
}

void watch_for_dumps() {
    for (;;) {
        if (sem_wait(&g_dump_request) != 0) continue;  // EINTR
        sf_log_mem_dump();
    }
}

// Installs the SIGUSR1 dump once, and only when the signal still has its
// default disposition: an application's own handler (or its choice to
// ignore the signal) is left alone.
void install_dump_signal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGUSR1, nullptr, &current) != 0) return;
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return;
        if (sem_init(&g_dump_request, 0, 0) != 0) return;
        // The handler and the watcher live in this library: once they are
        // installed it must never be unloaded, or the next SIGUSR1 would
        // run code that is gone. (Linked into a program, the object is the
        // program itself, which no-load opening does not find and which
        // never goes away.)
        Dl_info self{};
        if (dladdr(reinterpret_cast<void *>(&on_sigusr1), &self) == 0 || !self.dli_fname) return;
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        try {
            std::thread(watch_for_dumps).detach();
        } catch (...) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = on_sigusr1;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &action, nullptr);
    });
}

size_t count_locked(const Ring &r) { return (r.write + kSlots - r.oldest) % kSlots; }

// Takes over `entry` (malloc'd); drops the oldest entry of a full ring.
void add_locked(Ring &r, char *entry) {
    if (!entry) return;
    r.slots[r.write] = entry;
    r.write = (r.write + 1) % kSlots;
    if (r.write == r.oldest) {
        free(r.slots[r.oldest]);
        r.slots[r.oldest] = nullptr;
        r.oldest = (r.oldest + 1) % kSlots;
    }
}

// Makes the ring on first use, remembering the first context's log file.
bool start_locked(Ring &r, const SFCONTEXT *context) {
    if (r.slots) return true;
    r.slots = static_cast<char **>(calloc(kSlots, sizeof(char *)));
    if (!r.slots) return false;
    r.write = r.oldest = 0;
    memcpy(r.path, context->log_path, sizeof r.path);
    r.per_process = context->log_mask & SF_LOG_PER_PROCESS;
    r.path_invalid = context->log_path_invalid != 0;
    install_dump_signal();
    return true;
}

std::string entry_header(const char *tag, SFCONTEXT *context, const char *unit, int line,
                         int level) {
    char header[512];
    if (level == SF_LOG_CONTINUE) {
        snprintf(header, sizeof header, "\t\t%s ", sf_log_mode_word(level));
    } else {
        timeval now{};
        gettimeofday(&now, nullptr);
        snprintf(header, sizeof header, "%s[TID=%X][TIME=%ld.%03d][%s:%d][%p%s]\n\t\t%s ", tag,
                 static_cast<unsigned>(sf_getpid()), static_cast<long>(now.tv_sec),
                 static_cast<int>(now.tv_usec / 1000), unit, line, static_cast<void *>(context),
                 "(SFCONTEXT)", sf_log_mode_word(level));
    }
    return header;
}

void write_banner(FILE *file, const char *title) {
    std::string stars(100, '*');
    std::string blank = "*" + std::string(98, ' ') + "*";
    std::string middle = title;
    middle.resize(99, ' ');
    middle += '*';
    fprintf(file, "%s\n%s\n%s\n%s\n%s\n", stars.c_str(), blank.c_str(), middle.c_str(),
            blank.c_str(), stars.c_str());
}

void dump_locked(Ring &r) {
    if (!r.slots || r.path_invalid) return;
    FILE *file = stderr;
    if (r.path[0]) {
        char name[SF_LOG_PATH_SIZE + 32];
        sf_log_file_name(r.path, r.per_process, name, sizeof name);
        file = sf_log_open(name);
        if (!file) return;  // the ring is kept for a later dump
    }
    write_banner(file, "*   Start of log dump");
    while (r.oldest != r.write) {
        fprintf(file, "%s\n", r.slots[r.oldest]);
        free(r.slots[r.oldest]);
        r.slots[r.oldest] = nullptr;
        r.oldest = (r.oldest + 1) % kSlots;
    }
    r.write = r.oldest = 0;
    write_banner(file, "*   End of log dump");
    if (file == stderr)
        fflush(stderr);
    else
        fclose(file);
}

void add_row(const char *row, size_t size, void *argument) {
    add_locked(*static_cast<Ring *>(argument), strndup(row, size));
}

}  // namespace

void sf_log_mem_msg(SFCONTEXT *context, const char *unit, int line, int level, const char *message) {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!start_locked(r, context)) return;
    std::string entry = entry_header("DADADAVI:", context, unit, line, level) + message;
    add_locked(r, strdup(entry.c_str()));
    if (level == SF_LOG_ERROR) dump_locked(r);
}

void sf_log_mem_pkt(SFCONTEXT *context, const char *unit, int line, int level,
                    const unsigned char *bytes, int length, const char *message) {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!start_locked(r, context)) return;
    std::string entry = entry_header("DIZOZIDER:", context, unit, line, level) + message;
    add_locked(r, strdup(entry.c_str()));
    if (length > 0) {
        add_locked(r, strdup(""));
        sf_dump_rows(bytes, length, add_row, &r);
        add_locked(r, strdup(""));
    }
}

void sf_log_mem_dump() {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    dump_locked(r);  // nothing to write before the ring's first use
}

size_t sf_log_mem_count() {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.slots ? count_locked(r) : 0;
}
