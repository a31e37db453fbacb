// The SOAP layer of the Salesforce driver: builders of the eight partner API
// requests, the records their replies decode into, the decoders and their
// release operations, and the mapping of Salesforce field types to SQL
// types. The driver's entry points call these over the transport of
// sf_transport_internal.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "zrv/sf_transport_internal.h"

// ---------------------------------------------------------------------------
// Requests (sf_methods.cpp). Each answers a request bound to the context
// with uri, host and body set, or null: when memory runs out, or (create and
// update) when a field name is not a valid XML name, which is posted.
char *process_xml_string(const char *text);
bool sf_valid_xml_name(const char *name);

SFREQUEST *sf_new_request_login(SFCONTEXT *context, const char *login_url, const char *user, const char *password,
                                const char *token);
SFREQUEST *sf_new_request_describeGlobal(SFCONTEXT *context, const char *server_url, const char *server_host,
                                         const char *session_id);
SFREQUEST *sf_new_request_describeSObject(SFCONTEXT *context, const char *server_url, const char *server_host,
                                          const char *session_id, const char *object);
SFREQUEST *sf_new_request_query(SFCONTEXT *context, const char *server_url, const char *server_host,
                                const char *session_id, const char *soql, int batch_size);
SFREQUEST *sf_new_request_queryMore(SFCONTEXT *context, const char *server_url, const char *server_host,
                                    const char *session_id, const char *locator, int batch_size);
SFREQUEST *sf_new_request_create(SFCONTEXT *context, const char *server_url, const char *server_host,
                                 const char *session_id, const char *object, const char *const *names,
                                 const char *const *values, int count);
SFREQUEST *sf_new_request_update(SFCONTEXT *context, const char *server_url, const char *server_host,
                                 const char *session_id, const char *object, const char *id, const char *const *names,
                                 const char *const *values, int count);
SFREQUEST *sf_new_request_delete(SFCONTEXT *context, const char *server_url, const char *server_host,
                                 const char *session_id, const char *id);

// One record of a create, update or delete of several: its Id (update,
// delete) and its fields' names and texts (update: a null text sets the
// field to null; create: leaves it out).
struct SfRecord {
    const char *id;
    const char *const *names;
    const char *const *values;
    int count;
};
// The body's element of one record of `call` ("create", "update" or
// "delete") into *out; false after posting a refused field name or text.
bool sf_change_element(SFCONTEXT *context, const char *call, const char *object, const SfRecord &record,
                       std::string *out);
// The bytes a call's envelope adds to its records' elements.
size_t sf_change_call_overhead(const char *session_id);
// A `call` carrying `count` record elements, in order.
SFREQUEST *sf_new_request_changes(SFCONTEXT *context, const char *server_url, const char *server_host,
                                  const char *session_id, const char *call, const std::string *elements, size_t count);

// ---------------------------------------------------------------------------
// Reply records (sf_replies.cpp). Texts are NUL-terminated copies, null when
// the element was absent; flags are 1 for "true".
struct login_reply {
    char *metadataServerUrl;
    char *serverUrl;
    char *sessionId;
    char *organizationName;
    char *userFullName;
    // Whose session it is: the service keeps its query cursors per user.
    char *organizationId;
    char *userId;
    int32_t passwordExpired;
};

struct fault_reply {
    char *exceptionCode;
    char *exceptionMessage;
    // The standard SOAP fault texts, for a fault without the detail element.
    char *faultcode;
    char *faultstring;
};

struct sobject_entry {
    char *name;
    char *label;
    int32_t custom;
    int32_t queryable;
    int32_t updateable;
};

struct describeGlobal_reply {
    char *encoding;
    int32_t maxBatchSize;
    int32_t count;
    int32_t index;
    int32_t capacity;
    sobject_entry *entries;
};

