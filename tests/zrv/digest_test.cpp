// Proxy authentication: the Digest answer (checked against the worked
// example of RFC 2617), challenge parsing, the refused algorithms and qops,
// the Basic encoding, and the host and port taken from URLs.
#include <gtest/gtest.h>

#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

// Parses the challenge and builds the answer with fixed credentials. A refused challenge gives a
// null line, which becomes "(null)" so that callers can compare text without a null check. The
// default cnonce is the one the expected RFC response was computed with; passing nullptr makes the
// library draw one.
std::string header_for(Driver &driver, const char *challenge_text, const char *cnonce = "0a4f113b",
                       const char *uri = "/dir/index.html", const char *method = "GET") {
    SfDigestChallenge challenge;
    sf_digest_parse(challenge_text, &challenge);
    char *line = sf_digest_header(driver.context, &challenge, method, uri, "Mufasa", "Circle Of Life", cnonce);
    sf_digest_free(&challenge);
    std::string text = line ? line : "(null)";
    free(line);
    return text;
}

// Finds the text name= and reads up to the next quote if the value starts with one, else up to the
// next comma. From qop=auth, nc=00000001, the name qop gives auth. A missing name gives
// "(absent)", which stays distinct from an empty value.
std::string field(const std::string &header, const std::string &name) {
    size_t at = header.find(name + "=");
    if (at == std::string::npos) return "(absent)";
    at += name.size() + 1;
    bool quoted = header[at] == '"';
    if (quoted) ++at;
    size_t end = header.find(quoted ? "\"" : ",", at);
    return header.substr(at, end - at);
}

} // namespace

