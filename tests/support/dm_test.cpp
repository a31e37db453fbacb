// The "dm" field encoding: fields order exactly as compare_values orders
// the values they hold, take their values' lengths, keep NULL flags, and
// survive the round trip; records are built by appending fields and read by
// walking them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/dm.h"
#include "support/dm_record.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

// Values kept alive with their text and bytes.
struct Sample {
    std::string name;
    Value value;
    // Owns the bytes of text and binary values, whose Value holds only a pointer; it stays empty
    // for the other types.
    std::string storage;
};

// A zeroed value of the given type, not NULL, with the default interval precisions. Callers fill
// in the data member that fits the type.
Value base(int32_t type) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = type;
    v.leading_precision = INTERVAL_DEFAULT_LEADING_PRECISION;
    v.seconds_precision = INTERVAL_DEFAULT_SECONDS_PRECISION;
    return v;
}

// Builds magnitude / 10^scale, so 75 with scale 1 is 7.5. In the ODBC structure sign 1 is positive
// and 0 negative, and the magnitude lies lowest byte first; eight of the sixteen bytes are filled
// and the others stay zero.
SQL_NUMERIC_STRUCT numeric(uint64_t magnitude, int scale, bool negative) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = 38;
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = negative ? 0 : 1;
    for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
    return n;
}

// One set of values used by several tests. Near and equal quantities recur across types, such as 7
// as integer, double, bigint and numeric 70 with scale 1, so that comparing every pair also tests
// ordering between types.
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
    // The awkward doubles are here on purpose: two zeros with different bits, which an ordering by
    // raw bytes would tell apart, and a NaN.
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
    // "a" against "a " tries the trailing blank, and the bytes from 0x7f up catch a comparison
    // that treats characters as signed.
    for (const char *t : {"", "a", "a ", "ab", "b", "B", "\x7f", "\xe9", "\xff\xff"}) {
        Value v = base(VT_CHAR);
        s.push_back(Sample{std::string("char '") + t + "'", v, t});
    }
    // The strings with zero bytes need an explicit length, since a literal alone would end at the
    // first NUL.
    for (std::string b :
         {std::string(), std::string("\0", 1), std::string("\0\0", 2), std::string("\x01"), std::string("\xff")}) {
        Value v = base(VT_BINARY);
        s.push_back(Sample{"binary of " + std::to_string(b.size()), v, b});
    }
    {
        Value d = base(VT_DATE);
        d.data.date = {2020, 2, 29};
        add("date 2020-02-29", d);
        // Midnight of the same day sits next to the date, and one nanosecond later next to that,
        // to test dates against timestamps and the last digit of the fraction.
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
        // 1-02 and 14 months have the same size in different fields, and the second is made
        // negative. Likewise 25 hours must be weighed against one day by duration, not by the day
        // field, which is 0 there.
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
        // A short std::string may keep its characters inside the object, so a pointer taken before
        // the vector grew could dangle. Returning the vector leaves its elements where they are,
        // but a copied Sample would still point into the original's storage.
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

// Encodes one value into a buffer of exactly the size dm_length promises and checks that
// value_to_dm reports the same. A null pointer is allowed and gives a NULL field.
std::vector<unsigned char> field_of(const Value *v) {
    std::vector<unsigned char> f(size_t(dm_length(v)), 0xEE);
    EXPECT_EQ(value_to_dm(f.data(), v), int64_t(f.size())) << "as long as dm_length says";
    return f;
}

// Comparisons promise only a sign, so results are brought to -1, 0 or 1 before two of them are
// compared.
int sign(int r) { return r < 0 ? -1 : r > 0; }

} // namespace

// compare_values is the reference. Every sample is set against every other in both directions and
// against itself, so a comparison that is not symmetric shows up too.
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

