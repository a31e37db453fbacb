// A query's result read back through SQLGetData in every C type, whole and
// in pieces. The input describes a table of the in-memory test driver (the
// columns' SQL types and sizes, the rows' fields as raw bytes or NULL), the
// buffer sizes the pieces are read with and how the rows are reached (the
// statement run again, or a static cursor scrolled back to the row). For
// every column and C type, the pieces of a character, wide or byte read
// join into exactly what one read into a large buffer gives, each piece
// reports the length still to come, a fixed-size read answers the same
// whatever buffer length it is given, nothing is written past a buffer,
// every error or warning leaves a diagnostic, and the statement gives back
// every working file it opened.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "testdriver/test_driver.h"

namespace {

struct ColumnKind {
    int32_t sql_type;
    int32_t precision = 0; // NUMERIC and DECIMAL
    int32_t scale = 0;
};

constexpr ColumnKind column_kinds[] = {
    {SQL_VARCHAR},
    {SQL_CHAR},
    {SQL_LONGVARCHAR},
    {SQL_WVARCHAR},
    {SQL_WCHAR},
    {SQL_WLONGVARCHAR},
    {SQL_VARBINARY},
    {SQL_BINARY},
    {SQL_LONGVARBINARY},
    {SQL_INTEGER},
    {SQL_SMALLINT},
    {SQL_TINYINT},
    {SQL_BIGINT},
    {SQL_DOUBLE},
    {SQL_REAL},
    {SQL_FLOAT},
    {SQL_NUMERIC, 12, 2},
    {SQL_DECIMAL, 38, 10},
    {SQL_NUMERIC, 5, 5},
    {SQL_BIT},
    {SQL_TYPE_DATE},
    {SQL_TYPE_TIME},
    {SQL_TYPE_TIMESTAMP},
    {SQL_INTERVAL_DAY_TO_SECOND},
    {SQL_INTERVAL_YEAR_TO_MONTH},
    {SQL_INTERVAL_HOUR},
};

// How a C type's answer is joined and compared.
enum class Shape { text, wide, bytes, fixed };

struct CType {
    SQLSMALLINT code;
    Shape shape;
    size_t size; // fixed: the structure's size
};

constexpr CType c_types[] = {
    {SQL_C_CHAR, Shape::text, 0},
    {SQL_C_WCHAR, Shape::wide, 0},
    {SQL_C_BINARY, Shape::bytes, 0},
    {SQL_C_SLONG, Shape::fixed, 4},
    {SQL_C_ULONG, Shape::fixed, 4},
    {SQL_C_SSHORT, Shape::fixed, 2},
    {SQL_C_USHORT, Shape::fixed, 2},
    {SQL_C_STINYINT, Shape::fixed, 1},
    {SQL_C_UTINYINT, Shape::fixed, 1},
    {SQL_C_SBIGINT, Shape::fixed, 8},
    {SQL_C_UBIGINT, Shape::fixed, 8},
    {SQL_C_FLOAT, Shape::fixed, 4},
    {SQL_C_DOUBLE, Shape::fixed, 8},
    {SQL_C_BIT, Shape::fixed, 1},
    {SQL_C_NUMERIC, Shape::fixed, sizeof(SQL_NUMERIC_STRUCT)},
    {SQL_C_TYPE_DATE, Shape::fixed, sizeof(SQL_DATE_STRUCT)},
    {SQL_C_TYPE_TIME, Shape::fixed, sizeof(SQL_TIME_STRUCT)},
    {SQL_C_TYPE_TIMESTAMP, Shape::fixed, sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, Shape::fixed, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_DAY_TO_SECOND, Shape::fixed, sizeof(SQL_INTERVAL_STRUCT)},
    {SQL_C_INTERVAL_MINUTE, Shape::fixed, sizeof(SQL_INTERVAL_STRUCT)},
};

constexpr unsigned char GUARD = 0xFE;
constexpr SQLLEN LENGTH_GUARD = -777;
constexpr size_t WHOLE_ROOM = 1 << 16; // holds any value of an input of the size accepted, in any C type
constexpr size_t GUARD_ROOM = 16;

// What one column gave in one C type: the answer of its last call, the
// bytes the calls delivered joined, the first call's length and the last
// call's SQLSTATE.
struct Read {
    SQLRETURN rc = SQL_SUCCESS;
    std::string bytes;
    SQLLEN first_length = 0;
    std::string state;
    int calls = 0;
};

SQLHDBC connection() {
    static SQLHDBC dbc = [] {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC made = SQL_NULL_HDBC;
        FUZZ_CHECK(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)), "no environment");
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &made);
        char text[] = "DRIVER=QVSF Test;UID=u;PWD=p;WORK_MEM_SIZE=1";
        SQLRETURN rc = SQLDriverConnect(made, nullptr, reinterpret_cast<SQLCHAR *>(text), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        FUZZ_CHECK(SQL_SUCCEEDED(rc), "the test driver refused the connection");
        return made;
    }();
    return dbc;
}

