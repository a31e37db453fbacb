// Character, UTF-16 and byte targets. Every value has a run of units it is
// delivered as: its UTF-8 bytes, two hexadecimal digits per byte, the text
// form of a number (a REAL column's with a float's digits), date or interval,
// or its raw bytes. Each call delivers
// the next piece, filling the buffer exactly (a character, a surrogate pair
// or a byte's two digits may be split between pieces; the next call carries
// on there), reports what remained before it and answers 01004 while more
// is left.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "dataio/delivery_internal.h"
#include "support/hot_path.h"
#include "support/long_buffer.h"
#include "support/number_text.h"
#include "support/utf16.h"
#include "support/value_ops.h"

namespace {

constexpr char HEX[] = "0123456789ABCDEF";
constexpr size_t TEXT_FORM_SIZE = 128;

bool read_long(LongBuffer *lb, int64_t offset, void *dest, size_t n) {
    if (n == 0) return true;
    if (file_seek(&lb->file, offset) != 0) return false;
    return file_read(&lb->file, dest, n) == static_cast<int64_t>(n);
}

// The bytes of a long value that SQL_ATTR_MAX_LENGTH lets out; a character
// value is cut between whole characters. -1 when the file cannot be read.
int64_t long_capped_length(LongBuffer *lb, SQLULEN max_length) {
    int64_t total = lb->total_length;
    if (max_length == 0 || static_cast<uint64_t>(total) <= max_length) return total;
    int64_t cap = static_cast<int64_t>(max_length);
    if (lb->sql_type != SQL_LONGVARCHAR) return cap;
    int64_t from = cap >= 3 ? cap - 3 : 0;
    int64_t to = std::min<int64_t>(total, cap + 4);
    char window[8];
    if (!read_long(lb, from, window, static_cast<size_t>(to - from))) return -1;
    return from + static_cast<int64_t>(
                      utf8_boundary_before(window, static_cast<size_t>(to - from), static_cast<size_t>(cap - from)));
}

// The units a value goes out as through a target of one-byte or two-byte
// units that are plain ASCII or bytes (everything except UTF-8 into UTF-16).
struct UnitRun {
    enum Kind { memory, hex_memory, long_bytes, long_hex } kind = memory;
    const unsigned char *bytes = nullptr; // memory kinds
    LongBuffer *long_buffer = nullptr;    // long kinds
    size_t total = 0;                     // units after SQL_ATTR_MAX_LENGTH
    size_t floor = 0;                     // units the first piece must hold whole
    bool fixed = false;                   // a rendered fixed-size value: no piece state once whole
    int64_t *position = nullptr;          // units already delivered

    // Units [from, from + n) as bytes into out.
    bool fetch(size_t from, size_t n, unsigned char *out) const {
        if (n == 0) return true;
        switch (kind) {
        case memory:
            if (n) std::memcpy(out, bytes + from, n); // an empty value may have no bytes at all
            return true;
        case hex_memory:
            for (size_t k = 0; k < n; ++k) {
                unsigned char b = bytes[(from + k) / 2];
                out[k] = static_cast<unsigned char>(HEX[(from + k) % 2 ? b & 0xF : b >> 4]);
            }
            return true;
        case long_bytes: return read_long(long_buffer, static_cast<int64_t>(from), out, n);
        case long_hex: {
            size_t first = from / 2, last = (from + n + 1) / 2;
            std::vector<unsigned char> raw(last - first);
            if (!read_long(long_buffer, static_cast<int64_t>(first), raw.data(), raw.size())) return false;
            for (size_t k = 0; k < n; ++k) {
                unsigned char b = raw[(from + k) / 2 - first];
                out[k] = static_cast<unsigned char>(HEX[(from + k) % 2 ? b & 0xF : b >> 4]);
            }
            return true;
        }
        }
        return false;
    }
};

// The first character of the fraction in a number's or interval's text, or
// its length when nothing may be cut (no point, or an exponent).
size_t fraction_start(const char *text, size_t length) {
    // One pass: the texts are short.
    size_t point = length;
    for (size_t k = 0; k < length; ++k) {
        const char c = text[k];
        if (c == 'e' || c == 'N' || c == 'I') return length;
        if (c == '.' && point == length) point = k;
    }
    return point;
}

// The part of a fixed-size value's text form that no cut may enter.
size_t whole_part(const Value *v, const char *text, size_t length) {
    switch (v->type) {
    case VT_TIMESTAMP: return std::min<size_t>(length, 19); // yyyy-mm-dd hh:mm:ss
    case VT_DOUBLE:
    case VT_NUMERIC:
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: return fraction_start(text, length);
    default: return length;
    }
}

bool has_text_form(const Value *v) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_DOUBLE:
    case VT_DATE:
    case VT_TIME:
    case VT_TIMESTAMP:
    case VT_NUMERIC:
    case VT_BIGINT:
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: return true;
    default: return false;
    }
}