// Five ways to be NULL: a typed one, the outer-join mark, a bare flag of 1, a null pointer and two
// zero bytes. They must tie with one another whatever their type or flag, and sort before every
// sample.
TEST(Dm, NullFieldsComeFirstEqualEachOtherAndKeepTheirFlag) {
    Value null_int = base(VT_INTEGER);
    null_int.null_flag = VALUE_IS_NULL;
    Value marked = base(VT_CHAR);
    marked.null_flag = VALUE_OUTER_JOIN_NULL;
    Value other = base(VT_DOUBLE);
    other.null_flag = 1;                     // as some evaluation paths leave it
    const unsigned char no_kind[2] = {0, 0}; // a field of no kind
    std::vector<std::vector<unsigned char>> nulls = {field_of(&null_int), field_of(&marked), field_of(&other),
                                                     field_of(nullptr),
                                                     std::vector<unsigned char>(no_kind, no_kind + 2)};
    std::vector<Sample> all = samples();
    for (const auto &n : nulls) {
        EXPECT_EQ(dm_field_length(n.data()), int64_t(n.size()));
        for (const auto &m : nulls) EXPECT_EQ(compare_dm(n.data(), m.data()), 0);
        for (const Sample &s : all) {
            std::vector<unsigned char> f = field_of(&s.value);
            EXPECT_LT(compare_dm(n.data(), f.data()), 0) << s.name;
            EXPECT_GT(compare_dm(f.data(), n.data()), 0) << s.name;
        }
    }
    Value back = base(VT_CHAR);
    // The temporary field lives until the end of the full expression, so its bytes are still valid
    // during the call.
    dm_to_value(field_of(&marked).data(), &back);
    EXPECT_EQ(back.null_flag, VALUE_OUTER_JOIN_NULL) << "the outer-join mark survives";
    dm_to_value(field_of(&other).data(), &back);
    EXPECT_EQ(back.null_flag, 1);
    dm_to_value(no_kind, &back);
    // A field of no kind carries no particular flag, so it need only decode to some kind of NULL.
    EXPECT_NE(back.null_flag, 0);
}

TEST(Dm, AFieldTakesItsValuesLengthAndItsValueSurvivesTheRoundTrip) {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    for (const Sample &s : samples()) {
        SCOPED_TRACE(s.name);
        std::vector<unsigned char> f = field_of(&s.value);
        EXPECT_EQ(dm_field_length(f.data()), int64_t(f.size()));
        // The second argument is the number of bytes available. One too few must give -1, which
        // keeps a reader from running past a truncated record.
        EXPECT_EQ(dm_field_length(f.data(), int64_t(f.size()) - 1), -1) << "a field cut short is no field";
        // Two bytes lead a field and the data follows. For "ab" that is a count, two characters
        // and a NUL, so 2 + 4 = 6 bytes; an integer takes 2 + 4 as well.
        const size_t data = s.value.type == VT_CHAR      ? 1 + s.storage.size() + 1 // a count, the bytes and a NUL
                            : s.value.type == VT_BINARY  ? 1 + s.storage.size()     // a count and the bytes
                            : s.value.type == VT_INTEGER ? 4
                                                         : f.size() - 2;
        EXPECT_EQ(f.size(), 2 + data);
        // Decoded into a value with no room yet: its buffer grows to the data.
        Value *back = NewValue(memory, 0);
        // Marked NULL beforehand, so the check below proves that decoding a real value clears the
        // flag.
        back->null_flag = VALUE_IS_NULL;
        ASSERT_EQ(dm_to_value(f.data(), back), 0);
        EXPECT_EQ(back->null_flag, 0);
        EXPECT_EQ(back->type, s.value.type);
        // The long types were given no data in samples(), so only their type and flag are checked.
        if (s.value.type == VT_LONG_VARCHAR || s.value.type == VT_LONG_VARBINARY) continue;
        EXPECT_EQ(compare_values(back, &s.value), 0);
        if (s.value.type == VT_CHAR || s.value.type == VT_BINARY) {
            EXPECT_EQ(back->length, s.value.length);
            EXPECT_EQ(back->total_length, s.value.length);
            // Built with an explicit length, so that zero bytes inside the data are compared too.
            EXPECT_EQ(std::string(reinterpret_cast<char *>(back->data.bytes), size_t(back->length)), s.storage);
        }
        if (s.value.type == VT_NUMERIC) {
            EXPECT_EQ(back->precision, s.value.precision);
            EXPECT_EQ(back->scale, s.value.scale);
            // Comparing bytes is stricter than compare_values: 7.0 and 7 are equal as numbers but
            // differ in scale and digits, and the field must return the same structure. The
            // intervals below are held to the same rule.
            EXPECT_EQ(std::memcmp(&back->data.numeric, &s.value.data.numeric, sizeof back->data.numeric), 0);
        }
        if (s.value.type == VT_INTERVAL_YM || s.value.type == VT_INTERVAL_DS) {
            EXPECT_EQ(back->leading_precision, s.value.leading_precision);
            EXPECT_EQ(std::memcmp(&back->data.interval, &s.value.data.interval, sizeof back->data.interval), 0);
        }
    }
    // A text too long for a one-byte count, and one too long for two.
    for (size_t n : {size_t(200), size_t(70000)}) {
        std::string text(n, 't');
        Value v = base(VT_CHAR);
        v.data.text = text.data();
        v.length = int64_t(n);
        std::vector<unsigned char> f = field_of(&v);
        // The count before the data takes two bytes below 16384 and three for the larger length
        // here: 200 characters make 2 + 2 + 200 + 1 = 205 bytes, and 70000 make 70006.
        EXPECT_EQ(f.size(), 2 + (n < 16384 ? 2u : 3u) + n + 1) << n;
        Value *back = NewValue(memory, 0);
        ASSERT_EQ(dm_to_value(f.data(), back), 0);
        EXPECT_EQ(std::string(back->data.text, size_t(back->length)), text);
    }
    qv_mem_release_handle(memory);
}

