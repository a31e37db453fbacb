// The exported connection test: one login with the settings block, one
// line of outcome in the message buffer, never more than its documented
// size, and nothing posted anywhere.
#include <cstdlib>

#include "login_fixture.h"

namespace {

class ConnectionTest : public ::testing::Test {
protected:
    std::unique_ptr<sfemu::Emulator> emulator; // its shared instance
    ZrvTestSettings settings{};

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sfemu::start(emulator, sfemu::Options().on_shared_instance().without_driver()));
        // The block has no certificate field: the emulator's test CA is
        // made the default one.
        setenv("SSL_CERT_FILE", emulator->env("SFEMU_CA_FILE").c_str(), 1);
        set(settings.uri, emulator->env("SFEMU_LOGIN_URL"));
        set(settings.user, emulator->env("SFEMU_USER"));
        set(settings.password, emulator->env("SFEMU_PASSWORD"));
        set(settings.token, emulator->env("SFEMU_TOKEN"));
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    static void set(char *field, const std::string &value) {
        snprintf(field, ZRV_TEST_FIELD_SIZE, "%s", value.c_str());
    }
    std::string run(int *result) {
        char message[ZRV_TEST_MESSAGE_SIZE + 64];
        memset(message, '#', sizeof message);
        *result = driver_test(&settings, message);
        for (size_t i = ZRV_TEST_MESSAGE_SIZE; i < sizeof message; i++) EXPECT_EQ(message[i], '#') << i;
        EXPECT_NE(memchr(message, '\0', ZRV_TEST_MESSAGE_SIZE), nullptr);
        return message;
    }
};

TEST_F(ConnectionTest, SaysWhoLoggedIn) {
    int result = -1;
    EXPECT_EQ(run(&result),
              "Connected to SalesForce. Organization Name: Tarnwick Test Org, User Full Name: Emma Ulrich");
    EXPECT_EQ(result, 0);
}

TEST_F(ConnectionTest, ThroughAProxy) {
    set(settings.proxy, "http://127.0.0.1:" + emulator->env("SFEMU_PROXY_DIGEST_PORT"));
    set(settings.proxy_user, emulator->env("SFEMU_PROXY_USER"));
    set(settings.proxy_password, emulator->env("SFEMU_PROXY_PASS"));
    int result = -1;
    EXPECT_EQ(run(&result).rfind("Connected to SalesForce.", 0), 0u);
    EXPECT_EQ(result, 0);
}

using Env = std::map<std::string, std::string>;

struct FailureCase {
    const char *name;
    void (*arrange)(ZrvTestSettings &, Env &);
    const char *message; // the start of the line
};

class ConnectionTestFails : public ConnectionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectionTestFails, AndSaysWhy) {
    Env env = emulator->env();
    GetParam().arrange(settings, env);
    int result = -1;
    std::string message = run(&result);
    EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << message;
    EXPECT_EQ(result, 1);
}

void write(char *field, const std::string &value) { snprintf(field, ZRV_TEST_FIELD_SIZE, "%s", value.c_str()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionTestFails,
    ::testing::Values(
        FailureCase{"WrongPassword", [](ZrvTestSettings &s, Env &) { write(s.password, "wrong"); },
                    "fails to connect <INVALID_LOGIN:"},
        FailureCase{"EmptyUri", [](ZrvTestSettings &s, Env &) { write(s.uri, ""); }, "unable to connect without a URI"},
        FailureCase{"UriOfAnotherScheme", [](ZrvTestSettings &s, Env &) { write(s.uri, "ftp://127.0.0.1/"); },
                    "unable to extract host from URI"},
        FailureCase{"NobodyListens",
                    [](ZrvTestSettings &s, Env &) { write(s.uri, "https://127.0.0.1:1/services/Soap/u/27"); },
                    "connect failed"},
        FailureCase{"SelfSignedServer",
                    [](ZrvTestSettings &s, Env &e) {
                        write(s.uri, "https://127.0.0.1:" + e["SFEMU_PORT_SELFSIGNED"] + "/services/Soap/u/27.0");
                    },
                    "failed in ssl handshake"},
        FailureCase{"ProxyRefusesTheUser",
                    [](ZrvTestSettings &s, Env &e) {
                        write(s.proxy, "http://127.0.0.1:" + e["SFEMU_PROXY_BASIC_PORT"]);
                        write(s.proxy_user, e["SFEMU_PROXY_USER"]);
                        write(s.proxy_password, "wrong");
                    },
                    "connect failed"},
        // Fields filled to the last byte, and a host name too long for any
        // message: the line is cut to the buffer's documented size.
        FailureCase{"FieldsWithoutTerminators",
                    [](ZrvTestSettings &s, Env &) {
                        memset(&s, 'a', sizeof s);
                        memcpy(s.uri, "https://", 8);
                        s.proxy[0] = '\0';
                    },
                    "connect failed"}),
    [](const ::testing::TestParamInfo<FailureCase> &param_info) { return std::string(param_info.param.name); });

} // namespace
