// How the machines post a refusal: one record with origin "ISO 9075" on the
// handle's diagnostics, after setting the return code to an error.
#pragma once
#include "states/state_tables_internal.h"

struct DiagHeader;
struct StmtHandle;

namespace states {
void post_refusal(DiagHeader *diag, const Refusal &refusal);
// A refusal of a call on a statement: on the statement's diagnostics, or,
// while a worker runs and owns them, on its refusal header, so that the
// running call's records and return code stay exactly the worker's.
void post_statement_refusal(StmtHandle *stmt, const Refusal &refusal);
} // namespace states
