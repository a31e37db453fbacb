// The exchanges of a driver connection with Salesforce: the login on a
// connection of its own, and every later call on the session's persistent
// connection to the serverUrl host (a read whose kept connection the server
// closed under it sent once more, a change never); fault texts and the
// posting scope that points the driver's diagnostics at the statement a
// call runs for. Used by ZRVConnect, driver_test and every entry point.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zrv/zrv_calls_internal.h"

static constexpr const char *SF_UNIT = "zrv_session";

void zrv_release_session(ZrvSession *session) {
    if (!session) return;
    sf_release_context(session->context);
    char *texts[] = {session->login_host,     session->proxy_host,   session->proxy_user,
                     session->proxy_password, session->server_host,  session->server_url,
                     session->metadata_host,  session->metadata_url, session->session_id};
    for (char *text : texts) {
        if (text) explicit_bzero(text, strlen(text));
        free(text);
    }
    free(session);
}

void zrv_close_exchange(SFCONTEXT *context) {
    sf_ssl_disconnect(context);
    disconnect_from_socket(context);
}

SFRESPONSE *zrv_login_exchange(ZrvConnection *handle, const char *uri, const char *user, const char *password,
                               const char *token, ZrvLoginStep *step) {
    ZrvSession *s = handle->session;
    SFCONTEXT *context = s->context;
    if (connect_to_socket(context, s->login_host, s->login_port, 0, s->proxy_host, s->proxy_port, s->proxy_user,
                          s->proxy_password) != 0) {
        *step = ZRV_LOGIN_CONNECT;
        return nullptr;
    }
    if (sf_ssl_handshake(context, handle->tls) != 0) {
        disconnect_from_socket(context);
        *step = ZRV_LOGIN_HANDSHAKE;
        return nullptr;
    }
    SFREQUEST *request = sf_new_request_login(context, uri, user, password, token);
    if (!request) {
        zrv_close_exchange(context);
        *step = ZRV_LOGIN_REQUEST;
        return nullptr;
    }
    int sent = sf_request_post(request);
    sf_release_request(request);
    SFRESPONSE *response = sent < 0 ? nullptr : sf_response_read(context);
    if (!response || sf_response_code(response) == 0) {
        sf_release_response(response);
        zrv_close_exchange(context);
        *step = ZRV_LOGIN_READ;
        return nullptr;
    }
    return response;
}

