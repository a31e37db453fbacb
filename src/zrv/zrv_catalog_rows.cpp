// The column values of the catalog listings (catalogs, schemas, objects,
// fields, the primary key, the row identifier and indexes), and the fetch
// and read dispatch on the iterator's mode (the query mode's own are in
// zrv_query.cpp and zrv_query_rows.cpp). Called through the link's
// Fetch and GetData slots by DALFetch and DALGetData.
#include <sqlext.h>

#include <cstring>

#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

namespace {

constexpr int32_t LONG_SIZE = 2147483647;

// One column value: NULL, a text or a 32-bit integer.
struct Cell {
    enum Kind { null, text, integer } kind = null;
    const char *string = nullptr;
    int32_t number = 0;
};
Cell text(const char *s) { return s ? Cell{Cell::text, s, 0} : Cell{}; }
Cell number(int32_t n) { return Cell{Cell::integer, nullptr, n}; }

// The catalog answers of one field type, by the SQL type code it is
// described as (a short textarea is a string). Sizes marked as field
// lengths: -1 none (the fixed number), 1 L, 2 2L.
struct ColumnsRow {
    int32_t code;
    int32_t data_type; // ODBC 3 code; dates move to SQL_DATE ... SQL_TIMESTAMP for ODBC 2
    int32_t odbc2_type;
    const char *type_name;
    int32_t size;   // COLUMN_SIZE, unless size_from_length
    int32_t buffer; // BUFFER_LENGTH, unless buffer_scale
    int32_t octet;  // CHAR_OCTET_LENGTH, unless octet_scale
    int32_t size_from_length;
    int32_t buffer_scale; // 0 fixed, 1 L, 2 2L
    int32_t octet_scale;
    int32_t radix;
    int32_t datetime_sub;
    int32_t digits; // DECIMAL_DIGITS; -1 NULL
};

constexpr ColumnsRow columns_rows[] = {
    {SQL_CHAR, SQL_WCHAR, SQL_WCHAR, "NCHAR", 0, 0, 0, 1, 2, 2, 0, 0, -1},
    {SQL_VARCHAR, SQL_WVARCHAR, SQL_WVARCHAR, "NVARCHAR", 0, 0, 0, 1, 2, 2, 0, 0, -1},
    // A long textarea has no size of its own in the listing.
    {SQL_LONGVARCHAR, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, "LONGNVARCHAR", LONG_SIZE, LONG_SIZE, LONG_SIZE, 0, 0, 0, 0,
     0, -1},
    {SQL_BINARY, SQL_BINARY, SQL_BINARY, "BINARY", 0, 0, 0, 1, 1, 1, 0, 0, -1},
    // The integers' sizes are ODBC's: 10 and 3 decimal digits, no fraction.
    {SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, "INTEGER", 10, 4, 0, 0, 0, 0, 10, 0, 0},
    {SQL_DOUBLE, SQL_DOUBLE, SQL_DOUBLE, "DOUBLE", 15, 8, 0, 0, 0, 0, 10, 0, -1},
    {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATE, "DATE", 10, 6, 0, 0, 0, 0, 0, SQL_CODE_DATE, -1},
    {SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_TIME, "TIME", 8, 6, 0, 0, 0, 0, 0, SQL_CODE_TIME, -1},
    // A datetime's DECIMAL_DIGITS are its milliseconds.
    {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, "TIMESTAMP", 23, 16, 0, 0, 0, 0, 0, SQL_CODE_TIMESTAMP, 3},
    {SQL_TINYINT, SQL_TINYINT, SQL_TINYINT, "TINYINT", 3, 1, 0, 0, 0, 0, 10, 0, 0},
};

const ColumnsRow &columns_row(int32_t code) {
    for (const ColumnsRow &row : columns_rows)
        if (row.code == code) return row;
    return columns_rows[1]; // any other type reads as NVARCHAR
}

int32_t scaled(int32_t scale, int32_t fixed, int32_t length) { return scale == 0 ? fixed : scale * length; }

Cell field_cell(const ZrvIterator *it, int32_t column) {
    auto *reply = static_cast<const describeSObject_reply *>(it->reply);
    const field_entry &f = reply->fields[it->row];
    const ColumnsRow &row = columns_row(zrv_described_code(f));
    bool odbc3 = zrv_odbc3_dates(it->driver ? it->driver->odbc_version : 0);
    switch (column) {
    case 1: return text("SF");
    case 2: return text("DBO");
    case 3: return text(reply->name);
    case 4: return text(f.name);
    case 5: return number(odbc3 ? row.data_type : row.odbc2_type);
    case 6: return text(row.type_name);
    case 7: return number(scaled(row.size_from_length, row.size, f.length));
    case 8: return number(scaled(row.buffer_scale, row.buffer, f.length));
    case 9: return row.digits < 0 ? Cell{} : number(row.digits);
    case 10: return number(row.radix);
    case 11: return number(f.nillable ? SQL_NULLABLE : SQL_NO_NULLS);
    case 14: return number(zrv_described_code(f));
    case 15: return number(row.datetime_sub);
    case 16: return number(scaled(row.octet_scale, row.octet, f.length));
    case 17: return number(it->row + 1);
    case 18: return text(f.nillable ? "Yes" : "No");
    default: return {};
    }
}

Cell statistics_cell(const ZrvIterator *it, int32_t column) {
    if (column == 1) return text("SF");
    if (column == 2) return text("DBO");
    if (column == 3) return text(it->table_name);
    if (it->row == 0) return column == 7 ? number(0) : Cell{}; // the table's statistics row
    auto *reply = static_cast<const describeSObject_reply *>(it->reply);
    const field_entry &f = reply->fields[it->row - 1];
    switch (column) {
    case 4: return number(it->unique ? 0 : 1);
    case 6: return text(f.name);
    case 7: return number(SQL_INDEX_OTHER);
    case 8: return number(1);
    case 9: return text(f.name);
    default: return {};
    }
}

Cell objects_cell(const ZrvIterator *it, int32_t column) {
    auto *reply = static_cast<const describeGlobal_reply *>(it->reply);
    switch (column) {
    case 1: return text("SF");
    case 2: return text("DBO");
    case 3: return text(reply->entries[it->row].name);
    case 4: return text("TABLE");
    default: return {};
    }
}

Cell special_columns_cell(int32_t column) {
    switch (column) {
    case 1: return number(SQL_SCOPE_SESSION);
    case 2: return text("Id");
    case 3: return number(SQL_WCHAR);
    case 4: return text("NCHAR");
    case 5: return number(18);
    case 6: return number(36);
    case 8: return number(SQL_PC_NOT_PSEUDO);
    default: return {};
    }
}

Cell primary_key_cell(const ZrvIterator *it, int32_t column) {
    switch (column) {
    case 1: return text("SF");
    case 2: return text("DBO");
    case 3: return text(it->table_name);
    case 4: return text("Id");
    case 5: return number(1);
    default: return {};
    }
}

Cell cell_of(const ZrvIterator *it, int32_t column) {
    switch (it->mode) {
    case ZRV_MODE_OBJECTS: return objects_cell(it, column);
    case ZRV_MODE_FIELDS: return field_cell(it, column);
    case ZRV_MODE_SPECIAL_COLUMNS: return special_columns_cell(column);
    case ZRV_MODE_PRIMARY_KEY: return primary_key_cell(it, column);
    case ZRV_MODE_STATISTICS: return statistics_cell(it, column);
    case ZRV_MODE_CATALOGS: return column == 1 ? text("SF") : Cell{};
    case ZRV_MODE_SCHEMAS: return column == 2 ? text("DBO") : Cell{};
    default: return {};
    }
}

// True when the iterator stands on a row of its listing.
bool on_row(const ZrvIterator *it) {
    if (it->row < 0) return false;
    switch (it->mode) {
    case ZRV_MODE_OBJECTS: return it->row < static_cast<const describeGlobal_reply *>(it->reply)->count;
    case ZRV_MODE_FIELDS: return it->row < static_cast<const describeSObject_reply *>(it->reply)->count;
    case ZRV_MODE_STATISTICS: return it->row <= static_cast<const describeSObject_reply *>(it->reply)->count;
    default: return true;
    }
}

} // namespace

