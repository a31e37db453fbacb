// Every C type an application binds, through libodbc: one row of a table
// holding each SQL type (and one row of NULLs) fetched into bound columns
// of each C type the value converts to, compared as text; the answer code
// and SQLSTATE where ODBC's rules truncate or refuse.
#include <cstdio>
#include <cstring>

#include "driver_manager/odbc_fixture.h"

namespace {

constexpr const char *utf8_text = "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"; // é漢😀

class CTypes : public OdbcFixture {
protected:
    void add_tables() override {
        testdrv::Table t;
        t.name = "v";
        t.columns = {
            {"i", SQL_INTEGER, 10},   {"f", SQL_DOUBLE, 15},    {"n", SQL_NUMERIC, 0, 10, 2},   {"s", SQL_VARCHAR, 20},
            {"d", SQL_TYPE_DATE, 10}, {"tm", SQL_TYPE_TIME, 8}, {"ts", SQL_TYPE_TIMESTAMP, 26}, {"bi", SQL_BIGINT, 19},
            {"bn", SQL_VARBINARY, 8}, {"bt", SQL_BIT, 1}};
        t.rows.push_back({"42", "2.5", "-12.34", utf8_text, "2024-01-31", "10:11:12", "2024-01-31 10:11:12.5",
                          "9007199254740993", "abc", "1"});
        std::vector<testdrv::Cell> nulls(t.columns.size(), testdrv::Cell::Null());
        t.rows.push_back(nulls);
        driver->add_table(t);
        driver->info[DAL_INFO_DEFERRED_READS] = 0;
    }

    // The value the bound column received, as text.
    static std::string render(SQLSMALLINT c_type, const unsigned char *b, SQLLEN indicator) {
        if (indicator == SQL_NULL_DATA) return "NULL";
        char out[256];
        switch (c_type) {
        case SQL_C_CHAR: return std::string(reinterpret_cast<const char *>(b));
        case SQL_C_WCHAR: { // UTF-16 to UTF-8
            std::string text;
            const SQLWCHAR *w = reinterpret_cast<const SQLWCHAR *>(b);
            for (SQLLEN k = 0; k < indicator / 2; ++k) {
                unsigned long c = w[k];
                if (c >= 0xD800 && c < 0xDC00) c = 0x10000 + ((c - 0xD800) << 10) + (w[++k] - 0xDC00);
                if (c < 0x80)
                    text += static_cast<char>(c);
                else if (c < 0x800)
                    text += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 63))};
                else if (c < 0x10000)
                    text += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 63)),
                             static_cast<char>(0x80 | (c & 63))};
                else
                    text += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 63)),
                             static_cast<char>(0x80 | (c >> 6 & 63)), static_cast<char>(0x80 | (c & 63))};
            }
            return text;
        }
        case SQL_C_SLONG: return std::to_string(*reinterpret_cast<const SQLINTEGER *>(b));
        case SQL_C_ULONG: return std::to_string(*reinterpret_cast<const SQLUINTEGER *>(b));
        case SQL_C_SSHORT: return std::to_string(*reinterpret_cast<const SQLSMALLINT *>(b));
        case SQL_C_USHORT: return std::to_string(*reinterpret_cast<const SQLUSMALLINT *>(b));
        case SQL_C_STINYINT: return std::to_string(*reinterpret_cast<const SQLSCHAR *>(b));
        case SQL_C_UTINYINT: return std::to_string(*reinterpret_cast<const SQLCHAR *>(b));
        case SQL_C_SBIGINT: return std::to_string(*reinterpret_cast<const SQLBIGINT *>(b));
        case SQL_C_UBIGINT: return std::to_string(*reinterpret_cast<const SQLUBIGINT *>(b));
        case SQL_C_BIT: return std::to_string(*b);
        case SQL_C_DOUBLE: std::snprintf(out, sizeof out, "%.17g", *reinterpret_cast<const double *>(b)); return out;
        case SQL_C_FLOAT: std::snprintf(out, sizeof out, "%.9g", *reinterpret_cast<const float *>(b)); return out;
        case SQL_C_NUMERIC: {
            const auto *n = reinterpret_cast<const SQL_NUMERIC_STRUCT *>(b);
            unsigned long long m = 0;
            for (int k = 7; k >= 0; --k) m = m * 256 + n->val[k];
            std::snprintf(out, sizeof out, "%s%llu e-%d (%d)", n->sign ? "" : "-", m, n->scale, n->precision);
            return out;
        }
        case SQL_C_TYPE_DATE: {
            const auto *d = reinterpret_cast<const DATE_STRUCT *>(b);
            std::snprintf(out, sizeof out, "%04d-%02u-%02u", d->year, d->month, d->day);
            return out;
        }
        case SQL_C_TYPE_TIME: {
            const auto *t = reinterpret_cast<const TIME_STRUCT *>(b);
            std::snprintf(out, sizeof out, "%02u:%02u:%02u", t->hour, t->minute, t->second);
            return out;
        }
        case SQL_C_TYPE_TIMESTAMP: {
            const auto *t = reinterpret_cast<const TIMESTAMP_STRUCT *>(b);
            std::snprintf(out, sizeof out, "%04d-%02u-%02u %02u:%02u:%02u %u", t->year, t->month, t->day, t->hour,
                          t->minute, t->second, static_cast<unsigned>(t->fraction));
            return out;
        }
        case SQL_C_BINARY: {
            std::string hex;
            for (SQLLEN k = 0; k < indicator; ++k) {
                std::snprintf(out, sizeof out, "%02X", b[k]);
                hex += out;
            }
            return hex;
        }
        default: return "?";
        }
    }
};

