// Decoders of the partner API's SOAP replies into plain reply records, with
// expat, by element name (prefix included) and nesting depth: Envelope 1,
// Body 2, the call's response 3, result 4, its children 5, theirs 6. Text
// that expat delivers in pieces is joined; arrays grow as the reply needs.
// A body that is not well-formed XML is written to the driver log.
#include <expat.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/large_bytes.h"
#include "support/number_text.h"
#include "zrv/sf_soap_internal.h"

static constexpr const char *SF_UNIT = "sf_response";

namespace {

enum class Kind { login, fault, dml, dml_list, global, sobject, query };
enum class Store { text, flag, number, sql_type };
// Where a rule's value goes: the reply record, its last entry (sobjects,
// fields) or nowhere.
enum class Target { record, entry };

struct Rule {
    int depth;
    const char *element;
    Target target;
    size_t offset;
    Store store;
};

#define AT(type, field) offsetof(type, field)

constexpr Rule kLoginRules[] = {
    {5, "metadataServerUrl", Target::record, AT(login_reply, metadataServerUrl), Store::text},
    {5, "serverUrl", Target::record, AT(login_reply, serverUrl), Store::text},
    {5, "sessionId", Target::record, AT(login_reply, sessionId), Store::text},
    {5, "passwordExpired", Target::record, AT(login_reply, passwordExpired), Store::flag},
    {6, "userFullName", Target::record, AT(login_reply, userFullName), Store::text},
    {6, "organizationName", Target::record, AT(login_reply, organizationName), Store::text},
    {6, "organizationId", Target::record, AT(login_reply, organizationId), Store::text},
    {5, "userId", Target::record, AT(login_reply, userId), Store::text},
};

constexpr Rule kFaultRules[] = {
    {6, "sf:exceptionCode", Target::record, AT(fault_reply, exceptionCode), Store::text},
    {6, "sf:exceptionMessage", Target::record, AT(fault_reply, exceptionMessage), Store::text},
    {4, "faultcode", Target::record, AT(fault_reply, faultcode), Store::text},
    {4, "faultstring", Target::record, AT(fault_reply, faultstring), Store::text},
};

constexpr Rule kDmlRules[] = {
    {5, "id", Target::record, AT(dml_reply, id), Store::text},
    {5, "success", Target::record, AT(dml_reply, success), Store::flag},
    {6, "statusCode", Target::record, AT(dml_reply, statusCode), Store::text},
    {6, "message", Target::record, AT(dml_reply, message), Store::text},
};

// The results of a call of several records: one entry a result element.
constexpr Rule kDmlListRules[] = {
    {5, "id", Target::entry, AT(dml_reply, id), Store::text},
    {5, "success", Target::entry, AT(dml_reply, success), Store::flag},
    {6, "statusCode", Target::entry, AT(dml_reply, statusCode), Store::text},
    {6, "message", Target::entry, AT(dml_reply, message), Store::text},
};

constexpr Rule kGlobalRules[] = {
    {5, "encoding", Target::record, AT(describeGlobal_reply, encoding), Store::text},
    {5, "maxBatchSize", Target::record, AT(describeGlobal_reply, maxBatchSize), Store::number},
    {6, "name", Target::entry, AT(sobject_entry, name), Store::text},
    {6, "label", Target::entry, AT(sobject_entry, label), Store::text},
    {6, "custom", Target::entry, AT(sobject_entry, custom), Store::flag},
    {6, "queryable", Target::entry, AT(sobject_entry, queryable), Store::flag},
    {6, "updateable", Target::entry, AT(sobject_entry, updateable), Store::flag},
};

// Object-level elements (outside a fields element).
constexpr Rule kObjectRules[] = {
    {5, "name", Target::record, AT(describeSObject_reply, name), Store::text},
    {5, "label", Target::record, AT(describeSObject_reply, label), Store::text},
    {5, "custom", Target::record, AT(describeSObject_reply, custom), Store::flag},
    {5, "queryable", Target::record, AT(describeSObject_reply, queryable), Store::flag},
};

// Children of a fields element.
constexpr Rule kFieldRules[] = {
    {6, "autoNumber", Target::entry, AT(field_entry, autoNumber), Store::flag},
    {6, "byteLength", Target::entry, AT(field_entry, byteLength), Store::number},
    {6, "calculated", Target::entry, AT(field_entry, calculated), Store::flag},
    {6, "caseSensitive", Target::entry, AT(field_entry, caseSensitive), Store::flag},
    {6, "createable", Target::entry, AT(field_entry, createable), Store::flag},
    {6, "custom", Target::entry, AT(field_entry, custom), Store::flag},
    {6, "defaultedOnCreate", Target::entry, AT(field_entry, defaultedOnCreate), Store::flag},
    {6, "deprecatedAndHidden", Target::entry, AT(field_entry, deprecatedAndHidden), Store::flag},
    {6, "digits", Target::entry, AT(field_entry, digits), Store::number},
    {6, "filterable", Target::entry, AT(field_entry, filterable), Store::flag},
    {6, "groupable", Target::entry, AT(field_entry, groupable), Store::flag},
    {6, "idLookup", Target::entry, AT(field_entry, idLookup), Store::flag},
    {6, "label", Target::entry, AT(field_entry, label), Store::text},
    {6, "length", Target::entry, AT(field_entry, length), Store::number},
    {6, "name", Target::entry, AT(field_entry, name), Store::text},
    {6, "nameField", Target::entry, AT(field_entry, nameField), Store::flag},
    {6, "namePointing", Target::entry, AT(field_entry, namePointing), Store::flag},
    {6, "nillable", Target::entry, AT(field_entry, nillable), Store::flag},
    {6, "permissionable", Target::entry, AT(field_entry, permissionable), Store::flag},
    {6, "precision", Target::entry, AT(field_entry, precision), Store::number},
    {6, "restrictedPicklist", Target::entry, AT(field_entry, restrictedPicklist), Store::flag},
    {6, "scale", Target::entry, AT(field_entry, scale), Store::number},
    {6, "type", Target::entry, AT(field_entry, type), Store::sql_type},
    {6, "soapType", Target::entry, AT(field_entry, soapType), Store::text},
    {6, "sortable", Target::entry, AT(field_entry, sortable), Store::flag},
    {6, "unique", Target::entry, AT(field_entry, unique), Store::flag},
    {6, "updateable", Target::entry, AT(field_entry, updateable), Store::flag},
};

constexpr Rule kQueryRules[] = {
    {5, "done", Target::record, AT(query_reply, done), Store::flag},
    {5, "queryLocator", Target::record, AT(query_reply, queryLocator), Store::text},
    {5, "size", Target::record, AT(query_reply, size), Store::number},
};

#undef AT

template <size_t N> constexpr const Rule *end_of(const Rule (&rules)[N]) { return rules + N; }

constexpr int kGrowth = 200;

struct dml_list_reply {
    dml_reply *entries;
    int32_t count;
    int32_t capacity;
};

// Bytes that grow by doubling and are kept from record to record.
struct Bytes {
    char *data = nullptr;
    size_t size = 0;
    size_t room = 0;
    Bytes() = default;
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    ~Bytes() { free(data); }
    bool reserve(size_t more) { return more <= room - size || grow(more); }
    [[gnu::noinline]] bool grow(size_t more) {
        size_t bigger = room * 2 > size + more ? room * 2 : size + more + 256;
        auto *grown = static_cast<char *>(realloc(data, bigger));
        if (!grown) return false;
        data = grown;
        room = bigger;
        return true;
    }
    bool append(const char *bytes, size_t n) {
        if (!reserve(n)) return false;
        memcpy(data + size, bytes, n);
        size += n;
        return true;
    }
};

// Where each slot's value begins in the record's texts, -1 for none; the
// room is kept from record to record.
struct Starts {
    int32_t *at = nullptr;
    int32_t count = 0;
    int32_t room = 0;
    Starts() = default;
    Starts(const Starts &) = delete;
    Starts &operator=(const Starts &) = delete;
    ~Starts() { free(at); }
    // Makes `slot` one of the slots; false when memory ran out.
    bool cover(int32_t slot) {
        if (slot < count) return true;
        if (slot >= room && !grow(slot)) return false;
        while (count <= slot) at[count++] = -1;
        return true;
    }
    [[gnu::noinline]] bool grow(int32_t slot) {
        int32_t bigger = slot + 1 > room * 2 ? slot + 16 : room * 2;
        auto *grown = static_cast<int32_t *>(realloc(at, sizeof(int32_t) * static_cast<size_t>(bigger)));
        if (!grown) return false;
        at = grown;
        room = bigger;
        return true;
    }
};

struct ParseState {
    XML_Parser parser = nullptr;
    Kind kind = Kind::login;
    void *record = nullptr;
    SFCONTEXT *context = nullptr;
    int depth = 0;
    std::string name;       // element most recently opened
    std::string text;       // its character data so far
    bool capturing = false; // no child opened since it started
    bool had_text = false;  // character data arrived for it
    bool failed = false;    // memory ran out
    // query: the children of the current records element, which has its
    // own handlers. Their texts are gathered in `record_text`, each ended
    // by a NUL, `starts` holding where each slot's value begins (-1: no
    // value); the record's array and texts are made in one piece when the
    // record ends.
    record_entry *current = nullptr;
    int child_index = 0;
    bool in_column = false;
    Bytes record_text;
    Starts starts;
    int32_t open_slot = -1; // the slot whose text is not yet ended
    int32_t parts = 0;      // elements opened so far inside the current column
    bool compound = false;  // the current column is a compound value, not a related record
    Bytes last_column;      // element name of the latest column, without its NUL
};

// Grows a zero-filled array by kGrowth entries when it is full.
template <typename T> bool grow(T *&array, int32_t &capacity, int32_t count) {
    if (count < capacity) return true;
    int32_t bigger = capacity + kGrowth;
    auto *grown = static_cast<T *>(realloc(array, sizeof(T) * static_cast<size_t>(bigger)));
    if (!grown) return false;
    memset(grown + capacity, 0, sizeof(T) * kGrowth);
    array = grown;
    capacity = bigger;
    return true;
}

void fail(ParseState &state) {
    state.failed = true;
    XML_StopParser(state.parser, XML_FALSE);
}

void store(ParseState &state, void *base, const Rule &rule) {
    char *at = static_cast<char *>(base) + rule.offset;
    switch (rule.store) {
    case Store::text: {
        char **field = reinterpret_cast<char **>(at);
        char *copy = strdup(state.text.c_str());
        if (!copy) return fail(state);
        free(*field); // a later element replaces an earlier one
        *field = copy;
        break;
    }
    case Store::flag: *reinterpret_cast<int32_t *>(at) = sf_boolean(state.text.c_str()); break;
    case Store::number: {
        // A number past 32 bits (a length declared 4294967295) is held at
        // the nearest end, never cut to its low bits.
        const int64_t n = leading_integer(state.text.c_str());
        *reinterpret_cast<int32_t *>(at) = static_cast<int32_t>(n > INT32_MAX   ? INT32_MAX
                                                                : n < INT32_MIN ? INT32_MIN
                                                                                : n);
        break;
    }
    case Store::sql_type: *reinterpret_cast<int32_t *>(at) = sf_type(state.text.c_str()); break;
    }
}

void apply(ParseState &state, const Rule *first, const Rule *last, void *entry) {
    for (const Rule *rule = first; rule != last; ++rule) {
        if (rule->depth != state.depth || state.name != rule->element) continue;
        void *base = rule->target == Target::record ? state.record : entry;
        if (base) store(state, base, *rule);
        return;
    }
}

// The text of a completed element goes where the reply kind's rules say.
void element_done(ParseState &state) {
    switch (state.kind) {
    case Kind::login: {
        apply(state, kLoginRules, end_of(kLoginRules), nullptr);
        auto *reply = static_cast<login_reply *>(state.record);
        if (state.depth == 5 && state.name == "sessionId" && reply->sessionId)
            sf_add_secret(state.context, reply->sessionId);
        break;
    }
    case Kind::fault: apply(state, kFaultRules, end_of(kFaultRules), nullptr); break;
    case Kind::dml: apply(state, kDmlRules, end_of(kDmlRules), nullptr); break;
    case Kind::dml_list: {
        auto *reply = static_cast<dml_list_reply *>(state.record);
        apply(state, kDmlListRules, end_of(kDmlListRules),
              reply->count > 0 ? &reply->entries[reply->count - 1] : nullptr);
        break;
    }
    case Kind::global: {
        auto *reply = static_cast<describeGlobal_reply *>(state.record);
        void *entry = reply->count > 0 ? &reply->entries[reply->count - 1] : nullptr;
        apply(state, kGlobalRules, end_of(kGlobalRules), entry);
        break;
    }
    case Kind::sobject: {
        auto *reply = static_cast<describeSObject_reply *>(state.record);
        if (reply->in_field)
            apply(state, kFieldRules, end_of(kFieldRules),
                  reply->count > 0 ? &reply->fields[reply->count - 1] : nullptr);
        else
            apply(state, kObjectRules, end_of(kObjectRules), nullptr);
        break;
    }
    case Kind::query: apply(state, kQueryRules, end_of(kQueryRules), nullptr); break;
    }
}

// Ends the text of the slot being filled.
void close_value(ParseState &state) {
    if (state.open_slot < 0) return;
    if (!state.record_text.reserve(1)) return fail(state);
    state.record_text.data[state.record_text.size++] = '\0';
    state.open_slot = -1;
}

// A direct child of records: the type (slot 0), the Id (slot 1), then one
// slot per column; a repeat of the previous column's name stays in its slot.
void start_record_child(ParseState &state, const char *name) {
    record_entry &record = *state.current;
    int index = state.child_index++;
    int slot = index;
    if (index == 1) {
        state.last_column.size = 0;
    } else if (index >= 2) {
        size_t length = strlen(name);
        Bytes &last = state.last_column;
        if (index > 2 && last.size == length && memcmp(last.data, name, length) == 0) {
            slot = record.position;
        } else {
            slot = index == 2 ? 2 : record.position + 1;
            last.size = 0;
            if (!last.append(name, length)) return fail(state);
        }
    }
    if (slot != state.open_slot) close_value(state);
    record.position = slot;
    state.parts = 0;
    if (!state.starts.cover(slot)) {
        state.in_column = false; // no text may go to a slot without room
        return fail(state);
    }
    state.in_column = true;
}

} // namespace

