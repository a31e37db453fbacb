// What the driver's entry points share among themselves: the keyword reader,
// the login exchange, calls on the session's persistent connection, object
// descriptions from the reply cache, fault texts and the posting scope that
// sends diagnostics to the statement a call runs for. Used by the zrv_*.cpp
// entry points and driver_test.cpp only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zrv/sf_soap_internal.h"
#include "zrv/zrv_internal.h"

struct ConfigHandle;
struct AttrList;

// Every keyword value is read into an area of this size.
constexpr int ZRV_KEYWORD_SIZE = 1024;

// The keywords of a connection, read in table order (zrv_keywords.cpp).
struct ZrvKeywords {
    char uri[ZRV_KEYWORD_SIZE];
    char password[ZRV_KEYWORD_SIZE];
    char user[ZRV_KEYWORD_SIZE];
    char token[ZRV_KEYWORD_SIZE];
    char domain[ZRV_KEYWORD_SIZE];
    char logging[ZRV_KEYWORD_SIZE];
    char logfile[ZRV_KEYWORD_SIZE];
    char entropy[ZRV_KEYWORD_SIZE];
    char cert[ZRV_KEYWORD_SIZE];
    char query_timeout[ZRV_KEYWORD_SIZE];
    char flush_on_update[ZRV_KEYWORD_SIZE];
    char proxy[ZRV_KEYWORD_SIZE];
    char proxy_user[ZRV_KEYWORD_SIZE];
    char proxy_pass[ZRV_KEYWORD_SIZE];
    char filter_local[ZRV_KEYWORD_SIZE];
};

// The login URL used when no uri keyword is given.
extern const char *const ZRV_DEFAULT_URI;

// One keyword: the driver's list first, then the handle's data source,
// then the default; cut to `size` - 1 bytes and terminated.
void get_string_attribute(const ZrvConnection *handle, const AttrList *attributes, const char *keyword,
                          const char *default_value, char *destination, int size, ConfigHandle *config);
// Reads every keyword (PWD before password, UID before user) and appends
// "@domain" to the user name when a domain is given.
void zrv_read_keywords(const ZrvConnection *handle, const AttrList *attributes, ConfigHandle *config,
                       ZrvKeywords *keywords);
// The meanings of the keyword texts. A null `mask` answer means "leave
// the context's mask as it is" (an empty logging value).
bool zrv_logging_mask(const char *text, uint32_t *mask);
int32_t zrv_query_timeout(const char *text);
int32_t zrv_flush_on_update(const char *text);
int32_t zrv_filter_local(const char *text);

// Frees a session: its context (closing the persistent connection) and
// every text it owns. Null is accepted.
void zrv_release_session(ZrvSession *session);

// The login exchange on a connection of its own (zrv_session.cpp): connect
// without persistence, handshake, post the login request and read the
// reply. Answers the reply, or null after a failure with `step` naming it;
// the caller ends with zrv_close_exchange.
enum ZrvLoginStep { ZRV_LOGIN_CONNECT = 1, ZRV_LOGIN_HANDSHAKE, ZRV_LOGIN_REQUEST, ZRV_LOGIN_READ };
SFRESPONSE *zrv_login_exchange(ZrvConnection *handle, const char *uri, const char *user, const char *password,
                               const char *token, ZrvLoginStep *step);
// Takes the session's server address and id from the reply of a login:
// DAL_SUCCESS, or DAL_ERROR after posting (a fault, an expired password, a reply without
// serverUrl or sessionId, or one that cannot be read).
DalCode zrv_finish_login(ZrvConnection *handle, const SFRESPONSE *response);
// Shuts TLS down and closes the socket (both skip their work while the
// context's connection is persistent).
void zrv_close_exchange(SFCONTEXT *context);

// "fails to <verb> <code:message>" from a fault reply; without a readable
// fault the HTTP status stands in for the code.
void zrv_fault_text(const SFRESPONSE *response, const char *verb, char *out, size_t size);
// The fault's exceptionCode is `code`.
bool zrv_fault_is(const SFRESPONSE *response, const char *code);

// Where the calls of a batch of changes end: records whose request elements
// are `sizes` bytes, in order, go as calls of at most `most` records whose
// envelope (`overhead` bytes and its records') stays within `limit` bytes;
// a record too large for any call goes alone. With `more` records to
// follow, the records after the last call of `most` or cut by the limit
// wait for them (no end is given for them). The index after each call's
// last record, in order.
std::vector<size_t> zrv_change_call_ends(const std::vector<size_t> &sizes, size_t overhead, size_t limit, size_t most,
                                         bool more = false);

