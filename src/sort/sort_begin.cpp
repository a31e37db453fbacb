// SORTbegin: a sort for a statement, under the settings of the statement's
// connection ("work_mem_size", "work_dir_path") and its deadline; and the
// work memory budget that setting gives a statement or a connection.
#include <climits>
#include <cstring>

#include "qvsf/handles.h"
#include "sort/sort_internal.h"
#include "support/clock.h"
#include "support/connstr.h"
#include "support/settings.h"

namespace {

int statement_deadline_passed(void *stmt) { return check_timeout(static_cast<StmtHandle *>(stmt)) != 0; }

} // namespace

int SORTbegin(int32_t distinct, int32_t key_count, const int32_t *key_flags, SortHandle **out, MemHandle *parent,
              StmtHandle *stmt) {
    ConnHandle *dbc = stmt ? stmt->dbc : nullptr;
    const AttrList *attributes = dbc ? &dbc->attributes : nullptr;
    // The run and merge files' directory: the connection's setting, else the
    // data source's; the buffer is wider than a path, so a value too long
    // for one is refused when a file is made rather than silently cut.
    char directory[PATH_MAX + 2] = "";
    const char *dir = attributes ? get_attribute_value(attributes, "work_dir_path") : nullptr;
    if (!dir && dbc && dbc->env && dbc->env->registry) {
        get_default(dbc->env->registry, "work_dir_path", directory, sizeof directory);
        dir = directory;
    }
    SortSettings settings{};
    settings.memory_budget =
        sort_memory_budget(attributes ? get_attribute_value(attributes, "work_mem_size") : nullptr);
    settings.work_dir = dir;
    if (stmt) {
        settings.deadline_passed = statement_deadline_passed;
        settings.deadline_argument = stmt;
    }
    int r = sort_begin(distinct, key_count, key_flags, out, parent, &settings);
    if (r == SORT_OK) (*out)->stmt_handle = stmt;
    return r;
}

int64_t work_memory_budget(StmtHandle *stmt) { return connection_work_memory(stmt ? stmt->dbc : nullptr); }

int64_t connection_work_memory(const ConnHandle *dbc) {
    return sort_memory_budget(dbc ? get_attribute_value(&dbc->attributes, "work_mem_size") : nullptr);
}
