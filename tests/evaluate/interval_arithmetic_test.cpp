// Interval arithmetic as values: each operator over each interval kind gives
// a value of the type the promotion rules describe it with, whose text reads
// back, as a literal of that type, into the same interval structure; an
// interval with a DOUBLE is the interval's count of its leading field with
// the number; CAST to an interval keeps the target's precisions.
#include <cmath>

#include "evaluate/eval_fixture.h"
#include "support/interval.h"

namespace {

struct IntervalArithmetic : EvalFixture {
    // The answer as "<SQL type> <text>" (intervals by their SQL_INTERVAL_*
    // code, other values by their kind), or the SQLSTATE raised.
    std::string answer(const std::string &select) {
        ParseNode *e = expression_of(select);
        if (!e) return "parse error";
        Value *v = eval(e);
        if (!v) return sqlstate();
        const bool interval = v->type == VT_INTERVAL_YM || v->type == VT_INTERVAL_DS;
        std::string out = interval ? std::to_string(100 + v->data.interval.interval_type) : kind_name(v->type);
        char text[256];
        value_to_text(v, text, sizeof text);
        out += " ";
        out += value_is_null(v) ? "NULL" : text;
        if (interval && !value_is_null(v)) expect_reads_back(v, text, select);
        return out;
    }
    static std::string kind_name(int32_t kind) {
        switch (kind) {
        case VT_DOUBLE: return "DOUBLE";
        case VT_BIGINT: return "BIGINT";
        case VT_INTEGER: return "INTEGER";
        case VT_CHAR: return "CHAR";
        case VT_DATE: return "DATE";
        case VT_TIMESTAMP: return "TIMESTAMP";
        default: return std::to_string(kind);
        }
    }
    ParseNode *expression_of(const std::string &select) { return expression(select); }

    // The qualifier of sub-code `code` with room for any field: nine
    // leading digits and nine fraction digits.
    static std::string wide_qualifier(int32_t code) {
        std::string name = interval_qualifier_name(code);
        size_t to = name.find(" TO ");
        if (to == std::string::npos) return name == "SECOND" ? "SECOND(9,9)" : name + "(9)";
        std::string end = name.substr(to + 4);
        return name.substr(0, to) + "(9) TO " + (end == "SECOND" ? "SECOND(9)" : end);
    }

