// Definitions, users, transactions and refused statements as an
// application meets them, against the test build of the driver library:
// what validation refuses (with nothing reaching the driver), the records
// the test driver's DDL slots receive, where the statements are routed,
// and how COMMIT and ROLLBACK end the transaction. Built twice: linked with
// the library itself, and through libodbc.
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

class Ddl : public CallsTest {
protected:
    // The driver holds t (a, b, c) and u (Id); `setup` may switch slots on
    // before the connection is made.
    void SetUp() override {
        start([](testdrv::Driver &) {});
    }

    template <class Setup> void start(Setup setup) {
        driver->reset();
        testdrv::Table t;
        t.name = "t";
        t.columns = {{"a", SQL_INTEGER, 10}, {"b", SQL_VARCHAR, 20}, {"c", SQL_INTEGER, 10}};
        driver->add_table(t);
        testdrv::Table u;
        u.name = "u";
        u.columns = {{"Id", SQL_INTEGER, 10}};
        driver->add_table(u);
        setup(*driver);
        connect(EXEC_CONNECTION);
        driver->calls.clear();
    }

    void TearDown() override { disconnect(true); }

    void reconnect(void (*setup)(testdrv::Driver &)) {
        TearDown();
        start(setup);
    }

    void manual_commit() {
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
    }

    SQLRETURN run(const std::string &text) { return SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS); }
    std::string diag() { return diags(SQL_HANDLE_STMT, stmt); }

    // The one DDL call the driver received.
    const testdrv::DdlCall &only_call() {
        EXPECT_EQ(driver->ddl.size(), 1u);
        static const testdrv::DdlCall none;
        return driver->ddl.empty() ? none : driver->ddl.front();
    }
};

struct Refusal {
    std::string text;
    const char *diagnostic; // "STATE message"
    SQLINTEGER function;    // the dynamic function code, or 1 not to look
};

const std::string k128(128, 'k'), k127(127, 'k');

// Each refusal posts exactly its record and reaches no DDL slot.
TEST_F(Ddl, ValidationRefusesBeforeAnythingReachesTheDriver) {
    const Refusal cases[] = {
        {"CREATE TABLE t (x INTEGER)", "42S01 Base table or view already exists", SQL_DIAG_CREATE_TABLE},
        {"CREATE TABLE n (" + k128 + " INTEGER)", "HY000 Column name exceeds limits", SQL_DIAG_CREATE_TABLE},
        {"ALTER TABLE t ADD " + k128 + " INTEGER", "HY000 Column name exceeds limits", SQL_DIAG_ALTER_TABLE},
        {"CREATE TABLE n (a INTEGER PRIMARY KEY, b INTEGER PRIMARY KEY)",
         "HY000 Column constraint primary key on more than one column", 1},
        {"CREATE TABLE n (a INTEGER, PRIMARY KEY (a, b))", "HY000 Primary key column not in table", 1},
        {"CREATE TABLE n (a INTEGER, UNIQUE (b))", "HY000 UNIQUE column not in table", 1},
        {"ALTER TABLE t ADD PRIMARY KEY (z)", "HY000 Primary key column not in table", 1},
        {"ALTER TABLE t ADD UNIQUE (z)", "HY000 UNIQUE column not in table", 1},
        {"CREATE TABLE n (a INTEGER REFERENCES nosuch)", "42S02 Base table or view in reference does not exist", 1},
        {"CREATE TABLE n (a INTEGER REFERENCES u (id))", "42S22 Column in reference does not exist", 1},
        {"ALTER TABLE t DROP x", "42S22 Column X not found in table T", SQL_DIAG_ALTER_TABLE},
        {"ALTER TABLE nosuch DROP x", "42S02 Base table or view NOSUCH not found", 1},
        {"CREATE INDEX i ON nosuch (a)", "42S02 Base table or view NOSUCH not found", SQL_DIAG_CREATE_INDEX},
        {"CREATE INDEX i ON t (nosuch)", "42S22 Column not found", 1},
        {"DROP TABLE nosuch", "42S02 Base table or view NOSUCH not found", SQL_DIAG_DROP_TABLE},
        {"DROP INDEX i ON nosuch", "42S02 Base table or view NOSUCH not found", SQL_DIAG_DROP_INDEX},
        {"CREATE VIEW v AS SELECT a FROM t", "HY000 Current driver is read only, CREATE VIEW not supported",
         SQL_DIAG_CREATE_VIEW},
        {"DROP VIEW v", "HY000 Current driver is read only, DROP VIEW not supported", SQL_DIAG_DROP_VIEW},
        {"DELETE FROM t WHERE CURRENT OF c", "HY000 Current driver is read only, DELETE WHERE CURRENT not supported",
         SQL_DIAG_DYNAMIC_DELETE_CURSOR},
        {"GRANT SELECT ON nosuch TO PUBLIC", "HY000 GRANT not supported at this time", SQL_DIAG_GRANT},
        {"REVOKE SELECT ON nosuch FROM PUBLIC", "HY000 REVOKE not supported at this time", SQL_DIAG_REVOKE},
        {"{call p(1)}", "HY000 Stored procedures not supported in the release", SQL_DIAG_CALL},
        {"{? = call p}", "HY000 Stored procedures not supported in the release", SQL_DIAG_CALL},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.text);
        driver->calls.clear();
        EXPECT_EQ(run(c.text), SQL_ERROR);
        EXPECT_EQ(diag(), std::string(c.diagnostic) + "\n");
        if (c.function != 1) {
            SQLINTEGER code = -99;
            EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
                      SQL_SUCCESS);
            EXPECT_EQ(code, c.function);
        }
        EXPECT_TRUE(driver->ddl.empty());
        EXPECT_EQ(transactions(true), ""); // a refused text starts no transaction
    }
    // The longest column name passes, in both forms.
    EXPECT_EQ(run("CREATE TABLE n (" + k127 + " INTEGER)"), SQL_SUCCESS) << diag();
    EXPECT_EQ(run("ALTER TABLE t ADD " + k127 + " INTEGER"), SQL_SUCCESS) << diag();
    ASSERT_EQ(driver->ddl.size(), 2u);
    EXPECT_EQ(driver->ddl[1].columns.at(0).name.size(), 127u);
}

