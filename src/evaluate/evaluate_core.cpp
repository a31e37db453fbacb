// The evaluator's dispatch: one loop over an explicit work stack of frames
// (node, phase) and a stack of operand slots, so that chains of AND, OR,
// operators and the pass-through nodes (select items, column references
// standing for an expression) cost heap, not C stack. The entry points,
// three-valued logic and the Tree key orderings live here too.
#include <cstring>
#include <memory>

#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "evaluate/like.h"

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

// A stack that lives in place for the usual shallow expression and moves to
// the heap for long chains.
template <class T, size_t N> class WorkStack {
  public:
    void push(const T &item) {
        if (size_ == capacity_) grow();
        data_[size_++] = item;
    }
    T pop() { return data_[--size_]; }
    T &top() { return data_[size_ - 1]; }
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
    RESTORE = 4,    // puts back the statement a column reference switched
};

struct Frame {
    void *node;
    int32_t phase;
    int32_t flags;
    int32_t extra;     // LIKE: pattern (1) and escape (2) evaluated
    StmtHandle *stmt;  // RESTORE: the statement to put back
};

[[noreturn]] void not_built(EvalContext *ctx) {
    evaluate_distinct_error(ctx, "HYC00", "Optional feature not implemented");
}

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

class Machine {
  public:
    Machine(EvalContext *ctx, EvalWalkFn walk, void *arg) : ctx_(ctx), walk_(walk), arg_(arg) {}

    // Runs `root`; outside walk mode the result is left in *out.
    void run(void *root, int32_t flags, Value *out) {
        frames_.push(Frame{root, ENTER, flags, 0, nullptr});
        while (!frames_.empty()) step(frames_.pop());
        if (walk_) return;
        QVSF_ASSERT(values_.size() == 1);
        *out = values_.pop();
    }

  private:
    bool walking() const { return walk_ != nullptr; }
    void push(void *node, int32_t flags) { frames_.push(Frame{node, ENTER, flags, 0, nullptr}); }
    void push_phase(const Frame &f, int32_t phase, int32_t extra = 0) {
        frames_.push(Frame{f.node, phase, f.flags, extra, nullptr});
    }
    void push_null(int32_t null_flag) {
        Value v;
        slot_set_null(&v, VT_NULL, null_flag);
        values_.push(v);
    }
    void push_truth(TruthValue t) {
        Value v;
        slot_set_truth(&v, t);
        values_.push(v);
    }
    void push_list(ParseList *list, int32_t flags) {
        if (!list) return;
        for (ListNode *n = ListFirst(list->items); n; n = ListNext(n)) push(ListData(n), flags);
    }

    void step(const Frame &f) {
        if (f.phase == RESTORE) {
            ctx_->stmt = f.stmt;
            return;
        }
        if (!f.node) {
            if (!walking()) push_null(1);
            return;
        }
        switch (node_type_of(f.node)) {
        case NODE_EXPRESSION: expression(f); return;
        case NODE_COLUMN_NAME: column(f); return;
        case NODE_VALUE:
            if (!walking()) {
                Value v;
                resolve_literal(node_cast<Value>(f.node), ctx_->stmt, &v);
                values_.push(v);
            }
            return;
        case NODE_PARAMETER:
            if (!walking()) {
                Value v;
                read_parameter(node_cast<Parameter>(f.node), ctx_, &v);
                values_.push(v);
            }
            return;
        case NODE_SELECT_SUBLIST: push(node_cast<SelectSublist>(f.node)->expression, f.flags); return;
        case NODE_SELECT_ITEM_INFO: {
            const SelectItemInfo *item = node_cast<SelectItemInfo>(f.node);
            if (item->null_request && !walking()) push_null(1);
            else push(item->sublist ? item->sublist->expression : nullptr, f.flags);
            return;
        }
        case NODE_LIKE_PREDICATE: like(f); return;
        case NODE_NULL_PREDICATE: null_test(f); return;
        default: other(f); return;
        }
    }

