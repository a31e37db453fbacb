// The Salesforce driver's record changes against an emulator instance of the
// test's own: each value kind's text in the create request and as the
// service stores it, updates that send only the changed fields (NULL among
// the fields to set to null), deletes by Id, and the refusals: the service's
// reason, a record deleted meanwhile (2), and DELETE without a key, which
// sends nothing.
#include <cstring>
#include <deque>
#include <functional>

#include "login_fixture.h"
#include "qvsf/value_record.h"
#include "zrv/zrv_calls_internal.h"

namespace {

// A test fills `record` through set(), then hands it to create() or straight to a ZRV call. A
// Restriction holds pointers, not copies: its column points into `columns`, its value into
// `values`, and a text value points on into `texts`. These containers therefore keep their
// elements until the fixture ends.
class Changes : public DriverSession {
protected:
    std::vector<ColumnInfo> columns;
    TableInfo table{};
    void *it = nullptr;
    // A deque because emplace_back leaves the addresses of earlier elements valid; in a growing
    // vector the pointers already stored in `record` would dangle.
    std::deque<Value> values;
    // A deque here too: a short string may keep its characters inside the object, so moving it
    // would change the address held in data.text.
    std::deque<std::string> texts;
    std::vector<Restriction> record;

    void SetUp() override {
        DriverSession::SetUp();
        use_own_instance();
        ASSERT_EQ(connect(), 0) << postings();
        ASSERT_EQ(ZRVGetTableInfo(statement, driver, nullptr, 0, nullptr, 0, "Everything__c", 0, &table), 0);
        // Sized from the count that ZRVGetTableInfo has just filled in. The vector must not grow
        // afterwards, since `record` points into it.
        columns.assign(static_cast<size_t>(table.column_count), ColumnInfo{});
        ASSERT_EQ(ZRVGetColumnInfo(statement, driver, nullptr, 0, nullptr, 0, "Everything__c", 0, table.column_count,
                                   columns.data()),
                  0);
        it = ZRVOpenIterator(statement, driver);
        ASSERT_NE(it, nullptr);
    }
    void TearDown() override {
        // SetUp may have stopped at a failed ASSERT before the iterator was opened, so it can
        // still be null here.
        if (it) ZRVCloseIterator(it);
        DriverSession::TearDown();
    }

