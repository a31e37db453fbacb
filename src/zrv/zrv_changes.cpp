// Record changes: INSERT, UPDATE and DELETE reach the driver one row at a
// time, each one create, update or delete call carrying one record, or in
// batches sent as calls of up to 200 records, each record answered by its
// own result; a record is addressed by its Id (the row identifier key). Values are written as
// the partner API reads them: numbers in their shortest exact text, binary
// as base64, long values whole; nothing is cut to a fixed size, and text
// the service cannot hold as written is refused before anything is sent. Every
// call that changed a record flushes the query cache, and every accepted
// change is counted for the transaction's rollback warning; a call whose
// reply is lost is reported as of unknown outcome and never sent again.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qvsf/value_record.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/utf16.h"
#include "support/value_ops.h"
#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

static constexpr const char *SF_UNIT = "zrv_changes";

namespace {

constexpr const char *kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const unsigned char *bytes, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < length ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < length ? uint32_t(bytes[i + 2]) : 0);
        out += kBase64[n >> 18 & 63];
        out += kBase64[n >> 12 & 63];
        out += i + 1 < length ? kBase64[n >> 6 & 63] : '=';
        out += i + 2 < length ? kBase64[n & 63] : '=';
    }
    return out;
}

// The whole of a long value through the driver services, in one piece of
// its length and a terminator; false when it cannot be read.
bool read_long(ZrvConnection *handle, Value *value, std::string &out) {
    const int total = CBGetBufferLength(handle, value);
    CBResetBuffer(handle, value);
    const size_t length = size_t(total > 0 ? total : 0);
    out.assign(length + 1, '\0');
    int32_t remaining = 0;
    if (length > 0 &&
        CBGetBuffer(handle, value, out.data(), int32_t(length + 1), &remaining) != LongReadResult::rest_delivered)
        return false;
    out.resize(length);
    return true;
}

// The request text of a present value, by its kind; false when a long
// value cannot be read.
bool value_text(ZrvConnection *handle, Value *v, std::string &out) {
    char buffer[DOUBLE_POSITIONAL_SIZE];
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: out = std::to_string(v->data.integer); return true;
    case VT_BIGINT: out = std::to_string(v->data.bigint); return true;
    case VT_DOUBLE: out = double_to_text(v->data.dbl, NumberStyle::shortest); return true;
    case VT_NUMERIC:
        numeric_to_string(&v->data.numeric, buffer, sizeof buffer);
        out = buffer;
        return true;
    case VT_CHAR: out.assign(v->data.text ? v->data.text : "", v->data.text ? size_t(v->length) : 0); return true;
    case VT_BINARY: out = base64(v->data.bytes, size_t(v->length)); return true;
    case VT_DATE:
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", v->data.date.year, v->data.date.month, v->data.date.day);
        out = buffer;
        return true;
    case VT_TIME:
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", v->data.time.hour, v->data.time.minute,
                      v->data.time.second);
        out = buffer;
        return true;
    case VT_TIMESTAMP: {
        const TIMESTAMP_STRUCT &t = v->data.timestamp;
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03luZ", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, static_cast<unsigned long>(t.fraction / 1000000));
        out = buffer;
        return true;
    }
    case VT_NULL: out.clear(); return true;
    case VT_LONG_VARCHAR: return read_long(handle, v, out);
    case VT_LONG_VARBINARY: {
        std::string bytes;
        if (!read_long(handle, v, bytes)) return false;
        out = base64(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        return true;
    }
    default: // intervals: their literal text
        value_to_text(v, buffer, sizeof buffer);
        out = buffer;
        return true;
    }
}

// Why a text cannot be sent as it is written, or null when it can: the
// service holds text XML can carry, as whole UTF-8 characters, and a value
// is never changed on its way (a NUL would cut it, a replaced character
// would alter it).
const char *unsendable_text(const std::string &text, char (&message)[80]) {
    const size_t at = utf8_xml_text_end(text.data(), text.size());
    if (at == text.size()) return nullptr;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20)
        std::snprintf(message, sizeof message, "Text with the control character 0x%02X cannot be sent", c);
    else if (text.compare(at, 3, "\xEF\xBF\xBE") == 0)
        std::snprintf(message, sizeof message, "Text with the character U+FFFE cannot be sent");
    else if (text.compare(at, 3, "\xEF\xBF\xBF") == 0)
        std::snprintf(message, sizeof message, "Text with the character U+FFFF cannot be sent");
    else
        std::snprintf(message, sizeof message, "Text that is not UTF-8 cannot be sent");
    return message;
}

