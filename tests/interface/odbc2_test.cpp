// The ODBC 2 entry points through the driver's exports: scroll options and
// the cursors and concurrencies they allow, column attributes with the ODBC
// 2 field numbers and datetime codes, statement options at the workers'
// SQLULEN widths, parameter arrays, connection options and their texts
// (the wide answer bounded at 256 characters), and the bookmark option
// that waits for the fetch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"

namespace {

// Exercises the ODBC 2 calls on a driver loaded by the fixture, with no data source: options are
// set through one entry point and read back through another, often the ODBC 3 one. Reads go into
// sentinel-filled buffers where the width matters, since these calls take no buffer size. Where a
// test needs a prepared result or a connection, it writes the driver's own statement, descriptor
// or connection record directly. Those writes depend on the layout in qvsf/handles.h and on being
// done before the call they prepare.
constexpr unsigned char kSentinel = 0xA5;

// A text option's address as the ODBC 2 calls take it.
SQLULEN address(const void *p) { return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(p)); }

// The handles are made through driver, so it is declared before them and outlives them.
class Odbc2 : public ::testing::Test {
protected:
    DriverLibrary driver;
    DriverHandles h{driver};
    // Treats the statement handle as the address of the driver's StmtHandle, which lets a test
    // describe a result that no query produced.
    StmtHandle *s() { return static_cast<StmtHandle *>(h.stmt); }
    std::string state(SQLSMALLINT type, SQLHANDLE handle) { return driver.sqlstate(type, handle); }

    // A statement option read into a sentinel buffer: SQLULEN wide, no more.
    SQLULEN stmt_option(SQLHSTMT stmt, SQLUSMALLINT option) {
        auto get = driver.fn<decltype(&SQLGetStmtOption)>("SQLGetStmtOption");
        // Two spare bytes follow the value. With an 8-byte SQLULEN, byte 8 must keep the sentinel,
        // while a write that is too narrow leaves 0xA5 bytes inside the value and fails the
        // caller's comparison.
        unsigned char buffer[sizeof(SQLULEN) + 2];
        memset(buffer, kSentinel, sizeof buffer);
        EXPECT_EQ(SQL_SUCCESS, get(stmt, option, buffer)) << option;
        EXPECT_EQ(kSentinel, buffer[sizeof(SQLULEN)]) << option;
        SQLULEN v;
        memcpy(&v, buffer, sizeof v);
        return v;
    }
};

TEST_F(Odbc2, ScrollOptionsChooseTheCursorAndItsConcurrency) {
    auto scroll = driver.fn<decltype(&SQLSetScrollOptions)>("SQLSetScrollOptions");
    struct Case {
        SQLUSMALLINT concurrency;
        SQLLEN keyset;
        SQLUSMALLINT rowset;
        const char *sqlstate; // "" when accepted
        SQLULEN cursor_type;
    };
    // A positive keyset is a number of rows and must not be smaller than the rowset: 10 with 10 is
    // accepted as keyset-driven, 5 with 10 gives S1107. The SQL_SCROLL_ constants are zero or
    // negative and name a cursor type instead. A known concurrency that the static cursor does not
    // offer gives S1C00, an unknown one S1108.
    const Case cases[] = {
        {SQL_CONCUR_READ_ONLY, 10, 10, "", SQL_CURSOR_KEYSET_DRIVEN},
        {SQL_CONCUR_READ_ONLY, 5, 10, "S1107", 0},
        {SQL_CONCUR_ROWVER, SQL_SCROLL_STATIC, 1, "S1C00", 0},
        {5, SQL_SCROLL_FORWARD_ONLY, 1, "S1108", 0},
        {SQL_CONCUR_LOCK, SQL_SCROLL_FORWARD_ONLY, 1, "", SQL_CURSOR_FORWARD_ONLY},
        {SQL_CONCUR_VALUES, SQL_SCROLL_KEYSET_DRIVEN, 1, "", SQL_CURSOR_KEYSET_DRIVEN},
        {SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 4, "", SQL_CURSOR_STATIC},
        {SQL_CONCUR_VALUES, SQL_SCROLL_DYNAMIC, 2, "", SQL_CURSOR_DYNAMIC},
    };
    for (const Case &c : cases) {
        // Every case gets a new statement, so options left by an accepted case cannot make a later
        // one pass.
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_STMT, h.dbc, &stmt));
        const SQLRETURN rc = scroll(stmt, c.concurrency, c.keyset, c.rowset);
        const std::string label =
            std::to_string(c.concurrency) + "," + std::to_string(c.keyset) + "," + std::to_string(c.rowset);
        if (*c.sqlstate) {
            EXPECT_EQ(SQL_ERROR, rc) << label;
            EXPECT_EQ(c.sqlstate, state(SQL_HANDLE_STMT, stmt)) << label;
            // A refused call must leave the statement as it was, with the forward-only cursor it
            // started with.
            EXPECT_EQ(static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY), stmt_option(stmt, SQL_CURSOR_TYPE)) << label;
        } else {
            EXPECT_EQ(SQL_SUCCESS, rc) << label << " " << state(SQL_HANDLE_STMT, stmt);
            EXPECT_EQ(c.cursor_type, stmt_option(stmt, SQL_CURSOR_TYPE)) << label;
            EXPECT_EQ(c.concurrency, stmt_option(stmt, SQL_CONCURRENCY)) << label;
            EXPECT_EQ(c.rowset, stmt_option(stmt, SQL_ROWSET_SIZE)) << label;
            // Only a row count is stored as the keyset size. The constants for cursor types are
            // not sizes, so there is nothing to compare for them.
            if (c.keyset > 0) {
                EXPECT_EQ(static_cast<SQLULEN>(c.keyset), stmt_option(stmt, SQL_KEYSET_SIZE)) << label;
            }
        }
        driver.free(SQL_HANDLE_STMT, stmt);
    }
}

