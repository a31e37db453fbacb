// What a driver behind the data access layer is: a DriverLink record of
// operation slots (38 fixed, 11 optional) that the driver fills, and the
// DriverServices function through which the driver reaches the engine.
// The layer (src/dal/) calls the slots; the built-in drivers, the Salesforce
// driver (src/zrv/) and the test driver (tests/) fill them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvsf/dal_records.h"
#include "qvsf/engine_answers.h"

struct ConnHandle;
struct StmtHandle;
struct MemHandle;
struct AttrList;
struct Value;
struct TypeInfo;
enum class Condition : uint16_t; // a row of the conditions table (support/conditions.h)

// Data-access result codes, answered by every DAL function and every slot.
enum DalCode : int32_t {
    DAL_SUCCESS = 0,
    DAL_SUCCESS_WITH_INFO = 1,
    DAL_NO_DATA = 2,   // no row, no slot, no answer
    DAL_ERROR = 3,     // the failing party has posted the diagnostic
    DAL_NOT_FOUND = 4, // not this driver's table
    // A change was sent and its reply was lost (the link failed, the
    // time-out cut it, the reply could not be read): the service may have
    // made it or not. The driver has posted why; the caller sends nothing
    // more for the statement.
    DAL_OUTCOME_UNKNOWN = 5,
    // A record of a batch of changes that was never sent: the batch stopped
    // before it (a reply lost earlier), or the driver held it back to fill
    // a later call. Only a batch's records answer it, and a batch that a
    // cancel or the time-out stopped before anything went (posted).
    DAL_NOT_SENT = 6,
};

// The capability questions DALGetInfo asks a table's driver. The answer is
// written through the pointer: a double for DAL_INFO_COST_FACTOR, a 32-bit
// integer for the rest; a driver leaves the answer of a question it does not
// know untouched.
enum DalInfoCode : int32_t {
    DAL_INFO_RESTRICTIONS = 1,    // the restriction kinds it takes: DalRestrictionKind bits
    DAL_INFO_COST_FACTOR = 2,     // relative cost of reading the table
    DAL_INFO_NUMERIC_STRUCT = 3,  // 1: NUMERIC is read as SQL_C_NUMERIC; 0: as text
    DAL_INFO_DEFERRED_READS = 4,  // 1: column values may be read on demand
    DAL_INFO_RESERVED = 5,        // never asked
    DAL_INFO_LEADING_COLUMN = 6,  // 1: an index is usable only through its leading column
    DAL_INFO_OR_RESTRICTIONS = 7, // 1: restrictions joined by OR may be sent
    // 1: a start may be answered by filtering rows the driver holds from an
    // earlier read, whatever indexes it reports: each start then costs a
    // pass over those rows, and the engine keeps them indexed itself.
    DAL_INFO_HELD_ROWS = 8,
};

// The bits of the answer to DAL_INFO_RESTRICTIONS.
enum DalRestrictionKind : int32_t {
    DAL_TAKES_COLUMN_TO_COLUMN = 1, // a column compared with another column
    DAL_TAKES_LIKE = 2,
    DAL_TAKES_IS_NULL = 4,
};

// ---------------------------------------------------------------------------
// Driver services: operation numbers and their records. Pointers are machine
// words, integers 32-bit; "out" fields are written by the services function.

using DriverServices = void (*)(int32_t operation, void *record);

enum DriverServiceOp : int32_t {
    DS_POST_ERROR = 1,
    DS_ALLOCATE = 2,
    DS_LONG_LENGTH = 3,
    DS_LONG_READ = 4,
    DS_COMPILE_LIKE = 5,
    DS_CHECK_CONDITION = 6,
    DS_TYPE_INFO = 7,
    DS_LONG_REWIND = 8,
    DS_METADATA_ID = 9,
    DS_USER_PASSWORD = 10,
    DS_EVALUATE = 11,
    DS_ROWS_FOR_CHANGE = 12,
    DS_POST_CONDITION = 13,
};

