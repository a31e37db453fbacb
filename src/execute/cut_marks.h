// The mark a stored row carries of whether the reads that made it cut a
// value to its column's size: the stores of rows read ahead of their fetches
// (sorts, groups, DISTINCT, stored rowsets) add it as a field of the row,
// and give the cut back to the statement's count (tell_read_cut) when they
// hand the row out, so that the fetch that delivers it says so. Which
// reads can cut a value at all is decided here too, for the stores that
// leave the mark out where none can.
#pragma once

#include <cstdint>

#include "qvsf/dal_records.h"
#include "qvsf/value_record.h"

struct DmRecord;
struct StmtHandle;
struct TableRefInfo;

// Adds the mark: whether the statement's count of cut values moved past
// `cuts` (read_cuts before the row was made). 0, or -1 after posting HY001.
int32_t add_cut_mark(StmtHandle *stmt, DmRecord *row, int64_t cuts);
// Counts the cut again when the stored row's mark `field` says it had one.
void give_back_cut(StmtHandle *stmt, const unsigned char *field);
// Whether reading the column into a value of kind `type` can cut it: only a
// text or bytes the service computes, or holds to no length the driver
// knows (ColumnInfo::computed), may pass its column's size. Asked of every
// value a scan's row leaves for its first use.
inline bool column_can_be_cut(const ColumnInfo &column, int32_t type) {
    return column.computed != 0 && (type == VT_CHAR || type == VT_BINARY);
}
// Whether a row of the table can carry a cut: one of its used columns (their
// row Values `values`, one per column) can be cut, or it is a derived or
// joined table, whose rows carry the cuts of their own sources.
bool table_can_cut(const TableRefInfo *table, Value *const *values);
