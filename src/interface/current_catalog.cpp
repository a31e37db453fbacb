// The connection's current catalog, as SQL_DATABASE_NAME answers it: the
// one the application set (SQL_ATTR_CURRENT_CATALOG), else the one found at
// the first question and kept for the connection's life.
#include "interface/info_calls_internal.h"

#include "support/memory.h"

namespace {
constexpr const char *kNoCatalog = "CATALOG";
}

// The catalog listing that names the first catalog (SQLTables with catalog
// "%") is not built yet, so the connection keeps the answer of an empty
// listing until it is.
void get_current_catalog(ConnHandle *dbc) {
    if (!dbc->current_catalog) dbc->current_catalog = qv_mem_strdup(dbc->memory, kNoCatalog);
}

const char *current_catalog_answer(ConnHandle *dbc) {
    if (!dbc->current_catalog) get_current_catalog(dbc);
    return dbc->current_catalog ? dbc->current_catalog : kNoCatalog;
}
