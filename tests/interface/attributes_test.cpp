// Attribute calls through the driver's exports: the ODBC version (3.8
// applications count as ODBC 3), connection attributes and their texts in
// both forms, statement defaults kept by the connection for later
// statements, statement attributes at their SQLULEN width, cursor shapes,
// application descriptors, refused values, and switching auto-commit on
// inside a transaction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dal/dal.h"
#include "interface/driver_loader.h"
#include "qvsf/handles.h"

namespace {

// Calls the driver's attribute exports through looked-up function pointers and checks the return
// code, the SQLSTATE left on the handle and the value kept. Values are read back through the
// matching get call or straight from the driver's structs, which the opaque handles are cast to.
// Google Test builds a new fixture for each test, so no attribute carries over between tests;
// within a test, table rows run in order on the same handles, and a refused row often expects the
// value an earlier row left. Several tests write the connection's state field by hand instead of
// going through a connect call.
constexpr unsigned char kSentinel = 0xA5;

StmtHandle *stmt_of(SQLHSTMT h) { return static_cast<StmtHandle *>(h); }
ConnHandle *dbc_of(SQLHDBC h) { return static_cast<ConnHandle *>(h); }
// Integer attributes travel in the pointer argument itself, not behind it, so the number is cast
// to a pointer and must never be dereferenced.
SQLPOINTER as_value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

// Members are initialised in the order they are declared: the library must come first, because the
// handles and the function pointers below are both made from it, and it is destroyed last.
class Attributes : public ::testing::Test {
protected:
    DriverLibrary driver;
    DriverHandles h{driver};
    // The type comes from the ODBC header and the address from the name in the string. The
    // compiler can't compare the two, so a new pointer must name the same function in all three
    // places.
    decltype(&SQLSetEnvAttr) set_env = driver.fn<decltype(&SQLSetEnvAttr)>("SQLSetEnvAttr");
    decltype(&SQLGetEnvAttr) get_env = driver.fn<decltype(&SQLGetEnvAttr)>("SQLGetEnvAttr");
    decltype(&SQLSetConnectAttr) set_conn = driver.fn<decltype(&SQLSetConnectAttr)>("SQLSetConnectAttr");
    decltype(&SQLGetConnectAttr) get_conn = driver.fn<decltype(&SQLGetConnectAttr)>("SQLGetConnectAttr");
    decltype(&SQLSetStmtAttr) set_stmt = driver.fn<decltype(&SQLSetStmtAttr)>("SQLSetStmtAttr");
    decltype(&SQLGetStmtAttr) get_stmt = driver.fn<decltype(&SQLGetStmtAttr)>("SQLGetStmtAttr");

