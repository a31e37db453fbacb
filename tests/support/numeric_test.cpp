// NUMERIC conversions and arithmetic against Python's decimal module, the
// 38-digit limit, 64-bit integer overflow, and the rule that operations
// leave their operands untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/python_oracle.h"
#include "qvsf/eval_context.h"
#include "qvsf/value_record.h"
#include "support/memory.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

struct Arena {
    MemHandle *h = qv_mem_alloc_handle(nullptr);
    ~Arena() { qv_mem_release_handle(h); }
};

std::string text_of(const SQL_NUMERIC_STRUCT &n) {
    char buf[80];
    EXPECT_GE(numeric_to_string(&n, buf, sizeof buf), 0);
    return buf;
}

Value numeric_value(const std::string &text) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_NUMERIC;
    size_t point = text.find('.');
    int scale = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    EXPECT_EQ(string_to_numeric(text.c_str(), &v.data.numeric, 0, scale), NUMERIC_OK) << text;
    v.scale = scale;
    v.precision = 38;
    return v;
}

TEST(NumericText, ConversionsAgreeWithPythonDecimal) {
    auto lines = python_oracle("numeric_oracle.py");
    ASSERT_GT(lines.size(), 100u) << "the oracle did not run";
    int checked = 0;
    for (const std::string &line : lines) {
        auto w = split_words(line);
        if (w[0] != "T") continue;
        std::string text = w[1] == "EMPTY" ? "" : w[1];
        for (char &c : text)
            if (c == '_') c = ' ';
        int precision = std::stoi(w[2]), scale = std::stoi(w[3]);
        SQL_NUMERIC_STRUCT n;
        std::memset(&n, 0xAB, sizeof n);
        int rc = string_to_numeric(text.c_str(), &n, precision, scale);
        if (w[4] == "OVERFLOW") {
            EXPECT_EQ(rc, NUMERIC_OVERFLOW) << line;
        } else if (w[4] == "BAD") {
            EXPECT_EQ(rc, NUMERIC_BAD_TEXT) << line;
        } else {
            ASSERT_EQ(rc, NUMERIC_OK) << line;
            EXPECT_EQ(text_of(n), w[4]) << line;
            // And the text reads back to the same structure.
            SQL_NUMERIC_STRUCT again;
            ASSERT_EQ(string_to_numeric(w[4].c_str(), &again, precision, scale), NUMERIC_OK) << line;
            EXPECT_EQ(numeric_compare(&n, &again), 0) << line;
            EXPECT_EQ(std::memcmp(n.val, again.val, sizeof n.val), 0) << line;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(NumericArithmetic, AgreesWithPythonDecimalAndLeavesOperandsAlone) {
    auto lines = python_oracle("numeric_oracle.py");
    Arena a;
    EvalContext ctx = make_eval_context(nullptr, a.h);
    int checked = 0;
    for (const std::string &line : lines) {
        auto w = split_words(line);
        if (w[0] != "A") continue;
        Value x = numeric_value(w[1]), y = numeric_value(w[2]);
        Value x_before = x, y_before = y;
        int op = std::stoi(w[3]);
        Value *r = nullptr;
        int rc = eval_recover(ctx, [&] {
            r = numeric_operation(&ctx, &x, &y, op);
            return 0;
        });
        EXPECT_EQ(std::memcmp(&x, &x_before, sizeof x), 0) << line;
        EXPECT_EQ(std::memcmp(&y, &y_before, sizeof y), 0) << line;
        if (w[4] == "OVERFLOW") {
            EXPECT_EQ(rc, -1) << line;
            EXPECT_EQ(ctx.status, -1);
            ctx.status = 0;
        } else {
            ASSERT_EQ(rc, 0) << line;
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->type, VT_NUMERIC);
            EXPECT_EQ(text_of(r->data.numeric), w[4]) << line;
            EXPECT_EQ(r->scale, static_cast<signed char>(r->data.numeric.scale));
        }
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

TEST(NumericArithmetic, LimitsAndErrors) {
    Arena a;
    EvalContext ctx = make_eval_context(nullptr, a.h);
    Value max38 = numeric_value(std::string(38, '9'));
    Value one = numeric_value("1");
    Value zero = numeric_value("0");
    Value *r = nullptr;
    // 10^38 needs 39 digits: refused, never wrapped.
    EXPECT_EQ(eval_recover(ctx,
                           [&] {
                               r = numeric_operation(&ctx, &max38, &one, 1);
                               return 0;
                           }),
              -1);
    EXPECT_EQ(eval_recover(ctx,
                           [&] {
                               r = numeric_operation(&ctx, &max38, &max38, 4);
                               return 0;
                           }),
              -1);
    EXPECT_EQ(eval_recover(ctx,
                           [&] {
                               r = numeric_operation(&ctx, &one, &zero, 5);
                               return 0;
                           }),
              -1);
    ASSERT_EQ(eval_recover(ctx,
                           [&] {
                               r = numeric_operation(&ctx, &max38, &one, 2);
                               return 0;
                           }),
              0);
    EXPECT_EQ(text_of(r->data.numeric), std::string(37, '9') + "8");
    ASSERT_EQ(eval_recover(ctx,
                           [&] {
                               r = numeric_operation(&ctx, &max38, nullptr, 6);
                               return 0;
                           }),
              0);
    EXPECT_EQ(text_of(r->data.numeric), "-" + std::string(38, '9'));
    // Mixed kinds: an INTEGER and a BIGINT operand are exact.
    Value i{};
    i.type = VT_INTEGER;
    i.data.integer = -7;
    Value big{};
    big.type = VT_BIGINT;
    big.data.bigint = INT64_MAX;
    ASSERT_EQ(eval_recover(ctx,
                           [&] {
                               r = numeric_operation(&ctx, &big, &i, 4);
                               return 0;
                           }),
              0);
    EXPECT_EQ(text_of(r->data.numeric), "-64563604257983430649");
}

TEST(BigintArithmetic, OverflowIsRefusedNeverWrapped) {
    Arena a;
    EvalContext ctx = make_eval_context(nullptr, a.h);
    struct Case {
        int64_t x, y;
        int op;
        bool ok;
        int64_t result;
    };
    const Case cases[] = {
        {INT64_MAX, 1, 1, false, 0},
        {INT64_MIN, 1, 2, false, 0},
        {INT64_MAX, 2, 4, false, 0},
        {INT64_MIN, -1, 5, false, 0},
        {7, 0, 5, false, 0},
        {INT64_MIN, 0, 6, false, 0},
        {INT64_MAX - 1, 1, 1, true, INT64_MAX},
        {-7, 2, 5, true, -3},
        {3, 4, 4, true, 12},
        {5, 0, 6, true, -5},
    };
    for (const Case &c : cases) {
        Value x{}, y{};
        x.type = y.type = VT_BIGINT;
        x.data.bigint = c.x;
        y.data.bigint = c.y;
        Value *r = nullptr;
        int rc = eval_recover(ctx, [&] {
            r = bigint_operation(&ctx, &x, &y, c.op);
            return 0;
        });
        EXPECT_EQ(rc == 0, c.ok) << c.x << " op " << c.op << " " << c.y;
        if (c.ok && rc == 0) {
            EXPECT_EQ(r->data.bigint, c.result);
        }
        EXPECT_EQ(x.data.bigint, c.x);
    }
}

TEST(NumericConversions, IntegersAndDoublesUnderPrecisionAndScale) {
    struct Case {
        double d;
        int precision, scale;
        const char *text; // null: refused
    };
    const Case doubles[] = {
        {0.1, 10, 2, "0.10"},      {2.675, 10, 2, "2.68"},   {-1.5, 5, 0, "-2"},
        {123.456, 5, 2, "123.46"}, {123.456, 4, 2, nullptr}, {1e37, 0, 0, "10000000000000000000000000000000000000"},
        {1e38, 0, 0, nullptr},     {0, 3, 3, "0.000"},       {-0.0049, 5, 2, "0.00"},
    };
    for (const Case &c : doubles) {
        SQL_NUMERIC_STRUCT n;
        int rc = double_to_numeric(c.d, &n, c.precision, c.scale);
        if (!c.text) {
            EXPECT_NE(rc, NUMERIC_OK) << c.d;
            continue;
        }
        ASSERT_EQ(rc, NUMERIC_OK) << c.d;
        EXPECT_EQ(text_of(n), c.text) << c.d;
    }
    SQL_NUMERIC_STRUCT n;
    ASSERT_EQ(bigint_to_numeric(INT64_MIN, &n, 0, 0), NUMERIC_OK);
    EXPECT_EQ(text_of(n), "-9223372036854775808");
    int64_t back = 0;
    ASSERT_EQ(numeric_to_bigint(&n, &back), NUMERIC_OK);
    EXPECT_EQ(back, INT64_MIN);
    EXPECT_EQ(bigint_to_numeric(12345, &n, 4, 0), NUMERIC_OVERFLOW);
    ASSERT_EQ(string_to_numeric("9223372036854775808", &n, 0, 0), NUMERIC_OK);
    EXPECT_EQ(numeric_to_bigint(&n, &back), NUMERIC_OVERFLOW);
    ASSERT_EQ(string_to_numeric("-12.99", &n, 0, 2), NUMERIC_OK);
    ASSERT_EQ(numeric_to_bigint(&n, &back), NUMERIC_OK);
    EXPECT_EQ(back, -12);
    EXPECT_DOUBLE_EQ(numeric_to_double(&n), -12.99);
    ASSERT_EQ(numeric_rescale(&n, 10, 1), NUMERIC_OK);
    EXPECT_EQ(text_of(n), "-13.0");
    char small[4];
    EXPECT_EQ(numeric_to_string(&n, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

} // namespace
