// The driver log's memory ring: a process-wide ring of recent entries that
// is written out when an ERROR entry arrives or when the process gets
// SIGUSR1, each entry to the log file of the connection that made it. A lock guards the ring. The signal handler
// (installed only where the application has none of its own) only posts a semaphore; a watcher thread of the driver
// writes the ring, so no allocation or stdio happens in signal context and an idle process still dumps.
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
#include <vector>

#include "zrv/sf_transport_internal.h"

namespace {

constexpr size_t kSlots = 100000;

// Where a connection's entries go: its log path as it was when the entry
// was made.
struct Destination {
    char path[SF_LOG_PATH_SIZE] = {};
    uint32_t per_process = 0;
    bool path_invalid = false;
};

struct Slot {
    char *text;
    size_t destination; // index into Ring::destinations
};

struct Ring {
    std::mutex lock;
    Slot *slots = nullptr;
    size_t write = 0;
    size_t oldest = 0;
    std::vector<Destination> destinations;
    long last_destination = -1; // of the newest entry: an empty dump goes there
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
        if (sem_wait(&g_dump_request) != 0) continue; // EINTR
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
void add_locked(Ring &r, char *entry, size_t destination) {
    if (!entry) return;
    r.slots[r.write] = {entry, destination};
    r.last_destination = static_cast<long>(destination);
    r.write = (r.write + 1) % kSlots;
    if (r.write == r.oldest) {
        free(r.slots[r.oldest].text);
        r.slots[r.oldest].text = nullptr;
        r.oldest = (r.oldest + 1) % kSlots;
    }
}

// Makes the ring on first use; answers the index of the context's
// destination, or -1 when there is no ring.
long start_locked(Ring &r, const SFCONTEXT *context) {
    if (!r.slots) {
        r.slots = static_cast<Slot *>(calloc(kSlots, sizeof(Slot)));
        if (!r.slots) return -1;
        r.write = r.oldest = 0;
        install_dump_signal();
    }
    Destination here;
    memcpy(here.path, context->log_path, sizeof here.path);
    here.per_process = context->log_mask & SF_LOG_PER_PROCESS;
    here.path_invalid = context->log_path_invalid != 0;
    for (size_t i = 0; i < r.destinations.size(); ++i) {
        const Destination &d = r.destinations[i];
        if (d.per_process == here.per_process && d.path_invalid == here.path_invalid && strcmp(d.path, here.path) == 0)
            return static_cast<long>(i);
    }
    try {
        r.destinations.push_back(here);
    } catch (...) {
        return -1;
    }
    return static_cast<long>(r.destinations.size() - 1);
}

std::string entry_header(const char *tag, SFCONTEXT *context, const char *unit, int line, int level) {
    char header[512];
    if (level == SF_LOG_CONTINUE) {
        snprintf(header, sizeof header, "\t\t%s ", sf_log_mode_word(level));
    } else {
        timeval now{};
        gettimeofday(&now, nullptr);
        snprintf(header, sizeof header, "%s[TID=%X][TIME=%ld.%03d][%s:%d][%p%s]\n\t\t%s ", tag,
                 static_cast<unsigned>(sf_getpid()), static_cast<long>(now.tv_sec),
                 static_cast<int>(now.tv_usec / 1000), unit, line, static_cast<void *>(context), "(SFCONTEXT)",
                 sf_log_mode_word(level));
    }
    return header;
}

void write_banner(FILE *file, const char *title) {
    std::string stars(100, '*');
    std::string blank = "*" + std::string(98, ' ') + "*";
    std::string middle = title;
    middle.resize(99, ' ');
    middle += '*';
    fprintf(file, "%s\n%s\n%s\n%s\n%s\n", stars.c_str(), blank.c_str(), middle.c_str(), blank.c_str(), stars.c_str());
}

// An open destination of one dump; null once it was refused.
struct DumpFile {
    FILE *file = nullptr;
    bool tried = false;
};

FILE *dump_file(const Destination &d, DumpFile &open) {
    if (open.tried) return open.file;
    open.tried = true;
    if (d.path_invalid) return nullptr;
    if (!d.path[0]) {
        open.file = stderr;
    } else {
        char name[SF_LOG_PATH_SIZE + 32];
        sf_log_file_name(d.path, d.per_process, name, sizeof name);
        open.file = sf_log_open(name);
    }
    if (open.file) write_banner(open.file, "*   Start of log dump");
    return open.file;
}

// Writes every entry to its own connection's file; the entries of a file
// that cannot be opened are dropped with the rest.
void dump_locked(Ring &r) {
    if (!r.slots) return;
    std::vector<DumpFile> files(r.destinations.size());
    // A dump of an empty ring (a signal with nothing new) still shows, in
    // the file of the connection that wrote last.
    if (r.oldest == r.write && r.last_destination >= 0)
        dump_file(r.destinations[static_cast<size_t>(r.last_destination)],
                  files[static_cast<size_t>(r.last_destination)]);
    while (r.oldest != r.write) {
        Slot &slot = r.slots[r.oldest];
        if (FILE *file = dump_file(r.destinations[slot.destination], files[slot.destination]))
            fprintf(file, "%s\n", slot.text);
        free(slot.text);
        slot.text = nullptr;
        r.oldest = (r.oldest + 1) % kSlots;
    }
    r.write = r.oldest = 0;
    for (DumpFile &open : files) {
        if (!open.file) continue;
        write_banner(open.file, "*   End of log dump");
        if (open.file == stderr)
            fflush(stderr);
        else
            fclose(open.file);
    }
}

struct RowSink {
    Ring *ring;
    size_t destination;
};

void add_row(const char *row, size_t size, void *argument) {
    auto *sink = static_cast<RowSink *>(argument);
    add_locked(*sink->ring, strndup(row, size), sink->destination);
}

} // namespace

void sf_log_mem_msg(SFCONTEXT *context, const char *unit, int line, int level, const char *message) {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    long destination = start_locked(r, context);
    if (destination < 0) return;
    std::string entry = entry_header("DADADAVI:", context, unit, line, level) + message;
    add_locked(r, strdup(entry.c_str()), static_cast<size_t>(destination));
    if (level == SF_LOG_ERROR) dump_locked(r);
}

void sf_log_mem_pkt(SFCONTEXT *context, const char *unit, int line, int level, const unsigned char *bytes, int length,
                    const char *message) {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    long found = start_locked(r, context);
    if (found < 0) return;
    auto destination = static_cast<size_t>(found);
    std::string entry = entry_header("DIZOZIDER:", context, unit, line, level) + message;
    add_locked(r, strdup(entry.c_str()), destination);
    if (length > 0) {
        add_locked(r, strdup(""), destination);
        RowSink sink{&r, destination};
        sf_dump_rows(bytes, length, add_row, &sink);
        add_locked(r, strdup(""), destination);
    }
}

void sf_log_mem_dump() {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    dump_locked(r); // nothing to write before the ring's first use
}

size_t sf_log_mem_count() {
    Ring &r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.slots ? count_locked(r) : 0;
}
