// INSERT as an application meets it, against the test build of the driver
// library with the engine's own INSERT: the row each statement hands the
// driver (a value record per column in table order, none for a column not
// given), INSERT ... SELECT reading its source whole before the first row,
// a refused row part-way, a prepared INSERT ... SELECT run again under
// the statement's new parameters and clock, and its sub-query run for each
// parameter set. Built twice: linked with the library itself, and through
// libodbc.
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

class Inserts : public CallsTest {
protected:
    // t (a key, b, c) with three rows.
    void SetUp() override {
        driver->reset();
        driver->real_insert = true;
        driver->add_table(keyed_people());
        connect(EXEC_CONNECTION);
    }

    SQLRETURN run(const std::string &text) { return SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS); }
    std::string diag() { return diags(SQL_HANDLE_STMT, stmt); }
    SQLLEN row_count() {
        SQLLEN n = -2;
        SQLRowCount(stmt, &n);
        return n;
    }

    // The values of each Insert received, "column:value" joined by blanks
    // (NULL ~, no value -), one line per row.
    std::string inserted() const {
        std::string out;
        for (const testdrv::RowChange &c : driver->changes) {
            if (c.op != "Insert") continue;
            std::string line;
            for (const testdrv::ChangeField &f : c.values)
                line += (line.empty() ? "" : " ") + std::to_string(f.column) + ":" +
                        (f.absent      ? "-"
                         : f.cell.null ? "~"
                                       : f.cell.text);
            out += line + "\n";
        }
        return out;
    }
};

TEST_F(Inserts, EachRowHasARecordPerColumnAndOnlyTheGivenColumnsHaveValues) {
    const struct {
        const char *text;
        const char *row;
    } cases[] = {
        {"INSERT INTO t (a, b) VALUES (4, NULL)", "1:4 2:~ 3:-\n"},
        // A column named twice takes its last value.
        {"INSERT INTO t (a, a) VALUES (5, 6)", "1:6 2:- 3:-\n"},
        {"INSERT INTO t VALUES (7, 'x', DEFAULT)", "1:7 2:x 3:-\n"},
        // Values become the column's type; names pair without regard to case.
        {"INSERT INTO t (C, \"b\", a) VALUES ('12', 3, 8.0)", "1:8 2:3 3:12\n"},
        {"INSERT INTO t DEFAULT VALUES", "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        driver->changes.clear();
        ASSERT_EQ(run(c.text), SQL_SUCCESS) << diag();
        EXPECT_EQ(row_count(), 1);
        EXPECT_EQ(inserted(), c.row);
    }
    EXPECT_EQ(driver->find("t")->rows.size(), 8u);
}

TEST_F(Inserts, FromASelectOfItsOwnTableInsertsEachSourceRowOnce) {
    ASSERT_EQ(run("INSERT INTO t (a, b, c) SELECT a + 10, b, c FROM t"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 3);
    EXPECT_EQ(inserted(), "1:11 2:Smith 3:10\n1:12 2:Jones 3:20\n1:13 2:Smith 3:~\n");
    EXPECT_EQ(run("INSERT INTO t (a) SELECT a FROM t WHERE a > 100"), SQL_NO_DATA);
    EXPECT_EQ(driver->changes.size(), 3u);
}

TEST_F(Inserts, ARefusedRowStopsTheStatementWithWhatStaysChanged) {
    driver->fail_changes = {2};
    EXPECT_EQ(run("INSERT INTO t (a, b) SELECT a + 10, b FROM t"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 injected change failure\n"
                      "HY000 General error: 1 of 3 rows were changed and stay changed; row 2 was refused\n");
    EXPECT_EQ(driver->changes.size(), 2u); // the third row was never sent
    EXPECT_EQ(driver->find("t")->rows.size(), 4u);
}

// A row whose reply is lost may have been inserted: the statement stops
// there, says how many rows are inserted and that the lost one's outcome is
// unknown, and sends nothing more; an INSERT of one row says the same.
TEST_F(Inserts, ARowWhoseReplyIsLostStopsTheStatementWithItsOutcomeUnknown) {
    driver->lose_changes = {2};
    EXPECT_EQ(run("INSERT INTO t (a, b) SELECT a + 10, b FROM t"), SQL_ERROR);
    EXPECT_EQ(diag(), "08S01 injected lost reply\n"
                      "HY000 General error: 1 of 3 rows were changed before the failure and stay changed; "
                      "whether row 2 was changed is unknown: its reply was lost\n");
    EXPECT_EQ(driver->changes.size(), 2u); // the third row was never sent

    driver->lose_changes = {3};
    EXPECT_EQ(run("INSERT INTO t (a) VALUES (40)"), SQL_ERROR);
    EXPECT_EQ(diag(), "08S01 injected lost reply\n"
                      "HY000 General error: 0 of 1 rows were changed before the failure and stay changed; "
                      "whether row 1 was changed is unknown: its reply was lost\n");
}

// Under a parameter array, the set whose reply is lost ends the call with
// SQL_ERROR: its status is an error, the sets after it are unused and never
// sent, and its records name it. A set the driver refuses is named too,
// and the sets after it still run.
TEST_F(Inserts, AParameterArrayStopsAtTheSetWhoseReplyIsLost) {
    SQLINTEGER keys[5] = {21, 22, 23, 24, 25};
    SQLUSMALLINT statuses[5] = {};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a) VALUES (?)"), SQL_NTS), SQL_SUCCESS) << diag();
    const auto row_number = [&](SQLSMALLINT record) {
        SQLLEN row = 0;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
        return row;
    };

    driver->lose_changes = {3};
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(
        std::vector<int>(statuses, statuses + 5),
        (std::vector<int>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED}));
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(inserted(), "1:21 2:- 3:-\n1:22 2:- 3:-\n1:23 2:- 3:-\n");
    EXPECT_EQ(diag(),
              "08S01 injected lost reply\n"
              "HY000 General error: 2 rows were changed before the failure and stay changed; whether the change "
              "sent for parameter set 3 was made is unknown: its reply was lost, and no later set was sent\n");
    EXPECT_EQ(row_number(1), 3);
    EXPECT_EQ(row_number(2), 3);

    driver->changes.clear();
    driver->lose_changes.clear();
    driver->fail_changes = {4};
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statuses[3], SQL_PARAM_ERROR);
    EXPECT_EQ(processed, 5u);
    EXPECT_EQ(driver->changes.size(), 5u);
    EXPECT_EQ(diag(), "HY000 injected change failure\n");
    EXPECT_EQ(row_number(1), 4);
}

