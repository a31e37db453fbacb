// Reading one column of a driver's current row into its row Value: the one
// reader behind both the table scan, which reads the used columns as each
// row is fetched, and deferred_read, which reads a column left unread by a
// driver that reads on demand the first time the value is used. One table
// says how each value kind is asked for.
#include <cstring>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "qvsf/handles.h"
#include "support/diag.h"
#include "support/hot_path.h"
#include "support/long_buffer.h"
#include "support/numeric.h"
#include "support/utf16.h"
#include "support/conditions.h"

namespace {

// How DALGetData reads a row Value of each kind: C type and byte count
// (0: the sized kinds, read into the Value's own buffer grown to fit).
struct KindRead {
    int32_t type;
    int32_t c_type;
    int64_t bytes;
};
constexpr KindRead kind_reads[] = {
    {VT_INTEGER, SQL_C_LONG, 4},
    {VT_BIT, SQL_C_LONG, 4},
    {VT_DOUBLE, SQL_C_DOUBLE, 8},
    {VT_CHAR, SQL_C_CHAR, 0},
    {VT_BINARY, SQL_C_BINARY, 0},
    {VT_DATE, SQL_C_TYPE_DATE, VALUE_DATE_LENGTH},
    {VT_TIME, SQL_C_TYPE_TIME, VALUE_TIME_LENGTH},
    {VT_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, VALUE_TIMESTAMP_LENGTH},
    {VT_BIGINT, SQL_C_SBIGINT, 8},
    {VT_INTERVAL_YM, SQL_C_INTERVAL_YEAR, VALUE_INTERVAL_LENGTH},
    {VT_INTERVAL_DS, SQL_C_INTERVAL_DAY, VALUE_INTERVAL_LENGTH},
};

// The read of each value kind, found at once for every column of every row.
constexpr int READ_KINDS = 32;
struct KindIndex {
    int8_t row[READ_KINDS];
};
constexpr KindIndex make_kind_index() {
    KindIndex index{};
    for (int8_t &r : index.row) r = -1;
    for (size_t i = 0; i < sizeof kind_reads / sizeof kind_reads[0]; ++i) {
        if (kind_reads[i].type < 0 || kind_reads[i].type >= READ_KINDS) throw "a value kind past the index";
        index.row[kind_reads[i].type] = static_cast<int8_t>(i);
    }
    return index;
}
constexpr KindIndex kind_index = make_kind_index();

const KindRead *read_of(int32_t type) {
    const int row = type >= 0 && type < READ_KINDS ? kind_index.row[type] : -1;
    return row < 0 ? nullptr : &kind_reads[row];
}

bool read_failed(DalCode rc) { return rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO && rc != DAL_NO_DATA; }

bool is_text_type(int32_t sql_type) {
    return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR;
}

// The first read of a text or binary value gets a buffer of this size (or
// the column's own, when smaller); a longer value grows it.
constexpr int64_t FIRST_READ_ROOM = 256;

// A value's buffer could not grow: HY001 on the reading statement, as the
// layer's own failures post, and DAL_ERROR.
DalCode no_room(const DalIterator *iterator) {
    StmtHandle *stmt = iterator ? iterator->statement : nullptr;
    post_condition_on(stmt, Condition::memory);
    return DAL_ERROR;
}

// NUMERIC: as the ODBC structure when the table's driver delivers it so
// (asked once per table reference), else as text; a driver that fails the
// structure is read as text from then on.
ColumnRead read_numeric(Value *value, DalIterator *iterator, int32_t column, TableRefInfo *table, int64_t *indicator) {
    if (table && !table->numeric_asked) {
        int32_t answer = 0;
        table->numeric_struct =
            DALGetInfo(iterator, &table->table, DAL_INFO_NUMERIC_STRUCT, &answer) == DAL_SUCCESS && answer != 0;
        table->numeric_asked = 1;
    }
    if (table && table->numeric_struct) {
        const DalCode rc =
            DALGetData(iterator, column, SQL_C_NUMERIC, &value->data.numeric, sizeof(SQL_NUMERIC_STRUCT), indicator);
        if (!read_failed(rc)) return ColumnRead::read;
        table->numeric_struct = 0;
    }
    char text[128] = "";
    *indicator = 0;
    if (read_failed(DALGetData(iterator, column, SQL_C_CHAR, text, sizeof text, indicator)))
        return ColumnRead::driver_failed;
    if (*indicator < 0) return ColumnRead::read;
    text[sizeof text - 1] = '\0';
    switch (string_to_numeric(text, &value->data.numeric, value->precision, value->scale)) {
    case NUMERIC_OK: return ColumnRead::read;
    case NUMERIC_OVERFLOW: return ColumnRead::out_of_range;
    default: return ColumnRead::not_a_number;
    }
}

// The bytes a row value of the column holds (row_value_capacity), here
// where every text read of a scan asks it.
inline int64_t capacity_of(const ColumnInfo &column) {
    int64_t octets = column.type.octet_length > 0 ? column.type.octet_length : 0;
    if (is_text_type(column.type.concise_type)) {
        int64_t characters = column.type.column_size > 0 ? column.type.column_size : octets;
        if (characters * 4 > octets) octets = characters * 4;
    }
    return octets;
}

const ColumnInfo *column_of(const TableRefInfo *table, int32_t column) {
    if (!table || !table->columns || column < 1 || column > table->table.column_count) return nullptr;
    return &table->columns[column - 1];
}

// The most bytes the column's row value holds; a value read without its
// table's columns is bounded by its own length alone.
int64_t read_limit(const TableRefInfo *table, int32_t column) {
    const ColumnInfo *info = column_of(table, column);
    return info ? capacity_of(*info) : INT32_MAX;
}

// A text longer than its column's characters (its size) is cut after the
// last of them: true when it was. The bytes read hold them all, four a
// character at most.
bool cut_to_characters(Value *value, const TableRefInfo *table, int32_t column) {
    const ColumnInfo *info = column_of(table, column);
    if (!info || !is_text_type(info->type.concise_type) || info->type.column_size <= 0 || !value->data.text)
        return false;
    const size_t characters = size_t(info->type.column_size);
    const size_t bytes = size_t(value->length);
    if (bytes <= characters) return false; // a character takes a byte at least
    const size_t end = utf8_skip(value->data.text, bytes, characters);
    if (end >= bytes) return false;
    value->data.text[end] = '\0';
    value->length = value->total_length = int64_t(end);
    return true;
}

} // namespace

