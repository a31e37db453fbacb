// The statement deadline as it reaches the Salesforce driver: the data
// access layer passes the seconds left through the SetTimeout slot and the
// iterator keeps them as its own deadline, which bounds each call it makes
// (zrv_session_call installs it for that one exchange).
#include "zrv/zrv.h"
#include "zrv/zrv_internal.h"

void zrv_iterator_timeout_done(ZrvIterator *iterator) {
    if (iterator) iterator->deadline_ms = 0;
}

// The layer hands the seconds left again at every opening step; between
// two resets the statement's deadline only comes nearer, so the earlier
// deadline stands and a long read is never granted its time-out afresh.
extern "C" DalCode ZRVSetTimeout(void *iterator, int32_t seconds) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    if (!it) return DAL_SUCCESS;
    const int64_t deadline = sf_deadline_after(seconds);
    if (deadline == 0)
        it->deadline_ms = 0;
    else if (it->deadline_ms == 0 || deadline < it->deadline_ms)
        it->deadline_ms = deadline;
    return DAL_SUCCESS;
}
