// The call sites of the ODBC state machines in the entry-point frame. The
// frame asks `frame_state_check` before the work and hands the outcome to
// `frame_state_apply` after it; allocation and free report through the
// apply step too. The state machines plug in behind these three functions.
#pragma once

#include <sql.h>

class CallArgs;
struct StmtHandle;

// Check phase: 0 when the call may run, -1 when refused (posted).
int frame_state_check(SQLSMALLINT handle_type, void *handle, int api, const CallArgs &args);
// Apply phase with the call's result; answers the call's final result.
SQLRETURN frame_state_apply(SQLSMALLINT handle_type, void *handle, int api,
                            const CallArgs &args, SQLRETURN rc);
// A call on a statement whose worker is running (states 11 and 12).
SQLRETURN frame_async_poll(StmtHandle &stmt, int api, const CallArgs &args);
