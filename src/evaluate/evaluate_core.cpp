// The evaluator's dispatch. Direct calls evaluate the first DIRECT_DEPTH
// levels of operators, leaves, LIKE and IS NULL, which is where nearly every
// row's work is; below that, in walk mode and for the other constructs, one
// loop over an explicit work stack of frames (node, phase) and operand slots
// takes over, so chains of AND, OR, operators and the pass-through nodes
// cost heap, not C stack. Entry points, truth tables and Tree key orderings.
#include <cstring>
#include <memory>

#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "evaluate/like.h"
#include "dataio/function_table.h"

const int32_t truth_table_not[3] = {TRUTH_TRUE, TRUTH_FALSE, TRUTH_UNKNOWN};
const int32_t truth_table_and[9] = {
    TRUTH_FALSE, TRUTH_FALSE, TRUTH_FALSE,   // FALSE and ...
    TRUTH_FALSE, TRUTH_TRUE, TRUTH_UNKNOWN,  // TRUE and ...
    TRUTH_FALSE, TRUTH_UNKNOWN, TRUTH_UNKNOWN, // UNKNOWN and ...
};
const int32_t truth_table_or[9] = {
    TRUTH_FALSE, TRUTH_TRUE, TRUTH_UNKNOWN,
    TRUTH_TRUE, TRUTH_TRUE, TRUTH_TRUE,
    TRUTH_UNKNOWN, TRUTH_TRUE, TRUTH_UNKNOWN,
};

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

