// UTF-8 <-> UTF-16 codec: the application's wide text and the UTF-8 the
// engine and Salesforce speak. Surrogate pairs are combined, unpaired
// surrogates and malformed UTF-8 become U+FFFD; the checks below say where
// text is not whole characters, or not text XML can carry, for the values
// that must reach the service unchanged or not at all.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>

// Number of 16-bit units before the first zero unit.
size_t qv_wcslen(const SQLWCHAR *text);

// UTF-16 (units, unpaired surrogates become U+FFFD) to UTF-8.
std::string utf16_to_utf8(const SQLWCHAR *text, size_t units);
// Whether the units are whole characters: every high surrogate followed by
// a low one, and no low surrogate alone.
bool utf16_is_whole(const SQLWCHAR *text, size_t units);
// Where the UTF-8 text stops being text that XML 1.0 can carry: the byte
// offset of the first malformed sequence (overlong forms, encoded
// surrogates, values past U+10FFFF, cut sequences, stray bytes), NUL or
// other control character but tab, line feed and carriage return, or
// U+FFFE or U+FFFF; `bytes` when the whole text is such text.
size_t utf8_xml_text_end(const char *text, size_t bytes);
// The number of UTF-16 units the UTF-8 text makes (invalid bytes count as
// one U+FFFD each).
size_t utf8_units(const char *text, size_t bytes);
// Writes the UTF-8 text as UTF-16 into `target` of `capacity` units,
// terminated, cut before a character that does not fit whole. Answers the
// units written (without the terminator); `target` may be null or
// `capacity` 0, which writes nothing.
size_t utf8_to_utf16(const char *text, size_t bytes, SQLWCHAR *target, size_t capacity);

// Piecewise conversion, for delivering UTF-8 text as UTF-16 in pieces that
// each fill the application's buffer. A position is a byte offset into the
// UTF-8 text; a position one byte into a four-byte character means its high
// surrogate went out with the last piece and the next one starts with its
// low surrogate (no character boundary can sit there, so the two never mix).
//
// Writes the units of text[position, bytes) into `target`, at most
// `capacity` of them and no terminator, cutting a surrogate pair when the
// last unit of the piece is its first half. Answers the units written and
// sets *next to the position after them.
size_t utf8_to_utf16_piece(const char *text, size_t bytes, size_t position, SQLWCHAR *target, size_t capacity,
                           size_t *next);
// The units text[position, bytes) makes, a pending low surrogate included.
size_t utf8_units_from(const char *text, size_t bytes, size_t position);
// The largest character boundary at or below `limit` (for cutting UTF-8 text
// at a byte count without splitting a character).
size_t utf8_boundary_before(const char *text, size_t bytes, size_t limit);

// Character steps over UTF-8 text, for text functions that count characters
// (code points). A malformed byte counts as one character of its own, as it
// gives one U+FFFD above, so a count never stalls or runs past the text.
//
// The position after the character at `at` (at < bytes).
size_t utf8_next(const char *text, size_t bytes, size_t at);
// The characters the text holds.
size_t utf8_characters(const char *text, size_t bytes);
// The byte offset `characters` characters into the text; `bytes` when the
// text holds fewer.
size_t utf8_skip(const char *text, size_t bytes, size_t characters);
