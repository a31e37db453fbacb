// Handles through the driver's exports: allocation and free of every kind,
// a new statement's defaults and implicit descriptors, the template
// statement, the engine slots a connection fills, the refusals of
// SQLFreeHandle and SQLFreeStmt.
#include <gtest/gtest.h>

#include <cstring>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"
#include "support/threads.h"

namespace {

// These four helpers turn the opaque ODBC handles into the driver's structs so that the tests can
// read and set fields directly. The casts are unchecked: a handle of another kind would be read
// with the wrong layout. The test and the loaded library must be built from the same handles.h.
EnvHandle *env_of(SQLHENV h) { return static_cast<EnvHandle *>(h); }
ConnHandle *dbc_of(SQLHDBC h) { return static_cast<ConnHandle *>(h); }
StmtHandle *stmt_of(SQLHSTMT h) { return static_cast<StmtHandle *>(h); }
DescHandle *desc_of(SQLHDESC h) { return static_cast<DescHandle *>(h); }

} // namespace

TEST(Handles, AllocateAndFreeEveryKind) {
    DriverLibrary driver;
    // Stops the test here when the library did not load. The fn template only records a failure
    // and returns null, and calling through that null would crash.
    ASSERT_TRUE(driver.loaded()) << driver.error();
    DriverHandles h(driver);
    ASSERT_NE(h.stmt, nullptr);
    SQLHDESC desc = nullptr;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);

    // Each handle carries a tag for its kind, which is how a handle passed with the wrong type can
    // be told apart.
    EXPECT_EQ(env_of(h.env)->node_type, NODE_ENV);
    EXPECT_EQ(dbc_of(h.dbc)->node_type, NODE_DBC);
    EXPECT_EQ(stmt_of(h.stmt)->node_type, NODE_STMT);
    EXPECT_EQ(desc_of(desc)->node_type, NODE_DESC);
    EXPECT_EQ(env_of(h.env)->conn_count, 1);
    EXPECT_EQ(dbc_of(h.dbc)->state, DBC_ALLOCATED);
    // The connection keeps its statements in a singly linked list with a separate count; the two
    // must change together on every allocation and free.
    EXPECT_EQ(dbc_of(h.dbc)->stmt_list, stmt_of(h.stmt));
    EXPECT_EQ(dbc_of(h.dbc)->stmt_count, 1);

    // An explicit descriptor starts as an application parameter descriptor.
    EXPECT_EQ(desc_of(desc)->kind, DESC_APD);
    // SQL_DESC_ALLOC_USER and implicit 0 mark a descriptor the application owns and may free,
    // unlike the four that come with a statement.
    EXPECT_EQ(desc_of(desc)->alloc_type, SQL_DESC_ALLOC_USER);
    EXPECT_EQ(desc_of(desc)->implicit, 0);
    EXPECT_EQ(driver.free(SQL_HANDLE_DESC, desc), SQL_SUCCESS);

    // A second statement goes to the front of the connection's list.
    SQLHSTMT second = nullptr;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_STMT, h.dbc, &second), SQL_SUCCESS);
    EXPECT_EQ(dbc_of(h.dbc)->stmt_list, stmt_of(second));
    EXPECT_EQ(stmt_of(second)->next, stmt_of(h.stmt));
    EXPECT_EQ(driver.free(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    // Freeing the head of the list must make its successor the new head, otherwise stmt_list would
    // point at freed memory.
    EXPECT_EQ(dbc_of(h.dbc)->stmt_list, stmt_of(h.stmt));
    EXPECT_EQ(dbc_of(h.dbc)->stmt_count, 1);
}

// The layers below the call layer reach the engine only through the
// connection's EngineCallbacks: a slot left empty would crash there, or be
// passed over by a caller that tolerates an empty one.
TEST(Handles, ConnectionFillsEveryEngineSlot) {
    using Slot = void (*)();
    // Holds only while the struct consists of nothing but function pointers and the constant
    // matches their number. A slot added without raising ENGINE_CALLBACK_SLOTS stops the build
    // here instead of going unchecked.
    static_assert(sizeof(EngineCallbacks) == ENGINE_CALLBACK_SLOTS * sizeof(Slot));
    DriverLibrary driver;
    ASSERT_TRUE(driver.loaded()) << driver.error();
    DriverHandles h(driver);
    ASSERT_NE(h.dbc, nullptr);
    Slot slots[ENGINE_CALLBACK_SLOTS];
    // The struct is copied into an array so that the slots can be looped over without naming them;
    // a failure prints the slot's position counted from 1.
    std::memcpy(slots, &dbc_of(h.dbc)->callbacks, sizeof slots);
    for (int i = 0; i < ENGINE_CALLBACK_SLOTS; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
}

TEST(Handles, OdbcTwoFormsAndVersions) {
    DriverLibrary driver;
    auto alloc_env = driver.fn<decltype(&SQLAllocEnv)>("SQLAllocEnv");
    auto alloc_connect = driver.fn<decltype(&SQLAllocConnect)>("SQLAllocConnect");
    auto alloc_stmt = driver.fn<decltype(&SQLAllocStmt)>("SQLAllocStmt");
    auto free_stmt = driver.fn<decltype(&SQLFreeStmt)>("SQLFreeStmt");
    auto free_connect = driver.fn<decltype(&SQLFreeConnect)>("SQLFreeConnect");
    auto free_env = driver.fn<decltype(&SQLFreeEnv)>("SQLFreeEnv");
    auto alloc_std = driver.fn<decltype(&SQLAllocHandleStd)>("SQLAllocHandleStd");

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(alloc_env(&env), SQL_SUCCESS);
    // The allocation call decides the version: SQLAllocEnv gives ODBC 2, SQLAllocHandle leaves -1
    // until the application sets one, and SQLAllocHandleStd gives ODBC 3.
    EXPECT_EQ(env_of(env)->odbc_version, SQL_OV_ODBC2);
    ASSERT_EQ(alloc_connect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(alloc_stmt(dbc, &stmt), SQL_SUCCESS);
    // SQL_DROP frees the statement itself, unlike the other SQLFreeStmt options, so stmt must not
    // be used after this line.
    EXPECT_EQ(free_stmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(free_connect(dbc), SQL_SUCCESS);
    EXPECT_EQ(free_env(env), SQL_SUCCESS);

    SQLHENV plain = nullptr, std3 = nullptr;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &plain), SQL_SUCCESS);
    EXPECT_EQ(env_of(plain)->odbc_version, -1);
    ASSERT_EQ(alloc_std(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &std3), SQL_SUCCESS);
    EXPECT_EQ(env_of(std3)->odbc_version, SQL_OV_ODBC3);
    EXPECT_EQ(driver.free(SQL_HANDLE_ENV, std3), SQL_SUCCESS);
    EXPECT_EQ(driver.free(SQL_HANDLE_ENV, plain), SQL_SUCCESS);
}

TEST(Handles, NewStatementDefaultsAndImplicitDescriptors) {
    DriverLibrary driver;
    DriverHandles h(driver);
    StmtHandle &s = *stmt_of(h.stmt);
    EXPECT_EQ(s.state, STMT_ALLOCATED);
    EXPECT_EQ(s.dbc, dbc_of(h.dbc));
    EXPECT_EQ(s.env, env_of(h.env));
    EXPECT_EQ(s.prepared, 0);
    EXPECT_EQ(s.concurrency, SQL_CONCUR_READ_ONLY);
    EXPECT_EQ(s.sensitivity, 1u);
    EXPECT_EQ(s.cursor_type, SQL_CURSOR_FORWARD_ONLY);
    EXPECT_EQ(s.retrieve_data, SQL_RD_ON);
    EXPECT_EQ(s.enable_auto_ipd, 1u);
    EXPECT_EQ(s.use_bookmarks, SQL_UB_OFF);
    EXPECT_EQ(s.query_timeout, 0u);
    EXPECT_EQ(s.max_rows, 0u);
    // Nothing has been parsed or executed yet, so the pointers for that work are still null.
    EXPECT_EQ(s.parse, nullptr);
    EXPECT_EQ(s.exec_memory, nullptr);
    EXPECT_EQ(s.cursor_named, 0);

    // Pointers to members let one loop check all four descriptors: where the statement keeps its
    // own one, and which one it currently uses.
    struct Expected {
        DescHandle *StmtHandle::*implicit;
        DescHandle *StmtHandle::*in_use;
        int32_t kind;
        int32_t populated;
        bool pool;
    };
    // The IRD is the exception: it starts unpopulated and without a record pool, while the other
    // three have both from the start.
    const Expected expected[] = {
        {&StmtHandle::implicit_ard, &StmtHandle::ard, DESC_ARD, 1, true},
        {&StmtHandle::implicit_apd, &StmtHandle::apd, DESC_APD, 1, true},
        {&StmtHandle::implicit_ird, &StmtHandle::ird, DESC_IRD, 0, false},
        {&StmtHandle::implicit_ipd, &StmtHandle::ipd, DESC_IPD, 1, true},
    };
    for (const Expected &e : expected) {
        DescHandle *d = s.*e.implicit;
        ASSERT_NE(d, nullptr) << e.kind;
        // The pointer in use starts out equal to the implicit descriptor and differs only after an
        // application assigns a descriptor of its own.
        EXPECT_EQ(s.*e.in_use, d) << e.kind;
        EXPECT_EQ(d->node_type, NODE_DESC);
        EXPECT_EQ(d->kind, e.kind);
        EXPECT_EQ(d->implicit, 1);
        EXPECT_EQ(d->alloc_type, SQL_DESC_ALLOC_AUTO) << e.kind;
        EXPECT_EQ(d->populated, e.populated) << e.kind;
        EXPECT_EQ(d->stmt, &s);
        EXPECT_EQ(d->dbc, s.dbc);
        EXPECT_EQ(d->array_size, 1u);
        EXPECT_EQ(d->rowset_size, 1u);
        EXPECT_EQ(d->bind_type, SQL_BIND_BY_COLUMN);
        EXPECT_EQ(d->count, 0);
        // No records exist yet even where a pool does, so the pool must not be taken as a sign
        // that something is bound.
        EXPECT_EQ(d->records, nullptr);
        EXPECT_EQ(d->record_pool != nullptr, e.pool) << e.kind;
    }
}

TEST(Handles, StatementsCopyTheTemplateNotTheConnection) {
    DriverLibrary driver;
    DriverHandles h(driver);
    ConnHandle &c = *dbc_of(h.dbc);
    // What SQLSetConnectAttr does with a statement attribute.
    c.template_stmt->max_rows = 7;
    c.template_stmt->query_timeout = 30;
    c.template_stmt->concurrency = SQL_CONCUR_LOCK;
    // Unlike the three values above, this one is set on the connection itself and not on the
    // template, and the new statement still picks it up. A change to statement allocation has to
    // keep both sources.
    c.async_enable = SQL_ASYNC_ENABLE_ON;
    SQLHSTMT later = nullptr;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_STMT, h.dbc, &later), SQL_SUCCESS);
    EXPECT_EQ(stmt_of(later)->max_rows, 7u);
    EXPECT_EQ(stmt_of(later)->query_timeout, 30u);
    EXPECT_EQ(stmt_of(later)->concurrency, SQL_CONCUR_LOCK);
    EXPECT_EQ(stmt_of(later)->async_enable, SQL_ASYNC_ENABLE_ON);
    // The first statement was allocated before the changes and keeps its defaults: values are
    // copied at allocation, not looked up later.
    EXPECT_EQ(stmt_of(h.stmt)->max_rows, 0u);
    EXPECT_EQ(stmt_of(h.stmt)->async_enable, SQL_ASYNC_ENABLE_OFF);
    // The template has no diagnostics and no memory of its own.
    EXPECT_EQ(c.template_stmt->diag, nullptr);
    EXPECT_EQ(c.template_stmt->memory, nullptr);
    EXPECT_EQ(driver.free(SQL_HANDLE_STMT, later), SQL_SUCCESS);
}

