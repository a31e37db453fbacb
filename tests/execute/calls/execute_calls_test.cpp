// Preparing and executing as an application does, against the test build
// of the driver library (its default link the test driver, its INSERT INTO
// ... VALUES the recording statement of the test build; CREATE TABLE runs
// its real executor into the test driver's DDL slot).
// The same cases are built twice: linked with the library itself, and
// linked with libodbc, which loads the library from a private odbcinst.ini.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

TEST_F(Execute, PreparedInsertDescribesItsMarkersAndRunsWithEachBindingsValues) {
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a, b) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS) << diag().message;
    SQLSMALLINT params = 0, columns = -1;
    ASSERT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
    EXPECT_EQ(params, 2);
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(type, SQL_INTEGER);
    ASSERT_EQ(SQLDescribeParam(stmt, 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_WVARCHAR); // character types are described as wide

    SQLINTEGER a = 7;
    char b[21] = "x";
    SQLLEN b_length = SQL_NTS;
    bind_int(1, &a);
    bind_text(2, b, sizeof b, &b_length);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    SQLLEN rows = -7;
    ASSERT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    a = -8;
    std::strcpy(b, "yy");
    b_length = SQL_NULL_DATA;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"7|x", "-8|~"}));
    EXPECT_EQ(transactions(), "SCSC"); // auto-commit: each execution ends its own
}

TEST_F(Execute, PreparedSelectsDescribeTheirColumnsAndMarkers) {
    struct Column {
        std::string name;
        SQLSMALLINT type;
        SQLLEN unnamed;
    };
    struct Case {
        const char *text;
        std::vector<Column> columns; // unquoted aliases come back folded to upper case
        SQLSMALLINT params;
    } cases[] = {
        {"SELECT a, b AS x FROM t WHERE c = ?", {{"a", SQL_INTEGER, SQL_NAMED}, {"X", SQL_WVARCHAR, SQL_NAMED}}, 1},
        {"SELECT a + 1 FROM t", {{"", SQL_INTEGER, SQL_UNNAMED}}, 0},
        // A derived table's column keeps its table's spelling, as a base column does.
        {"SELECT d.b FROM (SELECT b FROM t) d", {{"b", SQL_WVARCHAR, SQL_NAMED}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diag().message;
        SQLSMALLINT count = -1;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        ASSERT_EQ(count, static_cast<SQLSMALLINT>(c.columns.size()));
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            SQLCHAR name[64] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(stmt, i, name, sizeof name, &length, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            const Column &want = c.columns[i - 1];
            EXPECT_EQ(reinterpret_cast<char *>(name), want.name);
            EXPECT_EQ(type, want.type);
            SQLLEN unnamed = -1;
            SQLColAttribute(stmt, i, SQL_DESC_UNNAMED, nullptr, 0, nullptr, &unnamed);
            EXPECT_EQ(unnamed, want.unnamed);
        }
        SQLSMALLINT params = -1;
        ASSERT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
        EXPECT_EQ(params, c.params);
        if (c.params) {
            SQLSMALLINT type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << diag().message;
            EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
        }
    }
    // The query runs with its marker's value; the table has no rows.
    SQL_TIMESTAMP_STRUCT when{2024, 1, 2, 3, 4, 5, 0};
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT a FROM t WHERE c = ?"), SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &when, 0, nullptr);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(Execute, BookmarksDescribeRecordZero) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS) << diag().message;
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0;
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttribute(stmt, 0, SQL_DESC_TYPE_NAME, name, sizeof name, &length, nullptr), SQL_SUCCESS)
        << diag().message;
    EXPECT_STREQ(reinterpret_cast<char *>(name), "SQL_BOOKMARK");
    ASSERT_EQ(SQLColAttribute(stmt, 0, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    EXPECT_EQ(display, 11);
}

TEST_F(Execute, EachExecutionTakesTheClockAndItsTimeOutAfresh) {
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a) VALUES (1)"), SQL_NTS), SQL_SUCCESS);
    for (SQLULEN timeout : {30, 0, 5}) {
        SCOPED_TRACE(timeout);
        const int64_t before = static_cast<int64_t>(time(nullptr));
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
        const testdrv::Inserted &row = driver->inserted.back();
        // The clock of this execution, not of the statement's first one.
        EXPECT_GE(row.start_time, before);
        EXPECT_LE(row.start_time, static_cast<int64_t>(time(nullptr)));
        EXPECT_EQ(row.deadline, timeout ? row.start_time + static_cast<int64_t>(timeout) : 0);
    }
}

// A time-out longer than the driver holds ((SQLULEN)-1 or -2, which some
// applications pass for "no limit") is kept as the longest it holds, on the
// statement and as a connection's default: the statement runs and gets its
// rows, never an at once passed deadline.
TEST_F(Execute, ATimeOutBeyondTheLongestIsKeptAsTheLongest) {
    constexpr SQLULEN longest = 2147483647;
    for (SQLULEN timeout : {~SQLULEN{0}, ~SQLULEN{0} - 1, longest + 1}) {
        SCOPED_TRACE(timeout);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(diag().state, "01S02");
        EXPECT_EQ(diag().message, "Option value changed");
        SQLULEN kept = 0;
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, &kept, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(kept, longest);
        ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a) VALUES (1)"), SQL_NTS), SQL_SUCCESS) << diag().message;
        const testdrv::Inserted &row = driver->inserted.back();
        EXPECT_EQ(row.deadline, row.start_time + static_cast<int64_t>(longest));
        ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message; // the row just inserted
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(~SQLULEN{0}), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag_of(SQL_HANDLE_DBC, dbc).state, "01S02");
    SQLHSTMT later = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &later)));
    SQLULEN kept = 0;
    ASSERT_EQ(SQLGetStmtAttr(later, SQL_ATTR_QUERY_TIMEOUT, &kept, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(kept, longest);
    SQLFreeHandle(SQL_HANDLE_STMT, later);
}

TEST_F(Execute, RefusedTextsPostTheirStateAndLeaveNothingPrepared) {
    struct Case {
        const char *text;
        bool prepare;
        const char *state;
        SQLINTEGER native;
    } cases[] = {
        {"SELEC a FROM t", true, "42000", 182},
        {"SELEC a FROM t", false, "42000", 0},
        {"CREATE VIEW v AS SELECT a FROM t", false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SQLRETURN rc = c.prepare ? SQLPrepare(stmt, sql(c.text), SQL_NTS) : SQLExecDirect(stmt, sql(c.text), SQL_NTS);
        EXPECT_EQ(rc, SQL_ERROR);
        Diag d = diag();
        if (c.state) {
            EXPECT_EQ(d.state, c.state);
            EXPECT_EQ(d.native, c.native);
        }
        EXPECT_FALSE(d.message.empty());
        // Nothing prepared: the statement is back in its first state.
        EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
        EXPECT_EQ(diag().state, "HY010");
    }
    EXPECT_EQ(SQLExecDirect(stmt, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY009");
    EXPECT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a) VALUES (1)"), -1), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY090");
    EXPECT_TRUE(driver->inserted.empty());
}

// A CAST's length is a column size: up to the type's largest (255, as
// SQLGetTypeInfo says) a CHAR is padded to it; a longer one is refused at
// prepare, before any row is padded. A long type has no length to refuse.
TEST_F(Execute, CastLengthsStopAtTheTypesLargestColumnSize) {
    driver->find("t")->rows = {{"1", "ab", testdrv::Cell::Null()}};
    struct Case {
        const char *text;
        bool refused;
        SQLULEN size = 0;  // the character column size described
        SQLLEN length = 0; // the length of the value fetched
    } cases[] = {
        {"SELECT CAST(b AS CHAR(255)) FROM t", false, 255, 255},
        {"SELECT CAST(b AS VARCHAR(255)) FROM t", false, 255, 2},
        {"SELECT CAST(b AS BINARY(255)) FROM t", false, 0, 255},
        {"SELECT CAST(b AS LONG VARCHAR) FROM t", false, 0, 2},
        {"SELECT CAST(b AS CHAR(256)) FROM t", true},
        {"SELECT CAST(b AS VARCHAR(256)) FROM t", true},
        {"SELECT CAST(b AS VARBINARY(256)) FROM t", true},
        {"SELECT CAST(b AS CHAR(2147483647)) FROM t", true},
        {"SELECT a FROM t WHERE CAST(b AS CHAR(2147483647)) = 'ab'", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const SQLRETURN rc = SQLPrepare(stmt, sql(c.text), SQL_NTS);
        if (c.refused) {
            ASSERT_EQ(rc, SQL_ERROR); // else the execution below would pad each row to its length
            EXPECT_EQ(diag().state, "42000") << diag().message;
            EXPECT_EQ(SQLExecute(stmt), SQL_ERROR); // nothing prepared
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << diag().message;
        if (c.size) {
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr), SQL_SUCCESS);
            EXPECT_EQ(size, c.size);
        }
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
        char value[1024];
        SQLLEN length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_BINARY, value, sizeof value, &length)));
        EXPECT_EQ(length, c.length);
        SQLCloseCursor(stmt);
    }
}