    // The text, read as a literal of the value's own type, is the same
    // interval: the same sign and fields.
    void expect_reads_back(const Value *v, const std::string &text, const std::string &what) {
        const int32_t code = static_cast<int32_t>(v->data.interval.interval_type);
        const bool negative = !text.empty() && text[0] == '-';
        const std::string literal = std::string("INTERVAL ") + (negative ? "-'" : "'") + text.substr(negative ? 1 : 0) +
                                    "' " + wide_qualifier(code);
        ParseNode *e = expression(literal);
        ASSERT_NE(e, nullptr) << what << " as " << literal;
        Value *back = eval(e);
        ASSERT_NE(back, nullptr) << what << " as " << literal;
        const SQL_INTERVAL_STRUCT &a = v->data.interval, &b = back->data.interval;
        EXPECT_EQ(a.interval_type, b.interval_type) << what;
        EXPECT_EQ(a.interval_sign, b.interval_sign) << what;
        if (interval_is_year_month(code)) {
            EXPECT_EQ(a.intval.year_month.year, b.intval.year_month.year) << what;
            EXPECT_EQ(a.intval.year_month.month, b.intval.year_month.month) << what;
        } else {
            const auto &x = a.intval.day_second, &y = b.intval.day_second;
            EXPECT_EQ(x.day, y.day) << what;
            EXPECT_EQ(x.hour, y.hour) << what;
            EXPECT_EQ(x.minute, y.minute) << what;
            EXPECT_EQ(x.second, y.second) << what;
            EXPECT_EQ(x.fraction, y.fraction) << what;
        }
    }
};

// One literal of each kind, and what each operator makes of it.
struct KindCase {
    const char *literal;
    double count;          // its count of its leading field
    const char *sum;       // literal + literal: the rules' type, by the left operand
    const char *plus_one;  // literal + 1: one more of its leading field
    const char *one_minus; // 1 - literal
    const char *doubled;   // literal * 2 and 2 * literal
    const char *halved;    // literal / 2: its last field's fractions cut
    const char *negated;   // -literal
    const char *joined;    // literal || 'x'
};

const KindCase kinds[] = {
    {"INTERVAL '2' YEAR", 2, "101 4", "101 3", "101 -1", "101 4", "101 1", "101 -2", "CHAR 2x"},
    {"INTERVAL '14' MONTH", 14, "102 28", "102 15", "102 -13", "102 28", "102 7", "102 -14", "CHAR 14x"},
    {"INTERVAL '1-06' YEAR TO MONTH", 1.5, "107 3-00", "107 2-06", "107 -0-06", "107 3-00", "107 0-09", "107 -1-06",
     "CHAR 1-06x"},
    {"INTERVAL '2' DAY", 2, "110 4 00:00:00", "103 3", "103 -1", "103 4", "103 1", "103 -2", "CHAR 2x"},
    {"INTERVAL '30' HOUR", 30, "110 2 12:00:00", "104 31", "104 -29", "104 60", "104 15", "104 -30", "CHAR 30x"},
    {"INTERVAL '90' MINUTE", 90, "113 180:00", "105 91", "105 -89", "105 180", "105 45", "105 -90", "CHAR 90x"},
    {"INTERVAL '75.5' SECOND", 75.5, "113 2:31", "106 76.5", "106 -74.5", "106 151", "106 37.75", "106 -75.5",
     "CHAR 75.5x"},
    {"INTERVAL '1 12' DAY TO HOUR", 1.5, "110 3 00:00:00", "108 2 12", "108 -0 12", "108 3 00", "108 0 18", "108 -1 12",
     "CHAR 1 12x"},
    {"INTERVAL '1 12:30' DAY TO MINUTE", 1 + 12.5 / 24, "110 3 01:00:00", "109 2 12:30", "109 -0 12:30", "109 3 01:00",
     "109 0 18:15", "109 -1 12:30", "CHAR 1 12:30x"},
    {"INTERVAL '1 12:30:15.5' DAY TO SECOND", 1 + 45015.5 / 86400, "110 3 01:00:31", "110 2 12:30:15.5",
     "110 -0 12:30:15.5", "110 3 01:00:31", "110 0 18:15:07.75", "110 -1 12:30:15.5", "CHAR 1 12:30:15.5x"},
    {"INTERVAL '25:30' HOUR TO MINUTE", 25.5, "110 2 03:00:00", "111 26:30", "111 -24:30", "111 51:00", "111 12:45",
     "111 -25:30", "CHAR 25:30x"},
    {"INTERVAL '25:30:15.5' HOUR TO SECOND", 25 + 1815.5 / 3600, "112 51:00:31", "112 26:30:15.5", "112 -24:30:15.5",
     "112 51:00:31", "112 12:45:07.75", "112 -25:30:15.5", "CHAR 25:30:15.5x"},
    {"INTERVAL '90:15.5' MINUTE TO SECOND", 90 + 15.5 / 60, "113 180:31", "113 91:15.5", "113 -89:15.5", "113 180:31",
     "113 45:07.75", "113 -90:15.5", "CHAR 90:15.5x"},
};

TEST_F(IntervalArithmetic, EachOperatorOverEachKind) {
    columns({"i"});
    for (const KindCase &c : kinds) {
        const std::string l = c.literal;
        SCOPED_TRACE(l);
        EXPECT_EQ(answer(l + " + " + l), c.sum);
        EXPECT_EQ(answer(l + " + 1"), c.plus_one);
        EXPECT_EQ(answer("1 + " + l), c.plus_one);
        EXPECT_EQ(answer("1 - " + l), c.one_minus);
        EXPECT_EQ(answer(l + " * 2"), c.doubled);
        EXPECT_EQ(answer("2 * " + l), c.doubled);
        EXPECT_EQ(answer(l + " / 2"), c.halved);
        EXPECT_EQ(answer("-" + l), c.negated);
        EXPECT_EQ(answer(l + " || 'x'"), c.joined);
        // With a DOUBLE after it, the interval is its count of its leading
        // field; with a BIGINT after it, that count cut to a whole number.
        for (const char *op : {" * ", " / ", " + ", " - "}) {
            ParseNode *e = expression_of(l + op + "CAST(2 AS DOUBLE)");
            ASSERT_NE(e, nullptr);
            Value *v = eval(e);
            ASSERT_NE(v, nullptr) << op << sqlstate();
            ASSERT_EQ(v->type, VT_DOUBLE) << op;
            const double expected = std::string(op) == " * "   ? c.count * 2
                                    : std::string(op) == " / " ? c.count / 2
                                    : std::string(op) == " + " ? c.count + 2
                                                               : c.count - 2;
            EXPECT_NEAR(v->data.dbl, expected, 1e-12) << op;
        }
        EXPECT_EQ(answer(l + " * CAST(3 AS BIGINT)"), "BIGINT " + std::to_string(int64_t(std::trunc(c.count * 3))));
    }
}

TEST_F(IntervalArithmetic, MixedKindsDatesAndCasts) {
    columns({"i"});
    set("i", integer(7));
    struct Case {
        const char *expression;
        const char *expected;
    } cases[] = {
        // Sums of two kinds take the left operand's rule.
        {"INTERVAL '1' HOUR + INTERVAL '30' MINUTE", "110 0 01:30:00"},
        {"INTERVAL '30' MINUTE + INTERVAL '1' HOUR", "113 90:00"},
        {"INTERVAL '99' HOUR + INTERVAL '59' MINUTE", "110 4 03:59:00"},
        {"INTERVAL '1' YEAR + INTERVAL '3' MONTH", "107 1-03"},
        {"INTERVAL '3' MONTH + INTERVAL '1' YEAR", "107 1-03"},
        {"INTERVAL '1' DAY - INTERVAL '1' SECOND", "110 0 23:59:59"},
        {"INTERVAL '10' SECOND - INTERVAL '1' MINUTE", "113 -0:50"},
        {"INTERVAL '2:30' HOUR TO MINUTE - INTERVAL '1' DAY", "110 -0 21:30:00"},
        {"INTERVAL '1:00:00' HOUR TO SECOND + INTERVAL '1' DAY", "112 25:00:00"},
        {"INTERVAL '1.25' SECOND + INTERVAL '1' MINUTE", "113 1:01.25"},
        // An interval scaled by another's count, in the left one's rule.
        {"INTERVAL '36' HOUR * INTERVAL '2' DAY", "110 3 00:00:00"},
        {"INTERVAL '6' DAY / INTERVAL '2' DAY", "110 3 00:00:00"},
        // An integer divided by an interval: the interval of that count.
        {"12 / INTERVAL '4' DAY", "103 3"},
        {"7 / INTERVAL '2' HOUR", "104 3"},
        {"CAST(2 AS BIGINT) * INTERVAL '3' DAY", "103 6"},
        {"INTERVAL '6' DAY / CAST(1.5 AS DOUBLE)", "DOUBLE 4"},
        // Datetimes keep their type before an interval; after one they are
        // a TIMESTAMP.
        {"{d '2001-01-01'} - INTERVAL '1' DAY", "DATE 2000-12-31"},
        {"INTERVAL '1' DAY + {d '2001-01-01'}", "TIMESTAMP 2001-01-02 00:00:00"},
        {"{d '2001-01-31'} + INTERVAL '1-01' YEAR TO MONTH", "DATE 2002-02-28"},
        // CAST keeps the target's leading and seconds precision.
        {"CAST('12345' AS INTERVAL SECOND(5))", "106 12345"},
        {"CAST('12345.5' AS INTERVAL SECOND(5,1))", "106 12345.5"},
        {"CAST('-1234.5' AS INTERVAL SECOND(5,1))", "106 -1234.5"},
        {"CAST(INTERVAL '5.123' SECOND AS INTERVAL SECOND(3,1))", "106 5.1"},
        {"CAST(INTERVAL '5.987' SECOND AS INTERVAL SECOND(3,0))", "106 5"},
        {"CAST(INTERVAL '90' MINUTE AS INTERVAL HOUR TO MINUTE)", "111 1:30"},
        {"INTERVAL '5' SECOND(3,0)", "106 5"},
        {"INTERVAL '1 02:03:04' DAY TO SECOND(0)", "110 1 02:03:04"},
        {"CAST(INTERVAL '1:01.75' MINUTE TO SECOND AS INTERVAL MINUTE TO SECOND(0))", "113 1:01"},
        {"CAST(INTERVAL '1:01.75' MINUTE TO SECOND AS INTERVAL HOUR TO SECOND(1))", "112 0:01:01.7"},
        // Faults are raised, never a wrong value.
        {"INTERVAL '2' DAY / 0", "22012"},
        {"1 / INTERVAL '0' DAY", "22012"},
        {"INTERVAL '6' DAY / INTERVAL '0' HOUR", "22012"},
        {"INTERVAL '2147483647' DAY(10) * 3", "22015"},
        {"INTERVAL '2147483647' DAY(10) * 2 + i", "22015"},
        {"INTERVAL '2147483647' DAY(10) + INTERVAL '2147483647' DAY(10) + INTERVAL '2147483647' DAY(10)", "22015"},
        {"INTERVAL '2' DAY + INTERVAL '1' MONTH", "HY000"},
        {"CAST(1.5 AS DOUBLE) * INTERVAL '2' DAY", "HY000"},
    };
    for (const Case &c : cases) EXPECT_EQ(answer(c.expression), c.expected) << c.expression << " " << message();
}

// A literal whose fraction has more digits than its qualifier allows is no
// literal; a written seconds precision of 0 allows none.
TEST_F(IntervalArithmetic, WrittenSecondsPrecisionBoundsTheLiteral) {
    for (std::string sql :
         {"SELECT INTERVAL '5.5' SECOND(3,0) FROM t", "SELECT INTERVAL '1 02:03:04.5' DAY TO SECOND(0) FROM t"}) {
        ParseHandle *p = sql92_alloc_handle(h);
        EXPECT_NE(sql92_parse(p, sql.data(), 0, nullptr), PARSE_OK) << sql;
    }
    EXPECT_EQ(answer("INTERVAL '5.5' SECOND(3,1)"), "106 5.5");
}

} // namespace
