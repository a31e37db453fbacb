// Parameter values: one table of (C type, buffer, length, SQL type, column
// size, precision, scale) -> (value kind and text, or SQLSTATE), then the
// data-at-execution pieces: text joins, NULL after pieces (HY020), pieces of
// a number (HY019), long values appended, and counted text read only to its
// length (an unterminated buffer under ASan).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/fixed_clock.h"
#include "common/handle_fixture.h"
#include "dataio/param_values.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/calendar.h"
#include "support/diag.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

// A buffer of the C type's bytes.
struct Buffer {
    std::vector<unsigned char> bytes;
    // Copies the object's bytes as they lie in memory, which is the layout an application's bound
    // buffer would have. T has to be trivially copyable for the memcpy to be valid.
    template <class T> static Buffer of(const T &v) {
        Buffer b;
        b.bytes.resize(sizeof v);
        std::memcpy(b.bytes.data(), &v, sizeof v);
        return b;
    }
    static Buffer text(const std::string &t) { // with its terminator
        Buffer b;
        b.bytes.assign(t.begin(), t.end());
        b.bytes.push_back(0);
        return b;
    }
    // The terminator is added before the size is taken, and each char16_t fills two bytes, so abcd
    // gives 10 bytes. A row's length is independent of this and may cover less of the buffer.
    static Buffer wide(const std::u16string &t) {
        std::u16string with = t + u'\0';
        Buffer b;
        b.bytes.resize(with.size() * 2);
        std::memcpy(b.bytes.data(), with.data(), b.bytes.size());
        return b;
    }
    // No terminator is added, so reading such a buffer correctly depends on the count in the row.
    // A literal with a zero byte inside would end there unless the std::string is built with an
    // explicit length.
    static Buffer raw(const std::string &t) {
        Buffer b;
        b.bytes.assign(t.begin(), t.end());
        return b;
    }
};

struct ParamRow {
    const char *name;
    int c_type;
    Buffer buffer;
    // SQL_NTS or a count of bytes, for wide text too: 4 reads two units of abcd. For fixed-size C
    // types the count does not matter, as the rows with 8 for a float and 4 for a double show.
    SQLLEN length;
    int sql_type;
    // The column size. For the narrow text types it counts characters, so five letters of two
    // bytes each fit in 5. The wide rows fit a size in bytes at two per unit: 4 has room for two
    // letters, so abc is refused with 22001.
    SQLLEN octet_length;
    // Filled in for the NUMERIC and DECIMAL rows; 0 elsewhere.
    int precision, scale;
    int32_t kind;     // expected value kind (0 when refused)
    std::string text; // the value's text, or the SQLSTATE when refused
};

class ParamValues : public HandleFixture {
protected:
    MemHandle *memory = nullptr;
    StmtHandle *s() { return static_cast<StmtHandle *>(stmt); }
    void SetUp() override {
        HandleFixture::SetUp();
        memory = qv_mem_alloc_handle(nullptr);
        // Makes today 2031-07-15, the date expected where a time alone is turned into a timestamp.
        set_calendar_clock(fixed_clock_2031_07_15);
    }
    void TearDown() override {
        // The clock is set outside the fixture's own members, so it is taken back here; otherwise
        // the fixed date would stay in place for tests that follow.
        set_calendar_clock(nullptr);
        qv_mem_release_handle(memory);
        HandleFixture::TearDown();
    }
    // Looks at the first record only. An empty string means that nothing was posted, which the
    // tests use as a sign of success.
    std::string state() {
        const DiagRecord *r = GetDiagRecord(s()->diag, 1);
        return r ? r->sqlstate : "";
    }
    // previous chooses the mode: null for a whole value, PARAM_FIRST_PIECE for the first of
    // several pieces, and the value returned by the last call for each later piece. The result is
    // null both for a refusal and when there is nothing to read, and state() tells the two apart.
    Value *extract(int c_type, void *data, SQLLEN *length, int sql_type, SQLLEN octet_length, Value *previous = nullptr,
                   int precision = 0, int scale = 0, SQLLEN *indicator = nullptr, int interval_code = 0) {
        // Cleared first, so that state() speaks of the latest call alone. It has to be read before
        // the next extract, which wipes the record.
        SetupErrorHeader(s()->diag, 0);
        return extract_value_from_param(s(), data, length, c_type, 0, indicator, sql_type, interval_code, octet_length,
                                        memory, previous, precision, scale);
    }
    std::string text_of(const Value *v) {
        // Long values keep their data in a long_buffer. The string is sized from its total length,
        // so a 5000-byte value comes back whole, while other values have to fit the 128-byte
        // buffer below.
        if (v->type == VT_LONG_VARCHAR || v->type == VT_LONG_VARBINARY) {
            std::string all(static_cast<size_t>(v->long_buffer->total_length), '\0');
            // Starts the read at the first byte, wherever earlier appends or reads have left the
            // position.
            rewind_long_buffer(v->long_buffer);
            SQLLEN got = 0;
            extract_from_long_buffer(v->long_buffer, all.data(), static_cast<SQLLEN>(all.size()), &got, 1);
            return all;
        }
        char buf[128];
        EXPECT_GE(value_to_text(v, buf, sizeof buf), 0);
        return buf;
    }
};