    void expression(const Frame &f) {
        const Expression *e = node_cast<Expression>(f.node);
        switch (f.phase) {
        case ENTER:
            push_phase(f, AFTER_LEFT);
            if (e->left) push(e->left, f.flags);
            return;
        case AFTER_LEFT:
            if (!walking() && e->kind == EXPR_AND && (f.flags & EVAL_AND_SHORT_CIRCUIT) && e->left &&
                (is_and(e->left) || is_predicate(e->left)) &&
                get_trivalue_from_value(&values_.top()) != TRUTH_TRUE)
                return; // the left value is the answer
            if (e->right && node_type_of(e->right) == NODE_QUERY_SPEC) {
                if (walking()) return; // a sub-query is not walked into
                not_built(ctx_);        // scalar sub-queries come with the sub-query evaluator
            }
            push_phase(f, COMBINE);
            if (e->right) push(e->right, f.flags);
            return;
        default:
            if (!walking()) combine(e);
            return;
        }
    }

    void combine(const Expression *e) {
        Value right, left;
        bool has_right = e->right != nullptr, has_left = e->left != nullptr;
        if (has_right) right = values_.pop();
        if (has_left) left = values_.pop();
        Value result;
        slot_clear(&result);
        auto truth = [](const Value *v, bool present) {
            return present ? get_trivalue_from_value(v) : TRUTH_UNKNOWN;
        };
        switch (e->kind) {
        case EXPR_NOT: slot_set_truth(&result, static_cast<TruthValue>(truth_table_not[truth(&right, has_right)])); break;
        case EXPR_AND:
            slot_set_truth(&result, static_cast<TruthValue>(truth_table_and[truth(&left, has_left) * 3 + truth(&right, has_right)]));
            break;
        case EXPR_OR:
            slot_set_truth(&result, static_cast<TruthValue>(truth_table_or[truth(&left, has_left) * 3 + truth(&right, has_right)]));
            break;
        case EXPR_OPERATOR: operate(e, has_left ? &left : nullptr, has_right ? &right : nullptr, &result); break;
        default: evaluate_distinct_error(ctx_, "HY000", "Unexpected bool expression");
        }
        if (has_left) slot_release(ctx_, &left);
        if (has_right) slot_release(ctx_, &right);
        values_.push(result);
    }

