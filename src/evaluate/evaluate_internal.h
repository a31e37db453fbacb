// What the evaluator's files share: operand slots (a Value held by value on
// the evaluator's work stack, never made in memory on its own), the
// operators that fill a result slot from two operand slots, and the leaf
// readers. Operators and leaves post and unwind through the context.
#pragma once
#include <cstdint>
#include <string>

#include "evaluate/arithmetic_internal.h"
#include "evaluate/compare_internal.h"
#include "evaluate/evaluate.h"
#include "qvsf/eval_context.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/memory.h"
#include "support/value_ops.h"

// A slot's text made in the context's memory for it (a concatenation) is
// marked with VALUE_OWNS_BUFFER in its library word; any other text or bytes
// a slot points at belong to a row, a literal or a parameter and outlive the
// evaluation. Inline: nearly every slot released holds a number or a row's
// text, and nothing to free.
inline void slot_release(EvalContext *ctx, Value *slot) {
    if ((slot->library_word & VALUE_OWNS_BUFFER) && slot->data.text) qv_mem_free(ctx->memory, slot->data.text);
    slot->library_word = 0;
}
// A fresh slot: present, kind 0.
void slot_clear(Value *slot);
void slot_set_truth(Value *slot, TruthValue truth);
// The three truth values as constant values, for slots that only refer.
extern const Value truth_values[3];
inline const Value *truth_value(TruthValue truth) { return &truth_values[truth]; }
// The truth a slot holds (get_trivalue_from_value, quicker for the constants).
inline TruthValue truth_of(const Value *v) {
    if (v >= truth_values && v < truth_values + 3) return static_cast<TruthValue>(v - truth_values);
    return get_trivalue_from_value(v);
}
// A value that stands for NULL: one marked NULL, or the NULL literal's.
inline bool is_null_value(const Value *v) { return value_is_null(v) || v->type == VT_NULL; }
// A NULL slot of the given kind.
void slot_set_null(Value *slot, int32_t type, int32_t null_flag = VALUE_IS_NULL);

// The value `p` into *out whole: a value of the row or a literal as it
// stands (what it owns stays its own), `computed` (a slot) field by field.
void copy_out(const Value *p, const Value *computed, Value *out);

// While restrictions are read for a scan (EVAL_SKIP_LIKE_AND_NULL_TESTS)
// LIKE and IS NULL read nothing and answer a NULL, in either path.
inline bool restriction_skips(int32_t flags) { return (flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) != 0; }

// The two paths of an evaluation. run_evaluation (evaluate_core.cpp) runs
// one under the nesting bound and answers its result: a value of the row, a
// literal, a truth constant, or `storage` filled (null in walk mode); the
// outermost evaluation of a row takes the direct calls (direct_calls.cpp,
// evaluate_directly), any other the work stack (work_stack_internal.h).
const Value *run_evaluation(void *node, EvalContext *ctx, EvalWalkFn walk, void *arg, int32_t flags, Value *storage);
const Value *evaluate_directly(void *node, EvalContext *ctx, int32_t flags, Value *storage);
// The truth of a condition by the direct calls, as the truth of
// evaluate_directly's value would read.
TruthValue truth_directly(void *node, EvalContext *ctx, int32_t flags);

// The comparisons are declared in compare_internal.h, included above.

// Salesforce record Ids (record_id.cpp). The room for the 18-character form
// of an Id written in 15 characters.
struct RecordIdSpace {
    Value value;
    char text[19];
};
// `v` as an 18-character Id in `space` when `column` (the node whose value
// is `column_value`) is an Id column of 18-character values and `v` the
// 15-character form of an Id; else v.
const Value *record_id_beside(const void *column, const Value *column_value, const Value *v, RecordIdSpace *space);
// Whether `v` is text of the length of an Id's 15- or 18-character form,
// as record_id_beside measures it.
bool short_record_id_text(const Value *v);
bool full_record_id_text(const Value *v);
// The same for both operands of a comparison of nodes `left` and `right`.
void record_id_operands(const void *left, const void *right, const Value **l, const Value **r, RecordIdSpace *space);

// Arithmetic and concatenation are declared in arithmetic_internal.h, included above.

// The statement's clock as local time (one reading per execution).
void statement_local_time(const StmtHandle *stmt, struct tm *out);
// A DATE, TIME or TIMESTAMP value as a timestamp: a DATE at midnight, a TIME
// on the statement's date. Arithmetic, comparison and CAST all read it so.
TIMESTAMP_STRUCT datetime_as_timestamp(const Value *v, const StmtHandle *stmt);

// Leaves: a column reference's value and a parameter's, which belong to the
// row or the parameter and are only read. The column reader answers the node
// to evaluate instead when the reference stands for an expression (and then
// may switch ctx->stmt, whose previous value it leaves in *previous_stmt),
// else null with *value set.
ParseNode *read_column(ColumnName *column, EvalContext *ctx, const Value **value, StmtHandle **previous_stmt);
const Value *read_parameter(const Parameter *marker, EvalContext *ctx);
// The common case of read_column: a plain reference into the statement's
// current query whose value is read already; null for any other case.
// `q` is the statement's current query (current_query below).
inline const QueryInfo *current_query(const EvalContext *ctx) {
    const void *current = ctx->stmt ? ctx->stmt->current : nullptr;
    return current && node_is<QueryInfo>(current) ? node_cast<QueryInfo>(current) : nullptr;
}
inline const Value *plain_row_slot_of(const ColumnName *c, const QueryInfo *q) {
    if (!q || c->query || c->select_item || c->linked_expression) return nullptr;
    if (!q->row_values || c->table_index < 0 || c->table_index >= q->table_count || c->column_index < 0) return nullptr;
    Value **row = q->row_values[c->table_index];
    if (!row ||
        (q->tables && q->tables[c->table_index] && c->column_index >= q->tables[c->table_index]->table.column_count))
        return nullptr;
    return row[c->column_index];
}
inline const Value *plain_row_value(const ColumnName *c, const QueryInfo *q) {
    const Value *v = plain_row_slot_of(c, q);
    return v && !v->deferred ? v : nullptr;
}
// The value read_column reads for a plain reference to a column of another
// query's result (a joined or derived source: its IRD record, computed first
// when it is deferred, unwinding as read_column does when that fails); null
// for a reference read any other way, or when the source has no value yet
// (read_column then answers for it).
const Value *source_column_value(const ColumnName *column, EvalContext *ctx);
// A literal of a late-bound kind resolved into a slot; false when memory
// runs out.
bool resolve_literal(const Value *literal, StmtHandle *stmt, Value *slot);

