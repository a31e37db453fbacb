// The query cursors the service holds open for a Salesforce user, counted
// over every connection of that user in this process. Salesforce keeps at
// most ten query locators open per user and drops the oldest when one more
// opens, so a statement whose inner queries page and stop early, or another
// connection of the same user opening queries, would make a cursor still
// read be lost part way. Every query that may open a cursor takes a room
// here before it is sent, and every cursor opened is noted, in the order
// their replies came, with the iterator still reading it, until it closes:
// a user's notes and rooms together never pass ten. Before a query that
// would pass them, a cursor still read is read to its end into its
// iterator's reply, which closes it, and one nobody reads any more is let
// go for the service to drop, but only once it surely opened before every
// other cursor still open and every query on its way (queries of several
// threads cross on their way, and their replies may come in another order
// than the service opened their cursors in).
// A cursor of another connection is read on that connection's session under
// that connection's own lock, never while holding another: a thread blocks
// on a connection's lock only while it holds none, so no order of calls
// can deadlock. Cursors of other processes are out of reach.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "zrv/zrv_calls_internal.h"

// The connection's lock and the user its cursors count for (`user` under
// the registry's lock); `connection` is null once the connection is gone. `holder` is the
// thread that holds `lock` through hold(), and `depth` the count of its
// holds, written only by that thread while it holds the lock: any thread
// may take the lock (a statement freed on one thread while another
// fetches, a connection of the same user reading a cursor), and no count
// is shared between them.
struct ZrvPeerCore {
    std::mutex lock;
    std::atomic<std::thread::id> holder{};
    int32_t depth = 0;
    ZrvConnection *connection = nullptr;
    std::string user;
};

struct ZrvPeer {
    std::shared_ptr<ZrvPeerCore> core;
};

