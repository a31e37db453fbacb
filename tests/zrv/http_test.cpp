// HTTP over the transport: the exact request bytes, and the reply reader
// over an in-memory byte source (plain and chunked bodies, header case,
// lengths that lie, and what an incomplete reply does to the connection).
#include <gtest/gtest.h>

#include "zrv_test_support.h"

using namespace zrv_test;

// The request line carries the absolute URI, not just its path, and Content-Length counts the
// body's bytes: "<a></a>" gives 7. The comparison is of the whole text, so a change in header
// order, spacing or line ends fails it.
TEST(Request, BytesOnTheWire) {
    Driver driver;
    SFREQUEST *request = sf_new_request(driver.context);
    sf_request_set_uri(request, "https://na1.example.com/services/Soap/u/27");
    sf_request_set_host(request, "na1.example.com");
    std::string body = "<a></a>", text;
    sf_request_take_body(request, body);
    ASSERT_TRUE(sf_request_wire(request, &text));
    EXPECT_EQ(text, "POST https://na1.example.com/services/Soap/u/27 HTTP/1.1\r\n"
                    "Host: na1.example.com\r\n"
                    "User-Agent: qvSOAP/1.0\r\n"
                    "Content-Type: text/xml; charset=utf-8\r\n"
                    "Content-Length: 7\r\n"
                    "Connection: close\r\n"
                    "SOAPAction: \"\"\r\n"
                    "\r\n"
                    "<a></a>");
    // The same request is written again into the same string. The first text held a Connection
    // line, so finding none now also shows that the call replaces the string's content instead of
    // appending to it.
    driver.context->persistent = 1; // a kept connection does not ask to close
    ASSERT_TRUE(sf_request_wire(request, &text));
    EXPECT_EQ(text.find("Connection:"), std::string::npos);
    driver.context->persistent = 0;
    sf_release_request(request);
}

// A request that cannot go out says so, and its connection is not kept.
TEST(Request, FailedSendIsReported) {
    Driver driver;
    // Set to 1 beforehand, so that the 0 expected at the end can only come from the failed post.
    driver.context->persistent = 1; // a kept connection without a live TLS session
    SFREQUEST *request = sf_new_request(driver.context);
    sf_request_set_uri(request, "https://na1.example.com/services/Soap/u/27");
    sf_request_set_host(request, "na1.example.com");
    std::string body = "<a/>";
    sf_request_take_body(request, body);
    EXPECT_LT(sf_request_post(request), 0);
    sf_release_request(request);
    // Exactly one diagnostic is expected: a failure reported at two levels would make this 2.
    // 08S01 is the ODBC state for a communication link failure.
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].sqlstate, "08S01");
    EXPECT_EQ(driver.context->persistent, 0);
}

TEST(Reply, BodiesAndHeaders) {
    struct Case {
        const char *name;
        std::string wire;
        int status;
        std::string body;
        int chunked, close;
    } cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello", 0, 0},
        {"header case", "HTTP/1.1 500 Server Error\r\ncontent-length: 3\r\nCONNECTION:   Close\r\n\r\nbad", 500, "bad",
         0, 1},
        {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "", 0, 0},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:    chunked\r\n\r\n10\r\n0123456789abcdef\r\n5;ext=1\r\nvwxyz\r\n0\r\nX-Trailer: 1\r\n\r\n",
         200, "0123456789abcdefvwxyz", 1, 0},
        {"leading empty lines", "\r\n\r\nHTTP/1.1 200 OK\nContent-Length: 2\n\nok", 200, "ok", 0, 0},
        {"interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", 200, "z", 0,
         0},
        {"body to close", "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\n<html>not xml</html>", 500,
         "<html>not xml</html>", 0, 1},
        {"no length, kept open", "HTTP/1.1 200 OK\r\n\r\n", 200, "", 0, 0},
    };
    // Chunk sizes are hexadecimal, so the chunked case joins 16 and 5 bytes into 21, dropping the
    // extension after the semicolon and the trailer. Bare LF line ends are accepted, and a 100
    // answer is skipped for the one behind it. Without a length the body runs to the end of the
    // stream only if the reply says close; otherwise it is taken as empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Driver driver(SF_LOG_DETAIL);
        sf_logging_file(driver.context, (scratch_dir() + "/http.log").c_str());
        Source source{driver.context, c.wire};
        SFRESPONSE *reply = read_from(source);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(sf_response_code(reply), c.status);
        // A reply without a body may have a null pointer here, from which a std::string must not
        // be built.
        EXPECT_EQ(std::string(reply->body ? reply->body : "", static_cast<size_t>(reply->body_length)), c.body);
        EXPECT_EQ(reply->chunked, c.chunked);
        EXPECT_EQ(reply->close, c.close);
        EXPECT_TRUE(posted().empty());
        // Bytes left over on a kept connection would be read as the start of the next reply. In
        // the chunked case this covers the trailer and the empty line after the zero chunk.
        EXPECT_EQ(source.at, source.data.size()) << "the reply must be consumed whole";
        sf_release_response(reply);
    }
}

