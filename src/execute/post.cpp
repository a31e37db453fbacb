// The executor's postings of a sort's failure (post_internal.h).
#include "execute/post_internal.h"

#include "qvsf/handles.h"
#include "sort/sort.h"
#include "support/conditions.h"

int32_t post_sort_error(StmtHandle *stmt, const SortHandle *sort) {
    char text[1024];
    SORTerror(sort, text);
    return post_condition_on(stmt, Condition::general, text);
}

int32_t post_read_fault(StmtHandle *stmt, Condition fault) {
    const SQLINTEGER native = fault == Condition::general_data_read_1 ? 10004 : 0;
    return post_condition_on(stmt, fault, nullptr, {.native = native});
}

int32_t post_sort_begin_failure(StmtHandle *stmt, int32_t rc, const char *text) {
    return rc == SORT_NO_MEMORY ? post_condition_on(stmt, Condition::memory)
                                : post_condition_on(stmt, Condition::general, text);
}
