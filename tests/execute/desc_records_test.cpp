// Record arrays of descriptors: growing keeps the records already there,
// contracting only touches application descriptors, trimming stops at the
// bookmark record, record pools are replaced, and the C-type table of
// parameter binding.
#include <gtest/gtest.h>

#include "common/handle_fixture.h"
#include "execute/descriptors.h"
#include "qvsf/handles.h"
#include "support/value_ops.h"
#include "support/memory.h"

namespace {

// A statement's descriptors from the static archive's own allocation.
struct DescFixture : HandleFixture {
    // The cast relies on the handle the application holds being the StmtHandle itself, so the
    // tests reach the descriptors without a lookup.
    StmtHandle &s() { return *static_cast<StmtHandle *>(stmt); }
};

// Only the address of this is used, as a non-null pointer to recognise later; its value is never
// read.
int marker;

} // namespace

TEST_F(DescFixture, ExpandKeepsRecordsAndZeroFillsNewOnes) {
    DescHandle *ard = s().ard;
    ASSERT_EQ(expand_desc(ard, 2, 0), 0);
    EXPECT_EQ(ard->count, 2);
    ard->records[2].data_ptr = &marker;
    // Record 0 is the bookmark record and lies outside count, so it gets a mark of its own to show
    // that growing carries it over too.
    ard->records[0].indicator_ptr = reinterpret_cast<SQLLEN *>(&marker);
    ASSERT_EQ(expand_desc(ard, 1, 0), 0); // already there: nothing changes
    EXPECT_EQ(ard->count, 2);
    ASSERT_EQ(expand_desc(ard, 4, 1), 0); // 4 plus the bookmark
    EXPECT_EQ(ard->count, 5);
    EXPECT_EQ(ard->records[2].data_ptr, &marker);
    EXPECT_EQ(ard->records[0].indicator_ptr, reinterpret_cast<SQLLEN *>(&marker));
    // The bound is inclusive because records are numbered from 1 after the bookmark record: a
    // count of 5 means indexes 0 to 5.
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(ard->records[i].data_ptr, nullptr);
}

TEST_F(DescFixture, ContractOnlyTouchesApplicationDescriptors) {
    for (DescHandle *d : {s().ard, s().apd, s().ipd}) {
        ASSERT_EQ(expand_desc(d, 3, 0), 0);
        d->records[3].data_ptr = &marker;
        // The call answers 0 for the IPD as well, although it leaves that descriptor alone, so
        // only count and the record show whether anything was dropped.
        EXPECT_EQ(contract_desc(d, 1, 0), 0);
        bool application = d->kind == DESC_ARD || d->kind == DESC_APD;
        EXPECT_EQ(d->count, application ? 1 : 3) << d->kind;
        // Record 3 is read after count fell to 1, so contracting has to clear the dropped record
        // in place and leave the array readable.
        EXPECT_EQ(d->records[3].data_ptr, application ? nullptr : &marker) << d->kind;
    }
}

TEST_F(DescFixture, TrimStopsAtZero) {
    DescHandle *ard = s().ard;
    ASSERT_EQ(expand_desc(ard, 4, 0), 0);
    // One non-null pointer keeps a record. Trimming from 4 drops 4 and 3 and stops at 2; record 1
    // stays although it is unbound, because only trailing records go.
    ard->records[2].octet_length_ptr = reinterpret_cast<SQLLEN *>(&marker);
    trim_desc(ard);
    EXPECT_EQ(ard->count, 2);
    ard->records[2].octet_length_ptr = nullptr;
    ard->records[0].data_ptr = &marker; // a bound bookmark does not count
    trim_desc(ard);
    EXPECT_EQ(ard->count, 0);
    ard->records[0].data_ptr = nullptr;
    // With the bookmark record unbound as well, nothing is left to stop the trim except the limit
    // at zero.
    trim_desc(ard);
    EXPECT_EQ(ard->count, 0);
}

