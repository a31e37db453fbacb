// Test-only printer of parse trees as S-expressions: node kinds and the
// fields that tell trees apart, compact enough to write expected trees by
// hand. Used by the parser's tests only.
#pragma once
#include <string>

#include "qvsf/nodes.h"

// One node (any parse node, a Value, a list) and everything under it.
std::string dump_node(const void *node);
// A list node's items separated by blanks, in parentheses.
std::string dump_list(const ParseList *list);
// The same with every field that tells two trees apart: function ids,
// doubles to 17 digits, NUMERIC precision and scale, interval precisions.
std::string dump_node_exact(const void *node);