TEST_F(Execute, AnUnboundSecondMarkerRunsNothing) {
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a, b) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER a = 1;
    bind_int(1, &a);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    Diag d = diag();
    EXPECT_EQ(d.state, "HY000");
    EXPECT_NE(d.message.find("Parameter not bound"), std::string::npos) << d.message;
    EXPECT_TRUE(driver->calls_of("Insert").empty());
    EXPECT_EQ(transactions(), "");
}

TEST_F(Execute, DataAtExecutionIsFedInMarkerOrderAndJoinsItsPieces) {
    // Both markers share one token, one with each form of the indicator.
    char token[8] = "tok";
    SQLLEN first = SQL_DATA_AT_EXEC, second = SQL_LEN_DATA_AT_EXEC(300);
    bind_text(1, token, 0, &first);
    bind_text(2, token, 0, &second);
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (b, b) VALUES (?, ?)"), SQL_NTS), SQL_NEED_DATA) << diag().message;
    SQLPOINTER given = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    EXPECT_EQ(given, token);
    EXPECT_EQ(SQLParamData(stmt, &given), SQL_ERROR); // no piece sent yet
    EXPECT_EQ(diag().state, "HY010");
}

TEST_F(Execute, DataAtExecutionPieces) {
    char token[8] = "tok";
    SQLLEN first = SQL_DATA_AT_EXEC, second = SQL_LEN_DATA_AT_EXEC(300);
    bind_text(1, token, 0, &first);
    bind_text(2, token, 0, &second);
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (b, b) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diag().message;
    SQLPOINTER given = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt, sql("ab"), 2), SQL_SUCCESS) << diag().message;
    ASSERT_EQ(SQLPutData(stmt, sql("cd"), SQL_NTS), SQL_SUCCESS) << diag().message;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    EXPECT_EQ(given, token);
    // Refused pieces; each refusal ends the sequence, which starts again.
    const struct {
        SQLPOINTER data;
        SQLLEN length;
        const char *state;
    } refused[] = {
        {sql("x"), -5, "HY090"}, // a length below 0 that means nothing
        {nullptr, 4, "HY009"},   // no data for a length above 0
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.state);
        if (r.data == nullptr) {
            ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diag().message;
            ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
        }
        EXPECT_EQ(SQLPutData(stmt, r.data, r.length), SQL_ERROR);
        EXPECT_EQ(diag().state, r.state);
    }
    EXPECT_TRUE(driver->inserted.empty());
}