TEST_F(Odbc2, StatementOptionsAndParameterArraysAtTheirWidths) {
    auto set = driver.fn<decltype(&SQLSetStmtOption)>("SQLSetStmtOption");
    // With 64 bits this is 0xFFFFFFFFFFFFFFFA. If it passed through a 32-bit variable it would
    // come back as 4294967290 and fail the comparison.
    const SQLULEN big = ~SQLULEN{0} - 5; // above 2^32 where SQLULEN is 64-bit
    for (SQLUSMALLINT option : {SQL_MAX_ROWS, SQL_MAX_LENGTH, SQL_KEYSET_SIZE, SQL_ROWSET_SIZE}) {
        ASSERT_EQ(SQL_SUCCESS, set(h.stmt, option, big)) << option;
        EXPECT_EQ(big, stmt_option(h.stmt, option)) << option;
    }
    // 9 is not a concurrency. The statement option reports this as HY024, where
    // SQLSetScrollOptions uses S1108 for the same mistake.
    EXPECT_EQ(SQL_ERROR, set(h.stmt, SQL_CONCURRENCY, 9));
    EXPECT_EQ("HY024", state(SQL_HANDLE_STMT, h.stmt));

    auto params = driver.fn<decltype(&SQLParamOptions)>("SQLParamOptions");
    SQLULEN processed = 0;
    // One ODBC 2 call sets two ODBC 3 attributes, the array size and the address of the processed
    // count. Both are read back through SQLGetStmtAttr.
    ASSERT_EQ(SQL_SUCCESS, params(h.stmt, big, &processed));
    auto get_attr = driver.fn<decltype(&SQLGetStmtAttr)>("SQLGetStmtAttr");
    SQLULEN size = 0;
    ASSERT_EQ(SQL_SUCCESS, get_attr(h.stmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr));
    EXPECT_EQ(big, size);
    SQLULEN *pointer = nullptr;
    ASSERT_EQ(SQL_SUCCESS, get_attr(h.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &pointer, 0, nullptr));
    EXPECT_EQ(&processed, pointer);
    EXPECT_EQ(SQL_ERROR, params(h.stmt, 0, &processed)); // no rows is no array
    EXPECT_EQ("HY024", state(SQL_HANDLE_STMT, h.stmt));

    // The bookmark of the current row is read as column 0: without a
    // fetched row there is none.
    auto get = driver.fn<decltype(&SQLGetStmtOption)>("SQLGetStmtOption");
    SQLINTEGER bookmark = 0;
    EXPECT_EQ(SQL_ERROR, get(h.stmt, SQL_GET_BOOKMARK, &bookmark));
    EXPECT_EQ("HY010", state(SQL_HANDLE_STMT, h.stmt));
}

