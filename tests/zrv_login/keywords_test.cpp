// The driver's keywords and the login: which value wins (PWD over password,
// UID over user, the domain after "@"), what the connection's settings
// become from logging, query_timeout, flush_on_update and filter_local,
// values from a data source, the login reply's checks, and the session's
// later calls going to the serverUrl host on one persistent connection.
#include <cstdlib>
#include <fstream>

#include "login_fixture.h"
#include "zrv/zrv_calls_internal.h"

namespace {

struct NameCase {
    const char *name;
    const char *keys; // @USER@, @PASS@ and @TOKEN@ stand for the sample login
    int32_t result;   // the service accepts only the sample user's name
};

class Credentials : public DriverSession, public ::testing::WithParamInterface<NameCase> {
protected:
    std::string expand(std::string text) {
        const std::pair<const char *, std::string> marks[] = {
            {"@USER@", env("SFEMU_USER")},
            {"@PASS@", env("SFEMU_PASSWORD")},
            {"@TOKEN@", env("SFEMU_TOKEN")},
            {"@LOCAL@", env("SFEMU_USER").substr(0, env("SFEMU_USER").find('@'))}};
        for (const auto &[mark, value] : marks)
            for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, strlen(mark), value);
        return text;
    }
};

TEST_P(Credentials, DecideWhatTheLoginSends) {
    EXPECT_EQ(connect_with("ZRVTarget1=Dummy;" + address() + expand(GetParam().keys)), GetParam().result) << postings();
    if (GetParam().result != 0) {
        EXPECT_NE(postings().find("HY000 fails to connect <INVALID_LOGIN:"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, Credentials,
    ::testing::Values(NameCase{"UidAndPwd", "UID=@USER@;PWD=@PASS@;token=@TOKEN@;", 0},
                      NameCase{"EmptyUidFallsBackToUser", "UID=;user=@USER@;PWD=@PASS@;token=@TOKEN@;", 0},
                      NameCase{"UidBeforeUser", "UID=@USER@;user=someone.else;PWD=@PASS@;token=@TOKEN@;", 0},
                      NameCase{"DomainAfterAnAtSign", "UID=@LOCAL@;domain=example.com;PWD=@PASS@;token=@TOKEN@;", 0},
                      NameCase{"DomainAfterTheFallback", "user=@LOCAL@;domain=example.com;PWD=@PASS@;token=@TOKEN@;",
                               0},
                      NameCase{"PwdOverPassword", "UID=@USER@;PWD=@PASS@;password=wrong;token=@TOKEN@;", 0},
                      NameCase{"EmptyPwdFallsBackToPassword", "UID=@USER@;PWD=;password=@PASS@;token=@TOKEN@;", 0},
                      NameCase{"AWrongPwdIsNotRescued", "UID=@USER@;PWD=wrong;password=@PASS@;token=@TOKEN@;", 3},
                      NameCase{"TheTokenIsNeeded", "UID=@USER@;PWD=@PASS@;", 3}),
    [](const ::testing::TestParamInfo<NameCase> &param_info) { return std::string(param_info.param.name); });

struct SettingCase {
    const char *keys;
    uint32_t mask;         // the context's log mask after connecting
    int32_t query_timeout; // also the query cache's lifetime
    int32_t flush_on_update;
    int32_t filter_local;
};

class Settings : public DriverSession, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, TakeTheirMeaning) {
    std::string log = zrv_test::scratch_dir() + "/driver.log";
    ASSERT_EQ(connect_with("ZRVTarget1=Dummy;" + address() + credentials() + "logfile=" + log + ";" + GetParam().keys),
              0)
        << postings();
    EXPECT_EQ(driver->session->context->log_mask, GetParam().mask);
    EXPECT_EQ(driver->query_timeout, GetParam().query_timeout);
    EXPECT_EQ(driver->cache->lifetime, GetParam().query_timeout);
    EXPECT_EQ(driver->flush_on_update, GetParam().flush_on_update);
    EXPECT_EQ(driver->cache->flush, GetParam().flush_on_update);
    EXPECT_EQ(driver->filter_local, GetParam().filter_local);
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, Settings,
    ::testing::Values(SettingCase{"", 0, 60, 1, 1}, SettingCase{"logging=OnError;", 95, 60, 1, 1},
                      SettingCase{"logging=yes;", 31, 60, 1, 1}, SettingCase{"logging=Process;", 63, 60, 1, 1},
                      SettingCase{"logging=0x1f;", 31, 60, 1, 1}, SettingCase{"logging=010;", 8, 60, 1, 1},
                      SettingCase{"logging=abc;", 0, 60, 1, 1}, SettingCase{"logging=;", 0, 60, 1, 1},
                      SettingCase{"query_timeout=0;", 0, 0, 1, 1}, SettingCase{"query_timeout=-5;", 0, -5, 1, 1},
                      SettingCase{"query_timeout=;", 0, 15, 1, 1}, SettingCase{"query_timeout=abc;", 0, 0, 1, 1},
                      SettingCase{"flush_on_update=FALSE;", 0, 60, 0, 1},
                      SettingCase{"flush_on_update=no;", 0, 60, 0, 1}, SettingCase{"flush_on_update=2;", 0, 60, 1, 1},
                      SettingCase{"flush_on_update=;", 0, 60, 1, 1}, SettingCase{"filter_local=yes;", 0, 60, 1, 0},
                      SettingCase{"filter_local=0;", 0, 60, 1, 0}, SettingCase{"filter_local=;", 0, 60, 1, 1}));

// A data source of a private odbc.ini, read through the installer library.
class DataSource : public DriverSession {
protected:
    void SetUp() override {
        DriverSession::SetUp();
        std::string dir = zrv_test::scratch_dir();
        std::ofstream(dir + "/odbcinst.ini") << "[QVSF]\nDriver = /nowhere/libqvsf.so\n";
        std::ofstream(dir + "/odbc.ini") << "[Org]\nDriver = QVSF\nuri = " << login_url()
                                         << "\ncert = " << env("SFEMU_CA_FILE") << "\nuser = " << env("SFEMU_USER")
                                         << "\npassword = " << env("SFEMU_PASSWORD")
                                         << "\ntoken = " << env("SFEMU_TOKEN")
                                         << "\nquery_timeout = 7\nfilter_local = 0\n";
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    }
};

TEST_F(DataSource, SuppliesTheKeywordsTheConnectionStringLacks) {
    ASSERT_EQ(connect_with("ZRVTarget1=Dummy;", "Org"), 0) << postings();
    EXPECT_EQ(driver->query_timeout, 7);
    EXPECT_EQ(driver->filter_local, 0);
    EXPECT_EQ(driver->flush_on_update, 1); // in neither: the default
}

TEST_F(DataSource, YieldsToTheConnectionString) {
    ASSERT_EQ(connect_with("ZRVTarget1=Dummy;query_timeout=9;filter_local=1;", "Org"), 0) << postings();
    EXPECT_EQ(driver->query_timeout, 9);
    EXPECT_EQ(driver->filter_local, 1);
}

TEST_F(DataSource, IsNotReadWithoutItsName) {
    // No data source name: the default uri (Salesforce itself) is tried, so
    // only the settings are compared, not the login.
    connect_with("ZRVTarget1=Dummy;uri=;");
    EXPECT_EQ(postings(), "HY000 Unable to connect without a uri\n");
    connect_with("ZRVTarget1=Dummy;" + address() + credentials());
    EXPECT_EQ(driver->query_timeout, 60);
}

TEST_F(DriverSession, LaterCallsGoToTheServerUrlHostOnOnePersistentConnection) {
    use_own_instance();
    // The service hands out "localhost" addresses; the login used 127.0.0.1.
    emulator->call("POST", "/settings", "{\"serverUrlBase\": \"https://localhost:" + emulator->port() + "\"}");
    ASSERT_EQ(connect(), 0) << postings();
    EXPECT_EQ(std::string(driver->session->server_host), "localhost");
    EXPECT_NE(std::string(driver->session->server_url).find("https://localhost:" + emulator->port() + "/"),
              std::string::npos);
    TableInfo table{};
    ASSERT_EQ(ZRVGetTableInfo(statement, driver, nullptr, 0, nullptr, 0, "Account", 0, &table), 0) << postings();
    ASSERT_EQ(ZRVGetTableInfo(statement, driver, nullptr, 0, nullptr, 0, "Contact", 0, &table), 0) << postings();

    // The login's connection is its own; both descriptions share another.
    std::string requests = emulator->call("GET", "/requests");
    std::vector<std::string> connections, bodies;
    for (size_t from = 0; requests.find("\"seq\":", from) != std::string::npos;) {
        from = requests.find("\"seq\":", from) + 1;
        size_t next = requests.find("\"seq\":", from);
        std::string one = requests.substr(from, next == std::string::npos ? std::string::npos : next - from);
        connections.push_back(sfemu::json_value(one, "connection"));
        bodies.push_back(one);
    }
    ASSERT_EQ(connections.size(), 3u) << requests;
    EXPECT_NE(bodies[0].find("<ns1:login>"), std::string::npos);
    EXPECT_NE(connections[0], connections[1]);
    EXPECT_EQ(connections[1], connections[2]);
    EXPECT_NE(bodies[1].find("localhost"), std::string::npos) << bodies[1];
}

// Login replies that cannot start a session, read as if they had come back.
struct ReplyCase {
    const char *name;
    int status;
    const char *body;
    const char *posted;
};

class LoginReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LoginReplies, FailTheConnectWithADiagnostic) {
    zrv_test::Driver d;
    ZrvSession session{};
    session.context = d.context;
    d.handle.session = &session;
    SFRESPONSE *response = sf_new_response(d.context);
    response->status = GetParam().status;
    response->body_length = static_cast<int32_t>(strlen(GetParam().body));
    response->body = static_cast<char *>(malloc(static_cast<size_t>(response->body_length) + 1));
    memcpy(response->body, GetParam().body, static_cast<size_t>(response->body_length));
    EXPECT_EQ(zrv_finish_login(&d.handle, response), 3);
    ASSERT_EQ(zrv_test::posted().size(), 1u);
    EXPECT_EQ(zrv_test::posted()[0].message, GetParam().posted);
    sf_release_response(response);
    session.context = nullptr;
    d.handle.session = nullptr;
    for (char *text :
         {session.server_host, session.server_url, session.metadata_host, session.metadata_url, session.session_id})
        free(text);
}

#define ENVELOPE(x)                                                                                  \
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" x \
    "</soapenv:Body></soapenv:Envelope>"

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginReplies,
    ::testing::Values(
        ReplyCase{"NoServerUrl", 200,
                  ENVELOPE("<loginResponse><result><passwordExpired>false</passwordExpired><sessionId>S1</sessionId>"
                           "</result></loginResponse>"),
                  "The login reply holds no serverUrl or no sessionId"},
        ReplyCase{"NoSessionId", 200,
                  ENVELOPE("<loginResponse><result><passwordExpired>false</passwordExpired><serverUrl>https://h/s"
                           "</serverUrl></result></loginResponse>"),
                  "The login reply holds no serverUrl or no sessionId"},
        ReplyCase{"ServerUrlOfAnotherScheme", 200,
                  ENVELOPE("<loginResponse><result><passwordExpired>false</passwordExpired><serverUrl>ftp://h/s"
                           "</serverUrl><sessionId>S1</sessionId></result></loginResponse>"),
                  "Unable to extract host from the login reply's serverUrl"},
        ReplyCase{"Expired", 200,
                  ENVELOPE("<loginResponse><result><passwordExpired>true</passwordExpired><serverUrl>https://h/s"
                           "</serverUrl><sessionId>S1</sessionId></result></loginResponse>"),
                  "Password Expired"},
        ReplyCase{"Unreadable", 200, "<soapenv:Envelope><broken", "Unable to read the login reply"},
        ReplyCase{"FaultWithoutDetail", 500,
                  ENVELOPE("<soapenv:Fault><faultcode>soapenv:Client</faultcode><faultstring>Bad envelope"
                           "</faultstring></soapenv:Fault>"),
                  "fails to connect <soapenv:Client:Bad envelope>"},
        ReplyCase{"EmptyServerError", 500, "", "fails to connect <HTTP 500:no fault in the reply>"}),
    [](const ::testing::TestParamInfo<ReplyCase> &param_info) { return std::string(param_info.param.name); });

} // namespace
