// The transport against the local Salesforce emulator over real TLS and
// through the real squid proxies: login and the eight calls, the bytes the
// server received, reply framing and dead connections, faults, certificate
// checks, proxy authentication and the secrets in a full packet-dump log.
// Each test works on an emulator instance of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <map>

#include "common/emulator_fixture.h"
#include "common/sfemu_client.h"
#include "zrv/sf_soap_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

using sfemu::control;
using sfemu::json_value;
using sfemu::read_env;

namespace {

// The bytes of every packet dump in a log, read back from the hex columns,
// so that a secret split over two dump rows is still found.
std::string dumped_bytes(const std::string &log) {
    // Rows are joined with nothing between them, so bytes that were neighbours in the packet are
    // neighbours here too.
    std::string bytes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // A dump row starts with ten spaces and needs at least one group of two digits and a
        // space, hence 10 + 3 = 13 characters. Other log lines are passed over.
        if (line.size() < 13 || line.compare(0, 10, std::string(10, ' ')) != 0) continue;
        // Takes groups such as "48 65 " in steps of three and stops at the first position that is
        // not two hex digits and a space, which is where the text column or padding begins. The
        // casts keep isxdigit defined for bytes above 127.
        for (size_t at = 10; at + 2 < line.size() && isxdigit(static_cast<unsigned char>(line[at])) &&
                             isxdigit(static_cast<unsigned char>(line[at + 1])) && line[at + 2] == ' ';
             at += 3)
            bytes += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

// Joins what the driver has posted, one message per line, for the output of a failed check.
std::string all_messages() {
    std::string text;
    for (const Posted &p : posted()) text += p.sqlstate + " " + p.message + "\n";
    return text;
}

// EVP_DecodeBlock writes three bytes for each four characters and counts padding as zero bytes.
// The trailing equals signs are therefore counted and cut off: "TWE=" decodes to 3 bytes, less 1,
// giving "Ma". Input that OpenSSL rejects gives an empty string.
std::string base64_decode(const std::string &text) {
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return "";
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

// Outcome of one call. A reply belongs to the receiver, who frees it with sf_release_response; it
// stays null when connecting or the handshake failed.
struct Exchange {
    SFRESPONSE *reply = nullptr;
    int step = 0; // 0 ok, else the failing step's code
};

// Holds one emulator instance, one driver context and one TLS client per test. login() stores the
// session fields, and server_call(), query_request() and run_query() read them, so a login has to
// succeed first. All calls made through these helpers end in call(), which runs connect,
// handshake, post and read in that order.
class Emulator : public ::testing::Test {
protected:
    std::map<std::string, std::string> env;
    int control_port = 0;
    std::unique_ptr<sfemu::Emulator> emulator;
    std::string prefix;
    unsigned port = 0, port_expired = 0, port_selfsigned = 0, port_wronghost = 0;
    // Where login() goes: this test's instance, or the shared instance 0,
    // the only one the proxies are configured to tunnel to.
    unsigned login_port = 0;
    std::unique_ptr<Driver> driver;
    // Shared by the calls of a test; the certificate test swaps in another one for each of its
    // cases.
    SFTLSCLIENT *tls = nullptr;
    std::string log_path;
    // Session of the last login.
    std::string server_url, server_host, session_id;
    unsigned server_port = 0;

    void SetUp() override {
        if (read_env().count("SFEMU_CONTROL_PORT") == 0) GTEST_SKIP() << "the sfemu fixture is not running";
        // A fatal failure inside sfemu::start leaves just that function, so the macro is needed to
        // end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(sfemu::start(emulator, sfemu::Options().without_driver()));
        // From here on the settings are those of this test's own instance, not the ones read_env()
        // returned.
        env = emulator->env();
        control_port = std::stoi(env["SFEMU_CONTROL_PORT"]);
        prefix = emulator->prefix();
        port = static_cast<unsigned>(std::stoi(emulator->port()));
        port_expired = static_cast<unsigned>(std::stoi(emulator->port_of("expired")));
        port_selfsigned = static_cast<unsigned>(std::stoi(emulator->port_of("selfsigned")));
        port_wronghost = static_cast<unsigned>(std::stoi(emulator->port_of("wronghost")));
        login_port = port;
        log_path = scratch_dir() + "/driver.log";
        driver = std::make_unique<Driver>(31);
        // Logging starts before the first call, so the log also covers the login and its
        // handshake, which several tests count.
        sf_logging_file(driver->context, log_path.c_str());
        // The CA location has to be in place before the first handshake, because a TLS client
        // loads it once.
        set_cert(env["SFEMU_CA_FILE"]);
        tls = sf_ssl_init();
        ASSERT_NE(tls, nullptr);
    }
    // The driver goes first, since its context may still hold a connection made with the TLS
    // client. The emulator stops last, so the server is still there while the client side closes.
    void TearDown() override {
        driver.reset();
        sf_ssl_term(tls);
        emulator.reset();
    }

    SFCONTEXT *context() { return driver->context; }
    // The prefix limits a control request to this test's instance; settings and faults made here
    // do not reach the shared instance.
    void ctl(const std::string &method, const std::string &path, const std::string &body = "") {
        control(control_port, method, prefix + path, body);
    }
    // The context owns its string, so the old one is released before it is replaced. An empty
    // location is stored as null, which the certificate test uses for the default store.
    void set_cert(const std::string &location) {
        sf_release_string(context()->ca_location);
        context()->ca_location = location.empty() ? nullptr : sf_create_string_from_cstr(location.c_str());
    }
    std::string login_url(unsigned p) { return "https://127.0.0.1:" + std::to_string(p) + "/services/Soap/u/27.0"; }

    // One SOAP call the way the driver makes it.
    Exchange call(const std::string &host, unsigned to, int persistent, SFREQUEST *request,
                  const char *proxy_port_key = nullptr, const char *user = nullptr, const char *pass = nullptr) {
        // Takes over the request, which is released on each path, so callers must not touch it
        // afterwards. The proxy is named by the environment key of its port; a null key means a
        // direct connection.
        Exchange out;
        std::string proxy_host = proxy_port_key ? "127.0.0.1" : "";
        unsigned proxy_port = proxy_port_key ? static_cast<unsigned>(std::stoi(env[proxy_port_key])) : 0;
        if (connect_to_socket(context(), host.c_str(), to, persistent, proxy_port_key ? proxy_host.c_str() : nullptr,
                              proxy_port, user, pass) != 0) {
            out.step = SF_ERR_CONNECT;
        } else if (sf_ssl_handshake(context(), tls) != 0) {
            out.step = SF_ERR_TLS;
        } else {
            sf_request_post(request);
            out.reply = sf_response_read(context());
            // Runs after persistent calls too, as does disconnect_from_socket below. The handshake
            // count in EveryCallRoundTrips shows that both leave a persistent connection open.
            sf_ssl_disconnect(context());
        }
        sf_release_request(request);
        // Also needed after a failed connect or handshake, so that the next call does not start
        // from a half-made connection.
        disconnect_from_socket(context());
        return out;
    }

    // Logs in; true with the session kept.
    bool login(const char *proxy_port_key = nullptr, const char *user = nullptr, const char *pass = nullptr,
               const std::string &who = "SFEMU_USER", const std::string &password = "", const std::string &token = "") {
        std::string url = login_url(login_port);
        std::string name = who == "SFEMU_USER" ? env["SFEMU_USER"] : who;
        std::string pw = password.empty() ? env["SFEMU_PASSWORD"] : password;
        // The token follows the password argument, not its own: without a password both come from
        // the environment, and with one the given token is used even if empty. So login(...,
        // "wrong", "") sends "wrong" with no token.
        std::string tk = password.empty() ? env["SFEMU_TOKEN"] : token;
        Exchange e = call("127.0.0.1", login_port, 0,
                          sf_new_request_login(context(), url.c_str(), name.c_str(), pw.c_str(), tk.c_str()),
                          proxy_port_key, user, pass);
        // Without a reply there is nothing to decode or release.
        if (!e.reply) return false;
        bool ok = false;
        login_reply *login = nullptr;
        // The session fields change only within this block, so a login refused with another status
        // leaves the earlier session usable. FaultsAndBrokenReplies relies on that.
        if (e.reply->status == 200 && sf_response_decode_login_reply(e.reply, &login) == 0 && login->serverUrl) {
            server_url = login->serverUrl;
            session_id = login->sessionId ? login->sessionId : "";
            // The host and port for later calls come from the URL in the login reply, not from the
            // address the login went to. The returned host is copied and then freed.
            char *host = sf_extract_host(login->serverUrl, &server_port);
            server_host = host ? host : "";
            free(host);
            ok = !session_id.empty();
        }
        release_login_reply(login);
        sf_release_response(e.reply);
        return ok;
    }

    // Sends a request to the server named by the last login over the persistent connection,
    // opening it if there is none.
    Exchange server_call(SFREQUEST *request, const char *proxy_port_key = nullptr, const char *user = nullptr,
                         const char *pass = nullptr) {
        return call(server_host, server_port, 1, request, proxy_port_key, user, pass);
    }
    SFREQUEST *query_request(const std::string &soql, int batch = 2000) {
        return sf_new_request_query(context(), server_url.c_str(), server_host.c_str(), session_id.c_str(),
                                    soql.c_str(), batch);
    }
    // Runs one query and returns rows that the caller frees with release_query_reply, or null when
    // there was no reply or no rows were decoded. It uses EXPECT throughout because the ASSERT
    // macros need a function that returns void. The decoded rows are used after the HTTP reply is
    // released.
    query_reply *run_query(const std::string &soql, int batch = 2000) {
        Exchange e = server_call(query_request(soql, batch));
        EXPECT_NE(e.reply, nullptr);
        if (!e.reply) return nullptr;
        EXPECT_EQ(e.reply->status, 200) << std::string(e.reply->body ? e.reply->body : "", e.reply->body_length);
        query_reply *query = nullptr;
        EXPECT_EQ(sf_response_decode_query_reply(e.reply, &query), 0);
        sf_release_response(e.reply);
        return query;
    }
    // Reads the file anew on each call, so a count taken before a step can be compared with one
    // taken after it.
    std::string log() { return read_file(log_path); }
};

} // namespace

// Walks one session through the calls, each step using what an earlier one returned: field names
// for the wide query, a locator for the next page, and a record id for update and delete.
TEST_F(Emulator, EveryCallRoundTrips) {
    ASSERT_TRUE(login());
    EXPECT_EQ(server_host, "127.0.0.1");
    EXPECT_EQ(server_port, port);

    Exchange global = server_call(
        sf_new_request_describeGlobal(context(), server_url.c_str(), server_host.c_str(), session_id.c_str()));
    ASSERT_NE(global.reply, nullptr);
    describeGlobal_reply *objects = nullptr;
    ASSERT_EQ(sf_response_decode_describeGlobal_reply(global.reply, &objects), 0);
    EXPECT_GT(objects->count, 5);
    release_describeGlobal_reply(objects);
    sf_release_response(global.reply);

    // More than 200 fields in one description, then all of them in one SOQL text.
    Exchange wide = server_call(sf_new_request_describeSObject(context(), server_url.c_str(), server_host.c_str(),
                                                               session_id.c_str(), "Wide__c"));
    ASSERT_NE(wide.reply, nullptr);
    describeSObject_reply *object = nullptr;
    ASSERT_EQ(sf_response_decode_describeSObject_reply(wide.reply, &object), 0);
    ASSERT_GT(object->count, 200);
    std::string soql = "SELECT ";
    // The comma goes before each field but the first, so the list has none at its end.
    for (int i = 0; i < object->count; ++i) soql += std::string(i ? ", " : "") + object->fields[i].name;
    soql += " FROM Wide__c";
    int field_count = object->count;
    release_describeSObject_reply(object);
    sf_release_response(wide.reply);
    query_reply *rows = run_query(soql);
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(rows->count, 0);
    EXPECT_EQ(rows->records[0].count, field_count + 2); // type, Id, then every selected field
    release_query_reply(rows);

    // Paging with a locator; NULL columns arrive as null values.
    ctl("POST", "/settings", "{\"batchSizeCap\": 2}");
    // The request asks for 200 rows, but the server's cap of 2 cuts the page short, which is what
    // makes it return a locator and done = 0.
    query_reply *page = run_query("SELECT Id, Name, Phone FROM Account", 200);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->done, 0);
    ASSERT_NE(page->queryLocator, nullptr);
    // The locator belongs to the page, so it is copied before the page is released.
    std::string locator = page->queryLocator;
    release_query_reply(page);
    Exchange more = server_call(sf_new_request_queryMore(context(), server_url.c_str(), server_host.c_str(),
                                                         session_id.c_str(), locator.c_str(), 200));
    ASSERT_NE(more.reply, nullptr);
    EXPECT_EQ(more.reply->status, 200);
    query_reply *next = nullptr;
    ASSERT_EQ(sf_response_decode_query_reply(more.reply, &next), 0);
    EXPECT_GT(next->count, 0);
    release_query_reply(next);
    sf_release_response(more.reply);
    // Lifts the cap again so that the later query is not paged.
    ctl("POST", "/settings", "{\"batchSizeCap\": 2000}");

    // create, update (one field to NULL) and delete of one record.
    const char *names[] = {"Name", "Phone"};
    const char *values[] = {"Tom & Jerry's <Ltd>", "555-0100"};
    Exchange created = server_call(sf_new_request_create(context(), server_url.c_str(), server_host.c_str(),
                                                         session_id.c_str(), "Account", names, values, 2));
    ASSERT_NE(created.reply, nullptr);
    dml_reply *dml = nullptr;
    ASSERT_EQ(sf_response_decode_create_reply(created.reply, &dml), 0);
    ASSERT_EQ(dml->success, 1) << (dml->message ? dml->message : "");
    // Copied before the reply that owns it is released; update, query and delete use it below.
    std::string id = dml->id;
    release_create_reply(dml);
    sf_release_response(created.reply);

    // Reads the record through the control port rather than by SOAP, so an escaping error in the
    // request cannot be hidden by a matching one in the reply decoder.
    std::string stored = control(control_port, "GET", prefix + "/records/Account/" + id);
    EXPECT_EQ(json_value(stored, "Name"), "Tom & Jerry's <Ltd>");

    // The null pointer stands for SQL NULL: Phone, set to 555-0100 above, has to be cleared rather
    // than left alone.
    const char *nulls[] = {"Tom", nullptr};
    Exchange updated = server_call(sf_new_request_update(context(), server_url.c_str(), server_host.c_str(),
                                                         session_id.c_str(), "Account", id.c_str(), names, nulls, 2));
    ASSERT_NE(updated.reply, nullptr);
    ASSERT_EQ(sf_response_decode_create_reply(updated.reply, &dml), 0);
    EXPECT_EQ(dml->success, 1);
    release_create_reply(dml);
    sf_release_response(updated.reply);
    query_reply *check = run_query("SELECT Id, Name, Phone FROM Account WHERE Id = '" + id + "'");
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check->count, 1);
    // Two leading values, type and Id, come before the selected columns. Id, Name and Phone are
    // therefore at 2, 3 and 4.
    EXPECT_STREQ(check->records[0].values[3], "Tom");
    EXPECT_EQ(check->records[0].values[4], nullptr);
    release_query_reply(check);

