// LIKE patterns: compiling a pattern into the LIKE node, matching a value
// against it, the predicate's truth for a row (both of the evaluator's
// paths answer LIKE through like_truth), and the literal prefix as range
// bounds for a driver. Called by the validator and the executor
// (compile_like, through EngineCallbacks), by the evaluator (check_like) and
// by the data access layer's driver services. The compiled pattern's form,
// and like_code() that reads it, are qvsf/like_code.h, where a driver's
// query writer reads them too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvsf/engine_answers.h"
#include "qvsf/eval_context.h"
#include "qvsf/like_code.h"
#include "qvsf/nodes.h"
#include "support/value_ops.h"

// Compiles the node's pattern and escape into node->compiled, made in
// `memory`: done, or failed for a pattern that ends with the escape
// character or memory that runs out (the previous compiled pattern then
// stays). With a context the pattern and escape are evaluated through it (a
// marker's current value, USER). Without one only literals are read: a CHAR
// or NULL literal compiles; any other pattern is done with and left
// uncompiled, so that evaluation compiles it with its own context.
StepResult compile_like(ParseNode *like_node, MemHandle *memory, EvalContext *context);
// True when `value` (CHAR or LONG VARCHAR, present) matches the node's
// compiled pattern; false otherwise, and for a missing or NULL pattern.
bool check_like(ParseNode *like_node, Value *value);

// The lower bound of the pattern's literal prefix, for `start <= column`:
// `buffer` holds n + 1 bytes; the answer is the byte count (0 when the
// pattern starts with a wildcard or is not compiled). ASCII letters are
// upper-cased, so that every case variant of the prefix lies above it. The
// caller still applies the LIKE itself.
int get_like_start_string(ParseNode *like_node, char *buffer, int n);

// The predicate for the current row. like_literal_ready: whether the node's
// compiled pattern serves (a literal pattern and escape, compiled on first
// use in the literal's own memory; a trailing escape raises 22025); false
// when the pattern must be evaluated for the row. like_truth: UNKNOWN for a
// NULL operand, else whether it matches, negated for NOT LIKE: by the
// compiled pattern when `pattern` is null, else by `pattern` and `escape`,
// values of this row (a NULL pattern matches nothing; a trailing escape
// raises 22025, an operand that cannot be read as text HY000).
bool like_literal_ready(LikePredicate *like, EvalContext *ctx);
TruthValue like_truth(LikePredicate *like, const Value *operand, const Value *pattern, const Value *escape,
                      EvalContext *ctx);

// The pieces the evaluator and the tests share.
// Compiles `length` bytes of `text` into `code` (room for 2 * length + 1
// bytes); 0, or -1 when the text ends with the escape byte.
int like_compile_text(const char *text, size_t length, unsigned char escape, unsigned char *code);
// Whether `length` bytes of `text` match `code`. Iterative: only the last
// LIKE_ANY is backtracked to, so time is bounded by text × pattern length.
bool like_match(const unsigned char *code, const unsigned char *text, size_t length);
