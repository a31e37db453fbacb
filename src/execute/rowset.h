// Rowsets: the result store of a cursor. RSCreate takes over the execution
// record's fetch function as the row source and puts a rowset fetcher in its
// place: forward-only asks the source for one rowset at a time and stores
// nothing; static stores every produced row in a record file and scrolls
// over the stored rows; keyset-driven stores and scrolls as static does but
// reads each stored row again by its keys whenever it is delivered, so that
// others' changes show and a row gone since reads as deleted. Only the
// fetchers write the row status array, rows processed and the statement's
// rowset_row.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "dataio/delivery.h"
#include "execute/dml.h"
#include "qvsf/nodes.h"
#include "support/dm_record.h"

struct StmtHandle;
struct DescHandle;
struct MemHandle;
struct RsFile;
struct DescRecord;
struct DalIterator;
struct DiagHeader;

enum RowsetKind : int32_t { RS_FORWARD = 0, RS_STATIC = 1, RS_KEYSET = 2 };

// Where the cursor stands in a scrolling rowset.
enum RowsetPlace : int32_t { RS_BEFORE_START = 0, RS_ON_ROWSET = 1, RS_AFTER_END = 2 };

// A stored row is a record of packed "dm" fields (support/dm_record.h): the
// needed IRD records' values in their order, then the key part, so it takes
// room by its values' lengths. A static rowset stores a LONG value by its
// whole contents (a CHAR or BINARY field), read back into a long buffer of
// its own, since the value's buffer holds only the row produced last.
struct Rowset {
    int32_t kind;
    MemHandle *memory;
    DescHandle *ird;
    StmtHandle *stmt;
    RsFile *rows;    // static: one record per stored row
    int64_t count;   // rows stored (static); 0 forward-only
    int64_t current; // static: row last stored or read back; forward: rows delivered
    // The current rowset: its first row and how many rows it holds, and
    // whether the cursor is on it, before the start or after the end.
    int64_t first;
    int64_t size;
    int64_t span; // the rowset size it was fetched with
    int32_t place;
    int32_t exhausted;            // the row source has answered 100
    int32_t storing;              // reading ahead to the end: rows go to the store only
    int32_t key_part_start;       // the key part's first field; -1: no keys
    DmRecord row;                 // the record of the row being stored
    int32_t *column_fields;       // per IRD record 1..count: its field; -1 for a record not needed
    int32_t field_count;          // fields of a stored row
    int32_t cut_field;            // the stored row's mark of a value its reads cut (cut_marks.h)
    int64_t cuts;                 // the statement's count of cut values before the row being made
    const unsigned char **fields; // the fields of the stored row read last (valid until the store is read again)
    Value **decoded;              // per IRD record: the value a stored row is read back into
    Value *long_text;             // a stored LONG value's contents, read back on their way into its long buffer
    int32_t column_count;
    FetchFunction source;
    int32_t lock; // lock request of key re-reads: 0 none, 1 exclusive, 2 unlock
    // Keys (key_part_start >= 0): per key, its FROM entry and its column
    // (0-based, -1 bookmark, -2 row identifier), one field each in the key
    // part. A static rowset stores the key part after the columns of each
    // row; a forward-only one keeps the key parts of its current rowset's
    // rows in `rowset_keys`, a record each.
    int32_t key_count;
    int32_t *key_tables;
    int32_t *key_columns;
    DmRecord *rowset_keys;
    int64_t rowset_keys_rows;  // rows `rowset_keys` has room for
    int32_t rows_changed;      // SQLSetPos has changed rows: SQLRowCount counts them
    DalIterator *key_iterator; // keyset-driven: re-reads rows by key; opened on first use
    // The records of a failed read of the row source (a reply lost part way,
    // a time-out, an evaluation error): the rest of the result is unknown,
    // so every later read of the source answers them again until the cursor
    // is closed, never the end of the result.
    DiagHeader *failure;
    // Static: rows produced while `passing` is set are counted but not
    // stored (a source its reader reads once, in order, until it may need
    // them again); the first `unstored` positions cannot be read back.
    int32_t passing;
    int64_t unstored;
};

