// Batched lookups of a join's inner table. A query restricted by an Id or
// reference field equal to the current value of another scan's column (a
// join's outer table, a correlated sub-query's outer query) is run once per
// outer row: a round trip each, once the object is too large for the query
// cache to answer from. Such a lookup sends instead the field's IN list of
// its own value and the values the other scan's next rows hold (up to 200),
// reads that reply whole and keeps it on the iterator; every later lookup
// whose value the list holds is answered from it with the records whose
// field equals its value, in the reply's order. An Id equals only itself, so
// those are exactly the records the lookup's own query would give.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "qvsf/nodes.h"
#include "qvsf/value.h"
#include "zrv/soql_internal.h"
#include "zrv/zrv_calls_internal.h"

static constexpr const char *SF_UNIT = "zrv_lookups";

struct ZrvLookupBatch {
    std::string shape;                    // the query without its batched condition
    std::unordered_set<std::string> keys; // the values its IN list held
    int32_t slot = 0;                     // the batched field's index in each record's values
    int32_t served = 0;                   // lookups it answered
    query_reply *reply = nullptr;         // every record of the batch
    ~ZrvLookupBatch() { release_query_reply(reply); }
};

namespace {

constexpr size_t LOOKUP_BATCH = 200;

bool canonical_id(const char *text) { return text && strlen(text) == 18 && soql_valid_id(text, 18); }

// The one restriction a lookup is batched on: an equality of an Id field of
// the select list with a well-formed 18-character Id another scan gives.
int32_t batched_restriction(const ZrvIterator *it, int32_t count, Restriction **restrictions) {
    int32_t found = -1;
    for (int32_t i = 0; i < count; i++) {
        const Restriction *r = restrictions[i];
        if (!r || !r->source) continue;
        if (r->op != OP_EQ || !r->column || soql_kind(*r->column) != SoqlKind::id || !r->value ||
            r->value->type != VT_CHAR || !r->value->data.text || r->value->length != 18 ||
            !canonical_id(r->value->data.text))
            continue;
        if (r->column_number < 1 || r->column_number > it->column_count || it->column_map[r->column_number - 1] < 0)
            continue;
        if (found >= 0) return -1; // two would batch against each other
        found = i;
    }
    return found;
}

// The value of `column` (from 1) in a query iterator's records from its
// current row on, in the order it will read them.
template <typename Take> void coming_values(const ZrvIterator *source, int32_t column, Take take) {
    const auto *reply = static_cast<const query_reply *>(source->reply);
    if (source->mode != ZRV_MODE_QUERY || !reply || column < 1 || column > source->column_count ||
        source->column_map[column - 1] < 0)
        return;
    const int32_t slot = 2 + source->column_map[column - 1];
    auto value = [&](int32_t row) {
        return row >= 0 && row < reply->count ? record_value(reply->records[row], slot) : nullptr;
    };
    if (source->selection) {
        for (int32_t k = source->selection_next > 0 ? source->selection_next - 1 : 0; k < source->selection_count; k++)
            if (!take(value(source->selection[k]))) return;
        return;
    }
    for (int32_t row = source->row > 0 ? source->row : 0; row < reply->count; row++)
        if (!take(value(row))) return;
}

// Serves the lookup of `key` from the iterator's batch.
LookupResult serve(ZrvIterator *it, const char *key) {
    ZrvLookupBatch *batch = it->lookups;
    const query_reply *reply = batch->reply;
    it->selection =
        static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(reply->count > 0 ? reply->count : 1)));
    if (!it->selection) {
        zrv_post(it->driver, Condition::memory);
        return LOOKUP_FAILED;
    }
    for (int32_t row = 0; row < reply->count; row++) {
        const char *value = record_value(reply->records[row], batch->slot);
        if (value && strcmp(value, key) == 0) it->selection[it->selection_count++] = row;
    }
    it->selection_next = 0;
    batch->served++;
    it->reply = batch->reply;
    it->reply_borrowed = 1;
    it->mode = ZRV_MODE_QUERY;
    it->row = -1;
    it->end = 0;
    return LOOKUP_ANSWERED;
}

} // namespace

LookupResult zrv_lookup_start(ZrvIterator *it, int32_t count, Restriction **restrictions, const std::string &select) {
    ZrvConnection *handle = it->driver;
    const int32_t at = batched_restriction(it, count, restrictions);
    if (at < 0) return LOOKUP_NOT_BATCHED;
    const Restriction &batched = *restrictions[at];
    const std::string key(batched.value->data.text, 18);
    // The other restrictions go as they would on the lookup's own query.
    Restriction *others[64];
    int32_t other_count = 0;
    for (int32_t i = 0; i < count; i++) {
        if (i == at) continue;
        if (other_count == 64) return LOOKUP_NOT_BATCHED;
        others[other_count++] = restrictions[i];
    }
    const std::string where = soql_where(others, other_count, false, SOQL_MAX_TEXT - soql_characters(select));
    const std::string field = batched.column->column;
    const std::string shape = select + where + "\n" + field;
    if (it->lookups && it->lookups->shape == shape && it->lookups->keys.count(key)) return serve(it, key.c_str());
    // Other restrictions that change from one outer row to the next (their
    // values read the outer row too) leave each batch one lookup to answer:
    // such lookups go one query each, as they would without batches.
    if (it->lookups && it->lookups->shape != shape && it->lookups->served == 1) return LOOKUP_NOT_BATCHED;

    // A new batch: this value, then those the other scan's next rows hold.
    auto *batch = new (std::nothrow) ZrvLookupBatch;
    if (!batch) {
        zrv_post(handle, Condition::memory);
        return LOOKUP_FAILED;
    }
    batch->shape = shape;
    batch->slot = 2 + it->column_map[batched.column_number - 1];
    std::string soql = select + (where.empty() ? " WHERE " : where + " AND ") + field + " IN (";
    size_t room = SOQL_MAX_TEXT - soql_characters(soql) - 1;
    auto add = [&](const char *value) {
        if (!canonical_id(value) || batch->keys.count(value)) return true;
        const size_t more = 18 + 2 + (batch->keys.empty() ? 0 : 1);
        if (more > room) return false;
        soql += std::string(batch->keys.empty() ? "" : ",") + "'" + value + "'";
        room -= more;
        batch->keys.insert(value);
        return batch->keys.size() < LOOKUP_BATCH;
    };
    add(key.c_str());
    coming_values(static_cast<const ZrvIterator *>(batched.source), batched.source_column, add);
    soql += ")";
    SF_LOG(handle->session ? handle->session->context : nullptr, SF_LOG_DETAIL, "Lookups of %d values",
           static_cast<int>(batch->keys.size()));
    if (zrv_query_whole(it, soql.c_str(), &batch->reply) != DAL_SUCCESS) {
        delete batch;
        return LOOKUP_FAILED;
    }
    delete it->lookups;
    it->lookups = batch;
    return serve(it, key.c_str());
}

void zrv_lookup_forget(ZrvIterator *it) {
    delete it->lookups;
    it->lookups = nullptr;
}