// Records' arrays and texts are carved from blocks that double in size up
// to kLargestBlock (a value larger than that gets a block of its own), so
// a reply of thousands of records makes a few allocations, not one each.
// The blocks, and the array of a reply's records, are large bytes: those
// of a large reply are mapped for themselves, and go back to the system
// when the reply is released.
struct reply_block {
    reply_block *next;
    size_t used;
    size_t room; // the block's piece holds the header and this
    // The block's room follows the header, aligned for pointers.
    char *bytes() { return reinterpret_cast<char *>(this + 1); }
};
static_assert(sizeof(reply_block) % alignof(char *) == 0);

namespace {

// The blocks' pieces, their headers included: from the first to the
// largest, twice the last each time. The largest are mapped, a few pages'
// worth each.
constexpr size_t kFirstBlock = 2048;
constexpr size_t kLargestBlock = 2 * kLargeBytesMapped;

size_t block_piece(const reply_block *block) { return sizeof(reply_block) + block->room; }

// `size` bytes aligned for pointers in the reply's newest block, or null.
char *carve(query_reply *reply, size_t size) {
    size = (size + alignof(char *) - 1) & ~(alignof(char *) - 1);
    reply_block *block = reply->blocks;
    if (!block || block->room - block->used < size) {
        size_t piece = block ? std::min(block_piece(block) * 2, kLargestBlock) : kFirstBlock;
        piece = large_bytes_room(std::max(piece, sizeof(reply_block) + size));
        auto *fresh = static_cast<reply_block *>(large_bytes_alloc(piece));
        if (!fresh) return nullptr;
        fresh->next = block;
        fresh->used = 0;
        fresh->room = piece - sizeof(reply_block);
        reply->blocks = block = fresh;
    }
    char *at = block->bytes() + block->used;
    block->used += size;
    return at;
}

size_t records_bytes(int32_t capacity) { return sizeof(record_entry) * static_cast<size_t>(capacity); }

// The reply's array of records given room for `room` (the new entries
// zero-filled); false when memory runs out, the array then as it was.
bool resize_records(query_reply *reply, int32_t room) {
    auto *grown = static_cast<record_entry *>(
        large_bytes_resize(reply->records, records_bytes(reply->capacity), records_bytes(room)));
    if (!grown) return false;
    if (room > reply->capacity) memset(grown + reply->capacity, 0, records_bytes(room - reply->capacity));
    reply->records = grown;
    reply->capacity = room;
    return true;
}

// Room for the next record, kGrowth more at a time.
bool room_for_record(query_reply *reply) {
    return reply->count < reply->capacity || resize_records(reply, reply->capacity + kGrowth);
}

// The record's values in one piece of a block: the pointer array, then the texts.
void finish_record(ParseState &state) {
    close_value(state);
    record_entry &record = *state.current;
    int32_t count = state.starts.count;
    if (count == 0 || state.failed) return;
    size_t pointers = sizeof(char *) * static_cast<size_t>(count);
    char *piece = carve(static_cast<query_reply *>(state.record), pointers + state.record_text.size);
    if (!piece) return fail(state);
    char *texts = piece + pointers;
    if (state.record_text.size) memcpy(texts, state.record_text.data, state.record_text.size);
    auto **values = reinterpret_cast<char **>(piece);
    for (int32_t i = 0; i < count; i++) values[i] = state.starts.at[i] < 0 ? nullptr : texts + state.starts.at[i];
    record.values = values;
    record.count = record.capacity = count;
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **);
void XMLCALL on_end(void *data, const XML_Char *name);
void XMLCALL on_text(void *data, const XML_Char *text, int length);

// Inside a records element only the columns' order and texts matter, so it
// has handlers of its own, set when it opens and put back when it closes.
// Whether a column element is a related record (xsi:type sf:sObject),
// whose nested fields' texts run together, rather than a compound value.
bool related_record(const XML_Char **attributes) {
    for (const XML_Char **a = attributes; a && a[0] && a[1]; a += 2)
        if (strcmp(a[0], "xsi:type") == 0) return strcmp(a[1], "sf:sObject") == 0;
    return false;
}

void XMLCALL on_record_start(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto &state = *static_cast<ParseState *>(data);
    if (++state.depth == 6) {
        start_record_child(state, name);
        state.compound = !related_record(attributes);
        return;
    }
    // A compound value's parts (a location's latitude, then its longitude)
    // are joined by commas, so that each stays apart in the column's text,
    // an empty part too.
    if (state.depth != 7 || !state.in_column || !state.compound || state.parts++ == 0) return;
    const int32_t slot = state.current->position;
    int32_t &start = state.starts.at[slot];
    if (start < 0) start = static_cast<int32_t>(state.record_text.size);
    if (!state.record_text.append(",", 1)) return fail(state);
    state.open_slot = slot;
}

// The end of the records element itself: the record is made and the
// usual handlers come back.
[[gnu::noinline]] void end_record(ParseState &state) {
    finish_record(state);
    static_cast<query_reply *>(state.record)->in_records = 0;
    state.current = nullptr;
    state.name.clear();
    --state.depth;
    XML_SetElementHandler(state.parser, on_start, on_end);
    XML_SetCharacterDataHandler(state.parser, on_text);
}

void XMLCALL on_record_end(void *data, const XML_Char *) {
    auto &state = *static_cast<ParseState *>(data);
    if (state.depth < 6) return end_record(state);
    if (state.depth == 6) state.in_column = false;
    --state.depth;
}

// Column text, nested elements' text included, joins the column's value.
void XMLCALL on_record_text(void *data, const XML_Char *text, int length) {
    auto &state = *static_cast<ParseState *>(data);
    if (!state.in_column || state.depth < 6 || length <= 0) return;
    int32_t slot = state.current->position;
    int32_t &start = state.starts.at[slot];
    if (start < 0) start = static_cast<int32_t>(state.record_text.size);
    if (!state.record_text.append(text, static_cast<size_t>(length))) return fail(state);
    state.open_slot = slot;
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **) {
    auto &state = *static_cast<ParseState *>(data);
    ++state.depth;
    state.name = name;
    state.text.clear();
    state.capturing = true;
    state.had_text = false;
    switch (state.kind) {
    case Kind::global:
        if (strcmp(name, "sobjects") == 0) {
            auto *reply = static_cast<describeGlobal_reply *>(state.record);
            if (!grow(reply->entries, reply->capacity, reply->count)) return fail(state);
            reply->index = ++reply->count;
        }
        break;
    case Kind::dml_list:
        if (state.depth == 4 && strcmp(name, "result") == 0) {
            auto *reply = static_cast<dml_list_reply *>(state.record);
            if (!grow(reply->entries, reply->capacity, reply->count)) return fail(state);
            ++reply->count;
        }
        break;
    case Kind::sobject:
        if (state.depth == 5 && strcmp(name, "fields") == 0) {
            auto *reply = static_cast<describeSObject_reply *>(state.record);
            if (!grow(reply->fields, reply->capacity, reply->count)) return fail(state);
            reply->index = ++reply->count;
            reply->in_field = 1;
        }
        break;
    case Kind::query: {
        auto *reply = static_cast<query_reply *>(state.record);
        if (state.depth == 5 && strcmp(name, "records") == 0) {
            if (!room_for_record(reply)) return fail(state);
            reply->index = ++reply->count;
            reply->in_records = 1;
            state.current = &reply->records[reply->count - 1];
            state.capturing = false;
            state.child_index = 0;
            state.record_text.size = 0;
            state.starts.count = 0;
            state.open_slot = -1;
            state.last_column.size = 0;
            XML_SetElementHandler(state.parser, on_record_start, on_record_end);
            XML_SetCharacterDataHandler(state.parser, on_record_text);
        }
        break;
    }
    default: break;
    }
}

void XMLCALL on_end(void *data, const XML_Char *name) {
    auto &state = *static_cast<ParseState *>(data);
    // An element without character data (empty or nil) leaves its field as it was.
    if (state.capturing && state.had_text) element_done(state);
    state.capturing = false;
    if (state.kind == Kind::sobject && state.depth == 5 && strcmp(name, "fields") == 0)
        static_cast<describeSObject_reply *>(state.record)->in_field = 0;
    state.name.clear();
    --state.depth;
}

void XMLCALL on_text(void *data, const XML_Char *text, int length) {
    auto &state = *static_cast<ParseState *>(data);
    if (state.capturing) {
        state.text.append(text, static_cast<size_t>(length));
        state.had_text = true;
    }
}

// A SOAP message carries no document type declaration; one is refused
// before any entity it declares can be expanded.
void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    auto &state = *static_cast<ParseState *>(data);
    XML_StopParser(state.parser, XML_FALSE);
}

