// Routing of definitions and users: the link a statement's link name
// chooses, the built-in drivers' read-only refusals, the layer's own
// refusals, and where a driver's postings go while a transaction ends.
#include "dal_fixture.h"

namespace {

using testdrv::state;

class DalDdl : public DalFixture {
protected:
    DalIterator *it = nullptr;

    void open() {
        ASSERT_EQ(connect(), 0);
        it = DALOpenIterator(&stmt, conn.dal);
        ASSERT_NE(it, nullptr);
    }
    void TearDown() override {
        DALCloseIterator(it);
        DalFixture::TearDown();
    }
    static TableInfo named(const char *link, const char *table = "n") {
        TableInfo t{};
        std::snprintf(t.link_name, sizeof t.link_name, "%s", link);
        std::snprintf(t.table, sizeof t.table, "%s", table);
        return t;
    }
};

struct LinkCase {
    const char *link;
    int32_t result;
    const char *diagnostic; // "" when the test driver took the call
};

class DdlLinks : public DalDdl, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(DdlLinks, ChooseTheDriverOfTheNamedLinkOrTheDefaultOne) {
    open();
    const LinkCase &c = GetParam();
    TableInfo table = named(c.link);
    TableInfo index = named("", "i");
    KeyColumn key{"a", 1, 1, 0};
    EXPECT_EQ(DALCreateTable(it, &table, 0, nullptr, 0, nullptr, 0, nullptr), c.result);
    EXPECT_EQ(diag(stmt.diag), c.diagnostic);
    EXPECT_EQ(state().ddl.size(), c.result == 0 ? 1u : 0u);
    // CREATE INDEX goes the same way, and the built-in drivers refuse it too.
    EXPECT_EQ(DALCreateIndex(it, &table, &index, 1, 1, &key), c.result);
    std::string index_refusal = c.diagnostic;
    if (size_t at = index_refusal.find("CREATE TABLE"); at != std::string::npos)
        index_refusal.replace(at, 12, "CREATE INDEX");
    EXPECT_EQ(diag(stmt.diag, 2), c.result == 0 ? "" : index_refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DdlLinks,
    ::testing::Values(LinkCase{"", 0, ""},
                      LinkCase{"$$$INFO_SCHEMA$$$", 3,
                               "HY000 General error: INFO_SCHEMA driver is read only (CREATE TABLE)"},
                      LinkCase{"$$$views$$$", 3, "HY000 General error: VIEWS driver is read only (CREATE TABLE)"},
                      LinkCase{"nolink", 3, "IM001 Unable to match LINK specification"}),
    CaseName());

TEST_F(DalDdl, TableBoundCallsGoToTheOwningDriver) {
    open();
    TableInfo views = named("");
    views.driver_index = 0;
    EXPECT_EQ(DALDropColumn(it, &views, "a", 3), 3);
    EXPECT_EQ(diag(stmt.diag), "HY000 General error: VIEWS driver is read only (DROP COLUMN)");
    TableInfo mine = named("");
    mine.driver_index = DAL_DEFAULT_LINK;
    EXPECT_EQ(DALDropColumn(it, &mine, "c", 3), 0);
    ASSERT_EQ(state().ddl.size(), 1u);
    EXPECT_EQ(state().ddl[0].column, "c");
    EXPECT_EQ(state().ddl[0].column_number, 3);
}

TEST_F(DalDdl, OptionalSlotsTheDefaultDriverLacksAreRefusedByTheLayer) {
    open();
    TableInfo table = named("");
    table.driver_index = DAL_DEFAULT_LINK;
    struct {
        DalCode (*call)(DalIterator *, TableInfo *);
        const char *diagnostic;
    } cases[] = {
        {[](DalIterator *i, TableInfo *t) { return DALAddConstraint(i, t, 0, nullptr, 0, 0); },
         "IM001 DDL operation not supported"},
        {[](DalIterator *i, TableInfo *) { return DALCreateUser(i, "u", "a", nullptr); },
         "IM001 ZRVCreateUser not supported in ZRV Driver"},
        {[](DalIterator *i, TableInfo *) { return DALDropUser(i, "u", nullptr); },
         "IM001 ZRVDropUser not supported in ZRV Driver"},
        {[](DalIterator *i, TableInfo *) { return DALCreateUser(i, "u", nullptr, "nolink"); },
         "IM001 Unable to match LINK specification"},
    };
    int n = 1;
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(it, &table), 3);
        EXPECT_EQ(diag(stmt.diag, n++), c.diagnostic);
    }
    EXPECT_TRUE(state().ddl.empty());
}

TEST_F(DalDdl, ARollbacksPostingGoesWhereTheCallerOfTheEndSays) {
    open();
    state().rollback_warning = "kept";
    struct {
        StmtHandle *statement;
        int32_t quiet;
        int on_statement, on_connection;
    } cases[] = {{nullptr, 0, 0, 1}, {&stmt, 0, 1, 0}, {nullptr, 1, 0, 0}};
    for (const auto &c : cases) {
        SetupErrorHeader(stmt.diag, 0);
        SetupErrorHeader(conn.diag, 0);
        ASSERT_EQ(DALStartTransaction(&conn, conn.dal), 0);
        conn.dal->end_statement = c.statement;
        conn.dal->end_quiet = c.quiet;
        EXPECT_EQ(DALEndTransaction(&conn, conn.dal, 1), 1);
        conn.dal->end_statement = nullptr;
        conn.dal->end_quiet = 0;
        EXPECT_EQ(GetDiagCount(stmt.diag), c.on_statement);
        EXPECT_EQ(GetDiagCount(conn.diag), c.on_connection);
    }
    EXPECT_EQ(diag(conn.diag), ""); // the last case posted nothing
}

} // namespace