    // Ask for the state straight after the call under test, because the next ODBC call on the
    // handle replaces its diagnostics. An empty string is what the tests expect after a success.
    std::string state(SQLSMALLINT type, SQLHANDLE handle) { return driver.sqlstate(type, handle); }
    // Reads a statement attribute and proves its width. The buffer is one byte longer than an
    // SQLULEN and pre-filled: with 8-byte values, bytes 0 to 7 take the answer and byte 8 must
    // still hold the sentinel. A driver that wrote too much would change that byte, and one that
    // wrote only 4 bytes would leave sentinel bytes in the value, so the caller's comparison would
    // fail. The buffer length passed is 0, since it has no meaning for integer attributes.
    SQLULEN stmt_value(SQLHSTMT s, SQLINTEGER attribute) {
        unsigned char buffer[sizeof(SQLULEN) + 1];
        std::memset(buffer, kSentinel, sizeof buffer);
        SQLINTEGER length = 0;
        EXPECT_EQ(SQL_SUCCESS, get_stmt(s, attribute, buffer, 0, &length));
        EXPECT_EQ(static_cast<SQLINTEGER>(sizeof(SQLULEN)), length);
        EXPECT_EQ(kSentinel, buffer[sizeof(SQLULEN)]);
        SQLULEN v;
        std::memcpy(&v, buffer, sizeof v);
        return v;
    }
};

TEST_F(Attributes, OdbcVersions) {
    SQLHENV env = nullptr;
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
    // The rows share one environment, so their order matters: 380 is accepted and reads back as 3,
    // and the refused 7 must still read 3, the version set by the row before it.
    struct Case {
        SQLLEN value;
        SQLRETURN rc;
        SQLINTEGER reads;
        const char *sqlstate;
    } cases[] = {
        {SQL_OV_ODBC2, SQL_SUCCESS, 2, ""},
        {380, SQL_SUCCESS, 3, ""},
        {SQL_OV_ODBC3, SQL_SUCCESS, 3, ""},
        {7, SQL_ERROR, 3, "HY024"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.rc, set_env(env, SQL_ATTR_ODBC_VERSION, as_value(c.value), 0));
        EXPECT_EQ(c.sqlstate, state(SQL_HANDLE_ENV, env));
        SQLINTEGER version = 0;
        ASSERT_EQ(SQL_SUCCESS, get_env(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
        EXPECT_EQ(c.reads, version);
    }
    // Turning the attribute off is refused, and the read that follows shows it still on.
    EXPECT_EQ(SQL_ERROR, set_env(env, SQL_ATTR_OUTPUT_NTS, as_value(0), 0));
    EXPECT_EQ("HYC00", state(SQL_HANDLE_ENV, env));
    SQLINTEGER nts = 0;
    ASSERT_EQ(SQL_SUCCESS, get_env(env, SQL_ATTR_OUTPUT_NTS, &nts, 0, nullptr));
    EXPECT_EQ(SQL_TRUE, nts);
    EXPECT_EQ(SQL_SUCCESS, set_env(env, SQL_ATTR_CONNECTION_POOLING, as_value(SQL_CP_OFF), 0));
    EXPECT_EQ(SQL_ERROR, set_env(env, 4711, as_value(1), 0));
    EXPECT_EQ("HY092", state(SQL_HANDLE_ENV, env));
    // With a connection the version is fixed.
    SQLHDBC dbc = nullptr;
    // From here the environment owns a connection. That blocks both a version change (HY011) and
    // freeing the environment (HY010), until the connection is freed first.
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_DBC, env, &dbc));
    EXPECT_EQ(SQL_ERROR, set_env(env, SQL_ATTR_ODBC_VERSION, as_value(SQL_OV_ODBC2), 0));
    EXPECT_EQ("HY011", state(SQL_HANDLE_ENV, env));
    EXPECT_EQ(SQL_ERROR, driver.free(SQL_HANDLE_ENV, env));
    EXPECT_EQ("HY010", state(SQL_HANDLE_ENV, env));
    EXPECT_EQ(SQL_SUCCESS, driver.free(SQL_HANDLE_DBC, dbc));
    EXPECT_EQ(SQL_SUCCESS, driver.free(SQL_HANDLE_ENV, env));
}

TEST_F(Attributes, ConnectionAttributes) {
    dbc_of(h.dbc)->state = DBC_CONNECTED; // every attribute can be read once connected
    // The value in reads is what the get call must return after the set, whether or not the set
    // worked. Access mode 5 is refused and still reads SQL_MODE_READ_ONLY from the row above;
    // serializable isolation is accepted, yet reads back as read uncommitted.
    struct Case {
        SQLINTEGER attribute;
        SQLLEN value;
        SQLRETURN rc;
        const char *sqlstate;
        SQLLEN reads; // -1: not read back
    } cases[] = {
        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, "", SQL_MODE_READ_ONLY},
        {SQL_ATTR_ACCESS_MODE, 5, SQL_ERROR, "HY024", SQL_MODE_READ_ONLY},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_SUCCESS, "", SQL_TXN_READ_UNCOMMITTED},
        {SQL_ATTR_TXN_ISOLATION, 3, SQL_ERROR, "HY024", SQL_TXN_READ_UNCOMMITTED},
        {SQL_ATTR_LOGIN_TIMEOUT, 25, SQL_SUCCESS, "", 25},
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS, "", SQL_AUTOCOMMIT_OFF},
        {SQL_ATTR_AUTOCOMMIT, 2, SQL_ERROR, "HY024", SQL_AUTOCOMMIT_OFF},
        {SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS, "", SQL_TRUE},
        {SQL_ATTR_PACKET_SIZE, 512, SQL_ERROR, "HY011", -1},
        {SQL_ATTR_ROW_ARRAY_SIZE, 10, SQL_SUCCESS, "", -1},
        {SQL_ATTR_ROW_STATUS_PTR, 0, SQL_ERROR, "HY092", -1},
        {4711, 0, SQL_ERROR, "HY092", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(c.rc, set_conn(h.dbc, c.attribute, as_value(c.value), 0));
        EXPECT_EQ(c.sqlstate, state(SQL_HANDLE_DBC, h.dbc));
        if (c.reads < 0) continue;
        // These attributes differ in width, so the reported length decides how many bytes count as
        // the answer, and the byte just after them must be untouched.
        unsigned char buffer[16];
        std::memset(buffer, kSentinel, sizeof buffer);
        SQLINTEGER length = 0;
        ASSERT_EQ(SQL_SUCCESS, get_conn(h.dbc, c.attribute, buffer, 0, &length));
        // Starting from zero lets a shorter answer be compared as an SQLLEN: on a little-endian
        // machine a 4-byte 25 fills the low half and the high half stays 0.
        SQLLEN got = 0;
        std::memcpy(&got, buffer, static_cast<size_t>(length));
        EXPECT_EQ(c.reads, got);
        EXPECT_EQ(kSentinel, buffer[length]);
    }
    // Statement attributes are defaults for later statements, not answers.
    EXPECT_EQ(SQL_ERROR, get_conn(h.dbc, SQL_ATTR_QUERY_TIMEOUT, nullptr, 0, nullptr));
    EXPECT_EQ("HY092", state(SQL_HANDLE_DBC, h.dbc));
    // A negative length is valid only as SQL_NTS, which is -3; -7 is neither that nor a byte
    // count.
    EXPECT_EQ(SQL_ERROR, set_conn(h.dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char *>("CAT"), -7));
    EXPECT_EQ("HY090", state(SQL_HANDLE_DBC, h.dbc));
    // The connected state was only written into the struct above, so it is taken back before the
    // fixture's handles are destroyed.
    dbc_of(h.dbc)->state = DBC_ALLOCATED;
}

