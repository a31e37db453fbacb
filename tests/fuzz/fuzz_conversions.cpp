// The conversions between application buffers and values, both ways, on
// random data. Delivery: a value of each kind the engine stores, made from
// the input, read by extract_data as each C type into a buffer of a random
// length with a guard area behind it. Parameters: a buffer of a C type
// holding random bytes (allocated to its exact size, so that a read past it
// is caught), read by extract_value_from_param as each SQL type. Neither
// may crash, write past the buffer it was given or its length word, or
// answer anything but its documented codes; a refusal posts a diagnostic.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataio/delivery.h"
#include "dataio/param_values.h"
#include "execute/descriptors.h"
#include "fuzz_input.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/diag.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

struct CType {
    int code;
    size_t size; // 0: a buffer of the length given (text and bytes)
};

constexpr CType c_types[] = {
    {SQL_C_CHAR, 0},
    {SQL_C_WCHAR, 0},
    {SQL_C_BINARY, 0},
    {SQL_C_SLONG, 4},
    {SQL_C_ULONG, 4},
    {SQL_C_SSHORT, 2},
    {SQL_C_USHORT, 2},
    {SQL_C_STINYINT, 1},
    {SQL_C_UTINYINT, 1},
    {SQL_C_SBIGINT, 8},
    {SQL_C_UBIGINT, 8},
    {SQL_C_FLOAT, 4},
    {SQL_C_DOUBLE, 8},
    {SQL_C_BIT, 1},
    {SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
    {SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
    {SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
    {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_INTERVAL_YEAR, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_DAY, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_HOUR_TO_MINUTE, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_DAY_TO_SECOND, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_SECOND, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_DEFAULT, sizeof(SQL_INTERVAL_STRUCT)},
};

constexpr int sql_types[] = {
    SQL_CHAR,
    SQL_VARCHAR,
    SQL_LONGVARCHAR,
    SQL_WCHAR,
    SQL_WVARCHAR,
    SQL_BINARY,
    SQL_VARBINARY,
    SQL_LONGVARBINARY,
    SQL_BIT,
    SQL_TINYINT,
    SQL_SMALLINT,
    SQL_INTEGER,
    SQL_BIGINT,
    SQL_REAL,
    SQL_FLOAT,
    SQL_DOUBLE,
    SQL_NUMERIC,
    SQL_DECIMAL,
    SQL_TYPE_DATE,
    SQL_TYPE_TIME,
    SQL_TYPE_TIMESTAMP,
    SQL_INTERVAL_YEAR,
    SQL_INTERVAL_MONTH,
    SQL_INTERVAL_DAY_TO_HOUR,
    SQL_INTERVAL_MINUTE_TO_SECOND,
};

template <class T, size_t N> const T &pick(fuzz::Input &in, const T (&table)[N]) { return table[in.byte() % N]; }

constexpr unsigned char GUARD = 0xFE;
constexpr SQLLEN LENGTH_GUARD = -777;

struct Handles {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    Handles() {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        expand_desc(s()->ird, 1, 0);
    }
    StmtHandle *s() const { return static_cast<StmtHandle *>(stmt); }
};

Handles &handles() {
    static Handles h;
    return h;
}

int64_t number(fuzz::Input &in, int bytes) {
    uint64_t n = 0;
    for (int i = 0; i < bytes; ++i) n = n << 8 | in.byte();
    return static_cast<int64_t>(n);
}

// Column 1 of the statement's IRD: a value of a kind picked by the input.
void make_column(fuzz::Input &in) {
    StmtHandle *s = handles().s();
    DescRecord *r = &s->ird->records[1];
    MemHandle *pool = s->ird->record_pool;
    int kind = in.byte() % 9;
    int32_t type = kind == 0   ? VT_CHAR
                   : kind == 1 ? VT_BINARY
                   : kind == 2 ? VT_INTEGER
                   : kind == 3 ? VT_BIGINT
                   : kind == 4 ? VT_DOUBLE
                   : kind == 5 ? VT_NUMERIC
                   : kind == 6 ? VT_LONG_VARCHAR
                   : kind == 7 ? VT_LONG_VARBINARY
                               : 0;
    int interval_code = 1 + in.byte() % 13;
    if (kind == 8) type = interval_value_type(interval_code);
    bool buffered = type == VT_CHAR || type == VT_BINARY;
    Value *v = buffered ? new_value_with_buffer(pool, type, 0) : NewValue(pool, 0);
    v->type = type;
    v->length = buffered ? 0 : 8;
    v->leading_precision = INTERVAL_DEFAULT_LEADING_PRECISION;
    v->seconds_precision = INTERVAL_DEFAULT_SECONDS_PRECISION;
    r->value = v;
    std::string text = in.text();
    switch (kind) {
    case 0:
        r->concise_type = in.byte() & 1 ? SQL_CHAR : SQL_VARCHAR;
        set_value_text(pool, v, text.data(), text.size());
        break;
    case 1:
        r->concise_type = SQL_VARBINARY;
        set_value_bytes(pool, v, reinterpret_cast<const unsigned char *>(text.data()), text.size());
        break;
    case 2:
        r->concise_type = SQL_INTEGER;
        v->data.integer = static_cast<int32_t>(number(in, 4));
        break;
    case 3:
        r->concise_type = SQL_BIGINT;
        v->data.bigint = number(in, 8);
        break;
    case 4: {
        r->concise_type = in.byte() & 1 ? SQL_DOUBLE : SQL_REAL;
        int64_t bits = number(in, 8);
        std::memcpy(&v->data.dbl, &bits, sizeof v->data.dbl);
        break;
    }
    case 5: {
        r->concise_type = SQL_NUMERIC;
        int precision = 1 + in.byte() % 38, scale = in.byte() % (precision + 1);
        if (string_to_numeric(text.c_str(), &v->data.numeric, precision, scale) != NUMERIC_OK)
            string_to_numeric("0", &v->data.numeric, precision, scale);
        v->precision = precision;
        v->scale = scale;
        r->precision = static_cast<SQLSMALLINT>(precision);
        r->scale = static_cast<SQLSMALLINT>(scale);
        break;
    }
    case 6:
    case 7: {
        bool is_text = kind == 6;
        r->concise_type = is_text ? SQL_LONGVARCHAR : SQL_LONGVARBINARY;
        v->long_buffer = allocate_long_buffer(pool, 0, 0, nullptr, r->concise_type);
        v->library_word |= VALUE_OWNS_LONG_BUFFER;
        append_to_long_buffer(v->long_buffer, text.data(), text.size());
        v->long_buffer->complete = 1;
        rewind_long_buffer(v->long_buffer);
        break;
    }
    default: {
        r->concise_type = static_cast<SQLSMALLINT>(SQL_INTERVAL_YEAR + interval_code - 1);
        SQL_INTERVAL_STRUCT &i = v->data.interval;
        i.interval_type = static_cast<SQLINTERVAL>(interval_code);
        i.interval_sign = in.byte() & 1 ? SQL_TRUE : SQL_FALSE;
        if (type == VT_INTERVAL_YM) {
            i.intval.year_month.year = static_cast<SQLUINTEGER>(number(in, 4));
            i.intval.year_month.month = static_cast<SQLUINTEGER>(number(in, 4));
        } else {
            i.intval.day_second.day = static_cast<SQLUINTEGER>(number(in, 4));
            i.intval.day_second.hour = static_cast<SQLUINTEGER>(number(in, 4));
            i.intval.day_second.minute = static_cast<SQLUINTEGER>(number(in, 4));
            i.intval.day_second.second = static_cast<SQLUINTEGER>(number(in, 4));
            i.intval.day_second.fraction = static_cast<SQLUINTEGER>(number(in, 4));
        }
        break;
    }
    }
}

bool posted(StmtHandle *s) { return GetDiagRecord(s->diag, 1) != nullptr; }

// Reads the column in pieces, as SQLGetData does, until it is delivered.
void deliver(fuzz::Input &in) {
    make_column(in);
    StmtHandle *s = handles().s();
    const CType &c = pick(in, c_types);
    SQLLEN buffer_length = static_cast<int8_t>(in.byte()); // -128..127: negative lengths too
    size_t room = static_cast<size_t>(std::max<SQLLEN>(buffer_length, 0));
    if (c.code == SQL_C_DEFAULT)
        room = std::max(room, c.size); // the column's own C type: either kind
    else if (c.size)
        room = c.size;
    s->max_length = in.byte() & 1 ? in.byte() % 16 : 0;
    for (int piece = 0, restart = 1; piece < 16; ++piece, restart = 0) {
        SetupErrorHeader(s->diag, 0);
        std::vector<unsigned char> buffer(room + 32, GUARD);
        SQLLEN lengths[2] = {LENGTH_GUARD, LENGTH_GUARD};
        SQLRETURN rc = extract_data(s, 1, c.code, 0, buffer.data(), buffer_length, &lengths[0], &lengths[0], restart);
        std::string what = "C type " + std::to_string(c.code) + " buffer length " + std::to_string(buffer_length);
        FUZZ_CHECK(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA || rc == SQL_ERROR,
                   "extract_data answered " + std::to_string(rc) + ", " + what);
        FUZZ_CHECK(lengths[1] == LENGTH_GUARD, "extract_data wrote past the length word, " + what);
        for (size_t i = room; i < buffer.size(); ++i)
            FUZZ_CHECK(buffer[i] == GUARD, "extract_data wrote past the buffer, " + what);
        FUZZ_CHECK(rc != SQL_ERROR || posted(s), "extract_data failed without a diagnostic, " + what);
        FUZZ_CHECK(rc != SQL_SUCCESS_WITH_INFO || posted(s), "extract_data warned without a diagnostic, " + what);
        if (rc != SQL_SUCCESS_WITH_INFO) break; // whole, or refused: nothing more to read
    }
    // Each input frees what it made, so that libFuzzer's count of blocks
    // matches and a leak check runs only when something is really kept.
    SetupErrorHeader(s->diag, 0);
    DescRecord *r = &s->ird->records[1];
    release_value(s->ird->record_pool, r->value);
    r->value = nullptr;
}

// One parameter buffer read as a SQL type, then (sometimes) a second piece.
void read_parameter(fuzz::Input &in) {
    StmtHandle *s = handles().s();
    const CType &c = pick(in, c_types);
    int sql_type = pick(in, sql_types);
    int interval_code = 1 + in.byte() % 13;
    SQLLEN octet_length = in.byte();
    int precision = 1 + in.byte() % 38, scale = in.byte() % (precision + 1);
    int length_kind = in.byte() % 4;
    bool pieces = in.byte() & 1;
    std::string bytes = in.text();
    // Exactly the buffer's bytes on the heap: fixed types their size, text
    // and bytes their length (with a terminator only when SQL_NTS says so).
    size_t size = c.size ? c.size : bytes.size() + (length_kind == 1 ? 1 : 0);
    // The SQL type's own C type may be text, narrow or wide: room for the
    // text and a terminator of either width.
    if (c.code == SQL_C_DEFAULT) size = std::max(size, (bytes.size() + 3) / 2 * 2);
    // Bytes have no terminator: under SQL_NTS they are read to the column
    // size, so an application's buffer holds at least that many.
    bool bytes_in = c.code == SQL_C_BINARY ||
                    (c.code == SQL_C_DEFAULT &&
                     (sql_type == SQL_BINARY || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY));
    if (bytes_in && length_kind == 1) size = std::max<size_t>(size, static_cast<size_t>(octet_length));
    std::unique_ptr<unsigned char[]> data(new unsigned char[std::max<size_t>(size, 1)]());
    std::memcpy(data.get(), bytes.data(), std::min(size, bytes.size()));
    if (c.code == SQL_C_WCHAR && length_kind == 1) {
        // A wide terminator: two zero bytes at an even offset.
        size = (bytes.size() / 2 + 1) * 2;
        data.reset(new unsigned char[size]());
        std::memcpy(data.get(), bytes.data(), bytes.size() & ~size_t{1});
    }
    SQLLEN length = length_kind == 0   ? static_cast<SQLLEN>(size)
                    : length_kind == 1 ? SQL_NTS
                    : length_kind == 2 ? SQL_NULL_DATA
                                       : static_cast<SQLLEN>(size) / 2;
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    SetupErrorHeader(s->diag, 0);
    Value *first =
        extract_value_from_param(s, data.get(), &length, c.code, 0, nullptr, sql_type, interval_code, octet_length,
                                 memory, pieces ? PARAM_FIRST_PIECE : nullptr, precision, scale);
    std::string what = "C type " + std::to_string(c.code) + " as SQL type " + std::to_string(sql_type);
    FUZZ_CHECK(first || length == SQL_NULL_DATA || posted(s),
               "extract_value_from_param refused without a diagnostic, " + what);
    Value *held = first;
    if (first && pieces && length != SQL_NULL_DATA) {
        SetupErrorHeader(s->diag, 0);
        Value *second = extract_value_from_param(s, data.get(), &length, c.code, 0, nullptr, sql_type, interval_code,
                                                 octet_length, memory, first, precision, scale);
        FUZZ_CHECK(second || posted(s), "a second piece refused without a diagnostic, " + what);
        if (second) held = second; // the first piece's value went into it
    }
    // Given back as the statement gives back its parameter values: a long
    // value's working file is closed with it, which freeing the memory
    // alone never does.
    release_value(memory, held);
    qv_mem_release_handle(memory);
    SetupErrorHeader(s->diag, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    if (in.byte() & 1)
        deliver(in);
    else
        read_parameter(in);
    return 0;
}
