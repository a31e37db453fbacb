// The Salesforce driver's own records: the driver connection (ZrvConnection)
// and its session, the reply caches, and the wrappers through which the
// driver reaches the data access layer's DriverServices function. The
// transport posts through CBPostCondition; the driver's entry points
// (connect, describe, catalog, query, changes) extend these records.
#pragma once
#include <cstdint>

#include "qvsf/driver.h"
#include "support/conditions.h"
#include "zrv/sf_transport_internal.h"

// How one SOAP call runs on a session's context (every call after login):
//   connect_to_socket(context, server_host, server_port, 1, proxy...)  -3 posted
//   sf_ssl_handshake(context, tls)                                      -6 posted
//   sf_new_request_*(...); sf_request_post; sf_release_request; sf_response_read
//   sf_ssl_disconnect(context); disconnect_from_socket(context)
// Status 200 decodes the call's reply, anything else the fault; status 0
// means the reply was incomplete (posted: 08S01, or HYT00 past a deadline).
// A kept connection the server closed is opened again before the request;
// a read whose reused connection ends before any byte of the reply is sent
// once more on a new one (zrv_session_read), a change never.
// The login runs the same way with persistent 0. Each exchange is bounded by
// the deadline of the one caller it runs for (the login's time-out, the
// statement's through its iterator), installed for that exchange only.

struct ConnHandle;
struct StmtHandle;
struct Value;
struct ZrvCache;
struct query_reply;
struct describeSObject_reply;

struct ZrvSession {
    char *login_host;
    uint16_t login_port;
    char *proxy_host;
    uint16_t proxy_port;
    char *proxy_user;
    char *proxy_password;
    char *server_host;
    char *server_url;
    uint16_t server_port;
    char *metadata_host;
    char *metadata_url;
    uint16_t metadata_port;
    char *session_id;
    SFCONTEXT *context;
    // The room of a query given up at its deadline whose reply is still on
    // its way on the kept connection, or 0: the next call on the session
    // reads it out first (zrv_late_reply_read).
    uint64_t late_room;
};

// The connection as the other connections of its Salesforce user in this
// process reach it: its own lock, and its place among that user's open
// query cursors (zrv_cursors.cpp).
struct ZrvPeer;
struct ZrvIterator;

struct ZrvConnection {
    ZrvSession *session;
    intptr_t odbc_version;
    DriverServices services;
    int32_t query_timeout;
    int32_t flush_on_update;
    int32_t filter_local;
    char *dsn;
    ConnHandle *connection;
    SFTLSCLIENT *tls;
    ZrvCache *cache;
    // The handle diagnostics currently go to: the statement whose call is
    // running, else null for the connection (set by ZrvReportScope).
    void *report_on;
    // Changes Salesforce accepted since the last transaction end: each is
    // committed when its call returns, so a rollback cannot undo them.
    int32_t changes_since_end;
    // Its own lock and its user's cursors (zrv_cursors.cpp).
    ZrvPeer *peer;
    // Diagnostic records posted through the services, counted, so that a
    // batch of changes can say which record each of its postings is for.
    int64_t posted;
};

// Counts one change Salesforce accepted (zrv_ddl.cpp); the record changes
// call it after every successful create, update and delete.
void zrv_count_change(ZrvConnection *handle);

void *zrv_report_target(const ZrvConnection *handle);

// Wrappers over DriverServices; each answers 0 (CBGetBuffer: rest_delivered)
// and does nothing when the handle has no services function. CBPostCondition posts a row of the
// conditions table on `target` with the driver's class origin and native
// error (`detail` fills the row's "%s").
int CBPostCondition(ZrvConnection *handle, void *target, Condition condition, const char *detail, const char *origin,
                    int32_t native);
// Whether the statement reads rows to change them: such rows never come
// from the reply cache.
bool CBRowsForChange(ZrvConnection *handle, StmtHandle *statement);
int CBGetBufferLength(ZrvConnection *handle, Value *value);
int CBResetBuffer(ZrvConnection *handle, Value *value);
LongReadResult CBGetBuffer(ZrvConnection *handle, Value *value, void *buffer, int32_t buffer_length, int32_t *length);

// The class origin of every diagnostic of this driver.
constexpr const char *ZRV_ORIGIN = "Tarnwick Skyfold Driver";

// ---------------------------------------------------------------------------
// Reply caches (zrv_cache.cpp). Seconds come from the cache's clock, which
// tests replace.
using ZrvClock = int64_t (*)();

struct ZrvObjectEntry {
    char *name;
    describeSObject_reply *reply; // decoded once, its lengths bounded
    ZrvObjectEntry *next;
};
struct ZrvOversizeEntry {
    char *text;
    char *object;        // the object the text reads
    size_t record_bytes; // what a record of its first batch took in memory
    ZrvOversizeEntry *next;
};
struct ZrvQueryEntry {
    char *soql;
    query_reply *reply;
    int64_t added;
    int32_t references;
    int32_t stale;
    // What the entry holds: itself, its text and its reply.
    size_t bytes;
    ZrvQueryEntry *next;
};
// The query entries are in the order of their latest use, the latest
// first; together they hold `held` bytes, never more than `budget`.
struct ZrvCache {
    ZrvObjectEntry *objects;
    ZrvOversizeEntry *oversize;
    ZrvQueryEntry *queries;
    size_t budget;
    size_t held;
    intptr_t lifetime;
    int32_t flush;
    SFRESPONSE *global;
    ZrvClock clock;
    // Counts the flushes after data changes: replies kept outside the
    // cache (an iterator's) are not read again once it has moved.
    int64_t generation;
};