TEST_F(Attributes, CatalogTextsInBothForms) {
    dbc_of(h.dbc)->state = DBC_CONNECTED;
    // The name is accepted and stored in the struct, but the get call below answers with the fixed
    // catalog name and not with the stored one.
    ASSERT_EQ(SQL_SUCCESS, set_conn(h.dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char *>("CAT1"), SQL_NTS));
    EXPECT_STREQ("CAT1", dbc_of(h.dbc)->current_catalog);
    char text[8];
    SQLINTEGER length = 0;
    ASSERT_EQ(SQL_SUCCESS, get_conn(h.dbc, SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length));
    EXPECT_STREQ("SF", text); // every object lives in the one catalog
    // The wide forms count bytes: 8 bytes are four characters.
    auto set_conn_w = driver.fn<decltype(&SQLSetConnectAttrW)>("SQLSetConnectAttrW");
    auto get_conn_w = driver.fn<decltype(&SQLGetConnectAttrW)>("SQLGetConnectAttrW");
    // The two X characters lie beyond the 8 bytes passed. If the length were taken as characters,
    // or the text read up to its NUL, they would show up in the stored name.
    SQLWCHAR wide[] = {'L', 'O', 'G', '1', 'X', 'X', 0};
    ASSERT_EQ(SQL_SUCCESS, set_conn_w(h.dbc, SQL_ATTR_TRACEFILE, wide, 8));
    EXPECT_STREQ("LOG1", dbc_of(h.dbc)->trace_file);
    SQLWCHAR back[8];
    ASSERT_EQ(SQL_SUCCESS, get_conn_w(h.dbc, SQL_ATTR_TRACEFILE, back, sizeof back, &length));
    // The length is in bytes and leaves out the terminator: four characters of 2 bytes make 8, and
    // the NUL sits at index 4.
    EXPECT_EQ(8, length);
    EXPECT_EQ('1', back[3]);
    EXPECT_EQ(0, back[4]);
    // Three wide characters are 6 bytes, room for "LO" and the terminator. The text is cut with a
    // warning, not an error, and stays terminated.
    SQLWCHAR small[3];
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get_conn_w(h.dbc, SQL_ATTR_TRACEFILE, small, sizeof small, &length));
    EXPECT_EQ("01004", state(SQL_HANDLE_DBC, h.dbc));
    EXPECT_EQ('O', small[1]);
    EXPECT_EQ(0, small[2]);
    dbc_of(h.dbc)->state = DBC_ALLOCATED;
}

