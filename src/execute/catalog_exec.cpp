// Catalog execution: the IRD of a catalog function's fixed columns, its
// CatalogExec (the data access layer request and, for ordered results, the
// sort), the row sources that read the request's rows into the IRD's values
// or serve them back from the sort, and the release of both.
#include "execute/catalog.h"

#include <cstring>

#include "dal/dal.h"
#include "execute/exec.h"
#include "execute/descriptors.h"
#include "execute/post_internal.h"
#include "execute/rowset.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/diag.h"
#include "support/dm.h"
#include "support/dm_record.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

struct TypeRow {
    int32_t sql_type;
    const char *name;
    int32_t display; // -1: the column's length
    int32_t octets;  // -1: the column's length
    int32_t radix;
    int32_t precision; // an integer's decimal digits
};

// A catalog integer is read as 32 bits whatever its type, so a SMALLINT
// also takes 4 bytes.
constexpr TypeRow kTypes[] = {
    {SQL_CHAR, "CHARACTER", -1, -1, 0, 0},
    {SQL_VARCHAR, "VARCHAR", -1, -1, 0, 0},
    {SQL_INTEGER, "INTEGER", 11, 4, 10, 10},
    {SQL_SMALLINT, "SMALLINT", 6, 4, 10, 5},
};
constexpr TypeRow kUnknown = {0, "UNKNOWN", 0, 0, 0, 0};

const TypeRow &type_row(int32_t sql_type) {
    for (const TypeRow &row : kTypes)
        if (row.sql_type == sql_type) return row;
    return kUnknown;
}

// The most key columns a catalog sort takes (CatalogExec::keys).
constexpr int32_t MAX_KEYS = 8;

// Functions whose rows of equal keys are one row.
bool drops_duplicates(int32_t function) { return function == SQL_API_SQLGETTYPEINFO || function == SQL_API_SQLTABLES; }

CatalogExec *catalog_of(StmtHandle *stmt) { return stmt->exec_record.catalog(); }

bool is_text(int32_t type) { return type == SQL_CHAR || type == SQL_VARCHAR; }
bool is_integer(int32_t type) { return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT; }

// Bytes of `text` up to `length` that end on a whole UTF-8 character: a
// last character whose bytes do not all fit is left out.
size_t whole_characters(const char *text, size_t length) {
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) start--;
    if (start == 0) return length;
    unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return start - 1 + need > length ? start - 1 : length;
}

void fill_record(DescRecord &r, const CatalogColumn &c) {
    const TypeRow &t = type_row(c.type);
    r.label = r.name = c.name;
    r.unnamed = SQL_NAMED;
    std::strncpy(r.local_type_name, t.name, sizeof r.local_type_name - 1);
    std::strncpy(r.type_name, t.name, sizeof r.type_name - 1);
    r.display_size = get_display_size(c.type, c.length);
    r.octet_length = get_octet_length(c.type, c.length);
    r.length = static_cast<SQLULEN>(r.octet_length);
    r.num_prec_radix = t.radix;
    r.precision = static_cast<SQLSMALLINT>(t.precision);
    r.nullable = c.nullable;
    r.searchable = SQL_SEARCHABLE;
    r.type = r.concise_type = c.type;
    r.case_sensitive = SQL_TRUE;
    r.needed = 1;
}

// The text of record r read from the request: its own length (at most the
// column's), never bytes past the driver's terminator, cut between whole
// characters. 1 when the value was cut (01004 posted).
int32_t read_text(StmtHandle *stmt, DalIterator *it, int32_t column, DescRecord &r, Value *v, int32_t *answer) {
    char *buffer = v->data.text;
    int64_t indicator = 0;
    const DalCode got = DALGetData(it, column, SQL_C_CHAR, buffer, r.octet_length + 1, &indicator);
    if (got == DAL_ERROR) return -1;
    v->type = VT_CHAR;
    v->read_offset = 0;
    if (indicator == SQL_NULL_DATA) {
        v->null_flag = VALUE_IS_NULL;
        v->length = 0;
        buffer[0] = '\0';
        return 0;
    }
    size_t limit = static_cast<size_t>(r.octet_length);
    if (indicator >= 0 && static_cast<uint64_t>(indicator) < limit) limit = static_cast<size_t>(indicator);
    size_t length = strnlen(buffer, limit);
    bool cut = got == DAL_SUCCESS_WITH_INFO || (indicator >= 0 && indicator > r.octet_length);
    if (cut) length = whole_characters(buffer, length);
    buffer[length] = '\0';
    v->null_flag = VALUE_PRESENT;
    v->length = static_cast<int64_t>(length);
    if (cut) {
        post_condition(stmt->diag, Condition::truncated);
        *answer = SQL_SUCCESS_WITH_INFO;
    }
    return 0;
}

