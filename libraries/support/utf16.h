// UTF-8 <-> UTF-16 codec: the application's wide text and the UTF-8 the
// engine and Salesforce speak. Surrogate pairs are combined, unpaired
// surrogates and malformed UTF-8 become U+FFFD.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>

// Number of 16-bit units before the first zero unit.
size_t qv_wcslen(const SQLWCHAR *text);

// UTF-16 (units, unpaired surrogates become U+FFFD) to UTF-8.
std::string utf16_to_utf8(const SQLWCHAR *text, size_t units);
// The number of UTF-16 units the UTF-8 text makes (invalid bytes count as
// one U+FFFD each).
size_t utf8_units(const char *text, size_t bytes);
// Writes the UTF-8 text as UTF-16 into `target` of `capacity` units,
// terminated, cut before a character that does not fit whole. Answers the
// units written (without the terminator); `target` may be null or
// `capacity` 0, which writes nothing.
size_t utf8_to_utf16(const char *text, size_t bytes, SQLWCHAR *target, size_t capacity);
