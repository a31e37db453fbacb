// The catalog listings of the driver's iterator against the emulator: the
// catalog and schema lists, objects by table type and exact name, fields
// with their SQLColumns values per type, the primary key, the row
// identifier, indexes for each unique option, the listings without rows,
// and how a column value is cut to its buffer.
#include <set>
#include <vector>

#include "login_fixture.h"

namespace {

using Row = std::vector<std::string>;

class Catalog : public DriverSession {
protected:
    void *it = nullptr;

    void SetUp() override {
        DriverSession::SetUp();
        ASSERT_EQ(connect(), 0) << postings();
        it = ZRVOpenIterator(statement, driver);
        ASSERT_NE(it, nullptr);
    }
    void TearDown() override {
        ZRVCloseIterator(it);
        DriverSession::TearDown();
    }

    // A new connection (the iterator goes first: it belongs to the old one).
    void reconnect(int32_t odbc_version = 3) {
        ZRVCloseIterator(it);
        it = nullptr;
        ASSERT_EQ(connect(odbc_version), 0) << postings();
        it = ZRVOpenIterator(statement, driver);
        ASSERT_NE(it, nullptr);
    }

    // Every row of the listing started on the iterator: `width` columns,
    // those in `integers` read as 32-bit numbers, NULL as "NULL".
    std::vector<Row> rows(int width, const std::set<int> &integers) {
        std::vector<Row> out;
        for (int32_t rc; (rc = ZRVFetch(it)) != 2;) {
            EXPECT_EQ(rc, 0) << postings();
            if (rc != 0) break;
            Row row;
            for (int c = 1; c <= width; c++) {
                char buffer[256] = {};
                int64_t length = 0;
                EXPECT_EQ(ZRVGetData(it, c, 1, buffer, sizeof buffer, &length), 0);
                if (length == -1)
                    row.push_back("NULL");
                else if (integers.count(c))
                    row.push_back(std::to_string(*reinterpret_cast<int32_t *>(buffer)));
                else
                    row.push_back(std::string(buffer, static_cast<size_t>(length)));
            }
            out.push_back(row);
        }
        EXPECT_EQ(ZRVFetch(it), 2); // and stays at the end
        return out;
    }
    std::vector<Row> tables(const char *catalog, const char *schema, const char *table, const char *types) {
        ZRVResetIterator(it);
        EXPECT_EQ(ZRVTables(it, catalog, -3, schema, -3, table, -3, types, -3), 0) << postings();
        return rows(5, {});
    }
    // The object names of a table listing.
    std::vector<std::string> names(const char *table, const char *types = nullptr) {
        std::vector<std::string> out;
        for (const Row &row : tables(nullptr, nullptr, table, types)) out.push_back(row[2]);
        return out;
    }
    std::vector<Row> fields(const char *table, const char *column) {
        ZRVResetIterator(it);
        EXPECT_EQ(ZRVColumns(it, nullptr, 0, nullptr, 0, table, -3, column, -3), 0) << postings();
        return rows(18, {5, 7, 8, 9, 10, 11, 14, 15, 16, 17});
    }
    std::vector<Row> statistics(const char *table, int32_t unique) {
        ZRVResetIterator(it);
        EXPECT_EQ(ZRVStatistics(it, nullptr, 0, nullptr, 0, table, -3, unique, 0), 0) << postings();
        return rows(13, {4, 7, 8});
    }
};

TEST_F(Catalog, CatalogAndSchemaLists) {
    EXPECT_EQ(tables("%", "", "", nullptr), (std::vector<Row>{{"SF", "NULL", "NULL", "NULL", "NULL"}}));
    EXPECT_EQ(tables("", "%", "", nullptr), (std::vector<Row>{{"NULL", "DBO", "NULL", "NULL", "NULL"}}));
}

TEST_F(Catalog, ObjectsAreTheQueryableOnesAsTables) {
    std::vector<Row> all = tables(nullptr, nullptr, nullptr, nullptr);
    std::set<std::string> listed;
    for (const Row &row : all) {
        EXPECT_EQ(row[0], "SF");
        EXPECT_EQ(row[1], "DBO");
        EXPECT_EQ(row[3], "TABLE");
        EXPECT_EQ(row[4], "NULL");
        listed.insert(row[2]);
    }
    for (const char *name :
         {"Account", "Contact", "Opportunity", "Case", "User", "Everything__c", "Wide__c", "Event_Log__c"})
        EXPECT_EQ(listed.count(name), 1u) << name;
    EXPECT_EQ(listed.count("AggregateResult"), 0u);
    EXPECT_EQ(names("%").size(), all.size());
}

struct TypesCase {
    const char *types;
    bool listed;
};

class TableTypes : public Catalog, public ::testing::WithParamInterface<TypesCase> {};

TEST_P(TableTypes, SelectTheObjects) {
    std::vector<std::string> listed = names("Account", GetParam().types);
    EXPECT_EQ(listed, GetParam().listed ? std::vector<std::string>{"Account"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lists, TableTypes,
                         ::testing::Values(TypesCase{"TABLE", true}, TypesCase{"table", true},
                                           TypesCase{"'TABLE'", true}, TypesCase{"\"TABLE\"", true},
                                           TypesCase{"VIEW", false}, TypesCase{"VIEW,TABLE", true},
                                           TypesCase{"VIEW,'TABLE'", true}, TypesCase{"SYSTEM TABLES", true},
                                           // Pieces are taken as given: a blank is part of the type.
                                           TypesCase{" TABLE", false}, TypesCase{"TABLE ", false},
                                           TypesCase{"VIEW, TABLE", false}, TypesCase{"VIEW,  'TABLE' ", false},
                                           TypesCase{"VIEW,SYSTEM TABLE", false}, TypesCase{"TABLES", true},
                                           TypesCase{"TAB", false}, TypesCase{"", true}));

struct NameCase {
    const char *asked;
    const char *listed; // null: no row
};

class ExactNames : public Catalog, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ExactNames, MatchOnlyTheSameBytes) {
    std::vector<std::string> listed = names(GetParam().asked);
    EXPECT_EQ(listed, GetParam().listed ? std::vector<std::string>{GetParam().listed} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, ExactNames,
                         ::testing::Values(NameCase{"Account", "Account"}, NameCase{"account", nullptr},
                                           NameCase{"Acc%", nullptr}, NameCase{"Event_Log__c", "Event_Log__c"},
                                           NameCase{"Event\\_Log\\_\\_c", "Event_Log__c"},
                                           NameCase{"AggregateResult", nullptr}, NameCase{"No_Such__c", nullptr}));

TEST_F(Catalog, ANameArgumentIsCutToItsLength) {
    ZRVResetIterator(it);
    ASSERT_EQ(ZRVTables(it, nullptr, 0, nullptr, 0, "ContactXYZ", 7, nullptr, 0), 0);
    std::vector<Row> listed = rows(3, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0][2], "Contact");
}

TEST_F(Catalog, FieldsWithTheirColumnsValues) {
    std::vector<Row> all = fields("Everything__c", nullptr);
    ASSERT_EQ(fields("Everything__c", "%"), all);
    ASSERT_GT(all.size(), 30u);
    std::map<std::string, Row> by_name;
    for (size_t i = 0; i < all.size(); i++) {
        EXPECT_EQ(all[i][16], std::to_string(i + 1)); // ORDINAL_POSITION in the reply's order
        by_name[all[i][3]] = all[i];
    }
    // TABLE_CAT .. COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS,
    // NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF, SQL_DATA_TYPE, SQL_DATETIME_SUB,
    // CHAR_OCTET_LENGTH, (ORDINAL_POSITION), IS_NULLABLE
    const std::vector<Row> expected = {
        {"SF", "DBO", "Everything__c", "Id", "-8", "NCHAR", "18", "36", "NULL", "0", "0", "NULL", "NULL", "1", "0",
         "36", "", "No"},
        {"SF", "DBO", "Everything__c", "Name", "-9", "NVARCHAR", "80", "160", "NULL", "0", "0", "NULL", "NULL", "12",
         "0", "160", "", "No"},
        {"SF", "DBO", "Everything__c", "Checkbox__c", "-6", "TINYINT", "3", "1", "0", "10", "0", "NULL", "NULL", "-6",
         "0", "0", "", "No"},
        {"SF", "DBO", "Everything__c", "Count__c", "4", "INTEGER", "10", "4", "0", "10", "1", "NULL", "NULL", "4", "0",
         "0", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Ratio__c", "8", "DOUBLE", "15", "8", "NULL", "10", "1", "NULL", "NULL", "8",
         "0", "0", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Day__c", "91", "DATE", "10", "6", "NULL", "0", "1", "NULL", "NULL", "91", "1",
         "0", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Clock__c", "92", "TIME", "8", "6", "NULL", "0", "1", "NULL", "NULL", "92", "2",
         "0", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Stamp__c", "93", "TIMESTAMP", "23", "16", "3", "0", "1", "NULL", "NULL", "93",
         "3", "0", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Blob__c", "-2", "BINARY", "32000000", "32000000", "NULL", "0", "1", "NULL",
         "NULL", "-2", "0", "32000000", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Short_Note__c", "-9", "NVARCHAR", "255", "510", "NULL", "0", "1", "NULL",
         "NULL", "12", "0", "510", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Wide_Note__c", "-10", "LONGNVARCHAR", "2147483647", "2147483647", "NULL", "0",
         "1", "NULL", "NULL", "-1", "0", "2147483647", "", "Yes"},
        {"SF", "DBO", "Everything__c", "Multi__c", "-9", "NVARCHAR", "4099", "8198", "NULL", "0", "1", "NULL", "NULL",
         "12", "0", "8198", "", "Yes"},
    };
    for (Row want : expected) {
        SCOPED_TRACE(want[3]);
        ASSERT_EQ(by_name.count(want[3]), 1u);
        Row got = by_name[want[3]];
        got[16] = ""; // the position is checked above
        EXPECT_EQ(got, want);
    }
}

TEST_F(Catalog, AnOdbc2ApplicationSeesTheOdbc2DateCodes) {
    reconnect(2);
    std::map<std::string, std::string> types;
    for (const Row &row : fields("Everything__c", nullptr)) types[row[3]] = row[4];
    EXPECT_EQ(types["Day__c"], "9");
    EXPECT_EQ(types["Clock__c"], "10");
    EXPECT_EQ(types["Stamp__c"], "11");
}

TEST_F(Catalog, FieldsByExactName) {
    std::vector<Row> one = fields("Everything__c", "Count__c");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][3], "Count__c");
    EXPECT_EQ(one[0][16], "6");
    EXPECT_TRUE(fields("Everything__c", "count__c").empty());
    EXPECT_EQ(fields("Everything\\_\\_c", "Unique\\_Code\\_\\_c").size(), 1u); // escapes removed
    EXPECT_EQ(fields("Everything__c", "Unique\\_Code\\_\\_c").size(), 1u);
    EXPECT_EQ(postings(), "");
}

