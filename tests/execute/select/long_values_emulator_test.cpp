// LONG values compared by their whole contents, through libodbc against an
// emulator instance: Account.Description (a textarea of 32,000 characters,
// a LONG column) in SELECT DISTINCT, COUNT(DISTINCT ...), UNION and IN
// gives one row or count per distinct text the org holds, as the test picks
// them from the org's records, and so does a LONG value no column holds (a
// CAST to LONG VARCHAR, a shorter member of a LONG UNION column); as an
// ORDER BY key a LONG column is still refused.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/odbc_connection.h"
#include "common/sfemu_client.h"
#include "common/sfemu_odbc.h"

namespace {

std::map<std::string, std::string> env;
std::unique_ptr<sfemu::Instance> instance;

using Rows = std::vector<std::string>;

class LongValues : public ::testing::Test {
protected:
    SQLHENV env_handle = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    static void SetUpTestSuite() {
        env = sfemu::read_env();
        ASSERT_NO_FATAL_FAILURE(sfemu::start_own_instance(env, instance));
        // Two more descriptions longer than a VARCHAR, alike but for their
        // last character, and one that repeats an org's own.
        const std::string alike(400, 'd');
        const std::string body = R"([{"Name": "Twin A", "Description": ")" + alike + R"(a"},
            {"Name": "Twin B", "Description": ")" +
                                 alike + R"(b"},
            {"Name": "Twin C", "Description": ")" +
                                 alike + R"(a"}])";
        ASSERT_NE(instance->call("POST", "/records/Account", body), "");
        sfemu::install_shipped_driver("/tmp/qvsf-long-odbcXXXXXX");
    }
    static void TearDownTestSuite() { instance.reset(); }

    void SetUp() override {
        const std::string text = "DRIVER={QVSF};" + sfemu::login_attributes(*instance, env);
        open_connection(&env_handle, &dbc, SQL_OV_ODBC3, text.c_str());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }
    void TearDown() override {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) end_connection(dbc);
        if (env_handle) SQLFreeHandle(SQL_HANDLE_ENV, env_handle);
    }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }

    // Every row's first column, or its `columns` (rows_as_text), the cursor
    // then closed.
    Rows run(const std::string &text, std::vector<SQLUSMALLINT> columns = {1}) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diag();
        if (!SQL_SUCCEEDED(rc)) return {"failed"};
        Rows out = rows_as_text(stmt, std::move(columns));
        SQLCloseCursor(stmt);
        return out;
    }
};