    // A missing name is reported as a test failure, yet the first column is returned so that
    // callers need no null check.
    ColumnInfo *column(const char *name) {
        for (ColumnInfo &c : columns)
            if (strcmp(c.column, name) == 0) return &c;
        ADD_FAILURE() << "no column " << name;
        return &columns[0];
    }
    Value *value(int32_t type) {
        values.emplace_back();
        values.back().node_type = VALUE_NODE_TYPE;
        values.back().type = type;
        return &values.back();
    }
    // data.text points at the copy kept in `texts`, not at the argument, which may be a temporary.
    // The length is in bytes without the terminator: "kinds" gives 5.
    Value *text(const std::string &s) {
        texts.push_back(s);
        Value *v = value(VT_CHAR);
        v->data.text = texts.back().data();
        v->length = static_cast<int64_t>(s.size());
        return v;
    }
    // Adds one value of the record being built; `changed` for an update.
    void set(const char *name, Value *v, bool changed = true) {
        Restriction r{};
        r.column = column(name);
        r.column_number = r.column->column_number;
        r.value = v;
        r.changed = changed ? 1 : 0;
        record.push_back(r);
    }
    // Returns the new record's Id, or an empty string when the driver answers anything but 0. The
    // request log is emptied first, so later counts start with this create, and `record` is
    // emptied on failure too, so the next set() begins a new record.
    std::string create() {
        int32_t affected = 0;
        emulator->call("DELETE", "/requests");
        int32_t rc = ZRVInsert(it, &table, static_cast<int32_t>(record.size()), record.data(), &affected, nullptr);
        record.clear();
        if (rc != 0) return "";
        EXPECT_EQ(affected, 1);
        std::string changes = emulator->call("GET", "/changes");
        // The last "id" in the list is taken as that of the newest change. Skipping the six
        // characters of the pattern leaves the Id's 18.
        size_t at = changes.rfind("\"id\":\"");
        return at == std::string::npos ? "" : changes.substr(at + 6, 18);
    }
    sfemu::Record stored(const std::string &id) {
        // records_of reads a list, so the single record is wrapped in brackets.
        std::vector<sfemu::Record> r =
            sfemu::records_of("[" + emulator->call("GET", "/records/Everything__c/" + id) + "]");
        return r.empty() ? sfemu::Record{} : r[0];
    }
    // Names the row by KEY_ROW_IDENTIFIER instead of a column number. The key is kept apart from
    // `record`, so it can serve several updates and deletes.
    Restriction key_of(const std::string &id) {
        Restriction k{};
        k.column_number = KEY_ROW_IDENTIFIER;
        k.op = 11;
        k.value = text(id);
        return k;
    }
    // Counts over the log as it stands, so a test empties /requests first when earlier calls must
    // not count.
    size_t sent(const char *call) { return requests_with(std::string("<ns1:") + call + ">"); }
};

TEST_F(Changes, EachValueKindIsWrittenAsTheServiceReadsIt) {
    struct Case {
        const char *field;
        std::function<Value *()> make;
        // A null pointer stands for a NULL value, whose element must be missing from the request.
        const char *request; // the element text in the create ("" not checked)
        const char *stored;  // as the service keeps it (null: left out)
    };
    // The leading zero byte shows that the length, not a terminator, ends the data. In base64 the
    // 24 bits split into 0, 15, 60 and 16, which is AP8Q.
    static const unsigned char bytes[] = {0x00, 0xFF, 0x10};
    // clang-format off
    const std::vector<Case> cases = {
        {"Checkbox__c", [&] { Value *v = value(VT_INTEGER); v->data.integer = 1; return v; }, "true", "true"},
        {"Count__c", [&] { Value *v = value(VT_INTEGER); v->data.integer = -42; return v; }, "-42", "-42"},
        {"Ratio__c", [&] { Value *v = value(VT_DOUBLE); v->data.dbl = 1e-7; return v; }, "1e-07", "0.0"},
        {"Price__c", [&] { Value *v = value(VT_DOUBLE); v->data.dbl = 0.1; return v; }, "0.1", "0.1"},
        {"Blob__c", [&] { Value *v = value(VT_BINARY); v->data.bytes = const_cast<unsigned char *>(bytes); v->length = 3; return v; }, "AP8Q", "AP8Q"},
        {"Day__c", [&] { Value *v = value(VT_DATE); v->data.date = {2024, 2, 29}; return v; }, "2024-02-29", "2024-02-29"},
        {"Stamp__c", [&] { Value *v = value(VT_TIMESTAMP); v->data.timestamp = {2020, 1, 2, 3, 4, 5, 123000000}; return v; },
         "2020-01-02T03:04:05.123Z", "2020-01-02T03:04:05.123Z"},
        {"Stamp__c", [&] { Value *v = value(VT_TIMESTAMP); v->data.timestamp = {2020, 1, 2, 3, 4, 5, 0}; return v; },
         "2020-01-02T03:04:05.000Z", "2020-01-02T03:04:05.000Z"},
        {"Text__c", [&] { return text("a<b & 'c'"); }, "a&lt;b &amp; &apos;c&apos;", "a<b & 'c'"},
        {"Notes__c", [&] { return text(std::string(32768, 'n')); }, "", nullptr},
        {"Text__c", [&] { Value *v = value(VT_CHAR); v->null_flag = VALUE_IS_NULL; return v; }, nullptr, nullptr},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field + std::string(" ") + (c.request ? c.request : "NULL"));
        set("Name", text("kinds"));
        set(c.field, c.make());
        // Every case also sets Name, because the service refuses a create without it.
        std::string id = create();
        ASSERT_FALSE(id.empty()) << postings();
        std::string element = std::string("<") + c.field + ">";
        if (c.request == nullptr) {
            EXPECT_EQ(requests_with(element), 0u); // NULL is left out
        } else if (c.request[0] != '\0') {
            // The closing "</" makes the whole text count: "0.1" does not match a sent 0.15.
            // Request and stored text are checked separately because they can differ: 1e-7 goes
            // out as "1e-07" and is kept as "0.0".
            EXPECT_EQ(requests_with(element + c.request + "</"), 1u);
        }
        sfemu::Record r = stored(id);
        // Two cases have null here: the long note, whose length is checked below, and the NULL
        // text.
        if (c.stored) {
            EXPECT_EQ(r[c.field], std::optional<std::string>(c.stored));
        }
        if (std::string(c.field) == "Notes__c") {
            EXPECT_EQ(r[c.field]->size(), 32768u);
        }
    }
    EXPECT_EQ(postings(), "");
    // A successful create adds one, so the 11 cases give 11.
    EXPECT_EQ(driver->changes_since_end, static_cast<int32_t>(cases.size()));
}

TEST_F(Changes, ACreateWithoutValuesIsSentAndTheServiceSaysWhatItRequires) {
    int32_t affected = 0;
    // The driver does not check for required fields itself: the create goes out empty, and the 3
    // reports the service's refusal.
    EXPECT_EQ(ZRVInsert(it, &table, 0, nullptr, &affected, nullptr), 3);
    EXPECT_EQ(sent("create"), 1u);
    EXPECT_EQ(postings(), "HY000 fails to create <REQUIRED_FIELD_MISSING:Required fields are missing: [Name]>\n");
    EXPECT_EQ(affected, 0);
    EXPECT_EQ(driver->changes_since_end, 0);
}

