// The kept rows' entries against the engine's own =: every pair of values =
// finds equal shares an entry (else a probe would miss a row the nested
// loop finds), and the twins = keeps apart (case, trailing blanks, 1 and 2)
// stay apart (else a probe would bring rows for the WHERE to throw away).
// Then the rows themselves: a probe gives its rows in the order they came,
// a probe of another family every row, NULL none, and the budget holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/handle_fixture.h"
#include "evaluate/compare_internal.h"
#include "evaluate/evaluate.h"
#include "execute/kept_rows.h"
#include "support/diag.h"
#include "support/memory.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

// A value written as its kind and text: "i:1" INTEGER, "b:1" BIGINT, "d:1.0"
// DOUBLE, "n:1.00" NUMERIC, "c:abc" CHAR, "x:0102" BINARY (hex), "t:2020-01-02
// 03:04:05.000000006" TIMESTAMP, "dt:2020-01-02" DATE, "tm:03:04:05" TIME,
// "null" a NULL INTEGER.
struct Made {
    Value value{};
    std::string text;
    std::vector<unsigned char> bytes;
};

Made make(const std::string &spec) {
    Made m;
    Value &v = m.value;
    v.node_type = VALUE_NODE_TYPE;
    v.null_flag = VALUE_PRESENT;
    const size_t colon = spec.find(':');
    const std::string kind = spec.substr(0, colon), body = colon == std::string::npos ? "" : spec.substr(colon + 1);
    if (kind == "null") {
        v.type = VT_INTEGER;
        v.null_flag = VALUE_IS_NULL;
    } else if (kind == "i") {
        v.type = VT_INTEGER, v.data.integer = std::stoi(body), v.length = 4;
    } else if (kind == "b") {
        v.type = VT_BIGINT, v.data.bigint = std::stoll(body), v.length = 8;
    } else if (kind == "d") {
        v.type = VT_DOUBLE, v.data.dbl = std::stod(body), v.length = 8;
    } else if (kind == "n") {
        const size_t point = body.find('.');
        const int scale = point == std::string::npos ? 0 : int(body.size() - point - 1);
        v.type = VT_NUMERIC;
        EXPECT_EQ(string_to_numeric(body.c_str(), &v.data.numeric, 38, scale), NUMERIC_OK) << spec;
        v.precision = 38, v.scale = scale, v.length = sizeof(SQL_NUMERIC_STRUCT);
    } else if (kind == "c") {
        m.text = body;
        v.type = VT_CHAR, v.length = int64_t(body.size());
    } else if (kind == "x") {
        for (size_t i = 0; i + 1 < body.size(); i += 2)
            m.bytes.push_back((unsigned char)std::stoi(body.substr(i, 2), nullptr, 16));
        v.type = VT_BINARY, v.length = int64_t(m.bytes.size());
    } else if (kind == "t") {
        unsigned y, mo, d, h, mi, s, f = 0;
        std::sscanf(body.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &f);
        v.type = VT_TIMESTAMP;
        v.data.timestamp = {
            SQLSMALLINT(y), SQLUSMALLINT(mo), SQLUSMALLINT(d), SQLUSMALLINT(h), SQLUSMALLINT(mi), SQLUSMALLINT(s), f};
        v.length = VALUE_TIMESTAMP_LENGTH;
    } else if (kind == "dt") {
        unsigned y, mo, d;
        std::sscanf(body.c_str(), "%u-%u-%u", &y, &mo, &d);
        v.type = VT_DATE, v.data.date = {SQLSMALLINT(y), SQLUSMALLINT(mo), SQLUSMALLINT(d)};
        v.length = VALUE_DATE_LENGTH;
    } else if (kind == "tm") {
        unsigned h, mi, s;
        std::sscanf(body.c_str(), "%u:%u:%u", &h, &mi, &s);
        v.type = VT_TIME, v.data.time = {SQLUSMALLINT(h), SQLUSMALLINT(mi), SQLUSMALLINT(s)};
        v.length = VALUE_TIME_LENGTH;
    } else {
        ADD_FAILURE() << "no kind " << spec;
    }
    return m;
}