bool is_text(const Value *v) { return v->type == VT_CHAR || v->type == VT_LONG_VARCHAR; }

bool is_boolean_field(const Restriction &r) {
    return r.column && std::strcmp(r.column->type.local_type_name, "xsd:boolean") == 0;
}

bool nonzero(const Value *v) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: return v->data.integer != 0;
    case VT_BIGINT: return v->data.bigint != 0;
    case VT_DOUBLE: return v->data.dbl != 0;
    default: return false;
    }
}

// The field names and texts of a record: a NULL (or absent) value has no
// text, so a create leaves it out and an update sets it to null.
struct Fields {
    std::vector<std::string> names;
    std::vector<std::string> texts;
    std::vector<bool> present;
    std::vector<const char *> name_pointers;
    std::vector<const char *> text_pointers;

    // False when a value cannot be read or is text that cannot be sent (posted).
    bool add(ZrvConnection *handle, const Restriction &r) {
        names.emplace_back(r.column ? r.column->column : "");
        Value *v = r.value;
        const bool has = v && !value_is_null(v) && v->type != VT_NULL;
        present.push_back(has);
        texts.emplace_back();
        if (!has) return true;
        if (is_boolean_field(r)) {
            texts.back() = nonzero(v) ? "true" : "false";
            return true;
        }
        if (!value_text(handle, v, texts.back())) {
            zrv_post(handle, Condition::general_text, "Unable to read a long value");
            return false;
        }
        char message[80];
        if (is_text(v) && unsendable_text(texts.back(), message)) {
            zrv_post(handle, Condition::invalid_character_text, message);
            return false;
        }
        return true;
    }
    int count() const { return int(names.size()); }
    void point() {
        for (size_t i = 0; i < names.size(); ++i) {
            name_pointers.push_back(names[i].c_str());
            text_pointers.push_back(present[i] ? texts[i].c_str() : nullptr);
        }
    }
};

// The one key record whose column is the row identifier, as text; false
// without one.
bool key_text(ZrvConnection *handle, int32_t key_count, Restriction *keys, std::string &out) {
    if (key_count != 1 || !keys || keys[0].column_number != KEY_ROW_IDENTIFIER) return false;
    Value *v = keys[0].value;
    if (!v || value_is_null(v)) return false;
    return value_text(handle, v, out) && !out.empty();
}

// Whether a reply that is not 200 carries a fault the service wrote: only
// then was the change refused; a bare status says nothing of its outcome.
bool readable_fault(const SFRESPONSE *response) {
    fault_reply *fault = nullptr;
    const bool readable =
        sf_response_decode_fault_reply(response, &fault) == 0 && fault && (fault->exceptionCode || fault->faultcode);
    release_fault_reply(fault);
    return readable;
}

// Sends one change under the iterator's deadline and reads its result:
// DAL_SUCCESS (rows affected set to 1), DAL_NO_DATA when the record is gone
// and `gone` allows it, DAL_ERROR after posting a refusal or a failure before
// the request went out, DAL_OUTCOME_UNKNOWN after posting when the request went out and no readable answer came back
// (the connection failed, the time-out cut the reply, the reply was not
// readable): the service may have made the change, so it is never sent again.
DalCode send_change(ZrvIterator *it, SFREQUEST *request, const char *verb, bool gone, int32_t *rows_affected) {
    ZrvConnection *handle = it->driver;
    bool sent = false;
    SFRESPONSE *response = zrv_session_call(handle, request, it->deadline_ms, &sent);
    if (!response) {
        if (!sent) return DAL_ERROR;   // the transport has posted
        in_cache_query_update(handle); // the change may have been made
        return DAL_OUTCOME_UNKNOWN;
    }
    DalCode result = DAL_SUCCESS;
    if (sf_response_code(response) != 200) {
        if (gone && zrv_fault_is(response, "ENTITY_IS_DELETED")) {
            result = DAL_NO_DATA;
        } else {
            char text[4096];
            zrv_fault_text(response, verb, text, sizeof text);
            zrv_post(handle, Condition::general_text, text);
            result = readable_fault(response) ? DAL_ERROR : DAL_OUTCOME_UNKNOWN;
        }
    } else {
        dml_reply *reply = nullptr;
        if (sf_response_decode_create_reply(response, &reply) != 0 || !reply) {
            const std::string text = std::string("Unable to read the reply to ") + verb;
            zrv_post(handle, Condition::general_text, text.c_str());
            result = DAL_OUTCOME_UNKNOWN;
        } else if (!reply->success) {
            const char *code = reply->statusCode ? reply->statusCode : "";
            if (gone && std::strcmp(code, "ENTITY_IS_DELETED") == 0) {
                result = DAL_NO_DATA;
            } else {
                std::string text =
                    std::string("fails to ") + verb + " <" + code + ":" + (reply->message ? reply->message : "") + ">";
                zrv_post(handle, Condition::general_text, text.c_str());
                result = DAL_ERROR;
            }
        }
        release_create_reply(reply);
    }
    sf_release_response(response);
    zrv_close_exchange(handle->session->context);
    if (result == DAL_SUCCESS) {
        if (rows_affected) *rows_affected = 1;
        in_cache_query_update(handle);
        zrv_count_change(handle);
    } else if (result == DAL_OUTCOME_UNKNOWN) {
        in_cache_query_update(handle); // the change may have been made
    }
    return result;
}