// A stack that lives in place for the usual shallow expression and moves to
// the heap for long chains.
template <class T, size_t N> class WorkStack {
  public:
    void push(const T &item) { emplace() = item; }
    // A new top element, left as it was (the caller fills what it needs).
    T &emplace() {
        if (size_ == capacity_) grow();
        return data_[size_++];
    }
    T pop() { return data_[--size_]; }
    void drop(size_t n) { size_ -= n; }
    T &from_top(size_t i) { return data_[size_ - 1 - i]; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

  private:
    void grow() {
        auto bigger = std::make_unique<T[]>(capacity_ * 2);
        std::memcpy(static_cast<void *>(bigger.get()), data_, size_ * sizeof(T));
        capacity_ *= 2;
        heap_ = std::move(bigger);
        data_ = heap_.get();
    }
    T inline_[N];
    T *data_ = inline_;
    size_t size_ = 0, capacity_ = N;
    std::unique_ptr<T[]> heap_;
};

enum Phase : int32_t {
    ENTER = 0,
    AFTER_LEFT = 1, // expressions: the left operand's slot is on top
    COMBINE = 2,    // expressions: both operands' slots are on top
    FINISH = 3,     // LIKE and IS NULL: their operands' slots are on top
    RESTORE = 4,    // node holds the statement a column reference switched from
};

// One step of work: a node and where its evaluation stands. The low byte of
// `state` is the Phase, the next the LIKE's evaluated parts; the flags follow.
struct Frame {
    void *node;
    int32_t state;
    int32_t flags;
};
constexpr int32_t phase_of(const Frame &f) { return f.state & 0xFF; }
constexpr int32_t extra_of(const Frame &f) { return f.state >> 8; }

// An operand: a value of the row, a literal or a parameter read in place
// (ref), or one computed here (own, with ref null).
struct Slot {
    const Value *ref;
    Value own;
};
const Value *value_of(const Slot &s) { return s.ref ? s.ref : &s.own; }

int32_t node_type_of(const void *node) { return *static_cast<const int32_t *>(node); }

bool is_predicate(const void *node) {
    int32_t t = node_type_of(node);
    return t >= NODE_EXISTS_PREDICATE && t <= NODE_IN_PREDICATE;
}

bool is_and(const void *node) {
    return node_is<Expression>(node) && node_cast<Expression>(node)->kind == EXPR_AND;
}

bool literal_text_kind(const ParseNode *node) {
    if (!node) return true;
    if (!node_is<Value>(node)) return false;
    int32_t t = node_cast<Value>(node)->type;
    return t == VT_CHAR || t == VT_NULL;
}

constexpr int32_t LIKE_PATTERN_EVALUATED = 1, LIKE_ESCAPE_EVALUATED = 2;

// + - * / of two present INTEGERs or DOUBLEs, the rows most expressions
// meet, straight into `slot`; false for anything else. Only the fields the
// operators and copy_out read are written. The operands are read before the
// slot is written, so the slot may be one of theirs.
bool plain_arithmetic_into(int32_t op, const Value *l, const Value *r, Value *slot, EvalContext *ctx) {
    int32_t lt = l->type, rt = r->type;
    if ((lt != VT_INTEGER && lt != VT_DOUBLE) || (rt != VT_INTEGER && rt != VT_DOUBLE) || value_is_null(l) ||
        value_is_null(r) || op < OP_PLUS || op > OP_DIVIDE || op == OP_CONCAT)
        return false;
    // The result is stored into the slot's own member: a whole-union copy
    // of a part-written local reads back bytes just stored narrowly, which
    // stalls.
    int32_t integer = 0;
    double dbl = 0;
    int32_t type;
    if (lt == VT_INTEGER && rt == VT_INTEGER) {
        int32_t a = l->data.integer, b = r->data.integer, out = 0;
        bool overflow;
        switch (op) {
        case OP_PLUS: overflow = __builtin_add_overflow(a, b, &out); break;
        case OP_MINUS: overflow = __builtin_sub_overflow(a, b, &out); break;
        case OP_TIMES: overflow = __builtin_mul_overflow(a, b, &out); break;
        default:
            if (b == 0) evaluate_distinct_error(ctx, "22012", "Division by zero");
            overflow = a == INT32_MIN && b == -1;
            if (!overflow) out = a / b; // truncates toward zero
        }
        if (overflow) evaluate_distinct_error(ctx, "22003", "Numeric value out of range");
        type = VT_INTEGER;
        integer = out;
    } else {
        double a = lt == VT_INTEGER ? l->data.integer : l->data.dbl;
        double b = rt == VT_INTEGER ? r->data.integer : r->data.dbl;
        switch (op) {
        case OP_PLUS: dbl = a + b; break;
        case OP_MINUS: dbl = a - b; break;
        case OP_TIMES: dbl = a * b; break;
        default:
            if (b == 0) evaluate_distinct_error(ctx, "22012", "Division by zero");
            dbl = a / b;
        }
        type = VT_DOUBLE;
    }
    slot->node_type = VALUE_NODE_TYPE;
    slot->type = type;
    slot->length = slot->total_length = type == VT_INTEGER ? 4 : 8;
    slot->precision = slot->scale = 0;
    slot->leading_precision = slot->seconds_precision = 0;
    slot->null_flag = VALUE_PRESENT;
    slot->long_buffer = nullptr;
    slot->library_word = 0;
    if (type == VT_INTEGER) slot->data.integer = integer;
    else slot->data.dbl = dbl;
    return true;
}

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

// The operator of an expression node on its operand values.
void operate(const Expression *e, const Value *left, const Value *right, Value *result, EvalContext *ctx_) {
    if (e->op == OP_NEGATE) {
        if (!right) evaluate_distinct_error(ctx_, "HY000", "Unexpected bool expression");
        eval_uminus(right, result, ctx_);
        return;
    }
    if (!left || !right) evaluate_distinct_error(ctx_, "HY000", "Unexpected bool expression");
    switch (e->op) {
    case OP_PLUS: eval_plus(left, right, result, ctx_); return;
    case OP_MINUS: eval_minus(left, right, result, ctx_); return;
    case OP_CONCAT: eval_concatenate(left, right, result, ctx_); return;
    case OP_TIMES: eval_product(left, right, result, ctx_); return;
    case OP_DIVIDE: eval_div(left, right, result, ctx_); return;
    default:
        if (is_comparison(e->op)) {
            compare_by_code(e->op, left, right, result, ctx_);
            return;
        }
        evaluate_distinct_error(ctx_, "HY000", "Unexpected bool expression");
    }
}


// Whether a LIKE's compiled pattern serves (a literal pattern and escape,
// compiled on first use with the literal's own memory); false when the
// pattern must be evaluated for the row.
bool like_literal_ready(LikePredicate *l, EvalContext *ctx) {
    if (!literal_text_kind(l->pattern) || !literal_text_kind(l->escape)) return false;
    if (l->compiled) return true;
    const Value *pattern = node_cast<Value>(l->pattern);
    if (!pattern || !pattern->memory) return false;
    if (compile_like(reinterpret_cast<ParseNode *>(l), pattern->memory, nullptr) != 0)
        evaluate_distinct_error(ctx, "22025", "Invalid escape sequence");
    return true;
}

const Value *run_evaluation(void *node, EvalContext *ctx, EvalWalkFn walk, void *arg, int32_t flags, Value *storage);

// Walk mode hands column references to the walk function; accumulation
// walks the same way and folds the current row into each set function met.
class Machine {
  public:
    Machine(EvalContext *ctx, EvalWalkFn walk, void *arg, bool accumulate = false)
        : ctx_(ctx), walk_(walk), arg_(arg), accumulate_(accumulate) {}

    // Runs `root`; outside walk mode the result is left in *out (a NULL
    // when accumulating).
    void run(void *root, int32_t flags, Value *out) {
        if (!leaf(root)) push(root, flags);
        while (!frames_.empty()) step(frames_.pop());
        if (walk_) return;
        if (accumulate_) {
            slot_set_null(out, VT_NULL);
            return;
        }
        QVSF_ASSERT(values_.size() == 1);
        const Slot &top = values_.from_top(0);
        copy_out(value_of(top), &top.own, out);
    }

  private:
    bool walking() const { return walk_ != nullptr || accumulate_; }
    void push(void *node, int32_t flags, int32_t phase = ENTER, int32_t extra = 0) {
        frames_.push(Frame{node, phase | (extra << 8), flags});
    }
    void push_ref(const Value *v) { values_.emplace().ref = v; }
    Value *push_own() {
        Slot &s = values_.emplace();
        s.ref = nullptr;
        return &s.own;
    }
    void push_null(int32_t null_flag) { slot_set_null(push_own(), VT_NULL, null_flag); }
    void push_truth(TruthValue t) { push_ref(truth_value(t)); }
    // Gives back what the top n slots own and removes them.
    void drop(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            Slot &s = values_.from_top(i);
            if (!s.ref) slot_release(ctx_, &s.own);
        }
        values_.drop(n);
    }
    void push_list(ParseList *list, int32_t flags) {
        if (!list) return;
        for (ListNode *n = ListFirst(list->items); n; n = ListNext(n)) push(ListData(n), flags);
    }
    // A function's arguments but its keywords, which are names, not columns.
    void push_arguments(const ScalarFunction *s) {
        if (!s->arguments) return;
        int i = 0;
        for (ListNode *n = ListFirst(s->arguments->items); n; n = ListNext(n), ++i)
            if (!s->info || i >= FUNCTION_MAX_ARGUMENT_MASKS || s->info->arg_masks[i] != FMASK_KEYWORD) push(ListData(n), 0);
    }

    // The nodes that need no frame of their own: a literal, a marker, a
    // column read in place. True when `node` was one and is done.
    bool leaf(void *node) {
        if (!node) {
            if (!walking()) push_null(1);
            return true;
        }
        int32_t type = node_type_of(node);
        if (type == NODE_EXPRESSION) return false;
        switch (type) {
        case NODE_VALUE: {
            if (walking()) return true;
            const Value *v = node_cast<Value>(node);
            if (v->type <= VT_INTERVAL_DS) push_ref(v);
            else resolve_literal(v, ctx_->stmt, push_own());
            return true;
        }
        case NODE_PARAMETER:
            if (!walking()) push_ref(read_parameter(node_cast<Parameter>(node), ctx_));
            return true;
        case NODE_COLUMN_NAME: {
            ColumnName *c = node_cast<ColumnName>(node);
            if (c->substituted_value) {
                if (!walking()) push_ref(c->substituted_value);
                return true;
            }
            if (walking()) {
                if (walk_) walk_(node, arg_);
                return true;
            }
            if (c->select_item || c->linked_expression) return false;
            const Value *v = nullptr;
            StmtHandle *previous = nullptr;
            read_column(c, ctx_, &v, &previous);
            push_ref(v);
            return true;
        }
        default: return false;
        }
    }
    // An operand among several: a leaf now, anything else in a frame.
    void visit(void *node, int32_t flags) {
        if (!leaf(node)) push(node, flags);
    }
    // The one operand a pass-through node stands for.
    void follow(void *node, int32_t flags) {
        if (!leaf(node)) descend(node, flags);
    }

    // Runs one frame, and then the child it descends into, without a round
    // trip through the work stack.
    void step(Frame f) {
        for (;;) {
            descend_ = false;
            dispatch(f);
            if (!descend_) return;
            f = next_;
        }
    }
    // Continue with `node` once the current frame returns.
    void descend(void *node, int32_t flags) {
        next_ = Frame{node, ENTER, flags};
        descend_ = true;
    }

    void dispatch(const Frame &f) {
        if (phase_of(f) == RESTORE) {
            ctx_->stmt = static_cast<StmtHandle *>(f.node);
            return;
        }
        if (!f.node) {
            leaf(f.node);
            return;
        }
        int32_t type = node_type_of(f.node);
        if (type == NODE_EXPRESSION) { // the usual node, tested before the table
            expression(f);
            return;
        }
        switch (type) {
        case NODE_VALUE:
        case NODE_PARAMETER: leaf(f.node); return;
        case NODE_COLUMN_NAME:
            if (!leaf(f.node)) column(f);
            return;
        case NODE_SELECT_SUBLIST: follow(node_cast<SelectSublist>(f.node)->expression, f.flags); return;
        case NODE_SELECT_ITEM_INFO: {
            const SelectItemInfo *item = node_cast<SelectItemInfo>(f.node);
            if (item->null_request && !walking()) push_null(1);
            else follow(item->sublist ? item->sublist->expression : nullptr, f.flags);
            return;
        }
        case NODE_LIKE_PREDICATE: like(f); return;
        case NODE_NULL_PREDICATE: null_test(f); return;
        default: other(f); return;
        }
    }

    // An operand is evaluated in place when it is a leaf; otherwise the
    // expression waits in a frame for it.
    void expression(const Frame &f) {
        const Expression *e = node_cast<Expression>(f.node);
        switch (phase_of(f)) {
        case ENTER:
            if (e->left && !leaf(e->left)) {
                push(f.node, f.flags, AFTER_LEFT);
                descend(e->left, f.flags);
                return;
            }
            [[fallthrough]];
        case AFTER_LEFT:
            if (!walking() && e->kind == EXPR_AND && (f.flags & EVAL_AND_SHORT_CIRCUIT) && e->left &&
                (is_and(e->left) || is_predicate(e->left)) &&
                truth_of(value_of(values_.from_top(0))) != TRUTH_TRUE)
                return; // the left value is the answer
            if (e->right && node_type_of(e->right) == NODE_QUERY_SPEC) {
                if (walking()) return; // a sub-query is not walked into
                return scalar_subquery(e);
            }
            if (e->right && !leaf(e->right)) {
                push(f.node, f.flags, COMBINE);
                descend(e->right, f.flags);
                return;
            }
            [[fallthrough]];
        default:
            if (!walking()) combine(e);
            return;
        }
    }

    void combine(const Expression *e) {
        bool has_right = e->right != nullptr, has_left = e->left != nullptr;
        const Value *right = has_right ? value_of(values_.from_top(0)) : nullptr;
        const Value *left = has_left ? value_of(values_.from_top(has_right ? 1 : 0)) : nullptr;
        size_t operands = (has_left ? 1 : 0) + (has_right ? 1 : 0);
        auto truth = [](const Value *v) { return v ? truth_of(v) : TRUTH_UNKNOWN; };
        int32_t t;
        switch (e->kind) {
        case EXPR_NOT: t = truth_table_not[truth(right)]; break;
        case EXPR_AND: t = truth_table_and[truth(left) * 3 + truth(right)]; break;
        case EXPR_OR: t = truth_table_or[truth(left) * 3 + truth(right)]; break;
        case EXPR_OPERATOR:
            if (is_comparison(e->op) && left && right) {
                t = compare_operands(e, left, right, ctx_);
                break;
            }
            if (left && right && plain_arithmetic(e->op, left, right)) return;
            {
                Value result;
                operate(e, left, right, &result, ctx_);
                drop(operands);
                *push_own() = result;
            }
            return;
        default: evaluate_distinct_error(ctx_, "HY000", "Unexpected bool expression");
        }
        drop(operands);
        push_truth(static_cast<TruthValue>(t));
    }

    // left op (sub-query): the left operand's slot is on top.
    void scalar_subquery(const Expression *e) {
        Value result;
        scalar_subquery_into(ctx_, e, e->left ? value_of(values_.from_top(0)) : nullptr, &result);
        if (e->left) drop(1);
        *push_own() = result;
    }

    bool plain_arithmetic(int32_t op, const Value *l, const Value *r) {
        Value result;
        if (!plain_arithmetic_into(op, l, r, &result, ctx_)) return false;
        drop(2);
        *push_own() = result;
        return true;
    }

    // A column reference standing for a select item or an expression.
    void column(const Frame &f) {
        const Value *v = nullptr;
        StmtHandle *previous = nullptr;
        StmtHandle *before = ctx_->stmt;
        ParseNode *next = read_column(node_cast<ColumnName>(f.node), ctx_, &v, &previous);
        if (!next) {
            push_ref(v);
            return;
        }
        if (ctx_->stmt != before) push(previous, 0, RESTORE);
        follow(next, f.flags);
    }

    void like(const Frame &f) {
        LikePredicate *l = node_cast<LikePredicate>(f.node);
        if (phase_of(f) == ENTER) {
            if ((f.flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) && !walking()) {
                push_null(VALUE_IS_NULL);
                return;
            }
            int32_t evaluated = 0;
            if (walking() || !like_literal_ready(l, ctx_))
                evaluated = LIKE_PATTERN_EVALUATED | (l->escape ? LIKE_ESCAPE_EVALUATED : 0);
            // Values end up operand, pattern, escape: the operand first. With
            // only a leaf operand to read the LIKE finishes here.
            if (!evaluated && !walking() && leaf(l->operand)) {
                finish_like(l, 0);
                return;
            }
            push(f.node, f.flags, FINISH, evaluated);
            bool operand_done = leaf(l->operand);
            if (evaluated & LIKE_ESCAPE_EVALUATED) push(l->escape, 0);
            if (evaluated & LIKE_PATTERN_EVALUATED) push(l->pattern, 0);
            if (!operand_done) push(l->operand, f.flags);
            return;
        }
        if (!walking()) finish_like(l, extra_of(f));
    }

    // The LIKE's slots are on top: operand, then the evaluated pattern and escape.
    void finish_like(LikePredicate *l, int32_t extra) {
        size_t depth = 0;
        const Value *escape = (extra & LIKE_ESCAPE_EVALUATED) ? value_of(values_.from_top(depth++)) : nullptr;
        const Value *pattern = (extra & LIKE_PATTERN_EVALUATED) ? value_of(values_.from_top(depth++)) : nullptr;
        const Value *operand = value_of(values_.from_top(depth++));
        TruthValue t;
        if (value_is_null(operand)) t = TRUTH_UNKNOWN;
        else {
            bool matched = pattern ? match_evaluated(operand, pattern, escape)
                                   : check_like(reinterpret_cast<ParseNode *>(l), const_cast<Value *>(operand)) != 0;
            t = matched != (l->negated != 0) ? TRUTH_TRUE : TRUTH_FALSE;
        }
        drop(depth);
        push_truth(t);
    }

    [[noreturn]] void bad_escape() { evaluate_distinct_error(ctx_, "22025", "Invalid escape sequence"); }

    // A pattern known only now (a marker, USER): compiled for this row.
    bool match_evaluated(const Value *operand, const Value *pattern, const Value *escape) {
        if (is_null_value(pattern)) return false;
        std::string text, escape_text, subject;
        if (!like_value_text(pattern, text)) evaluate_distinct_error(ctx_, "HY001", "Memory allocation error");
        unsigned char escape_byte = '\\';
        if (escape && !value_is_null(escape) && escape->type != VT_NULL && like_value_text(escape, escape_text) &&
            !escape_text.empty())
            escape_byte = static_cast<unsigned char>(escape_text[0]);
        std::unique_ptr<unsigned char[]> code(new unsigned char[2 * text.size() + 1]);
        if (like_compile_text(text.data(), text.size(), escape_byte, code.get()) != 0) bad_escape();
        if (operand->type == VT_CHAR)
            return like_match(code.get(), reinterpret_cast<const unsigned char *>(operand->data.text ? operand->data.text : ""),
                              static_cast<size_t>(operand->length));
        if (!like_value_text(operand, subject)) evaluate_distinct_error(ctx_, "HY000", "Data Read Error");
        return like_match(code.get(), reinterpret_cast<const unsigned char *>(subject.data()), subject.size());
    }

    void null_test(const Frame &f) {
        const NullPredicate *n = node_cast<NullPredicate>(f.node);
        if (phase_of(f) == ENTER) {
            if ((f.flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) && !walking()) {
                push_null(VALUE_IS_NULL);
                return;
            }
            if (!leaf(n->operand)) {
                push(f.node, f.flags, FINISH);
                push(n->operand, 0);
                return;
            }
        }
        if (walking()) return;
        bool is_null = value_is_null(value_of(values_.from_top(0)));
        drop(1);
        push_truth(is_null != (n->negated != 0) ? TRUTH_TRUE : TRUTH_FALSE);
    }

    // CAST: the operand first, then its conversion.
    void cast(const Frame &f) {
        const CastExpression *c = node_cast<CastExpression>(f.node);
        if (phase_of(f) == ENTER && !leaf(c->operand)) {
            push(f.node, f.flags, FINISH);
            push(c->operand, 0);
            return;
        }
        Value converted;
        cast_into(c, ctx_, value_of(values_.from_top(0)), &converted);
        drop(1);
        *push_own() = converted;
    }

    // Comes back to `f` at `phase` (with `extra`) once `child`'s slot is on top.
    void after(const Frame &f, int32_t phase, int32_t extra, void *child) {
        push(f.node, f.flags, phase, extra);
        if (!leaf(child)) push(child, 0);
    }
    // The same for the list member `item`, its place in the list kept for
    // the frame (a list is walked once, however long) on the stack of
    // places, which the frame takes back with list_place() when it runs:
    // frames run last in, first out, so their places do too.
    void after_item(const Frame &f, int32_t phase, int32_t extra, const ListNode *item) {
        push_at(f, phase, extra, item);
        if (!leaf(ListData(item))) push(ListData(item), 0);
    }
    void push_at(const Frame &f, int32_t phase, int32_t extra, const ListNode *item) {
        push(f.node, f.flags, phase, extra);
        places_.push(item);
    }
    const ListNode *list_place() { return places_.pop(); }
    static const ListNode *first_item(const ParseList *list) { return list ? ListFirst(list->items) : nullptr; }

    // NULLIF(a, b): a, or a NULL of a's kind when a = b holds.
    void null_if(const Frame &f) {
        const NullIfExpression *n = node_cast<NullIfExpression>(f.node);
        if (phase_of(f) == ENTER) return after(f, AFTER_LEFT, 0, n->first);
        if (phase_of(f) == AFTER_LEFT) return after(f, COMBINE, 0, n->second);
        const Value *first = value_of(values_.from_top(1)), *second = value_of(values_.from_top(0));
        bool equal = !is_null_value(first) && !is_null_value(second) &&
                     compare_truth(OP_EQ, first, second, ctx_) == TRUTH_TRUE;
        drop(1);
        if (!equal) return;
        int32_t kind = value_of(values_.from_top(0))->type;
        drop(1);
        slot_set_null(push_own(), kind);
    }

    // COALESCE: the first argument that is not NULL, else the last (NULL)
    // one, as the type it is described as.
    void coalesce(const Frame &f) {
        const CoalesceExpression *c = node_cast<CoalesceExpression>(f.node);
        if (phase_of(f) == ENTER) {
            const ListNode *first = first_item(c->arguments);
            if (!first) return push_null(VALUE_IS_NULL);
            return after_item(f, COMBINE, 0, first);
        }
        const ListNode *next = ListNext(list_place());
        if (!is_null_value(value_of(values_.from_top(0))) || !next) return convert_top(c->sql_type);
        drop(1);
        after_item(f, COMBINE, 0, next);
    }

    // x IN (list) is x = a OR x = b ...: TRUE at the first item x = item
    // holds for (by the rules of =, so a DOUBLE is equal to six decimals);
    // else UNKNOWN when x or an item is NULL; else FALSE. x NOT IN (list) is
    // its negation as NOT gives it here, x <> a AND x <> b ...: FALSE at the
    // first item x <> item fails for; else UNKNOWN at a NULL; else TRUE.
    // Items that are literals, markers or columns read in place are compared
    // where they stand; any other item is evaluated in a frame of its own,
    // the predicate's frame coming back to the item after it. `extra` says
    // whether a NULL was seen.
    void in_list(const Frame &f) {
        const InPredicate *p = node_cast<InPredicate>(f.node);
        if (phase_of(f) == ENTER) return after(f, AFTER_LEFT, 0, p->operand);
        bool saw_null = extra_of(f) & 1;
        const TruthValue decisive = p->negated ? TRUTH_FALSE : TRUTH_TRUE;
        TruthValue t = decisive;
        bool decided = false;
        const ListNode *next = nullptr;
        // The operand's slot is under the item's; compares the item on top
        // with it and drops the item.
        auto compare_top = [&] {
            const Value *operand = value_of(values_.from_top(1)), *item = value_of(values_.from_top(0));
            if (is_null_value(item)) saw_null = true;
            else {
                RecordIdSpace space;
                const Value *beside = record_id_beside(p->operand, operand, item, &space);
                decided = compare_truth(p->negated ? OP_NE : OP_EQ, operand, beside, ctx_) == decisive;
            }
            drop(1);
        };
        if (phase_of(f) == AFTER_LEFT) {
            const Value *operand = value_of(values_.from_top(0));
            if (is_null_value(operand)) t = TRUTH_UNKNOWN, decided = true;
            else if (const InListIndex *index = in_list_index(ctx_, p))
                decided = in_list_index_truth(index, p, operand, &t);
            next = first_item(p->values);
        } else {
            compare_top();
            next = ListNext(list_place());
        }
        for (; !decided && next; next = ListNext(next)) {
            if (!leaf(ListData(next))) {
                push_at(f, COMBINE, saw_null ? 1 : 0, next);
                push(ListData(next), 0);
                return;
            }
            compare_top();
        }
        if (!decided) t = saw_null ? TRUTH_UNKNOWN : static_cast<TruthValue>(truth_table_not[decisive]);
        drop(1);
        push_truth(t);
    }

    // CASE: the result of the first WHEN that holds (simple CASE: whose value
    // equals the operand), else the ELSE result or NULL, converted to the
    // CASE's type. The frame's list place is the WHEN under test.
    void case_of(const Frame &f) {
        const CaseExpression *c = node_cast<CaseExpression>(f.node);
        bool simple = c->operand != nullptr;
        switch (phase_of(f)) {
        case ENTER:
            if (simple) return after(f, AFTER_LEFT, 0, c->operand);
            return next_when(f, first_item(c->whens));
        case AFTER_LEFT: return next_when(f, first_item(c->whens));
        case COMBINE: {
            TruthValue t = simple ? compare_truth(OP_EQ, value_of(values_.from_top(1)), value_of(values_.from_top(0)), ctx_)
                                  : truth_of(value_of(values_.from_top(0)));
            drop(1);
            const ListNode *when = list_place();
            if (t != TRUTH_TRUE) return next_when(f, ListNext(when));
            if (simple) drop(1);
            return after(f, FINISH, 0, node_cast<WhenClause>(ListData(when))->then);
        }
        default: return convert_top(c->sql_type);
        }
    }
    // The WHEN `when` (a member of the CASE's list) put to the test; past the
    // last, the ELSE.
    void next_when(const Frame &f, const ListNode *when) {
        const CaseExpression *c = node_cast<CaseExpression>(f.node);
        if (when) {
            push_at(f, COMBINE, 0, when);
            void *test = node_cast<WhenClause>(ListData(when))->when;
            if (!leaf(test)) push(test, 0);
            return;
        }
        if (c->operand) drop(1);
        if (c->otherwise) return after(f, FINISH, 0, c->otherwise);
        push_null(VALUE_IS_NULL);
        convert_top(c->sql_type);
    }
    // The top slot converted to `sql_type`: text keeps its own length and
    // NUMERIC its own precision and scale; a type CAST does not name leaves
    // the value as it is.
    void convert_top(int32_t sql_type) {
        Value converted;
        if (!convert_to_type(ctx_, value_of(values_.from_top(0)), sql_type, &converted)) return;
        drop(1);
        *push_own() = converted;
    }

    // The constructs of the sub-query, CASE, CAST and function evaluators:
    // walked into for their column references, refused when evaluated.
    void other(const Frame &f) {
        void *node = f.node;
        if (!walking()) {
            switch (node_type_of(node)) {
            case NODE_CAST_EXPRESSION: return cast(f);
            case NODE_CASE_EXPRESSION: return case_of(f);
            case NODE_NULL_IF_EXPRESSION: return null_if(f);
            case NODE_COALESCE_EXPRESSION: return coalesce(f);
            case NODE_IN_PREDICATE:
                if (!node_cast<InPredicate>(node)->query) return in_list(f);
                return with_operand(f, node_cast<InPredicate>(node)->operand);
            case NODE_QUANTIFIED_PREDICATE: return with_operand(f, node_cast<QuantifiedPredicate>(node)->operand);
            case NODE_EXISTS_PREDICATE: return push_truth(exists_truth(ctx_, node_cast<ExistsPredicate>(node)));
            case NODE_SET_FUNCTION: return set_result(node_cast<SetFunction>(node));
            case NODE_SCALAR_FUNCTION: case NODE_TRIM_EXPRESSION:
                function_into_slot(ctx_, node, push_own());
                // IFNULL delivers the type that holds either argument's.
                if (node_is<ScalarFunction>(node) && node_cast<ScalarFunction>(node)->function == FUNCTION_ID_IFNULL)
                    convert_top(node_cast<ScalarFunction>(node)->result_type);
                return;
            default: evaluate_distinct_error(ctx_, "HY000", "Unexpected type in eval expr");
            }
        }
        switch (node_type_of(node)) {
        case NODE_CAST_EXPRESSION: visit(node_cast<CastExpression>(node)->operand, 0); return;
        case NODE_SCALAR_FUNCTION: {
            const ScalarFunction *s = node_cast<ScalarFunction>(node);
            push_arguments(s);
            for (void *operand : {s->operand1, s->operand2, s->operand3}) visit(operand, 0);
            return;
        }
        case NODE_SET_FUNCTION: {
            SetFunction *s = node_cast<SetFunction>(node);
            if (accumulate_) return fold(s);
            visit(s->distinct_column ? static_cast<void *>(s->distinct_column) : s->operand, 0);
            return;
        }
        case NODE_TRIM_EXPRESSION:
            visit(node_cast<TrimExpression>(node)->trim_character, 0);
            visit(node_cast<TrimExpression>(node)->source, 0);
            return;
        case NODE_EXISTS_PREDICATE: return;
        case NODE_IN_PREDICATE:
            push_list(node_cast<InPredicate>(node)->values, 0);
            visit(node_cast<InPredicate>(node)->operand, 0);
            return;
        case NODE_QUANTIFIED_PREDICATE: visit(node_cast<QuantifiedPredicate>(node)->operand, 0); return;
        case NODE_CASE_EXPRESSION: {
            const CaseExpression *c = node_cast<CaseExpression>(node);
            visit(c->otherwise, 0);
            push_list(c->whens, 0);
            visit(c->operand, 0);
            return;
        }
        case NODE_NULL_IF_EXPRESSION:
            visit(node_cast<NullIfExpression>(node)->second, 0);
            visit(node_cast<NullIfExpression>(node)->first, 0);
            return;
        case NODE_COALESCE_EXPRESSION: push_list(node_cast<CoalesceExpression>(node)->arguments, 0); return;
        case NODE_WHEN_CLAUSE:
            visit(node_cast<WhenClause>(node)->then, 0);
            visit(node_cast<WhenClause>(node)->when, 0);
            return;
        default: evaluate_distinct_error(ctx_, "HY000", "Unexpected type in eval expr");
        }
    }

    // IN with a sub-query and the quantified comparisons: the operand's
    // slot, then the sub-query's rows.
    void with_operand(const Frame &f, void *operand) {
        if (phase_of(f) == ENTER) return after(f, FINISH, 0, operand);
        const Value *v = value_of(values_.from_top(0));
        TruthValue t = node_type_of(f.node) == NODE_IN_PREDICATE
                           ? in_subquery_truth(ctx_, node_cast<InPredicate>(f.node), v)
                           : quantified_truth(ctx_, node_cast<QuantifiedPredicate>(f.node), v);
        drop(1);
        push_truth(t);
    }

    void set_result(const SetFunction *s) {
        Value slot;
        const Value *r = set_function_result(ctx_, s, &slot);
        if (r == &slot) *push_own() = slot;
        else push_ref(r);
    }

    // The current row's argument folded into the set function; nothing for
    // the row an empty group's result is produced on.
    void fold(SetFunction *s) {
        if (ctx_->stmt && ctx_->stmt->empty_aggregate) return;
        if (s->function == SETF_COUNT_STAR) return set_function_fold(ctx_, s, nullptr);
        void *argument = s->distinct_column ? static_cast<void *>(s->distinct_column) : s->operand;
        Value storage;
        const Value *v = run_evaluation(argument, ctx_, nullptr, nullptr, 0, &storage);
        set_function_fold(ctx_, s, v);
        if (v == &storage) slot_release(ctx_, &storage);
    }

    EvalContext *ctx_;
    EvalWalkFn walk_;
    void *arg_;
    bool accumulate_;
    Frame next_{};
    bool descend_ = false;
    WorkStack<Frame, 32> frames_;
    WorkStack<const ListNode *, 8> places_; // the list places of the IN, CASE and COALESCE frames
    WorkStack<Slot, 8> values_;
};

