// The executor's postings of a sort's failure: the text is the sort's own,
// so it is read from the sort handle before it is posted. Every other
// failure of the executor posts its condition with post_condition_on
// (support/conditions.h). Each answers -1 (SQL_ERROR).
#pragma once

#include <cstdint>

struct StmtHandle;
struct SortHandle;

// HY000 "General error: %s" with the sort's own text of its last failure.
int32_t post_sort_error(StmtHandle *stmt, const SortHandle *sort);
// A SORTbegin that answered `rc`: HY001 when memory ran out, else HY000
// "General error: <text>".
int32_t post_sort_begin_failure(StmtHandle *stmt, int32_t rc, const char *text);
