// The test driver's slots: connection life, capability answers, table and
// column descriptions (NUMERIC precisions too), keys (named columns or one pseudo-column: bookmark,
// row identifier, no usable key), injected answers of Open, Connect,
// OpenIterator, GetTableInfo, GetColumnInfo and TablePKInfo, iterators over in-memory rows with simple
// comparison filters, piecewise reads, statistics and transactions. Every
// slot appends to the call record first. Posts through the DriverServices
// function it was opened with, as a real driver does.
//
// What the test driver can do (grow this list with it):
// - tables with typed columns, rows, keys, indexes and cardinality;
// - capability answers (GetInfo), injected Open/Connect/OpenIterator/
//   GetTableInfo/StartTransaction answers, the record of every call;
// - recording statements of the test build (test_statements.cpp): INSERT
//   INTO t [(columns)] VALUES (...) and CREATE TABLE, validated into kinds
//   of their own, each INSERT set's values recorded in `inserted`, chosen
//   sets failed on request (fail_insert_sets, fail_every_insert);
// - a gate (qvsf_test_gate) that holds a recording statement until opened.
#include "testdriver/test_driver.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvsf/value.h"
#include "support/connstr.h"
#include "validate/types.h"

namespace testdrv {

namespace {

Driver the_driver;

struct Handle {
    ConnHandle *connection;
    DriverServices services;
    std::string dsn;
    int32_t odbc_version = 0;
};

// The rows of one scan, or of one Statistics call.
struct Iterator {
    Handle *handle = nullptr;
    StmtHandle *statement = nullptr;
    const Table *table = nullptr;
    std::vector<std::vector<Cell>> rows;  // the rows this request returns
    size_t next = 0;                      // rows[next - 1] is current
    std::map<int32_t, size_t> offsets;    // bytes already read per column
    int32_t last_column = 0;
};

void record(const std::string &op, const std::string &detail = "") {
    the_driver.calls.push_back({op, detail});
}

void post(Handle *handle, void *on, const char *sqlstate, const char *text) {
    DsPostError record{on, "Test Driver", 0, sqlstate, text};
    if (handle->services != nullptr)
        handle->services(DS_POST_ERROR, &record);
}

std::string attributes_text(AttrList *attributes) {
    char buffer[4096];
    generate_connection_string(attributes, buffer, sizeof buffer);
    return buffer;
}

bool is_numeric_type(int32_t sql_type) {
    return (sql_type >= 2 && sql_type <= 8) || sql_type == -5 || sql_type == -6;
}

bool is_text_or_binary(int32_t sql_type) {
    return sql_type == 1 || sql_type == 12 || sql_type == -1 || sql_type == -8 || sql_type == -9 ||
           sql_type == -10 || sql_type == -2 || sql_type == -3 || sql_type == -4;
}

// Fills the type record of a column: the engine's built-in record of its
// SQL type, with the column's own size for text and binary types (0 keeps
// the built-in sizes).
void describe(TypeInfo &type, const Column &column) {
    std::memset(&type, 0, sizeof type);
    if (get_extended_type_info(&type, column.sql_type) != 0) {
        type.concise_type = column.sql_type;  // a type the engine does not know
        type.verbose_type = column.sql_type;
        type.nullable = 1;
    }
    if (is_text_or_binary(column.sql_type) && column.size > 0) {
        type.column_size = column.size;
        type.precision = column.size;
        type.octet_length = column.size;
        type.display_size = column.size;
    }
    if (column.precision > 0) {
        type.precision = column.precision;
        type.scale = column.scale;
        type.octet_length = type.display_size = column.precision + 2;
    }
}

const Table *lookup(const char *table) {
    return table != nullptr ? the_driver.find(table) : nullptr;
}

// Compares a field with a restriction's value: numbers as numbers, text as text.
int compare(const Cell &cell, const Value *value, bool numeric) {
    if (numeric || value->type == VT_INTEGER || value->type == VT_BIGINT || value->type == VT_DOUBLE) {
        double a = std::atof(cell.text.c_str());
        double b = value->type == VT_INTEGER  ? value->data.integer
                   : value->type == VT_BIGINT ? static_cast<double>(value->data.bigint)
                   : value->type == VT_DOUBLE ? value->data.dbl
                   : value->type == VT_CHAR   ? std::atof(value->data.text)
                                              : 0.0;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const char *b = value->type == VT_CHAR ? value->data.text : "";
    return std::strcmp(cell.text.c_str(), b);
}

// Whether a row passes one restriction. LIKE, IN and column-to-column
// comparisons are left to the engine's re-check: every row passes them.
bool passes(const Table &table, const std::vector<Cell> &row, const Restriction &r) {
    int32_t column = r.column_number - 1;
    if (column < 0 || column >= static_cast<int32_t>(row.size()))
        return true;
    const Cell &cell = row[column];
    if (r.op == 15)
        return cell.null;
    if (r.value == nullptr || r.op < 7 || r.op > 12)
        return true;
    if (cell.null || value_is_null(r.value))
        return false;
    int c = compare(cell, r.value, is_numeric_type(table.columns[column].sql_type));
    switch (r.op) {
    case 7: return c < 0;
    case 8: return c > 0;
    case 9: return c >= 0;
    case 10: return c <= 0;
    case 11: return c == 0;
    default: return c != 0;
    }
}

std::string restriction_text(const Restriction &r) {
    std::string text = std::to_string(r.column_number) + " op " + std::to_string(r.op);
    if (r.value != nullptr && !value_is_null(r.value)) {
        if (r.value->type == VT_CHAR)
            text += " '" + std::string(r.value->data.text) + "'";
        else if (r.value->type == VT_INTEGER)
            text += " " + std::to_string(r.value->data.integer);
    }
    return text;
}

// --- connection life ------------------------------------------------------

int32_t TDOpen(ConnHandle *connection, void **driver_handle, DriverServices services,
               const char *dsn) {
    record("Open", dsn != nullptr ? dsn : "");
    if (the_driver.open_result != DAL_SUCCESS && the_driver.open_result != DAL_SUCCESS_WITH_INFO) {
        if (the_driver.open_result == DAL_ERROR) {
            Handle scratch{connection, services, "", 0};
            post(&scratch, connection, "08001", "test driver refuses to open");
        }
        return the_driver.open_result;
    }
    auto *handle = new Handle{connection, services, dsn != nullptr ? dsn : "", 0};
    *driver_handle = handle;
    return the_driver.open_result;
}

int32_t TDClose(void *dh) {
    record("Close");
    delete static_cast<Handle *>(dh);
    return DAL_SUCCESS;
}

int32_t TDConnect(void *dh, AttrList *attributes, void *, char *out, int32_t out_length) {
    auto *handle = static_cast<Handle *>(dh);
    record("Connect", attributes_text(attributes));
    if (the_driver.connect_result == DAL_ERROR)
        post(handle, handle->connection, "08001", "test driver refuses to connect");
    if (out != nullptr)
        std::snprintf(out, static_cast<size_t>(out_length) + 1, "%s", the_driver.connect_output.c_str());
    return the_driver.connect_result;
}

int32_t TDDisconnect(void *) {
    record("Disconnect");
    return DAL_SUCCESS;
}

int32_t TDGetInfo(void *, int32_t code, void *answer) {
    record("GetInfo", std::to_string(code));
    if (code == 2) {
        *static_cast<double *>(answer) = the_driver.cost_factor;
        return DAL_SUCCESS;
    }
    auto found = the_driver.info.find(code);
    if (found != the_driver.info.end())
        *static_cast<int32_t *>(answer) = found->second;
    return DAL_SUCCESS;
}

int32_t TDSetInfo(void *dh, int32_t code, int32_t value) {
    record("SetInfo", std::to_string(code) + " " + std::to_string(value));
    if (code == 0)
        static_cast<Handle *>(dh)->odbc_version = value;
    return DAL_SUCCESS;
}

// --- descriptions -----------------------------------------------------------

int32_t TDGetTableInfo(StmtHandle *, void *, const char *catalog, int32_t, const char *schema,
                       int32_t, const char *table, int32_t, TableInfo *info) {
    record("GetTableInfo", table != nullptr ? table : "");
    if (the_driver.table_info_result)
        return *the_driver.table_info_result;
    const Table *t = lookup(table);
    if (t == nullptr)
        return DAL_NOT_FOUND;
    std::memset(info, 0, sizeof *info);
    std::snprintf(info->catalog, sizeof info->catalog, "%s", t->catalog.c_str());
    std::snprintf(info->schema, sizeof info->schema, "%s", t->schema.c_str());
    std::snprintf(info->table, sizeof info->table, "%s", t->name.c_str());
    info->column_count = static_cast<int32_t>(t->columns.size());
    info->key_count = t->key_pseudo ? 1 : static_cast<int32_t>(t->key.size());
    (void)catalog;
    (void)schema;
    return DAL_SUCCESS;
}

int32_t TDGetColumnInfo(StmtHandle *, void *, const char *, int32_t, const char *, int32_t,
                        const char *table, int32_t, int32_t count, ColumnInfo *columns) {
    record("GetColumnInfo", std::string(table != nullptr ? table : "") + " " + std::to_string(count));
    if (the_driver.column_info_result)
        return *the_driver.column_info_result;
    const Table *t = lookup(table);
    if (t == nullptr)
        return DAL_NOT_FOUND;
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(t->columns.size()); i++) {
        ColumnInfo &c = columns[i];
        std::memset(&c, 0, sizeof c);
        std::snprintf(c.catalog, sizeof c.catalog, "%s", t->catalog.c_str());
        std::snprintf(c.schema, sizeof c.schema, "%s", t->schema.c_str());
        std::snprintf(c.table, sizeof c.table, "%s", t->name.c_str());
        std::snprintf(c.column, sizeof c.column, "%s", t->columns[i].name.c_str());
        describe(c.type, t->columns[i]);
        c.column_number = i + 1;
        c.driver_index = -1;
        c.used = 1;  // the layer clears it
    }
    return DAL_SUCCESS;
}

int32_t TDTablePKInfo(StmtHandle *, void *, const char *, int32_t, const char *, int32_t,
                      const char *table, int32_t, int32_t key_count, KeyColumn *keys,
                      TableInfo *, ColumnInfo *) {
    record("TablePKInfo", table != nullptr ? table : "");
    const Table *t = lookup(table);
    if (t == nullptr)
        return DAL_NOT_FOUND;
    // An injected answer comes with the keys filled as usual.
    if (the_driver.pk_info_result) {
        std::optional<int32_t> injected = the_driver.pk_info_result;
        the_driver.pk_info_result.reset();
        TDTablePKInfo(nullptr, nullptr, nullptr, 0, nullptr, 0, table, 0, key_count, keys, nullptr, nullptr);
        the_driver.pk_info_result = injected;
        return *injected;
    }
    if (t->key_pseudo && key_count > 0) {
        std::memset(&keys[0], 0, sizeof keys[0]);
        keys[0].column = *t->key_pseudo;
        return DAL_SUCCESS;
    }
    if (t->key.empty() && key_count > 0) {
        std::memset(&keys[0], 0, sizeof keys[0]);
        keys[0].column = KEY_NO_USABLE_KEY;
        return DAL_SUCCESS;
    }
    for (int32_t i = 0; i < key_count && i < static_cast<int32_t>(t->key.size()); i++) {
        std::memset(&keys[i], 0, sizeof keys[i]);
        std::snprintf(keys[i].name, sizeof keys[i].name, "%s", t->key[i].c_str());
        keys[i].ascending = 1;
        for (size_t c = 0; c < t->columns.size(); c++) {
            if (strcasecmp(t->columns[c].name.c_str(), t->key[i].c_str()) == 0)
                keys[i].column = static_cast<int32_t>(c);
        }
    }
    return DAL_SUCCESS;
}

// --- iterators ----------------------------------------------------------------

void *TDOpenIterator(StmtHandle *statement, void *dh) {
    record("OpenIterator");
    auto *handle = static_cast<Handle *>(dh);
    if (the_driver.open_iterator_fails) {
        post(handle, statement, "HY001", "test driver has no iterator");
        return nullptr;
    }
    auto *iterator = new Iterator;
    iterator->handle = handle;
    iterator->statement = statement;
    return iterator;
}

void TDCloseIterator(void *it) {
    record("CloseIterator");
    delete static_cast<Iterator *>(it);
}

void TDResetIterator(void *it) {
    record("ResetIterator");
    auto *iterator = static_cast<Iterator *>(it);
    iterator->rows.clear();
    iterator->next = 0;
    iterator->offsets.clear();
}

int32_t TDSetTimeout(void *, int32_t seconds) {
    record("SetTimeout", std::to_string(seconds));
    return DAL_SUCCESS;
}

int32_t TDStartQuery(void *it, TableInfo *table, ColumnInfo *, int32_t *, int32_t count,
                     Restriction **restrictions) {
    auto *iterator = static_cast<Iterator *>(it);
    std::string detail = table->table;
    int32_t n = count < 0 ? -count : count;
    for (int32_t i = 0; i < n; i++)
        detail += (i == 0 ? (count < 0 ? " OR " : " AND ") : ", ") + restriction_text(*restrictions[i]);
    record("StartQuery", detail);
    const Table *t = lookup(table->table);
    if (t == nullptr)
        return DAL_NOT_FOUND;
    iterator->table = t;
    iterator->rows.clear();
    for (const auto &row : t->rows) {
        bool keep = count >= 0;
        for (int32_t i = 0; i < n; i++) {
            bool ok = passes(*t, row, *restrictions[i]);
            keep = count >= 0 ? keep && ok : keep || ok;
        }
        if (n == 0 || keep)
            iterator->rows.push_back(row);
    }
    iterator->next = 0;
    return DAL_SUCCESS;
}

int32_t TDFetch(void *it) {
    record("Fetch");
    auto *iterator = static_cast<Iterator *>(it);
    iterator->offsets.clear();
    if (iterator->next >= iterator->rows.size())
        return DAL_NO_DATA;
    iterator->next++;
    return DAL_SUCCESS;
}

// Reads one field. Text and binary come in pieces: each call delivers what
// fits (text keeps one byte for its terminator), answers 1 while more
// remains, and reports the length still to come.
int32_t TDGetData(void *it, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                  int64_t *length) {
    auto *iterator = static_cast<Iterator *>(it);
    record("GetData", std::to_string(column) + " " + std::to_string(c_type) + " " +
                          std::to_string(buffer_length));
    if (iterator->next == 0 || iterator->next > iterator->rows.size() || column < 1 ||
        column > static_cast<int32_t>(iterator->rows[iterator->next - 1].size())) {
        post(iterator->handle, iterator->statement, "07009", "Invalid descriptor index");
        return DAL_ERROR;
    }
    const Cell &cell = iterator->rows[iterator->next - 1][column - 1];
    if (cell.null) {
        *length = -1;
        return DAL_SUCCESS;
    }
    switch (c_type) {
    case 4:  // SQL_C_LONG
        *static_cast<int32_t *>(buffer) = std::atoi(cell.text.c_str());
        *length = 4;
        return DAL_SUCCESS;
    case -25:  // SQL_C_SBIGINT
        *static_cast<int64_t *>(buffer) = std::atoll(cell.text.c_str());
        *length = 8;
        return DAL_SUCCESS;
    case 8:  // SQL_C_DOUBLE
        *static_cast<double *>(buffer) = std::atof(cell.text.c_str());
        *length = 8;
        return DAL_SUCCESS;
    case 91:    // SQL_C_TYPE_DATE, from "yyyy-mm-dd"
    case 93: {  // SQL_C_TYPE_TIMESTAMP, from "yyyy-mm-dd[ hh:mm:ss]"
        int f[6] = {};
        std::sscanf(cell.text.c_str(), "%d-%d-%d %d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
        auto *out = static_cast<int16_t *>(buffer); // the fields are 16 bits wide
        for (int i = 0; i < (c_type == 91 ? 3 : 6); ++i) out[i] = static_cast<int16_t>(f[i]);
        if (c_type == 93) std::memset(out + 6, 0, 4); // the fraction
        *length = c_type == 91 ? 6 : 16;
        return DAL_SUCCESS;
    }
    case 1:     // SQL_C_CHAR
    case -2: {  // SQL_C_BINARY
        size_t &offset = iterator->offsets[column];
        size_t remaining = cell.text.size() - offset;
        int64_t room = c_type == 1 ? buffer_length - 1 : buffer_length;
        if (room < 0)
            room = 0;
        size_t piece = remaining < static_cast<size_t>(room) ? remaining : static_cast<size_t>(room);
        std::memcpy(buffer, cell.text.data() + offset, piece);
        if (c_type == 1 && buffer_length > 0)
            static_cast<char *>(buffer)[piece] = '\0';
        if (c_type == 1 && the_driver.junk_after_text && buffer_length > static_cast<int64_t>(piece) + 1)
            std::memset(static_cast<char *>(buffer) + piece + 1, 'J', buffer_length - piece - 1);
        *length = static_cast<int64_t>(remaining);
        offset += piece;
        return piece < remaining ? DAL_SUCCESS_WITH_INFO : DAL_SUCCESS;
    }
    default:
        post(iterator->handle, iterator->statement, "HYC00", "test driver cannot deliver this type");
        return DAL_ERROR;
    }
}

// SQLStatistics rows: the table's cardinality row (TYPE 0), then one row per
// index column.
// The start of every catalog listing: records the call, waits at the gate
// when asked, and gives the injected answer. False when the listing stops
// there with *answer.
bool catalog_start(Iterator *iterator, const std::string &op, const std::string &detail, int32_t *answer) {
    record(op, detail);
    if (the_driver.catalog_gate)
        gate().pass();
    iterator->rows.clear();
    iterator->next = 0;
    iterator->table = nullptr;
    *answer = the_driver.catalog_result.value_or(DAL_SUCCESS);
    if (*answer == DAL_ERROR)
        post(iterator->handle, iterator->statement, "HY000", "test driver catalog failure");
    return *answer != DAL_ERROR && *answer != DAL_NO_DATA;
}

std::string text_of(const char *text, int32_t length) {
    if (text == nullptr)
        return "";
    return length == -3 ? std::string(text) : std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// ODBC's search pattern as far as the tests use it: absent or "%" matches
// every name, anything else the name itself in any letter case; an empty
// pattern matches nothing.
bool name_matches(const char *pattern, int32_t length, const std::string &name) {
    if (pattern == nullptr)
        return true;
    std::string p = text_of(pattern, length);
    return p == "%" || strcasecmp(p.c_str(), name.c_str()) == 0;
}

std::string type_name(int32_t sql_type) {
    switch (sql_type) {
    case 4: return "INTEGER";
    case 12: return "VARCHAR";
    case 93: return "TIMESTAMP";
    default: return "TYPE" + std::to_string(sql_type);
    }
}

int32_t TDTables(void *it, const char *, int32_t, const char *, int32_t, const char *table, int32_t table_length,
                 const char *, int32_t) {
    auto *iterator = static_cast<Iterator *>(it);
    int32_t answer = 0;
    if (!catalog_start(iterator, "Tables", text_of(table, table_length), &answer))
        return answer;
    for (const Table &t : the_driver.tables)
        if (name_matches(table, table_length, t.name))
            iterator->rows.push_back({t.catalog, t.schema, t.name, "TABLE", Cell::Null()});
    return answer;
}

int32_t TDColumns(void *it, const char *, int32_t, const char *, int32_t, const char *table, int32_t table_length,
                  const char *column, int32_t column_length) {
    auto *iterator = static_cast<Iterator *>(it);
    int32_t answer = 0;
    if (!catalog_start(iterator, "Columns", text_of(table, table_length), &answer))
        return answer;
    for (const Table &t : the_driver.tables) {
        if (!name_matches(table, table_length, t.name))
            continue;
        for (size_t i = 0; i < t.columns.size(); i++) {
            const Column &c = t.columns[i];
            if (!name_matches(column, column_length, c.name))
                continue;
            std::string size = std::to_string(c.size);
            iterator->rows.push_back({t.catalog, t.schema, t.name, c.name, std::to_string(c.sql_type),
                                      type_name(c.sql_type), size, size, Cell::Null(), Cell::Null(), "1",
                                      Cell::Null(), Cell::Null(), std::to_string(c.sql_type), Cell::Null(),
                                      size, std::to_string(i + 1), "YES"});
        }
    }
    return answer;
}

int32_t TDPrimaryKeys(void *it, const char *, int32_t, const char *, int32_t, const char *table,
                      int32_t table_length) {
    auto *iterator = static_cast<Iterator *>(it);
    int32_t answer = 0;
    if (!catalog_start(iterator, "PrimaryKeys", text_of(table, table_length), &answer))
        return answer;
    for (const Table &t : the_driver.tables)
        if (name_matches(table, table_length, t.name))
            for (size_t k = 0; k < t.key.size(); k++)
                iterator->rows.push_back({t.catalog, t.schema, t.name, t.key[k], std::to_string(k + 1),
                                          "PK_" + t.name});
    return answer;
}

// The best row identifier: the first key column, valid for the session.
int32_t TDSpecialColumns(void *it, int32_t identifier_type, const char *, int32_t, const char *, int32_t,
                         const char *table, int32_t table_length, int32_t, int32_t) {
    auto *iterator = static_cast<Iterator *>(it);
    int32_t answer = 0;
    if (!catalog_start(iterator, "SpecialColumns", text_of(table, table_length), &answer))
        return answer;
    for (const Table &t : the_driver.tables) {
        if (identifier_type != 1 || t.key.empty() || !name_matches(table, table_length, t.name))
            continue;
        for (const Column &c : t.columns)
            if (strcasecmp(c.name.c_str(), t.key[0].c_str()) == 0)
                iterator->rows.push_back({"2", c.name, std::to_string(c.sql_type), type_name(c.sql_type),
                                          std::to_string(c.size), std::to_string(c.size), Cell::Null(), "1"});
    }
    return answer;
}

int32_t TDStatistics(void *it, const char *, int32_t, const char *, int32_t, const char *table,
                     int32_t, int32_t unique, int32_t) {
    auto *iterator = static_cast<Iterator *>(it);
    int32_t answer = 0;
    if (!catalog_start(iterator, "Statistics", table != nullptr ? table : "", &answer))
        return answer;
    const Table *t = lookup(table);
    if (t == nullptr)
        return answer;
    int64_t cardinality = t->cardinality >= 0 ? t->cardinality : static_cast<int64_t>(t->rows.size());
    iterator->rows.push_back({t->catalog, t->schema, t->name, Cell::Null(), Cell::Null(), Cell::Null(),
                              "0", Cell::Null(), Cell::Null(), Cell::Null(),
                              std::to_string(cardinality), Cell::Null(), Cell::Null()});
    for (const Index &index : t->indexes) {
        if (unique == 0 && !index.unique)
            continue;  // SQL_INDEX_UNIQUE asks for unique indexes only
        for (size_t k = 0; k < index.columns.size(); k++)
            iterator->rows.push_back({t->catalog, t->schema, t->name, index.unique ? "0" : "1",
                                      Cell::Null(), index.name, "3", std::to_string(k + 1),
                                      index.columns[k], "A", Cell::Null(), Cell::Null(),
                                      Cell::Null()});
    }
    return answer;
}

int32_t TDStartTransaction(ConnHandle *, void *) {
    record("StartTransaction");
    return the_driver.start_transaction_result;
}

int32_t TDEndTransaction(ConnHandle *, void *, int32_t completion) {
    record("EndTransaction", std::to_string(completion));
    return DAL_SUCCESS;
}

}  // namespace

Driver &state() { return the_driver; }

void fill_link(DriverLink *link) {
    link->Open = TDOpen;
    link->Close = TDClose;
    link->Connect = TDConnect;
    link->Disconnect = TDDisconnect;
    link->GetInfo = the_driver.has_get_info ? TDGetInfo : nullptr;
    link->SetInfo = TDSetInfo;
    link->GetTableInfo = TDGetTableInfo;
    link->GetColumnInfo = TDGetColumnInfo;
    link->OpenIterator = TDOpenIterator;
    link->CloseIterator = TDCloseIterator;
    link->ResetIterator = TDResetIterator;
    link->Fetch = TDFetch;
    link->Statistics = TDStatistics;
    link->Tables = TDTables;
    link->Columns = TDColumns;
    link->PrimaryKeys = TDPrimaryKeys;
    link->SpecialColumns = TDSpecialColumns;
    link->GetData = TDGetData;
    link->StartQuery = TDStartQuery;
    link->TablePKInfo = TDTablePKInfo;
    link->StartTransaction = TDStartTransaction;
    link->EndTransaction = TDEndTransaction;
    link->SetTimeout = TDSetTimeout;
}

}  // namespace testdrv

extern "C" testdrv::Driver *qvsf_test_driver(void) { return &testdrv::the_driver; }

extern "C" const char *qvsf_test_driver_connected(void) {
    static std::string last;
    auto calls = testdrv::the_driver.calls_of("Connect");
    last = calls.empty() ? "" : calls.back().detail;
    return last.c_str();
}
