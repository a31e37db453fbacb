// Table lookup across links: the order in which links are asked, what stops
// the search, link names, and the column descriptions from the owner.
#include "dal_fixture.h"

#include <cstdint>
#include <vector>

namespace {

// Three links whose GetTableInfo answers a code set per link and records
// which link was asked; the driver handle is the link's index.
std::vector<int> asked;
int32_t answers[3];

DalCode answering(StmtHandle *, void *dh, const char *, int32_t, const char *, int32_t, const char *, int32_t,
                  TableInfo *) {
    int index = static_cast<int>(reinterpret_cast<intptr_t>(dh));
    asked.push_back(index);
    return static_cast<DalCode>(answers[index]);
}

struct LookupCase {
    int32_t answers[3];
    const char *link_name;  // given to DALGetTableInfo
    std::vector<int> asked; // links asked, in order
    int32_t result;
    int32_t owner; // driver_index written, -1 none
};

class Lookup : public DalFixture, public ThreeLinks, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, AsksTheLinksFromTheLastToTheFirst) {
    const LookupCase &c = GetParam();
    const char *names[3] = {"$$$VIEWS$$$", "$$$INFO_SCHEMA$$$", "Remote"};
    for (int i = 0; i < 3; i++) {
        links[i].GetTableInfo = answering;
        snprintf(links[i].link_name, sizeof links[i].link_name, "%s", names[i]);
        answers[i] = c.answers[i];
    }
    wire(&conn);
    asked.clear();
    TableInfo info{};
    info.driver_index = -1;
    EXPECT_EQ(DALGetTableInfo(&stmt, &dal, c.link_name, 0, nullptr, 0, nullptr, 0, "T", 0, &info), c.result);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(info.driver_index, c.owner);
    if (c.owner >= 0) {
        EXPECT_STREQ(info.link_name, names[c.owner]);
    }
}

INSTANTIATE_TEST_SUITE_P(Order, Lookup,
                         ::testing::Values(
                             // The default driver first; INFO_SCHEMA only after it answered 4.
                             LookupCase{{0, 0, 0}, nullptr, {2}, 0, 2}, LookupCase{{0, 1, 4}, nullptr, {2, 1}, 1, 1},
                             LookupCase{{0, 4, 4}, "", {2, 1, 0}, 0, 0},
                             LookupCase{{4, 4, 4}, nullptr, {2, 1, 0}, 4, -1},
                             // 2 and 3 stop the search at once.
                             LookupCase{{0, 0, 3}, nullptr, {2}, 3, -1}, LookupCase{{0, 2, 4}, nullptr, {2, 1}, 2, -1},
                             // A link name asks only that link, compared without regard to case.
                             LookupCase{{0, 0, 0}, "$$$info_schema$$$", {1}, 0, 1},
                             LookupCase{{0, 0, 0}, "Nowhere", {}, 4, -1}),
                         CaseName());

TEST_F(DalFixture, ATableOfTheDefaultDriverIsOwnedByIt) {
    add_people();
    ASSERT_EQ(connect(), 0);
    TableInfo info = lookup("People");
    EXPECT_EQ(info.driver_index, 2);
    EXPECT_EQ(info.column_count, 2);
    EXPECT_EQ(info.pass_through, 0); // no link prepares whole statements
    lookup("Nowhere", 4);
}

TEST_F(DalFixture, ColumnInfoComesFromTheOwnerWithItsIndexAndNoUseMarked) {
    add_people();
    ASSERT_EQ(connect(), 0);
    TableInfo info = lookup("People");
    ColumnInfo columns[2];
    ASSERT_EQ(DALGetColumnInfo(&stmt, conn.dal, nullptr, 0, "sf", 0, "People", 0, 2, columns, &info), 0);
    EXPECT_STREQ(columns[1].column, "Name");
    EXPECT_EQ(columns[1].type.concise_type, 12);
    EXPECT_EQ(columns[1].column_number, 2);
    for (const ColumnInfo &c : columns) {
        EXPECT_EQ(c.driver_index, 2);
        EXPECT_EQ(c.used, 0);
    }
    // The INFO_SCHEMA link describes its views (answering 0 once copied),
    // and only those, compared with case.
    info.driver_index = 1;
    EXPECT_EQ(DALGetColumnInfo(&stmt, conn.dal, nullptr, 0, "INFO_SCHEMA", 0, "TABLES", 0, 2, columns, &info), 0);
    EXPECT_STREQ(columns[1].column, "TABLE_SCHEM");
    EXPECT_EQ(columns[1].type.octet_length, 128);
    EXPECT_EQ(columns[1].driver_index, 1);
    EXPECT_EQ(DALGetColumnInfo(&stmt, conn.dal, nullptr, 0, "INFO_SCHEMA", 0, "tables", 0, 2, columns, &info), 4);
}

} // namespace
