// The catalog functions' result columns and sort keys, the one worker they
// share (argument checks, a fresh execution state, the query here or on a
// worker thread), the INFO_SCHEMA set-up entries, and the listing of the
// first catalog that SQL_DATABASE_NAME reads.
#include "interface/catalog_calls_internal.h"

#include <sqlext.h>

#include <cstring>
#include <mutex>
#include <string>

#include "execute/exec.h"
#include "interface/executing_internal.h"
#include "interface/frame.h"
#include "interface/handle_life.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "states/states.h"
#include "support/clock.h"
#include "support/memory.h"
#include "support/conditions.h"

namespace {

// These aliases fill the type field of the column tables below, and L is the length given to their
// varchar columns.
constexpr int16_t V = SQL_VARCHAR, S = SQL_SMALLINT, I = SQL_INTEGER, C = SQL_CHAR;
constexpr int32_t L = 254;

// Position matters in this and the following tables: sort keys name columns by number counted from
// 1, and first_catalog reads TABLE_CAT as record 1. Inserting or moving a column means renumbering
// the keys in kFunctions.
constexpr CatalogColumn kTables[] = {
    {"TABLE_CAT", V, L, 1},  {"TABLE_SCHEM", V, L, 1}, {"TABLE_NAME", V, L, 0},
    {"TABLE_TYPE", V, L, 0}, {"REMARKS", V, L, 1},
};
constexpr CatalogColumn kColumns[] = {
    {"TABLE_CAT", V, L, 1},         {"TABLE_SCHEM", V, L, 1},      {"TABLE_NAME", V, L, 0},
    {"COLUMN_NAME", V, L, 0},       {"DATA_TYPE", S, 0, 0},        {"TYPE_NAME", V, L, 0},
    {"COLUMN_SIZE", I, 0, 1},       {"BUFFER_LENGTH", I, 0, 1},    {"DECIMAL_DIGITS", S, 0, 1},
    {"NUM_PREC_RADIX", S, 0, 1},    {"NULLABLE", S, 0, 0},         {"REMARKS", V, L, 1},
    {"COLUMN_DEF", V, L, 1},        {"SQL_DATA_TYPE", S, 0, 0},    {"SQL_DATETIME_SUB", S, 0, 1},
    {"CHAR_OCTET_LENGTH", I, 0, 1}, {"ORDINAL_POSITION", I, 0, 0}, {"IS_NULLABLE", V, L, 1},
};
constexpr CatalogColumn kColumnPrivileges[] = {
    {"TABLE_CAT", V, L, 1}, {"TABLE_SCHEM", V, L, 1}, {"TABLE_NAME", V, L, 0}, {"COLUMN_NAME", V, L, 0},
    {"GRANTOR", V, L, 1},   {"GRANTEE", V, L, 0},     {"PRIVILEGE", V, L, 0},  {"IS_GRANTABLE", V, L, 1},
};
// Columns 1 to 4 describe the primary-key side and 5 to 8 the foreign-key side, with KEY_SEQ at 9.
// That symmetry lets build_result swap the sort from one side to the other by changing key numbers
// alone.
constexpr CatalogColumn kForeignKeys[] = {
    {"PKTABLE_CAT", V, L, 1}, {"PKTABLE_SCHEM", V, L, 1}, {"PKTABLE_NAME", V, L, 0}, {"PKCOLUMN_NAME", V, L, 0},
    {"FKTABLE_CAT", V, L, 1}, {"FKTABLE_SCHEM", V, L, 1}, {"FKTABLE_NAME", V, L, 0}, {"FKCOLUMN_NAME", V, L, 0},
    {"KEY_SEQ", S, L, 0},     {"UPDATE_RULE", S, L, 1},   {"DELETE_RULE", S, L, 1},  {"FK_NAME", V, L, 1},
    {"PK_NAME", V, L, 1},     {"DEFERRABILITY", S, L, 1},
};
constexpr CatalogColumn kPrimaryKeys[] = {
    {"TABLE_CAT", V, L, 1},   {"TABLE_SCHEM", V, L, 1}, {"TABLE_NAME", V, L, 0},
    {"COLUMN_NAME", V, L, 0}, {"KEY_SEQ", S, 0, 0},     {"PK_NAME", V, L, 0},
};
constexpr CatalogColumn kProcedureColumns[] = {
    {"PROCEDURE_CAT", V, L, 1},    {"PROCEDURE_SCHEMA", V, L, 1},  {"PROCEDURE_NAME", V, L, 0},
    {"COLUMN_NAME", V, L, 0},      {"COLUMN_TYPE", S, L, 0},       {"DATA_TYPE", S, L, 0},
    {"TYPE_NAME", V, L, 0},        {"COLUMN_SIZE", I, 0, 1},       {"BUFFER_LENGTH", I, 0, 1},
    {"DECIMAL_DIGITS", S, L, 1},   {"NUM_PREC_RADIX", S, L, 1},    {"NULLABLE", S, L, 0},
    {"REMARKS", V, L, 1},          {"COLUMN_DEF", V, L, 1},        {"SQL_DATA_TYPE", S, L, 0},
    {"SQL_DATETIME_SUB", S, L, 1}, {"CHAR_OCTET_LENGTH", I, 0, 1}, {"ORDINAL_POSITION", I, 0, 0},
    {"IS_NULLABLE", V, L, 1},
};
constexpr CatalogColumn kProcedures[] = {
    {"PROCEDURE_CAT", V, L, 1},    {"PROCEDURE_SCHEMA", V, L, 1},  {"PROCEDURE_NAME", V, L, 0},
    {"NUM_INPUT_PARAMS", I, 0, 0}, {"NUM_OUTPUT_PARAMS", I, 0, 0}, {"NUM_RESULT_PARAMS", I, 0, 0},
    {"REMARKS", V, L, 1},          {"PROCEDURE_TYPE", S, 0, 0},
};
constexpr CatalogColumn kSpecialColumns[] = {
    {"SCOPE", S, 0, 1},       {"COLUMN_NAME", V, L, 0},   {"DATA_TYPE", S, 0, 0},      {"TYPE_NAME", V, L, 0},
    {"COLUMN_SIZE", I, 0, 1}, {"BUFFER_LENGTH", I, 0, 1}, {"DECIMAL_DIGITS", S, 0, 1}, {"PSEUDO_COLUMN", S, 0, 1},
};
constexpr CatalogColumn kStatistics[] = {
    {"TABLE_CAT", V, L, 1},        {"TABLE_SCHEM", V, L, 1}, {"TABLE_NAME", V, L, 0},  {"NON_UNIQUE", S, 0, 1},
    {"INDEX_QUALIFIER", V, L, 1},  {"INDEX_NAME", V, L, 1},  {"TYPE", S, 0, 0},        {"ORDINAL_POSITION", S, 0, 1},
    {"COLUMN_NAME", V, L, 1},      {"ASC_OR_DESC", C, 1, 1}, {"CARDINALITY", I, 0, 1}, {"PAGES", I, 0, 1},
    {"FILTER_CONDITION", V, L, 1},
};
constexpr CatalogColumn kTablePrivileges[] = {
    {"TABLE_CAT", V, L, 1}, {"TABLE_SCHEM", V, L, 1}, {"TABLE_NAME", V, L, 0},   {"GRANTOR", V, L, 1},
    {"GRANTEE", V, L, 0},   {"PRIVILEGE", V, L, 0},   {"IS_GRANTABLE", V, L, 1},
};
constexpr CatalogColumn kTypeInfo[] = {
    {"TYPE_NAME", V, L, 0},          {"DATA_TYPE", S, 0, 0},        {"COLUMN_SIZE", I, 0, 1},
    {"LITERAL_PREFIX", V, L, 1},     {"LITERAL_SUFFIX", V, L, 1},   {"CREATE_PARAMS", V, L, 1},
    {"NULLABLE", S, 0, 0},           {"CASE_SENSITIVE", S, 0, 0},   {"SEARCHABLE", S, 0, 0},
    {"UNSIGNED_ATTRIBUTE", S, 0, 1}, {"FIXED_PREC_SCALE", S, 0, 0}, {"AUTO_UNIQUE_VALUE", S, 0, 1},
    {"LOCAL_TYPE_NAME", V, L, 1},    {"MINIMUM_SCALE", S, 0, 1},    {"MAXIMUM_SCALE", S, 0, 1},
    {"SQL_DATA_TYPE", S, 0, 0},      {"SQL_DATETIME_SUB", S, 0, 1}, {"NUM_PREC_RADIX", I, 0, 1},
    {"INTERVAL_PRECISION", S, 0, 1},
};

// Ties one SQL_API number to its result columns and sort order. Instances only point at the static
// column tables, so nothing here is owned or freed.
struct CatalogFunction {
    int api;
    const CatalogColumn *columns;
    int32_t count;
    // Column numbers from 1, most significant first. Only the first key_count entries count, and
    // the rest are zero. A sort on more than five columns needs a larger array.
    int32_t keys[5];
    int32_t key_count;
};

// Taking the array by reference lets the compiler deduce its length, so a column added to a table
// updates its count without a second edit.
template <size_t N> constexpr int32_t count_of(const CatalogColumn (&)[N]) { return static_cast<int32_t>(N); }

// For example, SQLTables sorts on {4, 1, 2, 3}, which is TABLE_TYPE, TABLE_CAT, TABLE_SCHEM,
// TABLE_NAME. In SQLColumns, key 17 is ORDINAL_POSITION, so columns come out in table order rather
// than by name. The last number of each row must match how many keys it lists.
constexpr CatalogFunction kFunctions[] = {
    {SQL_API_SQLTABLES, kTables, count_of(kTables), {4, 1, 2, 3}, 4},
    {SQL_API_SQLCOLUMNS, kColumns, count_of(kColumns), {1, 2, 3, 17}, 4},
    {SQL_API_SQLCOLUMNPRIVILEGES, kColumnPrivileges, count_of(kColumnPrivileges), {1, 2, 3, 4, 7}, 5},
    {SQL_API_SQLFOREIGNKEYS, kForeignKeys, count_of(kForeignKeys), {1, 2, 3, 9}, 4},
    {SQL_API_SQLPRIMARYKEYS, kPrimaryKeys, count_of(kPrimaryKeys), {1, 2, 3, 5}, 4},
    {SQL_API_SQLPROCEDURECOLUMNS, kProcedureColumns, count_of(kProcedureColumns), {1, 2, 3, 5}, 4},
    {SQL_API_SQLPROCEDURES, kProcedures, count_of(kProcedures), {1, 2, 3}, 3},
    {SQL_API_SQLSPECIALCOLUMNS, kSpecialColumns, count_of(kSpecialColumns), {1}, 1},
    {SQL_API_SQLSTATISTICS, kStatistics, count_of(kStatistics), {4, 7, 5, 6, 8}, 5},
    {SQL_API_SQLTABLEPRIVILEGES, kTablePrivileges, count_of(kTablePrivileges), {1, 2, 3, 6}, 4},
    {SQL_API_SQLGETTYPEINFO, kTypeInfo, count_of(kTypeInfo), {2, 12, 1}, 3},
};
// Foreign keys of a named primary-key table sort on the foreign-key side.
constexpr int32_t kForeignKeysByPrimary[] = {5, 6, 7, 9};

// A linear search over the eleven rows. An api number without a row gives null, which build_result
// turns into an error.
const CatalogFunction *function_of(int api) {
    for (const CatalogFunction &f : kFunctions)
        if (f.api == api) return &f;
    return nullptr;
}

// True only for a name with at least one byte. A null pointer, a zero length, or a SQL_NTS text
// that starts with its terminator all count as no name.
bool names_text(const CatalogName &n) {
    if (n.text == nullptr) return false;
    return n.length == SQL_NTS ? n.text[0] != '\0' : n.length > 0;
}

// The result columns and keys of one call.
int build_result(StmtHandle *stmt, int api, const CatalogArgs &args) {
    const CatalogFunction *f = function_of(api);
    // -1 is the value of SQL_ERROR, which is what run_catalog_call and setup compare the result
    // with.
    if (f == nullptr) return -1;
    const int32_t *keys = f->keys;
    // For SQLForeignKeys, names[2] is the primary-key table. When it is given, the rows sort on
    // columns 5, 6, 7 and 9, the foreign-key table and KEY_SEQ. Both key lists hold four entries,
    // so f->key_count stays right for either; keep their lengths equal.
    if (api == SQL_API_SQLFOREIGNKEYS && names_text(args.names[2])) keys = kForeignKeysByPrimary;
    return generate_descriptors(stmt, api, f->columns, f->count, f->key_count, keys);
}

// The option checks of a direct caller (a driver manager checks them too).
SQLRETURN check_arguments(StmtHandle &s, int api, const CatalogArgs &args) {
    // Lengths are checked before anything uses them, because copy_job later casts a counted length
    // to size_t.
    for (const CatalogName &n : args.names)
        if (bad_length(n.length)) return post_condition(s.diag, Condition::buffer_length);
    const int32_t *o = args.options;
    // The meaning of the option slots depends on the function: here slot 0 is the uniqueness
    // choice and slot 1 the accuracy.
    if (api == SQL_API_SQLSTATISTICS) {
        if (o[0] != SQL_INDEX_UNIQUE && o[0] != SQL_INDEX_ALL)
            return post_condition(s.diag, Condition::uniqueness_type_range);
        if (o[1] != SQL_QUICK && o[1] != SQL_ENSURE) return post_condition(s.diag, Condition::accuracy_type_range);
    }
    // For this function slot 0 is the identifier type, slot 1 the scope and slot 2 the nullability
    // choice.
    if (api == SQL_API_SQLSPECIALCOLUMNS) {
        if (o[0] != SQL_BEST_ROWID && o[0] != SQL_ROWVER) return post_condition(s.diag, Condition::column_type_range);
        if (o[1] != SQL_SCOPE_CURROW && o[1] != SQL_SCOPE_TRANSACTION && o[1] != SQL_SCOPE_SESSION)
            return post_condition(s.diag, Condition::scope_type_range);
        if (o[2] != SQL_NO_NULLS && o[2] != SQL_NULLABLE) return post_condition(s.diag, Condition::nullable_type_range);
    }
    return SQL_SUCCESS;
}

// Drops whatever the statement held: the last execution, its parse and
// memory. A catalog result replaces a prepared statement.
void drop_execution(StmtHandle &s) {
    // The callers in this file hold the connection's engine lock here, as the release of an
    // execution requires the same protection as its use.
    s.dbc->callbacks.release_exec(&s);
    drop_parse(s);
    s.prepared = 0;
}

// A failed call leaves no result behind.
int fail(StmtHandle &s) {
    drop_execution(s);
    // build_result may already have filled the row descriptor for this call, so it is cleared too.
    // Otherwise the statement would still describe columns of a result that does not exist.
    release_ird(&s);
    return SQL_ERROR;
}

// The job of a worker thread: its own copies of the names.
struct CatalogJob {
    int api;
    // After copy_job, the names in here point into the strings of this same object. A job must
    // therefore stay where it was allocated and never be copied or moved.
    CatalogArgs args;
    std::string copies[6];
};

// Returns null when the job cannot be allocated; otherwise the caller owns the job until it hands
// it over together with free_job.
CatalogJob *copy_job(int api, const CatalogArgs &args) {
    auto *job = new (std::nothrow) CatalogJob{api, args, {}};
    if (job == nullptr) return nullptr;
    for (int i = 0; i < 6; i++) {
        const CatalogName &n = args.names[i];
        // An absent name stays null, so the query can still tell it from a name that is present
        // but empty.
        if (n.text == nullptr) continue;
        // A counted name need not be terminated, so exactly n.length bytes are taken; only SQL_NTS
        // reads up to the terminator.
        job->copies[i] = n.length == SQL_NTS ? std::string(n.text) : std::string(n.text, static_cast<size_t>(n.length));
        // Replaces the caller's pointer, copied in with args, by the job's own text and its real
        // length: "ORDERS" passed with SQL_NTS becomes a length of 6.
        job->args.names[i] = {job->copies[i].c_str(), static_cast<int32_t>(job->copies[i].size())};
    }
    return job;
}

void free_job(void *job) { delete static_cast<CatalogJob *>(job); }

// The worker thread: the query, and on failure the release of its own
// state before the end is signalled, so a poll finds nothing half made.
int run_job(StmtHandle *stmt, void *argument) {
    auto *job = static_cast<CatalogJob *>(argument);
    // The worker takes the engine lock for itself and keeps it through both the query and any
    // clean-up by fail.
    std::lock_guard<std::mutex> hold(engine_lock(stmt->dbc));
    int rc = query_catalog(stmt, job->api, &job->args);
    if (rc == SQL_ERROR) fail(*stmt);
    return rc;
}

// The query on an internal statement (set-ups and the catalog listing).
SQLRETURN setup(StmtHandle *stmt, int api, const CatalogArgs &args) {
    // Unlike run_catalog_call, this keeps execution memory the statement already has, and it
    // neither checks the options nor takes the engine lock. Callers must supply valid options, and
    // clean-up after a failure is left to whoever owns the statement.
    if (stmt->exec_memory == nullptr) stmt->exec_memory = qv_mem_alloc_handle(stmt->memory);
    if (stmt->exec_memory == nullptr) return post_condition(stmt->diag, Condition::memory);
    if (build_result(stmt, api, args) == SQL_ERROR) return SQL_ERROR;
    return query_catalog(stmt, api, &args);
}

CatalogArgs absent() { return CatalogArgs{}; }

// Stores the pointers without copying, so the three texts must stay valid until the set-up has
// returned.
CatalogArgs named(const char *catalog, const char *schema, const char *table) {
    CatalogArgs a{};
    a.names[0] = {catalog, SQL_NTS};
    a.names[1] = {schema, SQL_NTS};
    a.names[2] = {table, SQL_NTS};
    return a;
}

} // namespace

