// The literal builders: the six-character numeric rule, string, bit, hex and
// datetime literals, the #date# field order, overflow refusal in
// ConvertToInteger, and the interval literal table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dataio/literals.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/memory.h"
#include "support/numeric.h"

namespace {

// The handle opens with the object and is released in the destructor, so an ASSERT that leaves a
// test early still releases it. Don't copy an Arena, since the copy would hold the same handle and
// release it a second time.
struct Arena {
    MemHandle *h = qv_mem_alloc_handle(nullptr);
    ~Arena() { qv_mem_release_handle(h); }
};

// Renders through a local buffer and returns a std::string, so the text outlives buf. The 64 bytes
// cover the longest text in the cases, 39 characters for two 19-digit parts and the point.
std::string numeric_text(const Value *v) {
    char buf[64];
    numeric_to_string(&v->data.numeric, buf, sizeof buf);
    return buf;
}

// Each part is measured alone and by its characters, not by its value. Six in both parts still
// give a DOUBLE, as in 123456.123456, while seven in either part give a NUMERIC. Leading zeros
// count, so 0000012 has seven characters and becomes a NUMERIC although its value is 12.
TEST(MakeNumeric, SixCharacterRuleChoosesDoubleIntegerOrNumeric) {
    struct Case {
        const char *integer;
        const char *fraction;
        int32_t type;
        // Compared in NUMERIC rows only; the zeros in the other rows are fillers.
        int precision, scale;
        const char *text; // NUMERIC text or DOUBLE / INTEGER value as text
    };
    // Without a fraction the expected precision is the digit count, leading zeros included. With a
    // fraction it is both digit counts plus 2, and a missing integer part counts as one digit:
    // 1234567.5 gives 7 + 1 + 2 = 10, and .0001234 gives 1 + 7 + 2 = 10. The precision may
    // therefore pass 38: two parts of 19 digits are accepted and give 40.
    const Case cases[] = {
        {"12", "5", VT_DOUBLE, 0, 0, "12.5"},
        {"123456", "123456", VT_DOUBLE, 0, 0, "123456.123456"},
        {"1234567", "5", VT_NUMERIC, 10, 1, "1234567.5"},
        {"1", "1234567", VT_NUMERIC, 10, 7, "1.1234567"},
        {"123456", nullptr, VT_INTEGER, 0, 0, "123456"},
        {"1234567", nullptr, VT_NUMERIC, 7, 0, "1234567"},
        {"0000012", nullptr, VT_NUMERIC, 7, 0, "12"},
        {nullptr, "123456", VT_DOUBLE, 0, 0, "0.123456"},
        {nullptr, "0001234", VT_NUMERIC, 10, 7, "0.0001234"},
        {"0", "5", VT_DOUBLE, 0, 0, "0.5"},
        {"12345678901234567890123456789012345678", nullptr, VT_NUMERIC, 38, 0,
         "12345678901234567890123456789012345678"},
        {"1234567890123456789", "1234567890123456789", VT_NUMERIC, 40, 19, "1234567890123456789.1234567890123456789"},
    };
    Arena a;
    for (const Case &c : cases) {
        Value *v = MakeNumeric(c.integer, c.fraction, a.h);
        // ASSERT stops the test before the checks below would read a null value. Either part may
        // be null, and the message prints a dash for it.
        ASSERT_NE(v, nullptr) << (c.integer ? c.integer : "-") << "." << (c.fraction ? c.fraction : "-");
        EXPECT_EQ(v->type, c.type) << c.text;
        if (c.type == VT_NUMERIC) {
            EXPECT_EQ(v->precision, c.precision) << c.text;
            EXPECT_EQ(v->scale, c.scale) << c.text;
            EXPECT_EQ(numeric_text(v), c.text);
        } else if (c.type == VT_DOUBLE) {
            EXPECT_DOUBLE_EQ(v->data.dbl, std::stod(c.text)) << c.text;
        } else {
            EXPECT_EQ(v->data.integer, std::stoi(c.text));
        }
    }
    // More than 38 significant digits, or anything but digits, is refused.
    EXPECT_EQ(MakeNumeric("123456789012345678901234567890123456789", nullptr, a.h), nullptr);
    // The limit holds for both parts together: 20 + 19 = 39 digits are refused although neither
    // part alone passes 38.
    EXPECT_EQ(MakeNumeric("12345678901234567890", "1234567890123456789", a.h), nullptr);
    EXPECT_EQ(MakeNumeric(std::string(200, '9').c_str(), "1", a.h), nullptr);
    EXPECT_EQ(MakeNumeric("12a", "5", a.h), nullptr);
    EXPECT_EQ(MakeNumeric(nullptr, nullptr, a.h), nullptr);
}

// A text without a fraction follows the same character rule here as in MakeNumeric. 1234567 would
// fit in 32 bits, yet it comes back as a NUMERIC, so a caller has to look at the type before it
// reads the data.
TEST(MakeInteger, SixDigitsStayIntegerSevenBecomeNumeric) {
    Arena a;
    Value *six = MakeInteger("123456", a.h);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->type, VT_INTEGER);
    EXPECT_EQ(six->data.integer, 123456);
    Value *seven = MakeInteger("1234567", a.h);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->type, VT_NUMERIC);
    EXPECT_EQ(seven->precision, 7);
    EXPECT_EQ(seven->scale, 0);
}

