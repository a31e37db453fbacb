// The information answers shared by SQLGetInfo and its wide form, the
// connection's _callback_get_info slot and SQLSetScrollOptions; and the
// cursor-name limit that SQL_MAX_CURSOR_NAME_LEN reports.
#pragma once
#include "qvsf/handles.h"

// The longest cursor name an application may set, in characters.
constexpr int kMaxCursorName = 18;

enum class InfoWidth : uint8_t { u16, u32, text, unchanged };

// One answer: a number at its width, or a UTF-8 text.
struct InfoAnswer {
    InfoWidth width;
    uint32_t number;
    const char *text;
};

// The answer to `type`; false when the type is not answered (the caller
// posts Condition::info_type_range, HY096).
bool find_info_answer(ConnHandle *dbc, SQLUSMALLINT type, InfoAnswer *answer);
bool info_type_is_text(SQLUSMALLINT type);

// SQLGetInfo's worker (the frame has checked the handle and asked the
// connection's machine): a number written at its width with its length in
// bytes, a text copied and cut between whole characters (01004). A null
// value pointer receives nothing but the length.
SQLRETURN _SQLGetInfo(ConnHandle *dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                      SQLSMALLINT *length);

// The connection's current catalog, found by get_current_catalog when the
// application has not set one.
const char *current_catalog_answer(ConnHandle *dbc);
// Finds the current catalog: the first catalog the connection lists, or
// "CATALOG" when it lists none.
void get_current_catalog(ConnHandle *dbc);
