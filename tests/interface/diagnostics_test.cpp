// Reading diagnostics through the exports: SQLGetDiagRec, SQLGetDiagField and
// SQLError over several records, their W forms, the row-count fields at
// SQLLEN width, and the answers while a statement's worker runs. Records are
// posted on the driver's handles with the support layer's PostError.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"
#include "interface/wide.h"
#include "support/diag.h"

namespace {

// The exports hand out opaque handles that are pointers to the driver's own structs, so a plain
// cast reaches the diagnostics inside. Nothing checks the node type: pass a statement handle,
// never a connection.
DiagHeader *diag_of(SQLHSTMT h) { return static_cast<StmtHandle *>(h)->diag; }

// Stores the call's return code and then adds one record. The 7 comes back as the native error and
// "ISO 9075" as the class origin in the tests below. The message goes in through "%s", so a
// percent sign in it is not read as a format.
void post(DiagHeader *diag, const char *state, const char *message, SQLRETURN code = SQL_ERROR) {
    SetReturnCode(diag, code);
    PostError(diag, 2, 0, 0, 7, 0, "ISO 9075", state, "%s", message);
}

// Depends on SQLWCHAR being a two-byte UTF-16 unit, as the reinterpret_cast to char16_t requires.
// The text must be terminated, since its length comes from qv_wcslen.
std::u16string wide(const SQLWCHAR *text) {
    return std::u16string(reinterpret_cast<const char16_t *>(text), qv_wcslen(text));
}

// Member order matters. The library loads first, and the handles and function pointers are made
// from it; destruction runs backwards, so the handles are freed while the library is still mapped.
struct DiagFixture : ::testing::Test {
    DriverLibrary driver;
    DriverHandles h{driver};
    decltype(&SQLGetDiagRec) get_rec = driver.fn<decltype(&SQLGetDiagRec)>("SQLGetDiagRec");
    decltype(&SQLGetDiagField) get_field = driver.fn<decltype(&SQLGetDiagField)>("SQLGetDiagField");
    decltype(&SQLError) error = driver.fn<decltype(&SQLError)>("SQLError");
    decltype(&SQLGetDiagRecW) get_rec_w = driver.fn<decltype(&SQLGetDiagRecW)>("SQLGetDiagRecW");
    decltype(&SQLGetDiagFieldW) get_field_w = driver.fn<decltype(&SQLGetDiagFieldW)>("SQLGetDiagFieldW");
    decltype(&SQLErrorW) error_w = driver.fn<decltype(&SQLErrorW)>("SQLErrorW");
};

} // namespace

TEST_F(DiagFixture, RecordsInPostingOrderWithHeaderFields) {
    // A warning is posted between two errors, so an implementation that sorted records by severity
    // would fail the loop below.
    post(diag_of(h.stmt), "HY000", "General error: first");
    post(diag_of(h.stmt), "01004", "String data, right truncated", SQL_SUCCESS_WITH_INFO);
    post(diag_of(h.stmt), "42S02", "Base table or view not found");
    const char *states[] = {"HY000", "01004", "42S02"};
    // Record numbers start at 1, hence states[i - 1]. The 100-byte buffer holds each of the three
    // messages whole, which is why plain SQL_SUCCESS is required.
    for (SQLSMALLINT i = 1; i <= 3; ++i) {
        SQLCHAR state[6], message[100];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        ASSERT_EQ(get_rec(SQL_HANDLE_STMT, h.stmt, i, state, &native, message, sizeof message, &length), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(state), states[i - 1]);
        EXPECT_EQ(native, 7);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(reinterpret_cast<char *>(message))));
    }
    SQLCHAR state[6], message[8];
    SQLSMALLINT length = 0;
    // With three records, number 4 is past the end and gives SQL_NO_DATA. Number 0 and a negative
    // buffer length are bad arguments instead, and give SQL_ERROR.
    EXPECT_EQ(get_rec(SQL_HANDLE_STMT, h.stmt, 4, state, nullptr, message, sizeof message, &length), SQL_NO_DATA);
    EXPECT_EQ(get_rec(SQL_HANDLE_STMT, h.stmt, 0, state, nullptr, message, sizeof message, &length), SQL_ERROR);
    EXPECT_EQ(get_rec(SQL_HANDLE_STMT, h.stmt, 1, state, nullptr, message, -1, &length), SQL_ERROR);
    // A cut message: success with information and the whole length.
    EXPECT_EQ(get_rec(SQL_HANDLE_STMT, h.stmt, 1, state, nullptr, message, sizeof message, &length),
              SQL_SUCCESS_WITH_INFO);
    // Eight bytes hold seven characters and the terminator, so "General error: first" is cut to
    // "General" while the length still reports all 20 characters.
    EXPECT_STREQ(reinterpret_cast<char *>(message), "General");
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen("General error: first")));

    SQLINTEGER number = 0;
    SQLRETURN returncode = 0;
    // Record number 0 addresses the header, which holds the count and the return code rather than
    // any one record's data.
    EXPECT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_RETURNCODE, &returncode, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(returncode, SQL_ERROR);
    char origin[32];
    SQLSMALLINT origin_length = 0;
    EXPECT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, 2, SQL_DIAG_CLASS_ORIGIN, origin, sizeof origin, &origin_length),
              SQL_SUCCESS);
    EXPECT_STREQ(origin, "ISO 9075");
    EXPECT_EQ(origin_length, 8);
    // The record is missing here, so the answer is SQL_NO_DATA; on the next line record 1 exists
    // but the field identifier is unknown, which is SQL_ERROR.
    EXPECT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, 9, SQL_DIAG_SQLSTATE, origin, sizeof origin, nullptr), SQL_NO_DATA);
    EXPECT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, 1, 9999, origin, sizeof origin, nullptr), SQL_ERROR);
}

