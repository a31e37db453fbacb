// The type a parameter runs as, against the test build of the driver
// library: text bound for a column that is not text takes the column's
// type (and is refused when it is no value of it), a type the application
// set in the IPD stands as one it bound does, and without the automatic
// IPD the application's records are the parameters' description; a text
// with a fraction is no INTEGER, and bytes without a count are refused.
// Built twice: linked with the library itself, and through libodbc.
#include <cstdio>
#include <memory>

#include "execute/execute_fixture.h"

namespace {

class ParameterTypes : public Execute {
protected:
    // Binds marker 1 to a copy of `value`, NUL-ended text sent as `sql_type`.
    void bind_copy(const char *value, SQLSMALLINT sql_type = SQL_VARCHAR) {
        std::snprintf(copy, sizeof copy, "%s", value);
        copy_length = SQL_NTS;
        ASSERT_EQ(
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sql_type, 20, 0, copy, sizeof copy, &copy_length),
            SQL_SUCCESS);
    }

    char copy[32] = "";
    SQLLEN copy_length = SQL_NTS;
};

// Text bound with a text SQL type for an INTEGER or TIMESTAMP column is
// converted into the column's type; one that is no value of it runs nothing.
TEST_F(ParameterTypes, TextForAColumnThatIsNotTextTakesTheColumnsType) {
    struct Case {
        const char *column;
        const char *text;
        SQLSMALLINT sql_type; // the SQL type bound with the text
        const char *received; // the cell the INSERT received, or null
        const char *state;    // else the refusal
    } cases[] = {
        {"a", "042", SQL_VARCHAR, "42", nullptr},
        {"a", "-8", SQL_CHAR, "-8", nullptr},
        {"a", "042", SQL_INTEGER, "42", nullptr},
        {"a", "4x2", SQL_VARCHAR, nullptr, "22018"},
        {"c", "2024-02-29 13:14:15", SQL_VARCHAR, "2024-02-29 13:14:15", nullptr},
        {"c", "2024-02-29", SQL_VARCHAR, "2024-02-29 00:00:00", nullptr},
        {"c", "soon", SQL_VARCHAR, nullptr, "22007"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " <- '" + c.text + "' as " + std::to_string(c.sql_type));
        driver->inserted.clear();
        ASSERT_NO_FATAL_FAILURE(bind_copy(c.text, c.sql_type));
        const std::string insert = std::string("INSERT INTO t (") + c.column + ") VALUES (?)";
        const SQLRETURN rc = SQLExecDirect(stmt, sql(insert.c_str()), SQL_NTS);
        if (c.received) {
            EXPECT_EQ(rc, SQL_SUCCESS) << diag().message;
            EXPECT_EQ(inserted(), (std::vector<std::string>{c.received}));
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diag().state, c.state) << diag().message;
            EXPECT_TRUE(inserted().empty());
        }
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
}

// Text with a fraction for an INTEGER parameter is no INTEGER: its set is
// refused with 22001 and sends no row, whatever SQL type the text was bound
// with; the other sets of the array run.
TEST_F(ParameterTypes, AFractionForAnIntegerRefusesItsSetAlone) {
    for (SQLSMALLINT bound_as : {SQL_INTEGER, SQL_VARCHAR}) {
        SCOPED_TRACE(bound_as);
        driver->inserted.clear();
        char texts[3][8] = {"7", "2.5", "8.0"};
        SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
        SQLUSMALLINT statuses[3] = {};
        set_array(3);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
        ASSERT_EQ(
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, bound_as, 10, 0, texts, sizeof texts[0], lengths),
            SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a) VALUES (?)"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(diag().state, "22001");
        EXPECT_NE(diag().message.find("String data, right truncated"), std::string::npos) << diag().message;
        EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
        EXPECT_EQ(statuses[1], SQL_PARAM_ERROR);
        EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);
        EXPECT_EQ(inserted(), (std::vector<std::string>{"7", "8"}));
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        set_array(1);
        SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    }
    // Compared, 2.5 does not become 2 either.
    driver->find("t")->rows = {{"2", "two", testdrv::Cell::Null()}};
    char text[8] = "2.5";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT b FROM t WHERE a = ?"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag().state, "22001");
}

