// How the machines post a refusal: one record with origin "ISO 9075" on the
// handle's diagnostics, after setting the return code to an error.
#pragma once
#include "states/state_tables_internal.h"

struct DiagHeader;

namespace states {
void post_refusal(DiagHeader *diag, const Refusal &refusal);
}
