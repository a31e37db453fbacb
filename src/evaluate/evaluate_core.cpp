// The evaluator's entry points: which of the two paths an evaluation takes
// (the direct calls of direct_calls.cpp, or the work stack of
// work_stack_internal.h) under the nesting bound, the hand-out of its result
// as a new Value or into a held one, the operand slots, and the Tree key
// orderings. Each kind of expression is answered by one rule, in its own
// file, that both paths call: comparisons (compare_internal.h, compare.cpp),
// NOT, AND and OR (conjunction_internal.h), LIKE (like.cpp), IS NULL
// (null_test_internal.h), the operators (arithmetic_internal.h,
// arithmetic.cpp); CASE, NULLIF and COALESCE (conditional.cpp), IN lists
// (in_list.cpp) and the rest (cast.cpp, subquery.cpp, set_function.cpp,
// function_call.cpp) run on the work stack alone.
#include <cstring>

#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "evaluate/work_stack_internal.h"
#include "support/conditions.h"
#include "support/hot_path.h"

namespace {

// Copied from a blank the compiler cannot see into, which comes out as
// plain vector stores: a string-store clear would stall the reads of the
// slot that follow at once.
Value make_blank() {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    return v;
}
Value blank_value = make_blank(); // never written

} // namespace

// The value `p` into *out whole: a value of the row or a literal as it
// stands (what it owns stays its own), a computed one field by field.
void copy_out(const Value *p, const Value *computed, Value *out) {
    if (p != computed) {
        *out = *p;
        out->library_word = 0;
        return;
    }
    const Value own = *computed;
    *out = blank_value;
    out->type = own.type;
    out->length = own.length;
    out->total_length = own.total_length;
    out->precision = own.precision;
    out->scale = own.scale;
    out->leading_precision = own.leading_precision;
    out->seconds_precision = own.seconds_precision;
    out->null_flag = own.null_flag;
    out->long_buffer = own.long_buffer;
    out->library_word = own.library_word;
    out->data = own.data;
}

namespace {

// Whether an evaluation takes the direct calls: the outermost one of a row,
// outside walk mode and while no set functions accumulate. One inside
// another (a function's argument, a LIKE pattern) takes the work stack
// alone: nested ones then cost little C stack each, whatever the nesting
// bound allows.
bool takes_direct_calls(const EvalContext *ctx, EvalWalkFn walk) {
    return !walk && ctx->nesting == 0 && !(ctx->stmt && ctx->stmt->accumulating);
}

// `body` run as one evaluation under the nesting bound; the context's
// statement is what it was before, however the evaluation ends.
template <class Body> auto nested_evaluation(EvalContext *ctx, Body &&body) {
    if (ctx->nesting >= EVAL_NESTING_LIMIT) evaluate_error(ctx, Condition::expression_too_complex);
    StmtHandle *entry_stmt = ctx->stmt;
    ++ctx->nesting;
    try {
        auto result = body();
        ctx->stmt = entry_stmt;
        --ctx->nesting;
        return result;
    } catch (...) {
        ctx->stmt = entry_stmt;
        --ctx->nesting;
        throw;
    }
}

// The outermost evaluation of an accumulating statement folds the row into
// its set functions and evaluates nothing else.
bool accumulates(const EvalContext *ctx, EvalWalkFn walk) {
    return !walk && ctx->nesting == 0 && ctx->stmt && ctx->stmt->accumulating;
}
// A set function on its own is folded without a work stack; false for any
// other node.
bool folded_alone(EvalContext *ctx, void *node) {
    if (!node || node_type_of(node) != NODE_SET_FUNCTION) return false;
    fold_current_row(ctx, node_cast<SetFunction>(node));
    return true;
}

} // namespace

const Value *run_evaluation(void *node, EvalContext *ctx, EvalWalkFn walk, void *arg, int32_t flags, Value *storage) {
    const bool direct = takes_direct_calls(ctx, walk);
    const bool accumulate = accumulates(ctx, walk);
    return nested_evaluation(ctx, [&]() -> const Value * {
        if (direct) return evaluate_directly(node, ctx, flags, storage);
        Machine(ctx, walk, arg, accumulate).run(node, flags, storage);
        return walk ? nullptr : storage;
    });
}

namespace {

// The slot as a new Value of the context's memory.
Value *hand_out(EvalContext *ctx, Value *slot) {
    Value *out = duplicate_value_ex(ctx->memory, slot);
    slot_release(ctx, slot);
    if (!out) evaluate_error(ctx, Condition::memory);
    return out;
}

} // namespace

