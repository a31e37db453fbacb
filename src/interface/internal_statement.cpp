// Statements the engine makes for itself on a connection, built of the
// connection's EngineCallbacks only; the layers below the call layer reach
// them through the create_internal_statement and release_internal_statement
// slots of that table.
#include <sql.h>
#include <sqlext.h>

#include <initializer_list>

#include "interface/handle_life.h"
#include "qvsf/handles.h"
#include "support/memory.h"

// Builds a statement in stages (record, memory, defaults, then the implicit descriptors) and on
// failure hands the partly built one to release_internal_statement, which tests each piece before
// freeing it. That relies on newNode leaving unset fields null, and on dbc being set before the
// first failure exit, since the release reads its callbacks and memory from there.
StmtHandle *create_internal_statement(ConnHandle *dbc) {
    const EngineCallbacks &cb = dbc->callbacks;
    auto *s = static_cast<StmtHandle *>(newNode(sizeof(StmtHandle), NODE_STMT, dbc->memory));
    if (!s) return nullptr;
    s->memory = qv_mem_alloc_handle(dbc->memory);
    s->dbc = dbc;
    s->env = dbc->env;
    if (!s->memory || cb.init_stmt(s, nullptr) != StepResult::done || !s->diag) {
        release_internal_statement(s);
        return nullptr;
    }
    // Each descriptor is stored both as the implicit one and as the one in use. It is stored
    // before create_pd runs, so that a failure there still lets the release find it.
    for (const ImplicitDescriptor &d : IMPLICIT_DESCRIPTORS) {
        DescHandle *desc = nullptr;
        if (cb.LocalSQLAllocDesc(dbc, s, &desc, 1) != SQL_SUCCESS || !desc) {
            release_internal_statement(s);
            return nullptr;
        }
        cb.setup_descriptor_defaults(desc, d.kind);
        s->*d.implicit = desc;
        s->*d.in_use = desc;
        if (d.pool && cb.create_pd(desc) != StepResult::done) {
            release_internal_statement(s);
            return nullptr;
        }
    }
    return s;
}

// Undoes the construction in reverse dependency order and accepts null.
void release_internal_statement(StmtHandle *s) {
    if (!s) return;
    ConnHandle *dbc = s->dbc;
    const EngineCallbacks &cb = dbc->callbacks;
    // A null diag means init_stmt did not complete, so there is no execution state to release.
    if (s->diag) cb.release_exec(s);
    if (s->parse) cb.sql92_free_handle(s->parse);
    s->parse = nullptr;
    if (s->exec_memory) qv_mem_release_handle(s->exec_memory);
    s->exec_memory = nullptr;
    for (DescHandle *d : {s->implicit_apd, s->implicit_ipd, s->implicit_ard})
        if (d) cb.release_pd(d);
    // The descriptors go before the statement's own memory and record, which are released last.
    for (DescHandle *d : {s->implicit_ard, s->implicit_apd, s->implicit_ird, s->implicit_ipd})
        if (d) cb.LocalFreeDesc(d);
    if (s->diag) cb.term_stmt(s);
    if (s->memory) qv_mem_release_handle(s->memory);
    // Cleared before the free so that the old record no longer carries a statement's node type.
    s->node_type = 0;
    qv_mem_free(dbc->memory, s);
}
