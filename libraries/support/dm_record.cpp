// Building records of packed "dm" fields in a growable buffer, and finding
// their fields again by walking the field headers.
#include "support/dm_record.h"

#include <cstring>

#include "support/dm.h"
#include "support/memory.h"

namespace {

// Room for `more` bytes past the record's length: its buffer, or a larger
// one (twice as large at least, so that appending costs little).
bool room_for(DmRecord *r, int64_t more) {
    if (more < 0) return false;
    const int64_t need = r->length + more;
    if (need <= r->capacity) return true;
    int64_t grown = r->capacity * 2 > need ? r->capacity * 2 : need;
    if (grown < 256) grown = 256;
    auto *bytes = static_cast<unsigned char *>(qv_mem_realloc(r->memory, r->bytes, size_t(grown)));
    if (!bytes) return false;
    r->bytes = bytes;
    r->capacity = grown;
    return true;
}

} // namespace

void dm_record_init(DmRecord *record, MemHandle *memory) {
    record->memory = memory;
    record->bytes = nullptr;
    record->length = record->capacity = 0;
}

void dm_record_free(DmRecord *record) {
    if (record->bytes) qv_mem_free(record->memory, record->bytes);
    record->bytes = nullptr;
    record->length = record->capacity = 0;
}

int dm_record_add(DmRecord *record, const Value *value) {
    const int64_t n = dm_length(value);
    if (!room_for(record, n)) return -1;
    record->length += value_to_dm(record->bytes + record->length, value);
    return 0;
}

int dm_record_append(DmRecord *record, const void *fields, int64_t length) {
    if (!room_for(record, length)) return -1;
    if (length) std::memcpy(record->bytes + record->length, fields, size_t(length));
    record->length += length;
    return 0;
}

int dm_record_copy(DmRecord *record, const void *bytes, int64_t length) {
    record->length = 0;
    return dm_record_append(record, bytes, length);
}

int32_t dm_record_fields(const unsigned char *record, int64_t length, const unsigned char **fields, int32_t count) {
    int64_t at = 0;
    int32_t found = 0;
    while (found < count && at < length) {
        const int64_t n = dm_field_length(record + at, length - at);
        if (n < 0) break;
        fields[found++] = record + at;
        at += n;
    }
    return found;
}

bool dm_record_holds(const unsigned char *record, int64_t length, int32_t count) {
    int64_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t n = dm_field_length(record + at, length - at);
        if (n < 0) return false;
        at += n;
    }
    return true;
}

int64_t dm_record_prefix(const unsigned char *record, int64_t length, int32_t count) {
    int64_t at = 0;
    for (int32_t i = 0; i < count && at < length; ++i) {
        const int64_t n = dm_field_length(record + at, length - at);
        if (n < 0) return length;
        at += n;
    }
    return at;
}
