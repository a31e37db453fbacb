// The attribute, binding, describing and descriptor calls through the
// unixODBC driver manager on a connected connection: what the driver
// answers must reach the application unchanged, at the ODBC widths
// (targets pre-filled with a sentinel so a wrong-width write shows).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "odbc_calls/rules_connection.h"

namespace {

// Drives a connected data source through setting, binding and reading back values, and checks both
// the return code and what came back. The fixture connects before each of its tests, so their
// bodies start with a live dbc; the ODBC 2 test does not use it and builds and frees its own
// handles. Statements are allocated and freed inside each test. Refused calls are followed at once
// by a diagnostic read on the same handle, before another call on it can replace the record.
constexpr unsigned char kSentinel = 0xA5;

class OdbcCalls : public RulesConnection {
protected:
    // A fatal assertion in the base SetUp only returns from that function, so its failure is
    // tested here before connecting on handles that may not exist.
    void SetUp() override {
        RulesConnection::SetUp();
        if (!HasFatalFailure()) connect();
    }
    static std::string state(SQLSMALLINT type, SQLHANDLE h) { return diag_of(type, h).state; }
    // Reads an integer attribute through a buffer one byte longer than SQLULEN. A write that is
    // too wide changes the last byte; one that is too narrow leaves 0xA5 in part of the value, so
    // the caller's comparison fails. With an 8-byte SQLULEN, a 4-byte write of 30 would leave four
    // sentinel bytes in the result.
    static SQLULEN stmt_value(SQLHSTMT s, SQLINTEGER attribute) {
        unsigned char buffer[sizeof(SQLULEN) + 1];
        std::memset(buffer, kSentinel, sizeof buffer);
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(s, attribute, buffer, 0, nullptr));
        EXPECT_EQ(kSentinel, buffer[sizeof(SQLULEN)]);
        // The byte buffer has no alignment guarantee for SQLULEN, so the value is copied out
        // instead of read through a cast pointer.
        SQLULEN v;
        std::memcpy(&v, buffer, sizeof v);
        return v;
    }
};

TEST_F(OdbcCalls, StatementDefaultsAndAttributes) {
    // One statement is allocated on each side of the connection-level timeout: the later one
    // starts with 30, the earlier one keeps 0.
    SQLHSTMT before = SQL_NULL_HSTMT, after = SQL_NULL_HSTMT;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &before));
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &after));
    EXPECT_EQ(30u, stmt_value(after, SQL_ATTR_QUERY_TIMEOUT));
    EXPECT_EQ(0u, stmt_value(before, SQL_ATTR_QUERY_TIMEOUT));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(after, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(50), 0));
    EXPECT_EQ(50u, stmt_value(after, SQL_ATTR_MAX_ROWS));
    // Only the cursor type is set here; the sensitivity read next must have followed it.
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetStmtAttr(after, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0));
    EXPECT_EQ(static_cast<SQLULEN>(SQL_SENSITIVE), stmt_value(after, SQL_ATTR_CURSOR_SENSITIVITY));
    // 9 is none of the ODBC concurrency values, hence HY024, invalid attribute value.
    EXPECT_EQ(SQL_ERROR, SQLSetStmtAttr(after, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(9), 0));
    EXPECT_EQ("HY024", state(SQL_HANDLE_STMT, after));
    SQLFreeHandle(SQL_HANDLE_STMT, after);
    SQLFreeHandle(SQL_HANDLE_STMT, before);
}

TEST_F(OdbcCalls, ConnectionAttributes) {
    char catalog[16] = {};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "CAT1", SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &length));
    // Setting the catalog succeeds, yet the attribute reads back as SF and not CAT1. Success of
    // the set alone therefore does not show which value a later get returns.
    EXPECT_STREQ("SF", catalog);
    SQLUINTEGER isolation = 0;
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &isolation, 0, nullptr));
    // The isolation level behaves likewise: serializable is accepted, and read uncommitted is
    // reported.
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_TXN_READ_UNCOMMITTED), isolation);
    EXPECT_EQ(SQL_SUCCESS,
              SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    EXPECT_EQ(SQL_SUCCESS,
              SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0));
}

