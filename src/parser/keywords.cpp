// The keyword tokens of the SQL scanner: the token of each reserved word, in
// the order of the list of reserved words (dataio/reserved_words.h), which
// finds a word's place. Words that are not in it are identifiers.

#include "parser/keywords.h"

#include "dataio/reserved_words.h"
#include "sql_grammar.hpp"

namespace {

constexpr int keyword_tokens[] = {
#define QVSF_RESERVED_TOKEN(text, token) K_##token,
    QVSF_RESERVED_WORDS(QVSF_RESERVED_TOKEN)
#undef QVSF_RESERVED_TOKEN
};

} // namespace

int sql92_keyword_token(const char *word, size_t length) {
    int place = reserved_word_index(word, length);
    return place < 0 ? 0 : keyword_tokens[place];
}
