// CatalogRouting listings across the links: routing by a "link$" catalog, the
// prefix on a named link's catalog names (and its cut between whole
// characters), the answers 1, 2 and 3 of a link, foreign keys across two
// links, and the optimiser's statistics question to one link.
#include "dal_fixture.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using testdrv::state;

class CatalogRouting : public DalFixture {
protected:
    void SetUp() override {
        DalFixture::SetUp();
        add_people();
        state().tables[0].catalog = "CAT";
        state().tables[0].indexes = {{"PK", true, {"Id"}}};
    }
    void connect_as(const char *link_name) {
        if (link_name != nullptr) keys((std::string("LKNAME=") + link_name + ";").c_str());
        ASSERT_EQ(connect(), 0);
        state().calls.clear();
        it = DALOpenIterator(&stmt, conn.dal);
        ASSERT_NE(it, nullptr);
    }
    void TearDown() override {
        if (it != nullptr) DALCloseIterator(it);
        it = nullptr;
        DalFixture::TearDown();
    }
    // Columns 1 and 2 of every row, "cat/schema" joined by blanks; NULL as ~.
    std::string listing(int64_t buffer = 64) {
        std::string out;
        while (DALFetch(it) <= 1) {
            for (int32_t column = 1; column <= 2; column++) {
                std::string text(static_cast<size_t>(buffer), '\0');
                int64_t length = 0;
                EXPECT_LE(DALGetData(it, column, 1, text.data(), buffer, &length), 1);
                out += length == -1 ? "~" : text.c_str();
                out += column == 1 ? "/" : " ";
            }
        }
        return out;
    }
    int32_t tables(const char *catalog) { return DALTables(it, catalog, -3, nullptr, 0, nullptr, 0, nullptr, 0); }
    DalIterator *it = nullptr;
};

TEST_F(CatalogRouting, ACatalogNamingALinkAsksOnlyThatLinkWithTheRest) {
    struct Case {
        const char *catalog;
        const char *link_name;
        const char *rows;
    };
    const Case cases[] = {
        {nullptr, "sf", "sf$CAT/sf "},                                 // every link; the named one's names prefixed
        {"SF$", "sf", "sf$CAT/sf "},                                   // another letter case, an empty rest
        {"sf$CAT", "sf", "sf$CAT/sf "}, {"zz$SF", "sf", "sf$CAT/sf "}, // names no link: every link, unchanged
        {"$", nullptr, "CAT/sf "},                                     // the unnamed Salesforce link, no prefix
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.catalog ? c.catalog : "null");
        TearDown();
        SetUp();
        connect_as(c.link_name);
        ASSERT_EQ(tables(c.catalog), 0);
        EXPECT_EQ(listing(), c.rows);
    }
}

TEST_F(CatalogRouting, APrefixedCatalogIsCutBetweenWholeCharacters) {
    state().tables[0].schema = "";
    state().tables[0].catalog = "\xc3\x85\xc3\x85"; // two two-byte characters
    state().tables.push_back(state().tables[0]);
    state().tables.push_back(state().tables[0]);
    connect_as("sf");
    ASSERT_EQ(tables(nullptr), 0);
    // Buffer, answer, text, length: "sf$" and one character fit in 6 bytes
    // with the terminator; 5 cut before the character, never through it.
    struct Case {
        int64_t buffer;
        int32_t answer;
        const char *text;
    };
    const Case cases[] = {{6, 1, "sf$\xc3\x85"}, {5, 1, "sf$"}, {16, 0, "sf$\xc3\x85\xc3\x85"}};
    for (const Case &c : cases) {
        ASSERT_EQ(DALFetch(it), 0);
        char buffer[16];
        int64_t length = 0;
        EXPECT_EQ(DALGetData(it, 1, 1, buffer, c.buffer, &length), c.answer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(length, 7);
        EXPECT_EQ(DALGetData(it, 2, 1, buffer, sizeof buffer, &length), 0);
        EXPECT_EQ(length, 0);
    }
}

TEST_F(CatalogRouting, TheLinksAnswersOneTwoAndThree) {
    struct Case {
        DalCode injected;
        int32_t answer;
        const char *rows;
        const char *diagnostic;
    };
    const Case cases[] = {
        {DAL_SUCCESS_WITH_INFO, 1, "CAT/sf ", ""},               // kept, rows still read
        {DAL_NO_DATA, 0, "", ""},                                // no rows, no error
        {DAL_ERROR, 3, "", "HY000 test driver catalog failure"}, // fails the fan-out
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.injected);
        TearDown();
        SetUp();
        connect_as(nullptr);
        state().catalog_result = c.injected;
        EXPECT_EQ(tables(nullptr), c.answer);
        EXPECT_EQ(listing(), c.rows);
        EXPECT_EQ(diag(stmt.diag), c.diagnostic);
    }
}

TEST_F(CatalogRouting, ARoutedAnswerIsTheLinksOwn) {
    connect_as("sf");
    state().catalog_result = DAL_NO_DATA;
    EXPECT_EQ(tables("sf$"), 2);
    EXPECT_EQ(listing(), "");
}

TEST_F(CatalogRouting, AnOverlongLinkPartNamesNoLink) {
    connect_as("sf");
    std::string catalog = std::string(200, 'x') + "$";
    ASSERT_EQ(tables(catalog.c_str()), 0);
    EXPECT_EQ(listing(), "sf$CAT/sf ");
}

