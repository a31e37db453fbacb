// The statement gate, a cancel's meeting with the call it cancels, and the
// disconnect's guard (see statement_gate.h). The gate is a word of three
// values (free, held, held with waiters) over the system's wait on a word;
// the connection's count of calls and its disconnect flag are ordered so
// that of a call entering and a disconnect starting, at least one sees the
// other. Every statement call enters and leaves here, so each step takes
// the weakest order that keeps what it pairs with: sequentially consistent
// only where two threads each write one word and then read the other's.
#include "interface/statement_gate.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "interface/executing_internal.h"
#include "interface/handle_registry.h"
#include "qvsf/handles.h"
#include "states/states.h"
#include "support/clock.h"
#include "support/conditions.h"

namespace {

constexpr int32_t kFree = 0;
constexpr int32_t kHeld = 1;
constexpr int32_t kWaitedFor = 2;

using Word = std::atomic_ref<int32_t>;
using Owner = std::atomic_ref<uintptr_t>;

uintptr_t this_thread() { return static_cast<uintptr_t>(pthread_self()); }

bool open_cursor(const StmtHandle &s) { return s.state >= STMT_CURSOR_OPEN && s.state <= STMT_EXTENDED_FETCHED; }

// Moves on each time a disconnect ends, done or refused: the calls that
// came while it ran wait on it, never on the connection's record, which
// the driver manager frees as soon as a disconnect succeeds.
int32_t disconnects_ended = 0;

// The calls between finding their statement live and counting themselves
// on its connection, spread over lines of their own by thread so that
// calls of different threads do not share one. A connection's record is
// freed only after each has been seen empty (wait_for_statement_entries):
// a call that enters later finds the handle forgotten, since the registry's
// forgetting came first.
struct alignas(64) EntryStripe {
    std::atomic<int32_t> calls{0};
};
constexpr size_t kStripes = 64;
EntryStripe entry_stripes[kStripes];

// Threads' identities are far-apart addresses: their product with the
// golden ratio's constant spreads them over the stripes.
size_t stripe_of(uintptr_t thread) {
    static_assert(kStripes == 64);
    return static_cast<size_t>((static_cast<uint64_t>(thread) * 0x9E3779B97F4A7C15ULL) >> 58);
}

// Marked sequentially consistent: the call writes its stripe and then
// reads the registry, the forgetting writes the registry and then
// wait_for_statement_entries reads the stripes, and at least one of the two
// must see the other. Let go with release: what the call did with the
// connection's record comes before a free that saw the stripe empty.
class EntryWindow {
public:
    explicit EntryWindow(uintptr_t thread) : stripe_(entry_stripes[stripe_of(thread)]) { stripe_.calls.fetch_add(1); }
    ~EntryWindow() { stripe_.calls.fetch_sub(1, std::memory_order_release); }
    EntryWindow(const EntryWindow &) = delete;
    EntryWindow &operator=(const EntryWindow &) = delete;

private:
    EntryStripe &stripe_;
};

// Released: the call's last use of the statement and its connection comes
// before a disconnect that reads the count down frees them.
void count_out(ConnHandle &dbc) { Word(dbc.statement_calls).fetch_sub(1, std::memory_order_release); }

// Counts a call on the connection of the statement handle `raw`, waiting
// out a disconnect under way: the statement is safe to read from then on,
// since a disconnect that starts later sees the call. Null when the handle
// is not a live statement, or the disconnect freed it meanwhile. The
// connection is found in the registry, never in a record that may be
// being freed.
ConnHandle *count_in(const void *raw, uintptr_t thread) {
    for (;;) {
        int32_t ended = 0;
        {
            EntryWindow window(thread);
            const uint64_t forgotten = handles_forgotten();
            auto *dbc = static_cast<ConnHandle *>(const_cast<void *>(live_statement_connection(raw)));
            if (!dbc) return nullptr;
            // Read first: a disconnect seen under way ends after this. With
            // acquire, a disconnect's end read here comes before the flag's
            // reading below, which then finds it down.
            ended = Word(disconnects_ended).load(std::memory_order_acquire);
            // Sequentially consistent, with the flag's reading: a disconnect
            // raises the flag and then reads the count.
            Word(dbc->statement_calls).fetch_add(1);
            if (Word(dbc->disconnecting).load() == 0) {
                // A disconnect that ended between the look-up and the count
                // forgot the handle, then let the flag down; a flag read
                // down was let down by such a disconnect (so its forgetting
                // is seen here) or read before any raising of it that could
                // miss this count. While the registry has forgotten nothing
                // since before the look-up, the look-up stands.
                if (handles_forgotten() == forgotten || live_statement_connection(raw) == dbc) return dbc;
                count_out(*dbc);
                return nullptr;
            }
            count_out(*dbc);
        }
        Word(disconnects_ended).wait(ended);
    }
}

void end_disconnect(ConnHandle &dbc) {
    Word(dbc.disconnecting).store(0);
    Word(disconnects_ended).fetch_add(1);
    Word(disconnects_ended).notify_all();
}

void take_gate(StmtHandle &s, uintptr_t thread) {
    Word gate(s.call_gate);
    int32_t seen = kFree;
    if (!gate.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) {
        if (seen != kWaitedFor) seen = gate.exchange(kWaitedFor, std::memory_order_acquire);
        while (seen != kFree) {
            gate.wait(kWaitedFor);
            seen = gate.exchange(kWaitedFor, std::memory_order_acquire);
        }
    }
    Owner(s.call_owner).store(thread, std::memory_order_relaxed);
}

void give_gate(StmtHandle &s) {
    Owner(s.call_owner).store(0, std::memory_order_relaxed);
    Word gate(s.call_gate);
    if (gate.exchange(kFree, std::memory_order_release) == kWaitedFor) gate.notify_all();
}

// Closes an open cursor without touching the statement's diagnostics: the
// call that a cancel stopped keeps its own HY008.
void close_quietly(StmtHandle &s) {
    s.close_pending = 0;
    if (!open_cursor(s)) return;
    close_cursor_step(s);
    const StmtOutcome o = stmt_outcome_from_return(SQL_API_SQLFREESTMT, SQL_SUCCESS);
    stmt_state_transition(kStateAfterWork, &s, SQL_API_SQLFREESTMT, SQL_CLOSE, o.a2, o.a3, o.a4);
}

bool async_state(const StmtHandle &s) { return s.state == STMT_ASYNC_RUNNING || s.state == STMT_ASYNC_CANCELLED; }

// Takes the mark a cancel left, if there is one: read first, and exchanged
// only when set, since a mark is rare. A mark stored while the call runs,
// with nothing ordering the two, is met at the call's leave or else at the
// next call's entry, as if the cancel had come a moment later; one whose
// request the call saw is seen, since the cancel stores the mark before it
// releases the request, and the call acquires the request.
bool take_cancel_mark(StmtHandle &s) {
    Word mark(s.cancel_met_call);
    return mark.load(std::memory_order_acquire) != 0 && mark.exchange(0, std::memory_order_acquire) != 0;
}

} // namespace

