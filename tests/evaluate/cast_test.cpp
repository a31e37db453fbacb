// CAST: a table of conversions over typed columns with the kind and text of
// each answer or the SQLSTATE it raises; interval targets from text, from a
// number and from intervals; TIME to TIMESTAMP on the statement's date; long
// sources; which types may be stored into which; run-time promotion through
// the connection's slot.
#include <string>

#include "evaluate/eval_fixture.h"
#include "support/long_buffer.h"
#include "validate/types.h"
#include "support/diag.h"

namespace {

// The text of a value is bracketed, so that blanks a CAST pads with show.
struct Cast : EvalFixture {
    // An answer is the number of the value's kind and then its text, as "1 [2]" for an INTEGER; a
    // NULL has no brackets, as "1 NULL", and a CAST that raises gives the bare SQLSTATE.
    std::string result(const std::string &expression) { return typed_result(expression, "[", "]"); }
};

// The row is filled once and shared by all the cases, so a CAST that changed its source value
// would spoil the cases after it.
TEST_F(Cast, TableOfConversions) {
    columns({"i", "d", "n", "g", "s", "dt", "tm", "ts", "iv", "mo", "ni", "ns", "b"});
    set("i", integer(-7));
    set("d", dbl(2.75));
    set("n", numeric("123.45", 2));
    set("g", bigint(INT64_MAX));
    set("s", text(" 42 "));
    set("dt", date(2024, 2, 29));
    set("tm", time_of_day(13, 5, 9));
    set("ts", timestamp(2024, 12, 31, 23, 59, 58, 500000000));
    set("iv", days(-3));
    set("mo", months(14));
    set("ni", null_of(VT_INTEGER));
    set("ns", null_of(VT_CHAR));
    // Built by hand, field by field: data.bytes points at the array itself, which is static so
    // that it outlives the evaluations, and both lengths are set to 2. The two bytes read as AB01
    // in text, and BINARY(4) fills them up with zero bytes to AB010000.
    Value *bytes = make(VT_BINARY);
    static unsigned char two[] = {0xAB, 0x01};
    bytes->data.bytes = two;
    bytes->length = bytes->total_length = 2;
    set("b", bytes);
    // Integer targets drop the fraction (2.75 gives 2, -2.75 gives -2), while NUMERIC targets
    // round a half away from zero (123.45 to one decimal gives 123.5, -12.345 to two gives
    // -12.35). A precision too small for the rounded value is an error: 123.5 needs four digits,
    // so NUMERIC(3,1) raises 22003. On the ties: 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and falls to ...992, while ...995 rises to ...996.
    struct Case {
        const char *expression;
        // CHAR(2) counts characters and not bytes: the accented letter takes two bytes in UTF-8,
        // so the expected text is three bytes long. Text that is too long is cut, but bytes that
        // are too long for BINARY(1) raise HY000.
        const char *expected;
    } cases[] = {
        // Numbers.
        {"CAST(d AS INTEGER)", "1 [2]"},
        {"CAST(-2.75 AS INTEGER)", "1 [-2]"},
        {"CAST(n AS INTEGER)", "1 [123]"},
        {"CAST(g AS INTEGER)", "22003"},
        {"CAST(70000 AS SMALLINT)", "22003"},
        {"CAST(g AS BIGINT)", "12 [9223372036854775807]"},
        {"CAST(1e19 AS BIGINT)", "22003"},
        {"CAST('9223372036854775807' AS BIGINT)", "12 [9223372036854775807]"},
        {"CAST(9007199254740993.0 AS BIGINT)", "12 [9007199254740993]"},
        {"CAST(i AS DOUBLE)", "2 [-7]"},
        {"CAST(i AS SMALLINT)", "1 [-7]"},
        {"CAST(200 AS TINYINT)", "22003"},
        {"CAST(g AS SMALLINT)", "22003"},
        {"CAST(i AS BIT)", "4 [1]"},
        {"CAST(g AS BIT)", "4 [1]"},
        {"CAST(CAST(i AS BIGINT) AS INTEGER)", "1 [-7]"},
        // A BIGINT into a DOUBLE rounds to the nearest double, a tie to the even one.
        {"CAST(CAST(9007199254740993 AS DOUBLE) AS BIGINT)", "12 [9007199254740992]"},
        {"CAST(CAST(9007199254740995 AS DOUBLE) AS BIGINT)", "12 [9007199254740996]"},
        {"CAST(CAST(-9007199254740993 AS DOUBLE) AS BIGINT)", "12 [-9007199254740992]"},
        {"CAST(n AS NUMERIC(6,1))", "10 [123.5]"},
        {"CAST(d AS DECIMAL(10,3))", "10 [2.750]"},
        {"CAST(n AS NUMERIC(3,1))", "22003"},
        {"CAST(i AS NUMERIC)", "10 [-7]"},
        {"CAST(d AS BIT)", "4 [1]"},
        {"CAST(0 AS BIT)", "4 [0]"},
        // Text into numbers: one whole literal, blanks around it allowed.
        {"CAST(s AS INTEGER)", "1 [42]"},
        {"CAST('12abc' AS INTEGER)", "22018"},
        {"CAST('x' AS DOUBLE)", "22018"},
        {"CAST('' AS INTEGER)", "22018"},
        {"CAST('1.5e2' AS DOUBLE)", "2 [150]"},
        {"CAST('3000000000' AS INTEGER)", "22003"},
        {"CAST('-12.345' AS NUMERIC(10,2))", "10 [-12.35]"},
        // Kinds that do not convert.
        {"CAST(dt AS INTEGER)", "07006"},
        {"CAST(tm AS DATE)", "07006"},
        {"CAST(dt AS TIME)", "07006"},
        {"CAST({INTERVAL '1 02' DAY TO HOUR} AS INTEGER)", "07006"},
        {"CAST(iv AS INTEGER)", "1 [-3]"},
        {"CAST(mo AS INTERVAL DAY)", "07006"},
        // Text targets: CHAR pads, VARCHAR never does, both cut.
        {"CAST(i AS CHAR(5))", "3 [-7   ]"},
        {"CAST(i AS VARCHAR(5))", "3 [-7]"},
        {"CAST('abcdef' AS CHAR(3))", "3 [abc]"},
        {"CAST('abcdef' AS VARCHAR(5))", "3 [abcde]"},
        {"CAST('\xc3\xa9t\xc3\xa9' AS CHAR(2))", "3 [\xc3\xa9t]"},
        {"CAST(d AS VARCHAR(20))", "3 [2.75]"},
        {"CAST(0.1e0 AS VARCHAR(20))", "3 [0.1]"},
        {"CAST(n AS VARCHAR(20))", "3 [123.45]"},
        {"CAST(ts AS VARCHAR(40))", "3 [2024-12-31 23:59:58.5]"},
        {"CAST(dt AS CHAR(10))", "3 [2024-02-29]"},
        {"CAST(iv AS VARCHAR(20))", "3 [-3]"},
        {"CAST(b AS VARCHAR(10))", "3 [AB01]"},
        // Dates and times.
        {"CAST('2024-02-29' AS DATE)", "7 [2024-02-29]"},
        {"CAST('2020-02-30' AS DATE)", "22007"},
        {"CAST('noon' AS TIME)", "22007"},
        {"CAST('12:30:15' AS TIME)", "8 [12:30:15]"},
        {"CAST(' 2024-01-02 03:04:05 ' AS TIMESTAMP)", "9 [2024-01-02 03:04:05]"},
        {"CAST(dt AS TIMESTAMP)", "9 [2024-02-29 00:00:00]"},
        {"CAST(ts AS DATE)", "7 [2024-12-31]"},
        {"CAST(ts AS TIME)", "8 [23:59:58]"},
        {"CAST(i AS DATE)", "07006"},
        // NULLs keep the target's kind.
        {"CAST(ni AS VARCHAR(3))", "3 NULL"},
        {"CAST(ns AS INTEGER)", "1 NULL"},
        {"CAST(ns AS DATE)", "7 NULL"},
        {"CAST(NULL AS NUMERIC(5,2))", "10 NULL"},
        {"CAST(ni AS INTERVAL MONTH)", "13 NULL"},
        // Binary.
        {"CAST(b AS BINARY(4))", "5 [AB010000]"},
        {"CAST(b AS VARBINARY(4))", "5 [AB01]"},
        {"CAST(b AS BINARY(1))", "HY000"},
        {"CAST(b AS INTEGER)", "HY000"},
    };
    // EXPECT and not ASSERT, so that one wrong conversion does not hide the ones after it; the
    // expression names the case that failed.
    for (const Case &c : cases) EXPECT_EQ(result(c.expression), c.expected) << c.expression;
}

TEST_F(Cast, IntervalTargets) {
    columns({"iv", "mo", "sec"});
    set("iv", days(2));
    set("mo", months(14));
    // Minus 1 day 02:03:04.5: the fields hold magnitudes and interval_sign set to SQL_TRUE makes
    // the whole value negative. In seconds it is 86400 + 7200 + 180 + 4.5 = 93784.5, the figure
    // the INTERVAL SECOND case expects.
    Value *sec = make(VT_INTERVAL_DS);
    sec->data.interval.interval_type = SQL_IS_DAY_TO_SECOND;
    // Day, hour, minute, second and fraction; the fraction counts billionths, so 500000000 is half
    // a second.
    sec->data.interval.intval.day_second = {1, 2, 3, 4, 500000000};
    sec->data.interval.interval_sign = SQL_TRUE;
    set("sec", sec);
    // A target without a precision takes two leading digits from text, so '123' needs DAY(3).
    // Between intervals that limit does not stop a value: sec becomes -93784.5 seconds. Fields
    // below the target's last one are dropped, not rounded: 14 months give 1 year, and 26:03:04.5
    // gives 26:03.
    struct Case {
        const char *expression;
        const char *expected;
    } cases[] = {
        // From text, every qualifier; a sign inside the text is the value's.
        {"CAST('5' AS INTERVAL YEAR)", "13 [5]"},
        {"CAST('-5' AS INTERVAL YEAR)", "13 [-5]"},
        {"CAST('5' AS INTERVAL MONTH)", "13 [5]"},
        {"CAST('1-02' AS INTERVAL YEAR TO MONTH)", "13 [1-02]"},
        {"CAST('-5' AS INTERVAL DAY)", "14 [-5]"},
        {"CAST('123' AS INTERVAL DAY(3))", "14 [123]"},
        {"CAST('123' AS INTERVAL DAY)", "HY000"},
        {"CAST('5' AS INTERVAL HOUR)", "14 [5]"},
        {"CAST('5' AS INTERVAL MINUTE)", "14 [5]"},
        {"CAST('5.25' AS INTERVAL SECOND)", "14 [5.25]"},
        {"CAST('1 02' AS INTERVAL DAY TO HOUR)", "14 [1 02]"},
        {"CAST('1 02:03' AS INTERVAL DAY TO MINUTE)", "14 [1 02:03]"},
        {"CAST('-1 02:03:04.5' AS INTERVAL DAY TO SECOND)", "14 [-1 02:03:04.5]"},
        {"CAST('02:03' AS INTERVAL HOUR TO MINUTE)", "14 [2:03]"},
        {"CAST('02:03:04' AS INTERVAL HOUR TO SECOND)", "14 [2:03:04]"},
        {"CAST('03:04' AS INTERVAL MINUTE TO SECOND)", "14 [3:04]"},
        {"CAST('x' AS INTERVAL DAY)", "22015"}, // the interval reader's own answer
        // From numbers: single-field targets only.
        {"CAST(-5 AS INTERVAL HOUR)", "14 [-5]"},
        {"CAST(5 AS INTERVAL DAY TO HOUR)", "07006"},
        // From intervals: within a family through the base value.
        {"CAST(mo AS INTERVAL YEAR TO MONTH)", "13 [1-02]"},
        {"CAST(mo AS INTERVAL YEAR)", "13 [1]"},
        {"CAST(iv AS INTERVAL HOUR)", "14 [48]"},
        {"CAST(sec AS INTERVAL HOUR TO MINUTE)", "14 [-26:03]"},
        {"CAST(sec AS INTERVAL SECOND)", "14 [-93784.5]"},
        {"CAST(sec AS INTERVAL DAY)", "14 [-1]"},
        {"CAST(iv AS INTERVAL MONTH)", "07006"},
    };
    for (const Case &c : cases) EXPECT_EQ(result(c.expression), c.expected) << c.expression;
}

// The expected date comes from the statement's start time and not from the clock, so the test
// holds even when midnight passes while it runs.
TEST_F(Cast, TimeBecomesTimestampOnTheStatementsDate) {
    columns({"tm"});
    set("tm", time_of_day(13, 5, 9));
    struct tm now;
    time_t t = static_cast<time_t>(s->start_time);
    // Local time, because the expected date is the local calendar day on which the statement
    // started.
    localtime_r(&t, &now);
    char expected[64];
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(expected, sizeof expected, "9 [%04d-%02d-%02d 13:05:09]", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday);
    EXPECT_EQ(result("CAST(tm AS TIMESTAMP)"), expected);
}

// The source is 10000 characters in a long buffer, and its last character differs from the others,
// so a lost tail shows in the comparison as well as a wrong length.
TEST_F(Cast, LongTextIsReadWholeFromItsStart) {
    columns({"lv"});
    Value *lv = make(VT_LONG_VARCHAR);
    lv->long_buffer = allocate_long_buffer(h, 0, 0, nullptr, -1);
    ASSERT_NE(lv->long_buffer, nullptr);
    std::string big(10000, 'x');
    big[9999] = 'y';
    ASSERT_EQ(append_to_long_buffer(lv->long_buffer, big.data(), big.size()), 0);
    set("lv", lv);
    // The same value is cast twice: if the first CAST left the buffer's read position at its end,
    // the second would come back short or empty.
    for (int pass = 0; pass < 2; ++pass) {
        Value *v = eval(expression("CAST(lv AS VARCHAR(20000))"));
        ASSERT_NE(v, nullptr) << sqlstate();
        // The string is built from the value's own length, so a wrong length fails here even if
        // the characters are right.
        EXPECT_EQ(std::string(v->data.text, static_cast<size_t>(v->length)), big);
    }
    // A third read of the same buffer, now cut to three characters, must also begin at the first
    // one.
    EXPECT_EQ(result("CAST(lv AS CHAR(3))"), "3 [xxx]");
}

// These are ODBC type codes, not the value kinds used above, and the order of the pair matters: a
// DATE may go into a TIMESTAMP but not the reverse. The answers are narrower than CAST's own: CAST
// turns a TIMESTAMP into a DATE and a day interval into text, yet both pairs are 0 here.
TEST_F(Cast, WhichTypesMayBeStored) {
    struct Case {
        int source, target, allowed;
    } cases[] = {
        {SQL_VARCHAR, SQL_TYPE_DATE, 1},
        {SQL_LONGVARBINARY, SQL_INTEGER, 1},
        {SQL_BIT, SQL_VARCHAR, 1},
        {SQL_BIT, SQL_INTERVAL_DAY, 0},
        {SQL_INTEGER, SQL_INTERVAL_SECOND, 1},
        {SQL_INTEGER, SQL_INTERVAL_DAY_TO_HOUR, 0},
        {SQL_DOUBLE, SQL_TYPE_DATE, 0},
        {SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP, 1},
        {SQL_TYPE_DATE, SQL_TYPE_TIME, 0},
        {SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, 1},
        {SQL_TYPE_TIMESTAMP, SQL_TYPE_DATE, 0},
        {SQL_TYPE_TIMESTAMP, SQL_LONGVARBINARY, 1},
        {SQL_INTERVAL_DAY, SQL_VARCHAR, 0},
        {SQL_WVARCHAR, SQL_VARCHAR, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(can_cast_types(c.source, c.target), c.allowed) << c.source << " " << c.target;
}

// The connection's slot, replaced for one test to see that promotion goes through it.
int slot_calls = 0;
// Has the slot's signature and hands its arguments on to eval_cast, so a promotion gives its usual
// result and only the count is added.
Value *counting_cast(ParseNode *cast, EvalContext *ctx, Value *source) {
    ++slot_calls;
    return eval_cast(cast, ctx, source);
}

TEST_F(Cast, PromotionGoesThroughTheSlotAndNeverPads) {
    // Promotes one value in a fresh context. The diagnostics are cleared first, so a later
    // sqlstate() speaks of this call alone; when the promotion raises, eval_recover ends it before
    // out is assigned, and the caller gets nullptr.
    auto promote = [&](Value *v, int sql_type, int precision = 0, int scale = 0) -> Value * {
        TypeInfo info{};
        EXPECT_EQ(get_extended_type_info(&info, sql_type), 0);
        // Precision 0 keeps what get_extended_type_info filled in, and a scale given without a
        // precision is ignored.
        if (precision) info.precision = precision, info.scale = scale;
        EvalContext ctx = make_eval_context(s, h, evaluate_expr);
        Value *out = nullptr;
        SetupErrorHeader(s->diag, 0);
        eval_recover(ctx, [&] {
            out = promote_value(v, &info, &ctx);
            return 0;
        });
        return out;
    };
    auto saved = s->dbc->callbacks.eval_cast;
    s->dbc->callbacks.eval_cast = counting_cast;
    // The counter is a global, so it starts from 0 here even if the test is run again in the same
    // process.
    slot_calls = 0;
    // No value gives no value, and the count checked next shows that the slot is not called for
    // it.
    EXPECT_EQ(promote(nullptr, SQL_INTEGER), nullptr);
    EXPECT_EQ(slot_calls, 0);
    // SQL_CHAR pads in a CAST, as CHAR(5) does with -7 above, but a promoted text must come back
    // exactly as it was, with its leading zeros and no blanks added.
    Value *id = promote(text("001000000000001"), SQL_CHAR);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(id->data.text), "001000000000001");
    EXPECT_EQ(slot_calls, 1);
    Value *n = promote(text("12.345"), SQL_NUMERIC, 10, 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, VT_NUMERIC);
    EXPECT_EQ(n->scale, 2);
    // The fraction is dropped as in a CAST: 41.9 gives 41, not 42.
    Value *i = promote(dbl(41.9), SQL_INTEGER);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->data.integer, 41);
    // Here nullptr means that the promotion raised, which the SQLSTATE below tells apart from the
    // missing value promoted first.
    EXPECT_EQ(promote(text("abc"), SQL_INTEGER), nullptr);
    EXPECT_EQ(sqlstate(), "22018");
    s->dbc->callbacks.eval_cast = saved;
}

} // namespace
