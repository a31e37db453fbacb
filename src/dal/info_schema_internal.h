// The INFO_SCHEMA driver's own records, shared by its files: the driver
// handle, the thirteen views with their column descriptions and row
// sources, and the slot filler of its iterator. Nothing outside src/dal/
// includes this.
#pragma once
#include <cstdint>

#include "dal/dal_internal.h"

struct InfoHandle {
    ConnHandle *connection;
    DriverServices services;
};

// Where a view's rows come from.
enum InfoKind : int32_t {
    INFO_NONE = -1,             // no query started
    INFO_EMPTY = 0,             // described, never any rows
    INFO_COLUMN_PRIVILEGES = 2, // tables, then each table's column privileges
    INFO_COLUMNS = 3,
    INFO_INDEXES = 4, // tables, then each table's statistics
    INFO_SERVER_INFO = 7,
    INFO_TABLE_PRIVILEGES = 8,
    INFO_TABLES = 9,
    INFO_VIEWS = 12,
};

struct InfoColumn {
    const char *name;
    int32_t sql_type;
    int32_t size;          // text length; 0 for other types
    bool nullable = false; // the tables mark only the nullable columns
};

struct InfoView {
    const char *name;
    InfoKind kind;
    const InfoColumn *columns;
    int32_t column_count;
};

// The view a (schema, table) pair names, compared with case; null for any
// other name.
const InfoView *find_info_view(const char *schema, const char *table);

// Fills the iterator, catalog and change slots of the INFO_SCHEMA link.
void fill_info_schema_rows(DriverLink *link);
