// Join shapes whose inner side the ON reaches by other than an equality of
// an Id, against an emulator org of the test's own through libodbc: an
// outer join whose ON restricts, by a field that is not an Id, the table of
// its inner join that the other references, an outer join on an expression
// key, a join by ranges alone, the third table of a LEFT chain, and a join
// on a DOUBLE key beside an integer key. Each inner table is found by lookups in batches or read once
// for the statement, never one record or one outer row a query: the
// requests (queries and their pages) stay within a few per object, and the
// rows are SQLite's over the same records.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/emulator_sqlite.h"

namespace {

// Accounts beside the sample's (every fifth of Industry 'Energy', the
// second half's ParentId naming one of the first), items of those accounts,
// bodies of those items (every sixth with none), the records found by an
// expression key, and two objects joined by a DOUBLE key beside an integer
// key, and the records whose Lo__c finds items by their Qty__c (the WHERE
// picks four of them).
constexpr int kAccounts = 3000, kItems = 2000, kBodies = 3000, kExprs = 2000, kSmall = 700, kLarge = 5000, kTops = 1000;

std::string object(const std::string &name, const char *prefix, const std::string &fields,
                   const std::string &generate = "") {
    return R"({"name": ")" + name + R"(", "label": ")" + name + R"(", "keyPrefix": ")" + prefix +
           R"(", "fields": [{"name": "Name", "type": "string", "length": 80, "nameField": true})" + fields + "]" +
           (generate.empty() ? "" : R"(, "generate": )" + generate) + "}";
}

const std::string kInt = R"(", "type": "int", "precision": 9, "scale": 0})";

std::unique_ptr<SqlitePeer> peer;

class JoinShapes : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        const std::string keys = R"(, {"name": "Big__c", "type": "double", "precision": 18, "scale": 6})"
                                 R"(, {"name": "Int__c)" +
                                 kInt;
        ASSERT_NO_FATAL_FAILURE(start_suite(
            sfemu::Options()
                .with_object("I__c.json",
                             object("I__c", "a0I",
                                    R"(, {"name": "Seq__c)" + kInt + R"(, {"name": "Qty__c)" + kInt +
                                        R"(, {"name": "Account__c", "type": "reference", "referenceTo": ["Account"]})"))
                .with_object("B__c.json",
                             object("B__c", "a0B",
                                    R"(, {"name": "Item__c", "type": "reference", "referenceTo": ["I__c"]})"
                                    R"(, {"name": "Body__c", "type": "string", "length": 80})"
                                    R"(, {"name": "N__c)" +
                                        kInt + R"(, {"name": "G__c)" + kInt))
                .with_object("X__c.json", object("X__c", "a0X", R"(, {"name": "N__c)" + kInt,
                                                 R"({"count": )" + std::to_string(kExprs) +
                                                     R"(, "values": {"Name": "X{n}", "N__c": "{n}"}})"))
                .with_object("T__c.json",
                             object("T__c", "a0T", R"(, {"name": "Lo__c)" + kInt + R"(, {"name": "Pick__c)" + kInt,
                                    R"({"count": )" + std::to_string(kTops) +
                                        R"(, "values": {"Name": "T{n}", "Lo__c": "{n%47}", "Pick__c": "{n%250}"}})"))
                .with_object("KS__c.json", object("KS__c", "a0S", keys,
                                                  R"({"count": )" + std::to_string(kSmall) +
                                                      R"(, "values": {"Name": "S{n}", "Big__c": "{n%97}.125",)"
                                                      R"( "Int__c": "{n%7}"}})"))
                .with_object("KB__c.json", object("KB__c", "a0K", keys,
                                                  R"({"count": )" + std::to_string(kLarge) +
                                                      R"(, "values": {"Name": "K{n}", "Big__c": "{n%97}.125",)"
                                                      R"( "Int__c": "{n%7}"}})"))));
        std::vector<std::string> records;
        for (int i = 0; i < kAccounts / 2; ++i)
            records.push_back(R"({"Name": "Top )" + std::to_string(i) + R"(", "NumberOfEmployees": )" +
                              std::to_string(i % 1000) + (i % 5 ? "" : R"(, "Industry": "Energy")") + "}");
        const std::vector<std::string> parents = post_records("Account", records);
        ASSERT_EQ(parents.size(), size_t(kAccounts / 2));
        records.clear();
        for (int i = kAccounts / 2; i < kAccounts; ++i)
            records.push_back(R"({"Name": "Sub )" + std::to_string(i) + R"(", "NumberOfEmployees": )" +
                              std::to_string(i % 1000) + (i % 5 ? "" : R"(, "Industry": "Energy")") +
                              R"(, "ParentId": ")" + parents[size_t(i * 7 % (kAccounts / 2))] + R"("})");
        const std::vector<std::string> subs = post_records("Account", records);
        records.clear();
        for (int i = 0; i < kItems; ++i)
            records.push_back(R"({"Name": "Item )" + std::to_string(i) + R"(", "Seq__c": )" + std::to_string(i) +
                              R"(, "Qty__c": )" + std::to_string(i % 50) +
                              (i % 4 ? R"(, "Account__c": ")" + subs[size_t(i * 11) % subs.size()] + "\"" : "") + "}");
        const std::vector<std::string> items = post_records("I__c", records);
        ASSERT_EQ(items.size(), size_t(kItems));
        records.clear();
        for (int i = 0; i < kBodies; ++i)
            records.push_back(R"({"Name": "B)" + std::to_string(i) + R"(", "Body__c": "Body )" + std::to_string(i) +
                              R"(", "N__c": )" + std::to_string(i) + R"(, "G__c": )" + std::to_string(i % 4) +
                              (i % 6 ? R"(, "Item__c": ")" + items[size_t(i * 7) % items.size()] + "\"" : "") + "}");
        post_records("B__c", records);
        peer = std::make_unique<SqlitePeer>();
        peer->load("Account", {"Id", "Name", "ParentId", "Industry", "NumberOfEmployees INTEGER"});
        peer->load("I__c", {"Id", "Name", "Seq__c INTEGER", "Qty__c INTEGER", "Account__c"});
        peer->load("B__c", {"Id", "Name", "Item__c", "Body__c", "N__c INTEGER", "G__c INTEGER"});
        peer->load("X__c", {"Id", "Name", "N__c INTEGER"});
        peer->load("T__c", {"Id", "Name", "Lo__c INTEGER", "Pick__c INTEGER"});
        peer->load("KS__c", {"Id", "Name", "Big__c REAL", "Int__c INTEGER"});
        peer->load("KB__c", {"Id", "Name", "Big__c REAL", "Int__c INTEGER"});
    }
    static void TearDownTestSuite() {
        peer.reset();
        EmulatorSession::TearDownTestSuite();
    }
};

