// What the expression type checks and the scalar and set function checks
// share: the same-kind test, the one way a check refuses, and the listing of
// markers that the column walk does not reach.
#pragma once

#include "parser/validator.h"

// Promotion class (dates and times counting as timestamps) of an answer;
// TYPE_CLASS_NONE for TYPE_DYNAMIC_PARAMETER, TYPE_NULL_LITERAL,
// PROMOTE_TRUTH_VALUE, PROMOTE_INCOMPATIBLE and the wide-character codes.
int type_kind(int sql_type);
// Whether two answers are of the same kind; a type without a class is of
// the same kind as nothing.
bool same_kind(int a, int b);
// 1 for a parameter marker node.
bool is_marker(const ParseNode *node);
// A marker the column walk skips (a LIKE pattern or escape, a TRIM
// character): refused in a select list, typed by `source` and listed on the
// head QueryInfo's parameters (once).
void link_skipped_marker(ParseNode *marker, ParseNode *source, ValidateContext *ctx);
// The head as a QueryInfo, or null when validation is not in a query.
QueryInfo *head_query(const ValidateContext *ctx);

// Scalar and set function checks (called from extract_type_from_node).
int check_function(ParseNode *node, ValidateContext *ctx);
int check_set_function(ParseNode *node, ValidateContext *ctx);
// The argument mask a promotion class satisfies, and the SQL type of a
// function's result mask (the first argument's mask when it carries 0x200).
int base_type_to_func(int type_class);
int func_type_to_sql(int result_mask, int first_argument_mask);
