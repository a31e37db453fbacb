// Salesforce objects as tables: describeSObjects and describeGlobal replies
// from the connection's cache or the network, and the TableInfo and
// ColumnInfo records the engine's validator reads (the type table below).
// Called through the link's GetTableInfo and GetColumnInfo slots, and by
// the catalog listings for their replies.
#include <sqlext.h>

#include <cstdio>
#include <cstring>

#include "support/number_text.h"
#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

namespace {

constexpr int32_t LONG_SIZE = 2147483647;
// A textarea this long or longer is a long column.
constexpr int32_t LONG_TEXTAREA = 256;

enum class Size { fixed, length, bytes, long_size };

// One row of the type table. Sizes given as Size::length take the field's
// length, Size::bytes too but for the display size, which is two hex digits
// a byte; Size::long_size 2147483647, Size::fixed the number in the row.
struct TypeRow {
    int32_t code;          // SQL type code of the Salesforce type
    int32_t concise;       // ODBC 3 concise type
    int32_t odbc2_concise; // concise type for ODBC 2 applications
    const char *type_name;
    Size size; // display size, octet length, column sizes
    int32_t display_size;
    int32_t octet_length;
    int32_t column_size;
    const char *prefix;
    const char *suffix;
    int32_t radix;
    int32_t precision;
    int32_t sub_code;
    const char *create_params;
};

constexpr TypeRow type_rows[] = {
    {SQL_VARCHAR, SQL_VARCHAR, SQL_VARCHAR, "NVARCHAR", Size::length, 0, 0, 0, "'", "'", 0, 0, 0, "length"},
    {SQL_LONGVARCHAR, SQL_LONGVARCHAR, SQL_LONGVARCHAR, "LONGNVARCHAR", Size::long_size, 0, 0, 0, "'", "'", 0, 0, 0,
     ""},
    {SQL_CHAR, SQL_CHAR, SQL_CHAR, "NCHAR", Size::length, 0, 0, 0, "'", "'", 0, 0, 0, "length"},
    {SQL_BINARY, SQL_BINARY, SQL_BINARY, "BINARY", Size::bytes, 0, 0, 0, "'", "'", 0, 0, 0, "length"},
    // The integers are as wide as ODBC's types: a sign and 3 or 10 digits.
    {SQL_TINYINT, SQL_TINYINT, SQL_TINYINT, "TINYINT", Size::fixed, 4, 1, 3, "", "", 10, 3, 0, ""},
    {SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, "INTEGER", Size::fixed, 11, 4, 10, "", "", 10, 10, 0, ""},
    {SQL_DOUBLE, SQL_DOUBLE, SQL_DOUBLE, "DOUBLE", Size::fixed, DOUBLE_TEXT_WIDTH, 8, 15, "", "", 2, 15, 0, ""},
    {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATE, "DATE", Size::fixed, 10, 6, 10, "{d '", "'}", 0, 0, SQL_CODE_DATE, ""},
    {SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_TIME, "TIME", Size::fixed, 8, 6, 8, "{t '", "'}", 0, 0, SQL_CODE_TIME, ""},
    // A datetime carries milliseconds: 23 characters, 3 digits of fraction.
    {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, "TIMESTAMP", Size::fixed, 23, 16, 23, "{ts '", "'}", 0, 3,
     SQL_CODE_TIMESTAMP, ""},
};

// The row of a field: by the code it is described as; unknown codes as
// strings.
const TypeRow &row_of(const field_entry &field) {
    int32_t code = zrv_described_code(field);
    for (const TypeRow &row : type_rows)
        if (row.code == code) return row;
    return type_rows[0];
}

void copy_text(char *out, size_t size, const char *text) { snprintf(out, size, "%s", text ? text : ""); }

int32_t size_of(const TypeRow &row, int32_t fixed, int32_t length) {
    switch (row.size) {
    case Size::length:
    case Size::bytes: return length;
    case Size::long_size: return LONG_SIZE;
    case Size::fixed: break;
    }
    return fixed;
}

// The most a Salesforce field of each kind holds, by its SQL type code:
// characters of any text (a long text area's 131,072 is the most of any
// text field), the 18 of an Id, and the bytes of base64 data that the
// largest request the service takes carries (50 MiB of base64 text). A
// describe that declares more (2147483647 for a string), or a negative
// length, is read as this, so that no length the server declares passes
// what a value can be and none cuts a value short.
struct LengthBound {
    int32_t code;
    int32_t most;
};
constexpr LengthBound length_bounds[] = {
    {SQL_VARCHAR, 131072},
    {SQL_LONGVARCHAR, 131072},
    {SQL_CHAR, 18},
    {SQL_BINARY, BINARY_MOST_BYTES},
};

// A text field declared 0 characters long holds what the most text of a
// short text field does: it is described so, and its values are read whole
// up to that.
constexpr int32_t ZERO_LENGTH_TEXT = 255;

// A location reads as its latitude and longitude as the reply carries them,
// joined by a comma: room for two numbers of the longest text a double
// takes, whatever length (none, 0) the describe declares.
constexpr int32_t LOCATION_TEXT_LENGTH = 2 * DOUBLE_TEXT_WIDTH + 1;

void bound_lengths(describeSObject_reply *reply) {
    for (int32_t i = 0; i < reply->count; ++i) {
        field_entry &field = reply->fields[i];
        if (field.soapType && strcmp(field.soapType, "urn:location") == 0) field.length = LOCATION_TEXT_LENGTH;
        if (field.length == 0 && zrv_described_code(field) == SQL_VARCHAR) {
            field.length = ZERO_LENGTH_TEXT;
            field.length_assumed = 1;
        }
        for (const LengthBound &bound : length_bounds)
            if (field.type == bound.code && (field.length < 0 || field.length > bound.most)) field.length = bound.most;
    }
}

// Reads an SFRESPONSE of a call into a describeSObject reply, its lengths
// bounded; DAL_SUCCESS or DAL_ERROR.
DalCode decode_object(ZrvConnection *handle, const SFRESPONSE *response, describeSObject_reply **out) {
    if (sf_response_decode_describeSObject_reply(response, out) == 0 && *out) {
        bound_lengths(*out);
        return DAL_SUCCESS;
    }
    zrv_post(handle, Condition::general_text, "Unable to read the describeSObjects reply");
    return DAL_ERROR;
}

// The Salesforce part of ZRVGetTableInfo and ZRVGetColumnInfo: the reply of
// `table` with the handle reporting on `statement`. DAL_SUCCESS, DAL_ERROR
// or DAL_NOT_FOUND.
DalCode object_for(StmtHandle *statement, ZrvConnection *handle, const char *table,
                   const describeSObject_reply **reply) {
    *reply = nullptr;
    ZrvReportScope scope(handle, statement);
    if (!table || !table[0]) return DAL_NOT_FOUND;
    return zrv_describe_object(handle, table, true, reply);
}

} // namespace