TEST_F(OdbcCalls, BindingAndTheApplicationRowDescriptor) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s));
    SQLINTEGER one = 0;
    char two[8];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(s, 1, SQL_C_LONG, &one, 0, &indicator));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(s, 2, SQL_C_CHAR, two, sizeof two, &indicator));
    SQLHDESC ard = SQL_NULL_HDESC;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
    // Starts at -1, which no descriptor count can be, so an unwritten result cannot pass for a
    // real one.
    SQLSMALLINT count = -1;
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(2, count);
    // Same guard byte as in stmt_value, here for a descriptor field that is SQLLEN wide.
    unsigned char octets[sizeof(SQLLEN) + 1];
    std::memset(octets, kSentinel, sizeof octets);
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, octets, 0, nullptr));
    SQLLEN got;
    std::memcpy(&got, octets, sizeof got);
    EXPECT_EQ(static_cast<SQLLEN>(sizeof two), got);
    EXPECT_EQ(kSentinel, octets[sizeof(SQLLEN)]);
    // A null target with a null indicator unbinds the column. The count is the highest bound
    // column, so releasing 2 and then 1 brings it down to 0.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(s, 2, SQL_C_CHAR, nullptr, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(s, 1, SQL_C_LONG, nullptr, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(0, count);
    // The type pair is judged when binding, before any execution: wide characters to an integer
    // parameter give 07006, while the same call with SQL_C_CHAR is accepted.
    EXPECT_EQ(SQL_ERROR,
              SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_INTEGER, 10, 0, two, sizeof two, &indicator));
    EXPECT_EQ("07006", state(SQL_HANDLE_STMT, s));
    EXPECT_EQ(SQL_SUCCESS,
              SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0, two, sizeof two, &indicator));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// The driver manager asks SQLGetFunctions once connected and hides what the
// driver does not report; the information answers pass through it.
TEST_F(OdbcCalls, ReportedFunctionsAndInformation) {
    struct Case {
        SQLUSMALLINT api;
        SQLUSMALLINT reported;
    };
    for (Case c : {Case{SQL_API_SQLBROWSECONNECT, SQL_TRUE}, Case{SQL_API_SQLGETINFO, SQL_TRUE},
                   Case{SQL_API_SQLCOPYDESC, SQL_TRUE}, Case{SQL_API_SQLBULKOPERATIONS, SQL_FALSE}}) {
        // 7 is neither SQL_TRUE nor SQL_FALSE, so an answer that was never written fails the
        // comparison.
        SQLUSMALLINT supported = 7;
        ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(dbc, c.api, &supported));
        EXPECT_EQ(c.reported, supported) << c.api;
    }
    // This form fills a bitmap, one bit per function id, which SQL_FUNC_EXISTS reads; it must
    // agree with the single queries above.
    SQLUSMALLINT words[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, words));
    EXPECT_TRUE(SQL_FUNC_EXISTS(words, SQL_API_SQLGETDESCREC));
    EXPECT_FALSE(SQL_FUNC_EXISTS(words, SQL_API_SQLBULKOPERATIONS));

    char text[64] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_DBMS_NAME, text, sizeof text, &length));
    EXPECT_STREQ("Tarnwick Skyfold Driver", text);
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_DRIVER_ODBC_VER, text, sizeof text, &length));
    EXPECT_STREQ("03.51", text);
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_DATA_SOURCE_NAME, text, sizeof text, &length));
    EXPECT_STREQ("Rules", text);
    SQLUINTEGER mask = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_STATIC_CURSOR_ATTRIBUTES1, &mask, 0, nullptr));
    EXPECT_NE(0u, mask & SQL_CA1_ABSOLUTE);
    SQLWCHAR wide[32] = {};
    // SQLGetInfoW counts bytes: 20 bytes hold nine UTF-16 units and the terminator. The full name
    // has 23 characters, so the length comes back as 46 along with the truncation warning.
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfoW(dbc, SQL_DBMS_NAME, wide, 20, &length));
    EXPECT_EQ(46, length);
    EXPECT_EQ("01004", state(SQL_HANDLE_DBC, dbc));
}

// Cursor names through the driver manager, which keeps none of its own.
TEST_F(OdbcCalls, CursorNames) {
    SQLHSTMT a = SQL_NULL_HSTMT, b = SQL_NULL_HSTMT;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &a));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &b));
    ASSERT_EQ(SQL_SUCCESS, SQLSetCursorName(a, (SQLCHAR *)"Orders", SQL_NTS));
    // Differs from the first name only in case, so names must be compared without regard to it.
    EXPECT_EQ(SQL_ERROR, SQLSetCursorName(b, (SQLCHAR *)"oRDERS", SQL_NTS));
    EXPECT_EQ("3C000", state(SQL_HANDLE_STMT, b));
    char name[32] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetCursorName(b, (SQLCHAR *)name, sizeof name, &length));
    // rfind from position 0 can match only at the start, making this a prefix test. After the
    // refused set, b still answers with a generated name.
    EXPECT_EQ(0, std::string(name).rfind("SQL_CUR", 0));
    SQLWCHAR wide[32] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLGetCursorNameW(a, wide, 32, &length));
    // Unlike SQLGetInfoW, this call counts characters, for the buffer size as well as the result:
    // 6, not 12.
    EXPECT_EQ(6, length);
    EXPECT_EQ(u'O', wide[0]);
    SQLFreeHandle(SQL_HANDLE_STMT, b);
    SQLFreeHandle(SQL_HANDLE_STMT, a);
}

