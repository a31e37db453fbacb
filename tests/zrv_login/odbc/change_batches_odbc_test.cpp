// Changes of many records through libodbc against an emulator instance of
// each test's own: a parameter array's rows and the records a searched
// UPDATE or DELETE selects go in create, update and delete calls of up to
// 200 records, and every record keeps its own outcome. The calls are
// counted from what the emulator was sent.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "emulator_odbc.h"
#include "parameter_array.h"

namespace {

// The Description a case gives the row `i` (from 1), or none for NULL.
using DescriptionOf = std::function<std::optional<std::string>(int)>;

class ChangeBatches : public EmulatorOdbc {
protected:
    // The JSON of `n` Contacts with last names Batch1 ... BatchN.
    static std::string contacts(int n) {
        std::string json = "[";
        for (int i = 1; i <= n; ++i)
            json += (i > 1 ? ", " : "") + std::string(R"({"LastName": "Batch)") + std::to_string(i) + "\"}";
        return json + "]";
    }
    // The Description of each Contact whose last name starts with `prefix`,
    // by last name.
    std::map<std::string, std::optional<std::string>> descriptions(const std::string &prefix) {
        std::map<std::string, std::optional<std::string>> out;
        for (sfemu::Record &r : records("Contact"))
            if (r["LastName"] && r["LastName"]->rfind(prefix, 0) == 0) out[*r["LastName"]] = r["Description"];
        return out;
    }
    // Inserts `sets` Contacts named <prefix>1 ... through a parameter array
    // whose Description, a long parameter, is description(i) for set i (text
    // up to `width` bytes), and checks that every set succeeded in `calls`
    // creates and that every record holds its own Description.
    void insert_with_descriptions(const std::string &prefix, int sets, const DescriptionOf &description, size_t width,
                                  size_t calls) {
        const auto n = static_cast<size_t>(sets);
        TextParameterArray names(sets, [&](int i) { return prefix + std::to_string(i); });
        ASSERT_NO_FATAL_FAILURE(names.bind(stmt));
        std::vector<SQLLEN> text_lengths(n);
        std::vector<char> texts(n * width);
        for (int i = 0; i < sets; ++i) {
            const std::optional<std::string> d = description(i + 1);
            text_lengths[size_t(i)] = d ? SQLLEN(d->size()) : SQL_NULL_DATA;
            if (d) d->copy(&texts[size_t(i) * width], d->size());
        }
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 32000, 0, texts.data(),
                                   SQLLEN(width), text_lengths.data()),
                  SQL_SUCCESS);
        forget_requests();
        ASSERT_EQ(exec("INSERT INTO Contact (LastName, Description) VALUES (?, ?)"), SQL_SUCCESS) << diags();
        EXPECT_EQ(names.processed, SQLULEN(sets));
        EXPECT_EQ(names.statuses, std::vector<SQLUSMALLINT>(n, SQL_PARAM_SUCCESS));
        EXPECT_EQ(row_count(), sets);
        EXPECT_EQ(requests_with("<ns1:create>"), calls);
        const auto stored = descriptions(prefix);
        ASSERT_EQ(stored.size(), n);
        for (int i = 0; i < sets; ++i)
            ASSERT_EQ(stored.at(prefix + std::to_string(i + 1)), description(i + 1)) << "row " << i + 1;
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0),
                  SQL_SUCCESS);
    }
    // The Contacts whose last name starts with Batch.
    size_t batch_contacts() {
        size_t n = 0;
        for (sfemu::Record &r : records("Contact"))
            if (r["LastName"] && r["LastName"]->rfind("Batch", 0) == 0) ++n;
        return n;
    }
};

// 450 sets with a refused one in the middle: creates of 200, 200 and 50;
// the refused set alone is an error, with its record on its own row, the
// others are created, and the call succeeds with information.
TEST_F(ChangeBatches, AParameterArrayGoesInCallsOf200AndARefusedSetFailsAlone) {
    constexpr int kSets = 450;
    constexpr int kBad = 225; // from 1
    TextParameterArray picks(kSets, [](int set) { return set == kBad ? "Purple" : "Red"; });
    ASSERT_NO_FATAL_FAILURE(picks.bind(stmt));
    forget_requests();
    EXPECT_EQ(exec("INSERT INTO Everything__c (Name, Pick__c) VALUES ('arr', ?)"), SQL_SUCCESS_WITH_INFO) << diags();
    EXPECT_EQ(picks.processed, SQLULEN(kSets));
    for (int i = 0; i < kSets; ++i)
        ASSERT_EQ(picks.statuses[size_t(i)], i + 1 == kBad ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS) << "set " << i + 1;
    EXPECT_EQ(diags(), "HY000 fails to create <INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST:Pick: bad value for restricted "
                       "picklist field: Purple>\n");
    SQLLEN row = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, kBad) << "the record names the refused set";
    EXPECT_EQ(row_count(), kSets - 1);
    EXPECT_EQ(requests_with("<ns1:create>"), 3u);
    EXPECT_EQ(requests_with("<ns1:sObjects>"), size_t(kSets));
    EXPECT_EQ(created().size(), size_t(kSets - 1));
}

