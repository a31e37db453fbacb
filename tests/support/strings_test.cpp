// Bounded copies into application buffers: whole texts, cuts between whole
// UTF-8 characters, full lengths reported, appending.
#include <gtest/gtest.h>

#include <cstring>

#include "support/strings.h"

TEST(CopyStrBuffer, Cases) {
    struct Case {
        const char *text;
        SQLSMALLINT size;
        int cut;
        const char *kept;
        SQLSMALLINT length;
    };
    const Case cases[] = {
        {"hello", 10, 0, "hello", 5},
        {"hello", 6, 0, "hello", 5},
        {"hello", 5, 1, "hell", 5},
        {"hello", 1, 1, "", 5},
        {"", 1, 0, "", 0},
        {nullptr, 4, 0, "", 0},
        {"caf\xC3\xA9", 5, 1, "caf", 5}, // é does not fit whole
        {"caf\xC3\xA9", 6, 0, "caf\xC3\xA9", 5},
        {"\xE6\xBC\xA2\xE5\xAD\x97", 6, 1, "\xE6\xBC\xA2", 6}, // 漢 fits, 字 does not
        {"\xF0\x9F\x98\x80", 4, 1, "", 4},                     // an emoji needs all four bytes
    };
    for (const Case &c : cases) {
        char buffer[16];
        memset(buffer, 'X', sizeof buffer);
        SQLSMALLINT length = -1;
        EXPECT_EQ(copy_str_buffer(buffer, c.size, &length, c.text), c.cut) << c.size;
        EXPECT_STREQ(buffer, c.kept) << c.size;
        EXPECT_EQ(length, c.length);
        for (int i = c.size; i < 16; ++i) EXPECT_EQ(buffer[i], 'X') << "wrote past the buffer";
    }
    SQLSMALLINT length = 0;
    EXPECT_EQ(copy_str_buffer(nullptr, 0, &length, "abc"), 0);
    EXPECT_EQ(length, 3);
    char untouched[2] = {'Y', 'Y'};
    EXPECT_EQ(copy_str_buffer(untouched, 0, &length, "abc"), 1);
    EXPECT_EQ(untouched[0], 'Y');
}

TEST(CopyStrBuffer, AppendingAndWideLengths) {
    char buffer[8] = "";
    SQLSMALLINT length = 0;
    EXPECT_EQ(cat_str_buffer(buffer, sizeof buffer, &length, "PWD:"), 0);
    EXPECT_EQ(cat_str_buffer(buffer, sizeof buffer, &length, "abc"), 0);
    EXPECT_STREQ(buffer, "PWD:abc");
    EXPECT_EQ(cat_str_buffer(buffer, sizeof buffer, &length, "xyz"), 1);
    EXPECT_STREQ(buffer, "PWD:abc");
    EXPECT_EQ(length, 10);
    // Later pieces after a cut still count in full and write nothing.
    EXPECT_EQ(cat_str_buffer(buffer, sizeof buffer, &length, "12"), 1);
    EXPECT_STREQ(buffer, "PWD:abc");
    EXPECT_EQ(length, 12);

    char big[4];
    SQLLEN wide_length = 0;
    EXPECT_EQ(copy_str_bufferl(big, 4, &wide_length, "0123456789"), 1);
    EXPECT_STREQ(big, "012");
    EXPECT_EQ(wide_length, 10);
}