// Shallow expressions are evaluated by direct calls, which run far quicker
// than the work stack. Past DIRECT_DEPTH levels, and for every construct but
// operators, leaves, LIKE with a literal pattern and IS NULL, the work stack
// takes over: the C stack an expression costs stays bounded whatever its length.
constexpr int DIRECT_DEPTH = 16;

class Direct {
  public:
    explicit Direct(EvalContext *ctx) : ctx_(ctx) {}

    // The value of `node`: a value of the row, a literal, a truth constant,
    // or `storage` filled.
    const Value *eval(void *node, int32_t flags, Value *storage, int depth) {
        if (!node) {
            slot_set_null(storage, VT_NULL, 1);
            return storage;
        }
        int32_t type = node_type_of(node);
        if (type == NODE_EXPRESSION) return depth < DIRECT_DEPTH ? expression(node, flags, storage, depth) : machine(node, flags, storage);
        switch (type) {
        case NODE_VALUE: {
            const Value *v = node_cast<Value>(node);
            if (v->type <= VT_INTERVAL_DS) return v;
            resolve_literal(v, ctx_->stmt, storage);
            return storage;
        }
        case NODE_PARAMETER: return read_parameter(node_cast<Parameter>(node), ctx_);
        case NODE_COLUMN_NAME: {
            ColumnName *c = node_cast<ColumnName>(node);
            if (c->substituted_value) return c->substituted_value;
            if (const Value *plain = plain_row_value(c, query())) return plain;
            if (c->select_item || c->linked_expression) return machine(node, flags, storage);
            const Value *v = nullptr;
            StmtHandle *previous = nullptr;
            read_column(c, ctx_, &v, &previous);
            return v;
        }
        case NODE_LIKE_PREDICATE: {
            LikePredicate *l = node_cast<LikePredicate>(node);
            if (flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) return null_value(storage, VALUE_IS_NULL);
            if (depth >= DIRECT_DEPTH || !like_literal_ready(l, ctx_)) return machine(node, flags, storage);
            return truth_value(like(l, flags, depth));
        }
        case NODE_SELECT_ITEM_INFO: {
            // A result column read for delivery: the item's expression, or
            // the NULL an outer join asks for.
            const SelectItemInfo *item = node_cast<SelectItemInfo>(node);
            if (item->null_request) return null_value(storage, 1);
            return eval(item->sublist ? item->sublist->expression : nullptr, flags, storage, depth);
        }
        case NODE_NULL_PREDICATE: {
            const NullPredicate *n = node_cast<NullPredicate>(node);
            if (flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) return null_value(storage, VALUE_IS_NULL);
            if (depth >= DIRECT_DEPTH) return machine(node, flags, storage);
            Value os;
            const Value *operand = eval(n->operand, 0, &os, depth + 1);
            bool is_null = value_is_null(operand);
            if (operand == &os) slot_release(ctx_, &os);
            return truth_value(is_null != (n->negated != 0) ? TRUTH_TRUE : TRUTH_FALSE);
        }
        default: return machine(node, flags, storage);
        }
    }

