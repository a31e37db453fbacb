// Request cursors over the links: DALOpenIterator and its kin, the opening
// step that makes a link's driver iterator on first use, and the query,
// fetch, read and capability calls that go through them. Called by the
// executor's scans, the catalog queries, the row operations and long values.
#include <cstring>

#include "dal/dal.h"
#include "dal/dal_internal.h"
#include "support/hot_path.h"
#include "support/memory.h"
#include "support/conditions.h"

namespace {

DriverLink *link_at(const DalIterator *it, int32_t index) {
    if (index < 0 || index >= it->link_count || it->dal->links == nullptr) return nullptr;
    return it->dal->links[index];
}

// Opens (or re-arms) one link's driver iterator; see dal_open_links.
DalCode open_one(DalIterator *it, int32_t index) {
    DriverLink *link = link_at(it, index);
    if (link == nullptr) return DAL_SUCCESS;
    if (it->pending[index] && link->OpenIterator == nullptr) {
        // A driver that makes no iterators takes no part in row requests.
        it->pending[index] = 0;
        it->link_status[index] = DAL_LINK_SKIP;
        return DAL_SUCCESS;
    }
    if (it->pending[index]) {
        void *driver_iterator = link->OpenIterator(it->statement, link->driver_handle);
        if (driver_iterator == nullptr) return DAL_ERROR; // the driver has posted; the link stays pending
        // The request's routing marks stay: a link a routed call left
        // unopened gives no rows when a fetch opens it later.
        it->driver_iterators[index] = driver_iterator;
    }
    it->pending[index] = 0;
    // The deadline moves on, so the remaining seconds go to the driver at
    // every opening step, not only the first.
    if (it->timeout > 0 && link->SetTimeout != nullptr && it->driver_iterators[index] != nullptr)
        link->SetTimeout(it->driver_iterators[index], it->timeout);
    return DAL_SUCCESS;
}

} // namespace

DalCode dal_open_links(DalIterator *it, int32_t link) {
    if (link >= 0) return open_one(it, link);
    for (int32_t i = 0; i < it->link_count; i++) {
        if (open_one(it, i) != DAL_SUCCESS) return DAL_ERROR;
    }
    return DAL_SUCCESS;
}

DalIterator *DALOpenIterator(StmtHandle *statement, DalConnection *dal) {
    auto *it = static_cast<DalIterator *>(qv_mem_block_calloc(1, sizeof(DalIterator)));
    int32_t count = dal->links != nullptr ? dal->link_count : 0;
    size_t slots = count > 0 ? static_cast<size_t>(count) : 1;
    if (it != nullptr) {
        it->driver_iterators = static_cast<void **>(qv_mem_block_calloc(slots, sizeof(void *)));
        it->pending = static_cast<int32_t *>(qv_mem_block_calloc(slots, sizeof(int32_t)));
        it->link_status = static_cast<int32_t *>(qv_mem_block_calloc(slots, sizeof(int32_t)));
    }
    if (it == nullptr || it->driver_iterators == nullptr || it->pending == nullptr || it->link_status == nullptr) {
        if (it != nullptr) {
            qv_mem_block_free(it->driver_iterators);
            qv_mem_block_free(it->pending);
            qv_mem_block_free(it->link_status);
            qv_mem_block_free(it);
        }
        post_condition_on(statement, Condition::memory, nullptr, {.origin = "Quadrell"});
        return nullptr;
    }
    it->dal = dal;
    it->statement = statement;
    it->link_count = count;
    for (int32_t i = 0; i < count; i++) it->pending[i] = dal->links[i] != nullptr ? 1 : 0;
    return it;
}

void DALCloseIterator(DalIterator *it) {
    if (it == nullptr) return;
    for (int32_t i = 0; i < it->link_count; i++) {
        DriverLink *link = link_at(it, i);
        if (link != nullptr && !it->pending[i] && link->CloseIterator != nullptr && it->driver_iterators[i] != nullptr)
            link->CloseIterator(it->driver_iterators[i]);
    }
    qv_mem_block_free(it->driver_iterators);
    qv_mem_block_free(it->pending);
    qv_mem_block_free(it->link_status);
    qv_mem_block_free(it);
}

DalCode DALResetIterator(DalIterator *it) {
    dal_forget_reader(it);
    it->current = 0;
    it->single = 0;
    it->exhausted = 0;
    for (int32_t i = 0; i < it->link_count; i++) {
        DriverLink *link = link_at(it, i);
        if (link != nullptr && it->driver_iterators[i] != nullptr && link->ResetIterator != nullptr)
            link->ResetIterator(it->driver_iterators[i]);
    }
    return DAL_SUCCESS;
}

void DALSetTimeout(DalIterator *it, int32_t seconds) { it->timeout = seconds; }