// Posts a row of the conditions table through the handle on the target it
// currently reports on, with the driver's class origin; `detail` fills the
// row's "%s" (the driver's own message for the rows that take one). A
// Salesforce fault is Condition::general_text, HY000 with zrv_fault_text's
// words or a refused record's status code and message as the service gave
// them.
void zrv_post(ZrvConnection *handle, Condition condition, const char *detail = nullptr, int32_t native = 0);

// The connection's own lock (zrv_cursors.cpp): held while an entry point
// uses its session, its iterators' replies, its counts or its diagnostics
// target, so that another connection of its user reads one of its cursors
// only between its calls, and a statement freed on one thread closes its
// scans while another fetches. Every entry point takes it; the thread that
// holds it takes it again at no cost (the entry points one calls), and it
// is let go when the outermost of them ends.
void zrv_hold_enter(ZrvConnection *handle);
void zrv_hold_leave(ZrvConnection *handle);

// Holds the connection's own lock while alive (an entry point that uses
// no statement's diagnostics).
class ZrvHold {
public:
    explicit ZrvHold(ZrvConnection *handle) : handle_(handle) { zrv_hold_enter(handle); }
    ~ZrvHold() { zrv_hold_leave(handle_); }
    ZrvHold(const ZrvHold &) = delete;
    ZrvHold &operator=(const ZrvHold &) = delete;

private:
    ZrvConnection *handle_;
};

// While alive, the connection's own lock is held and diagnostics of the
// handle go to `statement` (when given); the target before is restored at
// the end. Inline: every fetch and every column read of a query opens one.
class ZrvReportScope {
public:
    ZrvReportScope(ZrvConnection *handle, StmtHandle *statement) : handle_(handle) {
        zrv_hold_enter(handle);
        before_ = handle ? handle->report_on : nullptr;
        if (handle && statement) handle->report_on = statement;
    }
    ~ZrvReportScope() {
        if (!handle_) return;
        handle_->report_on = before_;
        zrv_hold_leave(handle_);
    }
    ZrvReportScope(const ZrvReportScope &) = delete;
    ZrvReportScope &operator=(const ZrvReportScope &) = delete;

private:
    ZrvConnection *handle_;
    void *before_ = nullptr;
};

// One call on the session's persistent connection: connect (reusing an
// open one), handshake, post the request and read the reply, every wait
// bounded by `deadline_ms` (monotonic milliseconds, 0 none: the deadline of
// the caller's statement, never one another statement left). Null after a
// failure (posted); `sent` (when given) then says whether the request had
// gone out, so that a change knows its outcome is unknown. The request is
// released either way. The caller ends with zrv_close_exchange.
SFRESPONSE *zrv_session_call(ZrvConnection *handle, SFREQUEST *request, int64_t deadline_ms, bool *sent = nullptr);
// The same for a call that only reads (describeGlobal, describeSObjects,
// query, queryMore): when it went on a kept connection that ends before any
// byte of the reply arrives (the server closed the connection while the
// request was on its way), it is sent once more on a new connection. A
// change never goes this way: its outcome would be unknown, and a second
// send could make it twice.
SFRESPONSE *zrv_session_read(ZrvConnection *handle, SFREQUEST *request, int64_t deadline_ms);
// The same for a query that may open a cursor. When its deadline passes
// after the request went out, `late` says so: SF_LATE_UNREAD when no byte
// of the reply had come (the connection is kept, the reply on its way on
// it: its room goes to the registry, zrv_cursors_room_late), or
// SF_LATE_PART_WAY (the service has answered, its cursor may be open);
// else 0.
SFRESPONSE *zrv_session_query(ZrvConnection *handle, SFREQUEST *request, int64_t deadline_ms, int32_t *late);

// An object's describeSObjects reply, from the cache or the network (then
// cached under `name`); descriptions are asked at prepare and by the catalog
// listings, which no query time-out bounds. DAL_SUCCESS with the decoded reply in `out`,
// the connection's cache's (never freed by the caller);
// DAL_ERROR after posting; DAL_NOT_FOUND for an object Salesforce does not
// know (INVALID_TYPE) when `quiet_unknown` is set, posting nothing. Every
// other fault posts "fails to describe <...>" and answers DAL_ERROR.
DalCode zrv_describe_object(ZrvConnection *handle, const char *name, bool quiet_unknown,
                            const describeSObject_reply **out);
// The describeGlobal reply, from the cache or the network: DAL_SUCCESS or
// DAL_ERROR.
DalCode zrv_describe_global(ZrvConnection *handle, describeGlobal_reply **out);

// Both sessions and answers: ODBC 3 date and time codes for this version
// (3, and 3.8 applications' 380).
bool zrv_odbc3_dates(intptr_t odbc_version);

