// Objects as tables and fields as columns: the TableInfo and ColumnInfo the
// driver gives the validator, the type table over a field of every
// Salesforce type, the reply cache (a second description sends nothing),
// objects that are not this driver's tables, and describe failures that
// are errors, posted on the statement the call runs for.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "login_fixture.h"

namespace {

// table_info() and columns() run on the fixture's own statement and connection, and both report
// failure by value, so that a test can look at the postings itself.
class Describe : public DriverSession {
protected:
    int32_t table_info(const char *name, TableInfo *info) {
        // The catalog and schema given here are the ones expected back in the TableInfo.
        return ZRVGetTableInfo(statement, driver, "SF", 0, "DBO", 0, name, 0, info);
    }
    // Every column of an object, by way of its TableInfo.
    std::vector<ColumnInfo> columns(const char *name) {
        // Two calls in a fixed order: the first gives column_count, which sizes the array that the
        // second fills. If either fails the result is empty, so callers check for that before they
        // use find().
        TableInfo info{};
        if (table_info(name, &info) != 0) return {};
        std::vector<ColumnInfo> out(static_cast<size_t>(info.column_count));
        if (ZRVGetColumnInfo(statement, driver, nullptr, 0, nullptr, 0, name, 0, info.column_count, out.data()) != 0)
            return {};
        return out;
    }
    // The comparison is exact, including case. The pointer leads into the caller's vector and is
    // null when the name is missing, so the vector must outlive it.
    static const ColumnInfo *find(const std::vector<ColumnInfo> &all, const std::string &name) {
        for (const ColumnInfo &c : all)
            if (name == c.column) return &c;
        return nullptr;
    }
};

// One field of Everything__c as the type table describes it.
struct TypeCase {
    const char *field;
    const char *local_type;
    // The two are equal in this table; they part only for date and time columns under an older
    // ODBC version, as the Versions test shows.
    int32_t concise, verbose;
    const char *type_name;
    // For a number, display counts the sign and size does not: an INTEGER shows up to 11
    // characters, as in -2147483648, for its 10 digits. A TIMESTAMP's 23 is the length of
    // "2020-01-02 03:04:05.123".
    int32_t display, octet, size; // size: column size, and maximum column size but of a long text
    // What goes around a literal of the type. Dates and times use ODBC's escape form, so a DATE is
    // written {d '2024-02-29'}; numbers have none.
    const char *prefix, *suffix;
    // The radix says what precision counts: decimal digits at 10, bits' base at 2 for DOUBLE, and
    // 0 where it does not apply. sub_code is 1, 2 and 3 for date, time and timestamp and 0 for the
    // rest.
    int32_t radix, precision, sub_code;
    const char *create_params;
    // searchable is 0 for base64 and the long texts, 1 for Short_Note__c and 3 for the others. A
    // field can be required yet not updatable, such as Id, so the last two are listed separately.
    int32_t searchable, updatable, nullable;
};

// The display, octet and column size reported for a long text, in place of its real limit.
constexpr int32_t MAX = 2147483647;

// The expected values assume the ODBC version that connect() uses by default. Fields are looked up
// by name, so the order of the rows does not matter, and fields of the object that are not listed
// go unchecked.
const TypeCase type_cases[] = {
    {"Id", "tns:ID", 1, 1, "NCHAR", 18, 18, 18, "'", "'", 0, 0, 0, "length", 3, 0, 0},
    {"OwnerId", "tns:ID", 1, 1, "NCHAR", 18, 18, 18, "'", "'", 0, 0, 0, "length", 3, 1, 0},
    {"Name", "xsd:string", 12, 12, "NVARCHAR", 80, 80, 80, "'", "'", 0, 0, 0, "length", 3, 1, 0},
    {"Checkbox__c", "xsd:boolean", -6, -6, "TINYINT", 4, 1, 3, "", "", 10, 3, 0, "", 3, 1, 0},
    {"Count__c", "xsd:int", 4, 4, "INTEGER", 11, 4, 10, "", "", 10, 10, 0, "", 3, 1, 1},
    {"Ratio__c", "xsd:double", 8, 8, "DOUBLE", 24, 8, 15, "", "", 2, 15, 0, "", 3, 1, 1},
    {"Price__c", "xsd:double", 8, 8, "DOUBLE", 24, 8, 15, "", "", 2, 15, 0, "", 3, 1, 1},
    {"Share__c", "xsd:double", 8, 8, "DOUBLE", 24, 8, 15, "", "", 2, 15, 0, "", 3, 1, 1},
    {"Day__c", "xsd:date", 91, 91, "DATE", 10, 6, 10, "{d '", "'}", 0, 0, 1, "", 3, 1, 1},
    {"Clock__c", "xsd:time", 92, 92, "TIME", 8, 6, 8, "{t '", "'}", 0, 0, 2, "", 3, 1, 1},
    {"Stamp__c", "xsd:dateTime", 93, 93, "TIMESTAMP", 23, 16, 23, "{ts '", "'}", 0, 3, 3, "", 3, 1, 1},
    // base64 cannot be filtered on: nothing about it is pushed down. Its
    // text is two hex digits a byte.
    {"Blob__c", "xsd:base64Binary", -2, -2, "BINARY", 64000000, 32000000, 32000000, "'", "'", 0, 0, 0, "length", 0, 1,
     1},
    {"Account__c", "tns:ID", 1, 1, "NCHAR", 18, 18, 18, "'", "'", 0, 0, 0, "length", 3, 1, 1},
    {"Short_Note__c", "xsd:string", 12, 12, "NVARCHAR", 255, 255, 255, "'", "'", 0, 0, 0, "length", 1, 1, 1},
    {"Wide_Note__c", "xsd:string", -1, -1, "LONGNVARCHAR", MAX, MAX, MAX, "'", "'", 0, 0, 0, "", 0, 1, 1},
    {"Notes__c", "xsd:string", -1, -1, "LONGNVARCHAR", MAX, MAX, MAX, "'", "'", 0, 0, 0, "", 0, 1, 1},
    {"Phone__c", "xsd:string", 12, 12, "NVARCHAR", 40, 40, 40, "'", "'", 0, 0, 0, "length", 3, 1, 1},
    {"Site__c", "xsd:string", 12, 12, "NVARCHAR", 255, 255, 255, "'", "'", 0, 0, 0, "length", 3, 1, 1},
    {"Mail__c", "xsd:string", 12, 12, "NVARCHAR", 80, 80, 80, "'", "'", 0, 0, 0, "length", 3, 1, 1},
    {"Combo__c", "xsd:string", 12, 12, "NVARCHAR", 255, 255, 255, "'", "'", 0, 0, 0, "length", 3, 1, 1},
    {"Pick__c", "xsd:string", 12, 12, "NVARCHAR", 255, 255, 255, "'", "'", 0, 0, 0, "length", 3, 1, 1},
    {"Multi__c", "xsd:string", 12, 12, "NVARCHAR", 4099, 4099, 4099, "'", "'", 0, 0, 0, "length", 3, 1, 1},
    {"Any__c", "xsd:anyType", 12, 12, "NVARCHAR", 255, 255, 255, "'", "'", 0, 0, 0, "length", 3, 0, 1},
    {"CreatedDate", "xsd:dateTime", 93, 93, "TIMESTAMP", 23, 16, 23, "{ts '", "'}", 0, 3, 3, "", 3, 0, 0},
    {"IsDeleted", "xsd:boolean", -6, -6, "TINYINT", 4, 1, 3, "", "", 10, 3, 0, "", 3, 0, 0},
};

// A long text's maximum column size is its field's own length, the most a
// value written to it holds.
const std::map<std::string, int32_t> long_text_lengths = {{"Wide_Note__c", 256}, {"Notes__c", 32768}};

TEST_F(Describe, EveryFieldTypeOfEverythingFollowsTheTypeTable) {
    ASSERT_EQ(connect(), 0) << postings();
    std::vector<ColumnInfo> all = columns("Everything__c");
    ASSERT_FALSE(all.empty()) << postings();
    for (const TypeCase &c : type_cases) {
        SCOPED_TRACE(c.field);
        const ColumnInfo *column = find(all, c.field);
        // An ASSERT, because the checks below read through the pointer.
        ASSERT_NE(column, nullptr);
        const TypeInfo &t = column->type;
        EXPECT_STREQ(t.local_type_name, c.local_type);
        EXPECT_EQ(t.concise_type, c.concise);
        EXPECT_EQ(t.verbose_type, c.verbose);
        EXPECT_STREQ(t.type_name, c.type_name);
        EXPECT_EQ(t.display_size, c.display);
        EXPECT_EQ(t.octet_length, c.octet);
        EXPECT_EQ(t.column_size, c.size);
        // A long text has two different limits: Wide_Note__c reports a column size of 2147483647
        // but a maximum of 256. A field missing from the map must have the same number in both.
        const auto own = long_text_lengths.find(c.field);
        EXPECT_EQ(t.max_column_size, own == long_text_lengths.end() ? c.size : own->second);
        EXPECT_STREQ(t.literal_prefix, c.prefix);
        EXPECT_STREQ(t.literal_suffix, c.suffix);
        EXPECT_EQ(t.radix, c.radix);
        EXPECT_EQ(t.precision, c.precision);
        EXPECT_EQ(t.sub_code, c.sub_code);
        EXPECT_STREQ(t.create_params, c.create_params);
        EXPECT_EQ(t.searchable, c.searchable);
        EXPECT_EQ(t.updatable, c.updatable);
        EXPECT_EQ(t.nullable, c.nullable);
        // Zero for every type here, doubles included, so these two are not columns of the table.
        EXPECT_EQ(t.scale, 0);
        EXPECT_EQ(t.is_unsigned, 0);
    }
    // Case sensitivity belongs to the field, not to its type, so it is checked on one field that
    // has it and one that does not.
    const ColumnInfo *exact = find(all, "Case_Sensitive_Code__c");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->type.case_sensitive, 1);
    EXPECT_EQ(find(all, "Name")->type.case_sensitive, 0);
}

