// Joins whose inner object is larger than one batch, against an emulator
// org of the test's own through libodbc: the inner lookups of many outer
// rows go in batches of one query each, and the object is never read whole
// to keep its rows for the statement. The rows are compared with those the
// test picks from the org's records; the queries are read back from the
// emulator's request record.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// Records of a custom object beside the org's own: more than the service's
// batch of 2000, two to each day and each text (fields no index of the
// driver holds); the outer rows of the large joins are those counted below
// kOuter.
constexpr int kLots = 2600, kDays = 1300, kOuter = 600;

class LargeInnerObject : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite());
        for (int from = 0; from < kLots; from += 500) {
            std::string lots = "[";
            for (int i = from; i < std::min(kLots, from + 500); ++i) {
                const int day = i % kDays;
                char date[16];
                std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2010 + day / 336, 1 + day % 336 / 28, 1 + day % 28);
                // The first lot has neither a day nor a text.
                const std::string keys = i == 0 ? std::string()
                                                : R"(, "Day__c": ")" + std::string(date) + R"(", "Text__c": "Text )" +
                                                      std::to_string(day) + R"(")";
                lots += std::string(i > from ? "," : "") + R"({"Name": "Lot )" + std::to_string(i) +
                        R"(", "Count__c": )" + std::to_string(i) + keys + "}";
            }
            ASSERT_NE(emulator->call("POST", "/records/Everything__c", lots + "]"), "");
        }
    }

    void connect(int filter_local) {
        ASSERT_NO_FATAL_FAILURE(open_session("filter_local=" + std::to_string(filter_local) + ";"));
    }

    // Every row of `text`'s result, sorted.
    Rows run(const char *text) {
        Rows out = rows_of(text);
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A join on a date field and on a text field (no index of the driver holds
// either), inner and left: every outer row's lookup is served by a batch of
// the outer rows' values, so the inner object is asked one query per 200
// outer rows or so and never read whole, not even once to keep its rows for
// the statement; the same rows either way of filtering.
TEST_F(LargeInnerObject, BatchedLookupsServeTheJoinAndTheObjectIsNeverReadWhole) {
    const std::vector<sfemu::Record> lots = emulator->records("Everything__c");
    // The org's few contacts, the first with no department.
    const std::vector<sfemu::Record> contacts = emulator->records("Contact");
    ASSERT_FALSE(contacts.empty());
    ASSERT_EQ(field_text(contacts[0], "Department"), "~");
    ASSERT_GT(lots.size(), size_t(kLots));
    auto counted = [](const sfemu::Record &r) {
        return field_text(r, "Name").rfind("Lot ", 0) == 0 && std::stod(field_text(r, "Count__c")) < kOuter;
    };
    auto every = [](const sfemu::Record &) { return true; };
    // The rows of a join of the `outer` records `taken` to every lot whose
    // `inner` field equals their `key` (NULL-extended when `left` and none
    // does).
    auto joined = [&](const std::vector<sfemu::Record> &outer, const std::function<bool(const sfemu::Record &)> &taken,
                      const char *key, const char *inner, bool left) {
        const char *name = &outer == &contacts ? "LastName" : "Name";
        std::multimap<std::string, std::string> by_key;
        for (const sfemu::Record &r : lots)
            if (field_text(r, inner) != "~") by_key.emplace(field_text(r, inner), field_text(r, "Name"));
        Rows rows;
        for (const sfemu::Record &r : outer) {
            if (!taken(r)) continue;
            auto [from, to] =
                field_text(r, key) == "~" ? by_key.equal_range("") : by_key.equal_range(field_text(r, key));
            for (auto m = from; m != to; ++m) rows.push_back(field_text(r, name) + "|" + m->second);
            if (from == to && left) rows.push_back(field_text(r, name) + "|~");
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::string where = " WHERE a.Name LIKE 'Lot %' AND a.Count__c < " + std::to_string(kOuter);
    // The outer query (filtering locally, after its first run's read of
    // one batch), the inner object's first run and a lookup per 200 outer
    // rows; any page more counts too.
    const size_t per_outer_rows = kOuter / 100 + 2;
    const struct {
        std::string sql;
        Rows rows;
        size_t most;
    } cases[] = {
        {"SELECT a.Name, b.Name FROM Everything__c a JOIN Everything__c b ON b.Day__c = a.Day__c" + where,
         joined(lots, counted, "Day__c", "Day__c", false), per_outer_rows},
        {"SELECT a.Name, b.Name FROM Everything__c a LEFT JOIN Everything__c b ON b.Day__c = a.Day__c" + where,
         joined(lots, counted, "Day__c", "Day__c", true), per_outer_rows},
        {"SELECT a.Name, b.Name FROM Everything__c a JOIN Everything__c b ON b.Text__c = a.Text__c" + where,
         joined(lots, counted, "Text__c", "Text__c", false), per_outer_rows},
        // A few outer rows, the first with no value: its start asks
        // nothing, and the next one's is the first that reads the object
        // (filtering locally, one batch of it), not a read of it whole.
        {"SELECT e.LastName, b.Name FROM Contact e LEFT JOIN Everything__c b ON b.Text__c = e.Department",
         joined(contacts, every, "Department", "Text__c", true), 3},
    };
    for (int filter_local : {0, 1}) {
        connect(filter_local);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.sql + " filter_local=" + std::to_string(filter_local));
            ASSERT_FALSE(c.rows.empty());
            emulator->call("DELETE", "/requests");
            EXPECT_EQ(run(c.sql.c_str()), c.rows);
            const Rows sent = emulator->queries_sent();
            EXPECT_LE(sent.size(), c.most) << ::testing::PrintToString(sent);
            for (const std::string &q : sent) {
                if (q.find(" FROM Everything__c") == std::string::npos) continue;
                const bool first_run = q.size() > 11 && q.compare(q.size() - 11, 11, " LIMIT 2000") == 0;
                EXPECT_TRUE(q.find(" WHERE ") != std::string::npos || first_run) << "read whole: " << q;
            }
        }
        close_session();
    }
}

} // namespace
