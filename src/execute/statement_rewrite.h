// The statement-level rewrites a SELECT statement's query gets before it is
// set up: with the connection's in_expansion option, an uncorrelated
// IN (SELECT ...) or a comparison with a scalar sub-query on its right runs
// once as an internal statement of the connection and is replaced by its
// values for this execution; the query is then validated again. Internal
// statements are made, prepared, run and freed only through the
// connection's EngineCallbacks.
#pragma once

#include <cstdint>

struct ConnHandle;
struct Expression;
struct InPredicate;
struct List;
struct MemHandle;
struct QueryInfo;
struct QuerySpec;
struct SelectStatement;
struct StmtHandle;
struct ValidateContext;

// The query to execute in *out (the same record, possibly rewritten and
// validated again in place). 0; or the status of a failed re-validation
// (-1 when it is 0), its diagnostic posted on the statement.
int32_t global_opt(StmtHandle *stmt, QueryInfo *query, QueryInfo **out);
// The rewrite loop over one query specification; answers the context's
// head. A failed re-validation unwinds to the context's recovery point.
QueryInfo *optimise_before_exec(QuerySpec *spec, ValidateContext *ctx, List *order_by, ConnHandle *dbc,
                                StmtHandle *stmt, SelectStatement *statement);
// Replace an IN predicate's sub-query by its 1 to 101 distinct values, or a
// comparison's right sub-query by its one value, in `memory`: 1 when
// rewritten, 0 when the predicate stays as it was.
int32_t expand_in_sub_query(InPredicate *in, MemHandle *memory, StmtHandle *stmt);
int32_t expand_exp_sub_query(Expression *comparison, MemHandle *memory, StmtHandle *stmt);
// Internal statements (made and released through the connection's
// EngineCallbacks): 0, or -1 (HY001 posted on the requesting statement,
// respectively the internal one, when memory runs out).
int32_t in_create_stmt(StmtHandle *stmt, StmtHandle **out);
int32_t in_prepare_stmt(StmtHandle *internal, const char *text);
// Clears the resolution of every column reference of the query and of the
// sub-queries it holds, so that validation resolves them again.
void reset_column_list(QueryInfo *q);
