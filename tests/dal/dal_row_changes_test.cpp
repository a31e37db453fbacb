// Row changes through the layer: each reaches the link that owns the table
// with its keys, values and changed flags as given; a link without the slot
// is refused by the layer; a driver's refusal comes back with its record; a
// batch reaches the link's batch slot, or its one-row slots record by record.
#include <cstring>

#include "dal_fixture.h"

namespace {

using testdrv::state;

class DalRowChanges : public DalFixture {
protected:
    DalIterator *it = nullptr;
    TableInfo people{};
    Value id{}, name{};
    Restriction values[2]{};
    Restriction key{};

    void SetUp() override {
        DalFixture::SetUp();
        add_people();
        ASSERT_EQ(connect(), 0);
        it = DALOpenIterator(&stmt, conn.dal);
        ASSERT_NE(it, nullptr);
        people = lookup("People");
        id = integer(2);
        name = text("Bea");
        values[0].column_number = 1;
        values[0].value = &id;
        values[1].column_number = 2;
        values[1].value = &name;
        values[1].changed = 1;
        key.column_number = 0; // row keys count columns from 0
        key.op = 11;
        key.value = &id;
    }
    void TearDown() override {
        DALCloseIterator(it);
        DalFixture::TearDown();
    }
    static Value integer(int32_t n) {
        Value v{};
        v.node_type = VALUE_NODE_TYPE;
        v.type = VT_INTEGER;
        v.data.integer = n;
        return v;
    }
    static Value text(const char *t) {
        Value v{};
        v.node_type = VALUE_NODE_TYPE;
        v.type = VT_CHAR;
        v.data.text = const_cast<char *>(t);
        v.length = static_cast<int64_t>(std::strlen(t));
        return v;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto &row : state().find("People")->rows) out.push_back(row[1].null ? "~" : row[1].text);
        return out;
    }
};

TEST_F(DalRowChanges, ReachTheOwningDriverWithKeysValuesAndChangedFlags) {
    int32_t affected = 0, identity = 0;
    id = integer(4);
    EXPECT_EQ(DALInsert(it, &people, 2, values, &affected, &identity), 0);
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Bob", "~", "Bea"}));

    // Only the value marked changed is written.
    id = integer(2);
    name = text("Bo");
    affected = 0;
    EXPECT_EQ(DALUpdateRow(it, &people, 1, &key, 2, values, &affected, &identity), 0);
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Bo", "~", "Bea"}));
    const testdrv::RowChange &update = state().changes.at(1);
    ASSERT_EQ(update.keys.size(), 1u);
    EXPECT_EQ(update.keys[0].column, 0);
    EXPECT_EQ(update.keys[0].cell.text, "2");
    ASSERT_EQ(update.values.size(), 2u);
    EXPECT_FALSE(update.values[0].changed);
    EXPECT_TRUE(update.values[1].changed);
    EXPECT_EQ(update.values[1].cell.text, "Bo");

    affected = 0;
    EXPECT_EQ(DALDeleteRow(it, &people, 1, &key, &affected), 0);
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(DALDeleteRow(it, &people, 1, &key, &affected), 2); // gone now
    EXPECT_EQ(DALDeleteRow(it, &people, 0, nullptr, &affected), 0);
    EXPECT_EQ(affected, 3);
    EXPECT_TRUE(state().find("People")->rows.empty());
    EXPECT_EQ(diag(stmt.diag), "");

    // A table of the VIEWS link goes there, and that driver refuses.
    TableInfo views = people;
    views.driver_index = 0;
    EXPECT_EQ(DALInsert(it, &views, 2, values, &affected, &identity), 3);
    EXPECT_EQ(diag(stmt.diag), "HY000 General error: VIEWS driver is read only (INSERT)");
    EXPECT_EQ(state().changes.size(), 5u);
}

TEST_F(DalRowChanges, ALinkWithoutTheSlotIsRefusedWithoutACall) {
    DriverLink *link = conn.dal->links[DAL_DEFAULT_LINK];
    link->Insert = nullptr;
    link->UpdateRow = nullptr;
    link->DeleteRow = nullptr;
    int32_t affected = 0, identity = 0;
    EXPECT_EQ(DALInsert(it, &people, 2, values, &affected, &identity), 3);
    EXPECT_EQ(DALUpdateRow(it, &people, 1, &key, 2, values, &affected, &identity), 3);
    EXPECT_EQ(DALDeleteRow(it, &people, 1, &key, &affected), 3);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(diag(stmt.diag, n), "IM001 Driver does not support this function");
    EXPECT_TRUE(state().changes.empty());
    EXPECT_EQ(names().size(), 3u);
}

TEST_F(DalRowChanges, TheChangeATestFailsIsRefusedAndTheOthersApply) {
    state().fail_changes = {2};
    int32_t affected = 0, identity = 0;
    id = integer(7);
    EXPECT_EQ(DALInsert(it, &people, 2, values, &affected, &identity), 0);
    id = integer(8);
    affected = 0;
    EXPECT_EQ(DALInsert(it, &people, 2, values, &affected, &identity), 3);
    EXPECT_EQ(affected, 0);
    EXPECT_EQ(diag(stmt.diag), "HY000 injected change failure");
    id = integer(9);
    EXPECT_EQ(DALInsert(it, &people, 2, values, &affected, &identity), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Bob", "~", "Bea", "Bea"}));
    EXPECT_EQ(state().changes.size(), 3u);
}

// Four inserts in one batch whose third loses its reply: the first two are
// made, the third's outcome is unknown with the driver's record counted as
// its own, the fourth is never sent; the same through the batch slot and,
// for a link without it, record by record through Insert.
TEST_F(DalRowChanges, ABatchAnswersEachRecordAndStopsAtALostReply) {
    for (const bool slot : {true, false}) {
        SCOPED_TRACE(slot ? "batch slot" : "one-row slots");
        state().changes.clear();
        state().change_batches.clear();
        state().lose_changes = {3};
        if (!slot) conn.dal->links[DAL_DEFAULT_LINK]->ChangeRows = nullptr;
        const SQLINTEGER before = GetDiagCount(stmt.diag);
        Value ids[4] = {integer(11), integer(12), integer(13), integer(14)};
        Restriction records[4][2];
        DalRowChange rows[4] = {};
        for (int i = 0; i < 4; ++i) {
            records[i][0] = values[0];
            records[i][0].value = &ids[i];
            records[i][1] = values[1];
            rows[i].value_count = 2;
            rows[i].values = records[i];
        }
        EXPECT_EQ(DALChangeRows(it, &people, DAL_CHANGE_INSERT, 4, rows), DAL_OUTCOME_UNKNOWN);
        const DalCode outcomes[] = {DAL_SUCCESS, DAL_SUCCESS, DAL_OUTCOME_UNKNOWN, DAL_NOT_SENT};
        const int32_t posted[] = {0, 0, 1, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rows[i].outcome, outcomes[i]) << i;
            EXPECT_EQ(rows[i].posted, posted[i]) << i;
            EXPECT_EQ(rows[i].rows_affected, i < 3 ? 1 : 0) << i;
        }
        EXPECT_EQ(GetDiagCount(stmt.diag), before + 1);
        EXPECT_EQ(state().changes.size(), 3u) << "the fourth was never sent";
        EXPECT_EQ(state().change_batches, slot ? std::vector<int32_t>{4} : std::vector<int32_t>{});
    }
}

} // namespace