int32_t read_integer(DalIterator *it, int32_t column, Value *v, int32_t *answer) {
    int64_t indicator = 0;
    const DalCode got = DALGetData(it, column, SQL_C_LONG, &v->data.integer, 4, &indicator);
    if (got == DAL_ERROR) return -1;
    if (got == DAL_SUCCESS_WITH_INFO) *answer = SQL_SUCCESS_WITH_INFO;
    v->type = VT_INTEGER;
    v->null_flag = indicator == SQL_NULL_DATA ? VALUE_IS_NULL : VALUE_PRESENT;
    v->length = 4;
    return 0;
}

// A result the layer has no rows for.
RowResult no_rows(StmtHandle *, int32_t, SQLLEN) { return ROW_NONE; }

} // namespace

int32_t get_display_size(int32_t sql_type, int32_t length) {
    const TypeRow &t = type_row(sql_type);
    return t.display < 0 ? length : t.display;
}

int32_t get_octet_length(int32_t sql_type, int32_t length) {
    const TypeRow &t = type_row(sql_type);
    return t.octets < 0 ? length : t.octets;
}

SQLRETURN generate_descriptors(StmtHandle *stmt, int32_t function, const CatalogColumn *columns, int32_t count,
                               int32_t key_count, const int32_t *keys) {
    DescHandle *ird = stmt->ird;
    release_pd(ird);
    if (create_pd(ird) != StepResult::done || expand_desc(ird, count, 0) != 0) {
        ird->count = 0;
        return post_condition_on(stmt, Condition::memory);
    }
    ird->count = static_cast<SQLSMALLINT>(count);
    if (stmt->use_bookmarks != SQL_UB_OFF && create_bookmark_field(ird) != 0)
        return post_condition_on(stmt, Condition::memory);
    for (int32_t i = 1; i <= count; i++) {
        DescRecord &r = ird->records[i];
        fill_record(r, columns[i - 1]);
        // A text value owns its buffer; an integer value holds its number
        // in the value itself (its data word is the number, not a pointer).
        r.value = is_text(r.concise_type)
                      ? new_value_with_buffer(ird->record_pool, VT_CHAR, static_cast<size_t>(r.octet_length) + 1)
                      : NewValue(ird->record_pool, 0);
        if (r.value == nullptr) {
            release_pd(ird);
            ird->count = 0;
            return post_condition_on(stmt, Condition::memory);
        }
        if (!is_text(r.concise_type)) {
            r.value->type = VT_INTEGER;
            r.value->data.integer = 0;
        }
        r.data_ptr = is_text(r.concise_type) ? r.value->data.text : nullptr;
        value_set_null(r.value);
    }
    ird->populated = 1;

    auto *record = static_cast<CatalogExec *>(qv_mem_calloc(stmt->exec_memory, sizeof(CatalogExec)));
    if (record != nullptr) {
        record->node_type = NODE_CATALOG_EXEC;
        stmt->exec_record = record;
        record->iterator = DALOpenIterator(stmt, stmt->dbc->dal);
    }
    if (record == nullptr || record->iterator == nullptr) {
        if (record != nullptr) qv_mem_free(stmt->exec_memory, record);
        stmt->exec_record = nullptr;
        release_pd(ird);
        ird->count = 0;
        return post_condition_on(stmt, Condition::memory);
    }
    record->fetch = fetch_tables;

    if (key_count > 0) {
        // A sorted row: the key columns in key order, then every column.
        if (key_count > MAX_KEYS) key_count = MAX_KEYS;
        for (int32_t k = 0; k < key_count; k++) record->keys[k] = keys[k];
        record->key_count = key_count;
        record->sort_record = static_cast<DmRecord *>(qv_mem_calloc(stmt->exec_memory, sizeof(DmRecord)));
        if (record->sort_record == nullptr) return post_condition_on(stmt, Condition::memory);
        dm_record_init(record->sort_record, stmt->exec_memory);
        const int32_t flags[MAX_KEYS] = {};
        const int32_t begun =
            SORTbegin(drops_duplicates(function) ? 1 : 0, key_count, flags, &record->sort, stmt->exec_memory, stmt);
        if (begun != SORT_OK) {
            record->sort = nullptr;
            return post_sort_begin_failure(stmt, begun, "error in starting sort routine");
        }
    }

    bool changed = false;
    if (stmt->concurrency != SQL_CONCUR_READ_ONLY) {
        stmt->concurrency = SQL_CONCUR_READ_ONLY;
        changed = true;
    }
    if (stmt->sensitivity != SQL_INSENSITIVE) {
        stmt->sensitivity = SQL_INSENSITIVE;
        changed = true;
    }
    // A catalog result is read once and stored: a keyset-driven or dynamic
    // cursor becomes static.
    if (stmt->cursor_type == SQL_CURSOR_KEYSET_DRIVEN || stmt->cursor_type == SQL_CURSOR_DYNAMIC) {
        stmt->cursor_type = SQL_CURSOR_STATIC;
        stmt->scrollable = SQL_SCROLLABLE;
        changed = true;
    }
    int32_t kind =
        stmt->scrollable == SQL_SCROLLABLE && stmt->cursor_type == SQL_CURSOR_STATIC ? RS_STATIC : RS_FORWARD;
    if (RSCreate(stmt, stmt->exec_memory, kind, ird, 0) == nullptr) return -1;
    if (changed) {
        post_condition(stmt->diag, Condition::option_changed);
        return 1;
    }
    return 0;
}