struct DsPostError {    // 1: posts words that are not the engine's own
    void *handle;       // a StmtHandle or a ConnHandle
    const char *origin; // (a fault's text as the service gave it),
    int32_t native;     // as an error, through PostDalError
    const char *sqlstate;
    const char *message;
};

struct DsPostCondition { // 13: posts a row of the conditions table
    void *handle;        // a StmtHandle or a ConnHandle
    Condition condition;
    const char *detail; // fills the row's "%s"; null for none
    const char *origin; // the driver's class origin; null: the row's
    int32_t native;
};

struct DsAllocate { // 2: qv_mem_alloc
    MemHandle *memory;
    int32_t size;
    void *block; // out; null when memory ran out or size < 0
};

struct DsLongLength { // 3: total length of a long value
    Value *value;     // holds a LongBuffer
    int32_t length;   // out
};

struct DsLongRead { // 4: next piece of a long value
    Value *value;
    void *buffer;
    int32_t buffer_length;
    int32_t delivered;     // out: 0 unless the read delivered the rest or a full piece
    LongReadResult result; // out: the read's own answer
};

struct DsCompileLike { // 5: compile a LIKE pattern
    void *like_node;
    MemHandle *memory;
    StepResult result; // out
};

struct DsCheckCondition { // 6: test a condition
    bool *truth;          // where whether it holds goes (TRUE; not FALSE or UNKNOWN)
    StepResult result;    // out
    void *condition;
    MemHandle *memory;
};

struct DsTypeInfo { // 7: built-in description of an SQL type
    TypeInfo *type; // filled
    int32_t sql_type;
    int32_t result; // out: 0 known, non-zero unknown
};

struct DsLongRewind { // 8: rewind a long value
    Value *value;
};

struct DsMetadataId { // 9: SQL_ATTR_METADATA_ID of a statement
    StmtHandle *statement;
    int32_t metadata_id; // out
};

struct DsRowsForChange {   // 12: whether a statement reads rows to change
    StmtHandle *statement; // them (a concurrency that allows changes, the
    int32_t for_change;    // keyset of UPDATE or DELETE); out
};

enum { DS_CREDENTIAL_SIZE = 128 };

struct DsUserPassword { // 10: "UID" and "PWD" of the connection string
    ConnHandle *connection;
    char uid[DS_CREDENTIAL_SIZE]; // out, empty when absent, cut to fit
    char pwd[DS_CREDENTIAL_SIZE];
};

struct DsEvaluate { // 11: evaluate an expression
    Value *result;  // out, null on failure
    void *expression;
    MemHandle *memory;
    void *argument; // the statement
};

// ---------------------------------------------------------------------------
// Slot types. "dh" is the driver's own connection handle (written by Open),
// "it" a driver iterator (made by OpenIterator). Every slot answers a DalCode
// unless its line says otherwise. Catalog names are followed by their length
// (-3: null-terminated; a null name is absent). Table names given to the
// description slots are followed by a flag that is non-zero when the name was
// a delimited (double-quoted) identifier.

using DriverOpenFn = DalCode (*)(ConnHandle *connection, void **driver_handle, DriverServices services,
                                 const char *dsn);
using DriverCloseFn = DalCode (*)(void *dh);
using DriverConnectFn = DalCode (*)(void *dh, AttrList *attributes, void *window, char *out, int32_t out_length);
using DriverDisconnectFn = DalCode (*)(void *dh);
// A capability answer for one table: a driver may answer each table apart.
using DriverGetInfoFn = DalCode (*)(void *dh, const TableInfo *table, DalInfoCode code, void *answer);
using DriverSetInfoFn = DalCode (*)(void *dh, int32_t code, int32_t value);
using DriverGetTableInfoFn = DalCode (*)(StmtHandle *statement, void *dh, const char *catalog,
                                         int32_t catalog_delimited, const char *schema, int32_t schema_delimited,
                                         const char *table, int32_t table_delimited, TableInfo *info);