// The fixture's own statement was allocated before the connection got these defaults, so it must
// keep its zeros, while the one allocated afterwards starts with them.
TEST_F(Attributes, StatementDefaultsReachOnlyLaterStatements) {
    ASSERT_EQ(SQL_SUCCESS, set_conn(h.dbc, SQL_ATTR_QUERY_TIMEOUT, as_value(30), 0));
    ASSERT_EQ(SQL_SUCCESS, set_conn(h.dbc, SQL_ATTR_CURSOR_TYPE, as_value(SQL_CURSOR_STATIC), 0));
    ASSERT_EQ(SQL_SUCCESS, set_conn(h.dbc, SQL_ATTR_MAX_ROWS, as_value(9), 0));
    SQLHSTMT later = nullptr;
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_STMT, h.dbc, &later));
    EXPECT_EQ(30u, stmt_value(later, SQL_ATTR_QUERY_TIMEOUT));
    EXPECT_EQ(static_cast<SQLULEN>(SQL_CURSOR_STATIC), stmt_value(later, SQL_ATTR_CURSOR_TYPE));
    // Scrollability was never set here; it follows from the static cursor type inherited from the
    // connection.
    EXPECT_EQ(1u, stmt_value(later, SQL_ATTR_CURSOR_SCROLLABLE));
    EXPECT_EQ(9u, stmt_value(later, SQL_ATTR_MAX_ROWS));
    EXPECT_EQ(0u, stmt_value(h.stmt, SQL_ATTR_QUERY_TIMEOUT));
    EXPECT_EQ(0u, stmt_value(h.stmt, SQL_ATTR_MAX_ROWS));
    EXPECT_EQ(SQL_SUCCESS, driver.free(SQL_HANDLE_STMT, later));
}