SFCONTEXT *context_of(ZrvConnection *handle) { return handle->session ? handle->session->context : nullptr; }

// One record of a batch as the service answered it in its call's reply.
DalCode record_result(ZrvConnection *handle, const dml_reply &r, const char *verb, bool gone) {
    if (r.success) return DAL_SUCCESS;
    const char *code = r.statusCode ? r.statusCode : "";
    if (gone && std::strcmp(code, "ENTITY_IS_DELETED") == 0) return DAL_NO_DATA;
    const std::string text = std::string("fails to ") + verb + " <" + code + ":" + (r.message ? r.message : "") + ">";
    zrv_post(handle, Condition::general_text, text.c_str());
    return DAL_ERROR;
}

// Every record of one call answered `outcome`, the records posted since
// `before` on the first of them.
void answer_all(ZrvConnection *handle, const std::vector<int32_t> &call, DalRowChange *rows, DalCode outcome,
                int64_t before) {
    for (int32_t i : call) rows[i].outcome = outcome;
    rows[call.front()].posted += int32_t(handle->posted - before);
}

// Sends the records `call` of a batch (their request elements, taken) as
// one call and answers each: DAL_OUTCOME_UNKNOWN when the call went out and
// no readable answer came back, DAL_SUCCESS otherwise.
DalCode send_call(ZrvIterator *it, const char *verb, bool gone, std::vector<std::string> &elements,
                  const std::vector<int32_t> &call, DalRowChange *rows) {
    ZrvConnection *handle = it->driver;
    ZrvSession *s = handle->session;
    SFCONTEXT *context = context_of(handle);
    const int64_t before = handle->posted;
    std::vector<std::string> body;
    body.reserve(call.size());
    for (int32_t i : call) body.push_back(std::move(elements[size_t(i)]));
    SF_LOG(context, SF_LOG_DETAIL, "Send a %s of %d records", verb, int(call.size()));
    SFREQUEST *request = context ? sf_new_request_changes(context, s->server_url, s->server_host, s->session_id, verb,
                                                          body.data(), body.size())
                                 : nullptr;
    if (context && !request) {
        answer_all(handle, call, rows, DAL_ERROR, before);
        return DAL_SUCCESS;
    }
    bool sent = false;
    SFRESPONSE *response = zrv_session_call(handle, request, it->deadline_ms, &sent);
    if (!response) {
        answer_all(handle, call, rows, sent ? DAL_OUTCOME_UNKNOWN : DAL_ERROR, before);
        if (!sent) return DAL_SUCCESS;
        in_cache_query_update(handle); // the changes may have been made
        return DAL_OUTCOME_UNKNOWN;
    }
    bool lost = false, changed = false;
    if (sf_response_code(response) != 200) {
        if (gone && zrv_fault_is(response, "ENTITY_IS_DELETED")) {
            answer_all(handle, call, rows, DAL_NO_DATA, before);
        } else if (!readable_fault(response)) {
            char text[4096];
            zrv_fault_text(response, verb, text, sizeof text);
            zrv_post(handle, Condition::general_text, text);
            answer_all(handle, call, rows, DAL_OUTCOME_UNKNOWN, before);
            lost = true;
        } else {
            // The service refused the whole call: each record is refused
            // with its text, on its own.
            char text[4096];
            zrv_fault_text(response, verb, text, sizeof text);
            for (int32_t i : call) {
                zrv_post(handle, Condition::general_text, text);
                rows[i].outcome = DAL_ERROR;
                rows[i].posted += 1;
            }
        }
    } else {
        dml_reply *results = nullptr;
        int32_t count = 0;
        if (sf_response_decode_dml_replies(response, &results, &count) != 0 || count != int32_t(call.size())) {
            const std::string text = std::string("Unable to read the reply to ") + verb;
            zrv_post(handle, Condition::general_text, text.c_str());
            answer_all(handle, call, rows, DAL_OUTCOME_UNKNOWN, before);
            lost = true;
        } else {
            for (size_t k = 0; k < call.size(); ++k) {
                DalRowChange &row = rows[call[k]];
                const int64_t at = handle->posted;
                row.outcome = record_result(handle, results[k], verb, gone);
                row.posted += int32_t(handle->posted - at);
                if (row.outcome != DAL_SUCCESS) continue;
                row.rows_affected = 1;
                changed = true;
                zrv_count_change(handle);
            }
        }
        release_dml_replies(results, count);
    }
    sf_release_response(response);
    zrv_close_exchange(context);
    if (changed || lost) in_cache_query_update(handle); // once for the call
    return lost ? DAL_OUTCOME_UNKNOWN : DAL_SUCCESS;
}

} // namespace

