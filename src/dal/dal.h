// The data access layer: the only road from the SQL engine to data. A
// connection owns one DalConnection holding its linked drivers (VIEWS at
// index 0, INFO_SCHEMA at 1, the Salesforce driver at 2, the default link);
// requests travel through a DalIterator that opens each driver's iterator on
// first use. Called by the connect calls, the validator and the executor.
#pragma once
#include <cstdint>

#include "qvsf/dal_records.h"
#include "qvsf/driver.h"

struct ConnHandle;
struct StmtHandle;
struct AttrList;
struct LongBuffer;

enum { DAL_LINK_COUNT = 3, DAL_DEFAULT_LINK = 2, DAL_OUT_CONNECTION_SIZE = 4096 };

// Subsystem 2's object of one connection, zero-filled at DALOpen.
struct DalConnection {
    ConnHandle *connection;   // its DiagHeader, MemHandle, EnvHandle and AttrList
    int32_t link_count;       // 3 after DALConnect, 0 before and after disconnect
    DriverLink **links;       // a null entry is skipped by every loop
    char name[DAL_NAME_SIZE]; // stays empty: the connection gives none
    int32_t in_transaction;   // between DALStartTransaction and DALEndTransaction
    // While a transaction ends: where the drivers' postings on the
    // connection go. end_statement set: to that statement (the SQL ROLLBACK
    // statement's own records); end_quiet set: nowhere (the rollback that
    // auto-commit makes after a failed statement adds nothing to its
    // records). Set and cleared around DALEndTransaction by its caller.
    StmtHandle *end_statement;
    int32_t end_quiet;
};

// Catalog kinds a catalog request records in its iterator.
enum DalCatalogKind : int32_t {
    DAL_CATALOG_NONE = 0,
    DAL_CATALOG_TABLES = 1,
    DAL_CATALOG_COLUMNS = 2,
    DAL_CATALOG_STATISTICS = 3,
    DAL_CATALOG_SPECIAL_COLUMNS = 4,
    DAL_CATALOG_PRIMARY_KEYS = 5,
    DAL_CATALOG_PRIVILEGES = 6,
    DAL_CATALOG_FOREIGN_KEYS = 7,
};

// Routing marks of one request: a link marked skip gives no rows when rows
// are fetched across links.
enum : int32_t { DAL_LINK_USABLE = 0, DAL_LINK_SKIP = 3 };

// One request's cursor over the links.
struct DalIterator {
    DalConnection *dal;
    StmtHandle *statement;   // diagnostics and the time-out test
    int32_t link_count;      // the connection's link count when made
    void **driver_iterators; // per link, opened on first use
    int32_t *pending;        // per link: 1 while its iterator is not opened
    int32_t *link_status;    // per link: this request's routing mark
    int32_t current;         // link that DALFetch and DALGetData use next
    int32_t single;          // 1: fetch only from current
    int32_t catalog_kind;
    int32_t timeout;   // seconds handed to SetTimeout; 0 none
    int32_t exhausted; // single-link Fetch answered 2: DALGetData gives NULL
    // The current row's reader, set by a single-link DALFetch that found the
    // link open and ready to read, and cleared by every call that moves the
    // request to another link, row stream or catalog listing: DALGetData then
    // reads at once, without asking again what holds for the whole row.
    DriverGetDataFn read_slot;
    void *read_driver;
};

// Connection life. DALOpen answers DAL_SUCCESS, or DAL_ERROR when memory is
// exhausted (no diagnostic); it also keeps the connection's check, evaluate and LIKE
// callbacks process-wide for the driver services.
DalCode DALOpen(ConnHandle *connection, DalConnection **out, int32_t reserved, const char *name);
DalCode DALClose(DalConnection *dal);
// DAL_SUCCESS, DAL_SUCCESS_WITH_INFO (some driver answered it) or the failing
// code; a failure leaves no links.
DalCode DALConnect(DalConnection *dal, AttrList *attributes, void *window);
DalCode DALDisconnect(DalConnection *dal);

// Table lookup: links asked from the last to the first; DAL_NOT_FOUND passes
// the question on. A non-empty link name asks only that link.
DalCode DALGetTableInfo(StmtHandle *statement, DalConnection *dal, const char *link_name, int32_t reserved,
                        const char *catalog, int32_t catalog_delimited, const char *schema, int32_t schema_delimited,
                        const char *table, int32_t table_delimited, TableInfo *info);
DalCode DALGetColumnInfo(StmtHandle *statement, DalConnection *dal, const char *catalog, int32_t catalog_delimited,
                         const char *schema, int32_t schema_delimited, const char *table, int32_t table_delimited,
                         int32_t count, ColumnInfo *columns, TableInfo *info);

