// The INFO_SCHEMA driver's iterator: a view's rows are the rows of the
// engine's own catalog functions, run on internal statements of the
// connection (an outer one, and for the two-level views an inner one per
// table the outer lists), with their columns remapped; SERVER_INFO's rows
// are fixed but for the connection's information answers. Changes and DDL
// are refused. A failure of an internal statement is copied onto the
// request's statement, so the SELECT's error has its record.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dal/info_schema_internal.h"
#include "qvsf/handles.h"
#include "qvsf/type_info.h"
#include "support/diag.h"
#include "support/memory.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

// Answers queries on the INFO_SCHEMA views one row and one column at a time. INFOStartQuery looks
// the view up, records its kind and prepares the outer statement; INFOFetch then moves by kind,
// and INFOGetData turns a view column number into a source column, a fixed text or a computed
// value. The kind, the two internal statements and the SERVER_INFO position live in one iterator,
// so INFOStartQuery must run before a fetch, and a fetch before a read. fill_info_schema_rows puts
// these functions in the driver's link, where the changing calls all end in read_only.
constexpr int NAME_SIZE = 129;

// State of one request. The iterator owns outer and inner, which go back to the engine through
// release_internal; statement and handle are borrowed. Errors are posted on statement, not on the
// internal ones.
struct InfoIterator {
    StmtHandle *statement;
    InfoHandle *handle;
    StmtHandle *outer;
    StmtHandle *inner;
    InfoKind kind;
    int32_t at_end;
    int32_t server_row; // the current SERVER_INFO row; -1 before the first
    // Holds the text server_value builds for an asked value, so the next such value overwrites it.
    char server_value[64];
};

InfoIterator *as_iterator(void *it) { return static_cast<InfoIterator *>(it); }
const EngineCallbacks &engine(const InfoIterator *it) { return it->handle->connection->callbacks; }

// Copies an internal statement's records onto the request's statement.
DalCode fail_from(InfoIterator *it, const StmtHandle *internal) {
    // The records are read out of the internal statement, so a caller must get here before it
    // releases that statement. With no statement or no diagnostics nothing is posted, but the
    // result is still DAL_ERROR, which lets callers return this call directly.
    const DiagHeader *diag = internal != nullptr ? internal->diag : nullptr;
    SQLINTEGER n = diag != nullptr ? GetDiagCount(diag) : 0;
    // ODBC numbers diagnostic records from 1, so the loop runs from 1 to n inclusive.
    for (SQLINTEGER i = 1; i <= n; ++i) {
        const DiagRecord *r = GetDiagRecord(diag, static_cast<SQLSMALLINT>(i));
        if (r != nullptr) PostDalError(it->statement, r->class_origin, r->native_error, r->sqlstate, r->message);
    }
    return DAL_ERROR;
}

// Internal statements ---------------------------------------------------------

// A statement of the connection for one catalog run; null after posting
// HY001 on the request's statement.
StmtHandle *create_internal(InfoIterator *it) {
    StmtHandle *s = engine(it).create_internal_statement(it->handle->connection);
    if (s == nullptr) post_condition_on(it->statement, Condition::memory);
    return s;
}

void release_internal(InfoIterator *it, StmtHandle *s) {
    // Null is accepted because both slots are empty until a setup fills them, and inner stays
    // empty for the one-level views.
    if (s != nullptr) engine(it).release_internal_statement(s);
}

void drop_statements(InfoIterator *it) {
    release_internal(it, it->inner);
    release_internal(it, it->outer);
    // Clearing both slots keeps a second call, such as INFOCloseIterator after INFOStartQuery,
    // from releasing a statement twice.
    it->inner = it->outer = nullptr;
}

// The catalog function of a kind on a new statement; -1 after posting.
using Setup = SQLRETURN (*)(const EngineCallbacks &, StmtHandle *);
int run_setup(InfoIterator *it, StmtHandle **slot, Setup setup) {
    // Whatever the slot held goes back first. The slot is then overwritten even when creation
    // fails, so it never keeps a released pointer.
    release_internal(it, *slot);
    *slot = create_internal(it);
    if (*slot == nullptr) return -1;
    // Only SQL_ERROR stops the run. The failed statement stays in its slot after its records are
    // copied, and the next drop_statements releases it.
    if (setup(engine(it), *slot) == SQL_ERROR) {
        fail_from(it, *slot);
        return -1;
    }
    return 0;
}

