// Copies of text into application buffers: the whole text when it fits,
// otherwise as much as fits cut between whole UTF-8 characters, always
// terminated, with the full length reported. Used wherever a call hands a
// text back (diagnostics, connection strings, names, data).
#pragma once

#include <sql.h>

#include <cstddef>

extern "C" {

// Copies `text` (null counts as empty) into `buffer` of `size` bytes. The
// length out (when given) is the whole text's length, capped at the largest
// 16-bit value. Answers 1 when the text was cut, 0 otherwise; a null
// buffer only reports the length.
int copy_str_buffer(char *buffer, SQLSMALLINT size, SQLSMALLINT *length, const char *text);
// Appends `text` to the terminated text already in `buffer`; the length out
// is the length the whole would have. Answers 1 when cut.
int cat_str_buffer(char *buffer, SQLSMALLINT size, SQLSMALLINT *length, const char *text);
// copy_str_buffer with lengths of the build's SQLLEN.
int copy_str_bufferl(char *buffer, SQLLEN size, SQLLEN *length, const char *text);
// The longest prefix of `text` of at most `limit` bytes that ends on a whole
// UTF-8 character (the text is at least `limit` bytes long).
size_t utf8_cut(const char *text, size_t limit);
}