// The key of a table: asks the table's owning link (TableInfo.driver_index)
// to fill `key_count` KeyColumns; its answer, or DAL_NO_DATA when the link
// has no TablePKInfo.
DalCode DALTablePKInfo(StmtHandle *statement, DalConnection *dal, const char *catalog, int32_t catalog_delimited,
                       const char *schema, int32_t schema_delimited, const char *table, int32_t table_delimited,
                       int32_t key_count, KeyColumn *keys, TableInfo *info, ColumnInfo *columns);

// Iterators. DALOpenIterator posts HY001 and answers null when memory runs out.
DalIterator *DALOpenIterator(StmtHandle *statement, DalConnection *dal);
void DALCloseIterator(DalIterator *iterator);
DalCode DALResetIterator(DalIterator *iterator);
void DALSetTimeout(DalIterator *iterator, int32_t seconds);
// Opens the driver iterators of one link (index >= 0) or of all (-1) and
// hands them the iterator's time-out; DAL_ERROR when one cannot be opened.
DalCode dal_open_links(DalIterator *iterator, int32_t link);

DalCode DALStartQuery(DalIterator *iterator, TableInfo *table, ColumnInfo *columns, int32_t *used,
                      int32_t restriction_count, Restriction **restrictions);
DalCode DALFetch(DalIterator *iterator);
// The length out is 64-bit in every build: -1 NULL, -4 total unknown.
DalCode DALGetData(DalIterator *iterator, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                   int64_t *length);
// The table's driver's answer, or DAL_NO_DATA (answer untouched) when it has
// no GetInfo.
DalCode DALGetInfo(DalIterator *iterator, TableInfo *table, DalInfoCode code, void *answer);

// Re-reads the one row of `table` whose key columns equal `keys` (a
// contiguous array of key_count restrictions), passing the lock request (0,
// 1 or 2, the numbers of SQLSetPos) to the table's link: DAL_SUCCESS the row
// is ready for DALGetData, DAL_NO_DATA no such row, DAL_ERROR (the deadline
// included).
DalCode DALFetchRow(DalIterator *iterator, TableInfo *table, ColumnInfo *columns, int32_t key_count, Restriction *keys,
                    int32_t lock, void *row_version);

// The changes of INSERT, UPDATE and DELETE, one row each, handed to the
// table's link with the arguments unchanged; each answers the driver's code
// (DAL_SUCCESS done, DAL_NO_DATA no such row, DAL_ERROR, DAL_OUTCOME_UNKNOWN
// sent but its outcome unknown), or DAL_ERROR after IM001 when the link lacks
// the slot. A change is handed on only before its statement's deadline
// (DAL_ERROR with HYT00 after it), with the seconds
// left of that deadline as the link's time-out. Keys and values are
// contiguous arrays of restrictions: keys carry 0-based column numbers (-2
// a row identifier), values 1-based ones, and an update's values carry
// `changed` on the columns to write. DALDeleteRow with key count 0 and no
// keys: every row of the table.
DalCode DALInsert(DalIterator *iterator, TableInfo *table, int32_t value_count, Restriction *values,
                  int32_t *rows_affected, int32_t *last_identity);
DalCode DALDeleteRow(DalIterator *iterator, TableInfo *table, int32_t key_count, Restriction *keys,
                     int32_t *rows_affected);
DalCode DALUpdateRow(DalIterator *iterator, TableInfo *table, int32_t key_count, Restriction *keys, int32_t value_count,
                     Restriction *values, int32_t *rows_affected, int32_t *last_identity);
// A batch of `count` changes of one kind (DalChangeKind, with
// DAL_CHANGE_MORE when more follow) to records of `table`, each record's
// keys and values as the one-row operations take them, handed to the
// link's ChangeRows slot, or to its one-row slots record by record when it
// has none (stopping at a lost reply). Every record's outcome, rows
// affected and count of diagnostic records posted for it are written
// (driver.h, DalRowChange). A cancel or the time-out before anything went
// answers DAL_NOT_SENT with every record not sent (HY008 or HYT00 posted);
// a refusal of the whole batch before anything went out (the link missing)
// answers DAL_ERROR with every record refused and the records posted on
// the first. Otherwise DAL_SUCCESS, or DAL_OUTCOME_UNKNOWN when a reply was
// lost.
DalCode DALChangeRows(DalIterator *iterator, TableInfo *table, int32_t kind, int32_t count, DalRowChange *rows);

// Catalog listings across the links. Each name is followed by its length
// (-3 null-terminated; a null name is absent). A catalog "link$rest" asks
// only the link of that name (letter case aside) with the rest as catalog;
// otherwise every link is asked and its rows are read in link order. The
// answer: the routed link's, else DAL_SUCCESS_WITH_INFO when a link answered
// it, else DAL_SUCCESS; DAL_ERROR when a link failed (its diagnostic is
// posted). A link without the slot gives
// no rows. Rows are then read with DALFetch and DALGetData.
DalCode DALTables(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                  int32_t schema_length, const char *table, int32_t table_length, const char *types,
                  int32_t types_length);
DalCode DALColumns(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                   int32_t schema_length, const char *table, int32_t table_length, const char *column,
                   int32_t column_length);