namespace {

// Takes a kept connection the server closed under a request down without
// a shutdown exchange, so that the next connect opens a new one.
void drop_connection(SFCONTEXT *context) {
    sf_ssl_drop(context);
    context->persistent = 0;
    disconnect_from_socket(context);
}

// One call on the session's persistent connection. With `resend`, a request
// that went on a reused connection and met its end before any byte of the
// reply (the server had closed the kept connection while the request was on
// its way) is sent once more on a new connection; the server never read it.
// With `late`, a read whose deadline passed after the request went out
// says so there (SF_LATE_UNREAD or SF_LATE_PART_WAY), and one of whose reply
// no byte had come leaves the connection open, the reply on its way on it.
SFRESPONSE *exchange(ZrvConnection *handle, SFREQUEST *request, int64_t deadline_ms, bool resend, bool *sent_out,
                     int32_t *late = nullptr) {
    if (sent_out) *sent_out = false;
    if (late) *late = 0;
    ZrvSession *s = handle->session;
    if (!s || !s->context || !s->server_host) {
        sf_release_request(request);
        zrv_post(handle, Condition::no_connection_text, "Connection not open");
        return nullptr;
    }
    SFCONTEXT *context = s->context;
    if (!request) {
        zrv_post(handle, Condition::memory);
        return nullptr;
    }
    // A reply given up earlier still comes on the kept connection before
    // this one's: it is read out first, within this call's deadline.
    if (s->late_room && zrv_late_reply_read(handle, deadline_ms) != DAL_SUCCESS) {
        sf_release_request(request);
        return nullptr;
    }
    SfExchangeDeadline bound(context, deadline_ms);
    for (bool first = true;; first = false) {
        if (connect_to_socket(context, s->server_host, s->server_port, 1, s->proxy_host, s->proxy_port, s->proxy_user,
                              s->proxy_password) != 0) {
            sf_release_request(request);
            return nullptr;
        }
        if (sf_ssl_handshake(context, handle->tls) != 0) {
            sf_release_request(request);
            disconnect_from_socket(context);
            return nullptr;
        }
        const bool may_resend = resend && first && context->reused;
        int sent = sf_request_post(request, may_resend);
        if (sent < 0 && may_resend && sf_time_left_ms(context) != 0) {
            SF_LOG(context, SF_LOG_DETAIL, "The kept connection was closed, sending again on a new one");
            drop_connection(context);
            continue;
        }
        if (sent_out) *sent_out = sent >= 0;
        SFRESPONSE *response = sent < 0 ? nullptr : sf_response_read(context, may_resend);
        if (response && response->unanswered && may_resend) {
            SF_LOG(context, SF_LOG_DETAIL, "The kept connection was closed, sending again on a new one");
            sf_release_response(response);
            drop_connection(context);
            continue;
        }
        sf_release_request(request);
        if (!response || sf_response_code(response) == 0) {
            // The transport has posted why the reply could not be read.
            if (!response && sent >= 0) zrv_post(handle, Condition::memory);
            const int32_t given_up = response && late ? response->late : 0;
            sf_release_response(response);
            if (late) *late = given_up;
            if (given_up == SF_LATE_UNREAD) {
                context->persistent = 1; // the reply still comes on it
                return nullptr;
            }
            zrv_close_exchange(context);
            return nullptr;
        }
        return response;
    }
}

} // namespace

SFRESPONSE *zrv_session_call(ZrvConnection *handle, SFREQUEST *request, int64_t deadline_ms, bool *sent_out) {
    return exchange(handle, request, deadline_ms, false, sent_out);
}

SFRESPONSE *zrv_session_read(ZrvConnection *handle, SFREQUEST *request, int64_t deadline_ms) {
    return exchange(handle, request, deadline_ms, true, nullptr);
}

SFRESPONSE *zrv_session_query(ZrvConnection *handle, SFREQUEST *request, int64_t deadline_ms, int32_t *late) {
    return exchange(handle, request, deadline_ms, true, nullptr, late);
}

void zrv_fault_text(const SFRESPONSE *response, const char *verb, char *out, size_t size) {
    fault_reply *fault = nullptr;
    sf_response_decode_fault_reply(response, &fault);
    const char *code = fault ? (fault->exceptionCode ? fault->exceptionCode : fault->faultcode) : nullptr;
    const char *message = fault ? (fault->exceptionMessage ? fault->exceptionMessage : fault->faultstring) : nullptr;
    char status[32];
    if (!code) {
        snprintf(status, sizeof status, "HTTP %d", sf_response_code(response));
        code = status;
    }
    // The service ends sessions on its own (time-out, logout elsewhere); the
    // driver does not log in again behind the application's back.
    const char *advice = strcmp(code, "INVALID_SESSION_ID") == 0
                             ? "; the Salesforce session has ended: disconnect and connect again"
                             : "";
    snprintf(out, size, "fails to %s <%s:%s>%s", verb, code, message ? message : "no fault in the reply", advice);
    release_fault_reply(fault);
}

bool zrv_fault_is(const SFRESPONSE *response, const char *code) {
    fault_reply *fault = nullptr;
    if (sf_response_decode_fault_reply(response, &fault) != 0 || !fault) return false;
    bool same = fault->exceptionCode && strcmp(fault->exceptionCode, code) == 0;
    release_fault_reply(fault);
    return same;
}

void zrv_post(ZrvConnection *handle, Condition condition, const char *detail, int32_t native) {
    if (handle) CBPostCondition(handle, zrv_report_target(handle), condition, detail, ZRV_ORIGIN, native);
}

bool zrv_odbc3_dates(intptr_t odbc_version) { return odbc_version >= 3; }