// Text sent in pieces cut at any byte, as pyodbc cuts every 255: a wide
// piece may end inside a UTF-16 unit or between the halves of a surrogate
// pair, a narrow one inside a UTF-8 sequence. The row receives the text
// whole, for a character parameter and for a long one alike. What is left
// at the end: an odd byte is half a unit, no character, and a high
// surrogate without its pair is no character either, as in one buffer
// (22018, nothing runs).
TEST_F(Execute, TextInPiecesCutAtAnyByteArrivesWhole) {
    driver->real_insert = true;
    testdrv::Table w;
    w.name = "w";
    w.columns = {{"k", SQL_VARCHAR, 2000}};
    driver->add_table(w);
    std::u16string wide;
    std::string narrow;
    for (int n = 0; n < 100; ++n) {
        wide += u"a\u00e9\u6f22\U0001F600";
        narrow += "a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80";
    }
    const std::string wide_bytes(reinterpret_cast<const char *>(wide.data()), wide.size() * 2);
    char token[8] = "tok";
    SQLLEN indicator = 0;
    auto send = [&](const std::string &bytes, SQLSMALLINT c_type, SQLSMALLINT sql_type, size_t piece) {
        indicator = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(bytes.size()));
        EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c_type, sql_type, 2000, 0, token, 0, &indicator),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(stmt, sql("INSERT INTO w (k) VALUES (?)"), SQL_NTS), SQL_NEED_DATA) << diag().message;
        SQLPOINTER given = nullptr;
        EXPECT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
        std::vector<char> copy(bytes.begin(), bytes.end()); // the pieces are read from the application's memory
        for (size_t at = 0; at < copy.size(); at += piece) {
            const size_t n = std::min(piece, copy.size() - at);
            EXPECT_EQ(SQLPutData(stmt, copy.data() + at, static_cast<SQLLEN>(n)), SQL_SUCCESS) << diag().message;
        }
        return SQLParamData(stmt, &given);
    };
    struct Form {
        const std::string *bytes;
        SQLSMALLINT c_type, sql_type;
    } forms[] = {
        {&wide_bytes, SQL_C_WCHAR, SQL_WVARCHAR},
        {&wide_bytes, SQL_C_WCHAR, SQL_WLONGVARCHAR},
        {&narrow, SQL_C_CHAR, SQL_VARCHAR},
        {&narrow, SQL_C_CHAR, SQL_LONGVARCHAR},
    };
    for (const Form &f : forms) {
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{254}, size_t{255}, f.bytes->size()}) {
            SCOPED_TRACE("C type " + std::to_string(f.c_type) + " as " + std::to_string(f.sql_type) + " in pieces of " +
                         std::to_string(piece));
            driver->find("w")->rows.clear();
            ASSERT_EQ(send(*f.bytes, f.c_type, f.sql_type, piece), SQL_SUCCESS) << diag().message;
            ASSERT_EQ(driver->find("w")->rows.size(), 1u);
            EXPECT_TRUE(driver->find("w")->rows[0][0].text == narrow);
        }
    }
    const std::u16string lone = u"ab\xD83D";
    const std::string lone_bytes(reinterpret_cast<const char *>(lone.data()), lone.size() * 2);
    struct Ending {
        std::string bytes;
        size_t piece;
        const char *stored; // or null: refused with 22018
    } endings[] = {
        // A high surrogate whose pair never comes stands alone: refused.
        {lone_bytes, 1, nullptr},
        {lone_bytes, 2, nullptr},
        {lone_bytes.substr(0, 5), 1, nullptr},
        {lone_bytes.substr(0, 5), 2, nullptr},
        {wide_bytes.substr(0, 255), 255, nullptr},
    };
    for (const Ending &e : endings) {
        for (SQLSMALLINT sql_type : {SQL_WVARCHAR, SQL_WLONGVARCHAR}) {
            SCOPED_TRACE(std::to_string(e.bytes.size()) + " bytes in pieces of " + std::to_string(e.piece) + " as " +
                         std::to_string(sql_type));
            driver->find("w")->rows.clear();
            const SQLRETURN rc = send(e.bytes, SQL_C_WCHAR, sql_type, e.piece);
            if (e.stored) {
                ASSERT_EQ(rc, SQL_SUCCESS) << diag().message;
                ASSERT_EQ(driver->find("w")->rows.size(), 1u);
                EXPECT_EQ(driver->find("w")->rows[0][0].text, e.stored);
            } else {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(diag().state, "22018") << diag().message;
                EXPECT_TRUE(driver->find("w")->rows.empty());
            }
        }
    }
}

// SQLExecute refused by the statement's state touches nothing: the open
// cursor goes on, and so does a data-at-execution sequence with its pieces.
TEST_F(Execute, ARefusedExecuteKeepsTheCursorAndTheDataSent) {
    driver->find("t")->rows = {{"1", "x", testdrv::Cell::Null()}, {"2", "y", testdrv::Cell::Null()}};
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
    SQLINTEGER a = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, &indicator), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "24000");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(a, 2);
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);

    char token[8] = "tok";
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    bind_text(1, token, 0, &at_exec);
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (b) VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diag().message;
    SQLPOINTER given = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt, sql("kept"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY010");
    ASSERT_EQ(SQLPutData(stmt, sql("!"), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(SQLParamData(stmt, &given), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"kept!"}));
}

