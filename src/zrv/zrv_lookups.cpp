// Batched lookups of a join's inner table. A query restricted by a field
// equal to the current value of another scan's column (a join's outer
// table, inner or outer join, a correlated sub-query's outer query) is run
// once per outer row: a round trip each, once the object is too large for
// the query cache to answer from. Such a lookup sends instead the field's IN
// list of its own value and the distinct values the other scan's next rows
// hold (up to 200, fewer when they are long), reads that reply whole and
// keeps it on the iterator; every later lookup whose value the list holds is
// answered from it with the records whose field matches its value, in the
// reply's order. The field may be an Id or reference, a text, an integer, a
// date or a date-time: whatever `=` sends for one value. A record matches a
// value as the service's `=` would take it (text without regard to case),
// so each lookup gets at least the rows its own query would give, and the
// engine's check of the join condition keeps those exactly equal. A query
// restricted by the values of several scans is batched on one of them (see
// steadiest); the others are left to that check.
// The lookups of one shape an iterator makes remember, for the life of the
// statement, every key they asked for and what came back (records or none):
// the batches stay held, each key filed by the batch whose reply answers it,
// and a new batch sends only keys never asked before, so a key the outer
// rows repeat in any order costs one place in one query. They hold at most
// the work memory (work_mem_size) one sort may use; past it the oldest
// batches go, and their keys may be asked again, in batches. A lookup whose
// other scan is itself answered from batches (the inner join inside an
// outer join: the parent looked up for each account looked up for each
// contact) fills its batch with the values of the records that scan's
// coming lookups will read (its own record answers those of its keys it
// asked for); where they are fewer than a batch holds, that scan reads its
// next batch ahead (the one its coming lookups would send) so that this one
// is sent full. Where that scan's lookups read the same object by the same
// WHERE and field, their select list holding every column this one reads
// (an account's parent beside the accounts), a key they hold is not asked
// for again: its records are copied from their batch into this one's. A
// plain query scan whose present batch of records ends
// before a batch of lookups is full has its next batches read ahead, as
// many as fill it within half that memory; its fetches then take them.
// With filter_local on, an object whose count and pages of records cost
// fewer queries than the batches the other scan's coming values need is
// read whole instead, once:
// that reply (kept in the query cache for later statements) answers every
// lookup of its shape. So it is after a few starts in a row of one shape,
// each with another value, that no other scan's coming rows tell, when the
// object's count and pages are fewer queries than those starts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "sort/sort.h"
#include "support/number_text.h"
#include "support/value_ops.h"
#include "zrv/soql_internal.h"
#include "zrv/zrv_calls_internal.h"

static constexpr const char *SF_UNIT = "zrv_lookups";

struct ZrvLookupBatch {
    std::unordered_set<std::string> keys; // the match keys of the values its IN list held
    // The records of the reply by the match key of their field's value.
    std::unordered_map<std::string, std::vector<int32_t>> matches;
    int32_t served = 0;           // lookups it answered
    query_reply *reply = nullptr; // every record of the batch
    // The reply holds every record of the shape: it answers every value.
    bool whole = false;
    ZrvConnection *cached_by = nullptr; // the connection whose query cache lends the reply
    int64_t generation = 0;             // the cache's generation when a whole reply came
    size_t bytes = 0;                   // the memory it holds, reply, keys and matches
    ~ZrvLookupBatch() {
        if (cached_by)
            in_cache_query_close(cached_by, reply);
        else
            release_query_reply(reply);
    }
};

// An iterator's lookups of one shape: the batches they sent, oldest first,
// and every key asked for by the batch that answers it.
struct ZrvLookups {
    std::string shape; // the query without its batched condition
    // The object it reads, and its WHERE and batched field: lookups of
    // another select list of these share their records (see Lender).
    std::string object, condition;
    std::vector<ZrvLookupBatch *> batches;
    std::unordered_map<std::string, ZrvLookupBatch *> asked;
    size_t bytes = 0;  // what the batches hold
    size_t budget = 0; // the most they may hold
    // Reading the object whole was weighed for this shape and found dearer.
    bool whole_refused = false;
    // Read whole, the object would pass the memory the query cache holds:
    // its lookups say so, and the engine reads it once and partitions it.
    bool past_memory = false;
    // What a batch is made of: the query up to its IN list, the batched
    // field and its record slot, and the scan whose coming values fill it
    // (set again at every start).
    std::string head;
    const ColumnInfo *column = nullptr;
    SoqlKind kind = SoqlKind::none;
    int32_t slot = 0;
    const ZrvIterator *source = nullptr;
    int32_t source_column = 0;
    ~ZrvLookups() {
        for (ZrvLookupBatch *b : batches) delete b;
    }
    const ZrvLookupBatch *whole() const { return batches.size() == 1 && batches[0]->whole ? batches[0] : nullptr; }
};