// Five characters in ten UTF-8 bytes, which tells a count of characters from a count of bytes.
const std::string five_e_acute = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";

TEST_F(ParamValues, EachTypeFromEachBuffer) {
    SQL_NUMERIC_STRUCT n12345{};
    // 12345 at scale 2 stands for 123.45, and sign 1 means positive. val is little-endian, so the
    // low byte 0x39 goes first.
    n12345.precision = 5;
    n12345.scale = 2;
    n12345.sign = 1;
    n12345.val[0] = 0x39; // 12345 = 0x3039
    n12345.val[1] = 0x30;
    SQL_INTERVAL_STRUCT day_interval{};
    // The structure names its own type. One row passes it as SQL_C_INTERVAL_HOUR, and the mismatch
    // is refused with 22007.
    day_interval.interval_type = SQL_IS_DAY;
    day_interval.intval.day_second.day = 4;
    // Any bytes may arrive: a type field that names no interval type.
    SQL_INTERVAL_STRUCT no_type = day_interval;
    const int32_t junk = 1852400482;
    // memcpy puts the bytes straight into the field. An assignment would need a cast to the enum
    // from a number outside its values.
    std::memcpy(&no_type.interval_type, &junk, sizeof junk);
    // Text with a fraction, such as 12.5, is refused for an integer with 22001, but a double 2.5
    // becomes 2. 12.00 and 2.5e1 pass because no fraction is left, and for 5000000000.5 the range
    // error 22003 wins. Numeric text is rounded in decimal: 1.005 at scale 2 gives 1.01, although
    // the nearest double lies just below 1.005. 123.45 needs five digits at scale 2, so precision
    // 4 fails with 22003. Raw bytes have to match the size of the number exactly: three bytes for
    // an INTEGER are refused.
    const ParamRow rows[] = {
        {"text with SQL_NTS", SQL_C_CHAR, Buffer::text("abcdef"), SQL_NTS, SQL_VARCHAR, 6, 0, 0, VT_CHAR, "abcdef"},
        {"text longer than the column", SQL_C_CHAR, Buffer::text("abcdef"), SQL_NTS, SQL_VARCHAR, 5, 0, 0, 0, "22001"},
        {"counted text longer than the column", SQL_C_CHAR, Buffer::text("abcdef"), 6, SQL_CHAR, 5, 0, 0, 0, "22001"},
        {"counted text read to its length", SQL_C_CHAR, Buffer::text("abcdef"), 3, SQL_VARCHAR, 5, 0, 0, VT_CHAR,
         "abc"},
        {"characters count, not bytes", SQL_C_CHAR, Buffer::text(five_e_acute), SQL_NTS, SQL_VARCHAR, 5, 0, 0, VT_CHAR,
         five_e_acute},
        {"wide text with a surrogate pair", SQL_C_WCHAR, Buffer::wide(u"é漢😀"), SQL_NTS, SQL_WVARCHAR, 8, 0, 0, VT_CHAR,
         "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"},
        {"wide text counted in bytes", SQL_C_WCHAR, Buffer::wide(u"abcd"), 4, SQL_VARCHAR, 10, 0, 0, VT_CHAR, "ab"},
        // An odd count ends inside a unit: half a character is no text.
        {"wide text counted to half a unit", SQL_C_WCHAR, Buffer::wide(u"abcd"), 5, SQL_VARCHAR, 10, 0, 0, 0, "22018"},
        {"wide long text counted to half a unit", SQL_C_WCHAR, Buffer::wide(u"abcd"), 7, SQL_WLONGVARCHAR, 0, 0, 0, 0,
         "22018"},
        // A count reads the whole text, a zero unit or NUL in it included;
        // text the service cannot hold as written is refused.
        {"half a unit after a zero unit", SQL_C_WCHAR, Buffer::wide(std::u16string(u"ab\0cd", 5)), 7, SQL_VARCHAR, 10,
         0, 0, 0, "22018"},
        {"a zero unit inside the count", SQL_C_WCHAR, Buffer::wide(std::u16string(u"ab\0cd", 5)), 10, SQL_VARCHAR, 10,
         0, 0, 0, "22018"},
        {"a NUL inside counted text", SQL_C_CHAR, Buffer::text(std::string("ab\0cd", 5)), 5, SQL_LONGVARCHAR, 0, 0, 0,
         0, "22018"},
        {"bytes that are not UTF-8", SQL_C_CHAR,
         Buffer::text("a\xff"
                      "b"),
         SQL_NTS, SQL_VARCHAR, 10, 0, 0, 0, "22018"},
        {"a lone surrogate", SQL_C_WCHAR,
         Buffer::wide(u"a\xD800"
                      u"b"),
         SQL_NTS, SQL_WLONGVARCHAR, 0, 0, 0, 0, "22018"},
        {"bit 0 as text", SQL_C_BIT, Buffer::of<unsigned char>(0), 1, SQL_VARCHAR, 5, 0, 0, VT_CHAR, "0"},
        {"bit 1 as text", SQL_C_BIT, Buffer::of<unsigned char>(1), 1, SQL_VARCHAR, 5, 0, 0, VT_CHAR, "1"},
        {"unsigned long as text", SQL_C_ULONG, Buffer::of<uint32_t>(3000000000u), 0, SQL_VARCHAR, 20, 0, 0, VT_CHAR,
         "3000000000"},
        {"float as text", SQL_C_FLOAT, Buffer::of<float>(0.1f), 0, SQL_VARCHAR, 20, 0, 0, VT_CHAR, "0.1"},
        {"double as text", SQL_C_DOUBLE, Buffer::of<double>(1e-7), 0, SQL_VARCHAR, 20, 0, 0, VT_CHAR, "1e-07"},
        {"bytes as text", SQL_C_BINARY, Buffer::raw("\x01\xAB"), 2, SQL_VARCHAR, 20, 0, 0, VT_CHAR, "01AB"},
        {"bytes without a count as text", SQL_C_BINARY, Buffer::raw("\x01\xAB"), SQL_NTS, SQL_VARCHAR, 20, 0, 0, 0,
         "HY090"},
        {"bytes without a count", SQL_C_BINARY, Buffer::raw("\x01\xAB"), SQL_NTS, SQL_VARBINARY, 20, 0, 0, 0, "HY090"},
        {"bytes without a count into integer", SQL_C_BINARY, Buffer::of<int32_t>(-7), SQL_NTS, SQL_INTEGER, 0, 0, 0, 0,
         "HY090"},
        {"default C type of BINARY without a count", SQL_C_DEFAULT, Buffer::raw("\x01"), SQL_NTS, SQL_BINARY, 20, 0, 0,
         0, "HY090"},
        {"numeric as text", SQL_C_NUMERIC, Buffer::of(n12345), 0, SQL_VARCHAR, 20, 0, 0, VT_CHAR, "123.45"},
        {"date into text", SQL_C_TYPE_DATE, Buffer::of(DATE_STRUCT{2024, 1, 2}), 0, SQL_VARCHAR, 20, 0, 0, 0, "HY000"},
        {"text with a fraction into integer", SQL_C_CHAR, Buffer::text("12.5"), SQL_NTS, SQL_INTEGER, 0, 0, 0, 0,
         "22001"},
        {"text with a fraction into bigint", SQL_C_CHAR, Buffer::text("-0.5"), SQL_NTS, SQL_BIGINT, 0, 0, 0, 0,
         "22001"},
        {"wide text with a fraction", SQL_C_WCHAR, Buffer::wide(u"2.5"), SQL_NTS, SQL_SMALLINT, 0, 0, 0, 0, "22001"},
        {"text with a zero fraction", SQL_C_CHAR, Buffer::text("12.00"), SQL_NTS, SQL_INTEGER, 0, 0, 0, VT_INTEGER,
         "12"},
        {"text with an exponent that leaves no fraction", SQL_C_CHAR, Buffer::text("2.5e1"), SQL_NTS, SQL_INTEGER, 0, 0,
         0, VT_INTEGER, "25"},
        {"text past 32 bits with a fraction", SQL_C_CHAR, Buffer::text("5000000000.5"), SQL_NTS, SQL_INTEGER, 0, 0, 0,
         0, "22003"},
        {"a double's fraction is dropped", SQL_C_DOUBLE, Buffer::of<double>(2.5), 0, SQL_INTEGER, 0, 0, 0, VT_INTEGER,
         "2"},
        {"text with trailing letters", SQL_C_CHAR, Buffer::text("12abc"), SQL_NTS, SQL_INTEGER, 0, 0, 0, 0, "22018"},
        {"text between blanks", SQL_C_CHAR, Buffer::text(" 42 "), SQL_NTS, SQL_INTEGER, 0, 0, 0, VT_INTEGER, "42"},
        {"text past 32 bits", SQL_C_CHAR, Buffer::text("5000000000"), SQL_NTS, SQL_INTEGER, 0, 0, 0, 0, "22003"},
        {"text reads 64 bits", SQL_C_CHAR, Buffer::text("5000000000"), SQL_NTS, SQL_BIGINT, 0, 0, 0, VT_BIGINT,
         "5000000000"},
        {"wide text into integer", SQL_C_WCHAR, Buffer::wide(u"-17"), SQL_NTS, SQL_INTEGER, 0, 0, 0, VT_INTEGER, "-17"},
        {"double past 32 bits", SQL_C_DOUBLE, Buffer::of<double>(3e9), 0, SQL_INTEGER, 0, 0, 0, 0, "22003"},
        {"NaN", SQL_C_DOUBLE, Buffer::of<double>(NAN), 0, SQL_BIGINT, 0, 0, 0, 0, "22003"},
        {"unsigned long past 32 signed bits", SQL_C_ULONG, Buffer::of<uint32_t>(3000000000u), 0, SQL_INTEGER, 0, 0, 0,
         0, "22003"},
        {"unsigned long into bigint", SQL_C_ULONG, Buffer::of<uint32_t>(3000000000u), 0, SQL_BIGINT, 0, 0, 0, VT_BIGINT,
         "3000000000"},
        {"short widened", SQL_C_SSHORT, Buffer::of<int16_t>(-300), 0, SQL_INTEGER, 0, 0, 0, VT_INTEGER, "-300"},
        {"four bytes into integer", SQL_C_BINARY, Buffer::of<int32_t>(-7), 4, SQL_INTEGER, 0, 0, 0, VT_INTEGER, "-7"},
        {"three bytes into integer", SQL_C_BINARY, Buffer::raw("\x01\x02\x03"), 3, SQL_INTEGER, 0, 0, 0, 0, "22003"},
        {"numeric text too wide", SQL_C_CHAR, Buffer::text("123.45"), SQL_NTS, SQL_NUMERIC, 0, 4, 2, 0, "22003"},
        {"numeric text", SQL_C_CHAR, Buffer::text("123.45"), SQL_NTS, SQL_NUMERIC, 0, 5, 2, VT_NUMERIC, "123.45"},
        {"numeric text rounded at the scale", SQL_C_CHAR, Buffer::text("1.005"), SQL_NTS, SQL_DECIMAL, 0, 5, 2,
         VT_NUMERIC, "1.01"},
        {"numeric from text that is not a number", SQL_C_CHAR, Buffer::text("1,5"), SQL_NTS, SQL_NUMERIC, 0, 5, 2, 0,
         "22018"},
        {"numeric structure", SQL_C_NUMERIC, Buffer::of(n12345), 0, SQL_NUMERIC, 0, 5, 2, VT_NUMERIC, "123.45"},
        {"numeric structure too wide", SQL_C_NUMERIC, Buffer::of(n12345), 0, SQL_NUMERIC, 0, 4, 2, 0, "22003"},
        {"numeric from a double", SQL_C_DOUBLE, Buffer::of<double>(0.1), 0, SQL_NUMERIC, 0, 10, 3, VT_NUMERIC, "0.100"},
        {"float reads four bytes", SQL_C_FLOAT, Buffer::of<float>(1.5f), 8, SQL_DOUBLE, 0, 0, 0, VT_DOUBLE, "1.5"},
        {"double reads eight bytes", SQL_C_DOUBLE, Buffer::of<double>(0.1), 4, SQL_DOUBLE, 0, 0, 0, VT_DOUBLE, "0.1"},
        {"bytes as a float for REAL", SQL_C_BINARY, Buffer::of<float>(2.5f), 4, SQL_REAL, 0, 0, 0, VT_DOUBLE, "2.5"},
        {"bytes as a double for FLOAT", SQL_C_BINARY, Buffer::of<double>(0.1), 8, SQL_FLOAT, 0, 0, 0, VT_DOUBLE, "0.1"},
        {"wrong byte count for DOUBLE", SQL_C_BINARY, Buffer::of<float>(2.5f), 4, SQL_DOUBLE, 0, 0, 0, 0, "22003"},
        {"text into double", SQL_C_CHAR, Buffer::text("2.5e3"), SQL_NTS, SQL_DOUBLE, 0, 0, 0, VT_DOUBLE, "2500"},
        {"bit from text", SQL_C_CHAR, Buffer::text("1"), SQL_NTS, SQL_BIT, 0, 0, 0, VT_BIT, "1"},
        {"bit from 2", SQL_C_CHAR, Buffer::text("2"), SQL_NTS, SQL_BIT, 0, 0, 0, 0, "22003"},
        {"bit from 0.5", SQL_C_CHAR, Buffer::text("0.5"), SQL_NTS, SQL_BIT, 0, 0, 0, 0, "22001"},
        {"bit from a bit", SQL_C_BIT, Buffer::of<unsigned char>(1), 0, SQL_BIT, 0, 0, 0, VT_BIT, "1"},
        {"date text", SQL_C_CHAR, Buffer::text("2024-01-02"), SQL_NTS, SQL_TYPE_DATE, 0, 0, 0, VT_DATE, "2024-01-02"},
        {"no such date", SQL_C_CHAR, Buffer::text("2023-02-29"), SQL_NTS, SQL_TYPE_DATE, 0, 0, 0, 0, "22007"},
        {"empty date text", SQL_C_CHAR, Buffer::text(""), SQL_NTS, SQL_TYPE_DATE, 0, 0, 0, 0, "22007"},
        {"timestamp text into a date", SQL_C_CHAR, Buffer::text("2024-01-02 10:00:00"), SQL_NTS, SQL_TYPE_DATE, 0, 0, 0,
         0, "22008"},
        {"timestamp into a date", SQL_C_TYPE_TIMESTAMP, Buffer::of(TIMESTAMP_STRUCT{2024, 1, 2, 10, 0, 0, 0}), 0,
         SQL_TYPE_DATE, 0, 0, 0, 0, "22008"},
        {"time into a timestamp is today", SQL_C_TYPE_TIME, Buffer::of(TIME_STRUCT{10, 20, 30}), 0, SQL_TYPE_TIMESTAMP,
         0, 0, 0, VT_TIMESTAMP, "2031-07-15 10:20:30"},
        {"date into a timestamp", SQL_C_TYPE_DATE, Buffer::of(DATE_STRUCT{2024, 1, 2}), 0, SQL_TYPE_TIMESTAMP, 0, 0, 0,
         VT_TIMESTAMP, "2024-01-02 00:00:00"},
        {"time into a date", SQL_C_TYPE_TIME, Buffer::of(TIME_STRUCT{10, 20, 30}), 0, SQL_TYPE_DATE, 0, 0, 0, 0,
         "HY000"},
        {"timestamp text", SQL_C_WCHAR, Buffer::wide(u"2024-01-02 03:04:05.25"), SQL_NTS, SQL_TYPE_TIMESTAMP, 0, 0, 0,
         VT_TIMESTAMP, "2024-01-02 03:04:05.25"},
        // A timestamp holds milliseconds: a finer fraction is refused, never
        // cut or rounded (999.9999 ms would round into the next second).
        {"milliseconds of a timestamp", SQL_C_TYPE_TIMESTAMP,
         Buffer::of(TIMESTAMP_STRUCT{2020, 2, 29, 12, 0, 1, 250000000}), 0, SQL_TYPE_TIMESTAMP, 0, 0, 0, VT_TIMESTAMP,
         "2020-02-29 12:00:01.25"},
        {"microseconds of a timestamp", SQL_C_TYPE_TIMESTAMP,
         Buffer::of(TIMESTAMP_STRUCT{2020, 2, 29, 12, 0, 1, 250001000}), 0, SQL_TYPE_TIMESTAMP, 0, 0, 0, 0, "22008"},
        {"a fraction just short of a second", SQL_C_TYPE_TIMESTAMP,
         Buffer::of(TIMESTAMP_STRUCT{2020, 12, 31, 23, 59, 59, 999999999}), 0, SQL_TYPE_TIMESTAMP, 0, 0, 0, 0, "22008"},
        {"timestamp text finer than milliseconds", SQL_C_CHAR, Buffer::text("2024-01-02 03:04:05.1234"), SQL_NTS,
         SQL_TYPE_TIMESTAMP, 0, 0, 0, 0, "22008"},
        {"timestamp text with trailing zeros", SQL_C_CHAR, Buffer::text("2024-01-02 03:04:05.123000"), SQL_NTS,
         SQL_TYPE_TIMESTAMP, 0, 0, 0, VT_TIMESTAMP, "2024-01-02 03:04:05.123"},
        {"six bytes into a date", SQL_C_BINARY, Buffer::of(DATE_STRUCT{2024, 1, 2}), 6, SQL_TYPE_DATE, 0, 0, 0, VT_DATE,
         "2024-01-02"},
        {"integer into days", SQL_C_SLONG, Buffer::of<int32_t>(-5), 0, SQL_INTERVAL_DAY, 0, 0, 0, VT_INTERVAL_DS, "-5"},
        {"interval text", SQL_C_CHAR, Buffer::text("-3 12:00:00"), SQL_NTS, SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 0,
         VT_INTERVAL_DS, "-3 12:00:00"},
        {"interval of the parameter's type", SQL_C_INTERVAL_DAY, Buffer::of(day_interval), 0, SQL_INTERVAL_DAY, 0, 0, 0,
         VT_INTERVAL_DS, "4"},
        {"interval of another type", SQL_C_INTERVAL_HOUR, Buffer::of(day_interval), 0, SQL_INTERVAL_DAY, 0, 0, 0, 0,
         "22007"},
        {"interval structure of no interval type", SQL_C_INTERVAL_DAY, Buffer::of(no_type), 0, SQL_INTERVAL_DAY, 0, 0,
         0, 0, "22007"},
        {"integer into a multi-field interval", SQL_C_SLONG, Buffer::of<int32_t>(5), 0, SQL_INTERVAL_DAY_TO_HOUR, 0, 0,
         0, 0, "HY000"},
        {"default C type of INTEGER", SQL_C_DEFAULT, Buffer::of<int32_t>(77), 0, SQL_INTEGER, 0, 0, 0, VT_INTEGER,
         "77"},
        {"a C type no rule reads", SQL_C_GUID, Buffer::raw(std::string(16, 'x')), 16, SQL_INTEGER, 0, 0, 0, 0, "HY000"},
        {"wide text into a wide column", SQL_C_WCHAR, Buffer::wide(u"abc"), SQL_NTS, SQL_WCHAR, 4, 0, 0, 0, "22001"},
        {"an SQL type with no routine", SQL_C_CHAR, Buffer::text("x"), SQL_NTS, SQL_GUID, 0, 0, 0, 0, "HY000"},
        {"date structure into integer", SQL_C_TYPE_DATE, Buffer::of(DATE_STRUCT{2024, 1, 2}), 0, SQL_INTEGER, 0, 0, 0,
         0, "HY000"},
    };
    for (const ParamRow &r : rows) {
        // Names the row in each failure message of this round, those raised inside text_of
        // included.
        SCOPED_TRACE(r.name);
        // The table is const while extract takes pointers to non-const data and length, so each
        // row works on its own copies.
        std::vector<unsigned char> data = r.buffer.bytes;
        SQLLEN length = r.length;
        Value *v = extract(r.c_type, data.data(), &length, r.sql_type, r.octet_length, nullptr, r.precision, r.scale);
        // A refusal needs both signs, a null result and the exact SQLSTATE. The row ends here
        // because there is no value to look at.
        if (r.kind == 0) {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(state(), r.text);
            continue;
        }
        // Prints the SQLSTATE, which says why an expected value was refused.
        ASSERT_NE(v, nullptr) << state();
        EXPECT_EQ(v->type, r.kind);
        EXPECT_EQ(text_of(v), r.text);
        // Success posts nothing, not even a warning. That includes the row where a double loses
        // its fraction.
        EXPECT_EQ(state(), "");
    }
}

