// Long values streamed from a driver into a LongBuffer: the pieces the
// driver is asked for, the lengths kept, NULL, and a failing read.
#include "dal_fixture.h"

#include <string>

#include "support/long_buffer.h"

namespace {

using testdrv::state;

struct LongCase {
    int32_t sql_type; // -1 LONG VARCHAR, -4 LONG VARBINARY
    size_t length;    // of the value; npos: NULL
    size_t reads;     // GetData calls
};

class LongValues : public DalFixture, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongValues, ArriveInChunkSizedPieces) {
    const LongCase &c = GetParam();
    std::string value;
    for (size_t i = 0; c.length != std::string::npos && i < c.length; i++) value += static_cast<char>('a' + i % 26);
    testdrv::Table t;
    t.name = "Notes";
    t.columns = {{"Id", 4, 10}, {"Body", c.sql_type, 100000}};
    t.rows = {{"1", c.length == std::string::npos ? testdrv::Cell::Null() : testdrv::Cell(value)}};
    state().add_table(t);
    ASSERT_EQ(connect(), 0);
    TableInfo info = lookup("Notes");
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_EQ(DALStartQuery(it, &info, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(DALFetch(it), 0);

    LongBuffer *buffer = allocate_long_buffer(conn.memory, 0, 1, nullptr, c.sql_type);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(restart_long_buffer(buffer, it));
    EXPECT_EQ(buffer->complete, 1);
    EXPECT_EQ(buffer->iterator, it);
    EXPECT_EQ(buffer->is_null, c.length == std::string::npos ? 1 : 0);
    EXPECT_EQ(static_cast<size_t>(buffer->total_length), c.length == std::string::npos ? 0 : c.length);
    auto reads = state().calls_of("GetData");
    EXPECT_EQ(reads.size(), c.reads);
    for (const auto &r : reads) EXPECT_EQ(r.detail, std::string("2 ") + (c.sql_type == -1 ? "1" : "-2") + " 1024");

    // The whole value reads back from the working file.
    std::string back(value.size() + 1, '\0');
    SQLLEN length = 0;
    if (!value.empty()) {
        EXPECT_EQ(extract_from_long_buffer(buffer, back.data(), static_cast<SQLLEN>(back.size()), &length, 0),
                  LongReadResult::rest_delivered);
        EXPECT_EQ(back.substr(0, value.size()), value);
    }
    release_long_buffer(buffer);
    DALCloseIterator(it);
}

INSTANTIATE_TEST_SUITE_P(Pieces, LongValues,
                         ::testing::Values(LongCase{-1, 2500, 3}, // 1023 + 1023 + 454
                                           LongCase{-1, 2046, 2}, // the second full piece is the last
                                           LongCase{-1, 1022, 1}, LongCase{-4, 2500, 3}, // 1024 + 1024 + 452
                                           LongCase{-4, 0, 1}, LongCase{-1, std::string::npos, 1}),
                         CaseName());

TEST_F(DalFixture, AFailingReadAnswersMinusOne) {
    add_people();
    ASSERT_EQ(connect(), 0);
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    TableInfo info = lookup("People");
    ASSERT_EQ(DALStartQuery(it, &info, nullptr, nullptr, 0, nullptr), 0);
    // No row fetched yet: the driver refuses the read.
    LongBuffer *buffer = allocate_long_buffer(conn.memory, 0, 1, nullptr, -1);
    EXPECT_FALSE(restart_long_buffer(buffer, it));
    EXPECT_EQ(buffer->complete, 0);
    EXPECT_EQ(diag(stmt.diag).substr(0, 5), "07009");
    release_long_buffer(buffer);
    DALCloseIterator(it);
}

} // namespace