TEST_F(Execute, DataAtExecutionRunsOnTheLastParamData) {
    char token[8] = "tok";
    SQLLEN first = SQL_DATA_AT_EXEC, second = SQL_LEN_DATA_AT_EXEC(300);
    bind_text(1, token, 0, &first);
    bind_text(2, token, 0, &second);
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (b, b) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The second round's execution fails: the call reports it, and the
        // statement is back where it was, prepared for the third.
        driver->fail_every_insert = round == 1;
        ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diag().message;
        SQLPOINTER given = nullptr;
        ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(stmt, sql("ab"), 2), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(stmt, sql("cd"), 2), SQL_SUCCESS);
        ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << diag().message;
        EXPECT_EQ(SQLParamData(stmt, &given), round == 1 ? SQL_ERROR : SQL_SUCCESS) << diag().message;
    }
    EXPECT_EQ(inserted(), (std::vector<std::string>{"abcd|~", "abcd|~"}));
    EXPECT_EQ(transactions(), "SCSRSC");

    // Begun by SQLExecDirect, a failing final execution drops the parse.
    driver->fail_every_insert = true;
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (b, b) VALUES (?, ?)"), SQL_NTS), SQL_NEED_DATA);
    SQLPOINTER given = nullptr;
    for (int piece = 0; piece < 2; ++piece) {
        ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(stmt, sql("z"), 1), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLParamData(stmt, &given), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY000");
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY010");
}

// Under auto-commit a query starts no transaction, except SELECT ... FOR
// UPDATE, whose transaction lasts while its cursor is open.
TEST_F(Execute, OnlyAnOpenForUpdateCursorKeepsAnAutoCommitTransaction) {
    driver->find("t")->rows = {{"1", "x", testdrv::Cell::Null()}};
    driver->calls.clear();
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS) << diag().message;
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(transactions(), "");
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT a FROM t FOR UPDATE"), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(transactions(), "S");
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(transactions(), "SC");
}

TEST_F(Execute, ANumberSentInTwoPiecesIsRefused) {
    SQLINTEGER token = 0;
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    bind_int(1, &token, &at_exec);
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a) VALUES (?)"), SQL_NTS), SQL_NEED_DATA);
    SQLPOINTER given = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    SQLINTEGER piece = 5;
    ASSERT_EQ(SQLPutData(stmt, &piece, sizeof piece), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(SQLPutData(stmt, &piece, sizeof piece), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY019");
    EXPECT_TRUE(driver->inserted.empty());
}

TEST_F(Execute, ColumnWiseArraysRunEachSetOnceWithItsStatus) {
    SQLINTEGER a[3] = {1, 2, 3};
    char b[3][8] = {"one", "two", "three"};
    SQLLEN b_length[3] = {SQL_NTS, SQL_NTS, SQL_NULL_DATA};
    SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    SQLUSMALLINT statuses[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    SQLULEN processed = 0xEEEE;
    set_array(3);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    bind_int(1, a);
    bind_text(2, b[0], sizeof b[0], b_length);
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a, b) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"1|one", "3|~"}));
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[3], 0xEEEE);
    EXPECT_EQ(processed, 3u);
    SQLLEN rows = 0;
    SQLRowCount(stmt, &rows);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(transactions(), "SC"); // one transaction for the whole array
}

TEST_F(Execute, RowWiseArraysFollowTheRowSizeAndTheBindOffset) {
    struct Row {
        SQLLEN a_indicator;
        SQLLEN b_length;
        SQLINTEGER a;
        char b[16];
        char pad[64 - sizeof(SQLINTEGER) - 2 * sizeof(SQLLEN) - 16];
    };
    static_assert(sizeof(Row) == 64);
    // The bound addresses point 16 bytes before the rows (into room kept
    // before them); the offset moves them.
    struct Block {
        char before[16];
        Row rows[3];
    } block = {};
    static_assert(offsetof(Block, rows) == sizeof block.before);
    Row *rows = block.rows;
    for (int i = 0; i < 3; ++i) {
        rows[i].a = 10 + i;
        std::snprintf(rows[i].b, sizeof rows[i].b, "r%d", i);
        rows[i].b_length = SQL_NTS;
    }
    rows[1].a_indicator = SQL_NULL_DATA;
    SQLLEN offset = sizeof block.before;
    char *base = reinterpret_cast<char *>(&block);
    set_array(3);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, base + offsetof(Row, a), 0,
                               reinterpret_cast<SQLLEN *>(base + offsetof(Row, a_indicator))),
              SQL_SUCCESS);
    bind_text(2, base + offsetof(Row, b), sizeof rows[0].b, reinterpret_cast<SQLLEN *>(base + offsetof(Row, b_length)));
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a, b) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"10|r0", "~|r1", "12|r2"}));
}

