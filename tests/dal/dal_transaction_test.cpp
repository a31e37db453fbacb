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
    EXPECT_EQ(DALEndTransaction(&conn, conn.dal, 0), 0); // none open: nobody asked
    EXPECT_EQ(state().trace(), "StartTransaction EndTransaction");
    EXPECT_EQ(state().calls_of("EndTransaction")[0].detail, "1");
    EXPECT_EQ(conn.dal->in_transaction, 0);
}

TEST_F(DalFixture, AFailingStartStillCountsAsInATransaction) {
    ASSERT_EQ(connect(), 0);
    state().start_transaction_result = DAL_ERROR;
    EXPECT_EQ(DALStartTransaction(&conn, conn.dal), 3);
    EXPECT_EQ(conn.dal->in_transaction, 1);
    EXPECT_EQ(DALEndTransaction(&conn, conn.dal, 0), 0);
    EXPECT_EQ(conn.dal->in_transaction, 0);
}

// Links whose drivers answer the transaction calls with set codes and note
// which link was asked.
int32_t answers[3];
std::string asked;

DalCode answer_of(void *dh) {
    int index = static_cast<int>(reinterpret_cast<intptr_t>(dh));
    asked += std::to_string(index);
    return static_cast<DalCode>(answers[index]);
}
DalCode noting_start(ConnHandle *, void *dh) { return answer_of(dh); }
DalCode noting_end(ConnHandle *, void *dh, int32_t) { return answer_of(dh); }

struct TransactionCase {
    int32_t answers[3];
    int32_t result;
    const char *asked; // the links called, in order
};

class Transactions : public DalFixture, public ThreeLinks, public ::testing::WithParamInterface<TransactionCase> {
protected:
    void SetUp() override {
        DalFixture::SetUp();
        for (int i = 0; i < 3; i++) {
            links[i].StartTransaction = noting_start;
            links[i].EndTransaction = noting_end;
            answers[i] = GetParam().answers[i];
        }
        wire(&conn);
        asked.clear();
    }
};

TEST_P(Transactions, StartAndEndStopAtAFailingLink) {
    const TransactionCase &c = GetParam();
    EXPECT_EQ(DALStartTransaction(&conn, &dal), c.result);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(dal.in_transaction, 1);
    asked.clear();
    EXPECT_EQ(DALEndTransaction(&conn, &dal, 0), c.result);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(dal.in_transaction, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Transactions,
                         ::testing::Values(TransactionCase{{0, 0, 0}, 0, "012"},
                                           TransactionCase{{0, 1, 0}, 1, "012"}, // information does not stop the loop
                                           TransactionCase{{1, 3, 0}, 3, "01"},  // a failure does, and wins
                                           TransactionCase{{3, 0, 0}, 3, "0"}, TransactionCase{{0, 2, 0}, 0, "012"}),
                         CaseName());

} // namespace