// A made value's data pointers set once it sits where it stays.
Value *fix(Made &m) {
    if (m.value.type == VT_CHAR) m.value.data.text = m.text.data();
    if (m.value.type == VT_BINARY) m.value.data.bytes = m.bytes.data();
    return &m.value;
}

// SAME_BESIDE_ID: = finds them equal only where one is an Id column's value.
enum Expect { SAME, APART, SAME_BESIDE_ID };
struct Pair {
    const char *a, *b;
    Expect expect;
};

const Pair pairs[] = {
    // Numbers = finds equal across kinds.
    {"i:1", "d:1.0", SAME},
    {"i:1", "n:1.00", SAME},
    {"n:1.00", "d:1.0", SAME},
    {"i:1", "b:1", SAME},
    {"n:1.0", "n:1.000", SAME},
    {"d:0.0", "d:-0.0", SAME},
    {"i:0", "d:-0.0", SAME},
    {"n:-0.00", "i:0", SAME},
    {"i:-7", "n:-7.000", SAME},
    {"d:2.5", "n:2.50", SAME},
    {"d:0.1", "n:0.1", SAME},
    // A DOUBLE meets another number by six decimals.
    {"d:2.0000001", "i:2", SAME},
    {"d:1.9999999", "n:2", SAME},
    {"d:-0.0000001", "i:0", SAME},
    {"d:3.1415926", "d:3.14159260001", SAME},
    {"b:9007199254740993", "d:9007199254740992", SAME},
    {"b:123456789012", "d:123456789012.0", SAME},
    // And keeps apart what it finds unequal.
    {"i:1", "i:2", APART},
    {"i:1", "d:1.5", APART},
    {"n:2.5", "n:2.6", APART},
    {"i:-1", "i:1", APART},
    // Texts by every byte: case and trailing-blank twins stay apart.
    {"c:abc", "c:abc", SAME},
    {"c:abc", "c:ABC", APART},
    {"c:abc", "c:abc ", APART},
    {"c: abc", "c:abc", APART},
    {"c:", "c: ", APART},
    {"c:Hot", "c:hot", APART},
    // A record Id meets its 15-character form beside an Id column; both
    // forms share an entry and = decides.
    {"c:001E000000ACC01", "c:001E000000ACC01AAA", SAME_BESIDE_ID},
    {"c:001E000000ACC01", "c:001e000000acc01", APART},
    {"x:0102", "x:0102", SAME},
    {"x:0102", "x:010200", APART},
    // Instants: a DATE is midnight.
    {"dt:2020-01-02", "t:2020-01-02 00:00:00.0", SAME},
    {"dt:2020-01-02", "t:2020-01-02 00:00:01.0", APART},
    {"t:2020-01-02 03:04:05.6", "t:2020-01-02 03:04:05.7", APART},
    {"tm:03:04:05", "tm:03:04:05", SAME},
    {"tm:03:04:05", "tm:03:04:06", APART},
};

class KeptRowsTest : public HandleFixture {
protected:
    MemHandle *memory = nullptr;
    void SetUp() override {
        HandleFixture::SetUp();
        memory = qv_mem_alloc_handle(nullptr);
    }
    void TearDown() override {
        qv_mem_release_handle(memory);
        HandleFixture::TearDown();
    }
    // The engine's own = of two values: 1 TRUE, 0 not TRUE.
    int engine_equal(const Value *a, const Value *b) {
        auto *s = static_cast<StmtHandle *>(stmt);
        SetupErrorHeader(s->diag, 0);
        EvalContext ctx = make_eval_context(s, memory);
        TruthValue t = TRUTH_UNKNOWN;
        EXPECT_EQ(eval_recover(ctx,
                               [&] {
                                   t = compare_truth(OP_EQ, a, b, &ctx);
                                   return 0;
                               }),
                  0);
        return t == TRUTH_TRUE;
    }
};