DalCode zrv_catalog_data(ZrvIterator *it, int32_t column, void *buffer, int64_t buffer_length, int64_t *length) {
    Cell cell = on_row(it) ? cell_of(it, column) : Cell{};
    switch (cell.kind) {
    case Cell::null: *length = -1; break;
    case Cell::integer:
        // Whatever C type was asked, an integer is 4 bytes.
        memcpy(buffer, &cell.number, sizeof cell.number);
        *length = sizeof cell.number;
        break;
    case Cell::text: {
        size_t n = strlen(cell.string);
        if (buffer_length <= 0) {
            *length = static_cast<int64_t>(n);
            break;
        }
        if (static_cast<int64_t>(n) >= buffer_length) n = static_cast<size_t>(buffer_length - 1);
        memcpy(buffer, cell.string, n);
        static_cast<char *>(buffer)[n] = '\0';
        *length = static_cast<int64_t>(n);
        break;
    }
    }
    return DAL_SUCCESS;
}

extern "C" {

DalCode ZRVFetch(void *iterator) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    if (it->end) return DAL_NO_DATA;
    if (it->mode == ZRV_MODE_QUERY) {
        ZrvReportScope scope(it->driver, it->statement);
        return zrv_query_fetch(it);
    }
    return zrv_catalog_fetch(it);
}

DalCode ZRVGetData(void *iterator, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                   int64_t *length) {
    auto *it = static_cast<ZrvIterator *>(iterator);
    if (it->mode == ZRV_MODE_NONE) return DAL_NO_DATA;
    if (it->mode == ZRV_MODE_QUERY) {
        ZrvReportScope scope(it->driver, it->statement);
        return get_data_from_query(it, it->driver, column, c_type, buffer, buffer_length, length);
    }
    return zrv_catalog_data(it, column, buffer, buffer_length, length);
}
}
