// The Salesforce driver's connection object: opening and closing the
// driver handle, the login that makes its session, disconnecting, the
// capability answers and the ODBC version the layer hands over, and the
// procedure entry points no slot holds. Called through the Salesforce
// link's slots by DALConnect, DALDisconnect and DALGetInfo.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qvsf/handles.h"
#include "sort/sort.h"
#include "support/settings.h"
#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

namespace {

// Capability answers: a 32-bit integer, or a double for the cost factor.
struct CapabilityRow {
    DalInfoCode code;
    int32_t integer;
    double real;
    bool is_real;
};
constexpr CapabilityRow capability_rows[] = {
    {DAL_INFO_RESTRICTIONS, DAL_TAKES_LIKE | DAL_TAKES_IS_NULL, 0.0, false}, // no column-to-column
    {DAL_INFO_COST_FACTOR, 0, 1.0, true},
    {DAL_INFO_NUMERIC_STRUCT, 0, 0.0, false}, // NUMERIC is read as text
    {DAL_INFO_DEFERRED_READS, 1, 0.0, false}, // values are read on demand
    {DAL_INFO_RESERVED, 1, 0.0, false},
    {DAL_INFO_OR_RESTRICTIONS, 1, 0.0, false}, // restrictions joined by OR may be sent
};

char *copy_or_null(const char *text) { return text && text[0] ? strdup(text) : nullptr; }

// Takes the session's server and metadata addresses and its id from a
// login reply. False (posted) when the reply lacks what later calls need.
bool keep_login(ZrvConnection *handle, const login_reply *reply) {
    ZrvSession *s = handle->session;
    if (!reply->serverUrl || !reply->serverUrl[0] || !reply->sessionId || !reply->sessionId[0]) {
        zrv_post(handle, Condition::cannot_connect_text, "The login reply holds no serverUrl or no sessionId");
        return false;
    }
    unsigned port = 443;
    s->server_host = sf_extract_host(reply->serverUrl, &port);
    if (!s->server_host) {
        zrv_post(handle, Condition::cannot_connect_text, "Unable to extract host from the login reply's serverUrl");
        return false;
    }
    s->server_port = static_cast<uint16_t>(port);
    s->server_url = strdup(reply->serverUrl);
    if (reply->metadataServerUrl) {
        unsigned metadata_port = 443;
        s->metadata_url = strdup(reply->metadataServerUrl);
        s->metadata_host = sf_extract_host(reply->metadataServerUrl, &metadata_port);
        s->metadata_port = static_cast<uint16_t>(metadata_port);
    }
    s->session_id = strdup(reply->sessionId);
    if (!s->server_url || !s->session_id) {
        zrv_post(handle, Condition::session_memory);
        return false;
    }
    // The service keeps its query cursors per user: they are counted with
    // those of the user's other connections.
    zrv_cursors_join(handle, reply->organizationId, reply->userId);
    return true;
}

} // namespace

DalCode zrv_finish_login(ZrvConnection *handle, const SFRESPONSE *response) {
    if (sf_response_code(response) != 200) {
        char text[2 * ZRV_KEYWORD_SIZE];
        zrv_fault_text(response, "connect", text, sizeof text);
        zrv_post(handle, Condition::general_text, text);
        return DAL_ERROR;
    }
    login_reply *reply = nullptr;
    if (sf_response_decode_login_reply(response, &reply) != 0 || !reply) {
        zrv_post(handle, Condition::general_text, "Unable to read the login reply");
        return DAL_ERROR;
    }
    DalCode result = DAL_ERROR;
    if (reply->passwordExpired)
        zrv_post(handle, Condition::general_text, "Password Expired");
    else if (keep_login(handle, reply))
        result = DAL_SUCCESS;
    release_login_reply(reply);
    return result;
}

namespace {

// Steps of ZRVConnect after the keywords were read: the session's settings,
// then the login. DAL_SUCCESS or DAL_ERROR.
DalCode connect_session(ZrvConnection *handle, ZrvKeywords *k) {
    ZrvSession *s = handle->session;
    if (!k->uri[0]) {
        zrv_post(handle, Condition::general_text, "Unable to connect without a uri");
        return DAL_ERROR;
    }
    unsigned port = s->login_port;
    s->login_host = sf_extract_host(k->uri, &port);
    if (!s->login_host) {
        zrv_post(handle, Condition::general_text, "Unable to extract host from uri");
        return DAL_ERROR;
    }
    s->login_port = static_cast<uint16_t>(port);
    s->context = sf_new_context(handle);
    if (!s->context) {
        zrv_post(handle, Condition::general_text, "Unable to create SalesForce context");
        return DAL_ERROR;
    }
    if (k->proxy[0]) {
        // A proxy that was asked for and cannot be used is an error: the
        // driver never goes around it.
        unsigned proxy_port = 80;
        s->proxy_host = sf_extract_host(k->proxy, &proxy_port);
        if (!s->proxy_host) {
            zrv_post(handle, Condition::general_text, "Unable to extract host from proxy");
            return DAL_ERROR;
        }
        s->proxy_port = static_cast<uint16_t>(proxy_port);
    }
    s->proxy_user = copy_or_null(k->proxy_user);
    s->proxy_password = copy_or_null(k->proxy_pass);
    uint32_t mask = 0;
    if (zrv_logging_mask(k->logging, &mask)) sf_logging_state(s->context, mask);
    if (k->entropy[0]) s->context->entropy = sf_create_string_from_cstr(k->entropy);
    if (k->cert[0]) s->context->ca_location = sf_create_string_from_cstr(k->cert);
    handle->query_timeout = zrv_query_timeout(k->query_timeout);
    handle->filter_local = zrv_filter_local(k->filter_local);
    handle->flush_on_update = zrv_flush_on_update(k->flush_on_update);
    // The query replies kept hold as much memory as one sort may work in.
    setup_cache(handle, handle->query_timeout, handle->flush_on_update,
                static_cast<size_t>(connection_work_memory(handle->connection)));
    if (k->logfile[0]) sf_logging_file(s->context, k->logfile);

    // The connection's login time-out (SQL_ATTR_LOGIN_TIMEOUT) bounds the
    // login's connect, send and reads; 0 waits as long as the server takes.
    SQLUINTEGER login_timeout = handle->connection ? handle->connection->login_timeout : 0;
    SFRESPONSE *response = nullptr;
    {
        SfExchangeDeadline bound(
            s->context, sf_deadline_after(static_cast<int32_t>(login_timeout > INT32_MAX ? INT32_MAX : login_timeout)));
        ZrvLoginStep step{};
        response = zrv_login_exchange(handle, k->uri, k->user, k->password, k->token, &step);
    }
    if (!response) return DAL_ERROR; // the transport has posted
    DalCode result = zrv_finish_login(handle, response);
    sf_release_response(response);
    zrv_close_exchange(s->context);
    return result;
}

} // namespace

