// The frame's tables and helpers: which entry points trace and with which
// lines, which statement functions may run on a worker, and the posting
// helpers every entry point shares.
#include "interface/frame.h"

#include <cstdarg>
#include <string>

#include "support/api_index.h"
#include "support/conditions.h"

namespace {

// Which answers write an exit line: all, only SQL_INVALID_HANDLE, only
// SQL_SUCCESS and SQL_SUCCESS_WITH_INFO, or none.
enum class ExitLines { always, invalid_handle_only, success_only, none };

// One traced entry point. The success line appends out-values: the
// arguments at `out_args` (-1 ends the list) follow the return code.
struct TraceRow {
    int api;
    const char *entry;
    ExitLines exits;
    const char *exit;
    const char *success_exit;
    int out_args[2];
    int secret_arg; // a password argument (text, then its length), or -1
    // For an output text (%*S): the argument holding its buffer's size, so
    // that the trace reads no further than the buffer; -1 when none.
    int out_size_arg = -1;
};

// clang-format off
constexpr TraceRow trace_rows[] = {
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle( %i, %h, %p )", ExitLines::always,
     "SQLAllocHandle() returns %e", "SQLAllocHandle() returns %e, OutputHandlePtr = %*h", {2, -1}, -1},
    {SQL_API_SQLBINDCOL, "SQLBindCol( %h, %u, %i, %p, %I, %p )", ExitLines::always,
     "SQLBindCol() returns %e", nullptr, {-1, -1}, -1},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter( %h, %u, %i, %i, %i, %U, %i, %p, %I, %p )",
     ExitLines::always, "SQLBindParameter() returns %e", nullptr, {-1, -1}, -1},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect( %h, %S, %*p, %i, %p )", ExitLines::always,
     "SQLBrowseConnect() returns %e", nullptr, {-1, -1}, -1},
    {SQL_API_SQLBULKOPERATIONS, "SQLBulkOperations( %h, %i )", ExitLines::always,
     "SQLBulkOperations() returns %e", nullptr, {-1, -1}, -1},
    {SQL_API_SQLCANCEL, "SQLCancel( %h )", ExitLines::invalid_handle_only,
     "SQLCancel() returns %e", nullptr, {-1, -1}, -1},
    {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor( %h )", ExitLines::always,
     "SQLCloseCursor() returns %e", nullptr, {-1, -1}, -1},
    {SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute( %h, %u, %u, %p, %i, %p, %p )", ExitLines::always,
     "SQLColAttribute() returns %e", nullptr, {-1, -1}, -1},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges( %h, %S, %S, %S, %S )", ExitLines::none,
     nullptr, nullptr, {-1, -1}, -1},
    {SQL_API_SQLCOLUMNS, "SQLColumns( %h, %S, %S, %S, %S )", ExitLines::none, nullptr, nullptr,
     {-1, -1}, -1},
    {SQL_API_SQLCONNECT, "SQLConnect( %h, %S, %S, %S )", ExitLines::success_only,
     "SQLConnect() returns %e", nullptr, {-1, -1}, 5},
    {SQL_API_SQLCOPYDESC, "SQLCopyDesc( %h, %h )", ExitLines::none, nullptr, nullptr, {-1, -1}, -1},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol( %h, %i, %p, %i, %p, %p, %p, %p )", ExitLines::none,
     nullptr, nullptr, {-1, -1}, -1},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam( %h, %i, %p, %p, %p, %p )", ExitLines::none,
     nullptr, nullptr, {-1, -1}, -1},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect( %h, %h, %S, %p, %i, %p, %u )", ExitLines::always,
     "SQLDriverConnect() returns %e", "SQLDriverConnect() returns %e, OutConnectionStr = %*S",
     {4, 6}, -1, 5},
};
// clang-format on

const TraceRow *trace_row(int api) {
    for (const TraceRow &row : trace_rows)
        if (row.api == api) return &row;
    return nullptr;
}

// The source file's base name without its extension.
std::string base_name(const char *path) {
    std::string name = path ? path : "";
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

int exit_level(int api, SQLRETURN rc) {
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) return TRACE_ERROR;
    if (rc == SQL_NO_DATA && api == SQL_API_SQLDRIVERCONNECT) return TRACE_ERROR;
    return TRACE_NORMAL;
}

