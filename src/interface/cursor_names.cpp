// Cursor names set and read by the application, on the connection's
// registry (support/cursor_names.h), whose rename is one locked step: no
// other statement can take the name between the look-up and the
// registration.
#include "interface/cursor_name_calls_internal.h"

#include <cstring>
#include <string>

#include "interface/info_calls_internal.h"
#include "support/cursor_names.h"
#include "support/strings.h"
#include "support/conditions.h"

namespace {

// Characters of a UTF-8 text: every byte that does not continue one.
size_t characters(const std::string &text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

// The prefixes of generated names, which an application may not use.
bool generated_prefix(const std::string &name) { return name.rfind("SQLCUR", 0) == 0 || name.rfind("SQL_CUR", 0) == 0; }

} // namespace

SQLRETURN _SQLSetCursorName(StmtHandle *stmt, const SQLCHAR *name, SQLSMALLINT length) {
    if (!name) return post_condition(stmt->diag, Condition::null_pointer);
    if (length < 0 && length != SQL_NTS) return post_condition(stmt->diag, Condition::buffer_length);
    const char *text = reinterpret_cast<const char *>(name);
    const std::string wanted =
        length == SQL_NTS ? std::string(text) : std::string(text, strnlen(text, static_cast<size_t>(length)));
    if (wanted.empty() || characters(wanted) > static_cast<size_t>(kMaxCursorName) || generated_prefix(wanted))
        return post_condition(stmt->diag, Condition::invalid_cursor_name);

    switch (rename_cursor(stmt, wanted.c_str())) {
    case 0: return SQL_SUCCESS;
    case 1: return post_condition(stmt->diag, Condition::duplicate_cursor_name);
    default: return post_condition(stmt->diag, Condition::memory);
    }
}

SQLRETURN _SQLGetCursorName(StmtHandle *stmt, SQLCHAR *name, SQLSMALLINT buffer_length, SQLSMALLINT *length) {
    if (buffer_length < 0) return post_condition(stmt->diag, Condition::buffer_length);
    char whole[128]; // 18 characters of at most 4 bytes, or a generated name
    if (read_cursor_name(stmt, whole, sizeof whole) != 0) return post_condition(stmt->diag, Condition::memory);
    const int cut = copy_str_buffer(reinterpret_cast<char *>(name), buffer_length, length, whole);
    return (cut && name) ? post_condition(stmt->diag, Condition::truncated) : SQL_SUCCESS;
}