    void operate(const Expression *e, const Value *left, const Value *right, Value *result) {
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

    void column(const Frame &f) {
        ColumnName *c = node_cast<ColumnName>(f.node);
        if (c->substituted_value) {
            if (!walking()) {
                Value v = *c->substituted_value;
                v.library_word = 0;
                values_.push(v);
            }
            return;
        }
        if (walking()) {
            walk_(f.node, arg_);
            return;
        }
        Value v;
        StmtHandle *previous = nullptr;
        StmtHandle *before = ctx_->stmt;
        ParseNode *next = read_column(c, ctx_, &v, &previous);
        if (!next) {
            values_.push(v);
            return;
        }
        if (ctx_->stmt != before) frames_.push(Frame{nullptr, RESTORE, 0, 0, previous});
        push(next, f.flags);
    }

    void like(const Frame &f) {
        LikePredicate *l = node_cast<LikePredicate>(f.node);
        if (f.phase == ENTER) {
            if ((f.flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) && !walking()) {
                push_null(VALUE_IS_NULL);
                return;
            }
            int32_t evaluated = 0;
            if (walking() || !literal_text_kind(l->pattern) || !literal_text_kind(l->escape)) {
                evaluated = LIKE_PATTERN_EVALUATED | (l->escape ? LIKE_ESCAPE_EVALUATED : 0);
            } else if (!l->compiled) {
                // A literal pattern not compiled yet: compile it once, with the literal.
                const Value *pattern = node_cast<Value>(l->pattern);
                if (!pattern || !pattern->memory) evaluated = LIKE_PATTERN_EVALUATED | (l->escape ? LIKE_ESCAPE_EVALUATED : 0);
                else if (compile_like(static_cast<ParseNode *>(f.node), pattern->memory, nullptr) != 0) bad_escape();
            }
            push_phase(f, FINISH, evaluated);
            if (evaluated & LIKE_ESCAPE_EVALUATED) push(l->escape, 0);
            if (evaluated & LIKE_PATTERN_EVALUATED) push(l->pattern, 0);
            push(l->operand, f.flags);
            return;
        }
        if (walking()) return;
        Value escape, pattern;
        if (f.extra & LIKE_ESCAPE_EVALUATED) escape = values_.pop();
        if (f.extra & LIKE_PATTERN_EVALUATED) pattern = values_.pop();
        Value operand = values_.pop();
        TruthValue t;
        if (value_is_null(&operand)) t = TRUTH_UNKNOWN;
        else {
            bool matched = (f.extra & LIKE_PATTERN_EVALUATED)
                               ? match_evaluated(&operand, &pattern, (f.extra & LIKE_ESCAPE_EVALUATED) ? &escape : nullptr)
                               : check_like(static_cast<ParseNode *>(f.node), &operand) != 0;
            t = matched != (l->negated != 0) ? TRUTH_TRUE : TRUTH_FALSE;
        }
        if (f.extra & LIKE_ESCAPE_EVALUATED) slot_release(ctx_, &escape);
        if (f.extra & LIKE_PATTERN_EVALUATED) slot_release(ctx_, &pattern);
        slot_release(ctx_, &operand);
        push_truth(t);
    }

    [[noreturn]] void bad_escape() { evaluate_distinct_error(ctx_, "22025", "Invalid escape sequence"); }

    // A pattern known only now (a marker, USER): compiled for this row.
    bool match_evaluated(const Value *operand, const Value *pattern, const Value *escape) {
        if (value_is_null(pattern) || pattern->type == VT_NULL) return false;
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
        if (f.phase == ENTER) {
            if ((f.flags & EVAL_SKIP_LIKE_AND_NULL_TESTS) && !walking()) {
                push_null(VALUE_IS_NULL);
                return;
            }
            push_phase(f, FINISH);
            push(n->operand, 0);
            return;
        }
        if (walking()) return;
        Value operand = values_.pop();
        bool is_null = value_is_null(&operand);
        slot_release(ctx_, &operand);
        push_truth(is_null != (n->negated != 0) ? TRUTH_TRUE : TRUTH_FALSE);
    }

    // The constructs of the sub-query, CASE, CAST and function evaluators:
    // walked into for their column references, refused when evaluated.
    void other(const Frame &f) {
        void *node = f.node;
        switch (node_type_of(node)) {
        case NODE_CAST_EXPRESSION:
            if (walking()) push(node_cast<CastExpression>(node)->operand, f.flags);
            break;
        case NODE_SCALAR_FUNCTION:
            if (walking()) {
                const ScalarFunction *s = node_cast<ScalarFunction>(node);
                push_list(s->arguments, 0);
                push(s->operand1, 0), push(s->operand2, 0), push(s->operand3, 0);
            }
            break;
        case NODE_SET_FUNCTION:
            if (walking()) {
                const SetFunction *s = node_cast<SetFunction>(node);
                push(s->distinct_column ? static_cast<void *>(s->distinct_column) : s->operand, 0);
            }
            break;
        case NODE_TRIM_EXPRESSION:
            if (walking()) push(node_cast<TrimExpression>(node)->trim_character, 0), push(node_cast<TrimExpression>(node)->source, 0);
            break;
        case NODE_EXISTS_PREDICATE: break;
        case NODE_IN_PREDICATE:
            if (walking()) push_list(node_cast<InPredicate>(node)->values, 0), push(node_cast<InPredicate>(node)->operand, 0);
            break;
        case NODE_QUANTIFIED_PREDICATE:
            if (walking()) push(node_cast<QuantifiedPredicate>(node)->operand, 0);
            break;
        case NODE_CASE_EXPRESSION:
            if (walking()) {
                const CaseExpression *c = node_cast<CaseExpression>(node);
                push(c->otherwise, 0);
                push_list(c->whens, 0);
                push(c->operand, 0);
            }
            break;
        case NODE_NULL_IF_EXPRESSION:
            if (walking()) push(node_cast<NullIfExpression>(node)->second, 0), push(node_cast<NullIfExpression>(node)->first, 0);
            break;
        case NODE_COALESCE_EXPRESSION:
            if (walking()) push_list(node_cast<CoalesceExpression>(node)->arguments, 0);
            break;
        case NODE_WHEN_CLAUSE:
            if (walking()) push(node_cast<WhenClause>(node)->then, 0), push(node_cast<WhenClause>(node)->when, 0);
            break;
        default: evaluate_distinct_error(ctx_, "HY000", "Unexpected type in eval expr");
        }
        if (!walking()) not_built(ctx_);
    }

    EvalContext *ctx_;
    EvalWalkFn walk_;
    void *arg_;
    WorkStack<Frame, 32> frames_;
    WorkStack<Value, 8> values_;
};

// One evaluation under the nesting bound; the context's statement is what it
// was before, however the evaluation ends.
void run_evaluation(void *node, EvalContext *ctx, EvalWalkFn walk, void *arg, int32_t flags, Value *out) {
    if (ctx->nesting >= EVAL_NESTING_LIMIT) evaluate_distinct_error(ctx, "HY000", "Expression too complex");
    StmtHandle *entry_stmt = ctx->stmt;
    ++ctx->nesting;
    try {
        Machine(ctx, walk, arg).run(node, flags, out);
    } catch (...) {
        ctx->stmt = entry_stmt;
        --ctx->nesting;
        throw;
    }
    ctx->stmt = entry_stmt;
    --ctx->nesting;
}

// The slot as a new Value of the context's memory.
Value *hand_out(EvalContext *ctx, Value *slot) {
    Value *out = duplicate_value_ex(ctx->memory, slot);
    slot_release(ctx, slot);
    if (!out) evaluate_distinct_error(ctx, "HY001", "Memory allocation error");
    return out;
}

} // namespace