using DriverGetColumnInfoFn = DalCode (*)(StmtHandle *statement, void *dh, const char *catalog,
                                          int32_t catalog_delimited, const char *schema, int32_t schema_delimited,
                                          const char *table, int32_t table_delimited, int32_t count,
                                          ColumnInfo *columns);
// Null when the iterator cannot be made (the driver has posted).
using DriverOpenIteratorFn = void *(*)(StmtHandle *statement, void *dh);
using DriverCloseIteratorFn = void (*)(void *it);
using DriverResetIteratorFn = void (*)(void *it);
// DAL_SUCCESS or DAL_SUCCESS_WITH_INFO a row is ready, DAL_NO_DATA no more
// rows, DAL_ERROR.
using DriverFetchFn = DalCode (*)(void *it);
using DriverTablesFn = DalCode (*)(void *it, const char *catalog, int32_t catalog_length, const char *schema,
                                   int32_t schema_length, const char *table, int32_t table_length, const char *types,
                                   int32_t types_length);
using DriverColumnsFn = DalCode (*)(void *it, const char *catalog, int32_t catalog_length, const char *schema,
                                    int32_t schema_length, const char *table, int32_t table_length, const char *column,
                                    int32_t column_length);
using DriverColumnPrivilegesFn = DriverColumnsFn;
using DriverPrimaryKeysFn = DalCode (*)(void *it, const char *catalog, int32_t catalog_length, const char *schema,
                                        int32_t schema_length, const char *table, int32_t table_length);
using DriverSpecialColumnsFn = DalCode (*)(void *it, int32_t identifier_type, const char *catalog,
                                           int32_t catalog_length, const char *schema, int32_t schema_length,
                                           const char *table, int32_t table_length, int32_t scope, int32_t nullable);
using DriverStatisticsFn = DalCode (*)(void *it, const char *catalog, int32_t catalog_length, const char *schema,
                                       int32_t schema_length, const char *table, int32_t table_length, int32_t unique,
                                       int32_t accuracy);
using DriverForeignKeysFn = DalCode (*)(void *it, const char *pk_catalog, int32_t pk_catalog_length,
                                        const char *pk_schema, int32_t pk_schema_length, const char *pk_table,
                                        int32_t pk_table_length, const char *fk_catalog, int32_t fk_catalog_length,
                                        const char *fk_schema, int32_t fk_schema_length, const char *fk_table,
                                        int32_t fk_table_length);
using DriverTablePrivilegesFn = DriverPrimaryKeysFn;
// Reads a column of the current row: 1-based column (-1 bookmark, -2 the
// driver's row identifier), ODBC C type of the target, buffer and its length;
// the length out is 64-bit in every build (-1 NULL, -4 total unknown).
// DAL_SUCCESS the value or its last piece, DAL_SUCCESS_WITH_INFO cut with
// more to come, DAL_ERROR.
using DriverGetDataFn = DalCode (*)(void *it, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                                    int64_t *length);
// A negative restriction count: the restrictions are joined by OR.
using DriverStartQueryFn = DalCode (*)(void *it, TableInfo *table, ColumnInfo *columns, int32_t *used,
                                       int32_t restriction_count, Restriction **restrictions);
using DriverGetTypeInfoFn = DalCode (*)(void *it, int32_t sql_type);
// The column, key and constraint descriptions of DDL belong to the executor;
// the layer hands them through untouched.
using DriverCreateTableFn = DalCode (*)(void *it, TableInfo *table, int32_t column_count, void *columns,
                                        int32_t key_count, void *keys, int32_t constraint_count, void *constraints);
// index_name: a TableInfo whose catalog, schema and table fields hold the
// index name's parts. KeyColumn.column is 1-based, .flag the ON KEY number.
using DriverCreateIndexFn = DalCode (*)(void *it, TableInfo *table, void *index_name, int32_t non_unique,
                                        int32_t key_count, KeyColumn *keys);
