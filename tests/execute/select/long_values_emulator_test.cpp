// LONG values compared by their whole contents, through libodbc against an
// emulator instance: Account.Description (a textarea of 32,000 characters,
// a LONG column) in SELECT DISTINCT, COUNT(DISTINCT ...), UNION and IN
// gives one row or count per distinct text the org holds, as the test picks
// them from the org's records, and so does a LONG value no column holds (a
// CAST to LONG VARCHAR, a shorter member of a LONG UNION column); MIN and
// MAX of LONG values are the least and greatest contents, and grouped,
// COUNT(DISTINCT) of one counts each group's texts; a CAST to a LONG
// type converts as the CAST to its short type does; as an ORDER BY key a
// LONG column is still refused.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

class LongValues : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        // Two more descriptions longer than a VARCHAR, alike but for their
        // last character, and one that repeats an org's own.
        const std::string alike(400, 'd');
        const std::string body = R"([{"Name": "Twin A", "Description": ")" + alike + R"(a"},
            {"Name": "Twin B", "Description": ")" +
                                 alike + R"(b"},
            {"Name": "Twin C", "Description": ")" +
                                 alike + R"(a"}])";
        ASSERT_NE(emulator->call("POST", "/records/Account", body), "");
    }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_session()); }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }

    // Every row's first column, or its `columns` (rows_as_text), the cursor
    // then closed.
    Rows run(const std::string &text, std::vector<SQLUSMALLINT> columns = {1}) {
        return rows_of(text, std::move(columns));
    }
};