// pyodbc packs the rows of its parameter arrays without padding: values,
// lengths and indicators start at any byte (the sanitizer build faults on
// a word read in place there).
TEST_F(Execute, PackedRowsPutWordsAtAnyByte) {
    constexpr size_t a_at = 1, a_ind_at = a_at + sizeof(SQLINTEGER), b_at = a_ind_at + sizeof(SQLLEN),
                     b_len_at = b_at + 4 * sizeof(SQLWCHAR), row = b_len_at + sizeof(SQLLEN);
    static_assert(row % 2 == 1);
    alignas(16) unsigned char rows[3 * row] = {};
    for (size_t i = 0; i < 3; ++i) {
        unsigned char *r = rows + i * row;
        const SQLINTEGER a = SQLINTEGER(10 + i);
        const SQLLEN a_ind = i == 1 ? SQL_NULL_DATA : 0, b_len = i == 1 ? SQL_NTS : 2 * sizeof(SQLWCHAR);
        const SQLWCHAR b[4] = {SQLWCHAR('w'), SQLWCHAR('0' + i), 0, 0};
        std::memcpy(r + a_at, &a, sizeof a);
        std::memcpy(r + a_ind_at, &a_ind, sizeof a_ind);
        std::memcpy(r + b_at, b, sizeof b);
        std::memcpy(r + b_len_at, &b_len, sizeof b_len);
    }
    set_array(3);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(row), 0);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, rows + a_at, 0,
                               reinterpret_cast<SQLLEN *>(rows + a_ind_at)),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 10, 0, rows + b_at,
                               4 * sizeof(SQLWCHAR), reinterpret_cast<SQLLEN *>(rows + b_len_at)),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a, b) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"10|w0", "~|w1", "12|w2"}));
}

TEST_F(Execute, RefusedSetsAreReportedAndAllRefusedFails) {
    SQLINTEGER a[3] = {1, 2, 3};
    SQLUSMALLINT statuses[3] = {};
    set_array(3);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
    bind_int(1, a);
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a) VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    driver->fail_insert_sets = {1};
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_ERROR);
    EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);
    EXPECT_EQ(inserted(), (std::vector<std::string>{"1", "3"}));
    driver->fail_every_insert = true;
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY000");
    EXPECT_EQ(statuses[0], SQL_PARAM_ERROR);
    EXPECT_EQ(transactions(), "SCSR");
}

TEST_F(Execute, DataAtExecutionInAnArrayIsRefusedBeforeAnythingRuns) {
    SQLINTEGER a[2] = {1, 2};
    SQLLEN indicators[2] = {0, SQL_DATA_AT_EXEC}; // only the second set asks
    set_array(2);
    bind_int(1, a, indicators);
    EXPECT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a) VALUES (?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag().state, "HYC00");
    EXPECT_TRUE(driver->inserted.empty());
}

TEST_F(Execute, DefaultCTypeTimestampsStepByTheirStructure) {
    SQL_TIMESTAMP_STRUCT when[2] = {{2024, 2, 29, 13, 14, 15, 0}, {1999, 12, 31, 23, 59, 58, 0}};
    set_array(2);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TYPE_TIMESTAMP, 19, 0, when, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (c) VALUES (?)"), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"2024-02-29 13:14:15", "1999-12-31 23:59:58"}));
}

TEST_F(Execute, TransactionsEndWithEachExecutionUnderAutoCommit) {
    struct Case {
        const char *name;
        bool autocommit;
        bool fail;
        bool only_prepare;
        const char *text;
        const char *transactions;
        SQLRETURN disconnect; // before auto-commit is switched back on
    } cases[] = {
        {"insert", true, false, false, "INSERT INTO t (a) VALUES (1)", "SC", SQL_SUCCESS},
        {"failing insert", true, true, false, "INSERT INTO t (a) VALUES (1)", "SR", SQL_SUCCESS},
        {"only prepared", true, false, true, "INSERT INTO t (a) VALUES (1)", "", SQL_SUCCESS},
        {"two inserts", true, false, false, "INSERT INTO t (a) VALUES (1); INSERT INTO t (a) VALUES (2)", "SC",
         SQL_SUCCESS},
        // DDL runs in a transaction and commits it, under manual commit too.
        {"create table", true, false, false, "CREATE TABLE n (x INTEGER)", "SC", SQL_SUCCESS},
        {"manual insert", false, false, false, "INSERT INTO t (a) VALUES (1)", "S", SQL_ERROR},
        {"manual only prepared", false, false, true, "INSERT INTO t (a) VALUES (1)", "", SQL_SUCCESS},
        {"manual create table", false, false, false, "CREATE TABLE n (x INTEGER)", "SC", SQL_SUCCESS},
        {"manual insert then create table", false, false, false,
         "INSERT INTO t (a) VALUES (1); CREATE TABLE n (x INTEGER)", "S", SQL_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(c.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
        driver->calls.clear();
        driver->fail_every_insert = c.fail;
        // A second statement of the connection changes nothing.
        SQLHSTMT other = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
        if (c.only_prepare)
            EXPECT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS);
        else
            SQLExecDirect(stmt, sql(c.text), SQL_NTS);
        EXPECT_EQ(transactions(), c.transactions);
        // Disconnecting with both statements still allocated.
        const SQLRETURN rc = SQLDisconnect(dbc);
        EXPECT_EQ(rc, c.disconnect);
        if (rc == SQL_ERROR) {
            EXPECT_EQ(diag_of(SQL_HANDLE_DBC, dbc).state, "25000");
        }
        if (rc == SQL_ERROR) {
            SQLFreeHandle(SQL_HANDLE_STMT, other);
        } else {
            stmt = SQL_NULL_HSTMT;
            // Connected again for the fixture's own end.
            SQLCHAR out[256];
            SQLSMALLINT length = 0;
            SQLDriverConnect(dbc, nullptr, sql("DSN=Exec;UID=u;PWD=p"), SQL_NTS, out, sizeof out, &length,
                             SQL_DRIVER_NOPROMPT);
        }
        if (!stmt) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        }
    }
}

