// The executor's postings (post_internal.h): one definition of each of the
// failures every executor file reports.
#include "execute/post_internal.h"

#include "qvsf/handles.h"
#include "sort/sort.h"
#include "support/diag.h"

namespace {

int32_t post(StmtHandle *stmt, const char *origin, const char *sqlstate, int32_t native, const char *format,
             const char *text) {
    if (!stmt || !stmt->diag) return -1;
    SetReturnCode(stmt->diag, SQL_ERROR);
    PostError(stmt->diag, 2, 0, 0, native, 0, origin, sqlstate, format, text);
    return -1;
}

} // namespace

int32_t post_memory(StmtHandle *stmt) {
    return post(stmt, "ISO 9075", "HY001", 0, "%s", "Memory allocation error");
}

int32_t post_general(StmtHandle *stmt, const char *text, int32_t native) {
    return post(stmt, "ISO 9075", "HY000", native, "General error: %s", text);
}

int32_t post_invalid_character(StmtHandle *stmt) {
    return post(stmt, "ISO 9075", "22018", 0, "%s", INVALID_CHARACTER_VALUE);
}

int32_t post_not_implemented(StmtHandle *stmt) {
    return post(stmt, "ODBC 3.0", "HYC00", 0, "%s", "Optional feature not implemented");
}

int32_t post_sort_error(StmtHandle *stmt, const SortHandle *sort) {
    char text[1024];
    SORTerror(sort, text);
    return post_general(stmt, text);
}

int32_t post_sort_begin_failure(StmtHandle *stmt, int32_t rc, const char *text) {
    return rc == SORT_NO_MEMORY ? post_memory(stmt) : post_general(stmt, text);
}