bool StatementGate::enter(void *raw, int api, int selector) {
    const uintptr_t thread = this_thread();
    if (!count_in(raw, thread)) return false;
    auto &s = *static_cast<StmtHandle *>(raw);
    stmt_ = &s;
    owner_ = Owner(s.call_owner).load(std::memory_order_relaxed) != thread;
    if (!owner_) return true;
    take_gate(s, thread);
    // A cancel that met the call before this one as it was ending: the
    // driver manager holds the cursor closed, and the request was not this
    // call's.
    if (take_cancel_mark(s) && !async_state(s)) {
        clear_cancel(&s);
        if (open_cursor(s)) s.close_pending = 1;
    }
    if (s.close_pending && stmt_needs_closed_cursor(&s, api, selector)) close_quietly(s);
    return true;
}

bool StatementGate::enter_or_cancel(void *raw) {
    const uintptr_t thread = this_thread();
    if (!count_in(raw, thread)) return false;
    auto &s = *static_cast<StmtHandle *>(raw);
    stmt_ = &s;
    owner_ = Owner(s.call_owner).load(std::memory_order_relaxed) != thread;
    if (!owner_) return true;
    int32_t seen = kFree;
    if (Word(s.call_gate).compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) {
        Owner(s.call_owner).store(thread, std::memory_order_relaxed);
        return true;
    }
    // Another thread's call runs: only the request and the mark are
    // written, both read by that call.
    Word(s.cancel_met_call).store(1);
    request_cancel(&s);
    stmt_ = nullptr;
    count_out(*s.dbc);
    cancelled_ = true;
    return false;
}

void StatementGate::leave(SQLRETURN rc) {
    if (!stmt_) return;
    StmtHandle &s = *stmt_;
    ConnHandle *dbc = s.dbc;
    stmt_ = nullptr;
    if (owner_) {
        if (take_cancel_mark(s) && !async_state(s)) {
            // A call that stopped leaves its cursor closed now; one that
            // ended well keeps it for the reads that may follow.
            if (rc == SQL_ERROR)
                close_quietly(s);
            else if (open_cursor(s))
                s.close_pending = 1;
        }
        give_gate(s);
    }
    count_out(*dbc);
}

bool DisconnectGuard::hold() {
    Word(dbc_.disconnecting).store(1);
    if (Word(dbc_.statement_calls).load() == 0) {
        held_ = true;
        return true;
    }
    end_disconnect(dbc_);
    post_condition(dbc_.diag, Condition::sequence);
    return false;
}

DisconnectGuard::~DisconnectGuard() {
    if (held_) end_disconnect(dbc_);
}

void wait_for_statement_entries() {
    for (EntryStripe &stripe : entry_stripes)
        while (stripe.calls.load() != 0) std::this_thread::yield();
}

SQLRETURN close_cursor_step(StmtHandle &s) {
    std::lock_guard<std::mutex> hold(engine_lock(s.dbc));
    s.dbc->callbacks.release_exec(&s);
    return dbc_state_transition(kStateApply, s.dbc, SQL_API_SQLCLOSECURSOR) == DbcVerdict::refused ? SQL_ERROR
                                                                                                   : SQL_SUCCESS;
}
