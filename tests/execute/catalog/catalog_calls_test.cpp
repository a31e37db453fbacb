// The catalog functions as an application calls them, against the test
// build of the driver library (its default link the test driver): sorted
// and de-duplicated results, values read only to their terminator, the
// links' answers 1, 2 and 3, the cursor a catalog result forces, the
// worker of an asynchronous call, the type catalogue of each ODBC version,
// and the option and length checks a direct caller meets. Built twice:
// linked with the library itself, and linked with libodbc.
#include <string>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

std::string text_of(SQLHSTMT s, int column) {
    char text[300] = {};
    SQLLEN length = 0;
    SQLGetData(s, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, text, sizeof text, &length);
    return length == SQL_NULL_DATA ? "~" : text;
}

class CatalogCalls : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        add("t", "CAT");
        connect(EXEC_CONNECTION);
    }

    static void add(const char *name, const char *catalog) {
        testdrv::Table t;
        t.catalog = catalog;
        t.schema = "S";
        t.name = name;
        t.columns = {{"b", SQL_VARCHAR, 20}, {"a", SQL_INTEGER, 10}};
        t.key = {"a"};
        t.indexes = {{"PK", true, {"a"}}};
        driver->add_table(t);
    }
    // The given columns of every row (rows_as_text), rows joined by blanks.
    static std::string rows(SQLHSTMT s, std::vector<SQLUSMALLINT> columns) {
        std::string out = joined(rows_as_text(s, std::move(columns)));
        SQLFreeStmt(s, SQL_CLOSE);
        return out;
    }
    // How many rows the result has.
    static int count_rows(SQLHSTMT s) {
        int n = 0;
        while (SQL_SUCCEEDED(SQLFetch(s))) n++;
        SQLFreeStmt(s, SQL_CLOSE);
        return n;
    }
    SQLRETURN tables() { return SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }
    SQLRETURN columns() { return SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, nullptr, 0); }
};

TEST_F(CatalogCalls, ResultsComeSortedAndTablesOnce) {
    // A second table of the same name lists once in SQLTables, whose rows
    // of equal keys are one; SQLColumns keeps both and sorts on the
    // ordinal position.
    add("t", "CAT");
    add("a", "ZED");
    ASSERT_EQ(tables(), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {1, 2, 3, 4, 5}), "CAT|S|t|TABLE|~ ZED|S|a|TABLE|~");
    ASSERT_EQ(columns(), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 18);
    EXPECT_EQ(rows(stmt, {3, 4, 17}), "t|b|1 t|b|1 t|a|2 t|a|2");
}

TEST_F(CatalogCalls, BytesPastTheDriversTerminatorAreNeverRead) {
    driver->junk_after_text = true;
    ASSERT_EQ(tables(), SQL_SUCCESS);
    char text[300];
    SQLLEN length = 0;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 1);
    EXPECT_STREQ(text, "t");
}

TEST_F(CatalogCalls, ANameLongerThanItsColumnIsCutBetweenWholeCharacters) {
    // 253 bytes and a two-byte character: the column holds 254 bytes, so
    // the character goes whole and the value is 253 bytes.
    std::string name = std::string(253, 'n') + "\xc3\xa9";
    add(name.c_str(), "CAT");
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, sql(name.c_str()), SQL_NTS, nullptr, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, "01004");
    EXPECT_EQ(rows(stmt, {3}), std::string(253, 'n'));
}

TEST_F(CatalogCalls, TheLinksAnswersKeepTheirMeaning) {
    struct Case {
        DalCode answer;
        SQLRETURN rc;
        const char *rows;
        const char *state;
    };
    const Case cases[] = {
        {DAL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO, "t", ""}, // with information: kept, still sorted
        {DAL_NO_DATA, SQL_SUCCESS, "", ""},                      // nothing to list: an empty result
        {DAL_ERROR, SQL_ERROR, "", "HY000"},                     // a failing link fails the call
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        driver->catalog_result = c.answer;
        EXPECT_EQ(tables(), c.rc);
        EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, c.state);
        if (c.rc != SQL_ERROR) {
            EXPECT_EQ(rows(stmt, {3}), c.rows);
        }
    }
}