TEST_F(Ddl, CreateTableHandsOverEvaluatedDefaultsAndPrintedChecks) {
    ASSERT_EQ(run("CREATE TABLE n (a INTEGER DEFAULT 5 NOT NULL, b VARCHAR(20), CHECK (a > 0))"), SQL_SUCCESS)
        << diag();
    const testdrv::DdlCall &call = only_call();
    EXPECT_EQ(call.table, "N");
    ASSERT_EQ(call.columns.size(), 2u);
    const testdrv::DdlColumn &a = call.columns[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.sql_type, SQL_INTEGER);
    EXPECT_EQ(a.not_null, 1);
    EXPECT_TRUE(a.has_default);
    EXPECT_EQ(a.default_type, 1); // an INTEGER value
    EXPECT_EQ(a.default_text, "5");
    EXPECT_TRUE(a.default_written);
    EXPECT_EQ(call.columns[1].length, 20);
    EXPECT_FALSE(call.columns[1].has_default);
    ASSERT_EQ(call.constraints.size(), 1u);
    EXPECT_EQ(call.constraints[0].kind, 3);
    EXPECT_EQ(call.constraints[0].check, "( A > 0  )"); // as the SQL printer writes it
}

// A DEFAULT is evaluated when the statement runs; one that cannot be ends
// the statement with the evaluator's record, and nothing reaches the driver.
TEST_F(Ddl, ADefaultThatCannotBeEvaluatedEndsTheStatement) {
    for (const char *text :
         {"CREATE TABLE n (a INTEGER DEFAULT -'abc')", "ALTER TABLE t ADD d INTEGER DEFAULT -'abc'"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << diag();
        EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
        EXPECT_EQ(diag(), "HY000 Unsupported type in negate\n");
        EXPECT_TRUE(driver->ddl.empty());
    }
}

TEST_F(Ddl, UniqueStorageAndKeyNumberConstraintsComeInTheirOrder) {
    ASSERT_EQ(run("CREATE TABLE n ON 'x' (a INTEGER UNIQUE, b INTEGER, c INTEGER, UNIQUE (b, c), "
                  "PRIMARY KEY (a) ON KEY (2))"),
              SQL_SUCCESS)
        << diag();
    const testdrv::DdlCall &call = only_call();
    ASSERT_EQ(call.constraints.size(), 4u);
    std::vector<int32_t> kinds;
    for (const auto &c : call.constraints) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 1, 11, 12}));
    EXPECT_EQ(call.constraints[0].columns, (std::vector<std::string>{"A"}));
    EXPECT_EQ(call.constraints[0].storage, "x");
    EXPECT_EQ(call.constraints[0].key_number, 2);
    EXPECT_EQ(call.constraints[1].columns, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(call.constraints[2].storage, "x");
    EXPECT_EQ(call.constraints[3].key_number, 2);
    ASSERT_EQ(call.primary_key.size(), 1u);
    EXPECT_EQ(call.primary_key[0].name, "A");
    EXPECT_EQ(call.primary_key[0].key_number, 2);
}