SQLRETURN run_catalog_call(StmtHandle &s, int api, const CatalogArgs &args) {
    // Arguments are checked before the lock and before anything is dropped, so a refused call
    // leaves the statement's previous result in place.
    if (SQLRETURN checked = check_arguments(s, api, args); checked != SQL_SUCCESS) return checked;
    std::unique_lock<std::mutex> hold(engine_lock(s.dbc));
    // The new memory is obtained before the old execution is dropped. If the allocation fails, the
    // statement keeps what it had; once it succeeds, the handle is attached only after the drop,
    // which is meant for the old state.
    MemHandle *memory = qv_mem_alloc_handle(s.memory);
    if (memory == nullptr) return post_condition(s.diag, Condition::memory);
    drop_execution(s);
    s.exec_memory = memory;
    s.base_time = 0;
    // The listing runs under the statement's time-out from now, never under
    // the deadline of the statement's last execution.
    s.deadline = deadline_from(&s, qv_clock_seconds());
    s.row_count = 0;
    // Kept until the end, because a warning from building the columns must survive a query that
    // succeeds without one.
    const int built = build_result(&s, api, args);
    if (built == SQL_ERROR) return fail(s);
    if (s.async_enable == SQL_ASYNC_ENABLE_ON) {
        // The application may reuse its name buffers once this call returns, while the worker may
        // still be reading them, so the job carries copies.
        CatalogJob *job = copy_job(api, args);
        if (job == nullptr) {
            post_condition(s.diag, Condition::memory);
            return fail(s);
        }
        // run_job locks this same mutex, which is not recursive, so it must be free before the job
        // is handed over.
        hold.unlock();
        return static_cast<SQLRETURN>(run_async_operation(&s, api, run_job, job, free_job));
    }
    const int rc = query_catalog(&s, api, &args);
    if (rc == SQL_ERROR) return fail(s);
    // A warning from either step is reported: built as SQL_SUCCESS_WITH_INFO with a query of
    // SQL_SUCCESS still answers SQL_SUCCESS_WITH_INFO.
    return rc == SQL_SUCCESS_WITH_INFO || built == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN _callback_table_setup(StmtHandle *stmt) { return setup(stmt, SQL_API_SQLTABLES, absent()); }

SQLRETURN _callback_views_setup(StmtHandle *stmt) {
    CatalogArgs a{};
    // names[3] is the table type filter, and 4 is the byte length of "VIEW". The other names stay
    // absent, so only the type restricts the listing.
    a.names[3] = {"VIEW", 4};
    return setup(stmt, SQL_API_SQLTABLES, a);
}

SQLRETURN _callback_columns_setup(StmtHandle *stmt) { return setup(stmt, SQL_API_SQLCOLUMNS, absent()); }

SQLRETURN _callback_cpriv_setup(StmtHandle *stmt, const char *catalog, const char *schema, const char *table) {
    return setup(stmt, SQL_API_SQLCOLUMNPRIVILEGES, named(catalog, schema, table));
}

SQLRETURN _callback_indexes_setup(StmtHandle *stmt, const char *catalog, const char *schema, const char *table) {
    CatalogArgs a = named(catalog, schema, table);
    // Both options are set explicitly since setup skips check_arguments: all indexes, not just
    // unique ones, and no demand for exact statistics.
    a.options[0] = SQL_INDEX_ALL;
    a.options[1] = SQL_QUICK;
    return setup(stmt, SQL_API_SQLSTATISTICS, a);
}

SQLRETURN _callback_tpriv_setup(StmtHandle *stmt) { return setup(stmt, SQL_API_SQLTABLEPRIVILEGES, absent()); }

// Runs the listing on a temporary statement of its own and fetches at most one row. The out buffer
// is written only when the answer is SQL_SUCCESS.
SQLRETURN first_catalog(ConnHandle *dbc, char *out, size_t size) {
    SQLHANDLE handle = nullptr;
    if (_SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle, CallArgs{}) != SQL_SUCCESS || handle == nullptr)
        return SQL_ERROR;
    auto *stmt = static_cast<StmtHandle *>(handle);
    CatalogArgs list{};
    // In ODBC, "%" as catalog with schema and table names of zero length asks SQLTables for the
    // list of catalogs. The other names are therefore present with length 0 rather than left null.
    list.names[0] = {"%", 1};
    list.names[1] = {"", 0};
    list.names[2] = {"", 0};
    list.names[3] = {"", 0};
    // Starts as an error, so a failed set-up or an unexpected fetch code needs no branch of its
    // own.
    SQLRETURN answer = SQL_ERROR;
    SQLRETURN rc = setup(stmt, SQL_API_SQLTABLES, list);
    if (rc != SQL_ERROR) {
        rc = fetch_positioned(stmt, SQL_FETCH_NEXT, 0);
        if (rc == SQL_NO_DATA) {
            answer = SQL_NO_DATA;
        } else if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            // Record 1 is TABLE_CAT, the first column of kTables.
            const Value *v = stmt->ird->records[1].value;
            const char *text = v != nullptr && !value_is_null(v) ? v->data.text : "";
            // Copies the name while the statement still owns the text. A name longer than the
            // buffer is cut to size - 1 bytes and terminated, and the answer is still SQL_SUCCESS.
            std::snprintf(out, size, "%s", text);
            answer = SQL_SUCCESS;
        }
    }
    // Each path after a successful allocation comes through here, so an early return added above
    // would leak the statement.
    _SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return answer;
}