TEST_F(Execute, MoreResultsWalksABatchAndAPreparedBatchRunsAgainFromItsStart) {
    const char *batch = "INSERT INTO t (a) VALUES (1); INSERT INTO t (a) VALUES (2); INSERT INTO t (a) VALUES (3)";
    ASSERT_EQ(SQLPrepare(stmt, sql(batch), SQL_NTS), SQL_SUCCESS) << diag().message;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
        for (int more = 0; more < 2; ++more) {
            SQLLEN rows = 0;
            SQLRowCount(stmt, &rows);
            EXPECT_EQ(rows, 1);
            EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diag().message;
        }
        EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    }
    EXPECT_EQ(inserted(), (std::vector<std::string>{"1", "2", "3", "1", "2", "3"}));
    EXPECT_EQ(transactions(), "SCSCSCSCSCSC");
}

TEST_F(Execute, AsynchronousExecutionBehindTheGate) {
    ASSERT_NO_FATAL_FAILURE(run_statements_on_workers(dbc, stmt));
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    testdrv::Table u;
    u.name = "u";
    u.columns = {{"a", SQL_INTEGER, 10}};
    u.rows = {{"3"}, {"4"}};
    driver->add_table(u);
    const char *text = "INSERT INTO t (a) VALUES (4); SELECT a FROM t";
    gate->close();
    ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_STILL_EXECUTING);
    ASSERT_EQ(gate->wait_held(60), 1);
    driver->calls.clear(); // the worker is held: it records nothing meanwhile
    EXPECT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_STILL_EXECUTING);
    // Any other function meanwhile is refused (HY010) and neither releases
    // nor moves anything of the running call.
    SQLSMALLINT columns = -1;
    const struct {
        const char *name;
        std::function<SQLRETURN()> call;
    } others[] = {
        {"SQLExecute", [&] { return SQLExecute(stmt); }},
        {"SQLPrepare", [&] { return SQLPrepare(stmt, sql("INSERT INTO t (a) VALUES (9)"), SQL_NTS); }},
        {"SQLMoreResults", [&] { return SQLMoreResults(stmt); }},
        {"SQLFetch", [&] { return SQLFetch(stmt); }},
        {"SQLNumResultCols", [&] { return SQLNumResultCols(stmt, &columns); }},
        {"SQLCloseCursor", [&] { return SQLCloseCursor(stmt); }},
        {"SQLFreeStmt", [&] { return SQLFreeStmt(stmt, SQL_CLOSE); }},
        {"SQLFreeHandle", [&] { return SQLFreeHandle(SQL_HANDLE_STMT, stmt); }},
    };
    for (const auto &o : others) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(o.call(), SQL_ERROR);
        EXPECT_EQ(diag().state, "HY010");
    }
    // Another statement of the connection waits for the engine: its
    // description reaches the driver only after the running INSERT.
    std::atomic<bool> prepared{false};
    SQLRETURN other_rc = SQL_STILL_EXECUTING;
    std::thread preparing([&] {
        other_rc = SQLPrepare(other, sql("SELECT a FROM u WHERE a = ?"), SQL_NTS);
        prepared = true;
    });
    EXPECT_FALSE(prepared);
    gate->open();
    EXPECT_EQ(finished([&] { return SQLExecDirect(stmt, sql(text), SQL_NTS); }), SQL_SUCCESS) << diag().message;
    preparing.join();
    EXPECT_EQ(driver->trace().rfind("Insert EndTransaction GetTableInfo", 0), 0u) << driver->trace();
    EXPECT_EQ(diag().state, ""); // the refusals left nothing on the finished call
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    // The batch goes on where the worker left it.
    ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(finished([&] { return SQLFetch(stmt); }), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(finished([&] { return SQLFetch(stmt); }), SQL_NO_DATA);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);

    ASSERT_EQ(other_rc, SQL_SUCCESS) << diag_of(SQL_HANDLE_STMT, other).message;
    SQLINTEGER key = 4;
    ASSERT_EQ(SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(finished([&] { return SQLExecute(other); }), SQL_SUCCESS) << diag_of(SQL_HANDLE_STMT, other).message;
    SQLINTEGER a = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(other, 1, SQL_C_SLONG, &a, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(finished([&] { return SQLFetch(other); }), SQL_SUCCESS) << diag_of(SQL_HANDLE_STMT, other).message;
    EXPECT_EQ(a, 4);
    EXPECT_EQ(inserted(), (std::vector<std::string>{"4"}));

    // A worker's failure drops the parse: nothing stays prepared.
    driver->fail_every_insert = true;
    const char *insert = "INSERT INTO t (a) VALUES (5)";
    EXPECT_EQ(finished([&] { return SQLExecDirect(stmt, sql(insert), SQL_NTS); }), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY000");
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY010");
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Preparing again on one handle gives back what the last prepare held: the
// handle's records of its markers and columns among it. After the first
// prepare of each text, thousands more leave no block more behind, whether
// the text changes or not and whether it ran in between (its markers bound
// after each prepare, as an application that runs what it prepared does).
TEST_F(Execute, RepeatedPreparesOnOneHandleHoldNoMoreThanTheFirst) {
    auto blocks = [] { return library_count("qv_mem_live_blocks"); };
    const struct {
        const char *name;
        std::vector<const char *> texts; // prepared in turn
        bool execute;
    } cases[] = {
        {"one text of markers", {"SELECT a, b FROM t WHERE a = ? AND c = ?"}, false},
        {"two texts in turn", {"SELECT a FROM t WHERE a = ?", "INSERT INTO t (a, b, c) VALUES (?, ?, ?)"}, false},
        {"each executed", {"SELECT a, b FROM t WHERE a = ? OR c = ?", "SELECT b FROM t WHERE c = ?"}, true},
    };
    SQLINTEGER value = 7;
    SQLLEN length = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare_all = [&] {
            for (const char *text : c.texts) {
                ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag().message;
                if (!c.execute) continue;
                SQLSMALLINT markers = 0;
                ASSERT_EQ(SQLNumParams(stmt, &markers), SQL_SUCCESS);
                for (SQLUSMALLINT k = 1; k <= markers; ++k) bind_int(k, &value, &length);
                ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag().message;
                ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            }
        };
        prepare_all();
        const size_t first = blocks();
        for (int n = 0; n < 10000 && !HasFatalFailure(); ++n) prepare_all();
        EXPECT_LE(blocks(), first);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    }
}

// A connection's engine lock lives as long as the connection: connecting and
// disconnecting again and again leaves no lock behind, and a connection that
// takes a freed one's address gets a lock of its own.
TEST_F(Execute, AFreedConnectionLeavesNoEngineLockBehind) {
    auto locks = [] { return library_count("qvsf_engine_lock_count"); };
    const size_t before = locks();
    const struct {
        const char *name;
        SQLULEN async;
    } cases[] = {
        {"on this thread", SQL_ASYNC_ENABLE_OFF},
        {"on a worker", SQL_ASYNC_ENABLE_ON},
    };
    for (const auto &c : cases) {
        for (int cycle = 0; cycle < 3; ++cycle) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(cycle));
            SQLHDBC other = SQL_NULL_HDBC;
            connect_on(env, &other, EXEC_CONNECTION);
            ASSERT_EQ(SQLSetConnectAttr(other, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(c.async), 0),
                      SQL_SUCCESS);
            SQLHSTMT on_other = SQL_NULL_HSTMT;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &on_other), SQL_SUCCESS);
            EXPECT_EQ(finished([&] { return SQLExecDirect(on_other, sql("SELECT a FROM t"), SQL_NTS); }), SQL_SUCCESS)
                << diag_of(SQL_HANDLE_STMT, on_other).message;
            EXPECT_EQ(finished([&] { return SQLFetch(on_other); }), SQL_NO_DATA);
            EXPECT_EQ(locks(), before + 1);
            EXPECT_EQ(end_connection(other), "");
            EXPECT_EQ(locks(), before);
        }
    }
}