// A rowset of `kind` for the statement's execution record (a QueryInfo or a
// CatalogExec), laid out over the needed records of `ird`; `with_keys` (a
// QueryInfo's only) also keeps each row's key values. Null after a posting
// (HY001, HY000 for the record file, HYC00 for a keyset-driven rowset without
// keys or over a catalog's rows).
Rowset *RSCreate(StmtHandle *stmt, MemHandle *memory, int32_t kind, DescHandle *ird, int32_t with_keys);
// Replaces the row source; answers the previous one.
FetchFunction RSSubclassFetcher(Rowset *rs, FetchFunction fetch);
void RSRelease(Rowset *rs);
// Empties the rowset so that it refills from its source.
void RSReset(Rowset *rs);
// Rows stored so far; 0 for a forward-only rowset.
int32_t RSRowCount(const Rowset *rs);

// The fetcher contract of execution records: a RowResult, ROW_NONE when no
// row is left.
RowResult rs_fetch_func_fwd(StmtHandle *stmt, int32_t orientation, SQLLEN offset);
RowResult rs_fetch_func_static(StmtHandle *stmt, int32_t orientation, SQLLEN offset);

// Positioned operations (SQLSetPos): row n of the current rowset (0 every
// row) with operation SQL_POSITION, SQL_REFRESH, SQL_UPDATE, SQL_DELETE or
// SQL_ADD and a lock type: the call's answer (SQL_NO_DATA: no row).
SQLRETURN set_pos(StmtHandle *stmt, SQLSETPOSIROW n, int32_t operation, int32_t lock);
// Whether the rowset keeps its rows' keys (a cursor whose rows can be
// changed by key).
bool RSHasKeys(const Rowset *rs);
// Loads the key values of row n (1-based) of the current rowset into the
// query's current-row values, where the row operations read them:
// SQL_SUCCESS, SQL_NO_DATA when the rowset holds no such row (or keeps no
// keys), SQL_ERROR after a posting.
int32_t RSLoadRowKeys(Rowset *rs, int64_t n);
// Deletes, or updates with `columns` (`count` column restrictions: column,
// 1-based column number, value, changed), the row of FROM entry `table` that
// the statement's current row (StmtHandle.current_row) names, by its keys.
// A change's answer (execute/dml.h): done also when the driver finds no
// such row, no_row when the cursor is on no row of its rowset, failed after
// a posting (the driver's refusal included), unknown when the change went
// out and its reply was lost.
RowChange RSDeleteRecord(Rowset *rs, int32_t table, SQLLEN *affected);
RowChange RSUpdateRecord(Rowset *rs, int32_t table, int32_t count, Restriction *columns, SQLLEN *affected);
// Row locks over a whole keyset cursor under SQL_CONCUR_LOCK: the answer of
// the last fetch, ROW_READY without locking.
RowResult RSLockAll(Rowset *rs);
RowResult RSUnlockAll(Rowset *rs);

// Converts the current row into the application's bound columns at the
// statement's rowset_row: 0, 1 (some column with information) or the first
// error of extract_data.
SQLRETURN copy_ird_to_ard(StmtHandle *stmt);
// The same in two steps for the rows of one fetch, which nothing can bind
// or unbind while it runs: the ARD's delivered columns (each one's C type,
// conversion, bound addresses, element length and steps) taken once, then each row
// converted by them. Columns past BOUND_PLAN_COLUMNS are taken row by row.
constexpr int BOUND_PLAN_COLUMNS = 32;
struct BoundTarget {
    int column;
    DeliveryChoice choice; // the C type's conversion
    SQLPOINTER data;
    SQLLEN *indicator, *octet_length;
    SQLLEN length, data_step, length_step;
    // The row Value the column's item only names (null for any other item),
    // found at the first row of a block for the item, the query and the
    // query's row values the row was made of.
    const void *item, *query, *rows;
    const Value *source;
};
struct BoundColumns {
    BoundTarget columns[BOUND_PLAN_COLUMNS];
    int count; // columns taken
    int rest;  // the first ARD record past them, or -1
    int last;  // the last record delivered from, -1 for none
};
void rs_take_bound_columns(const StmtHandle *stmt, BoundColumns *out);
SQLRETURN rs_copy_bound_row(StmtHandle *stmt, BoundColumns &bound);

// Deferred result columns. Arms every needed IRD record with the query's
// select item that computes it (nothing while positioning).
void populate_ird_from_row(StmtHandle *stmt, QueryInfo *query);
// The record's current value, computed first when it is armed; null after
// the evaluator posted (the record then holds no value).
Value *__extract_deferred(DescRecord *record);
// __extract_deferred for an armed record whose item only names `source`, a
// column of the current query's row (plain_row_slot): its value copied into
// the record's held value as that copies it, without an evaluation. False,
// the record untouched, when the record is not in that state or the value
// does not fit; the caller then computes it.
bool hold_named_column(DescRecord *record, const Value *source);
// The value a reader of the current row meets in the record: an armed
// record's item computed (null after the evaluator posted), else the value
// it holds. Sorts, stores and catalog rows read their columns through this.
Value *record_current_value(DescRecord &record);
// The record reads as an outer join's NULL from now until it is armed or
// decoded again, without computing its item (its row may be gone).
void null_record(DescRecord *record);

