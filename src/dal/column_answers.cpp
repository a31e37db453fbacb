// The column values the VIEWS and INFO_SCHEMA drivers' GetData answers:
// a 32-bit integer, NULL, or text cut to the buffer (dal_internal.h).
#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "dal/dal_internal.h"

DalCode put_integer(int32_t n, void *buffer, int64_t *length) {
    if (buffer != nullptr) std::memcpy(buffer, &n, sizeof n);
    *length = sizeof n;
    return DAL_SUCCESS;
}

DalCode put_null(int64_t *length) {
    *length = SQL_NULL_DATA;
    return DAL_SUCCESS;
}

DalCode put_text(const char *text, void *buffer, int64_t buffer_length, int64_t *length) {
    size_t n = std::strlen(text);
    *length = static_cast<int64_t>(n);
    if (buffer == nullptr || buffer_length <= 0) return n == 0 ? DAL_SUCCESS : DAL_SUCCESS_WITH_INFO;
    size_t room = static_cast<size_t>(buffer_length - 1);
    size_t fit = n <= room ? n : room;
    std::memcpy(buffer, text, fit);
    static_cast<char *>(buffer)[fit] = '\0';
    return fit < n ? DAL_SUCCESS_WITH_INFO : DAL_SUCCESS;
}