void slot_clear(Value *slot) { *slot = blank_value; }

namespace {
Value make_truth(TruthValue truth) {
    Value v = make_blank();
    set_trivalue_in_value(&v, truth);
    return v;
}
} // namespace

const Value truth_values[3] = {make_truth(TRUTH_FALSE), make_truth(TRUTH_TRUE), make_truth(TRUTH_UNKNOWN)};

void slot_set_truth(Value *slot, TruthValue truth) {
    slot_clear(slot);
    set_trivalue_in_value(slot, truth);
}

void slot_set_null(Value *slot, int32_t type, int32_t null_flag) {
    slot_clear(slot);
    slot->type = type;
    slot->null_flag = null_flag;
}

Value *evaluate_expr(void *node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg, int32_t flags) {
    if (walk && node && node_is<ColumnName>(node) && node_cast<ColumnName>(node)->substituted_value) {
        Value *copy = duplicate_value_ex(ctx->memory, node_cast<ColumnName>(node)->substituted_value);
        if (!copy) evaluate_error(ctx, Condition::memory);
        return copy;
    }
    Value storage, slot;
    const Value *result = run_evaluation(node, ctx, walk, walk_arg, flags, &storage);
    if (walk) return nullptr;
    copy_out(result, &storage, &slot);
    return hand_out(ctx, &slot);
}

namespace {

// A result column, or a column reference, that only names a column of the
// current row, read already, or of another query's current result row (a
// joined or derived source): that value, as the direct evaluation would find
// it, without setting one up. Null for anything else, and inside another
// evaluation or while set functions accumulate (those run the machine).
const Value *plain_item_value(void *node, EvalContext *ctx) {
    if (!node || ctx->nesting != 0 || (ctx->stmt && ctx->stmt->accumulating)) return nullptr;
    void *expression = node;
    if (node_type_of(node) == NODE_SELECT_ITEM_INFO) {
        const SelectItemInfo *item = node_cast<SelectItemInfo>(node);
        if (item->null_request) return nullptr;
        expression = item->sublist ? item->sublist->expression : nullptr;
    }
    if (!expression || node_type_of(expression) != NODE_COLUMN_NAME) return nullptr;
    const ColumnName *c = node_cast<ColumnName>(expression);
    if (c->substituted_value) return c->substituted_value;
    if (c->query) return source_column_value(c, ctx);
    return plain_row_value(c, current_query(ctx));
}

} // namespace

// The least buffer a held value is given, so that short and empty texts
// do not each make one.
constexpr int64_t HELD_MINIMUM = 16;

namespace {

// The source's value written into `held` field for field as an evaluation
// copy would hold it, its text or bytes in held's own buffer (grown for a
// longer value than it held so far, up to `limit` bytes); null, with held
// untouched, when the value does not fit.
Value *copy_into_held(const Value *source, Value *held, int64_t limit) {
    const bool buffered = source->type == VT_CHAR || source->type == VT_BINARY;
    const int64_t n = buffered && source->data.bytes && source->length > 0 ? source->length : 0;
    MemHandle *memory = held->memory;
    // The held buffer (one while its capacity is positive), grown for a
    // longer value than it held so far; the old one goes only once the value
    // is copied, as it may be the source.
    unsigned char *buffer = held->capacity > 0 ? held->data.bytes : nullptr;
    int64_t capacity = buffer ? held->capacity : 0;
    int32_t owns = buffer ? held->library_word & VALUE_OWNS_BUFFER : 0;
    unsigned char *replaced = nullptr;
    if (buffered && (!buffer || n > capacity)) {
        if (n > limit) return nullptr;
        const int64_t room = n > HELD_MINIMUM ? n : HELD_MINIMUM;
        auto *grown = static_cast<unsigned char *>(qv_mem_alloc(memory, size_t(room) + 1));
        if (!grown) return nullptr;
        if (owns) replaced = buffer;
        buffer = grown;
        capacity = room;
        owns = VALUE_OWNS_BUFFER;
    }
    // A value of another kind leaves no buffer held (one it owned stays in
    // the record's memory until that goes).
    *held = *source;
    held->memory = memory;
    held->library_word = buffered ? owns : 0;
    held->copy_flag = 1;
    held->capacity = buffered ? capacity : 0;
    if (buffered) {
        held->data.bytes = buffer;
        if (n) std::memmove(buffer, source->data.bytes, size_t(n));
        buffer[n] = '\0';
        if (!source->data.bytes) held->length = 0;
    }
    if (replaced) qv_mem_free(memory, replaced);
    return held;
}

} // namespace