// Bytes carry no terminator, so SQL_NTS (or no length at all) cannot say how
// many an SQL_C_BINARY buffer holds: HY090 before anything is read or sent,
// bound or sent in pieces. The buffer is exactly as long as its bytes.
TEST_F(ParameterTypes, BytesWithoutACountAreRefused) {
    auto bytes = std::make_unique<unsigned char[]>(2);
    bytes[0] = 0x01;
    bytes[1] = 0xAB;
    struct Case {
        const char *name;
        SQLSMALLINT sql_type;
        bool has_length;
        SQLLEN length;
        const char *received; // the cell sent, or null when refused
    } cases[] = {
        {"counted", SQL_VARCHAR, true, 2, "01AB"},
        {"SQL_NTS", SQL_VARCHAR, true, SQL_NTS, nullptr},
        {"SQL_NTS for VARBINARY", SQL_VARBINARY, true, SQL_NTS, nullptr},
        {"no length", SQL_VARCHAR, false, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver->inserted.clear();
        SQLLEN length = c.length;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, c.sql_type, 20, 0, bytes.get(), 2,
                                   c.has_length ? &length : nullptr),
                  SQL_SUCCESS);
        const SQLRETURN rc = SQLExecDirect(stmt, sql("INSERT INTO t (b) VALUES (?)"), SQL_NTS);
        if (c.received) {
            EXPECT_EQ(rc, SQL_SUCCESS) << diag().message;
            EXPECT_EQ(inserted(), (std::vector<std::string>{c.received}));
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diag().state, "HY090") << diag().message;
            EXPECT_NE(diag().message.find("Invalid string or buffer length"), std::string::npos) << diag().message;
            EXPECT_TRUE(inserted().empty());
        }
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
    char token[8] = "tok";
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 20, 0, token, 0, &at_exec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (b) VALUES (?)"), SQL_NTS), SQL_NEED_DATA) << diag().message;
    SQLPOINTER given = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    EXPECT_EQ(SQLPutData(stmt, bytes.get(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY090");
    EXPECT_TRUE(inserted().empty());
}

// In a WHERE the text is compared as the column's value.
TEST_F(ParameterTypes, TextComparedWithAColumnThatIsNotTextComparesValues) {
    driver->find("t")->rows = {{"2", "two", "2024-02-29 13:14:15"}, {"10", "ten", testdrv::Cell::Null()}};
    struct Case {
        const char *text;
        const char *where;
        const char *found;
    } cases[] = {
        {"SELECT b FROM t WHERE a = ?", "02", "two"},
        {"SELECT b FROM t WHERE a > ?", "9", "ten"}, // 10 > 9 as numbers, not as text
        {"SELECT b FROM t WHERE c = ?", "2024-02-29 13:14:15", "two"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NO_FATAL_FAILURE(bind_copy(c.where));
        ASSERT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diag().message;
        char found[32] = "";
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, found, sizeof found, &indicator), SQL_SUCCESS);
        EXPECT_STREQ(found, c.found);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        SQLCloseCursor(stmt);
    }
}

// A DOUBLE column meets a NUMERIC parameter, or a NUMERIC written in the
// statement, as the double that number is: a row holding 3.1416 is found
// by the NUMERIC 3.1416 as it is by the DOUBLE 3.1416, under = and not
// under >.
TEST_F(ParameterTypes, ADoubleColumnMeetsANumericAsTheSameNumber) {
    testdrv::Table m;
    m.name = "m";
    m.columns = {{"k", SQL_VARCHAR, 10}, {"r", SQL_DOUBLE, 15}};
    m.rows = {{"pi", "3.1416"}, {"tenth", "0.1"}, {"big", "1e20"}, {"less", "3.1415"}};
    driver->add_table(m);
    struct Case {
        const char *text;
        const char *value; // the NUMERIC parameter's digits, or null for none
        SQLSMALLINT scale;
        const char *found; // the keys found, in order of k
    } cases[] = {
        {"SELECT k FROM m WHERE r = ? ORDER BY k", "31416", 4, "pi"},
        {"SELECT k FROM m WHERE ? = r ORDER BY k", "1", 1, "tenth"},
        {"SELECT k FROM m WHERE r >= ? ORDER BY k", "31416", 4, "big pi"},
        {"SELECT k FROM m WHERE r > ? ORDER BY k", "31416", 4, "big"},
        {"SELECT k FROM m WHERE r <> ? ORDER BY k", "31416", 4, "big less tenth"},
        {"SELECT k FROM m WHERE r = ? ORDER BY k", "100000000000000000000", 0, "big"},
        {"SELECT k FROM m WHERE r = CAST(3.1416 AS NUMERIC(12,4)) ORDER BY k", nullptr, 0, "pi"},
        {"SELECT k FROM m WHERE r < CAST(3.1416 AS NUMERIC(12,4)) ORDER BY k", nullptr, 0, "less tenth"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + (c.value ? c.value : "none"));
        SQL_NUMERIC_STRUCT number{};
        SQLLEN length = sizeof number;
        if (c.value) {
            number.precision = 38;
            number.scale = static_cast<SQLSCHAR>(c.scale);
            number.sign = 1;
            unsigned __int128 magnitude = 0;
            for (const char *d = c.value; *d; ++d) magnitude = magnitude * 10 + static_cast<unsigned>(*d - '0');
            for (SQLCHAR &byte : number.val) {
                byte = static_cast<SQLCHAR>(magnitude & 0xff);
                magnitude >>= 8;
            }
            ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 38, c.scale, &number,
                                       sizeof number, &length),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diag().message;
        std::string found;
        char key[16];
        SQLLEN indicator = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, key, sizeof key, &indicator), SQL_SUCCESS);
            found += (found.empty() ? "" : " ") + std::string(key);
        }
        EXPECT_EQ(found, c.found);
        SQLCloseCursor(stmt);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
}

