// The VIEWS driver's iterator: the type catalogue (SQLGetTypeInfo for the
// whole connection, from one type table read in the numbering of the
// handle's ODBC version), the listings of stored views (always empty: the
// store keeps nothing), the clean-up before DROP TABLE, and the refusal of
// every change.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "dal/dal.h"
#include "dal/views_internal.h"
#include "qvsf/type_info.h"
#include "support/diag.h"
#include "support/memory.h"
#include "support/conditions.h"

namespace {

// One row of the type table: an SQL type and, for a row that overrides the
// built-in description, its auto-unique value, name and nullability (a row
// that does not override gives the type alone); and the column size of a
// type whose columns are described larger than the built-in size (0: that one).
struct TypeRow {
    int32_t sql_type;
    bool overrides = false;
    int32_t auto_unique = 0;
    const char *name = nullptr;
    int32_t nullable = 0;
    int32_t column_size = 0;
};

// The types of both ODBC versions, in ODBC 3's numbering. An ODBC 2 handle
// reads the date and time rows in its own numbering and lists no interval,
// a kind ODBC 2 does not have (type_for).
constexpr TypeRow kTypes[] = {
    {SQL_CHAR},
    {SQL_WCHAR},
    {SQL_VARCHAR},
    {SQL_WVARCHAR},
    {SQL_LONGVARCHAR},
    {SQL_WLONGVARCHAR},
    {SQL_DECIMAL},
    {SQL_NUMERIC},
    {SQL_SMALLINT},
    {SQL_INTEGER},
    {SQL_INTEGER, true, 1, "AUTONUMBER", 0},
    {SQL_REAL},
    {SQL_FLOAT},
    {SQL_DOUBLE},
    {SQL_BIT},
    {SQL_TINYINT},
    {SQL_BIGINT},
    // A base64 field is described as BINARY of up to BINARY_MOST_BYTES, and a
    // VARBINARY column mixed with one as that many too: an application
    // choosing a type by its size is not told less than a column holds.
    {.sql_type = SQL_BINARY, .column_size = BINARY_MOST_BYTES},
    {.sql_type = SQL_VARBINARY, .column_size = BINARY_MOST_BYTES},
    {SQL_LONGVARBINARY},
    {SQL_TYPE_DATE},
    {SQL_TYPE_TIME},
    {SQL_TYPE_TIMESTAMP},
    {SQL_INTERVAL_MONTH},
    {SQL_INTERVAL_YEAR},
    {SQL_INTERVAL_DAY},
    {SQL_INTERVAL_HOUR},
    {SQL_INTERVAL_MINUTE},
    {SQL_INTERVAL_SECOND},
    {SQL_INTERVAL_DAY_TO_HOUR},
    {SQL_INTERVAL_DAY_TO_MINUTE},
    {SQL_INTERVAL_DAY_TO_SECOND},
    {SQL_INTERVAL_HOUR_TO_MINUTE},
    {SQL_INTERVAL_HOUR_TO_SECOND},
    {SQL_INTERVAL_MINUTE_TO_SECOND},
};

// ODBC 3's date and time codes less ODBC 2's.
constexpr int32_t kDateShift = SQL_TYPE_DATE - SQL_DATE;

bool is_odbc3_date(int32_t t) { return t >= SQL_TYPE_DATE && t <= SQL_TYPE_TIMESTAMP; }
bool is_interval_code(int32_t t) { return t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND; }

// The row's type as a handle of the version numbers it; 0 for a row that
// version does not list.
int32_t type_for(const TypeRow &row, bool odbc3) {
    if (odbc3) return row.sql_type;
    if (is_interval_code(row.sql_type)) return 0;
    return is_odbc3_date(row.sql_type) ? row.sql_type - kDateShift : row.sql_type;
}

enum Mode : int32_t { MODE_NONE = 0, MODE_TYPES = 1, MODE_LISTING = 2 };

struct ViewsIterator {
    StmtHandle *statement;
    ViewsHandle *handle;
    int32_t no_more;
    int32_t mode;
    int32_t requested; // SQL type asked for; 0 all
    size_t row;        // next row of the type table
    TypeInfo type;     // the current row's description
};

ViewsIterator *as_iterator(void *it) { return static_cast<ViewsIterator *>(it); }

// Changes and DDL: this driver keeps nothing, and says so.
DalCode read_only(void *it, const char *operation) {
    ViewsIterator *iterator = as_iterator(it);
    if (iterator == nullptr) return DAL_ERROR;
    char text[160];
    std::snprintf(text, sizeof text, "VIEWS driver is read only (%s)", operation);
    post_condition_on(iterator->statement, Condition::general, text);
    return DAL_ERROR;
}

DalCode put_text_or_null(const char *text, void *buffer, int64_t buffer_length, int64_t *length) {
    return text[0] == '\0' ? put_null(length) : put_text(text, buffer, buffer_length, length);
}

bool is_datetime_or_interval(const TypeInfo &t) {
    return t.verbose_type == SQL_DATETIME || t.verbose_type == SQL_INTERVAL;
}

void *VIEWOpenIterator(StmtHandle *statement, void *dh) {
    auto *it = static_cast<ViewsIterator *>(qv_mem_block_calloc(1, sizeof(ViewsIterator)));
    if (it == nullptr) {
        post_condition_on(statement, Condition::memory);
        return nullptr;
    }
    it->statement = statement;
    it->handle = static_cast<ViewsHandle *>(dh);
    return it;
}

void VIEWCloseIterator(void *it) { qv_mem_block_free(it); }
void VIEWResetIterator(void *) {}

DalCode VIEWGetTypeInfo(void *iterator, int32_t sql_type) {
    ViewsIterator *it = as_iterator(iterator);
    it->no_more = 0;
    it->mode = MODE_TYPES;
    it->row = 0;
    bool odbc3 = it->handle->odbc_version >= 3;
    // The date types of the other version's numbering ask for this one's.
    if (odbc3 && sql_type >= SQL_DATE && sql_type <= SQL_TIMESTAMP)
        sql_type += kDateShift;
    else if (!odbc3 && is_odbc3_date(sql_type))
        sql_type -= kDateShift;
    it->requested = sql_type;
    return DAL_SUCCESS;
}

DalCode VIEWFetch(void *iterator) {
    ViewsIterator *it = as_iterator(iterator);
    if (it->no_more) return DAL_NO_DATA;
    if (it->mode == MODE_LISTING) return DAL_NO_DATA;
    if (it->mode != MODE_TYPES) return DAL_ERROR;
    const bool odbc3 = it->handle->odbc_version >= 3;
    auto wanted = [&](int32_t type) { return type != 0 && (it->requested == 0 || type == it->requested); };
    while (it->row < std::size(kTypes) && !wanted(type_for(kTypes[it->row], odbc3))) it->row++;
    if (it->row >= std::size(kTypes)) {
        it->no_more = 1;
        return DAL_NO_DATA;
    }
    const TypeRow &row = kTypes[it->row++];
    std::memset(&it->type, 0, sizeof it->type);
    DsTypeInfo describe{&it->type, type_for(row, odbc3), 0};
    it->handle->services(DS_TYPE_INFO, &describe);
    if (row.column_size) it->type.max_column_size = row.column_size;
    if (row.overrides) {
        it->type.auto_unique = row.auto_unique;
        it->type.nullable = row.nullable;
        std::snprintf(it->type.type_name, sizeof it->type.type_name, "%s", row.name);
        std::snprintf(it->type.local_type_name, sizeof it->type.local_type_name, "%s", row.name);
    }
    return DAL_SUCCESS;
}

// The SQLGetTypeInfo columns of the current row. A size or attribute the
// type does not have (-1), or whose total is unknown (-4), reads as the
// largest size, or as NULL for the unsigned attribute.
DalCode VIEWGetData(void *iterator, int32_t column, int32_t, void *buffer, int64_t buffer_length, int64_t *length) {
    ViewsIterator *it = as_iterator(iterator);
    if (it->mode != MODE_TYPES) return DAL_ERROR;
    const TypeInfo &t = it->type;
    switch (column) {
    case 1: return put_text(t.type_name, buffer, buffer_length, length);
    case 2: return put_integer(t.concise_type, buffer, length);
    case 3:
        if (t.column_size == -1) return put_null(length);
        return put_integer(t.max_column_size, buffer, length);
    case 4: return put_text_or_null(t.literal_prefix, buffer, buffer_length, length);
    case 5: return put_text_or_null(t.literal_suffix, buffer, buffer_length, length);
    case 6: return put_text_or_null(t.create_params, buffer, buffer_length, length);
    case 7: return put_integer(t.nullable, buffer, length);
    case 8: return put_integer(t.case_sensitive, buffer, length);
    case 9: return put_integer(t.searchable, buffer, length);
    case 10: return t.is_unsigned < 0 ? put_null(length) : put_integer(t.is_unsigned, buffer, length);
    case 11: return put_integer(t.fixed_prec_scale, buffer, length);
    case 12: return put_integer(t.auto_unique, buffer, length);
    case 13: return put_text(t.local_type_name, buffer, buffer_length, length);
    case 14: return put_integer(t.min_scale, buffer, length);
    case 15: return put_integer(t.max_scale, buffer, length);
    case 16: return put_integer(t.verbose_type, buffer, length);
    // The sub-code of a date or time type as well as of an interval, as
    // ODBC defines it and as SQLColumns reports it.
    case 17: return is_datetime_or_interval(t) ? put_integer(t.sub_code, buffer, length) : put_null(length);
    case 18: return t.radix > 0 ? put_integer(t.radix, buffer, length) : put_null(length);
    case 19:
        return t.verbose_type == SQL_INTERVAL ? put_integer(t.leading_precision, buffer, length) : put_null(length);
    default: *length = 0; return DAL_SUCCESS;
    }
}

// A listing of stored views: the store keeps none, so no pattern is even
// compiled and the listing has no rows.
DalCode no_views(void *iterator) {
    ViewsIterator *it = as_iterator(iterator);
    (void)views_stored(it->handle->connection);
    it->mode = MODE_LISTING;
    it->no_more = 1;
    return DAL_SUCCESS;
}

DalCode VIEWTables(void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                   int32_t) {
    return no_views(it);
}
DalCode VIEWColumns(void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                    int32_t) {
    return no_views(it);
}
DalCode VIEWPrimaryKeys(void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t) {
    return no_views(it);
}
DalCode VIEWSpecialColumns(void *it, int32_t, const char *, int32_t, const char *, int32_t, const char *, int32_t,
                           int32_t, int32_t) {
    return no_views(it);
}
DalCode VIEWStatistics(void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, int32_t,
                       int32_t) {
    return no_views(it);
}
DalCode VIEWForeignKeys(void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                        int32_t, const char *, int32_t, const char *, int32_t) {
    return no_views(it);
}

DalCode VIEWCreateTable(void *it, TableInfo *, int32_t, void *, int32_t, void *, int32_t, void *) {
    return read_only(it, "CREATE TABLE");
}
DalCode VIEWCreateIndex(void *it, TableInfo *, void *, int32_t, int32_t, KeyColumn *) {
    return read_only(it, "CREATE INDEX");
}
DalCode VIEWDropTable(void *it, TableInfo *) { return read_only(it, "DROP TABLE"); }
DalCode VIEWDropIndex(void *it, TableInfo *, void *) { return read_only(it, "DROP INDEX"); }
DalCode VIEWFetchRow(void *it, TableInfo *, ColumnInfo *, int32_t, Restriction *, int32_t, void *) {
    return read_only(it, "FetchRow");
}
DalCode VIEWInsert(void *it, TableInfo *, int32_t, Restriction *, int32_t *, int32_t *) {
    return read_only(it, "INSERT");
}
DalCode VIEWDeleteRow(void *it, TableInfo *, int32_t, Restriction *, int32_t *) { return read_only(it, "DELETE"); }
DalCode VIEWUpdateRow(void *it, TableInfo *, int32_t, Restriction *, int32_t, Restriction *, int32_t *, int32_t *) {
    return read_only(it, "UPDATE");
}
// A batch of changes: each record refused as one row is, on its own.
DalCode VIEWChangeRows(void *it, TableInfo *, int32_t kind, int32_t count, DalRowChange *rows) {
    kind = dal_change_kind(kind);
    const char *operation = kind == DAL_CHANGE_INSERT ? "INSERT" : kind == DAL_CHANGE_UPDATE ? "UPDATE" : "DELETE";
    for (int32_t i = 0; i < count; ++i) {
        rows[i].outcome = read_only(it, operation);
        rows[i].posted = 1;
    }
    return DAL_SUCCESS;
}
DalCode VIEWDropColumn(void *it, TableInfo *, const char *, int32_t) { return read_only(it, "DROP COLUMN"); }
DalCode VIEWAddColumn(void *it, TableInfo *, int32_t, void *) { return read_only(it, "ADD COLUMN"); }

} // namespace

