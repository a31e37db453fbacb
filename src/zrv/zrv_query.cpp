// Table scans of Salesforce objects: the query start (SOQL text, the query
// cache and the oversize list, the query call) and the query mode's fetch,
// which pages with queryMore. Called through the link's StartQuery and
// Fetch slots by DALStartQuery and DALFetch.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/value_ops.h"
#include "zrv/soql_internal.h"
#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

static constexpr const char *SF_UNIT = "zrv_query";

namespace {

// Rows asked for in one batch: every batch with filter_local on and every
// queryMore, or each first batch with filter_local 0.
constexpr int BATCH_LARGE = 2000;
constexpr int BATCH_SMALL = 200;

template <typename T> T *make_array(int32_t count) {
    return static_cast<T *>(calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

// The per-column arrays of the query mode; false (posted) when memory ran out.
bool make_columns(ZrvIterator *it, const ColumnInfo *columns, int32_t count) {
    it->column_map = make_array<int32_t>(count);
    it->boolean_columns = make_array<int32_t>(count);
    it->piece_offsets = make_array<int32_t>(count);
    it->binary_columns = make_array<int32_t>(count);
    if (!it->column_map || !it->boolean_columns || !it->piece_offsets || !it->binary_columns) {
        zrv_post(it->driver, Condition::memory);
        return false;
    }
    it->column_count = count;
    for (int32_t i = 0; i < count; i++) {
        it->boolean_columns[i] = strcmp(columns[i].type.local_type_name, "xsd:boolean") == 0;
        it->binary_columns[i] = strcmp(columns[i].type.local_type_name, "xsd:base64Binary") == 0;
    }
    return true;
}

// Decodes a status-200 reply of query or queryMore; null after posting.
query_reply *decode_reply(ZrvConnection *handle, const SFRESPONSE *response) {
    query_reply *reply = nullptr;
    if (sf_response_decode_query_reply(response, &reply) == 0 && reply) return reply;
    zrv_post(handle, Condition::general_text, "Unable to read the query reply");
    return nullptr;
}

// A reply that is not 200: its fault, posted.
void post_fault(ZrvConnection *handle, const SFRESPONSE *response) {
    char text[1024];
    zrv_fault_text(response, "query", text, sizeof text);
    zrv_post(handle, Condition::general_text, text);
}

// Lets go of the iterator's reply: its own, or a reference to the cache's.
void release_reply(ZrvIterator *it) {
    auto *reply = static_cast<query_reply *>(it->reply);
    if (it->reply_borrowed || it->reply_kept)
        ; // a lookup batch's, or kept for the iterator's later starts
    else if (it->soql)
        release_query_reply(reply);
    else if (reply)
        in_cache_query_close(it->driver, reply);
    it->reply = nullptr;
    it->reply_kept = 0;
}

void start_rows(ZrvIterator *it, query_reply *reply) {
    it->reply = reply;
    it->mode = ZRV_MODE_QUERY;
    it->row = -1;
    it->end = 0;
}

// The decoded reply of a call that came: DAL_SUCCESS, or DAL_ERROR after
// posting. The exchange is ended either way.
DalCode decoded(ZrvConnection *handle, SFRESPONSE *response, query_reply **out) {
    DalCode result = DAL_SUCCESS;
    if (sf_response_code(response) != 200) {
        post_fault(handle, response);
        result = DAL_ERROR;
    } else if (!(*out = decode_reply(handle, response))) {
        result = DAL_ERROR;
    }
    sf_release_response(response);
    zrv_close_exchange(handle->session->context);
    return result;
}

// One queryMore on the session of `handle` bounded by `deadline_ms`, and
// its decoded reply: DAL_SUCCESS, or DAL_ERROR after posting.
DalCode exchange_on(ZrvConnection *handle, int64_t deadline_ms, SFREQUEST *request, query_reply **out) {
    *out = nullptr;
    SFRESPONSE *response = zrv_session_read(handle, request, deadline_ms);
    if (!response) return DAL_ERROR; // the transport has posted
    return decoded(handle, response, out);
}

// One queryMore of the iterator on its own connection.
DalCode exchange(const ZrvIterator *it, SFREQUEST *request, query_reply **out) {
    return exchange_on(it->driver, it->deadline_ms, request, out);
}

// The query call of the iterator, holding `room`, and its decoded reply:
// DAL_SUCCESS, or DAL_ERROR after posting. Given up at the deadline after
// it went out, it may still open a cursor at the service: its room stays
// counted (ZrvCursorRoom::given_up).
DalCode query_exchange(const ZrvIterator *it, SFREQUEST *request, ZrvCursorRoom &room, query_reply **out) {
    *out = nullptr;
    int32_t late = 0;
    SFRESPONSE *response = zrv_session_query(it->driver, request, it->deadline_ms, &late);
    if (!response) {
        if (late) room.given_up(late == SF_LATE_UNREAD);
        return DAL_ERROR; // the transport has posted
    }
    return decoded(it->driver, response, out);
}

// Whether a reply gathered whole would still fit the query cache's budget
// with `next` appended: past it the cache would not take it, and the pages
// are read one at a time instead. Where it fits, the cache makes room for it.
bool gathered_fits(ZrvConnection *handle, const query_reply *reply, const query_reply *next) {
    const size_t bytes = query_reply_bytes(reply) + query_reply_bytes(next);
    if (reply->count + next->count > ZRV_WHOLE_LIMIT || !handle->cache || bytes > handle->cache->budget) return false;
    reserve_cache_room(handle, bytes);
    return true;
}

// The batch after `reply`, a batch of the iterator's query, from the
// service; DAL_ERROR after posting.
DalCode next_batch(ZrvConnection *handle, const ZrvIterator *it, const query_reply *reply, query_reply **next) {
    ZrvSession *s = handle->session;
    SFREQUEST *request = s && s->context ? sf_new_request_queryMore(s->context, s->server_url, s->server_host,
                                                                    s->session_id, reply->queryLocator, BATCH_LARGE)
                                         : nullptr;
    return exchange(it, request, next);
}

// The next batch of the iterator's reply. The new reply is decoded before
// the old one goes, so the iterator never holds none. DAL_SUCCESS, or
// DAL_ERROR after posting.
DalCode read_from_locator(ZrvConnection *handle, ZrvIterator *it) {
    auto *reply = static_cast<query_reply *>(it->reply);
    // The batch read ahead for another scan's lookups is the one it asks for.
    query_reply *next = it->ahead;
    it->ahead = nullptr;
    if (!next && next_batch(handle, it, reply, &next) != DAL_SUCCESS) return DAL_ERROR;
    const int32_t at = reply->count;
    if (it->gathering && gathered_fits(handle, reply, next) && append_query_reply(reply, next) == 0) {
        it->row = at - 1; // the fetch goes on at the first appended record
        if (reply->done) {
            zrv_cursor_closed(handle, it);
            it->gathering = 0;
            if (add_to_cache_query(handle, it->soql, reply)) it->soql = nullptr; // the cache's now
        }
        return DAL_SUCCESS;
    }
    it->gathering = 0;
    release_reply(it);
    if (!it->soql) it->soql = strdup(""); // a paged reply is the iterator's own
    start_rows(it, next);
    if (next->done) zrv_cursor_closed(handle, it);
    return DAL_SUCCESS;
}

// A reply's locator, or the post that there is none although rows remain.
const char *locator_of(ZrvConnection *handle, const query_reply *reply) {
    if (reply->queryLocator && reply->queryLocator[0]) return reply->queryLocator;
    zrv_post(handle, Condition::general_text, "Incomplete data without queryLocator");
    return nullptr;
}

// The iterator's kept reply, when it answers `soql` and no change has been
// flushed since it came.
query_reply *kept_for(const ZrvIterator *it, const std::string &soql) {
    const ZrvCache *cache = it->driver->cache;
    if (!it->kept_reply || !cache || it->kept_generation != cache->generation) return nullptr;
    return soql == it->kept_soql ? it->kept_reply : nullptr;
}

// The iterator keeps its complete reply (text and reply owned by it) for
// its later starts, in place of the one it kept before.
void keep_reply(ZrvIterator *it) {
    zrv_query_forget_kept(it);
    it->kept_soql = it->soql;
    it->kept_reply = static_cast<query_reply *>(it->reply);
    it->kept_generation = it->driver->cache ? it->driver->cache->generation : 0;
    it->soql = nullptr;
    it->reply_kept = 1;
}

} // namespace

void zrv_query_forget_kept(ZrvIterator *it) {
    if (it->reply_kept && it->reply == it->kept_reply) {
        it->reply = nullptr;
        it->reply_kept = 0;
    }
    release_query_reply(it->kept_reply);
    free(it->kept_soql);
    it->kept_reply = nullptr;
    it->kept_soql = nullptr;
}

void zrv_query_forget_decoded(ZrvIterator *it) {
    free(it->decoded);
    it->decoded = nullptr;
    it->decoded_length = 0;
}

namespace {

// Appends every batch left of a query's reply to it, on the session of
// `handle`, each call bounded by `bound_ms`: DAL_SUCCESS, or DAL_ERROR after
// posting. With `stop_ms`, no call is sent once it has passed (`stopped`).
DalCode read_rest(ZrvConnection *handle, int64_t bound_ms, int64_t stop_ms, query_reply *reply,
                  bool *stopped = nullptr) {
    while (reply && !reply->done) {
        if (stop_ms && sf_monotonic_ms() >= stop_ms) {
            zrv_post(handle, Condition::timeout);
            if (stopped) *stopped = true;
            return DAL_ERROR;
        }
        const char *locator = locator_of(handle, reply);
        if (!locator) return DAL_ERROR;
        ZrvSession *s = handle->session;
        SFREQUEST *request = s && s->context ? sf_new_request_queryMore(s->context, s->server_url, s->server_host,
                                                                        s->session_id, locator, BATCH_LARGE)
                                             : nullptr;
        query_reply *next = nullptr;
        if (exchange_on(handle, bound_ms, request, &next) != DAL_SUCCESS) return DAL_ERROR;
        if (append_query_reply(reply, next) != 0) {
            release_query_reply(next);
            zrv_post(handle, Condition::memory);
            return DAL_ERROR;
        }
    }
    return DAL_SUCCESS;
}

// An equality of an Id or reference field with a text that is no
// well-formed Id: no record's field holds it, nor its 15-character form.
bool never_met(const Restriction *r) {
    if (!r || r->op != OP_EQ || !r->column || !r->value || value_is_null(r->value) || r->value->type != VT_CHAR)
        return false;
    if (soql_kind(*r->column) != SoqlKind::id) return false;
    return !soql_valid_id(r->value->data.text ? r->value->data.text : "", value_text_length(r->value));
}

} // namespace

DalCode zrv_query_read_whole(ZrvIterator *it, const ZrvIterator *caller, bool *stopped) {
    *stopped = false;
    if (it->reply_borrowed) return DAL_SUCCESS; // a lookup batch, read whole already
    if (it->ahead) {
        if (append_query_reply(static_cast<query_reply *>(it->reply), it->ahead) != 0) {
            zrv_post(it->driver, Condition::memory);
            return DAL_ERROR;
        }
        it->ahead = nullptr;
    }
    if (read_rest(it->driver, 0, caller->deadline_ms, static_cast<query_reply *>(it->reply), stopped) != DAL_SUCCESS)
        return DAL_ERROR;
    zrv_cursor_closed(it->driver, it);
    return DAL_SUCCESS;
}

DalCode zrv_late_reply_read(ZrvConnection *handle, int64_t deadline_ms) {
    ZrvSession *s = handle->session;
    if (!s || !s->late_room) return DAL_SUCCESS;
    SFCONTEXT *context = s->context;
    SFRESPONSE *response = nullptr;
    {
        // Whatever befalls that reply is no failure of the call that reads
        // it out: the transport posts nothing meanwhile.
        void *owner = context->owner;
        context->owner = nullptr;
        SfExchangeDeadline bound(context, deadline_ms);
        response = sf_response_read(context);
        context->owner = owner;
    }
    if (response && response->late == SF_LATE_UNREAD) {
        // Not a byte yet: the connection still carries it, and the call
        // that waited for it has reached its own deadline.
        sf_release_response(response);
        context->persistent = 1;
        zrv_post(handle, Condition::timeout);
        return DAL_ERROR;
    }
    // A cursor may have opened unless the service answered done or with a
    // fault; a connection that broke lets the room go, the service's
    // answer lost with it.
    bool opened = response && response->late == SF_LATE_PART_WAY;
    if (sf_response_code(response) == 200) {
        query_reply *reply = nullptr;
        opened = sf_response_decode_query_reply(response, &reply) != 0 || !reply || !reply->done;
        release_query_reply(reply);
    }
    if (!response) context->persistent = 0; // what is left of the reply stays unread
    sf_release_response(response);
    zrv_close_exchange(context);
    const uint64_t room = s->late_room;
    s->late_room = 0;
    zrv_cursors_late_done(handle, room, opened);
    return DAL_SUCCESS;
}

DalCode zrv_query_whole(ZrvIterator *it, const char *soql, query_reply **out) {
    *out = nullptr;
    ZrvConnection *handle = it->driver;
    ZrvCursorRoom room(handle);
    if (room.make(it) != DAL_SUCCESS) return DAL_ERROR;
    ZrvSession *s = handle->session;
    SFCONTEXT *context = s ? s->context : nullptr;
    SF_LOG(context, SF_LOG_DETAIL, "Start Query '%s'", soql);
    SFREQUEST *request =
        context ? sf_new_request_query(context, s->server_url, s->server_host, s->session_id, soql, BATCH_LARGE)
                : nullptr;
    query_reply *reply = nullptr;
    if (query_exchange(it, request, room, &reply) != DAL_SUCCESS) return DAL_ERROR;
    // Read to its end before anything else is sent: the cursor it opens is
    // closed again before another could push it out. Cut short, the cursor
    // stays open with nobody to read it.
    if (read_rest(handle, it->deadline_ms, 0, reply) != DAL_SUCCESS) {
        if (!reply->done) room.given_up(false);
        release_query_reply(reply);
        return DAL_ERROR;
    }
    *out = reply;
    return DAL_SUCCESS;
}

DalCode zrv_query_read_ahead(ZrvIterator *it) {
    const auto *last = it->ahead ? it->ahead : static_cast<const query_reply *>(it->reply);
    if (it->mode != ZRV_MODE_QUERY || it->selection || it->reply_borrowed || !last || last->done ||
        !last->queryLocator || !last->queryLocator[0])
        return DAL_SUCCESS;
    query_reply *next = nullptr;
    if (next_batch(it->driver, it, last, &next) != DAL_SUCCESS) return DAL_ERROR;
    if (!it->ahead) {
        it->ahead = next;
    } else if (append_query_reply(it->ahead, next) != 0) {
        release_query_reply(next);
        zrv_post(it->driver, Condition::memory);
        return DAL_ERROR;
    }
    return DAL_SUCCESS;
}

DalCode zrv_query_fetch(ZrvIterator *it) {
    ZrvConnection *handle = it->driver;
    if (it->selection || it->reply_borrowed) {
        // A lookup answered from a batch: its records, in the batch's order.
        zrv_query_forget_decoded(it);
        if (it->selection_next < it->selection_count) {
            it->row = it->selection[it->selection_next++];
            for (int32_t i = 0; i < it->column_count; i++) it->piece_offsets[i] = 0;
            return DAL_SUCCESS;
        }
        it->end = 1;
        return DAL_NO_DATA;
    }
    for (;;) {
        auto *reply = static_cast<query_reply *>(it->reply);
        if (!reply) return DAL_NO_DATA;
        zrv_query_forget_decoded(it);
        if (++it->row < reply->count) {
            for (int32_t i = 0; i < it->column_count; i++) it->piece_offsets[i] = 0;
            return DAL_SUCCESS;
        }
        it->row = reply->count;
        if (reply->done) {
            it->end = 1;
            return DAL_NO_DATA;
        }
        if (!locator_of(handle, reply)) {
            it->end = 1;
            return DAL_ERROR;
        }
        if (read_from_locator(handle, it) != DAL_SUCCESS) {
            // The service may have sent the batch asked for, the last one
            // among them (its cursor then closed): nobody may ask for it
            // again on this statement's behalf.
            zrv_cursor_released(handle, it);
            it->end = 1;
            return DAL_ERROR;
        }
    }
}

extern "C" DalCode ZRVStartQuery(void *iterator, TableInfo *table, ColumnInfo *columns, int32_t *used,
                                 int32_t restriction_count, Restriction **restrictions) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    ZrvConnection *handle = it->driver;
    ZrvReportScope scope(handle, it->statement);
    zrv_clear_iterator(it);
    it->mode = ZRV_MODE_QUERY;
    it->end = 1; // until a reply is held
    bool any_of = restriction_count < 0;
    int32_t count = any_of ? -restriction_count : restriction_count;
    int32_t column_count = table->column_count > 0 && columns ? table->column_count : 0;
    if (!make_columns(it, columns, column_count)) return DAL_ERROR;
    // An equality no record can meet selects nothing: under AND no row is
    // asked for, under OR the leaf is left out.
    std::vector<Restriction *> kept;
    for (int32_t i = 0; i < count; i++) {
        if (!never_met(restrictions[i])) {
            kept.push_back(restrictions[i]);
        } else if (!any_of) {
            return DAL_SUCCESS; // no reply: no row
        }
    }
    if (any_of && kept.empty()) return DAL_SUCCESS;
    it->unrestricted = count == 0;
    if (int32_t(kept.size()) != count) {
        count = int32_t(kept.size());
        restriction_count = any_of ? -count : count;
        restrictions = kept.data();
    }

    std::string select = soql_select(*table, columns, column_count, it->column_map);
    const size_t select_units = soql_length(select);
    if (select_units > SOQL_MAX_TEXT) {
        zrv_post(handle, Condition::general_text, "The select list is longer than a SOQL query may be");
        return DAL_ERROR;
    }
    const std::string where = soql_where(restrictions, count, any_of, SOQL_MAX_TEXT - select_units);
    // With filter_local on, the first run of a select text asks for the
    // whole object, a batch at most: one that fits then answers later runs
    // from the query cache (kept under the select text alone). One that
    // fills the batch is put on the oversize list and its WHERE sent at once
    // (below): a large object is never read whole for one selective query,
    // and the first batch asked for leaves no cursor open.
    bool first_read = false;
    int batch = BATCH_SMALL;
    if (handle->filter_local) {
        batch = BATCH_LARGE;
        first_read = !where.empty() && !check_more_than_one_read(handle, select.c_str());
    }
    const std::string soql = first_read ? select + " LIMIT " + std::to_string(BATCH_LARGE) : select + where;
    const std::string &cache_key = first_read ? select : soql;

    // Rows read to be changed (a cursor whose concurrency allows changes,
    // the keyset of a searched UPDATE or DELETE) come from the service: a
    // cached reply would hide what others changed or created since, and a
    // change would skip a record or compare against a stale value.
    const bool for_change = CBRowsForChange(handle, it->statement);
    // A join's inner lookup that the query cache cannot answer (nothing is
    // read whole, or the object does not fit a batch) is answered from a
    // batch of the outer scan's coming values.
    if (!any_of && count > 0 && !for_change && !first_read) {
        const LookupResult looked = zrv_lookup_start(it, table->table, count, restrictions, select);
        if (looked != LOOKUP_NOT_BATCHED) return looked == LOOKUP_ANSWERED ? DAL_SUCCESS : DAL_ERROR;
    }
    query_reply *cached = nullptr;
    if (!for_change && in_cache_query(handle, cache_key.c_str(), &cached)) {
        start_rows(it, cached);
        return DAL_SUCCESS;
    }
    if (query_reply *kept_reply = for_change ? nullptr : kept_for(it, cache_key)) {
        start_rows(it, kept_reply);
        it->reply_kept = 1;
        return DAL_SUCCESS;
    }
    // The object read whole for the iterator's lookups and held outside the
    // cache (which is off, or had no room) answers a read of it whole: the
    // engine keeping its rows reads it once, not twice. The batch keeps it.
    if (query_reply *whole = for_change ? nullptr : zrv_lookup_whole_reply(it, cache_key)) {
        start_rows(it, whole);
        it->reply_kept = 1;
        return DAL_SUCCESS;
    }
    // A query whose reply pages opens a cursor: the service must not drop
    // one still read to make room for it.
    ZrvCursorRoom room(handle);
    if (room.make(it) != DAL_SUCCESS) return DAL_ERROR;
    ZrvSession *s = handle->session;
    SFCONTEXT *context = s ? s->context : nullptr;
    SF_LOG(context, SF_LOG_DETAIL, "Start Query '%s'", soql.c_str());
    SFREQUEST *request =
        context ? sf_new_request_query(context, s->server_url, s->server_host, s->session_id, soql.c_str(), batch)
                : nullptr;
    query_reply *reply = nullptr;
    if (query_exchange(it, request, room, &reply) != DAL_SUCCESS) return DAL_ERROR;
    it->soql = strdup(cache_key.c_str());
    if (!it->soql) {
        if (!reply->done) room.given_up(false);
        release_query_reply(reply);
        zrv_post(handle, Condition::memory);
        return DAL_ERROR;
    }
    start_rows(it, reply);
    if (!reply->done) {
        zrv_cursor_opened(handle, it, reply->queryLocator, room.ticket());
        it->gathering =
            handle->filter_local && !for_change && !first_read && handle->cache && handle->cache->lifetime > 0;
    }
    room.done();
    if (first_read && (!reply->done || reply->count >= BATCH_LARGE)) {
        // Starting again lets this batch go and, the text now on the
        // oversize list, sends the WHERE.
        add_to_oversize_list(handle, select.c_str(), table->table, reply);
        if (!check_more_than_one_read(handle, select.c_str())) {
            zrv_post(handle, Condition::memory);
            return DAL_ERROR;
        }
        return ZRVStartQuery(iterator, table, columns, used, restriction_count, restrictions);
    }
    // Only a complete reply may answer a later run; the cache then owns
    // both the text and the reply, else the iterator keeps them for its
    // own later starts.
    if (reply->done && !for_change) {
        if (add_to_cache_query(handle, it->soql, reply))
            it->soql = nullptr;
        else
            keep_reply(it);
    }
    return DAL_SUCCESS;
}

// A keyset cursor's re-read of one record by its Id. Never answered from the
// query cache: a re-read must show what others changed meanwhile.
extern "C" DalCode ZRVFetchRow(void *iterator, TableInfo *table, ColumnInfo *columns, int32_t key_count,
                               Restriction *keys, int32_t, void *) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    ZrvConnection *handle = it->driver;
    ZrvReportScope scope(handle, it->statement);
    if (key_count != 1 || keys[0].column_number != KEY_ROW_IDENTIFIER) return DAL_NO_DATA;
    const Value *key = keys[0].value;
    if (!key || value_is_null(key) || key->type != VT_CHAR || !key->data.text) return DAL_NO_DATA;
    std::string id;
    if (key->length == 0 || !soql_string(key->data.text, size_t(key->length), id)) return DAL_NO_DATA;
    zrv_clear_iterator(it);
    it->mode = ZRV_MODE_QUERY;
    it->end = 1;
    int32_t column_count = table->column_count > 0 && columns ? table->column_count : 0;
    if (!make_columns(it, columns, column_count)) return DAL_ERROR;
    // Every column of the object, in ColumnInfo order.
    std::vector<ColumnInfo> all(columns, columns + column_count);
    for (ColumnInfo &c : all) c.used = 1;
    std::string soql = soql_select(*table, all.data(), column_count, it->column_map) + " WHERE Id = " + id;
    ZrvSession *s = handle->session;
    SFCONTEXT *context = s ? s->context : nullptr;
    SF_LOG(context, SF_LOG_DETAIL, "Fetch Row '%s'", soql.c_str());
    SFREQUEST *request =
        context ? sf_new_request_query(context, s->server_url, s->server_host, s->session_id, soql.c_str(), BATCH_SMALL)
                : nullptr;
    SFRESPONSE *response = zrv_session_read(handle, request, it->deadline_ms);
    if (!response) return DAL_ERROR; // the transport has posted
    query_reply *reply = nullptr;
    DalCode result = DAL_SUCCESS;
    if (sf_response_code(response) != 200) {
        char text[1024];
        zrv_fault_text(response, "query", text, sizeof text);
        // A record deleted meanwhile is no error: the row is gone.
        if (std::strstr(text, "ENTITY_IS_DELETED")) {
            result = DAL_NO_DATA;
        } else {
            zrv_post(handle, Condition::general_text, text);
            result = DAL_ERROR;
        }
    } else if (!(reply = decode_reply(handle, response))) {
        result = DAL_ERROR;
    }
    sf_release_response(response);
    zrv_close_exchange(handle->session->context);
    if (result != DAL_SUCCESS) return result;
    it->soql = strdup(soql.c_str());
    if (!it->soql) {
        release_query_reply(reply);
        zrv_post(handle, Condition::memory);
        return DAL_ERROR;
    }
    start_rows(it, reply);
    it->row = 0;
    for (int32_t i = 0; i < it->column_count; i++) it->piece_offsets[i] = 0;
    if (reply->count < 1) {
        it->end = 1;
        return DAL_NO_DATA;
    }
    return DAL_SUCCESS;
}
