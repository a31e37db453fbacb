// The Salesforce driver behind the data access layer, as the engine meets
// it: DALConnect through the shipped link, table lookup routed to the
// driver (and past it for an unknown object, leaving no record behind),
// column descriptions with the application's ODBC version, capability
// answers, a catalog listing read through the layer's iterator, and a
// table scan paged through the layer.
#include "common/dal_handles.h"
#include "dal/dal.h"
#include "qvsf/handles.h"
#include "login_fixture.h"
#include "support/diag.h"

namespace {

// Each test logs in through DALConnect and then works on the fixture's statement and connection
// handles. Results are checked twice over: by the layer's return code, and by which handle's
// diagnostics hold a record.
class Layer : public DalHandles {
protected:
    // The shared instance serves tests that leave it unchanged. Those that expire sessions or
    // count requests start an Emulator of their own.
    sfemu::Emulator emu{sfemu::Options().on_shared_instance().without_driver()};

    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without an
        // emulator.
        ASSERT_TRUE(emu.ok());
        DalHandles::SetUp();
    }

    // The address is a parameter so that a test can log in to its own instance; the certificate
    // and credentials still come from `emu`. The parse is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    int32_t connect(const std::string &uri) {
        std::string keys = "uri=" + uri + ";cert=" + emu.env("SFEMU_CA_FILE") + ";UID=" + emu.env("SFEMU_USER") +
                           ";PWD=" + emu.env("SFEMU_PASSWORD") + ";token=" + emu.env("SFEMU_TOKEN") + ";";
        EXPECT_EQ(parse_connection_string(&conn.attributes, conn.memory, keys.c_str(), SQL_NTS, 0, nullptr), 0);
        return DALConnect(conn.dal, &conn.attributes, nullptr);
    }

    // Only the table name is given, so the layer has to find the link that knows it. The filled
    // TableInfo is then passed on to DALGetColumnInfo and DALStartQuery.
    int32_t lookup(const char *table, TableInfo *info) {
        return DALGetTableInfo(&stmt, conn.dal, nullptr, 0, nullptr, 0, nullptr, 0, table, 0, info);
    }
};

TEST_F(Layer, TablesAndColumnsComeFromTheSalesforceLink) {
    // Set before connecting. It decides the 93 expected for Stamp__c below; the driver gives 11 to
    // a version 2 application.
    env.odbc_version = 380; // an ODBC 3.8 application
    ASSERT_EQ(connect(emu.env("SFEMU_LOGIN_URL")), 0) << diag(conn.diag);
    TableInfo info{};
    ASSERT_EQ(lookup("everything__c", &info), 0) << diag(stmt.diag);
    EXPECT_EQ(info.driver_index, DAL_DEFAULT_LINK);
    EXPECT_STREQ(info.table, "Everything__c");
    std::vector<ColumnInfo> columns(static_cast<size_t>(info.column_count));
    ASSERT_EQ(DALGetColumnInfo(&stmt, conn.dal, nullptr, 0, nullptr, 0, "everything__c", 0, info.column_count,
                               columns.data(), &info),
              0);
    // Without this flag a missing Stamp__c would skip its type check unnoticed.
    bool stamp = false;
    for (const ColumnInfo &c : columns) {
        EXPECT_EQ(c.driver_index, DAL_DEFAULT_LINK);
        if (std::string(c.column) == "Stamp__c") {
            stamp = true;
            EXPECT_EQ(c.type.concise_type, 93);
        }
    }
    EXPECT_TRUE(stamp);

    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_NE(it, nullptr);
    int32_t capability = 0;
    EXPECT_EQ(DALGetInfo(it, &info, DAL_INFO_RESTRICTIONS, &capability), DAL_SUCCESS);
    EXPECT_EQ(capability, DAL_TAKES_LIKE | DAL_TAKES_IS_NULL);
    DALCloseIterator(it);
    EXPECT_EQ(GetDiagCount(stmt.diag), 0);
}

TEST_F(Layer, AnUnknownObjectPassesToTheOtherLinksWithoutARecord) {
    ASSERT_EQ(connect(emu.env("SFEMU_LOGIN_URL")), 0) << diag(conn.diag);
    TableInfo info{};
    EXPECT_EQ(lookup("No_Such_Object__c", &info), 4);
    // This object exists but cannot be queried, and it gets the same answer as an unknown name.
    EXPECT_EQ(lookup("AggregateResult", &info), 4);
    EXPECT_EQ(GetDiagCount(stmt.diag), 0) << diag(stmt.diag);
    EXPECT_EQ(GetDiagCount(conn.diag), 0) << diag(conn.diag);
}

TEST_F(Layer, AFailedDescriptionStopsTheLookupWithItsRecordOnTheStatement) {
    sfemu::Emulator own(sfemu::Options().without_driver());
    ASSERT_TRUE(own.ok());
    ASSERT_EQ(connect(own.login_url()), 0) << diag(conn.diag);
    // Expired only after the login, so the describe call is the first to fail.
    own.call("POST", "/sessions/expire", "{}");
    TableInfo info{};
    EXPECT_EQ(lookup("Account", &info), 3);
    // rfind with position 0 is a prefix test: the wording after the service's code may vary.
    EXPECT_EQ(diag(stmt.diag).rfind("HY000 fails to describe <INVALID_SESSION_ID:", 0), 0u) << diag(stmt.diag);
    EXPECT_EQ(GetDiagCount(conn.diag), 0) << diag(conn.diag);
}

