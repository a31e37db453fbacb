// The one frame every exported ODBC function runs in: entry trace, handle
// check (a wrong or null handle answers SQL_INVALID_HANDLE and posts
// nothing), poll of a running asynchronous call, diagnostics reset, the
// state machine's check, the work, the state machine's apply step, and the
// exit trace. Entry points are a few lines each:
//
//   return statement_call(h, SQL_API_SQLBINDCOL, trace_args(h, col, type, value, len, ind),
//                         [&](StmtHandle &s) { return _SQLBindCol(s, col, type, value, len, ind); });
//
// No exception leaves a frame: memory exhaustion answers HY001, anything
// else HY000, both posted on the handle.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <new>
#include <source_location>
#include <type_traits>

#include "interface/frame_states.h"
#include "interface/handle_registry.h"
#include "interface/statement_gate.h"
#include "qvsf/handles.h"
#include "states/states.h"
#include "support/conditions.h"
#include "support/diag.h"
#include "support/trace.h"
#include "support/conditions.h"

// The arguments of one call, captured for the trace and the state machines.
class CallArgs : public TraceArgSource {
public:
    static constexpr int MAX = 12;
    CallArgs() = default;
    template <typename... A> explicit CallArgs(A... args) { (add(args), ...); }
    CallArgs(const CallArgs &other) : count_(other.count_) {
        memcpy(values_, other.values_, sizeof values_[0] * static_cast<size_t>(count_));
    }

    int count() const { return count_; }
    TraceValue at(int i) const { return i < count_ ? values_[i] : TraceValue{0, false}; }
    int64_t signed_at(int i) const { return static_cast<int64_t>(at(i).bits); }
    uint64_t unsigned_at(int i) const { return at(i).bits; }
    void *pointer_at(int i) const { return reinterpret_cast<void *>(static_cast<uintptr_t>(at(i).bits)); }
    // Replaces argument i (the trace's masked secrets).
    void set_pointer(int i, const void *p) {
        if (i < count_) values_[i] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)), false};
    }
    void rewind() { cursor_ = 0; }

    int64_t next_signed() override { return signed_at(cursor_++); }
    uint64_t next_unsigned() override { return unsigned_at(cursor_++); }
    const void *next_pointer() override { return pointer_at(cursor_++); }

private:
    template <typename T> void add(T value) {
        if (count_ >= MAX) return;
        TraceValue v;
        if constexpr (std::is_null_pointer_v<T>) {
            v = {0, false};
        } else if constexpr (std::is_pointer_v<T>) {
            v = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)), false};
        } else if constexpr (std::is_enum_v<T>) {
            v = {static_cast<uint64_t>(static_cast<int64_t>(value)), true};
        } else if constexpr (std::is_signed_v<T>) {
            v = {static_cast<uint64_t>(static_cast<int64_t>(value)), true};
        } else {
            v = {static_cast<uint64_t>(value), false};
        }
        values_[count_++] = v;
    }
    // Only the first count_ are ever read: the rest is left unset, so that
    // the calls of a fetch loop do not clear it every time.
    TraceValue values_[MAX];
    int count_ = 0;
    int cursor_ = 0;
};

template <typename... A> CallArgs trace_args(A... args) { return CallArgs(args...); }

// The call's argument that is its machine's further integer, or 0.
inline int machine_arg(int api, const CallArgs &args) {
    const int index = machine_arg_index(api);
    return index < 0 ? 0 : static_cast<int>(args.signed_at(index));
}

// Whether the statement's machine let the same call, with the same further
// integer, through before in the facts the statement has now: its check
// would pass again, so the calls of a fetch loop skip it. A call the machine
// applies before the work always goes to it.
inline bool frame_stmt_allowed_before(const StmtHandle &stmt, int api, const CallArgs &args) {
    if (applied_before_work(api)) return false;
    return stmt_allowed_before(stmt, api, machine_arg(api, args));
}

