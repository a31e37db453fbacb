// Whether the Salesforce driver holds an object's rows is answered for each
// object: a statement over a large object (whose WHERE goes to the service)
// leaves a later statement over small objects planned and run as it is on a
// fresh connection. The engine runs in this process over an emulator
// instance of the test's own, and every start the engine asks of the driver
// is counted through the link's StartQuery slot.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/emulator_fixture.h"
#include "dal/dal.h"
#include "qvsf/handles.h"
#include "zrv/zrv.h"

namespace {

// Accounts beside the org's own, none with a contact: each is an outer row
// of the EXISTS below. Lots of a custom object, more than one batch of the
// service's, so that a selective query on it sends its WHERE.
constexpr int kAccounts = 120, kLots = 2300;

std::map<std::string, int> starts; // by object

int starts_of(const std::map<std::string, int> &counted, const char *object) {
    auto at = counted.find(object);
    return at == counted.end() ? 0 : at->second;
}

DalCode counting_start(void *it, TableInfo *table, ColumnInfo *columns, int32_t *used, int32_t count,
                       Restriction **restrictions) {
    ++starts[table->table];
    return ZRVStartQuery(it, table, columns, used, count, restrictions);
}

std::unique_ptr<sfemu::Emulator> emulator;

class HeldRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(sfemu::start(emulator, sfemu::Options().without_driver()));
        std::string accounts = "[";
        for (int i = 0; i < kAccounts; ++i)
            accounts += std::string(i ? "," : "") + R"({"Name": "Held )" + std::to_string(i) + R"("})";
        ASSERT_NE(emulator->call("POST", "/records/Account", accounts + "]"), "");
        for (int from = 0; from < kLots; from += 500) {
            std::string lots = "[";
            for (int i = from; i < std::min(kLots, from + 500); ++i)
                lots += std::string(i > from ? "," : "") + R"({"Name": "Lot )" + std::to_string(i) +
                        R"(", "Count__c": )" + std::to_string(i) + "}";
            ASSERT_NE(emulator->call("POST", "/records/Everything__c", lots + "]"), "");
        }
    }
    static void TearDownTestSuite() { emulator.reset(); }

    void SetUp() override {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
    }
    void TearDown() override {
        disconnect();
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // A fresh connection (filter_local left at its default) whose
    // Salesforce link counts its starts.
    void connect() {
        disconnect();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
        std::string text = emulator->login_attributes();
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << text;
        DalConnection *dal = static_cast<ConnHandle *>(dbc)->dal;
        ASSERT_NE(dal, nullptr);
        bool counted = false;
        for (int32_t i = 0; i < dal->link_count; ++i) {
            DriverLink *link = dal->links[i];
            if (link && link->StartQuery == ZRVStartQuery) {
                link->StartQuery = counting_start;
                counted = true;
            }
        }
        ASSERT_TRUE(counted);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }
    void disconnect() {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        dbc = SQL_NULL_HDBC;
    }

    // The rows `text` gives, counted; -1 when it fails.
    int run(const char *text) {
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)), SQL_NTS)))
            return -1;
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) ++rows;
        SQLCloseCursor(stmt);
        return rows;
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// Accounts with a contact whose account has an opportunity: three levels
// of correlated EXISTS over three small objects.
constexpr const char *kExists =
    "SELECT a.Name FROM Account a WHERE EXISTS (SELECT c.Id FROM Contact c WHERE c.AccountId = a.Id AND "
    "EXISTS (SELECT o.Id FROM Opportunity o WHERE o.AccountId = c.AccountId))";
// A selective query on the large object: its first batch is let go and its
// WHERE sent.
constexpr const char *kLarge = "SELECT Name FROM Everything__c WHERE Count__c = 7";

// The EXISTS after the large object's query asks as many starts of each
// small object as it does alone on a fresh connection (its inner objects'
// rows kept for the statement, not started again per outer row), and gives
// the same rows.
TEST_F(HeldRows, ALargeObjectReadBeforeLeavesTheNextStatementsStartsAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(connect());
    starts.clear();
    const int alone_rows = run(kExists);
    ASSERT_GT(alone_rows, 0);
    const std::map<std::string, int> alone = starts;
    ASSERT_LT(starts_of(alone, "Contact") + starts_of(alone, "Opportunity"), kAccounts)
        << "the inner sides run per outer row alone";

    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(run(kLarge), 1);
    starts.clear();
    EXPECT_EQ(run(kExists), alone_rows);
    for (const char *object : {"Account", "Contact", "Opportunity"}) {
        SCOPED_TRACE(object);
        EXPECT_LE(starts_of(starts, object), starts_of(alone, object) + 2);
    }
    // The large object itself is still answered by its WHERE at every start.
    int32_t held = -1;
    TableInfo lots{};
    std::snprintf(lots.table, sizeof lots.table, "Everything__c");
    DalConnection *dal = static_cast<ConnHandle *>(dbc)->dal;
    for (int32_t i = 0; i < dal->link_count; ++i) {
        DriverLink *link = dal->links[i];
        if (link && link->StartQuery == counting_start) {
            ASSERT_EQ(link->GetInfo(link->driver_handle, &lots, DAL_INFO_HELD_ROWS, &held), DAL_SUCCESS);
        }
    }
    EXPECT_EQ(held, 0);
}

} // namespace