using DriverDropTableFn = DalCode (*)(void *it, TableInfo *table);
using DriverDropIndexFn = DalCode (*)(void *it, TableInfo *table, void *index_name);
using DriverTablePKInfoFn = DalCode (*)(StmtHandle *statement, void *dh, const char *catalog, int32_t catalog_delimited,
                                        const char *schema, int32_t schema_delimited, const char *table,
                                        int32_t table_delimited, int32_t key_count, KeyColumn *keys, TableInfo *info,
                                        ColumnInfo *columns);
// Lock: 0, 1 or 2, the numbers of SQLSetPos.
using DriverFetchRowFn = DalCode (*)(void *it, TableInfo *table, ColumnInfo *columns, int32_t key_count,
                                     Restriction *keys, int32_t lock, void *row_version);
using DriverInsertFn = DalCode (*)(void *it, TableInfo *table, int32_t value_count, Restriction *values,
                                   int32_t *rows_affected, int32_t *last_identity);
// Key count 0 and no keys: every row of the table.
using DriverDeleteRowFn = DalCode (*)(void *it, TableInfo *table, int32_t key_count, Restriction *keys,
                                      int32_t *rows_affected);
using DriverUpdateRowFn = DalCode (*)(void *it, TableInfo *table, int32_t key_count, Restriction *keys,
                                      int32_t value_count, Restriction *values, int32_t *rows_affected,
                                      int32_t *last_identity);
// What a batch of changes does to each of its records.
enum DalChangeKind : int32_t { DAL_CHANGE_INSERT = 1, DAL_CHANGE_UPDATE = 2, DAL_CHANGE_DELETE = 3 };
// Added to the kind when more records of the statement follow: a driver
// may hold back the records of a call it has not filled, answering them
// DAL_NOT_SENT, so that they go with the next ones. The kind itself is
// dal_change_kind(kind).
constexpr int32_t DAL_CHANGE_MORE = 0x100;
constexpr int32_t dal_change_kind(int32_t kind) { return kind & ~DAL_CHANGE_MORE; }
// One record of a batch of changes: its keys (update, delete) and values
// (insert, update) as the one-row slots take them, and what the driver
// answers for it: `outcome` DAL_SUCCESS or DAL_SUCCESS_WITH_INFO (made,
// `rows_affected` set), DAL_NO_DATA (no such record), DAL_ERROR (refused),
// DAL_OUTCOME_UNKNOWN (sent, its reply lost) or DAL_NOT_SENT; `posted` the
// diagnostic records posted for it. The driver posts each record's
// diagnostics in record order and nothing else, so the caller can put each
// on its own row.
struct DalRowChange {
    int32_t key_count;
    Restriction *keys;
    int32_t value_count;
    Restriction *values;
    DalCode outcome;
    int32_t rows_affected;
    int32_t posted;
};
// A batch of `count` changes of one kind to records of one table, sent in
// as few calls as the driver can; every record's outcome is written. The
// answer is DAL_SUCCESS when every record has its own answer (refusals
// included), DAL_OUTCOME_UNKNOWN when a reply was lost.
using DriverChangeRowsFn = DalCode (*)(void *it, TableInfo *table, int32_t kind, int32_t count, DalRowChange *rows);
using DriverStartTransactionFn = DalCode (*)(ConnHandle *connection, void *dh);
// Completion: 0 commit, 1 rollback.
using DriverEndTransactionFn = DalCode (*)(ConnHandle *connection, void *dh, int32_t completion);
// The dropped column's name and its 1-based number in the table.
using DriverDropColumnFn = DalCode (*)(void *it, TableInfo *table, const char *column, int32_t column_number);
using DriverAddColumnFn = DalCode (*)(void *it, TableInfo *table, int32_t count, void *columns);

// Optional slots. AddConstraint's first further word says what `columns`
// holds (ADD_CONSTRAINT_KEY_COLUMNS or ADD_CONSTRAINT_RECORDS).
using DriverAddConstraintFn = DalCode (*)(void *it, TableInfo *table, int32_t count, void *columns, int32_t reserved1,
                                          int32_t reserved2);
