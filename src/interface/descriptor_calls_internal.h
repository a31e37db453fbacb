// Workers of the descriptor, binding and describing calls, shared by their
// narrow and wide exported forms. Each assumes the entry-point frame has
// checked the handle, cleared its diagnostics and asked its state machine.
#pragma once
#include "qvsf/handles.h"

// The wide mapping of a reported SQL type: CHAR, VARCHAR and LONGVARCHAR
// are reported as their wide kin, so applications size buffers for them.
SQLSMALLINT wide_reported_type(SQLSMALLINT sql_type);
// True for the implementation descriptors, whose types are SQL types (an
// application descriptor's are C types, reported as bound).
bool holds_sql_types(const DescHandle *desc);
// OCTET_LENGTH as reported: doubled for CHAR and VARCHAR.
SQLLEN reported_octet_length(const DescRecord &record);
// The column size of an interval record: the characters of its literal's
// fields at its leading precision and fraction digits (its display size
// may hold a sign more).
SQLULEN interval_column_size(const DescRecord &record);

// SQL_COLUMN_PRECISION, SQL_COLUMN_LENGTH and SQL_COLUMN_SCALE of a result
// column as ODBC 2 defines them: the column size, the bytes of a value in
// its default C type, the decimal digits.
SQLLEN odbc2_column_precision(const DescRecord &record);
SQLLEN odbc2_column_length(const DescRecord &record);
SQLLEN odbc2_column_scale(const DescRecord &record);

// Records on an IPD record that the application gave it its type (by
// SQLBindParameter, SQLSetDescField or SQLSetDescRec): a type other than a
// character type is the parameter's type at every execution; a character
// type leaves the type to the column or expression beside the marker.
// Nothing for the other descriptors.
void note_application_type(const DescHandle *desc, DescRecord &record);

// Whether a field identifier's answer is a text (the wide forms widen it).
bool desc_field_is_text(SQLSMALLINT field);
bool column_field_is_text(SQLUSMALLINT field);

// `text_answer` (may be null) is set when the answer was a text, which the
// wide form then widens.
SQLRETURN _SQLGetDescField(DescHandle *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER buffer_length, SQLINTEGER *string_length, bool *text_answer);
SQLRETURN _SQLSetDescField(DescHandle *desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER string_length);
SQLRETURN _SQLGetDescRec(DescHandle *desc, SQLSMALLINT record, SQLCHAR *name, SQLSMALLINT buffer_length,
                         SQLSMALLINT *name_length, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                         SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable);
SQLRETURN _SQLSetDescRec(DescHandle *desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype, SQLLEN length,
                         SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN *string_length,
                         SQLLEN *indicator);
SQLRETURN _SQLCopyDesc(DescHandle *source, DescHandle *target);

SQLRETURN _SQLBindCol(StmtHandle *stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                      SQLLEN buffer_length, SQLLEN *indicator);
SQLRETURN _SQLBindParameter(StmtHandle *stmt, SQLUSMALLINT number, SQLSMALLINT io_type, SQLSMALLINT c_type,
                            SQLSMALLINT sql_type, SQLULEN column_size, SQLSMALLINT decimal_digits, SQLPOINTER value,
                            SQLLEN buffer_length, SQLLEN *indicator);
SQLRETURN _SQLNumResultCols(StmtHandle *stmt, SQLSMALLINT *count);
SQLRETURN _SQLNumParams(StmtHandle *stmt, SQLSMALLINT *count);
SQLRETURN _SQLDescribeCol(StmtHandle *stmt, SQLUSMALLINT column, SQLCHAR *name, SQLSMALLINT buffer_length,
                          SQLSMALLINT *name_length, SQLSMALLINT *data_type, SQLULEN *column_size,
                          SQLSMALLINT *decimal_digits, SQLSMALLINT *nullable);
SQLRETURN _SQLDescribeParam(StmtHandle *stmt, SQLUSMALLINT number, SQLSMALLINT *data_type, SQLULEN *parameter_size,
                            SQLSMALLINT *decimal_digits, SQLSMALLINT *nullable);
SQLRETURN _SQLColAttribute(StmtHandle *stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                           SQLSMALLINT buffer_length, SQLSMALLINT *text_length, SQLLEN *number, bool *text_answer);

// The number of parameter markers of the statement's current text; 0
// without one.
int statement_marker_count(const StmtHandle *stmt);
