// The VIEWS driver's own records, shared by its files: the driver handle
// and the slot filler of its iterator, type catalogue, listings and
// refusals. Nothing outside src/dal/ includes this.
#pragma once
#include <cstdint>

#include "dal/dal_internal.h"

struct ViewsHandle {
    ConnHandle *connection;
    DriverServices services;
    int32_t odbc_version; // 2 or 3, from this connection's environment at connect
};

// Whether the connection's schema store holds stored views: the first step
// of every view lookup and listing opens its "views" key. The store keeps
// nothing, so the open fails, which reads as "no such view" and as the end
// of a listing.
bool views_stored(const ConnHandle *connection);

// Fills the iterator, catalog and change slots of the VIEWS link.
void fill_views_catalog(DriverLink *link);