    Exchange deleted = server_call(
        sf_new_request_delete(context(), server_url.c_str(), server_host.c_str(), session_id.c_str(), id.c_str()));
    ASSERT_NE(deleted.reply, nullptr);
    // Update and delete replies go through the same decoder as create, and are released the same
    // way.
    ASSERT_EQ(sf_response_decode_create_reply(deleted.reply, &dml), 0);
    EXPECT_EQ(dml->success, 1);
    release_create_reply(dml);
    sf_release_response(deleted.reply);

    // All those calls after the login shared one connection and one handshake.
    EXPECT_EQ(count_of(log(), "Starting SSL handshake"), 2u);
    // Nine calls follow the login. The first makes the second handshake and the other eight skip
    // theirs.
    EXPECT_GE(count_of(log(), "Skip SSL handshake (Persistent)"), 8u);
}

// What the server received is exactly what the request builders made.
TEST_F(Emulator, ServerReceivesTheExactBytes) {
    // The name and password hold characters that XML has to escape. The same credentials go into
    // the first request below.
    ASSERT_TRUE(login(nullptr, nullptr, nullptr, "odd.user@example.com", "p<&>'\"w", "T&K"));
    // Forgets the login just made, so that the first recorded request is the first one sent by the
    // loop.
    ctl("DELETE", "/requests");
    const char *names[] = {"Name", "Description"};
    const char *values[] = {"a<b & 'c'", nullptr};
    // These point into the fixture's strings, which login() would reassign. The login in the list
    // is therefore sent with call() directly.
    const char *url = server_url.c_str(), *host = server_host.c_str(), *sid = session_id.c_str();
    std::vector<SFREQUEST *> requests = {
        sf_new_request_login(context(), login_url(port).c_str(), "odd.user@example.com", "p<&>'\"w", "T&K"),
        sf_new_request_describeGlobal(context(), url, host, sid),
        sf_new_request_describeSObject(context(), url, host, sid, "Account"),
        sf_new_request_query(context(), url, host, sid, "SELECT Id FROM Account WHERE Name = 'O''Brien & <Co>'", 200),
        sf_new_request_queryMore(context(), url, host, sid, "01gD000000000000-200", 200),
        sf_new_request_create(context(), url, host, sid, "Account", names, values, 2),
        sf_new_request_update(context(), url, host, sid, "Account", "001000000000000AAA", names, values, 2),
        sf_new_request_delete(context(), url, host, sid, "001000000000000AAA"),
    };
    std::vector<std::string> sent;
    for (size_t i = 0; i < requests.size(); ++i) {
        // The text as it will go out: the login on a connection of its own,
        // the others on the persistent one.
        int persistent = context()->persistent;
        // The wire text depends on this flag, so it is set to what the coming call will use and
        // put back before that call makes its own decision about the connection.
        context()->persistent = i == 0 ? 0 : 1;
        std::string text;
        EXPECT_TRUE(sf_request_wire(requests[i], &text));
        context()->persistent = persistent;
        // The text is captured before sending because the call releases the request.
        sent.push_back(text);
        Exchange e = i == 0 ? call("127.0.0.1", port, 0, requests[i]) : server_call(requests[i]);
        ASSERT_NE(e.reply, nullptr) << i;
        sf_release_response(e.reply);
    }
    // Every request line and header ends with CRLF.
    for (const std::string &text : sent) {
        std::string head = text.substr(0, text.find("\r\n\r\n"));
        // Each CRLF also counts as one newline, so equal counts mean that no newline in the head
        // stands without its carriage return.
        EXPECT_EQ(count_of(head, "\n"), count_of(head, "\r\n"));
    }
    std::string recorded = control(control_port, "GET", prefix + "/requests");
    size_t from = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        // json_value moves the position on, so each turn finds the next recorded request. The
        // comparison thus also checks that they arrived in the order sent.
        std::string raw = json_value(recorded, "raw", &from);
        ASSERT_FALSE(raw.empty()) << "request " << i << " not recorded";
        // The emulator records raw bytes as base64, which keeps CRLF and other bytes intact inside
        // JSON.
        EXPECT_EQ(base64_decode(raw), sent[i]) << "request " << i;
    }
}