TEST_F(CatalogRouting, ForeignKeysAcrossTwoLinksAreRefused) {
    connect_as("sf");
    std::snprintf(conn.dal->links[0]->link_name, DAL_NAME_SIZE, "%s", "views");
    EXPECT_EQ(DALForeignKeys(it, "sf$a", -3, nullptr, 0, "t", -3, "VIEWS$b", -3, nullptr, 0, nullptr, 0), 3);
    EXPECT_EQ(diag(stmt.diag), "IM001 SQLForeignKeys not currently supported across LINKS");
    // One named catalog routes the call; no link lists foreign keys.
    EXPECT_EQ(DALForeignKeys(it, "sf$a", -3, nullptr, 0, "t", -3, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(DALFetch(it), 2);
}

TEST_F(CatalogRouting, StatisticsOfOneLinkPassTheCatalogUnchanged) {
    connect_as("sf");
    // A catalog that names the link is not routed when the link is given.
    ASSERT_EQ(DALStatistics(it, "sf$CAT", -3, nullptr, 0, "People", -3, 1, 0, 2), 0);
    std::string rows;
    while (DALFetch(it) == 0) {
        char name[32];
        int32_t cardinality = 0;
        int64_t length = 0;
        ASSERT_EQ(DALGetData(it, 1, 1, name, sizeof name, &length), 0);
        EXPECT_STREQ(name, "sf$CAT");
        ASSERT_EQ(DALGetData(it, 9, 1, name, sizeof name, &length), 0);
        rows += length < 0 ? "~" : name;
        ASSERT_EQ(DALGetData(it, 11, 4, &cardinality, 4, &length), 0);
        rows += length < 0 ? " " : ":" + std::to_string(cardinality) + " ";
    }
    EXPECT_EQ(rows, "~:3 Id ");
    EXPECT_EQ(state().calls_of("Statistics").at(0).detail, "People");
}

TEST_F(CatalogRouting, TheViewsDriverRefusesChangesByName) {
    connect_as(nullptr);
    ASSERT_EQ(dal_open_links(it, 0), 0);
    DriverLink *views = conn.dal->links[0];
    EXPECT_EQ(views->CreateIndex(it->driver_iterators[0], nullptr, nullptr, 0, 0, nullptr), 3);
    EXPECT_EQ(diag(stmt.diag), "HY000 General error: VIEWS driver is read only (CREATE INDEX)");
}

// The INFO_SCHEMA views are read-only: each change names its operation.
TEST_F(CatalogRouting, TheInfoSchemaDriverRefusesChangesByName) {
    connect_as(nullptr);
    ASSERT_EQ(dal_open_links(it, 1), 0);
    DriverLink *info = conn.dal->links[1];
    void *driver = it->driver_iterators[1];
    const struct {
        const char *operation;
        int32_t answer;
    } cases[] = {
        {"INSERT", info->Insert(driver, nullptr, 0, nullptr, nullptr, nullptr)},
        {"DROP TABLE", info->DropTable(driver, nullptr)},
        {"CREATE INDEX", info->CreateIndex(driver, nullptr, nullptr, 0, 0, nullptr)},
    };
    ASSERT_EQ(GetDiagCount(stmt.diag), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cases[i].answer, 3) << cases[i].operation;
        const DiagRecord *r = GetDiagRecord(stmt.diag, static_cast<SQLSMALLINT>(i + 1));
        EXPECT_EQ(std::string(r->sqlstate) + " " + r->message,
                  std::string("HY000 General error: INFO_SCHEMA driver is read only (") + cases[i].operation + ")");
    }
}

// A batch of changes to either read-only driver: each record refused on its
// own with the driver's text for its operation, one record posted for each.
TEST_F(CatalogRouting, TheReadOnlyDriversRefuseEachRecordOfABatch) {
    connect_as(nullptr);
    const struct {
        int32_t link;
        const char *driver;
        int32_t kind;
        const char *operation;
    } cases[] = {
        {0, "VIEWS", DAL_CHANGE_INSERT, "INSERT"},
        {0, "VIEWS", DAL_CHANGE_DELETE, "DELETE"},
        {1, "INFO_SCHEMA", DAL_CHANGE_UPDATE, "UPDATE"},
        {1, "INFO_SCHEMA", DAL_CHANGE_INSERT, "INSERT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        ASSERT_EQ(dal_open_links(it, c.link), 0);
        SetupErrorHeader(stmt.diag, 0);
        DriverLink *link = conn.dal->links[c.link];
        DalRowChange rows[3] = {};
        for (DalRowChange &r : rows) r.outcome = DAL_NOT_SENT;
        link->ChangeRows(it->driver_iterators[c.link], nullptr, c.kind, 3, rows);
        ASSERT_EQ(GetDiagCount(stmt.diag), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rows[i].outcome, DAL_ERROR);
            EXPECT_EQ(rows[i].posted, 1);
            const DiagRecord *r = GetDiagRecord(stmt.diag, static_cast<SQLSMALLINT>(i + 1));
            EXPECT_EQ(std::string(r->sqlstate) + " " + r->message,
                      std::string("HY000 General error: ") + c.driver + " driver is read only (" + c.operation + ")");
        }
    }
}

TEST_F(CatalogRouting, ProceduresAndTypesAnswerWithoutTheDriver) {
    connect_as(nullptr);
    EXPECT_EQ(DALProcedures(it, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(DALFetch(it), 2);
    EXPECT_EQ(state().calls_of("Procedures").size(), 0u);
}

} // namespace