struct Binding {
    const char *column;
    SQLSMALLINT c_type;
    const char *value;    // the first row's value as rendered
    const char *sqlstate; // "" for SQL_SUCCESS
};

const Binding bindings[] = {
    {"i", SQL_C_CHAR, "42", ""},
    {"i", SQL_C_WCHAR, "42", ""},
    {"i", SQL_C_SLONG, "42", ""},
    {"i", SQL_C_ULONG, "42", ""},
    {"i", SQL_C_SSHORT, "42", ""},
    {"i", SQL_C_USHORT, "42", ""},
    {"i", SQL_C_STINYINT, "42", ""},
    {"i", SQL_C_UTINYINT, "42", ""},
    {"i", SQL_C_SBIGINT, "42", ""},
    {"i", SQL_C_UBIGINT, "42", ""},
    {"i", SQL_C_DOUBLE, "42", ""},
    {"i", SQL_C_FLOAT, "42", ""},
    {"i", SQL_C_NUMERIC, "42 e-0 (10)", ""},
    {"f", SQL_C_DOUBLE, "2.5", ""},
    {"f", SQL_C_CHAR, "2.5", ""},
    {"f", SQL_C_SLONG, "2", "01S07"},
    {"n", SQL_C_CHAR, "-12.34", ""},
    {"n", SQL_C_DOUBLE, "-12.34", ""},
    {"n", SQL_C_SLONG, "-12", "01S07"},
    {"n", SQL_C_NUMERIC, "-1234 e-2 (10)", ""},
    {"s", SQL_C_CHAR, utf8_text, ""},
    {"s", SQL_C_WCHAR, utf8_text, ""},
    {"s", SQL_C_BINARY, "C3A9E6BCA2F09F9880", ""},
    {"d", SQL_C_TYPE_DATE, "2024-01-31", ""},
    {"d", SQL_C_CHAR, "2024-01-31", ""},
    {"d", SQL_C_TYPE_TIMESTAMP, "2024-01-31 00:00:00 0", ""},
    {"tm", SQL_C_TYPE_TIME, "10:11:12", ""},
    {"tm", SQL_C_CHAR, "10:11:12", ""},
    {"ts", SQL_C_TYPE_TIMESTAMP, "2024-01-31 10:11:12 500000000", ""},
    {"ts", SQL_C_TYPE_DATE, "2024-01-31", "01S07"},
    {"bi", SQL_C_SBIGINT, "9007199254740993", ""},
    {"bi", SQL_C_CHAR, "9007199254740993", ""},
    {"bi", SQL_C_SLONG, "", "22003"},
    {"bn", SQL_C_BINARY, "616263", ""},
    {"bn", SQL_C_CHAR, "616263", ""},
    {"bt", SQL_C_BIT, "1", ""},
    {"bt", SQL_C_SLONG, "1", ""},
};