TEST_F(CatalogCalls, AKeysetRequestGetsAStaticCursorAndAForwardOneStaysForward) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
              SQL_SUCCESS);
    ASSERT_EQ(tables(), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, "01S02");
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLULEN type = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    add("u", "CAT");
    ASSERT_EQ(tables(), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    EXPECT_EQ(text_of(stmt, 3), "u");
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(text_of(stmt, 3), "t");
    SQLFreeStmt(stmt, SQL_CLOSE);

    SQLHSTMT forward = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &forward)));
    ASSERT_EQ(SQLTables(forward, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLFetchScroll(forward, SQL_FETCH_LAST, 0), SQL_ERROR);
    EXPECT_EQ(rows(forward, {3}), "t u");
    SQLFreeHandle(SQL_HANDLE_STMT, forward);
}

// A listing takes the statement's time-out from its own start: a query of
// the same statement whose deadline has long passed does not time it out,
// and a listing still within its time-out runs to its end.
TEST_F(CatalogCalls, AListingRunsUnderItsOwnDeadlineNotTheLastQuerys) {
    driver->clock = 1000;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(count_rows(stmt), 0);
    driver->clock = 1010;
    ASSERT_EQ(tables(), SQL_SUCCESS) << diag_text(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(rows(stmt, {3}), "t");
    driver->clock = 0;
}

TEST_F(CatalogCalls, AnAsynchronousCallRunsOnAWorkerUntilItsResultIsCollected) {
    ASSERT_NO_FATAL_FAILURE(run_statements_on_workers(dbc, stmt));
    driver->catalog_gate = true;
    gate->close();
    ASSERT_EQ(tables(), SQL_STILL_EXECUTING);
    ASSERT_EQ(gate->wait_held(120), 1);
    // Another function is refused and leaves the running call alone.
    EXPECT_EQ(columns(), SQL_ERROR);
    EXPECT_EQ(tables(), SQL_STILL_EXECUTING);
    gate->open();
    ASSERT_EQ(finished([&] { return tables(); }), SQL_SUCCESS);
    driver->catalog_gate = false;
    EXPECT_EQ(rows(stmt, {3}), "t");
    // Nothing to list, on the worker too, is an empty success.
    driver->catalog_result = DAL_NO_DATA;
    EXPECT_EQ(finished([&] { return tables(); }), SQL_SUCCESS);
}

TEST_F(CatalogCalls, StatisticsKeysAndRowIdentifierOfATable) {
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {3, 4, 6, 7, 9}), "t|~|~|0|~ t|0|PK|3|a");
    ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {3, 4, 5, 6}), "t|a|1|PK_t");
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, SQL_SCOPE_SESSION,
                                SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {1, 2, 3}), "2|a|4");
    ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {3}), "");
    ASSERT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {3}), "");
    ASSERT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {3}), "");
}

TEST_F(CatalogCalls, DirectCallersMeetTheLengthAndOptionChecks) {
    EXPECT_EQ(SQLTables(stmt, sql("x"), -5, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, "HY090");
    EXPECT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, 2, SQL_QUICK), SQL_ERROR);
    EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, "HY100");
    EXPECT_EQ(SQLSpecialColumns(stmt, 9, nullptr, 0, nullptr, 0, sql("t"), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_ERROR);
    EXPECT_EQ(diag_of(SQL_HANDLE_STMT, stmt).state, "HY097");
    // A refused call leaves the statement usable.
    ASSERT_EQ(tables(), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt, {3}), "t");
}

TEST_F(CatalogCalls, AnEmptyCatalogListingNamesCatalogAndAFailedOneIsListedAgain) {
    auto database_name = [&] {
        char name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof name, &length), SQL_SUCCESS);
        return std::string(name) + " " + std::to_string(driver->calls_of("Tables").size());
    };
    driver->catalog_result = DAL_ERROR;
    EXPECT_EQ(database_name(), "CATALOG 1");
    EXPECT_EQ(database_name(), "CATALOG 2"); // not kept: listed again
    driver->catalog_result.reset();
    EXPECT_EQ(database_name(), "CATALOG 3"); // the test driver lists no catalog
    EXPECT_EQ(database_name(), "CATALOG 3"); // kept
}

