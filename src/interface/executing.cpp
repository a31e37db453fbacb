// Preparing and executing statements: installing a text (parse, validate,
// load the first statement), executing it at once, on a worker or after
// data at execution, walking the statements of a batch, and the row count.
// Every top-level execution starts its own clock (base_time cleared); a
// failed SQLExecDirect drops its parse, a failed SQLExecute keeps it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "execute/exec.h"
#include "execute/rowset.h"
#include "interface/executing_internal.h"
#include "support/clock.h"
#include "support/diag.h"
#include "interface/frame.h"
#include "parser/parser.h"
#include "qvsf/checks.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "states/states.h"
#include "support/conditions.h"

void drop_parse(StmtHandle &s) {
    if (s.parse) s.dbc->callbacks.sql92_free_handle(s.parse);
    if (s.exec_memory) qv_mem_release_handle(s.exec_memory);
    s.parse = nullptr;
    s.exec_memory = nullptr;
    s.tree_memory = nullptr;
    s.stmt_list = nullptr;
    s.current = nullptr;
    s.exec_record = nullptr;
    s.result_sets = 0;
    s.result_statements = 0;
}

namespace {

// The native error of a syntax error found by SQLPrepare (SQLExecDirect's
// is 0), by which an application tells the two apart.
constexpr int kPrepareSyntaxNative = 182;

SQLRETURN failed_drop(StmtHandle &s) {
    drop_parse(s);
    return SQL_ERROR;
}

// Parse, validate and load a text into the statement; native is the
// native error of a syntax error. SQL_SUCCESS or SQL_SUCCESS_WITH_INFO, or
// SQL_ERROR with the parse dropped.
SQLRETURN install_text(StmtHandle &s, const char *text, SQLINTEGER length, int native) {
    if (!text) return post_condition(s.diag, Condition::null_pointer);
    if (bad_length(length)) return post_condition(s.diag, Condition::buffer_length);
    const EngineCallbacks &cb = s.dbc->callbacks;
    std::string copy = length == SQL_NTS ? std::string(text) : std::string(text, static_cast<size_t>(length));
    MemHandle *memory = qv_mem_alloc_handle(s.memory);
    ParseHandle *parse = memory ? cb.sql92_alloc_handle(memory) : nullptr;
    if (!parse) {
        if (memory) qv_mem_release_handle(memory);
        return post_condition(s.diag, Condition::memory);
    }
    cb.release_exec(&s);
    drop_parse(s);
    s.parse = parse;
    s.exec_memory = memory;
    s.tree_memory = memory;
    // The whole text is parsed, a NUL in it included: a NUL never cuts a
    // statement short.
    const ParseResult parsed = cb.sql92_parse(parse, copy.data(), copy.size(), 0, nullptr);
    if (parsed == PARSE_NO_MEMORY) {
        post_condition(s.diag, Condition::memory);
        return failed_drop(s);
    }
    if (parsed == PARSE_BAD_DATETIME) {
        post_condition(s.diag, Condition::datetime_format);
        return failed_drop(s);
    }
    if (parsed == PARSE_INVALID_TEXT) {
        post_condition(s.diag, Condition::invalid_character, nullptr, {.native = native});
        return failed_drop(s);
    }
    if (parsed != PARSE_OK) {
        post_condition(s.diag, Condition::syntax_error, cb.sql92_geterror(parse), {.native = native});
        return failed_drop(s);
    }
    if (cb.sql92_validate(&s) != StepResult::done) return failed_drop(s);
    const SQLRETURN loaded = cb.load_first_exec(&s);
    if (loaded != SQL_SUCCESS && loaded != SQL_SUCCESS_WITH_INFO) return failed_drop(s);
    return loaded;
}

int run_on_worker(StmtHandle *stmt, void *) {
    std::lock_guard<std::mutex> hold(engine_lock(stmt->dbc));
    return stmt->dbc->callbacks.initialise_exec(stmt);
}

// The execution proper, here or on a worker (SQL_API_SQLEXECDIRECT or
// SQL_API_SQLEXECUTE).
SQLRETURN execute_now(StmtHandle &s, int api, std::unique_lock<std::mutex> &held) {
    clear_cancel(&s); // a request never outlives the call it was meant for
    s.param_set = 0;
    s.row_count = 0;
    s.base_time = 0;
    if (s.async_enable == SQL_ASYNC_ENABLE_ON) {
        held.unlock();
        return static_cast<SQLRETURN>(run_async_operation(&s, api, run_on_worker, nullptr, nullptr));
    }
    return s.dbc->callbacks.initialise_exec(&s);
}

bool first_is_current(const StmtHandle &s) {
    const StatementList *list = s.stmt_list;
    if (!list) return true;
    ListNode *first = ListFirst(list->statements);
    return first && ListData(first) == s.current;
}

} // namespace

namespace {

// One lock per live connection, found by its address.
struct EngineLocks {
    std::mutex guard;
    std::map<const ConnHandle *, std::unique_ptr<std::mutex>> locks;
};

EngineLocks &engine_locks() {
    static EngineLocks locks;
    return locks;
}

} // namespace

std::mutex &engine_lock_of_table(const ConnHandle *dbc) {
    // The table owns the lock, and the connection is gone when its lock is
    // dropped.
    EngineLocks &all = engine_locks();
    std::lock_guard<std::mutex> hold(all.guard);
    std::unique_ptr<std::mutex> &lock = all.locks[dbc];
    if (!lock) lock = std::make_unique<std::mutex>();
    if (dbc) __atomic_store_n(&const_cast<ConnHandle *>(dbc)->engine_mutex, lock.get(), __ATOMIC_RELEASE);
    return *lock;
}