DalCode DALColumnPrivileges(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                            int32_t schema_length, const char *table, int32_t table_length, const char *column,
                            int32_t column_length);
DalCode DALTablePrivileges(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                           int32_t schema_length, const char *table, int32_t table_length);
DalCode DALPrimaryKeys(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                       int32_t schema_length, const char *table, int32_t table_length);
DalCode DALSpecialColumns(DalIterator *iterator, int32_t identifier_type, const char *catalog, int32_t catalog_length,
                          const char *schema, int32_t schema_length, const char *table, int32_t table_length,
                          int32_t scope, int32_t nullable);
// With a link index of 0 or more only that link is opened and asked, with
// the catalog unchanged (the optimiser's question about one table's
// indexes and cardinality); -1 routes as above.
DalCode DALStatistics(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                      int32_t schema_length, const char *table, int32_t table_length, int32_t unique, int32_t accuracy,
                      int32_t link);
// Two catalogs naming different links: IM001 and DAL_ERROR.
DalCode DALForeignKeys(DalIterator *iterator, const char *pk_catalog, int32_t pk_catalog_length, const char *pk_schema,
                       int32_t pk_schema_length, const char *pk_table, int32_t pk_table_length, const char *fk_catalog,
                       int32_t fk_catalog_length, const char *fk_schema, int32_t fk_schema_length, const char *fk_table,
                       int32_t fk_table_length);
DalCode DALProcedures(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                      int32_t schema_length, const char *procedure, int32_t procedure_length);
DalCode DALProcedureColumns(DalIterator *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                            int32_t schema_length, const char *procedure, int32_t procedure_length, const char *column,
                            int32_t column_length);
// The type catalogue of the VIEWS link alone (0: every type).
DalCode DALGetTypeInfo(DalIterator *iterator, int32_t sql_type);

// Before DROP TABLE: drops every stored view that reads the table (the
// DROP TABLE node). The store keeps no views, so none is dropped;
// DAL_SUCCESS.
DalCode drop_matching_view(StmtHandle *statement, void *drop_node);

// Transactions over every link (completion 0 commit, 1 rollback).
DalCode DALStartTransaction(ConnHandle *connection, DalConnection *dal);
DalCode DALEndTransaction(ConnHandle *connection, DalConnection *dal, int32_t completion);

// Definitions and users (ddl_routing.cpp). Table-bound calls
// (DALAddColumn, DALDropColumn) go to the table's
// owning link; CREATE/DROP TABLE and CREATE/DROP INDEX to the link the
// TableInfo's link_name names (without regard to case), or to the default
// link when it is empty; users to the link named by the argument (null: the
// default link); DALAddConstraint always to the default link. Each answers
// the slot's code, or DAL_ERROR after the layer's IM001 posting (no link answers to
// the name, or the link lacks the slot). The records belong to the
// caller and are handed through untouched.
DalCode DALCreateTable(DalIterator *iterator, TableInfo *table, int32_t column_count, ColumnDescription *columns,
                       int32_t key_count, ColumnDescription *keys, int32_t constraint_count,
                       ConstraintRecord *constraints);
DalCode DALDropTable(DalIterator *iterator, TableInfo *table);
// `index` holds the index name's parts in its catalog, schema and table.
DalCode DALCreateIndex(DalIterator *iterator, TableInfo *table, TableInfo *index, int32_t non_unique, int32_t key_count,
                       KeyColumn *keys);
DalCode DALDropIndex(DalIterator *iterator, TableInfo *table, TableInfo *index);
DalCode DALAddColumn(DalIterator *iterator, TableInfo *table, int32_t count, ColumnDescription *columns);
DalCode DALDropColumn(DalIterator *iterator, TableInfo *table, const char *column, int32_t column_number);
// `what` is ADD_CONSTRAINT_KEY_COLUMNS (records are ColumnDescriptions) or
// ADD_CONSTRAINT_RECORDS (ConstraintRecords); `reserved` is 0.
DalCode DALAddConstraint(DalIterator *iterator, TableInfo *table, int32_t count, void *records, int32_t what,
                         int32_t reserved);
DalCode DALCreateUser(DalIterator *iterator, const char *user, const char *authorization, const char *link);
DalCode DALDropUser(DalIterator *iterator, const char *user, const char *link);

// The DriverServices function handed to every driver's Open.
void helper_function(int32_t operation, void *record);
// Streams column `column` + 1 of the iterator's current row into the long
// buffer's working file; false when reading or writing failed.
bool restart_long_buffer(LongBuffer *buffer, DalIterator *iterator);
// The total length of a long value.
int32_t long_buffer_length(LongBuffer *buffer);

// Fills the slots of the default link (index 2). The shipped library fills it
// with the Salesforce driver; a test build installs the test driver instead.
using DriverLinkFiller = void (*)(DriverLink *link);
void dal_set_default_driver(DriverLinkFiller filler);
