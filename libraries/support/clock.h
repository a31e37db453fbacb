// The clock of statement executions and the statement time-out check. The
// executor stamps a statement's start time and deadline with qv_clock_seconds;
// the data access layer and the rowsets call check_timeout while they work.
#pragma once

#include <cstdint>

struct StmtHandle;

extern "C" {

// Calendar time in whole seconds.
int64_t qv_clock_seconds(void);
// 0 before the statement's deadline (or without one); -1 once it has passed,
// with HYT00 "Timeout expired" posted on the statement.
int check_timeout(StmtHandle *stmt);
}
