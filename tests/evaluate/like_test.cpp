// LIKE patterns: matching (a table of cases, random texts and patterns
// against SQLite's LIKE), a long value, the shapes that would make a
// backtracking matcher explode, compiling without a context, and the range
// strings of the literal prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "common/sqlite_oracle.h"
#include "evaluate/like.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

struct LikeFixture : ::testing::Test {
    MemHandle *h = qv_mem_alloc_handle(nullptr);
    ~LikeFixture() override { qv_mem_release_handle(h); }

    Value *text(const std::string &t) {
        Value *v = NewValue(h, t.size());
        v->type = VT_CHAR;
        v->length = static_cast<int64_t>(t.size());
        std::memcpy(v->data.text, t.data(), t.size());
        return v;
    }
    LikePredicate *node(Value *pattern, Value *escape = nullptr) {
        auto *n = static_cast<LikePredicate *>(newNode(sizeof(LikePredicate), NODE_LIKE_PREDICATE, h));
        n->pattern = reinterpret_cast<ParseNode *>(pattern);
        n->escape = reinterpret_cast<ParseNode *>(escape);
        return n;
    }
    // Compiles without a context, as the validator does; -1 when refused.
    int compile(LikePredicate *n) {
        return compile_like(reinterpret_cast<ParseNode *>(n), h, nullptr) == StepResult::done ? 0 : -1;
    }
    int matches(const std::string &value, const std::string &pattern, const char *escape = nullptr) {
        LikePredicate *n = node(text(pattern), escape ? text(escape) : nullptr);
        if (compile(n) != 0) return -1;
        return check_like(reinterpret_cast<ParseNode *>(n), text(value)) ? 1 : 0;
    }
};

