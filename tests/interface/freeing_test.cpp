// Freeing environments and connections through the driver's exports as
// their state machines allow: a connection that never connected or has
// disconnected may go, a connected one is refused and stays usable; an
// environment is refused only while it still has connections.
#include <gtest/gtest.h>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"

namespace {

TEST(Freeing, ConnectionsGoOnlyWhenNotConnected) {
    DriverLibrary driver;
    auto get_conn = driver.fn<decltype(&SQLGetConnectAttr)>("SQLGetConnectAttr");
    struct Case {
        int state;
        SQLRETURN rc;
        const char *sqlstate;
    } cases[] = {
        {DBC_ALLOCATED, SQL_SUCCESS, ""},          {DBC_DISCONNECTED, SQL_SUCCESS, ""},
        {DBC_BROWSING, SQL_ERROR, "HY010"},        {DBC_CONNECTED, SQL_ERROR, "HY010"},
        {DBC_WITH_STATEMENTS, SQL_ERROR, "HY010"}, {DBC_IN_TRANSACTION, SQL_ERROR, "HY010"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        DriverHandles h(driver, false);
        auto *dbc = static_cast<ConnHandle *>(h.dbc);
        dbc->state = c.state;
        EXPECT_EQ(c.rc, driver.free(SQL_HANDLE_DBC, h.dbc));
        if (c.rc == SQL_SUCCESS) {
            h.dbc = SQL_NULL_HDBC;
            EXPECT_EQ(0, static_cast<EnvHandle *>(h.env)->conn_count);
            continue;
        }
        EXPECT_EQ(c.sqlstate, driver.sqlstate(SQL_HANDLE_DBC, h.dbc));
        // Still there and usable.
        SQLUINTEGER autocommit = 0;
        dbc->state = DBC_CONNECTED;
        EXPECT_EQ(SQL_SUCCESS, get_conn(h.dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr));
        EXPECT_EQ(1, static_cast<EnvHandle *>(h.env)->conn_count);
        dbc->state = DBC_ALLOCATED;
    }
}

TEST(Freeing, AnEnvironmentGoesOnceItsConnectionsHaveGone) {
    DriverLibrary driver;
    DriverHandles h(driver, false);
    EXPECT_EQ(SQL_ERROR, driver.free(SQL_HANDLE_ENV, h.env));
    EXPECT_EQ("HY010", driver.sqlstate(SQL_HANDLE_ENV, h.env));
    ASSERT_EQ(SQL_SUCCESS, driver.free(SQL_HANDLE_DBC, h.dbc));
    h.dbc = SQL_NULL_HDBC;
    EXPECT_EQ(SQL_SUCCESS, driver.free(SQL_HANDLE_ENV, h.env));
    h.env = SQL_NULL_HENV;
}

} // namespace
