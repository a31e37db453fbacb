// SOQL text of a table scan: the select list, and the restrictions that can
// go to Salesforce as a WHERE clause. A restriction is sent only in a form
// the service accepts and that selects at least the rows SQL selects; the
// engine checks the whole WHERE on every row, so one left out loses nothing.
// Used by the query start (zrv_query.cpp) and its tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvsf/dal_records.h"

struct Value;

// The service's limits: the whole text of a query (in UTF-16 units, as the
// service counts it), and one string literal.
constexpr size_t SOQL_MAX_TEXT = 100000;
constexpr size_t SOQL_MAX_STRING = 4000;

// How a column is compared in SOQL, from its concise type and local type name.
enum class SoqlKind { none, text, id, boolean, number, date, datetime };
SoqlKind soql_kind(const ColumnInfo &column);

// Whether the service's text comparisons of the column may answer otherwise
// than the engine's: a text it computes, or holds to no declared length, may
// be longer than the column the engine cuts it to, and the service compares
// it whole. Only its null test is sent; the engine compares the rest.
bool soql_text_compared_here(const ColumnInfo &column);

// Characters (UTF-8 code points) of a text.
size_t soql_characters(const std::string &text);

// The length of a statement's text as the service counts it against
// SOQL_MAX_TEXT: UTF-16 units, so that a character beyond the Basic
// Multilingual Plane (an emoji) counts two.
size_t soql_length(const std::string &text);

// "SELECT a ,b  FROM T" over the columns whose `used` field is set, or
// "SELECT Id FROM T" when none is. `positions` (one per column) gets each
// column's place in the select list, -1 for a column not selected.
std::string soql_select(const TableInfo &table, const ColumnInfo *columns, int32_t count, int32_t *positions);

// A text as a quoted SOQL string: `\'`, `\\`, `\n`, `\r` and `\t` escaped.
// False (nothing sent) for invalid UTF-8, a control character XML cannot
// carry, or more than SOQL_MAX_STRING characters.
bool soql_string(const char *text, size_t length, std::string &out);

// A compiled LIKE pattern as a quoted SOQL LIKE string whose matches are a
// superset of the pattern's: each run of wildcards (any sequence, one
// character) becomes one `%`, since the service's `_` counts UTF-16 units;
// the literals `%` `_` `\` `'` escaped. False when the code is missing or
// cannot be sent as a string (as soql_string).
bool soql_like_pattern(const unsigned char *code, std::string &out);

// A well-formed Salesforce Id: 15 letters and digits, or 18 whose last three
// encode the letter case of the first fifteen.
bool soql_valid_id(const char *text, size_t length);

// One restriction as a SOQL condition ("Name = 'x'"), or false when it is
// not sent.
bool soql_condition(const Restriction &restriction, std::string &out);

// The literal `column = value` would send ("'x'", "5", "2015-01-01"), the
// value as the column's own kind; false when that equality is not sent.
bool soql_equal_literal(const ColumnInfo &column, const Value &value, std::string &out);

// " WHERE ..." of the restrictions that can be sent, joined by AND, or by
// OR when `any_of` (then all of them or none). At most `room` units (as
// soql_length counts them):
// under AND, a condition that does not fit is left out; under OR, all are.
std::string soql_where(Restriction *const *restrictions, int32_t count, bool any_of, size_t room);