TEST_F(LikeFixture, MatchesTheTableOfCases) {
    struct Case {
        const char *value, *pattern, *escape;
        int expected; // 1 match, 0 no match, -1 does not compile
    } cases[] = {
        {"ABC", "a%", nullptr, 1},
        {"abc", "a_c", nullptr, 1},
        {"abc", "a?c", nullptr, 1},
        {"abc", "a*", nullptr, 1},
        {"aab", "ab", nullptr, 0},
        {"aab", "%ab", nullptr, 1},
        {"ab", "ab_", nullptr, 0},
        {"", "", nullptr, 1},
        {"a", "", nullptr, 0},
        {"", "%", nullptr, 1},
        {"", "_", nullptr, 0},
        {"a%", "a\\%", nullptr, 1},
        {"ab", "a\\%", nullptr, 0},
        {"ab\\", "ab\\", nullptr, -1},
        {"a_b", "a!_b", "!", 1},
        {"axb", "a!_b", "!", 0},
        {"a%b", "a%%b", nullptr, 1}, // a run of % is one %
        {"a_", "a__", "_", 0},       // an escape that is a wildcard stays a wildcard
        // One UTF-8 character for _, whatever its byte count.
        {"\xC3\xA9", "_", nullptr, 1},
        {"\xC3\xA9", "__", nullptr, 0},
        {"x\xE2\x82\xACy", "x_y", nullptr, 1},
        {"\xF0\x9F\x98\x80", "_", nullptr, 1},
        // Case folding is ASCII only, on unsigned bytes.
        {"\xC3\x89", "\xC3\xA9", nullptr, 0},
        {"\xC3\xA9", "\xC3\xA9%", nullptr, 1},
        {"[", "{", nullptr, 0},
        // A last % takes the rest whatever it holds; % steps over whole
        // characters, never into one.
        {"ab", "ab%", nullptr, 1},
        {"ab\xFF\xC3", "ab%", nullptr, 1},
        {"a", "ab%", nullptr, 0},
        {"a\xC3\xA9z", "a%z", nullptr, 1},
        {"x\xC3\xA9", "%\xA9", nullptr, 0},
        {"mississippi", "%iss%ppi", nullptr, 1},
        {"mississippi", "m%s_s%i", nullptr, 1},
        {"mississippi", "%s%s%s%s%", nullptr, 1},
        {"mississippi", "%s%s%s%s%s%", nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matches(c.value, c.pattern, c.escape), c.expected)
            << "'" << c.value << "' LIKE '" << c.pattern << "'";
}

// Random ASCII texts and patterns (no backslash, "*" or "?", which SQLite
// reads differently) agree with SQLite's LIKE.
TEST_F(LikeFixture, AgreesWithSqliteOnRandomTexts) {
    SqliteOracle sqlite;
    std::mt19937 rng(20261218);
    const std::string letters = "aAbBc ";
    const std::string pattern_letters = "aAbBc %%__";
    auto draw = [&](const std::string &alphabet, int max) {
        std::string s;
        int n = static_cast<int>(rng() % (max + 1));
        for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string value = draw(letters, 8), pattern = draw(pattern_letters, 6);
        long long expected = sqlite.scalar("SELECT " + sql_quote(value) + " LIKE " + sql_quote(pattern));
        ASSERT_EQ(matches(value, pattern), expected) << "'" << value << "' LIKE '" << pattern << "'";
    }
}

TEST_F(LikeFixture, ManyPercentSignsOverALongTextFinish) {
    std::string as(100000, 'a');
    EXPECT_EQ(matches(as, "%a%a%a%a%b"), 0);
    EXPECT_EQ(matches(as + "b", "%a%a%a%a%b"), 1);
    EXPECT_EQ(matches(as, "%a%a%a%a%a_"), 1);
}

TEST_F(LikeFixture, LongVarcharMatchesAsItsText) {
    std::string body(5000, 'x');
    body += "needle";
    body += std::string(3000, 'y');
    LongBuffer *buffer = allocate_long_buffer(h, 0, 0, nullptr, -1);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(append_to_long_buffer(buffer, body.data(), body.size()), 0);
    buffer->complete = 1;
    Value *v = NewValue(h, 0);
    v->type = VT_LONG_VARCHAR;
    v->long_buffer = buffer;
    for (auto [pattern, expected] :
         {std::pair{"%NEEDLE%", true}, {"x%needle%y", true}, {"%needle", false}, {"x_%y", true}}) {
        LikePredicate *n = node(text(pattern));
        ASSERT_EQ(compile(n), 0);
        EXPECT_EQ(check_like(reinterpret_cast<ParseNode *>(n), v), expected) << pattern;
        EXPECT_EQ(check_like(reinterpret_cast<ParseNode *>(n), v), expected) << pattern << " (second read)";
    }
    release_long_buffer(buffer);
}

TEST_F(LikeFixture, PatternsAreReadWhole) {
    std::string pattern(6000, 'q');
    pattern += "%";
    EXPECT_EQ(matches(std::string(6000, 'q') + "tail", pattern), 1);
    EXPECT_EQ(matches(std::string(5999, 'q') + "r", pattern), 0);
}

TEST_F(LikeFixture, NullAndLateBoundPatterns) {
    // A NULL pattern compiles and matches nothing.
    Value *null_literal = NewValue(h, 0);
    null_literal->type = VT_NULL;
    null_literal->null_flag = VALUE_IS_NULL;
    LikePredicate *n = node(null_literal);
    ASSERT_EQ(compile(n), 0);
    ASSERT_NE(n->compiled, nullptr);
    EXPECT_TRUE(value_is_null(n->compiled));
    EXPECT_FALSE(check_like(reinterpret_cast<ParseNode *>(n), text("")));

    // USER is resolved only at evaluation: without a context nothing is compiled.
    Value *user = NewValue(h, 0);
    user->type = VT_USER;
    LikePredicate *u = node(user);
    EXPECT_EQ(compile(u), 0);
    EXPECT_EQ(u->compiled, nullptr);

    // A refused compile keeps the pattern compiled before.
    LikePredicate *k = node(text("ab%"));
    ASSERT_EQ(compile(k), 0);
    Value *before = k->compiled;
    k->pattern = reinterpret_cast<ParseNode *>(text("ab\\"));
    EXPECT_EQ(compile(k), -1);
    EXPECT_EQ(k->compiled, before);
    EXPECT_TRUE(check_like(reinterpret_cast<ParseNode *>(k), text("abc")));
}

TEST_F(LikeFixture, TheCompiledCodeReadsAsDocumented) {
    LikePredicate *n = node(text("a\\%_%b"));
    ASSERT_EQ(compile(n), 0);
    const unsigned char expected[] = {LIKE_LITERAL, 'a',          LIKE_LITERAL, '%',     LIKE_ONE_CHAR,
                                      LIKE_ANY,     LIKE_LITERAL, 'b',          LIKE_END};
    const unsigned char *code = like_code(reinterpret_cast<ParseNode *>(n));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(code), sizeof expected),
              std::string(reinterpret_cast<const char *>(expected), sizeof expected));
}

// The lower bound lies below every case variant of the prefix.
TEST_F(LikeFixture, LowerBoundOfTheLiteralPrefix) {
    struct Case {
        const char *pattern, *start;
    } cases[] = {
        {"abc%", "ABC"},   {"aBc_", "ABC"},   {"%abc", ""}, {"_x", ""},
        {"", ""},          {"a\\%b%", "A%B"}, {"9z", "9Z"}, {"ab\xFF\xFF%", "AB\xFF\xFF"},
        {"\xFF%", "\xFF"},
    };
    for (const Case &c : cases) {
        LikePredicate *n = node(text(c.pattern));
        ASSERT_EQ(compile(n), 0) << c.pattern;
        char start[256];
        int ns = get_like_start_string(reinterpret_cast<ParseNode *>(n), start, 255);
        EXPECT_EQ(std::string(start, ns), c.start) << c.pattern;
        EXPECT_EQ(start[ns], '\0');
    }
    // The bound holds every value the pattern matches.
    LikePredicate *n = node(text("aBc%"));
    ASSERT_EQ(compile(n), 0);
    char start[8];
    std::string s(start, get_like_start_string(reinterpret_cast<ParseNode *>(n), start, 7));
    for (const char *v : {"abc", "ABC", "aBcZZZ", "Abc\xFF", "abcz"}) EXPECT_LE(s, std::string(v)) << v;
    // A prefix longer than the buffer is cut to it.
    EXPECT_EQ(get_like_start_string(reinterpret_cast<ParseNode *>(n), start, 2), 2);
    EXPECT_EQ(std::string(start), "AB");
}

} // namespace