TEST_F(Odbc2, ColumnAttributesWithOdbc2Numbers) {
    auto set_rec = driver.fn<decltype(&SQLSetDescRec)>("SQLSetDescRec");
    // Puts the statement into the state of a prepared query with one result, so that the column
    // calls answer without a server.
    s()->state = STMT_PREPARED_RESULT;
    s()->prepared = 1;
    s()->result_sets = 1;
    ASSERT_EQ(SQL_SUCCESS, set_rec(s()->ird, 1, SQL_CHAR, 0, 10, 0, 0, nullptr, nullptr, nullptr));
    // Datetime columns as the executor describes them: concise ODBC 3 codes.
    for (SQLSMALLINT n : {2, 3, 4}) {
        ASSERT_EQ(SQL_SUCCESS, set_rec(s()->ird, n, SQL_CHAR, 0, 16, 0, 0, nullptr, nullptr, nullptr));
        // The record is first made as a character column and then turned into a datetime one. The
        // type is the same for columns 2 to 4, and the concise type set below tells them apart.
        s()->ird->records[n].type = SQL_DATETIME;
    }
    s()->ird->records[2].concise_type = SQL_TYPE_TIMESTAMP;
    s()->ird->records[3].concise_type = SQL_TYPE_DATE;
    s()->ird->records[4].concise_type = SQL_TYPE_TIME;
    s()->ird->records[1].name = s()->ird->records[1].label = "CODE";
    s()->ird->records[2].name = s()->ird->records[2].label = "CREATED";
    s()->ird->records[2].nullable = SQL_NULLABLE;
    // Set last, once the four records are complete, because it marks the descriptor as describing
    // a result.
    s()->ird->populated = 1;

    auto attributes = driver.fn<decltype(&SQLColAttributes)>("SQLColAttributes");
    struct Case {
        SQLUSMALLINT column;
        SQLUSMALLINT field;
        SQLLEN number;
    };
    // The concise ODBC 3 codes must come back as the ODBC 2 ones: SQL_TYPE_TIMESTAMP as
    // SQL_TIMESTAMP, and date and time likewise. Column 1 was described as SQL_CHAR and is
    // reported as SQL_WCHAR. The count is 4 for the whole result, whichever column is asked.
    for (Case c : {Case{2, SQL_COLUMN_TYPE, SQL_TIMESTAMP}, Case{3, SQL_COLUMN_TYPE, SQL_DATE},
                   Case{4, SQL_COLUMN_TYPE, SQL_TIME}, Case{1, SQL_COLUMN_TYPE, SQL_WCHAR},
                   Case{1, SQL_COLUMN_COUNT, 4}, Case{2, SQL_COLUMN_NULLABLE, SQL_NULLABLE}}) {
        // None of the expected numbers is -99, so an answer that was not written fails.
        SQLLEN number = -99;
        ASSERT_EQ(SQL_SUCCESS, attributes(h.stmt, c.column, c.field, nullptr, 0, nullptr, &number)) << c.field;
        EXPECT_EQ(c.number, number) << c.column << " " << c.field;
    }
    char name[16] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_SUCCESS, attributes(h.stmt, 2, SQL_COLUMN_NAME, name, sizeof name, &length, nullptr));
    EXPECT_STREQ("CREATED", name);
    auto attributes_w = driver.fn<decltype(&SQLColAttributesW)>("SQLColAttributesW");
    SQLWCHAR wide[16] = {};
    // The length is in bytes here too: the four letters of "CODE" make 8.
    ASSERT_EQ(SQL_SUCCESS, attributes_w(h.stmt, 1, SQL_COLUMN_NAME, wide, sizeof wide, &length, nullptr));
    EXPECT_EQ(8, length);
    EXPECT_EQ(u'E', wide[3]);
    SQLLEN number = 0;
    ASSERT_EQ(SQL_SUCCESS, attributes_w(h.stmt, 2, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &number));
    EXPECT_EQ(SQL_TIMESTAMP, number);
}

