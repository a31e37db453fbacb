// The validator's interface. Today it holds the type walk that every
// validator runs over the expressions it validates: the SQL type of an
// expression, the type checks of each node kind on the way (a refusal posts
// S1000 "General error <text>" and unwinds through validate_recover), and the
// links from parameter markers to the operands they take their type from.
// The connection's EngineCallbacks hold it as extract_type_from_node.
#pragma once

#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"

// Answers besides an SQL type code (the promotion rules add 100 for a truth
// value and -9999 for an unknown type or incompatible operands).
constexpr int TYPE_DYNAMIC_PARAMETER = 0; // a marker: its type comes from beside it
constexpr int TYPE_NULL_LITERAL = 99;

// The SQL type of `node`, after the checks of its kind and of every node
// under it ran: an SQL type code, TYPE_DYNAMIC_PARAMETER, 100 (a predicate or
// comparison) or -9999 (unknown). Only parameter markers (node 155) are ever
// written to, through type_source; besides them the walk sets the result
// types of CASE, set-function and TIMESTAMPADD nodes, compiles constant LIKE
// patterns and lists markers and LIKE predicates on the head QueryInfo. A
// second walk of the same tree gives the same answers and adds nothing.
int extract_type_from_node(ParseNode *node, ValidateContext *ctx);
