// HTTP requests: the request record the SOAP builders fill, and the POST
// that carries it over the context's TLS session in one write. Lines end
// with CRLF; the body has no size limit beyond memory. The request is
// written into its context's send room, which keeps its size from request
// to request up to kLargestKept.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zrv/sf_transport_internal.h"

namespace {

// A send room's buffer grown past this is let go after its request: one
// very large call does not hold its memory for the rest of the connection.
constexpr size_t kLargestKept = 16 * 1024 * 1024;

int replace_text(char **field, const char *text) {
    char *copy = strdup(text ? text : "");
    if (!copy) return -1;
    free(*field);
    *field = copy;
    return 0;
}

// After a send: the text wiped, both buffers emptied, and one grown past
// what is kept let go.
void done_with(SfSendRoom *room) {
    explicit_bzero(room->text.data(), room->text.size());
    for (std::string *bytes : {&room->text, &room->records}) {
        bytes->clear();
        if (bytes->capacity() > kLargestKept) std::string().swap(*bytes);
    }
}

} // namespace

SFREQUEST *sf_new_request(SFCONTEXT *context) {
    auto *request = new (std::nothrow) SFREQUEST{};
    if (!request) return nullptr;
    request->kind = SF_KIND_REQUEST;
    request->context = context;
    return request;
}

int sf_request_set_uri(SFREQUEST *request, const char *text) { return replace_text(&request->uri, text); }
int sf_request_set_host(SFREQUEST *request, const char *text) { return replace_text(&request->host, text); }

void sf_request_take_body(SFREQUEST *request, std::string &body) {
    explicit_bzero(request->body.data(), request->body.size());
    request->body.swap(body);
    body.clear();
}

void sf_release_request(SFREQUEST *request) {
    if (!request) return;
    free(request->uri);
    free(request->host);
    explicit_bzero(request->body.data(), request->body.size()); // it may hold a password
    delete request;
}

bool sf_request_wire(const SFREQUEST *request, std::string *out) {
    try {
        out->clear();
        out->reserve(request->body.size() + 512);
        *out += "POST ";
        *out += request->uri ? request->uri : "/";
        *out += " HTTP/1.1\r\nHost: ";
        *out += request->host ? request->host : "";
        *out += "\r\nUser-Agent: qvSOAP/1.0\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: ";
        *out += std::to_string(request->body.size());
        *out += "\r\n";
        if (!request->context || !request->context->persistent) *out += "Connection: close\r\n";
        *out += "SOAPAction: \"\"\r\n\r\n";
        *out += request->body;
        return true;
    } catch (...) {
        explicit_bzero(out->data(), out->size());
        out->clear();
        return false;
    }
}

SfSendRoom *sf_send_room(SFCONTEXT *context) {
    if (context && !context->send_room) context->send_room = new (std::nothrow) SfSendRoom{};
    return context ? context->send_room : nullptr;
}

void sf_send_room_end(SFCONTEXT *context) {
    if (!context->send_room) return;
    done_with(context->send_room);
    delete context->send_room;
    context->send_room = nullptr;
}

// A request that could not be sent is reported here (unless the caller
// sends it again), since no reply will say why; the connection it failed on
// is not kept for the next call.
int sf_request_post(SFREQUEST *request, bool quiet) {
    SFCONTEXT *context = request->context;
    SfSendRoom *room = sf_send_room(context);
    if (!room || !sf_request_wire(request, &room->text)) {
        post_sf_error(context, Condition::memory, 0, nullptr);
        return -1;
    }
    const std::string &text = room->text;
    int sent = text.size() > 0x7fffffff ? -1 : sf_ssl_send(context, text.data(), static_cast<int>(text.size()));
    done_with(room);
    if (sent <= 0) {
        if (!quiet && sf_time_left_ms(context) != 0)
            post_sf_error(context, Condition::link_failure_text, 0,
                          "Communication link failure: the request could not be sent");
        context->persistent = 0;
    }
    return sent;
}