  private:
    // The statement stays the same through the direct calls: its current
    // query is looked up once per evaluation.
    const QueryInfo *query() {
        if (!query_known_) {
            query_ = current_query(ctx_);
            query_known_ = true;
        }
        return query_;
    }
    // An operand that is a leaf read in place (a literal of a plain kind, a
    // substituted value, a column of the current row read already) without
    // a call of its own; anything else through eval.
    const Value *operand(void *node, int32_t flags, Value *storage, int depth) {
        int32_t type = node ? node_type_of(node) : 0;
        if (type == NODE_VALUE) {
            const Value *v = node_cast<Value>(node);
            if (v->type <= VT_INTERVAL_DS) return v;
        } else if (type == NODE_COLUMN_NAME) {
            const ColumnName *c = node_cast<ColumnName>(node);
            if (c->substituted_value) return c->substituted_value;
            if (const Value *plain = plain_row_value(c, query())) return plain;
        }
        return eval(node, flags, storage, depth);
    }

    // The truth of a condition. AND, OR, NOT, comparisons and LIKE with a
    // literal pattern answer it directly, so a truth is never turned into a
    // Value and read back between them; anything else is evaluated and its
    // value read.
    TruthValue truth(void *node, int32_t flags, int depth) {
        if (!node) return TRUTH_UNKNOWN;
        if (depth < DIRECT_DEPTH) {
            int32_t type = node_type_of(node);
            if (type == NODE_EXPRESSION) {
                const Expression *e = node_cast<Expression>(node);
                if (!e->right || node_type_of(e->right) != NODE_QUERY_SPEC) {
                    if (is_logic(e)) return logic(e, flags, depth);
                    if (is_plain_comparison(e)) return comparison(e, flags, depth);
                }
            } else if (type == NODE_LIKE_PREDICATE) {
                LikePredicate *l = node_cast<LikePredicate>(node);
                if (!(flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) && like_literal_ready(l, ctx_)) return like(l, flags, depth);
            }
        }
        Value storage;
        const Value *v = eval(node, flags, &storage, depth);
        TruthValue t = v ? truth_of(v) : TRUTH_UNKNOWN;
        if (v == &storage) slot_release(ctx_, &storage);
        return t;
    }
    static bool is_logic(const Expression *e) { return e->kind == EXPR_AND || e->kind == EXPR_OR || e->kind == EXPR_NOT; }
    static bool is_plain_comparison(const Expression *e) {
        return e->kind == EXPR_OPERATOR && is_comparison(e->op) && e->left && e->right;
    }