TEST(Digest, MatchesTheRfcExample) {
    Driver driver;
    std::string header = header_for(driver, "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    EXPECT_EQ(field(header, "response"), "6629fae49393a05397450978507c4ef1");
    // The challenge offers auth and auth-int; the answer must settle on auth, since the expected
    // response hash includes the chosen qop.
    EXPECT_EQ(field(header, "qop"), "auth");
    EXPECT_EQ(field(header, "nc"), "00000001");
    EXPECT_EQ(field(header, "cnonce"), "0a4f113b");
    EXPECT_EQ(field(header, "opaque"), "5ccc069c403ebaf9f0171e9517f40e41");
    // rfind with position 0 can match at the start alone, so this is a prefix test that also fixes
    // the order of the first two fields.
    EXPECT_EQ(header.rfind("Proxy-Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", ", 0), 0u);
    EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
}

TEST(Digest, ChallengeVariants) {
    Driver driver;
    // An MD5 digest is 32 hex digits, plus one byte for the terminator.
    char ha1[33], ha2[33], response[33];
    // The realm holds a comma on purpose: a parser that splits the challenge at commas without
    // regard to quotes would hash a different realm.
    std::string secret = "Mufasa:a, b:Circle Of Life";
    sf_md5_hex(secret.data(), secret.size(), ha1);
    // For CONNECT the digest URI is the host and port, not a path.
    std::string a2 = "CONNECT:h:443";
    sf_md5_hex(a2.data(), a2.size(), ha2);
    std::string all = std::string(ha1) + ":n1:" + ha2;
    sf_md5_hex(all.data(), all.size(), response);

    // No qop: MD5(HA1:nonce:HA2), and no qop, nc or cnonce sent.
    std::string header = header_for(driver, "realm=\"a, b\", nonce=n1, opaque=unquoted", nullptr, "h:443", "CONNECT");
    EXPECT_EQ(field(header, "realm"), "a, b");
    EXPECT_EQ(field(header, "response"), response);
    // The nonce came unquoted and still counts in the response above, while the unquoted opaque is
    // not sent back.
    for (const char *absent : {"qop", "nc", "cnonce", "opaque"}) EXPECT_EQ(field(header, absent), "(absent)") << absent;

    // A drawn client nonce is 16 hex digits and differs between answers.
    std::string one = header_for(driver, "realm=\"r\", nonce=\"n\", qop=\"auth\"", nullptr);
    std::string two = header_for(driver, "realm=\"r\", nonce=\"n\", qop=\"auth\"", nullptr);
    EXPECT_EQ(field(one, "cnonce").size(), 16u);
    EXPECT_NE(field(one, "cnonce"), field(two, "cnonce"));

    // A null message means that no message is checked, as in the accepted cases.
    struct Case {
        const char *challenge;
        bool accepted;
        const char *message;
    } cases[] = {
        {"realm=\"r\", nonce=\"n\", algorithm=MD5", true, nullptr},
        {"realm=\"r\", nonce=\"n\", algorithm=md5", true, nullptr},
        {"realm=\"r\", nonce=\"n\", algorithm=MD5-sess, qop=\"auth\"", true, nullptr},
        {"realm=\"r\", nonce=\"n\", algorithm=SHA-256", false, "Conection to proxy failed - unknown algorithm"},
        {"realm=\"r\", nonce=\"n\", qop=\"auth-conf\"", false, "Conection to proxy failed - unknown qop"},
        // A control byte from the proxy would travel into our header line.
        {"realm=\"r\rX-Injected: 1\", nonce=\"n\"", false, "Conection to proxy failed - invalid challenge"},
        {"realm=\"r\", nonce=\"n\\\nX: y\"", false, "Conection to proxy failed - invalid challenge"},
        {"realm=\"r\", nonce=\"n\", opaque=\"o\x01\"", false, "Conection to proxy failed - invalid challenge"},
    };
    for (const Case &c : cases) {
        // Several cases expect the same text, so a message left over from the case before could
        // satisfy the check.
        posted().clear();
        std::string answer = header_for(driver, c.challenge);
        EXPECT_EQ(answer != "(null)", c.accepted) << c.challenge;
        if (c.message) {
            EXPECT_TRUE(any_message(c.message)) << c.challenge;
        }
    }
    // The algorithm goes back in the spelling the proxy used, not in a normalised one.
    EXPECT_EQ(field(header_for(driver, "realm=\"r\", nonce=\"n\", algorithm=md5"), "algorithm"), "md5");
}

TEST(Digest, ResponseIsNeverLogged) {
    std::string path = scratch_dir() + "/digest.log";
    Driver driver(31);
    sf_logging_file(driver.context, path.c_str());
    std::string header = header_for(driver, "realm=\"r\", nonce=\"n\", qop=\"auth\"");
    std::string log = read_file(path);
    // These two checks show that the Digest calculation did write to the log; without them an
    // empty log would pass the check for the response below.
    EXPECT_NE(log.find("Proxy Auth: Digest"), std::string::npos);
    EXPECT_NE(log.find("HA2: "), std::string::npos);
    EXPECT_EQ(log.find(field(header, "response")), std::string::npos);
}

TEST(Basic, Base64WithoutLineBreaks) {
    // 64 bytes make 22 groups of three, the last one padded, and so 22 * 4 = 88 characters. That
    // is long enough for an encoder that wraps its lines to show a newline.
    std::string text(64, 'a');
    char *encoded = sf_base64_enc(text.c_str());
    EXPECT_EQ(strlen(encoded), 88u);
    EXPECT_EQ(strchr(encoded, '\n'), nullptr);
    free(encoded);
    // 19 bytes leave one byte over after six groups, which gives the two padding signs.
    encoded = sf_base64_enc("Aladdin:open sesame");
    EXPECT_STREQ(encoded, "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    free(encoded);
}

TEST(Urls, HostAndPort) {
    // A null host marks a URL that must be refused. Without a port in the URL, http gives 80 and
    // https gives 443. The port 4294988296 is 2^32 + 21000, so a parser that wraps at 32 bits
    // would take it for 21000.
    struct Case {
        const char *url;
        const char *host;
        unsigned port;
    } cases[] = {
        {"https://login.example.com:8443/services/Soap/u/27", "login.example.com", 8443},
        {"http://proxy.local/path", "proxy.local", 80},
        {"https://na1.example.com", "na1.example.com", 443},
        {"https://127.0.0.1:40000/x", "127.0.0.1", 40000},
        {"ftp://host/", nullptr, 0},
        {"HTTPS://host/", nullptr, 0},
        {"https://bad host/", nullptr, 0},
        {"https://evil\r\nX: y/", nullptr, 0},
        {"https:///nohost", nullptr, 0},
        // The path travels in the request line too.
        {"https://na1.example.com/services/Soap/u/27\r\nX-Injected: 1", nullptr, 0},
        {"https://na1.example.com/a b", nullptr, 0},
        {"https://na1.example.com:443/\t", nullptr, 0},
        {"https://na1.example.com/\x7f", nullptr, 0},
        // A port is 1 to 65535 in digits alone, ending at the path or the end.
        {"https://h:65535", "h", 65535},
        {"https://h:1/x", "h", 1},
        {"https://h:4294988296/", nullptr, 0},
        {"https://h:21000abc/", nullptr, 0},
        {"https://h:+21000/", nullptr, 0},
        {"https://h:-1/", nullptr, 0},
        {"https://h:0/", nullptr, 0},
        {"https://h:65536/", nullptr, 0},
        {"https://h:/", nullptr, 0},
        {"https://h:", nullptr, 0},
        {"https://h:443:443/", nullptr, 0},
    };
    for (const Case &c : cases) {
        unsigned port = 0;
        char *host = sf_extract_host(c.url, &port);
        if (!c.host) {
            EXPECT_EQ(host, nullptr) << c.url;
        } else {
            // Stops here on null, because the string comparison and the port mean something only
            // for an accepted URL.
            ASSERT_NE(host, nullptr) << c.url;
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
        // Also reached with null for the refused URLs, where free does nothing.
        free(host);
    }
}