// Many rows reach the driver in batches of 200 and a last one of the rest,
// in the order the statement makes them: a parameter array's sets, the
// source rows of INSERT ... SELECT, and the rows a searched UPDATE and
// DELETE select; a one-row INSERT stays one Insert outside any batch.
TEST_F(Inserts, ManyRowsGoInBatchesOf200InTheirOrder) {
    constexpr int kSets = 450;
    std::vector<SQLINTEGER> keys(kSets);
    for (int i = 0; i < kSets; ++i) keys[size_t(i)] = 1000 + i;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kSets), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys.data(), 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(run("INSERT INTO t (a) VALUES (?)"), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), kSets);
    EXPECT_EQ(driver->change_batches, (std::vector<int32_t>{200, 200, 50}));
    ASSERT_EQ(driver->changes.size(), size_t(kSets));
    for (int i = 0; i < kSets; ++i) ASSERT_EQ(driver->changes[size_t(i)].values[0].cell.text, std::to_string(1000 + i));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);

    const struct {
        const char *text;
        std::vector<int32_t> batches;
    } cases[] = {
        {"INSERT INTO t (a) SELECT a + 1000 FROM t WHERE a >= 1000", {200, 200, 50}},
        {"UPDATE t SET c = 5 WHERE a >= 1000", {200, 200, 200, 200, 100}},
        {"DELETE FROM t WHERE a >= 1000", {200, 200, 200, 200, 100}},
        {"INSERT INTO t (a) VALUES (7)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        driver->change_batches.clear();
        EXPECT_EQ(run(c.text), SQL_SUCCESS) << diag();
        EXPECT_EQ(driver->change_batches, c.batches);
    }
    EXPECT_EQ(driver->find("t")->rows.size(), 4u);
}

// The source runs under the statement's present parameters and clock: a
// run after the first one's time-out would have passed is not timed out.
TEST_F(Inserts, APreparedInsertFromASelectRunsAgainUnderTheNewParameterAndClock) {
    driver->clock = 1000;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO t (a, b) SELECT a + 100, b FROM t WHERE b = ?"), SQL_NTS), SQL_SUCCESS)
        << diag();
    char name[16] = "Smith";
    SQLLEN indicator = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, name, sizeof name, &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 2);
    driver->clock = 1003;
    std::snprintf(name, sizeof name, "Jones");
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(row_count(), 1);
    EXPECT_EQ(inserted(), "1:101 2:Smith 3:-\n1:103 2:Smith 3:-\n1:102 2:Jones 3:-\n");
}

// An INSERT whose source holds a sub-query runs it for each set of a
// parameter array with that set's values, as it does run one set at a time.
TEST_F(Inserts, ASubQueryOfTheSourceRunsForEachParameterSet) {
    const char *text = "INSERT INTO t (a, b) SELECT a + 10, (SELECT x.b FROM t x WHERE x.a = ?) FROM t WHERE a = ?";
    SQLINTEGER sources[3] = {2, 1, 5}, keys[3] = {1, 2, 3};
    const char *rows[3] = {"1:11 2:Jones 3:-\n", "1:12 2:Smith 3:-\n", "1:13 2:~ 3:-\n"};
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, sources, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    for (SQLULEN sets : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(sets) + " sets");
        driver->find("t")->rows = keyed_people().rows;
        driver->changes.clear();
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0), SQL_SUCCESS);
        ASSERT_EQ(run(text), SQL_SUCCESS) << diag();
        std::string expected;
        for (SQLULEN set = 0; set < sets; ++set) expected += rows[set];
        EXPECT_EQ(inserted(), expected);
    }
    // One set at a time, prepared once and executed again with each.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    driver->changes.clear();
    ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag();
    const SQLINTEGER first_key = keys[0], first_source = sources[0];
    for (int set = 0; set < 3; ++set) {
        keys[0] = set == 0 ? first_key : keys[set];
        sources[0] = set == 0 ? first_source : sources[set];
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
    }
    EXPECT_EQ(inserted(), std::string(rows[0]) + rows[1] + rows[2]);
}

} // namespace