TEST(Dm, BoundElementSizes) {
    struct Element {
        int32_t c_type;
        int64_t size;
    } elements[] = {{SQL_C_CHAR, 33},
                    {SQL_C_BINARY, 33},
                    {SQL_C_WCHAR, 33},
                    {SQL_C_DEFAULT, 33},
                    {SQL_C_LONG, 4},
                    {SQL_C_SLONG, 4},
                    {SQL_C_SHORT, 2},
                    {SQL_C_UTINYINT, 1},
                    {SQL_C_BIT, 1},
                    {SQL_C_FLOAT, 4},
                    {SQL_C_DOUBLE, 8},
                    {SQL_C_SBIGINT, 8},
                    {SQL_C_NUMERIC, 19},
                    {SQL_C_TYPE_DATE, 6},
                    {SQL_C_TYPE_TIME, 6},
                    {SQL_C_TYPE_TIMESTAMP, 16},
                    {SQL_C_INTERVAL_HOUR_TO_SECOND, 28},
                    {SQL_C_GUID, 16}};
    // 33 is the buffer length the caller bound. Character, binary, wide and default types take it
    // as the element size; the others have a fixed size and ignore it.
    for (const Element &e : elements) EXPECT_EQ(get_buffer_length(33, e.c_type), e.size) << e.c_type;
}

TEST(Dm, ARecordIsBuiltByAppendingFieldsAndReadByWalkingThem) {
    // Every sample one after another, then a NULL field: each found again
    // where it lies, and a record cut short holds fewer.
    std::vector<Sample> all = samples();
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    DmRecord record;
    dm_record_init(&record, memory);
    // The second round refills a record that was already used. Were clearing to leave anything
    // behind, the length below, worked out for one round, would come out too large.
    for (int round = 0; round < 2; ++round) {
        dm_record_clear(&record);
        for (const Sample &s : all) ASSERT_EQ(dm_record_add(&record, &s.value), 0);
        ASSERT_EQ(dm_record_add(&record, nullptr), 0);
    }
    // Starts at the two bytes of the NULL field that closes the record.
    int64_t expected = 2;
    for (const Sample &s : all) expected += dm_length(&s.value);
    EXPECT_EQ(record.length, expected);
    const int32_t count = int32_t(all.size()) + 1;
    // There is room for one field more than was added, and the walk is asked for that many, so a
    // reader that misses the end of the record would return too high a number.
    std::vector<const unsigned char *> fields(size_t(count) + 1);
    ASSERT_EQ(dm_record_fields(record.bytes, record.length, fields.data(), count + 1), count)
        << "no field past the record's end";
    for (size_t i = 0; i < all.size(); ++i) {
        // The pointers lead into the record itself, and the bytes there must match the field
        // encoded alone: appending adds no padding or separator.
        const std::vector<unsigned char> found(fields[i], fields[i] + dm_length(&all[i].value));
        EXPECT_EQ(found, field_of(&all[i].value)) << all[i].name;
    }
    EXPECT_TRUE(dm_record_holds(record.bytes, record.length, count));
    // One byte less cuts the closing NULL field in half, so the full count no longer fits.
    EXPECT_FALSE(dm_record_holds(record.bytes, record.length - 1, count));
    // The length of the first count - 1 fields, which is where the two-byte NULL field begins.
    EXPECT_EQ(dm_record_prefix(record.bytes, record.length, count - 1), record.length - 2);
    DmRecord copy;
    dm_record_init(&copy, memory);
    ASSERT_EQ(dm_record_copy(&copy, record.bytes, record.length), 0);
    ASSERT_EQ(dm_record_append(&copy, record.bytes, record.length), 0);
    EXPECT_EQ(copy.length, 2 * record.length);
    // The copy now holds twice as many fields, but the walk must stop at the limit given, which is
    // the room the caller has. The pointers now lead into the copy and are of no use once it is
    // freed.
    EXPECT_EQ(dm_record_fields(copy.bytes, copy.length, fields.data(), count), count);
    // Both records go before the memory handle they were initialised with. Freeing also sets the
    // length back to 0, so the record reads as empty.
    dm_record_free(&copy);
    dm_record_free(&record);
    EXPECT_EQ(record.length, 0);
    qv_mem_release_handle(memory);
}
