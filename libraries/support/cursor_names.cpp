// The per-connection cursor-name registry (see cursor_names.h). Entries live
// in the connection's memory; a statement holds at most one.
#include "support/cursor_names.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "qvsf/handles.h"

namespace {

struct CursorNameEntry {
    StmtHandle *stmt;
    char *name;
};

CursorNameRegistry *registry_of(const StmtHandle *stmt) {
    return stmt && stmt->dbc ? &stmt->dbc->cursor_names : nullptr;
}

ListNode *entry_of(const StmtHandle *stmt) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry) return nullptr;
    for (ListNode *n = ListFirst(registry->entries); n; n = ListNext(n))
        if (static_cast<CursorNameEntry *>(ListData(n))->stmt == stmt) return n;
    return nullptr;
}

} // namespace

extern "C" {

const char *get_cursor_name(const StmtHandle *stmt) {
    ListNode *n = entry_of(stmt);
    return n ? static_cast<CursorNameEntry *>(ListData(n))->name : nullptr;
}

int insert_cursor_name(StmtHandle *stmt, const char *name) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry || !name) return -1;
    remove_cursor_name(stmt, nullptr);
    MemHandle *memory = stmt->dbc->memory;
    auto *entry = static_cast<CursorNameEntry *>(qv_mem_calloc(memory, sizeof(CursorNameEntry)));
    if (!entry) return -1;
    entry->stmt = stmt;
    entry->name = qv_mem_strdup(memory, name);
    List *appended = entry->name ? ListAppend(entry, registry->entries, memory) : nullptr;
    if (!appended) {
        qv_mem_free(memory, entry->name);
        qv_mem_free(memory, entry);
        return -1;
    }
    registry->entries = appended;
    return 0;
}

void remove_cursor_name(StmtHandle *stmt, const char *name) {
    ListNode *n = entry_of(stmt);
    if (!n) return;
    auto *entry = static_cast<CursorNameEntry *>(ListData(n));
    if (name && strcmp(entry->name, name) != 0) return;
    CursorNameRegistry *registry = registry_of(stmt);
    MemHandle *memory = stmt->dbc->memory;
    registry->entries = ListDelete(registry->entries, n, memory);
    qv_mem_free(memory, entry->name);
    qv_mem_free(memory, entry);
}

int generate_cursor_name(StmtHandle *stmt) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry) return -1;
    char name[32];
    // Skip numbers an application could not have taken, but be safe anyway.
    do {
        snprintf(name, sizeof name, "SQL_CUR%u", ++registry->generated);
    } while (get_stmt_by_cursor(stmt, name));
    if (insert_cursor_name(stmt, name) != 0) return -1;
    stmt->cursor_named = 1;
    return 0;
}

StmtHandle *get_stmt_by_cursor(const StmtHandle *stmt, const char *name) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry || !name) return nullptr;
    for (ListNode *n = ListFirst(registry->entries); n; n = ListNext(n)) {
        auto *entry = static_cast<CursorNameEntry *>(ListData(n));
        if (strcasecmp(entry->name, name) == 0) return entry->stmt;
    }
    return nullptr;
}
}
