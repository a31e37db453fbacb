// The work stack: one loop over an explicit stack of frames (node, phase)
// and operand slots, which evaluates what the direct calls hand over (deep
// levels, walk mode, set-function folds, evaluations inside another and the
// constructs the direct calls do not take), so chains of any length cost
// heap, not C stack. It orders the evaluation of each node's operands and
// answers the node by its kind's rule: the conjunctions', comparisons',
// LIKE's, IS NULL's and the operators' the direct calls use too; CASE,
// NULLIF and COALESCE (conditional.cpp) and IN lists (in_list.cpp) only here.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "evaluate/evaluate_internal.h"
#include "support/list.h"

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
inline const Value *value_of(const Slot &s) { return s.ref ? s.ref : &s.own; }

// Walk mode hands column references to the walk function; accumulation
// walks the same way and folds the current row into each set function met.
class Machine {
public:
    Machine(EvalContext *ctx, EvalWalkFn walk, void *arg, bool accumulate = false)
        : ctx_(ctx), walk_(walk), arg_(arg), accumulate_(accumulate) {}

    // Runs `root`; outside walk mode the result is left in *out (a NULL
    // when accumulating).
    void run(void *root, int32_t flags, Value *out);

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
    void push_list(ParseList *list, int32_t flags);
    void push_arguments(const ScalarFunction *s);

    bool leaf(void *node);
    // An operand among several: a leaf now, anything else in a frame.
    void visit(void *node, int32_t flags) {
        if (!leaf(node)) push(node, flags);
    }
    // The one operand a pass-through node stands for.
    void follow(void *node, int32_t flags) {
        if (!leaf(node)) descend(node, flags);
    }
    void step(Frame f);
    // Continue with `node` once the current frame returns.
    void descend(void *node, int32_t flags) {
        next_ = Frame{node, ENTER, flags};
        descend_ = true;
    }
    void dispatch(const Frame &f);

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

    // Each kind's frames (work_stack.cpp but where noted).
    void expression(const Frame &f);
    void combine(const Expression *e);
    void scalar_subquery(const Expression *e);
    bool plain_arithmetic(int32_t op, const Value *l, const Value *r);
    void column(const Frame &f);
    void like(const Frame &f);
    void finish_like(LikePredicate *l, int32_t extra);
    void null_test(const Frame &f);
    void cast(const Frame &f);
    void null_if(const Frame &f);  // conditional.cpp
    void coalesce(const Frame &f); // conditional.cpp
    void case_of(const Frame &f);  // conditional.cpp
    void next_when(const Frame &f, const ListNode *when);
    void convert_top(int32_t sql_type);
    void in_list(const Frame &f); // in_list.cpp
    void other(const Frame &f);
    void with_operand(const Frame &f, void *operand);
    void set_result(const SetFunction *s);
    void fold(SetFunction *s);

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
