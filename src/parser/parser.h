// The SQL parser's interface: a parse handle owns one parse tree (the list of
// statement nodes of one SQL text) in a private arena, and the text of the
// error that ended a failed parse. The call layer calls these directly and
// through each connection's EngineCallbacks; the validator walks `root`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvsf/engine_answers.h"
#include "qvsf/nodes.h"

struct MemHandle;

constexpr int PARSE_ERROR_TEXT_SIZE = 256;
// Longest SQL text accepted, in characters.
constexpr int64_t PARSE_TEXT_LIMIT = 1048576;
// Deepest nesting of parentheses, escape braces and CASE expressions accepted.
constexpr int32_t PARSE_NESTING_LIMIT = 256;

struct ParseHandle {
    ParseList *root;  // the statements of the text, in text order; null until a parse succeeds
    MemHandle *arena; // every node, token copy and literal of the parse
    MemHandle *owner; // the caller's handle the record came from
    char error_text[PARSE_ERROR_TEXT_SIZE];
    int32_t marker_count;  // number the next parameter marker gets
    int32_t return_marker; // number of the {?=call} return-value marker
    int32_t qualifier_count;
    void *qualifiers;
};

// sql92_parse answers a ParseResult (qvsf/engine_answers.h).

// A handle whose record and arena come from `owner`; null when either
// allocation fails.
ParseHandle *sql92_alloc_handle(MemHandle *owner);
// Parses the text of `length` bytes (text[length] is written: the buffer
// holds one byte more), which is changed in place: control characters
// outside string literals (a NUL too) become blanks, trailing blanks and
// semicolons become NULs; a string literal keeps every character written in
// it. Safe to call from several threads at once on different handles.
ParseResult sql92_parse(ParseHandle *handle, char *text, size_t length, int qualifier_count, void *qualifiers);
// The same for a NUL-terminated text (the tests' and tools' shorthand).
inline ParseResult sql92_parse(ParseHandle *handle, char *text, int qualifier_count, void *qualifiers) {
    char empty[1] = ""; // the parse writes its terminator
    return sql92_parse(handle, text ? text : empty, text ? __builtin_strlen(text) : 0, qualifier_count, qualifiers);
}
// The error text of the failed parse (valid until the handle is freed).
const char *sql92_geterror(ParseHandle *handle);
// Releases the arena (the whole tree) and the record; the owner stays.
void sql92_free_handle(ParseHandle *handle);
// Prints every statement of the parse back as SQL text, handing each piece
// in order to the collector; answers the printer's result (0, or -1 when the
// tree holds something SQL cannot write back as itself).
int sql92_dump(const ParseHandle *handle, int (*collector)(const char *piece, void *state), void *state);