TEST(ConvertToInteger, RefusesInsteadOfWrapping) {
    struct Case {
        const char *text;
        int rc;
        int32_t value;
    };
    // The accepted rows reach both 32-bit limits and the refused ones start one past them.
    // 4294967295 would turn into -1 if it were cut to 32 bits, and the long row of nines does not
    // fit in 64 bits either. Leading blanks and a plus sign are allowed, but an empty text, a lone
    // sign and a trailing letter are refused.
    const Case cases[] = {
        {"0", 0, 0},
        {"2147483647", 0, INT32_MAX},
        {"-2147483648", 0, INT32_MIN},
        {"  42", 0, 42},
        {"+7", 0, 7},
        {"2147483648", -1, 0},
        {"4294967295", -1, 0},
        {"99999999999999999999", -1, 0},
        {"-2147483649", -1, 0},
        {"", -1, 0},
        {"12x", -1, 0},
        {"-", -1, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value that no accepted row uses, so the check after the call shows both that
        // success writes it and that a refusal leaves it untouched.
        int32_t out = 12345;
        EXPECT_EQ(ConvertToInteger(c.text, &out), c.rc) << c.text;
        EXPECT_EQ(out, c.rc == 0 ? c.value : 12345) << c.text;
    }
}

TEST(MakeLiteral, StringBitAndHexLiterals) {
    Arena a;
    // The outer quotes come off and the quote inside stays as one character, which makes the
    // length 4.
    Value *s = MakeLiteral(LIT_STRING, "'it's'", a.h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, VT_CHAR);
    EXPECT_STREQ(s->data.text, "it's");
    EXPECT_EQ(s->length, 4);
    Value *empty = MakeLiteral(LIT_STRING, "''", a.h);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->data.text, "");
    EXPECT_EQ(empty->length, 0);

    struct BitCase {
        const char *text;
        int expect; // -1 refused
    };
    // One digit, 0 or 1, is accepted. Another digit and an empty pair of quotes are both refused.
    for (const BitCase &c : {BitCase{"B'0'", 0}, BitCase{"B'1'", 1}, BitCase{"B'2'", -1}, BitCase{"B''", -1}}) {
        Value *v = MakeLiteral(LIT_BIT, c.text, a.h);
        if (c.expect < 0) {
            EXPECT_EQ(v, nullptr) << c.text;
        } else {
            ASSERT_NE(v, nullptr) << c.text;
            EXPECT_EQ(v->type, VT_BIT);
            EXPECT_EQ(v->data.integer, c.expect);
        }
    }

    struct HexCase {
        const char *text;
        std::vector<unsigned char> bytes;
    };
    // The digits of all segments are joined first, and an odd count is then filled up with one
    // zero on the left. So X'1' 'f' is 1F and not 01 0F, and X'A' 'B' 'C' joins to ABC and becomes
    // 0A BC. No digits at all give an empty binary value, not a refusal.
    const HexCase hex[] = {
        {"X'ABC'", {0x0A, 0xBC}},
        {"x'0102'", {0x01, 0x02}},
        {"0xff", {0xFF}},
        {"0x", {}},
        {"X''", {}},
        {"0x123", {0x01, 0x23}},
        // Segments join, with or without the one blank between them.
        {"X'1' 'f'", {0x1F}},
        {"X'01''AB'", {0x01, 0xAB}},
        {"X'01'AB'", {0x01, 0xAB}},
        {"X'A' 'B' 'C'", {0x0A, 0xBC}},
    };
    for (const HexCase &c : hex) {
        Value *v = MakeLiteral(LIT_HEX, c.text, a.h);
        ASSERT_NE(v, nullptr) << c.text;
        EXPECT_EQ(v->type, VT_BINARY);
        // ASSERT, because the memcmp below reads as many bytes as the row expects and would run
        // past a shorter value.
        ASSERT_EQ(v->length, static_cast<int64_t>(c.bytes.size())) << c.text;
        // The length piecewise delivery works against equals the data length.
        EXPECT_EQ(v->total_length, v->length) << c.text;
        // data() of an empty vector may be null, and memcmp must not be given a null pointer even
        // for zero bytes.
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::memcmp(v->data.bytes, c.bytes.data(), c.bytes.size()), 0) << c.text;
        }
    }
    Value *t = MakeLiteral(LIT_BOOLEAN, literal_flag(1), a.h);
    Value *f = MakeLiteral(LIT_BOOLEAN, literal_flag(0), a.h);
    ASSERT_TRUE(t && f);
    EXPECT_EQ(t->data.integer, 1);
    EXPECT_EQ(f->data.integer, 0);
}