// The org's descriptions, each once ("~" for NULL), in the order of a sort.
Rows distinct_descriptions(bool with_null) {
    std::set<std::string> texts;
    bool saw_null = false;
    for (const sfemu::Record &r : sfemu::records_of(instance->call("GET", "/records/Account"))) {
        auto d = r.count("Description") ? r.at("Description") : std::nullopt;
        if (d)
            texts.insert(*d);
        else
            saw_null = true;
    }
    Rows out;
    if (with_null && saw_null) out.push_back("~");
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

// A row of the org's fields; a field a record lacks is NULL.
using Fields = std::vector<std::optional<std::string>>;
Fields fields_of(const sfemu::Record &r, const std::vector<std::string> &names) {
    Fields out;
    for (const std::string &name : names) out.push_back(r.count(name) ? r.at(name) : std::nullopt);
    return out;
}

// The rows as rows_as_text gives them ("|" between fields, "~" for NULL),
// each once, sorted.
Rows once_sorted(const std::vector<Fields> &rows) {
    Rows out;
    for (const Fields &f : std::set<Fields>(rows.begin(), rows.end())) {
        std::string row;
        for (size_t i = 0; i < f.size(); ++i) row += (i ? "|" : "") + (f[i] ? *f[i] : std::string("~"));
        out.push_back(row);
    }
    return out;
}

Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST_F(LongValues, DistinctUnionCountAndInTellLongValuesApartByTheirWholeText) {
    const Rows distinct = distinct_descriptions(true);
    ASSERT_GE(distinct.size(), 5u) << "the org's descriptions and the twins";
    EXPECT_EQ(run("SELECT DISTINCT Description FROM Account"), distinct);
    EXPECT_EQ(run("SELECT Description FROM Account UNION SELECT Description FROM Account"), distinct);
    EXPECT_EQ(run("SELECT COUNT(DISTINCT Description) FROM Account"),
              Rows{std::to_string(distinct_descriptions(false).size())});
    // IN: the rows whose description one of the twins also holds.
    Rows twins = run("SELECT Name FROM Account WHERE Description IN (SELECT Description FROM Account "
                     "WHERE Name = 'Twin A')");
    std::sort(twins.begin(), twins.end());
    EXPECT_EQ(twins, (Rows{"Twin A", "Twin C"}));
}

TEST_F(LongValues, ALongColumnIsStillNoOrderByKey) {
    EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT Name FROM Account ORDER BY Description"), SQL_NTS), SQL_ERROR);
    EXPECT_NE(diag().find("LONG column cannot be an ORDER BY key"), std::string::npos) << diag();
}

// A LONG value that no long column holds, made by a CAST or standing as a
// shorter member of a LONG column of a UNION, is told apart by its text as
// a column's is: one row per distinct text, never all alike.
TEST_F(LongValues, ALongValueFromAnySourceIsComparedByItsText) {
    const std::vector<sfemu::Record> records = sfemu::records_of(instance->call("GET", "/records/Account"));
    ASSERT_GE(records.size(), 12u);
    // The fields of each member's names over every record, each row once.
    auto rows = [&](std::vector<std::vector<std::string>> members) {
        std::vector<Fields> out;
        for (const auto &names : members)
            for (const sfemu::Record &r : records) out.push_back(fields_of(r, names));
        return once_sorted(out);
    };
    Rows energy; // the names of the accounts in Energy, the industry of two
    size_t industries = 0;
    for (const sfemu::Record &r : records)
        if (fields_of(r, {"Industry"})[0] == "Energy") energy.push_back(*r.at("Name"));
    for (const std::string &row : rows({{"Industry"}})) industries += row != "~";
    ASSERT_EQ(energy.size(), 2u);
    struct Case {
        std::string text;
        std::vector<SQLUSMALLINT> columns;
        Rows expected;
    };
    const Case cases[] = {
        // Industries repeat, and some are NULL.
        {"SELECT DISTINCT CAST(Industry AS LONG VARCHAR) FROM Account", {1}, rows({{"Industry"}})},
        {"SELECT DISTINCT Description, CAST(Industry AS LONG VARCHAR) FROM Account",
         {1, 2},
         rows({{"Description", "Industry"}})},
        {"SELECT Description FROM Account UNION SELECT Name FROM Account", {1}, rows({{"Description"}, {"Name"}})},
        {"SELECT CAST(Industry AS LONG VARCHAR) FROM Account UNION SELECT Industry FROM Account",
         {1},
         rows({{"Industry"}})},
        {"SELECT COUNT(DISTINCT t.i) FROM (SELECT CAST(Industry AS LONG VARCHAR) AS i FROM Account) t",
         {1},
         {std::to_string(industries)}},
        {"SELECT Name FROM Account WHERE CAST(Industry AS LONG VARCHAR) IN (SELECT CAST('Energy' AS LONG VARCHAR) "
         "FROM Account WHERE Name = 'GenePoint')",
         {1},
         energy},
        {"SELECT Name FROM Account WHERE CAST(Industry AS LONG VARCHAR) = CAST('Energy' AS LONG VARCHAR)", {1}, energy},
    };
    for (const Case &c : cases) EXPECT_EQ(sorted(run(c.text, c.columns)), sorted(c.expected)) << c.text;
}

// A column one of whose UNION members or CASE, COALESCE or IFNULL results is
// LONG is LONG, whichever place the LONG one has, of a LONG's size (as a
// CAST to LONG is), and delivers every value whole: the twins' descriptions
// are longer than any VARCHAR the org describes.
TEST_F(LongValues, AColumnWithALongMemberOrResultIsLongAndDeliversEveryValueWhole) {
    const std::vector<sfemu::Record> records = sfemu::records_of(instance->call("GET", "/records/Account"));
    ASSERT_GE(records.size(), 12u);
    // Per record, the first of `names` that it holds (NULL when none).
    auto first_of = [&](std::vector<std::string> names) {
        Rows out;
        for (const sfemu::Record &r : records) {
            std::string row = "~";
            for (const std::string &name : names)
                if (auto f = fields_of(r, {name})[0]) {
                    row = *f;
                    break;
                }
            out.push_back(row);
        }
        return out;
    };
    auto both = [](Rows a, const Rows &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Rows names = first_of({"Name"}), descriptions = first_of({"Description"});
    Rows long_or_name; // a record's description when it has no industry, else its name
    for (size_t i = 0; i < records.size(); ++i)
        long_or_name.push_back(fields_of(records[i], {"Industry"})[0] ? names[i] : descriptions[i]);
    auto once = [](const Rows &rows) {
        const std::set<std::string> kept(rows.begin(), rows.end());
        return Rows(kept.begin(), kept.end());
    };
    struct Case {
        std::string text;
        Rows expected;
    };
    const Case cases[] = {
        {"SELECT Name FROM Account UNION SELECT Description FROM Account", once(both(names, descriptions))},
        {"SELECT Name FROM Account UNION ALL SELECT Description FROM Account", both(names, descriptions)},
        {"SELECT CASE WHEN 1 = 0 THEN Industry ELSE Description END FROM Account", descriptions},
        {"SELECT COALESCE(Industry, Description) FROM Account", first_of({"Industry", "Description"})},
        {"SELECT {fn IFNULL(Industry, Description)} FROM Account", first_of({"Industry", "Description"})},
        // Both orders alike.
        {"SELECT CASE WHEN Industry IS NULL THEN Description ELSE Name END FROM Account", long_or_name},
        {"SELECT CASE WHEN Industry IS NOT NULL THEN Name ELSE Description END FROM Account", long_or_name},
        {"SELECT CAST(Name AS LONG VARCHAR) FROM Account", names},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, sql(c.text.c_str()), SQL_NTS))) << c.text << ": " << diag();
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS)
            << c.text;
        EXPECT_EQ(type, SQL_WLONGVARCHAR) << c.text;
        EXPECT_EQ(size, SQLULEN{2147483647}) << c.text;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << c.text << ": " << diag();
        EXPECT_EQ(sorted(rows_as_text(stmt, {1})), sorted(c.expected)) << c.text;
        SQLCloseCursor(stmt);
    }
}