// The outer statement's source per kind. COLUMN_PRIVILEGES and INDEXES start from the table list
// because their own catalog functions are run for one table at a time, in next_outer_table. A kind
// not listed here, such as INFO_SERVER_INFO, gets no outer statement.
constexpr struct {
    InfoKind kind;
    Setup outer;
} outer_setups[] = {
    {INFO_COLUMN_PRIVILEGES, [](const EngineCallbacks &cb, StmtHandle *s) { return cb._callback_table_setup(s); }},
    {INFO_INDEXES, [](const EngineCallbacks &cb, StmtHandle *s) { return cb._callback_table_setup(s); }},
    {INFO_TABLES, [](const EngineCallbacks &cb, StmtHandle *s) { return cb._callback_table_setup(s); }},
    {INFO_COLUMNS, [](const EngineCallbacks &cb, StmtHandle *s) { return cb._callback_columns_setup(s); }},
    {INFO_TABLE_PRIVILEGES, [](const EngineCallbacks &cb, StmtHandle *s) { return cb._callback_tpriv_setup(s); }},
    {INFO_VIEWS, [](const EngineCallbacks &cb, StmtHandle *s) { return cb._callback_views_setup(s); }},
};

// Reading the catalog results ------------------------------------------------

// fetch_positioned's answer as a driver's: a row, the end, or a failure.
DalCode fetch_internal(InfoIterator *it, StmtHandle *s) {
    // A code other than success, success with information or no data counts as a failure and has
    // its records copied by fail_from.
    SQLRETURN rc = engine(it).fetch_positioned(s, SQL_FETCH_NEXT, 0);
    if (rc == SQL_SUCCESS) return DAL_SUCCESS;
    if (rc == SQL_SUCCESS_WITH_INFO) return DAL_SUCCESS_WITH_INFO;
    if (rc == SQL_NO_DATA) return DAL_NO_DATA;
    return fail_from(it, s);
}

// One column of an internal statement's current row into the caller's
// buffer.
DalCode read_column(InfoIterator *it, StmtHandle *s, int column, int32_t c_type, void *buffer, int64_t buffer_length,
                    int64_t *length) {
    // One variable serves as both length and indicator, so the caller tells NULL by comparing
    // *length with SQL_NULL_DATA. *length is stored before the return code is looked at, and so is
    // set on failure too.
    SQLLEN indicator = 0;
    SQLRETURN rc = engine(it).extract_data(s, column, c_type, 0, buffer, static_cast<SQLLEN>(buffer_length), &indicator,
                                           &indicator, 1);
    *length = static_cast<int64_t>(indicator);
    if (rc == SQL_SUCCESS) return DAL_SUCCESS;
    if (rc == SQL_SUCCESS_WITH_INFO) return DAL_SUCCESS_WITH_INFO;
    if (rc == SQL_NO_DATA) return DAL_NO_DATA;
    return fail_from(it, s);
}

// A text column read whole (NULL reads as ""); false after a failure.
bool read_text(InfoIterator *it, StmtHandle *s, int column, char *out, size_t size) {
    int64_t length = 0;
    // Terminated before the read, so a read that writes nothing still leaves an empty string.
    out[0] = '\0';
    DalCode rc = read_column(it, s, column, SQL_C_CHAR, out, static_cast<int64_t>(size), &length);
    // Only DAL_ERROR is a failure here; its records are already on the request's statement.
    if (rc == DAL_ERROR) return false;
    if (length == SQL_NULL_DATA) out[0] = '\0';
    return true;
}

// SERVER_INFO -----------------------------------------------------------------

// An information answer, read at the width its type has.
enum class Answer { text, small, wide, fixed };
// A fixed row uses value and leaves info_type at 0; the others leave value null and name the ODBC
// information type to ask for.
struct ServerRow {
    const char *attribute;
    Answer answer;
    const char *value; // the fixed value
    SQLUSMALLINT info_type;
};