void release(Kind kind, void *record);

// A reply is parsed a piece of this size at a time. The parser copies each
// piece into a buffer of its own, so the buffer stays this size however
// large the reply; far smaller pieces cost the parser time at every
// piece's end (a page of 2,000 records parses an eighth slower in 64 KiB
// pieces than in 1 MiB ones).
constexpr int kParsePiece = 1024 * 1024;

// Parses the body into `record`; false (record released) on failure.
bool parse(const SFRESPONSE *response, Kind kind, void *record) {
    SFCONTEXT *context = response ? response->context : nullptr;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        release(kind, record);
        return false;
    }
    ParseState state;
    state.parser = parser;
    state.kind = kind;
    state.record = record;
    state.context = context;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    const char *body = response && response->body ? response->body : "";
    const int length = response && response->body ? response->body_length : 0;
    // A piece at a time (kParsePiece).
    XML_Status status = XML_STATUS_OK;
    int at = 0;
    do {
        const int piece = std::min(kParsePiece, length - at);
        status = XML_Parse(parser, body + at, piece, at + piece == length ? XML_TRUE : XML_FALSE);
        at += piece;
    } while (status == XML_STATUS_OK && at < length);
    bool ok = status == XML_STATUS_OK && !state.failed;
    if (!ok && !state.failed) {
        SF_LOG(context, SF_LOG_ERROR, "%s at line %d", XML_ErrorString(XML_GetErrorCode(parser)),
               static_cast<int>(XML_GetCurrentLineNumber(parser)));
    }
    XML_ParserFree(parser);
    if (!ok) release(kind, record);
    return ok;
}