TEST_F(Attributes, StatementAttributesAtFullWidth) {
    // Values beyond 32 bits survive where SQLULEN is that wide.
    const SQLULEN big = sizeof(SQLULEN) > 4 ? static_cast<SQLULEN>(0x800000003ULL) : 4000000000u;
    // The value of big is chosen so that truncation shows: cut to 32 bits, 0x800000003 would read
    // back as 3. Where SQLULEN has 32 bits, 4000000000 is above the signed maximum of 2147483647
    // and would turn negative in a signed field.
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
    } cases[] = {
        {SQL_ATTR_MAX_ROWS, 50},     {SQL_ATTR_MAX_LENGTH, big},     {SQL_ATTR_KEYSET_SIZE, 100},
        {SQL_ATTR_PARAMSET_SIZE, 7}, {SQL_ATTR_ROW_ARRAY_SIZE, big}, {SQL_ATTR_QUERY_TIMEOUT, 12},
        {SQL_ROWSET_SIZE, 5},        {SQL_ATTR_ROW_BIND_TYPE, 48},   {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        ASSERT_EQ(SQL_SUCCESS, set_stmt(h.stmt, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0));
        EXPECT_EQ(c.value, stmt_value(h.stmt, c.attribute));
    }
    // Attributes kept in descriptors are the descriptors' fields.
    SQLULEN array_size = 0;
    auto get_field = driver.fn<decltype(&SQLGetDescField)>("SQLGetDescField");
    // The loop set the row array size to big and the parameter set size to 7. The first must now
    // be found in the row descriptor's header and the second in the parameter descriptor.
    ASSERT_EQ(SQL_SUCCESS, get_field(stmt_of(h.stmt)->ard, 0, SQL_DESC_ARRAY_SIZE, &array_size, 0, nullptr));
    EXPECT_EQ(big, array_size);
    EXPECT_EQ(7u, stmt_of(h.stmt)->apd->array_size);
    // This attribute's value is a real address: the descriptor keeps the pointer itself, so the
    // variable must outlive any fetch that writes through it. No fetch happens here.
    SQLULEN fetched = 0;
    ASSERT_EQ(SQL_SUCCESS, set_stmt(h.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    EXPECT_EQ(&fetched, stmt_of(h.stmt)->ird->rows_processed_ptr);
}

TEST_F(Attributes, CursorTypeShapesTheCursor) {
    // Each round first asks for lock concurrency and then sets the cursor type, so the table shows
    // what the type does to an earlier choice: static and forward-only put it back to read-only,
    // keyset-driven keeps the lock. In the opposite order the last set would hide this.
    struct Case {
        SQLULEN type, scrollable, sensitivity, concurrency;
    } cases[] = {
        {SQL_CURSOR_STATIC, 1, SQL_INSENSITIVE, SQL_CONCUR_READ_ONLY},
        {SQL_CURSOR_KEYSET_DRIVEN, 1, SQL_SENSITIVE, SQL_CONCUR_LOCK},
        {SQL_CURSOR_FORWARD_ONLY, 0, SQL_INSENSITIVE, SQL_CONCUR_READ_ONLY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(SQL_SUCCESS, set_stmt(h.stmt, SQL_ATTR_CONCURRENCY, as_value(SQL_CONCUR_LOCK), 0));
        ASSERT_EQ(SQL_SUCCESS, set_stmt(h.stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.type), 0));
        EXPECT_EQ(c.scrollable, stmt_value(h.stmt, SQL_ATTR_CURSOR_SCROLLABLE));
        EXPECT_EQ(c.sensitivity, stmt_value(h.stmt, SQL_ATTR_CURSOR_SENSITIVITY));
        EXPECT_EQ(c.concurrency, stmt_value(h.stmt, SQL_ATTR_CONCURRENCY));
    }
}

TEST_F(Attributes, StatementRefusals) {
    struct Case {
        SQLINTEGER attribute;
        SQLLEN value;
        const char *sqlstate;
    } cases[] = {
        {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, "HYC00"},
        {SQL_ATTR_CURSOR_TYPE, 9, "HY024"},
        {SQL_ATTR_CONCURRENCY, 0, "HY024"},
        {SQL_ATTR_ROW_ARRAY_SIZE, 0, "HY024"},
        {SQL_ATTR_IMP_ROW_DESC, 0, "HY092"},
        {SQL_GET_BOOKMARK, 0, "HY092"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(SQL_ERROR, set_stmt(h.stmt, c.attribute, as_value(c.value), 0));
        EXPECT_EQ(c.sqlstate, state(SQL_HANDLE_STMT, h.stmt));
    }
    // Only switching asynchronous execution on is refused; asking for the off state succeeds.
    EXPECT_EQ(SQL_SUCCESS, set_stmt(h.stmt, SQL_ATTR_ASYNC_ENABLE, as_value(SQL_ASYNC_ENABLE_OFF), 0));
    // The table above showed that this attribute can't be set; it can't be read through this call
    // either.
    EXPECT_EQ(SQL_ERROR, get_stmt(h.stmt, SQL_GET_BOOKMARK, nullptr, 0, nullptr));
    EXPECT_EQ("HY092", state(SQL_HANDLE_STMT, h.stmt));
}

// Tries descriptors from four origins as a statement's application descriptors: an explicit one of
// the same connection, the implicit ones of this and of another statement, and an explicit one of
// a second connection.
TEST_F(Attributes, ApplicationDescriptors) {
    SQLHDESC mine = nullptr;
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_DESC, h.dbc, &mine));
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_STMT, h.dbc, &other));
    DriverHandles elsewhere(driver);
    SQLHDESC foreign = nullptr;
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_DESC, elsewhere.dbc, &foreign));
    StmtHandle *s = stmt_of(h.stmt);
    // in_use is the descriptor that must serve the statement after the row. A null handle brings
    // back the implicit descriptor, as does naming it. Another statement's implicit descriptor or
    // an implementation descriptor gives HY017; a descriptor of another connection, or a handle
    // that is no descriptor, gives HY024. The refused rows all expect the implicit row descriptor
    // that the second row restored.
    struct Case {
        SQLINTEGER attribute;
        SQLPOINTER value;
        SQLRETURN rc;
        const char *sqlstate;
        DescHandle *in_use;
    } cases[] = {
        {SQL_ATTR_APP_ROW_DESC, mine, SQL_SUCCESS, "", static_cast<DescHandle *>(mine)},
        {SQL_ATTR_APP_ROW_DESC, nullptr, SQL_SUCCESS, "", s->implicit_ard},
        {SQL_ATTR_APP_PARAM_DESC, mine, SQL_SUCCESS, "", static_cast<DescHandle *>(mine)},
        {SQL_ATTR_APP_PARAM_DESC, s->implicit_apd, SQL_SUCCESS, "", s->implicit_apd},
        {SQL_ATTR_APP_ROW_DESC, stmt_of(other)->implicit_ard, SQL_ERROR, "HY017", s->implicit_ard},
        {SQL_ATTR_APP_ROW_DESC, s->implicit_ird, SQL_ERROR, "HY017", s->implicit_ard},
        {SQL_ATTR_APP_ROW_DESC, foreign, SQL_ERROR, "HY024", s->implicit_ard},
        {SQL_ATTR_APP_ROW_DESC, h.env, SQL_ERROR, "HY024", s->implicit_ard},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sqlstate);
        EXPECT_EQ(c.rc, set_stmt(h.stmt, c.attribute, c.value, 0));
        EXPECT_EQ(c.sqlstate, state(SQL_HANDLE_STMT, h.stmt));
        const bool rows = c.attribute == SQL_ATTR_APP_ROW_DESC;
        EXPECT_EQ(c.in_use, rows ? s->ard : s->apd);
        SQLHDESC read = nullptr;
        ASSERT_EQ(SQL_SUCCESS, get_stmt(h.stmt, c.attribute, &read, 0, nullptr));
        EXPECT_EQ(c.in_use, read);
    }
    // A freed explicit descriptor is not left in use.
    ASSERT_EQ(SQL_SUCCESS, set_stmt(h.stmt, SQL_ATTR_APP_ROW_DESC, mine, 0));
    // Only the row side uses this descriptor now, because the table's fourth row gave the
    // parameter side its implicit one back. Freeing it must therefore change ard.
    ASSERT_EQ(SQL_SUCCESS, driver.free(SQL_HANDLE_DESC, mine));
    EXPECT_EQ(s->implicit_ard, s->ard);
    // It belongs to the second connection, so it is freed while that connection's handles are
    // still in scope.
    driver.free(SQL_HANDLE_DESC, foreign);
    driver.free(SQL_HANDLE_STMT, other);
}

