// Cursor names set and read by the application, on the connection's
// registry (support/cursor_names.h), whose rename is one locked step: no
// other statement can take the name between the look-up and the
// registration.
#include "interface/cursor_name_calls_internal.h"

#include <cstring>
#include <string>

#include "interface/info_calls_internal.h"
#include "interface/posting_internal.h"
#include "support/cursor_names.h"
#include "support/strings.h"

namespace {

SQLRETURN invalid_name(StmtHandle *stmt) {
    return answer_error(stmt->diag, "34000", "Invalid cursor name");
}

// Characters of a UTF-8 text: every byte that does not continue one.
size_t characters(const std::string &text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

// The prefixes of generated names, which an application may not use.
bool generated_prefix(const std::string &name) {
    return name.rfind("SQLCUR", 0) == 0 || name.rfind("SQL_CUR", 0) == 0;
}

} // namespace

SQLRETURN _SQLSetCursorName(StmtHandle *stmt, const SQLCHAR *name, SQLSMALLINT length) {
    if (!name) return answer_error(stmt->diag, "HY009", "Invalid use of null pointer");
    if (length < 0 && length != SQL_NTS)
        return answer_error(stmt->diag, "HY090", "Invalid string or buffer length");
    const char *text = reinterpret_cast<const char *>(name);
    const std::string wanted = length == SQL_NTS ? std::string(text)
                                                 : std::string(text, strnlen(text, static_cast<size_t>(length)));
    if (wanted.empty() || characters(wanted) > static_cast<size_t>(kMaxCursorName) || generated_prefix(wanted))
        return invalid_name(stmt);

    switch (rename_cursor(stmt, wanted.c_str())) {
    case 0: return SQL_SUCCESS;
    case 1: return answer_error(stmt->diag, "3C000", "Duplicate cursor name");
    default: return answer_error(stmt->diag, "HY001", "Memory allocation error");
    }
}

SQLRETURN _SQLGetCursorName(StmtHandle *stmt, SQLCHAR *name, SQLSMALLINT buffer_length,
                            SQLSMALLINT *length) {
    if (buffer_length < 0)
        return answer_error(stmt->diag, "HY090", "Invalid string or buffer length");
    char whole[128];  // 18 characters of at most 4 bytes, or a generated name
    if (read_cursor_name(stmt, whole, sizeof whole) != 0)
        return answer_error(stmt->diag, "HY001", "Memory allocation error");
    const int cut = copy_str_buffer(reinterpret_cast<char *>(name), buffer_length, length, whole);
    return (cut && name) ? answer_truncated(stmt->diag) : SQL_SUCCESS;
}