// The first 200 entries of the arrays that replies always had room for.
bool first_room(Kind kind, void *record) {
    if (kind == Kind::query) {
        auto *reply = static_cast<query_reply *>(record);
        return room_for_record(reply);
    }
    if (kind == Kind::sobject) {
        auto *reply = static_cast<describeSObject_reply *>(record);
        return grow(reply->fields, reply->capacity, 0);
    }
    return true;
}

template <typename T> int decode(const SFRESPONSE *response, Kind kind, T **out) {
    *out = nullptr;
    auto *record = static_cast<T *>(calloc(1, sizeof(T)));
    if (!record) return -1;
    if (!first_room(kind, record)) {
        release(kind, record);
        return -1;
    }
    if (!parse(response, kind, record)) return -1;
    *out = record;
    return 0;
}

void free_texts(std::initializer_list<char *> texts) {
    for (char *text : texts) free(text);
}

void release(Kind kind, void *record) {
    switch (kind) {
    case Kind::login: release_login_reply(static_cast<login_reply *>(record)); break;
    case Kind::fault: release_fault_reply(static_cast<fault_reply *>(record)); break;
    case Kind::dml: release_create_reply(static_cast<dml_reply *>(record)); break;
    case Kind::dml_list: {
        auto *reply = static_cast<dml_list_reply *>(record);
        release_dml_replies(reply->entries, reply->count);
        free(reply);
        break;
    }
    case Kind::global: release_describeGlobal_reply(static_cast<describeGlobal_reply *>(record)); break;
    case Kind::sobject: release_describeSObject_reply(static_cast<describeSObject_reply *>(record)); break;
    case Kind::query: release_query_reply(static_cast<query_reply *>(record)); break;
    }
}

} // namespace

