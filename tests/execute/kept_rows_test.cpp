// The kept rows' entries against the engine's own =: every pair of values =
// finds equal shares an entry (else a probe would miss a row the nested
// loop finds), and the twins = keeps apart (case, trailing blanks, 1 and 2)
// stay apart (else a probe would bring rows for the WHERE to throw away).
// Then the rows themselves: a probe gives its rows in the order they came,
// a probe of another family every row, NULL none, and the budget holds.
// Rows ordered for ranges give every row the engine's comparisons select
// and only rows within the bounds; a spilled join's records give back the
// values they were made of, in no more than about their own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/handle_fixture.h"
#include "evaluate/compare_internal.h"
#include "evaluate/evaluate.h"
#include "execute/join/partition_files.h"
#include "execute/join/kept_rows.h"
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
    // The engine's own comparison of two values: TRUE or not.
    bool engine_truth(int32_t op, const Value *a, const Value *b) {
        auto *s = static_cast<StmtHandle *>(stmt);
        SetupErrorHeader(s->diag, 0);
        EvalContext ctx = make_eval_context(s, memory);
        TruthValue t = TRUTH_UNKNOWN;
        eval_recover(ctx, [&] {
            t = compare_truth(op, a, b, &ctx);
            return 0;
        });
        return t == TRUTH_TRUE;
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

// Rows of (key, tag) ordered by key, probed by ranges: every row whose key
// the engine's own comparisons find within the bounds comes back, and only
// rows whose key lies within them (bounds included, a DOUBLE alike by six
// decimals); a NULL or NaN bound finds none, a bound of another family
// (text against numbers, read as a number) or of a record identifier's
// short length every row.
TEST_F(KeptRowsTest, RangesGiveEveryRowTheComparisonsSelectAndOnlyRowsWithinTheBounds) {
    const char *rows[][2] = {{"i:5", "c:a"},   {"d:2.5", "c:b"},  {"null", "c:c"}, {"i:2", "c:d"},
                             {"d:nan", "c:e"}, {"n:7.00", "c:f"}, {"i:5", "c:g"},  {"d:4.9999999", "c:h"},
                             {"b:-3", "c:i"},  {"i:9", "c:j"}};
    const size_t count = sizeof rows / sizeof rows[0];
    KeptRows *kept = kept_rows_begin(2, nullptr, 0, 1 << 20);
    ASSERT_NE(kept, nullptr);
    std::vector<Made> keys;
    keys.reserve(count);
    for (auto &row : rows) {
        keys.push_back(make(row[0]));
        Made t = make(row[1]);
        const Value *values[] = {fix(keys.back()), fix(t)};
        ASSERT_EQ(kept_rows_add(kept, values), KeptAdd::kept);
    }
    kept_rows_order_by(kept, 0);
    kept_rows_seal(kept);
    Value *key = NewValue(memory, 0), *tag = NewValue(memory, 0);
    Value *out[] = {key, tag};
    using Tags = std::vector<std::string>;
    auto walk = [&](const std::vector<const char *> &lows, const std::vector<const char *> &highs) {
        std::vector<Made> made;
        made.reserve(lows.size() + highs.size());
        std::vector<const Value *> l, h;
        for (const char *spec : lows) made.push_back(make(spec)), l.push_back(fix(made.back()));
        for (const char *spec : highs) made.push_back(make(spec)), h.push_back(fix(made.back()));
        KeptCursor c = kept_rows_find_range(kept, l.data(), l.size(), h.data(), h.size());
        Tags tags;
        while (kept_rows_next(kept, &c, out) == 1) tags.emplace_back(tag->data.text, size_t(tag->length));
        // Every row the engine's comparisons select (key > / >= each low,
        // < / <= each high, by `strict`) is found.
        for (bool strict : {true, false})
            for (size_t r = 0; r < count; ++r) {
                bool selected = true;
                for (const Value *b : l) selected = selected && engine_truth(strict ? OP_GT : OP_GE, fix(keys[r]), b);
                for (const Value *b : h) selected = selected && engine_truth(strict ? OP_LT : OP_LE, fix(keys[r]), b);
                if (selected) {
                    EXPECT_NE(std::find(tags.begin(), tags.end(), std::string(rows[r][1] + 2)), tags.end())
                        << rows[r][0];
                }
            }
        return tags;
    };
    // 4.9999999 is alike with 5: its row stays after the two 5s it came after.
    EXPECT_EQ(walk({"i:2"}, {"i:5"}), (Tags{"d", "b", "a", "g", "h"}));
    EXPECT_EQ(walk({"d:2.0000001"}, {"n:4.9999999"}), (Tags{"d", "b", "a", "g", "h"}));
    EXPECT_EQ(walk({"d:2.01"}, {"n:4.99"}), Tags{"b"});
    EXPECT_EQ(walk({}, {"i:0"}), Tags{"i"});
    EXPECT_EQ(walk({"i:6"}, {}), (Tags{"f", "j"}));
    EXPECT_EQ(walk({"i:1", "i:4"}, {"i:9", "d:7.0"}), (Tags{"a", "g", "h", "f"}));
    EXPECT_EQ(walk({"i:6"}, {"i:3"}), Tags{});
    EXPECT_EQ(walk({"null"}, {"i:9"}), Tags{});
    EXPECT_EQ(walk({"d:nan"}, {}), Tags{});
    EXPECT_EQ(walk({"c:3"}, {"i:9"}), (Tags{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    kept_rows_free(kept);

    // Texts by their bytes; a text of a record identifier's short length
    // reads every row (an Id column meets it as its long form).
    const char *texts[] = {"c:b", "c:B", "c:ab", "c:", "c:abc", "c:001E000000ACC01AAA"};
    KeptRows *words = kept_rows_begin(1, nullptr, 0, 1 << 20);
    ASSERT_NE(words, nullptr);
    for (const char *t : texts) {
        Made m = make(t);
        const Value *values[] = {fix(m)};
        ASSERT_EQ(kept_rows_add(words, values), KeptAdd::kept);
    }
    kept_rows_order_by(words, 0);
    kept_rows_seal(words);
    auto text_walk = [&](const char *low, const char *high) {
        Made l = make(low), h = make(high);
        const Value *lows[] = {fix(l)}, *highs[] = {fix(h)};
        KeptCursor c = kept_rows_find_range(words, lows, 1, highs, 1);
        Value *one[] = {key};
        Tags found;
        while (kept_rows_next(words, &c, one) == 1) found.emplace_back(key->data.text, size_t(key->length));
        return found;
    };
    EXPECT_EQ(text_walk("c:a", "c:b"), (Tags{"ab", "abc", "b"}));
    EXPECT_EQ(text_walk("c:", "c:Z"), (Tags{"", "001E000000ACC01AAA", "B"}));
    EXPECT_EQ(text_walk("c:001E000000ACC01", "c:z").size(), 6u);
    kept_rows_free(words);
}

// A spilled join's records: each value comes back as it went in (its kind,
// NULL mark, precision, scale, length and data), the head gives the hash,
// length and wild mark, and a record of plain values takes no more than its
// values' bytes, a tag each, a text's count and the head.
TEST_F(KeptRowsTest, JoinRecordsGiveBackTheirValuesInAboutTheirOwnBytes) {
    const std::vector<std::vector<const char *>> records = {
        {"i:42", "c:a seventeen text"},
        {"null", "c:", "d:-2.5", "b:-9007199254740993"},
        {"n:-123.4500", "x:00ff10", "t:2020-01-02 03:04:05.000000006", "dt:1999-12-31", "tm:23:59:58"},
        {"c:a text of more than a hundred and twenty-seven bytes, whose count takes two bytes of its record: "
         "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
         "i:-1"},
    };
    uint32_t hash = join_files::record_hash(0x0123456789abcdefull);
    for (const auto &specs : records) {
        std::vector<Made> made;
        made.reserve(specs.size() + 1);
        std::vector<Value *> in;
        for (const char *spec : specs) made.push_back(make(spec)), in.push_back(fix(made.back()));
        // A NULL of an outer join's row of NULLs keeps its own mark.
        made.push_back(make("i:7"));
        in.push_back(fix(made.back()));
        in.back()->null_flag = VALUE_OUTER_JOIN_NULL | VALUE_IS_NULL;
        SCOPED_TRACE(specs.front());
        for (bool wild : {false, true}) {
            std::vector<unsigned char> record(3, 0xee); // after other bytes, as records are gathered
            ASSERT_TRUE(join_files::put_record(record, in, hash, wild));
            const unsigned char *r = record.data() + 3;
            const join_files::Head head = join_files::head_of(r);
            EXPECT_EQ(head.hash, hash);
            EXPECT_EQ(head.wild, wild ? 1u : 0u);
            EXPECT_EQ(size_t(head.length), record.size() - 3);
            std::vector<Value *> back;
            for (size_t k = 0; k < in.size(); ++k) back.push_back(NewValue(memory, 0));
            ASSERT_TRUE(join_files::get_record(r, back));
            int64_t own = 0;
            for (size_t k = 0; k < in.size(); ++k) {
                SCOPED_TRACE(k);
                EXPECT_EQ(back[k]->type, in[k]->type);
                EXPECT_EQ(back[k]->null_flag, in[k]->null_flag);
                if (value_is_null(in[k])) continue;
                EXPECT_EQ(back[k]->precision, in[k]->precision);
                EXPECT_EQ(back[k]->scale, in[k]->scale);
                EXPECT_EQ(back[k]->length, in[k]->length);
                EXPECT_EQ(compare_values(back[k], in[k]), 0);
                own += in[k]->length;
            }
            // The outer join's NULL is written whole; the rest in their bytes.
            const int64_t whole = int64_t(sizeof(KeptCell)) + 1;
            EXPECT_GE(join_files::value_bytes(r), own);
            EXPECT_LE(int64_t(head.length), own + whole + 4 * int64_t(in.size()) + 8);
            hash = hash * 31 + 7;
        }
    }
}

} // namespace
