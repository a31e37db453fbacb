// Interval base values, normalising, arithmetic and text limits, and long
// buffers read piece by piece from their working files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvsf/eval_context.h"
#include "qvsf/value_record.h"
#include "support/interval.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

struct Arena {
    MemHandle *h = qv_mem_alloc_handle(nullptr);
    ~Arena() { qv_mem_release_handle(h); }
};

SQL_INTERVAL_STRUCT day_time(int code, bool negative, unsigned d, unsigned h, unsigned m, unsigned s, unsigned f) {
    SQL_INTERVAL_STRUCT iv{};
    iv.interval_type = static_cast<SQLINTERVAL>(code);
    iv.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    iv.intval.day_second = {d, h, m, s, f};
    return iv;
}

SQL_INTERVAL_STRUCT year_month(int code, bool negative, unsigned y, unsigned m) {
    SQL_INTERVAL_STRUCT iv{};
    iv.interval_type = static_cast<SQLINTERVAL>(code);
    iv.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    iv.intval.year_month = {y, m};
    return iv;
}

Value interval_value(const SQL_INTERVAL_STRUCT &iv) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = interval_value_type(iv.interval_type);
    v.data.interval = iv;
    v.length = 28;
    v.leading_precision = 2;
    v.seconds_precision = 6;
    return v;
}

std::string text(const SQL_INTERVAL_STRUCT &iv) {
    char buf[80];
    EXPECT_GE(interval_to_text(&iv, 9, buf, sizeof buf), 0);
    return buf;
}

TEST(Intervals, NormalisingCarriesIntoTheLeadingField) {
    struct Case {
        SQL_INTERVAL_STRUCT in;
        const char *normal;
    };
    const Case cases[] = {
        {year_month(SQL_IS_YEAR_TO_MONTH, false, 1, 13), "2-01"},
        {year_month(SQL_IS_MONTH, false, 2, 3), "27"},
        {day_time(SQL_IS_HOUR_TO_MINUTE, false, 0, 1, 90, 0, 0), "2:30"},
        {day_time(SQL_IS_DAY_TO_SECOND, true, 1, 25, 61, 61, 1500000000), "-2 02:02:02.5"},
        {day_time(SQL_IS_MINUTE, false, 1, 1, 1, 0, 0), "1501"},
        {day_time(SQL_IS_SECOND, false, 0, 0, 2, 5, 250), "125.00000025"},
    };
    for (const Case &c : cases) {
        SQL_INTERVAL_STRUCT iv = c.in;
        ASSERT_EQ(interval_normalise(&iv), 0);
        EXPECT_EQ(text(iv), c.normal);
        EXPECT_EQ(interval_base_value(&iv), interval_base_value(&c.in));
    }
    // Finer fields than the code holds cannot be carried upward: they go.
    SQL_INTERVAL_STRUCT stray = day_time(SQL_IS_MINUTE, false, 0, 0, 5, 59, 0);
    ASSERT_EQ(interval_normalise(&stray), 0);
    EXPECT_EQ(text(stray), "5");
    SQL_INTERVAL_STRUCT huge = day_time(SQL_IS_HOUR, false, 4294967295u, 0, 0, 0, 0);
    EXPECT_EQ(interval_normalise(&huge), -1);                    // the hours pass 32 bits
    EXPECT_EQ(interval_compare(&cases[0].in, &cases[2].in), -1); // year-month before day-time
}

