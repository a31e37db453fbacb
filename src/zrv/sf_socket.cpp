// Raw socket I/O for the transport: the TLS layer's socket BIO and the proxy
// tunnel both go through these. The bound of the running exchange
// (SfExchangeDeadline) limits every wait (HYT00 once it passes); without one
// they wait as long as it takes.
// Sends use MSG_NOSIGNAL so a closed peer never raises SIGPIPE.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "zrv/sf_transport_internal.h"

static constexpr const char *SF_UNIT = "sf_connect";

namespace {

// 1 ready, 0 deadline passed (posted), -1 poll error.
int wait_ready(SFCONTEXT *context, short events) {
    for (;;) {
        int64_t left = sf_time_left_ms(context);
        if (left < 0) return 1;
        if (left == 0) {
            post_sf_error(context, Condition::timeout, 0, nullptr);
            SF_LOG(context, SF_LOG_ERROR, "Timeout expired");
            return 0;
        }
        pollfd entry{context->socket, events, 0};
        int ready = poll(&entry, 1, left > 1000000000 ? 1000000000 : static_cast<int>(left));
        if (ready > 0) return 1;
        if (ready < 0 && errno != EINTR) return -1;
    }
}

} // namespace

long sf_socket_send(SFCONTEXT *context, const void *bytes, size_t length) {
    auto *next = static_cast<const char *>(bytes);
    size_t left = length;
    while (left > 0) {
        if (wait_ready(context, POLLOUT) <= 0) return -1;
        ssize_t sent = send(context->socket, next, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return -1;
        }
        next += sent;
        left -= static_cast<size_t>(sent);
    }
    return static_cast<long>(length);
}

long sf_socket_recv(SFCONTEXT *context, void *buffer, size_t size) {
    for (;;) {
        if (wait_ready(context, POLLIN) <= 0) return -1;
        ssize_t got = recv(context->socket, buffer, size, 0);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) {
            SF_LOG(context, SF_LOG_DETAIL, "Recieved EINTR");
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return -1;
    }
}

bool sf_socket_is_dead(int socket) {
    if (socket < 0) return true;
    pollfd entry{socket, POLLIN, 0};
    int ready = poll(&entry, 1, 0);
    if (ready == 0) return false;
    if (ready < 0) return true;
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
    // Readable while idle: end of stream, a reset, or bytes nobody asked
    // for (a close alert). None of them leaves a usable connection.
    char byte;
    ssize_t got = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    return true;
}
