// The test driver's slots: connection life, capability answers, table and
// column descriptions (NUMERIC precisions too), keys (named columns or one pseudo-column: bookmark,
// row identifier, no usable key), injected answers of Open, Connect,
// OpenIterator, GetTableInfo, GetColumnInfo and TablePKInfo, iterators over in-memory rows with
// typed filters, piecewise reads, statistics and transactions. Every slot
// appends to the call record first. Posts through the DriverServices
// function it was opened with, as a real driver does.
//
// What the test driver can do (grow this list with it):
// - tables with typed columns, rows, keys, indexes and cardinality; fields
//   held as text, compared and delivered by their column's type;
// - capability answers (GetInfo), injected Open/Connect/OpenIterator/
//   GetTableInfo/StartTransaction answers, the record of every call;
// - restrictions applied as a driver would: comparisons with a value (as
//   numbers, datetimes or bytes by the column's type) or with a second
//   column, IS NULL and IS NOT NULL, LIKE with a literal pattern (% * _ ?,
//   ASCII case ignored); IN and LIKE with a marker or ESCAPE pass every row;
//   OR'ed restrictions when the count is negative;
// - a loose mode (`loose`) returning every row whatever the restrictions;
// - "=" with an integer on a declared index's leading column answered from
//   a hash (`hash_indexes`), for benchmarks of indexed joins;
// - every restriction in the StartQuery record: column, operator, NOT, the
//   value as text (NULL as NULL), the second column, a LIKE's pattern;
// - GetData into SQL_C_LONG, SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_CHAR and
//   SQL_C_BINARY in pieces, SQL_C_TYPE_DATE/TIME/TIMESTAMP, SQL_C_NUMERIC
//   (the column's precision and scale), and the interval structures (the
//   column's interval type, from "[-]d hh:mm:ss.ffffff"); SQL_C_NUMERIC
//   refused on request (refuse_numeric_struct);
// - scans that copy no rows (an unrestricted one picks none either), and a
//   `quiet` mode that records no call (counting Fetch and GetData), for
//   benchmarks over a million rows;
// - for tests in other languages (c_entry_points.cpp): tables loaded from
//   text, capability answers, loose and quiet modes (the Fetch count), and
//   the call record by name;
// - recording statements of the test build (test_statements.cpp): INSERT
//   INTO t [(columns)] VALUES (...), validated into a kind of its own,
//   each INSERT set's values recorded in `inserted`, chosen
//   sets failed on request (fail_insert_sets, fail_every_insert);
// - DDL and user slots recording what they receive (`ddl`), answering
//   `ddl_result`; AddConstraint, CreateUser and DropUser when switched on;
// - a gate (qvsf_test_gate) that holds a recording statement until opened;
// - catalog listings (Tables, Columns, PrimaryKeys, SpecialColumns,
//   Statistics) over the tables, with an injected answer (catalog_result);
//   per table, Statistics without a cardinality (cardinality_unknown) or
//   with an injected answer (statistics_result);
//   the gate (catalog_gate); junk past a text's terminator on request
//   (junk_after_text);
// - a cancel asked for at a chosen Fetch (cancel_at_fetch), as SQLCancel
//   from another thread at that moment;
// - the clock of every reading of "now" in the test build (clock,
//   clock_step; install_test_driver.cpp);
// - re-reading one row by its key (FetchRow), so rows changed or removed
//   in `tables` meanwhile show as they now are;
// - row changes (Insert, UpdateRow, DeleteRow) applied to `tables` and
//   recorded in `changes` with their keys, values and changed flags; the
//   changes numbered in `fail_changes` fail, those in `lose_changes` are
//   made and then answer as a lost reply does; a DeleteRow without keys
//   deletes every row;
// - batches of changes (ChangeRows) applied record by record as the one-row
//   slots apply them, stopping at the first record refused or lost (the
//   rest answered as never sent); each batch's size in `change_batches`.
#include "testdriver/test_driver.h"
#include "testdriver/key_hash.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/clock.h"
#include "support/conditions.h"
#include "support/numeric.h"
#include "support/value_ops.h"
#include "support/connstr.h"
#include "support/value_ops.h"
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

// The rows of one scan (indexes into its table's rows, so that a scan of a
// million rows copies none), or of one catalog listing (rows of its own).
struct Iterator {
    Handle *handle = nullptr;
    StmtHandle *statement = nullptr;
    const Table *table = nullptr;
    // A scan reads source[picked[...]], or every row of source in its order
    // (`whole`, picking none); a listing reads its own rows (source == &rows).
    const std::vector<std::vector<Cell>> *source = nullptr;
    std::vector<std::vector<Cell>> rows; // a catalog listing's rows
    std::vector<size_t> picked;          // the rows of a scan's table this request returns
    bool whole = false;
    size_t next = 0; // the current row is number next - 1
    // The current row's place in source, found when the iterator moves (every
    // read of a row's fields goes straight to it), or none.
    static constexpr size_t NO_ROW = SIZE_MAX;
    size_t at = NO_ROW;
    // Bytes already read per column of the current row: an entry counts only
    // while its move is the iterator's last, so a move leaves every column
    // unread without touching them.
    struct ReadOffset {
        uint64_t move = 0;
        size_t bytes = 0;
    };
    std::vector<ReadOffset> offsets;
    uint64_t moves = 1;
    std::vector<size_t> merged; // a hashed start's candidates, when two lists hold them
    bool listing() const { return source == &rows; }
    size_t count() const { return listing() || whole ? source->size() : picked.size(); }
    size_t place_of(size_t number) const { return listing() || whole ? number - 1 : picked[number - 1]; }
    // Row number n (from 1; 0 before the first) becomes the current row.
    void move_to(size_t n) {
        ++moves;
        next = n;
        at = source != nullptr && n > 0 && n <= count() ? place_of(n) : NO_ROW;
    }
    // The current row, or null: before the first row, after the last, or
    // when the rows changed under it (compared as places, not counted).
    const std::vector<Cell> *current() const {
        return at != NO_ROW && source->begin() + static_cast<ptrdiff_t>(at) < source->end() ? &(*source)[at] : nullptr;
    }
};

// Whether calls are recorded; a slot whose record's detail takes work to
// build asks first.
bool recording() { return !the_driver.quiet; }

void record(const std::string &op, const std::string &detail) {
    if (!recording()) return;
    std::lock_guard<std::mutex> hold(record_lock());
    the_driver.calls.push_back({op, detail});
}

// A call without detail: nothing is built while quiet.
void record(const char *op) {
    if (!recording()) return;
    std::lock_guard<std::mutex> hold(record_lock());
    the_driver.calls.push_back({op, ""});
}