// Rows are returned in this order. The Answer of an asked row must match the width ODBC gives its
// information type: SQL_MAX_IDENTIFIER_LEN is a 16-bit number and so small, SQL_MAX_ROW_SIZE a
// 32-bit one and so wide.
constexpr ServerRow server_rows[] = {
    {"CATALOG_NAME", Answer::fixed, "YES", 0},
    {"COLLATION_SEQ", Answer::fixed, "ISO 8859-1", 0},
    {"IDENTIFIER_LENGTH", Answer::small, nullptr, SQL_MAX_IDENTIFIER_LEN},
    {"INTERVAL_FRACTION_PRECISION", Answer::fixed, "6", 0},
    {"INTERVAL_LEADING_PRECISION", Answer::fixed, "2", 0},
    {"ROW_LENGTH", Answer::wide, nullptr, SQL_MAX_ROW_SIZE},
    {"SERVER_VERSION", Answer::text, nullptr, SQL_DRIVER_VER},
    {"TIME_PRECISION", Answer::fixed, "2", 0},
    {"TIMESTAMP_PRECISION", Answer::fixed, "2", 0},
    {"TXN_ISOLATION", Answer::fixed, "REPEATABLE READ", 0},
    {"USER_LENGTH", Answer::small, nullptr, SQL_MAX_USER_NAME_LEN},
};
constexpr int32_t server_row_count = static_cast<int32_t>(sizeof server_rows / sizeof server_rows[0]);

// The value of the current row, asked of the connection when it is read.
const char *server_value(InfoIterator *it) {
    // server_row must be from 0 to server_row_count - 1; INFOGetData checks this before it calls.
    const ServerRow &row = server_rows[it->server_row];
    ConnHandle *dbc = it->handle->connection;
    SQLSMALLINT got = 0;
    switch (row.answer) {
    case Answer::fixed: return row.value;
    case Answer::text:
        // The buffer is emptied first, so text left from an earlier row cannot show through if the
        // call writes nothing.
        it->server_value[0] = '\0';
        engine(it)._callback_get_info(dbc, row.info_type, it->server_value, sizeof it->server_value, &got);
        return it->server_value;
    case Answer::small: {
        // The variable has the exact width of the answer and starts at 0, so an answer that writes
        // nothing reads as "0". A limit of 128 becomes the text "128", as the view's value column
        // is text.
        SQLUSMALLINT n = 0;
        engine(it)._callback_get_info(dbc, row.info_type, &n, sizeof n, &got);
        std::snprintf(it->server_value, sizeof it->server_value, "%d", static_cast<int>(n));
        return it->server_value;
    }
    case Answer::wide: {
        SQLUINTEGER n = 0;
        engine(it)._callback_get_info(dbc, row.info_type, &n, sizeof n, &got);
        std::snprintf(it->server_value, sizeof it->server_value, "%lu", static_cast<unsigned long>(n));
        return it->server_value;
    }
    }
    return "";
}

// Iterator slots ----------------------------------------------------------------

void *INFOOpenIterator(StmtHandle *statement, void *dh) {
    // The zeroed block leaves outer and inner null, which drop_statements relies on at the first
    // INFOStartQuery or at a close without any query.
    auto *it = static_cast<InfoIterator *>(qv_mem_block_calloc(1, sizeof(InfoIterator)));
    if (it == nullptr) {
        post_condition_on(statement, Condition::memory);
        return nullptr;
    }
    it->statement = statement;
    it->handle = static_cast<InfoHandle *>(dh);
    // Until a query starts, this kind makes INFOFetch report no data.
    it->kind = INFO_NONE;
    return it;
}

void INFOCloseIterator(void *iterator) {
    InfoIterator *it = as_iterator(iterator);
    // The statements must go before the block, because their pointers and the connection that
    // releases them are reached through it.
    drop_statements(it);
    qv_mem_block_free(it);
}

// Nothing is rewound here: statements, position and at_end stay as they are until the next
// INFOStartQuery sets them anew.
void INFOResetIterator(void *) {}