TEST_F(Odbc2, ConnectionOptions) {
    auto set = driver.fn<decltype(&SQLSetConnectOption)>("SQLSetConnectOption");
    auto get = driver.fn<decltype(&SQLGetConnectOption)>("SQLGetConnectOption");
    auto get_w = driver.fn<decltype(&SQLGetConnectOptionW)>("SQLGetConnectOptionW");
    auto set_w = driver.fn<decltype(&SQLSetConnectOptionW)>("SQLSetConnectOptionW");

    // A statement option on the connection is a default for later statements.
    ASSERT_EQ(SQL_SUCCESS, set(h.dbc, SQL_QUERY_TIMEOUT, 30));
    // The new statement takes the 30 seconds from the connection. The fixture's statement existed
    // before the option was set and keeps 0.
    SQLHSTMT later = SQL_NULL_HSTMT;
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_STMT, h.dbc, &later));
    EXPECT_EQ(30u, stmt_option(later, SQL_QUERY_TIMEOUT));
    EXPECT_EQ(0u, stmt_option(h.stmt, SQL_QUERY_TIMEOUT));
    driver.free(SQL_HANDLE_STMT, later);

    // With a 32-bit SQLULEN on 64-bit addresses the ODBC 2 calls cannot
    // carry a text option's address.
    if (sizeof(SQLULEN) < sizeof(void *)) GTEST_SKIP() << "SQLULEN cannot hold an address";
    ASSERT_EQ(SQL_SUCCESS, set(h.dbc, SQL_CURRENT_QUALIFIER, address("CAT1")));
    EXPECT_STREQ("CAT1", static_cast<ConnHandle *>(h.dbc)->current_catalog);
    // 256 bytes are the most a text option may fill, and the other 8 are there to show a write
    // beyond them.
    char text[256 + 8];
    auto *conn = static_cast<ConnHandle *>(h.dbc);
    conn->state = DBC_CONNECTED; // the catalog is read once connected
    EXPECT_EQ(SQL_SUCCESS, get(h.dbc, SQL_CURRENT_QUALIFIER, text));
    // The read above uses EXPECT, so this line is reached even if it fails, and the connection is
    // not left marked connected when its handle is freed.
    conn->state = DBC_ALLOCATED;
    EXPECT_STREQ("SF", text);

    SQLUINTEGER on = 0;
    ASSERT_EQ(SQL_SUCCESS, set(h.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    ASSERT_EQ(SQL_SUCCESS, get(h.dbc, SQL_AUTOCOMMIT, &on));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF), on);

    // A text longer than the option buffer: 255 characters and the
    // terminator in both forms, nothing past them.
    const std::string file(300, 'f');
    // The driver receives only an address, so the string must stay alive during the call. That is
    // why it is a named variable and not a temporary.
    ASSERT_EQ(SQL_SUCCESS, set(h.dbc, SQL_OPT_TRACEFILE, address(file.c_str())));
    memset(text, kSentinel, sizeof text);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get(h.dbc, SQL_OPT_TRACEFILE, text));
    EXPECT_EQ(255u, strlen(text));
    EXPECT_EQ(kSentinel, static_cast<unsigned char>(text[256]));
    SQLWCHAR wide[300];
    memset(wide, kSentinel, sizeof wide);
    // The wide limit is counted in characters, not bytes: unit 254 is the last letter, 255 the
    // terminator, and 256 still holds two sentinel bytes, 0xA5A5.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get_w(h.dbc, SQL_OPT_TRACEFILE, wide));
    EXPECT_EQ(u'f', wide[254]);
    EXPECT_EQ(0, wide[255]);
    EXPECT_EQ(0xA5A5, wide[256]);

    // The name is set wide and read in both forms. 0xE9 is one UTF-16 unit but two bytes, C3 A9,
    // in the narrow UTF-8 answer.
    const SQLWCHAR name[] = {u't', 0xE9, 0};
    ASSERT_EQ(SQL_SUCCESS, set_w(h.dbc, SQL_OPT_TRACEFILE, address(name)));
    ASSERT_EQ(SQL_SUCCESS, get(h.dbc, SQL_OPT_TRACEFILE, text));
    EXPECT_STREQ("t\xC3\xA9", text);
    ASSERT_EQ(SQL_SUCCESS, get_w(h.dbc, SQL_OPT_TRACEFILE, wide));
    // Compares all three units, so the terminator is checked along with the two characters.
    EXPECT_EQ(0, memcmp(wide, name, sizeof name));
}

} // namespace