// No view is ever stored, so none reads the dropped table.
DalCode drop_matching_view(StmtHandle *stmt, void *) {
    (void)views_stored(stmt->dbc);
    return DAL_SUCCESS;
}

void fill_views_catalog(DriverLink *link) {
    link->OpenIterator = VIEWOpenIterator;
    link->CloseIterator = VIEWCloseIterator;
    link->ResetIterator = VIEWResetIterator;
    link->Fetch = VIEWFetch;
    link->GetData = VIEWGetData;
    link->GetTypeInfo = VIEWGetTypeInfo;
    link->Tables = VIEWTables;
    link->Columns = VIEWColumns;
    link->ColumnPrivileges = VIEWColumns;
    link->PrimaryKeys = VIEWPrimaryKeys;
    link->TablePrivileges = VIEWPrimaryKeys;
    link->SpecialColumns = VIEWSpecialColumns;
    link->Statistics = VIEWStatistics;
    link->ForeignKeys = VIEWForeignKeys;
    link->CreateTable = VIEWCreateTable;
    link->CreateIndex = VIEWCreateIndex;
    link->DropTable = VIEWDropTable;
    link->DropIndex = VIEWDropIndex;
    link->FetchRow = VIEWFetchRow;
    link->Insert = VIEWInsert;
    link->DeleteRow = VIEWDeleteRow;
    link->UpdateRow = VIEWUpdateRow;
    link->ChangeRows = VIEWChangeRows;
    link->DropColumn = VIEWDropColumn;
    link->AddColumn = VIEWAddColumn;
}