void slot_release(EvalContext *ctx, Value *slot) {
    if ((slot->library_word & VALUE_OWNS_BUFFER) && slot->data.text) qv_mem_free(ctx->memory, slot->data.text);
    slot->library_word = 0;
}

void slot_clear(Value *slot) {
    std::memset(static_cast<void *>(slot), 0, sizeof *slot);
    slot->node_type = VALUE_NODE_TYPE;
}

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
    Value slot;
    run_evaluation(node, ctx, walk, walk_arg, flags, &slot);
    return walk ? nullptr : hand_out(ctx, &slot);
}

Value *eval_like(ParseNode *like_node, EvalContext *ctx, EvalWalkFn walk, void *walk_arg, int32_t flags) {
    return evaluate_expr(like_node, ctx, walk, walk_arg, flags & ~EVAL_SKIP_LIKE_AND_NULL_TESTS);
}

int check_expression(int *result, ParseNode *condition, MemHandle *memory, StmtHandle *stmt) {
    EvalContext ctx = make_eval_context(stmt, memory, evaluate_expr);
    int truth = 0;
    int rc = eval_recover(ctx, [&] {
        Value slot;
        run_evaluation(condition, &ctx, nullptr, nullptr, EVAL_PLAIN_FETCH, &slot);
        truth = slot.type == VT_INTEGER && !value_is_null(&slot) && slot.data.integer == TRUTH_TRUE;
        slot_release(&ctx, &slot);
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