TEST(Reply, ChunkSizesAreLogged) {
    std::string path = scratch_dir() + "/chunks.log";
    Driver driver(SF_LOG_DETAIL);
    sf_logging_file(driver.context, path.c_str());
    Source source{
        driver.context,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n5\r\nvwxyz\r\n0\r\n\r\n"};
    SFRESPONSE *reply = read_from(source);
    EXPECT_EQ(reply->body_length, 21);
    std::string log = read_file(path);
    // The closing chunk of size 0 is logged too, hence three lines for two chunks of data.
    EXPECT_EQ(count_of(log, "CHUNK: "), 3u);
    // The size appears as on the wire, in hexadecimal, while the total below is decimal: 0x10 + 5
    // = 21.
    EXPECT_NE(log.find("CHUNK: 10\n"), std::string::npos);
    EXPECT_NE(log.find("Total Data: 21"), std::string::npos);
    sf_release_response(reply);
}

// Every one of these leaves no usable reply: status 0, a diagnostic, and a
// persistent connection that the next call opens again.
TEST(Reply, IncompleteOrLyingRepliesFail) {
    struct Case {
        const char *name;
        std::string wire;
        // What the source reports once its bytes are used up: 0 for a clean end, -1 for a failed
        // read.
        long at_end = 0;
    } cases[] = {
        {"nothing at all", ""},
        // Only a clean end of the stream ends a body that runs to the close.
        {"body to close cut by a failed read", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<soap>partial", -1},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
        {"length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\nabc"},
        {"chunk past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\nabc"},
        {"short chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\nabc"},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"chunk data longer than said", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"},
        {"headers cut off", "HTTP/1.1 200 OK\r\nContent-Le"},
        {"no status line", "Content-Length: 2\r\n\r\nok"},
    };
    // The sizes miss in both directions: chunk size 20 promises 32 bytes and 3 follow, while chunk
    // size 2 leaves the "c" where the line end must stand. The last case has a matching length and
    // body, yet fails for want of a status line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Driver driver;
        driver.context->persistent = 1;
        Source source{driver.context, c.wire};
        source.at_end = c.at_end;
        SFRESPONSE *reply = read_from(source);
        // Even a failed read hands back a reply object, so a caller has to test the status for 0,
        // not the pointer, and still release it.
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(sf_response_code(reply), 0);
        EXPECT_EQ(reply->body_length, 0);
        EXPECT_EQ(driver.context->persistent, 0);
        // Asserted rather than expected, because back() on an empty list is undefined.
        ASSERT_FALSE(posted().empty());
        EXPECT_EQ(posted().back().sqlstate, "08S01");
        sf_release_response(reply);
    }
}

TEST(Reply, CloseEndsPersistence) {
    Driver driver;
    driver.context->persistent = 1;
    Source source{driver.context, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"};
    SFRESPONSE *reply = read_from(source);
    EXPECT_EQ(reply->status, 200);
    // The reply itself is good; its Connection header alone clears the flag.
    EXPECT_EQ(driver.context->persistent, 0);
    SFRESPONSE *copy = sf_duplicate_response(nullptr, reply);
    EXPECT_EQ(copy->status, 200);
    EXPECT_EQ(std::string(copy->body, 2), "ok");
    // The copy owns a body of its own, so the two replies are released separately. The close mark
    // is not carried over.
    EXPECT_NE(copy->body, reply->body);
    EXPECT_EQ(copy->close, 0);
    sf_release_response(copy);
    sf_release_response(reply);
}

// A session id that arrives split across two chunks is still masked.
TEST(Reply, SecretSplitAcrossChunksIsMasked) {
    std::string path = scratch_dir() + "/split.log";
    // Mask 31 includes 16, the bit that turns on packet dumps; without it no body would reach the
    // log.
    Driver driver(31);
    sf_logging_file(driver.context, path.c_str());
    // The cut falls inside the tag name, so neither chunk holds a whole start tag, and masking
    // each chunk by itself would miss the id.
    std::string first = "<result><sessi", second = "onId>00DSECRET!xyz</sessionId></result>";
    char sizes[2][16];
    // Written in hexadecimal as chunk sizes must be: 14 bytes give "e" and 39 give "27".
    snprintf(sizes[0], 16, "%zx", first.size());
    snprintf(sizes[1], 16, "%zx", second.size());
    Source source{driver.context, std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + sizes[0] +
                                      "\r\n" + first + "\r\n" + sizes[1] + "\r\n" + second + "\r\n0\r\n\r\n"};
    SFRESPONSE *reply = read_from(source);
    EXPECT_EQ(reply->body_length, static_cast<int>(first.size() + second.size()));
    std::string log = read_file(path);
    // Proves that chunks were dumped at all; otherwise an empty log would satisfy the two checks
    // below.
    EXPECT_NE(log.find("Respose Body Chunk ("), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(log.find("00DS"), std::string::npos);
    sf_release_response(reply);
}
