// Values of the query mode: a column of the current record, whose reply
// text is turned into the C type the engine asks for. Texts and bytes go out
// in pieces; numbers are read locale-free; dates and times are checked for
// their form before their fields are read; base64 fields are decoded to
// bytes. Called through ZRVGetData by DALGetData.
#include <cstdio>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "support/calendar.h"
#include "support/diag.h"
#include "support/number_text.h"
#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

namespace {

constexpr int32_t ROW_IDENTIFIER = -2;

// How each C type the engine reads is delivered.
enum class Reader { text, bytes, int32, float64, int64, date, time, timestamp };
struct ReaderRow {
    int32_t c_type;
    Reader reader;
};
constexpr ReaderRow reader_rows[] = {
    {SQL_C_CHAR, Reader::text},
    {SQL_C_BINARY, Reader::bytes},
    {SQL_C_LONG, Reader::int32},
    {SQL_C_DOUBLE, Reader::float64},
    {SQL_C_SBIGINT, Reader::int64},
    {SQL_C_DATE, Reader::date},
    {SQL_C_TYPE_DATE, Reader::date},
    {SQL_C_TIME, Reader::time},
    {SQL_C_TYPE_TIME, Reader::time},
    {SQL_C_TIMESTAMP, Reader::timestamp},
    {SQL_C_TYPE_TIMESTAMP, Reader::timestamp},
};

const Reader *reader_of(int32_t c_type) {
    for (const ReaderRow &row : reader_rows)
        if (row.c_type == c_type) return &row.reader;
    return nullptr;
}

DalCode fail(ZrvConnection *handle, Condition condition, const char *detail = nullptr) {
    zrv_post(handle, condition, detail);
    return DAL_ERROR;
}

DalCode invalid_datetime(ZrvConnection *handle) { return fail(handle, Condition::datetime_format); }

// The value of a decimal digit character, or more than 9 for any other.
unsigned digit_value(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'}; }

// A reader over a reply text with the fixed-width fields of its forms.
struct Scanner {
    const char *at;
    const char *end;
    bool digits(int width, int *out) {
        if (end - at < width) return false;
        int n = 0;
        for (int i = 0; i < width; i++) {
            unsigned digit = digit_value(at[i]);
            if (digit > 9) return false;
            n = n * 10 + static_cast<int>(digit);
        }
        at += width;
        *out = n;
        return true;
    }
    // The digits from here on, the first `keep` of them as a number;
    // answers how many there were.
    int run(int keep, SQLUINTEGER *out) {
        int count = 0;
        SQLUINTEGER n = 0;
        for (unsigned digit; at != end && (digit = digit_value(*at)) <= 9; ++at)
            if (count++ < keep) n = n * 10 + digit;
        *out = n;
        return count;
    }
    bool literal(char c) {
        if (at == end || *at != c) return false;
        at++;
        return true;
    }
    bool done() const { return at == end; }
};

// YYYY-MM-DD, a valid day.
bool scan_date(Scanner &s, DATE_STRUCT *d) {
    int year, month, day;
    if (!s.digits(4, &year) || !s.literal('-') || !s.digits(2, &month) || !s.literal('-') || !s.digits(2, &day) ||
        !valid_date(year, month, day))
        return false;
    d->year = static_cast<SQLSMALLINT>(year);
    d->month = static_cast<SQLUSMALLINT>(month);
    d->day = static_cast<SQLUSMALLINT>(day);
    return true;
}

// HH:MM:SS[.digits][Z]; the fraction in nanoseconds, scaled by its digit
// count (".5" is 500 ms; digits past the ninth are dropped).
bool scan_time(Scanner &s, TIME_STRUCT *t, SQLUINTEGER *fraction) {
    int hour, minute, second;
    if (!s.digits(2, &hour) || !s.literal(':') || !s.digits(2, &minute) || !s.literal(':') || !s.digits(2, &second) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    SQLUINTEGER nanos = 0;
    if (s.literal('.')) {
        static constexpr SQLUINTEGER kScale[] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                                 10000,      1000,      100,      10,      1};
        int count = s.run(9, &nanos);
        if (count == 0) return false;
        nanos *= kScale[count < 9 ? count : 9];
    }
    s.literal('Z');
    t->hour = static_cast<SQLUSMALLINT>(hour);
    t->minute = static_cast<SQLUSMALLINT>(minute);
    t->second = static_cast<SQLUSMALLINT>(second);
    *fraction = nanos;
    return true;
}

// A reply text as a timestamp: a date-time, or a date (then midnight).
bool scan_timestamp(const char *text, size_t length, TIMESTAMP_STRUCT *out) {
    Scanner s{text, text + length};
    DATE_STRUCT d{};
    TIME_STRUCT t{};
    SQLUINTEGER fraction = 0;
    if (!scan_date(s, &d)) return false;
    if (s.literal('T')) {
        if (!scan_time(s, &t, &fraction)) return false;
    } else {
        s.literal('Z');
    }
    if (!s.done()) return false;
    *out = TIMESTAMP_STRUCT{d.year, d.month, d.day, t.hour, t.minute, t.second, fraction};
    return true;
}

// A reply text as a time: a time, or the time of a date-time.
bool scan_time_text(const char *text, size_t length, TIME_STRUCT *out) {
    TIMESTAMP_STRUCT ts{};
    if (scan_timestamp(text, length, &ts)) {
        *out = TIME_STRUCT{ts.hour, ts.minute, ts.second};
        return true;
    }
    Scanner s{text, text + length};
    SQLUINTEGER fraction = 0;
    return scan_time(s, out, &fraction) && s.done();
}

// Base64 text (blanks and line breaks ignored) into bytes; false when it
// is not base64.
bool decode_base64(const char *text, size_t length, unsigned char **out, int64_t *out_length) {
    auto *bytes = static_cast<unsigned char *>(malloc(length / 4 * 3 + 3));
    if (!bytes) return false;
    uint32_t group = 0;
    int have = 0, padding = 0;
    int64_t n = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            padding++;
            v = 0;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else {
            free(bytes);
            return false;
        }
        if (padding && c != '=') {
            free(bytes);
            return false;
        } // nothing after the padding
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++have == 4) {
            unsigned char three[3] = {static_cast<unsigned char>(group >> 16), static_cast<unsigned char>(group >> 8),
                                      static_cast<unsigned char>(group)};
            int keep = 3 - padding;
            if (keep < 1) {
                free(bytes);
                return false;
            }
            memcpy(bytes + n, three, static_cast<size_t>(keep));
            n += keep;
            have = 0;
            group = 0;
        }
    }
    if (have != 0) {
        free(bytes);
        return false;
    }
    *out = bytes;
    *out_length = n;
    return true;
}

