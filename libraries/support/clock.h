// The clock of statement executions and the statement time-out check. The
// executor stamps a statement's start time and deadline with qv_clock_seconds;
// the data access layer and the rowsets call check_timeout while they work.
#pragma once

#include <cstdint>

struct StmtHandle;

extern "C" {

// Calendar time in whole seconds.
int64_t qv_clock_seconds(void);
// 0 before the statement's deadline (or without one) while no cancel is
// requested; -1 once SQLCancel asked the statement to stop (HY008
// "Operation canceled" posted) or the deadline has passed (HYT00 "Timeout
// expired").
int check_timeout(StmtHandle *stmt);
// The deadline of an execution of `stmt` that starts at `start` (seconds of
// qv_clock_seconds): start plus the statement's time-out, or 0 (none)
// without one. Each execution and catalog call takes its own.
int64_t deadline_from(const StmtHandle *stmt, int64_t start);
// The whole seconds left until the statement's deadline, at least 1 (also
// once it has passed), or 0 without a deadline: what a driver is handed to
// bound the calls it makes for the statement.
int32_t seconds_to_deadline(const StmtHandle *stmt);
// The cancel request of a statement, written by SQLCancel from any thread
// and read by the thread running the statement.
void request_cancel(StmtHandle *stmt);
void clear_cancel(StmtHandle *stmt);
}