// The org's descriptions, each once ("~" for NULL), in the order of a sort.
Rows distinct_descriptions(bool with_null) {
    std::set<std::string> texts;
    bool saw_null = false;
    for (const sfemu::Record &r : emulator->records("Account")) {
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

// Grouped, COUNT(DISTINCT) of a LONG column counts each group's distinct
// texts (the twins, alike but for their last character, share the NULL
// industry), COUNT of it the group's non-NULL ones, in the select list and
// in HAVING alike.
TEST_F(LongValues, GroupedCountDistinctCountsEachGroupsTexts) {
    struct Group {
        std::set<std::string> texts;
        size_t count = 0;
    };
    std::map<std::string, Group> groups; // by industry, "~" for NULL
    for (const sfemu::Record &r : emulator->records("Account")) {
        const Fields f = fields_of(r, {"Industry", "Description"});
        Group &g = groups[f[0] ? *f[0] : "~"];
        if (f[1]) g.texts.insert(*f[1]), ++g.count;
    }
    Rows counted, several;
    for (const auto &[industry, g] : groups) {
        counted.push_back(industry + "|" + std::to_string(g.texts.size()) + "|" + std::to_string(g.count));
        if (g.texts.size() > 1) several.push_back(industry);
    }
    ASSERT_FALSE(several.empty()) << "the twins' group holds two texts";
    EXPECT_EQ(sorted(run("SELECT Industry, COUNT(DISTINCT Description), COUNT(Description) FROM Account "
                         "GROUP BY Industry",
                         {1, 2, 3})),
              sorted(counted));
    EXPECT_EQ(sorted(run("SELECT Industry FROM Account GROUP BY Industry HAVING COUNT(DISTINCT Description) > 1")),
              sorted(several));
}

TEST_F(LongValues, ALongColumnIsStillNoOrderByKey) {
    EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT Name FROM Account ORDER BY Description"), SQL_NTS), SQL_ERROR);
    EXPECT_NE(diag().find("LONG column cannot be an ORDER BY key"), std::string::npos) << diag();
}

// A LONG value that no long column holds, made by a CAST or standing as a
// shorter member of a LONG column of a UNION, is told apart by its text as
// a column's is: one row per distinct text, never all alike.
TEST_F(LongValues, ALongValueFromAnySourceIsComparedByItsText) {
    const std::vector<sfemu::Record> records = emulator->records("Account");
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
    const std::vector<sfemu::Record> records = emulator->records("Account");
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

namespace {

std::string hex_of(const std::string &bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) out += HEX[b >> 4], out += HEX[b & 0xF];
    return out;
}

// Each cursor type an application may ask for: a static cursor keeps the
// rows in a rowset of its own, so a LONG value is stored and read back.
constexpr SQLULEN CURSORS[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC};

} // namespace

// MIN and MAX of LONG values, a column's or a CAST's, are the least and
// greatest contents, each delivered whole from its own record (never the
// text of the last row read), in a LONG column; over no rows NULL. A
// grouped query still refuses a LONG result, as it refuses any LONG value
// after grouping.
TEST_F(LongValues, MinAndMaxOfLongValuesAreTheLeastAndGreatestContents) {
    const std::vector<sfemu::Record> records = emulator->records("Account");
    ASSERT_GE(records.size(), 12u);
    std::optional<std::string> least, greatest, least_name, greatest_name;
    for (const sfemu::Record &r : records) {
        auto keep = [](std::optional<std::string> &low, std::optional<std::string> &high, const std::string &v) {
            if (!low || v < *low) low = v;
            if (!high || v > *high) high = v;
        };
        if (auto d = fields_of(r, {"Description"})[0]) keep(least, greatest, *d);
        keep(least_name, greatest_name, *r.at("Name"));
    }
    ASSERT_TRUE(least && greatest && least_name && greatest_name);
    Rows holding_greatest;
    for (const sfemu::Record &r : records)
        if (fields_of(r, {"Description"})[0] == greatest) holding_greatest.push_back(*r.at("Name"));
    struct Case {
        std::string text;
        std::vector<SQLSMALLINT> types; // of the columns, as described
        Rows expected;
    };
    const Case cases[] = {
        {"SELECT MIN(Description), MAX(Description) FROM Account",
         {SQL_WLONGVARCHAR, SQL_WLONGVARCHAR},
         {*least + "|" + *greatest}},
        {"SELECT MAX(Description), MIN(CAST(Name AS LONG VARCHAR)), MAX(CAST(Name AS LONG VARCHAR)) FROM Account",
         {SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR},
         {*greatest + "|" + *least_name + "|" + *greatest_name}},
        {"SELECT MAX(t.d) FROM (SELECT Description AS d FROM Account) t", {SQL_WLONGVARCHAR}, {*greatest}},
        {"SELECT MIN(CAST(Description AS LONG VARBINARY)) FROM Account", {SQL_LONGVARBINARY}, {hex_of(*least)}},
        {"SELECT COUNT(*), MAX(Description) FROM Account WHERE Name = 'No such account'",
         {SQL_INTEGER, SQL_WLONGVARCHAR},
         {"0|~"}},
        {"SELECT Name FROM Account WHERE Description = (SELECT MAX(Description) FROM Account)",
         {SQL_WVARCHAR},
         holding_greatest},
    };
    for (SQLULEN cursor : CURSORS)
        for (const Case &c : cases) {
            SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, sql(c.text.c_str()), SQL_NTS))) << c.text << ": " << diag();
            for (SQLUSMALLINT k = 1; k <= c.types.size(); ++k) {
                SQLSMALLINT type = 0;
                ASSERT_EQ(SQLDescribeCol(stmt, k, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
                EXPECT_EQ(type, c.types[k - 1]) << c.text << " column " << k;
            }
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << c.text << ": " << diag();
            EXPECT_EQ(sorted(rows_as_text(stmt)), sorted(c.expected)) << c.text << " cursor " << cursor;
            SQLCloseCursor(stmt);
        }
    const std::pair<const char *, const char *> grouped[] = {
        {"SELECT Industry, MAX(Description) FROM Account GROUP BY Industry", "LONG value not allowed in a grouped"},
        {"SELECT Industry, MIN(CAST(Name AS LONG VARCHAR)) FROM Account GROUP BY Industry",
         "LONG value not allowed in a grouped"},
        {"SELECT Industry FROM Account GROUP BY Industry HAVING MAX(Description) > 'A'",
         "LONG column only allowed under COUNT"},
    };
    for (const auto &[text, says] : grouped) {
        EXPECT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_ERROR) << text;
        EXPECT_NE(diag().find(says), std::string::npos) << text << ": " << diag();
    }
}

