// The connection and environment machines' refusal tables: which calls each
// connection state (1..6) and environment state refuses. Read by
// dbc_state_transition and env_state_transition; pure, no handle access.
#include "states/state_tables_internal.h"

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

constexpr DbcRow kDbcChecks[] = {
    //               states 123456
    {9,    kAnyVariant, ".D...T"},   // SQLDisconnect
    {41,   kAnyVariant, "..IIII"},   // SQLDriverConnect
    {44,   kAnyVariant, "SSS..."},   // SQLGetFunctions
    {45,   0,           ".DD..."},   // SQLGetInfo
    {45,   1,           "..D..."},   //   SQL_DATA_SOURCE_NAME, SQL_DRIVER_ODBC_VER
    {55,   kAnyVariant, "...III"},   // SQLBrowseConnect
    {62,   kAnyVariant, ".DD..."},   // SQLNativeSql
    {1005, kAnyVariant, "DDD..."},   // SQLEndTran
    // A connection that never connected, or has disconnected, may be freed:
    // the driver manager frees one so after every failed connect.
    {1006, 2,           "..SSSS"},   // SQLFreeHandle of the connection
    {1007, 0,           ".DS..."},   // SQLGetConnectAttr
    {1007, 1,           "..S..."},   //   attributes readable before connecting
    {1016, 110,         "..SIII"},   // SQLSetConnectAttr SQL_ATTR_ODBC_CURSORS
    {1016, 108,         "..S..A"},   //   SQL_ATTR_TXN_ISOLATION
    {1016, 112,         "..SAAA"},   //   SQL_ATTR_PACKET_SIZE
    {1016, 106,         ".DS..."},   //   SQL_ATTR_TRANSLATE_LIB, _OPTION
    {1016, 0,           "..S..."},   //   every other attribute
};

constexpr int kReadableBeforeConnect[] = {101, 102, 103, 104, 105, 110, 30002};

int dbc_variant(int function, int arg) {
    switch (function) {
    case 45: return (arg == 10 || arg == 77) ? 1 : 0;
    case 1006: return arg;
    case 1007:
        for (int a : kReadableBeforeConnect)
            if (a == arg) return 1;
        return 0;
    case 1016:
        if (arg == 110 || arg == 108 || arg == 112) return arg;
        if (arg == 106 || arg == 107) return 106;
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
    if (facts.state < 1 || facts.state > 6) return kAllowed;
    const int variant = dbc_variant(function, arg);
    for (const DbcRow &row : kDbcChecks) {
        if (row.function != function) continue;
        if (row.variant != kAnyVariant && row.variant != variant) continue;
        return dbc_cell(row.cells[facts.state - 1]);
    }
    return kAllowed;
}

// Environment: refusals depend on the version being set and on whether
// connections exist, rather than on a long list of states.
Refusal env_refusal(const EnvFacts &facts, int function, int arg) {
    switch (function) {
    case 57: case 71: case 1005:   // SQLDataSources, SQLDrivers, SQLEndTran
        return facts.version_set ? kAllowed : kSequence;
    case 1001:
        return (arg == 2 && !facts.version_set) ? kSequence : kAllowed;
    case 1006:
        // An environment is refused only while it still has connections.
        return (arg == 1 && facts.conn_count > 0) ? kSequence : kAllowed;
    case 1012:
        return (facts.state == 1 && !facts.version_set) ? kSequence : kAllowed;
    case 1019:
        if (facts.state == 2) return kCannotSet;
        if (arg == 200) return kAllowed;
        return facts.version_set ? kAllowed : kSequence;
    default:
        return kAllowed;
    }
}

} // namespace states