int sf_response_decode_login_reply(const SFRESPONSE *response, login_reply **out) {
    return decode(response, Kind::login, out);
}
int sf_response_decode_fault_reply(const SFRESPONSE *response, fault_reply **out) {
    return decode(response, Kind::fault, out);
}
int sf_response_decode_describeGlobal_reply(const SFRESPONSE *response, describeGlobal_reply **out) {
    return decode(response, Kind::global, out);
}
int sf_response_decode_describeSObject_reply(const SFRESPONSE *response, describeSObject_reply **out) {
    return decode(response, Kind::sobject, out);
}
int sf_response_decode_query_reply(const SFRESPONSE *response, query_reply **out) {
    return decode(response, Kind::query, out);
}
int sf_response_decode_create_reply(const SFRESPONSE *response, dml_reply **out) {
    return decode(response, Kind::dml, out);
}

int sf_response_decode_dml_replies(const SFRESPONSE *response, dml_reply **out, int32_t *count) {
    *out = nullptr;
    *count = 0;
    dml_list_reply *list = nullptr;
    if (decode(response, Kind::dml_list, &list) != 0) return -1;
    *out = list->entries;
    *count = list->count;
    free(list);
    return 0;
}

void release_dml_replies(dml_reply *replies, int32_t count) {
    for (int32_t i = 0; replies && i < count; ++i)
        free_texts({replies[i].id, replies[i].message, replies[i].statusCode});
    free(replies);
}

