// Row operations bound to one table's link (TableInfo.driver_index): re-reading
// one row by its key (keyset cursors, positioned operations), and the three
// changes INSERT, UPDATE and DELETE make one row at a time; each runs under
// what is left of its statement's time-out. The fetched row's columns are
// then read with DALGetData from that link.
#include "dal/dal.h"
#include "dal/dal_internal.h"
#include "support/clock.h"

namespace {

// A row operation goes to its link only before the statement's deadline,
// and bounded by what is left of it: a change the time-out cuts is a change
// whose reply was lost, so the bound is set before anything is sent.
bool within_deadline(DalIterator *it) {
    if (dal_deadline_passed(it->statement)) return false; // the time-out is posted
    DALSetTimeout(it, seconds_to_deadline(it->statement));
    return true;
}

} // namespace

DalCode DALFetchRow(DalIterator *it, TableInfo *table, ColumnInfo *columns, int32_t key_count, Restriction *keys,
                    int32_t lock, void *row_version) {
    if (!within_deadline(it)) return DAL_ERROR;
    dal_forget_reader(it);
    it->single = 1;
    it->current = table->driver_index;
    it->exhausted = 0;
    return dal_call_link(it, it->current, &DriverLink::FetchRow, table, columns, key_count, keys, lock, row_version);
}

DalCode DALInsert(DalIterator *it, TableInfo *table, int32_t value_count, Restriction *values, int32_t *rows_affected,
                  int32_t *last_identity) {
    if (!within_deadline(it)) return DAL_ERROR;
    return dal_call_link(it, table->driver_index, &DriverLink::Insert, table, value_count, values, rows_affected,
                         last_identity);
}

DalCode DALDeleteRow(DalIterator *it, TableInfo *table, int32_t key_count, Restriction *keys, int32_t *rows_affected) {
    if (!within_deadline(it)) return DAL_ERROR;
    return dal_call_link(it, table->driver_index, &DriverLink::DeleteRow, table, key_count, keys, rows_affected);
}

DalCode DALUpdateRow(DalIterator *it, TableInfo *table, int32_t key_count, Restriction *keys, int32_t value_count,
                     Restriction *values, int32_t *rows_affected, int32_t *last_identity) {
    if (!within_deadline(it)) return DAL_ERROR;
    return dal_call_link(it, table->driver_index, &DriverLink::UpdateRow, table, key_count, keys, value_count, values,
                         rows_affected, last_identity);
}
