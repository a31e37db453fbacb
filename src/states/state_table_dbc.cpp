// The connection and environment machines' refusal tables: which calls each
// connection state (1..6) and environment state refuses. Read by
// dbc_state_transition and env_state_transition; pure, no handle access.
#include "states/state_tables_internal.h"
#include "qvsf/handles.h"

#include <sqlext.h>

namespace states {
namespace {

constexpr Refusal kAllowed{};
constexpr Refusal kSequence{Condition::sequence};
constexpr Refusal kCannotSet{Condition::cannot_set_now};
constexpr Refusal kNameInUse{Condition::connection_name_in_use};
constexpr Refusal kNoConnection{Condition::no_connection};
constexpr Refusal kTransaction{Condition::transaction_state};

// One character per connection state 1..6:
//   .  allowed   S  HY010   A  HY011   I  08002   D  08003   T  25000
struct DbcRow {
    int function;
    int variant;
    char cells[7];
};

constexpr int kAnyVariant = -1;

// clang-format off
constexpr DbcRow kDbcChecks[] = {
    //                                              states 123456
    {SQL_API_SQLDISCONNECT,     kAnyVariant,            ".D...T"},
    {SQL_API_SQLDRIVERCONNECT,  kAnyVariant,            "..IIII"},
    {SQL_API_SQLGETFUNCTIONS,   kAnyVariant,            "SSS..."},
    {SQL_API_SQLGETINFO,        0,                      ".DD..."},
    {SQL_API_SQLGETINFO,        1,                      "..D..."},   // SQL_ODBC_VER, SQL_DRIVER_ODBC_VER
    {SQL_API_SQLBROWSECONNECT,  kAnyVariant,            "...III"},
    {SQL_API_SQLNATIVESQL,      kAnyVariant,            ".DD..."},
    {SQL_API_SQLENDTRAN,        kAnyVariant,            "DDD..."},
    // A connection that never connected, or has disconnected, may be freed:
    // the driver manager frees one so after every failed connect.
    {SQL_API_SQLFREEHANDLE,     SQL_HANDLE_DBC,         "..SSSS"},
    {SQL_API_SQLGETCONNECTATTR, 0,                      ".DS..."},
    {SQL_API_SQLGETCONNECTATTR, 1,                      "..S..."},   // attributes readable before connecting
    {SQL_API_SQLSETCONNECTATTR, SQL_ATTR_ODBC_CURSORS,  "..SIII"},
    {SQL_API_SQLSETCONNECTATTR, SQL_ATTR_TXN_ISOLATION, "..S..A"},
    {SQL_API_SQLSETCONNECTATTR, SQL_ATTR_PACKET_SIZE,   "..SAAA"},
    {SQL_API_SQLSETCONNECTATTR, SQL_ATTR_TRANSLATE_LIB, ".DS..."},   // and SQL_ATTR_TRANSLATE_OPTION
    {SQL_API_SQLSETCONNECTATTR, 0,                      "..S..."},   // every other attribute
};
// clang-format on

// 30002 has no name in the ODBC headers.
constexpr int kReadableBeforeConnect[] = {
    SQL_ATTR_ACCESS_MODE,
    SQL_ATTR_AUTOCOMMIT,
    SQL_ATTR_LOGIN_TIMEOUT,
    SQL_ATTR_TRACE,
    SQL_ATTR_TRACEFILE,
    SQL_ATTR_ODBC_CURSORS,
    30002,
};

int dbc_variant(int function, int arg) {
    switch (function) {
    case SQL_API_SQLGETINFO: return (arg == SQL_ODBC_VER || arg == SQL_DRIVER_ODBC_VER) ? 1 : 0;
    case SQL_API_SQLFREEHANDLE: return arg;
    case SQL_API_SQLGETCONNECTATTR:
        for (int a : kReadableBeforeConnect)
            if (a == arg) return 1;
        return 0;
    case SQL_API_SQLSETCONNECTATTR:
        if (arg == SQL_ATTR_ODBC_CURSORS || arg == SQL_ATTR_TXN_ISOLATION || arg == SQL_ATTR_PACKET_SIZE) return arg;
        if (arg == SQL_ATTR_TRANSLATE_LIB || arg == SQL_ATTR_TRANSLATE_OPTION) return SQL_ATTR_TRANSLATE_LIB;
        return 0;
    default: return 0;
    }
}

Refusal dbc_cell(char c) {
    switch (c) {
    case 'S': return kSequence;
    case 'A': return kCannotSet;
    case 'I': return kNameInUse;
    case 'D': return kNoConnection;
    case 'T': return kTransaction;
    default: return kAllowed;
    }
}

} // namespace

Refusal dbc_refusal(const DbcFacts &facts, int function, int arg) {
    if (facts.state < DBC_DISCONNECTED || facts.state > DBC_IN_TRANSACTION) return kAllowed;
    const int variant = dbc_variant(function, arg);
    for (const DbcRow &row : kDbcChecks) {
        if (row.function != function) continue;
        if (row.variant != kAnyVariant && row.variant != variant) continue;
        return dbc_cell(row.cells[facts.state - DBC_DISCONNECTED]);
    }
    return kAllowed;
}

// Environment: refusals depend on the version being set and on whether
// connections exist, rather than on a long list of states.
Refusal env_refusal(const EnvFacts &facts, int function, int arg) {
    switch (function) {
    case SQL_API_SQLDATASOURCES:
    case SQL_API_SQLDRIVERS:
    case SQL_API_SQLENDTRAN: return facts.version_set ? kAllowed : kSequence;
    case SQL_API_SQLALLOCHANDLE: return (arg == SQL_HANDLE_DBC && !facts.version_set) ? kSequence : kAllowed;
    case SQL_API_SQLFREEHANDLE:
        // An environment is refused only while it still has connections.
        return (arg == SQL_HANDLE_ENV && facts.conn_count > 0) ? kSequence : kAllowed;
    case SQL_API_SQLGETENVATTR: return (facts.state == ENV_ALLOCATED && !facts.version_set) ? kSequence : kAllowed;
    case SQL_API_SQLSETENVATTR:
        if (facts.state == ENV_WITH_CONNECTIONS) return kCannotSet;
        if (arg == SQL_ATTR_ODBC_VERSION) return kAllowed;
        return facts.version_set ? kAllowed : kSequence;
    default: return kAllowed;
    }
}

} // namespace states
