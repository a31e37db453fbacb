// The default driver's own connection string: the fixed start
// "ZRVTarget1=Dummy;" (whose flag-1 parse supplies TARGETDSN, DISABLEPT and
// LKNAME), then the 17 Salesforce keys the application gave. The layer's
// link keys are taken out of it before the driver sees it. Called by
// DALConnect for every link at index 2 and above.
#include <cstdio>
#include <cstring>

#include "dal/dal_internal.h"
#include "support/conditions.h"
#include "support/connstr.h"

namespace {

// The application's keys that reach the Salesforce driver, in this order.
constexpr const char *driver_keys[] = {
    "uri",          "pwd",        "uid",        "user", "password",      "token",           "logging",
    "logfile",      "domain",     "entropy",    "cert", "query_timeout", "flush_on_update", "proxy",
    "filter_local", "proxy_user", "proxy_pass",
};
static_assert(sizeof driver_keys / sizeof driver_keys[0] == 17);

constexpr const char *driver_start = "ZRVTarget1=Dummy;";

} // namespace

int32_t build_driver_attributes(ConnHandle *connection, const AttrList *application, DriverLink *link, AttrList *out,
                                MemHandle *memory) {
    init_con_str(out);
    ConnectionKeys own{application, connection->env != nullptr ? connection->env->registry : nullptr};
    if (parse_connection_string(out, memory, driver_start, SQL_NTS, 1, &own) != 0) return -1;
    for (const char *key : driver_keys) {
        if (get_attribute_value(out, key) != nullptr) continue;
        const char *value = get_attribute_value(application, key);
        if (value != nullptr && append_pair(out, key, value, memory) != 0) return -1;
    }
    change_connection_string(out, "TARGETDSN", "DSN");

    const char *disable = get_attribute_value(out, "DISABLEPT");
    link->pass_through_disabled = disable != nullptr && std::strcmp(disable, "0") != 0;
    if (disable != nullptr) delete_connection_string(out, "DISABLEPT");

    // A link name longer than the field is cut: link names compare whole,
    // so a cut name simply names no link a request can reach by a longer one.
    const char *name = get_attribute_value(out, "LKNAME");
    std::snprintf(link->link_name, sizeof link->link_name, "%s", name != nullptr ? name : "");
    if (name != nullptr) delete_connection_string(out, "LKNAME");
    return 0;
}