extern "C" {

DalCode ZRVOpen(ConnHandle *connection, void **driver_handle, DriverServices services, const char *dsn) {
    *driver_handle = nullptr;
    auto *handle = static_cast<ZrvConnection *>(calloc(1, sizeof(ZrvConnection)));
    if (!handle) return DAL_ERROR;
    handle->connection = connection;
    handle->services = services;
    if (dsn) {
        handle->dsn = strdup(dsn);
        if (!handle->dsn) {
            free(handle);
            return DAL_ERROR;
        }
    }
    handle->tls = sf_ssl_init();
    init_cache(handle);
    if (!zrv_peer_open(handle)) {
        term_cache(handle);
        if (handle->tls) sf_ssl_term(handle->tls);
        free(handle->dsn);
        free(handle);
        return DAL_ERROR;
    }
    *driver_handle = handle;
    return DAL_SUCCESS;
}

DalCode ZRVClose(void *dh) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    if (!handle) return DAL_SUCCESS;
    ZRVDisconnect(handle);
    zrv_peer_close(handle);
    if (handle->tls) {
        sf_ssl_term(handle->tls);
        handle->tls = nullptr;
    }
    free(handle->dsn);
    term_cache(handle);
    free(handle);
    return DAL_SUCCESS;
}

DalCode ZRVConnect(void *dh, AttrList *attributes, void *, char *out, int32_t out_length) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    if (out && out_length > 0) out[0] = '\0';
    ZrvHold hold(handle);
    if (handle->session) ZRVDisconnect(handle); // never two sessions on one handle
    ConfigHandle *config = open_registry();
    handle->session = static_cast<ZrvSession *>(calloc(1, sizeof(ZrvSession)));
    if (!handle->session) {
        close_registry(config);
        zrv_post(handle, Condition::session_memory);
        return DAL_ERROR;
    }
    handle->session->login_port = 443;
    set_ini_function(config, odbcinst_reader());
    auto *keywords = static_cast<ZrvKeywords *>(malloc(sizeof(ZrvKeywords)));
    if (!keywords) {
        close_registry(config);
        zrv_post(handle, Condition::session_memory);
        return DAL_ERROR;
    }
    zrv_read_keywords(handle, attributes, config, keywords);
    close_registry(config);
    DalCode result = connect_session(handle, keywords);
    explicit_bzero(keywords, sizeof *keywords);
    free(keywords);
    return result;
}

DalCode ZRVDisconnect(void *dh) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    ZrvHold hold(handle);
    if (handle && handle->session) {
        zrv_release_session(handle->session);
        handle->session = nullptr;
    }
    if (handle) zrv_cursors_forget(handle);
    return DAL_SUCCESS;
}

DalCode ZRVGetInfo(void *dh, const TableInfo *table, DalInfoCode code, void *answer) {
    // With filter_local on, a start on an object read whole before is
    // answered by filtering that kept reply; while the object has not been
    // found too large for one read, every start on it is (a large one's
    // starts send their WHERE, which the service's indexes answer). Each
    // object is answered for itself: a large object read before leaves the
    // answer for the others as it was.
    if (code == DAL_INFO_HELD_ROWS) {
        auto *handle = static_cast<ZrvConnection *>(dh);
        *static_cast<int32_t *>(answer) =
            handle && table && handle->filter_local && zrv_reads_object_whole(handle, table->table) ? 1 : 0;
        return DAL_SUCCESS;
    }
    for (const CapabilityRow &row : capability_rows) {
        if (row.code != code) continue;
        if (row.is_real)
            *static_cast<double *>(answer) = row.real;
        else
            *static_cast<int32_t *>(answer) = row.integer;
    }
    return DAL_SUCCESS;
}

DalCode ZRVSetInfo(void *dh, int32_t code, int32_t value) {
    if (code == 0) static_cast<ZrvConnection *>(dh)->odbc_version = value;
    return DAL_SUCCESS;
}

// Stored procedures are not offered; these answer 0 and write nothing (a
// library has no business writing to its application's standard output).
int ZRVGetProcInfo(void) { return 0; }
int ZRVGetArgInfo(void) { return 0; }
int ZRVCallProcedure(void) { return 0; }
}
