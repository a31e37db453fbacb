// Raw socket I/O of the transport over socket pairs: a closed peer never
// raises SIGPIPE, a deadline bounds every wait, and an idle persistent
// socket is known to be dead once its peer closed it or sent stray bytes.
// The connections it opens, direct or through a proxy's tunnel, send each
// request at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

struct Pair {
    int ends[2] = {-1, -1};
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~Pair() {
        for (int end : ends)
            if (end >= 0) close(end);
    }
    void close_peer() {
        close(ends[1]);
        ends[1] = -1;
    }
};

} // namespace

TEST(Socket, SendToAClosedPeerFailsWithoutSignal) {
    Driver driver;
    Pair pair;
    driver.context->socket = pair.ends[0];
    pair.close_peer();
    std::string bytes(1 << 20, 'x');
    EXPECT_EQ(sf_socket_send(driver.context, bytes.data(), bytes.size()), -1); // the process is still here
    driver.context->socket = -1;
}

TEST(Socket, DeadlineBoundsTheWait) {
    Driver driver;
    Pair pair;
    driver.context->socket = pair.ends[0];
    char byte;
    int64_t started = sf_monotonic_ms();
    {
        SfExchangeDeadline bound(driver.context, sf_deadline_after(1));
        EXPECT_EQ(sf_socket_recv(driver.context, &byte, 1), -1);
    }
    int64_t waited = sf_monotonic_ms() - started;
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 60000); // it fired: without it the receive waits for ever
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].sqlstate, "HYT00");
    EXPECT_EQ(posted()[0].message, "Timeout expired");

    // Without a deadline the same receive waits for the bytes.
    ASSERT_EQ(write(pair.ends[1], "z", 1), 1);
    EXPECT_EQ(sf_socket_recv(driver.context, &byte, 1), 1);
    EXPECT_EQ(byte, 'z');
    driver.context->socket = -1;
}

TEST(Socket, IdleSocketLiveness) {
    {
        Pair pair;
        EXPECT_FALSE(sf_socket_is_dead(pair.ends[0]));
        pair.close_peer();
        EXPECT_TRUE(sf_socket_is_dead(pair.ends[0]));
    }
    {
        Pair pair;
        ASSERT_EQ(write(pair.ends[1], "?", 1), 1);
        EXPECT_TRUE(sf_socket_is_dead(pair.ends[0]));
    }
    EXPECT_TRUE(sf_socket_is_dead(-1));
}

TEST(Connect, UnreachableTargetsAreReported) {
    struct Case {
        const char *host;
        unsigned port;
        const char *message;
    } cases[] = {
        {"no-such-host.invalid", 443, "Failed to find host address 'no-such-host.invalid'"},
        {"127.0.0.1", 1, "OS Error: 'Connection refused'"},
    };
    for (const Case &c : cases) {
        Driver driver;
        EXPECT_EQ(connect_to_socket(driver.context, c.host, c.port, 1, nullptr, 0, nullptr, nullptr), SF_ERR_CONNECT);
        ASSERT_FALSE(posted().empty()) << c.host;
        EXPECT_EQ(posted()[0].message, c.message);
        EXPECT_EQ(posted()[0].sqlstate, "08001");
        EXPECT_EQ(driver.context->socket, -1);
        EXPECT_EQ(driver.context->persistent, 0);
    }
    Driver driver;
    EXPECT_EQ(connect_to_socket(driver.context, "127.0.0.1", 1, 0, "127.0.0.1", 1, nullptr, nullptr), SF_ERR_CONNECT);
    EXPECT_TRUE(any_message("Conection to proxy failed"));
}

// A listening socket on the loopback; as a proxy, it answers its first
// client's CONNECT with 200 and then holds the tunnel open.
struct Listener {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    unsigned port = 0;
    std::thread proxy;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(socket, reinterpret_cast<sockaddr *>(&address), size), 0);
        EXPECT_EQ(listen(socket, 4), 0);
        EXPECT_EQ(getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size), 0);
        port = ntohs(address.sin_port);
    }
    void answer_connect() {
        proxy = std::thread([this] {
            int client = accept(socket, nullptr, nullptr);
            std::string request;
            char byte;
            while (request.find("\r\n\r\n") == std::string::npos && read(client, &byte, 1) == 1) request += byte;
            const std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
            EXPECT_EQ(write(client, reply.data(), reply.size()), ssize_t(reply.size()));
            // Held until the driver closes its end.
            while (read(client, &byte, 1) == 1) {}
            close(client);
        });
    }
    ~Listener() {
        if (proxy.joinable()) proxy.join();
        close(socket);
    }
};

TEST(Connect, ConnectionsSendWithoutDelay) {
    for (bool proxied : {false, true}) {
        SCOPED_TRACE(proxied ? "through a proxy" : "direct");
        Listener listener;
        if (proxied) listener.answer_connect();
        Driver driver;
        const std::string host = "127.0.0.1";
        const int connected =
            proxied ? connect_to_socket(driver.context, "service.invalid", 443, 0, host.c_str(), listener.port, nullptr,
                                        nullptr)
                    : connect_to_socket(driver.context, host.c_str(), listener.port, 0, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(connected, 0) << (posted().empty() ? "" : posted()[0].message);
        int on = 0;
        socklen_t size = sizeof on;
        ASSERT_EQ(getsockopt(driver.context->socket, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
        EXPECT_NE(on, 0);
        disconnect_from_socket(driver.context);
        EXPECT_EQ(driver.context->socket, -1);
    }
}