// A type set in the IPD by SQLSetDescField or SQLSetDescRec is the
// parameter's type, as one given to SQLBindParameter is: 2.5 set as DOUBLE
// is compared as 2.5 with the INTEGER column, not read as an INTEGER; set
// back to a text type, the column types the text again.
TEST_F(ParameterTypes, ATypeSetInTheIpdStands) {
    driver->find("t")->rows = {{"2", "two", testdrv::Cell::Null()}, {"3", "three", testdrv::Cell::Null()}};
    SQLHDESC ipd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    struct Case {
        const char *name;
        bool by_record;
        SQLSMALLINT type;
        const char *text;
        std::vector<std::string> found;
    } cases[] = {
        {"field DOUBLE", false, SQL_DOUBLE, "2.5", {"two"}},
        {"record DOUBLE", true, SQL_DOUBLE, "2.5", {"two"}},
        {"field VARCHAR", false, SQL_VARCHAR, "10", {"two", "three"}}, // 10 as a number, not as text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bind_copy(c.text));
        ASSERT_EQ(SQLPrepare(stmt, sql("SELECT b FROM t WHERE a < ?"), SQL_NTS), SQL_SUCCESS) << diag().message;
        if (c.by_record) {
            ASSERT_EQ(SQLSetDescRec(ipd, 1, c.type, 0, 8, 15, 0, nullptr, nullptr, nullptr), SQL_SUCCESS);
        } else {
            ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(c.type), 0),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
        std::vector<std::string> found;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char b[32] = "";
            SQLLEN indicator = 0;
            ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, b, sizeof b, &indicator), SQL_SUCCESS);
            found.push_back(b);
        }
        EXPECT_EQ(found, c.found);
        SQLCloseCursor(stmt);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
}

// Without the automatic IPD the parameters are described by what the
// application set; with it, by the columns they supply.
TEST_F(ParameterTypes, WithoutTheAutomaticIpdTheApplicationsRecordsStand) {
    char text[21] = "7";
    SQLLEN length = SQL_NTS;
    for (SQLULEN automatic : {SQL_TRUE, SQL_FALSE}) {
        SCOPED_TRACE(automatic);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ENABLE_AUTO_IPD, reinterpret_cast<SQLPOINTER>(automatic), 0),
                  SQL_SUCCESS);
        bind_text(1, text, sizeof text, &length);
        ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a) VALUES (?)"), SQL_NTS), SQL_SUCCESS) << diag().message;
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(type, automatic ? SQL_INTEGER : SQL_WVARCHAR);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
}