// The restrictions are not used: the executor checks the whole WHERE on
// every row.
DalCode INFOStartQuery(void *iterator, TableInfo *table, ColumnInfo *, int32_t *, int32_t, Restriction **) {
    InfoIterator *it = as_iterator(iterator);
    // An iterator can be started again, so the previous query's statements are dropped and its
    // position cleared before the new view is known. With the kind at INFO_NONE, a return before
    // it is set leaves no old view to fetch from.
    drop_statements(it);
    it->kind = INFO_NONE;
    it->at_end = 0;
    it->server_row = -1;
    const InfoView *view = find_info_view(table->schema, table->table);
    if (std::strcmp(table->schema, "INFO_SCHEMA") != 0) return DAL_ERROR;
    // An unknown name within INFO_SCHEMA is an empty result and not an error: the kind stays
    // INFO_NONE and the first fetch finds no data.
    if (view == nullptr) return DAL_SUCCESS;
    it->kind = view->kind;
    if (view->kind == INFO_EMPTY) it->at_end = 1;
    // Each kind appears once in outer_setups, so at most one setup runs. INFO_EMPTY and
    // INFO_SERVER_INFO match none and succeed without an internal statement.
    for (const auto &s : outer_setups)
        if (s.kind == view->kind && run_setup(it, &it->outer, s.outer) != 0) return DAL_ERROR;
    return DAL_SUCCESS;
}

DalCode next_outer_table(InfoIterator *it);

DalCode INFOFetch(void *iterator) {
    InfoIterator *it = as_iterator(iterator);
    // Set for the views that have no rows and by no_rows for the catalog listings.
    if (it->at_end) return DAL_NO_DATA;
    switch (it->kind) {
    case INFO_COLUMNS:
    case INFO_TABLE_PRIVILEGES:
    case INFO_TABLES:
    case INFO_VIEWS: return fetch_internal(it, it->outer);
    case INFO_SERVER_INFO:
        // With 11 rows, fetches 1 to 11 move server_row from -1 up to 10. The twelfth parks it at
        // 11, where INFOGetData answers NULL and further fetches stay at the end.
        if (it->server_row + 1 >= server_row_count) {
            it->server_row = server_row_count;
            return DAL_NO_DATA;
        }
        ++it->server_row;
        return DAL_SUCCESS;
    case INFO_COLUMN_PRIVILEGES:
    case INFO_INDEXES: return next_outer_table(it);
    default: return DAL_NO_DATA;
    }
}

// The two-level views: the inner statement's next row, or, when it is
// exhausted, a new inner statement for the outer's next table. An INDEXES
// row without an index name describes the table itself and is left out.
DalCode next_outer_table(InfoIterator *it) {
    for (;;) {
        // Null on the first call of a query, which therefore goes straight to the outer statement.
        if (it->inner != nullptr) {
            DalCode rc = fetch_internal(it, it->inner);
            if (rc == DAL_ERROR) return rc;
            if (rc != DAL_NO_DATA) {
                // A column privilege row needs no filter and is returned as fetched.
                if (it->kind != INFO_INDEXES) return rc;
                char index_name[NAME_SIZE];
                int64_t length = 0;
                if (read_column(it, it->inner, 6, SQL_C_CHAR, index_name, sizeof index_name, &length) == DAL_ERROR)
                    return DAL_ERROR;
                // Goes on to the same inner statement's next row; the outer does not move.
                if (length == SQL_NULL_DATA) continue;
                // The fetch's own code is returned, not that of the index name read, so a success
                // with information is kept.
                return rc;
            }
        }
        DalCode rc = fetch_internal(it, it->outer);
        // The outer's end is the end of the view.
        if (rc == DAL_ERROR || rc == DAL_NO_DATA) return rc;
        // NAME_SIZE leaves room for the 128 characters the views declare for names, and the
        // terminating null.
        char catalog[NAME_SIZE], schema[NAME_SIZE], table[NAME_SIZE];
        if (!read_text(it, it->outer, 1, catalog, sizeof catalog) ||
            !read_text(it, it->outer, 2, schema, sizeof schema) || !read_text(it, it->outer, 3, table, sizeof table))
            return DAL_ERROR;
        // The finished inner statement is replaced rather than reused. If creation fails, inner is
        // null and not a released pointer.
        release_internal(it, it->inner);
        it->inner = create_internal(it);
        if (it->inner == nullptr) return DAL_ERROR;
        const EngineCallbacks &cb = engine(it);
        SQLRETURN set = it->kind == INFO_INDEXES ? cb._callback_indexes_setup(it->inner, catalog, schema, table)
                                                 : cb._callback_cpriv_setup(it->inner, catalog, schema, table);
        // On success the loop goes round and fetches from the new inner statement. A table without
        // rows gives no data there and the outer moves on, so it does not end the view early.
        if (set == SQL_ERROR) return fail_from(it, it->inner);
    }
}

