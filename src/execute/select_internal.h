// Pieces the SELECT executor's files share: its postings, the row-value
// sizes, the nested-loop step and the sub-statements' release.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "execute/exec_plan.h"
#include "execute/select.h"

struct StmtHandle;
struct QueryInfo;
struct Execlet;
struct ColumnInfo;
struct JoinState;
struct MemHandle;
struct SortHandle;
struct Value;

// The cursor type a sub-statement is made with; the set-up turns it static.
constexpr uint64_t SUB_STATEMENT_CURSOR = 1001;
constexpr unsigned ROWID_BUFFER_SIZE = 33;

// The next combination of rows of nesting positions 0..levels of `order`
// (position 0 advanced fastest).
RowResult fetch_next_rowset(TableScan **order, int32_t levels, RestrictionVector **vectors, StmtHandle *stmt,
                            ExecPlan *plan, Execlet *execlet);

// A sub-statement's fetch answer (a derived table's, a joined source's) as
// a table scan's code.
inline DalCode scan_code(RowResult rc) {
    switch (rc) {
    case ROW_READY: return DAL_SUCCESS;
    case ROW_READY_WITH_INFO: return DAL_SUCCESS_WITH_INFO;
    case ROW_NONE: return DAL_NO_DATA;
    case ROW_FAILED: break;
    }
    return DAL_ERROR;
}

// The row's own Value when a restriction value names a column of this
// query's current row (read now when its read was put off); null for any
// other value.
struct EvalContext;
struct ParseNode;
Value *current_row_value(ParseNode *node, StmtHandle *stmt, EvalContext &ctx);
// Reads the used columns of the row scan (FROM entry i) has just fetched
// into the query's row Values, and the row's keys; defer false reads every
// column now, whatever the driver would put off. 0, 1 when a value was cut
// at its column's capacity, -1 after a posting.
int32_t read_scan_row(StmtHandle *stmt, QueryInfo *q, TableScan *scan, int32_t i, MemHandle *m, bool defer);
// Puts the scan (FROM entry i) on its row of NULLs, every used column NULL:
// the row a LEFT JOIN gives its driving row when no row met the ON. False
// after posting HY001.
bool null_extend_scan(StmtHandle *stmt, QueryInfo *q, TableScan *scan, int32_t i, MemHandle *m);
// Rows of NULLs the nested loops of the process have given (engine_diff
// reads it).
extern "C" int64_t qvsf_null_extended_rows(void);

// Rows kept for the statement (kept_scan.cpp). At a start of a base table
// whose kept state is undecided: true when its rows are now kept (read
// whole, or let go again beyond the budget) and the start answered in
// *answer; false when the start asks the driver. key_unsent says that an =
// restriction's value cannot be sent this start.
bool keep_scan_rows(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet, bool key_unsent,
                    DalCode *answer);
