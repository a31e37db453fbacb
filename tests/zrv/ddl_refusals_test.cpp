// The Salesforce driver's definitions and transactions: every definition
// is refused on the request's statement, naming its operation; a rollback after accepted changes says they stay.
#include <gtest/gtest.h>

#include "zrv/zrv.h"
#include "zrv/zrv_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

TEST(Definitions, EachIsRefusedOnTheStatementNamingItsOperation) {
    Driver driver;
    int statement = 0;
    ZrvIterator it{};
    it.driver = &driver.handle;
    it.statement = reinterpret_cast<StmtHandle *>(&statement);
    TableInfo table{};
    const struct {
        int32_t result;
        const char *operation;
    } cases[] = {
        {ZRVCreateTable(&it, &table, 0, nullptr, 0, nullptr, 0, nullptr), "CREATE TABLE"},
        {ZRVDropTable(&it, &table), "DROP TABLE"},
        {ZRVCreateIndex(&it, &table, &table, 1, 0, nullptr), "CREATE INDEX"},
        {ZRVDropIndex(&it, &table, &table), "DROP INDEX"},
        {ZRVDropColumn(&it, &table, "Name", 2), "DROP COLUMN"},
        {ZRVAddColumn(&it, &table, 0, nullptr), "ADD COLUMN"},
    };
    ASSERT_EQ(posted().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result, DAL_ERROR);
        EXPECT_EQ(posted()[i].message, std::string("Driver does not support DDL (") + cases[i].operation + ")");
        EXPECT_EQ(posted()[i].sqlstate, "HY000");
        EXPECT_EQ(posted()[i].handle, &statement);
    }
}

TEST(Transactions, ARollbackAfterAcceptedChangesSaysTheyStay) {
    Driver driver;
    ConnHandle *connection = driver.handle.connection;
    EXPECT_EQ(ZRVStartTransaction(connection, &driver.handle), DAL_SUCCESS);
    // Nothing sent: both ends are silent.
    EXPECT_EQ(ZRVEndTransaction(connection, &driver.handle, 1), DAL_SUCCESS);
    zrv_count_change(&driver.handle);
    EXPECT_EQ(ZRVEndTransaction(connection, &driver.handle, 0), DAL_SUCCESS); // a commit starts the count again
    EXPECT_TRUE(posted().empty());
    zrv_count_change(&driver.handle);
    zrv_count_change(&driver.handle);
    EXPECT_EQ(ZRVEndTransaction(connection, &driver.handle, 1), DAL_SUCCESS_WITH_INFO);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].sqlstate, "01000");
    EXPECT_EQ(posted()[0].message, "2 change(s) of this transaction were already committed by Salesforce and stay");
    EXPECT_EQ(posted()[0].handle, connection);
    // A warning: the header it lands on keeps the call's success with information.
    EXPECT_EQ(posted()[0].code, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ZRVEndTransaction(connection, &driver.handle, 1), DAL_SUCCESS);
    // A change made outside a transaction is not the next one's.
    zrv_count_change(&driver.handle);
    EXPECT_EQ(ZRVStartTransaction(connection, &driver.handle), DAL_SUCCESS);
    EXPECT_EQ(ZRVEndTransaction(connection, &driver.handle, 1), DAL_SUCCESS);
    EXPECT_EQ(posted().size(), 1u);
}
