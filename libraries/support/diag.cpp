// Diagnostic headers and records: posting (SetReturnCode, PostError,
// PostDalError) and the readers behind SQLGetDiagRec, SQLGetDiagField and
// SQLError. Messages are formatted into memory of the header's own, so no
// fixed work area bounds them.
#include "support/diag.h"

#include <mutex>

#include <cstdio>
#include <cstring>

#include "qvsf/handles.h"
#include "support/strings.h"

namespace {

// Longest message kept; SQLGetDiagRec reports lengths in 16 bits.
constexpr size_t MAX_MESSAGE = 32000;

// Names of the dynamic function codes for SQL_DIAG_DYNAMIC_FUNCTION.
struct DynamicFunctionName {
    SQLINTEGER code;
    const char *name;
};
constexpr DynamicFunctionName dynamic_function_names[] = {
    {SQL_DIAG_ALTER_TABLE, "ALTER TABLE"},
    {SQL_DIAG_CALL, "CALL"},
    {SQL_DIAG_DELETE_WHERE, "DELETE WHERE"},
    {SQL_DIAG_DROP_TABLE, "DROP TABLE"},
    {SQL_DIAG_DROP_VIEW, "DROP VIEW"},
    {SQL_DIAG_DYNAMIC_DELETE_CURSOR, "DYNAMIC DELETE CURSOR"},
    {SQL_DIAG_GRANT, "GRANT"},
    {SQL_DIAG_INSERT, "INSERT"},
    {SQL_DIAG_REVOKE, "REVOKE"},
    {SQL_DIAG_CREATE_TABLE, "CREATE TABLE"},
    {SQL_DIAG_DYNAMIC_UPDATE_CURSOR, "DYNAMIC UPDATE CURSOR"},
    {SQL_DIAG_UPDATE_WHERE, "UPDATE WHERE"},
    {SQL_DIAG_CREATE_VIEW, "CREATE VIEW"},
    {SQL_DIAG_SELECT_CURSOR, "SELECT CURSOR"},
    {SQL_DIAG_CREATE_INDEX, "CREATE INDEX"},
    {SQL_DIAG_DROP_INDEX, "DROP INDEX"},
};

const char *dynamic_function_name(SQLINTEGER code) {
    for (const auto &row : dynamic_function_names)
        if (row.code == code) return row.name;
    return "";
}

// SQLSTATEs whose subclass ODBC itself defines (beyond the call-level
// interface standard): their SQL_DIAG_SUBCLASS_ORIGIN is "ODBC 3.0", every
// other state's "ISO 9075", whoever posted it.
constexpr const char *odbc_subclasses[] = {
    "01S00", "01S01", "01S02", "01S06", "01S07", "07S01", "08S01", "21S01", "21S02", "25S01", "25S02",
    "25S03", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22", "HY095", "HY097", "HY098", "HY099",
    "HY100", "HY101", "HY105", "HY107", "HY109", "HY110", "HY111", "HYT00", "HYT01",
};

const char *subclass_origin_of(const char *sqlstate) {
    if (!sqlstate) return "ISO 9075";
    if (strncmp(sqlstate, "IM", 2) == 0) return "ODBC 3.0";
    for (const char *state : odbc_subclasses)
        if (strncmp(sqlstate, state, 5) == 0) return "ODBC 3.0";
    return "ISO 9075";
}

void copy_fixed(char *target, size_t size, const char *text) {
    if (!text) text = "";
    size_t n = strnlen(text, size - 1);
    memcpy(target, text, n);
    target[n] = 0;
}

// Writes a text field for GetDiagField: the buffer length is in bytes.
SQLRETURN put_text(const char *text, SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length) {
    if (buffer_length < 0) return SQL_ERROR;
    SQLSMALLINT length = 0;
    int cut = copy_str_buffer(static_cast<char *>(value), buffer_length, &length, text);
    if (string_length) *string_length = length;
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <typename T> SQLRETURN put_number(T number, SQLPOINTER value) {
    if (value) memcpy(value, &number, sizeof number);
    return SQL_SUCCESS;
}

DiagHeader *header_of(void *handle) {
    if (!handle) return nullptr;
    int32_t node_type;
    memcpy(&node_type, handle, sizeof node_type);
    switch (node_type) {
    case NODE_STMT: return static_cast<StmtHandle *>(handle)->diag;
    case NODE_DBC: return static_cast<ConnHandle *>(handle)->diag;
    case NODE_DESC: return static_cast<DescHandle *>(handle)->diag;
    case NODE_ENV: return static_cast<EnvHandle *>(handle)->diag;
    default: return nullptr;
    }
}

} // namespace

extern "C" {

DiagHeader *CreateErrorHeader(MemHandle *memory, EnvHandle *env) {
    MemHandle *own = qv_mem_alloc_handle(memory);
    if (!own) return nullptr;
    auto *header = static_cast<DiagHeader *>(qv_mem_calloc(own, sizeof(DiagHeader)));
    if (!header) {
        qv_mem_release_handle(own);
        return nullptr;
    }
    header->memory = own;
    header->env = env;
    header->error_position = -1;
    return header;
}

void FreeErrorHeader(DiagHeader *header) {
    if (header) qv_mem_release_handle(header->memory);
}

// A statement's worker thread and its application thread may both post on
// the statement's header (a call refused while the worker runs): postings
// and clearings take turns.
static std::mutex posting_lock;

void SetupErrorHeader(DiagHeader *header, SQLINTEGER dynamic_function_code) {
    if (!header) return;
    std::lock_guard<std::mutex> turn(posting_lock);
    for (ListNode *n = ListFirst(header->records); n; n = ListNext(n)) {
        auto *record = static_cast<DiagRecord *>(ListData(n));
        qv_mem_free(header->memory, record->message);
        qv_mem_free(header->memory, record);
    }
    while (ListFirst(header->records))
        header->records = ListDelete(header->records, ListFirst(header->records), header->memory);
    // The list itself goes too: the next posting makes a new one.
    if (header->records) qv_mem_free(header->memory, header->records);
    header->records = nullptr;
    header->return_code = SQL_SUCCESS;
    header->dynamic_function_code = dynamic_function_code;
    header->row_count = 0;
    header->cursor_row_count = 0;
    header->error_position = -1;
}

void SetReturnCode(DiagHeader *header, SQLRETURN code) {
    if (!header) return;
    std::lock_guard<std::mutex> turn(posting_lock);
    if (header->return_code == SQL_ERROR) return;
    header->return_code = code;
}

void VPostError(DiagHeader *header, int level, SQLINTEGER native_error, const char *class_origin, const char *sqlstate,
                const char *format, va_list args) {
    if (!header) return;
    std::lock_guard<std::mutex> turn(posting_lock);
    auto *record = static_cast<DiagRecord *>(qv_mem_calloc(header->memory, sizeof(DiagRecord)));
    if (!record) return;
    copy_fixed(record->sqlstate, sizeof record->sqlstate, sqlstate);
    copy_fixed(record->class_origin, sizeof record->class_origin, class_origin);
    copy_fixed(record->subclass_origin, sizeof record->subclass_origin, subclass_origin_of(sqlstate));
    record->native_error = native_error;
    record->row_number = SQL_NO_ROW_NUMBER;
    record->column_number = SQL_NO_COLUMN_NUMBER;
    record->level = level;

    va_list again;
    va_copy(again, args);
    int needed = vsnprintf(nullptr, 0, format ? format : "", args);
    if (needed < 0) needed = 0;
    size_t length = static_cast<size_t>(needed);
    char *message = static_cast<char *>(qv_mem_alloc(header->memory, length + 1));
    if (!message) {
        va_end(again);
        qv_mem_free(header->memory, record);
        return;
    }
    vsnprintf(message, length + 1, format ? format : "", again);
    va_end(again);
    if (length > MAX_MESSAGE) length = utf8_cut(message, MAX_MESSAGE);
    message[length] = 0;
    record->message = message;
    record->message_length = static_cast<SQLSMALLINT>(length);
    List *appended = ListAppend(record, header->records, header->memory);
    if (!appended) {
        qv_mem_free(header->memory, message);
        qv_mem_free(header->memory, record);
        return;
    }
    header->records = appended;
}

void PostError(DiagHeader *header, int level, int, int, SQLINTEGER native_error, int, const char *class_origin,
               const char *sqlstate, const char *format, ...) {
    va_list args;
    va_start(args, format);
    VPostError(header, level, native_error, class_origin, sqlstate, format, args);
    va_end(args);
}

DiagHeader *DiagHeaderOf(void *handle) { return header_of(handle); }

void PostDalError(void *handle, const char *class_origin, SQLINTEGER native_error, const char *sqlstate,
                  const char *text) {
    DiagHeader *header = DiagHeaderOf(handle);
    if (!header) return;
    SetReturnCode(header, SQL_ERROR);
    PostError(header, 2, 0, 0, native_error, 0, class_origin, sqlstate, "%s", text ? text : "");
}

void SetErrorCount(DiagHeader *header, SQLLEN rows) {
    if (header) header->row_count = rows;
}

SQLINTEGER GetDiagCount(const DiagHeader *header) { return header ? ListCount(header->records) : 0; }

void SetDiagRowNumber(DiagHeader *header, SQLINTEGER kept, SQLLEN row) {
    if (!header) return;
    std::lock_guard<std::mutex> turn(posting_lock);
    SQLINTEGER i = 0;
    for (ListNode *n = ListFirst(header->records); n; n = ListNext(n))
        if (++i > kept) static_cast<DiagRecord *>(ListData(n))->row_number = row;
}

const DiagRecord *GetDiagRecord(const DiagHeader *header, SQLSMALLINT number) {
    if (!header || number < 1) return nullptr;
    int i = 1;
    for (ListNode *n = ListFirst(header->records); n; n = ListNext(n), ++i)
        if (i == number) return static_cast<const DiagRecord *>(ListData(n));
    return nullptr;
}

SQLRETURN GetDiagRec(const DiagHeader *header, SQLSMALLINT number, SQLCHAR *sqlstate, SQLINTEGER *native_error,
                     SQLCHAR *message, SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    if (number < 1 || buffer_length < 0) return SQL_ERROR;
    const DiagRecord *record = GetDiagRecord(header, number);
    if (!record) return SQL_NO_DATA;
    if (sqlstate) memcpy(sqlstate, record->sqlstate, 6);
    if (native_error) *native_error = record->native_error;
    SQLSMALLINT length = 0;
    int cut = copy_str_buffer(reinterpret_cast<char *>(message), buffer_length, &length, record->message);
    if (text_length) *text_length = length;
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

int IsDiagTextField(SQLSMALLINT identifier) {
    switch (identifier) {
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_DYNAMIC_FUNCTION:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: return 1;
    default: return 0;
    }
}

SQLRETURN GetDiagField(SQLSMALLINT handle_type, const DiagHeader *header, SQLSMALLINT number, SQLSMALLINT identifier,
                       SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length) {
    if (!header) return SQL_ERROR;
    // Header fields: the record number is ignored.
    switch (identifier) {
    case SQL_DIAG_CURSOR_ROW_COUNT:
        if (handle_type != SQL_HANDLE_STMT) return SQL_ERROR;
        return put_number<SQLLEN>(header->cursor_row_count, value);
    case SQL_DIAG_ROW_COUNT:
        if (handle_type != SQL_HANDLE_STMT) return SQL_ERROR;
        return put_number<SQLLEN>(header->row_count, value);
    case SQL_DIAG_DYNAMIC_FUNCTION:
        if (handle_type != SQL_HANDLE_STMT) return SQL_ERROR;
        return put_text(dynamic_function_name(header->dynamic_function_code), value, buffer_length, string_length);
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (handle_type != SQL_HANDLE_STMT) return SQL_ERROR;
        return put_number<SQLINTEGER>(header->dynamic_function_code, value);
    case SQL_DIAG_NUMBER: return put_number<SQLINTEGER>(GetDiagCount(header), value);
    case SQL_DIAG_RETURNCODE: return put_number<SQLRETURN>(header->return_code, value);
    default: break;
    }
    // Record fields.
    if (number < 1) return SQL_ERROR;
    const DiagRecord *record = GetDiagRecord(header, number);
    if (!record) return SQL_NO_DATA;
    switch (identifier) {
    case SQL_DIAG_CLASS_ORIGIN: return put_text(record->class_origin, value, buffer_length, string_length);
    case SQL_DIAG_SUBCLASS_ORIGIN: return put_text(record->subclass_origin, value, buffer_length, string_length);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: return put_text("", value, buffer_length, string_length);
    case SQL_DIAG_MESSAGE_TEXT: return put_text(record->message, value, buffer_length, string_length);
    case SQL_DIAG_SQLSTATE: return put_text(record->sqlstate, value, buffer_length, string_length);
    case SQL_DIAG_NATIVE: return put_number<SQLINTEGER>(record->native_error, value);
    case SQL_DIAG_ROW_NUMBER:
        if (handle_type != SQL_HANDLE_STMT) return SQL_ERROR;
        return put_number<SQLLEN>(record->row_number, value);
    case SQL_DIAG_COLUMN_NUMBER:
        if (handle_type != SQL_HANDLE_STMT) return SQL_ERROR;
        return put_number<SQLINTEGER>(record->column_number, value);
    default: return SQL_ERROR;
    }
}
}
