// The validator's interface: validation of a parsed text into validated
// nodes (sql92_validate, the entry the connection's EngineCallbacks hold),
// the query-spec and ORDER BY validations the statement rewrites call again,
// the type walk every validator runs over its expressions (the SQL type of
// an expression, the checks of each node kind on the way, the links from
// parameter markers to the operands that type them; the EngineCallbacks slot
// extract_type_from_node), the expression maker and the table-name helpers.
// A refusal posts its diagnostic and unwinds through validate_recover.
#pragma once

#include "qvsf/engine_answers.h"
#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"

struct MemHandle;

#include <string>

// Answers besides an SQL type code (the promotion rules of validate/types.h
// add PROMOTE_TRUTH_VALUE for a truth value and PROMOTE_INCOMPATIBLE for an
// unknown type or incompatible operands).
constexpr int TYPE_DYNAMIC_PARAMETER = 0; // a marker: its type comes from beside it
constexpr int TYPE_NULL_LITERAL = 99;

// The SQL type of `node`, after the checks of its kind and of every node under
// it ran: an SQL type code, TYPE_DYNAMIC_PARAMETER, PROMOTE_TRUTH_VALUE (a
// predicate or comparison) or PROMOTE_INCOMPATIBLE (unknown). Only parameter
// markers (Parameter nodes) are ever written to, through type_source; besides
// them the walk sets the result types of CASE, set-function and TIMESTAMPADD
// nodes, compiles constant LIKE patterns and lists markers and LIKE predicates
// on the head QueryInfo. A second walk of the same tree gives the same answers
// and adds nothing.
SQLSMALLINT extract_type_from_node(ParseNode *node, ValidateContext *ctx);

// Validation of one parsed SQL text: every statement of the statement's
// parse becomes a validated node in stmt->stmt_list (a StatementList, in the
// statement's execution memory), result-producing statements are counted
// into result_statements and a statement that must run inside a
// transaction is listed in the list's `transactional`. Done when every
// statement validated; failed after one diagnostic was posted on the
// statement. Nothing escapes: an exhausted memory posts HY001.
StepResult sql92_validate(StmtHandle *stmt);
// A query spec (one SELECT ... FROM ... block) validated into ctx->head (a QueryInfo), with the
// select-list column check; the EngineCallbacks slot form. A QueryInfo
// validated before is cleared first (its caller's links kept). Done, or
// the unwind of ctx.
StepResult validate_query_spec(ParseNode *query_spec, ValidateContext *ctx);
// The ORDER BY of a SELECT statement validated again into ctx->head, and the
// used columns marked, after its query spec was (the statement-level
// rewrites validate a rewritten query so). 0, or the unwind of ctx.
int validate_order_by_again(SelectStatement *statement, ValidateContext *ctx);

// An Expression node made in `memory`, as the parser makes them; null
// when memory runs out.
ParseNode *MakeExpr(int32_t kind, int32_t op, ParseNode *left, ParseNode *right, MemHandle *memory);

// Names of tables. compare_names: 0 when a and b (table_name, name or
// column_name nodes) designate the same table by catalog, schema and table
// parts compared without regard to case, 1 otherwise.
int compare_names(const ParseNode *a, const ParseNode *b);
// The name written out for a message: L.C.S.T with empty places for absent
// middle parts, cut at 255 whole UTF-8 characters. Built per call.
std::string create_name(const TableName *name);
// Refuses a part longer than 127 characters (HY000 "<Part> name exceeds limit").
void check_names(const TableName *name, ValidateContext *ctx);
const char *extract_link(const TableName *name);
const char *extract_catalog(const TableName *name);
const char *extract_schema(const TableName *name);
const char *extract_name(const TableName *name);
int extract_catalog_quoted(const TableName *name);
int extract_schema_quoted(const TableName *name);
int extract_name_quoted(const TableName *name);
