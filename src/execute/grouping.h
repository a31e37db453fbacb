// Grouping and SELECT DISTINCT: a grouped query's rows are stored in a sort
// keyed by its GROUP BY expressions and read back one group per fetch, the
// group's values put back where the select list and HAVING read them; a
// DISTINCT query's result rows are stored in a sort keyed by every result
// column, which drops repeats. Both sorts are filled at the query's set-up.
// Like every row source these fetchers only prepare the IRD's values.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "execute/select.h"
#include "support/dm_record.h"

struct ColumnName;
struct Execlet;
struct ExecPlan;
struct QueryInfo;
struct StmtHandle;
struct Value;
struct LongKeys;

// What the grouping and DISTINCT fetches keep beside the Execlet's own
// grouping fields, in the Execlet's memory. A grouping row is a record of
// packed fields: the GROUP BY values (the sort's keys), then the used
// columns that are not themselves a key, then the carried references (a
// present LONG value as its whole contents, of its short kind).
struct GroupingState {
    int32_t laid_out;     // the grouping row's layout is made (it survives restarts)
    int32_t *used_tables; // per used column: FROM position and column position
    int32_t *used_columns;
    int32_t *fields;       // per used column, then per carried reference: its field
    unsigned char *in_key; // per used column: its field is a GROUP BY key's
    Value **ref_values;    // per carried reference: the value it reads after grouping
    int32_t *having_used;  // per HAVING column reference: its used column, or -1
    ColumnName **having_refs;
    int32_t having_count;
    unsigned char *accumulates;     // per select item: holds a set function
    DmRecord put_row;               // the row being stored
    DmRecord first;                 // the current group's first record
    const unsigned char **first_at; // its fields
    const unsigned char **row_at;   // the fields of the record just read
    int32_t cut_field;              // the record's mark of a value its row's reads cut (cut_marks.h)
    int64_t cuts;                   // the statement's count of cut values before the row being stored
    Value *long_text;               // a carried LONG value's contents on their way back
    // DISTINCT: a row is a record of packed fields, the result columns that
    // are not LONG, then the whole contents of the LONG ones (together its
    // keys), then the key block the LONG ones are delivered by, then the
    // mark of a value its reads cut.
    int32_t distinct_columns;
    int32_t *distinct_fields;          // per result column: its field, -1 for a LONG one
    int32_t distinct_field_count;      // fields before the key block
    int32_t distinct_cut_field;        // the row's mark of a value its reads cut, after the key block
    int32_t distinct_alike;            // rows of no key field: a NULL field leads them
    Value **distinct_values;           // per result column: the value a fetch decodes into
    const unsigned char **distinct_at; // the fields of the row read last
    DmRecord distinct_row;
    LongKeys *long_keys; // LONG result columns: read again by their rows' keys
};

// The base columns of the query's own FROM entries that a group reads back
// (FROM position, column position): those the select list, HAVING and
// ORDER BY name outside sub-queries, or every used one (`every`) when any
// of them holds a sub-query, whose outer references read the query's row
// too. A column read only before grouping (WHERE, ON) is not carried in
// the grouping row.
struct GroupReads {
    bool every = false;
    std::vector<std::pair<int32_t, int32_t>> columns;
    bool reads(int32_t table, int32_t column) const;
};
GroupReads group_reads(QueryInfo *q);

// The set-up's step after the first plan started: a grouped query fills its
// grouping sort and reads groups from then on, a DISTINCT query fills its
// DISTINCT sort from whatever the Execlet's fetch is then. `rc` is the
// start's own answer (SETUP_DONE or SETUP_DONE_WITH_INFO).
SetupResult start_sorted_rows(StmtHandle *stmt, QueryInfo *q, Execlet *execlet, SetupResult rc);
// Ends the query's grouping and DISTINCT sorts and drops the values the
// group fetch substituted for column references; safe to call again.
void end_sorted_rows(StmtHandle *stmt, QueryInfo *q, Execlet *execlet);

// Fills the grouping sort from the query's rows. The fetches from the
// sorts are Execlet fetch functions and answer a RowResult.
SetupResult fetch_into_sort(StmtHandle *stmt, Execlet *execlet);
int32_t populate_sort_from_table_row(StmtHandle *stmt, QueryInfo *q, DmRecord *row, ExecPlan *plan, Execlet *execlet);
RowResult forward_only_fetch_from_sort(StmtHandle *stmt, Execlet *execlet);
// 1 when any GROUP BY field of the two records differs, else 0.
int32_t compare_buffer(const unsigned char *a, const unsigned char *b, QueryInfo *q, Execlet *execlet);
// Put a grouping record's values back (its fields at `fields`): 0, or -1
// after posting HY001.
int32_t populate_table_arr_from_sort(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, const unsigned char *const *fields,
                                     Execlet *execlet);
int32_t populate_having_from_row(StmtHandle *stmt, QueryInfo *q, Execlet *execlet, const unsigned char *const *fields);

SetupResult init_distinct_sort(QueryInfo *q, StmtHandle *stmt);
SetupResult fetch_into_distinct_sort(StmtHandle *stmt, Execlet *execlet);
RowResult forward_only_fetch_from_distinct_sort(StmtHandle *stmt, Execlet *execlet);
