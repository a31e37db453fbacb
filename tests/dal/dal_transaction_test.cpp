// Data-access transactions: each driver started and ended once per
// transaction, and the layer's own view after a failing driver.
#include "dal_fixture.h"

namespace {

using testdrv::state;

TEST_F(DalFixture, TwoStartsAndOneEndReachTheDriverOnceEach) {
    ASSERT_EQ(connect(), 0);
    state().calls.clear();
    EXPECT_EQ(DALStartTransaction(&conn, conn.dal), 0);
    EXPECT_EQ(DALStartTransaction(&conn, conn.dal), 0);
    EXPECT_EQ(conn.dal->in_transaction, 1);
    EXPECT_EQ(DALEndTransaction(&conn, conn.dal, 1), 0);
    EXPECT_EQ(DALEndTransaction(&conn, conn.dal, 0), 0);  // none open: nobody asked
    EXPECT_EQ(state().trace(), "StartTransaction EndTransaction");
    EXPECT_EQ(state().calls_of("EndTransaction")[0].detail, "1");
    EXPECT_EQ(conn.dal->in_transaction, 0);
}

TEST_F(DalFixture, AFailingStartStillCountsAsInATransaction) {
    ASSERT_EQ(connect(), 0);
    state().start_transaction_result = 3;
    EXPECT_EQ(DALStartTransaction(&conn, conn.dal), 3);
    EXPECT_EQ(conn.dal->in_transaction, 1);
    EXPECT_EQ(DALEndTransaction(&conn, conn.dal, 0), 0);
    EXPECT_EQ(conn.dal->in_transaction, 0);
}

}  // namespace