// A name into a fixed field, cut to fit with its terminator as snprintf
// would cut it.
template <size_t N> void copy_name(char (&out)[N], const std::string &name) {
    const size_t n = name.size() < N - 1 ? name.size() : N - 1;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

constexpr const char *kOrigin = "Test Driver";

// The driver's own words; post(handle, on, condition) for a row of the
// engine's conditions table.
void post(Handle *handle, void *on, const char *sqlstate, const char *text) {
    DsPostError record{on, kOrigin, 0, sqlstate, text};
    ++the_driver.posts;
    if (handle->services != nullptr) handle->services(DS_POST_ERROR, &record);
}

void post(Handle *handle, void *on, Condition condition) {
    DsPostCondition record{on, condition, nullptr, kOrigin, 0};
    ++the_driver.posts;
    if (handle->services != nullptr) handle->services(DS_POST_CONDITION, &record);
}

std::string attributes_text(AttrList *attributes) {
    char buffer[4096];
    generate_connection_string(attributes, buffer, sizeof buffer);
    return buffer;
}

bool is_numeric_type(int32_t sql_type) { return (sql_type >= 2 && sql_type <= 8) || sql_type == -5 || sql_type == -6; }

bool is_text_or_binary(int32_t sql_type) {
    return sql_type == 1 || sql_type == 12 || sql_type == -1 || sql_type == -8 || sql_type == -9 || sql_type == -10 ||
           sql_type == -2 || sql_type == -3 || sql_type == -4;
}

bool sql_type_is_binary(int32_t sql_type) { return sql_type == -2 || sql_type == -3 || sql_type == -4; }

// Fills the type record of a column: the engine's built-in record of its
// SQL type, with the column's own size for text and binary types (0 keeps
// the built-in sizes); binary is displayed as two hex digits a byte.
void describe(TypeInfo &type, const Column &column) {
    std::memset(&type, 0, sizeof type);
    if (get_extended_type_info(&type, column.sql_type) != 0) {
        type.concise_type = column.sql_type; // a type the engine does not know
        type.verbose_type = column.sql_type;
        type.nullable = 1;
    }
    if (is_text_or_binary(column.sql_type) && column.size > 0) {
        type.column_size = column.size;
        type.precision = column.size;
        type.octet_length = column.size;
        type.display_size = sql_type_is_binary(column.sql_type) ? 2 * column.size : column.size;
    }
    if (column.precision > 0) {
        type.precision = column.precision;
        type.scale = column.scale;
        type.octet_length = type.display_size = column.precision + 2;
    }
    if (column.required) type.nullable = 0; // SQL_NO_NULLS
}

// Whether two names are the same in any ASCII letter case, as strcasecmp
// in the C locale says, without its set-up: the names of a join's inner
// table and of its index columns are compared at every start.
bool same_name(const std::string &name, const char *other) {
    const char *a = name.c_str();
    for (;; ++a, ++other) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*other);
        if (x != y) {
            const unsigned char folded = x | 0x20; // a letter of either case
            if (folded != (y | 0x20) || folded < 'a' || folded > 'z') return false;
        } else if (x == 0) {
            return true;
        }
    }
}

// The table by name, as Driver::find, without making a string of it (an
// inner table of a join is looked up at every start).
const Table *lookup(const char *table) {
    if (table == nullptr) return nullptr;
    for (const Table &t : the_driver.tables)
        if (same_name(t.name, table)) return &t;
    return nullptr;
}

// --- typed fields ---------------------------------------------------------
// Every field is held as text; a column's SQL type says how it compares and
// how it is delivered.

enum class Kind { number, datetime, text };

Kind kind_of(int32_t sql_type) {
    if (is_numeric_type(sql_type) || sql_type == -7) return Kind::number;
    if (sql_type == 91 || sql_type == 92 || sql_type == 93) return Kind::datetime;
    return Kind::text;
}

bool read_int64(const std::string &text, int64_t &out) {
    const char *end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && at == end;
}

double read_double(const char *text, size_t length) {
    double out = 0;
    const char *begin = text;
    if (length > 0 && *begin == '+') {
        ++begin;
        --length;
    }
    std::from_chars(begin, begin + length, out);
    return out;
}

// A field's number, read from its text the first time and kept in the Cell:
// state 1 a whole number that a double holds exactly, 2 a fraction, 3 a
// whole number beyond 2^53, read again each time.
enum : int8_t { NUMBER_UNREAD = 0, NUMBER_WHOLE = 1, NUMBER_FRACTION = 2, NUMBER_WIDE = 3 };
constexpr int64_t EXACT_IN_DOUBLE = int64_t(1) << 53;

void read_number(const Cell &cell) {
    if (cell.number_state != NUMBER_UNREAD) return;
    int64_t whole = 0;
    if (!read_int64(cell.text, whole)) {
        cell.number = read_double(cell.text.data(), cell.text.size());
        cell.number_state = NUMBER_FRACTION;
    } else if (whole > -EXACT_IN_DOUBLE && whole < EXACT_IN_DOUBLE) {
        cell.number = static_cast<double>(whole);
        cell.number_state = NUMBER_WHOLE;
    } else {
        cell.number = static_cast<double>(whole);
        cell.number_state = NUMBER_WIDE;
    }
}

// A number's whole part within [lowest, highest] (NaN as 0), as a driver
// clamps a field its C type cannot hold rather than converting past it.
int64_t whole_within(double number, int64_t lowest, int64_t highest) {
    if (!(number == number)) return 0;
    if (number <= static_cast<double>(lowest)) return lowest;
    if (number >= static_cast<double>(highest)) return highest;
    return static_cast<int64_t>(number);
}

// The field as a whole number: true when its text is one.
bool cell_int64(const Cell &cell, int64_t &out) {
    read_number(cell);
    if (cell.number_state == NUMBER_WHOLE) { // below 2^53: the double holds it exactly
        out = static_cast<int64_t>(cell.number);
        return true;
    }
    if (cell.number_state == NUMBER_WIDE) return read_int64(cell.text, out);
    out = whole_within(cell.number, INT64_MIN, INT64_MAX);
    return cell.number_state == NUMBER_WHOLE;
}

double cell_double(const Cell &cell) {
    read_number(cell);
    return cell.number;
}

// A date, time or timestamp text as year, month, day, hour, minute,
// second, nanoseconds ("12:30:00" alone fills the last four).
struct Moment {
    int64_t part[7] = {};
};

Moment read_moment(const char *text) {
    Moment m;
    bool time_only = std::strchr(text, '-') == nullptr && std::strchr(text, ':') != nullptr;
    int slot = time_only ? 3 : 0;
    for (const char *p = text; *p != '\0' && slot < 7;) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        const char *digits = p;
        int64_t n = 0;
        // A run of digits longer than any field stops growing the number.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (n < INT64_MAX / 100) n = n * 10 + (*p - '0');
        if (slot == 6) { // the fraction, scaled to nanoseconds
            for (ptrdiff_t d = p - digits; d < 9; ++d) n *= 10;
            for (ptrdiff_t d = p - digits; d > 9; --d) n /= 10;
        }
        m.part[slot++] = n;
    }
    return m;
}

Moment moment_of(const Value *value) {
    Moment m;
    switch (value->type) {
    case VT_DATE:
        m.part[0] = value->data.date.year, m.part[1] = value->data.date.month, m.part[2] = value->data.date.day;
        break;
    case VT_TIME:
        m.part[3] = value->data.time.hour, m.part[4] = value->data.time.minute, m.part[5] = value->data.time.second;
        break;
    case VT_TIMESTAMP: {
        const TIMESTAMP_STRUCT &t = value->data.timestamp;
        int64_t parts[7] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
        std::copy(parts, parts + 7, m.part);
        break;
    }
    case VT_CHAR: m = read_moment(value->data.text); break;
    default: break;
    }
    return m;
}

std::string text_of(const Value *value) {
    if (value->type == VT_CHAR) return value->data.text;
    char buffer[256];
    value_to_text(value, buffer, sizeof buffer);
    return buffer;
}

