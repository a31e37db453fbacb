// The "dm" field encoding: fields order exactly as compare_values orders
// the values they hold, values survive the round trip, a value longer than
// its field is cut without writing past it, and packed fields take their
// values' lengths in the records they are built into.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/dm.h"
#include "support/dm_record.h"
#include "support/memory.h"
#include "support/value.h"

namespace {

// Values kept alive with their text and bytes.
struct Sample {
    std::string name;
    Value value;
    std::string storage;
};

Value base(int32_t type) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = type;
    v.leading_precision = INTERVAL_DEFAULT_LEADING_PRECISION;
    v.seconds_precision = INTERVAL_DEFAULT_SECONDS_PRECISION;
    return v;
}

SQL_NUMERIC_STRUCT numeric(uint64_t magnitude, int scale, bool negative) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = 38;
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = negative ? 0 : 1;
    for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
    return n;
}

std::vector<Sample> samples() {
    std::vector<Sample> s;
    auto add = [&](std::string name, Value v) { s.push_back(Sample{std::move(name), v, {}}); };
    for (int32_t i : {std::numeric_limits<int32_t>::min(), -7, 0, 1, 7, std::numeric_limits<int32_t>::max()}) {
        Value v = base(VT_INTEGER);
        v.data.integer = i;
        add("int " + std::to_string(i), v);
    }
    for (int32_t b : {0, 1}) {
        Value v = base(VT_BIT);
        v.data.integer = b;
        add("bit " + std::to_string(b), v);
    }
    for (double d : {-1e300, -7.5, -0.0, 0.0, 0.5, 7.0, 1e300, std::nan("")}) {
        Value v = base(VT_DOUBLE);
        v.data.dbl = d;
        add("double " + std::to_string(d), v);
    }
    for (int64_t b : {std::numeric_limits<int64_t>::min(), int64_t{-7}, int64_t{7}, int64_t{1} << 40,
                      std::numeric_limits<int64_t>::max()}) {
        Value v = base(VT_BIGINT);
        v.data.bigint = b;
        add("bigint " + std::to_string(b), v);
    }
    struct N {
        uint64_t m;
        int scale;
        bool negative;
    } numerics[] = {{75, 1, true}, {70, 1, false}, {75, 1, false}, {123456789012345ull, 3, false}};
    for (const N &n : numerics) {
        Value v = base(VT_NUMERIC);
        v.data.numeric = numeric(n.m, n.scale, n.negative);
        v.precision = 38;
        v.scale = n.scale;
        add("numeric " + std::to_string(n.m) + "e-" + std::to_string(n.scale) + (n.negative ? " neg" : ""), v);
    }
    for (const char *t : {"", "a", "a ", "ab", "b", "B", "\x7f", "\xe9", "\xff\xff"}) {
        Value v = base(VT_CHAR);
        s.push_back(Sample{std::string("char '") + t + "'", v, t});
    }
    for (std::string b : {std::string(), std::string("\0", 1), std::string("\0\0", 2), std::string("\x01"),
                          std::string("\xff")}) {
        Value v = base(VT_BINARY);
        s.push_back(Sample{"binary of " + std::to_string(b.size()), v, b});
    }
    {
        Value d = base(VT_DATE);
        d.data.date = {2020, 2, 29};
        add("date 2020-02-29", d);
        Value t = base(VT_TIMESTAMP);
        t.data.timestamp = {2020, 2, 29, 0, 0, 0, 0};
        add("timestamp at midnight", t);
        t.data.timestamp = {2020, 2, 29, 0, 0, 0, 1};
        add("timestamp a nanosecond later", t);
        t.data.timestamp = {1999, 12, 31, 23, 59, 59, 999999999};
        add("timestamp 1999", t);
        Value tm = base(VT_TIME);
        tm.data.time = {23, 59, 59};
        add("time 23:59:59", tm);
        tm.data.time = {0, 0, 1};
        add("time 00:00:01", tm);
    }
    {
        Value ym = base(VT_INTERVAL_YM);
        ym.data.interval.interval_type = SQL_IS_YEAR_TO_MONTH;
        ym.data.interval.intval.year_month = {1, 2};
        add("interval 1-02", ym);
        ym.data.interval.interval_type = SQL_IS_MONTH;
        ym.data.interval.interval_sign = 1;
        ym.data.interval.intval.year_month = {0, 14};
        add("interval -14 months", ym);
        Value ds = base(VT_INTERVAL_DS);
        ds.data.interval.interval_type = SQL_IS_DAY;
        ds.data.interval.intval.day_second = {1, 0, 0, 0, 0};
        add("interval 1 day", ds);
        ds.data.interval.interval_type = SQL_IS_HOUR;
        ds.data.interval.intval.day_second = {0, 25, 0, 0, 0};
        add("interval 25 hours", ds);
    }
    add("long varchar", base(VT_LONG_VARCHAR));
    add("long varbinary", base(VT_LONG_VARBINARY));
    // Text and bytes point at their storage once the vector stops moving.
    for (Sample &x : s) {
        if (x.value.type == VT_CHAR) {
            x.value.data.text = x.storage.data();
            x.value.length = static_cast<int64_t>(x.storage.size());
        } else if (x.value.type == VT_BINARY) {
            x.value.data.bytes = reinterpret_cast<unsigned char *>(x.storage.data());
            x.value.length = static_cast<int64_t>(x.storage.size());
        }
    }
    return s;
}

