// Function-call nodes: the SQL-92 forms (CHAR_LENGTH, POSITION, SUBSTRING,
// TRIM and the rest) and general calls, their arguments evaluated as the
// function's row asks (keyword and IFNULL arguments pass as nodes), handed
// to the function library and released however the call ends.
#include <cstring>
#include <vector>

#include "dataio/functions.h"
#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "support/value_ops.h"
#include "support/conditions.h"
#include "support/list.h"

namespace {

// The evaluated arguments of one call, given back when the call ends.
class Arguments {
public:
    // Keeps the context, whose memory handle the destructor gives the values back to, so ctx must
    // outlive this object.
    explicit Arguments(EvalContext *ctx) : ctx_(ctx) {}
    ~Arguments() {
        for (Value *v : owned_) release_value(ctx_->memory, v);
    }
    // A copy would hold the same pointers in owned_ and release each value twice.
    Arguments(const Arguments &) = delete;
    Arguments &operator=(const Arguments &) = delete;

    // Records the value for release but does not pass it on: the caller adds it with add(), or
    // reads it directly as trim() does. A null result is returned unrecorded.
    Value *evaluate(void *node, EvalWalkFn walk, void *arg) {
        Value *v = evaluate_expr(node, ctx_, walk, arg, 0);
        if (v) owned_.push_back(v);
        return v;
    }
    // The node belongs to the parse tree, so it goes into args_ without entering owned_ and is not
    // released here.
    void add_node(void *node) { args_.push_back(node); }
    void add(Value *v) { args_.push_back(v); }
    int32_t count() const { return static_cast<int32_t>(args_.size()); }
    void **data() { return args_.data(); }

private:
    EvalContext *ctx_;
    std::vector<Value *> owned_;
    std::vector<void *> args_;
};

// TIMESTAMPADD yields a timestamp; a call described as giving a DATE or a
// TIME (the unit keeps its argument's type) delivers that type.
void narrow_timestamp(Value *v, int32_t result_type) {
    // Changes the value in place. With SQL_TYPE_TIME, 2024-03-05 10:20:30 becomes 10:20:30; the
    // date and any fraction are dropped. Other types and other results pass through untouched.
    if (v->type != VT_TIMESTAMP || (result_type != SQL_TYPE_DATE && result_type != SQL_TYPE_TIME)) return;
    TIMESTAMP_STRUCT ts = v->data.timestamp;
    if (result_type == SQL_TYPE_DATE) {
        v->type = VT_DATE;
        v->data.date = DATE_STRUCT{ts.year, ts.month, ts.day};
        v->length = VALUE_DATE_LENGTH;
    } else {
        v->type = VT_TIME;
        v->data.time = TIME_STRUCT{ts.hour, ts.minute, ts.second};
        v->length = VALUE_TIME_LENGTH;
    }
}

// Prefers the row already attached to the node and otherwise looks it up by function number.
// Either way it can be null, so callers check before using it.
const FunctionRow *row_of(const ScalarFunction *f) { return f->info ? f->info : sql92_get_function_info(f->function); }

Value *general_call(const ScalarFunction *f, EvalContext *ctx, EvalWalkFn walk, void *arg) {
    const FunctionRow *row = row_of(f);
    if (!row) evaluate_error(ctx, Condition::unexpected_type);
    Arguments args(ctx);
    int i = 0;
    for (ListNode *n = f->arguments ? ListFirst(f->arguments->items) : nullptr; n; n = ListNext(n), ++i) {
        void *node = ListData(n);
        // The position is checked before the mask is read, so arguments past the last mask are
        // evaluated like ordinary ones.
        bool as_node =
            row->id == FUNCTION_ID_IFNULL || (i < FUNCTION_MAX_ARGUMENT_MASKS && row->arg_masks[i] == FMASK_KEYWORD);
        if (as_node)
            args.add_node(node);
        else
            args.add(args.evaluate(node, walk, arg));
    }
    // Lets the library evaluate for itself the nodes handed over unevaluated.
    ctx->evaluate = evaluate_expr;
    // The result must be a value apart from the arguments, since args releases those on return.
    Value *v = execute_function(row, ctx, args.count(), args.data(), walk, arg);
    if (v && row->id == FUNCTION_ID_TIMESTAMPADD) narrow_timestamp(v, f->result_type);
    return v;
}

// A SQL-92 form written with its operands; the operands present are
// evaluated in order.
Value *operand_call(const ScalarFunction *f, EvalContext *ctx, EvalWalkFn walk, void *arg) {
    const FunctionRow *row = row_of(f);
    if (!row) evaluate_error(ctx, Condition::unexpected_type);
    Arguments args(ctx);
    // Stops at the first absent operand, so SUBSTRING with two operands passes a count of 2 and
    // the library sees no gap.
    for (void *operand : {f->operand1, f->operand2, f->operand3}) {
        if (!operand) break;
        args.add(args.evaluate(operand, walk, arg));
    }
    ctx->evaluate = evaluate_expr;
    return execute_function(row, ctx, args.count(), args.data(), walk, arg);
}

Value *trim(const TrimExpression *t, EvalContext *ctx, EvalWalkFn walk, void *arg) {
    Arguments args(ctx);
    Value *character = t->trim_character ? args.evaluate(t->trim_character, walk, arg) : nullptr;
    Value *source = args.evaluate(t->source, walk, arg);
    // Under a walk the operands are evaluated only for the walk's sake, and there is no text to
    // trim.
    if (walk) return nullptr;
    Value *result = NewValue(ctx->memory, 0);
    if (!result) return nullptr;
    result->type = VT_CHAR;
    FunctionText pad, text;
    if (character) function_text(ctx, character, pad);
    function_text(ctx, source, text);
    if (pad.null || text.null) return function_null(result);
    // Only the first byte of the trim character counts: 'xy' trims x. An empty one trims zero
    // bytes, and an absent one trims spaces.
    char c = character ? (pad.size ? pad.data[0] : '\0') : ' ';
    // The kept text is [begin, end). Trimming x from both sides of "xxaxx" gives begin 2 and end
    // 3, so "a". Text made only of x stops with begin equal to end, an empty result rather than
    // NULL.
    size_t begin = 0, end = text.size;
    if (t->spec != TRIM_TRAILING)
        while (begin < end && text.data[begin] == c) ++begin;
    if (t->spec != TRIM_LEADING)
        while (end > begin && text.data[end - 1] == c) --end;
    return function_set_text(ctx, result, text.data + begin, end - begin);
}

} // namespace

