// The gate that lets one call at a time into a statement, and how the two
// calls that come from other threads while it works meet it: SQLCancel and
// SQLDisconnect.
//
// Every statement call of the frame holds its statement's gate from its
// handle check to its exit trace (a call nested in it on the same thread,
// such as a cancel's close, passes straight through), and is counted on its
// connection for as long.
//
// - SQLCancel takes the gate only when it is free. Then nothing runs, and
//   the cancel does its work there, so that a call arriving meanwhile waits
//   for it. When another thread's call holds the gate, the cancel only asks
//   that call to stop and marks it met: the call ends as it does (HY008
//   when it saw the request) and, at its end, leaves its cursor closed,
//   since the driver manager takes a successful SQLCancel for
//   SQLFreeStmt(SQL_CLOSE). A call that ended well before it saw the
//   request keeps its cursor for what the application reads next, and the
//   cursor closes at the first call that needs it closed (an execution, a
//   prepare, a catalog call): whichever of the two moves the driver
//   manager made last, the statement answers as it expects.
// - SQLDisconnect refuses with HY010 while any call of the connection's
//   statements is counted; a call that comes while the disconnect frees
//   them waits for it and answers SQL_INVALID_HANDLE when its statement is
//   gone.
#pragma once

#include <sql.h>

struct ConnHandle;
struct StmtHandle;

class StatementGate {
public:
    StatementGate() = default;
    StatementGate(const StatementGate &) = delete;
    StatementGate &operator=(const StatementGate &) = delete;
    ~StatementGate() { leave(SQL_SUCCESS); }

    // Enters for the call `api` (with the machine's further integer
    // `selector`) on the statement handle `raw`: waits while another
    // thread's call or cancel holds the gate, or the connection is being
    // disconnected. False when `raw` is not a live statement, or it was
    // freed meanwhile: nothing is held.
    bool enter(void *raw, int api, int selector);
    // SQLCancel's entry: true with the gate held when nothing ran; false
    // when another thread's call holds it, which is then asked to stop
    // (cancelled()), or when `raw` is not a live statement.
    bool enter_or_cancel(void *raw);
    bool cancelled() const { return cancelled_; }
    // Leaves after a call that answered `rc`: a call a cancel met closes
    // its cursor, or leaves it to close later (above). Once only.
    void leave(SQLRETURN rc);

private:
    StmtHandle *stmt_ = nullptr;
    bool owner_ = false;
    bool cancelled_ = false;
};

// SQLDisconnect's guard: while it stands, no statement call of the
// connection enters. False (HY010 posted on the connection) when a call is
// inside already: nothing is held.
class DisconnectGuard {
public:
    explicit DisconnectGuard(ConnHandle &dbc) : dbc_(dbc) {}
    DisconnectGuard(const DisconnectGuard &) = delete;
    DisconnectGuard &operator=(const DisconnectGuard &) = delete;
    ~DisconnectGuard();
    bool hold();

private:
    ConnHandle &dbc_;
    bool held_ = false;
};

// Before a connection's record is freed, with its handles forgotten: waits
// until no statement call is between finding its handle live and counting
// itself on the connection (a few instructions), so that none of them
// touches the record once it is gone.
void wait_for_statement_entries();

// Closes the statement's cursor as SQLFreeStmt(SQL_CLOSE) does, ending an
// auto-commit transaction: the engine's part and the connection's move.
// SQL_ERROR when the connection refused the transaction's end.
SQLRETURN close_cursor_step(StmtHandle &stmt);