TEST(MakeLiteral, LateBoundKindsAndNull) {
    Arena a;
    struct Case {
        int kind;
        int32_t type;
    };
    // These kinds need no text, so null is passed and the type tag is what comes back. null_flag
    // has to be 0, which sets them apart from the value of MakeNull below, whose flag is -1.
    for (const Case &c :
         {Case{LIT_USER, VT_USER}, Case{LIT_CURRENT_DATE, VT_CURRENT_DATE}, Case{LIT_CURRENT_TIME, VT_CURRENT_TIME},
          Case{LIT_CURRENT_TIMESTAMP, VT_CURRENT_TIMESTAMP}, Case{LIT_IDENTITY, VT_IDENTITY}}) {
        Value *v = MakeLiteral(c.kind, nullptr, a.h);
        ASSERT_NE(v, nullptr) << c.kind;
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->null_flag, 0);
    }
    // A kind that MakeLiteral does not build gives a null pointer even when a text is supplied.
    EXPECT_EQ(MakeLiteral(1, "x", a.h), nullptr);
    EXPECT_EQ(MakeLiteral(9, "x", a.h), nullptr);
    Value *ts = MakeLiteralWithPrec(LIT_CURRENT_TIMESTAMP, nullptr, 3, a.h);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->type, VT_CURRENT_TIMESTAMP);
    EXPECT_EQ(ts->precision, 3);
    Value *tm = MakeLiteralWithPrec(LIT_CURRENT_TIME, nullptr, 0, a.h);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->type, VT_CURRENT_TIME);
    Value *n = MakeNull(a.h);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, VT_NULL);
    EXPECT_EQ(n->null_flag, -1);
    Parameter *p = MakeDynamic(4, a.h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->node_type, NODE_PARAMETER);
    EXPECT_EQ(p->number, 4);
    EXPECT_EQ(p->type_source, nullptr);
    EXPECT_EQ(p->target_column, nullptr);
}

