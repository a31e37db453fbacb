// The driver log, file form: entry, exit, detail, error and continuation
// lines and packet dumps, selected by the context's log mask, written to the
// log file (or standard error when no file is set) one entry at a time. With
// the ring bit the entries go to the memory ring (sf_log_mem.cpp) instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zrv/sf_transport_internal.h"

namespace {

constexpr int kLineRoom = 2048;

struct ModeRow {
    int level;
    const char *word;
};
constexpr ModeRow kModes[] = {
    {SF_LOG_ENTRY, "ENTRY:\t"}, {SF_LOG_EXIT, "EXIT:\t"},       {SF_LOG_DETAIL, "DETAIL:\t"},
    {SF_LOG_ERROR, "ERROR:\t"}, {SF_LOG_PKTDUMP, "PKTDUMP:\t"}, {SF_LOG_CONTINUE, "+\t"},
};

// Header and message of one entry in `text` (at most kLineRoom bytes);
// answers where the message begins.
int format_entry(SFCONTEXT *context, const char *unit, int line, int level, const char *format, va_list arguments,
                 char *text) {
    int used;
    if (level == SF_LOG_CONTINUE) {
        used = snprintf(text, kLineRoom, "\t\t%s ", sf_log_mode_word(level));
    } else {
        timeval now{};
        gettimeofday(&now, nullptr);
        used =
            snprintf(text, kLineRoom, "DADADAVI:[TID=%X][TIME=%ld.%06ld][%s:%d][%p%s]\n\t\t%s ",
                     static_cast<unsigned>(sf_getpid()), static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec),
                     unit, line, static_cast<void *>(context), "(SFCONTEXT)", sf_log_mode_word(level));
    }
    if (used < 0) used = 0;
    if (used >= kLineRoom) used = kLineRoom - 1;
    char *message = text + used;
    if (format)
        sf_vsprintf_masked(context, message, kLineRoom - used, format, arguments);
    else
        *message = '\0';
    sf_mask_secrets(context, message, strlen(message));
    return used;
}

// The file of a context, or standard error; null when the entry is dropped.
FILE *open_destination(const SFCONTEXT *context) {
    if (context->log_path_invalid) return nullptr;
    if (!context->log_path[0]) return stderr;
    char name[SF_LOG_PATH_SIZE + 32];
    sf_log_file_name(context->log_path, context->log_mask, name, sizeof name);
    return sf_log_open(name);
}

void close_destination(FILE *file) {
    if (file == stderr)
        fflush(stderr);
    else
        fclose(file);
}

void write_row(const char *row, size_t size, void *argument) {
    FILE *file = static_cast<FILE *>(argument);
    fwrite(row, 1, size, file);
    fputc('\n', file);
}

} // namespace

const char *sf_log_mode_word(int level) {
    for (const ModeRow &row : kModes)
        if (row.level == level) return row.word;
    return "UNKNOWN MODE";
}

bool sf_log_wants(uint32_t mask, int level) {
    if (level == SF_LOG_CONTINUE) return (mask & SF_LOG_DETAIL) != 0;
    return (static_cast<uint32_t>(level) & mask) != 0;
}

void sf_log_file_name(const char *path, uint32_t mask, char *out, size_t size) {
    if (!path || !*path) {
        if (size) *out = '\0';
        return;
    }
    if (mask & SF_LOG_PER_PROCESS) {
        unsigned pid = static_cast<unsigned>(sf_getpid());
        snprintf(out, size, "%s.%08X.%08X", path, pid, pid);
    } else {
        snprintf(out, size, "%s", path);
    }
}

FILE *sf_log_open(const char *name) {
    // A FIFO or a device must neither hold the caller (an open without
    // O_NONBLOCK waits for a reader) nor receive log lines: only a regular
    // file of this user is written.
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "a");
    if (!file) close(fd);
    return file;
}

void sf_dump_rows(const unsigned char *bytes, int length, void (*sink)(const char *row, size_t size, void *argument),
                  void *argument) {
    std::string row;
    for (int start = 0; start < length; start += 16) {
        int count = length - start < 16 ? length - start : 16;
        row.assign(10, ' ');
        char hex[4];
        for (int i = 0; i < count; ++i) {
            snprintf(hex, sizeof hex, "%02X ", bytes[start + i]);
            row += hex;
        }
        row.append(static_cast<size_t>(16 - count) * 3, ' ');
        row += "  ";
        for (int i = 0; i < count; ++i) {
            unsigned char c = bytes[start + i];
            row += (isalnum(c) || ispunct(c) || c == ' ') && c < 0x80 ? static_cast<char>(c) : '.';
        }
        sink(row.data(), row.size(), argument);
    }
}

void vlog_msg(SFCONTEXT *context, const char *unit, int line, int level, const char *format, va_list arguments) {
    if (!context || !sf_log_wants(context->log_mask, level)) return;
    char text[kLineRoom];
    int message = format_entry(context, unit, line, level, format, arguments, text);
    if (context->log_mask & SF_LOG_RING) {
        sf_log_mem_msg(context, unit, line, level, text + message);
        return;
    }
    FILE *file = open_destination(context);
    if (!file) return;
    fprintf(file, "%s\n", text);
    close_destination(file);
}

void log_msg(SFCONTEXT *context, const char *unit, int line, int level, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vlog_msg(context, unit, line, level, format, arguments);
    va_end(arguments);
}

void log_pkt(SFCONTEXT *context, const char *unit, int line, int level, const void *bytes, int length,
             const char *format, ...) {
    if (!context || !(context->log_mask & SF_LOG_PKTDUMP)) return;
    if (length < 0 || (!bytes && length > 0)) length = 0;
    char text[kLineRoom];
    va_list arguments;
    va_start(arguments, format);
    int message = format_entry(context, unit, line, level, format, arguments, text);
    va_end(arguments);
    // The dump is made from a masked copy, never from the bytes themselves.
    char *copy = static_cast<char *>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (!copy) return;
    if (length > 0) memcpy(copy, bytes, static_cast<size_t>(length));
    sf_add_secret_elements(context, copy, static_cast<size_t>(length));
    sf_mask_packet(copy, static_cast<size_t>(length));
    sf_mask_secrets(context, copy, static_cast<size_t>(length));
    auto *masked = reinterpret_cast<const unsigned char *>(copy);
    if (context->log_mask & SF_LOG_RING) {
        sf_log_mem_pkt(context, unit, line, level, masked, length, text + message);
    } else if (FILE *file = open_destination(context)) {
        fputs(text, file);
        if (length > 0) {
            fputc('\n', file);
            sf_dump_rows(masked, length, write_row, file);
            if (length % 16 == 0) fputs("          ", file);
        }
        fputc('\n', file);
        close_destination(file);
    }
    explicit_bzero(copy, static_cast<size_t>(length > 0 ? length : 1));
    free(copy);
}