TEST_F(DiagFixture, RowCountsAreWrittenAtSqllenWidth) {
    StmtHandle &s = *static_cast<StmtHandle *>(h.stmt);
    // The value given to SetErrorCount is the one SQL_DIAG_ROW_COUNT reads back, so 42 is expected
    // there and not a number of records.
    SetErrorCount(s.diag, 42);
    s.diag->cursor_row_count = 17;
    post(s.diag, "HY000", "row error");
    struct Case {
        SQLSMALLINT id;
        SQLSMALLINT record;
        SQLLEN expected;
    };
    // SQL_NO_ROW_NUMBER is -1, so the last case also shows that a negative value is sign-extended
    // over the whole SQLLEN.
    const Case cases[] = {
        {SQL_DIAG_ROW_COUNT, 0, 42}, {SQL_DIAG_CURSOR_ROW_COUNT, 0, 17}, {SQL_DIAG_ROW_NUMBER, 1, SQL_NO_ROW_NUMBER}};
    for (const Case &c : cases) {
        // Four guard bytes follow the SQLLEN. With the 0xAB fill, a write that is too narrow
        // leaves 0xAB in the value and one that is too wide changes a guard byte.
        unsigned char buffer[sizeof(SQLLEN) + 4];
        memset(buffer, 0xAB, sizeof buffer);
        ASSERT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, c.record, c.id, buffer, 0, nullptr), SQL_SUCCESS) << c.id;
        SQLLEN v;
        // Copied out because a byte array need not be aligned for SQLLEN.
        memcpy(&v, buffer, sizeof v);
        EXPECT_EQ(v, c.expected) << c.id;
        for (size_t i = sizeof(SQLLEN); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xAB) << c.id;
    }
    // The row counts are statement fields.
    SQLLEN rows = 0;
    EXPECT_EQ(get_field(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_ERROR);
}

