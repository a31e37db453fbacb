// Table scans against an emulator instance of the test's own, loaded with
// edge records: for each restriction the exact SOQL sent, that the service
// accepted it, and that the Ids it returned include every record SQL's
// semantics select (computed here over the records the service holds). Then
// filter_local and the query cache, paging with queryMore and its failures,
// and every field type of Everything__c read through its C type.
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "common/soql_restrictions.h"
#include "evaluate/like.h"
#include "login_fixture.h"
#include "qvsf/nodes.h"
#include "zrv/zrv_calls_internal.h"

namespace {

using sfemu::Record;

// The edge records: letter case and collation, the characters SOQL
// escapes, a ratio of 0 below 1e-7, date-times around a half second.
const char *const kEdgeRecords = R"([
  {"Name": "abc", "Text__c": "abc"},
  {"Name": "ABC", "Text__c": "ABC"},
  {"Name": "Zebra", "Text__c": "Zebra"},
  {"Name": "b", "Text__c": "b"},
  {"Name": "50% off", "Text__c": "a_b"},
  {"Name": "O'Brien", "Text__c": "back\\slash"},
  {"Name": "zero", "Ratio__c": 0, "Checkbox__c": true},
  {"Name": "whole", "Stamp__c": "2020-01-01T00:00:00.000Z"},
  {"Name": "half", "Stamp__c": "2020-01-01T00:00:00.500Z"},
  {"Name": "next", "Stamp__c": "2020-01-01T00:00:01.000Z"}
])";