struct field_entry {
    int32_t autoNumber;
    int32_t byteLength;
    int32_t calculated;
    int32_t caseSensitive;
    int32_t createable;
    int32_t custom;
    int32_t defaultedOnCreate;
    int32_t deprecatedAndHidden;
    int32_t digits;
    int32_t filterable;
    int32_t groupable;
    int32_t idLookup;
    char *label;
    int32_t length;
    char *name;
    int32_t nameField;
    int32_t namePointing;
    int32_t nillable;
    int32_t permissionable;
    int32_t precision;
    int32_t restrictedPicklist;
    int32_t scale;
    int32_t type; // SQL type code (sf_type)
    char *soapType;
    int32_t sortable;
    int32_t unique;
    int32_t updateable;
    // Not of the reply: the driver gave the field its length (a text field
    // declared 0 long), so the service holds it to none and its values may
    // be longer.
    int32_t length_assumed;
};

// The field array has room for 200 fields at first and grows as the reply
// needs (objects may have hundreds); `capacity` entries are readable.
struct describeSObject_reply {
    char *name;
    char *label;
    int32_t custom;
    int32_t queryable;
    int32_t in_field;
    int32_t count;
    int32_t index;
    int32_t capacity;
    field_entry *fields;
};

// Value 0 is the record's type, value 1 its Id, then the columns in
// document order; null stands for SQL NULL. The array holds the fields that
// arrived: read it through record_value, which answers null at or past
// `count` (a record without fields has no array at all). The array and the
// texts it points to lie in the reply's blocks, freed with the reply.
struct record_entry {
    int32_t count;
    int32_t position;
    int32_t capacity;
    char **values;
};

inline const char *record_value(const record_entry &record, int32_t index) {
    return index >= 0 && index < record.count ? record.values[index] : nullptr;
}

// Storage of the records' arrays and texts: a few large allocations a
// reply instead of one a record (sf_replies.cpp).
struct reply_block;

// Records: room for 200 at first, growing in steps of 200.
struct query_reply {
    int32_t done;
    int32_t size; // the records the query selects, over every batch
    int32_t in_records;
    int32_t count;
    int32_t index;
    int32_t capacity;
    char *queryLocator;
    record_entry *records;
    reply_block *blocks; // the newest first
};

struct dml_reply {
    int32_t success;
    char *id;
    char *message;
    char *statusCode;
};

// Each answers 0 with a new record in *out, or -1 with null there (no
// memory, or a body that is not well-formed XML, which is logged).
int sf_response_decode_login_reply(const SFRESPONSE *response, login_reply **out);
int sf_response_decode_fault_reply(const SFRESPONSE *response, fault_reply **out);
int sf_response_decode_describeGlobal_reply(const SFRESPONSE *response, describeGlobal_reply **out);
int sf_response_decode_describeSObject_reply(const SFRESPONSE *response, describeSObject_reply **out);
int sf_response_decode_query_reply(const SFRESPONSE *response, query_reply **out);
int sf_response_decode_create_reply(const SFRESPONSE *response, dml_reply **out);
// The results of a call of several records, one a record in order: 0
// with *count results in a new array in *out (released with
// release_dml_replies), or -1 with null there.
int sf_response_decode_dml_replies(const SFRESPONSE *response, dml_reply **out, int32_t *count);
void release_dml_replies(dml_reply *replies, int32_t count);

void release_login_reply(login_reply *reply);
void release_fault_reply(fault_reply *reply);
void release_describeGlobal_reply(describeGlobal_reply *reply);
void release_describeSObject_reply(describeSObject_reply *reply);
void release_query_reply(query_reply *reply);
// The bytes a decoded query reply holds: its record, its records' array, the
// blocks their values and texts lie in, and its locator.
size_t query_reply_bytes(const query_reply *reply);
// Moves the records of `next`, a later batch of the same query, onto the end
// of `into`, which takes its done flag and locator; `next` is freed. 0, or -1
// (no memory) with both as they were.
int append_query_reply(query_reply *into, query_reply *next);
// Adds to `into` a record of `from`'s type and Id whose values after those
// are `from`'s at `slots` (`count` of them), in that order, their texts
// copied into `into`'s blocks. 0, or -1 (no memory) with `into` as it was.
int copy_query_record(query_reply *into, const record_entry &from, const int32_t *slots, int32_t count);
void release_create_reply(dml_reply *reply);

// Salesforce field type name -> SQL type code (sf_types.cpp).
int sf_type(const char *name);
int sf_boolean(const char *text);