size_t capped(size_t length, SQLULEN max_length) {
    return max_length && length > max_length ? static_cast<size_t>(max_length) : length;
}

// Delivers the next piece of `run` into units of `width` bytes (1 or 2),
// terminated when `terminate` (character targets).
QVSF_HOT SQLRETURN deliver_run(StmtHandle *stmt, const DeliveryTarget &t, UnitRun &run, int width, bool terminate) {
    size_t done = static_cast<size_t>(*run.position < 0 ? 0 : *run.position);
    if (done > 0 && done >= run.total) return SQL_NO_DATA;
    size_t remaining = run.total - std::min(done, run.total);
    size_t capacity = t.data && t.buffer_length > 0 ? static_cast<size_t>(t.buffer_length) / width : 0;
    size_t room = terminate ? (capacity ? capacity - 1 : 0) : capacity;
    if (capacity == 0) {
        // A length query: nothing written, the position kept.
        put_length(t, static_cast<SQLLEN>(remaining * (width == 2 ? 2 : 1)));
        return post_condition(stmt->diag, Condition::truncated);
    }
    if (done == 0 && run.floor > room) return post_condition(stmt->diag, Condition::out_of_range);
    size_t n = std::min(remaining, room);
    if (width == 1) {
        // One-byte units go straight into the application's buffer.
        if (!run.fetch(done, n, static_cast<unsigned char *>(t.data)))
            return post_condition(stmt->diag, Condition::long_value_unreadable);
        if (terminate) static_cast<char *>(t.data)[n] = '\0';
    } else {
        std::vector<unsigned char> piece(n);
        if (!run.fetch(done, n, piece.data())) return post_condition(stmt->diag, Condition::long_value_unreadable);
        auto *out = static_cast<SQLWCHAR *>(t.data);
        for (size_t k = 0; k < n; ++k) out[k] = piece[k];
        if (terminate) out[n] = 0;
    }
    put_length(t, static_cast<SQLLEN>(remaining * (width == 2 ? 2 : 1)));
    bool whole = n == remaining;
    if (!(run.fixed && done == 0 && whole)) *run.position = static_cast<int64_t>(done + n);
    return whole ? SQL_SUCCESS : post_condition(stmt->diag, Condition::truncated);
}

// A fixed-size value's text form (a REAL column's with a float's digits)
// into `out`: its length, or -1 when it has none or it does not fit.
int64_t render_text_form(const DeliveryTarget &t, const Value *v, char *out, size_t size) {
    return v->type == VT_DOUBLE && t.single_float ? format_float(static_cast<float>(v->data.dbl), out, size)
                                                  : value_to_text(v, out, size);
}

// The longest text form of the number kinds, terminator included, or 0 for
// the other kinds: a character buffer at least this large takes the whole
// text of any value of the kind.
size_t widest_text(const Value *v, bool single_float) {
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT: return 12;    // -2147483648
    case VT_BIGINT: return 21; // -9223372036854775808
    case VT_DOUBLE: return single_float ? REAL_TEXT_WIDTH + 1 : DOUBLE_SHORTEST_SIZE;
    default: return 0;
    }
}

