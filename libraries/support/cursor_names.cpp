// The per-connection cursor-name registry (see cursor_names.h). Entries live
// in the connection's memory; a statement holds at most one. Every exported
// call takes the registry's lock once and works through the unlocked
// helpers below, so no call locks twice.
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

class Held {
public:
    explicit Held(CursorNameRegistry *registry) : registry_(registry) {
        if (registry_) pthread_mutex_lock(&registry_->lock);
    }
    ~Held() {
        if (registry_) pthread_mutex_unlock(&registry_->lock);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    CursorNameRegistry *registry_;
};

ListNode *entry_of(CursorNameRegistry *registry, const StmtHandle *stmt) {
    for (ListNode *n = ListFirst(registry->entries); n; n = ListNext(n))
        if (static_cast<CursorNameEntry *>(ListData(n))->stmt == stmt) return n;
    return nullptr;
}

const char *name_of(CursorNameRegistry *registry, const StmtHandle *stmt) {
    ListNode *n = entry_of(registry, stmt);
    return n ? static_cast<CursorNameEntry *>(ListData(n))->name : nullptr;
}

StmtHandle *holder_of(CursorNameRegistry *registry, const char *name) {
    for (ListNode *n = ListFirst(registry->entries); n; n = ListNext(n)) {
        auto *entry = static_cast<CursorNameEntry *>(ListData(n));
        if (strcasecmp(entry->name, name) == 0) return entry->stmt;
    }
    return nullptr;
}

void remove_entry(CursorNameRegistry *registry, StmtHandle *stmt, const char *name) {
    ListNode *n = entry_of(registry, stmt);
    if (!n) return;
    auto *entry = static_cast<CursorNameEntry *>(ListData(n));
    if (name && strcmp(entry->name, name) != 0) return;
    MemHandle *memory = stmt->dbc->memory;
    registry->entries = ListDelete(registry->entries, n, memory);
    qv_mem_free(memory, entry->name);
    qv_mem_free(memory, entry);
}

int insert_entry(CursorNameRegistry *registry, StmtHandle *stmt, const char *name) {
    remove_entry(registry, stmt, nullptr);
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

int generate_entry(CursorNameRegistry *registry, StmtHandle *stmt) {
    char name[32];
    // Skip numbers an application could not have taken, but be safe anyway.
    do {
        snprintf(name, sizeof name, "SQL_CUR%u", ++registry->generated);
    } while (holder_of(registry, name));
    if (insert_entry(registry, stmt, name) != 0) return -1;
    stmt->cursor_named = 1;
    return 0;
}

} // namespace

extern "C" {

void init_cursor_names(CursorNameRegistry *registry) { pthread_mutex_init(&registry->lock, nullptr); }

void term_cursor_names(CursorNameRegistry *registry) { pthread_mutex_destroy(&registry->lock); }

const char *get_cursor_name(const StmtHandle *stmt) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry) return nullptr;
    Held hold(registry);
    return name_of(registry, stmt);
}

int insert_cursor_name(StmtHandle *stmt, const char *name) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry || !name) return -1;
    Held hold(registry);
    return insert_entry(registry, stmt, name);
}

void remove_cursor_name(StmtHandle *stmt, const char *name) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry) return;
    Held hold(registry);
    remove_entry(registry, stmt, name);
}

int generate_cursor_name(StmtHandle *stmt) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry) return -1;
    Held hold(registry);
    return generate_entry(registry, stmt);
}

StmtHandle *get_stmt_by_cursor(const StmtHandle *stmt, const char *name) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry || !name) return nullptr;
    Held hold(registry);
    return holder_of(registry, name);
}

int rename_cursor(StmtHandle *stmt, const char *name) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry || !name) return -1;
    Held hold(registry);
    StmtHandle *holder = holder_of(registry, name);
    if (holder && holder != stmt) return 1;
    if (insert_entry(registry, stmt, name) != 0) {
        stmt->cursor_named = 0;
        return -1;
    }
    stmt->cursor_named = 1;
    return 0;
}

int read_cursor_name(StmtHandle *stmt, char *buffer, size_t size) {
    CursorNameRegistry *registry = registry_of(stmt);
    if (!registry || size == 0) return -1;
    Held hold(registry);
    if (!stmt->cursor_named && generate_entry(registry, stmt) != 0) return -1;
    const char *name = name_of(registry, stmt);
    snprintf(buffer, size, "%s", name ? name : "");
    return 0;
}
}