DalCode DALStartQuery(DalIterator *it, TableInfo *table, ColumnInfo *columns, int32_t *used, int32_t restriction_count,
                      Restriction **restrictions) {
    dal_forget_reader(it);
    it->single = 1;
    it->current = table->driver_index;
    it->exhausted = 0; // a new row stream: its values are read again
    DriverLink *link = link_at(it, it->current);
    if (link == nullptr) {
        dal_post_unsupported(it->statement); // a table no link owns
        return DAL_ERROR;
    }
    if (dal_open_links(it, it->current) != DAL_SUCCESS) return DAL_ERROR;
    if (link->StartQuery == nullptr || it->driver_iterators[it->current] == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    const int32_t count = restriction_count < 0 ? -restriction_count : restriction_count;
    for (int32_t i = 0; restrictions && i < count; i++) {
        Restriction *r = restrictions[i];
        if (r == nullptr) continue;
        const auto *source = static_cast<const DalIterator *>(r->source_iterator);
        const bool same_driver = source != nullptr && source != it && source->dal == it->dal && source->single &&
                                 source->current == it->current && !source->pending[source->current];
        r->source = same_driver ? source->driver_iterators[source->current] : nullptr;
        r->batched = 0;
    }
    return link->StartQuery(it->driver_iterators[it->current], table, columns, used, restriction_count, restrictions);
}

QVSF_HOT DalCode DALFetch(DalIterator *it) {
    dal_forget_reader(it);
    if (dal_deadline_passed(it->statement)) return DAL_ERROR; // the time-out is posted
    if (it->single) {
        DriverLink *link = link_at(it, it->current);
        if (link == nullptr) {
            dal_post_unsupported(it->statement);
            return DAL_ERROR;
        }
        // A link already open, with no time-out to hand on, fetches at once:
        // this is the call made for every row.
        if ((it->pending[it->current] || it->timeout > 0) && dal_open_links(it, it->current) != DAL_SUCCESS)
            return DAL_ERROR;
        if (link->Fetch == nullptr || it->driver_iterators[it->current] == nullptr) return DAL_NO_DATA;
        void *driver = it->driver_iterators[it->current];
        DalCode rc = link->Fetch(driver);
        if (rc == DAL_NO_DATA) it->exhausted = 1;
        // On a row of the link, open now, outside any catalog listing, the
        // checks DALGetData makes hold until the next call that moves the
        // request: its reads go straight to the driver.
        if ((rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) && it->catalog_kind == DAL_CATALOG_NONE &&
            link->GetData != nullptr) {
            it->read_slot = link->GetData;
            it->read_driver = driver;
        }
        return rc;
    }
    for (int32_t i = 0; i < it->link_count; i++) {
        if (it->link_status[i] == DAL_LINK_USABLE && dal_open_links(it, i) != DAL_SUCCESS) return DAL_ERROR;
    }
    for (; it->current < it->link_count; it->current++) {
        DriverLink *link = link_at(it, it->current);
        if (link == nullptr || it->driver_iterators[it->current] == nullptr ||
            it->link_status[it->current] != DAL_LINK_USABLE || link->Fetch == nullptr)
            continue; // no rows from this link for this request
        DalCode rc = link->Fetch(it->driver_iterators[it->current]);
        if (rc == DAL_ERROR || rc == DAL_SUCCESS_WITH_INFO) return rc;
        if (rc != DAL_NO_DATA) return DAL_SUCCESS;
    }
    return DAL_NO_DATA;
}

QVSF_HOT DalCode DALGetData(DalIterator *it, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                            int64_t *length) {
    if (it->read_slot) return it->read_slot(it->read_driver, column, c_type, buffer, buffer_length, length);
    if (it->exhausted) {
        *length = -1;
        return DAL_SUCCESS;
    }
    DriverLink *link = link_at(it, it->current);
    if (link == nullptr || link->GetData == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    // A link already open reads at once: this is the call made for every
    // column of every row.
    if (it->pending[it->current] && dal_open_links(it, it->current) != DAL_SUCCESS) return DAL_ERROR;
    if (it->driver_iterators[it->current] == nullptr) {
        dal_post_unsupported(it->statement);
        return DAL_ERROR;
    }
    DalCode prefixed = DAL_SUCCESS;
    if (it->catalog_kind != DAL_CATALOG_NONE &&
        dal_catalog_get_data(it, column, c_type, buffer, buffer_length, length, &prefixed))
        return prefixed;
    return link->GetData(it->driver_iterators[it->current], column, c_type, buffer, buffer_length, length);
}

DalCode DALGetInfo(DalIterator *it, TableInfo *table, DalInfoCode code, void *answer) {
    DriverLink *link = link_at(it, table->driver_index);
    if (link == nullptr || link->GetInfo == nullptr) return DAL_NO_DATA;
    return link->GetInfo(link->driver_handle, table, code, answer);
}