TEST(MakeLiteral, DatetimeTexts) {
    Arena a;
    struct Case {
        int kind;
        const char *text;
        bool ok;
        // The defaults let a refused row end after its false, since no field is compared for it.
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        unsigned fraction = 0;
    };
    // The fraction counts billionths of a second however many digits are written: .5 gives
    // 500000000 and .000001 gives 1000. A tenth digit is cut, so .1234567891 keeps 123456789. A
    // hash date may leave out the time, but a time without seconds is refused. The hash rows need
    // the field order to be YMD when this test runs.
    const Case cases[] = {
        {LIT_DATE, "'2001-02-03'", true, 2001, 2, 3, 0, 0, 0, 0},
        {LIT_DATE, "2001-13-40", true, 2001, 13, 40, 0, 0, 0, 0}, // not range-tested here
        {LIT_DATE, "'2001-02'", false},
        {LIT_DATE, "'-5-02-03'", false}, // years are digits only
        {LIT_DATE, "' 2001-02-03'", false},
        {LIT_DATE, "'99999-02-03'", false}, // does not fit the year field
        {LIT_TIME, "'10:11:12'", true, 0, 0, 0, 10, 11, 12, 0},
        {LIT_TIME, "'10:11'", false},
        {LIT_TIMESTAMP, "'2001-02-03 10:11:12'", true, 2001, 2, 3, 10, 11, 12, 0},
        {LIT_TIMESTAMP, "'2001-02-03   10:11:12.5'", true, 2001, 2, 3, 10, 11, 12, 500000000},
        {LIT_TIMESTAMP, "'2001-02-03 10:11:12.000001'", true, 2001, 2, 3, 10, 11, 12, 1000},
        {LIT_TIMESTAMP, "'2001-02-03 10:11:12.1234567891'", true, 2001, 2, 3, 10, 11, 12, 123456789},
        {LIT_TIMESTAMP, "'2001-02-03'", false},
        {LIT_HASH_DATE, "#2001-02-03#", true, 2001, 2, 3, 0, 0, 0, 0},
        {LIT_HASH_DATE, "#2001/2/3 10:11:12#", true, 2001, 2, 3, 10, 11, 12, 0},
        {LIT_HASH_DATE, "#2001\\2\\3#", true, 2001, 2, 3, 0, 0, 0, 0},
        {LIT_HASH_DATE, "#2001-02#", false},
        {LIT_HASH_DATE, "#2001-02-03 10:11#", false},
    };
    for (const Case &c : cases) {
        Value *v = MakeLiteral(c.kind, c.text, a.h);
        if (!c.ok) {
            EXPECT_EQ(v, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(v, nullptr) << c.text;
        if (c.kind == LIT_DATE) {
            EXPECT_EQ(v->type, VT_DATE);
            // Three 2-byte fields: year, month and day.
            EXPECT_EQ(v->length, 6);
            EXPECT_EQ(v->data.date.year, c.y);
            EXPECT_EQ(v->data.date.month, c.mo);
            EXPECT_EQ(v->data.date.day, c.d);
        } else if (c.kind == LIT_TIME) {
            EXPECT_EQ(v->type, VT_TIME);
            EXPECT_EQ(v->data.time.hour, c.h);
            EXPECT_EQ(v->data.time.minute, c.mi);
            EXPECT_EQ(v->data.time.second, c.s);
        } else {
            // Timestamps and hash dates share this branch, since both become a VT_TIMESTAMP. A
            // hash date written without a time is expected to have zero time fields.
            EXPECT_EQ(v->type, VT_TIMESTAMP) << c.text;
            // Six 2-byte fields and the 4-byte fraction make 16.
            EXPECT_EQ(v->length, 16);
            const TIMESTAMP_STRUCT &t = v->data.timestamp;
            EXPECT_EQ(t.year, c.y) << c.text;
            EXPECT_EQ(t.month, c.mo) << c.text;
            EXPECT_EQ(t.day, c.d) << c.text;
            EXPECT_EQ(t.hour, c.h) << c.text;
            EXPECT_EQ(t.minute, c.mi) << c.text;
            EXPECT_EQ(t.second, c.s) << c.text;
            EXPECT_EQ(t.fraction, c.fraction) << c.text;
        }
    }
}

TEST(HashDateOrder, SettingTheOrderRearrangesFieldsAndIsSafeAcrossThreads) {
    Arena a;
    // The order is not part of the Arena: it stays in force for later calls until it is set again.
    // Under DMY the text below gives day 3, month 2 and year 2001.
    SetHashTimeOrder("DMY");
    Value *v = MakeLiteral(LIT_HASH_DATE, "#03-02-2001#", a.h);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data.timestamp.year, 2001);
    EXPECT_EQ(v->data.timestamp.month, 2);
    EXPECT_EQ(v->data.timestamp.day, 3);
    // A letter that names no field leaves that place its default field.
    SetHashTimeOrder("XDM");
    // Room for three letters and the terminator.
    char order[4];
    get_hash_time_order(order);
    EXPECT_STREQ(order, "XDM");
    // An over-long order text is cut, never overrun.
    SetHashTimeOrder(std::string(100, 'M').c_str());
    get_hash_time_order(order);
    EXPECT_STREQ(order, "MMM");

    // One thread flips the order while another parses: every parse sees one
    // whole order, never a torn one.
    SetHashTimeOrder("YMD");
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i) SetHashTimeOrder(i % 2 ? "YMD" : "DMY");
    });
    for (int i = 0; i < 2000; ++i) {
        Value *x = MakeLiteral(LIT_HASH_DATE, "#03-02-2001#", a.h);
        if (x) {
            // Either 2001-02-03 (DMY) or year 3, month 2, day 2001 (YMD).
            bool dmy = x->data.timestamp.year == 2001 && x->data.timestamp.day == 3;
            // The month sits in the middle of both orders, so year and day have to tell them
            // apart. An order mixed from the two, such as YMY, would match neither pair.
            bool ymd = x->data.timestamp.year == 3 && x->data.timestamp.day == 2001;
            // EXPECT and not ASSERT: a return from here would destroy a std::thread that is still
            // joinable, which terminates the program.
            EXPECT_TRUE(dmy || ymd);
        }
        // Freed in each round, so that the values of 2000 parses do not pile up until the test
        // ends.
        qv_mem_free(a.h, x);
    }
    // The join has to come before the last SetHashTimeOrder, or the writer could still set DMY
    // after it.
    writer.join();
    // DatetimeTexts reads its hash dates year first, so the shared order goes back to YMD for
    // whatever runs next.
    SetHashTimeOrder("YMD");
}

