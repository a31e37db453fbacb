// The catalog functions as an application calls them through libodbc,
// logged in to an emulator instance of the test's own (so that its request
// record can be read and its sessions expired): listings of objects,
// fields, indexes and keys, empty listings, an expired session, routing by
// a link$ catalog under LKNAME, and the current catalog SQL_DATABASE_NAME
// reports.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

class CatalogOdbc : public EmulatorSession {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(start_suite()); }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_session()); }

    static std::string diag(SQLSMALLINT type, SQLHANDLE h) { return diag_text(type, h); }

    // The given columns of every row (rows_as_text).
    std::vector<std::string> rows(std::vector<SQLUSMALLINT> columns) {
        std::vector<std::string> out = rows_as_text(stmt, std::move(columns));
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }
    SQLRETURN tables(const char *catalog, const char *schema, const char *table, const char *types) {
        return SQLTables(stmt, sql(catalog), catalog ? SQL_NTS : 0, sql(schema), schema ? SQL_NTS : 0, sql(table),
                         table ? SQL_NTS : 0, sql(types), types ? SQL_NTS : 0);
    }
    SQLRETURN columns(const char *table) {
        return SQLColumns(stmt, nullptr, 0, nullptr, 0, sql(table), table ? SQL_NTS : 0, nullptr, 0);
    }
    static bool has(const std::vector<std::string> &rows, const std::string &row) {
        for (const std::string &r : rows)
            if (r == row) return true;
        return false;
    }
};

struct TablesCase {
    const char *catalog, *schema, *table, *types;
    const char *first; // the first row's TABLE_CAT|TABLE_SCHEM|TABLE_NAME|TABLE_TYPE, "" for none
};

TEST_F(CatalogOdbc, TablesListsTheQueryableObjectsAndTheCatalogAndSchema) {
    const TablesCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "SF|DBO|Account|TABLE"},
        {"%", "", "", "", "SF|~|~|~"},
        {"", "%", "", "", "~|DBO|~|~"},
        {nullptr, nullptr, nullptr, "VIEW", ""},
        {nullptr, nullptr, nullptr, "'TABLE'", "SF|DBO|Account|TABLE"},
        {nullptr, nullptr, "Account", "VIEW,table", "SF|DBO|Account|TABLE"},
        {nullptr, nullptr, "Account", " TABLE", ""}, // a blank is part of the type
        {nullptr, nullptr, "Account", "VIEW, TABLE", ""},
        {nullptr, nullptr, "Contact", nullptr, "SF|DBO|Contact|TABLE"},
    };
    for (const TablesCase &c : cases) {
        SCOPED_TRACE(std::string(c.catalog ? c.catalog : "null") + " " + (c.types ? c.types : "null"));
        ASSERT_EQ(tables(c.catalog, c.schema, c.table, c.types), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt);
        std::vector<std::string> got = rows({1, 2, 3, 4});
        EXPECT_EQ(got.empty() ? "" : got[0], c.first);
    }
    ASSERT_EQ(tables(nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    std::vector<std::string> all = rows({3});
    EXPECT_TRUE(has(all, "Contact") && has(all, "Everything__c"));
    EXPECT_FALSE(has(all, "AggregateResult")); // not queryable
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(CatalogOdbc, ColumnsComeInOrdinalOrderWithTheirTypes) {
    ASSERT_EQ(columns("Account"), SQL_SUCCESS);
    std::vector<std::string> fields = rows({4, 5, 17});
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields[0], "Id|-8|1");
    bool named = false;
    for (const std::string &f : fields)
        if (f.rfind("Name|", 0) == 0) named = f.substr(5, 3) == "-9|";
    EXPECT_TRUE(named); // text reads as WVARCHAR
    for (size_t i = 0; i < fields.size(); i++)
        EXPECT_EQ(fields[i].substr(fields[i].rfind('|') + 1), std::to_string(i + 1));
    // A row per field of every type, each with its own SQL type.
    ASSERT_EQ(columns("Everything__c"), SQL_SUCCESS);
    std::vector<std::string> types = rows({5});
    std::sort(types.begin(), types.end());
    EXPECT_GE(std::unique(types.begin(), types.end()) - types.begin(), 8);
}

TEST_F(CatalogOdbc, AnUnknownOrEmptyTableListsNothingAndNoneListsEveryObject) {
    size_t described = emulator->requests_with("<ns1:describeSObjects>");
    ASSERT_EQ(columns("Nope"), SQL_SUCCESS);
    EXPECT_TRUE(rows({4}).empty());
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), "");
    size_t after_nope = emulator->requests_with("<ns1:describeSObjects>");
    EXPECT_EQ(after_nope, described + 1);
    ASSERT_EQ(columns(""), SQL_SUCCESS);
    EXPECT_TRUE(rows({4}).empty());
    EXPECT_EQ(emulator->requests_with("<ns1:describeSObjects>"), after_nope); // not asked
    ASSERT_EQ(columns(nullptr), SQL_SUCCESS);
    std::vector<std::string> all = rows({3, 4});
    EXPECT_TRUE(has(all, "Account|Id") && has(all, "Contact|Id") && has(all, "Everything__c|Id"));
}

