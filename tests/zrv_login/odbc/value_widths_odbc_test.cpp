// Every type the Salesforce driver describes is as wide as its values,
// through libodbc against an emulator instance of the test's own: two
// records of Everything__c hold each field's widest and most negative
// values; the fields, and values computed from them, are described with
// ODBC's column and display sizes, each value's text fits the display size,
// and SQLColumns describes each field as the result column does (the same
// type, type name and column size; a short textarea as NVARCHAR with its
// length, base64 as BINARY).
#include <algorithm>

#include "common/value_widths.h"
#include "emulator_odbc.h"

namespace {

// One field of Everything__c: the type and type name it is described as,
// its declared length (0 for a type of a fixed size), and its two values as
// loaded and as the application reads them.
struct FieldCase {
    const char *field;
    SQLSMALLINT type; // as an application is told it (text wide)
    const char *type_name;
    SQLULEN length;
    const char *widest_json, *widest_text;
    const char *lowest_json, *lowest_text;
};

const std::string k80(80, 'W'), k40(40, 'w'), k255(255, 'n');

const FieldCase field_cases[] = {
    {"Id", SQL_WCHAR, "NCHAR", 18, nullptr, nullptr, nullptr, nullptr},
    {"Name", SQL_WVARCHAR, "NVARCHAR", 80, "\"W80\"", "W80", "\"Lowest\"", "Lowest"},
    {"Text__c", SQL_WVARCHAR, "NVARCHAR", 40, "\"w40\"", "w40", "\"-\"", "-"},
    {"Checkbox__c", SQL_TINYINT, "TINYINT", 0, "true", "1", "false", "0"},
    // Salesforce's int runs from -2147483647; a double field holds its declared digits (12, 4 of them after the point).
    {"Count__c", SQL_INTEGER, "INTEGER", 0, "2147483647", "2147483647", "-2147483647", "-2147483647"},
    {"Ratio__c", SQL_DOUBLE, "DOUBLE", 0, "-0.0001", nullptr, "-99999999.9999", nullptr},
    // Salesforce's dates run from 1700 to 4000.
    {"Day__c", SQL_TYPE_DATE, "DATE", 0, "\"4000-12-31\"", "4000-12-31", "\"1700-01-01\"", "1700-01-01"},
    {"Clock__c", SQL_TYPE_TIME, "TIME", 0, "\"23:59:59.000Z\"", "23:59:59", "\"00:00:00.000Z\"", "00:00:00"},
    {"Stamp__c", SQL_TYPE_TIMESTAMP, "TIMESTAMP", 0, "\"4000-12-31T23:59:59.999Z\"", "4000-12-31 23:59:59.999",
     "\"1700-01-01T00:00:00.001Z\"", "1700-01-01 00:00:00.001"},
    {"Blob__c", SQL_BINARY, "BINARY", 32000000, "\"/////w==\"", "FFFFFFFF", "\"AAECAw==\"", "00010203"},
    {"Short_Note__c", SQL_WVARCHAR, "NVARCHAR", 255, "\"n255\"", "n255", "\"-\"", "-"},
    {"Account__c", SQL_WCHAR, "NCHAR", 18, nullptr, nullptr, nullptr, nullptr},
};

// A value as loaded or read, with the long texts spelled out.
std::string spelled(const char *value) {
    std::string v = value;
    for (auto [name, text] : {std::pair{"W80", &k80}, {"w40", &k40}, {"n255", &k255}}) {
        const size_t at = v.find(name);
        if (at != std::string::npos) v.replace(at, std::string(name).size(), *text);
    }
    return v;
}

class ValueWidths : public EmulatorOdbc {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EmulatorOdbc::SetUp());
        std::string widest = "{\"Unique_Code__c\": \"WIDEST\"", lowest = "{\"Unique_Code__c\": \"LOWEST\"";
        for (const FieldCase &c : field_cases) {
            if (!c.widest_json) continue;
            widest += std::string(", \"") + c.field + "\": " + spelled(c.widest_json);
            lowest += std::string(", \"") + c.field + "\": " + spelled(c.lowest_json);
        }
        const std::string loaded =
            emulator->call("POST", "/records/Everything__c", "[" + widest + "}, " + lowest + "}]");
        ASSERT_EQ(loaded.find("error"), std::string::npos) << loaded;
    }

    std::vector<std::string> run(const std::string &text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(exec(text))) << text << ": " << diags();
        std::vector<std::string> rows = rows_as_text(stmt);
        for (const std::string &row : rows) EXPECT_NE(row[0], '!') << text << ": " << row;
        return rows;
    }

    // SQLColumns' row of a field of Everything__c: DATA_TYPE, TYPE_NAME,
    // COLUMN_SIZE, DECIMAL_DIGITS, NUM_PREC_RADIX, as rows_as_text reads them.
    std::string listed(const char *field) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("Everything__c"), SQL_NTS, sql(field), SQL_NTS),
                  SQL_SUCCESS)
            << diags();
        std::vector<std::string> rows = rows_as_text(stmt, {5, 6, 7, 9, 10});
        return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
    }
};

