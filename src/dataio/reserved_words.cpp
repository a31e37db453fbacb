// The lookup in the list of reserved words (reserved_words.h): a bisection
// over the texts, compared without case, with the list's order checked when
// the driver is compiled.
#include "dataio/reserved_words.h"

#include <cstring>

namespace {

constexpr const char *reserved_words[] = {
#define QVSF_RESERVED_TEXT(text, token) text,
    QVSF_RESERVED_WORDS(QVSF_RESERVED_TEXT)
#undef QVSF_RESERVED_TEXT
};

constexpr size_t text_length(const char *s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

constexpr int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Compares a word of `length` bytes with a table text, both lower-cased.
constexpr int compare_word(const char *word, size_t length, const char *text) {
    for (size_t i = 0;; ++i) {
        int a = i < length ? lower((unsigned char)word[i]) : 0;
        int b = lower((unsigned char)text[i]);
        if (a != b) return a - b;
        if (a == 0) return 0;
    }
}

template <size_t N> constexpr bool sorted(const char *const (&rows)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (compare_word(rows[i - 1], text_length(rows[i - 1]), rows[i]) >= 0) return false;
    return true;
}
static_assert(sizeof(reserved_words) / sizeof(reserved_words[0]) == 160);
static_assert(sorted(reserved_words));

} // namespace

int reserved_word_index(const char *word, size_t length) {
    size_t low = 0, high = sizeof(reserved_words) / sizeof(reserved_words[0]);
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        int c = compare_word(word, length, reserved_words[mid]);
        if (c == 0) return static_cast<int>(mid);
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return -1;
}

bool sql92_is_reserved_word(const char *word) { return reserved_word_index(word, strlen(word)) >= 0; }