namespace {

// One open cursor: the tick its reply came at (`order`) and the tick of the
// room its query took before it was sent (`sent`), its id (the locator
// without its row), the iterator reading it (null once that iterator let
// its reply go before the end) and the connection it is of. Of two
// cursors, one surely opened first when its reply came before the other's
// query was sent.
struct Note {
    uint64_t order;
    uint64_t sent;
    std::string id;
    ZrvIterator *reader;
    std::shared_ptr<ZrvPeerCore> owner;
};

// One user's open cursors, in the order their replies came, and the rooms
// held for queries sent and not yet answered (by the tick each was taken
// at), each of which may open one more. Of those, the rooms of queries
// given up at their deadline before their replies came, with the
// connection whose session still carries the reply: the service may have
// opened their cursors, so they stay counted until it is read out.
struct UserCursors {
    std::list<Note> notes;
    std::multiset<uint64_t> rooms;
    std::map<uint64_t, std::shared_ptr<ZrvPeerCore>> late;
};

// Every user's cursors. Its lock is taken last: nothing waits for a
// connection's lock while holding it. `freed` wakes a query waiting for
// the rooms of others' queries on their way to be given back. `ticks`
// counts rooms taken and replies noted, in the order they happen.
struct Registry {
    std::mutex lock;
    std::condition_variable freed;
    uint64_t ticks = 0;
    std::map<std::string, UserCursors> users;
};

Registry &registry() {
    // Never destroyed: it outlives every connection, and threads at exit.
    // It stands in the library's own storage rather than on the heap, so
    // that a library unloaded with no connection left leaves no block
    // behind (its map is empty by then).
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *the = new (storage) Registry;
    return *the;
}

// The cursor part of a locator ("01gxx...-2000" is cursor "01gxx..." at row 2000).
std::string cursor_of(const char *locator) {
    const char *dash = strrchr(locator, '-');
    return dash ? std::string(locator, static_cast<size_t>(dash - locator)) : std::string(locator);
}

ZrvPeerCore *core_of(const ZrvConnection *handle) {
    return handle && handle->peer ? handle->peer->core.get() : nullptr;
}

bool held_here(const ZrvPeerCore *core) {
    return core->holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void hold(ZrvPeerCore *core) {
    if (held_here(core)) {
        ++core->depth;
        return;
    }
    core->lock.lock();
    core->holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    core->depth = 1;
}

void leave(ZrvPeerCore *core) {
    if (--core->depth > 0) return;
    core->holder.store(std::thread::id(), std::memory_order_relaxed);
    core->lock.unlock();
}

// While alive, the calling thread's holds of the connection, if it has
// any, are let go, and taken again at the end: its call waits between
// steps for others, holding nothing they might wait for.
class LetGo {
public:
    explicit LetGo(ZrvPeerCore *core) : core_(core) {
        if (!core_ || !held_here(core_)) return;
        depth_ = core_->depth;
        core_->depth = 1;
        leave(core_);
    }
    ~LetGo() {
        if (depth_ == 0) return;
        hold(core_);
        core_->depth = depth_;
    }
    LetGo(const LetGo &) = delete;
    LetGo &operator=(const LetGo &) = delete;

private:
    ZrvPeerCore *core_;
    int32_t depth_ = 0;
};

// The notes of the connection's user; under the registry's lock.
std::list<Note> *notes_of(Registry &r, const ZrvPeerCore *core) {
    auto at = r.users.find(core->user);
    return at == r.users.end() ? nullptr : &at->second.notes;
}

void erase_if_empty(Registry &r, const std::string &user) {
    auto at = r.users.find(user);
    if (at != r.users.end() && at->second.notes.empty() && at->second.rooms.empty()) r.users.erase(at);
}

// Reads the cursor `order` of another connection to its end under that
// connection's lock, on its session, its diagnostics posted for `caller`.
// The caller's own lock is let go meanwhile (its call is between steps).
DalCode read_other(ZrvConnection *handle, const ZrvIterator *caller, const std::shared_ptr<ZrvPeerCore> &owner,
                   uint64_t order) {
    Registry &r = registry();
    LetGo own(core_of(handle));
    DalCode result = DAL_SUCCESS;
    bool stopped = false;
    hold(owner.get());
    {
        ZrvIterator *reader = nullptr;
        {
            std::lock_guard<std::mutex> notes(r.lock);
            if (std::list<Note> *list = notes_of(r, owner.get()))
                for (Note &n : *list)
                    if (n.order == order) reader = n.reader;
        }
        // Gone, or let go, meanwhile: nothing to read, and a cursor let go
        // still counts until it goes as one nobody reads.
        const bool reads = reader && owner->connection;
        if (reads) {
            ZrvConnection *other = owner->connection;
            void *before = other->report_on;
            other->report_on = zrv_report_target(handle);
            result = zrv_query_read_whole(reader, caller, &stopped);
            other->report_on = before;
        }
        // Read to its end, or lost, the cursor is closed either way; one
        // left between two batches at the caller's deadline is still read.
        std::lock_guard<std::mutex> notes(r.lock);
        if (std::list<Note> *list = notes_of(r, owner.get()); list && reads && !stopped)
            list->remove_if([&](const Note &n) { return n.order == order; });
        erase_if_empty(r, owner->user);
    }
    leave(owner.get());
    return result;
}

// The late reply of `room` on `owner`'s session read out (`opened`: a
// cursor nobody reads may be open) or lost; under the registry's lock.
void settle_late(Registry &r, const std::shared_ptr<ZrvPeerCore> &owner, uint64_t room, bool opened) {
    auto at = r.users.find(owner->user);
    if (at == r.users.end()) return;
    UserCursors &user = at->second;
    user.late.erase(room);
    auto held = user.rooms.find(room);
    if (held == user.rooms.end()) return;
    user.rooms.erase(held);
    if (opened) {
        try {
            user.notes.push_back(Note{++r.ticks, room, std::string(), nullptr, owner});
            // The service has dropped the oldest beyond its limit.
            while (user.notes.size() > size_t(ZRV_CURSOR_LIMIT)) user.notes.pop_front();
        } catch (const std::bad_alloc &) {
            // Unnoted: at worst the service drops it unforeseen.
        }
    }
    erase_if_empty(r, owner->user);
}

// Reads the late reply of `room` out of `owner`'s session within the
// caller's deadline, under that connection's lock (the caller's own let go
// meanwhile unless it is the same), its diagnostics posted for `caller`.
DalCode read_late(ZrvConnection *handle, const ZrvIterator *caller, const std::shared_ptr<ZrvPeerCore> &owner,
                  uint64_t room) {
    Registry &r = registry();
    ZrvPeerCore *own_core = core_of(handle);
    const bool own = owner.get() == own_core;
    LetGo own_let_go(own ? nullptr : own_core);
    DalCode result = DAL_SUCCESS;
    hold(owner.get());
    ZrvConnection *other = owner->connection;
    if (other && other->session && other->session->late_room == room) {
        void *before = other->report_on;
        if (!own) other->report_on = zrv_report_target(handle);
        result = zrv_late_reply_read(other, caller->deadline_ms);
        other->report_on = before;
    } else {
        // Read out meanwhile, or gone with its session: nothing is awaited.
        {
            std::lock_guard<std::mutex> notes(r.lock);
            settle_late(r, owner, room, false);
        }
        r.freed.notify_all();
    }
    leave(owner.get());
    return result;
}

} // namespace

bool zrv_peer_open(ZrvConnection *handle) {
    auto *peer = new (std::nothrow) ZrvPeer;
    if (!peer) return false;
    try {
        peer->core = std::make_shared<ZrvPeerCore>();
    } catch (const std::bad_alloc &) {
        delete peer;
        return false;
    }
    peer->core->connection = handle;
    handle->peer = peer;
    // A user of its own until its login names it.
    zrv_cursors_join(handle, nullptr, nullptr);
    return true;
}

void zrv_peer_close(ZrvConnection *handle) {
    ZrvPeer *peer = handle->peer;
    if (!peer) return;
    zrv_cursors_forget(handle);
    // A reader of its cursors that has its lock finishes first.
    hold(peer->core.get());
    peer->core->connection = nullptr;
    leave(peer->core.get());
    delete peer;
    handle->peer = nullptr;
}

void zrv_hold_enter(ZrvConnection *handle) {
    if (ZrvPeerCore *core = core_of(handle)) hold(core);
}

void zrv_hold_leave(ZrvConnection *handle) {
    if (ZrvPeerCore *core = core_of(handle)) leave(core);
}

void zrv_cursors_join(ZrvConnection *handle, const char *organization_id, const char *user_id) {
    ZrvPeerCore *core = core_of(handle);
    if (!core) return;
    zrv_cursors_forget(handle);
    std::string user;
    if (organization_id && organization_id[0] && user_id && user_id[0]) {
        // 15 characters name a record as well as 18 do.
        user = std::string(organization_id).substr(0, 15) + "/" + std::string(user_id).substr(0, 15);
    } else {
        char own[48];
        snprintf(own, sizeof own, "connection %p", static_cast<void *>(handle));
        user = own;
    }
    std::lock_guard<std::mutex> notes(registry().lock);
    core->user = user;
}

void zrv_cursor_opened(ZrvConnection *handle, ZrvIterator *reader, const char *locator, uint64_t room) {
    ZrvPeerCore *core = core_of(handle);
    if (!core || !locator || !locator[0]) return;
    Registry &r = registry();
    try {
        std::lock_guard<std::mutex> notes(r.lock);
        std::list<Note> &list = r.users[core->user].notes;
        const uint64_t now = ++r.ticks;
        list.push_back(Note{now, room ? room : now, cursor_of(locator), reader, handle->peer->core});
        // The service has dropped the oldest beyond its limit.
        while (list.size() > size_t(ZRV_CURSOR_LIMIT)) list.pop_front();
    } catch (const std::bad_alloc &) {
        // Unnoted: at worst the service drops it unforeseen.
    }
}

void zrv_cursor_closed(ZrvConnection *handle, ZrvIterator *reader) {
    ZrvPeerCore *core = core_of(handle);
    if (!core) return;
    Registry &r = registry();
    std::lock_guard<std::mutex> notes(r.lock);
    std::list<Note> *list = notes_of(r, core);
    if (!list) return;
    for (auto n = list->begin(); n != list->end(); ++n)
        if (n->owner.get() == core && n->reader == reader) {
            list->erase(n);
            break;
        }
    erase_if_empty(r, core->user);
}

void zrv_cursor_released(ZrvConnection *handle, ZrvIterator *reader) {
    ZrvPeerCore *core = core_of(handle);
    if (!core) return;
    Registry &r = registry();
    std::lock_guard<std::mutex> notes(r.lock);
    if (std::list<Note> *list = notes_of(r, core))
        for (Note &n : *list)
            if (n.owner.get() == core && n.reader == reader) n.reader = nullptr;
}

namespace {

// Whether the user's first note may go: nobody reads it any more, and
// every cursor that may have opened before it (a note whose query was sent
// before this one's reply came) is one nobody reads either, so that
// whichever the service drops when the next cursor opens, nobody reads it.
// A query on its way that may have opened one before it bars it too;
// `waits` says so: once those are answered, it may.
bool first_goes(const UserCursors &user, bool *waits) {
    *waits = false;
    const Note &first = user.notes.front();
    if (first.reader) return false;
    for (const Note &n : user.notes)
        if (&n != &first && n.sent < first.order && n.reader) return false;
    if (!user.rooms.empty() && *user.rooms.begin() < first.order) {
        *waits = true;
        return false;
    }
    return true;
}

} // namespace

DalCode zrv_cursors_make_room(ZrvConnection *handle, const ZrvIterator *caller, uint64_t *room) {
    *room = 0;
    ZrvPeerCore *core = core_of(handle);
    if (!core) return DAL_SUCCESS;
    Registry &r = registry();
    const int64_t deadline = caller ? caller->deadline_ms : 0;
    for (;;) {
        std::shared_ptr<ZrvPeerCore> owner, late_owner;
        uint64_t order = 0, late_room = 0;
        ZrvIterator *own_reader = nullptr;
        {
            std::unique_lock<std::mutex> notes(r.lock);
            UserCursors &user = r.users[core->user];
            if (user.notes.size() + user.rooms.size() < size_t(ZRV_CURSOR_LIMIT)) {
                // Room for this query's cursor, held until its reply came.
                *room = ++r.ticks;
                user.rooms.insert(*room);
                return DAL_SUCCESS;
            }
            bool waits = false;
            if (!user.notes.empty() && first_goes(user, &waits)) {
                // Counted no more: the next cursor to open pushes out it,
                // or one that may have opened before it, which then
                // stands for both.
                const Note gone = user.notes.front();
                user.notes.pop_front();
                for (Note &n : user.notes)
                    if (n.sent < gone.order) n.sent = std::min(n.sent, gone.sent);
                continue;
            }
            const Note *read = nullptr;
            for (const Note &n : user.notes)
                if (n.reader && (!read || n.sent < read->sent)) read = &n;
            if ((!read || waits) && !user.late.empty()) {
                // A query given up holds room: its reply is read out.
                late_room = user.late.begin()->first;
                late_owner = user.late.begin()->second;
            } else if (!read || waits) {
                // The room is held by queries on their way, or a cursor
                // nobody reads goes once they are answered: this one waits
                // for their replies within its deadline, its own lock let
                // go meanwhile (and taken again once the registry's is let
                // go).
                if (deadline && sf_monotonic_ms() >= deadline) {
                    notes.unlock();
                    zrv_post(handle, Condition::timeout);
                    return DAL_ERROR;
                }
                {
                    LetGo own(core);
                    if (deadline)
                        r.freed.wait_until(notes,
                                           std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline)));
                    else
                        r.freed.wait(notes);
                    notes.unlock();
                }
                continue;
            } else {
                // The cursor still read that opened first is read to its
                // end: this connection's own, or another's.
                if (read->owner.get() == core)
                    own_reader = read->reader;
                else
                    owner = read->owner;
                order = read->order;
            }
        }
        if (late_owner) {
            if (read_late(handle, caller, late_owner, late_room) != DAL_SUCCESS) return DAL_ERROR;
            continue;
        }
        if (own_reader) {
            // This connection's own, read under the lock its call holds.
            bool stopped = false;
            if (zrv_query_read_whole(own_reader, caller, &stopped) != DAL_SUCCESS) return DAL_ERROR;
            // Read to its end, the cursor is closed; should the reply still
            // have a locator, it is let go rather than looped over.
            std::lock_guard<std::mutex> notes(r.lock);
            if (std::list<Note> *list = notes_of(r, core))
                list->remove_if([&](const Note &n) { return n.order == order; });
            continue;
        }
        if (read_other(handle, caller, owner, order) != DAL_SUCCESS) return DAL_ERROR;
    }
}

