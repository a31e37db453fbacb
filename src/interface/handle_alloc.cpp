// Making and destroying handle records: the initialisation and termination of
// each kind, the implicit and explicit descriptors, and the workers of
// SQLAllocHandle and SQLFreeHandle. Every record is zero-filled by newNode
// and owns a memory handle of its own.
#include <cstring>
#include <initializer_list>

#include "dal/dal.h"
#include "execute/descriptors.h"
#include "interface/executing_internal.h"
#include "interface/frame.h"
#include "interface/handle_life.h"
#include "states/states.h"
#include "support/cursor_names.h"
#include "support/settings.h"
#include "support/threads.h"
#include "support/trace.h"
#include "support/conditions.h"
#include "support/connstr.h"

namespace {

// Zero means the layer opened. alloc_dbc takes any other answer as a failed allocation and gives
// the connection record back.
int32_t open_dal(ConnHandle *dbc) { return DALOpen(dbc, &dbc->dal, 0, nullptr); }
// Clearing the pointer makes a second close do nothing, and a connection whose open left no layer
// passes straight through.
void close_dal(ConnHandle *dbc) {
    if (dbc->dal) DALClose(dbc->dal);
    dbc->dal = nullptr;
}

// The support layer's start and stop around every environment.
void start_support() {
    odbc_thread_init(1);
    qv_mem_trace_init();
    init_ws();
}

// Must be paired with each start_support: alloc_env calls it on its failure exits after the start,
// free_env at its end. Where an environment's memory handle exists, it is released first, so that
// release still happens with the support layer up.
void stop_support() {
    term_ws();
    thread_term(1);
    qv_mem_trace_term();
}

// Builds an environment from nothing, so there is no parent whose diagnostics could carry an
// error: a failure shows only as SQL_ERROR and, once output is known to be usable, a null handle.
// Each exit undoes exactly what was started before it, in the order registry, memory, support
// layer.
SQLRETURN alloc_env(SQLHANDLE *output, const CallArgs &args) {
    if (!output) return SQL_ERROR;
    start_support();
    // Connections of the environment are made and freed on threads of their own.
    MemHandle *memory = qv_mem_alloc_shared_handle(nullptr);
    if (!memory) {
        *output = SQL_NULL_HANDLE;
        stop_support();
        return SQL_ERROR;
    }
    auto *env = static_cast<EnvHandle *>(newNode(sizeof(EnvHandle), NODE_ENV, memory));
    // The registry is opened only when the record exists. The shared failure branch below
    // therefore never has a registry to close, and the record, a block of the memory handle, goes
    // with that handle.
    ConfigHandle *registry = env ? open_registry() : nullptr;
    if (!env || !registry) {
        qv_mem_release_handle(memory);
        *output = SQL_NULL_HANDLE;
        stop_support();
        return SQL_ERROR;
    }
    env->registry = registry;
    env->memory = memory;
    init_env(env);
    // init_env answers 1 even when the error header could not be made, so the header itself is
    // tested here. By now the registry is open and has to be closed too.
    if (!env->diag) {
        close_registry(registry);
        qv_mem_release_handle(memory);
        *output = SQL_NULL_HANDLE;
        stop_support();
        return SQL_ERROR;
    }
    set_ini_function(registry, odbcinst_reader());
    trace_start(registry);
    *output = env;
    SetupErrorHeader(env->diag, 0);
    // The second argument is the owner. Environments and connections are registered without one;
    // statements and descriptors name their connection, which lets free_dbc drop them together
    // through forget_owned_by.
    register_handle(env, nullptr);
    return frame_state_apply(SQL_HANDLE_ENV, env, SQL_API_SQLALLOCHANDLE, args, SQL_SUCCESS);
}

// The environment's machine is asked first whether a connection may be allocated, and the new
// connection's own machine is told afterwards. Until the record is complete, errors go to the
// environment's diagnostics, because the caller has no connection handle to read them from.
SQLRETURN alloc_dbc(SQLHANDLE input, SQLHANDLE *output, const CallArgs &args) {
    if (handle_node_type(input) != NODE_ENV) return SQL_INVALID_HANDLE;
    auto *env = static_cast<EnvHandle *>(input);
    SetupErrorHeader(env->diag, 0);
    if (!output) return post_condition(env->diag, Condition::null_pointer);
    if (frame_state_check(SQL_HANDLE_ENV, env, SQL_API_SQLALLOCHANDLE, args) != 0) return SQL_ERROR;
    auto *dbc = static_cast<ConnHandle *>(newNode(sizeof(ConnHandle), NODE_DBC, env->memory));
    if (!dbc) return post_condition(env->diag, Condition::memory);
    // Shared: statements of the connection are made, run and freed on
    // threads of their own, each taking blocks from it.
    dbc->memory = qv_mem_alloc_shared_handle(env->memory);
    dbc->env = env;
    // The one way out for a half-built connection. The template statement is a block of
    // dbc->memory and goes with it, while the record itself belongs to the environment's memory
    // and is freed separately. Pass false when the failure was not a lack of memory, so that no
    // misleading memory condition is posted.
    auto fail = [&](bool post) {
        if (post) post_condition(env->diag, Condition::memory);
        if (dbc->diag) FreeErrorHeader(dbc->diag);
        qv_mem_release_handle(dbc->memory);
        qv_mem_free(env->memory, dbc);
        return SQL_ERROR;
    };
    if (!dbc->memory) return fail(true);
    // The template is never handed to the application or put on stmt_list. It holds the statement
    // options that init_stmt copies into each statement allocated later; changing it does not
    // alter statements that already exist.
    auto *templ = static_cast<StmtHandle *>(newNode(sizeof(StmtHandle), NODE_STMT, dbc->memory));
    if (!templ) return fail(true);
    templ->dbc = dbc;
    templ->env = env;
    dbc->template_stmt = templ;
    // The template is initialised before the connection, so the connection attributes it reads are
    // still the zeros of newNode. That does no harm to new statements: they take auto_ipd and
    // async_enable from the connection itself, not from the template.
    if (init_stmt(templ, nullptr) != StepResult::done || !init_dbc(dbc)) return fail(true);
    if (open_dal(dbc) != 0) return fail(true);
    *output = dbc;
    SQLRETURN rc = frame_state_apply(SQL_HANDLE_DBC, dbc, SQL_API_SQLALLOCHANDLE, args, SQL_SUCCESS);
    // The data access layer is open by now and the fail lambda does not close it, so it is closed
    // here first.
    if (rc == SQL_ERROR) {
        *output = SQL_NULL_HANDLE;
        close_dal(dbc);
        return fail(false);
    }
    // Registered last, so a connection that failed part way never has to be forgotten again.
    register_handle(dbc, nullptr);
    return rc;
}

// Frees a statement record whose descriptors were (partly) made.
void discard_stmt(StmtHandle *stmt) {
    // The record is zero-filled, so a descriptor not yet made is null and skipped. With two of the
    // four made, just those two are released. The pool goes before the descriptor because
    // LocalFreeDesc frees the record that leads to it.
    for (DescHandle *d : {stmt->implicit_ard, stmt->implicit_apd, stmt->implicit_ird, stmt->implicit_ipd}) {
        if (!d) continue;
        release_pd(d);
        LocalFreeDesc(d);
    }
    if (stmt->diag) FreeErrorHeader(stmt->diag);
    qv_mem_release_handle(stmt->memory);
    qv_mem_free(stmt->dbc->memory, stmt);
}

// Works in stages: record and memory, options and diagnostics, the statement's machine, the four
// implicit descriptors, then the connection's list and the registration. Since the last two come
// only after everything that can fail, the error exits need discard_stmt but no unlinking or
// forgetting.
SQLRETURN alloc_stmt(SQLHANDLE input, SQLHANDLE *output, const CallArgs &args) {
    if (handle_node_type(input) != NODE_DBC) return SQL_INVALID_HANDLE;
    auto *dbc = static_cast<ConnHandle *>(input);
    SetupErrorHeader(dbc->diag, 0);
    if (!output) return post_condition(dbc->diag, Condition::null_pointer);
    if (frame_state_check(SQL_HANDLE_DBC, dbc, SQL_API_SQLALLOCHANDLE, args) != 0) return SQL_ERROR;
    auto *stmt = static_cast<StmtHandle *>(newNode(sizeof(StmtHandle), NODE_STMT, dbc->memory));
    if (!stmt) return post_condition(dbc->diag, Condition::memory);
    stmt->memory = qv_mem_alloc_handle(dbc->memory);
    stmt->dbc = dbc;
    stmt->env = dbc->env;
    if (!stmt->memory) {
        qv_mem_free(dbc->memory, stmt);
        return post_condition(dbc->diag, Condition::memory);
    }
    // init_stmt skips the error headers without complaint when the statement lacks memory or an
    // environment, as it does for the template. The extra test makes sure a real statement has
    // one.
    if (init_stmt(stmt, dbc) != StepResult::done || !stmt->diag) {
        discard_stmt(stmt);
        return post_condition(dbc->diag, Condition::memory);
    }
    *output = stmt;
    SQLRETURN rc = frame_state_apply(SQL_HANDLE_STMT, stmt, SQL_API_SQLALLOCHANDLE, args, SQL_SUCCESS);
    if (rc == SQL_ERROR) {
        *output = SQL_NULL_HANDLE;
        discard_stmt(stmt);
        return SQL_ERROR;
    }
    for (const ImplicitDescriptor &d : IMPLICIT_DESCRIPTORS) {
        DescHandle *desc = nullptr;
        // LocalSQLAllocDesc has already posted its own failure on the connection, so this exit
        // returns without posting. A failed create_pd below posts the memory condition here
        // instead.
        if (LocalSQLAllocDesc(dbc, stmt, &desc, 1) != SQL_SUCCESS) {
            // The statement's machine was told of the allocation above, so it is told of a free
            // before the record is discarded.
            frame_state_apply(SQL_HANDLE_STMT, stmt, SQL_API_SQLFREEHANDLE, args, SQL_SUCCESS);
            *output = SQL_NULL_HANDLE;
            discard_stmt(stmt);
            return SQL_ERROR;
        }
        setup_descriptor_defaults(desc, d.kind);
        // Stored in the statement before create_pd is tried, so that discard_stmt finds and frees
        // this descriptor if the pool cannot be made. The in-use pointer starts out at the
        // implicit descriptor; an explicit one may replace it later.
        stmt->*d.implicit = desc;
        stmt->*d.in_use = desc;
        if (d.pool && create_pd(desc) != StepResult::done) {
            frame_state_apply(SQL_HANDLE_STMT, stmt, SQL_API_SQLFREEHANDLE, args, SQL_SUCCESS);
            *output = SQL_NULL_HANDLE;
            discard_stmt(stmt);
            return post_condition(dbc->diag, Condition::memory);
        }
    }
    {
        // New statements go to the front of the list. The lock is needed because other threads may
        // be adding, unlinking or walking statements of the same connection.
        ConnectionHeld held(dbc);
        stmt->next = dbc->stmt_list;
        dbc->stmt_list = stmt;
    }
    register_handle(stmt, dbc);
    return rc;
}

SQLRETURN alloc_desc(SQLHANDLE input, SQLHANDLE *output, const CallArgs &args) {
    if (handle_node_type(input) != NODE_DBC) return SQL_INVALID_HANDLE;
    auto *dbc = static_cast<ConnHandle *>(input);
    SetupErrorHeader(dbc->diag, 0);
    if (!output) return post_condition(dbc->diag, Condition::null_pointer);
    if (frame_state_check(SQL_HANDLE_DBC, dbc, SQL_API_SQLALLOCHANDLE, args) != 0) return SQL_ERROR;
    DescHandle *desc = nullptr;
    // No statement and implicit 0 mark it as the application's own descriptor. The call also
    // registers it, and LocalFreeDesc below takes that back if the pool fails.
    SQLRETURN rc = LocalSQLAllocDesc(dbc, nullptr, &desc, 0);
    if (rc != SQL_SUCCESS) return rc;
    setup_descriptor_defaults(desc, DESC_APD);
    if (create_pd(desc) != StepResult::done) {
        LocalFreeDesc(desc);
        return post_condition(dbc->diag, Condition::memory);
    }
    *output = desc;
    return rc;
}

SQLRETURN free_env(EnvHandle *env) {
    SetupErrorHeader(env->diag, 0); // a refusal is the call's only record
    SQLRETURN rc =
        frame_state_apply(SQL_HANDLE_ENV, env, SQL_API_SQLFREEHANDLE, CallArgs(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // A refusal returns before anything is torn down, so the environment stays as it was and its
    // diagnostics can still be read.
    if (rc == SQL_ERROR) return rc;
    term_env(env);
    trace_stop();
    close_registry(env->registry);
    // The record is itself a block of this memory, so the pointer is saved before the record is
    // freed, and the handle is released after it.
    MemHandle *memory = env->memory;
    forget_handle(env);
    env->node_type = 0; // a stale copy of the handle is no longer an environment
    qv_mem_free(memory, env);
    qv_mem_release_handle(memory);
    stop_support();
    return SQL_SUCCESS;
}

SQLRETURN free_dbc(ConnHandle *dbc) {
    SetupErrorHeader(dbc->diag, 0);
    SQLRETURN rc =
        frame_state_apply(SQL_HANDLE_DBC, dbc, SQL_API_SQLFREEHANDLE, CallArgs(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    if (rc == SQL_ERROR) return rc;
    close_dal(dbc);
    term_dbc(dbc);
    // Statements still allocated go with the connection's memory: none of
    // their handles, nor the connection's, stays recognisable.
    for (StmtHandle *s = dbc->stmt_list; s; s = s->next) {
        for (DescHandle *d : {s->implicit_ard, s->implicit_apd, s->implicit_ird, s->implicit_ipd})
            if (d) d->node_type = 0;
        s->node_type = 0;
    }
    dbc->node_type = 0;
    forget_owned_by(dbc);
    forget_handle(dbc);
    // Disconnecting refused while a statement ran on a worker and freed
    // every statement: no call of this connection holds its lock now.
    drop_engine_lock(dbc);
    // A statement call that found its handle live just before the
    // disconnect forgot it may still be about to count itself here.
    wait_for_statement_entries();
    // Read while the record still exists: the connection's block belongs to the environment's
    // memory, and dbc->env is gone once that block is freed.
    MemHandle *env_memory = dbc->env->memory;
    qv_mem_release_handle(dbc->memory);
    qv_mem_free(env_memory, dbc);
    return SQL_SUCCESS;
}

void unlink_stmt(StmtHandle *stmt) {
    ConnectionHeld held(stmt->dbc);
    // Walking the links rather than the records lets the head be removed like any other. With C,
    // B, A on the list, removing B makes C's next point to A; removing C moves stmt_list to B. A
    // statement that is not on the list changes nothing.
    for (StmtHandle **p = &stmt->dbc->stmt_list; *p; p = &(*p)->next) {
        if (*p == stmt) {
            *p = stmt->next;
            return;
        }
    }
}

// Whether freeing the statement reaches the engine or the data access
// layer: it holds a parse, an execution or a cursor.
bool holds_engine_work(const StmtHandle *stmt) { return stmt->parse || !stmt->exec_record.empty() || stmt->rowset; }

// Refuses while a worker owns the statement. Otherwise it ends the execution first, then frees the
// descriptors, the statement's own resources and its place in the list, and last the record, which
// is a block of the connection's memory.
SQLRETURN free_stmt(StmtHandle *stmt) {
    if (stmt->state == STMT_ASYNC_RUNNING || stmt->state == STMT_ASYNC_CANCELLED) {
        // The worker's diagnostics stay its own: the refusal goes beside them.
        DiagHeader *to = stmt->refusal_diag ? stmt->refusal_diag : stmt->diag;
        // Only the separate header is cleared. The fallback is the one the worker writes to, so
        // its records are kept.
        if (stmt->refusal_diag) SetupErrorHeader(to, 0);
        post_condition(to, Condition::sequence);
        return SQL_ERROR;
    }
    ConnHandle *dbc = stmt->dbc;
    if (holds_engine_work(stmt)) {
        // Its cursor and scans close under the engine lock, as
        // SQLCloseCursor's do: they share the connection's session and
        // driver with the statements running on other threads. A statement
        // that never ran waits for none of them.
        std::lock_guard<std::mutex> hold(engine_lock(dbc));
        dbc->callbacks.release_exec(stmt);
    } else {
        dbc->callbacks.release_exec(stmt);
    }
    // Clears whatever releasing the execution may have posted. The machine's answer to the free is
    // not looked at: the execution is already gone, so the free goes through to the end.
    SetupErrorHeader(stmt->diag, 0);
    frame_state_apply(SQL_HANDLE_STMT, stmt, SQL_API_SQLFREEHANDLE, CallArgs(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    for (DescHandle *d : {stmt->implicit_apd, stmt->implicit_ipd, stmt->implicit_ard}) release_pd(d);
    for (DescHandle *d : {stmt->implicit_ard, stmt->implicit_apd, stmt->implicit_ird, stmt->implicit_ipd})
        LocalFreeDesc(d);
    term_stmt(stmt);
    unlink_stmt(stmt);
    qv_mem_release_handle(stmt->memory);
    forget_handle(stmt);
    stmt->node_type = 0;
    qv_mem_free(dbc->memory, stmt);
    return SQL_SUCCESS;
}

SQLRETURN free_desc(DescHandle *desc) {
    if (desc->implicit) {
        SetupErrorHeader(desc->diag, 0); // the refusal is the call's only record
        return post_condition(desc->diag, Condition::implicit_descriptor);
    }
    // A statement using it falls back to its own implicit descriptor.
    {
        ConnectionHeld held(desc->dbc);
        for (StmtHandle *s = desc->dbc->stmt_list; s; s = s->next) {
            // Only the two application descriptors are compared, since alloc_desc makes explicit
            // descriptors with application defaults. Without this walk, a statement would keep
            // pointing at the freed record.
            if (s->ard == desc) s->ard = s->implicit_ard;
            if (s->apd == desc) s->apd = s->implicit_apd;
        }
    }
    return LocalFreeDesc(desc);
}

} // namespace

void init_ws() {}
void term_ws() {}

// Always answers 1; the caller has to test env->diag to learn whether the error header was made.
int init_env(EnvHandle *env) {
    init_environment_lock(env);
    env->diag = CreateErrorHeader(env->memory, env);
    env->odbc_version = -1;
    env->conn_count = 0;
    return 1;
}

// Needs dbc->memory and dbc->env set beforehand: the header is made from the first, and the
// registry is reached through the second. The error header is the only step that can make it
// answer 0.
int init_dbc(ConnHandle *dbc) {
    init_connection_lock(dbc);
    dbc->diag = CreateErrorHeader(dbc->memory, dbc->env);
    if (!dbc->diag) return 0;
    dbc->state = DBC_ALLOCATED;
    dbc->async_enable = SQL_ASYNC_ENABLE_OFF;
    dbc->auto_ipd = SQL_TRUE;
    dbc->access_mode = SQL_MODE_READ_WRITE;
    dbc->autocommit = SQL_AUTOCOMMIT_ON;
    dbc->odbc_cursors = SQL_CUR_USE_DRIVER;
    dbc->txn_isolation = SQL_TXN_READ_UNCOMMITTED;
    init_con_str(&dbc->attributes);
    init_cursor_names(&dbc->cursor_names);
    fill_engine_callbacks(dbc->callbacks);
    dbc->settings_reader = odbcinst_reader();
    set_ini_function(dbc->env->registry, dbc->settings_reader);
    return 1;
}

// Has two modes. With a connection, the options are copied from its template; with null, as for
// the template itself, they get the ODBC defaults. The caller sets memory, env and dbc first,
// because they decide whether error headers are made and which connection attributes are read.
StepResult init_stmt(StmtHandle *stmt, ConnHandle *dbc) {
    if (stmt->memory && stmt->env) {
        stmt->diag = CreateErrorHeader(stmt->memory, stmt->env);
        if (!stmt->diag) return StepResult::failed;
        // A second header, so that free_stmt can report a refusal while a worker is still using
        // the first.
        stmt->refusal_diag = CreateErrorHeader(stmt->memory, stmt->env);
        if (!stmt->refusal_diag) return StepResult::failed;
    }
    if (dbc) {
        const StmtHandle &t = *dbc->template_stmt;
        stmt->concurrency = t.concurrency;
        stmt->scrollable = t.scrollable;
        stmt->sensitivity = t.sensitivity;
        stmt->cursor_type = t.cursor_type;
        stmt->fetch_bookmark_ptr = t.fetch_bookmark_ptr;
        stmt->keyset_size = t.keyset_size;
        stmt->max_length = t.max_length;
        stmt->max_rows = t.max_rows;
        stmt->metadata_id = t.metadata_id;
        stmt->noscan = t.noscan;
        stmt->query_timeout = t.query_timeout;
        stmt->retrieve_data = t.retrieve_data;
        stmt->simulate_cursor = t.simulate_cursor;
        stmt->use_bookmarks = t.use_bookmarks;
        stmt->enable_auto_ipd = dbc->auto_ipd;
        stmt->async_enable = dbc->async_enable;
    } else {
        stmt->concurrency = SQL_CONCUR_READ_ONLY;
        stmt->scrollable = SQL_NONSCROLLABLE;
        stmt->sensitivity = SQL_INSENSITIVE;
        stmt->cursor_type = SQL_CURSOR_FORWARD_ONLY;
        stmt->fetch_bookmark_ptr = nullptr;
        stmt->keyset_size = 0;
        stmt->max_length = 0;
        stmt->max_rows = 0;
        stmt->noscan = SQL_NOSCAN_OFF;
        stmt->query_timeout = 0;
        stmt->retrieve_data = SQL_RD_ON;
        stmt->simulate_cursor = SQL_SC_NON_UNIQUE;
        stmt->use_bookmarks = SQL_UB_OFF;
        if (stmt->dbc) {
            stmt->enable_auto_ipd = stmt->dbc->auto_ipd;
            stmt->async_enable = stmt->dbc->async_enable;
            stmt->metadata_id = stmt->dbc->metadata_id;
        }
    }
    stmt->extended_fetch = 0;
    stmt->parse = nullptr;
    stmt->exec_memory = nullptr;
    stmt->async_thread = 0;
    stmt->async_start = 0;
    stmt->async_done = 0;
    stmt->bookmark.node_type = VALUE_NODE_TYPE;
    return StepResult::done;
}

int term_env(EnvHandle *env) {
    FreeErrorHeader(env->diag);
    env->diag = nullptr;
    term_environment_lock(env);
    return 1;
}

int term_dbc(ConnHandle *dbc) {
    term_cursor_names(&dbc->cursor_names);
    term_connection_lock(dbc);
    FreeErrorHeader(dbc->diag);
    dbc->diag = nullptr;
    return 1;
}

int term_desc(DescHandle *desc) {
    FreeErrorHeader(desc->diag);
    desc->diag = nullptr;
    return 1;
}

// Runs while the connection is still alive: the cursor name and the parse are both given up
// through it. Each pointer is cleared after its release, so nothing is left pointing at freed
// memory.
StepResult term_stmt(StmtHandle *stmt) {
    if (stmt->cursor_named) {
        remove_cursor_name(stmt, get_cursor_name(stmt));
        stmt->cursor_named = 0;
    }
    if (stmt->parse && stmt->dbc) stmt->dbc->callbacks.sql92_free_handle(stmt->parse);
    stmt->parse = nullptr;
    if (stmt->exec_memory) qv_mem_release_handle(stmt->exec_memory);
    stmt->exec_memory = nullptr;
    FreeErrorHeader(stmt->diag);
    stmt->diag = nullptr;
    FreeErrorHeader(stmt->refusal_diag);
    stmt->refusal_diag = nullptr;
    return StepResult::done;
}

// Serves both the implicit descriptors of a statement and the explicit ones of the application. It
// clears the connection's diagnostics on entry, so a caller must post its own conditions after
// this call, not before.
SQLRETURN LocalSQLAllocDesc(ConnHandle *dbc, StmtHandle *stmt, DescHandle **out, int32_t implicit) {
    SetupErrorHeader(dbc->diag, 0);
    auto *desc = static_cast<DescHandle *>(newNode(sizeof(DescHandle), NODE_DESC, dbc->memory));
    if (!desc) return post_condition(dbc->diag, Condition::memory);
    desc->memory = qv_mem_alloc_handle(dbc->memory);
    desc->dbc = dbc;
    desc->env = dbc->env;
    desc->stmt = stmt;
    desc->implicit = implicit;
    desc->diag = desc->memory ? CreateErrorHeader(desc->memory, dbc->env) : nullptr;
    // One test covers both failures: without a memory handle the header is never attempted and
    // stays null.
    if (!desc->diag) {
        qv_mem_release_handle(desc->memory);
        qv_mem_free(dbc->memory, desc);
        return post_condition(dbc->diag, Condition::memory);
    }
    // The apply step returns a descriptor's result unchanged, so there is no answer to check here.
    frame_state_apply(SQL_HANDLE_DESC, desc, SQL_API_SQLALLOCHANDLE, CallArgs(SQL_HANDLE_DESC, dbc, out), SQL_SUCCESS);
    if (out) *out = desc;
    register_handle(desc, dbc);
    return SQL_SUCCESS;
}

// Call it after desc->implicit is set, since that decides the allocation type. An explicit APD
// gets SQL_DESC_ALLOC_USER and an implicit ARD SQL_DESC_ALLOC_AUTO. Only the IRD starts
// unpopulated, as its fields come from a prepared or executed statement.
StepResult setup_descriptor_defaults(DescHandle *desc, int32_t kind) {
    desc->kind = kind;
    bool application = kind == DESC_ARD || kind == DESC_APD;
    desc->populated = kind == DESC_IRD ? 0 : 1;
    desc->alloc_type = application && !desc->implicit ? SQL_DESC_ALLOC_USER : SQL_DESC_ALLOC_AUTO;
    desc->array_size = 1;
    desc->rowset_size = 1;
    desc->array_status_ptr = nullptr;
    desc->bind_offset_ptr = nullptr;
    desc->bind_type = SQL_BIND_BY_COLUMN;
    desc->count = 0;
    desc->rows_processed_ptr = nullptr;
    return StepResult::done;
}

SQLRETURN LocalFreeDesc(DescHandle *desc) {
    if (handle_node_type(desc) != NODE_DESC) return SQL_INVALID_HANDLE;
    SetupErrorHeader(desc->diag, 0);
    term_desc(desc);
    // Fetched before the record is freed, because the record is a block of the connection's memory
    // and is the way to reach it.
    MemHandle *owner = desc->dbc->memory;
    qv_mem_release_handle(desc->memory);
    forget_handle(desc);
    desc->node_type = 0;
    qv_mem_free(owner, desc);
    return SQL_SUCCESS;
}

SQLRETURN _SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output, const CallArgs &args) {
    switch (type) {
    case SQL_HANDLE_ENV: return alloc_env(output, args);
    case SQL_HANDLE_DBC: return alloc_dbc(input, output, args);
    case SQL_HANDLE_STMT: return alloc_stmt(input, output, args);
    case SQL_HANDLE_DESC: return alloc_desc(input, output, args);
    default: return SQL_ERROR;
    }
}

SQLRETURN _SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    // The kind found for the handle must match the type the caller names, so a statement passed as
    // SQL_HANDLE_DBC is answered with SQL_INVALID_HANDLE instead of being torn down as a
    // connection. The casts below rely on this match.
    int32_t node = handle_node_type(handle);
    switch (type) {
    case SQL_HANDLE_ENV: return node == NODE_ENV ? free_env(static_cast<EnvHandle *>(handle)) : SQL_INVALID_HANDLE;
    case SQL_HANDLE_DBC: return node == NODE_DBC ? free_dbc(static_cast<ConnHandle *>(handle)) : SQL_INVALID_HANDLE;
    case SQL_HANDLE_STMT: return node == NODE_STMT ? free_stmt(static_cast<StmtHandle *>(handle)) : SQL_INVALID_HANDLE;
    case SQL_HANDLE_DESC: return node == NODE_DESC ? free_desc(static_cast<DescHandle *>(handle)) : SQL_INVALID_HANDLE;
    default: return SQL_ERROR;
    }
}
