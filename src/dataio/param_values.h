// Parameter values from application buffers: extract_value_from_param turns
// what SQLBindParameter's buffer or one SQLPutData piece holds, read by its
// C type, into a Value of the parameter's SQL type under ODBC's C-to-SQL
// rules. Called when parameters are copied from the APD to the IPD before
// execution, for each data-at-execution piece, and for the bound buffers
// that positioned updates write back.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstring>

struct MemHandle;
struct StmtHandle;
struct Value;

// An application's length and indicator words, and its values, sit wherever
// its row-wise binding puts them: pyodbc packs the rows of its parameter
// arrays without padding, so a word may start at any byte. They are read
// byte-wise.
inline SQLLEN read_length_word(const SQLLEN *word) {
    SQLLEN v;
    std::memcpy(&v, word, sizeof v);
    return v;
}

// The `previous` argument of the first piece of a data-at-execution
// parameter; later pieces pass the value the earlier ones made.
extern Value *const PARAM_FIRST_PIECE;

// Reads the buffer `data` (its length at `length_ptr`: bytes, SQL_NTS or
// SQL_NULL_DATA; `indicator` may say SQL_NULL_DATA) as C type `c_type`
// (SQL_C_DEFAULT resolved from `sql_type`) and makes a value of `sql_type`
// in `memory`: character types a CHAR value (its characters counted against
// `octet_length`, the column size), long types a long value whose pieces
// append, numbers within their kind's range, NUMERIC at `precision` and
// `scale`, dates, times, timestamps and intervals (`interval_code`) from
// their structures or their text. Text read as a number must be one whole
// numeric literal, and one read as a whole number has no fraction (22001).
// SQL_C_BINARY bytes need a count: SQL_NTS, or no length pointer, is HY090.
// `previous` is null for a value given whole. Answers the
// value, or null after posting on the statement (or, when `data` is null
// and nothing says NULL, without a posting). `apd_interval_code` is not used.
Value *extract_value_from_param(StmtHandle *stmt, SQLPOINTER data, SQLLEN *length_ptr, int c_type,
                                int apd_interval_code, SQLLEN *indicator, int sql_type, int interval_code,
                                SQLLEN octet_length, MemHandle *memory, Value *previous, int precision, int scale);
// Whether a character parameter's value, once all its pieces are in, is text
// the service can hold (whole UTF-8 characters of text XML can carry); any
// other value is. A value given whole was checked as it was read.
bool param_text_is_sendable(const Value *value);
// True when a parameter of `sql_type` takes data in several pieces (character,
// long and binary types).
bool param_takes_pieces(int sql_type);