TEST_F(Describe, ColumnsCarryTheirPositionAndTheObjectsOwnSpelling) {
    ASSERT_EQ(connect(), 0) << postings();
    TableInfo info{};
    // Asked for in lower case; the answer must carry the object's own spelling.
    ASSERT_EQ(table_info("everything__c", &info), 0) << postings();
    EXPECT_STREQ(info.catalog, "SF");
    EXPECT_STREQ(info.schema, "DBO");
    EXPECT_STREQ(info.table, "Everything__c");
    EXPECT_EQ(info.key_count, 1);
    std::vector<ColumnInfo> all = columns("everything__c");
    ASSERT_EQ(all.size(), static_cast<size_t>(info.column_count));
    for (size_t i = 0; i < all.size(); i++) {
        EXPECT_STREQ(all[i].table, "Everything__c");
        // columns() passes no catalog or schema to ZRVGetColumnInfo, so these names do not come
        // from that call's arguments.
        EXPECT_STREQ(all[i].catalog, "SF");
        EXPECT_STREQ(all[i].schema, "DBO");
        // Positions count from 1, so the first element is column 1.
        EXPECT_EQ(all[i].column_number, static_cast<int32_t>(i + 1));
    }
    EXPECT_STREQ(all[0].column, "Id");
}

// The ODBC version the layer hands over decides the date and time codes.
struct VersionCase {
    int32_t version;
    int32_t date, time, timestamp;
};

