// The diagnostic area records: the header every handle record owns and the
// records posted on it. Posting and reading them back are the support
// layer's (support/diag.h, support/conditions.h).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

struct EnvHandle;
struct List;
struct MemHandle;

// One posted diagnostic.
struct DiagRecord {
    char sqlstate[6];
    SQLINTEGER native_error;
    char *message;              // in the header's memory
    SQLSMALLINT message_length; // bytes, without the terminator
    char class_origin[32];
    char subclass_origin[32];
    SQLLEN row_number;        // SQL_NO_ROW_NUMBER unless a row is known
    SQLINTEGER column_number; // SQL_NO_COLUMN_NUMBER unless a column is known
    int32_t level;            // 2 call layer, 1 an engine error routine about to unwind
};

struct DiagHeader {
    MemHandle *memory; // child of the owning record's handle
    EnvHandle *env;
    SQLRETURN return_code;
    SQLINTEGER dynamic_function_code;
    SQLLEN row_count;          // SQL_DIAG_ROW_COUNT
    SQLLEN cursor_row_count;   // SQL_DIAG_CURSOR_ROW_COUNT
    List *records;             // DiagRecord *, in posting order
    SQLINTEGER error_position; // next record SQLError answers; -1 not started
};