TEST(GetOperText, EveryOperatorCode) {
    // The index is the operator code. Codes 2 and 6 both print a minus, so a text does not lead
    // back to one code. 0 and 13 lie just outside the codes with a text and give null.
    const char *expect[] = {nullptr, "+", "-", "||", "*", "/", "-", "<", ">", ">=", "<=", "=", "<>", nullptr};
    for (int op = 0; op <= 13; ++op) {
        if (expect[op])
            EXPECT_STREQ(get_oper_text(op), expect[op]) << op;
        else
            EXPECT_EQ(get_oper_text(op), nullptr) << op;
    }
}

TEST(Emit, PiecesReachTheCallbackInOrderAndNothingIsCut) {
    struct Sink {
        std::string text;
        std::vector<size_t> pieces;
    } sink;
    // The first member is what emit hands to the callback as arg, which is how collect reaches
    // sink.
    PrintContext ctx{&sink, 0};
    auto collect = [](const char *text, void *arg) {
        auto *s = static_cast<Sink *>(arg);
        s->text += text;
        s->pieces.push_back(std::strlen(text));
        // Seeing 7 come back from emit shows that the callback's result is passed on. The empty
        // text at the end gives 0 instead, because the callback is then not called.
        return 7;
    };
    EXPECT_EQ(emit(collect, &ctx, "SELECT %s FROM %s", "a", "t"), 7);
    EXPECT_EQ(sink.text, "SELECT a FROM t");
    std::string literal(3000, 'x');
    // Assigning empties sink in place, so the pointer held by ctx stays valid.
    sink = Sink{};
    EXPECT_EQ(emit(collect, &ctx, "'%s'", literal.c_str()), 7);
    EXPECT_EQ(sink.text, "'" + literal + "'");
    // 3000 characters and two quotes make 3002, and three pieces can hold them only if the limit
    // is at least 1001. A change of EMIT_PIECE_MAX can change this count.
    ASSERT_EQ(sink.pieces.size(), 3u);
    for (size_t n : sink.pieces) EXPECT_LE(n, static_cast<size_t>(EMIT_PIECE_MAX));
    sink = Sink{};
    EXPECT_EQ(emit(collect, &ctx, "%s", ""), 0);
    EXPECT_TRUE(sink.pieces.empty());
}

// --- MakeInterval -----------------------------------------------------------

struct Parts {
    // Numbers are kept by position, and the qualifier decides what they mean: '1 23' is day 1,
    // first 23 and count 1, while '10:20' is first 10, second 20 and count 2. count covers first
    // and second only, so 12:30.25 has count 1 and its seconds go into the strings below.
    int day = 0, first = 0, second = 0, count = 0;
    // has_day tells a written day 0 from no day. year_month marks a pair written with a dash,
    // since 1-2 and 1:2 fill first, second and count alike.
    bool has_day = false, year_month = false;
    const char *seconds_integer = nullptr; // seconds written with a point
    const char *seconds_fraction = nullptr;
};