TEST_F(Ddl, IndexKeysCarryColumnNumbersAndDirections) {
    ASSERT_EQ(run("CREATE INDEX i ON t (a DESC, b)"), SQL_SUCCESS) << diag();
    ASSERT_EQ(run("CREATE UNIQUE INDEX j ON t (c) ON KEY (3)"), SQL_SUCCESS) << diag();
    ASSERT_EQ(run("DROP INDEX j ON t"), SQL_SUCCESS) << diag();
    ASSERT_EQ(driver->ddl.size(), 3u);
    const testdrv::DdlCall &i = driver->ddl[0];
    EXPECT_EQ(i.index, "I");
    EXPECT_EQ(i.non_unique, 1);
    ASSERT_EQ(i.keys.size(), 2u);
    EXPECT_EQ(i.keys[0].name, "a"); // as the table's driver names it
    EXPECT_EQ(i.keys[0].column, 1);
    EXPECT_EQ(i.keys[0].ascending, 0);
    EXPECT_EQ(i.keys[1].column, 2);
    EXPECT_EQ(i.keys[1].ascending, 1);
    EXPECT_EQ(driver->ddl[1].non_unique, 0);
    EXPECT_EQ(driver->ddl[1].keys.at(0).flag, 3);
    EXPECT_EQ(driver->ddl[2].op, "DropIndex");
    EXPECT_EQ(driver->ddl[2].index, "J");
    EXPECT_EQ(driver->ddl[2].table, "t");
}