// Statements and descriptors of one connection made and freed on threads of
// their own, while other statements of the connection run: first beside
// statements executing on their threads, then while a worker is held inside
// its execution. The connection's memory, its list of statements and its
// state stay whole (every row and insert arrives, the connection frees to
// the handles it had), and no allocation waits for the held worker.
TEST_F(Execute, HandlesComeAndGoOnThreadsWhileOtherStatementsRun) {
    constexpr int kRunners = 2, kMakers = 3, kRounds = 30;
    testdrv::Table u;
    u.name = "u";
    u.columns = {{"a", SQL_INTEGER, 10}};
    u.rows = {{"3"}, {"4"}};
    driver->add_table(u);
    // Measured once the connection holds what it keeps of both tables.
    ASSERT_EQ(SQLExecDirect(stmt, sql("INSERT INTO t (a) VALUES (0)"), SQL_NTS), SQL_SUCCESS) << diag().message;
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT a FROM u"), SQL_NTS), SQL_SUCCESS) << diag().message;
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    auto handles = [] { return library_count("qv_mem_live_handles"); };
    auto blocks = [] { return library_count("qv_mem_live_blocks"); };
    const size_t handles_before = handles(), blocks_before = blocks();

    // A named statement with a descriptor of its own as its ARD, and the
    // descriptor freed under it; "" or what failed.
    auto make_and_free = [&](int rounds) -> std::string {
        for (int r = 0; r < rounds; ++r) {
            SQLHSTMT s = SQL_NULL_HSTMT;
            SQLHDESC d = SQL_NULL_HDESC;
            if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) return "statement not made";
            if (SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d) != SQL_SUCCESS) return "descriptor not made";
            if (SQLSetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, d, 0) != SQL_SUCCESS) return "descriptor not set";
            SQLCHAR name[32] = {};
            SQLSMALLINT length = 0;
            if (SQLGetCursorName(s, name, sizeof name, &length) != SQL_SUCCESS || length == 0) return "no cursor name";
            if (SQLFreeHandle(SQL_HANDLE_DESC, d) != SQL_SUCCESS) return "descriptor not freed";
            SQLHDESC ard = SQL_NULL_HDESC;
            SQLGetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
            if (ard == d || ard == SQL_NULL_HDESC) return "the freed descriptor stays the statement's";
            if (SQLFreeHandle(SQL_HANDLE_STMT, s) != SQL_SUCCESS) return "statement not freed";
        }
        return "";
    };
    auto run_makers = [&](std::vector<std::string> &failures) {
        std::vector<std::thread> makers;
        for (std::string &failure : failures) makers.emplace_back([&] { failure = make_and_free(kRounds); });
        return makers;
    };

    // Beside statements that execute on their own threads.
    std::vector<SQLHSTMT> runners(kRunners, SQL_NULL_HSTMT);
    for (SQLHSTMT &r : runners) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &r), SQL_SUCCESS);
    std::vector<std::string> ran(kRunners), made(kMakers);
    std::vector<std::thread> threads = run_makers(made);
    for (int t = 0; t < kRunners; ++t)
        threads.emplace_back([&, t] {
            SQLHSTMT r = runners[t];
            for (int round = 0; round < kRounds && ran[t].empty(); ++round) {
                if (SQLExecDirect(r, sql("INSERT INTO t (a) VALUES (1)"), SQL_NTS) != SQL_SUCCESS ||
                    SQLExecDirect(r, sql("SELECT a FROM u"), SQL_NTS) != SQL_SUCCESS) {
                    ran[t] = diag_of(SQL_HANDLE_STMT, r).message;
                    break;
                }
                int rows = 0;
                while (SQLFetch(r) == SQL_SUCCESS) ++rows;
                if (rows != 2) ran[t] = std::to_string(rows) + " rows";
                SQLCloseCursor(r);
            }
        });
    for (std::thread &t : threads) t.join();
    for (const std::string &failure : ran) EXPECT_EQ(failure, "");
    for (const std::string &failure : made) EXPECT_EQ(failure, "");
    EXPECT_EQ(inserted().size(), size_t(1 + kRunners * kRounds));
    for (SQLHSTMT r : runners) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, r), SQL_SUCCESS);

    // While a worker holds the connection's engine inside an execution.
    SQLHSTMT held = SQL_NULL_HSTMT;
    ASSERT_NO_FATAL_FAILURE(run_statements_on_workers(dbc, held));
    gate->close();
    ASSERT_EQ(SQLExecDirect(held, sql("INSERT INTO t (a) VALUES (2)"), SQL_NTS), SQL_STILL_EXECUTING);
    ASSERT_EQ(gate->wait_held(60), 1);
    std::vector<std::string> made_while_held(kMakers);
    threads = run_makers(made_while_held);
    for (std::thread &t : threads) t.join();
    for (const std::string &failure : made_while_held) EXPECT_EQ(failure, "");
    gate->open();
    EXPECT_EQ(finished([&] { return SQLExecDirect(held, sql("INSERT INTO t (a) VALUES (2)"), SQL_NTS); }), SQL_SUCCESS)
        << diag_of(SQL_HANDLE_STMT, held).message;
    EXPECT_EQ(inserted().size(), size_t(1 + kRunners * kRounds + 1));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, held), SQL_SUCCESS);
    EXPECT_EQ(handles(), handles_before);
    EXPECT_EQ(blocks(), blocks_before);
}

} // namespace

