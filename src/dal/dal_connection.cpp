// The layer's connection life: DALOpen when a connection handle is made,
// DALConnect when the application connects (links VIEWS, INFO_SCHEMA and the
// default driver in that order, opens and connects each), DALDisconnect and
// DALClose. Called by the handle allocation and the connect calls.
#include <cstdio>
#include <cstring>

#include "dal/dal.h"
#include "dal/dal_internal.h"
#include "support/conditions.h"
#include "support/connstr.h"

decltype(EngineCallbacks::check_expression) static_check_expression = nullptr;
decltype(EngineCallbacks::cb_eval_expression) static_eval_expression = nullptr;
decltype(EngineCallbacks::compile_like) static_compile_like = nullptr;

namespace {

// How each index is linked and unlinked, and its fixed name.
struct LinkKind {
    DriverLink *(*link)();
    void (*unlink)(DriverLink *);
    const char *name; // null: taken from the driver's connection string
};

constexpr LinkKind link_kinds[DAL_LINK_COUNT] = {
    {link_views, unlink_views, "$$$VIEWS$$$"},
    {link_info_schema, unlink_info_schema, "$$$INFO_SCHEMA$$$"},
    {link_driver, unlink_driver, nullptr},
};

void unlink_at(DalConnection *dal, int32_t index) {
    DriverLink *link = dal->links[index];
    dal->links[index] = nullptr;
    if (link != nullptr) link_kinds[index < DAL_LINK_COUNT ? index : DAL_DEFAULT_LINK].unlink(link);
}

void free_links(DalConnection *dal) {
    qv_mem_free(dal->connection->memory, dal->links);
    dal->links = nullptr;
    dal->link_count = 0;
}

// Clean-up after a failed open, parse or connect: the drivers are closed
// without a Disconnect.
void disconnect(DalConnection *dal) {
    for (int32_t i = 0; i < dal->link_count; i++) {
        DriverLink *link = dal->links[i];
        if (link == nullptr) continue;
        if (link->driver_handle != nullptr && link->Close != nullptr) link->Close(link->driver_handle);
        unlink_at(dal, i);
    }
    free_links(dal);
}

// A driver's output connection string: its "DSN" becomes "TARGETDSN" before
// the keys join anything of the engine's.
void rename_output_dsn(char *out, MemHandle *memory) {
    AttrList reported;
    init_con_str(&reported);
    if (parse_connection_string(&reported, memory, out, SQL_NTS, 1, nullptr) != 0) return;
    change_connection_string(&reported, "DSN", "TARGETDSN");
    generate_connection_string(&reported, out, DAL_OUT_CONNECTION_SIZE);
}

} // namespace

DalCode DALOpen(ConnHandle *connection, DalConnection **out, int32_t reserved, const char *name) {
    auto *dal = static_cast<DalConnection *>(qv_mem_calloc(connection->memory, sizeof(DalConnection)));
    if (dal == nullptr) return DAL_ERROR;
    dal->connection = connection;
    std::snprintf(dal->name, sizeof dal->name, "%s", name != nullptr ? name : "");
    static_check_expression = connection->callbacks.check_expression;
    static_eval_expression = connection->callbacks.cb_eval_expression;
    static_compile_like = connection->callbacks.compile_like;
    dal->in_transaction = 0;
    *out = dal;
    return DAL_SUCCESS;
}

DalCode DALClose(DalConnection *dal) {
    if (dal == nullptr) return DAL_SUCCESS;
    if (dal->links != nullptr) DALDisconnect(dal);
    qv_mem_free(dal->connection->memory, dal);
    return DAL_SUCCESS;
}