constexpr int64_t field_length = DM_HEADER_LENGTH + 40;

std::vector<unsigned char> field_of(const Value *v) {
    std::vector<unsigned char> f(field_length);
    value_to_dm(f.data(), field_length, v);
    return f;
}

int sign(int r) { return r < 0 ? -1 : r > 0; }

} // namespace

TEST(Dm, FieldsOrderAsTheirValues) {
    std::vector<Sample> all = samples();
    std::vector<std::vector<unsigned char>> fields;
    for (const Sample &s : all) fields.push_back(field_of(&s.value));
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(sign(compare_dm(fields[i].data(), fields[j].data())),
                      sign(compare_values(&all[i].value, &all[j].value)))
                << all[i].name << " against " << all[j].name;
}

TEST(Dm, NullFieldsComeFirstAndEqualEachOther) {
    Value null_int = base(VT_INTEGER);
    null_int.null_flag = VALUE_IS_NULL;
    Value marked = base(VT_CHAR);
    marked.null_flag = VALUE_OUTER_JOIN_NULL;
    std::vector<unsigned char> zeroed(field_length, 0); // a column without a value
    std::vector<std::vector<unsigned char>> nulls = {field_of(&null_int), field_of(&marked), field_of(nullptr),
                                                     zeroed};
    std::vector<Sample> all = samples();
    for (const auto &n : nulls) {
        for (const auto &m : nulls) EXPECT_EQ(compare_dm(n.data(), m.data()), 0);
        for (const Sample &s : all) {
            std::vector<unsigned char> f = field_of(&s.value);
            EXPECT_LT(compare_dm(n.data(), f.data()), 0) << s.name;
            EXPECT_GT(compare_dm(f.data(), n.data()), 0) << s.name;
        }
    }
    Value back = base(VT_CHAR);
    dm_to_value(field_of(&marked).data(), &back);
    EXPECT_EQ(back.null_flag, VALUE_OUTER_JOIN_NULL) << "the outer-join mark survives";
    dm_to_value(zeroed.data(), &back);
    EXPECT_NE(back.null_flag, 0);
}

TEST(Dm, ValuesSurviveTheRoundTrip) {
    for (const Sample &s : samples()) {
        SCOPED_TRACE(s.name);
        std::vector<unsigned char> f = field_of(&s.value);
        char text[64] = {};
        Value back = base(s.value.type);
        back.data.text = text; // room for the field's data, as a value made for it has
        back.capacity = sizeof text - 1;
        if (s.value.type == VT_BINARY) back.data.bytes = reinterpret_cast<unsigned char *>(text);
        back.null_flag = VALUE_IS_NULL;
        dm_to_value(f.data(), &back);
        get_length_from_dm(f.data(), &back);
        EXPECT_EQ(back.null_flag, 0);
        EXPECT_EQ(back.type, s.value.type);
        EXPECT_EQ(compare_values(&back, &s.value), 0);
        if (s.value.type == VT_CHAR || s.value.type == VT_BINARY) {
            EXPECT_EQ(back.length, s.value.length);
            EXPECT_EQ(std::string(text, back.length), s.storage);
        }
        if (s.value.type == VT_NUMERIC) {
            EXPECT_EQ(back.precision, s.value.precision);
            EXPECT_EQ(back.scale, s.value.scale);
            EXPECT_EQ(std::memcmp(&back.data.numeric, &s.value.data.numeric, sizeof back.data.numeric), 0);
        }
        if (s.value.type == VT_INTERVAL_YM || s.value.type == VT_INTERVAL_DS) {
            EXPECT_EQ(back.leading_precision, s.value.leading_precision);
            EXPECT_EQ(std::memcmp(&back.data.interval, &s.value.data.interval, sizeof back.data.interval), 0);
        }
    }
}