struct Field {
    int field;
    int precision = -1; // -1: none written, as the grammars give it
    // The pair in SECOND(2,7). Both zero means that no pair was written, and no PrecisionScale
    // node is made.
    int ps_leading = 0, ps_seconds = 0;
};

// Builds the nodes of one literal by hand and returns what MakeInterval makes of them, null when
// it refuses. The sign travels apart from the parts, and a null end means a single field instead
// of a range.
Value *interval(MemHandle *h, char sign, const Parts &p, Field start, const Field *end) {
    auto *parts = static_cast<IntervalValue *>(newNode(sizeof(IntervalValue), NODE_INTERVAL_VALUE, h));
    parts->day = p.day;
    parts->first = p.first;
    parts->second = p.second;
    parts->count = p.count;
    parts->has_day = p.has_day;
    parts->year_month = p.year_month;
    // MakeNumeric picks the type, so seconds reach MakeInterval in several forms: 5.123456 as a
    // DOUBLE, 5.1234567 as a NUMERIC, and 30 without a fraction as an INTEGER.
    if (p.seconds_integer) parts->seconds = MakeNumeric(p.seconds_integer, p.seconds_fraction, h);
    auto make_field = [h](const Field &f) {
        auto *node = static_cast<IntervalField *>(newNode(sizeof(IntervalField), NODE_INTERVAL_FIELD, h));
        node->field = f.field;
        node->precision = f.precision;
        if (f.ps_leading || f.ps_seconds) {
            auto *ps = static_cast<PrecisionScale *>(newNode(sizeof(PrecisionScale), NODE_PRECISION_SCALE, h));
            ps->precision = f.ps_leading;
            ps->scale = f.ps_seconds;
            node->precision_scale = ps;
        }
        return node;
    };
    auto *q = static_cast<IntervalQualifier *>(newNode(sizeof(IntervalQualifier), NODE_INTERVAL_QUALIFIER, h));
    if (end) {
        q->start = make_field(start);
        q->end = make_field(*end);
    } else {
        q->single = make_field(start);
    }
    // Copied before the call to show whether MakeInterval writes to its input. The comparison
    // covers the seconds pointer, not the value behind it.
    IntervalValue parts_before = *parts;
    Value *made = MakeInterval(sign, parts, q, h);
    EXPECT_EQ(std::memcmp(&parts_before, parts, sizeof *parts), 0) << "MakeInterval changed its parts";
    return made;
}