// The first piece of a number into a buffer that holds any text of its
// kind is the whole text: written there at once, with the answer and
// length the piece would have had (a whole fixed-size value keeps no piece
// state). False when the value goes the general way.
QVSF_HOT bool deliver_whole_number(const DeliveryTarget &t, const Value *v, SQLRETURN *rc) {
    if (v->read_offset > 0 || !t.data) return false;
    const size_t widest = widest_text(v, t.single_float);
    if (!widest || t.buffer_length < static_cast<SQLLEN>(widest)) return false;
    auto *out = static_cast<char *>(t.data);
    const size_t size = static_cast<size_t>(t.buffer_length);
    int64_t n = -1;
    // The number's text written at once, as value_to_text writes it.
    switch (v->type) {
    case VT_INTEGER:
    case VT_BIT:
    case VT_BIGINT: {
        const std::to_chars_result r = v->type == VT_BIGINT ? std::to_chars(out, out + size - 1, v->data.bigint)
                                                            : std::to_chars(out, out + size - 1, v->data.integer);
        if (r.ec != std::errc()) return false;
        *r.ptr = '\0';
        n = r.ptr - out;
        break;
    }
    case VT_DOUBLE:
        n = t.single_float ? format_float(static_cast<float>(v->data.dbl), out, size)
                           : format_double(v->data.dbl, out, size, NumberStyle::shortest);
        break;
    default: n = render_text_form(t, v, out, size); break;
    }
    if (n < 0) return false;
    put_length(t, static_cast<SQLLEN>(n));
    *rc = SQL_SUCCESS;
    return true;
}

// The first piece of a text into a buffer that holds it whole, with no
// SQL_ATTR_MAX_LENGTH: copied at once, with the answer, length and piece
// state the general way would leave (the whole text delivered, so that the
// next call answers SQL_NO_DATA). False when the text goes the general way.
QVSF_HOT bool deliver_whole_text(const DeliveryTarget &t, Value *v, SQLRETURN *rc) {
    if (v->type != VT_CHAR || v->read_offset > 0 || !t.data || t.buffer_length <= 0 || t.max_length) return false;
    const char *text = v->data.text ? v->data.text : "";
    const size_t length = v->data.text && v->length > 0 ? strnlen(text, static_cast<size_t>(v->length)) : 0;
    if (length >= static_cast<size_t>(t.buffer_length)) return false;
    std::memcpy(t.data, text, length);
    static_cast<char *>(t.data)[length] = '\0';
    put_length(t, static_cast<SQLLEN>(length));
    v->read_offset = static_cast<int64_t>(length);
    *rc = SQL_SUCCESS;
    return true;
}

