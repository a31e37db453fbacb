// The compiled form of a LIKE pattern: the byte code the evaluator compiles
// into LikePredicate::compiled and matches with, which a driver reads to
// write the pattern in its own query language. Shared here so that a driver
// reads it without the evaluator.
//
// How to read a compiled pattern. LikePredicate::compiled is a CHAR Value;
// when its null flag is set the pattern was NULL and matches nothing.
// Otherwise data.text holds a byte code, one operation after another, that
// always ends with LIKE_END (the data length is only the buffer's size):
//   LIKE_LITERAL b   the byte b, compared with ASCII case folding; a
//                    multi-byte UTF-8 character is several LIKE_LITERALs
//   LIKE_ONE_CHAR    any one UTF-8 character ("_" or "?")
//   LIKE_ANY         any sequence of characters, the empty one too ("%", "*")
//   LIKE_END         the text must end here
// An escaped wildcard is a LIKE_LITERAL. The empty pattern is LIKE_END alone
// and matches only the empty text.
#pragma once

#include "qvsf/nodes.h"
#include "qvsf/value_record.h"

enum LikeOp : unsigned char {
    LIKE_LITERAL = 1,
    LIKE_ONE_CHAR = 2,
    LIKE_END = 3,
    LIKE_ANY = 4,
};

// The compiled code of a LIKE node, or null when it has none or it is NULL.
inline const unsigned char *like_code(const ParseNode *like_node) {
    if (!like_node) return nullptr;
    const Value *compiled = node_cast<LikePredicate>(like_node)->compiled;
    if (!compiled || value_is_null(compiled) || !compiled->data.text) return nullptr;
    return reinterpret_cast<const unsigned char *>(compiled->data.text);
}
