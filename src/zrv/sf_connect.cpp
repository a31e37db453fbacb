// The TCP connection of every SOAP call, direct or through an HTTP proxy
// tunnel (CONNECT, with Basic or Digest authentication), and the host and
// port of the uri and proxy keywords. A persistent connection is reused
// while it lives; one that its peer closed is noticed and opened again.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zrv/sf_transport_internal.h"

static constexpr const char *SF_UNIT = "sf_connect";

namespace {

void close_socket(SFCONTEXT *context) {
    if (context->socket >= 0) {
        shutdown(context->socket, SHUT_RDWR);
        close(context->socket);
    }
    context->socket = -1;
}

// connect() bounded by the context's deadline; 0 or an errno value.
int connect_within_deadline(SFCONTEXT *context, const sockaddr *address, socklen_t length) {
    int64_t left = sf_time_left_ms(context);
    if (left < 0) {
        while (connect(context->socket, address, length) != 0) {
            if (errno != EINTR) return errno;
            // An interrupted connect goes on in the background; wait for it.
            pollfd entry{context->socket, POLLOUT, 0};
            while (poll(&entry, 1, -1) < 0 && errno == EINTR) {}
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(context->socket, SOL_SOCKET, SO_ERROR, &error, &size);
            return error;
        }
        return 0;
    }
    int flags = fcntl(context->socket, F_GETFL);
    fcntl(context->socket, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (connect(context->socket, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            for (;;) {
                left = sf_time_left_ms(context);
                if (left == 0) {
                    error = ETIMEDOUT;
                    break;
                }
                pollfd entry{context->socket, POLLOUT, 0};
                int ready = poll(&entry, 1, left > 1000000000 ? 1000000000 : static_cast<int>(left));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) {
                    error = ready == 0 ? ETIMEDOUT : errno;
                    break;
                }
                socklen_t size = sizeof error;
                getsockopt(context->socket, SOL_SOCKET, SO_ERROR, &error, &size);
                break;
            }
        }
    }
    fcntl(context->socket, F_SETFL, flags);
    return error;
}

// Opens a TCP socket to host and port; -3 after posting.
int open_tcp(SFCONTEXT *context, const char *host, unsigned port) {
    close_socket(context);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || !found) {
        post_sf_error(context, Condition::cannot_connect_text, 0, "Failed to find host address '%s'", host);
        SF_LOG(context, SF_LOG_ERROR, "Failed to find host address '%s'", host);
        return SF_ERR_CONNECT;
    }
    int error = 0;
    for (addrinfo *address = found; address; address = address->ai_next) {
        context->socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (context->socket < 0) {
            freeaddrinfo(found);
            post_sf_error(context, Condition::cannot_connect_text, 0, "Failed to create socket");
            SF_LOG(context, SF_LOG_ERROR, "Failed to create socket");
            return SF_ERR_CONNECT;
        }
        // Every request is written whole and waits for its reply: the send
        // delay would only hold its last segment back until the peer's
        // delayed acknowledgement of the first.
        int on = 1;
        setsockopt(context->socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        error = connect_within_deadline(context, address->ai_addr, address->ai_addrlen);
        if (error == 0) break;
        close_socket(context);
    }
    freeaddrinfo(found);
    if (error == ETIMEDOUT && sf_time_left_ms(context) == 0) {
        post_sf_error(context, Condition::timeout, 0, nullptr);
        SF_LOG(context, SF_LOG_ERROR, "Timeout expired");
        return SF_ERR_CONNECT;
    }
    if (error != 0) {
        post_sf_error(context, Condition::cannot_connect_text, 0, "OS Error: '%s'", strerror(error));
        SF_LOG(context, SF_LOG_ERROR, "OS Error: '%s'", strerror(error));
        return SF_ERR_CONNECT;
    }
    return 0;
}

// True when the persistent connection can carry the next call to host and
// port; a dead one, or one to another peer, is taken down so that a new one
// is opened.
bool persistent_alive(SFCONTEXT *context, const char *host, unsigned port) {
    if (!context->persistent) return false;
    bool same_peer = context->peer_host && strcmp(context->peer_host, host) == 0 && context->peer_port == port;
    // Closed under us: a FIN or reset on the socket, or a close_notify the
    // TLS session already holds.
    if (same_peer && !sf_socket_is_dead(context->socket) && !sf_ssl_has_pending(context)) {
        SF_LOG(context, SF_LOG_DETAIL, "Connection persistent");
        context->reused = 1;
        return true;
    }
    SF_LOG(context, SF_LOG_DETAIL,
           same_peer ? "Persistent connection lost, opening a new one"
                     : "Persistent connection is to another peer, closing it");
    sf_ssl_drop(context);
    close_socket(context);
    context->persistent = 0;
    context->tls_established = 0;
    return false;
}

void remember_peer(SFCONTEXT *context, const char *host, unsigned port) {
    char *copy = strdup(host);
    if (!copy) return;
    free(context->peer_host);
    context->peer_host = copy;
    context->peer_port = port;
}

void became_connected(SFCONTEXT *context, int persistent) {
    if (!persistent) return;
    context->persistent = 1;
    context->tls_established = 0;
}

} // namespace

