// HTTP requests: the request record the SOAP builders fill, and the POST
// that carries it over the context's TLS session in one write. Lines end
// with CRLF; the body has no size limit beyond memory.
#include <cstdlib>
#include <cstring>
#include <string>

#include "zrv/sf_transport_internal.h"

namespace {

int replace_text(char **field, const char *text) {
    char *copy = strdup(text ? text : "");
    if (!copy) return -1;
    free(*field);
    *field = copy;
    return 0;
}

} // namespace

SFREQUEST *sf_new_request(SFCONTEXT *context) {
    auto *request = static_cast<SFREQUEST *>(calloc(1, sizeof(SFREQUEST)));
    if (!request) return nullptr;
    request->kind = SF_KIND_REQUEST;
    request->context = context;
    return request;
}

int sf_request_set_uri(SFREQUEST *request, const char *text) { return replace_text(&request->uri, text); }
int sf_request_set_host(SFREQUEST *request, const char *text) { return replace_text(&request->host, text); }
int sf_request_set_body(SFREQUEST *request, const char *text) { return replace_text(&request->body, text); }

void sf_release_request(SFREQUEST *request) {
    if (!request) return;
    free(request->uri);
    free(request->host);
    if (request->body) {
        explicit_bzero(request->body, strlen(request->body)); // it may hold a password
        free(request->body);
    }
    free(request);
}

char *sf_request_text(const SFREQUEST *request, size_t *length) {
    try {
        // The head is made first and the body copied once after it: a
        // change's body runs to megabytes.
        const char *body = request->body ? request->body : "";
        const size_t body_length = strlen(body);
        std::string head;
        head += "POST ";
        head += request->uri ? request->uri : "/";
        head += " HTTP/1.1\r\nHost: ";
        head += request->host ? request->host : "";
        head += "\r\nUser-Agent: qvSOAP/1.0\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: ";
        head += std::to_string(body_length);
        head += "\r\n";
        if (!request->context || !request->context->persistent) head += "Connection: close\r\n";
        head += "SOAPAction: \"\"\r\n\r\n";
        auto *out = static_cast<char *>(malloc(head.size() + body_length + 1));
        if (!out) return nullptr;
        memcpy(out, head.data(), head.size());
        memcpy(out + head.size(), body, body_length + 1);
        *length = head.size() + body_length;
        return out;
    } catch (...) {
        return nullptr;
    }
}

// A request that could not be sent is reported here (unless the caller
// sends it again), since no reply will say why; the connection it failed on
// is not kept for the next call.
int sf_request_post(SFREQUEST *request, bool quiet) {
    SFCONTEXT *context = request->context;
    size_t length = 0;
    char *text = sf_request_text(request, &length);
    if (!text) {
        post_sf_error(context, Condition::memory, 0, nullptr);
        return -1;
    }
    int sent = length > 0x7fffffff ? -1 : sf_ssl_send(context, text, static_cast<int>(length));
    explicit_bzero(text, length);
    free(text);
    if (sent <= 0 && context) {
        if (!quiet && sf_time_left_ms(context) != 0)
            post_sf_error(context, Condition::link_failure_text, 0,
                          "Communication link failure: the request could not be sent");
        context->persistent = 0;
    }
    return sent;
}
