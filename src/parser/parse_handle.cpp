// The parse entry points: a handle per SQL text, the pre-pass over the text
// (white space, control characters, the length limit, trailing blanks and
// semicolons), and the run of scanner and grammar over it. The call layer
// calls these when a statement is prepared or executed directly.
#include <cstring>

#include "parser/parser_internal.h"
#include "support/memory.h"

ParseHandle *sql92_alloc_handle(MemHandle *owner) {
    ParseHandle *handle = static_cast<ParseHandle *>(qv_mem_alloc(owner, sizeof(ParseHandle)));
    if (!handle)
        return nullptr;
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
    if (!handle)
        return;
    qv_mem_release_handle(handle->arena);
    qv_mem_free(handle->owner, handle);
}

const char *sql92_geterror(ParseHandle *handle) { return handle->error_text; }

namespace {

constexpr bool is_white_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_control(unsigned char c) { return (c >= 1 && c <= 31) || c == 127; }

// Skips leading white space, turns control characters into blanks and
// answers the start of the text, or null when it is longer than the limit.
char *prepare_text(char *text, size_t *length) {
    char *start = text;
    bool leading = true;
    int64_t count = 0;
    for (char *p = text; *p; ++p) {
        if (++count > PARSE_TEXT_LIMIT)
            return nullptr;
        unsigned char c = (unsigned char)*p;
        if (leading && is_white_space(c))
            start = p + 1;
        else
            leading = false;
        if (is_control(c))
            *p = ' ';
    }
    char *end = start + strlen(start);
    while (end > start && (end[-1] == ' ' || end[-1] == ';'))
        *--end = '\0';
    *length = size_t(end - start);
    return start;
}

} // namespace

int sql92_parse(ParseHandle *handle, char *text, int qualifier_count, void *qualifiers) {
    ParseState ps{};
    ps.handle = handle;
    ps.arena = handle->arena;
    ps.memory_failures = qv_mem_thread_failures();
    handle->root = nullptr;
    handle->error_text[0] = '\0';
    handle->marker_count = 0;
    handle->qualifier_count = qualifier_count;
    handle->qualifiers = qualifiers;

    size_t length = 0;
    char *start = prepare_text(text ? text : const_cast<char *>(""), &length);
    if (!start) {
        strcpy(handle->error_text, "Parser limit exceeded (length)");
        return PARSE_SYNTAX_ERROR;
    }

    int result;
    try {
        if (lex_setup_string(&ps, start, length) != 0) {
            sql92error(&ps, ps.scanner_failure.empty() ? "Scanner failure" : ("Scanner failure: " + ps.scanner_failure).c_str());
            lex_shutdown(&ps);
            return PARSE_SYNTAX_ERROR;
        }
        result = sql92parse(&ps);
    } catch (const ParseOutOfMemory &) {
        sql92error(&ps, "Memory allocation error");
        result = PARSE_NO_MEMORY;
    }
    lex_shutdown(&ps);
    if (ps.refused)
        result = ps.bad_datetime ? PARSE_BAD_DATETIME : PARSE_REFUSED;
    if (result != PARSE_OK)
        handle->root = nullptr;
    return result;
}