Value *exec_function(void *node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg) {
    if (node_is<TrimExpression>(node)) return trim(node_cast<TrimExpression>(node), ctx, walk, walk_arg);
    const ScalarFunction *f = node_cast<ScalarFunction>(node);
    switch (f->function) {
    case FUNCTION_ID_UPPER:
    case FUNCTION_ID_LOWER:
    case FUNCTION_ID_BIT_LENGTH:
        // These three come in two forms; without operand1 the arguments are in the list.
        if (!f->operand1) return general_call(f, ctx, walk, walk_arg);
        return operand_call(f, ctx, walk, walk_arg);
    case FUNCTION_ID_CHAR_LENGTH:
    case FUNCTION_ID_OCTET_LENGTH:
    case FUNCTION_ID_POSITION:
    case FUNCTION_ID_SUBSTRING: return operand_call(f, ctx, walk, walk_arg);
    case FUNCTION_ID_TRIM:
        if (!f->operand1 || !node_is<TrimExpression>(f->operand1)) evaluate_error(ctx, Condition::unexpected_type);
        return trim(node_cast<TrimExpression>(f->operand1), ctx, walk, walk_arg);
    default: return general_call(f, ctx, walk, walk_arg);
    }
}

// Whatever the slot held before is overwritten without being released, so the caller must have
// dealt with it.
void function_into_slot(EvalContext *ctx, void *node, Value *slot) {
    Value *v = exec_function(node, ctx, nullptr, nullptr);
    if (!v) evaluate_error(ctx, Condition::memory);
    // The slot takes the value's fields; a text the value holds in its own
    // block is copied out, one it owns apart is taken over.
    *slot = *v;
    slot->library_word = 0;
    slot->memory = nullptr;
    if ((v->type == VT_CHAR || v->type == VT_BINARY) && v->data.bytes) {
        if (v->library_word & VALUE_OWNS_BUFFER) {
            // Cleared before the release below, which would otherwise free the buffer the slot now
            // holds.
            v->library_word &= ~VALUE_OWNS_BUFFER;
        } else {
            // A negative length copies nothing and leaves just the terminator.
            size_t n = v->length > 0 ? static_cast<size_t>(v->length) : 0;
            auto *copy = static_cast<unsigned char *>(qv_mem_alloc(ctx->memory, n + 1));
            if (!copy) {
                // evaluate_error does not return, so the value is given back first.
                release_value(ctx->memory, v);
                evaluate_error(ctx, Condition::memory);
            }
            std::memcpy(copy, v->data.bytes, n);
            copy[n] = 0;
            slot->data.bytes = copy;
        }
        // Both paths leave the slot as the buffer's sole owner.
        slot->library_word = VALUE_OWNS_BUFFER;
    }
    release_value(ctx->memory, v);
}
