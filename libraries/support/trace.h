// The ODBC call trace: one line per traced entry and exit, written to a
// file of its own (created mode 0600) when the engine section "zrv" of
// odbcinst.ini names one with the key CallTrace; off otherwise. Never writes
// to standard output or error. Secrets never reach the file: texts are
// masked as connection strings (values of PWD, password, token, proxy_pass
// and every key containing "pwd", "pass" or "token" become "*****").
//
// Directives: %h handle, %*h pointer to a handle (prints the handle it
// holds), %i int, %u unsigned, %p pointer, %*p pointer to a pointer (printed
// as the address only: output buffers are never read), %s text, %S text and
// its int length (SQL_NTS: terminated), %*S output text and its SQLSMALLINT
// length pointer (pass a null text when the buffer was not written), %I
// SQLLEN, %*I pointer to SQLLEN, %U SQLULEN, %e return code, %% a percent.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>

struct ConfigHandle;

// The text written in place of a secret.
constexpr const char *TRACE_MASK = "*****";
// The key of the engine section that names the trace file.
constexpr const char *TRACE_SETTING = "CallTrace";

enum TraceLevel { TRACE_NORMAL = 4, TRACE_ERROR = 8 };

// One argument of a traced call, as the entry-point frame captures it.
struct TraceValue {
    uint64_t bits;
    bool is_signed;
};

// Where a formatter takes its arguments from.
class TraceArgSource {
public:
    virtual ~TraceArgSource() = default;
    virtual int64_t next_signed() = 0;
    virtual uint64_t next_unsigned() = 0;
    virtual const void *next_pointer() = 0;
    // SQLLEN and SQLULEN arguments (their own width in a va_list).
    virtual int64_t next_len() { return next_signed(); }
    virtual uint64_t next_ulen() { return next_unsigned(); }
};

extern "C" {

// Counted start and stop (one per environment): the first start reads the
// setting through the handle's reader and opens the file; the last stop
// closes it.
void trace_start(ConfigHandle *config);
void trace_stop(void);
// 1 while a trace file is open.
int trace_enabled(void);
// Writes one line: source file base name, line, level, printf-like format.
void log_message(const char *file, int line, int level, const char *format, ...);
}

// The frame's form of log_message: arguments come from `source`.
void log_message_from(const char *file, int line, int level, const char *format, TraceArgSource &source);