TEST_F(Attributes, SwitchingAutoCommitOnEndsTheTransaction) {
    ConnHandle *c = dbc_of(h.dbc);
    ASSERT_EQ(SQL_SUCCESS, set_conn(h.dbc, SQL_ATTR_AUTOCOMMIT, as_value(SQL_AUTOCOMMIT_OFF), 0));
    // The transaction is opened by hand: auto-commit goes off first, then the data access layer
    // starts it, and the state field is moved along to match, as no statement is run here.
    c->state = DBC_WITH_STATEMENTS;
    DALStartTransaction(c, c->dal);
    c->state = DBC_IN_TRANSACTION;
    EXPECT_EQ(SQL_SUCCESS, set_conn(h.dbc, SQL_ATTR_AUTOCOMMIT, as_value(SQL_AUTOCOMMIT_ON), 0));
    // Ending the transaction must update three places together: the connection's state, the data
    // access layer's flag and the auto-commit setting.
    EXPECT_EQ(DBC_WITH_STATEMENTS, c->state);
    EXPECT_EQ(0, c->dal->in_transaction);
    EXPECT_EQ(SQL_AUTOCOMMIT_ON, c->autocommit);
    // Switching it on again outside a transaction commits through the
    // transaction call and stays with statements.
    EXPECT_EQ(SQL_SUCCESS, set_conn(h.dbc, SQL_ATTR_AUTOCOMMIT, as_value(SQL_AUTOCOMMIT_ON), 0));
    EXPECT_EQ(DBC_WITH_STATEMENTS, c->state);
    c->state = DBC_ALLOCATED;
}

} // namespace