// A CAST to LONG VARCHAR or LONG VARBINARY converts as the CAST to VARCHAR
// or VARBINARY does, so that each value is delivered as its column is
// described: bytes read as SQL_C_CHAR are their hex digits and as
// SQL_C_BINARY the bytes, a number cast to LONG VARCHAR is its text.
TEST_F(LongValues, ACastToALongTypeConvertsAsTheCastToItsShortTypeDoes) {
    std::optional<std::string> description;
    for (const sfemu::Record &r : emulator->records("Account"))
        if (r.at("Name") == "GenePoint") description = fields_of(r, {"Description"})[0];
    ASSERT_TRUE(description && description->size() < 255) << "GenePoint's description, short enough for a VARBINARY";
    struct Case {
        std::string long_form, short_form;
        SQLSMALLINT type;     // the LONG form's, as described
        std::string as_text;  // both read as SQL_C_CHAR
        std::string as_bytes; // both read as SQL_C_BINARY
    };
    const Case cases[] = {
        {"CAST(Name AS LONG VARBINARY)", "CAST(Name AS VARBINARY(255))", SQL_LONGVARBINARY, hex_of("GenePoint"),
         "GenePoint"},
        {"CAST(Description AS LONG VARBINARY)", "CAST(Description AS VARBINARY(255))", SQL_LONGVARBINARY,
         hex_of(*description), *description},
        {"CAST(1 AS LONG VARCHAR)", "CAST(1 AS VARCHAR(10))", SQL_WLONGVARCHAR, "1", "1"},
        {"CAST(2.5 AS LONG VARCHAR)", "CAST(2.5 AS VARCHAR(10))", SQL_WLONGVARCHAR, "2.5", "2.5"},
        {"CAST(CAST(Name AS LONG VARBINARY) AS LONG VARCHAR)", "CAST(CAST(Name AS VARBINARY(20)) AS VARCHAR(40))",
         SQL_WLONGVARCHAR, hex_of("GenePoint"), hex_of("GenePoint")},
        {"CAST(CAST(Name AS LONG VARCHAR) AS LONG VARBINARY)", "CAST(CAST(Name AS VARCHAR(20)) AS VARBINARY(20))",
         SQL_LONGVARBINARY, hex_of("GenePoint"), "GenePoint"},
    };
    // The whole value of column k of the fetched row read as `c_type`, in
    // pieces; "~" for NULL.
    auto whole = [&](SQLUSMALLINT k, SQLSMALLINT c_type) {
        std::string out;
        char piece[64];
        SQLLEN indicator = 0;
        const size_t room = c_type == SQL_C_CHAR ? sizeof piece - 1 : sizeof piece;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLGetData(stmt, k, c_type, piece, sizeof piece, &indicator))) {
            if (indicator == SQL_NULL_DATA) return std::string("~");
            const bool last = indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= room;
            out.append(piece, last ? static_cast<size_t>(indicator) : room);
            if (last) break;
        }
        EXPECT_TRUE(rc != SQL_ERROR) << diag();
        return out;
    };
    for (SQLULEN cursor : CURSORS)
        for (const Case &c : cases)
            for (SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_BINARY}) {
                SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0);
                const std::string text =
                    "SELECT " + c.long_form + ", " + c.short_form + " FROM Account WHERE Name = 'GenePoint'";
                ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS))) << text << ": " << diag();
                SQLSMALLINT type = 0;
                SQLULEN size = 0;
                ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
                EXPECT_EQ(type, c.type) << text;
                EXPECT_EQ(size, SQLULEN{2147483647}) << text;
                ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << text << ": " << diag();
                const std::string expected = c_type == SQL_C_CHAR ? c.as_text : c.as_bytes;
                EXPECT_EQ(whole(1, c_type), expected) << text << " as " << c_type << ", cursor " << cursor;
                EXPECT_EQ(whole(2, c_type), expected) << text << " as " << c_type << ", cursor " << cursor;
                SQLCloseCursor(stmt);
            }
}