void zrv_cursors_room_done(ZrvConnection *handle, uint64_t room) {
    ZrvPeerCore *core = core_of(handle);
    if (!core || !room) return;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> notes(r.lock);
        auto at = r.users.find(core->user);
        if (at == r.users.end()) return;
        auto held = at->second.rooms.find(room);
        if (held == at->second.rooms.end()) return;
        at->second.rooms.erase(held);
        erase_if_empty(r, core->user);
    }
    r.freed.notify_all();
}

void zrv_cursors_forget(ZrvConnection *handle) {
    ZrvPeerCore *core = core_of(handle);
    if (!core) return;
    Registry &r = registry();
    // A reply still awaited is lost with the session.
    if (handle->session) handle->session->late_room = 0;
    {
        std::lock_guard<std::mutex> notes(r.lock);
        auto at = r.users.find(core->user);
        if (at == r.users.end()) return;
        UserCursors &user = at->second;
        user.notes.remove_if([&](const Note &n) { return n.owner.get() == core; });
        for (auto late = user.late.begin(); late != user.late.end();) {
            if (late->second.get() != core) {
                ++late;
                continue;
            }
            if (auto held = user.rooms.find(late->first); held != user.rooms.end()) user.rooms.erase(held);
            late = user.late.erase(late);
        }
        erase_if_empty(r, core->user);
    }
    r.freed.notify_all();
}

void zrv_cursors_room_late(ZrvConnection *handle, uint64_t room) {
    ZrvPeerCore *core = core_of(handle);
    if (!core || !room || !handle->session) return;
    // The session reads the reply out before its next call whatever else
    // fails; the registry's entry lets a query waiting for room read it.
    handle->session->late_room = room;
    Registry &r = registry();
    std::lock_guard<std::mutex> notes(r.lock);
    try {
        r.users[core->user].late.emplace(room, handle->peer->core);
    } catch (const std::bad_alloc &) {
        // Found by the session's next call alone.
    }
}

void zrv_cursors_late_done(ZrvConnection *handle, uint64_t room, bool opened) {
    ZrvPeerCore *core = core_of(handle);
    if (!core || !room) return;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> notes(r.lock);
        settle_late(r, handle->peer->core, room, opened);
    }
    r.freed.notify_all();
}
