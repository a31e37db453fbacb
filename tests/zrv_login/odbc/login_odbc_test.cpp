// Logging in to the local Salesforce emulator as an application does:
// through libodbc, with the built driver registered in a private
// odbcinst.ini and data sources in a private odbc.ini written here from the
// fixture's env file (ports change at every start). Connection strings and
// data sources, directly and through the Basic and Digest proxies, and the
// refusals of a wrong or expired password and of an unusable uri.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

#include "common/emulator_session.h"

namespace {

std::map<std::string, std::string> env;

std::string direct_keys() { return "uri=" + env["SFEMU_LOGIN_URL"] + ";cert=" + env["SFEMU_CA_FILE"] + ";"; }
std::string credentials() {
    return "UID=" + env["SFEMU_USER"] + ";PWD=" + env["SFEMU_PASSWORD"] + ";token=" + env["SFEMU_TOKEN"] + ";";
}
std::string proxy_keys(const std::string &port_key) {
    return "proxy=http://127.0.0.1:" + env[port_key] + ";proxy_user=" + env["SFEMU_PROXY_USER"] +
           ";proxy_pass=" + env["SFEMU_PROXY_PASS"] + ";";
}

// Turns "a=b;c=d;" into odbc.ini lines.
std::string ini_lines(const std::string &keys) {
    std::string out;
    size_t at = 0;
    for (size_t semi; (semi = keys.find(';', at)) != std::string::npos; at = semi + 1) {
        std::string pair = keys.substr(at, semi - at);
        size_t eq = pair.find('=');
        out += pair.substr(0, eq) + " = " + pair.substr(eq + 1) + "\n";
    }
    return out;
}

class Login : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        env = sfemu::read_env();
        ASSERT_FALSE(env["SFEMU_PORT"].empty()) << "no emulator env file";
        const std::string dsns =
            "[Emu]\nDriver = QVSF\n" + ini_lines(direct_keys() + credentials()) + "\n" + "[EmuBasic]\nDriver = QVSF\n" +
            ini_lines(direct_keys() + credentials() + proxy_keys("SFEMU_PROXY_BASIC_PORT")) + "\n" +
            "[EmuDigest]\nDriver = QVSF\n" +
            ini_lines(direct_keys() + credentials() + proxy_keys("SFEMU_PROXY_DIGEST_PORT")) + "\n" +
            // Only the address: the application names the credentials.
            "[EmuNoUser]\nDriver = QVSF\n" + ini_lines(direct_keys()) + "\n";
        ASSERT_NO_FATAL_FAILURE(start_suite(sfemu::Options().on_shared_instance().with_dsns(dsns)));
    }

    // An environment and a connection not yet connected.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_environment());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_handle, &dbc)));
    }

    SQLRETURN driver_connect(const std::string &text) {
        SQLCHAR out[2048];
        SQLSMALLINT length = 0;
        return SQLDriverConnect(dbc, nullptr, (SQLCHAR *)text.c_str(), SQL_NTS, out, sizeof out, &length,
                                SQL_DRIVER_NOPROMPT);
    }

    // Every diagnostic of the connection, "STATE message" lines.
    std::string diags() {
        std::string out;
        SQLCHAR state[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT n = 1;
             SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, n, state, &native, message, sizeof message, &length));
             n++)
            out += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message) + "\n";
        return out;
    }
};

struct ConnectCase {
    const char *name;
    std::string (*text)();
};

class Connects : public Login, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(Connects, AndDisconnects) {
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(GetParam().text()))) << diags();
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Connects,
    ::testing::Values(ConnectCase{"ConnectionString", [] { return "DRIVER={QVSF};" + direct_keys() + credentials(); }},
                      ConnectCase{"BasicProxy",
                                  [] {
                                      return "DRIVER={QVSF};" + direct_keys() + credentials() +
                                             proxy_keys("SFEMU_PROXY_BASIC_PORT");
                                  }},
                      ConnectCase{"DigestProxy",
                                  [] {
                                      return "DRIVER={QVSF};" + direct_keys() + credentials() +
                                             proxy_keys("SFEMU_PROXY_DIGEST_PORT");
                                  }},
                      ConnectCase{"DataSource", [] { return std::string("DSN=Emu;"); }},
                      ConnectCase{"DataSourceBasicProxy", [] { return std::string("DSN=EmuBasic;"); }},
                      ConnectCase{"DataSourceDigestProxy", [] { return std::string("DSN=EmuDigest;"); }},
                      // The data source gives the address, the application the rest.
                      ConnectCase{"DataSourceAndKeys", [] { return "DSN=EmuNoUser;" + credentials(); }}),
    [](const ::testing::TestParamInfo<ConnectCase> &param_info) { return std::string(param_info.param.name); });