std::optional<std::string> field(const Record &r, const char *name) {
    auto at = r.find(name);
    return at == r.end() ? std::nullopt : at->second;
}
bool is(const Record &r, const char *name, const char *text) { return field(r, name) == std::string(text); }
bool present(const Record &r, const char *name) { return field(r, name).has_value(); }
double number(const Record &r, const char *name) { return strtod(field(r, name)->c_str(), nullptr); }
// SQL's LIKE with ASCII case folding, for the prefixes the cases use.
bool starts_folded(const Record &r, const char *name, const std::string &prefix) {
    std::optional<std::string> v = field(r, name);
    if (!v || v->size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (tolower(static_cast<unsigned char>((*v)[i])) != tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The text of XML character data, entities undone.
std::string unescape_xml(std::string text) {
    const std::pair<const char *, const char *> entities[] = {
        {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto &[entity, plain] : entities)
        for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, strlen(entity), plain);
    return text;
}

class Query : public DriverSession {
protected:
    std::vector<ColumnInfo> columns;
    TableInfo table{};
    ZrvIterator *it = nullptr;
    // Made for the cases; they live as long as the test.
    RestrictionArena arena;

    void SetUp() override {
        DriverSession::SetUp();
        use_own_instance();
    }
    void TearDown() override {
        if (it) ZRVCloseIterator(it);
        DriverSession::TearDown();
    }

    void open(const std::string &object, const std::string &extra = "filter_local=0;") {
        ASSERT_EQ(connect_with("ZRVTarget1=Dummy;" + address() + credentials() + extra), 0) << postings();
        ASSERT_EQ(ZRVGetTableInfo(statement, driver, nullptr, 0, nullptr, 0, object.c_str(), 0, &table), 0)
            << postings();
        columns.assign(static_cast<size_t>(table.column_count), ColumnInfo{});
        ASSERT_EQ(ZRVGetColumnInfo(statement, driver, nullptr, 0, nullptr, 0, object.c_str(), 0, table.column_count,
                                   columns.data()),
                  0);
        it = static_cast<ZrvIterator *>(ZRVOpenIterator(statement, driver));
        ASSERT_NE(it, nullptr);
    }

    ColumnInfo *column(const char *name) {
        for (ColumnInfo &c : columns)
            if (strcmp(c.column, name) == 0) return &c;
        ADD_FAILURE() << "no column " << name;
        return &columns[0];
    }

    Value *value(int32_t type) { return arena.make(type); }
    Value *text(const std::string &s) { return arena.text(s); }
    Value *integer(int32_t n) { return arena.integer(n); }
    Value *dbl(double d) { return arena.dbl(d); }
    Value *stamp(int second, SQLUINTEGER fraction) { return arena.stamp(2020, 1, 1, 0, 0, second, fraction); }
    Value *date(int y, int m, int d) { return arena.date(y, m, d); }
    Value *null_value() {
        Value *v = value(VT_INTEGER);
        v->null_flag = VALUE_IS_NULL;
        return v;
    }

    Restriction *compare(const char *name, int32_t op, Value *v) { return arena.compare(*column(name), op, v); }
    Restriction *null_test(const char *name, bool negated) { return arena.null_test(*column(name), negated); }
    // A LIKE whose compiled code is `code` (as the evaluator leaves it).
    Restriction *like(const char *name, const std::string &code, bool negated = false) {
        return arena.like(*column(name), negated, &code);
    }

    struct Run {
        int32_t rc = -1;
        std::string soql;   // the queryString last sent ("" none)
        size_t queries = 0; // query calls sent
        size_t more = 0;    // queryMore calls sent
        std::vector<std::string> ids;
        int32_t fetch_end = -1; // the answer that ended the fetch loop
    };

    // Starts a scan of the used columns (Id always) and fetches to the end.
    Run run(std::vector<Restriction *> list, bool any_of, std::vector<const char *> used) {
        for (ColumnInfo &c : columns) c.used = 0;
        column("Id")->used = 1;
        for (const char *name : used) column(name)->used = 1;
        emulator->call("DELETE", "/requests");
        Run out;
        int32_t count = static_cast<int32_t>(list.size());
        out.rc = ZRVStartQuery(it, &table, columns.data(), nullptr, any_of ? -count : count, list.data());
        if (out.rc == 0) {
            for (;;) {
                int32_t rc = ZRVFetch(it);
                if (rc != 0) {
                    out.fetch_end = rc;
                    break;
                }
                char id[32] = {};
                int64_t length = 0;
                ZRVGetData(it, -2, 1, id, sizeof id, &length);
                out.ids.push_back(id);
            }
        }
        std::string requests = emulator->call("GET", "/requests");
        size_t from = 0;
        for (std::string body; !(body = sfemu::json_value(requests, "body", &from)).empty();) {
            size_t start = body.find("<ns1:queryString>");
            if (start != std::string::npos) {
                start += strlen("<ns1:queryString>");
                out.soql = unescape_xml(body.substr(start, body.find("</ns1:queryString>") - start));
                out.queries++;
            }
            if (body.find("<ns1:queryMore>") != std::string::npos) out.more++;
        }
        return out;
    }

    std::vector<Record> records(const std::string &object) {
        return sfemu::records_of(emulator->call("GET", "/records/" + object));
    }
};

// A pattern compiled as the evaluator compiles it (backslash escapes).
std::string compiled(const std::string &pattern) {
    std::string code(2 * pattern.size() + 1, '\0');
    EXPECT_EQ(like_compile_text(pattern.data(), pattern.size(), '\\', reinterpret_cast<unsigned char *>(code.data())),
              0);
    return code;
}

} // namespace

TEST_F(Query, EachRestrictionIsAcceptedAndLosesNoRow) {
    ASSERT_NE(emulator->call("POST", "/records/Everything__c", kEdgeRecords).find("a01"), std::string::npos);
    open("Everything__c", "filter_local=0;query_timeout=0;"); // every text is sent
    const char *account18 = "001E000000ACC01IAH";
    std::string own_id = *field(records("Everything__c")[0], "Id");
    struct Case {
        std::vector<Restriction *> restrictions;
        bool any_of;
        std::string where; // what follows "SELECT Id ,Name  FROM Everything__c"; kNoQuery: none sent
        std::function<bool(const Record &)> sql;
    };
    const std::string kNoQuery = "no query";
    Case cases[] = {
        // text: '=' goes (matched without case), '!=' and ranges do not
        {{compare("Text__c", 11, text("abc"))},
         false,
         " WHERE Text__c = 'abc'",
         [](const Record &r) { return is(r, "Text__c", "abc"); }},
        {{compare("Text__c", 12, text("abc"))},
         false,
         "",
         [](const Record &r) { return present(r, "Text__c") && !is(r, "Text__c", "abc"); }},
        {{compare("Text__c", 7, text("b"))},
         false,
         "",
         [](const Record &r) { return present(r, "Text__c") && *field(r, "Text__c") < "b"; }},
        {{compare("Name", 11, text("O'Brien"))},
         false,
         " WHERE Name = 'O\\'Brien'",
         [](const Record &r) { return is(r, "Name", "O'Brien"); }},
        {{compare("Text__c", 11, text("back\\slash"))},
         false,
         " WHERE Text__c = 'back\\\\slash'",
         [](const Record &r) { return is(r, "Text__c", "back\\slash"); }},
        {{compare("Name", 11, text("50% off"))},
         false,
         " WHERE Name = '50% off'",
         [](const Record &r) { return is(r, "Name", "50% off"); }},
        // LIKE from the compiled pattern: wildcards, and a literal '_'
        {{like("Name", compiled("a%"))},
         false,
         " WHERE Name LIKE 'a%'",
         [](const Record &r) { return starts_folded(r, "Name", "a"); }},
        {{like("Text__c", compiled("a\\_*"))},
         false,
         " WHERE Text__c LIKE 'a\\_%'",
         [](const Record &r) { return starts_folded(r, "Text__c", "a_"); }},
        {{like("Name", compiled("?'%"))},
         false,
         " WHERE Name LIKE '%\\'%'",
         [](const Record &r) { return is(r, "Name", "O'Brien"); }},
        {{like("Name", compiled("a%"), true)},
         false,
         "",
         [](const Record &r) { return present(r, "Name") && !starts_folded(r, "Name", "a"); }},
        // numbers written positionally
        {{compare("Ratio__c", 7, dbl(1e-7))},
         false,
         " WHERE Ratio__c < 0.0000001",
         [](const Record &r) { return present(r, "Ratio__c") && number(r, "Ratio__c") < 1e-7; }},
        {{compare("Count__c", 9, integer(42))},
         false,
         " WHERE Count__c >= 42",
         [](const Record &r) { return present(r, "Count__c") && number(r, "Count__c") >= 42; }},
        {{compare("Count__c", 7, null_value())}, false, "", [](const Record &) { return false; }},
        // date-times go with their milliseconds; a finer fraction widens to
        // the milliseconds around it, and '=' of it cannot go
        {{compare("Stamp__c", 8, stamp(0, 250000000))},
         false,
         " WHERE Stamp__c > 2020-01-01T00:00:00.250Z",
         [](const Record &r) { return present(r, "Stamp__c") && *field(r, "Stamp__c") > "2020-01-01T00:00:00.250Z"; }},
        {{compare("Stamp__c", 10, stamp(0, 750000000))},
         false,
         " WHERE Stamp__c <= 2020-01-01T00:00:00.750Z",
         [](const Record &r) { return present(r, "Stamp__c") && *field(r, "Stamp__c") <= "2020-01-01T00:00:00.750Z"; }},
        {{compare("Stamp__c", 11, stamp(0, 500000000))},
         false,
         " WHERE Stamp__c = 2020-01-01T00:00:00.500Z",
         [](const Record &r) { return is(r, "Stamp__c", "2020-01-01T00:00:00.500Z"); }},
        {{compare("Stamp__c", 8, stamp(0, 499999999))},
         false,
         " WHERE Stamp__c > 2020-01-01T00:00:00.499Z",
         [](const Record &r) { return present(r, "Stamp__c") && *field(r, "Stamp__c") > "2020-01-01T00:00:00.499Z"; }},
        {{compare("Stamp__c", 10, stamp(0, 500000001))},
         false,
         " WHERE Stamp__c < 2020-01-01T00:00:00.501Z",
         [](const Record &r) { return present(r, "Stamp__c") && *field(r, "Stamp__c") <= "2020-01-01T00:00:00.500Z"; }},
        {{compare("Stamp__c", 11, stamp(0, 500000001))}, false, "", [](const Record &) { return false; }},
        {{compare("Day__c", 9, date(2012, 3, 4))},
         false,
         " WHERE Day__c >= 2012-03-04",
         [](const Record &r) { return present(r, "Day__c") && *field(r, "Day__c") >= "2012-03-04"; }},
        // checkboxes with 0 and 1 only
        {{compare("Checkbox__c", 11, integer(1))},
         false,
         " WHERE Checkbox__c = true",
         [](const Record &r) { return is(r, "Checkbox__c", "true"); }},
        {{compare("Checkbox__c", 12, integer(1))},
         false,
         " WHERE Checkbox__c != true",
         [](const Record &r) { return is(r, "Checkbox__c", "false"); }},
        {{compare("Checkbox__c", 12, integer(2))}, false, "", [](const Record &) { return true; }},
        // Ids: 15 and 18 characters go; a malformed one, which no record's
        // field holds, answers no row without a query
        {{compare("Account__c", 11, text("001E000000ACC01"))},
         false,
         " WHERE Account__c = '001E000000ACC01'",
         [](const Record &r) { return is(r, "Account__c", "001E000000ACC01"); }},
        {{compare("Account__c", 11, text(account18))},
         false,
         " WHERE Account__c = '001E000000ACC01IAH'",
         [&](const Record &r) { return is(r, "Account__c", account18); }},
        {{compare("Account__c", 11, text("001E000000ACC01XYZ"))},
         false,
         kNoQuery,
         [](const Record &r) { return is(r, "Account__c", "001E000000ACC01XYZ"); }},
        {{compare("Id", 11, text(own_id))},
         false,
         " WHERE Id = '" + own_id + "'",
         [&](const Record &r) { return is(r, "Id", own_id.c_str()); }},
        // NULL tests
        {{null_test("Text__c", false)},
         false,
         " WHERE Text__c = null ",
         [](const Record &r) { return !present(r, "Text__c"); }},
        {{null_test("Count__c", true)},
         false,
         " WHERE Count__c != null ",
         [](const Record &r) { return present(r, "Count__c"); }},
        // forms the service refuses: a bare time, base64, a long textarea
        {{compare("Clock__c", 11, value(VT_TIME))}, false, "", [](const Record &r) { return present(r, "Clock__c"); }},
        {{compare("Blob__c", 11, value(VT_BINARY))}, false, "", [](const Record &r) { return present(r, "Blob__c"); }},
        {{compare("Notes__c", 11, text("x"))}, false, "", [](const Record &r) { return is(r, "Notes__c", "x"); }},
        // AND keeps what can go; OR sends all or nothing
        {{compare("Name", 11, text("abc")), compare("Text__c", 12, text("x"))},
         false,
         " WHERE Name = 'abc'",
         [](const Record &r) { return is(r, "Name", "abc") && present(r, "Text__c") && !is(r, "Text__c", "x"); }},
        {{compare("Name", 11, text("abc")), compare("Text__c", 12, text("x"))},
         true,
         "",
         [](const Record &r) { return is(r, "Name", "abc") || (present(r, "Text__c") && !is(r, "Text__c", "x")); }},
        {{compare("Name", 11, text("abc")), like("Name", compiled("Z%")), null_test("Count__c", true)},
         true,
         " WHERE Name = 'abc' OR Name LIKE 'Z%' OR Count__c != null ",
         [](const Record &r) {
             return is(r, "Name", "abc") || starts_folded(r, "Name", "Z") || present(r, "Count__c");
         }},
    };
    std::vector<Record> all = records("Everything__c");
    ASSERT_GT(all.size(), 10u);
    for (const Case &c : cases) {
        // Each case a scan of its own: an iterator answers its later starts
        // of a text it read whole from the reply it keeps.
        ZRVCloseIterator(it);
        it = static_cast<ZrvIterator *>(ZRVOpenIterator(statement, driver));
        ASSERT_NE(it, nullptr);
        Run result = run(c.restrictions, c.any_of, {"Name"});
        std::string label = "WHERE" + c.where;
        ASSERT_EQ(result.rc, 0) << label << "\n" << postings();
        EXPECT_EQ(result.fetch_end, 2) << label << "\n" << postings();
        EXPECT_EQ(result.soql, c.where == kNoQuery ? "" : "SELECT Id ,Name  FROM Everything__c" + c.where);
        std::set<std::string> returned(result.ids.begin(), result.ids.end());
        for (const Record &r : all)
            if (c.sql(r)) {
                EXPECT_EQ(returned.count(*field(r, "Id")), 1u) << label << " lost " << *field(r, "Name");
            }
    }
    EXPECT_EQ(postings(), "");
}

TEST_F(Query, FilterLocalReadsWholeObjectsFirstAndAnswersSmallOnesFromTheCache) {
    open("Everything__c", "");
    Run first = run({compare("Name", 11, text("abc"))}, false, {"Name"});
    ASSERT_EQ(first.rc, 0) << postings();
    EXPECT_EQ(first.soql, "SELECT Id ,Name  FROM Everything__c LIMIT 2000"); // no WHERE on a first read
    EXPECT_EQ(requests_with("<ns1:batchSize>2000</ns1:batchSize>"), 1u);
    size_t everything = first.ids.size();
    // Another value: the same select text, answered by the cache.
    Run second = run({compare("Name", 11, text("Zebra"))}, false, {"Name"});
    ASSERT_EQ(second.rc, 0) << postings();
    EXPECT_EQ(second.queries, 0u);
    EXPECT_EQ(second.ids.size(), everything);

    // An object of more than one batch: the first run finds the batch it
    // asked for full, lets it go and sends its WHERE at once; a later run
    // sends its WHERE alone.
    ZRVCloseIterator(it);
    it = nullptr;
    open("Event_Log__c", "");
    Run log_first = run({compare("Seq__c", 11, integer(5))}, false, {"Seq__c"});
    ASSERT_EQ(log_first.rc, 0) << postings();
    EXPECT_EQ(log_first.soql, "SELECT Id ,Seq__c  FROM Event_Log__c WHERE Seq__c = 5");
    EXPECT_EQ(log_first.queries, 2u);
    EXPECT_EQ(log_first.more, 0u);
    EXPECT_EQ(log_first.ids.size(), 1u);
    Run log_second = run({compare("Seq__c", 11, integer(6))}, false, {"Seq__c"});
    ASSERT_EQ(log_second.rc, 0) << postings();
    EXPECT_EQ(log_second.soql, "SELECT Id ,Seq__c  FROM Event_Log__c WHERE Seq__c = 6");
    EXPECT_EQ(log_second.queries, 1u);
    EXPECT_EQ(log_second.ids.size(), 1u);
    EXPECT_EQ(postings(), "");
}

// Without kept replies (query_timeout=0), an iterator keeps the reply it
// read whole for its own later starts of the same text (a join's inner
// table, started for every outer row), until a change flushes the replies;
// another iterator asks the service again.
TEST_F(Query, WithoutKeptRepliesAnIteratorReadsAWholeObjectOnceForItsLaterStarts) {
    open("Everything__c", "query_timeout=0;");
    const char *whole = "SELECT Id ,Name  FROM Everything__c LIMIT 2000";
    Run first = run({compare("Name", 11, text("abc"))}, false, {"Name"});
    ASSERT_EQ(first.rc, 0) << postings();
    EXPECT_EQ(first.soql, whole);
    ASSERT_GT(first.ids.size(), 1u);
    Run again = run({compare("Name", 11, text("Zebra"))}, false, {"Name"});
    EXPECT_EQ(again.queries, 0u);
    EXPECT_EQ(again.ids, first.ids);
    // A change flushes what the connection keeps.
    in_cache_query_update(driver);
    Run flushed = run({compare("Name", 11, text("abc"))}, false, {"Name"});
    EXPECT_EQ(flushed.soql, whole);
    EXPECT_EQ(flushed.ids, first.ids);
    ZRVCloseIterator(it);
    it = static_cast<ZrvIterator *>(ZRVOpenIterator(statement, driver));
    ASSERT_NE(it, nullptr);
    Run other = run({compare("Name", 11, text("abc"))}, false, {"Name"});
    EXPECT_EQ(other.soql, whole);
    EXPECT_EQ(postings(), "");
}

TEST_F(Query, WithoutFilterLocalTheWhereGoesEveryTimeInBatchesOf200) {
    open("Event_Log__c");
    for (int n : {5, 6}) {
        Run result = run({compare("Seq__c", 9, integer(4400 + n))}, false, {});
        ASSERT_EQ(result.rc, 0) << postings();
        EXPECT_EQ(result.soql, "SELECT Id  FROM Event_Log__c WHERE Seq__c >= " + std::to_string(4400 + n));
        EXPECT_EQ(result.ids.size(), static_cast<size_t>(101 - n));
    }
    EXPECT_EQ(requests_with("<ns1:batchSize>200</ns1:batchSize>"), 1u);
}

TEST_F(Query, PagingSendsQueryMoreAndItsFailuresReachTheStatement) {
    open("Event_Log__c", "");
    // 4500 rows in three batches of 2000 at most.
    Run all = run({}, false, {"Seq__c"});
    ASSERT_EQ(all.rc, 0) << postings();
    EXPECT_EQ(all.ids.size(), 4500u);
    EXPECT_EQ(std::set<std::string>(all.ids.begin(), all.ids.end()).size(), 4500u);
    EXPECT_EQ(all.more, 2u);
    EXPECT_EQ(requests_with("<ns1:batchSize>2000</ns1:batchSize>"), 3u);

    struct Failure {
        const char *control_route;
        const char *control_body;
        const char *posting;
    } failures[] = {
        {"/locators/expire", "{}", "HY000 fails to query <INVALID_QUERY_LOCATOR:"},
        {"/faults", R"({"kind": "malformed-xml", "call": "queryMore"})", "HY000 Unable to read the query reply"},
    };
    for (const Failure &f : failures) {
        for (ColumnInfo &c : columns) c.used = 0;
        column("Seq__c")->used = 1;
        ASSERT_EQ(ZRVStartQuery(it, &table, columns.data(), nullptr, 0, nullptr), 0) << postings();
        int32_t rc = 0, rows = 0;
        while ((rc = ZRVFetch(it)) == 0) {
            if (++rows == 2000) emulator->call("POST", f.control_route, f.control_body);
        }
        EXPECT_EQ(rows, 2000) << f.control_route; // the 2001st fetch sends queryMore
        EXPECT_EQ(rc, 3) << f.control_route;
        ASSERT_FALSE(zrv_test::posted().empty()) << f.control_route;
        EXPECT_EQ(postings().rfind(f.posting, 0), 0u) << postings();
        EXPECT_EQ(zrv_test::posted().front().handle, statement);
        EXPECT_EQ(ZRVFetch(it), 2);
        zrv_test::posted().clear();
    }
}

TEST_F(Query, AFaultOrAnUnreadableReplyFailsTheStart) {
    open("Everything__c");
    for (ColumnInfo &c : columns) c.used = 0;
    ColumnInfo bogus = *column("Name");
    snprintf(bogus.column, sizeof bogus.column, "No_Such__c");
    bogus.used = 1;
    TableInfo one = table;
    one.column_count = 1;
    EXPECT_EQ(ZRVStartQuery(it, &one, &bogus, nullptr, 0, nullptr), 3);
    EXPECT_EQ(postings().rfind("HY000 fails to query <INVALID_FIELD:", 0), 0u) << postings();
    EXPECT_EQ(zrv_test::posted().front().handle, statement);
    EXPECT_EQ(ZRVFetch(it), 2);

    zrv_test::posted().clear();
    emulator->call("POST", "/faults", R"({"kind": "malformed-xml", "call": "query"})");
    EXPECT_EQ(ZRVStartQuery(it, &table, columns.data(), nullptr, 0, nullptr), 3);
    EXPECT_EQ(postings(), "HY000 Unable to read the query reply\n");
    EXPECT_EQ(ZRVFetch(it), 2);
}

TEST_F(Query, EveryFieldTypeOfEverythingDecodes) {
    open("Everything__c");
    for (ColumnInfo &c : columns) c.used = 1;
    ASSERT_EQ(ZRVStartQuery(it, &table, columns.data(), nullptr, 1,
                            std::vector<Restriction *>{compare("Name", 11, text("Every value"))}.data()),
              0)
        << postings();
    ASSERT_EQ(ZRVFetch(it), 0) << postings();
    // Each column with the C type the engine reads for its concise type.
    auto read = [&](const char *name) -> std::string {
        const ColumnInfo *c = column(name);
        unsigned char buffer[256] = {};
        int64_t length = 0;
        int32_t c_type;
        switch (c->type.concise_type) {
        case -6:
        case 4: c_type = SQL_C_LONG; break;
        case 8: c_type = SQL_C_DOUBLE; break;
        case 91: c_type = SQL_C_TYPE_DATE; break;
        case 92: c_type = SQL_C_TYPE_TIME; break;
        case 93: c_type = SQL_C_TYPE_TIMESTAMP; break;
        case -2: c_type = SQL_C_BINARY; break;
        default: c_type = SQL_C_CHAR; break;
        }
        if (ZRVGetData(it, c->column_number, c_type, buffer, sizeof buffer, &length) != 0) return "(error)";
        if (length < 0) return "(null)";
        char out[300];
        switch (c_type) {
        case SQL_C_LONG: snprintf(out, sizeof out, "%d", *reinterpret_cast<int32_t *>(buffer)); break;
        case SQL_C_DOUBLE: snprintf(out, sizeof out, "%.6g", *reinterpret_cast<double *>(buffer)); break;
        case SQL_C_TYPE_DATE: {
            auto *d = reinterpret_cast<DATE_STRUCT *>(buffer);
            snprintf(out, sizeof out, "%d-%d-%d", d->year, d->month, d->day);
            break;
        }
        case SQL_C_TYPE_TIME: {
            auto *t = reinterpret_cast<TIME_STRUCT *>(buffer);
            snprintf(out, sizeof out, "%d:%d:%d", t->hour, t->minute, t->second);
            break;
        }
        case SQL_C_TYPE_TIMESTAMP: {
            auto *t = reinterpret_cast<TIMESTAMP_STRUCT *>(buffer);
            snprintf(out, sizeof out, "%d-%d-%d %d:%d:%d.%u", t->year, t->month, t->day, t->hour, t->minute, t->second,
                     t->fraction);
            break;
        }
        case SQL_C_BINARY: return std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(length));
        default: return reinterpret_cast<char *>(buffer);
        }
        return out;
    };
    struct Expect {
        const char *column;
        std::string value;
    } expected[] = {
        {"Id", "a01E000000EVR01IAH"},
        {"Name", "Every value"},
        {"Text__c", "Hello, world"},
        {"Checkbox__c", "1"},
        {"Count__c", "42"},
        {"Ratio__c", "3.1416"},
        {"Day__c", "2012-3-4"},
        {"Clock__c", "5:6:7"},
        {"Stamp__c", "2012-3-4 5:6:7.890000000"},
        {"Blob__c", std::string("Hello binary\0\1", 14)},
        {"Account__c", "001E000000ACC01IAH"},
        {"Price__c", "1234.5"},
        {"Notes__c", "Line one\nLine two & three < four"},
        {"Share__c", "12.5"},
        {"Multi__c", "North;West"},
        {"Place__c", "37.7937,-122.3965"},
        {"Case_Sensitive_Code__c", "AbC"},
    };
    for (const Expect &e : expected) EXPECT_EQ(read(e.column), e.value) << e.column;
    char id[32];
    int64_t length = 0;
    ASSERT_EQ(ZRVGetData(it, -2, SQL_C_CHAR, id, sizeof id, &length), 0);
    EXPECT_STREQ(id, "a01E000000EVR01IAH");
    EXPECT_EQ(ZRVFetch(it), 2);
    EXPECT_EQ(postings(), "");

    // The record of NULLs: every column but the name and the checkbox.
    ASSERT_EQ(ZRVStartQuery(it, &table, columns.data(), nullptr, 1,
                            std::vector<Restriction *>{compare("Name", 11, text("Every null"))}.data()),
              0);
    ASSERT_EQ(ZRVFetch(it), 0);
    for (const char *name :
         {"Text__c", "Count__c", "Ratio__c", "Day__c", "Clock__c", "Stamp__c", "Blob__c", "Account__c", "Place__c"})
        EXPECT_EQ(read(name), "(null)") << name;
    EXPECT_EQ(read("Checkbox__c"), "0");
}

namespace {

// A key re-read asks Salesforce every time (never the query cache), makes
// the record the current row, and answers 2 for an unknown Id or a key that
// is not the row identifier.
TEST_F(Query, ARecordIsReadAgainByItsIdEveryTime) {
    open("Everything__c", "");
    Run all = run({}, false, {"Name"});
    ASSERT_EQ(all.rc, 0) << postings();
    ASSERT_FALSE(all.ids.empty());
    Restriction *key = &arena.restrictions.emplace_back();
    key->column_number = KEY_ROW_IDENTIFIER;
    key->op = 11;
    key->value = text(all.ids[0]);
    for (ColumnInfo &c : columns) c.used = 0; // every column is read regardless
    emulator->call("DELETE", "/requests");
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ZRVFetchRow(it, &table, columns.data(), 1, key, 0, nullptr), 0) << postings();
        char id[32] = {};
        int64_t length = 0;
        ASSERT_EQ(ZRVGetData(it, -2, 1, id, sizeof id, &length), 0);
        EXPECT_EQ(std::string(id), all.ids[0]);
    }
    EXPECT_EQ(requests_with("WHERE Id = &apos;" + all.ids[0] + "&apos;") +
                  requests_with("WHERE Id = '" + all.ids[0] + "'"),
              2u);
    key->value = text("001000000000000AAA");
    EXPECT_EQ(ZRVFetchRow(it, &table, columns.data(), 1, key, 0, nullptr), 2) << postings();
    key->column_number = 0;
    EXPECT_EQ(ZRVFetchRow(it, &table, columns.data(), 1, key, 0, nullptr), 2);
    EXPECT_EQ(postings(), "");
}

} // namespace
