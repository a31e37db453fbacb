// Changes of many records through libodbc against an emulator instance of
// each test's own: a parameter array's rows and the records a searched
// UPDATE or DELETE selects go in create, update and delete calls of up to
// 200 records, and every record keeps its own outcome. The calls are
// counted from what the emulator was sent.
#include <vector>

#include "emulator_odbc.h"
#include "parameter_array.h"

namespace {

class ChangeBatches : public EmulatorOdbc {
protected:
    // The JSON of `n` Contacts with last names Batch1 ... BatchN.
    static std::string contacts(int n) {
        std::string json = "[";
        for (int i = 1; i <= n; ++i)
            json += (i > 1 ? ", " : "") + std::string(R"({"LastName": "Batch)") + std::to_string(i) + "\"}";
        return json + "]";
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

// A searched UPDATE whose batch holds a record the service refuses: the
// others of the batch are changed, and the statement fails saying how
// many rows stay changed.
TEST_F(ChangeBatches, ASearchedUpdateWithARefusedRecordSaysWhatStaysChanged) {
    load("Everything__c", R"([{"Name": "src1"}, {"Name": "src2"}, {"Name": "src3"}, {"Name": "src4"},
                             {"Name": "src5"}])");
    forget_requests();
    // Pick__c is a restricted picklist without Purple.
    EXPECT_EQ(exec("UPDATE Everything__c SET Pick__c = CASE WHEN Name = 'src3' THEN 'Purple' ELSE 'Red' END "
                   "WHERE Name LIKE 'src%'"),
              SQL_ERROR);
    EXPECT_EQ(diags(), "HY000 fails to update <INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST:Pick: bad value for restricted "
                       "picklist field: Purple>\n"
                       "HY000 General error: 4 of 5 rows were changed before the failure and stay changed\n");
    EXPECT_EQ(requests_with("<ns1:update>"), 1u);
    size_t red = 0;
    for (sfemu::Record &r : records("Everything__c"))
        red += r["Name"] && r["Name"]->rfind("src", 0) == 0 && r["Pick__c"] && *r["Pick__c"] == "Red";
    EXPECT_EQ(red, 4u);
}

} // namespace
