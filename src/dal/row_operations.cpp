// Row operations bound to one table's link (TableInfo.driver_index): re-reading
// one row by its key (keyset cursors, positioned operations), and the three
// changes INSERT, UPDATE and DELETE make, one row at a time or in batches of
// records; each runs under what is left of its statement's time-out. The
// fetched row's columns are then read with DALGetData from that link.
#include "dal/dal.h"
#include "dal/dal_internal.h"
#include "support/clock.h"
#include "support/diag.h"
#include "qvsf/handles.h"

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

namespace {

SQLINTEGER posted_now(const DalIterator *it) {
    return it->statement && it->statement->diag ? GetDiagCount(it->statement->diag) : 0;
}

// One record through the link's one-row slot of its kind.
DalCode change_one(DalIterator *it, TableInfo *table, int32_t kind, DalRowChange &row) {
    int32_t identity = 0;
    switch (kind) {
    case DAL_CHANGE_INSERT: return DALInsert(it, table, row.value_count, row.values, &row.rows_affected, &identity);
    case DAL_CHANGE_UPDATE:
        return DALUpdateRow(it, table, row.key_count, row.keys, row.value_count, row.values, &row.rows_affected,
                            &identity);
    default: return DALDeleteRow(it, table, row.key_count, row.keys, &row.rows_affected);
    }
}

} // namespace

DalCode DALChangeRows(DalIterator *it, TableInfo *table, int32_t kind, int32_t count, DalRowChange *rows) {
    for (int32_t i = 0; i < count; ++i) {
        rows[i].outcome = DAL_NOT_SENT;
        rows[i].rows_affected = 0;
        rows[i].posted = 0;
    }
    if (count <= 0) return DAL_SUCCESS;
    // A cancel or the time-out stops the batch before anything of it goes.
    if (!within_deadline(it)) return DAL_NOT_SENT;
    const SQLINTEGER before = posted_now(it);
    DriverLink *link = dal_link_at(it, table->driver_index);
    DalCode rc = DAL_ERROR;
    if (link && !link->ChangeRows) {
        // Record by record; a lost reply leaves the rest unsent.
        rc = DAL_SUCCESS;
        for (int32_t i = 0; i < count && rc == DAL_SUCCESS; ++i) {
            const SQLINTEGER at = posted_now(it);
            rows[i].outcome = change_one(it, table, dal_change_kind(kind), rows[i]);
            rows[i].posted = int32_t(posted_now(it) - at);
            if (rows[i].outcome == DAL_OUTCOME_UNKNOWN) rc = DAL_OUTCOME_UNKNOWN;
        }
        return rc;
    }
    rc = dal_call_link(it, table->driver_index, &DriverLink::ChangeRows, table, kind, count, rows);
    if (rc != DAL_ERROR || rows[0].outcome != DAL_NOT_SENT) return rc;
    // Refused whole before anything went out: every record refused, the
    // records of the refusal on the first.
    for (int32_t i = 0; i < count; ++i) rows[i].outcome = DAL_ERROR;
    rows[0].posted = int32_t(posted_now(it) - before);
    return DAL_ERROR;
}
