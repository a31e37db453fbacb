// The names an expression answers to: the column, table, schema, catalog and
// link parts that a result column is labelled with and that a column
// reference is matched against when it names an item of a derived table or
// join source. Used by the validator's column search and wildcard expansion
// and by the descriptors built from results.
#pragma once

struct ParseNode;

// Each answers a text inside the tree (never to be freed), or null.
const char *get_column_name_from_expr(const ParseNode *node);
const char *get_table_from_expr(const ParseNode *node);
const char *get_schema_from_expr(const ParseNode *node);
const char *get_catalog_from_expr(const ParseNode *node);
const char *get_link_from_expr(const ParseNode *node);
