// Records of packed "dm" fields (support/dm.h): the rows a sort orders and a
// rowset stores, each field as long as its value, so a record takes room by
// its values' lengths and not by the lengths their columns declare. A
// DmRecord is the growable buffer such a record is built in; the readers
// find a record's fields by walking their headers.
#pragma once
#include <cstdint>

#include "qvsf/value_record.h"

struct MemHandle;

struct DmRecord {
    MemHandle *memory; // where its bytes live
    unsigned char *bytes;
    int64_t length; // bytes of the fields appended so far
    int64_t capacity;
};

// An empty record whose bytes are made in `memory`.
void dm_record_init(DmRecord *record, MemHandle *memory);
// Frees its bytes; the record is empty again.
void dm_record_free(DmRecord *record);
// Empties it, keeping its room.
inline void dm_record_clear(DmRecord *record) { record->length = 0; }
// Appends the packed field of `value` (null: a NULL field); 0, or -1 when
// memory runs out (the record then is as it was).
int dm_record_add(DmRecord *record, const Value *value);
// Appends `length` bytes of fields packed elsewhere; 0 or -1 as above.
int dm_record_append(DmRecord *record, const void *fields, int64_t length);
// The record becomes a copy of `length` bytes; 0 or -1 as above.
int dm_record_copy(DmRecord *record, const void *bytes, int64_t length);

// Finds the first `count` fields of the `length` bytes at `record`: fields[i]
// the start of field i. Answers how many were found (fewer when the record
// ends first).
int32_t dm_record_fields(const unsigned char *record, int64_t length, const unsigned char **fields, int32_t count);
// Whether the record holds `count` whole fields.
bool dm_record_holds(const unsigned char *record, int64_t length, int32_t count);
// The bytes of the first `count` fields of the record (all of it when it
// holds fewer).
int64_t dm_record_prefix(const unsigned char *record, int64_t length, int32_t count);
