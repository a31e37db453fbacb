// The statement deadline as it reaches the Salesforce driver: the data
// access layer passes the seconds left through the SetTimeout slot, and the
// transport context bounds every wait of the iterator's calls by it.
#include "zrv/zrv.h"
#include "zrv/zrv_internal.h"

SFCONTEXT *zrv_iterator_context(const ZrvIterator *iterator) {
    if (!iterator || !iterator->driver || !iterator->driver->session) return nullptr;
    return iterator->driver->session->context;
}

void zrv_iterator_timeout_done(ZrvIterator *iterator) {
    sf_clear_timeout(zrv_iterator_context(iterator), iterator);
}

extern "C" int32_t ZRVSetTimeout(void *iterator, int32_t seconds) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    SFCONTEXT *context = zrv_iterator_context(it);
    if (!context) return 0;
    if (seconds > 0)
        sf_set_timeout(context, seconds, it);
    else
        sf_clear_timeout(context, it);
    return 0;
}
