// The connection's current catalog, as SQL_DATABASE_NAME answers it: the
// one the application set (SQL_ATTR_CURRENT_CATALOG), else the first
// catalog the catalog listing names, found at the first question and kept
// for the connection's life.
#include "interface/catalog_calls_internal.h"
#include "interface/info_calls_internal.h"

#include "support/memory.h"

namespace {
constexpr const char *kNoCatalog = "CATALOG";
}

// An empty listing keeps "CATALOG"; a failed one answers it without keeping
// it, so the next question lists again.
void get_current_catalog(ConnHandle *dbc) {
    char first[512];
    const SQLRETURN found = first_catalog(dbc, first, sizeof first);
    if (found == SQL_SUCCESS)
        dbc->current_catalog = qv_mem_strdup(dbc->memory, first);
    else if (found == SQL_NO_DATA)
        dbc->current_catalog = qv_mem_strdup(dbc->memory, kNoCatalog);
}

const char *current_catalog_answer(ConnHandle *dbc) {
    if (!dbc->current_catalog) get_current_catalog(dbc);
    return dbc->current_catalog ? dbc->current_catalog : kNoCatalog;
}