// A searched UPDATE and then DELETE of 450 records: each reads its keyset
// with queries and sends calls of 200, 200 and 50 records.
TEST_F(ChangeBatches, ASearchedUpdateAndDeleteOf450RecordsSendThreeCallsEach) {
    load("Contact", contacts(450));
    forget_requests();
    ASSERT_EQ(exec("UPDATE Contact SET Title = 'Batched' WHERE LastName LIKE 'Batch%'"), SQL_SUCCESS) << diags();
    EXPECT_EQ(row_count(), 450);
    EXPECT_EQ(requests_with("<ns1:update>"), 3u);
    EXPECT_EQ(requests_with("<ns1:sObjects>"), 450u);
    EXPECT_EQ(requests_with("<ns1:create>") + requests_with("<ns1:delete>"), 0u);
    size_t titled = 0;
    for (sfemu::Record &r : records("Contact")) titled += r["Title"] && *r["Title"] == "Batched";
    EXPECT_EQ(titled, 450u);

    forget_requests();
    ASSERT_EQ(exec("DELETE FROM Contact WHERE Title = 'Batched'"), SQL_SUCCESS) << diags();
    EXPECT_EQ(row_count(), 450);
    EXPECT_EQ(requests_with("<ns1:delete>"), 3u);
    EXPECT_EQ(requests_with("<ns1:Ids>"), 450u);
    EXPECT_EQ(batch_contacts(), 0u);
}

// A searched UPDATE whose batch holds records the service refuses: the
// others of the batch are changed, before or after them, and the
// statement fails saying which row was refused and how many stay changed,
// which the diagnostics' row count counts too.
TEST_F(ChangeBatches, ASearchedUpdateWithARefusedRecordSaysWhatStaysChanged) {
    load("Everything__c", R"([{"Name": "src1"}, {"Name": "src2"}, {"Name": "src3"}, {"Name": "src4"},
                             {"Name": "src5"}])");
    const struct {
        const char *refused; // the Names given a value the picklist lacks
        int changed;
        const char *said;
    } cases[] = {
        {"'src3'", 4, "4 of 5 rows were changed and stay changed; row 3 was refused"},
        {"'src1'", 4, "4 of 5 rows were changed and stay changed; row 1 was refused"},
        {"'src5'", 4, "4 of 5 rows were changed and stay changed; row 5 was refused"},
        {"'src2', 'src4'", 3, "3 of 5 rows were changed and stay changed; row 2 and 1 more were refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_EQ(exec("UPDATE Everything__c SET Pick__c = NULL WHERE Name LIKE 'src%'"), SQL_SUCCESS) << diags();
        forget_requests();
        // Pick__c is a restricted picklist without Purple.
        EXPECT_EQ(exec(std::string("UPDATE Everything__c SET Pick__c = CASE WHEN Name IN (") + c.refused +
                       ") THEN 'Purple' ELSE 'Red' END WHERE Name LIKE 'src%'"),
                  SQL_ERROR);
        const std::string refusal = "HY000 fails to update <INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST:Pick: bad value "
                                    "for restricted picklist field: Purple>\n";
        std::string expected;
        for (int i = 0; i < 5 - c.changed; ++i) expected += refusal;
        EXPECT_EQ(diags(), expected + "HY000 General error: " + c.said + "\n");
        SQLLEN counted = -2;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &counted, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(counted, c.changed);
        EXPECT_EQ(requests_with("<ns1:update>"), 1u);
        int red = 0;
        for (sfemu::Record &r : records("Everything__c"))
            red += r["Name"] && r["Name"]->rfind("src", 0) == 0 && r["Pick__c"] && *r["Pick__c"] == "Red";
        EXPECT_EQ(red, c.changed);
    }
}

