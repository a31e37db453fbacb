// A statement whose IRD holds one column with a value the test sets, and a
// call of extract_data into a sentinel-filled target that reports what was
// written, the length, the return code and the SQLSTATE.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/handle_fixture.h"
#include "dataio/delivery.h"
#include "execute/descriptors.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/diag.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/numeric.h"
#include "support/value_ops.h"

constexpr unsigned char SENTINEL = 0xFE; // never in UTF-8, kept out of the test bytes
constexpr SQLLEN LENGTH_SENTINEL = -777;

// What one delivery did.
struct Delivered {
    std::string bytes; // the target's bytes up to the last one written (sentinels after it trimmed)
    SQLLEN length = LENGTH_SENTINEL;
    SQLRETURN rc = 0;
    std::string state;           // "" when nothing was posted
    bool length_overrun = false; // a write past the SQLLEN
    bool buffer_overrun = false; // a write past the buffer length
};

struct DeliveryFixture : HandleFixture {
    StmtHandle *s() { return static_cast<StmtHandle *>(stmt); }
    DescRecord *record() { return &s()->ird->records[1]; }
    MemHandle *pool() { return s()->ird->record_pool; }

    void SetUp() override {
        HandleFixture::SetUp();
        ASSERT_EQ(expand_desc(s()->ird, 1, 0), 0);
    }

    // Puts a value of `kind` as column 1, described as `sql_type`.
    Value *column(int32_t kind, SQLSMALLINT sql_type) {
        DescRecord *r = record();
        release_value(pool(), r->value);
        bool buffered = kind == VT_CHAR || kind == VT_BINARY;
        Value *v = buffered ? new_value_with_buffer(pool(), kind, 0) : NewValue(pool(), 0);
        v->type = kind;
        v->length = kind == VT_CHAR || kind == VT_BINARY ? 0 : 8;
        v->leading_precision = INTERVAL_DEFAULT_LEADING_PRECISION;
        v->seconds_precision = INTERVAL_DEFAULT_SECONDS_PRECISION;
        r->value = v;
        r->concise_type = sql_type;
        return v;
    }
    Value *text_column(const std::string &text, SQLSMALLINT sql_type = SQL_VARCHAR) {
        Value *v = column(VT_CHAR, sql_type);
        EXPECT_EQ(set_value_text(pool(), v, text.data(), text.size()), 0);
        return v;
    }
    Value *binary_column(const std::string &bytes) {
        Value *v = column(VT_BINARY, SQL_VARBINARY);
        EXPECT_EQ(set_value_bytes(pool(), v, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()), 0);
        return v;
    }
    Value *long_column(const std::string &bytes, bool text) {
        Value *v = column(text ? VT_LONG_VARCHAR : VT_LONG_VARBINARY, text ? SQL_LONGVARCHAR : SQL_LONGVARBINARY);
        v->long_buffer = allocate_long_buffer(pool(), 0, 0, nullptr, text ? SQL_LONGVARCHAR : SQL_LONGVARBINARY);
        v->library_word |= VALUE_OWNS_LONG_BUFFER;
        EXPECT_EQ(append_to_long_buffer(v->long_buffer, bytes.data(), bytes.size()), 0);
        v->long_buffer->complete = 1;
        rewind_long_buffer(v->long_buffer);
        return v;
    }
    Value *int_column(int32_t n) {
        Value *v = column(VT_INTEGER, SQL_INTEGER);
        v->data.integer = n;
        return v;
    }
    Value *bigint_column(int64_t n) {
        Value *v = column(VT_BIGINT, SQL_BIGINT);
        v->data.bigint = n;
        return v;
    }
    Value *double_column(double d, SQLSMALLINT sql_type = SQL_DOUBLE) {
        Value *v = column(VT_DOUBLE, sql_type);
        v->data.dbl = d;
        return v;
    }
    Value *numeric_column(const char *text, int precision, int scale) {
        Value *v = column(VT_NUMERIC, SQL_NUMERIC);
        EXPECT_EQ(string_to_numeric(text, &v->data.numeric, precision, scale), NUMERIC_OK) << text;
        v->precision = precision;
        v->scale = scale;
        record()->precision = static_cast<SQLSMALLINT>(precision);
        record()->scale = static_cast<SQLSMALLINT>(scale);
        return v;
    }
    Value *interval_column(int code, bool negative, SQLUINTEGER a, SQLUINTEGER b = 0, SQLUINTEGER c = 0,
                           SQLUINTEGER d = 0, SQLUINTEGER fraction = 0) {
        Value *v = column(interval_value_type(code), SQL_INTERVAL_YEAR + code - 1);
        SQL_INTERVAL_STRUCT &i = v->data.interval;
        i.interval_type = static_cast<SQLINTERVAL>(code);
        i.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
        if (interval_value_type(code) == VT_INTERVAL_YM) {
            i.intval.year_month.year = a;
            i.intval.year_month.month = b;
        } else {
            i.intval.day_second.day = a;
            i.intval.day_second.hour = b;
            i.intval.day_second.minute = c;
            i.intval.day_second.second = d;
            i.intval.day_second.fraction = fraction;
        }
        return v;
    }

    // One extract_data call into a target of `buffer_length` bytes (plus
    // sentinel bytes beyond it) with SQL_ATTR_MAX_LENGTH `max_length`.
    Delivered get(int c_type, SQLLEN buffer_length, SQLULEN max_length = 0, int column = 1, int restart = 0) {
        SetupErrorHeader(s()->diag, 0);
        s()->max_length = max_length;
        size_t size = buffer_length > 0 ? static_cast<size_t>(buffer_length) : 0;
        // Fixed-size targets ignore the buffer length: room for the largest structure.
        std::vector<unsigned char> buffer(std::max<size_t>(size, sizeof(SQL_INTERVAL_STRUCT)) + 16, SENTINEL);
        SQLLEN lengths[2] = {LENGTH_SENTINEL, LENGTH_SENTINEL};
        Delivered d;
        d.rc = extract_data(s(), column, c_type, 0, buffer.data(), buffer_length, &lengths[0], &lengths[0], restart);
        d.length = lengths[0];
        d.length_overrun = lengths[1] != LENGTH_SENTINEL;
        size_t last = buffer.size();
        while (last > 0 && buffer[last - 1] == SENTINEL) --last;
        d.buffer_overrun = last > size;
        d.bytes.assign(reinterpret_cast<const char *>(buffer.data()), last);
        if (const DiagRecord *r = GetDiagRecord(s()->diag, 1)) d.state = r->sqlstate;
        return d;
    }
};

// Text with its terminator, as a character target holds it.
inline std::string z(const std::string &text) { return text + std::string(1, '\0'); }
// UTF-16 units as bytes, with a terminating unit.
inline std::string wz(const std::u16string &units) {
    std::u16string with = units + u'\0';
    return std::string(reinterpret_cast<const char *>(with.data()), with.size() * 2);
}
