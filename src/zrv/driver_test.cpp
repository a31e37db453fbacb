// The exported connection test: one login with the settings an installer
// dialog gathers, reporting in one line whether it worked. It runs on a
// driver handle of its own whose services go nowhere, so nothing is posted.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

namespace {

// The DriverServices function of the test: diagnostics go nowhere.
void test_helper(int32_t, void *) {}

// A null message is accepted and the text dropped. Otherwise the buffer must hold
// ZRV_TEST_MESSAGE_SIZE bytes; a longer text is cut and still terminated.
void say(char *message, const char *text) {
    if (message) snprintf(message, ZRV_TEST_MESSAGE_SIZE, "%s", text);
}

// A field of the settings block as a terminated text, whatever it holds.
const char *field(const char *text, char *copy) {
    // Reads the full ZRV_TEST_FIELD_SIZE bytes however short the text is, so the source must be an
    // array of that size. A field filled to its end loses its last character to the terminator.
    memcpy(copy, text, ZRV_TEST_FIELD_SIZE);
    copy[ZRV_TEST_FIELD_SIZE - 1] = '\0';
    return copy;
}

// One block for all the copied settings, so that driver_test can wipe the passwords and the token
// with a single call before freeing it.
struct Fields {
    char user[ZRV_TEST_FIELD_SIZE], password[ZRV_TEST_FIELD_SIZE], uri[ZRV_TEST_FIELD_SIZE], proxy[ZRV_TEST_FIELD_SIZE],
        proxy_user[ZRV_TEST_FIELD_SIZE], proxy_password[ZRV_TEST_FIELD_SIZE], token[ZRV_TEST_FIELD_SIZE];
};

// The login of the test on a prepared handle; 0 or 1 with the message written.
int run_test(ZrvConnection *handle, const Fields &f, char *message) {
    ZrvSession *s = handle->session;
    if (!f.uri[0]) {
        say(message, "unable to connect without a URI");
        return 1;
    }
    unsigned port = s->login_port;
    s->login_host = sf_extract_host(f.uri, &port);
    if (!s->login_host) {
        say(message, "unable to extract host from URI");
        return 1;
    }
    s->login_port = static_cast<uint16_t>(port);
    s->context = sf_new_context(handle);
    if (!s->context) {
        say(message, "unable to create SalesForce context");
        return 1;
    }
    if (f.proxy[0]) {
        unsigned proxy_port = 80;
        s->proxy_host = sf_extract_host(f.proxy, &proxy_port);
        if (!s->proxy_host) {
            say(message, "unable to extract host from proxy");
            return 1;
        }
        s->proxy_port = static_cast<uint16_t>(proxy_port);
    }
    // An empty field leaves the pointer null from calloc; authorization_for treats null and empty
    // alike.
    if (f.proxy_user[0]) s->proxy_user = strdup(f.proxy_user);
    if (f.proxy_password[0]) s->proxy_password = strdup(f.proxy_password);

    // Read only when no response comes back, to turn the stage that failed into a message.
    ZrvLoginStep step{};
    SFRESPONSE *response = zrv_login_exchange(handle, f.uri, f.user, f.password, f.token, &step);
    if (!response) {
        char text[ZRV_TEST_MESSAGE_SIZE];
        const char *why = last_sf_error(s->context);
        switch (step) {
        case ZRV_LOGIN_CONNECT:
            if (why && why[0])
                snprintf(text, sizeof text, "connect failed: %s", why);
            else
                snprintf(text, sizeof text, "connect failed");
            say(message, text);
            break;
        case ZRV_LOGIN_HANDSHAKE: say(message, "failed in ssl handshake"); break;
        case ZRV_LOGIN_REQUEST: say(message, "no response from login"); break;
        case ZRV_LOGIN_READ: say(message, "no reply from login"); break;
        }
        return 1;
    }
    int result = 1;
    // Status 200 alone is not success: result stays 1 until the reply has been decoded as well.
    if (sf_response_code(response) == 200) {
        login_reply *reply = nullptr;
        if (sf_response_decode_login_reply(response, &reply) == 0 && reply) {
            char text[ZRV_TEST_MESSAGE_SIZE];
            snprintf(text, sizeof text, "Connected to SalesForce. Organization Name: %s, User Full Name: %s",
                     reply->organizationName ? reply->organizationName : "",
                     reply->userFullName ? reply->userFullName : "");
            say(message, text);
            result = 0;
        } else {
            say(message, "unable to read the login reply");
        }
        release_login_reply(reply);
    } else {
        char text[ZRV_TEST_MESSAGE_SIZE];
        zrv_fault_text(response, "connect", text, sizeof text);
        say(message, text);
    }
    sf_release_response(response);
    zrv_close_exchange(s->context);
    return result;
}

} // namespace

extern "C" int driver_test(const ZrvTestSettings *settings, char *message) {
    if (message) message[0] = '\0';
    auto *handle = static_cast<ZrvConnection *>(calloc(1, sizeof(ZrvConnection)));
    auto *session = static_cast<ZrvSession *>(calloc(1, sizeof(ZrvSession)));
    auto *fields = static_cast<Fields *>(malloc(sizeof(Fields)));
    // Created only once the three allocations have succeeded, so a non-null tls below also proves
    // handle, session and fields.
    SFTLSCLIENT *tls = handle && session && fields ? sf_ssl_init() : nullptr;
    int result = 1;
    if (!tls || !settings) {
        say(message, "unable to allocate Memory");
    } else {
        handle->services = test_helper;
        handle->session = session;
        handle->tls = tls;
        session->login_port = 443;
        field(settings->user, fields->user);
        field(settings->password, fields->password);
        field(settings->uri, fields->uri);
        field(settings->proxy, fields->proxy);
        field(settings->proxy_user, fields->proxy_user);
        field(settings->proxy_password, fields->proxy_password);
        field(settings->token, fields->token);
        result = run_test(handle, *fields, message);
        // The session goes before the TLS client it was using. Clearing the pointer makes the
        // later free(session) a no-op instead of a second release.
        zrv_release_session(session);
        session = nullptr;
    }
    if (tls) sf_ssl_term(tls);
    // explicit_bzero, because a compiler may drop a plain memset on memory that is about to be
    // freed.
    if (fields) explicit_bzero(fields, sizeof *fields);
    free(fields);
    free(session);
    free(handle);
    return result;
}