int64_t row_value_capacity(const ColumnInfo &column) { return capacity_of(column); }

namespace {

StmtHandle *application_statement(const StmtHandle *stmt) {
    while (stmt->parent) stmt = stmt->parent;
    return const_cast<StmtHandle *>(stmt);
}

} // namespace

void tell_read_cut(StmtHandle *stmt) { ++application_statement(stmt)->cut_reads; }

int64_t read_cuts(const StmtHandle *stmt) { return application_statement(stmt)->cut_reads; }

bool take_back_cuts(StmtHandle *stmt, int64_t cuts) {
    StmtHandle *application = application_statement(stmt);
    const bool moved = application->cut_reads != cuts;
    application->cut_reads = cuts;
    return moved;
}

QVSF_HOT DalCode read_sized_value(Value *value, DalIterator *iterator, int32_t column, int64_t limit,
                                  int64_t *indicator) {
    const bool text = value->type == VT_CHAR;
    const int32_t c_type = text ? SQL_C_CHAR : SQL_C_BINARY;
    if (limit < 0) limit = 0;
    *indicator = 0;
    // A buffer that never held a value starts at a size most values fit.
    const int64_t first = limit < FIRST_READ_ROOM ? limit : FIRST_READ_ROOM;
    if ((!value->data.bytes || value->capacity < first) && value_room(value->memory, value, size_t(first), 0) != 0)
        return no_room(iterator);
    int64_t got = 0;
    DalCode rc = DAL_SUCCESS;
    for (bool first_piece = true;; first_piece = false) {
        const int64_t room = value->capacity - got;
        int64_t rest = 0;
        rc = DALGetData(iterator, column, c_type, value->data.bytes + got, text ? room + 1 : room, &rest);
        if (read_failed(rc)) return rc;
        if (first_piece) *indicator = rest;
        if (rest == SQL_NULL_DATA) break;
        // What this piece brought: a text up to its terminator (never
        // bytes the driver left past it), bytes as the length says.
        const int64_t brought = rest >= 0 && rest < room ? rest : room;
        got += text ? int64_t(strnlen(value->data.text + got, size_t(brought))) : brought;
        if (rc != DAL_SUCCESS_WITH_INFO || got >= limit) break;
        // More to come: room for all of it when the driver says how much.
        int64_t want = rest >= 0 ? got - brought + rest : value->capacity * 2;
        if (want > limit) want = limit;
        if (want <= got) break;
        if (value_room(value->memory, value, size_t(want), size_t(got)) != 0) return no_room(iterator);
    }
    if (text) value->data.text[got] = '\0';
    value->length = value->total_length = got;
    return rc == DAL_SUCCESS_WITH_INFO ? DAL_SUCCESS_WITH_INFO : DAL_SUCCESS;
}

