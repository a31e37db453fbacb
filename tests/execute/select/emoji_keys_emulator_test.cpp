// Statements whose SOQL holds keys of characters beyond the Basic
// Multilingual Plane, against the emulator through libodbc: the service
// counts a statement's length in UTF-16 units, so each emoji counts twice
// there. Joins on such keys and an OR of many of them give SQLite's rows
// over the same records, with no statement refused as too long.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_sqlite.h"

namespace {

// Emo__c: a key and a reference to another record's key, both text.
constexpr const char *kEmoObject = R"({
  "name": "Emo__c", "label": "Emo", "keyPrefix": "a0E",
  "fields": [
    { "name": "Name", "type": "string", "label": "Emo Name", "length": 80, "nameField": true },
    { "name": "Key__c", "type": "string", "label": "Key", "length": 255 },
    { "name": "Ref__c", "type": "string", "label": "Ref", "length": 255 }
  ]
})";

// Records, and the emoji that lead each key: 250 of them and four digits
// make a key of 254 characters, 504 UTF-16 units.
constexpr int kRecords = 400, kEmoji = 250;

std::string key_of(int number) {
    std::string key;
    for (int i = 0; i < kEmoji; ++i) key += "\xF0\x9F\x98\x80"; // U+1F600
    return key + std::to_string(1000 + number);
}

// UTF-16 units of UTF-8 text: one per character, two for those of four bytes.
size_t units_of(const std::string &text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

// A query as the request record holds it (XML text), as the service reads it.
std::string unescaped(std::string text) {
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &[entity, plain] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, strlen(entity), plain);
    return text;
}

std::unique_ptr<SqlitePeer> peer;

class EmojiKeys : public EmulatorSession {
protected:
    // Record i has key i and refers to key i*7 mod 460, both distinct over
    // the first 200 records (a page of the outer scan gives a batch 200
    // distinct values); past those, every 17th has no key and every 11th no
    // reference. Some refer to no record.
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite(sfemu::Options().with_object("Emo__c.json", kEmoObject)));
        for (int from = 0; from < kRecords; from += 100) {
            std::string body = "[";
            for (int i = from; i < from + 100; ++i) {
                body += std::string(i > from ? "," : "") + R"({"Name": "E)" + std::to_string(i) + "\"";
                if (i < 200 || i % 17) body += R"(, "Key__c": ")" + key_of(i) + "\"";
                if (i < 200 || i % 11) body += R"(, "Ref__c": ")" + key_of(i * 7 % 460) + "\"";
                body += "}";
            }
            ASSERT_NE(emulator->call("POST", "/records/Emo__c", body + "]"), "");
        }
        peer = std::make_unique<SqlitePeer>();
        peer->load("Emo__c", {"Name", "Key__c", "Ref__c"});
    }
    static void TearDownTestSuite() {
        peer.reset();
        EmulatorSession::TearDownTestSuite();
    }
};

// Each statement's rows are SQLite's under both filter_local settings, and
// no query sent is longer than the service's 100,000 units. With
// filter_local=0 a join's lookups go in batches of the outer keys, each
// holding fewer than the 200 values a batch may hold (200 such keys pass the
// limit), and an OR of 200 keys, too long to send, is left to the engine.
TEST_F(EmojiKeys, LongKeysGiveSQLitesRowsWithNoStatementTooLong) {
    std::string any_of;
    for (int i = 100; i < 300; ++i) any_of += std::string(i > 100 ? " OR " : "") + "Key__c = '" + key_of(i) + "'";
    const struct {
        std::string sql;
        bool batched; // with filter_local=0, answered from batches of outer keys
    } cases[] = {
        {"SELECT a.Name, b.Name FROM Emo__c a JOIN Emo__c b ON b.Key__c = a.Ref__c", true},
        {"SELECT a.Name, b.Name FROM Emo__c a LEFT JOIN Emo__c b ON b.Key__c = a.Ref__c", true},
        {"SELECT Name FROM Emo__c WHERE " + any_of, false},
    };
    for (int filter_local : {0, 1}) {
        SCOPED_TRACE("filter_local=" + std::to_string(filter_local));
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=" + std::to_string(filter_local) + ";query_timeout=0;"));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.sql.substr(0, 80));
            const Rows expected = sorted(peer->rows(c.sql));
            ASSERT_GT(expected.size(), 100u);
            emulator->call("DELETE", "/requests");
            EXPECT_EQ(sorted(rows_of(c.sql)), expected);
            size_t batches = 0, fullest = 0;
            for (const std::string &sent : emulator->queries_sent()) {
                if (sent == "more") continue;
                const std::string q = unescaped(sent);
                EXPECT_LE(units_of(q), 100000u);
                const size_t in = q.find(" IN (");
                if (in == std::string::npos) continue;
                ++batches;
                const size_t values = sfemu::count_of(q.substr(in), ",") + 1;
                EXPECT_LT(values, 200u);
                fullest = std::max(fullest, values);
            }
            if (filter_local == 0) {
                // The outer keys are more than one batch holds.
                EXPECT_EQ(batches >= 2, c.batched) << batches;
                if (c.batched) {
                    EXPECT_GT(fullest, 150u); // as many as fit
                } else {
                    for (const std::string &sent : emulator->queries_sent())
                        EXPECT_EQ(sent.find(" WHERE "), std::string::npos) << "sent whole: " << sent.substr(0, 80);
                }
            }
        }
        close_session();
    }
}

} // namespace
