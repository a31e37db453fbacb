// The SQL printer: turns a parse tree back into SQL text that the engine's
// own parser reads into the same tree. SQLNativeSql, the VIEWS driver and
// the executor's rewrites call it; the text goes out piece by piece through
// emit (dataio/literals.h) to a callback of the caller's.
#pragma once
#include <cstdint>

#include "dataio/literals.h"
#include "qvsf/nodes.h"

// Printing modes: 0 in every caller; 2 also marks outer column references.
constexpr int32_t PRINT_MODE_PLAIN = 0;
constexpr int32_t PRINT_MODE_MARK_OUTER = 2;

// Results: 0 when the text was printed; -1 when the tree holds something the
// dialect cannot write back as itself (a text holding a NUL, a name with a
// control character, a NaN or infinite double, a node the printer does not
// know); the pieces
// handed out before then are not SQL and the caller drops them.
constexpr int PRINT_OK = 0;
constexpr int PRINT_UNWRITABLE = -1;

// Every statement of a parse's statement list (a null list prints nothing)
// in order, with "; " between two statements (mode 0).
int sql92_print_parse_tree(const ParseList *statements, PrintCallback callback, void *user_arg);
// One node and everything under it, in mode 0.
int sql92_print_expression(const void *node, PrintCallback callback, void *user_arg);
// The same with a given mode.
int sql92_print_expression_ex(const void *node, PrintCallback callback, void *user_arg, int32_t mode);
// The dispatcher under both: a null node prints nothing; the elements of a
// list node print in order with ", " between two of them.
int print_parse_tree(const void *node, PrintCallback callback, PrintContext *context);