// Column remaps: per view column, the source column it reads (0: NULL).
struct Remap {
    InfoKind kind;
    // 23 is the column count of COLUMNS, the widest view; shorter lists are filled up with 0 and
    // so read as NULL.
    int32_t source[23]; // per view column: source column, 0 NULL
};
// The position in a list is the view's column number and must follow the column order in
// info_schema_views.cpp. In COLUMN_PRIVILEGES, for example, view column 1 (GRANTOR) reads source
// column 5, and view column 3 (TABLE_CAT) reads source column 1. Columns that INFOGetData answers
// itself, such as VIEWS 5 and 6, never reach this table.
constexpr Remap remaps[] = {
    {INFO_TABLE_PRIVILEGES, {4, 5, 1, 2, 3, 6, 7, 0}},
    {INFO_COLUMN_PRIVILEGES, {5, 6, 1, 2, 3, 4, 7, 8, 0}},
    {INFO_INDEXES, {1, 2, 3, 9, 6, 8, 4, 10, 0}},
    {INFO_VIEWS, {1, 2, 3, 0, 0, 0, 0}},
    {INFO_COLUMNS, {1, 2, 3, 4, 17, 13, 18, 5, 7, 16, 9, 10, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0}},
};

// TABLES has no list because its five columns stand in the source's order. For the rest, column 1
// of TABLE_PRIVILEGES gives 4, while a column outside 1 to 23 or a kind without a list gives 0,
// which the caller reads as NULL.
int32_t source_of(InfoKind kind, int32_t column) {
    if (kind == INFO_TABLES) return column >= 1 && column <= 5 ? column : 0;
    for (const Remap &r : remaps)
        if (r.kind == kind) return column >= 1 && column <= 23 ? r.source[column - 1] : 0;
    return 0;
}

// Indexed by ODBC's SQL_IS_ codes, which run from 1 for YEAR to 13 for MINUTE TO SECOND; the empty
// entry 0 keeps index and code equal, so the order must not change.
constexpr const char *interval_names[] = {
    "",
    "YEAR",
    "MONTH",
    "DAY",
    "HOUR",
    "MINUTE",
    "SECOND",
    "YEAR TO MONTH",
    "DAY TO HOUR",
    "DAY TO MINUTE",
    "DAY TO SECOND",
    "HOUR TO MINUTE",
    "HOUR TO SECOND",
    "MINUTE TO SECOND",
};

// COLUMNS 8, 13, 14, 15 and 16: from the description of the SQL type in
// source column 5.
DalCode type_column(InfoIterator *it, int32_t column, void *buffer, int64_t buffer_length, int64_t *length) {
    int32_t sql_type = 0;
    int64_t got = 0;
    if (read_column(it, it->outer, 5, SQL_C_SLONG, &sql_type, sizeof sql_type, &got) == DAL_ERROR) return DAL_ERROR;
    TypeInfo t{};
    // A NULL type, or one that get_extended_type_info does not know, makes the column NULL and
    // does not fail the read.
    if (got == SQL_NULL_DATA || get_extended_type_info(&t, sql_type) != 0) return put_null(length);
    bool interval = t.verbose_type == SQL_INTERVAL;
    switch (column) {
    case 8: return put_text(t.type_name, buffer, buffer_length, length);
    case 13: return put_integer(t.scale, buffer, length);
    case 14: return put_integer(t.leading_precision, buffer, length);
    case 15: {
        // Only an interval has an interval type: a date or time type's
        // sub-code (1-3) is no interval code.
        int32_t code = interval ? t.sub_code : 0;
        const bool named = code >= SQL_IS_YEAR && code <= SQL_IS_MINUTE_TO_SECOND;
        // Sub-code 10 of an interval type gives "DAY TO SECOND". Any other type has code 0 here
        // and gives an empty text, whereas column 16 gives NULL for it.
        return put_text(named ? interval_names[code] : "", buffer, buffer_length, length);
    }
    default: // 16: the interval leading precision of an interval type
        return interval ? put_integer(t.leading_precision, buffer, length) : put_null(length);
    }
}

