// The Salesforce driver as the data access layer sees it: the entry points
// that the driver's link fills into its DriverLink slots, and the exported
// extras (the connection test and the procedure entry points no slot
// holds). The driver's records and its transport are internal to src/zrv/.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvsf/driver.h"

struct ConnHandle;
struct StmtHandle;
struct AttrList;

extern "C" {
// Driver handle life (zrv_connection.cpp). The handle is a ZrvConnection.
DalCode ZRVOpen(ConnHandle *connection, void **driver_handle, DriverServices services, const char *dsn);
DalCode ZRVClose(void *dh);
DalCode ZRVConnect(void *dh, AttrList *attributes, void *window, char *out, int32_t out_length);
DalCode ZRVDisconnect(void *dh);
DalCode ZRVGetInfo(void *dh, const TableInfo *table, DalInfoCode code, void *answer);
DalCode ZRVSetInfo(void *dh, int32_t code, int32_t value);

// Object and field descriptions (zrv_describe.cpp).
DalCode ZRVGetTableInfo(StmtHandle *statement, void *dh, const char *catalog, int32_t catalog_delimited,
                        const char *schema, int32_t schema_delimited, const char *table, int32_t table_delimited,
                        TableInfo *info);
DalCode ZRVGetColumnInfo(StmtHandle *statement, void *dh, const char *catalog, int32_t catalog_delimited,
                         const char *schema, int32_t schema_delimited, const char *table, int32_t table_delimited,
                         int32_t count, ColumnInfo *columns);
// The key: one row identifier (-2), the record Id.
DalCode ZRVTablePKInfo(StmtHandle *statement, void *dh, const char *catalog, int32_t catalog_delimited,
                       const char *schema, int32_t schema_delimited, const char *table, int32_t table_delimited,
                       int32_t key_count, KeyColumn *keys, TableInfo *info, ColumnInfo *columns);

// Iterators and catalog listings (zrv_catalog.cpp, zrv_catalog_rows.cpp).
void *ZRVOpenIterator(StmtHandle *statement, void *dh);
void ZRVCloseIterator(void *it);
void ZRVResetIterator(void *it);
DalCode ZRVTables(void *it, const char *catalog, int32_t catalog_length, const char *schema, int32_t schema_length,
                  const char *table, int32_t table_length, const char *types, int32_t types_length);
DalCode ZRVColumns(void *it, const char *catalog, int32_t catalog_length, const char *schema, int32_t schema_length,
                   const char *table, int32_t table_length, const char *column, int32_t column_length);
DalCode ZRVColumnPrivileges(void *it, const char *catalog, int32_t catalog_length, const char *schema,
                            int32_t schema_length, const char *table, int32_t table_length, const char *column,
                            int32_t column_length);
DalCode ZRVPrimaryKeys(void *it, const char *catalog, int32_t catalog_length, const char *schema, int32_t schema_length,
                       const char *table, int32_t table_length);
DalCode ZRVTablePrivileges(void *it, const char *catalog, int32_t catalog_length, const char *schema,
                           int32_t schema_length, const char *table, int32_t table_length);
DalCode ZRVSpecialColumns(void *it, int32_t identifier_type, const char *catalog, int32_t catalog_length,
                          const char *schema, int32_t schema_length, const char *table, int32_t table_length,
                          int32_t scope, int32_t nullable);
DalCode ZRVStatistics(void *it, const char *catalog, int32_t catalog_length, const char *schema, int32_t schema_length,
                      const char *table, int32_t table_length, int32_t unique, int32_t accuracy);
DalCode ZRVForeignKeys(void *it, const char *pk_catalog, int32_t pk_catalog_length, const char *pk_schema,
                       int32_t pk_schema_length, const char *pk_table, int32_t pk_table_length, const char *fk_catalog,
                       int32_t fk_catalog_length, const char *fk_schema, int32_t fk_schema_length, const char *fk_table,
                       int32_t fk_table_length);
DalCode ZRVGetTypeInfo(void *it, int32_t sql_type);
// Starts a table scan (zrv_query.cpp): one SOQL query of the used columns
// with the restrictions that can be sent (a negative count joins them by
// OR). DAL_SUCCESS, or DAL_ERROR after a diagnostic. `used` is not read:
// each ColumnInfo's
// own flag says.
// Re-reads the record whose Id is the one row-identifier key: DAL_SUCCESS it
// is the iterator's current row, DAL_NO_DATA none (or no usable key),
// DAL_ERROR.
DalCode ZRVFetchRow(void *it, TableInfo *table, ColumnInfo *columns, int32_t key_count, Restriction *keys, int32_t lock,
                    void *row_version);
DalCode ZRVStartQuery(void *it, TableInfo *table, ColumnInfo *columns, int32_t *used, int32_t restriction_count,
                      Restriction **restrictions);
// DAL_SUCCESS a row is ready, DAL_NO_DATA no more rows, DAL_ERROR.
DalCode ZRVFetch(void *it);
DalCode ZRVGetData(void *it, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length, int64_t *length);

// Optional SetTimeout slot: the seconds left until the statement's
// deadline (0 none). The iterator keeps them as its own deadline (handed
// again, the nearer one stands until a reset): connect, send and receive of
// its calls then fail with HYT00 once it passes, and no other iterator of
// the connection is bound by it. Answers DAL_SUCCESS.
DalCode ZRVSetTimeout(void *iterator, int32_t seconds);

// Record changes (zrv_changes.cpp): one create, update or delete call per
// row. Update and delete address the record by the one row-identifier key
// (its Id) and answer DAL_NO_DATA without one or when the record was
// deleted meanwhile; delete without any key (DELETE without WHERE) is
// refused with HY000 and DAL_ERROR, sending nothing. Update sends only the
// values marked changed, and nothing when none is. Each answers DAL_SUCCESS
// (rows affected 1), DAL_NO_DATA, DAL_ERROR after posting Salesforce's
// reason (or why nothing was sent), or DAL_OUTCOME_UNKNOWN after posting
// when the call went out and its reply was lost or unreadable; the
// last-identity word is not written. Each call is bounded by the deadline
// the layer gave the iterator.
DalCode ZRVInsert(void *it, TableInfo *table, int32_t value_count, Restriction *values, int32_t *rows_affected,
                  int32_t *last_identity);
DalCode ZRVUpdateRow(void *it, TableInfo *table, int32_t key_count, Restriction *keys, int32_t value_count,
                     Restriction *values, int32_t *rows_affected, int32_t *last_identity);
DalCode ZRVDeleteRow(void *it, TableInfo *table, int32_t key_count, Restriction *keys, int32_t *rows_affected);
// A batch of changes (driver.h, DalRowChange): every record's request
// element made first (a record whose value cannot be sent is refused on its
// own), then the records sent in as few calls as the service takes
// (ZRV_MOST_RECORDS records, and an envelope of at most ZRV_MAX_ENVELOPE
// bytes), each answered by its own result in order; under DAL_CHANGE_MORE
// the records of a last call not yet full are held back (DAL_NOT_SENT). A
// reply lost ends the batch: that call's records are of unknown outcome,
// the later ones are not sent.
DalCode ZRVChangeRows(void *it, TableInfo *table, int32_t kind, int32_t count, DalRowChange *rows);
// The most records one change call carries, and the largest request body
// it is given: the service's 50 MB read as decimal bytes (it refuses a
// larger one).
constexpr size_t ZRV_MOST_RECORDS = 200;
constexpr size_t ZRV_MAX_ENVELOPE = 50000000;

// Definitions (zrv_ddl.cpp): refused, each after posting
// HY000 "Driver does not support DDL (<operation>)" on the iterator's
// statement; nothing is sent. Each answers DAL_ERROR.
DalCode ZRVCreateTable(void *it, TableInfo *table, int32_t column_count, void *columns, int32_t key_count, void *keys,
                       int32_t constraint_count, void *constraints);
DalCode ZRVDropTable(void *it, TableInfo *table);
DalCode ZRVCreateIndex(void *it, TableInfo *table, void *index_name, int32_t non_unique, int32_t key_count,
                       KeyColumn *keys);
DalCode ZRVDropIndex(void *it, TableInfo *table, void *index_name);
DalCode ZRVDropColumn(void *it, TableInfo *table, const char *column, int32_t column_number);
DalCode ZRVAddColumn(void *it, TableInfo *table, int32_t count, void *columns);
// Transactions: Salesforce commits each change when its call returns.
// Starting answers DAL_SUCCESS. Ending answers DAL_SUCCESS, except a
// rollback after changes were accepted since the last end: it posts 01000
// "%d change(s) of this transaction were already committed by Salesforce
// and stay" on the connection and answers DAL_SUCCESS_WITH_INFO. Either way
// the count starts again from 0.
DalCode ZRVStartTransaction(ConnHandle *connection, void *dh);
DalCode ZRVEndTransaction(ConnHandle *connection, void *dh, int32_t completion);

// Exported entry points that no slot holds: stored procedures are not
// offered, and each answers 0.
int ZRVGetProcInfo(void);
int ZRVGetArgInfo(void);
int ZRVCallProcedure(void);

// The connection test's settings: eight texts of ZRV_TEST_FIELD_SIZE bytes
// each (the first is not read).
enum { ZRV_TEST_FIELD_SIZE = 1024, ZRV_TEST_MESSAGE_SIZE = 1024 };
struct ZrvTestSettings {
    char reserved[ZRV_TEST_FIELD_SIZE];
    char user[ZRV_TEST_FIELD_SIZE];
    char password[ZRV_TEST_FIELD_SIZE];
    char uri[ZRV_TEST_FIELD_SIZE];
    char proxy[ZRV_TEST_FIELD_SIZE];
    char proxy_user[ZRV_TEST_FIELD_SIZE];
    char proxy_password[ZRV_TEST_FIELD_SIZE];
    char token[ZRV_TEST_FIELD_SIZE];
};
// Logs in once with the settings and writes one line saying how it went
// into `message`, at most ZRV_TEST_MESSAGE_SIZE bytes with the terminator.
// Answers 0 when the login succeeded, 1 otherwise.
int driver_test(const ZrvTestSettings *settings, char *message);
}
