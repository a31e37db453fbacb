// The restrictions a driver is handed, through libodbc against the test
// build of the driver library: for each capability answer of the test
// driver the StartQuery calls its call record holds, and the rows, which
// must be the same whatever the driver applies (also when it applies
// nothing: the loose mode).
#include <string>
#include <vector>

#include "driver_manager/odbc_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class WhereCalls : public OdbcFixture {
protected:
    // w (k INTEGER, m INTEGER, name VARCHAR(10)): names of mixed case, m NULL
    // in two rows.
    void add_tables() override {
        testdrv::Table w;
        w.name = "w";
        w.columns = {{"k", SQL_INTEGER, 10}, {"m", SQL_INTEGER, 10}, {"name", SQL_VARCHAR, 10}};
        w.rows = {{"1", "1", "Abc"}, {"2", "3", "abd"}, {"3", testdrv::Cell::Null(), "ABE"},
                  {"4", "2", "Ax"},  {"5", "5", "zab"}, {"6", testdrv::Cell::Null(), "ab"}};
        driver->add_table(w);
    }

    // The k of every row, in order.
    Lines run(const std::string &where) {
        std::string text = "SELECT k FROM w WHERE " + where;
        Lines out;
        SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)text.c_str(), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diagnostic();
        if (!SQL_SUCCEEDED(rc)) return {"failed"};
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            SQLINTEGER k = 0;
            SQLLEN indicator = 0;
            SQLGetData(stmt, 1, SQL_C_LONG, &k, 0, &indicator);
            out.push_back(std::to_string(k));
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << text << ": " << diagnostic();
        SQLCloseCursor(stmt);
        return out;
    }

    Lines started() {
        Lines out;
        for (const testdrv::Call &c : driver->calls_of("StartQuery")) out.push_back(c.detail);
        driver->calls.clear();
        return out;
    }
};

struct CallCase {
    int32_t bits;  // GetInfo 1: 1 column to column, 2 LIKE, 4 IS NULL
    int32_t or_ok; // GetInfo 7
    const char *where;
    Lines started; // the StartQuery details: table, AND or OR, restrictions
    Lines rows;
};

// Columns are numbered from 1 (k 1, m 2, name 3); operators 7 <, 9 >=,
// 11 =, 12 <>, 14 LIKE, 15 IS NULL.
const char *const kMixed = "k >= 2 AND name LIKE 'Ab%' AND m IS NOT NULL AND k <> m";
const CallCase call_cases[] = {
    // Without LIKE the prefix becomes a range over both letter cases.
    {0, 0, kMixed, {"w AND 1 op 9 2, 3 op 9 'AB', 3 op 7 'ac'"}, {"2"}},
    {2, 0, kMixed, {"w AND 1 op 9 2, 3 op 14 'Ab%'"}, {"2"}},
    {4, 0, kMixed, {"w AND 1 op 9 2, 2 op 15 NOT, 3 op 9 'AB', 3 op 7 'ac'"}, {"2"}},
    {6, 0, kMixed, {"w AND 1 op 9 2, 2 op 15 NOT, 3 op 14 'Ab%'"}, {"2"}},
    {7, 0, kMixed, {"w AND 1 op 9 2, 1 op 12 column2 2, 2 op 15 NOT, 3 op 14 'Ab%'"}, {"2"}},
    // A prefix ends before a wildcard; NOT LIKE and a leading % send nothing.
    {0, 0, "name LIKE 'a_c' AND name NOT LIKE 'x%' AND name LIKE '%c'", {"w AND 3 op 9 'A', 3 op 7 'b'"}, {"1"}},
    // So does * or ?, and the prefix stops before a non-ASCII byte, whose
    // case the range could not cover: a pattern starting with one sends nothing.
    {0,
     0,
     "name LIKE 'a*' AND name LIKE 'AB?'",
     {"w AND 3 op 9 'A', 3 op 7 'b', 3 op 9 'AB', 3 op 7 'ac'"},
     {"1", "2", "3"}},
    {0, 0, "name LIKE 'Ab\xc3\xa9%' OR name LIKE '\xc3\xa9%'", {"w AND 3 op 9 'AB', 3 op 7 'ac'", "w"}, {}},
    // OR: one call with the whole OR, or one call per plan.
    {6, 1, "k = 1 OR name LIKE 'ab%'", {"w OR 1 op 11 1, 3 op 14 'ab%'"}, {"1", "2", "3", "6"}},
    {6, 0, "k = 1 OR name LIKE 'ab%'", {"w AND 1 op 11 1", "w AND 3 op 14 'ab%'"}, {"1", "2", "3", "6"}},
    {0, 1, "k = 1 OR name LIKE 'ab%'", {"w AND 1 op 11 1", "w AND 3 op 9 'AB', 3 op 7 'ac'"}, {"1", "2", "3", "6"}},
    // Nothing from inside a function, nor a value read from the row itself.
    {7, 1, "IIF(k < 3, 1, 0) = 0", {"w"}, {"3", "4", "5", "6"}},
    {7, 1, "m = k + 1", {"w"}, {"2"}},
    // Values sent only as the column holds them exactly; an equality no
    // value of the column can equal starts no table, and under OR its leaf
    // is left out.
    {0, 0, "k < 2.5 AND m > -1.5", {"w AND 1 op 10 2, 2 op 9 -1"}, {"1", "2"}},
    {0, 0, "k = 2.5", {}, {}},
    {0, 1, "k = 2.5 OR k = 1", {"w OR 1 op 11 1"}, {"1"}},
    // A dead end starts no table.
    {7, 1, "1 = 2", {}, {}},
};

class Capabilities : public WhereCalls, public ::testing::WithParamInterface<CallCase> {};

TEST_P(Capabilities, HandOverWhatTheDriverTakes) {
    const CallCase &c = GetParam();
    driver->info[DAL_INFO_RESTRICTIONS] = c.bits;
    driver->info[DAL_INFO_OR_RESTRICTIONS] = c.or_ok;
    EXPECT_EQ(run(c.where), c.rows) << c.where;
    EXPECT_EQ(started(), c.started) << c.where;
    // A driver that applies nothing still gives the same rows.
    driver->loose = true;
    EXPECT_EQ(run(c.where), c.rows) << c.where << " (loose)";
}

INSTANTIATE_TEST_SUITE_P(Where, Capabilities, ::testing::ValuesIn(call_cases),
                         [](const ::testing::TestParamInfo<CallCase> &param_info) {
                             return "case" + std::to_string(param_info.index);
                         });

// An OR of 20,000 terms runs: past the plan bound it stays one plan that
// checks every row; a driver that takes OR'ed restrictions gets all of them.
TEST_F(WhereCalls, TwentyThousandTermOrRuns) {
    std::string ors = "k = 4";
    for (int i = 0; i < 20000; ++i) ors += " OR k = " + std::to_string(100 + i);
    driver->info[DAL_INFO_RESTRICTIONS] = DAL_TAKES_LIKE | DAL_TAKES_IS_NULL;
    EXPECT_EQ(run(ors), Lines{"4"});
    EXPECT_EQ(started(), Lines{"w"});
    driver->info[DAL_INFO_OR_RESTRICTIONS] = 1;
    EXPECT_EQ(run(ors), Lines{"4"});
    Lines calls = started();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("w OR 1 op 11 4, 1 op 11 100, ", 0), 0u);
    EXPECT_NE(calls[0].find(", 1 op 11 20099"), std::string::npos);
}

} // namespace