// The first diagnostic's SQLSTATE ("" when there is none), and with
// `message` its text too.
std::string first_state(SQLHSTMT stmt, bool message = false) {
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length))) return "";
    return std::string(reinterpret_cast<char *>(state)) +
           (message ? std::string(" ") + reinterpret_cast<char *>(text) : "");
}

struct Table {
    std::vector<ColumnKind> kinds;
    std::vector<std::vector<testdrv::Cell>> rows;
};

class Reader {
public:
    Reader(SQLHSTMT stmt, const std::vector<SQLLEN> &sizes, const std::string &what)
        : stmt_(stmt), sizes_(sizes), what_(what) {}

    // One call; checks the guards and that a warning or error said why.
    SQLRETURN call(SQLUSMALLINT column, const CType &c, SQLLEN buffer_length, std::vector<unsigned char> &buffer,
                   size_t room, SQLLEN *length) {
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(), GUARD);
        SQLLEN lengths[2] = {LENGTH_GUARD, LENGTH_GUARD};
        SQLRETURN rc = SQLGetData(stmt_, column, c.code, buffer.data(), buffer_length, &lengths[0]);
        std::string where = what_ + " C type " + std::to_string(c.code) + " buffer " + std::to_string(buffer_length);
        FUZZ_CHECK(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA || rc == SQL_ERROR,
                   "SQLGetData answered " + std::to_string(rc) + ", " + where);
        FUZZ_CHECK(lengths[1] == LENGTH_GUARD, "SQLGetData wrote past the length word, " + where);
        for (size_t i = room; i < buffer.size(); ++i)
            FUZZ_CHECK(buffer[i] == GUARD, "SQLGetData wrote past the buffer, " + where);
        if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO)
            FUZZ_CHECK(!first_state(stmt_).empty(),
                       "SQLGetData answered " + std::to_string(rc) + " without a diagnostic, " + where);
        *length = lengths[0];
        return rc;
    }

    Read whole(SQLUSMALLINT column, const CType &c) {
        size_t room = c.shape == Shape::fixed ? c.size : WHOLE_ROOM;
        static std::vector<unsigned char> whole_buffer(WHOLE_ROOM + GUARD_ROOM);
        std::vector<unsigned char> fixed_buffer(c.size + GUARD_ROOM);
        std::vector<unsigned char> &buffer = c.shape == Shape::fixed ? fixed_buffer : whole_buffer;
        Read r;
        SQLLEN length = 0;
        r.rc = call(column, c, static_cast<SQLLEN>(room), buffer, room, &length);
        r.calls = 1;
        r.first_length = length;
        if (r.rc == SQL_ERROR) r.state = first_state(stmt_);
        if (!SQL_SUCCEEDED(r.rc) || length == SQL_NULL_DATA) return r;
        if (c.shape == Shape::fixed) {
            r.bytes.assign(reinterpret_cast<char *>(buffer.data()), c.size);
            return r;
        }
        // A value cut at its read to the column's size is delivered whole as
        // cut, and says so (01004) as the fetch does.
        const bool cut_at_read = r.rc == SQL_SUCCESS_WITH_INFO && first_state(stmt_) == "01004";
        FUZZ_CHECK((r.rc == SQL_SUCCESS || cut_at_read) && length >= 0 && static_cast<size_t>(length) < room,
                   what_ + " a whole read did not fit " + std::to_string(room) + " bytes, C type " +
                       std::to_string(c.code));
        r.bytes.assign(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(length));
        return r;
    }

    // Reads the column with the sizes in turn until it is whole, refused or
    // read out; a call whose buffer holds nothing but the terminator moves
    // nothing, so the sizes always include one that holds a unit.
    Read pieces(SQLUSMALLINT column, const CType &c) {
        Read r;
        if (c.shape == Shape::fixed) {
            std::vector<unsigned char> buffer(c.size + GUARD_ROOM);
            SQLLEN length = 0;
            r.rc = call(column, c, sizes_[0], buffer, c.size, &length);
            r.calls = 1;
            r.first_length = length;
            if (r.rc == SQL_ERROR) r.state = first_state(stmt_);
            if (SQL_SUCCEEDED(r.rc) && length != SQL_NULL_DATA)
                r.bytes.assign(reinterpret_cast<char *>(buffer.data()), c.size);
            return r;
        }
        size_t unit = c.shape == Shape::wide ? 2 : 1;
        size_t terminator = c.shape == Shape::bytes ? 0 : unit;
        SQLLEN total = -1;
        for (size_t i = 0;; ++i) {
            // Every round of the sizes moves at least one unit.
            FUZZ_CHECK(static_cast<size_t>(r.calls) <= sizes_.size() * (r.bytes.size() + 2),
                       what_ + " the pieces stopped moving, C type " + std::to_string(c.code));
            SQLLEN size = sizes_[i % sizes_.size()];
            std::vector<unsigned char> buffer(static_cast<size_t>(size) + GUARD_ROOM);
            SQLLEN length = 0;
            SQLRETURN rc = call(column, c, size, buffer, static_cast<size_t>(size), &length);
            std::string where = what_ + " piece " + std::to_string(r.calls) + " C type " + std::to_string(c.code) +
                                " buffer " + std::to_string(size);
            if (r.calls == 0) r.first_length = length;
            ++r.calls;
            r.rc = rc;
            if (rc == SQL_ERROR) {
                r.state = first_state(stmt_);
                return r;
            }
            if (rc == SQL_NO_DATA) {
                FUZZ_CHECK(r.calls > 1, where + ": nothing at all to read");
                return r;
            }
            if (length == SQL_NULL_DATA) {
                FUZZ_CHECK(r.calls == 1, where + ": NULL after a piece");
                return r;
            }
            FUZZ_CHECK(length >= 0 || length == SQL_NO_TOTAL, where + ": length " + std::to_string(length));
            if (length >= 0) {
                // The length is what remained before this piece.
                if (total < 0) total = length + static_cast<SQLLEN>(r.bytes.size());
                FUZZ_CHECK(length + static_cast<SQLLEN>(r.bytes.size()) == total,
                           where + ": " + std::to_string(length) + " to come after " + std::to_string(r.bytes.size()) +
                               " of " + std::to_string(total));
            }
            size_t room = static_cast<size_t>(size) / unit * unit;
            room = room >= terminator ? room - terminator : 0;
            if (rc == SQL_SUCCESS) {
                FUZZ_CHECK(length >= 0 && static_cast<size_t>(length) <= room, where + ": the last piece overflows");
                r.bytes.append(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(length));
                if (terminator)
                    FUZZ_CHECK(std::all_of(buffer.begin() + length, buffer.begin() + length + terminator,
                                           [](unsigned char b) { return b == 0; }),
                               where + ": no terminator");
                return r;
            }
            // A value cut at its read to the column's size says so (01004)
            // on its last piece too: what remained fits, so this piece ends it.
            if (size > 0 && length >= 0 && static_cast<size_t>(length) <= room && first_state(stmt_) == "01004") {
                r.bytes.append(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(length));
                return r;
            }
            // A warning: the buffer is full (a length query fills nothing).
            if (size == 0) continue;
            r.bytes.append(reinterpret_cast<char *>(buffer.data()), room);
        }
    }