TEST_F(Login, SQLConnectWithADataSourceAndTheApplicationsCredentials) {
    std::string password = env["SFEMU_PASSWORD"] + env["SFEMU_TOKEN"]; // the token may follow the password
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)"EmuNoUser", SQL_NTS, (SQLCHAR *)env["SFEMU_USER"].c_str(),
                                         SQL_NTS, (SQLCHAR *)password.c_str(), SQL_NTS)))
        << diags();
}

struct RefusalCase {
    const char *name;
    std::string (*text)();
    const char *diagnostic; // a line of diags() starts with it
};

class Refuses : public Login, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refuses, WithTheDriversDiagnostic) {
    EXPECT_EQ(driver_connect(GetParam().text()), SQL_ERROR);
    std::string all = diags();
    EXPECT_NE(all.find(GetParam().diagnostic), std::string::npos) << all;
    // The driver's own refusal leaves no general failure of the layer in front of it.
    EXPECT_EQ(all.rfind("HY000 General error", 0), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refuses,
    ::testing::Values(
        RefusalCase{"WrongPassword",
                    [] { return "DRIVER={QVSF};" + direct_keys() + "UID=" + env["SFEMU_USER"] + ";PWD=wrong;"; },
                    "HY000 fails to connect <INVALID_LOGIN:"},
        RefusalCase{"ExpiredPassword",
                    [] {
                        return "DRIVER={QVSF};" + direct_keys() +
                               "UID=expired.user@example.com;PWD=Old-Pass1;token=EXPTOKEN0000000000000000;";
                    },
                    "HY000 Password Expired"},
        RefusalCase{"EmptyUri", [] { return "DRIVER={QVSF};uri=;" + credentials(); },
                    "HY000 Unable to connect without a uri"},
        RefusalCase{"UriOfAnotherScheme",
                    [] { return "DRIVER={QVSF};uri=ftp://127.0.0.1/services/Soap/u/27;" + credentials(); },
                    "HY000 Unable to extract host from uri"},
        RefusalCase{"UriWithoutHost", [] { return "DRIVER={QVSF};uri=https://;" + credentials(); },
                    "HY000 Unable to extract host from uri"},
        // Nothing listens there: the transport's own refusal.
        RefusalCase{"UriNobodyServes",
                    [] { return "DRIVER={QVSF};uri=https://127.0.0.1:1/services/Soap/u/27;" + credentials(); },
                    "08001 "},
        // A certificate from another CA than the one named by cert.
        RefusalCase{"SelfSignedServer",
                    [] {
                        return "DRIVER={QVSF};uri=https://127.0.0.1:" + env["SFEMU_PORT_SELFSIGNED"] +
                               "/services/Soap/u/27.0;cert=" + env["SFEMU_CA_FILE"] + ";" + credentials();
                    },
                    "08001 "},
        RefusalCase{"ProxyUrlUnusable",
                    [] { return "DRIVER={QVSF};" + direct_keys() + credentials() + "proxy=socks://127.0.0.1:1;"; },
                    "HY000 Unable to extract host from proxy"}),
    [](const ::testing::TestParamInfo<RefusalCase> &param_info) { return std::string(param_info.param.name); });

// A refused certificate: through the driver manager the application reads
// the verification reason as the first record, the TLS library's own
// records after it; the same holds for a CA file that cannot be loaded.
TEST_F(Login, ACertificateRefusalNamesItsReasonFirst) {
    struct Case {
        const char *name;
        std::string keys;
        const char *first;
    } cases[] = {
        {"expired",
         "uri=https://127.0.0.1:" + env["SFEMU_PORT_EXPIRED"] + "/services/Soap/u/27.0;cert=" + env["SFEMU_CA_FILE"] +
             ";",
         "08001 SSL Provider: certificate has expired\n"},
        {"self-signed",
         "uri=https://127.0.0.1:" + env["SFEMU_PORT_SELFSIGNED"] +
             "/services/Soap/u/27.0;cert=" + env["SFEMU_CA_FILE"] + ";",
         "08001 SSL Provider: self signed certificate\n"},
        {"missing CA file", "uri=" + env["SFEMU_LOGIN_URL"] + ";cert=/nonexistent/ca.pem;",
         "08001 Loading Certificate file '/nonexistent/ca.pem' failed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(driver_connect("DRIVER={QVSF};" + c.keys + credentials()), SQL_ERROR);
        std::string all = diags();
        EXPECT_EQ(all.rfind(c.first, 0), 0u) << all;
        size_t second = all.find('\n') + 1;
        EXPECT_EQ(all.compare(second, 17, "08001 SSL error '"), 0) << all;
    }
}

// A refusal's record as the application reads it through the driver manager,
// one case for each way the driver posts: a fault's words as the service gave
// them, a condition with the driver's own message, the transport's condition,
// and the transport's condition carrying the TLS library's error code as its
// native error. (The driver manager gives a failed connection's records
// origins of its own; a statement's records show the driver's, see
// FaultsMidQuery.)
TEST_F(Login, ARefusalsRecordHoldsItsStateTextAndNativeErrorWhicheverWayItWasPosted) {
    struct Case {
        const char *name;
        std::string keys;
        SQLSMALLINT record;
        const char *state;
        const char *message; // the record's text starts with it
        bool native;         // a native error is set
    } cases[] = {
        {"fault", direct_keys() + "UID=" + env["SFEMU_USER"] + ";PWD=wrong;", 1, "HY000",
         "fails to connect <INVALID_LOGIN:", false},
        {"driver's message",
         direct_keys() + "UID=expired.user@example.com;PWD=Old-Pass1;token=EXPTOKEN0000000000000000;", 1, "HY000",
         "Password Expired", false},
        {"transport", "uri=https://127.0.0.1:1/services/Soap/u/27;" + credentials(), 1, "08001", "OS Error: '", false},
        {"TLS library",
         "uri=https://127.0.0.1:" + env["SFEMU_PORT_EXPIRED"] + "/services/Soap/u/27.0;cert=" + env["SFEMU_CA_FILE"] +
             ";" + credentials(),
         2, "08001", "SSL error '", true},
    };
    auto text_field = [this](SQLSMALLINT record, SQLSMALLINT field) {
        char text[1024] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, record, field, text, sizeof text, &length), SQL_SUCCESS)
            << field;
        return std::string(text);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(driver_connect("DRIVER={QVSF};" + c.keys), SQL_ERROR);
        EXPECT_EQ(text_field(c.record, SQL_DIAG_SQLSTATE), c.state) << diags();
        EXPECT_EQ(text_field(c.record, SQL_DIAG_MESSAGE_TEXT).rfind(c.message, 0), 0u) << diags();
        SQLINTEGER native = -1;
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, c.record, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(native != 0, c.native) << native;
    }
}

// A login whose reply stalls ends at the connection's login time-out with
// the transport's HYT00, instead of waiting for the server.
TEST_F(Login, AStalledLoginEndsAtTheLoginTimeout) {
    sfemu::Emulator own(sfemu::Options().without_driver()); // the suite's registration stays
    ASSERT_TRUE(own.ok());
    own.call("POST", "/faults", "{\"kind\": \"stall\", \"call\": \"login\", \"stallMs\": 20000}");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0)));
    EXPECT_EQ(
        driver_connect("DRIVER={QVSF};uri=" + own.login_url() + ";cert=" + env["SFEMU_CA_FILE"] + ";" + credentials()),
        SQL_ERROR);
    std::string all = diags();
    EXPECT_NE(all.find("HYT00"), std::string::npos) << all;
}

} // namespace
