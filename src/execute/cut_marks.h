// The mark a stored row carries of whether the reads that made it cut a
// value to its column's size: the stores of rows read ahead of their fetches
// (sorts, groups, DISTINCT, stored rowsets) add it as a field of the row,
// and give the cut back to the statement's count (tell_read_cut) when they
// hand the row out, so that the fetch that delivers it says so.
#pragma once

#include <cstdint>

struct DmRecord;
struct StmtHandle;

// Adds the mark: whether the statement's count of cut values moved past
// `cuts` (read_cuts before the row was made). 0, or -1 after posting HY001.
int32_t add_cut_mark(StmtHandle *stmt, DmRecord *row, int64_t cuts);
// Counts the cut again when the stored row's mark `field` says it had one.
void give_back_cut(StmtHandle *stmt, const unsigned char *field);