// One receive on the proxy socket; -1 after posting at the end of the stream
// or on an error.
long sf_proxy_read(SFCONTEXT *context, void *buffer, size_t size) {
    long got = sf_socket_recv(context, buffer, size);
    if (got > 0) return got;
    if (got == 0)
        post_sf_error(context, Condition::cannot_connect_text, 0, "read failed (peer shutdown)");
    else if (sf_time_left_ms(context) != 0)
        post_sf_error(context, Condition::cannot_connect_text, 0, "read failed");
    return -1;
}

namespace {

int proxy_failed(SFCONTEXT *context) {
    post_sf_error(context, Condition::cannot_connect_text, 0, "Conection to proxy failed");
    SF_LOG(context, SF_LOG_ERROR, "connection to proxy failed");
    return SF_ERR_CONNECT;
}

int proxy_refused(SFCONTEXT *context, int status) {
    post_sf_error(context, Condition::cannot_connect_text, 0, "Conection to proxy failed %d", status);
    SF_LOG(context, SF_LOG_ERROR, "connection to proxy failed %d", status);
    return SF_ERR_CONNECT;
}

int proxy_auth_missing(SFCONTEXT *context, const char *text) {
    post_sf_error(context, Condition::cannot_connect_text, 0, "%s", text);
    SF_LOG(context, SF_LOG_ERROR, "%s", text);
    return SF_ERR_CONNECT;
}

// Sends CONNECT and reads the proxy's answer; null after posting.
SFRESPONSE *tunnel_request(SFCONTEXT *context, const char *host, unsigned port, const char *extra) {
    if (sf_connect_post(context, host, port, extra) != 0) return nullptr;
    return sf_proxy_response_read(context);
}

// The Proxy-Authorization line answering a 407, or null after posting.
char *authorization_for(SFCONTEXT *context, const SFRESPONSE *answer, const char *host, unsigned port, const char *user,
                        const char *password) {
    if (!answer->challenge || !*answer->challenge) {
        proxy_auth_missing(context, "Proxy Auth requested, but no Scheme");
        return nullptr;
    }
    if (!user || !*user) {
        proxy_auth_missing(context, "Proxy Auth requested, but no username");
        return nullptr;
    }
    if (!password || !*password) {
        proxy_auth_missing(context, "Proxy Auth requested, but no password");
        return nullptr;
    }
    const char *challenge = answer->challenge;
    const char *blank = strchr(challenge, ' ');
    std::string scheme = blank ? std::string(challenge, static_cast<size_t>(blank - challenge)) : challenge;
    SF_LOG(context, SF_LOG_DETAIL, "Auth Scheme: %s", scheme.c_str());
    if (scheme == "Basic") {
        SF_LOG(context, SF_LOG_DETAIL, "Basic Auth");
        std::string credentials = std::string(user) + ":" + password;
        char *encoded = sf_base64_enc(credentials.c_str());
        explicit_bzero(credentials.data(), credentials.size());
        if (!encoded) return nullptr;
        sf_add_secret(context, encoded);
        std::string line = std::string("Proxy-Authorization: Basic ") + encoded + "\r\n";
        free(encoded);
        return strdup(line.c_str());
    }
    if (scheme == "Digest") {
        SfDigestChallenge parsed;
        sf_digest_parse(blank ? blank + 1 : "", &parsed);
        std::string uri = std::string(host) + ":" + std::to_string(port);
        char *line = sf_digest_header(context, &parsed, "CONNECT", uri.c_str(), user, password, nullptr);
        sf_digest_free(&parsed);
        return line;
    }
    post_sf_error(context, Condition::cannot_connect_text, 0, "Proxy Auth: Unsupported Scheme >%s<", scheme.c_str());
    SF_LOG(context, SF_LOG_ERROR, "Proxy Auth: Unsupported Scheme >%s<", scheme.c_str());
    return nullptr;
}

bool host_character(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

} // namespace

char *sf_extract_host(const char *url, unsigned *port) {
    if (!url) return nullptr;
    const char *rest;
    if (strncmp(url, "https://", 8) == 0) {
        rest = url + 8;
        *port = 443;
    } else if (strncmp(url, "http://", 7) == 0) {
        rest = url + 7;
        *port = 80;
    } else {
        return nullptr;
    }
    // A URL goes whole into the request line: no blank or control byte,
    // which would end the line or start a header of its own.
    for (const char *c = rest; *c; ++c)
        if (static_cast<unsigned char>(*c) <= ' ' || *c == 0x7f) return nullptr;
    size_t length = strcspn(rest, ":/");
    // Only name characters: a host travels into request lines and headers.
    for (size_t i = 0; i < length; ++i)
        if (!host_character(rest[i])) return nullptr;
    if (length == 0) return nullptr;
    if (rest[length] == ':') {
        // Digits only, 1 to 65535, up to the path or the end: no sign, no
        // blank, no wrap of a long number into range.
        const char *digit = rest + length + 1;
        unsigned explicit_port = 0;
        for (; *digit >= '0' && *digit <= '9'; ++digit) {
            explicit_port = explicit_port * 10 + static_cast<unsigned>(*digit - '0');
            if (explicit_port > 65535) return nullptr;
        }
        if (digit == rest + length + 1 || explicit_port == 0 || (*digit != '/' && *digit != '\0')) return nullptr;
        *port = explicit_port;
    }
    return strndup(rest, length);
}

int connect_to_socket(SFCONTEXT *context, const char *host, unsigned port, int persistent, const char *proxy_host,
                      unsigned proxy_port, const char *proxy_user, const char *proxy_password) {
    if (proxy_host && *proxy_host)
        return connect_via_proxy(context, host, port, persistent, proxy_host, proxy_port, proxy_user, proxy_password);
    SF_LOG(context, SF_LOG_DETAIL, "Open connection to '%s', %d", host, static_cast<int>(port));
    context->reused = 0;
    if (persistent_alive(context, host, port)) return 0;
    remember_peer(context, host, port);
    int result = open_tcp(context, host, port);
    if (result != 0) return result;
    became_connected(context, persistent);
    return 0;
}

int connect_via_proxy(SFCONTEXT *context, const char *host, unsigned port, int persistent, const char *proxy_host,
                      unsigned proxy_port, const char *proxy_user, const char *proxy_password) {
    SF_LOG(context, SF_LOG_DETAIL, "Open proxy connection to '%s', %d, via '%s', %d", host, static_cast<int>(port),
           proxy_host, static_cast<int>(proxy_port));
    context->reused = 0;
    if (persistent_alive(context, host, port)) return 0;
    sf_add_secret(context, proxy_password);
    remember_peer(context, host, port);
    if (open_tcp(context, proxy_host, proxy_port) != 0) return proxy_failed(context);

    SFRESPONSE *answer = tunnel_request(context, host, port, nullptr);
    if (!answer) return proxy_failed(context);
    int status = answer->status;
    if (status == 200) {
        sf_release_response(answer);
        became_connected(context, persistent);
        return 0;
    }
    if (status != 407) {
        sf_release_response(answer);
        return proxy_refused(context, status);
    }
    char *authorization = authorization_for(context, answer, host, port, proxy_user, proxy_password);
    bool proxy_closed = answer->close != 0;
    sf_release_response(answer);
    if (!authorization) return SF_ERR_CONNECT;
    // A proxy that closed after its challenge is asked again on a new socket.
    if (proxy_closed && open_tcp(context, proxy_host, proxy_port) != 0) {
        free(authorization);
        return proxy_failed(context);
    }
    answer = tunnel_request(context, host, port, authorization);
    explicit_bzero(authorization, strlen(authorization));
    free(authorization);
    if (!answer) return proxy_failed(context);
    status = answer->status;
    sf_release_response(answer);
    if (status != 200) return proxy_refused(context, status);
    became_connected(context, persistent);
    return 0;
}

void disconnect_from_socket(SFCONTEXT *context) {
    if (context->persistent) {
        SF_LOG(context, SF_LOG_DETAIL, "Skip Close connection (Persisting)");
        return;
    }
    SF_LOG(context, SF_LOG_DETAIL, "Close connection");
    close_socket(context);
}

// Sends all bytes on the proxy socket; -1 after posting.
long sf_proxy_send(SFCONTEXT *context, const char *bytes, size_t length) {
    SF_PKT(context, SF_LOG_PKTDUMP, bytes, static_cast<int>(length), "Sent %d bytes", static_cast<int>(length));
    if (sf_socket_send(context, bytes, length) == static_cast<long>(length)) return static_cast<long>(length);
    if (sf_time_left_ms(context) != 0)
        post_sf_error(context, Condition::cannot_connect_text, 0, "Send to proxy failed");
    return -1;
}

int sf_connect_post(SFCONTEXT *context, const char *host, unsigned port, const char *extra_header) {
    std::string target = std::string(host) + ":" + std::to_string(port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nUser-Agent: qvSOAP/1.0\r\n" +
                          (extra_header ? extra_header : "") + "\r\n";
    long sent = sf_proxy_send(context, request.data(), request.size());
    explicit_bzero(request.data(), request.size());
    return sent < 0 ? SF_ERR_CONNECT : 0;
}

SFRESPONSE *sf_proxy_response_read(SFCONTEXT *context) {
    SfReader reader{context, sf_proxy_read};
    SFRESPONSE *answer = sf_read_reply(reader, true);
    if (answer && answer->status == 0) {
        sf_release_response(answer);
        return nullptr;
    }
    return answer;
}
