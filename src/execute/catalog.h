// Catalog results: a catalog function's fixed result columns become the
// statement's IRD and a catalog execution record (CatalogExec) over a
// request to the data access layer; ordered results are read whole into a
// sort and served from it. The call layer's catalog functions and the
// INFO_SCHEMA views' set-up entries call generate_descriptors, then
// query_catalog; rows are fetched through the rowset like any cursor.
#pragma once
#include <sql.h>

#include <cstdint>

struct StmtHandle;
struct CatalogExec;
enum RowResult : int32_t; // a fetch's answer (qvsf/nodes.h)

// One result column: its name, SQL type (1 CHAR, 4 INTEGER, 5 SMALLINT,
// 12 VARCHAR), length and nullable word (1 nullable, 0 not).
struct CatalogColumn {
    const char *name;
    int16_t type;
    int32_t length;
    int16_t nullable;
};

// One name argument: null when absent; length -3 for null-terminated.
struct CatalogName {
    const char *text;
    int32_t length;
};

// The arguments of one catalog call, in the ODBC function's order:
// names[] holds its names (SQLForeignKeys: the primary-key catalog, schema,
// table, then the foreign-key ones); options[] its numbers (SQLStatistics:
// unique, accuracy; SQLSpecialColumns: identifier type, scope, nullable;
// SQLGetTypeInfo: the data type).
struct CatalogArgs {
    CatalogName names[6];
    int32_t options[3];
};

// Builds the IRD from `columns`, the CatalogExec with its iterator and, with
// keys (1-based column numbers, ascending), its sort, and the rowset; forces
// a read-only, insensitive, static cursor. SQL_SUCCESS; SQL_SUCCESS_WITH_INFO
// after 01S02 when a cursor attribute changed; SQL_ERROR after a posting.
SQLRETURN generate_descriptors(StmtHandle *stmt, int32_t function, const CatalogColumn *columns, int32_t count,
                               int32_t key_count, const int32_t *keys);
// Asks the data access layer for the rows of `function` (an SQL_API
// number) and, for an ordered result, sorts them all. SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO (some value with information, or the layer's
// DAL_SUCCESS_WITH_INFO) or SQL_ERROR. No rows (the layer's DAL_NO_DATA) is
// an empty result.
SQLRETURN query_catalog(StmtHandle *stmt, int32_t function, const CatalogArgs *args);
// The row sources: the request's rows in link order, and a sorted result.
// ROW_READY or ROW_READY_WITH_INFO a row is in the IRD's values, ROW_NONE
// no more, ROW_FAILED after a posting.
RowResult fetch_tables(StmtHandle *stmt, int32_t orientation, SQLLEN offset);
RowResult fetch_table_from_sort(StmtHandle *stmt, int32_t orientation, SQLLEN offset);
// Ends the sort and closes the iterator of a catalog record.
void release_cat_func(StmtHandle *stmt, CatalogExec *record);

// The descriptor attributes of a catalog column's type.
int32_t get_display_size(int32_t sql_type, int32_t length);
int32_t get_octet_length(int32_t sql_type, int32_t length);