QVSF_HOT ColumnRead read_row_value(Value *value, DalIterator *iterator, int32_t column, TableRefInfo *table) {
    value->deferred = 0;
    value->read_offset = 0;
    // The whole kinds (numbers, datetimes, intervals), a read of every
    // column of every row, first.
    const KindRead *how = read_of(value->type);
    if (how && how->bytes) {
        int64_t indicator = 0;
        if (read_failed(DALGetData(iterator, column, how->c_type, &value->data, how->bytes, &indicator)))
            return ColumnRead::driver_failed;
        value->null_flag = indicator == SQL_NULL_DATA ? VALUE_IS_NULL : VALUE_PRESENT;
        return ColumnRead::read;
    }
    if (is_long_kind(value->type)) {
        value->iterator = iterator;
        value->column = column;
        if (!restart_long_buffer(value->long_buffer, iterator)) return ColumnRead::no_working_file;
        // A LONG value's nullness is the buffer's: COUNT and IS NULL read the flag.
        value->null_flag = value->long_buffer->is_null ? VALUE_IS_NULL : VALUE_PRESENT;
        return ColumnRead::read;
    }
    int64_t indicator = 0;
    ColumnRead answer = ColumnRead::read;
    if (value->type == VT_NUMERIC) {
        answer = read_numeric(value, iterator, column, table, &indicator);
        if (answer != ColumnRead::read) return answer;
    } else {
        if (!how) return ColumnRead::read;
        // Text and bytes take room by their length, up to the column's.
        const DalCode rc = read_sized_value(value, iterator, column, read_limit(table, column), &indicator);
        if (read_failed(rc)) return ColumnRead::driver_failed;
        const bool cut_text =
            value->type == VT_CHAR && indicator != SQL_NULL_DATA && cut_to_characters(value, table, column);
        if (rc == DAL_SUCCESS_WITH_INFO || cut_text) answer = ColumnRead::cut;
    }
    value->null_flag = indicator == SQL_NULL_DATA ? VALUE_IS_NULL : VALUE_PRESENT;
    return answer;
}

bool deferred_read(Value *value, Condition *fault) {
    switch (read_row_value(value, value->iterator, value->column, value->table_ref)) {
    case ColumnRead::read: return true;
    case ColumnRead::out_of_range:
        if (fault) *fault = Condition::out_of_range;
        return false;
    // The value is used as far as the column holds it, and counted on the
    // statement that reads it.
    case ColumnRead::cut: {
        StmtHandle *stmt = value->iterator ? value->iterator->statement : nullptr;
        if (stmt) tell_read_cut(stmt);
        return true;
    }
    default: return false;
    }
}
