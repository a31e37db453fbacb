// The ODBC call trace (see trace.h): directive formatting with secrets
// masked, and the counted open and close of the trace file.
#include "support/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "support/connstr.h"
#include "support/settings.h"

namespace {

std::mutex trace_lock;
int trace_users = 0;
std::atomic<int> trace_fd{-1};

// Return codes by name.
struct ReturnName {
    int code;
    const char *name;
};
constexpr ReturnName return_names[] = {
    {SQL_SUCCESS, "SQL_SUCCESS"},
    {SQL_SUCCESS_WITH_INFO, "SQL_SUCCESS_WITH_INFO"},
    {SQL_ERROR, "SQL_ERROR"},
    {SQL_INVALID_HANDLE, "SQL_INVALID_HANDLE"},
    {SQL_STILL_EXECUTING, "SQL_STILL_EXECUTING"},
    {SQL_NEED_DATA, "SQL_NEED_DATA"},
    {SQL_NO_DATA, "SQL_NO_DATA"},
};

void put_pointer(std::string &out, const void *p) {
    if (!p) {
        out += "NULL";
        return;
    }
    char buffer[32];
    snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    out += buffer;
}

// A text argument, read no further than `length` bytes, masked.
void put_text(std::string &out, const char *text, int64_t length) {
    if (!text) {
        out += "NULL";
        return;
    }
    size_t n;
    if (length == SQL_NTS)
        n = strlen(text);
    else if (length < 0) {
        out += "(invalid length)";
        return;
    } else
        n = strnlen(text, static_cast<size_t>(length));
    // Masking lengthens a pair by at most five bytes, and a pair takes at
    // least two: three times the text always holds the result.
    std::string masked(n * 3 + 16, '\0');
    size_t written = mask_connection_string(text, n, masked.data(), masked.size());
    out.append(masked.data(), written);
}

class VaSource : public TraceArgSource {
public:
    explicit VaSource(va_list &args) : args_(args) {}
    int64_t next_signed() override { return va_arg(args_, int); }
    uint64_t next_unsigned() override { return va_arg(args_, unsigned int); }
    const void *next_pointer() override { return va_arg(args_, const void *); }
    int64_t next_len() override { return static_cast<int64_t>(va_arg(args_, SQLLEN)); }
    uint64_t next_ulen() override { return static_cast<uint64_t>(va_arg(args_, SQLULEN)); }

private:
    va_list &args_;
};

std::string format_line(const char *format, TraceArgSource &source) {
    std::string out;
    if (!format) return out;
    char number[32];
    for (const char *f = format; *f; ++f) {
        if (*f != '%') {
            out += *f;
            continue;
        }
        ++f;
        bool indirect = false;
        if (*f == '*') {
            indirect = true;
            ++f;
        }
        switch (*f) {
        case '%': out += '%'; break;
        case 'h': {
            const void *p = source.next_pointer();
            if (indirect && p) {
                const void *held;
                memcpy(&held, p, sizeof held);
                put_pointer(out, held);
            } else {
                put_pointer(out, p);
            }
            break;
        }
        case 'p': put_pointer(out, source.next_pointer()); break;
        case 'i':
            snprintf(number, sizeof number, "%" PRId64, source.next_signed());
            out += number;
            break;
        case 'u':
            snprintf(number, sizeof number, "%" PRIu64, source.next_unsigned());
            out += number;
            break;
        case 'I':
            if (indirect) {
                const void *p = source.next_pointer();
                if (!p) {
                    out += "NULL";
                } else {
                    SQLLEN v;
                    memcpy(&v, p, sizeof v);
                    snprintf(number, sizeof number, "%" PRId64, static_cast<int64_t>(v));
                    out += number;
                }
            } else {
                snprintf(number, sizeof number, "%" PRId64, source.next_len());
                out += number;
            }
            break;
        case 'U':
            snprintf(number, sizeof number, "%" PRIu64, source.next_ulen());
            out += number;
            break;
        case 's': put_text(out, static_cast<const char *>(source.next_pointer()), SQL_NTS); break;
        case 'S': {
            auto *text = static_cast<const char *>(source.next_pointer());
            if (indirect) {
                auto *length = static_cast<const SQLSMALLINT *>(source.next_pointer());
                put_text(out, text, length ? *length : SQL_NTS);
            } else {
                put_text(out, text, source.next_signed());
            }
            break;
        }
        case 'e': {
            int code = static_cast<int>(source.next_signed());
            const char *name = nullptr;
            for (const auto &row : return_names)
                if (row.code == code) name = row.name;
            if (name)
                out += name;
            else {
                snprintf(number, sizeof number, "%d", code);
                out += number;
            }
            break;
        }
        case 0: return out;
        default:
            out += '%';
            if (indirect) out += '*';
            out += *f;
        }
    }
    return out;
}

void write_line(const char *file, int line, int level, const std::string &text) {
    int fd = trace_fd.load(std::memory_order_acquire);
    if (fd < 0) return;
    char prefix[128];
    snprintf(prefix, sizeof prefix, "qvsf[%ld:%ld] %s:%d L%d ", static_cast<long>(getpid()),
             static_cast<long>(syscall(SYS_gettid)), file ? file : "?", line, level);
    std::string whole = prefix + text + "\n";
    ssize_t ignored = write(fd, whole.data(), whole.size());
    (void)ignored;
}

} // namespace

extern "C" {

void trace_start(ConfigHandle *config) {
    std::lock_guard<std::mutex> g(trace_lock);
    if (trace_users++ > 0) return;
    char path[1024] = "";
    get_profile_string(config, SETTINGS_ENGINE, ENGINE_SECTION, TRACE_SETTING, "", path, sizeof path);
    if (!path[0]) return;
    // Without blocking: a FIFO would otherwise hold the open (and the trace
    // lock) until some reader came.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st;
    // Only a regular file of our own, never readable by others.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return;
    }
    if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
    trace_fd.store(fd, std::memory_order_release);
}

void trace_stop(void) {
    std::lock_guard<std::mutex> g(trace_lock);
    if (trace_users == 0 || --trace_users > 0) return;
    int fd = trace_fd.exchange(-1);
    if (fd >= 0) close(fd);
}

int trace_enabled(void) { return trace_fd.load(std::memory_order_acquire) >= 0; }

void log_message(const char *file, int line, int level, const char *format, ...) {
    if (!trace_enabled()) return;
    va_list args;
    va_start(args, format);
    VaSource source(args);
    std::string text = format_line(format, source);
    va_end(args);
    write_line(file, line, level, text);
}
}

void log_message_from(const char *file, int line, int level, const char *format, TraceArgSource &source) {
    if (!trace_enabled()) return;
    write_line(file, line, level, format_line(format, source));
}
