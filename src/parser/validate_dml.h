// Validation of the changing statements: INSERT (its target and source
// paired with the target's columns), the searched DELETE and UPDATE (their
// keyset query over the target table, the SET list) and the UPDATE of a
// cursor's current row; with what they share: the target lookup, the SET
// and VALUES item checks and the lookup of a positioned statement's cursor,
// which the executor repeats at every run.
#pragma once

#include <optional>

#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"

struct StmtHandle;

void validate_insert(ParseNode *node, ValidateContext *ctx);
void validate_delete(ParseNode *node, ValidateContext *ctx);
void validate_update(ParseNode *node, ValidateContext *ctx);
void validate_update_pos(ParseNode *node, ValidateContext *ctx);

// The table a change names, looked up through the data access layer into
// `info`, and its columns in a new array of info->column_count entries:
// 42S02 "Base table or view %s not found" when no link has it (or a name
// part is too long for any), HY000 "General error: %s" with "Views are not
// updatable" for a table of the VIEWS link; a data-access failure unwinds
// with the layer's record.
ColumnInfo *lookup_change_target(const TableName *name, TableInfo *info, ValidateContext *ctx);

// A value stored into `column`, typed and checked: a bare marker takes the
// column as its target; an unknown type or one that cannot become the
// column's is refused (S1000). Set functions and sub-query predicates are
// refused first, since nothing would evaluate them.
void check_stored_value(ParseNode *value, ColumnInfo *column, ValidateContext *ctx);
// The value of one SET item into `value`, whose column is known: DEFAULT; a
// sub-query of one column whose type is storable in it (set functions and
// sub-queries inside it are its own), its markers joining `parameters`,
// correlated with the row of `row_query` when given (the row being
// changed); NULL; or an expression stored into it once `step` has walked it
// with `walk` (the statement's own resolution of its columns and markers).
void validate_set_value(SetColumnIdentifier *item, InsertValue *value, List *&parameters,
                        int (*step)(ParseNode *node, void *walk), void *walk, QueryInfo *row_query,
                        ValidateContext *ctx);
// The type check of INSERT ... SELECT: select item type `sql_type` into
// `column` (same class counting dates and times as timestamps, a character
// value, or a type that casts to the column's), else S1000 "Insert value list
// type does not match column list"; an unknown type gives "Invalid or unknown
// type in insert value list".
void check_type_for_column(int sql_type, const ColumnInfo *column, ValidateContext *ctx);
// Refuses a name whose part is longer than any table name can be (42S02).
void check_target_name_length(const TableName *name, ValidateContext *ctx);

// The cursor a positioned UPDATE names and the FROM entry of its table.
struct CursorTarget {
    StmtHandle *cursor;
    QueryInfo *query;
    int32_t table_index;
};
// Finds it again: nothing, or the condition of the failed check.
using CursorCheck = std::optional<Condition>;
CursorCheck find_cursor_target(const StmtHandle *stmt, const char *cursor_name, const TableName *table,
                               CursorTarget *out);
// The position of the SET column `name` among the entry's columns, or the
// failed check (42S22 not there, HY000 not updatable).
CursorCheck find_cursor_column(const CursorTarget &target, const char *name, int32_t *index);
