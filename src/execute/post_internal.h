// The executor's postings: every file under src/execute posts its memory,
// general, not-implemented and sort failures through these, so a message or
// SQLSTATE changes in one place. Each sets the statement's return code to
// SQL_ERROR, posts one record and answers -1 (SQL_ERROR).
#pragma once

#include <cstdint>

struct StmtHandle;
struct SortHandle;

// HY001 "Memory allocation error"; a statement without a diagnostic area
// (a sub-statement being torn down) posts nothing.
int32_t post_memory(StmtHandle *stmt);
// HY000 "General error: <text>", with the native error given.
int32_t post_general(StmtHandle *stmt, const char *text, int32_t native = 0);
// 22018, ODBC's invalid-character-value message (support/diag.h).
int32_t post_invalid_character(StmtHandle *stmt);
// HYC00 "Optional feature not implemented".
int32_t post_not_implemented(StmtHandle *stmt);
// HY000 "General error: %s" with the sort's own text of its last failure.
int32_t post_sort_error(StmtHandle *stmt, const SortHandle *sort);
// A SORTbegin that answered `rc`: HY001 when memory ran out, else HY000
// "General error: <text>".
int32_t post_sort_begin_failure(StmtHandle *stmt, int32_t rc, const char *text);