DalCode INFOGetData(void *iterator, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length,
                    int64_t *length) {
    InfoIterator *it = as_iterator(iterator);
    switch (it->kind) {
    case INFO_SERVER_INFO:
        // Before the first row and after the last there is no table entry to read, so the column
        // is NULL.
        if (it->server_row < 0 || it->server_row >= server_row_count) return put_null(length);
        return put_text(column == 1 ? server_rows[it->server_row].attribute : server_value(it), buffer, buffer_length,
                        length);
    case INFO_VIEWS:
        // Fixed answers for every view. They must come before source_of, whose list has 0 for both
        // columns and would make them NULL.
        if (column == 5) return put_text("NONE", buffer, buffer_length, length);
        if (column == 6) return put_text("NO", buffer, buffer_length, length);
        break;
    case INFO_COLUMNS:
        if (column == 8 || (column >= 13 && column <= 16))
            return type_column(it, column, buffer, buffer_length, length);
        break;
    case INFO_INDEXES:
        // The source has NON_UNIQUE as a number but the view shows it as text: 1 becomes "YES",
        // and 0 or NULL becomes "NO".
        if (column == 7) {
            int32_t non_unique = 0;
            int64_t got = 0;
            if (read_column(it, it->inner, 4, SQL_C_SLONG, &non_unique, sizeof non_unique, &got) == DAL_ERROR)
                return DAL_ERROR;
            return put_text(got != SQL_NULL_DATA && non_unique == 1 ? "YES" : "NO", buffer, buffer_length, length);
        }
        break;
    default: break;
    }
    int32_t source = source_of(it->kind, column);
    if (source == 0) return put_null(length);
    // The two-level views take their values from the inner row; the outer row there only names the
    // table.
    StmtHandle *from = it->kind == INFO_INDEXES || it->kind == INFO_COLUMN_PRIVILEGES ? it->inner : it->outer;
    // No statement means no current row, as when a two-level view is read before its first fetch.
    if (from == nullptr) return put_null(length);
    DalCode rc = read_column(it, from, source, c_type, buffer, buffer_length, length);
    if (rc == DAL_ERROR) return rc;
    // These columns are declared not nullable in the view tables, so a NULL from the source is
    // shown as an empty text.
    bool blank_null = (it->kind == INFO_TABLES && column <= 4) || (it->kind == INFO_COLUMNS && column <= 2);
    if (*length == SQL_NULL_DATA && blank_null) return put_text("", buffer, buffer_length, length);
    // Every table type but a view is a base table.
    if (it->kind == INFO_TABLES && column == 4 && *length >= 0 && c_type == SQL_C_CHAR && buffer != nullptr &&
        std::strcmp(static_cast<const char *>(buffer), "VIEW") != 0)
        return put_text("BASE TABLE", buffer, buffer_length, length);
    // The read's own code goes back, so the caller still sees a success with information.
    return rc;
}

// Listings and changes ------------------------------------------------------------

// The driver adds no rows to the catalog functions.
DalCode no_rows(void *iterator) {
    // Ends the listing at its first fetch; the mark holds until INFOStartQuery clears it.
    as_iterator(iterator)->at_end = 1;
    return DAL_SUCCESS;
}

