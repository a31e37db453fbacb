// What a scan answered from rows kept for the statement holds (kept_scan.cpp),
// shared with the hashed join that takes over such a scan when the side to
// keep is the other one or passes the work memory (hashed_join.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "execute/join/kept_rows.h"

struct EvalContext;
struct ExecPlan;
struct MemHandle;
struct ParseNode;
struct PartitionedRows;
struct QueryInfo;
struct Restriction;
struct RestrictionVector;
struct StmtHandle;
struct Value;

struct KeptScan {
    KeptRows *rows = nullptr;
    int32_t position = 0;            // the FROM entry
    std::vector<ParseNode *> values; // per key: the value a start probes with
    std::vector<Value *> slots;      // the row Values of its used columns, then the row key's copy
    std::vector<int32_t> key_slots;  // per key: its column's slot
    std::vector<Value *> probe;      // per key: this start's value
    std::vector<Value *> held;       // per key: the Value a value not of the row is evaluated into
    // Rows ordered by their one key slot and found by ranges on it: per
    // value, its operator as the key column's (column op value). Empty
    // for rows found by = on every key.
    std::vector<int32_t> range_ops;
    Value *row_key = nullptr;    // the row's key (bookmark or row identifier) as kept
    Value *row_number = nullptr; // a derived table's: the place of the row in its sub-statement's rows
    KeptCursor cursor;
    PartitionedRows *partitions = nullptr; // its rows in partitions (outer_partitions.cpp)
    std::vector<int32_t> outside;          // the keys whose values come from outside the query: they partition
    bool from_partition = false;           // this start is answered from the partition held
};

// The = conjuncts of the plan's condition between a plain column of
// `source` (a source of one of q's joined entries, read from outside it) and
// a value known when the entry at nesting place `place` starts: (the
// column, the value) pairs.
void source_equalities(const ExecPlan &plan, const QueryInfo *q, int32_t place, const QueryInfo *source,
                       std::vector<ParseNode *> &columns, std::vector<ParseNode *> &values);
// The range conjuncts (<, <=, >, >=, BETWEEN's two) of the plan's condition
// between a plain column of `source` and a value known when the entry at
// `place` starts, arithmetic over such values too: (the column, the value,
// the operator as the column's: column op value) triples.
void source_ranges(const ExecPlan &plan, const QueryInfo *q, int32_t place, const QueryInfo *source,
                   std::vector<ParseNode *> &columns, std::vector<ParseNode *> &values, std::vector<int32_t> &ops);
// Frees a KeptScan and its rows (null is let be).
void free_kept(KeptScan *k);
// Copies the row key FROM entry `position` read with its row (a bookmark, a
// row identifier) into `kept`, and gives it back.
void take_row_key(Value *kept, QueryInfo *q, int32_t position);
void give_row_key(const Value *kept, QueryInfo *q, int32_t position);
// The value key `i` of `k` probes with now: the row's own Value where it
// names a column of a current row, else the key's value evaluated into its
// held Value (or a fresh one, added to `made` for the caller to give back).
// Called inside eval_recover.
Value *probe_value(KeptScan *k, size_t i, StmtHandle *stmt, EvalContext &ctx, MemHandle *memory,
                   std::vector<Value *> &made);
// The cursor of this start's probe values (k->probe): the rows = finds, or
// those between the bounds of its ranges.
KeptCursor find_kept(const KeptScan *k);
// The restrictions a whole read of a kept table still sends: those comparing
// with a literal.
std::vector<Restriction *> literal_restrictions(const RestrictionVector *vector);

// Whether a key's value reads columns of queries outside `q` only (an
// enclosing query, the other source of the join `q` is a side of): the same
// for the whole of one run of `q`.
bool value_from_outside(const QueryInfo *q, const ParseNode *value);
// Outer joins' inner tables past the memory (outer_partitions.cpp). Whether
// a scan whose kept rows passed the memory, keyed by values from outside its
// query, waits to be partitioned by those keys (then its state says so); it
// asks its driver at every start until then.
struct Execlet;
struct TableScan;
bool wait_for_partitions(TableScan *scan, StmtHandle *stmt, Execlet *execlet);
void free_partitioned_rows(PartitionedRows *rows);
