// The per-connection transport context: made at connect, released at
// disconnect by the driver's entry points. Also the thread stubs, the
// bound one exchange's caller puts on its connect, send and receive, and
// the list of secrets the log must never show.
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "zrv/sf_transport_internal.h"

// Makes and tears down the transport state that connecting, TLS, sending and receiving share, and
// keeps its log settings, secrets and time limit. calloc zeroes the fields, so only those with
// another start value are set: the socket is -1 because 0 is a valid descriptor. An exchange sets
// its limit through SfExchangeDeadline, and sf_time_left_ms turns that into the wait still
// allowed. sf_release_context ends the context and wipes the secrets before freeing them.
SFCONTEXT *sf_new_context(void *owner) {
    auto *context = static_cast<SFCONTEXT *>(calloc(1, sizeof(SFCONTEXT)));
    if (!context) return nullptr;
    context->kind = SF_KIND_CONTEXT;
    context->owner = owner;
    context->socket = -1;
    return context;
}

void sf_release_context(SFCONTEXT *context) {
    if (!context) return;
    if (context->persistent) {
        // Clearing the flag first is what lets the two closes act.
        context->persistent = 0;
        if (context->tls_established || context->tls) sf_ssl_disconnect(context);
        disconnect_from_socket(context);
    } else {
        if (context->tls) sf_ssl_drop(context);
        if (context->socket >= 0) disconnect_from_socket(context);
    }
    sf_reply_buffer_end(context);
    sf_send_room_end(context);
    sf_release_string(context->ca_location);
    sf_release_string(context->entropy);
    for (int i = 0; i < context->secret_count; ++i) {
        explicit_bzero(context->secrets[i], strlen(context->secrets[i]));
        free(context->secrets[i]);
    }
    free(context->secrets);
    free(context->peer_host);
    explicit_bzero(context, sizeof *context);
    free(context);
}

uint32_t sf_logging_state(SFCONTEXT *context, uint32_t mask) {
    uint32_t previous = context->log_mask;
    context->log_mask = mask;
    return previous;
}

int sf_logging_file(SFCONTEXT *context, const char *path) {
    size_t length = path ? strlen(path) : 0;
    // Equal length is refused too, since the terminator needs a byte. A refused path leaves the
    // old one in place and only raises the flag; a null path stores an empty text.
    if (length >= sizeof context->log_path) {
        context->log_path_invalid = 1;
        return -1;
    }
    memcpy(context->log_path, path ? path : "", length + 1);
    context->log_path_invalid = 0;
    return 0;
}

SFCONTEXT *sf_extract_context(const void *object) {
    if (!object) return nullptr;
    // Reads the tag before the type is known, so kind must stay the first member of both SFCONTEXT
    // and SFREQUEST.
    uint32_t kind;
    memcpy(&kind, object, sizeof kind);
    if (kind == SF_KIND_CONTEXT) return static_cast<SFCONTEXT *>(const_cast<void *>(object));
    if (kind == SF_KIND_REQUEST) return static_cast<const SFREQUEST *>(object)->context;
    return nullptr;
}

void sf_add_secret(SFCONTEXT *context, const char *secret) {
    if (!context || !secret || !*secret) return;
    // connect_via_proxy adds the same password for each new tunnel; skipping duplicates keeps the
    // list from growing with them.
    for (int i = 0; i < context->secret_count; ++i)
        if (strcmp(context->secrets[i], secret) == 0) return;
    if (context->secret_count == context->secret_room) {
        // Room goes 8, 16, 32. The list is replaced only after realloc succeeds, so a failure
        // keeps the secrets already held.
        int32_t room = context->secret_room ? context->secret_room * 2 : 8;
        auto *grown = static_cast<char **>(realloc(context->secrets, sizeof(char *) * static_cast<size_t>(room)));
        if (!grown) return;
        context->secrets = grown;
        context->secret_room = room;
    }
    char *copy = strdup(secret);
    if (copy) context->secrets[context->secret_count++] = copy;
}

int64_t sf_monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t sf_deadline_after(int32_t seconds) {
    return seconds > 0 ? sf_monotonic_ms() + static_cast<int64_t>(seconds) * 1000 : 0;
}

SfExchangeDeadline::SfExchangeDeadline(SFCONTEXT *context, int64_t deadline_ms) : context_(context) {
    if (context_) context_->deadline_ms = deadline_ms > 0 ? deadline_ms : 0;
}

SfExchangeDeadline::~SfExchangeDeadline() {
    if (context_) context_->deadline_ms = 0;
}

int64_t sf_time_left_ms(const SFCONTEXT *context) {
    // -1 means no limit and 0 means expired. With a deadline of 35000, a clock of 34000 gives 1000
    // and 36000 gives 0, not -1000, which callers would take for no limit.
    if (!context || context->deadline_ms == 0) return -1;
    int64_t left = context->deadline_ms - sf_monotonic_ms();
    return left > 0 ? left : 0;
}

int sf_getpid() { return static_cast<int>(getpid()); }
