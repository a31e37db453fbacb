// The transport context: record kinds, how failures are posted and kept,
// counted strings, and the deadline bookkeeping of iterators and exchanges.
#include <gtest/gtest.h>

#include "zrv/zrv.h"
#include "zrv_test_support.h"

using namespace zrv_test;

TEST(Context, ExtractMapsContextAndRequestOnly) {
    Driver driver;
    SFREQUEST *request = sf_new_request(driver.context);
    SFRESPONSE *response = sf_new_response(driver.context);
    uint32_t other = 0x1234;
    EXPECT_EQ(sf_extract_context(driver.context), driver.context);
    EXPECT_EQ(sf_extract_context(request), driver.context);
    EXPECT_EQ(sf_extract_context(response), nullptr);
    EXPECT_EQ(sf_extract_context(&other), nullptr);
    EXPECT_STREQ(last_sf_error(request), "");
    sf_release_request(request);
    sf_release_response(response);
}

TEST(Context, PostedErrorsReachServicesAndLastError) {
    Driver driver;
    post_sf_error(driver.context, Condition::memory, 0, nullptr);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].sqlstate, "HY001");
    EXPECT_EQ(posted()[0].message, "Memory allocation error");
    EXPECT_EQ(posted()[0].origin, "Tarnwick Skyfold Driver");
    EXPECT_EQ(posted()[0].handle, driver.handle.connection);

    // While a statement's call runs, its diagnostics go to the statement.
    int statement = 0;
    driver.handle.report_on = &statement;
    SFREQUEST *request = sf_new_request(driver.context);
    post_sf_error(request, Condition::cannot_connect_text, 7, "Failed to find host address '%s'", "nohost");
    EXPECT_EQ(posted().back().handle, &statement);
    EXPECT_EQ(posted().back().native, 7);
    EXPECT_EQ(posted().back().sqlstate, "08001");
    EXPECT_STREQ(last_sf_error(driver.context), "Failed to find host address 'nohost'");
    sf_release_request(request);

    // A message past the buffer is cut the formatter's way, in both places.
    std::string long_text(3000, 'x');
    post_sf_error(driver.context, Condition::cannot_connect_text, 0, "OS Error: '%s'", long_text.c_str());
    std::string kept = last_sf_error(driver.context);
    EXPECT_LT(kept.size(), 1024u);
    EXPECT_EQ(kept.substr(kept.size() - 3), "...");
    EXPECT_EQ(posted().back().message, kept);
}

TEST(Context, NoServicesKeepsOnlyTheText) {
    ZrvConnection handle{};
    SFCONTEXT *context = sf_new_context(&handle);
    post_sf_error(context, Condition::cannot_connect_text, 0, "SSL connection failed");
    EXPECT_STREQ(last_sf_error(context), "SSL connection failed");
    sf_release_context(context);
}

TEST(Context, CountedStrings) {
    SFSTRING *empty = sf_create_string_from_cstr("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0u);
    SFSTRING *cert = sf_create_string_from_cstr("/etc/ssl/certs");
    EXPECT_EQ(cert->length, 14u);
    EXPECT_EQ(std::string(cert->data, cert->length), "/etc/ssl/certs");
    sf_release_string(empty);
    sf_release_string(cert);
    sf_release_string(nullptr);
}

// The statement's deadline is its iterator's: it bounds an exchange only
// while that exchange runs, and no other iterator of the connection carries it.
TEST(Context, DeadlineBelongsToTheIteratorAndBoundsOnlyItsExchange) {
    Driver driver;
    ZrvIterator first{}, second{};
    first.driver = second.driver = &driver.handle;

    // Thirty seconds from the call, less whatever time the call took on a
    // busy machine.
    int64_t before = sf_monotonic_ms();
    ZRVSetTimeout(&first, 30);
    EXPECT_GE(first.deadline_ms, before + 30000);
    EXPECT_LE(first.deadline_ms, sf_monotonic_ms() + 30000);
    EXPECT_EQ(second.deadline_ms, 0);
    EXPECT_EQ(sf_time_left_ms(driver.context), -1) << "the connection holds no deadline";
    {
        SfExchangeDeadline bound(driver.context, first.deadline_ms);
        EXPECT_GT(sf_time_left_ms(driver.context), 0);
        EXPECT_LE(sf_time_left_ms(driver.context), 30000);
    }
    EXPECT_EQ(sf_time_left_ms(driver.context), -1) << "the bound ends with its exchange";

    // Handed again with fewer seconds left, the nearer deadline stands; more
    // seconds never move it later; a reset forgets it.
    const int64_t thirty = first.deadline_ms;
    ZRVSetTimeout(&first, 60);
    EXPECT_EQ(first.deadline_ms, thirty);
    ZRVSetTimeout(&first, 1);
    EXPECT_LT(first.deadline_ms, thirty);
    zrv_iterator_timeout_done(&first);
    EXPECT_EQ(first.deadline_ms, 0);
    ZRVSetTimeout(&first, 60);
    EXPECT_GT(first.deadline_ms, thirty);
    ZRVSetTimeout(&first, 0);
    EXPECT_EQ(first.deadline_ms, 0);
}

TEST(Context, LogPathThatDoesNotFitIsRefused) {
    Driver driver;
    EXPECT_EQ(sf_logging_file(driver.context, std::string(255, 'a').c_str()), 0);
    EXPECT_EQ(sf_logging_file(driver.context, std::string(256, 'a').c_str()), -1);
    EXPECT_EQ(driver.context->log_path_invalid, 1);
}