void release_login_reply(login_reply *reply) {
    if (!reply) return;
    if (reply->sessionId) explicit_bzero(reply->sessionId, strlen(reply->sessionId));
    free_texts({reply->metadataServerUrl, reply->serverUrl, reply->sessionId, reply->organizationName,
                reply->userFullName, reply->organizationId, reply->userId});
    free(reply);
}

void release_fault_reply(fault_reply *reply) {
    if (!reply) return;
    free_texts({reply->exceptionCode, reply->exceptionMessage, reply->faultcode, reply->faultstring});
    free(reply);
}

void release_describeGlobal_reply(describeGlobal_reply *reply) {
    if (!reply) return;
    for (int32_t i = 0; i < reply->count; ++i) free_texts({reply->entries[i].name, reply->entries[i].label});
    free(reply->entries);
    free(reply->encoding);
    free(reply);
}

void release_describeSObject_reply(describeSObject_reply *reply) {
    if (!reply) return;
    for (int32_t i = 0; i < reply->count; ++i)
        free_texts({reply->fields[i].label, reply->fields[i].name, reply->fields[i].soapType});
    free(reply->fields);
    free_texts({reply->name, reply->label});
    free(reply);
}

void release_query_reply(query_reply *reply) {
    if (!reply) return;
    // The records' values and their texts are in the blocks.
    for (reply_block *block = reply->blocks; block;) {
        reply_block *next = block->next;
        large_bytes_free(block, block_piece(block));
        block = next;
    }
    large_bytes_free(reply->records, records_bytes(reply->capacity));
    free(reply->queryLocator);
    free(reply);
}