    // Three-valued AND, OR and NOT of the operands' truths, left first.
    TruthValue logic(const Expression *e, int32_t flags, int depth) {
        TruthValue l = truth(e->left, flags, depth + 1);
        // Under the short-circuit flag a FALSE or UNKNOWN condition on the
        // left of AND is the answer.
        if (e->kind == EXPR_AND && (flags & EVAL_AND_SHORT_CIRCUIT) && e->left && (is_and(e->left) || is_predicate(e->left)) &&
            l != TRUTH_TRUE)
            return l;
        TruthValue r = truth(e->right, flags, depth + 1);
        switch (e->kind) {
        case EXPR_NOT: return static_cast<TruthValue>(truth_table_not[r]);
        case EXPR_AND: return static_cast<TruthValue>(truth_table_and[l * 3 + r]);
        default: return static_cast<TruthValue>(truth_table_or[l * 3 + r]);
        }
    }

    TruthValue comparison(const Expression *e, int32_t flags, int depth) {
        Value ls, rs;
        const Value *l = operand(e->left, flags, &ls, depth + 1);
        const Value *r = operand(e->right, flags, &rs, depth + 1);
        if (!l || !r) evaluate_distinct_error(ctx_, "HY000", "Unexpected bool expression");
        TruthValue t;
        if (!plain_compare_truth(e->op, l, r, &t)) t = compare_operands(e, l, r, ctx_);
        if (l == &ls) slot_release(ctx_, &ls);
        if (r == &rs) slot_release(ctx_, &rs);
        return t;
    }