RowResult fetch_tables(StmtHandle *stmt, int32_t, SQLLEN) {
    CatalogExec *record = catalog_of(stmt);
    if (record == nullptr || record->iterator == nullptr) return ROW_FAILED;
    const DalCode fetched = DALFetch(record->iterator);
    if (fetched == DAL_NO_DATA) return ROW_NONE;
    if (fetched == DAL_ERROR) return ROW_FAILED;
    int32_t answer = fetched == DAL_SUCCESS_WITH_INFO ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    DescHandle *ird = stmt->ird;
    for (int32_t i = 1; i <= ird->count; i++) {
        DescRecord &r = ird->records[i];
        Value *v = record_current_value(r);
        if (v == nullptr) continue;
        int32_t read = 0;
        if (is_text(r.concise_type))
            read = read_text(stmt, record->iterator, i, r, v, &answer);
        else if (is_integer(r.concise_type))
            read = read_integer(record->iterator, i, v, &answer);
        if (read != 0) return ROW_FAILED;
    }
    return answer == SQL_SUCCESS_WITH_INFO ? ROW_READY_WITH_INFO : ROW_READY;
}

RowResult fetch_table_from_sort(StmtHandle *stmt, int32_t, SQLLEN) {
    CatalogExec *record = catalog_of(stmt);
    if (record == nullptr || record->sort == nullptr) return ROW_FAILED;
    const unsigned char *field = nullptr;
    int64_t length = 0;
    int got = SORTget(record->sort, &field, &length);
    if (got == SORT_END_OF_DATA) return ROW_NONE;
    if (got != SORT_OK) return row_answer(SQLRETURN(post_sort_error(stmt, record->sort)));
    DescHandle *ird = stmt->ird;
    field += dm_record_prefix(field, length, record->key_count);
    for (int32_t i = 1; i <= ird->count; i++) {
        DescRecord &r = ird->records[i];
        if (r.value != nullptr && dm_to_value(field, r.value) != 0)
            return row_answer(post_condition_on(stmt, Condition::memory));
        field += dm_field_length(field);
    }
    return ROW_READY;
}

