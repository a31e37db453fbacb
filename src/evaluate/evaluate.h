// The expression evaluator: the value of an expression, or the truth of a
// condition, for the statement's current row. The executor calls it for
// WHERE, HAVING and ON conditions, select items, sort keys and DML values;
// the built-in drivers reach it through EngineCallbacks (check_expression,
// cb_eval_expression); LIKE, the scalar functions and CAST call back into
// evaluate_expr through EvalContext::evaluate.
//
// Every evaluation runs under an EvalContext whose owner set a recovery point
// (eval_recover): errors post one diagnostic on the context's statement and
// unwind there. The first levels of an expression are evaluated by direct
// calls; deeper levels, walk mode and the less common constructs run on an
// explicit work stack, so a chain of any length costs heap, not C stack.
// Operands are read in place or held in slots; only the entry points hand
// out new Values.
#pragma once
#include <cstdint>
#include <string>

#include "qvsf/engine_answers.h"
#include "qvsf/eval_context.h"
#include "qvsf/nodes.h"
#include "support/value_ops.h"

struct MemHandle;
struct StmtHandle;
enum DalCode : int32_t; // a data access answer (qvsf/driver.h)

// Deepest nesting of evaluations inside one another (a LIKE pattern, a
// function argument evaluated through EvalContext::evaluate); deeper raises
// HY000 "Expression too complex".
constexpr int32_t EVAL_NESTING_LIMIT = 64;

// The value of `node` as a new Value in the context's memory, which the
// caller releases. With a walk function nothing is evaluated and nothing is
// read: every column reference without a substituted value is handed to
// walk(node, walk_arg), every operand included, and the answer is null
// (a root column reference with a substituted value answers a copy of it).
// A null node gives a NULL Value. Flags: EVAL_AND_SHORT_CIRCUIT,
// EVAL_PLAIN_FETCH, EVAL_SKIP_LIKE_AND_NULL_TESTS (qvsf/eval_context.h).
// Errors do not return: they unwind to the context's recovery point.
Value *evaluate_expr(void *node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg, int32_t flags);
// The value of `node` written into `held`, a Value made by NewValue whose
// buffer grows to the longest text or binary result it has held (up to
// `limit` bytes), and `held` answered; a result longer than `limit` comes
// as a new Value instead, as evaluate_expr gives it. What a column shows
// row after row costs no allocation this way. Errors unwind as above.
Value *evaluate_into(void *node, EvalContext *ctx, Value *held, int64_t limit);
// What evaluate_into gives for a select item that only names a column of
// the statement's current row, read already, or of a joined or derived
// source's current row, without setting up an evaluation: `held` holding
// the row's value, or null (nothing written) for any other item or a value
// longer than `limit`, which the caller evaluates. Run under ctx's recovery
// point: a source whose value fails unwinds there as the evaluation would.
Value *hold_plain_item(void *node, EvalContext *ctx, Value *held, int64_t limit);
// The row's value itself that hold_plain_item would copy, or null for any
// other item: valid while that row stays current. Unwinds as above.
const Value *plain_item_source(void *node, EvalContext *ctx);
// The row Value of the statement's current query that a result item only
// names (the one hold_plain_item copies once it is read), read yet or not;
// null for any other item, a join source's or another query's column, and
// while set functions accumulate. It stays the column's while the query's
// row values do.
const Value *plain_row_slot(void *node, const StmtHandle *stmt);
// The copy hold_plain_item makes of `source` into `held`: held, or null
// (held untouched) for a value longer than `limit`.
Value *hold_value(const Value *source, Value *held, int64_t limit);
// The same evaluation kept in a slot of the caller's frame and released
// there: the truth of a condition row after row without a new Value each
// time (what a discarded result, such as a set function's fold, is read as
// does not matter). Errors unwind as above.
TruthValue evaluate_truth(void *node, EvalContext *ctx, int32_t flags);
// The current row folded into the set functions of `node`, a select item
// of a statement marked as accumulating; nothing else is evaluated, and
// nothing answered. Errors unwind as above.
void evaluate_fold(void *node, EvalContext *ctx);

// Whether a condition holds for the statement's current row: *holds true
// for TRUE, false for FALSE or UNKNOWN; done, or failed after an error was
// posted (then *holds is untouched).
StepResult check_expression(bool *holds, ParseNode *condition, MemHandle *memory, StmtHandle *stmt);
// The value of an expression for a caller without a recovery point of its
// own; null after an error was posted.
Value *cb_eval_expression(ParseNode *node, MemHandle *memory, StmtHandle *stmt);