TEST(MakeInterval, FormsRangesAndPrecisions) {
    struct Case {
        const char *what;
        char sign;
        Parts parts;
        Field start;
        bool has_end;
        Field end;
        bool ok;
        int code = 0;
        // Year-month rows use the first two places. The others use the first four as day, hour,
        // minute and second, so '24' HOUR is {0, 24}.
        unsigned f[5] = {}; // year, month or day, hour, minute, second
        unsigned fraction = 0;
    };
    // With no precision written, the leading field takes two digits: 100 DAY is refused and DAY(3)
    // takes it. The leading field has no clock limit, so 24 HOUR and 75:30 MINUTE TO SECOND pass,
    // but in later places hour 24, minute 75, second 60 and month 12 are refused. A fraction may
    // have six digits unless the qualifier says otherwise, and extra digits are refused, not
    // rounded. The written shape has to fit the qualifier, whose fields run from larger to smaller
    // and do not mix years or months with days.
    const Case cases[] = {
        {"'100' DAY", ' ', {.first = 100, .count = 1}, {IFIELD_DAY}, false, {}, false},
        {"'100' DAY(3)", ' ', {.first = 100, .count = 1}, {IFIELD_DAY, 3}, false, {}, true, SQL_IS_DAY, {100}},
        {"'99' DAY", ' ', {.first = 99, .count = 1}, {IFIELD_DAY}, false, {}, true, SQL_IS_DAY, {99}},
        {"'24' HOUR", ' ', {.first = 24, .count = 1}, {IFIELD_HOUR}, false, {}, true, SQL_IS_HOUR, {0, 24}},
        {"'1 24' DAY TO HOUR",
         ' ',
         {.day = 1, .first = 24, .count = 1, .has_day = true},
         {IFIELD_DAY},
         true,
         {IFIELD_HOUR},
         false},
        {"'1 23' DAY TO HOUR",
         ' ',
         {.day = 1, .first = 23, .count = 1, .has_day = true},
         {IFIELD_DAY},
         true,
         {IFIELD_HOUR},
         true,
         SQL_IS_DAY_TO_HOUR,
         {1, 23}},
        {"'1 02:03:04.5' DAY TO SECOND",
         ' ',
         {.day = 1,
          .first = 2,
          .second = 3,
          .count = 2,
          .has_day = true,
          .seconds_integer = "4",
          .seconds_fraction = "5"},
         {IFIELD_DAY},
         true,
         {IFIELD_SECOND},
         true,
         SQL_IS_DAY_TO_SECOND,
         {1, 2, 3, 4},
         500000000},
        {"'5.1234567' SECOND",
         ' ',
         {.seconds_integer = "5", .seconds_fraction = "1234567"},
         {IFIELD_SECOND_ONLY},
         false,
         {},
         false},
        {"'5.123456' SECOND",
         ' ',
         {.seconds_integer = "5", .seconds_fraction = "123456"},
         {IFIELD_SECOND_ONLY},
         false,
         {},
         true,
         SQL_IS_SECOND,
         {0, 0, 0, 5},
         123456000},
        {"'5.1234567' SECOND(2,7)",
         ' ',
         {.seconds_integer = "5", .seconds_fraction = "1234567"},
         {IFIELD_SECOND_ONLY, 0, 2, 7},
         false,
         {},
         true,
         SQL_IS_SECOND,
         {0, 0, 0, 5},
         123456700},
        {"'5.000001' SECOND",
         ' ',
         {.seconds_integer = "5", .seconds_fraction = "000001"},
         {IFIELD_SECOND_ONLY},
         false,
         {},
         true,
         SQL_IS_SECOND,
         {0, 0, 0, 5},
         1000},
        {"'10:20:30' HOUR TO MINUTE",
         ' ',
         {.first = 10, .second = 20, .count = 2, .seconds_integer = "30"},
         {IFIELD_HOUR},
         true,
         {IFIELD_MINUTE},
         false},
        {"'10:20' HOUR TO MINUTE",
         ' ',
         {.first = 10, .second = 20, .count = 2},
         {IFIELD_HOUR},
         true,
         {IFIELD_MINUTE},
         true,
         SQL_IS_HOUR_TO_MINUTE,
         {0, 10, 20}},
        {"'0:75' HOUR TO MINUTE",
         ' ',
         {.first = 0, .second = 75, .count = 2},
         {IFIELD_HOUR},
         true,
         {IFIELD_MINUTE},
         false},
        {"'-1-2' YEAR TO MONTH",
         '-',
         {.first = 1, .second = 2, .count = 2, .year_month = true},
         {IFIELD_YEAR},
         true,
         {IFIELD_MONTH},
         true,
         SQL_IS_YEAR_TO_MONTH,
         {1, 2}},
        {"'1-12' YEAR TO MONTH",
         ' ',
         {.first = 1, .second = 12, .count = 2, .year_month = true},
         {IFIELD_YEAR},
         true,
         {IFIELD_MONTH},
         false},
        {"'1-2' DAY TO HOUR",
         ' ',
         {.first = 1, .second = 2, .count = 2, .year_month = true},
         {IFIELD_DAY},
         true,
         {IFIELD_HOUR},
         false},
        {"'1 2' HOUR TO MINUTE",
         ' ',
         {.day = 1, .first = 2, .count = 1, .has_day = true},
         {IFIELD_HOUR},
         true,
         {IFIELD_MINUTE},
         false},
        {"MONTH TO YEAR", ' ', {.first = 1, .count = 1}, {IFIELD_MONTH}, true, {IFIELD_YEAR}, false},
        {"YEAR TO DAY", ' ', {.first = 1, .count = 1}, {IFIELD_YEAR}, true, {IFIELD_DAY}, false},
        {"'75:30' MINUTE TO SECOND",
         ' ',
         {.first = 75, .second = 30, .count = 2},
         {IFIELD_MINUTE},
         true,
         {IFIELD_SECOND},
         true,
         SQL_IS_MINUTE_TO_SECOND,
         {0, 0, 75, 30}},
        {"'5:60' MINUTE TO SECOND",
         ' ',
         {.first = 5, .second = 60, .count = 2},
         {IFIELD_MINUTE},
         true,
         {IFIELD_SECOND},
         false},
        {"'12:30.25' MINUTE TO SECOND(2)",
         ' ',
         {.first = 12, .count = 1, .seconds_integer = "30", .seconds_fraction = "25"},
         {IFIELD_MINUTE},
         true,
         {IFIELD_SECOND, 2},
         true,
         SQL_IS_MINUTE_TO_SECOND,
         {0, 0, 12, 30},
         250000000},
        {"'12:30.255' MINUTE TO SECOND(2)",
         ' ',
         {.first = 12, .count = 1, .seconds_integer = "30", .seconds_fraction = "255"},
         {IFIELD_MINUTE},
         true,
         {IFIELD_SECOND, 2},
         false},
        {"'7' MONTH", ' ', {.first = 7, .count = 1}, {IFIELD_MONTH}, false, {}, true, SQL_IS_MONTH, {0, 7}},
        {"'123' YEAR(3)", ' ', {.first = 123, .count = 1}, {IFIELD_YEAR, 3}, false, {}, true, SQL_IS_YEAR, {123}},
    };
    Arena a;
    for (const Case &c : cases) {
        Value *v = interval(a.h, c.sign, c.parts, c.start, c.has_end ? &c.end : nullptr);
        if (!c.ok) {
            EXPECT_EQ(v, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(v, nullptr) << c.what;
        const SQL_INTERVAL_STRUCT &iv = v->data.interval;
        EXPECT_EQ(static_cast<int>(iv.interval_type), c.code) << c.what;
        EXPECT_EQ(v->type, interval_value_type(c.code)) << c.what;
        // A 4-byte type, a 2-byte sign with 2 bytes of padding, and a union of five 4-byte fields
        // make 28.
        EXPECT_EQ(v->length, 28);
        // The sign has its own member, so '-1-2' expects the plain fields 1 and 2.
        EXPECT_EQ(iv.interval_sign, c.sign == '-' ? SQL_TRUE : SQL_FALSE) << c.what;
        // intval is a union, so the value's type decides which member may be read.
        if (v->type == VT_INTERVAL_YM) {
            EXPECT_EQ(iv.intval.year_month.year, c.f[0]) << c.what;
            EXPECT_EQ(iv.intval.year_month.month, c.f[1]) << c.what;
        } else {
            EXPECT_EQ(iv.intval.day_second.day, c.f[0]) << c.what;
            EXPECT_EQ(iv.intval.day_second.hour, c.f[1]) << c.what;
            EXPECT_EQ(iv.intval.day_second.minute, c.f[2]) << c.what;
            EXPECT_EQ(iv.intval.day_second.second, c.f[3]) << c.what;
            EXPECT_EQ(iv.intval.day_second.fraction, c.fraction) << c.what;
        }
    }
}

TEST(MakeInterval, PrecisionsOfTheQualifierAreKept) {
    Arena a;
    Field day{IFIELD_DAY, 5};
    Field second{IFIELD_SECOND, 3};
    Value *v = interval(a.h, ' ',
                        {.day = 1,
                         .first = 2,
                         .second = 3,
                         .count = 2,
                         .has_day = true,
                         .seconds_integer = "4",
                         .seconds_fraction = "5"},
                        day, &second);
    ASSERT_NE(v, nullptr);
    // The leading precision comes from the start field, DAY(5), and the seconds precision from the
    // end field, SECOND(3).
    EXPECT_EQ(v->leading_precision, 5);
    EXPECT_EQ(v->seconds_precision, 3);
    Value *plain = interval(a.h, ' ', {.first = 3, .count = 1}, {IFIELD_HOUR}, nullptr);
    ASSERT_NE(plain, nullptr);
    // With none written the defaults are 2 and 6, the same limits that refuse '100' DAY and
    // '5.1234567' SECOND in the table above.
    EXPECT_EQ(plain->leading_precision, 2);
    EXPECT_EQ(plain->seconds_precision, 6);
}

} // namespace
