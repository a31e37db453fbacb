// The call sites of the ODBC state machines in the entry-point frame. The
// frame asks `frame_state_check` before the work and hands the outcome to
// `frame_state_apply` after it; allocation and free report through the
// apply step too. The state machines plug in behind these three functions.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "support/api_index.h"

class CallArgs;
struct StmtHandle;

// Which argument of a call is the machine's further integer.
struct MachineArg {
    int api;
    int index;
};

inline constexpr MachineArg kMachineArgs[] = {
    {SQL_API_SQLALLOCHANDLE, 0},  {SQL_API_SQLCOLATTRIBUTE, 2},   {SQL_API_SQLGETSTMTATTR, 1},
    {SQL_API_SQLSETSTMTATTR, 1},  {SQL_API_SQLGETCONNECTATTR, 1}, {SQL_API_SQLSETCONNECTATTR, 1},
    {SQL_API_SQLSETENVATTR, 1},   {SQL_API_SQLGETINFO, 1},        {SQL_API_SQLFREESTMT, 1},
    {SQL_API_SQLGETDESCFIELD, 2}, {SQL_API_SQLSETDESCFIELD, 2},   {SQL_API_SQLENDTRAN, 2},
};

// Every call passes these lookups: each finds its row at once.
inline constexpr auto kMachineArgIndex = make_api_index<1024>(
    kMachineArgs, [](const MachineArg &m) { return m.api; }, [](int api) { return api; });

// The index of the call's argument that is its machine's further integer,
// or -1 when it has none.
inline int machine_arg_index(int api) {
    const int row = kMachineArgIndex[api];
    return row < 0 ? -1 : kMachineArgs[row].index;
}

// Calls whose machine row checks and applies before the work.
inline constexpr int kAppliedBeforeWork[] = {SQL_API_SQLSETENVATTR, SQL_API_SQLGETENVATTR, SQL_API_SQLSETCONNECTATTR,
                                             SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETSTMTATTR};

inline constexpr auto kAppliedBeforeWorkIndex = make_api_index<1024>(
    kAppliedBeforeWork, [](int api) { return api; }, [](int api) { return api; });

inline bool applied_before_work(int api) { return kAppliedBeforeWorkIndex[api] >= 0; }

// Statement calls whose outcome moves the statement, and whether a failed
// call is reported too (the moves of a failure are in the machine's table).
struct StmtMoveCall {
    int api;
    bool failure_moves;
};

inline constexpr StmtMoveCall kStmtMoveCalls[] = {
    {SQL_API_SQLCANCEL, false},        {SQL_API_SQLEXECDIRECT, true},      {SQL_API_SQLEXECUTE, true},
    {SQL_API_SQLFETCH, false},         {SQL_API_SQLFETCHSCROLL, false},    {SQL_API_SQLFREESTMT, false},
    {SQL_API_SQLPREPARE, true},        {SQL_API_SQLPARAMDATA, true},       {SQL_API_SQLPUTDATA, true},
    {SQL_API_SQLEXTENDEDFETCH, false}, {SQL_API_SQLMORERESULTS, true},     {SQL_API_SQLCLOSECURSOR, false},
    {SQL_API_SQLTABLES, true},         {SQL_API_SQLCOLUMNS, true},         {SQL_API_SQLSTATISTICS, true},
    {SQL_API_SQLSPECIALCOLUMNS, true}, {SQL_API_SQLGETTYPEINFO, true},     {SQL_API_SQLCOLUMNPRIVILEGES, true},
    {SQL_API_SQLFOREIGNKEYS, true},    {SQL_API_SQLPRIMARYKEYS, true},     {SQL_API_SQLPROCEDURECOLUMNS, true},
    {SQL_API_SQLPROCEDURES, true},     {SQL_API_SQLTABLEPRIVILEGES, true},
};

inline constexpr auto kStmtMoveCallIndex = make_api_index<1024>(
    kStmtMoveCalls, [](const StmtMoveCall &c) { return c.api; }, [](int api) { return api; });

// Whether the apply step can change anything for a call: every call on an
// environment, connection or descriptor handle is handed to it, a statement
// call only when it allocates or frees the statement or its outcome moves
// it. The frame skips it for the others (the SQLGetData of a fetch loop).
inline bool frame_state_applies(SQLSMALLINT handle_type, int api) {
    if (handle_type != SQL_HANDLE_STMT) return true;
    return api == SQL_API_SQLALLOCHANDLE || api == SQL_API_SQLFREEHANDLE || kStmtMoveCallIndex[api] >= 0;
}

// Check phase: 0 when the call may run, -1 when refused (posted).
int frame_state_check(SQLSMALLINT handle_type, void *handle, int api, const CallArgs &args);
// Apply phase with the call's result; answers the call's final result.
SQLRETURN frame_state_apply(SQLSMALLINT handle_type, void *handle, int api, const CallArgs &args, SQLRETURN rc);
// A call on a statement whose worker is running (STMT_ASYNC_RUNNING or
// STMT_ASYNC_CANCELLED).
SQLRETURN frame_async_poll(StmtHandle &stmt, int api, const CallArgs &args);