// A copy of a literal with the late-bound kinds resolved (CURRENT DATE, TIME
// and TIMESTAMP from the statement's clock, USER from the connection's UID,
// the pointer kinds read through their pointer, @@IDENTITY); null when
// memory runs out.
Value *extract_value(Value *literal, MemHandle *memory, StmtHandle *stmt);
// How reading a column of a driver's current row into its row Value ended:
// read; read but cut at the most the column holds (the driver's value is
// longer); or failed: the driver failed (it posted), a NUMERIC's text is no
// number, a NUMERIC's value has more digits than its column's precision, a
// LONG value's working file cannot be opened (nothing posted for these
// three: the caller says what failed).
enum class ColumnRead { read, cut, driver_failed, not_a_number, out_of_range, no_working_file };
// Reads column `column` of the iterator's current row into `value` by its
// kind (column_read.cpp's table): fixed kinds whole, text and bytes in a
// buffer grown to their length up to the column's capacity, NUMERIC as the
// ODBC structure when `table`'s driver delivers it so, else (and after the
// structure once failed) as text, LONG values spooled to their working
// file. `table` is the value's table reference: its columns bound the
// size, and it keeps the driver's NUMERIC answer; null bounds a value by
// its own length and reads NUMERIC as text; a text longer than its
// column's size in characters is cut after them (ColumnRead::cut). Clears
// the deferred flag. The table scan and deferred_read both read through
// this.
ColumnRead read_row_value(Value *value, DalIterator *iterator, int32_t column, TableRefInfo *table);
// Reads a column value left unread into the Value (its iterator, column
// and table reference): true, or false when the read failed (the deferred
// flag is cleared either way), the caller then posting its read error, or
// `*fault` when given and the failure has a state of its own (22003 for a
// NUMERIC beyond its column's precision). A value cut at the column's
// size is used as cut, and told (tell_read_cut) on the reading statement.
bool deferred_read(Value *value, Condition *fault = nullptr);
// Counts a value cut at its read on the application's statement whose
// fetch delivers the row (a sub-statement's parent's, and so on up);
// read_cuts answers the count. A store of rows compares it before and after
// a row is made, keeps whether it moved, and tells the cut again when it
// gives the row back; the fetch that delivers a row says 01004 when the
// count moved while the row was made.
void tell_read_cut(StmtHandle *stmt);
int64_t read_cuts(const StmtHandle *stmt);
// Sets the count back to `cuts` (read_cuts before a read): whether the read
// moved it. A scan whose row is another statement's (a derived table's, a
// join's source's) keeps the answer as its row's mark, which each row made
// with it tells, instead of letting the count stand for the row being made
// when the read happened.
bool take_back_cuts(StmtHandle *stmt, int64_t cuts);
// The most bytes a row value of the column holds: its octet length, and for
// text 4 bytes a character (UTF-8) when that is more. A value takes room by
// its own length; only a longer one is cut to this.
int64_t row_value_capacity(const ColumnInfo &column);
// Reads a CHAR or BINARY column of the iterator's current row into `value`
// (made by NewValue in the handle it names), its buffer grown to the
// value's length, at most `limit` bytes: the driver hands the value over in
// pieces once it is longer than the buffer. Sets the data and total lengths
// and *indicator (SQL_NULL_DATA for NULL). The data access layer's answer:
// DAL_SUCCESS, DAL_SUCCESS_WITH_INFO when the value was cut at `limit`,
// else its failure code (a buffer that cannot grow posts HY001 on the
// iterator's statement and answers DAL_ERROR).
DalCode read_sized_value(Value *value, DalIterator *iterator, int32_t column, int64_t limit, int64_t *indicator);

// The value of a function-call node (or TRIM's) for the current row: its
// arguments evaluated as its row asks, then the function library's answer;
// null in walk mode (the arguments are walked) or when memory runs out.
Value *exec_function(void *node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg);

// CAST: `source` converted to the SQL type of the CAST node's target, as a
// new Value in the context's memory (null when memory runs out). A NULL
// source gives a NULL of the target's kind; a value that cannot be converted
// posts (07006, 22003, 22018, 22007, 22015) and unwinds.
Value *eval_cast(ParseNode *cast_node, EvalContext *ctx, Value *source);
// Whether a value of SQL type `source` may be stored into a column of SQL
// type `target` (INSERT and UPDATE).
bool can_cast_types(int source, int target);

// Set functions. init_set_value starts a group: a fresh accumulator of the
// kind of the function's described result (an empty group's result is a
// NULL of that kind), a fresh DISTINCT set, a count of 0; false when memory
// runs out. clear_set_value gives both back. Evaluating an expression
// that holds set functions folds the current row
// into the accumulators while the statement is marked as accumulating and
// answers a NULL then (nothing outside the set functions is evaluated, so a
// partial sum never divides by zero); unmarked it answers the group's
// result. With the statement's empty-group mark nothing is folded.
bool init_set_value(AggregateState *state, MemHandle *memory);
void clear_set_value(AggregateState *state, MemHandle *memory);

// Key orderings for the evaluator's Trees: byte strings with lengths.
// mem_compare orders by the bytes over the shorter length, then the shorter
// first, so keys match only with the same length and bytes ("Al" never
// matches "Alice").
int mem_compare(int32_t stored_length, const void *stored, int32_t probe_length, const void *probe);

// The whole contents of a present value, for what needs all of it at once (a
// LONG value compared or keyed, CAST, LIKE, concatenation): a LONG value's
// text or bytes read from its buffer (left rewound), a CHAR's text, a
// BINARY's bytes, any other kind as value_to_text writes it. As text, bytes
// (BINARY and LONG VARBINARY) come as upper-case hex digits, as an
// application reading them as SQL_C_CHAR gets them. False when the long
// buffer cannot be read or memory runs out.
enum class Contents { bytes, text };
bool value_contents(const Value *v, Contents form, std::string &out);