TEST_F(CatalogOdbc, IndexesKeysAndRowIdentifiers) {
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK),
              SQL_SUCCESS);
    std::vector<std::string> unique = rows({3, 4, 7, 9});
    ASSERT_GE(unique.size(), 2u);
    EXPECT_EQ(unique[0], "Account|~|0|~"); // the table's own row
    EXPECT_EQ(unique[1], "Account|0|3|Id");
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
              SQL_SUCCESS);
    std::vector<std::string> all = rows({9});
    EXPECT_GT(all.size(), unique.size());
    EXPECT_TRUE(has(all, "Name"));
    ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(rows({3, 4, 5}), std::vector<std::string>{"Account|Id|1"});
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS);
    std::vector<std::string> best = rows({2});
    EXPECT_EQ(best, std::vector<std::string>{"Id"});
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS, SQL_SCOPE_SESSION,
                                SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_TRUE(rows({2}).empty());
}

TEST_F(CatalogOdbc, ForeignKeysProceduresAndPrivilegesAreEmpty) {
    ASSERT_EQ(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_TRUE(rows({3}).empty());
    ASSERT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_TRUE(rows({3}).empty());
    ASSERT_EQ(SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_TRUE(rows({3}).empty());
    ASSERT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS), SQL_SUCCESS);
    EXPECT_TRUE(rows({3}).empty());
    ASSERT_EQ(SQLColumnPrivileges(stmt, nullptr, 0, nullptr, 0, sql("Account"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_TRUE(rows({3}).empty());
}

TEST_F(CatalogOdbc, ALinkNameRoutesTheListingAndPrefixesItsCatalog) {
    close_session();
    ASSERT_NO_FATAL_FAILURE(open_session("LKNAME=sf;"));
    struct Case {
        const char *catalog;
        const char *first;
    };
    const Case cases[] = {
        {nullptr, "sf$SF|DBO|Account"},
        {"sf$", "sf$SF|DBO|Account"},
        {"SF$", "sf$SF|DBO|Account"},   // the link name in another letter case
        {"zz$SF", "sf$SF|DBO|Account"}, // names no link: asked of every link
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.catalog ? c.catalog : "null");
        ASSERT_EQ(tables(c.catalog, nullptr, nullptr, nullptr), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt);
        std::vector<std::string> got = rows({1, 2, 3});
        EXPECT_EQ(got.empty() ? "" : got[0], c.first);
    }
    char name[64] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "sf$SF");
}

TEST_F(CatalogOdbc, TheCurrentCatalogIsFoundWithoutARequestAndADollarAloneRoutesToTheUnnamedLink) {
    size_t listed = emulator->requests_with("<ns1:describeGlobal>");
    char name[64] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "SF");
    EXPECT_EQ(emulator->requests_with("<ns1:describeGlobal>"), listed);
    ASSERT_EQ(tables("$", nullptr, "Account", nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows({1, 3}), std::vector<std::string>{"SF|Account"});
}

TEST_F(CatalogOdbc, AnExpiredSessionFailsTheListingWithItsRecord) {
    emulator->call("POST", "/sessions/expire", "{}");
    EXPECT_EQ(tables(nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_NE(diag(SQL_HANDLE_STMT, stmt).find("INVALID_SESSION_ID"), std::string::npos) << diag(SQL_HANDLE_STMT, stmt);
}

// The INFO_SCHEMA views run the catalog listings inside the SELECT: a
// session that expires while INDEXES goes from one table to the next fails
// the fetch with the service's record.
TEST_F(CatalogOdbc, AnExpiredSessionDuringAnIndexesQueryFailsTheSelectWithItsRecord) {
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT TABLE_NAME, COLUMN_NAME FROM INFO_SCHEMA.INDEXES"), SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt);
    char first[300] = {};
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, first, sizeof first, &length)));
    emulator->call("POST", "/sessions/expire", "{}");
    SQLRETURN rc;
    std::string table = first;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
        SQLGetData(stmt, 1, SQL_C_CHAR, first, sizeof first, &length);
        EXPECT_EQ(table, first); // only the table listed before the expiry
    }
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_NE(diag(SQL_HANDLE_STMT, stmt).find("INVALID_SESSION_ID"), std::string::npos) << diag(SQL_HANDLE_STMT, stmt);
}

} // namespace