// A shape of join, the settings it was slow under, and the requests it may
// send (queries and their pages): a few per object read once or per 200
// outer values.
struct Shape {
    const char *name;
    const char *text;
    std::vector<const char *> settings;
    size_t bound;
};
void PrintTo(const Shape &shape, std::ostream *out) { *out << shape.name; }

const Shape kShapes[] = {
    {"OnRestrictsTheReferencedTable",
     "SELECT t.Name, i.Seq__c, b.Body__c FROM T__c t LEFT JOIN (I__c i INNER JOIN B__c b ON b.Item__c = i.Id)"
     " ON i.Qty__c = t.Lo__c WHERE t.Pick__c = 3",
     {"", "query_timeout=0;", "work_mem_size=1;", "filter_local=0;query_timeout=0;"},
     60},
    {"OnRestrictsTheReferencedTableWrittenSecond",
     "SELECT t.Name, i.Seq__c, b.Body__c FROM T__c t LEFT JOIN (B__c b INNER JOIN I__c i ON b.Item__c = i.Id)"
     " ON i.Qty__c = t.Lo__c WHERE t.Pick__c IN (3, 4) AND t.Name LIKE 'T%' AND t.Lo__c IS NOT NULL",
     {"", "query_timeout=0;", "filter_local=0;query_timeout=0;"},
     60},
    {"ExpressionKey",
     "SELECT x.Name, b.Name FROM X__c x RIGHT JOIN B__c b ON b.N__c = x.N__c + 2000 WHERE b.G__c IN (1, 2)",
     {"filter_local=0;", "filter_local=1;", "filter_local=0;query_timeout=0;"},
     40},
    {"RangesAlone",
     "SELECT a.Name, b.Name, p.Name FROM Account a LEFT JOIN (Account b LEFT JOIN Account p ON p.Id = b.ParentId)"
     " ON b.NumberOfEmployees < a.NumberOfEmployees AND b.NumberOfEmployees > a.NumberOfEmployees - 3"
     " WHERE a.Industry = 'Energy'",
     {"filter_local=0;", "filter_local=1;", "filter_local=0;query_timeout=0;"},
     20},
    {"ThirdTableOfALeftChain",
     "SELECT b.Name, i.Name, a.Name FROM B__c b LEFT JOIN I__c i ON i.Id = b.Item__c"
     " LEFT JOIN Account a ON a.Id = i.Account__c WHERE b.N__c < 1000",
     {"filter_local=0;", "filter_local=1;"},
     40},
    {"DoubleKeyBesideIntegerKey",
     "SELECT s.Name, k.Name FROM KS__c s, KB__c k WHERE s.Big__c = k.Big__c AND s.Int__c = k.Int__c",
     {"filter_local=0;", "filter_local=1;"},
     40},
};

class JoinShape : public JoinShapes, public ::testing::WithParamInterface<Shape> {};

// The shape under each of its settings, each statement on a connection of
// its own: SQLite's rows, within the shape's requests.
TEST_P(JoinShape, FindsItsInnerSideInBatchesOrReadsItOnce) {
    const Shape &c = GetParam();
    const Rows expected = sorted(peer->rows(c.text));
    ASSERT_GT(expected.size(), 3u);
    for (const char *settings : c.settings) {
        SCOPED_TRACE(settings);
        ASSERT_NO_FATAL_FAILURE(open_session(settings));
        emulator->call("DELETE", "/requests");
        EXPECT_EQ(sorted(rows_of(c.text)), expected);
        const Rows sent = emulator->queries_sent();
        EXPECT_LE(sent.size(), c.bound) << ::testing::PrintToString(
            Rows(sent.begin(), sent.begin() + std::ptrdiff_t(std::min<size_t>(sent.size(), 12))));
        close_session();
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, JoinShape, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape> &shape) { return std::string(shape.param.name); });

} // namespace