// An ODBC 2 application through the driver manager: handles, connection and
// statement options, the catalog it sets, scroll options and the frees.
TEST(Odbc2Application, OptionsAndHandles) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&env));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(env, &dbc));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)"Rules", SQL_NTS, nullptr, 0, nullptr, 0)));
    // The ODBC 2 call takes its value as an integer, so the string's address is cast to fit.
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(dbc, SQL_CURRENT_QUALIFIER,
                                               static_cast<SQLULEN>(reinterpret_cast<uintptr_t>("CAT1"))));
    char text[256] = {};
    SQLSMALLINT length = 0;
    // The catalog just set shows up here, while the connection option below still reads SF.
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_DATABASE_NAME, text, sizeof text, &length));
    EXPECT_STREQ("CAT1", text);
    // This call has no buffer length argument, so text must be large enough for any option string.
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectOption(dbc, SQL_CURRENT_QUALIFIER, text));
    EXPECT_STREQ("SF", text);
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(dbc, SQL_QUERY_TIMEOUT, 30));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(dbc, &stmt));
    SQLULEN timeout = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(stmt, SQL_QUERY_TIMEOUT, &timeout));
    EXPECT_EQ(30u, timeout);
    // One call sets concurrency, cursor type and rowset size; the latter two are read back
    // separately below.
    ASSERT_EQ(SQL_SUCCESS, SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_KEYSET_DRIVEN, 5));
    SQLULEN cursor = 0, rowset = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(stmt, SQL_CURSOR_TYPE, &cursor));
    EXPECT_EQ(static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN), cursor);
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(stmt, SQL_ROWSET_SIZE, &rowset));
    EXPECT_EQ(5u, rowset);
    EXPECT_EQ(SQL_ERROR, SQLSetScrollOptions(stmt, SQL_CONCUR_ROWVER, SQL_SCROLL_STATIC, 1));
    // SQL_DROP frees the handle itself, so stmt must be allocated again before further use.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_DROP));

    // The type list in blocks of 5 with SQLExtendedFetch: ODBC 2 date codes
    // and no interval types.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(dbc, &stmt));
    // Must not exceed the length of types, lengths and statuses, since each SQLExtendedFetch fills
    // up to this many elements of them.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 5));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(stmt, SQL_ALL_TYPES)));
    SQLLEN columns = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLColAttributes(stmt, 1, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &columns));
    EXPECT_EQ(19, columns);
    SQLSMALLINT types[5];
    SQLLEN lengths[5];
    // Column 2 of the type list is DATA_TYPE. The buffer length is 0 because fixed-size C types
    // ignore it.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 2, SQL_C_SHORT, types, 0, lengths));
    std::vector<int> seen;
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[5];
    SQLRETURN rc;
    // With 23 rows the loop runs five times, for 5, 5, 5, 5 and 3 rows, and the sixth fetch ends
    // it. Any other result, even success with info, also ends it and fails the check for
    // SQL_NO_DATA.
    while ((rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, statuses)) == SQL_SUCCESS) {
        ASSERT_LE(fetched, 5u);
        for (SQLULEN i = 0; i < fetched; ++i) seen.push_back(types[i]);
    }
    EXPECT_EQ(SQL_NO_DATA, rc);
    EXPECT_EQ(23u, seen.size());
    for (int date_code : {SQL_DATE, SQL_TIME, SQL_TIMESTAMP})
        EXPECT_EQ(1, std::count(seen.begin(), seen.end(), date_code)) << date_code;
    for (int t : seen) {
        EXPECT_FALSE(t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND) << t;
        // The ODBC 3 date codes 91 to 93 must be absent, because an ODBC 2 application knows these
        // types as 9 to 11.
        EXPECT_FALSE(t >= SQL_TYPE_DATE && t <= SQL_TYPE_TIMESTAMP) << t;
    }
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_DROP));
    EXPECT_EQ(SQL_SUCCESS, SQLTransact(env, dbc, SQL_COMMIT));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLTransact(SQL_NULL_HENV, SQL_NULL_HDBC, SQL_COMMIT));
    // The order matters: a connection must be disconnected before it is freed, and freed before
    // its environment.
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(dbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeConnect(dbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeEnv(env));
}

} // namespace