// The unit run of a value through a character target (hex digits for bytes)
// or, with `raw`, through a byte target. `text_form` holds a fixed-size
// value's text. False with the answer in *rc when the value has no form.
QVSF_HOT bool run_of(StmtHandle *stmt, const DeliveryTarget &t, Value *v, bool raw, char *text_form, UnitRun *run,
                     SQLRETURN *rc) {
    run->position = &v->read_offset;
    switch (v->type) {
    case VT_CHAR: {
        const char *text = v->data.text ? v->data.text : "";
        size_t length = v->data.text && v->length > 0 ? strnlen(text, static_cast<size_t>(v->length)) : 0;
        run->bytes = reinterpret_cast<const unsigned char *>(text);
        run->total = t.max_length && length > t.max_length ? utf8_boundary_before(text, length, t.max_length) : length;
        return true;
    }
    case VT_BINARY: {
        size_t length = v->data.bytes && v->length > 0 ? static_cast<size_t>(v->length) : 0;
        run->bytes = v->data.bytes;
        run->kind = raw ? UnitRun::memory : UnitRun::hex_memory;
        run->total = capped(length, t.max_length) * (raw ? 1 : 2);
        return true;
    }
    case VT_LONG_VARCHAR:
    case VT_LONG_VARBINARY: {
        LongBuffer *lb = v->long_buffer;
        int64_t length = lb ? long_capped_length(lb, t.max_length) : 0;
        if (length < 0) {
            *rc = post_condition(stmt->diag, Condition::long_value_unreadable);
            return false;
        }
        bool hex = v->type == VT_LONG_VARBINARY && !raw;
        run->kind = hex ? UnitRun::long_hex : UnitRun::long_bytes;
        run->long_buffer = lb;
        run->total = static_cast<size_t>(length) * (hex ? 2 : 1);
        run->position = lb ? &lb->read_offset : &v->read_offset;
        return true;
    }
    default: break;
    }
    if (!has_text_form(v)) {
        *rc = post_condition(stmt->diag, Condition::restricted_type);
        return false;
    }
    run->fixed = true;
    if (raw) {
        // The value's own bytes, as the C structure of its kind holds them.
        run->bytes = reinterpret_cast<const unsigned char *>(&v->data);
        switch (v->type) {
        case VT_INTEGER:
        case VT_BIT: run->total = sizeof(int32_t); break;
        case VT_DOUBLE: run->total = sizeof(double); break;
        case VT_BIGINT: run->total = sizeof(int64_t); break;
        case VT_DATE: run->total = sizeof(DATE_STRUCT); break;
        case VT_TIME: run->total = sizeof(TIME_STRUCT); break;
        case VT_TIMESTAMP: run->total = sizeof(TIMESTAMP_STRUCT); break;
        case VT_NUMERIC: run->total = sizeof(SQL_NUMERIC_STRUCT); break;
        default: run->total = sizeof(SQL_INTERVAL_STRUCT); break;
        }
        run->floor = run->total;
        return true;
    }
    int64_t n = render_text_form(t, v, text_form, TEXT_FORM_SIZE);
    if (n < 0) {
        *rc = post_condition(stmt->diag, Condition::restricted_type);
        return false;
    }
    run->bytes = reinterpret_cast<const unsigned char *>(text_form);
    run->total = static_cast<size_t>(n);
    run->floor = whole_part(v, text_form, run->total);
    return true;
}

// UTF-8 text into UTF-16 pieces, from memory or from a long value's file.
// `position` is a byte position (one byte into a four-byte character while
// its low surrogate is due).
struct Utf8Source {
    const char *text = nullptr; // memory, or null for the long value
    LongBuffer *long_buffer = nullptr;
    size_t bytes = 0; // after SQL_ATTR_MAX_LENGTH
    int64_t *position = nullptr;
};

// Total UTF-16 units of the first `bytes` bytes of a long value, read in
// chunks that never split a character between two counts.
bool long_units(LongBuffer *lb, size_t bytes, size_t *units) {
    constexpr size_t CHUNK = 65536;
    std::string held; // bytes read and not yet counted
    size_t count = 0, at = 0;
    while (at < bytes) {
        size_t n = std::min(CHUNK, bytes - at), kept = held.size();
        held.resize(kept + n);
        if (!read_long(lb, static_cast<int64_t>(at), held.data() + kept, n)) return false;
        at += n;
        // Up to the last boundary whose character surely ends inside what was read.
        size_t upto = held.size();
        if (at < bytes && upto > 3) upto = utf8_boundary_before(held.data(), held.size(), held.size() - 3);
        count += utf8_units(held.data(), upto);
        held.erase(0, upto);
    }
    *units = count;
    return true;
}