// SQLCancel: on an idle statement it changes nothing; a call running in
// another thread is asked to stop and ends at its next row step with HY008;
// a worker is cancelled and its poll answers HY008; waiting for data at
// execution, the statement goes back and its execution is given up.
TEST_F(Execute, CancelStopsARunningCallAndNothingElse) {
    const char *text = "INSERT INTO t (a) VALUES (1)";
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag().message;

    gate->close();
    SQLRETURN running = SQL_SUCCESS;
    std::thread caller([&] { running = SQLExecDirect(stmt, sql(text), SQL_NTS); });
    ASSERT_EQ(gate->wait_held(60), 1);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    gate->open();
    caller.join();
    EXPECT_EQ(running, SQL_ERROR);
    EXPECT_EQ(diag().state, "HY008");
    EXPECT_EQ(diag().message.find("Operation canceled") != std::string::npos, true) << diag().message;
    // The request does not outlive the call it stopped.
    ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"1", "1"}));

    // Waiting for data at execution: back to where it began.
    char token[8] = "tok";
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    bind_text(1, token, 0, &at_exec);
    const char *at_exec_text = "INSERT INTO t (b) VALUES (?)";
    ASSERT_EQ(SQLExecDirect(stmt, sql(at_exec_text), SQL_NTS), SQL_NEED_DATA);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    SQLPOINTER given = nullptr;
    EXPECT_EQ(SQLParamData(stmt, &given), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY010");
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR); // nothing prepared
    EXPECT_EQ(diag().state, "HY010");
    // Prepared, with a piece sent: still prepared, and the piece is gone.
    ASSERT_EQ(SQLPrepare(stmt, sql(at_exec_text), SQL_NTS), SQL_SUCCESS) << diag().message;
    driver->calls.clear();
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diag().message;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt, sql("half"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, sql("more"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY010");
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diag().message;
    ASSERT_EQ(SQLParamData(stmt, &given), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt, sql("whole"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt, &given), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(inserted(), (std::vector<std::string>{"1", "1", "whole"}));
    EXPECT_EQ(transactions(), "SC"); // the cancelled execution never began
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    // On a worker.
    ASSERT_NO_FATAL_FAILURE(run_statements_on_workers(dbc, stmt));
    gate->close();
    ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_STILL_EXECUTING);
    ASSERT_EQ(gate->wait_held(60), 1);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    gate->open();
    const SQLRETURN rc = finished([&] { return SQLExecDirect(stmt, sql(text), SQL_NTS); });
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(diag().state, "HY008");
    EXPECT_EQ(inserted().size(), 3u);
}

// SQLEndTran ends nothing while a statement of the connection runs on a
// worker: it answers HY010 at once, without waiting for the worker; once
// the result is collected it ends the transaction.
TEST_F(Execute, EndTranIsRefusedWhileAWorkerRuns) {
    const char *text = "INSERT INTO t (a) VALUES (1)";
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(run_statements_on_workers(dbc, stmt));
    gate->close();
    ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_STILL_EXECUTING);
    ASSERT_EQ(gate->wait_held(60), 1);
    const size_t ended = driver->calls_of("EndTransaction").size();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(diag_of(SQL_HANDLE_DBC, dbc).state, "HY010");
    gate->open();
    const SQLRETURN rc = finished([&] { return SQLExecDirect(stmt, sql(text), SQL_NTS); });
    ASSERT_EQ(rc, SQL_SUCCESS) << diag().message;
    EXPECT_EQ(driver->calls_of("EndTransaction").size(), ended);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << diag_of(SQL_HANDLE_DBC, dbc).message;
    EXPECT_EQ(driver->calls_of("EndTransaction").size(), ended + 1);
}