TEST_F(CTypes, EveryBoundCTypeReceivesTheValue) {
    for (const Binding &b : bindings) {
        std::string select = std::string("SELECT ") + b.column + " FROM v";
        SCOPED_TRACE(select + " into C type " + std::to_string(b.c_type));
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(select.c_str()), SQL_NTS))) << diagnostic();
        unsigned char buffer[128];
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLBindCol(stmt, 1, b.c_type, buffer, sizeof buffer, &indicator), SQL_SUCCESS) << diagnostic();
        std::memset(buffer, 0, sizeof buffer);
        SQLRETURN rc = SQLFetch(stmt);
        if (*b.sqlstate == '2') { // refused: the row is in error
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diagnostic().substr(0, 5), b.sqlstate);
        } else {
            EXPECT_EQ(rc, *b.sqlstate ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << diagnostic();
            if (*b.sqlstate) {
                EXPECT_EQ(diagnostic().substr(0, 5), b.sqlstate);
            }
            EXPECT_EQ(render(b.c_type, buffer, indicator), b.value);
        }
        std::memset(buffer, 0, sizeof buffer);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diagnostic();
        EXPECT_EQ(indicator, SQL_NULL_DATA);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    }
}

} // namespace

namespace {

// A parameter of each C type, compared with a column: the driver receives
// it as the restriction's value converted to the column's type.
TEST_F(CTypes, ParametersReachTheDriverAsRestrictionValues) {
    driver->info[DAL_INFO_RESTRICTIONS] = DAL_TAKES_COLUMN_TO_COLUMN | DAL_TAKES_LIKE | DAL_TAKES_IS_NULL;
    SQLINTEGER forty_two = 42;
    SQLBIGINT big = 9007199254740993LL;
    double half = 2.5;
    char text[] = "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80";
    char digits[] = "42";
    DATE_STRUCT day{2024, 1, 31};
    struct Case {
        const char *sql;
        SQLSMALLINT c_type, sql_type;
        SQLPOINTER value;
        SQLLEN length;
        const char *record; // what StartQuery received
        int rows;
    } cases[] = {
        {"SELECT i FROM v WHERE i = ?", SQL_C_SLONG, SQL_INTEGER, &forty_two, 0, "v AND 1 op 11 42", 1},
        {"SELECT i FROM v WHERE i = ?", SQL_C_CHAR, SQL_VARCHAR, digits, SQL_NTS, "v AND 1 op 11 42", 1},
        {"SELECT i FROM v WHERE bi = ?", SQL_C_SBIGINT, SQL_BIGINT, &big, 0, "v AND 8 op 11 9007199254740993", 1},
        {"SELECT i FROM v WHERE f = ?", SQL_C_DOUBLE, SQL_DOUBLE, &half, 0,
         "v AND 2 op 9 2.4999995000000004, 2 op 10 2.5000004999999996", 1},
        {"SELECT i FROM v WHERE s = ?", SQL_C_CHAR, SQL_VARCHAR, text, SQL_NTS,
         "v AND 4 op 11 '\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80'", 1},
        {"SELECT i FROM v WHERE d = ?", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &day, 0, "v AND 5 op 11 2024-01-31", 1},
        {"SELECT i FROM v WHERE d > ?", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &day, 0, "v AND 5 op 8 2024-01-31", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        driver->calls.clear();
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        SQLLEN length = c.length;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, 20, 0, c.value, 0, &length),
                  SQL_SUCCESS)
            << diagnostic();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(c.sql), SQL_NTS))) << diagnostic();
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) ++rows;
        EXPECT_EQ(rows, c.rows);
        auto starts = driver->calls_of("StartQuery");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].detail, c.record);
    }
}

} // namespace
