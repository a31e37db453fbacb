// What the SELECT validator's files share: node making that fails with
// HY001, the name rules of tables and columns, the column search and the
// expression step, sub-query nesting, FROM-entry sizes and the designation
// of a wildcard's qualifier, the key descriptions and the used-column
// marking. Every routine that can fail unwinds through the context.
#pragma once
#include <cstddef>
#include <string>

#include "parser/validator.h"
#include "support/list.h"
#include "support/memory.h"

struct StmtHandle;

// The statement's execution memory.
MemHandle *validate_memory(const ValidateContext *ctx);
// A zero-filled node of T in the statement's execution memory, or HY001
// "Memory allocation error".
void *validate_alloc(ValidateContext *ctx, size_t size, int32_t node_type);
template <class T> T *validate_new(ValidateContext *ctx) {
    return static_cast<T *>(validate_alloc(ctx, sizeof(T), T::node_tag));
}
// A zero-filled array of n T (n may be 0: a valid empty array).
template <class T> T *validate_array(ValidateContext *ctx, size_t n) {
    return static_cast<T *>(validate_alloc(ctx, sizeof(T) * (n ? n : 1), 0));
}
void validate_append(ValidateContext *ctx, List *&list, void *item);
// The head as a QueryInfo (null outside a query).
QueryInfo *validate_head(const ValidateContext *ctx);
// Posts condition `c` (`detail` filling its text) under the row's own class
// origin, "ISO 9075", not the validator's, and unwinds.
[[noreturn]] void validate_iso_error(ValidateContext *ctx, Condition c, const char *detail = nullptr);

// Names ---------------------------------------------------------------------
// strcmp when `exact`, else without regard to case.
int column_strcmp(const char *a, const char *b, int exact);
const char *name_text(const Name *name);
bool has_text(const char *text);

// Walks --------------------------------------------------------------------
// The resolving step of every expression of a query (select list, WHERE,
// GROUP BY, HAVING, ORDER BY, FOR UPDATE OF) and the walk that applies it.
int validate_expr_func(ParseNode *node, void *context);
void validate_expression(ParseNode *node, ValidateContext *ctx);
// Walks and then types one expression (the type is not kept).
void validate_and_type(ParseNode *node, ValidateContext *ctx);

// Sub-queries and FROM entries ----------------------------------------------
void validate_sub_query_optional_check(ValidateContext *ctx, QuerySpec *spec, int in_expression, int check);
inline void validate_sub_query(ValidateContext *ctx, QuerySpec *spec, int in_expression) {
    validate_sub_query_optional_check(ctx, spec, in_expression, 1);
}
// A sub-query that no query runs, validated with the columns of `row_query`
// (null: none) in its outer scope: the caller reads a row of that query and
// substitutes the row's values for the sub-query's outer references, which
// are its outer_refs.
void validate_row_value_query(ValidateContext *ctx, QuerySpec *spec, QueryInfo *row_query);
void validate_query_spec_no_check(QuerySpec *spec, ValidateContext *ctx);
void validate_query_spec_checked(QuerySpec *spec, ValidateContext *ctx);
void validate_select_prolog(SelectProlog *prolog, ValidateContext ctx);
int get_select_size(const TableRefInfo *entry);

// What a «t.*» qualifier designates: the FROM entry, its column count, and
// for a source inside a joined entry the join holding it and the offset of
// the source's first column in that join's positions.
struct Designation {
    int entry = -1;
    int count = 0;
    int offset = 0;
    JoinState *join = nullptr;
    const QualifiedJoin *qualified = nullptr; // the join whose state `join` is
    bool whole_join = false;                  // the join itself, by its correlation name
};
bool designate(const QueryInfo *q, const TableName *qualifier, Designation *out);
// Whether the aliases of q may be candidates (not while its own select list
// is being typed).
bool alias_candidates_open(const QueryInfo *q);

