// The driver's iterator and its catalog listings: catalogs, schemas and
// objects from the describeGlobal reply, fields and indexes from an
// object's describeSObjects reply, the primary key and the row identifier,
// and the fetch step of each listing. Called through the link's iterator
// and catalog slots by the data access layer.
#include <sqlext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

namespace {

constexpr int32_t NTS = -3;
constexpr size_t TYPES_LIMIT = 511;

// The spellings of a table type this driver lists.
constexpr const char *table_type_words[] = {
    "TABLE",    "\"TABLE\"",     "'TABLE'",           "TABLES",          "\"TABLES\"",
    "'TABLES'", "SYSTEM TABLES", "\"SYSTEM TABLES\"", "'SYSTEM TABLES'",
};

// Standard fields listed as (non-unique) indexes for SQL_INDEX_ALL.
constexpr const char *indexed_standard_fields[] = {
    "Name", "OwnerId", "CreatedDate", "LastActivityDate", "SystemModstamp",
};

constexpr int32_t UNIQUE_ALL = SQL_INDEX_ALL;
constexpr int32_t UNIQUE_USABLE = 99; // the optimiser's request for every usable field

size_t length_of(const char *text, int32_t length) {
    if (!text) return 0;
    if (length == NTS) return strlen(text);
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// A name argument as the listing keeps it: copied without its backslashes,
// so an escaped "_" or "%" is the plain character. Null when absent.
char *transform_name(const char *text, int32_t length) {
    if (!text) return nullptr;
    size_t n = length_of(text, length);
    char *copy = static_cast<char *>(malloc(n + 1));
    if (!copy) return nullptr;
    size_t out = 0;
    for (size_t i = 0; i < n && text[i]; i++)
        if (text[i] != '\\') copy[out++] = text[i];
    copy[out] = '\0';
    return copy;
}

bool is_one(const char *text, int32_t length, char c) { return text && length_of(text, length) == 1 && text[0] == c; }

// Null or "%" matches every name; anything else only the same bytes.
bool matches(const char *pattern, const char *name) {
    if (!pattern || strcmp(pattern, "%") == 0) return true;
    return name && strcmp(pattern, name) == 0;
}

// True when one of the comma-separated types (letter case ignored) is a
// spelling of TABLE. Pieces are taken as given: " TABLE" names no type.
bool lists_tables(const char *types, int32_t length) {
    size_t n = length_of(types, length);
    if (n > TYPES_LIMIT) n = TYPES_LIMIT;
    char copy[TYPES_LIMIT + 1];
    memcpy(copy, types, n);
    copy[n] = '\0';
    for (size_t i = 0; i < n; i++) copy[i] = static_cast<char>(toupper(static_cast<unsigned char>(copy[i])));
    for (char *piece = copy; piece;) {
        char *comma = strchr(piece, ',');
        char *begin = piece, *end = comma ? comma : piece + strlen(piece);
        for (const char *word : table_type_words)
            if (strlen(word) == static_cast<size_t>(end - begin) && memcmp(word, begin, end - begin) == 0) return true;
        piece = comma ? comma + 1 : nullptr;
    }
    return false;
}

ZrvIterator *as_iterator(void *it) { return static_cast<ZrvIterator *>(it); }

void start_rows(ZrvIterator *it, int32_t mode) {
    it->mode = mode;
    it->row = -1;
    it->end = 0;
}

// The object's reply for a fields or statistics listing; DAL_SUCCESS or
// DAL_ERROR. An object
// Salesforce does not know lists nothing, as ODBC's catalog calls answer
// a name that matches no table.
DalCode describe_into(ZrvIterator *it, int32_t mode) {
    ZrvReportScope scope(it->driver, it->statement);
    const describeSObject_reply *reply = nullptr;
    const DalCode result = zrv_describe_object(it->driver, it->table_name, true, &reply);
    start_rows(it, mode);
    if (result == DAL_NOT_FOUND) {
        it->end = 1;
        return DAL_SUCCESS;
    }
    if (result != DAL_SUCCESS) return DAL_ERROR;
    it->reply = const_cast<describeSObject_reply *>(reply); // the cache's, lent
    return DAL_SUCCESS;
}

// The fields listing of every queryable object moves to the next object
// that describes: DAL_SUCCESS with its reply in place, DAL_NO_DATA past the
// last, DAL_ERROR on a fault.
DalCode next_object(ZrvIterator *it) {
    auto *objects = static_cast<describeGlobal_reply *>(it->objects);
    it->reply = nullptr;
    while (++it->object_row < objects->count) {
        const sobject_entry &entry = objects->entries[it->object_row];
        if (!entry.queryable || !entry.name) continue;
        ZrvReportScope scope(it->driver, it->statement);
        const describeSObject_reply *reply = nullptr;
        const DalCode result = zrv_describe_object(it->driver, entry.name, true, &reply);
        if (result == DAL_NOT_FOUND) continue;
        if (result != DAL_SUCCESS) return DAL_ERROR;
        it->reply = const_cast<describeSObject_reply *>(reply); // the cache's, lent
        it->row = -1;
        return DAL_SUCCESS;
    }
    return DAL_NO_DATA;
}

bool is_indexed_standard(const field_entry &field, int32_t option) {
    if (option == UNIQUE_USABLE) return field.filterable == 1;
    if (option != UNIQUE_ALL) return false;
    if (field.soapType && strcmp(field.soapType, "tns:ID") == 0) return true;
    for (const char *name : indexed_standard_fields)
        if (field.name && strcmp(field.name, name) == 0) return true;
    return false;
}

// Whether a field is listed as an index, and whether as a unique one.
bool selected(const field_entry &field, int32_t option, int32_t *unique) {
    *unique = 0;
    if (!field.filterable) return false;
    if (field.custom) {
        *unique = field.unique ? 1 : 0;
        return field.unique != 0;
    }
    if (field.name && strcmp(field.name, "Id") == 0) {
        *unique = 1;
        return true;
    }
    return is_indexed_standard(field, option);
}

DalCode no_more(ZrvIterator *it) {
    it->end = 1;
    return DAL_NO_DATA;
}

} // namespace

DalCode zrv_catalog_fetch(ZrvIterator *it) {
    switch (it->mode) {
    case ZRV_MODE_OBJECTS: {
        auto *reply = static_cast<describeGlobal_reply *>(it->reply);
        while (++it->row < reply->count) {
            const sobject_entry &entry = reply->entries[it->row];
            if (entry.queryable && matches(it->table_name, entry.name)) return DAL_SUCCESS;
        }
        return no_more(it);
    }
    case ZRV_MODE_FIELDS:
        for (;;) {
            auto *reply = static_cast<describeSObject_reply *>(it->reply);
            while (reply && ++it->row < reply->count)
                if (matches(it->column_pattern, reply->fields[it->row].name)) return DAL_SUCCESS;
            if (!it->objects) return no_more(it);
            DalCode next = next_object(it);
            if (next == DAL_ERROR) return DAL_ERROR;
            if (next == DAL_NO_DATA) return no_more(it);
        }
    case ZRV_MODE_SPECIAL_COLUMNS:
    case ZRV_MODE_PRIMARY_KEY:
        if (it->row >= 0) return no_more(it);
        it->row = 0;
        return DAL_SUCCESS;
    case ZRV_MODE_STATISTICS: {
        auto *reply = static_cast<describeSObject_reply *>(it->reply);
        if (it->row < 0) {
            it->row = 0; // the table's own statistics row
            return DAL_SUCCESS;
        }
        it->unique = 0;
        for (int32_t number = it->row + 1; number <= reply->count; number++) {
            int32_t unique = 0;
            if (selected(reply->fields[number - 1], it->unique_option, &unique)) {
                it->row = number;
                it->unique = unique;
                return DAL_SUCCESS;
            }
        }
        return no_more(it);
    }
    case ZRV_MODE_CATALOGS:
    case ZRV_MODE_SCHEMAS:
        it->row = 1;
        it->end = 1;
        return DAL_SUCCESS;
    default: return DAL_NO_DATA;
    }
}

extern "C" {

void *ZRVOpenIterator(StmtHandle *statement, void *dh) {
    auto *handle = static_cast<ZrvConnection *>(dh);
    auto *it = static_cast<ZrvIterator *>(calloc(1, sizeof(ZrvIterator)));
    if (!it) {
        CBPostCondition(handle, statement, Condition::memory, nullptr, "Tarnwick ODBC-ZRV SQL Engine", 0);
        return nullptr;
    }
    it->statement = statement;
    it->driver = handle;
    it->row = -1;
    return it;
}

} // extern "C"

void zrv_clear_iterator(ZrvIterator *it) {
    switch (it->mode) {
    case ZRV_MODE_OBJECTS: release_describeGlobal_reply(static_cast<describeGlobal_reply *>(it->reply)); break;
    case ZRV_MODE_FIELDS:
    case ZRV_MODE_STATISTICS:
        // The object's description is the connection's cache's.
        release_describeGlobal_reply(static_cast<describeGlobal_reply *>(it->objects));
        it->objects = nullptr;
        break;
    case ZRV_MODE_QUERY:
        zrv_cursor_released(it->driver, it);
        if (it->reply_borrowed || it->reply_kept)
            ; // a lookup batch's reply stays with the batch, a kept one with the iterator
        else if (it->soql)
            release_query_reply(static_cast<query_reply *>(it->reply));
        else if (it->reply)
            in_cache_query_close(it->driver, static_cast<query_reply *>(it->reply));
        break;
    default: break;
    }
    release_query_reply(it->ahead);
    it->ahead = nullptr;
    free(it->selection);
    it->selection = nullptr;
    it->selection_count = it->selection_next = 0;
    it->reply_borrowed = 0;
    it->reply_kept = 0;
    it->gathering = 0;
    free(it->column_map);
    free(it->boolean_columns);
    free(it->piece_offsets);
    free(it->binary_columns);
    zrv_query_forget_decoded(it);
    free(it->table_name);
    free(it->column_pattern);
    free(it->soql);
    it->column_map = it->boolean_columns = it->piece_offsets = it->binary_columns = nullptr;
    it->table_name = it->column_pattern = it->soql = nullptr;
    it->column_count = 0;
    it->reply = nullptr;
    it->mode = ZRV_MODE_NONE;
    it->end = 0;
    it->row = -1;
}

extern "C" {

void ZRVResetIterator(void *iterator) {
    ZrvIterator *it = as_iterator(iterator);
    if (!it) return;
    ZrvHold hold(it->driver);
    zrv_clear_iterator(it);
    zrv_iterator_timeout_done(it);
}

void ZRVCloseIterator(void *iterator) {
    if (!iterator) return;
    ZrvHold hold(static_cast<ZrvIterator *>(iterator)->driver);
    ZRVResetIterator(iterator);
    zrv_lookup_forget(static_cast<ZrvIterator *>(iterator));
    zrv_query_forget_kept(static_cast<ZrvIterator *>(iterator));
    free(iterator);
}

DalCode ZRVTables(void *iterator, const char *catalog, int32_t catalog_length, const char *schema,
                  int32_t schema_length, const char *table, int32_t table_length, const char *types,
                  int32_t types_length) {
    ZrvIterator *it = as_iterator(iterator);
    zrv_clear_iterator(it);
    if (is_one(catalog, catalog_length, '%') && length_of(schema, schema_length) == 0 &&
        length_of(table, table_length) == 0) {
        start_rows(it, ZRV_MODE_CATALOGS);
        return DAL_SUCCESS;
    }
    if (is_one(schema, schema_length, '%') && length_of(catalog, catalog_length) == 0) {
        start_rows(it, ZRV_MODE_SCHEMAS);
        return DAL_SUCCESS;
    }
    it->table_name = transform_name(table, table_length);
    if ((table && length_of(table, table_length) == 0) ||
        (length_of(types, types_length) > 0 && !lists_tables(types, types_length))) {
        it->end = 1;
        return DAL_SUCCESS;
    }
    ZrvReportScope scope(it->driver, it->statement);
    describeGlobal_reply *reply = nullptr;
    if (zrv_describe_global(it->driver, &reply) != DAL_SUCCESS) return DAL_ERROR;
    it->reply = reply;
    start_rows(it, ZRV_MODE_OBJECTS);
    return DAL_SUCCESS;
}

} // extern "C"

namespace {

// The start of a listing of one table: the iterator forgets its last
// listing and keeps the table name. False (the listing has no rows) when
// no table is named.
// An empty name matches no table, and nothing is asked of Salesforce.
bool start_table_listing(ZrvIterator *it, const char *table, int32_t table_length) {
    zrv_clear_iterator(it);
    it->table_name = transform_name(table, table_length);
    if (it->table_name && !it->table_name[0]) {
        free(it->table_name);
        it->table_name = nullptr;
    }
    if (!it->table_name) it->end = 1;
    return it->table_name != nullptr;
}

bool every_table(const char *table, int32_t table_length) { return !table || is_one(table, table_length, '%'); }

} // namespace

extern "C" {

DalCode ZRVColumns(void *iterator, const char *, int32_t, const char *, int32_t, const char *table,
                   int32_t table_length, const char *column, int32_t column_length) {
    ZrvIterator *it = as_iterator(iterator);
    if (every_table(table, table_length)) {
        // The fields of every queryable object, one object at a time, each
        // description from the driver's cache when it holds it.
        zrv_clear_iterator(it);
        it->column_pattern = transform_name(column, column_length);
        ZrvReportScope scope(it->driver, it->statement);
        describeGlobal_reply *objects = nullptr;
        if (zrv_describe_global(it->driver, &objects) != DAL_SUCCESS) return DAL_ERROR;
        start_rows(it, ZRV_MODE_FIELDS);
        it->objects = objects;
        it->object_row = -1;
        return DAL_SUCCESS;
    }
    if (!start_table_listing(it, table, table_length)) return DAL_SUCCESS;
    it->column_pattern = transform_name(column, column_length);
    return describe_into(it, ZRV_MODE_FIELDS);
}

DalCode ZRVPrimaryKeys(void *iterator, const char *, int32_t, const char *, int32_t, const char *table,
                       int32_t table_length) {
    ZrvIterator *it = as_iterator(iterator);
    if (start_table_listing(it, table, table_length)) start_rows(it, ZRV_MODE_PRIMARY_KEY);
    return DAL_SUCCESS;
}

DalCode ZRVSpecialColumns(void *iterator, int32_t identifier_type, const char *, int32_t, const char *, int32_t,
                          const char *table, int32_t table_length, int32_t, int32_t) {
    ZrvIterator *it = as_iterator(iterator);
    if (start_table_listing(it, table, table_length) && identifier_type == SQL_BEST_ROWID)
        start_rows(it, ZRV_MODE_SPECIAL_COLUMNS);
    else
        it->end = 1;
    return DAL_SUCCESS;
}

DalCode ZRVStatistics(void *iterator, const char *, int32_t, const char *, int32_t, const char *table,
                      int32_t table_length, int32_t unique, int32_t) {
    ZrvIterator *it = as_iterator(iterator);
    if (!start_table_listing(it, table, table_length)) return DAL_SUCCESS;
    it->unique_option = unique;
    return describe_into(it, ZRV_MODE_STATISTICS);
}

// Listings this driver has no rows for: the iterator keeps ZRV_MODE_NONE,
// whose fetch answers DAL_NO_DATA. Type information comes from the VIEWS driver.
DalCode ZRVColumnPrivileges(void *, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                            int32_t) {
    return DAL_SUCCESS;
}
DalCode ZRVTablePrivileges(void *, const char *, int32_t, const char *, int32_t, const char *, int32_t) {
    return DAL_SUCCESS;
}
DalCode ZRVForeignKeys(void *, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                       int32_t, const char *, int32_t, const char *, int32_t) {
    return DAL_SUCCESS;
}
DalCode ZRVGetTypeInfo(void *, int32_t) { return DAL_SUCCESS; }
}