TEST_F(Layer, AFailedLoginLeavesOnlyTheDriversRecord) {
    // Built by hand instead of through connect(), because the password must be wrong.
    std::string keys = "uri=" + emu.env("SFEMU_LOGIN_URL") + ";cert=" + emu.env("SFEMU_CA_FILE") +
                       ";UID=" + emu.env("SFEMU_USER") + ";PWD=wrong;";
    ASSERT_EQ(parse_connection_string(&conn.attributes, conn.memory, keys.c_str(), SQL_NTS, 0, nullptr), 0);
    EXPECT_EQ(DALConnect(conn.dal, &conn.attributes, nullptr), 3);
    EXPECT_EQ(diag(conn.diag).rfind("HY000 fails to connect <INVALID_LOGIN:", 0), 0u) << diag(conn.diag);
    // The second record is empty, so the layer has added none of its own to the driver's.
    EXPECT_EQ(diag(conn.diag, 2), "");
    EXPECT_EQ(conn.dal->link_count, 0);
}

TEST_F(Layer, AListingReadThroughTheLayersIterator) {
    ASSERT_EQ(connect(emu.env("SFEMU_LOGIN_URL")), 0) << diag(conn.diag);
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_NE(it, nullptr);
    // Must come before the Columns call, which needs this link's entry in driver_iterators.
    ASSERT_EQ(dal_open_links(it, DAL_DEFAULT_LINK), 0);
    DriverLink *link = conn.dal->links[DAL_DEFAULT_LINK];
    ASSERT_EQ(link->Columns(it->driver_iterators[DAL_DEFAULT_LINK], nullptr, 0, nullptr, 0, "Account", -3, "Name", -3),
              0);
    // The listing was started on the link directly, not through a layer call, so the iterator is
    // pointed at that link by hand before DALFetch reads from it.
    it->single = 1;
    it->current = DAL_DEFAULT_LINK;
    ASSERT_EQ(DALFetch(it), 0);
    char text[64] = {};
    int64_t length = 0;
    // In an ODBC column listing, column 4 is the column name and column 5 its data type.
    ASSERT_EQ(DALGetData(it, 4, 1, text, sizeof text, &length), 0);
    EXPECT_STREQ(text, "Name");
    int32_t type = 0;
    ASSERT_EQ(DALGetData(it, 5, 4, &type, sizeof type, &length), 0);
    EXPECT_EQ(type, -9);
    EXPECT_EQ(DALFetch(it), 2);
    EXPECT_EQ(DALGetData(it, 4, 1, text, sizeof text, &length), 0);
    EXPECT_EQ(length, -1); // past the end: NULL
    DALResetIterator(it);
    DALCloseIterator(it);
}

} // namespace

namespace {

TEST_F(Layer, AScanThroughTheLayerPagesEveryRowOfALargeObject) {
    sfemu::Emulator own(sfemu::Options().without_driver());
    ASSERT_TRUE(own.ok());
    ASSERT_EQ(connect(own.login_url()), 0) << diag(conn.diag);
    TableInfo info{};
    ASSERT_EQ(lookup("Event_Log__c", &info), 0) << diag(stmt.diag);
    std::vector<ColumnInfo> columns(static_cast<size_t>(info.column_count));
    ASSERT_EQ(DALGetColumnInfo(&stmt, conn.dal, nullptr, 0, nullptr, 0, "Event_Log__c", 0, info.column_count,
                               columns.data(), &info),
              0);
    int32_t seq = 0;
    for (ColumnInfo &c : columns)
        if (std::string(c.column) == "Seq__c") {
            // Marks the column as wanted by the query; its number is what DALGetData takes below.
            c.used = 1;
            seq = c.column_number;
        }
    // Column numbers start at 1, so 0 means that Seq__c was not found.
    ASSERT_GT(seq, 0);
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_NE(it, nullptr);
    ASSERT_EQ(DALStartQuery(it, &info, columns.data(), nullptr, 0, nullptr), 0) << diag(stmt.diag);
    // One more than the rows, so that numbers 1 to 4500 index it directly; element 0 stays unused.
    std::vector<bool> seen(4501, false);
    int32_t rows = 0, rc;
    while ((rc = DALFetch(it)) == 0) {
        int32_t n = 0;
        int64_t length = 0;
        ASSERT_EQ(DALGetData(it, seq, SQL_C_LONG, &n, sizeof n, &length), 0) << diag(stmt.diag);
        // A number must be in range and not seen before. Together with the count of 4500 after the
        // loop, this proves that every row came exactly once, in whatever order.
        ASSERT_TRUE(n >= 1 && n <= 4500 && !seen[static_cast<size_t>(n)]) << n;
        seen[static_cast<size_t>(n)] = true;
        rows++;
    }
    // The loop stops at any answer but 0, so this tells the end of the rows from an error.
    EXPECT_EQ(rc, 2) << diag(stmt.diag);
    EXPECT_EQ(rows, 4500);
    // Three batches: the query and two queryMore calls.
    std::string requests = own.call("GET", "/requests");
    // The closing bracket keeps queryMore calls out of this count.
    EXPECT_EQ(sfemu::count_of(requests, "<ns1:query>"), 1u);
    EXPECT_EQ(sfemu::count_of(requests, "<ns1:queryMore>"), 2u);
    DALResetIterator(it);
    DALCloseIterator(it);
    EXPECT_EQ(GetDiagCount(stmt.diag), 0) << diag(stmt.diag);
}

} // namespace