TEST_F(Changes, AnUpdateSendsOnlyTheChangedFieldsAndNullsAmongTheFieldsToNull) {
    set("Name", text("before"));
    set("Text__c", text("kept"));
    set("Count__c", [&] {
        Value *v = value(VT_INTEGER);
        v->data.integer = 5;
        return v;
    }());
    // create() empties `record`, so the set() calls after it build the update's values from
    // scratch.
    std::string id = create();
    ASSERT_FALSE(id.empty()) << postings();
    Restriction key = key_of(id);
    set("Name", text("after"));
    set("Text__c", text("not sent"), false);
    Value *null = value(VT_INTEGER);
    null->null_flag = VALUE_IS_NULL;
    set("Count__c", null);
    int32_t affected = 0;
    emulator->call("DELETE", "/requests");
    // Three values are passed, of which Name and Count__c are marked changed.
    ASSERT_EQ(ZRVUpdateRow(it, &table, 1, &key, 3, record.data(), &affected, nullptr), 0) << postings();
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(requests_with("<ns1:fieldsToNull>Count__c</ns1:fieldsToNull>"), 1u);
    EXPECT_EQ(requests_with("not sent"), 0u);
    sfemu::Record r = stored(id);
    EXPECT_EQ(r["Name"], std::optional<std::string>("after"));
    EXPECT_EQ(r["Text__c"], std::optional<std::string>("kept"));
    EXPECT_EQ(r["Count__c"], std::nullopt);

    // Nothing changed: no request, and done.
    for (Restriction &v : record) v.changed = 0;
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(ZRVUpdateRow(it, &table, 1, &key, 3, record.data(), &affected, nullptr), 0);
    EXPECT_EQ(sent("update"), 0u);
    // The create and the first update count; the update that sent nothing does not.
    EXPECT_EQ(driver->changes_since_end, 2);
}

TEST_F(Changes, DeletesGoByIdAndARecordAlreadyGoneAnswersNoData) {
    set("Name", text("doomed"));
    std::string id = create();
    ASSERT_FALSE(id.empty()) << postings();
    Restriction key = key_of(id);
    int32_t affected = 0;
    ASSERT_EQ(ZRVDeleteRow(it, &table, 1, &key, &affected), 0) << postings();
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(emulator->call("GET", "/records/Everything__c").find(id), std::string::npos);
    // Deleted meanwhile: no error, the row is gone.
    set("Name", text("late"));
    // `record` holds one changed value, so this update has something to send and the 2 is not the
    // answer to an empty change.
    EXPECT_EQ(ZRVUpdateRow(it, &table, 1, &key, 1, record.data(), &affected, nullptr), 2);
    EXPECT_EQ(ZRVDeleteRow(it, &table, 1, &key, &affected), 2);
    EXPECT_EQ(postings(), "");
    // A key that is not the row identifier does nothing.
    key.column_number = 0;
    EXPECT_EQ(ZRVDeleteRow(it, &table, 1, &key, &affected), 2);
    // The create and the first delete; the calls that answered 2 add nothing.
    EXPECT_EQ(driver->changes_since_end, 2);
}

TEST_F(Changes, RefusalsCarryTheServicesReasonAndAKeylessDeleteSendsNothing) {
    set("Name", text("x"));
    set("Pick__c", text("Purple"));
    EXPECT_EQ(create(), "");
    EXPECT_EQ(postings(),
              "HY000 fails to create <INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST:Pick: bad value for restricted "
              "picklist field: Purple>\n");
    zrv_test::posted().clear();
    Restriction key = key_of("a00000000000000"); // not an Everything__c Id
    set("Name", text("y"));
    int32_t affected = 0;
    EXPECT_EQ(ZRVUpdateRow(it, &table, 1, &key, 1, record.data(), &affected, nullptr), 3);
    EXPECT_NE(postings().find("HY000 fails to update <MALFORMED_ID:"), std::string::npos) << postings();
    zrv_test::posted().clear();
    emulator->call("DELETE", "/requests");
    EXPECT_EQ(ZRVDeleteRow(it, &table, 0, nullptr, &affected), 3);
    EXPECT_EQ(postings(), "HY000 General error: DELETE without WHERE is not supported; add a WHERE clause\n");
    EXPECT_EQ(emulator->call("GET", "/requests"), "[]");
    // The change list was not emptied in this test, so it also shows that the refused create and
    // update changed nothing.
    EXPECT_EQ(emulator->call("GET", "/changes"), "[]");
    EXPECT_EQ(affected, 0);
    EXPECT_EQ(driver->changes_since_end, 0);
}

} // namespace