std::vector<size_t> zrv_change_call_ends(const std::vector<size_t> &sizes, size_t overhead, size_t limit, size_t most,
                                         bool more) {
    std::vector<size_t> ends;
    size_t size = overhead, count = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
        if (count > 0 && (count == most || size + sizes[k] > limit)) {
            ends.push_back(k);
            size = overhead;
            count = 0;
        }
        size += sizes[k];
        ++count;
    }
    // The last call is full only at `most` records: with more to follow,
    // one of fewer waits for them.
    if (count > 0 && (!more || count == most)) ends.push_back(sizes.size());
    return ends;
}

extern "C" {

DalCode ZRVInsert(void *iterator, TableInfo *table, int32_t value_count, Restriction *values, int32_t *rows_affected,
                  int32_t *) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    ZrvConnection *handle = it->driver;
    ZrvReportScope scope(handle, it->statement);
    Fields fields;
    for (int32_t i = 0; i < value_count; i++)
        if (!fields.add(handle, values[i])) return DAL_ERROR;
    fields.point();
    // Even without values (DEFAULT VALUES) the record is created: the
    // service fills its defaults or says which field it requires.
    ZrvSession *s = handle->session;
    SFCONTEXT *context = context_of(handle);
    SF_LOG(context, SF_LOG_DETAIL, "Create a record of '%s'", table->table);
    SFREQUEST *request =
        context ? sf_new_request_create(context, s->server_url, s->server_host, s->session_id, table->table,
                                        fields.name_pointers.data(), fields.text_pointers.data(), fields.count())
                : nullptr;
    if (context && !request) return DAL_ERROR; // a refused field name is posted
    return send_change(it, request, "create", false, rows_affected);
}

DalCode ZRVUpdateRow(void *iterator, TableInfo *table, int32_t key_count, Restriction *keys, int32_t value_count,
                     Restriction *values, int32_t *rows_affected, int32_t *) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    ZrvConnection *handle = it->driver;
    ZrvReportScope scope(handle, it->statement);
    std::string id;
    if (!key_text(handle, key_count, keys, id)) return DAL_NO_DATA;
    Fields fields;
    for (int32_t i = 0; i < value_count; i++)
        if (values[i].changed && !fields.add(handle, values[i])) return DAL_ERROR;
    if (fields.count() == 0) {
        in_cache_query_update(handle);
        return DAL_SUCCESS;
    }
    fields.point();
    ZrvSession *s = handle->session;
    SFCONTEXT *context = context_of(handle);
    SF_LOG(context, SF_LOG_DETAIL, "Update the '%s' record '%s'", table->table, id.c_str());
    SFREQUEST *request =
        context ? sf_new_request_update(context, s->server_url, s->server_host, s->session_id, table->table, id.c_str(),
                                        fields.name_pointers.data(), fields.text_pointers.data(), fields.count())
                : nullptr;
    if (context && !request) return DAL_ERROR;
    return send_change(it, request, "update", true, rows_affected);
}

