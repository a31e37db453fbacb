// The parse entry points: a handle per SQL text, the pre-pass over the text
// (white space, control characters, the length limit, trailing blanks and
// semicolons), and the run of scanner and grammar over it. The call layer
// calls these when a statement is prepared or executed directly.
#include <cstring>

#include "parser/parser_internal.h"
#include "support/conditions.h"
#include "support/memory.h"

ParseHandle *sql92_alloc_handle(MemHandle *owner) {
    ParseHandle *handle = static_cast<ParseHandle *>(qv_mem_alloc(owner, sizeof(ParseHandle)));
    if (!handle) return nullptr;
    memset(handle, 0, sizeof *handle);
    handle->owner = owner;
    handle->arena = qv_mem_alloc_handle(owner);
    if (!handle->arena) {
        qv_mem_free(owner, handle);
        return nullptr;
    }
    return handle;
}

void sql92_free_handle(ParseHandle *handle) {
    if (!handle) return;
    qv_mem_release_handle(handle->arena);
    qv_mem_free(handle->owner, handle);
}

const char *sql92_geterror(ParseHandle *handle) { return handle->error_text; }

namespace {

constexpr bool is_white_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// NUL too: a text given with its length may hold one, and it must never cut
// the statement short.
constexpr bool is_control(unsigned char c) { return c <= 31 || c == 127; }

// Where the walk is: a control character is white space in the text and
// becomes a blank there, and in a delimited name (no Salesforce name holds
// one); a string literal keeps every character written in it.
enum class Inside { text, string_literal, quoted_name, bracket_name };

struct Prepared {
    char *start = nullptr;
    size_t length = 0;
    int refusal = PARSE_OK; // PARSE_SYNTAX_ERROR (too long) or PARSE_INVALID_TEXT
};

// Skips leading white space, turns control characters outside string
// literals into blanks and cuts trailing blanks and semicolons (with NULs).
// A NUL inside a string literal is refused: no text value can hold one.
Prepared prepare_text(char *text, size_t length) {
    Prepared out;
    out.start = text;
    bool leading = true;
    Inside inside = Inside::text;
    for (size_t i = 0; i < length; ++i) {
        if (int64_t(i) >= PARSE_TEXT_LIMIT) {
            out.refusal = PARSE_SYNTAX_ERROR;
            return out;
        }
        unsigned char c = (unsigned char)text[i];
        if (inside == Inside::string_literal) {
            if (c == '\0') out.refusal = PARSE_INVALID_TEXT;
            if (c == '\'' && i + 1 < length && text[i + 1] == '\'')
                ++i; // a quote written twice stands for one
            else if (c == '\'')
                inside = Inside::text;
            continue;
        }
        if (is_control(c)) text[i] = ' ';
        if (leading && is_white_space(c))
            out.start = text + i + 1;
        else
            leading = false;
        if (inside == Inside::quoted_name && c == '"')
            inside = Inside::text; // a doubled quote closes and opens again
        else if (inside == Inside::bracket_name && c == ']')
            inside = Inside::text;
        else if (inside == Inside::text)
            inside = c == '\''  ? Inside::string_literal
                     : c == '"' ? Inside::quoted_name
                     : c == '[' ? Inside::bracket_name
                                : Inside::text;
    }
    char *end = text + length;
    *end = '\0';
    while (end > out.start && (end[-1] == ' ' || end[-1] == ';')) *--end = '\0';
    out.length = size_t(end - out.start);
    return out;
}

} // namespace

ParseResult sql92_parse(ParseHandle *handle, char *text, size_t text_length, int qualifier_count, void *qualifiers) {
    ParseState ps{};
    ps.handle = handle;
    ps.arena = handle->arena;
    ps.memory_failures = qv_mem_thread_failures();
    handle->root = nullptr;
    handle->error_text[0] = '\0';
    handle->marker_count = 0;
    handle->qualifier_count = qualifier_count;
    handle->qualifiers = qualifiers;

    const Prepared prepared = prepare_text(text, text_length);
    if (prepared.refusal == PARSE_SYNTAX_ERROR) {
        strcpy(handle->error_text, "Parser limit exceeded (length)");
        return PARSE_SYNTAX_ERROR;
    }
    if (prepared.refusal == PARSE_INVALID_TEXT) {
        strcpy(handle->error_text, "A string literal cannot hold a NUL character");
        return PARSE_INVALID_TEXT;
    }
    char *start = prepared.start;
    const size_t length = prepared.length;

    ParseResult result;
    try {
        if (lex_setup_string(&ps, start, length) != 0) {
            sql92error(&ps, ps.scanner_failure.empty() ? "Scanner failure"
                                                       : ("Scanner failure: " + ps.scanner_failure).c_str());
            lex_shutdown(&ps);
            return PARSE_SYNTAX_ERROR;
        }
        // The generated parser answers 0, 1 or 2: the first three results.
        result = static_cast<ParseResult>(sql92parse(&ps));
    } catch (const ParseOutOfMemory &) {
        sql92error(&ps, condition_row(Condition::memory).format);
        result = PARSE_NO_MEMORY;
    }
    lex_shutdown(&ps);
    if (ps.refused) result = ps.bad_datetime ? PARSE_BAD_DATETIME : PARSE_REFUSED;
    if (result != PARSE_OK) handle->root = nullptr;
    return result;
}