DalCode zrv_describe_object(ZrvConnection *handle, const char *name, bool quiet_unknown,
                            const describeSObject_reply **out) {
    // Validation asks for each table's description several times a
    // statement (its table, its columns, its statistics): the decoded reply
    // is kept, so that each asking reads it as it stands.
    *out = in_cache_dso(handle, name);
    if (*out) return DAL_SUCCESS;
    ZrvSession *s = handle->session;
    SFREQUEST *request =
        s && s->context ? sf_new_request_describeSObject(s->context, s->server_url, s->server_host, s->session_id, name)
                        : nullptr;
    SFRESPONSE *response = zrv_session_read(handle, request, 0);
    if (!response) return DAL_ERROR;
    DalCode result;
    if (sf_response_code(response) != 200) {
        // An object Salesforce does not know is simply not this driver's
        // table; every other fault is a failure the caller must see.
        if (quiet_unknown && zrv_fault_is(response, "INVALID_TYPE")) {
            result = DAL_NOT_FOUND;
        } else {
            char text[1024];
            zrv_fault_text(response, "describe", text, sizeof text);
            zrv_post(handle, Condition::general_text, text);
            result = DAL_ERROR;
        }
    } else {
        // Only a reply that could be read is kept for later descriptions.
        describeSObject_reply *decoded = nullptr;
        result = decode_object(handle, response, &decoded);
        if (result == DAL_SUCCESS) {
            *out = add_to_cache_dso(handle, name, decoded);
            if (!*out) {
                zrv_post(handle, Condition::memory);
                result = DAL_ERROR;
            }
        }
    }
    sf_release_response(response);
    zrv_close_exchange(s->context);
    return result;
}

DalCode zrv_describe_global(ZrvConnection *handle, describeGlobal_reply **out) {
    *out = nullptr;
    SFRESPONSE *response = nullptr;
    ZrvSession *s = handle->session;
    bool cached = in_cache_dg(handle, &response);
    if (!cached) {
        SFREQUEST *request =
            s && s->context ? sf_new_request_describeGlobal(s->context, s->server_url, s->server_host, s->session_id)
                            : nullptr;
        response = zrv_session_read(handle, request, 0);
        if (!response) return DAL_ERROR;
    }
    DalCode result = DAL_SUCCESS;
    if (sf_response_code(response) != 200) {
        char text[1024];
        zrv_fault_text(response, "describe", text, sizeof text);
        zrv_post(handle, Condition::general_text, text);
        result = DAL_ERROR;
    } else if (sf_response_decode_describeGlobal_reply(response, out) != 0 || !*out) {
        zrv_post(handle, Condition::general_text, "Unable to read the describeGlobal reply");
        result = DAL_ERROR;
    } else if (!cached) {
        add_to_cache_dg(handle, response);
    }
    sf_release_response(response);
    if (!cached) zrv_close_exchange(s->context);
    return result;
}