const struct {
    const char *name;
    DescriptionOf description;
} kDescriptions[] = {
    {"every one NULL", [](int) { return std::nullopt; }},
    {"every one short", [](int i) { return "short text " + std::to_string(i); }},
    {"every third set",
     [](int i) { return i % 3 == 0 ? std::optional<std::string>("third " + std::to_string(i)) : std::nullopt; }},
    {"some past a short text's size",
     [](int i) { return std::string(i % 7 == 0 ? 5000 : 20, char('a' + i % 26)) + std::to_string(i); }},
};

// A long parameter's value is held with its set, so 450 sets naming
// Description go in creates of 200, 200 and 50 like any others, each
// record with its own value, whatever the values are.
TEST_F(ChangeBatches, AParameterArrayWithALongParameterGoesInCallsOf200) {
    for (const auto &c : kDescriptions) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "Long" + std::to_string(&c - kDescriptions) + "_";
        ASSERT_NO_FATAL_FAILURE(insert_with_descriptions(prefix, 450, c.description, 5100, 3));
    }
}

// Past the work memory (1 MiB here) the long values held go to working
// files instead: 400 sets of 10,000 characters each still go in two calls,
// each record with its own text.
TEST_F(ChangeBatches, LongValuesPastTheWorkMemoryWaitForTheirBatchToo) {
    ASSERT_EQ(end_session(), "");
    ASSERT_NO_FATAL_FAILURE(open_session("work_mem_size=1;"));
    const DescriptionOf big = [](int i) { return std::string(10000, char('a' + i % 26)) + std::to_string(i); };
    ASSERT_NO_FATAL_FAILURE(insert_with_descriptions("Big", 400, big, 10010, 2));
}

// Each record read from another and written with a long value of its own
// (copied, or made from its row) waits for its batch: an INSERT ... SELECT
// and a searched UPDATE of 450 records naming Description send three calls,
// and every record holds the value of its own row.
TEST_F(ChangeBatches, RecordsWithLongValuesFromOtherRecordsGoInCallsOf200) {
    const DescriptionOf of = kDescriptions[2].description;
    std::string json = "[";
    for (int i = 1; i <= 450; ++i) {
        const std::optional<std::string> d = of(i);
        json += (i > 1 ? ", " : "") + std::string(R"({"LastName": "Src)") + std::to_string(i) + "\"" +
                (d ? R"(, "Description": ")" + *d + "\"" : "") + "}";
    }
    load("Contact", json + "]");
    const struct {
        const char *statement;
        const char *call;
        size_t calls;
        DescriptionOf expected; // the Description of the record made from source row i
    } cases[] = {
        {"INSERT INTO Contact (LastName, Description) SELECT LastName || 'z', Description FROM Contact "
         "WHERE LastName LIKE 'Src%'",
         "<ns1:create>", 3, [&](int i) { return of(i); }},
        // The 150 records with a Description written with their own value
        // as it was read; a NULL written as NULL is no change.
        {"UPDATE Contact SET Description = Description WHERE LastName LIKE 'Src%z'", "<ns1:update>", 1,
         [&](int i) { return of(i); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        forget_requests();
        ASSERT_EQ(exec(c.statement), SQL_SUCCESS) << diags();
        EXPECT_EQ(row_count(), 450);
        EXPECT_EQ(requests_with(c.call), c.calls);
        const auto stored = descriptions("Src");
        for (int i = 1; i <= 450; ++i) {
            ASSERT_EQ(stored.at("Src" + std::to_string(i)), of(i)) << "source row " << i;
            ASSERT_EQ(stored.at("Src" + std::to_string(i) + "z"), c.expected(i)) << "row " << i;
        }
    }

    // One long parameter written into every record the UPDATE finds.
    const std::string text(3000, 'p');
    SQLLEN length = SQLLEN(text.size());
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 32000, 0,
                               const_cast<char *>(text.data()), length, &length),
              SQL_SUCCESS);
    forget_requests();
    ASSERT_EQ(exec("UPDATE Contact SET Description = ? WHERE LastName LIKE 'Src%z'"), SQL_SUCCESS) << diags();
    EXPECT_EQ(row_count(), 450);
    EXPECT_EQ(requests_with("<ns1:update>"), 3u);
    const auto stored = descriptions("Src");
    for (int i = 1; i <= 450; ++i) ASSERT_EQ(stored.at("Src" + std::to_string(i) + "z"), text) << "row " << i;
}

} // namespace
