// Raw socket I/O of the transport over socket pairs: a closed peer never
// raises SIGPIPE, a deadline bounds every wait, and an idle persistent
// socket is known to be dead once its peer closed it or sent stray bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>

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