TEST_F(KeptRowsTest, ValuesEqualFindEqualShareAnEntryAndTwinsStayApart) {
    for (const Pair &p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " / " + p.b);
        Made ma = make(p.a), mb = make(p.b);
        Value *a = fix(ma), *b = fix(mb);
        uint64_t ka = 0, kb = 0;
        ASSERT_EQ(equality_key(a, &ka), EqualityKey::made);
        ASSERT_EQ(equality_key(b, &kb), EqualityKey::made);
        const bool equal = engine_equal(a, b) == 1;
        // The table says what = answers of two bare values.
        EXPECT_EQ(equal, p.expect == SAME);
        if (equal) {
            EXPECT_EQ(ka, kb) << "= finds them equal: a probe must find the row";
        }
        if (p.expect == APART) {
            EXPECT_NE(ka, kb);
        } else {
            EXPECT_EQ(ka, kb);
        }
    }
    // Nothing is = to NULL or NaN: no entry at all.
    for (const char *none : {"null", "d:nan"}) {
        Made m = make(none);
        uint64_t k = 0;
        EXPECT_EQ(equality_key(fix(m), &k), EqualityKey::none) << none;
    }
}

// Rows of (key, tag): a probe gives the rows of its key in the order they
// came, NULL keys are never kept, a probe of another family (a text against
// a number column, which = reads as a number) gives every row, and a budget
// too small lets the rows go.
TEST_F(KeptRowsTest, AProbeGivesItsRowsInOrderAndAnotherFamilyEveryRow) {
    const char *rows[][2] = {{"i:1", "c:first"}, {"i:2", "c:second"}, {"null", "c:never"},
                             {"i:1", "c:third"}, {"i:3", "c:fourth"}, {"i:1", "c:fifth"}};
    const int32_t key_slot = 0;
    KeptRows *kept = kept_rows_begin(2, &key_slot, 1, 1 << 20);
    ASSERT_NE(kept, nullptr);
    for (auto &row : rows) {
        Made k = make(row[0]), t = make(row[1]);
        const Value *values[] = {fix(k), fix(t)};
        EXPECT_EQ(kept_rows_add(kept, values), row[1] == std::string("c:never") ? KeptAdd::skipped : KeptAdd::kept);
    }
    kept_rows_seal(kept);
    Value *key = NewValue(memory, 0), *tag = NewValue(memory, 0);
    Value *out[] = {key, tag};
    auto probe = [&](const char *spec) {
        Made m = make(spec);
        const Value *keys[] = {fix(m)};
        KeptCursor c = kept_rows_find(kept, keys);
        std::vector<std::string> tags;
        while (kept_rows_next(kept, &c, out) == 1) tags.emplace_back(tag->data.text, size_t(tag->length));
        return tags;
    };
    using Tags = std::vector<std::string>;
    EXPECT_EQ(probe("i:1"), (Tags{"first", "third", "fifth"}));
    EXPECT_EQ(probe("d:1.0000001"), (Tags{"first", "third", "fifth"}));
    EXPECT_EQ(probe("n:2.000"), Tags{"second"});
    EXPECT_EQ(probe("i:4"), Tags{});
    EXPECT_EQ(probe("null"), Tags{});
    EXPECT_EQ(probe("c:3"), (Tags{"first", "second", "third", "fourth", "fifth"}));
    kept_rows_free(kept);

    KeptRows *small = kept_rows_begin(2, &key_slot, 1, 256);
    ASSERT_NE(small, nullptr);
    KeptAdd last = KeptAdd::kept;
    for (int i = 0; i < 100 && last != KeptAdd::over_budget; ++i) {
        Made k = make("i:" + std::to_string(i)), t = make("c:a tag long enough to fill a small budget");
        const Value *values[] = {fix(k), fix(t)};
        last = kept_rows_add(small, values);
    }
    EXPECT_EQ(last, KeptAdd::over_budget);
    kept_rows_free(small);
}

} // namespace