// The SQL type code a field is described as in every answer: its type's,
// a textarea of 255 characters or fewer being a string (zrv_describe.cpp).
int32_t zrv_described_code(const field_entry &field);

// One ColumnInfo from field `index` (from 0) of the object named `table`,
// with the driver's type table (zrv_describe.cpp). Answers 0.
int fill_column_info(ZrvConnection *handle, ColumnInfo *column, const field_entry *field, int32_t index,
                     const char *table);

// Iterator modes (zrv_catalog.cpp).
enum ZrvMode : int32_t {
    ZRV_MODE_NONE = 0,
    ZRV_MODE_OBJECTS = 1,
    ZRV_MODE_FIELDS = 2,
    ZRV_MODE_QUERY = 3,
    ZRV_MODE_SPECIAL_COLUMNS = 4,
    ZRV_MODE_PRIMARY_KEY = 5,
    ZRV_MODE_STATISTICS = 6,
    ZRV_MODE_CATALOGS = 7,
    ZRV_MODE_SCHEMAS = 8,
};
// The fetch step of a catalog mode: DAL_SUCCESS a row is ready, DAL_NO_DATA
// no more rows.
DalCode zrv_catalog_fetch(ZrvIterator *iterator);
// The column reader of a catalog mode (zrv_catalog_rows.cpp); answers
// DAL_SUCCESS.
DalCode zrv_catalog_data(ZrvIterator *iterator, int32_t column, void *buffer, int64_t buffer_length, int64_t *length);

// Releases what the iterator's mode holds and returns it to ZRV_MODE_NONE
// (zrv_catalog.cpp); the deadline the layer gave it stays.
void zrv_clear_iterator(ZrvIterator *iterator);
// The query mode (zrv_query.cpp, zrv_query_rows.cpp): the next record,
// paging with queryMore (DAL_SUCCESS, DAL_NO_DATA or DAL_ERROR), and a
// column of the current record as the C type asked for (DAL_SUCCESS,
// DAL_SUCCESS_WITH_INFO more to come, or DAL_ERROR after a diagnostic).
DalCode zrv_query_fetch(ZrvIterator *iterator);
DalCode get_data_from_query(ZrvIterator *iterator, ZrvConnection *handle, int32_t column, int32_t c_type, void *buffer,
                            int64_t buffer_length, int64_t *length);
// Frees the decoded base64 value the iterator holds.
void zrv_query_forget_decoded(ZrvIterator *iterator);
// Reads every batch left of the iterator's query into its reply (which
// closes the query's cursor on the service) on its own connection's
// session, for the iterator whose call needs it, whose statement gets the
// diagnostics: DAL_SUCCESS, or DAL_ERROR after posting. No call is sent
// once the caller's deadline has passed (`stopped` then set, the time-out
// posted), and none is cut at it: the cursor, still another's to read,
// must not lose a batch the service has sent.
DalCode zrv_query_read_whole(ZrvIterator *iterator, const ZrvIterator *caller, bool *stopped);
// Reads one more batch of the iterator's paged query ahead of its fetches,
// after the one it reads now and those read ahead before, for its next
// fetch past the present one to take (zrv_query_fetch): the values coming
// past the present batch, for another scan's lookups. DAL_SUCCESS (with
// nothing read when no batch is left or the reply does not page), or
// DAL_ERROR after posting.
DalCode zrv_query_read_ahead(ZrvIterator *iterator);
// The reply of a query given up at its deadline before any byte of it came
// (the session's late_room), read out of the kept connection within
// `deadline_ms` (0 none): the cursor it opened is then noted as one nobody
// reads and its room given back (zrv_cursors_late_done); should the
// connection break instead, its room is let go. DAL_SUCCESS, or DAL_ERROR
// when the deadline passed first (posted; the reply is still awaited).
DalCode zrv_late_reply_read(ZrvConnection *handle, int64_t deadline_ms);
// Sends one query for `iterator` and reads every batch of its reply into
// *out (the caller's): DAL_SUCCESS, or DAL_ERROR after posting.
DalCode zrv_query_whole(ZrvIterator *iterator, const char *soql, query_reply **out);
// Frees the reply the iterator keeps for its later starts (when it goes).
void zrv_query_forget_kept(ZrvIterator *iterator);

// A reply's date or date-time text as a timestamp (a date at midnight);
// false when it has neither form (zrv_query_rows.cpp).
bool zrv_reply_timestamp(const char *text, size_t length, TIMESTAMP_STRUCT *out);

// The most records of an object the driver holds whole from one read with
// filter_local on (a paged scan's reply kept for later runs, a lookup's
// object read whole).
constexpr int32_t ZRV_WHOLE_LIMIT = 40000;