SQLRETURN deliver_utf8_as_wide(StmtHandle *stmt, const DeliveryTarget &t, Value *v, Utf8Source &src) {
    size_t position = static_cast<size_t>(*src.position < 0 ? 0 : *src.position);
    if (position > 0 && position >= src.bytes) return SQL_NO_DATA;
    size_t capacity = t.data && t.buffer_length > 0 ? static_cast<size_t>(t.buffer_length) / 2 : 0;
    size_t room = capacity ? capacity - 1 : 0;

    // The window of bytes this piece may read: one byte back for a due low
    // surrogate, and at most three bytes per unit ahead.
    std::string window_bytes;
    const char *window = src.text;
    size_t window_start = 0, window_length = src.bytes;
    size_t remaining_units;
    if (src.text) {
        remaining_units = utf8_units_from(src.text, src.bytes, position);
    } else {
        // A long value counts its units once per delivery and keeps the
        // count in the value: total in total_length, delivered in read_offset.
        if (position == 0) {
            size_t total;
            if (!long_units(src.long_buffer, src.bytes, &total))
                return post_condition(stmt->diag, Condition::long_value_unreadable);
            v->total_length = static_cast<int64_t>(total);
            v->read_offset = 0;
        }
        remaining_units = static_cast<size_t>(v->total_length - v->read_offset);
        window_start = position > 0 ? position - 1 : 0;
        size_t end = std::min(src.bytes, position + 3 * room + 4);
        window_bytes.resize(end - window_start);
        if (!read_long(src.long_buffer, static_cast<int64_t>(window_start), window_bytes.data(), window_bytes.size()))
            return post_condition(stmt->diag, Condition::long_value_unreadable);
        window = window_bytes.data();
        window_length = window_bytes.size();
    }
    put_length(t, static_cast<SQLLEN>(remaining_units * 2));
    if (capacity == 0) return post_condition(stmt->diag, Condition::truncated);

    auto *out = static_cast<SQLWCHAR *>(t.data);
    size_t next = 0;
    size_t n = utf8_to_utf16_piece(window, window_length, position - window_start, out, room, &next);
    out[n] = 0;
    next += window_start;
    *src.position = static_cast<int64_t>(next);
    if (!src.text) v->read_offset += static_cast<int64_t>(n);
    return n == remaining_units ? SQL_SUCCESS : post_condition(stmt->diag, Condition::truncated);
}

} // namespace

QVSF_HOT SQLRETURN deliver_text(StmtHandle *stmt, const DeliveryTarget &t, Value *v) {
    SQLRETURN rc = SQL_ERROR;
    if (deliver_whole_number(t, v, &rc) || deliver_whole_text(t, v, &rc)) return rc;
    char text_form[TEXT_FORM_SIZE];
    UnitRun run;
    if (!run_of(stmt, t, v, false, text_form, &run, &rc)) return rc;
    return deliver_run(stmt, t, run, 1, true);
}

SQLRETURN deliver_wide_text(StmtHandle *stmt, const DeliveryTarget &t, Value *v) {
    if (v->type == VT_CHAR || v->type == VT_LONG_VARCHAR) {
        Utf8Source src;
        if (v->type == VT_CHAR) {
            src.text = v->data.text ? v->data.text : "";
            size_t length = v->data.text && v->length > 0 ? strnlen(src.text, static_cast<size_t>(v->length)) : 0;
            src.bytes =
                t.max_length && length > t.max_length ? utf8_boundary_before(src.text, length, t.max_length) : length;
            src.position = &v->read_offset;
        } else {
            if (!v->long_buffer) return post_condition(stmt->diag, Condition::long_value_unreadable);
            int64_t length = long_capped_length(v->long_buffer, t.max_length);
            if (length < 0) return post_condition(stmt->diag, Condition::long_value_unreadable);
            src.long_buffer = v->long_buffer;
            src.bytes = static_cast<size_t>(length);
            src.position = &v->long_buffer->read_offset;
        }
        return deliver_utf8_as_wide(stmt, t, v, src);
    }
    char text_form[TEXT_FORM_SIZE];
    UnitRun run;
    SQLRETURN rc = SQL_ERROR;
    if (!run_of(stmt, t, v, false, text_form, &run, &rc)) return rc;
    return deliver_run(stmt, t, run, 2, true);
}

SQLRETURN deliver_bytes(StmtHandle *stmt, const DeliveryTarget &t, Value *v) {
    char text_form[TEXT_FORM_SIZE];
    UnitRun run;
    SQLRETURN rc = SQL_ERROR;
    if (!run_of(stmt, t, v, true, text_form, &run, &rc)) return rc;
    return deliver_run(stmt, t, run, 1, false);
}
