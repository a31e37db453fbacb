// Connecting the layer: the link order and names, the calls each driver
// receives, the default driver's own connection string, what a failing
// driver leaves behind, and connecting twice.
#include "dal_fixture.h"

#include "dal/dal_internal.h"

#include <strings.h>

namespace {

using testdrv::state;

TEST_F(DalFixture, ConnectLinksThreeDriversInOrderAndOpensEachBeforeConnecting) {
    keys("UID=u;PWD=p;");
    ASSERT_EQ(connect(), 0);
    DalConnection *dal = conn.dal;
    ASSERT_EQ(dal->link_count, 3);
    EXPECT_STREQ(dal->links[0]->link_name, "$$$VIEWS$$$");
    EXPECT_STREQ(dal->links[1]->link_name, "$$$INFO_SCHEMA$$$");
    EXPECT_STREQ(dal->links[2]->link_name, "");
    for (int i = 0; i < 3; i++) EXPECT_NE(dal->links[i]->driver_handle, nullptr) << "link " << i;
    // The driver is opened, told the ODBC version, then connected.
    EXPECT_EQ(state().trace(), "Open SetInfo Connect");
    EXPECT_EQ(state().calls_of("SetInfo")[0].detail, "0 3");
}

TEST_F(DalFixture, OpenReceivesTheApplicationsDataSourceName) {
    keys("DSN=Sales;");
    ASSERT_EQ(connect(), 0);
    EXPECT_EQ(state().calls_of("Open")[0].detail, "Sales");
}

// The default driver's string: the fixed start, then the application's keys
// of the 17 in their fixed order; the link keys come out of it.
struct DriverStringCase {
    const char *application;
    const char *driver; // what the driver's Connect receives
    const char *link_name;
    int32_t pass_through_disabled;
};

class DriverString : public DalFixture, public ::testing::WithParamInterface<DriverStringCase> {};

TEST_P(DriverString, IsBuiltFromTheApplicationsKeys) {
    const DriverStringCase &c = GetParam();
    keys(c.application);
    ASSERT_EQ(connect(), 0) << diag(conn.diag);
    ASSERT_EQ(state().calls_of("Connect").size(), 1u);
    EXPECT_EQ(state().calls_of("Connect")[0].detail, c.driver);
    EXPECT_STREQ(conn.dal->links[2]->link_name, c.link_name);
    EXPECT_EQ(conn.dal->links[2]->pass_through_disabled, c.pass_through_disabled);
}

INSTANTIATE_TEST_SUITE_P(Keys, DriverString,
                         ::testing::Values(
                             // UID and PWD travel as uid and pwd, in the table's order (pwd first).
                             DriverStringCase{"UID=u;PWD=p;", "ZRVTarget1=Dummy;pwd=p;uid=u;", "", 0},
                             // Keys outside the 17 stay behind; the order is the table's, not the application's.
                             DriverStringCase{"work_dir_path=/tmp;proxy=http://p:3128;uri=https://h/x;Description=d;",
                                              "ZRVTarget1=Dummy;uri=https://h/x;proxy=http://p:3128;", "", 0},
                             DriverStringCase{"token=t;user=a;password=b;domain=d;logging=on;logfile=/tmp/l;entropy=e;"
                                              "cert=c;query_timeout=5;flush_on_update=0;filter_local=0;proxy_user=pu;"
                                              "proxy_pass=pp;",
                                              "ZRVTarget1=Dummy;user=a;password=b;token=t;logging=on;logfile=/tmp/l;"
                                              "domain=d;entropy=e;cert=c;query_timeout=5;flush_on_update=0;"
                                              "filter_local=0;proxy_user=pu;proxy_pass=pp;",
                                              "", 0},
                             // TARGETDSN, DISABLEPT and LKNAME come through the flag-1 parse of the
                             // fixed start: TARGETDSN becomes DSN, the other two leave the string.
                             DriverStringCase{"TARGETDSN=Target;DISABLEPT=1;LKNAME=SF;uid=u;",
                                              "ZRVTarget1=Dummy;DSN=Target;uid=u;", "SF", 1},
                             DriverStringCase{"DISABLEPT=0;LKNAME=Remote;", "ZRVTarget1=Dummy;", "Remote", 0},
                             DriverStringCase{"DISABLEPT=no;", "ZRVTarget1=Dummy;", "", 1},
                             // A password holding ";uri=..." stays one value: braced, no uri key.
                             DriverStringCase{"PWD={a;uri=https://elsewhere};",
                                              "ZRVTarget1=Dummy;pwd={a;uri=https://elsewhere};", "", 0}),
                         CaseName());

TEST_F(DalFixture, KeysTheDriverReportsBackJoinTheConnectionsKeysWithDsnRenamed) {
    keys("uid=u;");
    state().connect_output = "DSN=Reported;ZRVTarget1=Dummy;session=s1;";
    ASSERT_EQ(connect(), 0);
    EXPECT_STREQ(get_attribute_value(&conn.attributes, "TARGETDSN"), "Reported");
    EXPECT_STREQ(get_attribute_value(&conn.attributes, "session"), "s1");
    EXPECT_EQ(get_attribute_value(&conn.attributes, "ZRVTarget1"), nullptr);
    EXPECT_EQ(get_attribute_value(&conn.attributes, "DSN"), nullptr);
}

TEST_F(DalFixture, AFailingConnectClosesEveryLinkWithoutDisconnecting) {
    state().connect_result = DAL_ERROR;
    EXPECT_EQ(connect(), 3);
    EXPECT_EQ(state().trace(), "Open SetInfo Connect Close");
    EXPECT_EQ(conn.dal->links, nullptr);
    EXPECT_EQ(conn.dal->link_count, 0);
    EXPECT_EQ(diag(conn.diag), "08001 test driver refuses to connect");
    // Nothing is left half-linked: a later connect links anew.
    state().connect_result = DAL_SUCCESS;
    state().calls.clear();
    EXPECT_EQ(connect(), 0);
    EXPECT_EQ(state().trace(), "Open SetInfo Connect");
}

TEST_F(DalFixture, AFailingOpenPostsAndFreesTheLinks) {
    state().open_result = DAL_ERROR;
    EXPECT_EQ(connect(), 3);
    EXPECT_EQ(state().trace(), "Open");
    EXPECT_EQ(conn.dal->links, nullptr);
    EXPECT_EQ(diag(conn.diag, 1), "08001 test driver refuses to open");
    EXPECT_EQ(diag(conn.diag, 2), "HY000 General error: DALOpen failed");
}

TEST_F(DalFixture, SuccessWithInformationFromOpenOrConnectIsTheResult) {
    state().open_result = DAL_SUCCESS_WITH_INFO;
    EXPECT_EQ(connect(), 1);
    DALDisconnect(conn.dal);
    state().open_result = DAL_SUCCESS;
    state().connect_result = DAL_SUCCESS_WITH_INFO;
    EXPECT_EQ(connect(), 1);
}

TEST_F(DalFixture, ConnectAndDisconnectTwice) {
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(connect(), 0);
        EXPECT_EQ(DALDisconnect(conn.dal), 0);
        EXPECT_EQ(conn.dal->links, nullptr);
    }
    EXPECT_EQ(state().trace(), "Open SetInfo Connect Disconnect Close Open SetInfo Connect Disconnect Close");
}

TEST_F(DalFixture, TheShippedDefaultLinkIsTheSalesforceDriver) {
    dal_set_default_driver(nullptr); // the library's own table
    // The Salesforce driver opens, reads its keywords and refuses an empty
    // uri with its own diagnostic; the layer adds nothing of its own.
    keys("uri=;UID=u;PWD=p;");
    EXPECT_EQ(connect(), 3);
    EXPECT_EQ(diag(conn.diag, 1), "HY000 Unable to connect without a uri");
    EXPECT_EQ(diag(conn.diag, 2), "");
    EXPECT_TRUE(state().calls.empty());
    // Its deadline slot is the driver's own, so time-outs reach its reads.
    DriverLink *shipped = link_driver();
    EXPECT_NE(shipped->SetTimeout, nullptr);
    EXPECT_NE(shipped->Connect, nullptr);
    unlink_driver(shipped);
}

} // namespace