TEST_F(DescFixture, BookmarkRecordAndPools) {
    DescHandle *ard = s().ard;
    ASSERT_EQ(create_bookmark_field(ard), 0);
    ASSERT_NE(ard->records, nullptr);
    EXPECT_EQ(ard->count, 0);
    DescRecord *first = ard->records;
    ASSERT_EQ(create_bookmark_field(ard), 0); // already there
    // The same address shows that the second call kept the array, so pointers into it stay valid.
    EXPECT_EQ(ard->records, first);

    // The IRD starts without a pool; growing it makes one.
    DescHandle *ird = s().ird;
    EXPECT_EQ(ird->record_pool, nullptr);
    ASSERT_EQ(expand_desc(ird, 1, 0), 0);
    EXPECT_NE(ird->record_pool, nullptr);
    // Pool, count and records have to be reset together: a count left at 1 would promise a record
    // that the null array no longer has.
    EXPECT_EQ(release_pd(ird), StepResult::done);
    EXPECT_EQ(ird->record_pool, nullptr);
    EXPECT_EQ(ird->count, 0);
    EXPECT_EQ(ird->records, nullptr);

    // Unlike the calls above, this discards what the descriptor held, bookmark record included, so
    // `first` must not be used from here on.
    ASSERT_EQ(create_pd(ard), StepResult::done);
    EXPECT_EQ(ard->records, nullptr);
    EXPECT_EQ(ard->count, 0);
    EXPECT_NE(ard->record_pool, nullptr);
}

TEST(CheckIpdType, Table) {
    struct Case {
        int sql_type, c_type, accepted;
    };
    // The pairs mix the older codes (SQL_TIME) with the newer ones (SQL_TYPE_TIME). Direction
    // matters: a date accepts a timestamp buffer but not a time one.
    const Case cases[] = {
        {SQL_INTEGER, SQL_C_WCHAR, 0},
        {SQL_VARCHAR, SQL_C_WCHAR, 1},
        {SQL_TYPE_TIMESTAMP, SQL_C_SHORT, 0},
        {SQL_INTEGER, SQL_C_DEFAULT, 1},
        {0, SQL_C_DEFAULT, 1},
        {0, SQL_C_CHAR, 0},
        {SQL_INTEGER, SQL_C_CHAR, 1},
        {SQL_BIGINT, SQL_C_UBIGINT, 1},
        {SQL_BIT, SQL_C_TYPE_DATE, 0},
        {SQL_DOUBLE, SQL_C_INTERVAL_DAY, 0},
        {SQL_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, 1},
        {SQL_TYPE_DATE, SQL_C_TYPE_TIME, 0},
        {SQL_TIME, SQL_C_TIMESTAMP, 1},
        {SQL_TYPE_TIME, SQL_C_DATE, 0},
        {SQL_TIMESTAMP, SQL_C_TYPE_TIME, 1},
        {SQL_TYPE_TIMESTAMP, SQL_C_BINARY, 1},
        {SQL_INTERVAL_HOUR, SQL_C_LONG, 1},
        {SQL_LONGVARBINARY, SQL_C_TYPE_DATE, 1},
        {SQL_WLONGVARCHAR, SQL_C_NUMERIC, 1},
        {-11, SQL_C_CHAR, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check_ipd_type(c.sql_type, c.c_type), c.accepted) << c.sql_type << " " << c.c_type;
}

TEST_F(DescFixture, FreeingThePoolGivesBackTheRecordsValues) {
    DescHandle *ipd = s().ipd;
    ASSERT_EQ(expand_desc(ipd, 2, 0), 0);
    // Counted after the descriptor has grown, so that the pool and the record array are in the
    // baseline and the difference is the two values alone.
    size_t before = qv_mem_live_blocks();
    ipd->records[1].value = NewValue(ipd->record_pool, 16);
    ipd->records[2].value = NewValue(ipd->record_pool, 4);
    ASSERT_NE(ipd->records[2].value, nullptr);
    EXPECT_EQ(free_pd(ipd), 0);
    // The records are still readable here because free_pd gives back the values and keeps the
    // array; the pool itself goes only with release_pd below.
    EXPECT_EQ(ipd->records[1].value, nullptr);
    EXPECT_EQ(ipd->records[2].value, nullptr);
    EXPECT_EQ(qv_mem_live_blocks(), before);
    EXPECT_EQ(release_pd(ipd), StepResult::done);
    EXPECT_EQ(ipd->record_pool, nullptr);
}