// Delivers `total` bytes of `data` from the column's piece offset: the rest
// when it fits (a text with its terminator), else a full buffer and 1. The
// length out is what remained before this piece. After the last piece the
// offset goes back to the start, so the value reads again from its first byte.
DalCode deliver_pieces(ZrvIterator *it, int32_t index, const char *data, int64_t total, bool terminated, void *buffer,
                       int64_t buffer_length, int64_t *length) {
    int32_t &offset = it->piece_offsets[index];
    if (offset > total) offset = 0;
    int64_t rest = total - offset;
    *length = rest;
    if (buffer_length <= 0) return rest > 0 ? DAL_SUCCESS_WITH_INFO : DAL_SUCCESS;
    int64_t room = terminated ? buffer_length - 1 : buffer_length;
    auto *out = static_cast<char *>(buffer);
    if (rest <= room) {
        memcpy(out, data + offset, static_cast<size_t>(rest));
        if (terminated) out[rest] = '\0';
        offset = 0;
        return DAL_SUCCESS;
    }
    memcpy(out, data + offset, static_cast<size_t>(room));
    if (terminated) out[room] = '\0';
    offset += static_cast<int32_t>(room);
    return DAL_SUCCESS_WITH_INFO;
}

// The bytes of a base64 column's value, decoded once per row.
bool decoded_value(ZrvIterator *it, int32_t index, const char *text) {
    if (it->decoded && it->decoded_row == it->row && it->decoded_column == index) return true;
    zrv_query_forget_decoded(it);
    if (!decode_base64(text, strlen(text), &it->decoded, &it->decoded_length)) return false;
    it->decoded_row = it->row;
    it->decoded_column = index;
    return true;
}

template <typename T> DalCode write_fixed(const T &value, void *buffer, int64_t *length) {
    memcpy(buffer, &value, sizeof value);
    *length = static_cast<int64_t>(sizeof value);
    return DAL_SUCCESS;
}

// A number column's text read as an integer of the given bounds.
DalCode read_integer(ZrvConnection *handle, const char *text, bool boolean, int64_t low, int64_t high, int64_t *out) {
    if (boolean) {
        *out = strcmp(text, "true") == 0 ? 1 : 0;
        return DAL_SUCCESS;
    }
    int64_t n = 0;
    int answer = text_to_int64(text, strlen(text), &n);
    if (answer == NUMBER_TEXT_NOT_A_NUMBER) return fail(handle, Condition::invalid_character);
    if (answer == NUMBER_TEXT_OUT_OF_RANGE || n < low || n > high) return fail(handle, Condition::out_of_range);
    *out = n;
    return DAL_SUCCESS;
}

} // namespace