    // LIKE with its compiled literal pattern.
    TruthValue like(LikePredicate *l, int32_t flags, int depth) {
        Value os;
        const Value *v = operand(l->operand, flags, &os, depth + 1);
        TruthValue t = TRUTH_UNKNOWN;
        if (!value_is_null(v))
            t = (check_like(reinterpret_cast<ParseNode *>(l), const_cast<Value *>(v)) != 0) != (l->negated != 0) ? TRUTH_TRUE
                                                                                                                : TRUTH_FALSE;
        if (v == &os) slot_release(ctx_, &os);
        return t;
    }
    const Value *null_value(Value *storage, int32_t flag) {
        slot_set_null(storage, VT_NULL, flag);
        return storage;
    }
    // Out of line: the work stack's frame would otherwise be part of every
    // direct call's.
    [[gnu::noinline]] const Value *machine(void *node, int32_t flags, Value *storage) {
        Machine(ctx_, nullptr, nullptr).run(node, flags, storage);
        return storage;
    }

    const Value *expression(void *node, int32_t flags, Value *storage, int depth) {
        const Expression *e = node_cast<Expression>(node);
        if (e->right && node_type_of(e->right) == NODE_QUERY_SPEC) return machine(node, flags, storage);
        if (is_logic(e)) return truth_value(logic(e, flags, depth));
        if (is_plain_comparison(e)) return truth_value(comparison(e, flags, depth));
        Value ls, rs;
        const Value *l = e->left ? operand(e->left, flags, &ls, depth + 1) : nullptr;
        const Value *r = e->right ? operand(e->right, flags, &rs, depth + 1) : nullptr;
        const Value *result = combine(e, l, r, storage);
        if (l == &ls) slot_release(ctx_, &ls);
        if (r == &rs) slot_release(ctx_, &rs);
        return result;
    }

