// Diagnostic areas: every handle record owns one DiagHeader holding the
// return code, the dynamic function code, the row counts and the posted
// records. Every layer posts through post_condition (support/conditions.h,
// the table of the driver's conditions) over PostError; drivers' records
// arrive through PostDalError. SQLGetDiagRec, SQLGetDiagField and SQLError
// read them back through GetDiagRec/GetDiagField.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdarg>
#include <cstdint>

#include "support/list.h"
#include "support/memory.h"
#include "qvsf/diag_records.h"

// ODBC's message for SQLSTATE 22018, posted by every layer that reads text
// as a number, a date or a character and finds it is not one. Applications
// match on the words, so there is one copy of them.
inline constexpr const char INVALID_CHARACTER_VALUE[] = "Invalid character value for cast specification";

extern "C" {

// A new header in a child of `memory`; null when memory runs out.
DiagHeader *CreateErrorHeader(MemHandle *memory, EnvHandle *env);
void FreeErrorHeader(DiagHeader *header);
// Removes every record, resets the return code and row counts, and sets the
// dynamic function code.
void SetupErrorHeader(DiagHeader *header, SQLINTEGER dynamic_function_code);
// Records the return code of the call: SQL_ERROR or SQL_SUCCESS_WITH_INFO;
// an error is never turned back into a warning.
void SetReturnCode(DiagHeader *header, SQLRETURN code);
// Posts one record. `level` is 2 from the call layer and 1 from the engine's
// error routines; the three zeros and `reserved` are kept for the callers'
// argument order. `format` is a printf format for the message.
void PostError(DiagHeader *header, int level, int zero1, int zero2, SQLINTEGER native_error, int reserved,
               const char *class_origin, const char *sqlstate, const char *format, ...)
    __attribute__((format(printf, 9, 10)));
void VPostError(DiagHeader *header, int level, SQLINTEGER native_error, const char *class_origin, const char *sqlstate,
                const char *format, va_list args);
// Posts on a statement's or connection's header (found from the record's
// node type), with SetReturnCode(SQL_ERROR) first; `text` is the message as is.
void PostDalError(void *handle, const char *class_origin, SQLINTEGER native_error, const char *sqlstate,
                  const char *text);
// The diagnostics of a statement or connection record (found from its node
// type); null for anything else.
DiagHeader *DiagHeaderOf(void *handle);
// SQL_DIAG_ROW_COUNT of the header (rows touched by the last execution).
void SetErrorCount(DiagHeader *header, SQLLEN rows);
// The number of posted records.
SQLINTEGER GetDiagCount(const DiagHeader *header);
// Gives every record after the first `kept` (those posted since the count
// was `kept`) the row number `row`: the parameter set a record of a
// parameter array's execution was posted for (SQL_DIAG_ROW_NUMBER).
void SetDiagRowNumber(DiagHeader *header, SQLINTEGER kept, SQLLEN row);
// The record numbered from 1, or null.
const DiagRecord *GetDiagRecord(const DiagHeader *header, SQLSMALLINT number);

// The ODBC answer of SQLGetDiagRec from one header: SQL_NO_DATA for a
// record that does not exist, SQL_ERROR for a record number below 1 or a
// negative buffer length, SQL_SUCCESS_WITH_INFO when the message was cut.
SQLRETURN GetDiagRec(const DiagHeader *header, SQLSMALLINT number, SQLCHAR *sqlstate, SQLINTEGER *native_error,
                     SQLCHAR *message, SQLSMALLINT buffer_length, SQLSMALLINT *text_length);
// The ODBC answer of SQLGetDiagField; `handle_type` decides which header
// fields exist (the row counts belong to statements).
SQLRETURN GetDiagField(SQLSMALLINT handle_type, const DiagHeader *header, SQLSMALLINT number, SQLSMALLINT identifier,
                       SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length);
// Whether (1) or not (0) `identifier` names a text field of SQLGetDiagField.
int IsDiagTextField(SQLSMALLINT identifier);
}
