// The four ODBC state machines and the bookkeeping of calls that run on a
// worker thread. Every entry point asks its handle's machine before the work
// (kStateCheck, check only) and reports the outcome after it (kStateApply,
// check and apply; a statement call kStateAfterWork, apply only); the
// connection machine also starts and ends data-access transactions. Called
// by the entry-point frame and by the handle workers.
#pragma once
#include <cstdint>
#include <cstring>

#include "qvsf/handles.h"

struct EnvHandle;
struct ConnHandle;
struct StmtHandle;
struct DescHandle;

// The locks that guard what the threads of one application share, and the
// order they are taken in (a thread holding one takes only those after it):
//   1. the connection's engine lock (interface/executing_internal.h): every
//      call that reaches the engine or the data access layer for one of the
//      connection's statements, a statement's cursor closed as it is freed
//      included, and the connection's disconnect;
//   2. the connection's short lock (ConnectionHeld, below);
//   3. the environment's lock (env_state_transition, below);
//   4. the Salesforce driver's own lock of the connection (its hold, in
//      zrv/zrv_cursors.cpp), taken by its entry points, and last the
//      registry of its users' cursors.
// A call that holds no engine lock never reaches the driver's hold except
// through a state move's transaction start or end, which takes 2 then 4.
//
// The connection's short lock, recursive: its state moves, its list of
// statements and the descriptors its statements use change under it, since
// threads of several statements of one connection make, free and run them
// at once. It is held for no statement's engine work (a state move's
// transaction start or end aside), so making or freeing a handle never
// waits for a running statement; a call holding both takes the engine lock
// first. Made with the connection and ended with it.
void init_connection_lock(ConnHandle *dbc);
void term_connection_lock(ConnHandle *dbc);
class ConnectionHeld {
public:
    explicit ConnectionHeld(ConnHandle *dbc);
    ~ConnectionHeld();
    ConnectionHeld(const ConnectionHeld &) = delete;
    ConnectionHeld &operator=(const ConnectionHeld &) = delete;

private:
    ConnHandle *dbc_;
};

// Phases of a machine call. A statement call reports its outcome with
// kStateAfterWork: its refusals were decided before the work, on the facts
// the statement had then; the work may have changed them (a new text's
// result sets), and refusing on the new facts would fail a call whose
// work is done.
constexpr int kStateCheck = 0;
constexpr int kStateApply = 1;
constexpr int kStateAfterWork = 2;

// The environment, statement and descriptor machines answer 0 (allowed, or
// done) or -1 (refused: one diagnostic has been posted on the handle); the
// connection machine answers a DbcVerdict, below.
//
// Further integers by function code:
//   env  1001/1006 handle type; 1019 attribute.
//   dbc  45 information type; 55 outcome (-1 error, 0 connected, 1 more);
//        1001/1006 handle type; 1005 completion type; 1007/1016 attribute.
//   stmt 6 field; 11/12 (success, need data); 16 option; 19 success;
//        catalog functions success; 48 (success, more data needed);
//        49 success; 61 (success, last statement, has rows, no data);
//        1001/1006 handle type; 1014/1020 attribute.
//   desc 1001 (handle type, implicit flag); 1008/1009/1017/1018 field: the
//        owning statement's machine decides and posts on the descriptor.
// Takes the environment's lock for the whole move; it is made and ended
// with the environment (init_environment_lock, term_environment_lock).
int env_state_transition(int phase, EnvHandle *env, int function, int arg = 0);
void init_environment_lock(EnvHandle *env);
void term_environment_lock(EnvHandle *env);
// The connection machine's answer: the move is refused (one diagnostic has
// been posted on the handle), made, or made by ending the data-access
// transaction, whose end answered with information.
enum class DbcVerdict { refused, made, made_with_info };
// The verdict as the answer of a call whose work it was.
inline SQLRETURN verdict_return(DbcVerdict v) {
    return v == DbcVerdict::refused ? SQL_ERROR : v == DbcVerdict::made_with_info ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
// Takes the connection's short lock for the whole move (ConnectionHeld).
DbcVerdict dbc_state_transition(int phase, ConnHandle *dbc, int function, int arg = 0);
int stmt_state_transition(int phase, StmtHandle *stmt, int function, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0);
// Whether the statement's check of `function` with its further integer
// `selector` let the same call through before in the facts it has now
// (state, prepared flag, result sets, data-at-execution origin): the check
// is a pure function of those, so it would let it through again. The
// frame asks it first, and a fetch loop's calls skip the machine; the
// entries are compared whole, as the record has no padding.
inline bool stmt_allowed_before(const StmtHandle &stmt, int function, int selector) {
    static_assert(sizeof(StmtHandle::AllowedCall) == 6 * sizeof(int32_t));
    const StmtHandle::AllowedCall call{function,      selector,         stmt.state,
                                       stmt.prepared, stmt.result_sets, stmt.need_data_origin};
    for (const StmtHandle::AllowedCall &m : stmt.allowed)
        if (std::memcmp(&m, &call, sizeof call) == 0) return true;
    return false;
}
int desc_state_transition(int phase, DescHandle *desc, int function, int a1 = 0, int a2 = 0);
// Whether the machine refuses `function` (with its further integer) with
// 24000 in every state of an open cursor: a call that needs the cursor
// closed (executing, preparing, a catalog call), not one that reads it.
bool stmt_needs_closed_cursor(const StmtHandle *stmt, int function, int selector);

// The integers a statement call passes to its machine's apply phase,
// derived from the call's return code (SQL_SUCCESS, SQL_NEED_DATA, ...).
struct StmtOutcome {
    int a1, a2, a3, a4;
};
StmtOutcome stmt_outcome_from_return(int function, int return_code);

// Asynchronous execution on a worker of the support layer's thread layer.
// `enter_async_operation` saves the state and marks the statement running
// (STMT_ASYNC_RUNNING); `exit_async_operation` is the worker's last act;
// `async_status_code` polls: -1 with HY010 for a different function, 2
// while the worker runs, else the worker's result with the state restored.
void enter_async_operation(StmtHandle *stmt, int function);
void exit_async_operation(StmtHandle *stmt, int result);
int async_status_code(StmtHandle *stmt, int function);

// Starts `body(stmt, argument)` on a worker for `function` and polls once:
// answers 2 while it runs, else its result (the state restored). The
// argument is released by `release(argument)` on the worker when it ends.
using AsyncBody = int (*)(StmtHandle *stmt, void *argument);
int run_async_operation(StmtHandle *stmt, int function, AsyncBody body, void *argument,
                        void (*release)(void *argument));