TEST(Intervals, ArithmeticThroughTheContextLeavesOperandsAlone) {
    Arena a;
    EvalContext ctx = make_eval_context(nullptr, a.h);
    struct Case {
        SQL_INTERVAL_STRUCT x;
        SQL_INTERVAL_STRUCT y; // interval operand (ops 1, 2)
        double factor;         // number operand (ops 4, 5)
        int op;
        bool ok;
        const char *text;
        int code;
    };
    const Case cases[] = {
        {day_time(SQL_IS_HOUR, false, 0, 5, 0, 0, 0), day_time(SQL_IS_MINUTE, false, 0, 0, 30, 0, 0), 0, 1, true,
         "5:30", SQL_IS_HOUR_TO_MINUTE},
        {day_time(SQL_IS_DAY, false, 1, 0, 0, 0, 0), day_time(SQL_IS_SECOND, false, 0, 0, 0, 1, 0), 0, 2, true,
         "0 23:59:59", SQL_IS_DAY_TO_SECOND},
        {year_month(SQL_IS_YEAR, false, 1, 0), year_month(SQL_IS_MONTH, false, 0, 13), 0, 2, true, "-0-01",
         SQL_IS_YEAR_TO_MONTH},
        {day_time(SQL_IS_DAY, false, 3, 0, 0, 0, 0), {}, 2.5, 4, true, "7", SQL_IS_DAY},
        {day_time(SQL_IS_HOUR_TO_MINUTE, false, 0, 1, 0, 0, 0), {}, 4, 5, true, "0:15", SQL_IS_HOUR_TO_MINUTE},
        {day_time(SQL_IS_DAY, false, 3, 0, 0, 0, 0), {}, 0, 5, false, nullptr, 0},
        {day_time(SQL_IS_DAY, false, 4000000000u, 0, 0, 0, 0), {}, 2, 4, false, nullptr, 0},
        {day_time(SQL_IS_DAY, true, 3, 0, 0, 0, 0), {}, 0, 6, true, "3", SQL_IS_DAY},
        {year_month(SQL_IS_YEAR, false, 1, 0), day_time(SQL_IS_DAY, false, 1, 0, 0, 0, 0), 0, 1, false, nullptr, 0},
    };
    for (const Case &c : cases) {
        Value x = interval_value(c.x);
        Value y = (c.op == 1 || c.op == 2) ? interval_value(c.y) : Value{};
        if (c.op == 4 || c.op == 5) {
            y.type = VT_DOUBLE;
            y.data.dbl = c.factor;
        }
        Value x_before = x, y_before = y;
        Value *r = nullptr;
        int rc = eval_recover(ctx, [&] {
            r = interval_operation(&ctx, &x, c.op == 6 ? nullptr : &y, c.op);
            return 0;
        });
        EXPECT_EQ(std::memcmp(&x, &x_before, sizeof x), 0);
        EXPECT_EQ(std::memcmp(&y, &y_before, sizeof y), 0);
        ASSERT_EQ(rc == 0, c.ok) << "op " << c.op;
        if (!c.ok) continue;
        EXPECT_EQ(static_cast<int>(r->data.interval.interval_type), c.code);
        char buf[80];
        interval_to_text(&r->data.interval, 6, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
        if (c.op == 6) {
            EXPECT_EQ(r->data.interval.interval_sign, SQL_FALSE);
        }
    }
}

TEST(Intervals, LongestTextFitsSixtyThreeCharacters) {
    SQL_INTERVAL_STRUCT worst =
        day_time(SQL_IS_DAY_TO_SECOND, true, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 999999999);
    char buf[128];
    int n = interval_to_text(&worst, 9, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_LE(n, INTERVAL_TEXT_MAX);
    char small[10];
    EXPECT_EQ(interval_to_text(&worst, 9, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_STREQ(interval_qualifier_name(SQL_IS_MINUTE_TO_SECOND), "MINUTE TO SECOND");
    EXPECT_EQ(interval_qualifier_name(0), nullptr);
    EXPECT_EQ(interval_qualifier_name(14), nullptr);
}

TEST(LongBuffers, PiecesAppendRewindAndRelease) {
    Arena a;
    LongBuffer *b = allocate_long_buffer(a.h, 0, 3, nullptr, -1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(allocate_long_buffer(a.h, 0, 3, nullptr, 12), nullptr);
    std::string text;
    for (int i = 0; i < 2500; ++i) text.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(append_to_long_buffer(b, text.data(), 1000), 0);
    ASSERT_EQ(append_to_long_buffer(b, text.data() + 1000, 1500), 0);
    EXPECT_EQ(b->total_length, 2500);

    // Text pieces of 1024 bytes carry 1023 characters and a terminator.
    std::string read;
    char piece[1024];
    SQLLEN remaining = 0;
    LongReadResult rc;
    int calls = 0;
    do {
        rc = extract_from_long_buffer(b, piece, sizeof piece, &remaining, 0);
        ASSERT_NE(rc, LongReadResult::failed);
        read += piece;
        ++calls;
        EXPECT_EQ(remaining, 2500 - static_cast<SQLLEN>(read.size() - std::strlen(piece)));
    } while (rc == LongReadResult::more_remains);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(read, text);
    // Past the end: nothing left, length 0.
    EXPECT_EQ(extract_from_long_buffer(b, piece, sizeof piece, &remaining, 0), LongReadResult::rest_delivered);
    EXPECT_EQ(remaining, 0);
    EXPECT_STREQ(piece, "");

    // A two-byte first read delivers one character and reports the total.
    ASSERT_EQ(rewind_long_buffer(b), StepResult::done);
    EXPECT_EQ(extract_from_long_buffer(b, piece, 2, &remaining, 0), LongReadResult::more_remains);
    EXPECT_EQ(remaining, 2500);
    EXPECT_STREQ(piece, "a");
    // Byte mode fills the whole destination.
    EXPECT_EQ(extract_from_long_buffer(b, piece, 4, &remaining, 1), LongReadResult::more_remains);
    EXPECT_EQ(std::memcmp(piece, "bcde", 4), 0);
    // An append after reads goes to the end of the value.
    ASSERT_EQ(append_to_long_buffer(b, "XYZ", 3), 0);
    rewind_long_buffer(b);
    std::string all(2503, '\0');
    EXPECT_EQ(extract_from_long_buffer(b, all.data(), 2503, &remaining, 1), LongReadResult::rest_delivered);
    EXPECT_EQ(all.substr(2500), "XYZ");
    EXPECT_EQ(all.substr(0, 2500), text);

    // A value owning its buffer releases it with itself.
    Value *v = NewValue(a.h, 0);
    v->type = VT_LONG_VARCHAR;
    v->long_buffer = b;
    v->library_word = VALUE_OWNS_LONG_BUFFER;
    size_t blocks = qv_mem_live_blocks();
    release_value(a.h, v);
    EXPECT_EQ(qv_mem_live_blocks(), blocks - 2);

    // An empty buffer reads as nothing and never opens a file.
    LongBuffer *empty = allocate_long_buffer(a.h, 1, 0, nullptr, -4);
    EXPECT_EQ(extract_from_long_buffer(empty, piece, sizeof piece, &remaining, 1), LongReadResult::rest_delivered);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(empty->file.fd, -1);
    release_long_buffer(empty);
}

// A held buffer keeps a value of up to one chunk in memory and takes a
// working file only when a write passes it, the bytes already held going
// first; whichever way, the value reads back whole and by pieces, and an
// emptied buffer holds only what is written after, in memory again while it
// fits.
TEST(LongBuffers, HeldBuffersKeepOneChunkInMemoryAndSpillPastIt) {
    struct Case {
        std::vector<size_t> writes;
        bool in_file;
    } cases[] = {
        {{200}, false},     {{LONG_BUFFER_CHUNK}, false},   {{1000, 24}, false},
        {{1000, 25}, true}, {{LONG_BUFFER_CHUNK, 1}, true}, {{3000}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writes.size() > 1 ? c.writes[1] : c.writes[0]);
        Arena a;
        LongBuffer *b = allocate_held_long_buffer(a.h, 0, 0, nullptr, -4);
        ASSERT_NE(b, nullptr);
        std::string text;
        for (size_t n : c.writes) {
            std::string piece;
            for (size_t i = 0; i < n; ++i) piece.push_back(static_cast<char>('a' + (text.size() + i) % 26));
            ASSERT_EQ(append_to_long_buffer(b, piece.data(), piece.size()), 0);
            text += piece;
        }
        EXPECT_EQ(b->file.fd >= 0, c.in_file);
        std::string whole;
        ASSERT_EQ(long_buffer_contents(b, &whole), 0);
        EXPECT_EQ(whole, text);
        std::string pieces;
        char piece[300];
        SQLLEN remaining = 0;
        LongReadResult rc;
        do {
            const int64_t before = b->read_offset;
            rc = extract_from_long_buffer(b, piece, sizeof piece, &remaining, 1);
            ASSERT_NE(rc, LongReadResult::failed);
            pieces.append(piece, size_t(b->read_offset - before));
        } while (rc == LongReadResult::more_remains);
        EXPECT_EQ(pieces, text);
        ASSERT_EQ(truncate_long_buffer(b), 0);
        ASSERT_EQ(append_to_long_buffer(b, "XYZ", 3), 0);
        ASSERT_EQ(long_buffer_contents(b, &whole), 0);
        EXPECT_EQ(whole, "XYZ");
        // The next value is held again, even after one spilled; a longer one
        // after it is written over the file from its start.
        EXPECT_EQ(b->file.spilled, 0);
        ASSERT_EQ(truncate_long_buffer(b), 0);
        const std::string longer(LONG_BUFFER_CHUNK + 500, 'q');
        ASSERT_EQ(append_to_long_buffer(b, longer.data(), 700), 0);
        ASSERT_EQ(append_to_long_buffer(b, longer.data() + 700, longer.size() - 700), 0);
        EXPECT_EQ(b->file.spilled, 1);
        ASSERT_EQ(long_buffer_contents(b, &whole), 0);
        EXPECT_EQ(whole, longer);
        release_long_buffer(b);
    }
    EXPECT_EQ(allocate_held_long_buffer(nullptr, 0, 0, nullptr, 12), nullptr);
}

} // namespace