// WithParamInterface is used because Describe is already a test fixture; TestWithParam would bring
// in a second Test base.
class Versions : public Describe, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Versions, ChooseTheDateAndTimeCodes) {
    ASSERT_EQ(connect(GetParam().version), 0) << postings();
    std::vector<ColumnInfo> all = columns("Everything__c");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(find(all, "Day__c")->type.concise_type, GetParam().date);
    EXPECT_EQ(find(all, "Clock__c")->type.concise_type, GetParam().time);
    EXPECT_EQ(find(all, "Stamp__c")->type.concise_type, GetParam().timestamp);
    // The verbose code stays 93 under every version; only the concise one changes.
    EXPECT_EQ(find(all, "Stamp__c")->type.verbose_type, 93);
}

// Versions 3 and 380 get the 91 to 93 codes. Version 2 gets 9 to 11, and so does -1.
INSTANTIATE_TEST_SUITE_P(Odbc, Versions,
                         ::testing::Values(VersionCase{3, 91, 92, 93}, VersionCase{380, 91, 92, 93},
                                           VersionCase{2, 9, 10, 11}, VersionCase{-1, 9, 10, 11}));

TEST_F(Describe, ASecondDescriptionSendsNoRequest) {
    // The request counts below would be wrong if other tests shared the log.
    use_own_instance();
    ASSERT_EQ(connect(), 0) << postings();
    TableInfo info{};
    ASSERT_EQ(table_info("Account", &info), 0);
    ASSERT_EQ(table_info("Account", &info), 0);
    EXPECT_FALSE(columns("Account").empty());
    // Four calls are covered by this one request: the two above and the two that columns() makes.
    EXPECT_EQ(requests_with("<ns1:describeSObjects>"), 1u);
    // A non-queryable object is cached like any other.
    EXPECT_EQ(table_info("AggregateResult", &info), 4);
    EXPECT_EQ(table_info("AggregateResult", &info), 4);
    // The log was not emptied, so this is the Account request plus a single one for
    // AggregateResult.
    EXPECT_EQ(requests_with("<ns1:describeSObjects>"), 2u);
    EXPECT_EQ(postings(), "");
}

