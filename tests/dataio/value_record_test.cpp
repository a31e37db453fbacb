// The Value record's fixed layout facts and its null-flag rules, which every
// reader of a value relies on.
#include <gtest/gtest.h>
#include <cstddef>
#include "qvsf/eval_context.h"
#include "qvsf/type_info.h"
#include "qvsf/value_record.h"

static_assert(sizeof(DATE_STRUCT) == VALUE_DATE_LENGTH);
static_assert(sizeof(TIME_STRUCT) == VALUE_TIME_LENGTH);
static_assert(sizeof(TIMESTAMP_STRUCT) == VALUE_TIMESTAMP_LENGTH);
static_assert(sizeof(SQL_INTERVAL_STRUCT) == VALUE_INTERVAL_LENGTH);
static_assert(offsetof(Value, node_type) == 0);
static_assert(offsetof(TypeInfo, literal_prefix) == 5 * sizeof(int32_t));

TEST(ValueNullFlag, EveryNonZeroFlagReadsAsNullAndOuterJoinMarkClears) {
    struct Case {
        int32_t flag;
        bool null_before;
        int32_t after_clear;
    };
    const Case cases[] = {
        {0, false, 0}, {-1, true, -1}, {1, true, -1}, {0x200, true, 0}, {0x201, true, -1}, {-1 | 0x200, true, -1},
    };
    for (const Case &c : cases) {
        Value v{};
        v.null_flag = c.flag;
        EXPECT_EQ(value_is_null(&v), c.null_before) << c.flag;
        value_clear_outer_join_null(&v);
        EXPECT_EQ(v.null_flag, c.after_clear) << c.flag;
    }
    Value present{};
    value_mark_outer_join_null(&present);
    EXPECT_TRUE(value_is_null(&present));
    value_clear_outer_join_null(&present);
    EXPECT_FALSE(value_is_null(&present));
}

TEST(ValueNullFlag, IntervalSubCodesChooseTheirKind) {
    for (int32_t code = 1; code <= 13; ++code) {
        bool year_month = code == 1 || code == 2 || code == 7;
        EXPECT_EQ(interval_value_type(code), year_month ? VT_INTERVAL_YM : VT_INTERVAL_DS) << code;
    }
}

TEST(EvalContextRecovery, UnwindReachesItsOwnContextOnly) {
    EvalContext outer = make_eval_context(nullptr, nullptr);
    EvalContext inner = make_eval_context(nullptr, nullptr);
    int rc = eval_recover(outer, [&] {
        int inner_rc = eval_recover(inner, [&]() -> int { throw EvalUnwind{&inner, -1}; });
        EXPECT_EQ(inner_rc, -1);
        EXPECT_EQ(inner.recovery.armed, 0);
        eval_recover(inner, [&]() -> int { throw EvalUnwind{&outer, -1}; });
        ADD_FAILURE() << "an unwind for the outer context stopped at the inner one";
        return 0;
    });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(outer.recovery.armed, 0);
    EXPECT_EQ(eval_recover(outer, [] { return 7; }), 7);
}