TEST_F(Catalog, AnUnknownOrEmptyNameListsNothingQuietly) {
    // An unknown object is a name that matches no table; an empty name is
    // not even asked about.
    for (const char *table : {"No_Such__c", ""}) {
        ZRVResetIterator(it);
        EXPECT_EQ(ZRVColumns(it, nullptr, 0, nullptr, 0, table, -3, nullptr, 0), 0);
        EXPECT_EQ(ZRVFetch(it), 2);
        ZRVResetIterator(it);
        EXPECT_EQ(ZRVStatistics(it, nullptr, 0, nullptr, 0, table, -3, 1, 0), 0);
        EXPECT_EQ(ZRVFetch(it), 2);
    }
    // Nor has an empty name a key or a row identifier.
    ZRVResetIterator(it);
    EXPECT_EQ(ZRVPrimaryKeys(it, nullptr, 0, nullptr, 0, "", -3), 0);
    EXPECT_EQ(ZRVFetch(it), 2);
    ZRVResetIterator(it);
    EXPECT_EQ(ZRVSpecialColumns(it, 1, nullptr, 0, nullptr, 0, "", -3, 2, 1), 0);
    EXPECT_EQ(ZRVFetch(it), 2);
    EXPECT_TRUE(zrv_test::posted().empty()) << postings();
}

