// The refusal and move tables of the statement, connection and environment
// machines, read by small pure functions over the few handle fields the
// tables depend on. The handle-level machines (state_machine_*.cpp) fill
// these facts from the records, post the refusal and apply the move.
#pragma once
#include <cstdint>
#include "support/conditions.h"

namespace states {

// A refusal to post: the condition the call is refused with.
struct Refusal {
    Condition condition = Condition::count_; // count_: the call is allowed
    explicit operator bool() const { return condition != Condition::count_; }
};

// Statement machine ---------------------------------------------------------

struct StmtFacts {
    int state;       // StmtState, STMT_ALLOCATED to STMT_ASYNC_CANCELLED
    int prepared;    // P
    int result_sets; // R
    int need_data_origin;
};

// The move of an apply phase: the next state (kStateStays keeps it), and
// the prepared flag (-1 keeps it).
constexpr int kStateStays = 0; // no statement state is 0
struct StmtMove {
    int next_state;
    int prepared;
    bool enter_wait; // record the origin and the state, then STMT_NEED_DATA
};

// `selector`: the field (6), the attribute (1014, 1020), 1 for an IRD
// (1008, 1009); 0 otherwise.
Refusal stmt_refusal(const StmtFacts &facts, int function, int selector);
StmtMove stmt_move(const StmtFacts &facts, int function, int a1, int a2, int a3, int a4);
// The state a statement returns to when a data-at-execution sequence ends.
int stmt_origin_state(const StmtFacts &facts);

// Connection machine ---------------------------------------------------------

struct DbcFacts {
    int state; // ConnState, DBC_DISCONNECTED to DBC_IN_TRANSACTION
};
// `arg`: information type (45), attribute (1007, 1016), handle type (1006).
Refusal dbc_refusal(const DbcFacts &facts, int function, int arg);

// Environment machine --------------------------------------------------------

struct EnvFacts {
    int state; // EnvState
    int conn_count;
    bool version_set;
};
Refusal env_refusal(const EnvFacts &facts, int function, int arg);

} // namespace states