// The trace lines of the entry points that trace, by SQL_API number.
void trace_entry(int api, const CallArgs &args, const std::source_location &where);
void trace_exit(int api, const CallArgs &args, SQLRETURN rc, const std::source_location &where);
// The same, asked first whether the trace is on at all: a call made while
// it is off costs one test per line.
inline void trace_entry_if_on(int api, const CallArgs &args, const std::source_location &where) {
    if (trace_enabled()) trace_entry(api, args, where);
}
inline void trace_exit_if_on(int api, const CallArgs &args, SQLRETURN rc, const std::source_location &where) {
    if (trace_enabled()) trace_exit(api, args, rc, where);
}

// The node type a handle carries, or 0 for a null handle or one that is
// not live (never made, or freed): its record is then not read at all.
inline int32_t handle_node_type(const void *handle) {
    if (!handle || !handle_is_live(handle)) return 0;
    int32_t node_type;
    memcpy(&node_type, handle, sizeof node_type);
    return node_type;
}

// A header with nothing to reset: no records, success, no counts, no
// function code. Read without the posting lock, so only for a statement's
// header outside a worker's run: then the thread calling on the statement
// is the only one that writes it.
inline bool diag_is_clear(const DiagHeader *d) {
    return d && !d->records && d->return_code == SQL_SUCCESS && d->dynamic_function_code == 0 && d->row_count == 0 &&
           d->cursor_row_count == 0 && d->error_position == -1;
}

// 1 for the statement functions that may run on a worker (and are polled
// while it runs).
bool may_run_async(int api);

// Runs `work` with the handle's diagnostics in hand; exceptions become
// HY001/HY000 on `diag`.
template <typename F> SQLRETURN guarded(DiagHeader *diag, F &&work) {
    try {
        return work();
    } catch (const std::bad_alloc &) {
        post_condition(diag, Condition::memory);
    } catch (...) {
        post_condition(diag, Condition::general, "internal error");
    }
    return SQL_ERROR;
}