DalCode ZRVDeleteRow(void *iterator, TableInfo *table, int32_t key_count, Restriction *keys, int32_t *rows_affected) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    ZrvConnection *handle = it->driver;
    ZrvReportScope scope(handle, it->statement);
    // Without a key the layer means every row; deleting nothing and calling
    // that success would hide the refusal, so the statement fails instead.
    if (key_count == 0) {
        zrv_post(handle, Condition::general, "DELETE without WHERE is not supported; add a WHERE clause");
        return DAL_ERROR;
    }
    std::string id;
    if (!key_text(handle, key_count, keys, id)) return DAL_NO_DATA;
    ZrvSession *s = handle->session;
    SFCONTEXT *context = context_of(handle);
    SF_LOG(context, SF_LOG_DETAIL, "Delete the '%s' record '%s'", table->table, id.c_str());
    SFREQUEST *request =
        context ? sf_new_request_delete(context, s->server_url, s->server_host, s->session_id, id.c_str()) : nullptr;
    return send_change(it, request, "delete", true, rows_affected);
}

} // extern "C"

extern "C" DalCode ZRVChangeRows(void *iterator, TableInfo *table, int32_t kind, int32_t count, DalRowChange *rows) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    ZrvConnection *handle = it->driver;
    ZrvReportScope scope(handle, it->statement);
    const bool more = (kind & DAL_CHANGE_MORE) != 0;
    kind = dal_change_kind(kind);
    const char *verb = kind == DAL_CHANGE_INSERT ? "create" : kind == DAL_CHANGE_UPDATE ? "update" : "delete";
    const bool gone = kind != DAL_CHANGE_INSERT;
    SFCONTEXT *context = context_of(handle);
    // Each record's element first: one that cannot be sent is answered on
    // its own and the others go.
    std::vector<std::string> elements(size_t(count > 0 ? count : 0));
    std::vector<int32_t> ready;
    for (int32_t i = 0; i < count; ++i) {
        DalRowChange &row = rows[i];
        row.outcome = DAL_NOT_SENT;
        row.rows_affected = 0;
        row.posted = 0;
        const int64_t before = handle->posted;
        std::string id;
        if (gone && !key_text(handle, row.key_count, row.keys, id)) {
            row.outcome = DAL_NO_DATA;
            continue;
        }
        Fields fields;
        bool ok = true;
        for (int32_t v = 0; ok && v < row.value_count; ++v)
            if (kind == DAL_CHANGE_INSERT || row.values[v].changed) ok = fields.add(handle, row.values[v]);
        if (ok && kind == DAL_CHANGE_UPDATE && fields.count() == 0) {
            row.outcome = DAL_SUCCESS; // nothing to write
            continue;
        }
        fields.point();
        const SfRecord record{id.c_str(), fields.name_pointers.data(), fields.text_pointers.data(), fields.count()};
        if (ok && context) ok = sf_change_element(context, verb, table->table, record, &elements[size_t(i)]);
        row.posted = int32_t(handle->posted - before);
        if (!ok) {
            row.outcome = DAL_ERROR;
            continue;
        }
        ready.push_back(i);
    }
    // Calls of up to 200 records whose envelope stays within what the
    // service takes; a record too large for any goes alone, and the service
    // says so. When more records follow, a last call not yet of 200 waits
    // for them, so that calls are filled across batches.
    std::vector<size_t> sizes;
    for (int32_t i : ready) sizes.push_back(elements[size_t(i)].size());
    const size_t overhead = context ? sf_change_call_overhead(handle->session->session_id) : 0;
    size_t from = 0;
    const std::vector<size_t> ends = zrv_change_call_ends(sizes, overhead, ZRV_MAX_ENVELOPE, ZRV_MOST_RECORDS, more);
    for (size_t end : ends) {
        const std::vector<int32_t> call(ready.begin() + std::ptrdiff_t(from), ready.begin() + std::ptrdiff_t(end));
        if (send_call(it, verb, gone, elements, call, rows) == DAL_OUTCOME_UNKNOWN) return DAL_OUTCOME_UNKNOWN;
        from = end;
    }
    return DAL_SUCCESS;
}