TEST_F(ParamValues, NullAndMissingData) {
    SQLLEN null_length = SQL_NULL_DATA;
    char data[] = "x";
    // The length alone makes the value NULL, although data points at a text. The result is a Value
    // marked as NULL and not a null pointer, for text, number, date and long types alike.
    for (int sql_type : {SQL_VARCHAR, SQL_INTEGER, SQL_TYPE_DATE, SQL_LONGVARCHAR, SQL_NUMERIC}) {
        Value *v = extract(SQL_C_CHAR, data, &null_length, sql_type, 10);
        ASSERT_NE(v, nullptr) << sql_type;
        EXPECT_TRUE(value_is_null(v));
    }
    // The indicator says NULL while the length says 1 and there is no data. The indicator has to
    // win over the missing data for this call to give a value.
    SQLLEN indicator = SQL_NULL_DATA, length = 1;
    Value *v = extract(SQL_C_CHAR, nullptr, &length, SQL_VARCHAR, 10, nullptr, 0, 0, &indicator);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(value_is_null(v));
    // The same arguments without an indicator now give a null pointer instead of a NULL value, so
    // a caller has to keep the two results apart.
    EXPECT_EQ(extract(SQL_C_CHAR, nullptr, &length, SQL_VARCHAR, 10), nullptr);
    EXPECT_EQ(state(), ""); // no data and no NULL: nothing to read, nothing posted
}