// Whether reads of `object` are kept whole: no SELECT text of the object
// has needed paging on the connection. Other objects' reads do not count.
bool zrv_reads_object_whole(const ZrvConnection *handle, const char *object);
void init_cache(ZrvConnection *handle);
// `budget`: the bytes the query replies kept may hold together.
void setup_cache(ZrvConnection *handle, intptr_t lifetime, int32_t flush, size_t budget);
void term_cache(ZrvConnection *handle);
void zrv_cache_set_clock(ZrvConnection *handle, ZrvClock clock);
// The description of `name` the connection holds, or null. It stays the
// connection's until the connection goes: callers read it and never free it.
const describeSObject_reply *in_cache_dso(const ZrvConnection *handle, const char *name);
// Keeps `reply` as the description of `name` and answers it, or the one
// already held under that name (then `reply` is freed); null when there is
// no room, `reply` freed too.
const describeSObject_reply *add_to_cache_dso(ZrvConnection *handle, const char *name, describeSObject_reply *reply);
int in_cache_dg(ZrvConnection *handle, SFRESPONSE **response);
void add_to_cache_dg(ZrvConnection *handle, const SFRESPONSE *response);
// Takes the text and the reply (1), letting go of the replies least
// recently used that no one reads to make room; 0 (the caller keeps both)
// when the cache is off, or the reply does not fit its budget.
int add_to_cache_query(ZrvConnection *handle, char *soql, query_reply *reply);
// A reply being gathered for the cache takes its room as it grows: the
// entries least recently used that no statement reads go until `bytes`
// more fit the budget (or none is left to go), so that the connection's
// replies, the one on its way included, stay within the budget.
void reserve_cache_room(ZrvConnection *handle, size_t bytes);
int in_cache_query(ZrvConnection *handle, const char *soql, query_reply **reply);
void in_cache_query_close(ZrvConnection *handle, query_reply *reply);
void in_cache_query_update(ZrvConnection *handle);
// `first`: the full first batch of the text, by whose records a read of
// the object whole is weighed against the budget.
void add_to_oversize_list(ZrvConnection *handle, const char *text, const char *object, const query_reply *first);
int check_more_than_one_read(ZrvConnection *handle, const char *text);
// The memory a record of the text's first batch took, 0 when the text is
// not on the oversize list.
size_t oversize_record_bytes(const ZrvConnection *handle, const char *text);

// ---------------------------------------------------------------------------
// The driver's iterator: one request's cursor (catalog listing, query or row
// operation). The catalog, query and change operations fill and read it.
struct ZrvIterator {
    StmtHandle *statement;
    ZrvConnection *driver;
    int32_t end;
    int32_t row;
    int32_t mode;
    int32_t *column_map;
    int32_t *boolean_columns;
    char *table_name;
    char *column_pattern;
    int32_t *piece_offsets;
    int32_t column_count;
    char *soql;
    int32_t unique_option;
    int32_t unique;
    void *reply;
    // Query mode: a base64 column's flag, and the bytes of the one base64
    // value most recently decoded (row and column; freed with the row).
    int32_t *binary_columns;
    unsigned char *decoded;
    int64_t decoded_length;
    int32_t decoded_row;
    int32_t decoded_column;
    // A fields listing of every object: the object list (a
    // describeGlobal_reply) and the entry whose fields `reply` holds.
    void *objects;
    int32_t object_row;
    // The statement's deadline as the layer handed it (monotonic
    // milliseconds, 0 none): it bounds every call this iterator makes, and
    // no other caller of the connection.
    int64_t deadline_ms;
    // Query mode, a lookup answered from a batch (zrv_lookups.cpp): `reply`
    // is the batch's, borrowed, and `selection` the indexes of its records
    // that answer the lookup, read in turn. `lookups` keeps the iterator's
    // lookups of one shape from one start to the next (every key they asked
    // for and the batches that answer them); they go with the iterator.
    int32_t reply_borrowed;
    int32_t *selection;
    int32_t selection_count;
    int32_t selection_next;
    struct ZrvLookups *lookups;
    // Starts in a row of one shape (by the hash of its text), each with a
    // value other than the one before (its hash), whose equality no other
    // scan's coming values could batch: with filter_local on, the object is
    // weighed for a whole read after a few of them.
    size_t single_shape;
    size_t single_value;
    int32_t single_starts;
    // Its start sent or left to the engine no restriction: every record it
    // reads is a row of its scan.
    int32_t unrestricted;
    // Query mode, with filter_local on: the pages of its reply are appended
    // to the first while the whole fits the cache's budget (ZRV_WHOLE_LIMIT
    // records at most), and the whole, once complete, goes into the query
    // cache under its text, so that a later run of the same scan reads the
    // object's records again without a query.
    int32_t gathering;
    // Query mode: the latest reply complete in one batch that the query
    // cache did not take (query_timeout=0 keeps no replies), with its text
    // and the cache's generation when it came. A later start of this
    // iterator with the same text, no change flushed meanwhile, reads it
    // again (`reply_kept` while `reply` is it) rather than asking the
    // service: a join's inner table read whole is read once for the
    // statement, not once per outer row. It goes with the iterator.
    char *kept_soql;
    query_reply *kept_reply;
    int64_t kept_generation;
    // `reply` is kept_reply, or the whole reply a lookup batch holds: the
    // iterator reads it but lets it go to its holder.
    int32_t reply_kept;
    // Query mode: the batch after `reply`, read ahead so that another
    // scan's lookups see the values coming past this one (zrv_lookups.cpp);
    // the next fetch past `reply` reads it instead of asking the service.
    query_reply *ahead;
};

// Forgets the deadline the layer gave the iterator through ZRVSetTimeout;
// the iterator's reset and close call it, so a request started afresh
// waits only as its own statement allows.
void zrv_iterator_timeout_done(ZrvIterator *iterator);