TEST(Handles, FreeingAnImplicitDescriptorIsRefused) {
    DriverLibrary driver;
    DriverHandles h(driver);
    // One application descriptor and one implementation descriptor, since the refusal holds for
    // both kinds.
    for (DescHandle *d : {stmt_of(h.stmt)->ard, stmt_of(h.stmt)->ipd}) {
        EXPECT_EQ(driver.free(SQL_HANDLE_DESC, d), SQL_ERROR);
        EXPECT_EQ(driver.sqlstate(SQL_HANDLE_DESC, d), "HY017");
        EXPECT_EQ(d->node_type, NODE_DESC);
    }
    EXPECT_EQ(stmt_of(h.stmt)->ard, stmt_of(h.stmt)->implicit_ard);
}

TEST(Handles, RefusedDescriptorFreeReportsOnlyItsOwnRecord) {
    DriverLibrary driver;
    DriverHandles h(driver);
    DescHandle *d = stmt_of(h.stmt)->ard;
    // An earlier failure on the descriptor leaves its record behind...
    auto get_field = driver.fn<decltype(&SQLGetDescField)>("SQLGetDescField");
    SQLINTEGER value = 0;
    // 9999 is no descriptor field, so the call fails and leaves exactly one record on the
    // descriptor.
    ASSERT_EQ(get_field(d, 0, 9999, &value, 0, nullptr), SQL_ERROR);
    ASSERT_EQ(driver.diag_count(SQL_HANDLE_DESC, d), 1);
    // ...which the refused free replaces, however often it is repeated.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(driver.free(SQL_HANDLE_DESC, d), SQL_ERROR);
        // If the free added its record without clearing first, the count would be 2 after the
        // first attempt and 3 after the second.
        EXPECT_EQ(driver.diag_count(SQL_HANDLE_DESC, d), 1);
        EXPECT_EQ(driver.sqlstate(SQL_HANDLE_DESC, d), "HY017");
    }
}