using DriverProceduresFn = DriverPrimaryKeysFn;
using DriverProcedureColumnsFn = DriverColumnsFn;
using DriverReservedFn = void (*)();
using DriverPrepareFn = DalCode (*)(void *it, TableInfo *table, void *parse, int32_t link_index, void *extra);
// The authorization name is null when CREATE USER names none.
using DriverCreateUserFn = DalCode (*)(void *it, const char *user, const char *authorization);
using DriverDropUserFn = DalCode (*)(void *it, const char *user);
// Seconds left for reads of this iterator; 0 none. The answer is not read.
using DriverSetTimeoutFn = DalCode (*)(void *it, int32_t seconds);

enum { DAL_NAME_SIZE = 128, DRIVER_FIXED_SLOTS = 36, DRIVER_OPTIONAL_SLOTS = 11 };

// One linked driver. Made by its link function with the slots filled and
// freed by its unlink function; an empty slot is null, and every caller tests
// an optional slot before calling it. The marks that skip a link while rows
// are read across links belong to each request's DalIterator, not here, so
// two requests of one connection never see each other's marks.
struct DriverLink {
    int32_t pass_through_disabled; // DISABLEPT given with a value other than "0"
    char link_name[DAL_NAME_SIZE]; // compared without regard to case

    // fixed slots, in slot order
    DriverOpenFn Open;
    DriverCloseFn Close;
    DriverConnectFn Connect;
    DriverDisconnectFn Disconnect;
    DriverGetInfoFn GetInfo;
    DriverSetInfoFn SetInfo;
    DriverGetTableInfoFn GetTableInfo;
    DriverGetColumnInfoFn GetColumnInfo;
    DriverOpenIteratorFn OpenIterator;
    DriverCloseIteratorFn CloseIterator;
    DriverResetIteratorFn ResetIterator;
    DriverFetchFn Fetch;
    DriverTablesFn Tables;
    DriverColumnsFn Columns;
    DriverColumnPrivilegesFn ColumnPrivileges;
    DriverPrimaryKeysFn PrimaryKeys;
    DriverSpecialColumnsFn SpecialColumns;
    DriverStatisticsFn Statistics;
    DriverForeignKeysFn ForeignKeys;
    DriverTablePrivilegesFn TablePrivileges;
    DriverGetDataFn GetData;
    DriverStartQueryFn StartQuery;
    DriverGetTypeInfoFn GetTypeInfo;
    DriverCreateTableFn CreateTable;
    DriverCreateIndexFn CreateIndex;
    DriverDropTableFn DropTable;
    DriverDropIndexFn DropIndex;
    DriverTablePKInfoFn TablePKInfo;
    DriverFetchRowFn FetchRow;
    DriverInsertFn Insert;
    DriverDeleteRowFn DeleteRow;
    DriverUpdateRowFn UpdateRow;
    DriverStartTransactionFn StartTransaction;
    DriverEndTransactionFn EndTransaction;
    DriverDropColumnFn DropColumn;
    DriverAddColumnFn AddColumn;

    // optional slots, in slot order
    DriverAddConstraintFn AddConstraint;
    DriverProceduresFn Procedures;
    DriverProcedureColumnsFn ProcedureColumns;
    DriverChangeRowsFn ChangeRows;
    DriverReservedFn reserved42;
    DriverReservedFn reserved43;
    DriverPrepareFn Prepare;
    DriverReservedFn reserved45;
    DriverCreateUserFn CreateUser;
    DriverDropUserFn DropUser;
    DriverSetTimeoutFn SetTimeout;

    void *driver_handle; // the driver's connection object, written by Open
};

// Every slot is one function pointer, so the record lays out as the fixed
// slots followed by the optional ones.
static_assert(offsetof(DriverLink, SetTimeout) - offsetof(DriverLink, Open) ==
                  (DRIVER_FIXED_SLOTS + DRIVER_OPTIONAL_SLOTS - 1) * sizeof(void (*)()),
              "DriverLink slots must be contiguous, in slot order");