TEST_F(ValueWidths, EveryFieldAndWhatIsComputedFromItIsAsWideAsItsValues) {
    for (const FieldCase &c : field_cases) {
        SCOPED_TRACE(c.field);
        const std::string name = c.field;
        const std::vector<std::string> rows =
            run("SELECT " + name + " FROM Everything__c WHERE Unique_Code__c IN ('WIDEST', 'LOWEST')");
        ASSERT_EQ(rows.size(), 2u);
        const std::vector<std::string> texts = cells_of(rows, 0);
        if (c.widest_text) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), spelled(c.widest_text)), texts.end()) << joined(texts);
            EXPECT_NE(std::find(texts.begin(), texts.end(), spelled(c.lowest_text)), texts.end()) << joined(texts);
        }
        SQLSMALLINT type = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr)));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(column_type_name(stmt, 1), c.type_name);
        expect_as_wide_as_its_values(stmt, 1, c.type, c.length, texts);

        // SQLColumns describes the field as its result column.
        const OdbcWidths odbc = odbc_widths(c.type, c.length);
        const std::string digits = is_integer_type(c.type) ? "0" : c.type == SQL_TYPE_TIMESTAMP ? "3" : "~";
        const std::string radix = is_integer_type(c.type) || c.type == SQL_DOUBLE ? "10" : "0";
        EXPECT_EQ(listed(c.field), std::to_string(c.type) + "|" + c.type_name + "|" + std::to_string(odbc.column_size) +
                                       "|" + digits + "|" + radix);

        // MIN and MAX of the field are computed, and keep its description.
        if (c.type == SQL_BINARY) continue; // base64 cannot be compared
        const std::vector<std::string> extremes =
            run("SELECT MIN(" + name + "), MAX(" + name + ") FROM Everything__c WHERE Unique_Code__c LIKE '%EST'");
        for (SQLUSMALLINT column = 1; column <= 2; ++column) {
            SCOPED_TRACE(column == 1 ? "MIN" : "MAX");
            expect_as_wide_as_its_values(stmt, column, c.type, c.length, cells_of(extremes, column - 1));
        }
    }
}

// A parameter is described with a size an application can allocate: one
// that writes or meets a field by the field's length, doubled as wide text
// is (a long textarea's own length, not a long value's); a long parameter
// with no field behind it by the most a signed 32-bit length holds. The
// IPD holds the same length.
TEST_F(ValueWidths, ParametersAreDescribedWithSizesAnApplicationCanAllocate) {
    const struct {
        const char *statement;
        SQLSMALLINT type;
        SQLULEN size;
        SQLLEN length; // SQL_DESC_LENGTH of the IPD record
    } cases[] = {
        {"INSERT INTO Everything__c (Name, Notes__c) VALUES ('p', ?)", SQL_WLONGVARCHAR, 2 * 32768, 32768},
        {"INSERT INTO Contact (LastName, Description) VALUES ('p', ?)", SQL_WLONGVARCHAR, 2 * 32000, 32000},
        {"UPDATE Contact SET Description = ? WHERE LastName = 'p'", SQL_WLONGVARCHAR, 2 * 32000, 32000},
        {"SELECT Id FROM Everything__c WHERE Notes__c LIKE ?", SQL_WVARCHAR, 2 * 32768, 32768},
        {"INSERT INTO Everything__c (Name, Wide_Note__c) VALUES ('p', ?)", SQL_WLONGVARCHAR, 2 * 256, 256},
        {"INSERT INTO Everything__c (Name, Short_Note__c) VALUES ('p', ?)", SQL_WVARCHAR, 2 * 255, 255},
        {"SELECT d.Notes__c FROM (SELECT Notes__c FROM Everything__c) d WHERE d.Notes__c LIKE ?", SQL_WVARCHAR,
         2 * 32768, 32768},
        {"SELECT Id FROM Everything__c WHERE CAST(Notes__c AS LONG VARCHAR) LIKE ?", SQL_WVARCHAR, 2147483647,
         2147483647},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLPrepare(stmt, sql(c.statement), SQL_NTS), SQL_SUCCESS) << diags();
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << diags();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_LE(size, SQLULEN(2147483647));
        SQLHDESC ipd = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_LENGTH, &length, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(length, c.length);
    }
}

// Arithmetic over the integer fields is the engine's INTEGER, as wide as
// the field it comes from.
TEST_F(ValueWidths, IntegersComputedFromTheFieldsAreAsWideAsTheirValues) {
    const std::vector<std::string> rows =
        run("SELECT Count__c - 0, -Count__c, Checkbox__c - 128 FROM Everything__c WHERE Unique_Code__c = 'LOWEST'");
    ASSERT_EQ(rows, std::vector<std::string>{"-2147483647|2147483647|-128"});
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        SQLSMALLINT type = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr)));
        expect_as_wide_as_its_values(stmt, column, type, 0, cells_of(rows, column - 1));
    }
}

// The listing SQLColumns answers is itself described as wide as its values:
// its SMALLINT and INTEGER columns (DATA_TYPE, COLUMN_SIZE up to a long
// textarea's 2147483647, BUFFER_LENGTH ... ORDINAL_POSITION).
TEST_F(ValueWidths, TheColumnsListingIsAsWideAsItsValues) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("Everything__c"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << diags();
    const std::vector<std::string> rows = rows_as_text(stmt);
    ASSERT_FALSE(rows.empty());
    for (SQLUSMALLINT column : {5, 7, 8, 9, 10, 11, 14, 15, 16, 17}) {
        SCOPED_TRACE(column);
        SQLSMALLINT type = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr)));
        EXPECT_TRUE(type == SQL_SMALLINT || type == SQL_INTEGER) << type;
        std::vector<std::string> texts = cells_of(rows, column - 1);
        std::erase(texts, "~");
        expect_as_wide_as_its_values(stmt, column, type, 0, texts);
    }
}

} // namespace
