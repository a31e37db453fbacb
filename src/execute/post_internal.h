// The executor's postings of a sort's failure: the text is the sort's own,
// so it is read from the sort handle before it is posted; and of a value
// read back for a sort or a group. Every other failure of the executor
// posts its condition with post_condition_on (support/conditions.h). Each
// answers -1 (SQL_ERROR).
#pragma once

#include <cstdint>

#include "support/conditions.h"

struct StmtHandle;
struct SortHandle;

// A row value a sort or a group could not read: `fault`, the state the read
// named (deferred_read), or HY000 "General error: Data Read Error 1" when
// it is that.
int32_t post_read_fault(StmtHandle *stmt, Condition fault = Condition::general_data_read_1);

// HY000 "General error: %s" with the sort's own text of its last failure.
int32_t post_sort_error(StmtHandle *stmt, const SortHandle *sort);
// A SORTbegin that answered `rc`: HY001 when memory ran out, else HY000
// "General error: <text>".
int32_t post_sort_begin_failure(StmtHandle *stmt, int32_t rc, const char *text);
