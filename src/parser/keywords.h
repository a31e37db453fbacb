// Keyword lookup of the SQL scanner (internal to src/parser).
#pragma once
#include <cstddef>

// The keyword token of a word (any case), or 0 when it is not reserved.
int sql92_keyword_token(const char *word, size_t length);