Value *evaluate_into(void *node, EvalContext *ctx, Value *held, int64_t limit) {
    Value storage, slot;
    // A plain column's value is copied from the row itself: nothing of it
    // is a slot's to release.
    const Value *source = plain_item_value(node, ctx);
    if (!source) {
        copy_out(run_evaluation(node, ctx, nullptr, nullptr, 0, &storage), &storage, &slot);
        source = &slot;
    }
    if (held) {
        if (Value *copied = copy_into_held(source, held, limit)) {
            if (source == &slot) slot_release(ctx, &slot);
            return copied;
        }
    }
    if (source != &slot) copy_out(source, &storage, &slot);
    return hand_out(ctx, &slot);
}

const Value *plain_item_source(void *node, EvalContext *ctx) { return plain_item_value(node, ctx); }

QVSF_HOT const Value *plain_row_slot(void *node, const StmtHandle *stmt) {
    if (!node || !stmt || stmt->accumulating || node_type_of(node) != NODE_SELECT_ITEM_INFO) return nullptr;
    const SelectItemInfo *item = node_cast<SelectItemInfo>(node);
    void *expression = item->null_request || !item->sublist ? nullptr : item->sublist->expression;
    if (!expression || node_type_of(expression) != NODE_COLUMN_NAME) return nullptr;
    const ColumnName *c = node_cast<ColumnName>(expression);
    if (c->substituted_value || c->query) return nullptr;
    const void *current = stmt->current;
    return current && node_is<QueryInfo>(current) ? plain_row_slot_of(c, node_cast<QueryInfo>(current)) : nullptr;
}

QVSF_HOT Value *hold_value(const Value *source, Value *held, int64_t limit) {
    return copy_into_held(source, held, limit);
}

QVSF_HOT Value *hold_plain_item(void *node, EvalContext *ctx, Value *held, int64_t limit) {
    const Value *source = plain_item_value(node, ctx);
    return source && held ? copy_into_held(source, held, limit) : nullptr;
}

TruthValue evaluate_truth(void *node, EvalContext *ctx, int32_t flags) {
    // The direct calls answer a condition's truth without a Value between.
    if (takes_direct_calls(ctx, nullptr))
        return nested_evaluation(ctx, [&] { return truth_directly(node, ctx, flags); });
    Value storage;
    const Value *v = run_evaluation(node, ctx, nullptr, nullptr, flags, &storage);
    const TruthValue truth = get_trivalue_from_value(v);
    if (v == &storage) slot_release(ctx, &storage);
    return truth;
}

void evaluate_fold(void *node, EvalContext *ctx) {
    if (accumulates(ctx, nullptr) && nested_evaluation(ctx, [&] { return folded_alone(ctx, node); })) return;
    Value storage;
    const Value *v = run_evaluation(node, ctx, nullptr, nullptr, 0, &storage);
    if (v == &storage) slot_release(ctx, &storage);
}

StepResult check_expression(bool *holds, ParseNode *condition, MemHandle *memory, StmtHandle *stmt) {
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    bool truth = false;
    int rc = eval_recover(ctx, [&] {
        Value storage;
        const Value *v = run_evaluation(condition, &ctx, nullptr, nullptr, EVAL_PLAIN_FETCH, &storage);
        truth = v->type == VT_INTEGER && !value_is_null(v) && v->data.integer == TRUTH_TRUE;
        if (v == &storage) slot_release(&ctx, &storage);
        return 0;
    });
    if (rc != 0) return StepResult::failed;
    *holds = truth;
    return StepResult::done;
}

Value *cb_eval_expression(ParseNode *node, MemHandle *memory, StmtHandle *stmt) {
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    Value *out = nullptr;
    if (eval_recover(ctx, [&] {
            out = evaluate_expr(node, &ctx, nullptr, nullptr, EVAL_PLAIN_FETCH);
            return 0;
        }) != 0)
        return nullptr;
    return out;
}

int mem_compare(int32_t stored_length, const void *stored, int32_t probe_length, const void *probe) {
    int32_t common = stored_length < probe_length ? stored_length : probe_length;
    int c = common > 0 ? std::memcmp(stored, probe, static_cast<size_t>(common)) : 0;
    if (c != 0) return c;
    return stored_length < probe_length ? -1 : stored_length > probe_length ? 1 : 0;
}