// SQLError answers in SQLGetDiagRec's order, so that an application (or the
// driver manager, which reads a failed connect through it) meets the main
// diagnostic first.
TEST_F(DiagFixture, SqlErrorWalksFromTheFirstRecordAndMapsStates) {
    post(diag_of(h.stmt), "HY000", "General error: x");
    post(diag_of(h.stmt), "01004", "String data, right truncated", SQL_SUCCESS_WITH_INFO);
    // Each call moves the driver's own read position one record on, so the order of the
    // expectations below is part of the check. The buffers start zeroed, which means a "00000"
    // state was written by the driver.
    auto next = [&](std::string &message) {
        SQLCHAR state[6] = {0}, text[100] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = error(nullptr, nullptr, h.stmt, state, &native, text, sizeof text, &length);
        message = reinterpret_cast<char *>(text);
        return std::make_pair(rc, std::string(reinterpret_cast<char *>(state)));
    };
    std::string message;
    // The handles are ODBC 3, yet SQLError still reports the ODBC 2 state: HY000 becomes S1000,
    // while 01004 is the same in both.
    EXPECT_EQ(next(message), std::make_pair(SQLRETURN(SQL_SUCCESS), std::string("S1000")));
    EXPECT_EQ(message, "General error: x");
    EXPECT_EQ(next(message), std::make_pair(SQLRETURN(SQL_SUCCESS), std::string("01004")));
    EXPECT_EQ(next(message), std::make_pair(SQLRETURN(SQL_NO_DATA), std::string("00000")));
    EXPECT_EQ(message, "");
    // Reaching SQL_NO_DATA rewinds the walk, so the following call returns the first record again.
    EXPECT_EQ(next(message), std::make_pair(SQLRETURN(SQL_SUCCESS), std::string("S1000")));

    const std::pair<const char *, const char *> mapped[] = {
        {"07009", "S1002"}, {"HY092", "S1009"}, {"42S02", "S0001"}, {"01000", "01000"}, {"HYC00", "S1C00"}};
    for (auto &[odbc3, odbc2] : mapped) {
        // Drops the earlier records and restarts the walk. Without it the next read would go on to
        // the old 01004 record instead of the one posted below.
        SetupErrorHeader(diag_of(h.stmt), 0);
        post(diag_of(h.stmt), odbc3, "m");
        EXPECT_EQ(next(message).second, odbc2) << odbc3;
    }
    // The handle chosen is the statement, else the connection, else the environment.
    post(static_cast<ConnHandle *>(h.dbc)->diag, "08001", "on the connection");
    SQLCHAR state[6];
    // The environment is passed too, but the connection's record answers. A null message buffer of
    // length 0 is accepted and does not count as truncation.
    EXPECT_EQ(error(h.env, h.dbc, nullptr, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "08001");
    // With no handle at all there is nothing to read from, and the result is SQL_ERROR rather than
    // SQL_INVALID_HANDLE.
    EXPECT_EQ(error(nullptr, nullptr, nullptr, state, nullptr, nullptr, 0, nullptr), SQL_ERROR);
}

TEST_F(DiagFixture, SqlErrorRefusingABadLengthSkipsNoRecord) {
    post(diag_of(h.stmt), "HY000", "first");
    post(diag_of(h.stmt), "42S02", "second");
    SQLCHAR state[6] = {0}, text[32] = {0};
    // Two refusals against two records: if each one used up a record, the first valid call below
    // would find nothing left.
    for (SQLSMALLINT bad : {SQLSMALLINT(-1), SQLSMALLINT(-3)})
        EXPECT_EQ(error(nullptr, nullptr, h.stmt, state, nullptr, text, bad, nullptr), SQL_ERROR);
    const char *expected[] = {"S1000", "S0001"};
    for (const char *odbc2 : expected) {
        ASSERT_EQ(error(nullptr, nullptr, h.stmt, state, nullptr, text, sizeof text, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(state), odbc2);
    }
}

TEST_F(DiagFixture, HandleTypeChecks) {
    SQLCHAR state[6], message[10];
    // Handle types run from 1 to 4, so 5 is unknown. A live handle with an unknown type gives
    // SQL_ERROR, a null one gives SQL_INVALID_HANDLE, so the null check takes precedence.
    EXPECT_EQ(get_rec(5, h.stmt, 1, state, nullptr, message, sizeof message, nullptr), SQL_ERROR);
    EXPECT_EQ(get_rec(SQL_HANDLE_DBC, h.stmt, 1, state, nullptr, message, sizeof message, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(get_rec(5, nullptr, 1, state, nullptr, message, sizeof message, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(DiagFixture, RunningStatementAnswersWithoutItsRecords) {
    post(diag_of(h.stmt), "HY000", "worker's error");
    StmtHandle &s = *static_cast<StmtHandle *>(h.stmt);
    // The state is set by hand and no thread is started, so the answers do not depend on timing.
    s.state = STMT_ASYNC_RUNNING;
    SQLINTEGER number = -1;
    SQLRETURN returncode = 0;
    SQLCHAR state[6], message[10];
    EXPECT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 0);
    // SQL_STILL_EXECUTING is the result of the call itself; the output variable keeps its initial
    // 0.
    EXPECT_EQ(get_field(SQL_HANDLE_STMT, h.stmt, 0, SQL_DIAG_RETURNCODE, &returncode, 0, nullptr), SQL_STILL_EXECUTING);
    EXPECT_EQ(returncode, 0);
    EXPECT_EQ(get_rec(SQL_HANDLE_STMT, h.stmt, 1, state, nullptr, message, sizeof message, nullptr), SQL_NO_DATA);
    // The 'x' is a marker: the wide field call reports success but must leave the buffer as it
    // was.
    SQLWCHAR wide_text[8] = {'x', 0};
    EXPECT_EQ(get_field_w(SQL_HANDLE_STMT, h.stmt, 1, SQL_DIAG_MESSAGE_TEXT, wide_text, sizeof wide_text, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(wide_text[0], 'x');
    // Brings the posted record back into view, and lets the fixture free the statement, which is
    // refused while a worker runs.
    s.state = STMT_ALLOCATED;
    EXPECT_EQ(driver.diag_count(SQL_HANDLE_STMT, h.stmt), 1);
}

TEST_F(DiagFixture, WideFormsCarryNonAsciiText) {
    const char *utf8 = "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80!"; // café 漢字 😀!
    // Eleven UTF-16 units: the emoji takes two (a surrogate pair) and each other character one.
    // The UTF-8 form above is 18 bytes, so a length counted in bytes would show.
    const std::u16string expected = u"caf\u00e9 \u6f22\u5b57 \U0001F600!";
    post(diag_of(h.stmt), "HY000", utf8);
    post(diag_of(h.stmt), "22001", utf8);

    SQLWCHAR state[6], message[64];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    ASSERT_EQ(get_rec_w(SQL_HANDLE_STMT, h.stmt, 1, state, &native, message, 64, &length), SQL_SUCCESS);
    EXPECT_EQ(wide(state), u"HY000");
    EXPECT_EQ(wide(message), expected);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(expected.size()));

    // Buffers that end inside the surrogate pair keep the text before it.
    struct Cut {
        SQLSMALLINT capacity;
        size_t kept;
    };
    // Capacity includes the terminator. Of the 11 units, capacity 11 keeps 10 and loses only the
    // "!"; capacity 10 has room for 9, which would split the pair, so 8 are kept; capacity 1 holds
    // just the terminator.
    for (Cut c : {Cut{11, 10}, Cut{10, 8}, Cut{9, 8}, Cut{1, 0}}) {
        SQLWCHAR small[16];
        ASSERT_EQ(get_rec_w(SQL_HANDLE_STMT, h.stmt, 1, state, &native, small, c.capacity, &length),
                  SQL_SUCCESS_WITH_INFO)
            << c.capacity;
        EXPECT_EQ(wide(small), expected.substr(0, c.kept)) << c.capacity;
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(expected.size()));
    }

    // The field form counts its buffer and length in bytes.
    SQLWCHAR field[64];
    SQLSMALLINT bytes = 0;
    ASSERT_EQ(get_field_w(SQL_HANDLE_STMT, h.stmt, 2, SQL_DIAG_MESSAGE_TEXT, field, sizeof field, &bytes), SQL_SUCCESS);
    EXPECT_EQ(wide(field), expected);
    // 11 units of two bytes make 22, without the terminator.
    EXPECT_EQ(bytes, static_cast<SQLSMALLINT>(expected.size() * sizeof(SQLWCHAR)));
    ASSERT_EQ(get_field_w(SQL_HANDLE_STMT, h.stmt, 2, SQL_DIAG_SQLSTATE, field, sizeof field, &bytes), SQL_SUCCESS);
    EXPECT_EQ(wide(field), u"22001");
    EXPECT_EQ(bytes, 10);
    // Eight bytes are four units: "caf" and the terminator.
    ASSERT_EQ(get_field_w(SQL_HANDLE_STMT, h.stmt, 2, SQL_DIAG_MESSAGE_TEXT, field, 8, &bytes), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(wide(field), u"caf");
    SQLINTEGER native_field = 0;
    // Integer fields need no text conversion, so the W form returns the same native error.
    EXPECT_EQ(get_field_w(SQL_HANDLE_STMT, h.stmt, 2, SQL_DIAG_NATIVE, &native_field, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(native_field, 7);

    // SQLErrorW walks the same records.
    ASSERT_EQ(error_w(nullptr, nullptr, h.stmt, state, &native, message, 64, &length), SQL_SUCCESS);
    EXPECT_EQ(wide(state), u"S1000");
    ASSERT_EQ(error_w(nullptr, nullptr, h.stmt, state, &native, message, 64, &length), SQL_SUCCESS);
    EXPECT_EQ(wide(state), u"22001");
    EXPECT_EQ(wide(message), expected);
    EXPECT_EQ(error_w(nullptr, nullptr, h.stmt, state, &native, message, 64, &length), SQL_NO_DATA);
    // The state buffer still held "22001" from the previous call, so the end of the walk
    // overwrites it.
    EXPECT_EQ(wide(state), u"00000");
}