// A row made the IRD's current row: ready (with a warning posted), none (no
// such row), failed after a posting, or, for a keyset-driven rowset, gone:
// the row's record is gone and its columns read as NULL.
enum class RowFetch : int32_t { ready, ready_with_info, none, failed, gone };
// Inside the module: makes row n (1-based) the IRD's current row, from the
// store or by producing rows up to it.
RowFetch rs_fetch_row(Rowset *rs, int64_t n);
// Reads stored row n (1-based) and finds its fields (rs->fields): 0, or -1
// after a posting.
int32_t rs_read_stored(Rowset *rs, int64_t n);
// Makes stored row n the IRD's current row without touching the
// application's buffers or the row statuses: ROW_READY, ROW_NONE (no such
// row) or ROW_FAILED.
RowResult rs_position_row(Rowset *rs, int64_t n);
// Fetches the rowset that begins at row `start` (1 or more) of a scrolling
// rowset: a RowResult (ROW_NONE: no row).
RowResult rs_fetch_rowset(Rowset *rs, int64_t start);
// Keeps the key values of the row just produced: a static rowset appends
// them to the record being stored (`record`), a forward-only one (null)
// keeps them for row `rowset_row` of the rowset being delivered. 0 or -1
// after a posting.
int32_t rs_keep_keys(Rowset *rs, DmRecord *record);
// SQL_UPDATE, SQL_DELETE (row n of the current rowset, 0 every row) or
// SQL_ADD (every row of the bound buffers) once set_pos has checked its
// arguments: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (some row failed, or a
// warning), or SQL_ERROR (no row succeeded).
SQLRETURN rs_change_rows(Rowset *rs, int64_t n, int32_t operation);
// One key of FROM entry `table` (its column, or KEY_BOOKMARK /
// KEY_ROW_IDENTIFIER) as a packed "dm" field: appending it to a record from
// the query's current-row value (0, or -1 when that value cannot be read or
// memory runs out), and reading it back into that value. A sort that must
// give back its rows' keys keeps them this way too.
int32_t rs_store_key(QueryInfo *q, int32_t table, int32_t column, DmRecord *record);
// The restore answers 0, or -1 when the value's buffer cannot grow.
int32_t rs_restore_key(QueryInfo *q, int32_t table, int32_t column, const unsigned char *field);
// Decodes a key part (its first field at `part`) into the query's
// current-row values, where the row operations read them: 0, or -1 after
// posting HY001.
int32_t rs_load_key_part(Rowset *rs, const unsigned char *part);
// The equality restrictions on FROM entry `table`'s keys over the loaded key
// values (`out` has room for rs->key_count); answers how many.
int32_t rs_key_restrictions(const Rowset *rs, int32_t table, Restriction *out);
// Keyset-driven: reads the row whose stored record was read last again by
// its keys and arms the IRD over it: ready, gone (every needed record now
// reads NULL) or failed.
RowFetch rs_reread_row(Rowset *rs);
// Marks the keys of every FROM entry of `query` as used, so that each row
// brings them even when the statement names none (a driver reads only the
// used columns): for a cursor that keeps its rows' keys.
void rs_read_keys(QueryInfo *query);
// Lays out the key part of a rowset made with keys: 0 or -1 (HY001).
int32_t rs_layout_keys(Rowset *rs, QueryInfo *query);
// The element of row `rowset_row` of a bound column (ARD record `a`, IRD
// record `d`): its addresses moved for the row and the bind offset, and the
// buffer length of one element.
struct BoundElement {
    SQLPOINTER data = nullptr;
    SQLLEN length = 0;
    SQLLEN *indicator = nullptr;
    SQLLEN *octet_length = nullptr;
};
BoundElement rs_bound_element(const StmtHandle *stmt, const DescRecord &a, const DescRecord &d);
// The statement's bookmark becomes the row being delivered.
void rs_mark_row(StmtHandle *stmt);
// The rowset size: the ARD's array size, at least 1.
int64_t rs_array_size(const StmtHandle *stmt);
// The row status entry of rowset_row, or null without a status array.
SQLUSMALLINT *rs_status_entry(const StmtHandle *stmt);