// Runs the same query under both framings, since the reader has to find the end of the body in a
// different way for each.
TEST_F(Emulator, ChunkedAndLengthFramedReplies) {
    ASSERT_TRUE(login());
    for (const char *framing : {"{\"framing\": \"chunked\", \"chunkSize\": 100}", "{\"framing\": \"length\"}"}) {
        ctl("POST", "/transport", framing);
        query_reply *rows = run_query("SELECT Id, Name FROM Account");
        ASSERT_NE(rows, nullptr) << framing;
        EXPECT_GT(rows->count, 1) << framing;
        release_query_reply(rows);
    }
    std::string text = log();
    // The number is the chunkSize set above, which shows that the body did arrive in chunks.
    EXPECT_NE(text.find("Respose Body Chunk (100)"), std::string::npos);
    EXPECT_NE(text.find("Total Data: "), std::string::npos);
}

// Goes through the ways a kept connection can end: closed by the reply, dropped while idle,
// replaced for another peer, and broken inside a reply. After each one a plain query has to work
// again.
TEST_F(Emulator, ClosedAndDroppedConnectionsAreOpenedAgain) {
    ASSERT_TRUE(login());
    query_reply *rows = run_query("SELECT Id FROM Account");
    ASSERT_NE(rows, nullptr);
    release_query_reply(rows);
    EXPECT_EQ(context()->persistent, 1);

    // Connection: close ends persistence; the next call connects and shakes hands anew.
    ctl("POST", "/transport", "{\"connection\": \"close\"}");
    rows = run_query("SELECT Id FROM Account");
    ASSERT_NE(rows, nullptr);
    release_query_reply(rows);
    // The reply's header clears the flag, and the disconnect at the end of the call then closes
    // the socket.
    EXPECT_EQ(context()->persistent, 0);
    EXPECT_EQ(context()->socket, -1);
    ctl("POST", "/transport", "{\"connection\": \"keep-alive\"}");
    // Counted before the query, so that exactly one more handshake can be expected after it.
    size_t handshakes = count_of(log(), "Starting SSL handshake");
    rows = run_query("SELECT Id FROM Account");
    ASSERT_NE(rows, nullptr);
    release_query_reply(rows);
    EXPECT_EQ(count_of(log(), "Starting SSL handshake"), handshakes + 1);

    // The server drops the idle connection: once its close has arrived, the
    // next call notices and reconnects.
    ctl("POST", "/connections/drop");
    // POLLRDHUP reports that the peer has closed its side. Waiting for it, for at most 60 seconds,
    // removes the race in which the next query goes out before the close arrives.
    pollfd dropped{context()->socket, POLLIN | POLLRDHUP, 0};
    ASSERT_EQ(poll(&dropped, 1, 60000), 1);
    rows = run_query("SELECT Id FROM Account");
    ASSERT_NE(rows, nullptr);
    EXPECT_GT(rows->count, 0);
    release_query_reply(rows);
    EXPECT_NE(log().find("Persistent connection lost"), std::string::npos);

    // A persistent connection is kept only for the peer it goes to.
    unsigned shared = static_cast<unsigned>(std::stoi(env["SFEMU_PORT"]));
    // The address is the same and just the port differs, which already makes it another peer.
    ASSERT_EQ(connect_to_socket(context(), "127.0.0.1", shared, 1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_NE(log().find("Persistent connection is to another peer"), std::string::npos);
    // The old TLS state has to go with the old socket. No handshake has run on the new one, so the
    // pointer is null.
    EXPECT_EQ(context()->tls, nullptr);
    rows = run_query("SELECT Id FROM Account"); // and back to this instance
    ASSERT_NE(rows, nullptr);
    release_query_reply(rows);

    // A connection that dies in the middle of a reply fails that call only.
    ctl("POST", "/faults", "{\"kind\": \"close-mid-reply\", \"call\": \"query\"}");
    posted().clear();
    Exchange broken = server_call(query_request("SELECT Id FROM Account"));
    ASSERT_NE(broken.reply, nullptr);
    // A failure while reading still yields a reply object, which has to be released; status 0
    // tells it apart from an HTTP answer.
    EXPECT_EQ(broken.reply->status, 0);
    sf_release_response(broken.reply);
    EXPECT_TRUE(any_message("Communication link failure"));
    rows = run_query("SELECT Id FROM Account");
    ASSERT_NE(rows, nullptr);
    EXPECT_GT(rows->count, 0);
    release_query_reply(rows);
}

// Covers replies that carry an error or cannot be decoded, and one that comes too late. The
// session from the first login serves them all.
TEST_F(Emulator, FaultsAndBrokenReplies) {
    ASSERT_TRUE(login());
    // The wrong password must fail without disturbing the session just stored, which the queries
    // below use.
    EXPECT_FALSE(login(nullptr, nullptr, nullptr, "SFEMU_USER", "wrong", ""));

    // A fault with the API's detail element.
    Exchange invalid = server_call(query_request("SELECT Nope FROM Account"));
    ASSERT_NE(invalid.reply, nullptr);
    EXPECT_EQ(invalid.reply->status, 500);
    fault_reply *fault = nullptr;
    ASSERT_EQ(sf_response_decode_fault_reply(invalid.reply, &fault), 0);
    EXPECT_STREQ(fault->exceptionCode, "INVALID_FIELD");
    EXPECT_NE(fault->exceptionMessage, nullptr);
    release_fault_reply(fault);
    sf_release_response(invalid.reply);

    // A bare SOAP fault: the operation is in no namespace the service knows.
    SFREQUEST *odd = query_request("SELECT Id FROM Account");
    std::string body = odd->body;
    // The lengths 11 and 12 are those of the opening and closing tags. Both are changed together
    // so that the XML stays well formed and the fault is about the operation alone.
    body.replace(body.find("<ns1:query>"), 11, "<ns3:query>");
    body.replace(body.find("</ns1:query>"), 12, "</ns3:query>");
    sf_request_take_body(odd, body);
    Exchange bare = server_call(odd);
    ASSERT_NE(bare.reply, nullptr);
    EXPECT_EQ(bare.reply->status, 500);
    ASSERT_EQ(sf_response_decode_fault_reply(bare.reply, &fault), 0);
    // With no API detail element both exception fields stay null, and faultstring is the text that
    // is left to report.
    EXPECT_EQ(fault->exceptionCode, nullptr);
    EXPECT_EQ(fault->exceptionMessage, nullptr);
    EXPECT_NE(fault->faultstring, nullptr);
    release_fault_reply(fault);
    sf_release_response(bare.reply);

    // 500 without a SOAP body, and a 200 whose XML breaks off.
    for (const char *kind : {"http500-empty", "malformed-xml"}) {
        ctl("POST", "/faults", std::string("{\"kind\": \"") + kind + "\", \"call\": \"query\"}");
        Exchange e = server_call(query_request("SELECT Id FROM Account"));
        ASSERT_NE(e.reply, nullptr) << kind;
        query_reply *rows = nullptr;
        fault_reply *f = nullptr;
        // The decoder follows the status, as in normal use: the empty 500 goes to the fault
        // decoder and the broken 200 to the query decoder. Both must return -1.
        int decoded = e.reply->status == 200 ? sf_response_decode_query_reply(e.reply, &rows)
                                             : sf_response_decode_fault_reply(e.reply, &f);
        EXPECT_EQ(decoded, -1) << kind;
        sf_release_response(e.reply);
    }

    // A reply that stalls past the statement's deadline: the call ends at
    // the deadline, long before the stall would end it.
    ctl("POST", "/faults", "{\"kind\": \"stall\", \"call\": \"query\", \"stallMs\": 60000}");
    posted().clear();
    int64_t started = sf_monotonic_ms();
    Exchange stalled;
    {
        // The deadline object lives for this block, so the limit covers this one call.
        SfExchangeDeadline bound(context(), sf_deadline_after(1));
        stalled = server_call(query_request("SELECT Id FROM Account"));
    }
    // The stall lasts 60000 ms, so a call that waited it out would exceed 40000. The wide margin
    // keeps a slow machine from failing the test.
    EXPECT_LT(sf_monotonic_ms() - started, 40000);
    ASSERT_NE(stalled.reply, nullptr);
    EXPECT_EQ(stalled.reply->status, 0);
    sf_release_response(stalled.reply);
    ASSERT_FALSE(posted().empty());
    // HYT00 is the ODBC state for an expired timeout. It must come first, before any message about
    // the connection.
    EXPECT_EQ(posted()[0].sqlstate, "HYT00");
}

// Each case pairs a server port with a CA location and names the first message expected; a null
// message means that the login must succeed.
TEST_F(Emulator, CertificatesAreChecked) {
    struct Case {
        const char *name;
        unsigned *to;
        std::string cert;
        const char *message;
    } cases[] = {
        {"expired", &port_expired, env["SFEMU_CA_FILE"], "SSL Provider: certificate has expired"},
        {"self-signed", &port_selfsigned, env["SFEMU_CA_FILE"], "SSL Provider: self signed certificate"},
        // The emulator is reached by address, so the address check is what fails.
        {"wrong host", &port_wronghost, env["SFEMU_CA_FILE"], "SSL connection failed, verify cert returned 64"},
        {"default store", &port, "", "SSL Provider: unable to get local issuer certificate"},
        {"missing file", &port, "/nonexistent/ca.pem", "Loading Certificate file '/nonexistent/ca.pem' failed"},
        {"hashed directory", &port, env["SFEMU_CA_DIR"], nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SFTLSCLIENT *fresh = sf_ssl_init(); // a location is loaded once per client
        // call() uses the member, so the new client is put there for the one exchange and the
        // original waits in the local variable.
        std::swap(fresh, tls);
        set_cert(c.cert);
        posted().clear();
        std::string url = login_url(*c.to);
        Exchange e = call("127.0.0.1", *c.to, 0,
                          sf_new_request_login(context(), url.c_str(), env["SFEMU_USER"].c_str(),
                                               env["SFEMU_PASSWORD"].c_str(), env["SFEMU_TOKEN"].c_str()));
        // Swapped back before the checks below, because a failed ASSERT leaves the test and
        // TearDown must then find the original client.
        std::swap(fresh, tls);
        sf_ssl_term(fresh);
        if (!c.message) {
            ASSERT_NE(e.reply, nullptr);
            EXPECT_EQ(e.reply->status, 200);
            sf_release_response(e.reply);
            continue;
        }
        EXPECT_EQ(e.step, SF_ERR_TLS);
        EXPECT_EQ(e.reply, nullptr);
        ASSERT_FALSE(posted().empty());
        // The first message names the cause, so its position matters as well as its text. The
        // state 08001 means that the client could not establish the connection.
        EXPECT_EQ(posted()[0].message, c.message);
        EXPECT_EQ(posted()[0].sqlstate, "08001");
        if (std::string(c.name) == "missing file") {
            // The file error is followed by a second message with OpenSSL's own text. Only its
            // beginning is compared.
            ASSERT_GT(posted().size(), 1u);
            EXPECT_EQ(posted()[1].message.rfind("SSL error '", 0), 0u);
        }
        // A refused handshake must leave neither TLS state nor an open socket behind for the next
        // case to pick up.
        EXPECT_EQ(context()->tls, nullptr);
        EXPECT_EQ(context()->socket, -1);
    }
}

// Uses the shared instance as the target, and runs the same logins and refusals through the Basic
// and the Digest proxy.
TEST_F(Emulator, ProxyAuthentication) {
    login_port = static_cast<unsigned>(std::stoi(env["SFEMU_PORT"]));
    // The pointers stay valid while the map entries are unchanged; looking up other keys in a
    // std::map does not move them.
    const char *user = env["SFEMU_PROXY_USER"].c_str(), *pass = env["SFEMU_PROXY_PASS"].c_str();
    for (const char *proxy : {"SFEMU_PROXY_BASIC_PORT", "SFEMU_PROXY_DIGEST_PORT"}) {
        SCOPED_TRACE(proxy);
        ASSERT_TRUE(login(proxy, user, pass)) << all_messages() << log();
        // Later calls keep the tunnel.
        Exchange global = server_call(
            sf_new_request_describeGlobal(context(), server_url.c_str(), server_host.c_str(), session_id.c_str()),
            proxy, user, pass);
        ASSERT_NE(global.reply, nullptr);
        EXPECT_EQ(global.reply->status, 200);
        sf_release_response(global.reply);
        // Ends the tunnel by hand. With the flag cleared the disconnect closes the socket, and the
        // TLS state is dropped after it, so the refusals and the next proxy start on new
        // connections.
        context()->persistent = 0;
        disconnect_from_socket(context());
        sf_ssl_drop(context());

        // Missing credentials are passed as null and reported by the driver itself; a wrong
        // password comes back as the proxy's 407.
        struct Refusal {
            const char *user, *pass, *message;
        } refusals[] = {
            {user, "not-the-password", "Conection to proxy failed 407"},
            {nullptr, pass, "Proxy Auth requested, but no username"},
            {user, nullptr, "Proxy Auth requested, but no password"},
        };
        for (const Refusal &r : refusals) {
            posted().clear();
            EXPECT_FALSE(login(proxy, r.user, r.pass));
            EXPECT_TRUE(any_message(r.message)) << r.message;
        }
    }
    // A target the proxy does not tunnel to is refused with its status.
    posted().clear();
    EXPECT_EQ(connect_to_socket(context(), "127.0.0.1", 1, 0, "127.0.0.1",
                                static_cast<unsigned>(std::stoi(env["SFEMU_PROXY_BASIC_PORT"])), user, pass),
              SF_ERR_CONNECT);
    // This connect did not go through call(), so the cleanup that call() does has to be made here.
    disconnect_from_socket(context());
    EXPECT_TRUE(any_message("Conection to proxy failed 403")) << all_messages();
    // One line for each scheme shows that the two proxies really asked for different ones.
    EXPECT_NE(log().find("Auth Scheme: Basic"), std::string::npos);
    EXPECT_NE(log().find("Auth Scheme: Digest"), std::string::npos);
}

// With every line and the packet dump on, no secret reaches the log.
TEST_F(Emulator, NoSecretInAFullLog) {
    const char *user = env["SFEMU_PROXY_USER"].c_str(), *pass = env["SFEMU_PROXY_PASS"].c_str();
    // With chunks of 7 bytes a longer session id arrives in pieces, so masking that looks at one
    // chunk at a time would let parts of it through, and the dump rows would add up to the whole
    // id.
    ctl("POST", "/transport", "{\"framing\": \"chunked\", \"chunkSize\": 7}");
    ASSERT_TRUE(login());
    // Copied because the next login overwrites session_id; all three sessions are searched for at
    // the end.
    std::string first_session = session_id;
    query_reply *rows = nullptr;
    // A query carries the session id in the request, where the login has it in the reply, so both
    // directions are logged.
    Exchange e = server_call(query_request("SELECT Id FROM Account"));
    ASSERT_NE(e.reply, nullptr);
    EXPECT_EQ(sf_response_decode_query_reply(e.reply, &rows), 0);
    release_query_reply(rows);
    sf_release_response(e.reply);
    // Closes the direct connection completely before the logins through the proxies.
    context()->persistent = 0;
    disconnect_from_socket(context());
    sf_ssl_drop(context());
    login_port = static_cast<unsigned>(std::stoi(env["SFEMU_PORT"]));
    ASSERT_TRUE(login("SFEMU_PROXY_BASIC_PORT", user, pass));
    std::string second_session = session_id;
    ASSERT_TRUE(login("SFEMU_PROXY_DIGEST_PORT", user, pass));

    std::string text = log();
    std::string dumps = dumped_bytes(text);
    // Finding the password element shows that the login body was dumped and read back correctly.
    // Without this, the searches for secrets below could pass on an empty string.
    EXPECT_NE(dumps.find("<ns1:password>"), std::string::npos);
    // Base64 is readable by anyone, so the encoded pair counts as a secret just like the password.
    std::string basic = std::string(user) + ":" + pass;
    char *encoded = sf_base64_enc(basic.c_str());
    std::string credentials = encoded;
    free(encoded);
    EXPECT_NE(text.find("Send Request"), std::string::npos);
    EXPECT_NE(text.find("Respose Body Chunk (7)"), std::string::npos);
    // The scheme stays visible and the value is replaced by an asterisk, which shows that the
    // header was logged and masked.
    EXPECT_NE(dumps.find("Proxy-Authorization: Basic *"), std::string::npos);
    EXPECT_NE(dumps.find("Proxy-Authorization: Digest *"), std::string::npos);
    for (const std::string &secret : {env["SFEMU_PASSWORD"], env["SFEMU_TOKEN"], first_session, second_session,
                                      session_id, std::string(pass), credentials}) {
        // An empty string is found at position 0 of any text, so a missing setting is reported
        // here as such instead of as a leak.
        ASSERT_FALSE(secret.empty());
        // The message gives the length and not the value, so that a failing run does not print the
        // secret itself.
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret of " << secret.size() << " bytes leaked";
        EXPECT_EQ(dumps.find(secret), std::string::npos)
            << "a secret of " << secret.size() << " bytes leaked in a dump";
    }
    // The client nonce is drawn anew for each answer, so the response value is not known here. The
    // search is for the attribute instead.
    EXPECT_EQ(text.find("response=\""), std::string::npos);
}