int32_t zrv_described_code(const field_entry &field) {
    return field.type == SQL_LONGVARCHAR && field.length < LONG_TEXTAREA ? SQL_VARCHAR : field.type;
}

// One ColumnInfo from field number `index` (from 0) of the object `table`.
int fill_column_info(ZrvConnection *handle, ColumnInfo *column, const field_entry *field, int32_t index,
                     const char *table) {
    memset(column, 0, sizeof *column);
    copy_text(column->catalog, sizeof column->catalog, "SF");
    copy_text(column->schema, sizeof column->schema, "DBO");
    copy_text(column->table, sizeof column->table, table);
    copy_text(column->column, sizeof column->column, field->name);
    column->column_number = index + 1;
    column->computed = field->calculated || field->length_assumed ? 1 : 0;

    const TypeRow &row = row_of(*field);
    TypeInfo &t = column->type;
    bool odbc3 = zrv_odbc3_dates(handle ? handle->odbc_version : 0);
    t.concise_type = odbc3 ? row.concise : row.odbc2_concise;
    t.verbose_type = row.concise;
    t.sub_code = row.sub_code;
    copy_text(t.type_name, sizeof t.type_name, row.type_name);
    copy_text(t.local_type_name, sizeof t.local_type_name, field->soapType);
    copy_text(t.literal_prefix, sizeof t.literal_prefix, row.prefix);
    copy_text(t.literal_suffix, sizeof t.literal_suffix, row.suffix);
    copy_text(t.create_params, sizeof t.create_params, row.create_params);
    t.display_size = row.size == Size::bytes ? 2 * field->length : size_of(row, row.display_size, field->length);
    t.octet_length = size_of(row, row.octet_length, field->length);
    t.column_size = size_of(row, row.column_size, field->length);
    // A long text is read as a value of any length, but the field holds
    // its own length: the most a parameter bound to it is sent with.
    t.max_column_size = row.size == Size::long_size ? field->length : t.column_size;
    t.radix = row.radix;
    t.precision = row.precision;
    t.nullable = field->nillable ? SQL_NULLABLE : SQL_NO_NULLS;
    t.updatable = row.code == SQL_LONGVARCHAR ? 1 : field->updateable;
    t.auto_unique = field->autoNumber;
    t.case_sensitive = field->caseSensitive;
    // A field Salesforce cannot filter on is never offered for a pushed-down
    // predicate; a textarea takes LIKE only.
    t.searchable = !field->filterable               ? SQL_UNSEARCHABLE
                   : field->type == SQL_LONGVARCHAR ? SQL_LIKE_ONLY
                                                    : SQL_SEARCHABLE;
    t.is_unsigned = 0;
    return 0;
}

extern "C" {

DalCode ZRVGetTableInfo(StmtHandle *statement, void *dh, const char *, int32_t, const char *, int32_t,
                        const char *table, int32_t, TableInfo *info) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    const describeSObject_reply *reply = nullptr;
    DalCode result = object_for(statement, handle, table, &reply);
    if (result != DAL_SUCCESS) return result;
    if (reply->queryable) {
        copy_text(info->catalog, sizeof info->catalog, "SF");
        copy_text(info->schema, sizeof info->schema, "DBO");
        copy_text(info->table, sizeof info->table, reply->name ? reply->name : table);
        info->column_count = reply->count;
        info->key_count = 1;
    } else {
        result = DAL_NOT_FOUND;
    }
    return result;
}

DalCode ZRVGetColumnInfo(StmtHandle *statement, void *dh, const char *, int32_t, const char *, int32_t,
                         const char *table, int32_t, int32_t count, ColumnInfo *columns) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    const describeSObject_reply *reply = nullptr;
    DalCode result = object_for(statement, handle, table, &reply);
    if (result != DAL_SUCCESS) return result;
    const char *name = reply->name ? reply->name : table;
    // The caller sized the array from the column count; never write past it.
    for (int32_t i = 0; i < reply->count && i < count; i++)
        fill_column_info(handle, &columns[i], &reply->fields[i], i, name);
    return DAL_SUCCESS;
}

// Every object's key is its record Id, declared as the row identifier.
DalCode ZRVTablePKInfo(StmtHandle *, void *, const char *, int32_t, const char *, int32_t, const char *, int32_t,
                       int32_t key_count, KeyColumn *keys, TableInfo *, ColumnInfo *) {
    if (key_count < 1 || keys == nullptr) return DAL_SUCCESS;
    std::memset(&keys[0], 0, sizeof keys[0]);
    copy_text(keys[0].name, sizeof keys[0].name, "Id");
    keys[0].column = KEY_ROW_IDENTIFIER;
    keys[0].ascending = 1;
    return DAL_SUCCESS;
}
}