TEST_F(Catalog, ThePrimaryKeyIsIdForAnyName) {
    for (const char *table : {"Account", "No_Such__c"}) {
        ZRVResetIterator(it);
        ASSERT_EQ(ZRVPrimaryKeys(it, nullptr, 0, nullptr, 0, table, -3), 0);
        EXPECT_EQ(rows(6, {5}), (std::vector<Row>{{"SF", "DBO", table, "Id", "1", "NULL"}}));
    }
    ZRVResetIterator(it);
    ASSERT_EQ(ZRVPrimaryKeys(it, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(rows(6, {5}).empty());
}

TEST_F(Catalog, TheBestRowIdentifierIsId) {
    ZRVResetIterator(it);
    ASSERT_EQ(ZRVSpecialColumns(it, 1, nullptr, 0, nullptr, 0, "Account", -3, 0, 1), 0);
    EXPECT_EQ(rows(8, {1, 3, 5, 6, 8}), (std::vector<Row>{{"2", "Id", "-8", "NCHAR", "18", "36", "NULL", "1"}}));
    ZRVResetIterator(it);
    ASSERT_EQ(ZRVSpecialColumns(it, 2, nullptr, 0, nullptr, 0, "Account", -3, 0, 1), 0); // row version
    EXPECT_TRUE(rows(8, {}).empty());
}

// INDEX_NAME of each index row, and whether it is unique ("0" NON_UNIQUE).
std::vector<std::string> indexes(const std::vector<Row> &listed) {
    std::vector<std::string> out;
    for (size_t i = 1; i < listed.size(); i++) out.push_back(listed[i][5] + (listed[i][3] == "0" ? "!" : ""));
    return out;
}

TEST_F(Catalog, StatisticsForEachUniqueOption) {
    std::vector<Row> unique = statistics("Everything__c", 0);
    ASSERT_FALSE(unique.empty());
    EXPECT_EQ(unique[0], (Row{"SF", "DBO", "Everything__c", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "NULL",
                              "NULL", "NULL"}));
    EXPECT_EQ(indexes(unique), (std::vector<std::string>{"Id!", "Unique_Code__c!", "Case_Sensitive_Code__c!"}));
    EXPECT_EQ(unique[1],
              (Row{"SF", "DBO", "Everything__c", "0", "NULL", "Id", "3", "1", "Id", "NULL", "NULL", "NULL", "NULL"}));

    // All indexes: also the named standard fields and the Id-typed standard
    // ones, in the fields' order, not unique; a custom reference is not one.
    EXPECT_EQ(indexes(statistics("Everything__c", 1)),
              (std::vector<std::string>{"Id!", "OwnerId", "Name", "Unique_Code__c!", "Case_Sensitive_Code__c!",
                                        "CreatedDate", "CreatedById", "LastModifiedById", "SystemModstamp"}));

    // Every filterable standard field; custom ones only when unique.
    std::vector<std::string> usable = indexes(statistics("Everything__c", 99));
    EXPECT_EQ(usable, (std::vector<std::string>{"Id!", "OwnerId", "Name", "Unique_Code__c!", "Case_Sensitive_Code__c!",
                                                "IsDeleted", "CreatedDate", "CreatedById", "LastModifiedDate",
                                                "LastModifiedById", "SystemModstamp"}));
    // Any other option: the unique ones alone.
    EXPECT_EQ(indexes(statistics("Everything__c", 5)), indexes(unique));
}

TEST_F(Catalog, ListingsWithoutRows) {
    ZRVResetIterator(it);
    EXPECT_EQ(ZRVForeignKeys(it, nullptr, 0, nullptr, 0, "Account", -3, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(ZRVFetch(it), 2);
    EXPECT_EQ(ZRVColumnPrivileges(it, nullptr, 0, nullptr, 0, "Account", -3, nullptr, 0), 0);
    EXPECT_EQ(ZRVFetch(it), 2);
    EXPECT_EQ(ZRVTablePrivileges(it, nullptr, 0, nullptr, 0, "Account", -3), 0);
    EXPECT_EQ(ZRVFetch(it), 2);
    EXPECT_EQ(ZRVGetTypeInfo(it, 0), 0);
    EXPECT_EQ(ZRVFetch(it), 2);
    char buffer[8];
    int64_t length = 0;
    EXPECT_EQ(ZRVGetData(it, 1, 1, buffer, sizeof buffer, &length), 2); // no listing
}

TEST_F(Catalog, AValueIsCutToItsBufferWithItsTerminator) {
    ZRVResetIterator(it);
    ASSERT_EQ(ZRVTables(it, nullptr, 0, nullptr, 0, "Everything__c", -3, nullptr, 0), 0);
    ASSERT_EQ(ZRVFetch(it), 0);
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    int64_t length = 0;
    ASSERT_EQ(ZRVGetData(it, 3, 1, buffer, 6, &length), 0);
    EXPECT_EQ(length, 5);
    EXPECT_STREQ(buffer, "Every");
    EXPECT_EQ(buffer[6], 'x');
    ASSERT_EQ(ZRVGetData(it, 3, 1, buffer, 14, &length), 0);
    EXPECT_EQ(length, 13);
    EXPECT_STREQ(buffer, "Everything__c");
    ASSERT_EQ(ZRVGetData(it, 3, 1, buffer, 13, &length), 0);
    EXPECT_EQ(length, 12);
    // Columns past the listing's are NULL.
    ASSERT_EQ(ZRVGetData(it, 9, 1, buffer, 13, &length), 0);
    EXPECT_EQ(length, -1);
}

TEST_F(Catalog, TheObjectListIsDescribedOnce) {
    use_own_instance();
    reconnect();
    EXPECT_FALSE(names(nullptr).empty());
    EXPECT_FALSE(names("Account").empty());
    EXPECT_EQ(requests_with("<ns1:describeGlobal>"), 1u);
    // Fields and statistics share the object's reply with the descriptions.
    EXPECT_FALSE(fields("Account", nullptr).empty());
    EXPECT_FALSE(statistics("Account", 1).empty());
    TableInfo info{};
    EXPECT_EQ(ZRVGetTableInfo(statement, driver, nullptr, 0, nullptr, 0, "Account", 0, &info), 0);
    EXPECT_EQ(requests_with("<ns1:describeSObjects>"), 1u);
}

TEST_F(Catalog, FieldsOfEveryObjectComeOneObjectAtATimeEachDescribedOnce) {
    use_own_instance();
    reconnect();
    std::vector<Row> all = fields(nullptr, nullptr);
    std::set<std::string> objects;
    for (const Row &row : all) objects.insert(row[2]);
    std::vector<std::string> listed = names(nullptr);
    EXPECT_EQ(objects, std::set<std::string>(listed.begin(), listed.end()));
    EXPECT_EQ(all.size() > listed.size(), true);
    size_t described = requests_with("<ns1:describeSObjects>");
    EXPECT_EQ(described, listed.size());
    // "%" is every object too, from the cached descriptions; an empty name
    // asks nothing.
    EXPECT_EQ(fields("%", "Id").size(), listed.size());
    EXPECT_TRUE(fields("", nullptr).empty());
    EXPECT_EQ(requests_with("<ns1:describeSObjects>"), described);
}

TEST_F(Catalog, AFailedObjectListIsPostedOnTheStatement) {
    use_own_instance();
    reconnect();
    emulator->call("POST", "/sessions/expire", "{}");
    EXPECT_EQ(ZRVTables(it, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 3);
    ASSERT_EQ(zrv_test::posted().size(), 1u);
    EXPECT_EQ(zrv_test::posted()[0].handle, statement);
    EXPECT_EQ(zrv_test::posted()[0].message.rfind("fails to describe <INVALID_SESSION_ID:", 0), 0u) << postings();
}

} // namespace