bool zrv_reply_timestamp(const char *text, size_t length, TIMESTAMP_STRUCT *out) {
    return scan_timestamp(text, length, out);
}

DalCode get_data_from_query(ZrvIterator *it, ZrvConnection *handle, int32_t column, int32_t c_type, void *buffer,
                            int64_t buffer_length, int64_t *length) {
    auto *reply = static_cast<const query_reply *>(it->reply);
    if (!reply || it->row < 0 || it->row >= reply->count)
        return fail(handle, Condition::general_text, "The query has no current record");
    const record_entry &record = reply->records[it->row];

    if (column == ROW_IDENTIFIER) {
        const char *id = record_value(record, 1);
        if (!id) {
            *length = -1;
            return DAL_SUCCESS;
        }
        size_t n = strlen(id);
        *length = static_cast<int64_t>(n);
        if (buffer_length > 0) {
            if (static_cast<int64_t>(n) >= buffer_length) n = static_cast<size_t>(buffer_length - 1);
            memcpy(buffer, id, n);
            static_cast<char *>(buffer)[n] = '\0';
        }
        return DAL_SUCCESS;
    }
    if (column < 1 || column > it->column_count || it->column_map[column - 1] < 0) {
        char text[96];
        snprintf(text, sizeof text, "Column %d is not in the query's select list", column);
        return fail(handle, Condition::general_text, text);
    }
    int32_t index = column - 1;
    int32_t slot = 2 + it->column_map[index];
    const char *value = record_value(record, slot);
    if (!value) {
        *length = -1;
        return DAL_SUCCESS;
    }
    const Reader *reader = reader_of(c_type);
    if (!reader) {
        zrv_post(handle, Condition::general_text, "Unexpected type in getdata", c_type);
        return DAL_ERROR;
    }
    bool boolean = it->boolean_columns[index] != 0;
    size_t text_length = strlen(value);
    switch (*reader) {
    case Reader::text:
        return deliver_pieces(it, index, value, static_cast<int64_t>(text_length), true, buffer, buffer_length, length);
    case Reader::bytes:
        if (!it->binary_columns[index])
            return deliver_pieces(it, index, value, static_cast<int64_t>(text_length), false, buffer, buffer_length,
                                  length);
        if (!decoded_value(it, index, value)) return fail(handle, Condition::invalid_character);
        return deliver_pieces(it, index, reinterpret_cast<const char *>(it->decoded), it->decoded_length, false, buffer,
                              buffer_length, length);
    case Reader::int32: {
        int64_t n = 0;
        if (read_integer(handle, value, boolean, INT32_MIN, INT32_MAX, &n) != DAL_SUCCESS) return DAL_ERROR;
        return write_fixed(static_cast<int32_t>(n), buffer, length);
    }
    case Reader::int64: {
        int64_t n = 0;
        if (read_integer(handle, value, boolean, INT64_MIN, INT64_MAX, &n) != DAL_SUCCESS) return DAL_ERROR;
        return write_fixed(n, buffer, length);
    }
    case Reader::float64: {
        double d = 0;
        if (boolean) {
            d = strcmp(value, "true") == 0 ? 1.0 : 0.0;
        } else {
            int answer = text_to_double(value, text_length, &d);
            if (answer == NUMBER_TEXT_NOT_A_NUMBER) return fail(handle, Condition::invalid_character);
            if (answer == NUMBER_TEXT_OUT_OF_RANGE) return fail(handle, Condition::out_of_range);
        }
        return write_fixed(d, buffer, length);
    }
    case Reader::date: {
        TIMESTAMP_STRUCT ts{};
        if (!scan_timestamp(value, text_length, &ts)) return invalid_datetime(handle);
        return write_fixed(DATE_STRUCT{ts.year, ts.month, ts.day}, buffer, length);
    }
    case Reader::time: {
        TIME_STRUCT t{};
        if (!scan_time_text(value, text_length, &t)) return invalid_datetime(handle);
        return write_fixed(t, buffer, length);
    }
    case Reader::timestamp: {
        TIMESTAMP_STRUCT ts{};
        if (!scan_timestamp(value, text_length, &ts)) return invalid_datetime(handle);
        return write_fixed(ts, buffer, length);
    }
    }
    return DAL_ERROR;
}