TEST(Dm, AValueLongerThanItsFieldIsCut) {
    std::string long_text(100, 'q');
    long_text[10] = 'X';
    struct Case {
        const char *why;
        int32_t type;
        int64_t field_length;
        int64_t kept;
    } cases[] = {
        {"CHAR(10) field", VT_CHAR, DM_HEADER_LENGTH + get_dm_length(SQL_CHAR, 10), 10},
        {"VARCHAR(1) field", VT_CHAR, DM_HEADER_LENGTH + get_dm_length(SQL_VARCHAR, 1), 1},
        {"BINARY(4) field", VT_BINARY, DM_HEADER_LENGTH + get_dm_length(SQL_BINARY, 4), 4},
        {"no data room", VT_CHAR, DM_HEADER_LENGTH, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Value v = base(c.type);
        v.data.text = long_text.data();
        v.length = static_cast<int64_t>(long_text.size());
        std::vector<unsigned char> buffer(c.field_length + 16, 0xEE);
        value_to_dm(buffer.data(), c.field_length, &v);
        for (size_t i = c.field_length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "written past at " << i;
        char text[128] = {};
        Value back = base(c.type);
        back.data.text = text;
        back.capacity = sizeof text - 1;
        dm_to_value(buffer.data(), &back);
        EXPECT_EQ(back.length, c.kept);
        EXPECT_EQ(std::string(text, c.kept), long_text.substr(0, c.kept));
    }
    // A fixed-size value in a field too small for it is cut as well.
    Value d = base(VT_DOUBLE);
    d.data.dbl = 1.5;
    std::vector<unsigned char> small(DM_HEADER_LENGTH + 4 + 8, 0xEE);
    value_to_dm(small.data(), DM_HEADER_LENGTH + 4, &d);
    for (size_t i = DM_HEADER_LENGTH + 4; i < small.size(); ++i) EXPECT_EQ(small[i], 0xEE);
}

TEST(Dm, FieldAndElementSizes) {
    struct Length {
        int32_t sql_type;
        int64_t octet_length;
        int32_t data;
    } lengths[] = {
        {SQL_CHAR, 10, 11},        {SQL_VARCHAR, 40, 41},       {SQL_BINARY, 4, 5},
        {SQL_VARBINARY, 0, 1},     {SQL_NUMERIC, 0, 19},        {SQL_DECIMAL, 0, 19},
        {SQL_INTEGER, 0, 4},       {SQL_SMALLINT, 0, 4},        {SQL_BIT, 0, 4},
        {SQL_TINYINT, 0, 4},       {SQL_FLOAT, 0, 8},           {SQL_REAL, 0, 8},
        {SQL_DOUBLE, 0, 8},        {SQL_BIGINT, 0, 8},          {SQL_TYPE_DATE, 0, 6},
        {SQL_TYPE_TIME, 0, 6},     {SQL_TYPE_TIMESTAMP, 0, 16}, {SQL_INTERVAL_DAY_TO_SECOND, 0, 28},
        {SQL_INTERVAL_YEAR, 0, 28}, {SQL_LONGVARCHAR, 1000, 0}, {SQL_LONGVARBINARY, 1000, 0},
        {SQL_WVARCHAR, 20, 0},     {SQL_CHAR, -5, 1},
    };
    for (const Length &l : lengths) EXPECT_EQ(get_dm_length(l.sql_type, l.octet_length), l.data) << l.sql_type;
    struct Element {
        int32_t c_type;
        int64_t size;
    } elements[] = {{SQL_C_CHAR, 33},     {SQL_C_BINARY, 33},   {SQL_C_WCHAR, 33},    {SQL_C_DEFAULT, 33},
                    {SQL_C_LONG, 4},      {SQL_C_SLONG, 4},     {SQL_C_SHORT, 2},     {SQL_C_UTINYINT, 1},
                    {SQL_C_BIT, 1},       {SQL_C_FLOAT, 4},     {SQL_C_DOUBLE, 8},    {SQL_C_SBIGINT, 8},
                    {SQL_C_NUMERIC, 19},  {SQL_C_TYPE_DATE, 6}, {SQL_C_TYPE_TIME, 6}, {SQL_C_TYPE_TIMESTAMP, 16},
                    {SQL_C_INTERVAL_HOUR_TO_SECOND, 28}, {SQL_C_GUID, 16}};
    for (const Element &e : elements) EXPECT_EQ(get_buffer_length(33, e.c_type), e.size) << e.c_type;
}

TEST(Dm, APackedRecordTakesItsValuesLengthsAndKeepsTheirOrderAndValues) {
    // Every sample packed one after another, then a NULL field: each field
    // as long as its value, found again in the record, ordering as the
    // value and read back whole.
    std::vector<Sample> all = samples();
    std::vector<unsigned char> record;
    for (const Sample &s : all) {
        const int64_t n = dm_packed_length(&s.value);
        const size_t at = record.size();
        record.resize(at + size_t(n));
        EXPECT_EQ(value_to_packed_dm(record.data() + at, &s.value), n) << s.name;
        EXPECT_EQ(dm_field_length(record.data() + at), n) << s.name;
        if (s.value.type == VT_CHAR || s.value.type == VT_BINARY) {
            EXPECT_EQ(n, DM_HEADER_LENGTH + int64_t(s.storage.size()) + 1) << s.name << ": its bytes and one more";
        }
    }
    const size_t at = record.size();
    record.resize(at + size_t(dm_packed_length(nullptr)));
    value_to_packed_dm(record.data() + at, nullptr);
    EXPECT_EQ(dm_packed_length(nullptr), DM_HEADER_LENGTH);
    const int32_t count = int32_t(all.size()) + 1;
    std::vector<const unsigned char *> fields(size_t(count) + 1);
    ASSERT_EQ(dm_record_fields(record.data(), int64_t(record.size()), fields.data(), count + 1), count)
        << "no field past the record's end";
    EXPECT_TRUE(dm_record_holds(record.data(), int64_t(record.size()), count));
    EXPECT_FALSE(dm_record_holds(record.data(), int64_t(record.size()) - 1, count));
    EXPECT_EQ(dm_record_prefix(record.data(), int64_t(record.size()), count - 1), int64_t(at));
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        for (size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(sign(compare_dm(fields[i], fields[j])), sign(compare_values(&all[i].value, &all[j].value)))
                << "against " << all[j].name;
        // Decoded into a value with no room yet: its buffer grows to the data.
        Value *back = NewValue(memory, 0);
        ASSERT_EQ(load_value_from_dm(fields[i], back), 0);
        EXPECT_EQ(back->type, all[i].value.type);
        if (back->type != VT_LONG_VARCHAR && back->type != VT_LONG_VARBINARY) {
            EXPECT_EQ(compare_values(back, &all[i].value), 0);
        }
    }
    EXPECT_NE(fields[size_t(count - 1)][4], 0) << "the last field is NULL";
    qv_mem_release_handle(memory);
}

TEST(Dm, ARecordIsBuiltByAppendingFields) {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    DmRecord record;
    dm_record_init(&record, memory);
    std::string long_text(5000, 'x');
    Value text = base(VT_CHAR);
    text.data.text = long_text.data();
    text.length = int64_t(long_text.size());
    Value number = base(VT_INTEGER);
    number.data.integer = 7;
    for (int round = 0; round < 2; ++round) {
        dm_record_clear(&record);
        ASSERT_EQ(dm_record_add(&record, &number), 0);
        ASSERT_EQ(dm_record_add(&record, &text), 0);
        ASSERT_EQ(dm_record_add(&record, nullptr), 0);
        EXPECT_EQ(record.length, dm_packed_length(&number) + dm_packed_length(&text) + DM_HEADER_LENGTH);
    }
    DmRecord copy;
    dm_record_init(&copy, memory);
    ASSERT_EQ(dm_record_copy(&copy, record.bytes, record.length), 0);
    ASSERT_EQ(dm_record_append(&copy, record.bytes, record.length), 0);
    const unsigned char *fields[6];
    ASSERT_EQ(dm_record_fields(copy.bytes, copy.length, fields, 6), 6);
    EXPECT_EQ(compare_dm(fields[4], fields[1]), 0);
    EXPECT_EQ(compare_dm(fields[3], fields[0]), 0);
    dm_record_free(&copy);
    dm_record_free(&record);
    EXPECT_EQ(record.length, 0);
    qv_mem_release_handle(memory);
}