size_t query_reply_bytes(const query_reply *reply) {
    if (!reply) return 0;
    // As the allocator holds them, not as they were asked for.
    size_t bytes = malloc_usable_size(const_cast<query_reply *>(reply)) +
                   large_bytes_held(reply->records, records_bytes(reply->capacity)) +
                   malloc_usable_size(reply->queryLocator);
    for (reply_block *block = reply->blocks; block; block = block->next)
        bytes += large_bytes_held(block, block_piece(block));
    return bytes;
}

int append_query_reply(query_reply *into, query_reply *next) {
    if (!into || !next) return -1;
    if (next->count > 0) {
        int32_t room = into->count + next->count;
        if (room > into->capacity && !resize_records(into, room)) return -1;
        // The records' values move with them: the next batch keeps none.
        memcpy(into->records + into->count, next->records, sizeof(record_entry) * static_cast<size_t>(next->count));
        into->count = room;
    }
    if (reply_block *last = next->blocks) {
        while (last->next) last = last->next;
        last->next = into->blocks;
        into->blocks = next->blocks;
        next->blocks = nullptr;
    }
    into->done = next->done;
    free(into->queryLocator);
    into->queryLocator = next->queryLocator;
    large_bytes_free(next->records, records_bytes(next->capacity));
    free(next);
    return 0;
}

int copy_query_record(query_reply *into, const record_entry &from, const int32_t *slots, int32_t count) {
    const int32_t values = 2 + count;
    auto source = [&](int32_t at) { return record_value(from, at < 2 ? at : slots[at - 2]); };
    size_t texts = 0;
    for (int32_t at = 0; at < values; at++)
        if (const char *text = source(at)) texts += strlen(text) + 1;
    if (!room_for_record(into)) return -1;
    const size_t pointers = sizeof(char *) * static_cast<size_t>(values);
    char *piece = carve(into, pointers + texts);
    if (!piece) return -1;
    auto **copied = reinterpret_cast<char **>(piece);
    char *text_at = piece + pointers;
    for (int32_t at = 0; at < values; at++) {
        const char *text = source(at);
        copied[at] = text ? text_at : nullptr;
        if (text) text_at = stpcpy(text_at, text) + 1;
    }
    record_entry &record = into->records[into->count++];
    record.values = copied;
    record.count = record.capacity = values;
    record.position = 0;
    return 0;
}

void release_create_reply(dml_reply *reply) {
    if (!reply) return;
    free_texts({reply->id, reply->message, reply->statusCode});
    free(reply);
}