struct AbsentCase {
    const char *name;
    // The two answers can differ: AggregateResult is no table, so table_info() gives 4, yet its
    // columns are described with 0. A name the service does not know gives 4 from both.
    int32_t columns; // ZRVGetColumnInfo: an object that exists still has its fields
};

class NotThisDriversTable : public Describe, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(NotThisDriversTable, AnswersFourWithoutPosting) {
    ASSERT_EQ(connect(), 0) << postings();
    TableInfo info{};
    EXPECT_EQ(table_info(GetParam().name, &info), 4);
    ColumnInfo column{};
    // Room for one column is enough, since only the return code is checked.
    EXPECT_EQ(ZRVGetColumnInfo(statement, driver, nullptr, 0, nullptr, 0, GetParam().name, 0, 1, &column),
              GetParam().columns);
    EXPECT_EQ(postings(), "");
}

INSTANTIATE_TEST_SUITE_P(Objects, NotThisDriversTable,
                         ::testing::Values(AbsentCase{"AggregateResult", 0}, AbsentCase{"No_Such_Object__c", 4},
                                           AbsentCase{"", 4}),
                         [](const ::testing::TestParamInfo<AbsentCase> &param_info) {
                             // The index is used because a parameter name may not be empty, and
                             // one of the object names is.
                             return "case" + std::to_string(param_info.index);
                         });

TEST_F(Describe, AnExpiredSessionIsAnErrorPostedOnTheStatement) {
    use_own_instance();
    ASSERT_EQ(connect(), 0) << postings();
    // Expired after the login, so that connect() succeeds and the describe call meets the dead
    // session.
    emulator->call("POST", "/sessions/expire", "{}");
    TableInfo info{};
    EXPECT_EQ(table_info("Account", &info), 3);
    ASSERT_EQ(zrv_test::posted().size(), 1u) << postings();
    EXPECT_EQ(zrv_test::posted()[0].handle, statement);
    EXPECT_EQ(zrv_test::posted()[0].sqlstate, "HY000");
    EXPECT_EQ(zrv_test::posted()[0].origin, "Tarnwick Skyfold Driver");
    // Only the start is compared, since the rest of the message is the service's own text.
    EXPECT_EQ(zrv_test::posted()[0].message.rfind("fails to describe <INVALID_SESSION_ID:", 0), 0u) << postings();
    // Without a statement the connection is the one reported on.
    zrv_test::posted().clear();
    ColumnInfo column{};
    // A null statement is allowed here; the driver then posts on the connection it was opened
    // with.
    EXPECT_EQ(ZRVGetColumnInfo(nullptr, driver, nullptr, 0, nullptr, 0, "Contact", 0, 1, &column), 3);
    ASSERT_EQ(zrv_test::posted().size(), 1u) << postings();
    EXPECT_EQ(zrv_test::posted()[0].handle, connection);
}