int sign(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Compares two fields of one column kind.
int compare_fields(const Cell &a, const Cell &b, Kind kind) {
    if (kind == Kind::number) {
        int64_t x, y;
        if (cell_int64(a, x) && cell_int64(b, y)) return sign(x, y);
        double p = cell_double(a), q = cell_double(b);
        return p < q ? -1 : p > q ? 1 : 0;
    }
    if (kind == Kind::datetime) {
        Moment x = read_moment(a.text.c_str()), y = read_moment(b.text.c_str());
        for (int i = 0; i < 7; ++i)
            if (x.part[i] != y.part[i]) return sign(x.part[i], y.part[i]);
        return 0;
    }
    int c = std::strcmp(a.text.c_str(), b.text.c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Compares a field with a restriction's value by the column's kind.
int compare(const Cell &cell, const Value *value, Kind kind) {
    if (kind == Kind::number) {
        int64_t field;
        if ((value->type == VT_INTEGER || value->type == VT_BIGINT) && cell_int64(cell, field))
            return sign(field, value->type == VT_INTEGER ? value->data.integer : value->data.bigint);
        double a = cell_double(cell);
        double b = value->type == VT_CHAR ? read_double(value->data.text, std::strlen(value->data.text))
                                          : get_double_from_value(value);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (kind == Kind::datetime) {
        Moment a = read_moment(cell.text.c_str()), b = moment_of(value);
        for (int i = 0; i < 7; ++i)
            if (a.part[i] != b.part[i]) return sign(a.part[i], b.part[i]);
        return 0;
    }
    int c = std::strcmp(cell.text.c_str(), text_of(value).c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// LIKE as the engine reads it: % and * any run, _ and ? one UTF-8
// character, ASCII letters in either case. Backtracks to the last run only.
bool like_match(const char *text, const char *pattern) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    auto step = [](const char *p) { // past one UTF-8 character
        ++p;
        while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
        return p;
    };
    const char *star = nullptr, *resume = nullptr;
    while (*text != '\0') {
        if (*pattern == '%' || *pattern == '*') {
            star = ++pattern;
            resume = text;
        } else if (*pattern == '_' || *pattern == '?') {
            ++pattern;
            text = step(text);
        } else if (*pattern != '\0' && fold(*pattern) == fold(*text)) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star;
            text = resume = step(resume);
        } else {
            return false;
        }
    }
    while (*pattern == '%' || *pattern == '*') ++pattern;
    return *pattern == '\0';
}

// The literal pattern of a LIKE restriction without ESCAPE; null otherwise
// (a marker's pattern, or one with an escape, is left to the engine).
const char *literal_pattern(const Restriction &r) {
    auto *like = static_cast<LikePredicate *>(r.value_node);
    if (like == nullptr || like->node_type != NODE_LIKE_PREDICATE || like->escape != nullptr) return nullptr;
    auto *pattern = node_as<Value>(like->pattern);
    return pattern != nullptr && pattern->type == VT_CHAR && !value_is_null(pattern) ? pattern->data.text : nullptr;
}

bool negated(const Restriction &r) {
    auto *node = static_cast<ParseNode *>(r.value_node);
    if (node == nullptr) return false;
    if (node->node_type == NODE_NULL_PREDICATE) return static_cast<NullPredicate *>(r.value_node)->negated != 0;
    if (node->node_type == NODE_LIKE_PREDICATE) return static_cast<LikePredicate *>(r.value_node)->negated != 0;
    return false;
}

// Whether a row passes one restriction: comparisons with a value or with a
// second column, IS [NOT] NULL and LIKE with a literal pattern. IN and LIKE
// with a marker or an escape are left to the engine's checks: every row
// passes them.
bool passes(const Table &table, const std::vector<Cell> &row, const Restriction &r) {
    int32_t column = r.column_number - 1;
    if (column < 0 || column >= static_cast<int32_t>(row.size())) return true;
    const Cell &cell = row[column];
    Kind kind = kind_of(table.columns[column].sql_type);
    if (r.op == 15) return cell.null != negated(r);
    if (r.op == 14) {
        const char *pattern = literal_pattern(r);
        if (pattern == nullptr) return true;
        return !cell.null && like_match(cell.text.c_str(), pattern) != negated(r);
    }
    if (r.op < 7 || r.op > 12) return true;
    int c;
    if (r.value_node == nullptr && r.value == nullptr) { // column to column
        int32_t other = r.column2_number - 1;
        if (other < 0 || other >= static_cast<int32_t>(row.size())) return true;
        if (cell.null || row[other].null) return false;
        c = compare_fields(cell, row[other], kind);
    } else {
        if (r.value == nullptr) return true;
        if (cell.null || value_is_null(r.value)) return false;
        c = compare(cell, r.value, kind);
    }
    switch (r.op) {
    case 7: return c < 0;
    case 8: return c > 0;
    case 9: return c >= 0;
    case 10: return c <= 0;
    case 11: return c == 0;
    default: return c != 0;
    }
}

// One restriction as the call record shows it: "column op N", then the
// value (text quoted, NULL as NULL), "column2 M" for a comparison of two
// columns, "NOT" for IS NOT NULL and NOT LIKE, and a LIKE's literal pattern.
std::string restriction_text(const Restriction &r) {
    std::string text = std::to_string(r.column_number) + " op " + std::to_string(r.op);
    if (negated(r)) text += " NOT";
    if (r.op == 14) {
        const char *pattern = literal_pattern(r);
        if (pattern != nullptr) text += " '" + std::string(pattern) + "'";
    } else if (r.op == 15) {
    } else if (r.value != nullptr) {
        if (value_is_null(r.value))
            text += " NULL";
        else if (r.value->type == VT_CHAR)
            text += " '" + std::string(r.value->data.text) + "'";
        else
            text += " " + text_of(r.value);
    } else if (r.value_node == nullptr && r.column2_number != 0) {
        text += " column2 " + std::to_string(r.column2_number);
    }
    return text;
}

// --- connection life ------------------------------------------------------

DalCode TDOpen(ConnHandle *connection, void **driver_handle, DriverServices services, const char *dsn) {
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

DalCode TDClose(void *dh) {
    record("Close");
    delete static_cast<Handle *>(dh);
    return DAL_SUCCESS;
}

DalCode TDConnect(void *dh, AttrList *attributes, void *, char *out, int32_t out_length) {
    auto *handle = static_cast<Handle *>(dh);
    record("Connect", attributes_text(attributes));
    if (the_driver.connect_result == DAL_ERROR)
        post(handle, handle->connection, "08001", "test driver refuses to connect");
    if (out != nullptr)
        std::snprintf(out, static_cast<size_t>(out_length) + 1, "%s", the_driver.connect_output.c_str());
    return the_driver.connect_result;
}

DalCode TDDisconnect(void *) {
    record("Disconnect");
    return DAL_SUCCESS;
}

DalCode TDGetInfo(void *, const TableInfo *, DalInfoCode code, void *answer) {
    record("GetInfo", std::to_string(code));
    if (code == DAL_INFO_COST_FACTOR) {
        *static_cast<double *>(answer) = the_driver.cost_factor;
        return DAL_SUCCESS;
    }
    auto found = the_driver.info.find(code);
    if (found != the_driver.info.end()) *static_cast<int32_t *>(answer) = found->second;
    return DAL_SUCCESS;
}

DalCode TDSetInfo(void *dh, int32_t code, int32_t value) {
    record("SetInfo", std::to_string(code) + " " + std::to_string(value));
    if (code == 0) static_cast<Handle *>(dh)->odbc_version = value;
    return DAL_SUCCESS;
}

// --- descriptions -----------------------------------------------------------

DalCode TDGetTableInfo(StmtHandle *, void *, const char *catalog, int32_t, const char *schema, int32_t,
                       const char *table, int32_t, TableInfo *info) {
    if (recording()) record("GetTableInfo", table != nullptr ? table : "");
    if (the_driver.table_info_result) return *the_driver.table_info_result;
    const Table *t = lookup(table);
    if (t == nullptr) return DAL_NOT_FOUND;
    std::memset(info, 0, sizeof *info);
    copy_name(info->catalog, t->catalog);
    copy_name(info->schema, t->schema);
    copy_name(info->table, t->name);
    info->column_count = static_cast<int32_t>(t->columns.size());
    info->key_count = t->key_pseudo ? 1 : static_cast<int32_t>(t->key.size());
    (void)catalog;
    (void)schema;
    return DAL_SUCCESS;
}

DalCode TDGetColumnInfo(StmtHandle *, void *, const char *, int32_t, const char *, int32_t, const char *table, int32_t,
                        int32_t count, ColumnInfo *columns) {
    if (recording()) record("GetColumnInfo", std::string(table != nullptr ? table : "") + " " + std::to_string(count));
    if (the_driver.column_info_result) return *the_driver.column_info_result;
    const Table *t = lookup(table);
    if (t == nullptr) return DAL_NOT_FOUND;
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(t->columns.size()); i++) {
        ColumnInfo &c = columns[i];
        std::memset(&c, 0, sizeof c);
        copy_name(c.catalog, t->catalog);
        copy_name(c.schema, t->schema);
        copy_name(c.table, t->name);
        copy_name(c.column, t->columns[i].name);
        describe(c.type, t->columns[i]);
        c.column_number = i + 1;
        c.computed = t->columns[i].computed ? 1 : 0;
        c.driver_index = -1;
        c.used = 1; // the layer clears it
    }
    return DAL_SUCCESS;
}

DalCode TDTablePKInfo(StmtHandle *, void *, const char *, int32_t, const char *, int32_t, const char *table, int32_t,
                      int32_t key_count, KeyColumn *keys, TableInfo *, ColumnInfo *) {
    record("TablePKInfo", table != nullptr ? table : "");
    const Table *t = lookup(table);
    if (t == nullptr) return DAL_NOT_FOUND;
    // An injected answer comes with the keys filled as usual.
    if (the_driver.pk_info_result) {
        std::optional<DalCode> injected = the_driver.pk_info_result;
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
        copy_name(keys[i].name, t->key[i]);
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
    iterator->picked.clear();
    iterator->whole = false;
    iterator->rows.clear();
    iterator->source = nullptr;
    iterator->move_to(0);
    iterator->offsets.clear();
}

DalCode TDSetTimeout(void *, int32_t seconds) {
    if (recording()) record("SetTimeout", std::to_string(seconds));
    return DAL_SUCCESS;
}

// The hashes of hash_indexes: per table and column, the rows of each
// integer field, and the rows whose field is no integer (always candidates,
// so that the restrictions checked afterwards decide as without the hash).
struct ColumnHash {
    const void *rows_data = nullptr;
    size_t rows_size = 0;
    KeyHash keys;
    std::vector<size_t> other;
};
// Per table and column, in the order first used: a join's few hashed
// columns are found again by a short walk at every start, and a deque keeps
// each hash where it is while others are added.
struct KeyedHash {
    const Table *table;
    int32_t column;
    ColumnHash hash;
};
struct KeyHashes {
    std::deque<KeyedHash> hashes;
    ColumnHash &of(const Table *table, int32_t column) {
        for (KeyedHash &k : hashes)
            if (k.table == table && k.column == column) return k.hash;
        KeyedHash &added = hashes.emplace_back();
        added.table = table;
        added.column = column;
        return added.hash;
    }
};

bool leads_an_index(const Table &t, int32_t column) {
    for (const Index &index : t.indexes)
        if (!index.columns.empty() && same_name(index.columns[0], t.columns[column].name.c_str())) return true;
    return false;
}

// The rows an AND of restrictions can keep, from the hash of its first "="
// on an index's leading column (restriction *hashing, which every row of
// *keyed passes): *keyed those whose field is the key, *other those whose
// field is no integer, each in row order; false when there is no such "=".
bool hashed_candidates(const Table &t, int32_t count, Restriction **restrictions, std::span<const size_t> *keyed,
                       const std::vector<size_t> **other, int32_t *hashing) {
    if (!the_driver.hash_indexes || count <= 0) return false;
    for (int32_t i = 0; i < count; i++) {
        const Restriction &r = *restrictions[i];
        int32_t column = r.column_number - 1;
        if (r.op != 11 || r.value == nullptr || value_is_null(r.value) || column < 0 ||
            column >= static_cast<int32_t>(t.columns.size()) || kind_of(t.columns[column].sql_type) != Kind::number ||
            (r.value->type != VT_INTEGER && r.value->type != VT_BIGINT) || !leads_an_index(t, column))
            continue;
        if (!the_driver.index_hashes) the_driver.index_hashes = std::make_shared<KeyHashes>();
        ColumnHash &hash = static_cast<KeyHashes *>(the_driver.index_hashes.get())->of(&t, column);
        if (hash.rows_data != t.rows.data() || hash.rows_size != t.rows.size()) {
            std::vector<std::pair<int64_t, size_t>> keyed_rows;
            std::vector<size_t> other_rows;
            for (size_t at = 0; at < t.rows.size(); ++at) {
                const Cell &cell = t.rows[at][column];
                int64_t key = 0;
                if (cell.null) continue;
                if (read_int64(cell.text, key))
                    keyed_rows.emplace_back(key, at);
                else
                    other_rows.push_back(at);
            }
            hash = ColumnHash{t.rows.data(), t.rows.size(), KeyHash(std::move(keyed_rows)), std::move(other_rows)};
        }
        *keyed = hash.keys.rows_of(r.value->type == VT_INTEGER ? r.value->data.integer : r.value->data.bigint);
        *other = &hash.other;
        *hashing = i;
        return true;
    }
    return false;
}

// The table of a start: the one the iterator's last start read when it is
// still one of the driver's tables and has the name (an inner table of a
// join starts again at every outer row), else looked up.
const Table *table_again(const Iterator *iterator, const char *name) {
    const auto at = reinterpret_cast<uintptr_t>(iterator->table);
    const auto first = reinterpret_cast<uintptr_t>(the_driver.tables.data());
    if (name != nullptr && at >= first && at < first + the_driver.tables.size() * sizeof(Table) &&
        same_name(iterator->table->name, name))
        return iterator->table;
    return lookup(name);
}

DalCode TDStartQuery(void *it, TableInfo *table, ColumnInfo *, int32_t *, int32_t count, Restriction **restrictions) {
    auto *iterator = static_cast<Iterator *>(it);
    int32_t n = count < 0 ? -count : count;
    if (recording()) {
        std::string detail = table->table;
        for (int32_t i = 0; i < n; i++)
            detail += (i == 0 ? (count < 0 ? " OR " : " AND ") : ", ") + restriction_text(*restrictions[i]);
        record("StartQuery", detail);
    }
    const Table *t = table_again(iterator, table->table);
    if (t == nullptr) return DAL_NOT_FOUND;
    iterator->table = t;
    iterator->source = &t->rows;
    iterator->picked.clear();
    iterator->whole = false;
    std::span<const size_t> keyed;
    const std::vector<size_t> *other = nullptr;
    int32_t hashing = -1;
    if (!the_driver.loose && hashed_candidates(*t, count, restrictions, &keyed, &other, &hashing)) {
        std::span<const size_t> candidates = keyed;
        if (!other->empty()) {
            iterator->merged.clear();
            std::merge(keyed.begin(), keyed.end(), other->begin(), other->end(), std::back_inserter(iterator->merged));
            candidates = iterator->merged;
            hashing = -1; // the rows of no integer are checked against it too
        }
        // The candidates lie anywhere among the rows: the cells the checks
        // read are asked for all at once, before the checks wait on each.
        for (size_t at : candidates) {
            const std::vector<Cell> &row = t->rows[at];
            for (int32_t i = 0; i < n; i++) {
                const int32_t column = restrictions[i]->column_number - 1;
                if (i != hashing && column >= 0 && column < static_cast<int32_t>(row.size()))
                    __builtin_prefetch(&row[column]);
            }
        }
        for (size_t at : candidates) {
            bool keep = true;
            for (int32_t i = 0; i < n && keep; i++) keep = i == hashing || passes(*t, t->rows[at], *restrictions[i]);
            if (keep) iterator->picked.push_back(at);
        }
        iterator->move_to(0);
        return DAL_SUCCESS;
    }
    const int64_t start = the_driver.starts++;
    // Without restrictions or a new order every row is returned: none is picked.
    if (n == 0 && !the_driver.reorder) {
        iterator->whole = true;
        iterator->move_to(0);
        return DAL_SUCCESS;
    }
    iterator->picked.reserve(t->rows.size());
    for (size_t at = 0; at < t->rows.size(); ++at) {
        const auto &row = t->rows[at];
        bool keep = count >= 0;
        for (int32_t i = 0; i < n; i++) {
            bool ok = passes(*t, row, *restrictions[i]);
            keep = count >= 0 ? keep && ok : keep || ok;
        }
        if (n == 0 || keep || the_driver.loose) iterator->picked.push_back(at);
    }
    if (the_driver.reorder && !iterator->picked.empty()) {
        auto &picked = iterator->picked;
        std::rotate(picked.begin(), picked.begin() + static_cast<ptrdiff_t>(start % int64_t(picked.size())),
                    picked.end());
        if (start % 2) std::reverse(picked.begin(), picked.end());
    }
    iterator->move_to(0);
    return DAL_SUCCESS;
}

// Whether a row has the key: restrictions whose column numbers are 0-based
// positions (a pseudo-column key matches no row, nor does an empty key).
bool key_matches(const Table &t, const std::vector<Cell> &row, int32_t key_count, const Restriction *keys) {
    bool match = key_count > 0;
    for (int32_t i = 0; i < key_count && match; i++) {
        Restriction one = keys[i];
        one.column_number += 1;
        one.value_node = nullptr; // a row key's placeholder
        match = keys[i].column_number >= 0 && passes(t, row, one);
    }
    return match;
}

// Re-reads one row by its key: restrictions whose column numbers are
// 0-based positions (a pseudo-column key matches no row). The row found
// becomes the iterator's current row; 2 when there is none.
DalCode TDFetchRow(void *it, TableInfo *table, ColumnInfo *, int32_t key_count, Restriction *keys, int32_t lock,
                   void *) {
    auto *iterator = static_cast<Iterator *>(it);
    if (recording()) {
        std::string detail = std::string(table->table) + " lock " + std::to_string(lock);
        for (int32_t i = 0; i < key_count; i++) {
            Restriction one = keys[i];
            one.column_number += 1;
            one.value_node = nullptr; // a row key's placeholder
            detail += (i == 0 ? " " : ", ") + restriction_text(one);
        }
        record("FetchRow", detail);
    }
    const Table *t = lookup(table->table);
    if (t == nullptr) return DAL_NO_DATA;
    iterator->table = t;
    iterator->source = &t->rows;
    iterator->picked.clear();
    iterator->whole = false;
    iterator->move_to(0);
    for (size_t at = 0; at < t->rows.size(); ++at) {
        if (key_matches(*t, t->rows[at], key_count, keys)) {
            iterator->picked.push_back(at);
            iterator->move_to(1);
            return DAL_SUCCESS;
        }
    }
    return DAL_NO_DATA;
}

// --- row changes -----------------------------------------------------------

Cell cell_of(const Value *value) {
    if (value == nullptr || value_is_null(value)) return Cell::Null();
    return Cell(text_of(value));
}

std::vector<ChangeField> fields_of(int32_t count, const Restriction *records) {
    std::vector<ChangeField> out;
    for (int32_t i = 0; i < count; i++) {
        const Restriction &r = records[i];
        out.push_back(
            {r.column_number, r.column ? r.column->column : "", cell_of(r.value), r.changed != 0, r.value == nullptr});
    }
    return out;
}

// The position of a value's column in the table: by its 1-based number,
// else by its description's name; -1 when neither names one.
int32_t position_of(const Table &t, const ChangeField &f) {
    if (f.column >= 1 && f.column <= static_cast<int32_t>(t.columns.size())) return f.column - 1;
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (strcasecmp(t.columns[i].name.c_str(), f.name.c_str()) == 0) return static_cast<int32_t>(i);
    return -1;
}

// Records one change; true when the test asked this one to fail (posted).
bool record_change(Iterator *iterator, RowChange change) {
    the_driver.changes.push_back(std::move(change));
    const int32_t number = static_cast<int32_t>(the_driver.changes.size());
    if (the_driver.fail_changes.count(number) == 0) return false;
    post(iterator->handle, iterator->statement, "HY000", "injected change failure");
    return true;
}

// The answer of a change made: success, or (when the test asked this one
// to lose its reply) 08S01 posted and the outcome unknown.
DalCode made(Iterator *iterator) {
    const int32_t number = static_cast<int32_t>(the_driver.changes.size());
    if (the_driver.lose_changes.count(number) == 0) return DAL_SUCCESS;
    post(iterator->handle, iterator->statement, "08S01", "injected lost reply");
    return DAL_OUTCOME_UNKNOWN;
}

DalCode TDInsert(void *it, TableInfo *table, int32_t value_count, Restriction *values, int32_t *rows_affected,
                 int32_t *) {
    auto *iterator = static_cast<Iterator *>(it);
    record("Insert", table->table);
    RowChange change{"Insert", table->table, {}, fields_of(value_count, values)};
    const std::vector<ChangeField> fields = change.values;
    if (record_change(iterator, std::move(change))) return DAL_ERROR;
    Table *t = the_driver.find(table->table);
    if (t == nullptr) return DAL_NOT_FOUND;
    std::vector<Cell> row(t->columns.size(), Cell::Null());
    for (const ChangeField &f : fields)
        if (int32_t at = position_of(*t, f); at >= 0 && !f.absent) row[static_cast<size_t>(at)] = f.cell;
    t->rows.push_back(std::move(row));
    if (rows_affected != nullptr) *rows_affected = 1;
    return made(iterator);
}

DalCode TDUpdateRow(void *it, TableInfo *table, int32_t key_count, Restriction *keys, int32_t value_count,
                    Restriction *values, int32_t *rows_affected, int32_t *) {
    auto *iterator = static_cast<Iterator *>(it);
    record("UpdateRow", table->table);
    RowChange change{"UpdateRow", table->table, fields_of(key_count, keys), fields_of(value_count, values)};
    const std::vector<ChangeField> fields = change.values;
    if (record_change(iterator, std::move(change))) return DAL_ERROR;
    Table *t = the_driver.find(table->table);
    if (t == nullptr || key_count == 0) return DAL_NO_DATA;
    int32_t count = 0;
    for (std::vector<Cell> &row : t->rows) {
        if (!key_matches(*t, row, key_count, keys)) continue;
        ++count;
        for (const ChangeField &f : fields)
            if (int32_t at = position_of(*t, f); f.changed && at >= 0) row[static_cast<size_t>(at)] = f.cell;
    }
    if (count == 0) return DAL_NO_DATA;
    if (rows_affected != nullptr) *rows_affected = count;
    return made(iterator);
}

// Without keys every row of the table goes.
DalCode TDDeleteRow(void *it, TableInfo *table, int32_t key_count, Restriction *keys, int32_t *rows_affected) {
    auto *iterator = static_cast<Iterator *>(it);
    record("DeleteRow", table->table);
    if (record_change(iterator, {"DeleteRow", table->table, fields_of(key_count, keys), {}})) return DAL_ERROR;
    Table *t = the_driver.find(table->table);
    if (t == nullptr) return DAL_NO_DATA;
    const size_t before = t->rows.size();
    if (key_count == 0) {
        t->rows.clear();
    } else {
        t->rows.erase(
            std::remove_if(t->rows.begin(), t->rows.end(),
                           [&](const std::vector<Cell> &row) { return key_matches(*t, row, key_count, keys); }),
            t->rows.end());
        if (t->rows.size() == before) return DAL_NO_DATA;
    }
    if (rows_affected != nullptr) *rows_affected = static_cast<int32_t>(before - t->rows.size());
    return made(iterator);
}

DalCode TDChangeRows(void *it, TableInfo *table, int32_t kind, int32_t count, DalRowChange *rows) {
    record("ChangeRows", std::string(table->table) + " " + std::to_string(count));
    the_driver.change_batches.push_back(count);
    kind = dal_change_kind(kind);
    DalCode answer = DAL_SUCCESS;
    bool going = true;
    for (int32_t i = 0; i < count; ++i) {
        DalRowChange &r = rows[i];
        r.rows_affected = 0;
        r.posted = 0;
        if (!going) {
            r.outcome = DAL_NOT_SENT;
            continue;
        }
        const int64_t before = the_driver.posts;
        if (kind == DAL_CHANGE_INSERT)
            r.outcome = TDInsert(it, table, r.value_count, r.values, &r.rows_affected, nullptr);
        else if (kind == DAL_CHANGE_UPDATE)
            r.outcome = TDUpdateRow(it, table, r.key_count, r.keys, r.value_count, r.values, &r.rows_affected, nullptr);
        else
            r.outcome = TDDeleteRow(it, table, r.key_count, r.keys, &r.rows_affected);
        r.posted = int32_t(the_driver.posts - before);
        if (r.outcome == DAL_OUTCOME_UNKNOWN) answer = DAL_OUTCOME_UNKNOWN;
        going = r.outcome == DAL_SUCCESS || r.outcome == DAL_SUCCESS_WITH_INFO || r.outcome == DAL_NO_DATA;
    }
    return answer;
}

DalCode TDFetch(void *it) {
    if (recording())
        record("Fetch");
    else
        ++the_driver.fetches;
    auto *iterator = static_cast<Iterator *>(it);
    if (the_driver.cancel_at_fetch > 0 && --the_driver.cancel_at_fetch == 0) request_cancel(iterator->statement);
    if (iterator->source == nullptr || iterator->next >= iterator->count()) {
        ++iterator->moves; // the row stays, read again from its start
        return DAL_NO_DATA;
    }
    iterator->move_to(iterator->next + 1);
    // Rows live in blocks of their own; asking for the next one now keeps a
    // scan from waiting on memory at every row, as a paged store would not.
    if (iterator->next < iterator->count()) {
        const std::vector<Cell> &ahead = (*iterator->source)[iterator->place_of(iterator->next + 1)];
        const char *from = reinterpret_cast<const char *>(ahead.data());
        for (size_t at = 0; at < ahead.size() * sizeof(Cell); at += 64) __builtin_prefetch(from + at);
    }
    return DAL_SUCCESS;
}

// The column's description, for typed deliveries (a Statistics row has none).
const Column *column_of(const Iterator *iterator, int32_t column) {
    if (iterator->table == nullptr || iterator->source != &iterator->table->rows ||
        column > static_cast<int32_t>(iterator->table->columns.size()))
        return nullptr;
    return &iterator->table->columns[column - 1];
}

// An interval field text ("[-]d hh:mm:ss.ffffff", its parts from the
// column's leading field) as the interval structure of the column's type.
void read_interval(const std::string &text, int32_t sql_type, SQL_INTERVAL_STRUCT &out) {
    std::memset(&out, 0, sizeof out);
    int32_t code = sql_type - 100;
    out.interval_type = static_cast<SQLINTERVAL>(code);
    out.interval_sign = text.find('-') != std::string::npos ? SQL_TRUE : SQL_FALSE;
    bool year_month = code == SQL_IS_YEAR || code == SQL_IS_MONTH || code == SQL_IS_YEAR_TO_MONTH;
    SQLUINTEGER *fields[] = {&out.intval.year_month.year, &out.intval.year_month.month};
    SQLUINTEGER *day_fields[] = {&out.intval.day_second.day, &out.intval.day_second.hour, &out.intval.day_second.minute,
                                 &out.intval.day_second.second, &out.intval.day_second.fraction};
    int slot = code == SQL_IS_MONTH                                                                      ? 1
               : (code == SQL_IS_HOUR || code == SQL_IS_HOUR_TO_MINUTE || code == SQL_IS_HOUR_TO_SECOND) ? 1
               : (code == SQL_IS_MINUTE || code == SQL_IS_MINUTE_TO_SECOND)                              ? 2
               : code == SQL_IS_SECOND                                                                   ? 3
                                                                                                         : 0;
    int limit = year_month ? 2 : 5;
    for (size_t p = 0; p < text.size() && slot < limit;) {
        if (text[p] < '0' || text[p] > '9') {
            ++p;
            continue;
        }
        size_t digits = p;
        uint64_t n = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') n = n * 10 + static_cast<uint64_t>(text[p++] - '0');
        if (!year_month && slot == 4) // the fraction, in millionths
            for (size_t d = p - digits; d < 6; ++d) n *= 10;
        *(year_month ? fields[slot] : day_fields[slot]) = static_cast<SQLUINTEGER>(n);
        ++slot;
    }
}

// Reads a field as a structure (date, time, timestamp, NUMERIC, interval)
// or a 64-bit integer, or refuses the C type; kept out of TDGetData, whose
// numbers and text are read at every cell of a scan.
[[gnu::noinline]] DalCode read_structured(const Iterator *iterator, const Cell &cell, int32_t column, int32_t c_type,
                                          void *buffer, int64_t *length) {
    switch (c_type) {
    case -25: { // SQL_C_SBIGINT
        int64_t whole = 0;
        *static_cast<int64_t *>(buffer) =
            cell_int64(cell, whole) ? whole : whole_within(cell_double(cell), INT64_MIN, INT64_MAX);
        *length = 8;
        return DAL_SUCCESS;
    }
    case 91: { // SQL_C_TYPE_DATE
        Moment m = read_moment(cell.text.c_str());
        *static_cast<DATE_STRUCT *>(buffer) = {static_cast<SQLSMALLINT>(m.part[0]),
                                               static_cast<SQLUSMALLINT>(m.part[1]),
                                               static_cast<SQLUSMALLINT>(m.part[2])};
        *length = 6;
        return DAL_SUCCESS;
    }
    case 92: { // SQL_C_TYPE_TIME
        Moment m = read_moment(cell.text.c_str());
        *static_cast<TIME_STRUCT *>(buffer) = {static_cast<SQLUSMALLINT>(m.part[3]),
                                               static_cast<SQLUSMALLINT>(m.part[4]),
                                               static_cast<SQLUSMALLINT>(m.part[5])};
        *length = 6;
        return DAL_SUCCESS;
    }
    case 93: { // SQL_C_TYPE_TIMESTAMP
        Moment m = read_moment(cell.text.c_str());
        *static_cast<TIMESTAMP_STRUCT *>(buffer) = {
            static_cast<SQLSMALLINT>(m.part[0]),  static_cast<SQLUSMALLINT>(m.part[1]),
            static_cast<SQLUSMALLINT>(m.part[2]), static_cast<SQLUSMALLINT>(m.part[3]),
            static_cast<SQLUSMALLINT>(m.part[4]), static_cast<SQLUSMALLINT>(m.part[5]),
            static_cast<SQLUINTEGER>(m.part[6])};
        *length = 16;
        return DAL_SUCCESS;
    }
    case 2: { // SQL_C_NUMERIC
        if (the_driver.refuse_numeric_struct) break;
        const Column *described = column_of(iterator, column);
        int precision = described != nullptr && described->precision > 0 ? described->precision : 38;
        int scale = described != nullptr && described->precision > 0 ? described->scale : 0;
        if (string_to_numeric(cell.text.c_str(), static_cast<SQL_NUMERIC_STRUCT *>(buffer), precision, scale) != 0) {
            post(iterator->handle, iterator->statement, Condition::out_of_range);
            return DAL_ERROR;
        }
        *length = 19;
        return DAL_SUCCESS;
    }
    case 101:   // year-month intervals
    case 103: { // day-time intervals
        const Column *described = column_of(iterator, column);
        if (described == nullptr || described->sql_type < 101 || described->sql_type > 113) break;
        read_interval(cell.text, described->sql_type, *static_cast<SQL_INTERVAL_STRUCT *>(buffer));
        *length = 28;
        return DAL_SUCCESS;
    }
    default: break;
    }
    post(iterator->handle, iterator->statement, "HYC00", "test driver cannot deliver this type");
    return DAL_ERROR;
}

// The call record of a read, built only while recording.
[[gnu::noinline]] void record_read(int32_t column, int32_t c_type, int64_t buffer_length) {
    record("GetData", std::to_string(column) + " " + std::to_string(c_type) + " " + std::to_string(buffer_length));
}

// A read with no current row or past its columns.
[[gnu::noinline]] DalCode no_such_field(const Iterator *iterator) {
    post(iterator->handle, iterator->statement, Condition::descriptor_index);
    return DAL_ERROR;
}

// Reads one field by the C type asked for. Numbers, datetimes, NUMERIC
// (as the structure, with the column's precision and scale) and intervals
// (the column's own interval type) are whole; text and binary come in
// pieces: each call delivers what fits (text keeps one byte for its
// terminator), answers 1 while more remains, and reports the length still
// to come.
DalCode TDGetData(void *it, int32_t column, int32_t c_type, void *buffer, int64_t buffer_length, int64_t *length) {
    auto *iterator = static_cast<Iterator *>(it);
    if (!recording())
        ++the_driver.reads;
    else
        record_read(column, c_type, buffer_length);
    const std::vector<Cell> *row = iterator->current();
    if (row == nullptr || column < 1 || row->begin() + (column - 1) >= row->end()) return no_such_field(iterator);
    const Cell &cell = (*row)[column - 1];
    if (cell.null) {
        *length = -1;
        return DAL_SUCCESS;
    }
    switch (c_type) {
    case 4: { // SQL_C_LONG
        int64_t whole = 0;
        if (cell.number_state == NUMBER_WHOLE) // read before: the double holds it exactly
            *static_cast<int32_t *>(buffer) = static_cast<int32_t>(static_cast<int64_t>(cell.number));
        else
            *static_cast<int32_t *>(buffer) =
                cell_int64(cell, whole) ? static_cast<int32_t>(whole)
                                        : static_cast<int32_t>(whole_within(cell_double(cell), INT32_MIN, INT32_MAX));
        *length = 4;
        return DAL_SUCCESS;
    }
    case 8: // SQL_C_DOUBLE
        *static_cast<double *>(buffer) = cell_double(cell);
        *length = 8;
        return DAL_SUCCESS;
    case 1:    // SQL_C_CHAR
    case -2: { // SQL_C_BINARY
        if (iterator->offsets.size() < static_cast<size_t>(column)) iterator->offsets.resize(row->size());
        Iterator::ReadOffset &read = iterator->offsets[column - 1];
        if (read.move != iterator->moves) read = {iterator->moves, 0};
        size_t &offset = read.bytes;
        size_t remaining = cell.text.size() - offset;
        int64_t room = c_type == 1 ? buffer_length - 1 : buffer_length;
        if (room < 0) room = 0;
        size_t piece = remaining < static_cast<size_t>(room) ? remaining : static_cast<size_t>(room);
        std::memcpy(buffer, cell.text.data() + offset, piece);
        if (c_type == 1 && buffer_length > 0) static_cast<char *>(buffer)[piece] = '\0';
        if (c_type == 1 && the_driver.junk_after_text && buffer_length > static_cast<int64_t>(piece) + 1)
            std::memset(static_cast<char *>(buffer) + piece + 1, 'J', buffer_length - piece - 1);
        *length = static_cast<int64_t>(remaining);
        offset += piece;
        return piece < remaining ? DAL_SUCCESS_WITH_INFO : DAL_SUCCESS;
    }
    default: return read_structured(iterator, cell, column, c_type, buffer, length);
    }
}

// SQLStatistics rows: the table's cardinality row (TYPE 0), then one row per
// index column.
// The start of every catalog listing: records the call, waits at the gate
// when asked, and gives the injected answer. False when the listing stops
// there with *answer.
bool catalog_start(Iterator *iterator, const std::string &op, const std::string &detail, DalCode *answer) {
    record(op, detail);
    if (the_driver.catalog_gate) gate().pass();
    iterator->rows.clear();
    iterator->picked.clear();
    iterator->whole = false;
    iterator->source = &iterator->rows;
    iterator->move_to(0);
    iterator->table = nullptr;
    *answer = the_driver.catalog_result.value_or(DAL_SUCCESS);
    if (*answer == DAL_ERROR) post(iterator->handle, iterator->statement, "HY000", "test driver catalog failure");
    return *answer != DAL_ERROR && *answer != DAL_NO_DATA;
}

std::string text_of(const char *text, int32_t length) {
    if (text == nullptr) return "";
    return length == -3 ? std::string(text) : std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// ODBC's search pattern as far as the tests use it: absent or "%" matches
// every name, anything else the name itself in any letter case; an empty
// pattern matches nothing.
bool name_matches(const char *pattern, int32_t length, const std::string &name) {
    if (pattern == nullptr) return true;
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

DalCode TDTables(void *it, const char *, int32_t, const char *, int32_t, const char *table, int32_t table_length,
                 const char *, int32_t) {
    auto *iterator = static_cast<Iterator *>(it);
    DalCode answer = DAL_SUCCESS;
    if (!catalog_start(iterator, "Tables", text_of(table, table_length), &answer)) return answer;
    for (const Table &t : the_driver.tables)
        if (name_matches(table, table_length, t.name))
            iterator->rows.push_back({t.catalog, t.schema, t.name, t.type, Cell::Null()});
    return answer;
}

DalCode TDColumns(void *it, const char *, int32_t, const char *, int32_t, const char *table, int32_t table_length,
                  const char *column, int32_t column_length) {
    auto *iterator = static_cast<Iterator *>(it);
    DalCode answer = DAL_SUCCESS;
    if (!catalog_start(iterator, "Columns", text_of(table, table_length), &answer)) return answer;
    for (const Table &t : the_driver.tables) {
        if (!name_matches(table, table_length, t.name)) continue;
        for (size_t i = 0; i < t.columns.size(); i++) {
            const Column &c = t.columns[i];
            if (!name_matches(column, column_length, c.name)) continue;
            std::string size = std::to_string(c.size);
            iterator->rows.push_back({t.catalog, t.schema, t.name, c.name, std::to_string(c.sql_type),
                                      type_name(c.sql_type), size, size, Cell::Null(), Cell::Null(), "1", Cell::Null(),
                                      Cell::Null(), std::to_string(c.sql_type), Cell::Null(), size,
                                      std::to_string(i + 1), "YES"});
        }
    }
    return answer;
}

DalCode TDPrimaryKeys(void *it, const char *, int32_t, const char *, int32_t, const char *table, int32_t table_length) {
    auto *iterator = static_cast<Iterator *>(it);
    DalCode answer = DAL_SUCCESS;
    if (!catalog_start(iterator, "PrimaryKeys", text_of(table, table_length), &answer)) return answer;
    for (const Table &t : the_driver.tables)
        if (name_matches(table, table_length, t.name))
            for (size_t k = 0; k < t.key.size(); k++)
                iterator->rows.push_back(
                    {t.catalog, t.schema, t.name, t.key[k], std::to_string(k + 1), "PK_" + t.name});
    return answer;
}

// The best row identifier: the first key column, valid for the session.
DalCode TDSpecialColumns(void *it, int32_t identifier_type, const char *, int32_t, const char *, int32_t,
                         const char *table, int32_t table_length, int32_t, int32_t) {
    auto *iterator = static_cast<Iterator *>(it);
    DalCode answer = DAL_SUCCESS;
    if (!catalog_start(iterator, "SpecialColumns", text_of(table, table_length), &answer)) return answer;
    for (const Table &t : the_driver.tables) {
        if (identifier_type != 1 || t.key.empty() || !name_matches(table, table_length, t.name)) continue;
        for (const Column &c : t.columns)
            if (strcasecmp(c.name.c_str(), t.key[0].c_str()) == 0)
                iterator->rows.push_back({"2", c.name, std::to_string(c.sql_type), type_name(c.sql_type),
                                          std::to_string(c.size), std::to_string(c.size), Cell::Null(), "1"});
    }
    return answer;
}

DalCode TDStatistics(void *it, const char *, int32_t, const char *, int32_t, const char *table, int32_t, int32_t unique,
                     int32_t) {
    auto *iterator = static_cast<Iterator *>(it);
    DalCode answer = DAL_SUCCESS;
    if (!catalog_start(iterator, "Statistics", table != nullptr ? table : "", &answer)) return answer;
    const Table *t = lookup(table);
    if (t == nullptr) return answer;
    if (t->statistics_result) {
        if (*t->statistics_result == DAL_ERROR)
            post(iterator->handle, iterator->statement, "HY000", "test driver statistics failure");
        return *t->statistics_result;
    }
    int64_t cardinality = t->cardinality >= 0 ? t->cardinality : static_cast<int64_t>(t->rows.size());
    iterator->rows.push_back({t->catalog, t->schema, t->name, Cell::Null(), Cell::Null(), Cell::Null(), "0",
                              Cell::Null(), Cell::Null(), Cell::Null(),
                              t->cardinality_unknown ? Cell::Null() : Cell(std::to_string(cardinality)), Cell::Null(),
                              Cell::Null()});
    for (const Index &index : t->indexes) {
        if (unique == 0 && !index.unique) continue; // SQL_INDEX_UNIQUE asks for unique indexes only
        for (size_t k = 0; k < index.columns.size(); k++)
            iterator->rows.push_back({t->catalog, t->schema, t->name, index.unique ? "0" : "1", Cell::Null(),
                                      index.name, "3", std::to_string(k + 1), index.columns[k], "A", Cell::Null(),
                                      Cell::Null(), Cell::Null()});
    }
    return answer;
}

DalCode TDStartTransaction(ConnHandle *, void *) {
    record("StartTransaction");
    return the_driver.start_transaction_result;
}

DalCode TDEndTransaction(ConnHandle *connection, void *dh, int32_t completion) {
    record("EndTransaction", std::to_string(completion));
    if (completion != 1 || the_driver.rollback_warning.empty()) return DAL_SUCCESS;
    post(static_cast<Handle *>(dh), connection, "01000", the_driver.rollback_warning.c_str());
    return DAL_SUCCESS_WITH_INFO;
}

// DDL: each slot records the call, flattened, and answers ddl_result.
DalCode ddl_answer(void *it, DdlCall call) {
    auto *iterator = static_cast<Iterator *>(it);
    record(call.op, call.table);
    the_driver.ddl.push_back(std::move(call));
    if (the_driver.ddl_result == DAL_ERROR && iterator != nullptr)
        post(iterator->handle, iterator->statement, "HY000", "test driver refuses DDL");
    return the_driver.ddl_result;
}

DdlCall ddl_call(const char *op, const TableInfo *table) {
    DdlCall call;
    call.op = op;
    if (table != nullptr) {
        call.catalog = table->catalog;
        call.schema = table->schema;
        call.table = table->table;
        call.link = table->link_name;
    }
    return call;
}

DdlColumn ddl_column(const ColumnDescription &c) {
    DdlColumn out;
    out.name = c.name;
    out.sql_type = c.sql_type;
    out.length = c.length;
    out.precision = c.precision;
    out.scale = c.scale;
    out.not_null = c.not_null;
    out.seed = c.seed;
    out.increment = c.increment;
    out.key_number = c.key_number;
    out.constraints_follow = c.constraints_follow;
    out.default_written = c.default_expression != nullptr;
    if (c.default_value != nullptr) {
        out.has_default = true;
        out.default_type = c.default_value->type;
        char text[256];
        value_to_text(c.default_value, text, sizeof text);
        out.default_text = text;
    }
    if (c.as_text != nullptr) out.as_text = c.as_text;
    return out;
}

std::vector<DdlColumn> ddl_columns(int32_t count, const void *columns) {
    std::vector<DdlColumn> out;
    const auto *c = static_cast<const ColumnDescription *>(columns);
    for (int32_t i = 0; c != nullptr && i < count; i++) out.push_back(ddl_column(c[i]));
    return out;
}

std::vector<DdlConstraint> ddl_constraints(int32_t count, const void *records) {
    std::vector<DdlConstraint> out;
    const auto *r = static_cast<const ConstraintRecord *>(records);
    for (int32_t i = 0; r != nullptr && i < count; i++) {
        DdlConstraint c;
        c.kind = r[i].kind;
        for (int32_t k = 0; k < r[i].column_count; k++) c.columns.push_back(r[i].columns[k].name);
        if (r[i].check_text != nullptr) c.check = r[i].check_text;
        if (r[i].storage_text != nullptr) c.storage = r[i].storage_text;
        c.key_number = r[i].key_number;
        out.push_back(c);
    }
    return out;
}

std::string index_name(const void *index) {
    const auto *t = static_cast<const TableInfo *>(index);
    return t != nullptr ? t->table : "";
}

DalCode TDCreateTable(void *it, TableInfo *table, int32_t column_count, void *columns, int32_t key_count, void *keys,
                      int32_t constraint_count, void *constraints) {
    DdlCall call = ddl_call("CreateTable", table);
    call.columns = ddl_columns(column_count, columns);
    call.primary_key = ddl_columns(key_count, keys);
    call.constraints = ddl_constraints(constraint_count, constraints);
    return ddl_answer(it, std::move(call));
}

DalCode TDDropTable(void *it, TableInfo *table) { return ddl_answer(it, ddl_call("DropTable", table)); }

DalCode TDCreateIndex(void *it, TableInfo *table, void *index, int32_t non_unique, int32_t key_count, KeyColumn *keys) {
    DdlCall call = ddl_call("CreateIndex", table);
    call.index = index_name(index);
    call.non_unique = non_unique;
    for (int32_t i = 0; i < key_count; i++)
        call.keys.push_back({keys[i].name, keys[i].column, keys[i].ascending, keys[i].flag});
    return ddl_answer(it, std::move(call));
}

DalCode TDDropIndex(void *it, TableInfo *table, void *index) {
    DdlCall call = ddl_call("DropIndex", table);
    call.index = index_name(index);
    return ddl_answer(it, std::move(call));
}

DalCode TDDropColumn(void *it, TableInfo *table, const char *column, int32_t number) {
    DdlCall call = ddl_call("DropColumn", table);
    call.column = column != nullptr ? column : "";
    call.column_number = number;
    return ddl_answer(it, std::move(call));
}

DalCode TDAddColumn(void *it, TableInfo *table, int32_t count, void *columns) {
    DdlCall call = ddl_call("AddColumn", table);
    call.columns = ddl_columns(count, columns);
    return ddl_answer(it, std::move(call));
}

DalCode TDAddConstraint(void *it, TableInfo *table, int32_t count, void *records, int32_t what, int32_t) {
    DdlCall call = ddl_call("AddConstraint", table);
    call.what = what;
    if (what == ADD_CONSTRAINT_RECORDS)
        call.constraints = ddl_constraints(count, records);
    else
        call.primary_key = ddl_columns(count, records);
    return ddl_answer(it, std::move(call));
}

DalCode TDCreateUser(void *it, const char *user, const char *authorization) {
    DdlCall call = ddl_call("CreateUser", nullptr);
    call.user = user != nullptr ? user : "";
    call.authorization = authorization != nullptr ? authorization : "";
    return ddl_answer(it, std::move(call));
}

DalCode TDDropUser(void *it, const char *user) {
    DdlCall call = ddl_call("DropUser", nullptr);
    call.user = user != nullptr ? user : "";
    return ddl_answer(it, std::move(call));
}

} // namespace

Driver &state() { return the_driver; }

std::mutex &record_lock() {
    static std::mutex lock;
    return lock;
}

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
    link->FetchRow = TDFetchRow;
    link->Insert = TDInsert;
    link->UpdateRow = TDUpdateRow;
    link->DeleteRow = TDDeleteRow;
    link->ChangeRows = TDChangeRows;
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
    link->CreateTable = TDCreateTable;
    link->DropTable = TDDropTable;
    link->CreateIndex = TDCreateIndex;
    link->DropIndex = TDDropIndex;
    link->DropColumn = TDDropColumn;
    link->AddColumn = TDAddColumn;
    link->AddConstraint = the_driver.has_add_constraint ? TDAddConstraint : nullptr;
    link->CreateUser = the_driver.has_user_slots ? TDCreateUser : nullptr;
    link->DropUser = the_driver.has_user_slots ? TDDropUser : nullptr;
}

} // namespace testdrv

extern "C" testdrv::Driver *qvsf_test_driver(void) { return &testdrv::the_driver; }

extern "C" const char *qvsf_test_driver_connected(void) {
    static std::string last;
    auto calls = testdrv::the_driver.calls_of("Connect");
    last = calls.empty() ? "" : calls.back().detail;
    return last.c_str();
}