// Posts one record naming the refused operation and returns DAL_ERROR, so a link slot can return
// it directly. The text is cut to fit if an operation name were too long.
DalCode read_only(void *iterator, const char *operation) {
    char text[160];
    std::snprintf(text, sizeof text, "INFO_SCHEMA driver is read only (%s)", operation);
    post_condition_on(as_iterator(iterator)->statement, Condition::general, text);
    return DAL_ERROR;
}

} // namespace

void fill_info_schema_rows(DriverLink *link) {
    link->OpenIterator = INFOOpenIterator;
    link->CloseIterator = INFOCloseIterator;
    link->ResetIterator = INFOResetIterator;
    link->StartQuery = INFOStartQuery;
    link->Fetch = INFOFetch;
    link->GetData = INFOGetData;
    link->GetTypeInfo = [](void *, int32_t) -> DalCode { return DAL_SUCCESS; };
    link->Tables = [](void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                      int32_t) { return no_rows(it); };
    link->Columns = [](void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                       int32_t) { return no_rows(it); };
    // Shares the slot just filled, so it must come after the assignment to Columns; the same holds
    // for TablePrivileges and PrimaryKeys below.
    link->ColumnPrivileges = link->Columns;
    link->PrimaryKeys = [](void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t) {
        return no_rows(it);
    };
    link->TablePrivileges = link->PrimaryKeys;
    link->SpecialColumns = [](void *it, int32_t, const char *, int32_t, const char *, int32_t, const char *, int32_t,
                              int32_t, int32_t) { return no_rows(it); };
    link->Statistics = [](void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, int32_t,
                          int32_t) { return no_rows(it); };
    link->ForeignKeys = [](void *it, const char *, int32_t, const char *, int32_t, const char *, int32_t, const char *,
                           int32_t, const char *, int32_t, const char *, int32_t) { return no_rows(it); };
    link->CreateTable = [](void *it, TableInfo *, int32_t, void *, int32_t, void *, int32_t, void *) {
        return read_only(it, "CREATE TABLE");
    };
    link->CreateIndex = [](void *it, TableInfo *, void *, int32_t, int32_t, KeyColumn *) {
        return read_only(it, "CREATE INDEX");
    };
    link->DropTable = [](void *it, TableInfo *) { return read_only(it, "DROP TABLE"); };
    link->DropIndex = [](void *it, TableInfo *, void *) { return read_only(it, "DROP INDEX"); };
    link->FetchRow = [](void *it, TableInfo *, ColumnInfo *, int32_t, Restriction *, int32_t, void *) {
        return read_only(it, "FetchRow");
    };
    link->Insert = [](void *it, TableInfo *, int32_t, Restriction *, int32_t *, int32_t *) {
        return read_only(it, "INSERT");
    };
    link->DeleteRow = [](void *it, TableInfo *, int32_t, Restriction *, int32_t *) { return read_only(it, "DELETE"); };
    link->UpdateRow = [](void *it, TableInfo *, int32_t, Restriction *, int32_t, Restriction *, int32_t *, int32_t *) {
        return read_only(it, "UPDATE");
    };
    // A batch of changes: each record refused as one row is, on its own.
    link->ChangeRows = [](void *it, TableInfo *, int32_t kind, int32_t count, DalRowChange *rows) {
        kind = dal_change_kind(kind);
        // After dal_change_kind, whatever is neither an insert nor an update is reported as a
        // DELETE.
        const char *operation = kind == DAL_CHANGE_INSERT ? "INSERT" : kind == DAL_CHANGE_UPDATE ? "UPDATE" : "DELETE";
        // Each row gets its own record and outcome, so a batch of three posts three records; a
        // count of 0 posts none.
        for (int32_t i = 0; i < count; ++i) {
            rows[i].outcome = read_only(it, operation);
            rows[i].posted = 1;
        }
        // The call itself succeeds; the refusals are in the rows' outcomes, which the caller has
        // to look at.
        return DAL_SUCCESS;
    };
    link->DropColumn = [](void *it, TableInfo *, const char *, int32_t) { return read_only(it, "DROP COLUMN"); };
    link->AddColumn = [](void *it, TableInfo *, int32_t, void *) { return read_only(it, "ADD COLUMN"); };
}
