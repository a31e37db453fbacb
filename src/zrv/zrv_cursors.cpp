// The query cursors this connection holds open on the service. Salesforce
// keeps at most ten query locators open per user and drops the oldest when
// one more opens, so a statement whose inner queries page and stop early (a
// correlated sub-query or a join's inner table run for each outer row)
// would lose its outer query's cursor part way. Every cursor opened is noted
// here, oldest first, with the iterator still reading it; before a query
// that may open one more, a cursor the service would drop while it is still
// read is read to its end into its iterator's reply, which closes it.
#include <cstdlib>
#include <cstring>

#include "zrv/zrv_calls_internal.h"

namespace {

// The cursor part of a locator ("01gxx...-2000" is cursor "01gxx..." at row 2000).
size_t cursor_length(const char *locator) {
    const char *dash = strrchr(locator, '-');
    return dash ? static_cast<size_t>(dash - locator) : strlen(locator);
}

void drop(ZrvCursor **link) {
    ZrvCursor *cursor = *link;
    *link = cursor->next;
    free(cursor->id);
    free(cursor);
}

int32_t count(const ZrvConnection *handle) {
    int32_t n = 0;
    for (const ZrvCursor *c = handle->cursors; c; c = c->next) ++n;
    return n;
}

} // namespace

void zrv_cursor_opened(ZrvConnection *handle, ZrvIterator *reader, const char *locator) {
    if (!locator || !locator[0]) return;
    auto *cursor = static_cast<ZrvCursor *>(calloc(1, sizeof(ZrvCursor)));
    char *id = cursor ? strndup(locator, cursor_length(locator)) : nullptr;
    if (!id) {
        free(cursor);
        return; // unnoted: at worst the service drops it unforeseen
    }
    cursor->id = id;
    cursor->reader = reader;
    ZrvCursor **link = &handle->cursors;
    while (*link) link = &(*link)->next;
    *link = cursor;
    // The service has dropped the oldest beyond its limit.
    while (count(handle) > ZRV_CURSOR_LIMIT) drop(&handle->cursors);
}

void zrv_cursor_closed(ZrvConnection *handle, ZrvIterator *reader) {
    for (ZrvCursor **link = &handle->cursors; *link; link = &(*link)->next)
        if ((*link)->reader == reader) {
            drop(link);
            return;
        }
}

void zrv_cursor_released(ZrvConnection *handle, ZrvIterator *reader) {
    for (ZrvCursor *c = handle->cursors; c; c = c->next)
        if (c->reader == reader) c->reader = nullptr;
}

DalCode zrv_cursors_make_room(ZrvConnection *handle, const ZrvIterator *caller) {
    while (handle->cursors && count(handle) >= ZRV_CURSOR_LIMIT) {
        ZrvCursor *oldest = handle->cursors;
        // A cursor nobody reads goes first when the next one opens.
        if (!oldest->reader) {
            drop(&handle->cursors);
            continue;
        }
        if (zrv_query_read_whole(oldest->reader, caller) != DAL_SUCCESS) return DAL_ERROR;
        // Read to its end, the cursor is closed; should the reply still
        // have a locator, it is let go rather than looped over.
        if (handle->cursors == oldest) drop(&handle->cursors);
    }
    return DAL_SUCCESS;
}

void zrv_cursors_forget(ZrvConnection *handle) {
    while (handle->cursors) drop(&handle->cursors);
}
