// Connection-string lists: the ordered key/value pairs of an ODBC connection
// string, kept inside their owner (a connection, a driver link). Keys are
// compared without regard to case. The connect calls parse into them, the
// data access layer edits and regenerates them, and every subsystem reads
// settings from them with get_attribute_value.
#pragma once

#include <sql.h>

#include "support/list.h"
#include "support/memory.h"
#include "qvsf/attr_list.h"

struct ConfigHandle;

// Where a flag-1 parse finds the connection's own keys: its connection-string
// list first, then the data source named by that list's DSN key.
struct ConnectionKeys {
    const AttrList *keys;
    ConfigHandle *config;
};

extern "C" {

void init_con_str(AttrList *list);
// Adds the pairs of `text` (`length` bytes, or SQL_NTS) to `list`, in
// `memory`. A key the list already holds from before takes the new value;
// when the text repeats a key, its first occurrence wins. A value may be
// written as {...}, inside which "}}" stands for "}". Answers 0, or -1 for
// a malformed text (unbalanced braces, a pair without "=" or with an empty
// key), in which case the list keeps the pairs that came before the fault;
// -2 when memory runs out.
// With `flag` 1 the keys TARGETDSN, DISABLEPT and LKNAME that the text does
// not hold are supplied from `own` (when given).
int parse_connection_string(AttrList *list, MemHandle *memory, const char *text, SQLLEN length, int flag,
                            const ConnectionKeys *own);
// The value of `key`, or null.
const char *get_attribute_value(const AttrList *list, const char *key);
// Sets `key` to `value`: appended when new, replaced when present. 0, or -1
// when memory runs out.
int append_pair(AttrList *list, const char *key, const char *value, MemHandle *memory);
// Writes "key=value;" for every pair into `buffer` (at most size - 1 bytes
// and a terminator, cut between pairs' bytes as they fall). Values holding
// ";", "{" or "}" (or beginning or ending with a blank) are written in
// braces with "}" doubled. Answers the length of the whole text.
SQLLEN generate_connection_string(const AttrList *list, char *buffer, SQLLEN size);
// Renames `old_key` to `new_key`; 0 when renamed, 1 when absent. A pair
// already under `new_key` is dropped first.
int change_connection_string(AttrList *list, const char *old_key, const char *new_key);
// Removes `key`; 0 when removed, 1 when absent.
int delete_connection_string(AttrList *list, const char *key);
// Merges the pairs of `text` into `list` (new values replace old ones),
// leaving out the keys that `exclude_text` names. 0, or -1 for a malformed
// text or no memory.
int modify_connection_string(AttrList *list, const char *exclude_text, const char *text, MemHandle *memory);
// 1 when a connection-string key names a secret (passwords, tokens).
int is_secret_key(const char *key, size_t length);
// Copies `text` (`length` bytes) into `out` (size bytes, terminated) with the
// value of every secret key replaced by "*****". Answers the length written.
size_t mask_connection_string(const char *text, size_t length, char *out, size_t size);
}