// CAST of an evaluated operand into a cleared slot (text or bytes owned by
// the slot); errors unwind through the context.
void cast_into(const CastExpression *cast, EvalContext *ctx, const Value *source, Value *result);
// Whether CAST has a conversion into `sql_type`.
bool cast_target_known(int32_t sql_type);
// A value converted into a cleared slot of the kind of `sql_type` (a CASE
// result, a set function's result): text keeps its own length, NUMERIC its
// own precision and scale (38 and 0, or 16 for a DOUBLE, otherwise); false,
// with nothing written, for a type CAST does not name.
bool convert_to_type(EvalContext *ctx, const Value *v, int32_t sql_type, Value *out);
// The most digits a NUMERIC holds.
constexpr int32_t NUMERIC_DIGITS_ALL = 38;

// A function-call or TRIM node evaluated into a cleared slot, which then
// owns any text of the answer.
void function_into_slot(EvalContext *ctx, void *node, Value *slot);

// Unwinds after a routine that posted its own diagnostic (the datetime text
// parsers): no second diagnostic.
[[noreturn]] void unwind_posted(EvalContext *ctx);

// Sub-query predicates for the current row, their operand evaluated already;
// errors unwind through the context.
TruthValue in_subquery_truth(EvalContext *ctx, InPredicate *p, const Value *operand);
TruthValue exists_truth(EvalContext *ctx, const ExistsPredicate *p);
TruthValue quantified_truth(EvalContext *ctx, const QuantifiedPredicate *p, const Value *operand);
// The operator of `e`, whose right operand is a scalar sub-query, on `left`
// and the sub-query's value, into a slot.
void scalar_subquery_into(EvalContext *ctx, const Expression *e, const Value *left, Value *result);

// Set functions: one value (null for COUNT(*)) folded into the function's
// accumulator; the function's result for its group, which is the
// accumulator itself or `slot` filled (the slot then owns what it holds).
void set_function_fold(EvalContext *ctx, SetFunction *f, const Value *value);
// The current row folded into `f`: its argument evaluated (nothing for
// COUNT(*)) and folded; nothing on the row an empty group's result is
// produced on.
void fold_current_row(EvalContext *ctx, SetFunction *f);
const Value *set_function_result(EvalContext *ctx, const SetFunction *f, Value *slot);

// Red-black tree keys that are Value copies held by pointer, ordered by
// compare_values (-0.0 and 0, 1.50 and 1.5 are one key): the tree's compare
// and release functions, for DISTINCT set functions and the IN cache.
int value_key_compare(int32_t, const void *stored, int32_t, const void *probe);
void release_value_key(void *value);
// The class of kinds among which = answers exactly as compare_values orders
// (so a set of values so ordered finds what = finds), 0 for a kind whose =
// is its own (DOUBLE, LONG values).
int32_t key_class_of(const Value *v);

// A long IN list of literals, its items sorted once per run of the query
// (kept on the query's Execlet, in its memory): x IN (list) then answers by
// a binary search where x is of the items' key class. Null when the list is
// short, holds other items or kinds of more than one class, or the
// statement has no Execlet to keep it.
struct InListIndex;
const InListIndex *in_list_index(EvalContext *ctx, const InPredicate *p);
// The truth of x IN (list) (NOT IN when negated) for a present x, by the
// index; false when the index cannot answer for x (then the list is walked).
bool in_list_index_truth(const InListIndex *index, const InPredicate *p, const Value *x, TruthValue *truth);

// The values a set function with DISTINCT has seen in its group
// (distinct_values.cpp), alike as compare_values_alike finds them, a LONG value by
// its contents. What seeing one more is:
enum class Sighting {
    first,    // not seen before: fold it
    again,    // seen before: leave it
    deferred, // past the work memory: it is kept in a sort, folded by distinct_drain
    restart,  // it took the values past the work memory: they went to the sort
              // with it, so the accumulator starts afresh and distinct_drain folds them all
};
// Sees `v` (present; a LONG value as its short_view) for the state's set
// function; a function whose
// result depends on the order of its values may not spill (may_spill false)
// and keeps every value in memory.
Sighting distinct_sighting(EvalContext *ctx, AggregateState *state, const Value *v, bool may_spill);
// Folds each distinct value the sort kept, once; nothing when none was put there.
void distinct_drain(EvalContext *ctx, AggregateState *state,
                    void (*fold)(EvalContext *, AggregateState *, const Value *));
void distinct_values_free(DistinctValues *values);

// value_contents (evaluate.h) for an evaluation: a LONG value whose buffer
// cannot be read raises HY000 "Data Read Error", memory running out HY001.
std::string value_contents(const Value *v, Contents form, EvalContext *ctx);
// A LONG value as a value of its short kind (CHAR or BINARY) whose text or
// bytes are its whole contents, read into `whole`, which the view refers
// to; a value of any other kind as it stands.
Value short_view(const Value *v, std::string &whole, EvalContext *ctx);