private:
    SQLHSTMT stmt_;
    const std::vector<SQLLEN> &sizes_;
    std::string what_;
};

// UTF-8 decoded to UTF-16 units as bytes of this machine, or false when the
// text is not well-formed UTF-8 of scalar values.
bool utf16_of(const std::string &text, std::string *out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        code = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = code << 6 | (c & 0x3F);
        }
        constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        auto put = [&](uint16_t u) { out->append(reinterpret_cast<const char *>(&u), 2); };
        if (code >= 0x10000) {
            put(static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
            put(static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<uint16_t>(code));
        }
        i += n;
    }
    return true;
}

void compare(const Read &whole, const Read &pieces, const CType &c, const std::string &what) {
    std::string where = what + " C type " + std::to_string(c.code);
    if (whole.rc == SQL_ERROR) {
        FUZZ_CHECK(pieces.rc == SQL_ERROR && pieces.state == whole.state && pieces.bytes.empty(),
                   where + ": refused whole with " + whole.state + ", in pieces answered " + std::to_string(pieces.rc) +
                       " " + pieces.state);
        return;
    }
    if (whole.first_length == SQL_NULL_DATA) {
        FUZZ_CHECK(pieces.first_length == SQL_NULL_DATA, where + ": NULL whole, not in pieces");
        return;
    }
    if (pieces.rc == SQL_ERROR) {
        // Only a first piece may be refused, when its buffer cannot hold a
        // number's whole part (length queries before it deliver nothing).
        FUZZ_CHECK(c.shape != Shape::fixed && pieces.bytes.empty() && pieces.state == "22003",
                   where + ": whole, yet refused in pieces with " + pieces.state + " at piece " +
                       std::to_string(pieces.calls));
        return;
    }
    FUZZ_CHECK(pieces.bytes == whole.bytes, where + ": the pieces make " + std::to_string(pieces.bytes.size()) +
                                                " bytes, the whole " + std::to_string(whole.bytes.size()));
    if (c.shape == Shape::fixed) {
        FUZZ_CHECK(pieces.rc == whole.rc, where + ": a fixed read answers by its buffer length");
        FUZZ_CHECK(whole.first_length == static_cast<SQLLEN>(c.size),
                   where + ": a fixed read gives the length " + std::to_string(whole.first_length));
    } else {
        FUZZ_CHECK(whole.first_length == static_cast<SQLLEN>(whole.bytes.size()),
                   where + ": the whole read's length is not its bytes");
    }
}