// At a later start of a derived table: true when its rows are now kept,
// found by the places of its sub-statement's rows, and the start answered
// in *answer; false when it reads its rows from the first again.
bool keep_derived_rows(TableScan *scan, StmtHandle *stmt, Execlet *execlet, DalCode *answer);
DalCode fetch_kept_derived(TableScan *scan, StmtHandle *stmt);
// A start and a row of a scan answered from its kept rows.
DalCode start_kept_scan(TableScan *scan, StmtHandle *stmt, Execlet *execlet);
DalCode fetch_kept_row(TableScan *scan, StmtHandle *stmt);
// The hashed join (hashed_join.cpp): takes over a base table whose
// rows would be kept on the keys of `kept` (its shape; the join owns it from
// then on) together with the entries nested outside it, and answers its
// start in *answer; false when it cannot (then `kept` is the caller's still).
bool begin_hashed_join(TableScan *scan, KeptScan *kept, StmtHandle *stmt, Execlet *execlet, DalCode *answer);
// A later start (a new run of the statement) and the rows of the join, each
// with the rows of the entries outside it given back into their Values.
DalCode start_hashed_join(TableScan *scan, StmtHandle *stmt, Execlet *execlet);
DalCode fetch_hashed_join(TableScan *scan, StmtHandle *stmt, Execlet *execlet);
void free_hashed_join(TableScan *scan);
// Marks the outer row the hashed join last gave back as met by the ON of the
// LEFT JOIN that NULL-extends its table.
void hashed_join_met(TableScan *scan);
// A start of a table whose rows are in partitions: true when its key's
// partition answers it (*answer), false when its driver is asked (the
// partition passes the memory, or the hash cannot place the key).
bool start_partitioned_scan(TableScan *scan, StmtHandle *stmt, Execlet *execlet, DalCode *answer);
// Whether a hashed join run again and again, its last run joining
// `outer_rows` to the table's `table_rows`, reads less from then on with the
// table partitioned once and each outer row's start reading its partition.
bool partitions_serve_runs(int64_t outer_rows, int64_t table_rows, int64_t budget);
// Gives a hashed join's `kept` (its rows let go) back to its scan,
// partitioned by all its keys, and starts the scan as start_partitioned_scan
// does.
bool partition_by_keys(TableScan *scan, KeptScan *kept, StmtHandle *stmt, Execlet *execlet, DalCode *answer);
// Whether the scan's current start is answered from its kept rows.
bool answers_from_kept(const TableScan *scan);
// The scan of this execution whose current row holds `value_node`, a plain
// column of a base table (a join's outer table, an outer join's driving
// source, a correlated sub-query's outer query), with the column's number
// (from 1); null for any other value.
TableScan *value_scan(const void *value_node, StmtHandle *stmt, Execlet *execlet, int32_t *column);
// A joined entry's next driving row from its stored driving source `d`
// (query `dq`; the first at `first`); once its inner query `iq` has a table
// past the memory keyed by the driving row's values (or one of its join's
// driving source, and so on down), that table is partitioned and the rest
// of the driving rows come a partition at a time.
RowResult driving_row_in_order(TableScan *scan, StmtHandle *d, QueryInfo *dq, QueryInfo *iq, bool first);
void free_driving_order(TableScan *scan);
// Gives back the kept rows of every scan of every plan.
void release_kept_scans(Execlet *execlet);

// Releases the execution state of a sub-query's sub-statement.
void release_sub_statement(QueryInfo *sub, StmtHandle *parent);

// Joined FROM entries: their set-up, and a start and fetch that answer
// the table scan's codes (fetch DAL_NO_DATA when no row is left).
SetupResult setup_join(StmtHandle *stmt, QueryInfo *q, int32_t from_position);
DalCode start_joined_table(TableScan *scan);
DalCode fetch_joined_table(TableScan *scan, StmtHandle *stmt);
// Whether the join's ON condition is TRUE for the two sources' current rows;
// `failed` when it failed to evaluate (its diagnostic posted).
enum class OnMatch { no, yes, failed };
OnMatch second_table_match(JoinState *js, MemHandle *memory, StmtHandle *stmt);
// Makes a source's current row read as NULLs (`set`) or clears that (`clear`).
enum class NullSide { set, clear };
void null_table(StmtHandle *source, NullSide side);
// A joined entry's stored inner rows found by an equality of its ON
// (stored_inner_index.cpp): those of a full join, and of an inner, left or
// right join whose inner source reads no value outside it
// (inner_reads_outside false: no driving value of the ON was pushed into it,
// no enclosing value is read), which then runs once per start instead of
// once per driving row. index_stored_inner, once the inner source is stored
// for a start: keeps the places of its rows by that equality's inner side in
// scan->inner_index, or keeps none (no such equality, past the work memory), where
// every driving row reads every stored row; false after a posting.
// next_stored_candidate: the inner source moved to the next stored row that
// may match the current driving row (the first one of its rows when `first`),
// js->inner_row its place from 0, answered as the source's fetch answers.
bool inner_reads_outside(const JoinState *js);
// The parts of a query a walk of it reaches: the sources its rows are read
// from (its derived tables and the sources of its joins, down), or those and
// the members of its set operation and its sub-queries.
enum class QueryParts { row_sources, every_query };
// Adds top and every query of those parts it is made of to *found, each once.
void collect_queries(const QueryInfo *top, QueryParts parts, std::unordered_set<const QueryInfo *> *found);
bool index_stored_inner(TableScan *scan, JoinState *js, StmtHandle *stmt, MemHandle *memory);
void free_stored_inner_index(StoredInnerIndex *index);
RowResult next_stored_candidate(TableScan *scan, JoinState *js, StmtHandle *stmt, MemHandle *memory, bool first);
// A joined entry's stored driving rows found by the equalities of the
// enclosing query's WHERE (driving_places.cpp): from its second start
// on, the driving source moved to the first row of this start that may meet
// them (`first`) or to the next, answered as the source's fetch answers;
// *used false where the entry reads every driving row instead (no such
// equality, a full join, rows past the work memory).
RowResult next_found_driving_row(TableScan *scan, JoinState *js, StmtHandle *stmt, Execlet *execlet, bool first,
                                 bool *used);