// A marker nothing in the statement types (`? IS NULL`) is described as
// text, which an application can bind as it was told; a text of any length
// bound to it runs, and the marker beside a column still takes the column's
// type.
TEST_F(ParameterTypes, AMarkerWithNothingToTypeItIsDescribedAsText) {
    driver->find("t")->rows = {{"2", "two", testdrv::Cell::Null()}, {"3", "three", testdrv::Cell::Null()}};
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT b FROM t WHERE (? IS NULL OR a = ?) ORDER BY b"), SQL_NTS), SQL_SUCCESS)
        << diag().message;
    struct Described {
        SQLSMALLINT number, type;
    } described[] = {{1, SQL_WVARCHAR}, {2, SQL_INTEGER}};
    for (const Described &d : described) {
        SCOPED_TRACE(d.number);
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeParam(stmt, d.number, &type, &size, &digits, &nullable), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(type, d.type);
        EXPECT_GT(size, 0u);
    }
    // Bound as described, with a text longer than the described size.
    std::string long_text(600, 'x');
    SQLLEN text_length = SQL_NTS;
    SQLINTEGER a = 3;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, long_text.size(), 0,
                               long_text.data(), 0, &text_length),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(bind_int(2, &a));
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(rows_as_text(stmt), (std::vector<std::string>{"three"}));
}

// A NULL runs as NULL whatever SQL type it is bound with, a type with no
// values of this driver's included (0, as an application binds a marker it
// saw described as nothing): the optional filter `? IS NULL OR a = ?` takes
// every row, a comparison with it none, and an INSERT sends NULL cells.
TEST_F(ParameterTypes, ANullRunsAsNullWhateverTypeItIsBoundWith) {
    const SQLSMALLINT types[] = {0,
                                 SQL_CHAR,
                                 SQL_VARCHAR,
                                 SQL_WVARCHAR,
                                 SQL_WLONGVARCHAR,
                                 SQL_INTEGER,
                                 SQL_BIGINT,
                                 SQL_DOUBLE,
                                 SQL_NUMERIC,
                                 SQL_BIT,
                                 SQL_TYPE_DATE,
                                 SQL_TYPE_TIME,
                                 SQL_TYPE_TIMESTAMP,
                                 SQL_VARBINARY,
                                 SQL_LONGVARBINARY,
                                 SQL_INTERVAL_DAY,
                                 SQL_GUID};
    struct Case {
        const char *text;
        std::vector<std::string> rows; // of a query; empty for the INSERT
        const char *inserted;          // the row the INSERT sent, or null
    } cases[] = {
        {"SELECT b FROM t WHERE (? IS NULL OR a = ?) ORDER BY b", {"three", "two"}, nullptr},
        {"SELECT b FROM t WHERE ? IS NULL AND ? IS NULL ORDER BY b", {"three", "two"}, nullptr},
        {"SELECT b FROM t WHERE a = ? OR b = ?", {}, nullptr},
        {"INSERT INTO t (a, b) VALUES (?, ?)", {}, "~|~"},
    };
    for (SQLSMALLINT type : types) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.text) + " with NULLs bound as " + std::to_string(type));
            driver->find("t")->rows = {{"2", "two", testdrv::Cell::Null()}, {"3", "three", testdrv::Cell::Null()}};
            driver->inserted.clear();
            SQLLEN nulls[2] = {SQL_NULL_DATA, SQL_NULL_DATA};
            for (SQLUSMALLINT n = 1; n <= 2; ++n)
                ASSERT_EQ(
                    SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DEFAULT, type, 0, 0, nullptr, 0, &nulls[n - 1]),
                    SQL_SUCCESS)
                    << diag().message;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(c.text), SQL_NTS))) << diag().message;
            if (c.inserted) {
                EXPECT_EQ(inserted(), (std::vector<std::string>{c.inserted}));
            } else {
                EXPECT_EQ(rows_as_text(stmt), c.rows);
                SQLCloseCursor(stmt);
            }
            SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        }
    }
}

} // namespace