// Batched lookups (zrv_lookups.cpp). zrv_lookup_start answers a query
// restricted by a field equal to another scan's current value from a batch
// of that scan's coming values.
enum LookupResult : int32_t {
    LOOKUP_NOT_BATCHED = 0, // not such a lookup: the caller queries as usual
    LOOKUP_ANSWERED = 1,    // its rows are ready to fetch
    LOOKUP_FAILED = 3,      // after posting
};
LookupResult zrv_lookup_start(ZrvIterator *iterator, const char *object, int32_t count, Restriction **restrictions,
                              const std::string &select);
// Frees the iterator's batch (when the iterator goes).
void zrv_lookup_forget(ZrvIterator *iterator);
// The reply of a batch the iterator holds that read the object whole for
// its lookups by the query `soql` (their field's condition aside), no change
// flushed since it came; null when it holds none.
query_reply *zrv_lookup_whole_reply(const ZrvIterator *iterator, const std::string &soql);

// The service's cursors (zrv_cursors.cpp). It keeps ZRV_CURSOR_LIMIT open
// per user and drops the oldest when one more opens; they are counted over
// every connection of the user in this process (the same organisation and
// user Id), each connection's cursors read only under its own lock.
// zrv_peer_open makes the connection's peer (false when memory ran out),
// zrv_peer_close ends it; zrv_cursors_join names the connection's user from
// its login (null Ids: a user of its own).
bool zrv_peer_open(ZrvConnection *handle);
void zrv_peer_close(ZrvConnection *handle);
void zrv_cursors_join(ZrvConnection *handle, const char *organization_id, const char *user_id);
constexpr int32_t ZRV_CURSOR_LIMIT = 10;
// A query's first reply came with `locator`: its cursor is open, read by
// `reader`; `room` is the one its query took (ZrvCursorRoom::ticket).
void zrv_cursor_opened(ZrvConnection *handle, ZrvIterator *reader, const char *locator, uint64_t room);
// The last batch of the cursor `reader` reads has come: it is closed.
void zrv_cursor_closed(ZrvConnection *handle, ZrvIterator *reader);
// `reader` lets its reply go: its cursor, if still open, is read no more.
void zrv_cursor_released(ZrvConnection *handle, ZrvIterator *reader);
// Before `caller` sends a query that may open a cursor: every cursor still
// read that the new one would push past the limit is read to its end first,
// and room for the new one is held (DAL_SUCCESS, `room` naming it), or
// DAL_ERROR. The room is given back by zrv_cursors_room_done once the
// query's first reply has come and its cursor, if it opened one, is noted
// (ZrvCursorRoom), or once it is read to its end.
// A query that finds no room waits for one within the caller's deadline
// (DAL_ERROR with the time-out posted once it passes), reading out
// meanwhile the replies of queries given up before their replies came.
DalCode zrv_cursors_make_room(ZrvConnection *handle, const ZrvIterator *caller, uint64_t *room);
void zrv_cursors_room_done(ZrvConnection *handle, uint64_t room);
// The query of `room` was given up at its deadline before any byte of its
// reply came, which is still on its way on the connection's session: the
// room stays counted, since the service may have opened its cursor, until
// that reply is read out (zrv_late_reply_read) or the connection goes.
void zrv_cursors_room_late(ZrvConnection *handle, uint64_t room);
// The late reply of `room` has been read out (`opened`: its query may have
// opened a cursor, which nobody reads) or is lost with its connection.
void zrv_cursors_late_done(ZrvConnection *handle, uint64_t room, bool opened);
class ZrvCursorRoom {
public:
    explicit ZrvCursorRoom(ZrvConnection *handle) : handle_(handle) {}
    ~ZrvCursorRoom() { done(); }
    ZrvCursorRoom(const ZrvCursorRoom &) = delete;
    ZrvCursorRoom &operator=(const ZrvCursorRoom &) = delete;
    DalCode make(const ZrvIterator *caller) { return zrv_cursors_make_room(handle_, caller, &room_); }
    // The room held, for the note of the cursor its query opens.
    uint64_t ticket() const { return room_; }
    void done() {
        if (room_) zrv_cursors_room_done(handle_, room_);
        room_ = 0;
    }
    // The query was given up at its deadline: before any byte of its reply
    // came (`unread`: the room waits for that reply), or part way through
    // it (the cursor it may have opened is noted as one nobody reads).
    void given_up(bool unread) {
        if (!room_) return;
        if (unread)
            zrv_cursors_room_late(handle_, room_);
        else
            zrv_cursors_late_done(handle_, room_, true);
        room_ = 0;
    }

private:
    ZrvConnection *handle_;
    uint64_t room_ = 0;
};
// The session has ended, and its cursors with it.
void zrv_cursors_forget(ZrvConnection *handle);