TEST_F(Describe, AReplyThatCannotBeReadIsAnError) {
    use_own_instance();
    ASSERT_EQ(connect(), 0) << postings();
    // The fault is aimed at describeSObjects, after a login that went through. The last check
    // relies on it being used up by the first description.
    emulator->call("POST", "/faults", "{\"kind\": \"malformed-xml\", \"call\": \"describeSObjects\"}");
    TableInfo info{};
    EXPECT_EQ(table_info("Account", &info), 3);
    EXPECT_EQ(postings(), "HY000 Unable to read the describeSObjects reply\n");
    // Nothing unreadable was kept: the next description asks again and works.
    zrv_test::posted().clear();
    EXPECT_EQ(table_info("Account", &info), 0) << postings();
}

TEST_F(Describe, ABrokenConnectionIsTheTransportsError) {
    use_own_instance();
    ASSERT_EQ(connect(), 0) << postings();
    emulator->call("POST", "/faults", "{\"kind\": \"close-before-reply\", \"call\": \"describeSObjects\"}");
    TableInfo info{};
    EXPECT_EQ(table_info("Account", &info), 3);
    ASSERT_FALSE(zrv_test::posted().empty());
    EXPECT_EQ(zrv_test::posted()[0].handle, statement);
    // Only the class is compared: SQLSTATEs that start with 08 are connection errors, and which
    // one is posted may depend on how the break is noticed.
    EXPECT_EQ(zrv_test::posted()[0].sqlstate.substr(0, 2), "08") << postings();
}

TEST_F(Describe, CapabilityAnswers) {
    void *dh = nullptr;
    // Opened but never connected: the capability answers need no session. This handle is separate
    // from the fixture's driver, so the test closes it itself.
    ASSERT_EQ(ZRVOpen(connection, &dh, zrv_test::record_services, nullptr), 0);
    TableInfo account{};
    std::snprintf(account.table, sizeof account.table, "Account");
    // The capability codes and answers by their numbers, as a driver built
    // apart from the engine sees them (8: rows held from earlier reads, none
    // before a connection filters locally).
    const std::pair<int32_t, int32_t> integers[] = {{1, 6}, {3, 0}, {4, 1}, {5, 1}, {7, 1}, {8, 0}};
    for (auto [code, answer] : integers) {
        // A value that is none of the expected answers, so a code that writes nothing is noticed.
        int32_t value = -7;
        EXPECT_EQ(ZRVGetInfo(dh, &account, static_cast<DalInfoCode>(code), &value), 0);
        EXPECT_EQ(value, answer) << code;
    }
    // Code 2 is kept out of the list above because its answer is a double, which would not fit in
    // an int32_t.
    double factor = 0;
    EXPECT_EQ(ZRVGetInfo(dh, &account, static_cast<DalInfoCode>(2), &factor), 0);
    EXPECT_EQ(factor, 1.0);
    // An unknown code still returns 0 but leaves the output untouched, so a caller must set a
    // default beforehand and cannot learn from the return code whether it was answered.
    for (int32_t code : {0, 6, 9, 99}) {
        int32_t value = -7;
        EXPECT_EQ(ZRVGetInfo(dh, &account, static_cast<DalInfoCode>(code), &value), 0);
        EXPECT_EQ(value, -7) << code;
    }
    ZRVClose(dh);
}

} // namespace