    // Operators but the comparisons, which have their own path.
    const Value *combine(const Expression *e, const Value *l, const Value *r, Value *storage) {
        if (e->kind != EXPR_OPERATOR) evaluate_distinct_error(ctx_, "HY000", "Unexpected bool expression");
        if (l && r && plain_arithmetic_into(e->op, l, r, storage, ctx_)) return storage;
        operate(e, l, r, storage, ctx_);
        return storage;
    }

    EvalContext *ctx_;
    const QueryInfo *query_ = nullptr;
    bool query_known_ = false;
};

// One evaluation under the nesting bound; the context's statement is what it
// was before, however the evaluation ends. Answers the result: a value of
// the row, a literal, a truth constant, or `storage` filled (null in walk mode).
const Value *run_evaluation(void *node, EvalContext *ctx, EvalWalkFn walk, void *arg, int32_t flags, Value *storage) {
    if (ctx->nesting >= EVAL_NESTING_LIMIT) evaluate_distinct_error(ctx, "HY000", "Expression too complex");
    StmtHandle *entry_stmt = ctx->stmt;
    ++ctx->nesting;
    const Value *result = nullptr;
    try {
        // An evaluation inside another (a function's argument, a LIKE
        // pattern) takes the work stack alone: nested ones then cost little
        // C stack each, whatever the nesting bound allows.
        // The outermost evaluation of an accumulating statement folds the
        // row into its set functions and evaluates nothing else.
        bool accumulate = !walk && ctx->nesting == 1 && ctx->stmt && ctx->stmt->accumulating;
        if (walk || ctx->nesting > 1 || accumulate) {
            Machine(ctx, walk, arg, accumulate).run(node, flags, storage);
            result = walk ? nullptr : storage;
        } else {
            result = Direct(ctx).eval(node, flags, storage, 0);
        }
    } catch (...) {
        ctx->stmt = entry_stmt;
        --ctx->nesting;
        throw;
    }
    ctx->stmt = entry_stmt;
    --ctx->nesting;
    return result;
}

