// Tokens as the grammar sees them, shown through the trees they build:
// keywords in any case, DAY only in interval contexts, qualifiers, quoted
// and bracketed names, strings, numbers, binary literals, the concatenation
// operators and the escape openers.
#include <gtest/gtest.h>

#include "parse_fixture.h"
#include "sql_corpus.h"

namespace {

void expect_trees(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(parse_to_text(cases[i].text), cases[i].tree) << cases[i].text;
}

TEST(Scanner, WordsNamesAndLiterals) {
    expect_trees(corpus::scanner_word_cases, std::size(corpus::scanner_word_cases));
}

TEST(Scanner, EscapeOpeners) { expect_trees(corpus::escape_opener_cases, std::size(corpus::escape_opener_cases)); }

} // namespace
