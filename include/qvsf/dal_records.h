// The records through which the engine and the drivers describe tables,
// columns, keys and pushed-down predicates. Drivers fill TableInfo and
// ColumnInfo; the data access layer adds the owning link; the executor
// builds Restrictions. Every array of them belongs to the caller.
#pragma once
#include <cstdint>

#include "qvsf/type_info.h"

struct Value;
struct ParseNode;

enum { DAL_RECORD_NAME_SIZE = 128 };

// One table. The driver fills names and counts; the layer writes
// driver_index, pass_through and link_name.
struct TableInfo {
    char catalog[DAL_RECORD_NAME_SIZE];
    char schema[DAL_RECORD_NAME_SIZE];
    char table[DAL_RECORD_NAME_SIZE];
    int32_t column_count;
    int32_t key_count;        // key columns TablePKInfo will describe (0 none)
    int32_t driver_index;     // owning link
    int32_t row_version_size; // 0 for every driver of this system
    int32_t pass_through;     // owning link prepares whole statements
    char link_name[DAL_RECORD_NAME_SIZE];
};

// One column of a table.
struct ColumnInfo {
    char catalog[DAL_RECORD_NAME_SIZE];
    char schema[DAL_RECORD_NAME_SIZE];
    char table[DAL_RECORD_NAME_SIZE];
    char column[DAL_RECORD_NAME_SIZE];
    TypeInfo type;
    int32_t column_number; // 1-based position in the table
    int32_t driver_index;  // written by DALGetColumnInfo
    int32_t used;          // the query reads it; cleared by DALGetColumnInfo
    int32_t computed;      // the service computes its values (a formula), or holds them to no length the
                           // driver knows: they may be longer than its size
};

// Pseudo-column codes of KeyColumn.column.
enum : int32_t {
    KEY_NO_USABLE_KEY = -3,
    KEY_ROW_IDENTIFIER = -2,
    KEY_BOOKMARK = -1,
};

// One key or index column.
struct KeyColumn {
    char name[DAL_RECORD_NAME_SIZE];
    int32_t column;    // a pseudo-column code, or the column (1-based to CreateIndex)
    int32_t ascending; // 1 ascending, 0 descending
    int32_t flag;      // index property handed through from CREATE INDEX
};

// A predicate, row key or column value handed to a driver. A count handed
// with an array of them that is negative means the entries are joined by OR.
struct Restriction {
    ColumnInfo *column;
    int32_t column_number; // 1-based in predicates and values, 0-based in row keys
    ColumnInfo *column2;   // second column of a column-to-column comparison
    int32_t column2_number;
    int32_t op;        // 7-12 comparisons, 14 LIKE, 15 IS NULL, 16 IN
    void *value_node;  // expression or predicate node; placeholder 1 in row keys
    Value *value;      // evaluated value, converted to the column's type
    void *column_node; // the query's reference to the column
    int32_t recheck_count;
    int32_t changed; // UPDATE: the value is to be written
    // A comparison whose value is the current value of a column of another
    // scan of the execution (a join's outer table, a correlated sub-query's
    // outer query): that scan's DalIterator and the column's number among
    // its ColumnInfos (from 1), set by the executor; null and 0 otherwise.
    // DALStartQuery hands the driver that scan's own driver iterator in
    // `source` when both scans go to the same driver, so that it may look
    // at the values the scan's next rows hold and batch its lookups.
    void *source_iterator;
    int32_t source_column;
    void *source;
    // Set by the driver when it answered this start's comparison from one
    // query for the starts of many of the source scan's coming rows rather
    // than a read of the table: DAL_BATCHED_LOOKUPS from a query of the
    // values those rows hold (a batch of lookups), DAL_BATCHED_HELD from
    // every record its other restrictions select, read once and held (a
    // read of the table without this comparison costs no query then),
    // DAL_BATCHED_PAST_MEMORY from a batch of lookups where reading every
    // such record would cost fewer queries than the lookups but they would
    // pass the memory held (the table is better read once and partitioned).
    // DALStartQuery clears it before the driver sees it.
    int32_t batched;
};

enum : int32_t { DAL_BATCHED_LOOKUPS = 1, DAL_BATCHED_HELD = 2, DAL_BATCHED_PAST_MEMORY = 3 };

// One column handed to the DDL operations: the columns and primary key of
// DALCreateTable, the columns of DALAddColumn and of a UNIQUE constraint,
// the key columns of DALAddConstraint. Made zero-filled by the executor for
// the one call.
struct ColumnDescription {
    char name[DAL_RECORD_NAME_SIZE]; // terminated, at most 127 bytes
    int32_t sql_type;
    int32_t length;    // length or precision as written
    int32_t precision; // DECIMAL and NUMERIC
    int32_t scale;
    Value *default_value;       // the DEFAULT evaluated; null without one
    int32_t constraints_follow; // ALTER TABLE ADD: a DALAddConstraint call follows
    int32_t type_word;          // the data type's word after its length (0)
    int32_t not_null;
    int32_t seed; // auto-increment columns
    int32_t increment;
    const char *as_text;                 // CREATE TABLE: the column's AS 'text'
    int32_t key_number;                  // primary-key columns: ON KEY n
    const ParseNode *default_expression; // the DEFAULT as written; null without one
};

// Kinds of a constraint record.
enum ConstraintKind : int32_t {
    CONSTRAINT_UNIQUE = 1,
    CONSTRAINT_CHECK = 3,
    CONSTRAINT_STORAGE_TEXT = 11, // CREATE TABLE ... ON 'text'
    CONSTRAINT_KEY_NUMBER = 12,   // PRIMARY KEY ... ON KEY n
};

// One table constraint handed to DALCreateTable, and to DALAddConstraint
// when ALTER TABLE ADD names UNIQUE or CHECK constraints.
struct ConstraintRecord {
    int32_t kind;         // ConstraintKind
    int32_t column_count; // UNIQUE: its columns
    ColumnDescription *columns;
    void *reserved1;          // 0
    void *reserved2;          // 0
    char *check_text;         // CHECK: the condition printed as SQL
    const char *storage_text; // CONSTRAINT_STORAGE_TEXT, and the first record
    int32_t key_number;       // CONSTRAINT_KEY_NUMBER, and the first record
};

// What DALAddConstraint hands over, in its first further word.
enum : int32_t {
    ADD_CONSTRAINT_KEY_COLUMNS = 0, // ColumnDescriptions of a new primary key
    ADD_CONSTRAINT_RECORDS = 1,     // ConstraintRecords (UNIQUE, CHECK)
};
