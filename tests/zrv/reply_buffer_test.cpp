// The reply buffer a context keeps from reply to reply: replies read over
// the in-memory byte source land in it, a reply read while it is lent gets
// a buffer of its own, copies and a reply that outlives its context keep
// their bytes, and the bytes a reply used (a session id among them) are
// wiped when the buffer comes back or a read fails part way.
#include <gtest/gtest.h>

#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

std::string reply_of(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string body_of(const SFRESPONSE *reply) {
    return reply && reply->body ? std::string(reply->body, static_cast<size_t>(reply->body_length)) : "";
}

SFRESPONSE *read_on(SFCONTEXT *context, const std::string &wire) {
    Source source{context, wire};
    source.step = 4096;
    return read_from(source);
}

bool all_zero(const char *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (bytes[i]) return false;
    return true;
}

const std::string kSecret = "<sessionId>00DSECRET!xyz</sessionId>";

} // namespace

TEST(ReplyBuffer, IsReusedFromReplyToReplyAndWipedAsItComesBack) {
    Driver driver;
    // Plain, chunked and read to the close: every framing reads into the
    // same kept buffer.
    const struct {
        std::string wire, body;
    } replies[] = {
        {reply_of(kSecret), kSecret},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<a/>x\r\n3\r\nyz!\r\n0\r\n\r\n", "<a/>xyz!"},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kSecret + kSecret, kSecret + kSecret},
    };
    const char *kept = nullptr;
    for (const auto &r : replies) {
        SCOPED_TRACE(r.body);
        SFRESPONSE *reply = read_on(driver.context, r.wire);
        ASSERT_EQ(sf_response_code(reply), 200);
        const size_t length = static_cast<size_t>(reply->body_length);
        EXPECT_EQ(body_of(reply), r.body);
        if (kept) {
            EXPECT_EQ(reply->body, kept) << "the kept buffer is lent again";
        }
        kept = reply->body;
        sf_release_response(reply);
        ASSERT_EQ(driver.context->reply_buffer, kept);
        EXPECT_TRUE(all_zero(kept, length)) << "the bytes a reply used are wiped";
    }
}

TEST(ReplyBuffer, ASecondReplyReadWhileTheFirstIsLentHasItsOwn) {
    Driver driver;
    SFRESPONSE *first = read_on(driver.context, reply_of("<first/>"));
    SFRESPONSE *second = read_on(driver.context, reply_of("<second/>"));
    ASSERT_NE(first->body, second->body);
    EXPECT_EQ(body_of(first), "<first/>");
    EXPECT_EQ(body_of(second), "<second/>");
    const char *kept = first->body;
    sf_release_response(first);
    // The first's buffer is free again, the second's is still its own.
    SFRESPONSE *third = read_on(driver.context, reply_of("<third/>"));
    EXPECT_EQ(third->body, kept);
    EXPECT_EQ(body_of(second), "<second/>");
    EXPECT_EQ(body_of(third), "<third/>");
    sf_release_response(second);
    sf_release_response(third);
}

// The reply caches keep copies; a reply can also be released after the
// connection that read it is gone.
TEST(ReplyBuffer, CopiesAndRepliesThatOutliveTheirContextKeepTheirBytes) {
    SFCONTEXT *context = sf_new_context(nullptr);
    SFRESPONSE *original = read_on(context, reply_of(kSecret));
    SFRESPONSE *copy = sf_duplicate_response(nullptr, original);
    ASSERT_NE(copy->body, original->body);
    sf_release_response(original);
    SFRESPONSE *later = read_on(context, reply_of("<later/>"));
    EXPECT_EQ(body_of(copy), kSecret) << "a later reply in the kept buffer never shows through a copy";
    sf_release_context(context);
    EXPECT_EQ(body_of(later), "<later/>");
    EXPECT_EQ(later->context, nullptr);
    sf_release_response(later);
    sf_release_response(copy);
}

TEST(ReplyBuffer, AReadThatFailsPartWayLeavesNothingInTheBuffer) {
    // Each announces more bytes than arrive before the stream ends.
    const struct {
        std::string wire;
        size_t announced;
    } cut[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kSecret, 100},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + kSecret, 0x40},
    };
    for (const auto &c : cut) {
        Driver driver;
        SFRESPONSE *reply = read_on(driver.context, c.wire);
        EXPECT_EQ(sf_response_code(reply), 0);
        EXPECT_EQ(reply->body, nullptr);
        ASSERT_NE(driver.context->reply_buffer, nullptr);
        EXPECT_TRUE(all_zero(driver.context->reply_buffer, c.announced));
        sf_release_response(reply);
    }
}