TEST(Handles, FreedExplicitDescriptorGivesBackTheImplicitOne) {
    DriverLibrary driver;
    DriverHandles h(driver);
    SQLHDESC desc = nullptr;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
    StmtHandle &s = *stmt_of(h.stmt);
    s.ard = desc_of(desc); // what SQL_ATTR_APP_ROW_DESC sets
    // The same descriptor serves in both roles, so freeing it has to restore two pointers in one
    // statement.
    s.apd = desc_of(desc);
    EXPECT_EQ(driver.free(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    // Without this reset the statement would go on pointing at freed memory, which its next use
    // would read.
    EXPECT_EQ(s.ard, s.implicit_ard);
    EXPECT_EQ(s.apd, s.implicit_apd);
}

TEST(Handles, FreeStmtOptions) {
    DriverLibrary driver;
    DriverHandles h(driver);
    auto free_stmt = driver.fn<decltype(&SQLFreeStmt)>("SQLFreeStmt");
    StmtHandle &s = *stmt_of(h.stmt);
    struct Case {
        SQLUSMALLINT option;
        SQLRETURN rc;
        const char *state;
    };
    // SQL_DROP is left out because it would free the statement that the loop keeps using. The
    // value 4 is the first one after SQL_RESET_PARAMS, so it tests the edge of the valid range.
    const Case cases[] = {
        {SQL_CLOSE, SQL_SUCCESS, ""}, {SQL_UNBIND, SQL_SUCCESS, ""}, {SQL_RESET_PARAMS, SQL_SUCCESS, ""},
        {4, SQL_ERROR, "HY092"},      {99, SQL_ERROR, "HY092"},
    };
    for (const Case &c : cases) {
        // Set again for each case, since the previous option may have put one of the counts to 0.
        s.ard->count = 2; // as if two columns were bound
        s.apd->count = 3; // and three parameters
        SQLRETURN rc = free_stmt(h.stmt, c.option);
        EXPECT_EQ(rc, c.rc) << c.option;
        // SQL_UNBIND empties the row descriptor alone and SQL_RESET_PARAMS the parameter
        // descriptor alone. SQL_CLOSE and the refused options leave 2 and 3 as they were.
        EXPECT_EQ(s.ard->count, c.option == SQL_UNBIND ? 0 : 2) << c.option;
        EXPECT_EQ(s.apd->count, c.option == SQL_RESET_PARAMS ? 0 : 3) << c.option;
        EXPECT_EQ(driver.sqlstate(SQL_HANDLE_STMT, h.stmt), c.state) << c.option;
    }
    // Unbinding resets the count but keeps the pool, so it is there for later bindings.
    EXPECT_NE(s.ard->record_pool, nullptr);
}

TEST(Handles, StatementWithARunningWorkerIsNotFreed) {
    DriverLibrary driver;
    DriverHandles h(driver);
    StmtHandle &s = *stmt_of(h.stmt);
    s.state = STMT_ASYNC_RUNNING;
    EXPECT_EQ(driver.free(SQL_HANDLE_STMT, h.stmt), SQL_ERROR);
    // The refusal is read while the worker runs; once it ended, the
    // statement's diagnostics are the worker's alone and it is still usable.
    EXPECT_EQ(driver.sqlstate(SQL_HANDLE_STMT, h.stmt), "HY010");
    // Also needed for the cleanup: with the running state left in place, the destructor of h would
    // have its free refused.
    s.state = STMT_ALLOCATED;
    EXPECT_EQ(driver.sqlstate(SQL_HANDLE_STMT, h.stmt), "");
    EXPECT_EQ(s.node_type, NODE_STMT);
    EXPECT_EQ(s.ard, s.implicit_ard);
}

TEST(Handles, NullOutPointersAndUnknownTypes) {
    DriverLibrary driver;
    DriverHandles h(driver, false);
    // There is no input handle to carry a record, so the return code is all that can be checked.
    // The two refusals below post HY009 on the parent handle that was passed in.
    EXPECT_EQ(driver.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr), SQL_ERROR);
    EXPECT_EQ(driver.alloc(SQL_HANDLE_DBC, h.env, nullptr), SQL_ERROR);
    EXPECT_EQ(driver.sqlstate(SQL_HANDLE_ENV, h.env), "HY009");
    EXPECT_EQ(driver.alloc(SQL_HANDLE_STMT, h.dbc, nullptr), SQL_ERROR);
    EXPECT_EQ(driver.sqlstate(SQL_HANDLE_DBC, h.dbc), "HY009");
    SQLHANDLE out = nullptr;
    // 9 is not a handle type; the call is refused and out stays null.
    EXPECT_EQ(driver.alloc(9, h.dbc, &out), SQL_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(driver.free(9, h.dbc), SQL_ERROR);
}

// The support layer's start is counted: ending one environment leaves the
// threads of another that is still allocated running.
TEST(Handles, EnvironmentStartsAndStopsAreCounted) {
    // The calls below go straight to the linked functions instead of through a DriverLibrary, so
    // that the counter read here is the one they change. Starting from before, and not from 0,
    // allows for environments that exist already.
    int before = thread_layer_users();
    SQLHENV a = nullptr, b = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &a), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &b), SQL_SUCCESS);
    EXPECT_EQ(thread_layer_users(), before + 2);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, a), SQL_SUCCESS);
    // One environment is still allocated, so the count falls by one and not to its starting value.
    EXPECT_EQ(thread_layer_users(), before + 1);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, b), SQL_SUCCESS);
    EXPECT_EQ(thread_layer_users(), before);
}