// Key descriptions and marking ----------------------------------------------
void extract_keyset_values(ValidateContext *ctx);
void find_hidden_references(QueryInfo *q, QuerySpec *spec, ValidateContext *ctx);
int check_columns(QueryInfo *q, ValidateContext *ctx);
// Refuses a LONG grouping key, and a LONG value read after grouping other
// than under COUNT; nothing for a query without GROUP BY.
void check_grouped_long_values(QueryInfo *q, ValidateContext *ctx);
int check_columns_no_select(QueryInfo *q, ValidateContext *ctx);

// The typed COALESCE item of a NATURAL join's merged column or a USING
// join's column: the join at FROM position `entry` of q, the left source's
// item `left_index`; null when that item is neither.
SelectItemInfo *merged_column_item(ValidateContext *ctx, QueryInfo *q, int entry, int left_index);
// Whether a column read from FROM entry `e` (through its join source
// `source`, null for a base table) may be NULL where its row has none: the
// entry is a LEFT JOIN's inner table read in the comma list, or `source` is
// the NULL-extended side of an outer join (its inner side, or either side
// of a FULL join).
bool null_extended_source(const TableRefInfo *e, const QueryInfo *source);
// Joined FROM entries. natural_name: the name a NATURAL join pairs an item
// by (its alias, else its column reference's column part), or null.
const char *natural_name(const SelectItemInfo *item, int *quoted);
void validate_joined_table(ValidateContext ctx, QualifiedJoin *join);
// A join of inner joins over base tables read by its tables alone: each
// table described and each ON condition resolved against the tables of its
// two sides once, in the joined form's order, with the diagnostics that form
// gives; its joins have no sources of their own (joined_by_tables), which
// only the comma form reads. False, having done nothing, for any other
// join. An entry so read that is not rewritten into commas is validated
// again whole (validate_joined_table_whole).
bool validate_inner_join_by_tables(ValidateContext ctx, QualifiedJoin *join);
// A base table of a join read by its tables, described (table, then
// columns) as the FROM entry it becomes will be.
TableRefInfo *describe_join_table(ValidateContext *ctx, TableReference *r);
bool joined_by_tables(const QualifiedJoin *join);
void validate_joined_table_whole(ValidateContext ctx, QualifiedJoin *join);
void merge_joined_table(ValidateContext ctx, QualifiedJoin *join);
// A step of inorder_traverse_expression: sets the bool `argument` points to
// at a predicate a join condition may not hold (the joined form refuses
// set functions, EXISTS, IN, quantified predicates and sub-queries).
int refused_in_condition(ParseNode *node, void *argument);
// A step of inorder_traverse_expression: forgets what a column name of a
// join condition was resolved to, so that the condition can be resolved again.
int clear_condition_reference(ParseNode *node, void *);
// Copies a validated join's condition into its inner source's WHERE
// when that source is one base table the condition's columns map onto, so
// that its scan is restricted by the driving row's values.
void push_join_condition(ValidateContext ctx, QualifiedJoin *join);
// When the inner source is a join of its own: copies the condition's
// comparisons of a column with a driving value into the query of the base
// table the column comes from, through kept sides only
// (nested_join_restriction.cpp).
void push_into_nested_join(ValidateContext ctx, JoinState *js);
// When the inner source is a query over several tables that only filters
// their rows: copies the condition's comparisons whose inner columns are
// plain columns of those tables into its WHERE, on those tables' columns.
void push_into_table_filter(ValidateContext ctx, JoinState *js);
// Lists the OR operands of q's WHERE again after it changed.
void relist_or_operands(ValidateContext ctx, QueryInfo *q);
// Rewrites the FROM entries of q (validated as written) that are inner joins
// with ON into their tables listed with commas, the ON conditions ANDed into
// the WHERE, where every name the query reads resolves alike in both forms;
// q's entries become those tables. True when something was rewritten.
bool flatten_inner_joins(SelectProlog *prolog, QueryInfo *q, ValidateContext *ctx);