// (ODBC version, requested type) -> how many rows, and the TYPE_NAME and
// DATA_TYPE of the first. The date and time rows are numbered in the
// connection's version whichever numbering asks; ODBC 2 lists no interval.
struct TypeCase {
    SQLULEN version;
    SQLSMALLINT type;
    int count;
    const char *first;
};

TEST_F(CatalogCalls, TheTypeCatalogueFollowsEachConnectionsVersion) {
    const TypeCase cases[] = {
        {SQL_OV_ODBC3, SQL_ALL_TYPES, 35, "LONG NVARCHAR|-10"},
        {SQL_OV_ODBC2, SQL_ALL_TYPES, 23, "LONG NVARCHAR|-10"},
        {SQL_OV_ODBC3, 9, 1, "DATE|91"},
        {SQL_OV_ODBC2, 93, 1, "TIMESTAMP|11"},
        {SQL_OV_ODBC2, 10, 1, "TIME|10"},
        {SQL_OV_ODBC3, SQL_INTEGER, 2, "INTEGER|4"},
        {SQL_OV_ODBC3, 107, 0, ""},
        {SQL_OV_ODBC2, 103, 0, ""},
    };
    // Both versions' connections open at once, each with its own rows.
    SQLHENV envs[2];
    SQLHDBC dbcs[2];
    open_connection(&envs[0], &dbcs[0], SQL_OV_ODBC2, EXEC_CONNECTION);
    open_connection(&envs[1], &dbcs[1], SQL_OV_ODBC3, EXEC_CONNECTION);
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.type));
        SQLHSTMT s = SQL_NULL_HSTMT;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbcs[c.version == SQL_OV_ODBC3 ? 1 : 0], &s)));
        ASSERT_EQ(SQLGetTypeInfo(s, c.type), SQL_SUCCESS);
        EXPECT_EQ(count_rows(s), c.count);
        ASSERT_EQ(SQLGetTypeInfo(s, c.type), SQL_SUCCESS);
        std::string first = c.count > 0 && SQL_SUCCEEDED(SQLFetch(s)) ? text_of(s, 1) + "|" + text_of(s, 2) : "";
        EXPECT_EQ(first, c.first);
        SQLFreeStmt(s, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
    for (int i = 0; i < 2; i++) close_connection(envs[i], dbcs[i]);
}

TEST_F(CatalogCalls, TypeRowsCarryTheirSubCodesAndTheAutonumberFollowsInteger) {
    struct Case {
        SQLSMALLINT type;
        const char *rows; // TYPE_NAME, DATA_TYPE, AUTO_UNIQUE_VALUE, SQL_DATETIME_SUB
    };
    const Case cases[] = {
        {SQL_TYPE_DATE, "DATE|91|0|1"},
        {SQL_INTERVAL_DAY, "INTERVAL DAY|103|0|3"},
        {SQL_INTEGER, "INTEGER|4|0|~ AUTONUMBER|4|1|~"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(SQLGetTypeInfo(stmt, c.type), SQL_SUCCESS);
        EXPECT_EQ(rows(stmt, {1, 2, 12, 17}), c.rows);
    }
}

// The LONG types answer the size every LONG column is described with, the
// most a value holds, never SQL_NO_TOTAL; the binary types the most bytes a
// base64 field is described with.
TEST_F(CatalogCalls, LongAndBinaryTypeRowsAnswerTheLargestColumnSizes) {
    struct Case {
        SQLSMALLINT type;
        const char *rows; // TYPE_NAME, DATA_TYPE, COLUMN_SIZE
    };
    const Case cases[] = {
        {SQL_LONGVARCHAR, "LONG VARCHAR|-1|2147483647"},
        {SQL_WLONGVARCHAR, "LONG NVARCHAR|-10|2147483647"},
        {SQL_LONGVARBINARY, "LONG VARBINARY|-4|2147483647"},
        {SQL_BINARY, "BINARY|-2|39321600"},
        {SQL_VARBINARY, "VARBINARY|-3|39321600"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(SQLGetTypeInfo(stmt, c.type), SQL_SUCCESS);
        EXPECT_EQ(rows(stmt, {1, 2, 3}), c.rows);
    }
}

} // namespace