// The slot as a new Value of the context's memory.
Value *hand_out(EvalContext *ctx, Value *slot) {
    Value *out = duplicate_value_ex(ctx->memory, slot);
    slot_release(ctx, slot);
    if (!out) evaluate_distinct_error(ctx, "HY001", "Memory allocation error");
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
        if (!copy) evaluate_distinct_error(ctx, "HY001", "Memory allocation error");
        return copy;
    }
    Value storage, slot;
    const Value *result = run_evaluation(node, ctx, walk, walk_arg, flags, &storage);
    if (walk) return nullptr;
    copy_out(result, &storage, &slot);
    return hand_out(ctx, &slot);
}

namespace {

// A result column that only names a column of the current row, read
// already: the row's value, as the direct evaluation would find it, without
// setting one up. Null for anything else, and inside another evaluation or
// while set functions accumulate (those run the machine).
const Value *plain_item_value(void *node, const EvalContext *ctx) {
    if (!node || ctx->nesting != 0 || (ctx->stmt && ctx->stmt->accumulating)) return nullptr;
    if (node_type_of(node) != NODE_SELECT_ITEM_INFO) return nullptr;
    const SelectItemInfo *item = node_cast<SelectItemInfo>(node);
    void *expression = item->sublist ? item->sublist->expression : nullptr;
    if (item->null_request || !expression || node_type_of(expression) != NODE_COLUMN_NAME) return nullptr;
    const ColumnName *c = node_cast<ColumnName>(expression);
    if (c->substituted_value) return c->substituted_value;
    return plain_row_value(c, current_query(ctx));
}

} // namespace

// The least buffer a held value is given, so that short and empty texts
// do not each make one.
constexpr int64_t HELD_MINIMUM = 16;

Value *evaluate_into(void *node, EvalContext *ctx, Value *held, int64_t limit) {
    Value storage, slot;
    // A plain column's value is copied from the row itself: nothing of it
    // is a slot's to release.
    const Value *source = plain_item_value(node, ctx);
    if (!source) {
        copy_out(run_evaluation(node, ctx, nullptr, nullptr, 0, &storage), &storage, &slot);
        source = &slot;
    }
    const bool buffered = source->type == VT_CHAR || source->type == VT_BINARY;
    const int64_t n = buffered && source->data.bytes && source->length > 0 ? source->length : 0;
    MemHandle *memory = held ? held->memory : nullptr;
    // The held buffer (one while its capacity is positive), grown for a
    // longer value than it held so far; the old one goes only once the value
    // is copied, as it may be the source.
    unsigned char *buffer = held && held->capacity > 0 ? held->data.bytes : nullptr;
    int64_t capacity = buffer ? held->capacity : 0;
    int32_t owns = buffer ? held->library_word & VALUE_OWNS_BUFFER : 0;
    unsigned char *replaced = nullptr;
    if (held && buffered && (!buffer || n > capacity) && n <= limit) {
        const int64_t room = n > HELD_MINIMUM ? n : HELD_MINIMUM;
        auto *grown = static_cast<unsigned char *>(qv_mem_alloc(memory, size_t(room) + 1));
        if (grown) {
            if (owns) replaced = buffer;
            buffer = grown;
            capacity = room;
            owns = VALUE_OWNS_BUFFER;
        }
    }
    if (!held || (buffered && (!buffer || n > capacity))) {
        if (source != &slot) copy_out(source, &storage, &slot);
        return hand_out(ctx, &slot);
    }
    // Field for field what an evaluation copy would hold, in the caller's
    // Value and its buffer. A value of another kind leaves no buffer held
    // (one it owned stays in the record's memory until that goes).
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
    if (source == &slot) slot_release(ctx, &slot);
    return held;
}

TruthValue evaluate_truth(void *node, EvalContext *ctx, int32_t flags) {
    Value storage;
    const Value *v = run_evaluation(node, ctx, nullptr, nullptr, flags, &storage);
    const TruthValue truth = get_trivalue_from_value(v);
    if (v == &storage) slot_release(ctx, &storage);
    return truth;
}

Value *eval_like(ParseNode *like_node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg, int32_t flags) {
    return evaluate_expr(like_node, ctx, walk, walk_arg, flags & ~EVAL_SKIP_LIKE_AND_NULL_TESTS);
}

int check_expression(int *result, ParseNode *condition, MemHandle *memory, StmtHandle *stmt) {
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    int truth = 0;
    int rc = eval_recover(ctx, [&] {
        Value storage;
        const Value *v = run_evaluation(condition, &ctx, nullptr, nullptr, EVAL_PLAIN_FETCH, &storage);
        truth = v->type == VT_INTEGER && !value_is_null(v) && v->data.integer == TRUTH_TRUE;
        if (v == &storage) slot_release(&ctx, &storage);
        return 0;
    });
    if (rc != 0) return -1;
    *result = truth;
    return 0;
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

Value *eval_when(ParseNode *when_node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg) {
    if (!walk) evaluate_distinct_error(ctx, "HY000", "Unexpected type in eval expr");
    return evaluate_expr(when_node, ctx, walk, walk_arg, 0);
}

int32_t base_value_type(int32_t value_type) {
    switch (value_type) {
    case VT_CHAR: case VT_BINARY: return VT_CHAR;
    case VT_DATE: case VT_TIME: case VT_TIMESTAMP: return VT_DATE;
    case VT_INTERVAL_YM: case VT_INTERVAL_DS: return VT_INTERVAL_YM;
    default: return VT_NUMERIC;
    }
}

void null_expr(ParseNode *select_item, int32_t flag) {
    node_cast<SelectItemInfo>(select_item)->null_request = flag != 0;
}

int mem_compare(int32_t stored_length, const void *stored, int32_t probe_length, const void *probe) {
    int32_t common = stored_length < probe_length ? stored_length : probe_length;
    int c = common > 0 ? std::memcmp(stored, probe, static_cast<size_t>(common)) : 0;
    if (c != 0) return c;
    return stored_length < probe_length ? -1 : stored_length > probe_length ? 1 : 0;
}

int str_compare(int32_t, const void *stored, int32_t, const void *probe) {
    return std::strcmp(static_cast<const char *>(stored), static_cast<const char *>(probe));
}