namespace frame_detail {

template <typename Handle> constexpr SQLSMALLINT handle_type_of();
template <> constexpr SQLSMALLINT handle_type_of<EnvHandle>() { return SQL_HANDLE_ENV; }
template <> constexpr SQLSMALLINT handle_type_of<ConnHandle>() { return SQL_HANDLE_DBC; }
template <> constexpr SQLSMALLINT handle_type_of<StmtHandle>() { return SQL_HANDLE_STMT; }
template <> constexpr SQLSMALLINT handle_type_of<DescHandle>() { return SQL_HANDLE_DESC; }

template <typename Handle> constexpr int32_t node_type_of();
template <> constexpr int32_t node_type_of<EnvHandle>() { return NODE_ENV; }
template <> constexpr int32_t node_type_of<ConnHandle>() { return NODE_DBC; }
template <> constexpr int32_t node_type_of<StmtHandle>() { return NODE_STMT; }
template <> constexpr int32_t node_type_of<DescHandle>() { return NODE_DESC; }

// The frame past the handle check.
template <typename Handle, typename F>
SQLRETURN checked_handle_call(Handle &h, int api, CallArgs &args, F &&work, const std::source_location &where,
                              bool clear_records) {
    constexpr SQLSMALLINT type = handle_type_of<Handle>();
    SQLRETURN rc;
    if constexpr (std::is_same_v<Handle, StmtHandle>) {
        const bool running = h.state == STMT_ASYNC_RUNNING || h.state == STMT_ASYNC_CANCELLED;
        // While a worker runs, a call clears only what a call before it was
        // refused with; the worker's own diagnostics are left alone.
        if (running && h.refusal_diag) SetupErrorHeader(h.refusal_diag, 0);
        if (running && may_run_async(api)) {
            // A poll: the worker's diagnostics stay for the call that collects them.
            rc = guarded(h.diag, [&] { return frame_async_poll(h, api, args); });
            trace_exit_if_on(api, args, rc, where);
            return rc;
        }
    }
    // While a worker runs, the statement's diagnostics are the worker's: a
    // call refused meanwhile clears nothing. A statement's header that holds
    // nothing needs no clearing: the calls of a fetch loop skip its lock.
    bool clear = clear_records;
    if constexpr (std::is_same_v<Handle, StmtHandle>)
        clear = clear && h.state != STMT_ASYNC_RUNNING && h.state != STMT_ASYNC_CANCELLED && !diag_is_clear(h.diag);
    if (clear) SetupErrorHeader(h.diag, 0);
    bool allowed = false;
    if constexpr (std::is_same_v<Handle, StmtHandle>) allowed = frame_stmt_allowed_before(h, api, args);
    if (!allowed && frame_state_check(type, &h, api, args) != 0) {
        trace_exit_if_on(api, args, SQL_ERROR, where);
        return SQL_ERROR;
    }
    rc = guarded(h.diag, [&] { return work(h); });
    // A statement call that posted a warning on its way (a value read late,
    // cut at its column's capacity, posts its 01004 wherever it is read)
    // answers with information, so that the driver manager passes it on.
    // SQLGetData is the exception: there SQL_SUCCESS_WITH_INFO says the
    // application's buffer did not hold the rest of the value, and clients
    // that read in pieces (pyodbc) take the buffer as filled and read on, so
    // a value that fitted keeps its SQL_SUCCESS.
    if constexpr (std::is_same_v<Handle, StmtHandle>)
        if (rc == SQL_SUCCESS && api != SQL_API_SQLGETDATA && h.state != STMT_ASYNC_RUNNING &&
            h.state != STMT_ASYNC_CANCELLED && h.diag && h.diag->return_code == SQL_SUCCESS_WITH_INFO)
            rc = SQL_SUCCESS_WITH_INFO;
    if (frame_state_applies(type, api)) rc = frame_state_apply(type, &h, api, args, rc);
    trace_exit_if_on(api, args, rc, where);
    return rc;
}

template <typename Handle, typename F>
SQLRETURN handle_call(void *raw, int api, CallArgs &args, F &&work, const std::source_location &where,
                      bool clear_records = true) {
    trace_entry_if_on(api, args, where);
    if constexpr (std::is_same_v<Handle, StmtHandle>) {
        // One call at a time in a statement, counted against a disconnect;
        // the gate's entry is the handle check.
        StatementGate gate;
        if (!gate.enter(raw, api, machine_arg(api, args))) {
            trace_exit_if_on(api, args, SQL_INVALID_HANDLE, where);
            return SQL_INVALID_HANDLE;
        }
        const SQLRETURN rc =
            checked_handle_call(*static_cast<StmtHandle *>(raw), api, args, work, where, clear_records);
        gate.leave(rc);
        return rc;
    } else {
        if (handle_node_type(raw) != node_type_of<Handle>()) {
            trace_exit_if_on(api, args, SQL_INVALID_HANDLE, where);
            return SQL_INVALID_HANDLE;
        }
        return checked_handle_call(*static_cast<Handle *>(raw), api, args, work, where, clear_records);
    }
}

} // namespace frame_detail

template <typename F>
SQLRETURN env_call(SQLHENV h, int api, CallArgs args, F &&work,
                   std::source_location where = std::source_location::current()) {
    return frame_detail::handle_call<EnvHandle>(h, api, args, work, where);
}
template <typename F>
SQLRETURN connection_call(SQLHDBC h, int api, CallArgs args, F &&work,
                          std::source_location where = std::source_location::current()) {
    return frame_detail::handle_call<ConnHandle>(h, api, args, work, where);
}
// A connection call that leaves the records of the call before it where
// they are, for the answers that cannot post anything of their own.
template <typename F>
SQLRETURN connection_call_keeping_records(SQLHDBC h, int api, CallArgs args, F &&work,
                                          std::source_location where = std::source_location::current()) {
    return frame_detail::handle_call<ConnHandle>(h, api, args, work, where, false);
}
template <typename F>
SQLRETURN statement_call(SQLHSTMT h, int api, CallArgs args, F &&work,
                         std::source_location where = std::source_location::current()) {
    return frame_detail::handle_call<StmtHandle>(h, api, args, work, where);
}
template <typename F>
SQLRETURN descriptor_call(SQLHDESC h, int api, CallArgs args, F &&work,
                          std::source_location where = std::source_location::current()) {
    return frame_detail::handle_call<DescHandle>(h, api, args, work, where);
}

// True when a length argument is neither SQL_NTS nor 0 or more.
inline bool bad_length(SQLLEN length) { return length < 0 && length != SQL_NTS; }