TEST_F(Ddl, AlterTableReachesTheTablesDriverPieceByPiece) {
    ASSERT_EQ(run("ALTER TABLE t DROP c CASCADE"), SQL_SUCCESS) << diag();
    ASSERT_EQ(run("ALTER TABLE t ADD d INTEGER DEFAULT 1"), SQL_SUCCESS) << diag();
    ASSERT_EQ(driver->ddl.size(), 2u);
    EXPECT_EQ(driver->ddl[0].column, "C");
    EXPECT_EQ(driver->ddl[0].column_number, 3);
    const testdrv::DdlColumn &d = driver->ddl[1].columns.at(0);
    EXPECT_TRUE(d.has_default); // evaluated, as for CREATE TABLE
    EXPECT_EQ(d.default_type, 1);
    EXPECT_EQ(d.default_text, "1");
    EXPECT_TRUE(d.default_written);
    EXPECT_EQ(d.constraints_follow, 0);
    // Constraints alone go to AddConstraint, which this driver lacks.
    EXPECT_EQ(run("ALTER TABLE t ADD UNIQUE (a)"), SQL_ERROR);
    EXPECT_EQ(diag(), "IM001 DDL operation not supported\n");
    EXPECT_EQ(driver->ddl.size(), 2u);
    // A driver answering 2 (nothing done) fails the statement with a record.
    driver->ddl_result = DAL_NO_DATA;
    EXPECT_EQ(run("ALTER TABLE t DROP b"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 General error: DROP COLUMN refused by the driver\n");
    EXPECT_EQ(run("ALTER TABLE t ADD e INTEGER"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 General error: ALTER TABLE refused by the driver\n");
}

TEST_F(Ddl, AddConstraintKeepsTheConstraintKinds) {
    reconnect([](testdrv::Driver &d) { d.has_add_constraint = true; });
    ASSERT_EQ(run("ALTER TABLE t ADD UNIQUE (a, b)"), SQL_SUCCESS) << diag();
    ASSERT_EQ(run("ALTER TABLE t ADD CHECK (a > 1)"), SQL_SUCCESS) << diag();
    ASSERT_EQ(run("ALTER TABLE t ADD CONSTRAINT k PRIMARY KEY (a, c)"), SQL_SUCCESS) << diag();
    ASSERT_EQ(driver->ddl.size(), 3u);
    EXPECT_EQ(driver->ddl[0].what, 1);
    EXPECT_EQ(driver->ddl[0].constraints.at(0).kind, 1);
    EXPECT_EQ(driver->ddl[0].constraints.at(0).columns, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(driver->ddl[1].constraints.at(0).kind, 3);
    EXPECT_EQ(driver->ddl[1].constraints.at(0).check, "( A > 1  )");
    EXPECT_EQ(driver->ddl[2].what, 0);
    ASSERT_EQ(driver->ddl[2].primary_key.size(), 2u);
    EXPECT_EQ(driver->ddl[2].primary_key[0].name, "a");
    EXPECT_EQ(driver->ddl[2].primary_key[1].name, "c");
}

TEST_F(Ddl, NamedLinksChooseTheDriver) {
    ASSERT_EQ(run("CREATE TABLE n (a INTEGER)"), SQL_SUCCESS) << diag();
    EXPECT_EQ(only_call().link, "");
    EXPECT_EQ(run("CREATE TABLE nolink.c.s.n (a INTEGER)"), SQL_ERROR);
    EXPECT_EQ(diag(), "IM001 Unable to match LINK specification\n");
    EXPECT_EQ(run("CREATE USER someone IN nolink"), SQL_ERROR);
    EXPECT_EQ(diag(), "IM001 Unable to match LINK specification\n");
}

TEST_F(Ddl, UsersReachOnlyADriverWithTheSlots) {
    EXPECT_EQ(run("CREATE USER someone AUTHORIZATION boss"), SQL_ERROR);
    EXPECT_EQ(diag(), "IM001 ZRVCreateUser not supported in ZRV Driver\n");
    EXPECT_EQ(run("DROP USER someone"), SQL_ERROR);
    EXPECT_EQ(diag(), "IM001 ZRVDropUser not supported in ZRV Driver\n");
    reconnect([](testdrv::Driver &d) { d.has_user_slots = true; });
    ASSERT_EQ(run("CREATE USER someone AUTHORIZATION boss"), SQL_SUCCESS) << diag();
    ASSERT_EQ(run("DROP USER someone"), SQL_SUCCESS) << diag();
    ASSERT_EQ(driver->ddl.size(), 2u);
    EXPECT_EQ(driver->ddl[0].user, "SOMEONE");
    EXPECT_EQ(driver->ddl[0].authorization, "BOSS");
    EXPECT_EQ(driver->ddl[1].op, "DropUser");
    EXPECT_EQ(driver->calls_of("OpenIterator").size(), driver->calls_of("CloseIterator").size());
    EXPECT_EQ(transactions(true), ""); // user statements start no transaction
}

// DDL runs in a transaction it then commits, under manual commit too (the
// driver reports transactions as committed by DDL); under auto-commit a
// failing one is rolled back.
TEST_F(Ddl, DefinitionsCommitTheTransactionTheyRanIn) {
    struct Case {
        const char *name;
        bool autocommit;
        DalCode result;
        const char *text;
        const char *calls;
    } cases[] = {
        {"auto-commit", true, DAL_SUCCESS, "CREATE TABLE n (a INTEGER)", "STC"},
        {"auto-commit, refused", true, DAL_ERROR, "CREATE TABLE n (a INTEGER)", "STR"},
        {"manual", false, DAL_SUCCESS, "CREATE TABLE n (a INTEGER)", "STC"},
        {"manual, after an insert", false, DAL_SUCCESS, "INSERT INTO t (a) VALUES (1); CREATE TABLE n (a INTEGER)",
         "SITC"},
        {"manual, refused", false, DAL_ERROR, "CREATE TABLE n (a INTEGER)", "ST"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reconnect([](testdrv::Driver &) {});
        if (!c.autocommit) manual_commit();
        driver->ddl_result = c.result;
        for (SQLRETURN rc = run(c.text); rc == SQL_SUCCESS;) rc = SQLMoreResults(stmt);
        EXPECT_EQ(transactions(true), c.calls);
        if (c.result == DAL_ERROR) {
            EXPECT_EQ(diag(), "HY000 test driver refuses DDL\n");
        }
    }
}

TEST_F(Ddl, CommitAndRollbackEndTheTransactionAsSQLEndTranDoes) {
    reconnect([](testdrv::Driver &d) { d.tables.at(0).key = {"a"}; }); // t may be changed by its key
    manual_commit();
    // Only the change starts a transaction; COMMIT outside one ends nothing.
    ASSERT_EQ(run("COMMIT; DELETE FROM t"), SQL_SUCCESS) << diag();
    EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diag(); // no row to delete, and no SQL_NO_DATA in a batch
    EXPECT_EQ(transactions(true), "S");
    ASSERT_EQ(run("COMMIT; INSERT INTO t (a) VALUES (1)"), SQL_SUCCESS) << diag();
    EXPECT_EQ(transactions(true), "SC");
    EXPECT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(transactions(true), "SCSI");
    ASSERT_EQ(run("COMMIT WORK"), SQL_SUCCESS) << diag();
    EXPECT_EQ(transactions(true), "SCSIC");
    // With the work committed the connection may go.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
}

TEST_F(Ddl, ARollbackThatWarnsWarnsOnTheStatementOnly) {
    reconnect([](testdrv::Driver &d) { d.rollback_warning = "1 change stays"; });
    manual_commit();
    ASSERT_EQ(run("INSERT INTO t (a) VALUES (1)"), SQL_SUCCESS) << diag();
    EXPECT_EQ(run("ROLLBACK"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag(), "01000 1 change stays\n");
    EXPECT_EQ(diags(SQL_HANDLE_DBC, dbc), "");
    EXPECT_EQ(transactions(true), "SIR");
    // The rollback auto-commit makes after a failure adds nothing.
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    driver->fail_every_insert = true;
    EXPECT_EQ(run("INSERT INTO t (a) VALUES (2)"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 General error: injected insert failure\n");
    EXPECT_EQ(transactions(true), "SIRSIR");
    // SQLEndTran reports on the connection, also the first time on it,
    // when the driver manager asks for the cursor behaviours in between.
    driver->fail_every_insert = false;
    manual_commit();
    ASSERT_EQ(run("INSERT INTO t (a) VALUES (3)"), SQL_SUCCESS) << diag();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diags(SQL_HANDLE_DBC, dbc), "01000 1 change stays\n");
}

// A text refused at validation holds no transaction: the INSERT validated
// before the refusal never ran.
TEST_F(Ddl, ARefusedTextLeavesNothingToCommit) {
    manual_commit();
    EXPECT_EQ(run("INSERT INTO t (a) VALUES (1); CREATE VIEW v AS SELECT a FROM t"), SQL_ERROR);
    EXPECT_EQ(diag(), "HY000 Current driver is read only, CREATE VIEW not supported\n");
    EXPECT_EQ(transactions(true), "");
    EXPECT_TRUE(driver->inserted.empty());
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
    stmt = SQL_NULL_HSTMT; // the disconnect freed it
}

// Under manual commit the transaction outlives the statements: freed, they
// leave it open, and SQLDisconnect refuses until it ends.
TEST_F(Ddl, DisconnectWaitsForTheEndOfAManualTransaction) {
    manual_commit();
    ASSERT_EQ(run("INSERT INTO t (a) VALUES (1)"), SQL_SUCCESS) << diag();
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(diags(SQL_HANDLE_DBC, dbc), "25000 Invalid transaction state\n");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(transactions(true), "SIC");
}

} // namespace