DalCode DALConnect(DalConnection *dal, AttrList *attributes, void *window) {
    ConnHandle *connection = dal->connection;
    if (dal->links != nullptr) DALDisconnect(dal); // never link twice over live drivers
    dal->links = static_cast<DriverLink **>(qv_mem_calloc(connection->memory, DAL_LINK_COUNT * sizeof(DriverLink *)));
    if (dal->links == nullptr) {
        post_condition(connection->diag, Condition::memory);
        return DAL_ERROR;
    }
    dal->link_count = DAL_LINK_COUNT;
    for (int32_t i = 0; i < DAL_LINK_COUNT; i++) {
        dal->links[i] = link_kinds[i].link();
        if (dal->links[i] == nullptr) {
            disconnect(dal);
            post_condition(connection->diag, Condition::memory);
            return DAL_ERROR;
        }
        dal->links[i]->driver_handle = nullptr;
    }

    // The drivers' own connection strings live only while they connect.
    MemHandle *scratch = qv_mem_alloc_handle(connection->memory);
    if (scratch == nullptr) {
        disconnect(dal);
        post_condition(connection->diag, Condition::memory);
        return DAL_ERROR;
    }
    const char *dsn = get_attribute_value(attributes, "DSN");
    int32_t odbc_version = connection->env != nullptr ? connection->env->odbc_version : -1;
    DalCode result = DAL_SUCCESS;
    char out[DAL_OUT_CONNECTION_SIZE];

    for (int32_t i = 0; i < dal->link_count; i++) {
        DriverLink *link = dal->links[i];
        if (link == nullptr) continue;
        out[0] = '\0';
        DalCode rc =
            link->Open != nullptr ? link->Open(connection, &link->driver_handle, helper_function, dsn) : DAL_ERROR;
        if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) {
            post_condition(connection->diag, Condition::general, "DALOpen failed"); // after the driver's own record
            unlink_at(dal, i); // the failed link is freed, not left behind
            disconnect(dal);
            qv_mem_release_handle(scratch);
            return DAL_ERROR;
        }
        if (rc == DAL_SUCCESS_WITH_INFO) result = DAL_SUCCESS_WITH_INFO;
        if (link->SetInfo != nullptr) link->SetInfo(link->driver_handle, 0, odbc_version);

        AttrList driver_attributes;
        init_con_str(&driver_attributes);
        if (link_kinds[i < DAL_LINK_COUNT ? i : DAL_DEFAULT_LINK].name != nullptr) {
            std::snprintf(link->link_name, sizeof link->link_name, "%s", link_kinds[i].name);
        } else if (build_driver_attributes(connection, attributes, link, &driver_attributes, scratch) != 0) {
            // Building the driver's keys fails only when memory runs out.
            disconnect(dal);
            qv_mem_release_handle(scratch);
            post_condition(connection->diag, Condition::memory);
            return DAL_ERROR;
        }

        rc = link->Connect != nullptr
                 ? link->Connect(link->driver_handle, &driver_attributes, window, out, DAL_OUT_CONNECTION_SIZE - 1)
                 : DAL_SUCCESS;
        if (out[0] != '\0') rename_output_dsn(out, scratch);
        if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) {
            disconnect(dal); // the driver has posted its diagnostic
            qv_mem_release_handle(scratch);
            return rc;
        }
        if (rc == DAL_SUCCESS_WITH_INFO) result = DAL_SUCCESS_WITH_INFO;
        // The keys the default driver reports back join the connection's.
        if (i >= DAL_DEFAULT_LINK && out[0] != '\0')
            modify_connection_string(attributes, "ZRVTarget1=Dummy;", out, connection->memory);
    }
    qv_mem_release_handle(scratch);
    return result;
}

DalCode DALDisconnect(DalConnection *dal) {
    if (dal->links == nullptr) return DAL_SUCCESS;
    for (int32_t i = 0; i < dal->link_count; i++) {
        DriverLink *link = dal->links[i];
        if (link == nullptr) continue;
        if (link->Disconnect != nullptr) link->Disconnect(link->driver_handle);
        if (link->Close != nullptr) link->Close(link->driver_handle);
        unlink_at(dal, i);
    }
    free_links(dal);
    return DAL_SUCCESS;
}