// The LONG values of a joined entry's current row read again from their
// start (the entry's row is delivered again with the next row inside it).
void restart_joined_long_values(TableScan *scan);

// LONG result columns of a sorted result (ORDER BY, UNION, DISTINCT): a key
// block per sorted row names the member that produced it and its FROM
// entries' row keys, and the LONG values are read again by those keys when
// the row is fetched. long_keys_begin leaves *out null when the IRD has no
// LONG column; a member's FROM entry without keys posts "General error: %s"
// with `refusal`. `members` counts the UNION members from `first` whose rows
// are sorted (0: the whole chain). -1 after a posting, else 0.
struct LongKeys;
struct MemHandle;
int32_t long_keys_begin(StmtHandle *stmt, QueryInfo *first, const char *refusal, MemHandle *memory, LongKeys **out,
                        int32_t members = 0);
// Where a sort will hold the LONG result columns by their rows' keys, every
// member reads its keys with each row, selected or not.
void long_keys_read(StmtHandle *stmt, QueryInfo *first);
// Appends the key block of the row `member` has just produced to a sorted
// row's record (packed fields: the member, then its entries' keys): 0, or -1
// after a posting.
struct DmRecord;
int32_t long_keys_store(LongKeys *keys, QueryInfo *member, DmRecord *record);
// Gives each LONG IRD record its value for the row whose key block starts
// with the field at `block`, read again by its keys; NULL when the row is no
// longer found. 0 or -1.
int32_t long_keys_reread(LongKeys *keys, StmtHandle *stmt, const unsigned char *block);
// Closes the iterators of the re-reads and gives their values back.
void long_keys_end(LongKeys *keys);
// Appends the whole contents of a LONG column's value to a sorted row as a
// packed field of the column's short kind (BINARY for a LONG VARBINARY
// column, CHAR with the text an application reads for any other; NULL as a
// NULL field), so that DISTINCT and UNION tell LONG values apart by all they
// hold, as = tells a LONG value from a VARCHAR, whatever made the value (a
// column's buffer, a CAST, a member or branch of a shorter kind). 0, or -1
// after a posting.
int32_t long_contents_store(StmtHandle *stmt, const Value *value, int32_t concise_type, DmRecord *record);
// Reads contents long_contents_store kept (a present CHAR or BINARY field)
// back into `v`, which becomes a present value of the LONG kind `kind`
// holding them in its long buffer (one made in `memory` when it has none);
// `*scratch` carries the contents on their way, made on first use. 0, or -1
// after a posting.
int32_t long_contents_restore(StmtHandle *stmt, MemHandle *memory, const unsigned char *field, int32_t kind, Value *v,
                              Value **scratch);
