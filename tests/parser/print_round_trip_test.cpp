// The SQL printer against the parser: every text of the parser's corpus that
// parses prints as SQL that parses again into exactly the same tree, and
// printing that tree gives the same text again.
#include <gtest/gtest.h>

#include <vector>

#include "dataio/reserved_words.h"
#include "print_fixture.h"
#include "sql_corpus.h"

namespace {

// The whole statements a corpus case stands for.
std::vector<std::string> statements_of(const Case &c, CaseWrap wrap) {
    switch (wrap) {
    case CaseWrap::CONDITION: return {std::string("SELECT * FROM t WHERE ") + c.text};
    case CaseWrap::ITEM: return {std::string("SELECT ") + c.text + " FROM t"};
    case CaseWrap::TYPE:
        return {std::string("SELECT CAST(x AS ") + c.text + ") FROM t",
                std::string("CREATE TABLE t (c ") + c.text + ")"};
    case CaseWrap::TEXT: break;
    }
    return {c.text};
}

// Parse, print, parse the print: same exact tree, and the print is a fixed
// point. Answers a description of the first difference, or "".
std::string round_trip(const std::string &text) {
    Parsed first(text);
    if (!first.ok()) return "";
    int rc = 0;
    std::string printed = print_parse(first, &rc);
    if (rc != 0) return "printer answered " + std::to_string(rc) + " with " + printed;
    Parsed second(printed);
    if (!second.ok()) return "print does not parse: " + printed + "\n  " + second.error();
    if (second.exact() != first.exact())
        return "tree differs after " + printed + "\n  was " + first.exact() + "\n  now " + second.exact();
    std::string again = print_parse(second);
    if (again != printed) return "print is not a fixed point:\n  " + printed + "\n  " + again;
    return "";
}

TEST(PrintRoundTrip, EveryCorpusTextThatParsesComesBackAsTheSameTree) {
    int parsed = 0;
    for (const corpus::Table &table : corpus::tables) {
        for (size_t i = 0; i < table.count; ++i) {
            for (const std::string &text : statements_of(table.cases[i], table.wrap)) {
                parsed += Parsed(text).ok();
                EXPECT_EQ(round_trip(text), "") << table.name << ": " << text;
            }
        }
    }
    EXPECT_GT(parsed, 0);
}

// A bracketed name in capitals prints bare unless it is spelt as a reserved
// word, which the scanner would read as its keyword: the printer and the
// scanner must agree on every word of the list, as a column, a table and an
// alias.
TEST(PrintRoundTrip, EveryReservedWordAsANameComesBackAsTheSameTree) {
    constexpr const char *words[] = {
#define RESERVED_TEXT(text, token) text,
        QVSF_RESERVED_WORDS(RESERVED_TEXT)
#undef RESERVED_TEXT
    };
    for (const char *word : words) {
        std::string name = std::string("[") + word + "]";
        std::string text = "SELECT " + name + ", x " + name + " FROM " + name + " " + name;
        ASSERT_TRUE(Parsed(text).ok()) << text;
        EXPECT_EQ(round_trip(text), "") << text;
    }
}

} // namespace
