// Shared between the literal grammar's Bison parser, its Flex scanner and
// the parse entry (literal_parse.cpp): the per-parse state both sides reach
// through their parameters, so that no parse keeps process-wide state.
#pragma once
#include <cstdint>

#include "dataio/literal_parse.h"

struct MemHandle;
struct Value;

// The scanner's value of a token.
struct LitToken {
    int32_t number;   // INTEGER: its value
    const char *text; // INTEGER: its digits; WORD: upper-cased copy (handle memory)
};

// What the scanner keeps between tokens (its "extra" data).
struct LitScanState {
    DataioHandle *handle;
    int after_integer; // the last token was an integer (a blank before a digit separates fields)
    int bad_number;    // an integer token did not fit 32 bits
};

// The grammar's semantic values.
union LitSemantic {
    LitToken token;
    int32_t integer;
    char sign;
    void *node;
    Value *value;
};
#define DATAIOSTYPE LitSemantic
#define DATAIOSTYPE_IS_DECLARED 1
// A plain union: the parser may grow its stacks by copying them.
#define DATAIOSTYPE_IS_TRIVIAL 1
#define YYSTYPE_IS_TRIVIAL 1
// The scanner's bison bridge names the value type YYSTYPE.
#define YYSTYPE DATAIOSTYPE

typedef void *yyscan_t;

// The grammar's error callback, which Bison's parser calls by this name
// (defined by the parse entry, literal_parse.cpp).
void dataioerror(yyscan_t scanner, DataioHandle *handle, const char *message);
