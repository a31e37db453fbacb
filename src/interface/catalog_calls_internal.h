// The workers of the eleven catalog functions (SQLTables, SQLColumns,
// SQLStatistics, SQLSpecialColumns, SQLPrimaryKeys, SQLForeignKeys,
// SQLTablePrivileges, SQLColumnPrivileges, SQLProcedures,
// SQLProcedureColumns, SQLGetTypeInfo) and the set-up entries the
// INFO_SCHEMA views run on internal statements. The exports and their wide
// forms are thin calls over these.
#pragma once
#include <sql.h>

#include <cstddef>

#include "execute/catalog.h"

struct StmtHandle;
struct ConnHandle;

// One catalog call: its SQL_API number and arguments (names with the
// application's 16-bit lengths widened). Checks the lengths and options,
// replaces the statement's execution state and runs the query here or, when
// the statement is asynchronous, on a worker.
SQLRETURN run_catalog_call(StmtHandle &stmt, int api, const CatalogArgs &args);

// The set-up entries of EngineCallbacks (slots 23-28): no state machine, never
// asynchronous. SQL_ERROR after a posting, else the query's SQLRETURN.
SQLRETURN _callback_table_setup(StmtHandle *stmt);
SQLRETURN _callback_views_setup(StmtHandle *stmt);
SQLRETURN _callback_columns_setup(StmtHandle *stmt);
SQLRETURN _callback_cpriv_setup(StmtHandle *stmt, const char *catalog, const char *schema, const char *table);
SQLRETURN _callback_indexes_setup(StmtHandle *stmt, const char *catalog, const char *schema, const char *table);
SQLRETURN _callback_tpriv_setup(StmtHandle *stmt);

// Lists the catalogs on an internal statement (SQLTables with catalog "%")
// and answers the first one's name in `out` (NULL reads as ""). SQL_SUCCESS
// with a row, SQL_NO_DATA without one, SQL_ERROR when the listing failed.
SQLRETURN first_catalog(ConnHandle *dbc, char *out, size_t size);