// Positions the statement on each row in turn: a forward-only statement is
// run again for every pass; a static cursor scrolls back to the row.
class Rows {
public:
    Rows(SQLHSTMT stmt, bool scrolled) : stmt_(stmt), scrolled_(scrolled) {}
    bool start() {
        if (scrolled_ && started_) return true;
        SQLFreeStmt(stmt_, SQL_CLOSE);
        started_ = SQL_SUCCEEDED(SQLExecute(stmt_));
        return started_;
    }
    // False when the row cannot be read (a field the driver gives that its
    // column's type cannot hold): the fetch must have said why.
    bool go_to(SQLLEN row) {
        SQLRETURN rc = scrolled_ ? SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, row + 1) : SQLFetch(stmt_);
        FUZZ_CHECK(SQL_SUCCEEDED(rc) || (rc == SQL_ERROR && !first_state(stmt_).empty()),
                   "fetching row " + std::to_string(row) + " answered " + std::to_string(rc) + " " +
                       first_state(stmt_, true));
        return SQL_SUCCEEDED(rc);
    }

private:
    SQLHSTMT stmt_;
    bool scrolled_;
    bool started_ = false;
};

void run(const Table &table, const std::vector<SQLLEN> &sizes, bool scrolled, SQLULEN max_length) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, connection(), &stmt);
    if (scrolled) {
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
    }
    if (max_length) SQLSetStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(max_length), 0);
    char text[] = "SELECT * FROM t";
    FUZZ_CHECK(SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(text), SQL_NTS)), "SQLPrepare failed");
    Rows rows(stmt, scrolled);
    const SQLUSMALLINT columns = static_cast<SQLUSMALLINT>(table.kinds.size());
    std::vector<std::vector<Read>> narrow; // each row's columns as SQL_C_CHAR
    for (const CType &c : c_types) {
        std::vector<std::vector<Read>> whole(table.rows.size());
        for (int pass = 0; pass < 2; ++pass) {
            FUZZ_CHECK(rows.start(), "the statement failed: " + first_state(stmt, true));
            for (size_t row = 0; row < table.rows.size(); ++row) {
                if (!rows.go_to(static_cast<SQLLEN>(row))) {
                    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                    return;
                }
                for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                    std::string what = "row " + std::to_string(row) + " column " + std::to_string(column) +
                                       " of SQL type " + std::to_string(table.kinds[column - 1].sql_type) +
                                       (scrolled ? " scrolled" : "") + " max length " + std::to_string(max_length) +
                                       ":";
                    Reader reader(stmt, sizes, what);
                    if (pass == 0) {
                        whole[row].push_back(reader.whole(column, c));
                        continue;
                    }
                    compare(whole[row][column - 1], reader.pieces(column, c), c, what);
                    // Narrow and wide text are the same characters, when the
                    // narrow one is well-formed and nothing cut either.
                    const Read &w = whole[row][column - 1];
                    if (c.code != SQL_C_WCHAR || max_length || w.rc != SQL_SUCCESS || w.first_length < 0) continue;
                    const Read &n = narrow[row][column - 1];
                    std::string expected;
                    if (n.rc == SQL_SUCCESS && n.first_length >= 0 && utf16_of(n.bytes, &expected))
                        FUZZ_CHECK(w.bytes == expected, what + " the wide text is not the narrow text's characters");
                }
            }
        }
        if (c.code == SQL_C_CHAR) narrow = whole;
    }
    FUZZ_CHECK(SQLFreeHandle(SQL_HANDLE_STMT, stmt) == SQL_SUCCESS, "freeing the statement failed");
}