namespace {

constexpr size_t LOOKUP_BATCH = 200;
// What a key costs beside its text, in the batch's keys and matches and the
// record of keys asked.
constexpr size_t KEY_BYTES = 160;
// The depth of scans answered from lookups of lookups a coming value is
// followed through.
constexpr int COMING_DEPTH = 8;
// The records of a whole read's page, and the most an object read whole to
// answer lookups may have (its reply is held for the statement).
constexpr int32_t WHOLE_PAGE = 2000;
constexpr int32_t WHOLE_LIMIT = ZRV_WHOLE_LIMIT;
// Starts of one shape with no values coming in view before a whole read is
// weighed, the starts coming taken to be as many.
constexpr int32_t SINGLES_WEIGHED = 8;

bool canonical_id(const char *text, size_t length) { return length == 18 && soql_valid_id(text, length); }

// What a lookup's value and a record's value are matched by: the literal
// `=` sends, or for text the text with its ASCII letters in lower case (the
// service matches text without case; the engine then compares exactly).
std::string match_key(SoqlKind kind, const std::string &literal, const char *text, size_t length) {
    if (kind != SoqlKind::text) return literal;
    std::string key(text, length);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

// The literal of a reply's text as a value of `column`'s kind, when `=`
// would send it and a record of the field could hold it; false otherwise.
bool literal_of_text(const ColumnInfo &column, SoqlKind kind, const char *text, std::string &literal) {
    if (!text) return false;
    const size_t length = strlen(text);
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.null_flag = VALUE_PRESENT;
    switch (kind) {
    case SoqlKind::id:
        if (!canonical_id(text, length)) return false;
        [[fallthrough]];
    case SoqlKind::text:
        if (kind == SoqlKind::text && column.type.column_size > 0 &&
            soql_characters(std::string(text, length)) > size_t(column.type.column_size))
            return false; // longer than any value of the field
        v.type = VT_CHAR;
        v.data.text = const_cast<char *>(text);
        v.length = v.total_length = int64_t(length);
        break;
    case SoqlKind::number: {
        int64_t n = 0;
        if (text_to_int64(text, length, &n) != NUMBER_TEXT_OK) return false; // a fraction matches no integer
        v.type = VT_BIGINT;
        v.data.bigint = n;
        v.length = 8;
        break;
    }
    case SoqlKind::date:
    case SoqlKind::datetime: {
        TIMESTAMP_STRUCT t{};
        if (!zrv_reply_timestamp(text, length, &t)) return false;
        if (kind == SoqlKind::date) {
            if (t.hour || t.minute || t.second || t.fraction) return false;
            v.type = VT_DATE;
            v.data.date = DATE_STRUCT{t.year, t.month, t.day};
            v.length = VALUE_DATE_LENGTH;
        } else {
            v.type = VT_TIMESTAMP;
            v.data.timestamp = t;
            v.length = VALUE_TIMESTAMP_LENGTH;
        }
        break;
    }
    default: return false;
    }
    return soql_equal_literal(column, v, literal);
}

// Whether a lookup could be batched on `r`: an equality of a field of the
// select list with a value another scan's column gives (with `sourced`),
// or any value (without), one `=` sends.
bool batchable(const ZrvIterator *it, const Restriction *r, bool sourced) {
    if (!r || (sourced && !r->source) || r->op != OP_EQ || !r->column || !r->value || r->column2) return false;
    const SoqlKind kind = soql_kind(*r->column);
    if (kind == SoqlKind::none || kind == SoqlKind::boolean || soql_text_compared_here(*r->column)) return false;
    if (kind == SoqlKind::id && (r->value->type != VT_CHAR || !r->value->data.text ||
                                 !canonical_id(r->value->data.text, size_t(r->value->length))))
        return false;
    return r->column_number >= 1 && r->column_number <= it->column_count && it->column_map[r->column_number - 1] >= 0;
}

// The one restriction a lookup without a sourced one is batched on, or -1:
// two would batch against each other.
int32_t batched_restriction(const ZrvIterator *it, int32_t count, Restriction **restrictions) {
    int32_t found = -1;
    for (int32_t i = 0; i < count; i++) {
        if (!batchable(it, restrictions[i], false)) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

// The lookups of `shape` the iterator holds, or null.
ZrvLookups *lookups_of(const ZrvIterator *it, const std::string &shape) {
    return it->lookups && it->lookups->shape == shape ? it->lookups : nullptr;
}

// The batch of `lookups` that answers the value of match key `key`.
ZrvLookupBatch *holding(const ZrvLookups *lookups, const std::string &key) {
    if (!lookups || lookups->batches.empty()) return nullptr;
    if (lookups->batches[0]->whole) return lookups->batches[0];
    auto found = lookups->asked.find(key);
    return found == lookups->asked.end() ? nullptr : found->second;
}

// The batch whose records the iterator reads now.
const ZrvLookupBatch *served_batch(const ZrvIterator *it) {
    if (!it->selection || !it->reply_borrowed || !it->lookups) return nullptr;
    for (const ZrvLookupBatch *b : it->lookups->batches)
        if (b->reply == it->reply) return b;
    return nullptr;
}

// The memory a batch holds once sent and filed.
size_t batch_bytes(const ZrvLookupBatch &batch) {
    size_t bytes = sizeof batch + (batch.reply ? query_reply_bytes(batch.reply) : 0);
    for (const std::string &key : batch.keys) bytes += 2 * key.size() + KEY_BYTES;
    for (const auto &[key, rows] : batch.matches) bytes += key.size() + rows.size() * sizeof(int32_t);
    return bytes;
}

// Holds a batch sent and filed: its keys are asked from now on. Past the
// budget the oldest batches go (never `batch`, nor the one `it` reads),
// their keys with them.
void hold(ZrvIterator *it, ZrvLookups *lookups, ZrvLookupBatch *batch) {
    batch->bytes = batch_bytes(*batch);
    lookups->batches.push_back(batch);
    lookups->bytes += batch->bytes;
    for (const std::string &key : batch->keys) lookups->asked[key] = batch;
    const ZrvLookupBatch *reading = served_batch(it);
    for (size_t at = 0; lookups->bytes > lookups->budget && at < lookups->batches.size();) {
        ZrvLookupBatch *oldest = lookups->batches[at];
        if (oldest == batch || oldest == reading) {
            ++at;
            continue;
        }
        for (const std::string &key : oldest->keys) {
            auto found = lookups->asked.find(key);
            if (found != lookups->asked.end() && found->second == oldest) lookups->asked.erase(found);
        }
        lookups->bytes -= oldest->bytes;
        lookups->batches.erase(lookups->batches.begin() + std::ptrdiff_t(at));
        delete oldest;
    }
}

// The iterator's lookups of `shape` from now on: those it holds, or new
// ones in their place.
ZrvLookups *start_lookups(ZrvIterator *it, const std::string &shape) {
    if (ZrvLookups *held = lookups_of(it, shape)) return held;
    auto *lookups = new (std::nothrow) ZrvLookups;
    if (!lookups) return nullptr;
    lookups->shape = shape;
    lookups->budget = size_t(connection_work_memory(it->driver->connection));
    delete it->lookups;
    it->lookups = lookups;
    return lookups;
}

// The value of `slot` in each of a reply's records, in turn, while `take`
// asks for more; false once it asked for no more.
template <typename Take> bool reply_values(const query_reply *reply, int32_t slot, Take take, int32_t from = 0) {
    for (int32_t row = from; row < reply->count; row++)
        if (!take(record_value(reply->records[row], slot))) return false;
    return true;
}

// The value of `column` (from 1) in a query iterator's records from its
// current row on, in the order it will read them, while `take` asks for
// more; false once it asked for no more. `filling` a batch, a source
// answered from its own lookups gives the records of the values its
// lookups asked for up to the first they never did (see below).
using TakeValue = std::function<bool(const char *)>;
bool coming_values(const ZrvIterator *source, int32_t column, const TakeValue &take, bool filling = false,
                   int depth = 0) {
    const auto *reply = static_cast<const query_reply *>(source->reply);
    if (source->mode != ZRV_MODE_QUERY || !reply || column < 1 || column > source->column_count ||
        source->column_map[column - 1] < 0)
        return true;
    const int32_t slot = 2 + source->column_map[column - 1];
    auto value = [&](const query_reply *from, int32_t row) {
        return row >= 0 && row < from->count ? record_value(from->records[row], slot) : nullptr;
    };
    if (!source->selection) {
        for (int32_t row = source->row > 0 ? source->row : 0; row < reply->count; row++)
            if (!take(value(reply, row))) return false;
        // The batch its query has read ahead, when it has.
        for (int32_t row = 0; source->ahead && row < source->ahead->count; row++)
            if (!take(value(source->ahead, row))) return false;
        return true;
    }
    for (int32_t k = source->selection_next > 0 ? source->selection_next - 1 : 0; k < source->selection_count; k++)
        if (!take(value(reply, source->selection[k]))) return false;
    // A source answered from a batch of its own lookups (the inner side of
    // a join that is itself looked up for each outer row) goes on with the
    // records its coming lookups will read: those its record of keys holds
    // for the coming values of its own source. The keys it has not asked
    // for yet are those its next batch will. Its batches asked for its
    // source's values in the order they come: past the first value never
    // asked for, a value held is one that came before, whose records' values
    // were offered already (to this batch, or asked for when its rows were
    // read), so a batch's filling stops there.
    const ZrvLookups *lookups = source->lookups;
    if (depth >= COMING_DEPTH || !served_batch(source) || !lookups->source || !lookups->column) return true;
    std::string literal;
    return coming_values(
        lookups->source, lookups->source_column,
        [&](const char *outer) {
            if (!literal_of_text(*lookups->column, lookups->kind, outer, literal)) return true;
            const std::string key = match_key(lookups->kind, literal, outer, strlen(outer));
            const ZrvLookupBatch *batch = holding(lookups, key);
            if (!batch) return !filling;
            auto found = batch->matches.find(key);
            if (found == batch->matches.end()) return true;
            for (int32_t row : found->second)
                if (!take(value(batch->reply, row))) return false;
            return true;
        },
        filling, depth + 1);
}

// Files the batch's records by the match key of the batched field's value.
void file_matches(ZrvLookupBatch *batch, const ColumnInfo &column, SoqlKind kind, int32_t slot) {
    const query_reply *reply = batch->reply;
    std::string literal;
    for (int32_t row = 0; row < reply->count; row++) {
        const char *value = record_value(reply->records[row], slot);
        if (!value || !literal_of_text(column, kind, value, literal)) continue;
        batch->matches[match_key(kind, literal, value, strlen(value))].push_back(row);
    }
}

// The distinct values the source of `r` holds for its coming starts, up
// to `enough`.
size_t distinct_coming(const Restriction &r, size_t enough) {
    std::unordered_set<std::string> distinct;
    std::string literal;
    const SoqlKind kind = soql_kind(*r.column);
    coming_values(static_cast<const ZrvIterator *>(r.source), r.source_column, [&](const char *value) {
        if (literal_of_text(*r.column, kind, value, literal))
            distinct.insert(match_key(kind, literal, value, strlen(value)));
        return distinct.size() < enough;
    });
    return distinct.size();
}

// How many batches of lookups the other scan's coming values need at the
// least (the values its present page holds), up to `enough`; 0 when that
// scan has restrictions, whose rows the engine may yet drop.
size_t batches_coming(const Restriction &batched, size_t enough) {
    const auto *source = static_cast<const ZrvIterator *>(batched.source);
    if (!source || !source->unrestricted) return 0;
    return (distinct_coming(batched, enough * LOOKUP_BATCH + 1) + LOOKUP_BATCH - 1) / LOOKUP_BATCH;
}

// Of several equalities with other scans' values (a table of an inner join
// found both by the row of the table beside it and by the driving value of
// the outer join around it), the one a lookup is batched on: the one its
// held lookups are batched on, else the one whose source has the fewest
// distinct values coming, whose value stays the same over the most starts.
// The others change from start to start and are not sent: the engine checks
// them on every row the batch answers with.
int32_t steadiest(const ZrvIterator *it, Restriction **restrictions, const int32_t *sourced, int32_t count,
                  const std::string &head) {
    for (int32_t k = 0; it->lookups && k < count; ++k)
        if (it->lookups->shape == head + restrictions[sourced[k]]->column->column) return sourced[k];
    int32_t best = sourced[0];
    size_t fewest = distinct_coming(*restrictions[best], LOOKUP_BATCH + 1);
    for (int32_t k = 1; k < count && fewest > 1; ++k) {
        const size_t coming = distinct_coming(*restrictions[sourced[k]], fewest);
        if (coming < fewest) best = sourced[k], fewest = coming;
    }
    return best;
}

// The records `SELECT COUNT() FROM object where` counts: -1 after posting.
int32_t count_records(ZrvIterator *it, const char *object, const std::string &where) {
    const std::string soql = std::string("SELECT COUNT() FROM ") + object + where;
    query_reply *reply = nullptr;
    if (zrv_query_whole(it, soql.c_str(), &reply) != DAL_SUCCESS) return -1;
    const int32_t size = reply->size;
    release_query_reply(reply);
    return size;
}

// With filter_local on, the batch that answers every lookup of `shape`:
// the whole reply of `select` + `where` from the query cache, or read now
// when its pages cost fewer queries than the lookups coming would (then
// kept in the cache), `needed` the batches of lookups it saves. Null when
// the lookups go otherwise (`refused` when the count found the object too
// large, `past_memory` too when the records of the select's first batch
// say that the reply would pass the cache's budget); `failed` after posting.
ZrvLookupBatch *whole_batch(ZrvIterator *it, const char *object, const std::string &shape, const std::string &select,
                            const std::string &where, size_t needed, bool *refused, bool *past_memory, bool *failed) {
    ZrvConnection *handle = it->driver;
    const std::string whole = select + where;
    *failed = false;
    const ZrvLookups *held = lookups_of(it, shape);
    *refused = held && held->whole_refused;
    *past_memory = held && held->past_memory;
    if (!handle->filter_local || *refused) return nullptr;
    query_reply *cached = nullptr;
    ZrvConnection *cached_by = nullptr;
    if (in_cache_query(handle, whole.c_str(), &cached)) {
        cached_by = handle;
    } else {
        if (needed < 3) return nullptr; // a count and a page would cost as much
        const int32_t records = count_records(it, object, where);
        if (records < 0) {
            *failed = true;
            return nullptr;
        }
        // The count and the pages, against the lookup queries they save.
        if (records > WHOLE_LIMIT || size_t(1 + records / WHOLE_PAGE + 1) >= needed) {
            *refused = true;
            return nullptr;
        }
        // Held whole, a reply past the budget would hold the memory the
        // engine partitions the object's rows within. Read page by page,
        // the object costs the same queries once.
        const size_t record_bytes = oversize_record_bytes(handle, select.c_str());
        if (handle->cache && record_bytes * size_t(records) > handle->cache->budget) {
            *refused = *past_memory = true;
            return nullptr;
        }
        if (zrv_query_whole(it, whole.c_str(), &cached) != DAL_SUCCESS) {
            *failed = true;
            return nullptr;
        }
        char *text = strdup(whole.c_str());
        if (text && add_to_cache_query(handle, text, cached)) {
            cached_by = handle;
        } else {
            free(text);
        }
    }
    auto *batch = new (std::nothrow) ZrvLookupBatch;
    if (!batch) {
        if (cached_by)
            in_cache_query_close(cached_by, cached);
        else
            release_query_reply(cached);
        zrv_post(handle, Condition::memory);
        *failed = true;
        return nullptr;
    }
    batch->whole = true;
    batch->reply = cached;
    batch->cached_by = cached_by;
    batch->generation = handle->cache ? handle->cache->generation : 0;
    return batch;
}

// Serves the lookup whose match key is `key` from `batch`, one it holds.
LookupResult serve(ZrvIterator *it, ZrvLookupBatch *batch, const std::string &key) {
    auto found = batch->matches.find(key);
    const size_t count = found == batch->matches.end() ? 0 : found->second.size();
    int32_t *selection = static_cast<int32_t *>(malloc(sizeof(int32_t) * (count > 0 ? count : 1)));
    if (!selection) {
        zrv_post(it->driver, Condition::memory);
        return LOOKUP_FAILED;
    }
    free(it->selection);
    it->selection = selection;
    if (count) memcpy(it->selection, found->second.data(), sizeof(int32_t) * count);
    it->selection_count = int32_t(count);
    it->selection_next = 0;
    batch->served++;
    it->reply = batch->reply;
    it->reply_borrowed = 1;
    it->mode = ZRV_MODE_QUERY;
    it->row = -1;
    it->end = 0;
    return LOOKUP_ANSWERED;
}

// The lookups of a scan whose records answer another scan's keys as its
// own query would: the other's source (the inner join's first table, whose
// batches the second's keys are drawn from) read by the same object, WHERE
// and batched field, its select list holding every column the other reads.
// Their records are copied, in the other's column order, into its batch
// instead of asked for again.
struct Lender {
    const ZrvLookups *lookups = nullptr;
    std::vector<int32_t> slots; // the lender's record slot of each column of the borrower's select list
};

// The lender of `it`'s lookups of `object` and `condition` among those of
// `source`, which reads one of their batches now (its columns are theirs);
// none when it has no such lookups.
Lender lender_of(const ZrvIterator *it, const ZrvIterator *source, const std::string &object,
                 const std::string &condition) {
    Lender lender;
    if (!source || source == it || !served_batch(source) || source->column_count != it->column_count) return lender;
    const ZrvLookups *lookups = source->lookups;
    if (lookups->object != object || lookups->condition != condition) return lender;
    for (int32_t i = 0; i < it->column_count; i++) {
        const int32_t position = it->column_map[i];
        if (position < 0) continue;
        if (source->column_map[i] < 0) return Lender{};
        if (size_t(position) >= lender.slots.size()) lender.slots.resize(size_t(position) + 1, -1);
        lender.slots[size_t(position)] = 2 + source->column_map[i];
    }
    lender.lookups = lookups;
    return lender;
}

// A batch's IN list as it is written: its values, each a distinct match key
// the lookups have never asked for, as many as a batch and the statement's
// length leave room for. A key the lender holds takes no place: its records
// are copied as it is added (a batch the lender lets go later loses none),
// or before the list is sent, when the lender read it meanwhile (a batch
// of its read ahead to fill this one).
class InList {
public:
    InList(ZrvLookupBatch *batch, const ZrvLookups *lookups, Lender lender = {})
        : batch_(batch), lookups_(lookups), lender_(std::move(lender)), soql_(lookups->head) {
        // Room for the values and the closing parenthesis, in the units the
        // service counts.
        const size_t head = soql_length(soql_) + 1;
        room_ = head < SOQL_MAX_TEXT ? SOQL_MAX_TEXT - head : 0;
    }
    ~InList() { release_query_reply(copies_); }
    InList(const InList &) = delete;
    InList &operator=(const InList &) = delete;
    // Adds one value; false once the list is full (or no memory was left
    // for a copy: settle() says so). A value whose match key
    // the list has or the lookups asked for needs no place of its own: the
    // service's `=` takes both alike.
    bool add(const std::string &value, std::string match) {
        if (full_) return false;
        if (batch_->keys.count(match) || holding(lookups_, match)) return true;
        if (const ZrvLookupBatch *lent = lender_.lookups ? holding(lender_.lookups, match) : nullptr) {
            if (!copy(*lent, match)) return !(full_ = failed_ = true);
            batch_->keys.insert(std::move(match));
            return true;
        }
        const size_t more = soql_length(value) + (asked_.empty() ? 0 : 1);
        if (more > room_) return !(full_ = true);
        room_ -= more;
        batch_->keys.insert(match);
        asked_.emplace_back(value, std::move(match));
        full_ = asked_.size() >= LOOKUP_BATCH;
        return !full_;
    }
    // Copies the records of the values the lender has read since they were
    // added, instead of asking for them; false when no memory was left.
    bool settle() {
        if (!lender_.lookups || failed_) return !failed_;
        size_t kept = 0;
        for (size_t i = 0; i < asked_.size(); i++) {
            if (const ZrvLookupBatch *lent = holding(lender_.lookups, asked_[i].second)) {
                if (!copy(*lent, asked_[i].second)) return !(failed_ = true);
            } else if (kept++ != i) {
                asked_[kept - 1] = std::move(asked_[i]);
            }
        }
        asked_.resize(kept);
        return true;
    }
    // Adds a reply's text as a value of the batched field, when it can be.
    bool add_text(const char *value) {
        return !literal_of_text(*lookups_->column, lookups_->kind, value, literal_) ||
               add(literal_, match_key(lookups_->kind, literal_, value, strlen(value)));
    }
    bool full() const { return full_; }
    size_t sent() const { return asked_.size(); }
    std::string text() const {
        std::string soql = soql_;
        for (size_t i = 0; i < asked_.size(); i++) soql += (i ? "," : "") + asked_[i].first;
        return soql + ")";
    }
    // The records copied from the lender, read whole (null when none); the
    // caller owns them.
    query_reply *take_copies() {
        query_reply *copies = copies_;
        copies_ = nullptr;
        return copies;
    }

private:
    bool copy(const ZrvLookupBatch &lent, const std::string &match) {
        auto found = lent.matches.find(match);
        if (found == lent.matches.end()) return true; // asked for, no record: none either way
        if (!copies_) copies_ = static_cast<query_reply *>(calloc(1, sizeof(query_reply)));
        if (!copies_) return false;
        copies_->done = 1;
        for (int32_t row : found->second)
            if (copy_query_record(copies_, lent.reply->records[row], lender_.slots.data(),
                                  int32_t(lender_.slots.size())) != 0)
                return false;
        return true;
    }

    ZrvLookupBatch *batch_;
    const ZrvLookups *lookups_;
    Lender lender_;
    std::string soql_;
    std::string literal_;
    size_t room_ = 0;
    // The values asked for, as written and by match key.
    std::vector<std::pair<std::string, std::string>> asked_;
    query_reply *copies_ = nullptr;
    bool full_ = false;
    bool failed_ = false;
};

// Sends the batch's IN list (when it holds a value the lender had not) and
// files its reply, with the records copied from the lender after it;
// false after posting.
bool send_batch(ZrvIterator *it, const ZrvLookups *lookups, ZrvLookupBatch *batch, InList &list) {
    ZrvConnection *handle = it->driver;
    if (!list.settle()) {
        zrv_post(handle, Condition::memory);
        return false;
    }
    query_reply *copies = list.take_copies();
    if (list.sent() > 0) {
        SF_LOG(handle->session ? handle->session->context : nullptr, SF_LOG_DETAIL, "Lookups of %d values",
               static_cast<int>(list.sent()));
        if (zrv_query_whole(it, list.text().c_str(), &batch->reply) != DAL_SUCCESS) {
            release_query_reply(copies);
            return false;
        }
        if (copies && append_query_reply(batch->reply, copies) != 0) {
            release_query_reply(copies);
            zrv_post(handle, Condition::memory);
            return false;
        }
    } else {
        batch->reply = copies ? copies : static_cast<query_reply *>(calloc(1, sizeof(query_reply)));
        if (!batch->reply) {
            zrv_post(handle, Condition::memory);
            return false;
        }
        batch->reply->done = 1;
    }
    file_matches(batch, *lookups->column, lookups->kind, lookups->slot);
    return true;
}

// An iterator answered from batches reads the batch its coming lookups
// would send next, from its source's coming values it never asked for, and
// holds it after the others. False when there is none to read or its
// lookups hold all the memory they may (`failed` after posting).
bool read_ahead(ZrvIterator *it, bool *failed) {
    ZrvLookups *lookups = it->lookups;
    if (!served_batch(it) || lookups->whole() || !lookups->source || !lookups->column ||
        lookups->bytes >= lookups->budget)
        return false;
    auto *batch = new (std::nothrow) ZrvLookupBatch;
    if (!batch) {
        zrv_post(it->driver, Condition::memory);
        *failed = true;
        return false;
    }
    InList list(batch, lookups, lender_of(it, lookups->source, lookups->object, lookups->condition));
    coming_values(
        lookups->source, lookups->source_column, [&](const char *value) { return list.add_text(value); }, true);
    if (batch->keys.empty()) {
        delete batch;
        return false;
    }
    if (!send_batch(it, lookups, batch, list)) {
        delete batch;
        *failed = true;
        return false;
    }
    hold(it, lookups, batch);
    return true;
}

} // namespace

LookupResult zrv_lookup_start(ZrvIterator *it, const char *object, int32_t count, Restriction **restrictions,
                              const std::string &select) {
    ZrvConnection *handle = it->driver;
    // The equalities with other scans' values; without any, with filter_local
    // on, an equality with any value.
    constexpr int32_t MOST = 64;
    int32_t sourced_at[MOST];
    int32_t sourced_count = 0, at = -1;
    for (int32_t i = 0; i < count; i++)
        if (batchable(it, restrictions[i], true)) {
            if (sourced_count == MOST) return LOOKUP_NOT_BATCHED;
            sourced_at[sourced_count++] = at = i;
        }
    const bool sourced = sourced_count > 0;
    if (!sourced && handle->filter_local) at = batched_restriction(it, count, restrictions);
    if (at < 0) return LOOKUP_NOT_BATCHED;
    // The other restrictions go as they would on the lookup's own query.
    Restriction *others[MOST];
    int32_t other_count = 0;
    for (int32_t i = 0; i < count; i++) {
        if (i == at || std::find(sourced_at, sourced_at + sourced_count, i) != sourced_at + sourced_count) continue;
        if (other_count == MOST) return LOOKUP_NOT_BATCHED;
        others[other_count++] = restrictions[i];
    }
    const std::string where = soql_where(others, other_count, false, SOQL_MAX_TEXT - soql_length(select));
    if (sourced_count > 1) at = steadiest(it, restrictions, sourced_at, sourced_count, select + where + "\n");
    Restriction &batched = *restrictions[at];
    const ColumnInfo &column = *batched.column;
    const SoqlKind kind = soql_kind(column);
    std::string literal;
    if (!soql_equal_literal(column, *batched.value, literal)) return LOOKUP_NOT_BATCHED;
    const std::string key = match_key(kind, literal, batched.value->data.text,
                                      kind == SoqlKind::text ? value_text_length(batched.value) : 0);
    const std::string field = column.column;
    const std::string shape = select + where + "\n" + field;
    const auto *source = static_cast<const ZrvIterator *>(batched.source);
    ZrvLookups *held = lookups_of(it, shape);
    // The scan and field a batch read ahead is made from are this start's.
    if (held && sourced) {
        held->column = &column;
        held->source = source;
        held->source_column = batched.source_column;
    }
    // The engine learns that a batch serves the comparison: its rows need
    // not be read whole to be kept.
    auto answer = [&](ZrvLookups *lookups, ZrvLookupBatch *batch) {
        const LookupResult served = serve(it, batch, key);
        if (served == LOOKUP_ANSWERED)
            batched.batched = batch->whole           ? DAL_BATCHED_HELD
                              : lookups->past_memory ? DAL_BATCHED_PAST_MEMORY
                                                     : DAL_BATCHED_LOOKUPS;
        return served;
    };
    if (ZrvLookupBatch *batch = holding(held, key)) return answer(held, batch);
    // Other restrictions that change from one outer row to the next (their
    // values read the outer row too) leave each batch one lookup to answer:
    // such lookups go one query each, as they would without batches.
    if (!held && it->lookups && !it->lookups->batches.empty() && it->lookups->batches.back()->served == 1)
        return LOOKUP_NOT_BATCHED;
    size_t needed = 0;
    if (!sourced) {
        const size_t hash = std::hash<std::string>{}(shape), value = std::hash<std::string>{}(key);
        if (it->single_shape != hash)
            it->single_starts = 1;
        else if (it->single_value != value)
            ++it->single_starts;
        it->single_shape = hash;
        it->single_value = value;
        if (it->single_starts != SINGLES_WEIGHED) return LOOKUP_NOT_BATCHED;
        needed = SINGLES_WEIGHED;
    } else if (handle->filter_local) {
        needed = batches_coming(batched, size_t(WHOLE_LIMIT / WHOLE_PAGE));
    }

    const int32_t slot = 2 + it->column_map[batched.column_number - 1];
    bool refused = false, past_memory = false, failed = false;
    if (ZrvLookupBatch *whole =
            whole_batch(it, object, shape, select, where, needed, &refused, &past_memory, &failed)) {
        file_matches(whole, column, kind, slot);
        // It answers every lookup of the shape: the batches before it go.
        delete it->lookups;
        it->lookups = nullptr;
        ZrvLookups *lookups = start_lookups(it, shape);
        if (!lookups) {
            delete whole;
            zrv_post(handle, Condition::memory);
            return LOOKUP_FAILED;
        }
        lookups->object = object;
        lookups->condition = shape.substr(select.size());
        hold(it, lookups, whole);
        return answer(lookups, whole);
    }
    if (failed) return LOOKUP_FAILED;
    if (!sourced) return LOOKUP_NOT_BATCHED;
    // A new batch: this value, then the distinct ones the other scan's next
    // rows hold that were never asked for, as many as the statement's
    // length leaves room for.
    ZrvLookups *lookups = start_lookups(it, shape);
    auto *batch = lookups ? new (std::nothrow) ZrvLookupBatch : nullptr;
    if (!batch) {
        zrv_post(handle, Condition::memory);
        return LOOKUP_FAILED;
    }
    lookups->whole_refused = refused;
    lookups->past_memory = past_memory;
    lookups->head = select + (where.empty() ? " WHERE " : where + " AND ") + field + " IN (";
    lookups->column = &column;
    lookups->kind = kind;
    lookups->slot = slot;
    lookups->source = source;
    lookups->source_column = batched.source_column;
    lookups->object = object;
    lookups->condition = shape.substr(select.size());
    InList list(batch, lookups, lender_of(it, source, lookups->object, lookups->condition));
    if (!list.add(literal, key) && batch->keys.empty()) {
        delete batch;
        return LOOKUP_NOT_BATCHED;
    }
    coming_values(
        source, batched.source_column, [&](const char *value) { return list.add_text(value); }, true);
    // A source answered from its own batches whose coming values leave this
    // one short reads its next batch ahead, whose values fill this one.
    ZrvIterator *reading = const_cast<ZrvIterator *>(source);
    const int32_t source_column = batched.source_column;
    const bool readable =
        source_column >= 1 && source_column <= reading->column_count && reading->column_map[source_column - 1] >= 0;
    if (readable)
        while (!list.full() && read_ahead(reading, &failed))
            reply_values(reading->lookups->batches.back()->reply, 2 + reading->column_map[source_column - 1],
                         [&](const char *value) { return list.add_text(value); });
    // A source whose present batch of records ends first reads its next
    // ones ahead (which its fetches then take), while they hold less than
    // half the memory the lookups may, so that a batch of lookups is sent
    // full however the source's batches fall.
    while (readable && !failed && !list.full() && reading->reply && !reading->selection &&
           (!reading->ahead || query_reply_bytes(reading->ahead) < lookups->budget / 2)) {
        const int32_t before = reading->ahead ? reading->ahead->count : 0;
        if (zrv_query_read_ahead(reading) != DAL_SUCCESS) {
            delete batch;
            return LOOKUP_FAILED;
        }
        if (!reading->ahead || reading->ahead->count == before) break;
        // Only the records read this time: those before gave their values.
        reply_values(
            reading->ahead, 2 + reading->column_map[source_column - 1],
            [&](const char *value) { return list.add_text(value); }, before);
    }
    if (failed || !send_batch(it, lookups, batch, list)) {
        delete batch;
        return LOOKUP_FAILED;
    }
    hold(it, lookups, batch);
    return answer(lookups, batch);
}

query_reply *zrv_lookup_whole_reply(const ZrvIterator *it, const std::string &soql) {
    // A change flushed since the reply came leaves it to the lookups alone.
    const ZrvCache *cache = it->driver->cache;
    const ZrvLookups *lookups = it->lookups;
    const ZrvLookupBatch *whole = lookups ? lookups->whole() : nullptr;
    if (whole && cache && whole->generation == cache->generation && lookups->shape.size() > soql.size() &&
        lookups->shape[soql.size()] == '\n' && lookups->shape.compare(0, soql.size(), soql) == 0)
        return whole->reply;
    return nullptr;
}

void zrv_lookup_forget(ZrvIterator *it) {
    delete it->lookups;
    it->lookups = nullptr;
}
