// Bounded copies of text into application buffers (see strings.h).
#include "support/strings.h"

#include <climits>
#include <cstring>

namespace {

// Copies `length` bytes of `text` into `buffer` (size > 0), cutting at a
// character boundary when it does not fit. Answers 1 when cut.
int bounded_copy(char *buffer, size_t size, const char *text, size_t length) {
    if (length < size) {
        memcpy(buffer, text, length);
        buffer[length] = 0;
        return 0;
    }
    size_t kept = utf8_cut(text, size - 1);
    memcpy(buffer, text, kept);
    buffer[kept] = 0;
    return 1;
}

} // namespace

extern "C" {

size_t utf8_cut(const char *text, size_t limit) {
    size_t kept = limit;
    // Step back over continuation bytes to the lead byte of the character
    // that straddles the limit, and leave it out.
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    return kept;
}

int copy_str_buffer(char *buffer, SQLSMALLINT size, SQLSMALLINT *length, const char *text) {
    if (!text) text = "";
    size_t n = strlen(text);
    if (length) *length = static_cast<SQLSMALLINT>(n > SHRT_MAX ? SHRT_MAX : n);
    if (!buffer) return 0;
    if (size <= 0) return n > 0;
    return bounded_copy(buffer, static_cast<size_t>(size), text, n);
}

int cat_str_buffer(char *buffer, SQLSMALLINT size, SQLSMALLINT *length, const char *text) {
    if (!text) text = "";
    size_t added = strlen(text);
    size_t have = 0;
    if (buffer && size > 0) have = strnlen(buffer, static_cast<size_t>(size) - 1);
    // The whole so far: more than the buffer holds once an earlier piece was cut.
    size_t before = have;
    if (length && *length > 0 && static_cast<size_t>(*length) > have) before = static_cast<size_t>(*length);
    size_t total = before + added;
    if (length) *length = static_cast<SQLSMALLINT>(total > SHRT_MAX ? SHRT_MAX : total);
    if (!buffer) return 0;
    if (size <= 0) return added > 0;
    if (before > have) return added > 0; // nothing is written after a cut
    return bounded_copy(buffer + have, static_cast<size_t>(size) - have, text, added);
}

int copy_str_bufferl(char *buffer, SQLLEN size, SQLLEN *length, const char *text) {
    if (!text) text = "";
    size_t n = strlen(text);
    if (length) *length = static_cast<SQLLEN>(n);
    if (!buffer) return 0;
    if (size <= 0) return n > 0;
    return bounded_copy(buffer, static_cast<size_t>(size), text, n);
}
}
