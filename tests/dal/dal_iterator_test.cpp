// Request cursors: driver iterators opened on first use, time-outs handed on
// at every opening step, single-link scans and their end, capability
// questions, and fetching across links with each request's own skip marks.
#include "dal_fixture.h"

#include <cstdint>
#include <functional>

#include "qvsf/value_record.h"
#include "support/clock.h"

namespace {

using testdrv::state;

class Iterators : public DalFixture {
protected:
    void SetUp() override {
        DalFixture::SetUp();
        add_people();
        ASSERT_EQ(connect(), 0);
        info = lookup("People");
        state().calls.clear();
    }
    int32_t start(DalIterator *it, int32_t count = 0, Restriction **restrictions = nullptr) {
        return DALStartQuery(it, &info, nullptr, nullptr, count, restrictions);
    }
    std::string text(DalIterator *it, int32_t column) {
        char buffer[64];
        int64_t length = 0;
        EXPECT_EQ(DALGetData(it, column, 1, buffer, sizeof buffer, &length), 0);
        return length < 0 ? "NULL" : buffer;
    }
    TableInfo info{};
};

TEST_F(Iterators, DriverIteratorsOpenOnFirstUseOnly) {
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(state().trace(), ""); // nothing opened yet
    ASSERT_EQ(start(it), 0);
    ASSERT_EQ(DALFetch(it), 0);
    EXPECT_EQ(text(it, 2), "Ann");
    EXPECT_EQ(state().trace(), "OpenIterator StartQuery Fetch GetData");
    DALCloseIterator(it);
    EXPECT_EQ(state().calls.back().op, "CloseIterator");
}

TEST_F(Iterators, AnIteratorNeverOpenedClosesWithoutTheDriver) {
    DALCloseIterator(DALOpenIterator(&stmt, conn.dal));
    EXPECT_EQ(state().trace(), "");
}

TEST_F(Iterators, TheTimeOutReachesTheDriverAtEveryOpeningStep) {
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    DALSetTimeout(it, 7);
    ASSERT_EQ(start(it), 0);
    ASSERT_EQ(DALFetch(it), 0);
    EXPECT_EQ(state().trace(), "OpenIterator SetTimeout StartQuery SetTimeout Fetch");
    EXPECT_EQ(state().calls_of("SetTimeout")[1].detail, "7");
    DALSetTimeout(it, 0); // none: the driver is not told
    ASSERT_EQ(DALFetch(it), 0);
    EXPECT_EQ(state().calls_of("SetTimeout").size(), 2u);
    DALCloseIterator(it);
}

TEST_F(Iterators, AnIteratorTheDriverRefusesStaysPendingAndIsTriedAgain) {
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    state().open_iterator_fails = true;
    EXPECT_EQ(start(it), 3);
    EXPECT_EQ(diag(stmt.diag), "HY001 test driver has no iterator");
    EXPECT_EQ(it->pending[2], 1);
    state().open_iterator_fails = false;
    EXPECT_EQ(start(it), 0);
    EXPECT_EQ(state().calls_of("OpenIterator").size(), 2u);
    DALCloseIterator(it);
}

TEST_F(Iterators, AfterTheLastRowEveryReadIsNullAndFetchAsksTheDriver) {
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_EQ(start(it), 0);
    for (int row = 0; row < 3; row++) ASSERT_EQ(DALFetch(it), 0);
    EXPECT_EQ(text(it, 2), "NULL"); // the third row's NULL, read from the driver
    EXPECT_EQ(DALFetch(it), 2);
    size_t reads = state().calls_of("GetData").size();
    EXPECT_EQ(text(it, 1), "NULL");
    EXPECT_EQ(state().calls_of("GetData").size(), reads); // not asked
    EXPECT_EQ(DALFetch(it), 2);
    EXPECT_EQ(state().calls_of("Fetch").size(), 5u);
    // A reset rewinds the scan for a new start.
    DALResetIterator(it);
    ASSERT_EQ(start(it), 0);
    ASSERT_EQ(DALFetch(it), 0);
    EXPECT_EQ(text(it, 1), "1");
    DALCloseIterator(it);
}

TEST_F(Iterators, RestrictionsReachTheDriverUnchanged) {
    Value two{};
    two.node_type = VALUE_NODE_TYPE;
    two.type = VT_INTEGER;
    two.data.integer = 2;
    Restriction r{};
    r.column_number = 1;
    r.op = 8; // ">"
    r.value = &two;
    Restriction *list[] = {&r};
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_EQ(start(it, 1, list), 0);
    EXPECT_EQ(state().calls_of("StartQuery")[0].detail, "People AND 1 op 8 2");
    ASSERT_EQ(DALFetch(it), 0);
    EXPECT_EQ(text(it, 1), "3");
    EXPECT_EQ(DALFetch(it), 2);
    DALCloseIterator(it);
}

TEST_F(Iterators, APassedDeadlineStopsTheFetchBeforeTheDriver) {
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_EQ(start(it), 0);
    stmt.deadline = qv_clock_seconds() - 5;
    EXPECT_EQ(DALFetch(it), 3);
    EXPECT_EQ(state().calls_of("Fetch").size(), 0u);
    EXPECT_EQ(diag(stmt.diag).substr(0, 5), "HYT00");
    stmt.deadline = 0;
    DALCloseIterator(it);
}

// A key re-read goes to the table's link with the lock request; the row it
// finds is read from that link even after another request used the
// iterator, shows changes made meanwhile, and a removed row answers 2.
TEST_F(Iterators, ARowIsReadAgainByItsKey) {
    Value key{};
    key.node_type = VALUE_NODE_TYPE;
    key.type = VT_INTEGER;
    key.data.integer = 2;
    Restriction r{};
    r.column_number = 0; // 0-based in row keys
    r.op = 11;
    r.value_node = reinterpret_cast<void *>(1);
    r.value = &key;
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_EQ(start(it), 0);
    ASSERT_EQ(DALFetch(it), 0);
    state().find("People")->rows[1][1] = "Bea";
    ASSERT_EQ(DALFetchRow(it, &info, nullptr, 1, &r, 1, nullptr), 0);
    EXPECT_EQ(state().calls_of("FetchRow")[0].detail, "People lock 1 1 op 11 2");
    EXPECT_EQ(text(it, 2), "Bea");
    state().find("People")->rows.erase(state().find("People")->rows.begin() + 1);
    EXPECT_EQ(DALFetchRow(it, &info, nullptr, 1, &r, 0, nullptr), 2);
    stmt.deadline = qv_clock_seconds() - 5;
    EXPECT_EQ(DALFetchRow(it, &info, nullptr, 1, &r, 0, nullptr), 3);
    EXPECT_EQ(state().calls_of("FetchRow").size(), 2u);
    stmt.deadline = 0;
    DALCloseIterator(it);
}

struct InfoCase {
    bool has_slot;
    int32_t driver_index;
    DalInfoCode code;
    int32_t set; // the driver's answer for the code (-1: none set)
    int32_t result;
    int32_t answer; // after the call; starts as 99
};

class Capabilities : public DalFixture, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(Capabilities, AreAskedOfTheTablesDriver) {
    const InfoCase &c = GetParam();
    state().has_get_info = c.has_slot;
    if (c.set >= 0) state().info[c.code] = c.set;
    ASSERT_EQ(connect(), 0);
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    TableInfo table{};
    table.driver_index = c.driver_index;
    int32_t answer = 99;
    EXPECT_EQ(DALGetInfo(it, &table, c.code, &answer), c.result);
    EXPECT_EQ(answer, c.answer);
    DALCloseIterator(it);
}

INSTANTIATE_TEST_SUITE_P(Codes, Capabilities,
                         ::testing::Values(InfoCase{true, 2, DAL_INFO_RESTRICTIONS, 6, 0, 6},
                                           InfoCase{true, 2, DAL_INFO_OR_RESTRICTIONS, 1, 0, 1},
                                           InfoCase{true, 2, DAL_INFO_LEADING_COLUMN, -1, 0,
                                                    99},                                        // the driver leaves it
                                           InfoCase{false, 2, DAL_INFO_RESTRICTIONS, 6, 2, 99}, // no slot: 2, untouched
                                           InfoCase{true, 0, DAL_INFO_RESTRICTIONS, 6, 2, 99},  // VIEWS has none
                                           InfoCase{true, 1, DAL_INFO_NUMERIC_STRUCT, 1, 2, 99}), // nor INFO_SCHEMA
                         CaseName());

TEST_F(DalFixture, TheCostFactorIsADouble) {
    state().cost_factor = 2.5;
    ASSERT_EQ(connect(), 0);
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    TableInfo table{};
    table.driver_index = 2;
    double cost = 0;
    EXPECT_EQ(DALGetInfo(it, &table, DAL_INFO_COST_FACTOR, &cost), 0);
    EXPECT_EQ(cost, 2.5);
    DALCloseIterator(it);
}

// Links whose iterators give `rows` rows each; GetData answers the link.
int opened[3];

void *counting_open(StmtHandle *, void *dh) {
    int index = static_cast<int>(reinterpret_cast<intptr_t>(dh));
    opened[index]++;
    return new int32_t[2]{index, 2};
}
void counting_close(void *it) { delete[] static_cast<int32_t *>(it); }
DalCode counting_fetch(void *it) { return static_cast<int32_t *>(it)[1]-- > 0 ? DAL_SUCCESS : DAL_NO_DATA; }
DalCode counting_data(void *it, int32_t, int32_t, void *buffer, int64_t, int64_t *length) {
    *static_cast<int32_t *>(buffer) = static_cast<int32_t *>(it)[0];
    *length = 4;
    return DAL_SUCCESS;
}

class AcrossLinks : public DalFixture, public ThreeLinks {
protected:
    void SetUp() override {
        DalFixture::SetUp();
        for (int i = 0; i < 3; i++) {
            links[i].OpenIterator = counting_open;
            links[i].CloseIterator = counting_close;
            links[i].Fetch = counting_fetch;
            links[i].GetData = counting_data;
            opened[i] = 0;
        }
        wire(&conn);
    }
    // The links each row came from, in order.
    std::string rows(DalIterator *it) {
        std::string out;
        while (DALFetch(it) == 0) {
            int32_t link = -1;
            int64_t length = 0;
            EXPECT_EQ(DALGetData(it, 1, 4, &link, 4, &length), 0);
            out += std::to_string(link);
        }
        return out;
    }
};

TEST_F(AcrossLinks, RowsComeFromEveryLinkInIndexOrder) {
    DalIterator *it = DALOpenIterator(&stmt, &dal);
    EXPECT_EQ(rows(it), "001122");
    EXPECT_EQ(DALFetch(it), 2);
    DALCloseIterator(it);
    EXPECT_EQ(opened[0] + opened[1] + opened[2], 3);
}

TEST_F(AcrossLinks, ASkipMarkBelongsToItsRequestOnly) {
    DalIterator *routed = DALOpenIterator(&stmt, &dal);
    DalIterator *other = DALOpenIterator(&stmt, &dal);
    ASSERT_EQ(dal_open_links(routed, -1), 0);
    routed->link_status[0] = DAL_LINK_SKIP;
    routed->link_status[2] = DAL_LINK_SKIP;
    EXPECT_EQ(rows(routed), "11");
    EXPECT_EQ(rows(other), "001122"); // the other request sees no marks
    DALCloseIterator(routed);
    DALCloseIterator(other);
}

DalCode counting_start(void *, TableInfo *, ColumnInfo *, int32_t *, int32_t, Restriction **) { return DAL_SUCCESS; }
DalCode counting_row(void *, TableInfo *, ColumnInfo *, int32_t, Restriction *, int32_t, void *) { return DAL_SUCCESS; }
// A fetched row is read from the link that gave it; every call that moves
// the request on (to another link, a new row stream, the end of one) is
// followed by reads from where it went, with no fetch between them.
TEST_F(AcrossLinks, ReadsFollowTheRequestWhereverItMoves) {
    for (DriverLink &link : links) {
        link.StartQuery = counting_start;
        link.FetchRow = counting_row;
    }
    TableInfo tables[3] = {};
    for (int i = 0; i < 3; i++) tables[i].driver_index = i;
    struct Step {
        const char *what;
        std::function<DalCode(DalIterator *)> move;
        int32_t answer;
        int32_t read; // the link the next read comes from; -1: NULL
    };
    // A start on the table of link `link`, then its first row when `fetch`.
    auto start = [&](int link, bool fetch) {
        return [&tables, link, fetch](DalIterator *it) {
            const DalCode rc = DALStartQuery(it, &tables[link], nullptr, nullptr, 0, nullptr);
            return rc != DAL_SUCCESS || !fetch ? rc : DALFetch(it);
        };
    };
    auto fetch = [](DalIterator *it) { return DALFetch(it); };
    const Step steps[] = {
        {"a row of link 2", start(2, true), 0, 2},
        {"a start on link 1", start(1, false), 0, 1},
        {"a row of link 1", fetch, 0, 1},
        {"a key read on link 0",
         [&](DalIterator *it) { return DALFetchRow(it, &tables[0], nullptr, 0, nullptr, 0, nullptr); }, 0, 0},
        {"a row of link 1 again", start(1, true), 0, 1},
        {"link 2's row again, its last", start(2, true), 0, 2},
        {"past link 2's last row", fetch, 2, -1},
        {"a reset, on link 0", [](DalIterator *it) { return DALResetIterator(it); }, 0, 0},
    };
    DalIterator *it = DALOpenIterator(&stmt, &dal);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.move(it), step.answer);
        int32_t link = -1;
        int64_t length = 0;
        EXPECT_EQ(DALGetData(it, 1, 4, &link, 4, &length), 0);
        EXPECT_EQ(length < 0 ? -1 : link, step.read);
    }
    DALCloseIterator(it);
}

TEST_F(AcrossLinks, ALinkThatMakesNoIteratorsGivesNoRows) {
    links[0].OpenIterator = nullptr;
    DalIterator *it = DALOpenIterator(&stmt, &dal);
    EXPECT_EQ(rows(it), "1122");
    DALCloseIterator(it);
}

TEST_F(AcrossLinks, ANullLinkIsSkipped) {
    pointers[1] = nullptr;
    DalIterator *it = DALOpenIterator(&stmt, &dal);
    EXPECT_EQ(rows(it), "0022");
    DALCloseIterator(it);
    EXPECT_EQ(opened[1], 0);
}

} // namespace