SQLRETURN query_catalog(StmtHandle *stmt, int32_t function, const CatalogArgs *args) {
    CatalogExec *record = catalog_of(stmt);
    if (record == nullptr) return -1;
    DalIterator *it = record->iterator;
    const CatalogName *n = args->names;
    const int32_t *o = args->options;
    DalCode result;
    switch (function) {
    case SQL_API_SQLCOLUMNS:
        result = DALColumns(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length, n[3].text,
                            n[3].length);
        break;
    case SQL_API_SQLGETTYPEINFO: result = DALGetTypeInfo(it, o[0]); break;
    case SQL_API_SQLSPECIALCOLUMNS:
        result = DALSpecialColumns(it, o[0], n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length,
                                   o[1], o[2]);
        break;
    case SQL_API_SQLSTATISTICS:
        result =
            DALStatistics(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length, o[0], o[1], -1);
        break;
    case SQL_API_SQLTABLES:
        result = DALTables(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length, n[3].text,
                           n[3].length);
        break;
    case SQL_API_SQLCOLUMNPRIVILEGES:
        result = DALColumnPrivileges(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length,
                                     n[3].text, n[3].length);
        break;
    case SQL_API_SQLFOREIGNKEYS:
        result = DALForeignKeys(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length, n[3].text,
                                n[3].length, n[4].text, n[4].length, n[5].text, n[5].length);
        break;
    case SQL_API_SQLPRIMARYKEYS:
        result = DALPrimaryKeys(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length);
        break;
    case SQL_API_SQLPROCEDURECOLUMNS:
        result = DALProcedureColumns(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length,
                                     n[3].text, n[3].length);
        break;
    case SQL_API_SQLPROCEDURES:
        result = DALProcedures(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length);
        break;
    case SQL_API_SQLTABLEPRIVILEGES:
        result = DALTablePrivileges(it, n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length);
        break;
    default: return -1;
    }
    if (result == DAL_ERROR) return -1;
    if (stmt->rowset == nullptr) return -1;
    if (result == DAL_NO_DATA) {
        // Nothing to list is an empty result, never "still executing".
        RSSubclassFetcher(stmt->rowset, no_rows);
        return 0;
    }
    int answer = result == DAL_SUCCESS_WITH_INFO ? 1 : 0;
    if (record->sort == nullptr) return answer;
    DescHandle *ird = stmt->ird;
    for (;;) {
        const RowResult fetched = fetch_tables(stmt, SQL_FETCH_NEXT, 0);
        if (fetched == ROW_FAILED) return -1;
        if (fetched == ROW_NONE) break;
        if (fetched == ROW_READY_WITH_INFO) answer = 1;
        DmRecord *row = record->sort_record;
        dm_record_clear(row);
        bool added = true;
        for (int32_t k = 0; k < record->key_count; k++)
            added = added && dm_record_add(row, record_current_value(ird->records[record->keys[k]])) == 0;
        for (int32_t i = 1; i <= ird->count; i++)
            added = added && dm_record_add(row, record_current_value(ird->records[i])) == 0;
        if (!added) return post_condition_on(stmt, Condition::memory);
        if (SORTput(record->sort, row->bytes, row->length) != SORT_OK) return post_sort_error(stmt, record->sort);
    }
    if (SORTexecute(record->sort) != SORT_OK) return post_sort_error(stmt, record->sort);
    RSSubclassFetcher(stmt->rowset, fetch_table_from_sort);
    return answer;
}

void release_cat_func(StmtHandle *stmt, CatalogExec *record) {
    if (record->sort != nullptr) {
        SORTend(record->sort);
        record->sort = nullptr;
        if (record->sort_record != nullptr && stmt->exec_memory != nullptr) {
            dm_record_free(record->sort_record);
            qv_mem_free(stmt->exec_memory, record->sort_record);
        }
        record->sort_record = nullptr;
    }
    if (record->iterator != nullptr) DALCloseIterator(record->iterator);
    record->iterator = nullptr;
}
