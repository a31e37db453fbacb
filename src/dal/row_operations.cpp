// Row operations bound to one table's link: re-reading one row by its key
// (keyset cursors, positioned operations). The fetched row's columns are then
// read with DALGetData from that link.
#include "dal/dal.h"
#include "dal/dal_internal.h"

int32_t DALFetchRow(DalIterator *it, TableInfo *table, ColumnInfo *columns, int32_t key_count,
                    Restriction *keys, int32_t lock, void *row_version) {
    if (dal_deadline_passed(it->statement))
        return DAL_ERROR;
    it->single = 1;
    it->current = table->driver_index;
    it->exhausted = 0;
    DriverLink *link = it->current >= 0 && it->current < it->link_count && it->dal->links
                           ? it->dal->links[it->current]
                           : nullptr;
    if (link == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    if (dal_open_links(it, it->current) != DAL_SUCCESS)
        return DAL_ERROR;
    if (link->FetchRow == nullptr || it->driver_iterators[it->current] == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    return link->FetchRow(it->driver_iterators[it->current], table, columns, key_count, keys, lock,
                          row_version);
}
