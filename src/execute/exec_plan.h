// The execution records of a query's plans: one plan per OR branch of its
// WHERE, each with a scan and a cost-ordered restriction vector per FROM
// entry. Only the SELECT executor makes and reads them; the Execlet node of
// qvsf/nodes.h holds its plans by pointer.
#pragma once

#include <cstdint>

struct DalIterator;
struct List;
struct ParseNode;
struct Restriction;
struct TableRefInfo;

// One FROM entry of one plan.
struct ScanStartWork;    // a start's restriction arrays, kept from start to start (table_scan.cpp)
struct KeptScan;         // the table's rows kept for the statement, and its probe (kept_scan.cpp)
struct StoredInnerIndex; // a joined entry's stored inner rows by their key (stored_inner_index.cpp)
struct HashedJoin;       // the join that answers it with the entries outside it (hashed_join.cpp)
struct DrivingOrder;     // a joined entry's driving rows taken by its inner table's partitions (outer_partitions.cpp)
// Whether a scan answers from rows kept for the statement.
enum KeptState : int32_t {
    KEPT_UNDECIDED = 0, // asks its driver; may keep the rows at a later start
    KEPT_WHEN_UNSENT,   // asks its driver, whose index serves it, unless a start's value cannot be sent
    KEPT_NEVER,         // asks its driver at every start
    KEPT_BUILDING,      // reading its rows whole to keep them
    KEPT_READY,         // answers every start from its kept rows
    KEPT_HASHED,        // answered, with the entries outside it, by a hashed join (hashed_join.cpp)
    KEPT_PAST_MEMORY,   // asks its driver at every start: its rows passed the memory, nothing outside it to hash
    KEPT_PARTITIONED,   // its rows in partitions, each start answered from its key's partition (outer_partitions.cpp)
};
struct TableScan {
    TableRefInfo *table;
    DalIterator *iterator; // base tables only
    ScanStartWork *start_work;
    int32_t row_fetched;
    int32_t row_cut;     // its current row's reads cut a value: each row made with it says so
    int32_t driving_cut; // a joined entry's: its driving row's reads did, for each row joined to it
    int16_t first_fetch;
    int16_t row_pending;
    int32_t inner_done;
    int32_t outer_matched;
    int32_t at_end;
    int32_t selects_nothing; // this start compares with NULL: no row was asked for, none comes
    int32_t kept_state;      // a KeptState
    int32_t starts;          // starts asked of the driver so far
    int32_t sent;            // starts whose query went to the driver
    int32_t batched;         // how the driver answered the last of those (0 or DAL_BATCHED_*)
    int64_t fetched;         // the rows its driver gave over every start
    KeptScan *kept;
    HashedJoin *hashed;
    int32_t given_back; // its rows are given back by a hashed join: its iterator stands on none of them
    DrivingOrder *driving_order;
    StoredInnerIndex *inner_index; // a joined entry's stored inner rows by an equality of its ON
    // A table a LEFT JOIN NULL-extends (TableReference::outer_on), per start:
    int32_t on_met;   // a row met its ON
    int32_t null_row; // it stands on its row of NULLs, given once no row met the ON
};

// The restrictions of one FROM entry in one plan, ordered by cost.
struct RestrictionVector {
    List *list; // of Restriction
    int32_t count;
    Restriction **items;
};

// One OR branch of a query.
struct ExecPlan {
    TableScan *scans;  // FROM order
    TableScan **order; // nesting order, 0 innermost
    ParseNode *condition;
    RestrictionVector *vectors;        // FROM order
    RestrictionVector **order_vectors; // nesting order
    int32_t dead_end;
};