// Counted text is read to its count and never further: the buffer below has
// no terminator, which ASan would report on a read past it.
TEST_F(ParamValues, UnterminatedCountedText) {
    // A heap block of exactly three bytes, so reading a fourth leaves the allocation.
    auto heap = std::make_unique<char[]>(3);
    std::memcpy(heap.get(), "abc", 3);
    SQLLEN length = 3;
    Value *v = extract(SQL_C_CHAR, heap.get(), &length, SQL_VARCHAR, 10);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(text_of(v), "abc");
    // The path that reads a number has to keep to the count as well. The letters end in 22018,
    // without a read further on in search of a terminator.
    v = extract(SQL_C_CHAR, heap.get(), &length, SQL_INTEGER, 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(state(), "22018");
    std::memcpy(heap.get(), "123", 3);
    // The same block now holds digits and gives 123, so the count also bounds a conversion that
    // succeeds.
    v = extract(SQL_C_CHAR, heap.get(), &length, SQL_BIGINT, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data.bigint, 123);
    auto wide = std::make_unique<SQLWCHAR[]>(2);
    wide[0] = u'h';
    wide[1] = u'i';
    // Two units of two bytes each: the count is in bytes for wide text.
    length = 4;
    v = extract(SQL_C_WCHAR, wide.get(), &length, SQL_VARCHAR, 10);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(text_of(v), "hi");
}

TEST_F(ParamValues, PiecesJoin) {
    char ab[] = "ab", cd[] = "cd", ef[] = "ef";
    SQLLEN nts = SQL_NTS, null_length = SQL_NULL_DATA;
    Value *v = extract(SQL_C_CHAR, ab, &nts, SQL_VARCHAR, 10, PARAM_FIRST_PIECE);
    ASSERT_NE(v, nullptr);
    // Each call takes the value returned by the one before and returns the joined one, so the new
    // pointer has to be carried to the next piece.
    v = extract(SQL_C_CHAR, cd, &nts, SQL_VARCHAR, 10, v);
    ASSERT_NE(v, nullptr);
    v = extract(SQL_C_CHAR, ef, &nts, SQL_VARCHAR, 10, v);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(text_of(v), "abcdef");
    // The join is measured against the column too.
    EXPECT_EQ(extract(SQL_C_CHAR, ab, &nts, SQL_VARCHAR, 7, v), nullptr);
    // abcdef and ab make 8 characters against a column of 7. The new piece alone would fit, so it
    // is the joined length that is refused.
    EXPECT_EQ(state(), "22001");

    Value *first = extract(SQL_C_CHAR, ab, &nts, SQL_VARCHAR, 10, PARAM_FIRST_PIECE);
    Value *second = extract(SQL_C_CHAR, cd, &nts, SQL_VARCHAR, 10, first);
    // NULL can stand for a whole value only. After ab and cd have been given there is nothing
    // sensible to join it to, so the call is refused.
    EXPECT_EQ(extract(SQL_C_CHAR, nullptr, &null_length, SQL_VARCHAR, 10, second), nullptr);
    EXPECT_EQ(state(), "HY020");

    int32_t n = 5;
    SQLLEN four = 4;
    // A first piece that holds the whole number is accepted. The refusal comes with the second
    // piece, since a value of fixed size cannot be continued.
    Value *number = extract(SQL_C_SLONG, &n, &four, SQL_INTEGER, 0, PARAM_FIRST_PIECE);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(extract(SQL_C_SLONG, &n, &four, SQL_INTEGER, 0, number), nullptr);
    EXPECT_EQ(state(), "HY019");

    // Bytes join as text does.
    char b1[] = "\x01\x02", b2[] = "\x03";
    // Each binary piece needs its own byte count, because SQL_NTS is refused for bytes.
    SQLLEN two = 2, one = 1;
    Value *bytes = extract(SQL_C_BINARY, b1, &two, SQL_VARBINARY, 10, PARAM_FIRST_PIECE);
    bytes = extract(SQL_C_BINARY, b2, &one, SQL_VARBINARY, 10, bytes);
    ASSERT_NE(bytes, nullptr);
    // Bytes are written as hex, two digits each, so the three joined bytes read 010203.
    EXPECT_EQ(text_of(bytes), "010203");
}

TEST_F(ParamValues, LongPiecesAppend) {
    SQLLEN nts = SQL_NTS;
    char ab[] = "ab";
    std::u16string emoji = u"é😀";
    // Three UTF-16 units, one for the accented letter and a surrogate pair for the emoji, make 6
    // bytes.
    SQLLEN wide_bytes = static_cast<SQLLEN>(emoji.size() * 2);
    // The column size is 0 here and in the calls below, and the data is still taken: long types
    // are not measured against it.
    Value *v = extract(SQL_C_CHAR, ab, &nts, SQL_LONGVARCHAR, 0, PARAM_FIRST_PIECE);
    ASSERT_NE(v, nullptr);
    // The C type may change from piece to piece. The wide piece is converted to UTF-8 before it
    // joins the narrow text, which gives 2 + 2 + 4 = 8 bytes in the end.
    v = extract(SQL_C_WCHAR, emoji.data(), &wide_bytes, SQL_WLONGVARCHAR, 0, v);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, VT_LONG_VARCHAR);
    EXPECT_EQ(text_of(v), "ab\xC3\xA9\xF0\x9F\x98\x80");
    SQLLEN null_length = SQL_NULL_DATA;
    // Long values follow the same rule as short text: no NULL once a piece has been taken.
    EXPECT_EQ(extract(SQL_C_CHAR, nullptr, &null_length, SQL_LONGVARCHAR, 0, v), nullptr);
    EXPECT_EQ(state(), "HY020");

    // Far more than the 128 bytes that text_of uses for other values, so the comparison below
    // covers the path through the long buffer.
    std::string big(5000, 'q');
    SQLLEN big_length = static_cast<SQLLEN>(big.size());
    // No previous value, so this is a whole value in one call, and it still ends up in a long
    // buffer.
    Value *whole = extract(SQL_C_BINARY, big.data(), &big_length, SQL_LONGVARBINARY, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->type, VT_LONG_VARBINARY);
    EXPECT_EQ(text_of(whole), big);
    // Bytes without a count, whole or as a piece, are refused unread.
    EXPECT_EQ(extract(SQL_C_BINARY, big.data(), &nts, SQL_LONGVARBINARY, 0), nullptr);
    // Bytes may contain zeros, so no terminator could mark their end, and SQL_NTS leaves the size
    // unknown.
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(extract(SQL_C_BINARY, big.data(), &nts, SQL_LONGVARBINARY, 0, PARAM_FIRST_PIECE), nullptr);
    EXPECT_EQ(state(), "HY090");
}

} // namespace