// The input: column count, row count, flags, piece sizes, the columns'
// kinds and sizes, then each field (a byte: NULL or not, then its bytes up
// to a NUL).
void read_input(fuzz::Input &in, Table *table, std::vector<SQLLEN> *sizes, bool *scrolled, SQLULEN *max_length) {
    size_t columns = 1 + in.byte() % 4, rows = 1 + in.byte() % 3;
    uint8_t flags = in.byte();
    *scrolled = flags & 1;
    *max_length = flags & 2 ? in.byte() % 24 : 0;
    size_t count = 1 + in.byte() % 6;
    bool moves = false;
    for (size_t i = 0; i < count; ++i) {
        SQLLEN size = in.byte() % 24;
        moves = moves || size >= 5; // holds a unit and a terminator of any width
        sizes->push_back(size);
    }
    if (!moves) sizes->push_back(5);
    testdrv::Table t;
    t.name = "t";
    for (size_t i = 0; i < columns; ++i) {
        const ColumnKind &kind = column_kinds[in.byte() % (sizeof column_kinds / sizeof column_kinds[0])];
        int32_t size = in.byte();
        testdrv::Column column{"c" + std::to_string(i + 1), kind.sql_type, size, kind.precision, kind.scale};
        if (kind.precision) column.size = kind.precision;
        t.columns.push_back(column);
        table->kinds.push_back(kind);
    }
    for (size_t r = 0; r < rows; ++r) {
        std::vector<testdrv::Cell> row;
        for (size_t i = 0; i < columns; ++i) {
            bool null = in.byte() == 0xFF;
            std::string text = in.text();
            row.push_back(null ? testdrv::Cell::Null() : testdrv::Cell(text));
        }
        t.rows.push_back(row);
    }
    table->rows = t.rows;
    testdrv::Driver &d = testdrv::state();
    d.reset();
    d.tables = {t};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0; // a few rows of a few fields
    fuzz::Input in(data, size);
    Table table;
    std::vector<SQLLEN> sizes;
    bool scrolled = false;
    SQLULEN max_length = 0;
    connection();
    read_input(in, &table, &sizes, &scrolled, &max_length);
    const int files = fuzz::open_files();
    run(table, sizes, scrolled, max_length);
    testdrv::state().reset(); // what the input made is freed within it
    FUZZ_CHECK(fuzz::open_files() == files, "the statement left a file open");
    return 0;
}
