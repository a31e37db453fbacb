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

// Fills the iterator, catalog and change slots of the VIEWS link.
void fill_views_catalog(DriverLink *link);
