// State of one parse, shared by the entry point, the scanner and the grammar
// actions: every flag the scanner reads and every counter the grammar keeps
// lives here, so parses on different threads never meet. Also the node
// builders the grammar actions call. Internal to src/parser.
#pragma once
#include <cstdint>
#include <string>

#include "parser/parser.h"

struct ParseState {
    ParseHandle *handle;
    MemHandle *arena;
    void *scanner; // the reentrant scanner of this parse

    // Scanner context flags, set by the grammar.
    int32_t in_function; // every word is an identifier
    int32_t in_datatype; // INTERVAL does not start an interval string
    int32_t in_interval; // DAY is a keyword
    // Set while one select-list item is read: t.* is allowed.
    int32_t allow_wildcard;

    int32_t nesting; // open parentheses, escape braces and CASEs
    int32_t nesting_exceeded;
    int32_t refused;             // a grammar action ended the parse (-1)
    int32_t bad_datetime;        // ... on a datetime literal out of range
    std::string scanner_failure; // non-empty when the scanner could not go on
    std::string last_token;      // text of the token delivered last
    size_t memory_failures;      // the thread's failed allocations when the parse began
};

// The scanner: started over one text (the context flags cleared, the
// initial start condition selected), asked for one token at a time, ended.
union SQL92STYPE;
int lex_setup_string(ParseState *ps, const char *text, size_t length);
int sql92lex(SQL92STYPE *value, ParseState *ps);
void lex_shutdown(ParseState *ps);

// The grammar's entry, generated.
int sql92parse(ParseState *ps);

// The three scanner flags; the grammar's only way to change them.
inline void sql92_infunction(ParseState *ps, int32_t flag) { ps->in_function = flag; }
inline void sql92_indatatype(ParseState *ps, int32_t flag) { ps->in_datatype = flag; }
inline void sql92_ininterval(ParseState *ps, int32_t flag) { ps->in_interval = flag; }

// Copy of a text in the parse's arena (the scanner keeps every token so).
char *sql92string_replicate(ParseState *ps, const char *text);
char *sql92string_replicate_n(ParseState *ps, const char *text, size_t length);
// Writes "<message> near '<last token>'" into the handle's error text, cut
// to fit; the first error stands. The message is never used as a format.
// Also the generated parser's error routine: its "syntax error" becomes
// "parse error" (or the scanner's limit or failure behind it), its
// "memory exhausted" "parser stack overflow".
void sql92error(ParseState *ps, const char *message);
// The same, and marks the parse as refused by an action (result -1).
void sql92_refuse(ParseState *ps, const char *message);

// Thrown when the arena has no room; sql92_parse answers it as a failed parse.
struct ParseOutOfMemory {};

// Builders (parse_nodes.cpp). Every node is zero-filled in the arena.
void *parse_alloc(ParseState *ps, size_t size, int32_t type);
template <class T> T *make_node(ParseState *ps, int32_t type) {
    return static_cast<T *>(parse_alloc(ps, sizeof(T), type));
}
ParseNode *MakeExpr(ParseState *ps, int32_t kind, int32_t op, ParseNode *left, ParseNode *right);
ParseList *nodeList(ParseState *ps, void *item, ParseList *list);
// Pushes a NOT into the condition in place and answers it.
ParseNode *invert_primary(ParseNode *condition);

// A condition joined by OR (or AND) while it is read left to right; the
// result nests to the right: a OR (b OR c). `tail` is the last joining node.
struct ConditionChain {
    ParseNode *root;
    Expression *tail;
};
ConditionChain *chain_start(ParseState *ps, ParseNode *first);
ConditionChain *chain_append(ParseState *ps, ConditionChain *chain, int32_t kind, ParseNode *next);

// Up to four written parts of a qualified name, left to right.
struct QualifiedParts {
    Name *a, *b, *c, *d;
};
QualifiedParts *make_parts(ParseState *ps, Name *a, Name *b, Name *c, Name *d);
Name *make_name(ParseState *ps, char *text, int32_t quoted);
Name *make_qualifier_name(ParseState *ps, char *token_text);
TableName *make_table_name(ParseState *ps, const QualifiedParts *parts);
ColumnName *make_column_reference(ParseState *ps, const QualifiedParts *parts);
SelectSublist *make_select_item(ParseState *ps, ParseNode *expression, Name *alias);

// Grammar rewrites and checks (grammar_support.cpp). Each answers null after
// refusing the construct.
ParseNode *make_between(ParseState *ps, ParseNode *operand, int32_t negated, ParseNode *low, ParseNode *high);
ParseNode *make_overlaps(ParseState *ps, ParseList *left, ParseList *right);
ParseNode *make_named_function(ParseState *ps, const char *name, ParseList *arguments, bool keyword_form);
ParseNode *make_sql92_function(ParseState *ps, int32_t id, ParseNode *op1, ParseNode *op2, ParseNode *op3);
ParseNode *make_set_function(ParseState *ps, int32_t kind, int32_t distinct, ParseNode *operand);
Parameter *make_marker(ParseState *ps);
DataType *make_data_type(ParseState *ps, int32_t sql_type, int32_t length);
// The seconds precision of an interval type ending in SECOND: -1 when none
// was written (the default then applies), else the digits written, 0 too.
void set_seconds_precision(DataType *t, int32_t written);
// Literal builders' results; null from the builder refuses with `message`.
ParseNode *literal_or_refuse(ParseState *ps, Value *value, const char *message);
// A date, time or timestamp literal of `kind` (LIT_DATE ...): a text that
// is none refuses with `message`, one whose fields name no calendar date or
// time of day ends the parse with PARSE_BAD_DATETIME.
ParseNode *make_datetime_literal(ParseState *ps, int kind, const char *text, const char *message);
// Digits as a 32-bit int; refuses (and answers false) when they do not fit.
bool unsigned_integer(ParseState *ps, const char *digits, int32_t *out);

// Interval strings.
struct SecondsPart {
    Value *value;
    int32_t is_integer;
    int32_t integer;
};
SecondsPart *make_seconds(ParseState *ps, const char *integer_digits, const char *fraction_digits);
IntervalValue *make_interval_value(ParseState *ps);
IntervalField *make_interval_field(ParseState *ps, int32_t field, int32_t precision, PrecisionScale *ps_node);
ParseNode *make_interval_literal(ParseState *ps, char sign, IntervalValue *parts, IntervalQualifier *qualifier);
// The sign of an interval literal from the signs (' ', '+' or '-') written
// before its quotes and inside them: '-' when exactly one is a minus.
char interval_sign(int outer, int inner);