// The return code, then chosen arguments of the call. An output text with a
// buffer size is shown only as far as the buffer holds it: not at all for a
// buffer of no size, else at most size - 1 bytes.
class ExitSource : public TraceArgSource {
public:
    ExitSource(SQLRETURN rc, const CallArgs &args, const int *picks, int pick_count, int size_arg)
        : rc_(rc), args_(args), picks_(picks), pick_count_(pick_count) {
        if (size_arg < 0 || pick_count < 2) return;
        int64_t size = args.signed_at(size_arg);
        auto *length = static_cast<const SQLSMALLINT *>(args.pointer_at(picks[1]));
        if (size <= 0 || !args.pointer_at(picks[0])) {
            text_override_ = true; // nothing was written: show no text
            return;
        }
        bounded_ = length ? *length : static_cast<SQLSMALLINT>(SQL_NTS);
        if (bounded_ < 0 || bounded_ > size - 1) bounded_ = static_cast<SQLSMALLINT>(size - 1);
        length_override_ = true;
    }
    int64_t next_signed() override { return static_cast<int64_t>(next().bits); }
    uint64_t next_unsigned() override { return next().bits; }
    const void *next_pointer() override { return reinterpret_cast<const void *>(static_cast<uintptr_t>(next().bits)); }

private:
    TraceValue next() {
        int i = cursor_++;
        if (i == 0) return {static_cast<uint64_t>(static_cast<int64_t>(rc_)), true};
        if (i == 1 && text_override_) return {0, false};
        if (i == 2 && length_override_) return {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&bounded_)), false};
        if (i - 1 < pick_count_ && picks_[i - 1] >= 0) return args_.at(picks_[i - 1]);
        return {0, false};
    }
    SQLRETURN rc_;
    const CallArgs &args_;
    const int *picks_;
    int pick_count_;
    int cursor_ = 0;
    bool text_override_ = false;
    bool length_override_ = false;
    SQLSMALLINT bounded_ = 0;
};

// The call's arguments with a password argument shown as the mask (and its
// length as SQL_NTS, so the length describes the mask).
class MaskedSource : public TraceArgSource {
public:
    MaskedSource(const CallArgs &args, int secret) : args_(args), secret_(secret) {}
    int64_t next_signed() override {
        int i = cursor_++;
        if (masked() && i == secret_ + 1) return SQL_NTS;
        return args_.signed_at(i);
    }
    uint64_t next_unsigned() override { return args_.unsigned_at(cursor_++); }
    const void *next_pointer() override {
        int i = cursor_++;
        if (masked() && i == secret_) return TRACE_MASK;
        return args_.pointer_at(i);
    }

private:
    bool masked() const { return secret_ >= 0 && args_.pointer_at(secret_) != nullptr; }
    const CallArgs &args_;
    int secret_;
    int cursor_ = 0;
};

// Statement functions that may run on a worker.
constexpr int async_functions[] = {
    SQL_API_SQLEXECDIRECT,     SQL_API_SQLEXECUTE,          SQL_API_SQLFETCH,           SQL_API_SQLFETCHSCROLL,
    SQL_API_SQLSETPOS,         SQL_API_SQLTABLES,           SQL_API_SQLCOLUMNS,         SQL_API_SQLSTATISTICS,
    SQL_API_SQLPRIMARYKEYS,    SQL_API_SQLFOREIGNKEYS,      SQL_API_SQLPROCEDURES,      SQL_API_SQLPROCEDURECOLUMNS,
    SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLCOLUMNPRIVILEGES, SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLGETTYPEINFO,
};
// Asked on every statement call.
constexpr auto kAsyncIndex = make_api_index<1024>(
    async_functions, [](int api) { return api; }, [](int api) { return api; });

} // namespace

void trace_entry(int api, const CallArgs &args, const std::source_location &where) {
    if (!trace_enabled()) return;
    const TraceRow *row = trace_row(api);
    if (!row) return;
    MaskedSource source(args, row->secret_arg);
    std::string file = base_name(where.file_name());
    log_message_from(file.c_str(), static_cast<int>(where.line()), TRACE_NORMAL, row->entry, source);
}

void trace_exit(int api, const CallArgs &args, SQLRETURN rc, const std::source_location &where) {
    if (!trace_enabled()) return;
    const TraceRow *row = trace_row(api);
    if (!row || row->exits == ExitLines::none) return;
    if (row->exits == ExitLines::invalid_handle_only && rc != SQL_INVALID_HANDLE) return;
    bool success = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    if (row->exits == ExitLines::success_only && !success) return;
    const char *format = success && row->success_exit ? row->success_exit : row->exit;
    ExitSource source(rc, args, row->out_args, success && row->success_exit ? 2 : 0, row->out_size_arg);
    std::string file = base_name(where.file_name());
    log_message_from(file.c_str(), static_cast<int>(where.line()), exit_level(api, rc), format, source);
}

bool may_run_async(int api) { return kAsyncIndex[api] >= 0; }