void drop_engine_lock(const ConnHandle *dbc) {
    EngineLocks &all = engine_locks();
    std::lock_guard<std::mutex> hold(all.guard);
    auto found = all.locks.find(dbc);
    if (found == all.locks.end()) return;
    // Nothing may hold the lock of a connection being freed: its statements
    // are gone and no worker of theirs is left.
    if (NEVER(!found->second->try_lock())) {
        found->second.release(); // kept alive rather than destroyed while held
    } else {
        found->second->unlock();
    }
    all.locks.erase(found);
    __atomic_store_n(&const_cast<ConnHandle *>(dbc)->engine_mutex, nullptr, __ATOMIC_RELEASE);
}

extern "C" size_t qvsf_engine_lock_count(void) {
    EngineLocks &all = engine_locks();
    std::lock_guard<std::mutex> hold(all.guard);
    return all.locks.size();
}

SQLRETURN _SQLPrepare(StmtHandle &s, const char *text, SQLINTEGER length) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    return install_text(s, text, length, kPrepareSyntaxNative);
}

SQLRETURN _SQLExecDirect(StmtHandle &s, const char *text, SQLINTEGER length) {
    std::unique_lock<std::mutex> hold(engine_lock(s.dbc));
    if (install_text(s, text, length, 0) == SQL_ERROR) return SQL_ERROR;
    DescRecord *waiting = nullptr;
    if (check_for_data_at_exec(&s, &waiting) != 0) return failed_drop(s);
    if (waiting) return SQL_NEED_DATA;
    const SQLRETURN rc = execute_now(s, SQL_API_SQLEXECDIRECT, hold);
    return rc == SQL_ERROR ? failed_drop(s) : rc;
}

SQLRETURN _SQLExecute(StmtHandle &s) {
    std::unique_lock<std::mutex> hold(engine_lock(s.dbc));
    const EngineCallbacks &cb = s.dbc->callbacks;
    cb.release_exec(&s);
    // A batch walked by SQLMoreResults runs again from its first statement.
    if (!first_is_current(s)) {
        const SQLRETURN loaded = cb.load_first_exec(&s);
        if (loaded != SQL_SUCCESS && loaded != SQL_SUCCESS_WITH_INFO) return SQL_ERROR;
    }
    DescRecord *waiting = nullptr;
    if (check_for_data_at_exec(&s, &waiting) != 0) return SQL_ERROR;
    if (waiting) return SQL_NEED_DATA;
    return execute_now(s, SQL_API_SQLEXECUTE, hold);
}

SQLRETURN _SQLParamData(StmtHandle &s, SQLPOINTER *token) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    const bool direct = s.need_data_origin == SQL_API_SQLEXECDIRECT;
    // Pieces were sent since the last call: the parameter they fed is whole.
    if (s.state == STMT_NEED_DATA_PUT_MORE && finish_put_data(&s) != 0) return direct ? failed_drop(s) : SQL_ERROR;
    DescRecord *waiting = nullptr;
    if (check_for_data_at_exec(&s, &waiting) != 0) return direct ? failed_drop(s) : SQL_ERROR;
    if (waiting) {
        if (token) *token = waiting->data_ptr;
        if (generate_target_value(&s, waiting->data_ptr) != 0) return direct ? failed_drop(s) : SQL_ERROR;
        return SQL_NEED_DATA;
    }
    // The last piece is in: the execution runs here and its outcome is
    // this call's, reported once.
    clear_cancel(&s);
    s.param_set = 0;
    s.base_time = 0;
    const SQLRETURN rc = s.dbc->callbacks.initialise_exec(&s);
    if (rc == SQL_ERROR && direct) return failed_drop(s);
    return rc;
}

SQLRETURN _SQLPutData(StmtHandle &s, SQLPOINTER data, SQLLEN length) {
    if (length < 0 && length != SQL_NTS && length != SQL_NULL_DATA)
        return post_condition(s.diag, Condition::buffer_length);
    if (!data && length > 0) return post_condition(s.diag, Condition::null_pointer);
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    if (put_data(&s, data, length) != 0) {
        if (s.need_data_origin == SQL_API_SQLEXECDIRECT) drop_parse(s);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN _SQLMoreResults(StmtHandle &s) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    const EngineCallbacks &cb = s.dbc->callbacks;
    if (!s.exec_record.catalog()) {
        while (s.stmt_list && s.stmt_list->position) {
            cb.release_exec(&s);
            const SQLRETURN loaded = load_next_exec(&s);
            if (loaded == SQL_ERROR) return SQL_ERROR;
            if (loaded != SQL_SUCCESS && loaded != SQL_SUCCESS_WITH_INFO) continue;
            s.param_set = 0;
            s.row_count = 0;
            s.base_time = 0;
            const SQLRETURN rc = cb.initialise_exec(&s);
            if (rc == SQL_ERROR) return SQL_ERROR;
            return rc == SQL_SUCCESS_WITH_INFO ? rc : static_cast<SQLRETURN>(loaded);
        }
    }
    // No further result: the cursor of the last one closes.
    cb.release_exec(&s);
    return SQL_NO_DATA;
}

SQLRETURN _SQLRowCount(StmtHandle &s, SQLLEN *count) {
    if (!count) return SQL_SUCCESS;
    const bool query = !s.current || node_as<QueryInfo>(static_cast<ParseNode *>(s.current));
    // A cursor counts the rows SQLSetPos changed, once it has changed some.
    const bool changed = s.rowset && s.rowset->rows_changed;
    *count = query && !changed ? -1 : s.row_count;
    return SQL_SUCCESS;
}

SQLRETURN exec_async_completed(StmtHandle &s, int api, SQLRETURN rc) {
    if (api == SQL_API_SQLEXECDIRECT && rc == SQL_ERROR) drop_parse(s);
    return rc;
}
