// Text rendering of present values: the form CAST to character, printing and
// the string functions read values in.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "support/hot_path.h"
#include "support/interval.h"
#include "support/memory.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

// The text needs n + 1 bytes, so 5 characters fit a size of 6 but not of 5. What doesn't fit is
// refused whole, never cut short, and a size of 0 leaves the buffer untouched.
int64_t put(char *buffer, size_t size, const char *text, size_t n) {
    if (n + 1 > size) {
        if (size) buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int64_t>(n);
}

// A negative n is a formatter's failure: put then stores the empty text and answers 0, and taking
// 1 from that makes the -1 callers test for.
int64_t put_formatted(char *buffer, size_t size, int n, const char *text) {
    return n < 0 ? put(buffer, size, "", 0) - 1 : put(buffer, size, text, static_cast<size_t>(n));
}

// An integer's digits straight into the buffer, terminated; -1 (and an
// empty text) when they do not fit with their terminator.
template <typename I> int64_t put_integer(char *buffer, size_t size, I value) {
    // to_chars writes no terminator, so one byte is held back for it. The size must be at least 1
    // or the subtraction wraps; value_to_text turns 0 away first.
    const std::to_chars_result r = std::to_chars(buffer, buffer + size - 1, value);
    if (r.ec != std::errc()) {
        buffer[0] = '\0';
        return -1;
    }
    *r.ptr = '\0';
    return static_cast<int64_t>(r.ptr - buffer);
}

} // namespace

// Numbers, CHAR and BINARY are written straight into the caller's buffer and return from their
// case. The other kinds are built in the local text and leave by break, so that put_formatted
// makes the one check against size.
QVSF_HOT int64_t value_to_text(const Value *v, char *buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    char text[128];
    int n = 0;
    switch (v->type) {
    // Numbers are written in place: these are the forms every fetched
    // number is delivered in.
    case VT_INTEGER:
    case VT_BIT: return put_integer(buffer, size, v->data.integer);
    case VT_BIGINT: return put_integer(buffer, size, static_cast<long long>(v->data.bigint));
    case VT_DOUBLE: return format_double(v->data.dbl, buffer, size, NumberStyle::shortest);
    case VT_CHAR: {
        const char *t = v->data.text ? v->data.text : "";
        size_t len = v->data.text && v->length > 0 ? static_cast<size_t>(v->length) : 0;
        // The data length counts the text; an inner NUL ends it early.
        size_t real = strnlen(t, len);
        return put(buffer, size, t, real);
    }
    case VT_BINARY: {
        size_t len = v->data.bytes && v->length > 0 ? static_cast<size_t>(v->length) : 0;
        // Each byte takes two digits and the NUL one more: a size of 7 or 8 holds 3 bytes.
        // Dividing the size rather than doubling len keeps the test free of overflow.
        if (len > (size - 1) / 2) {
            buffer[0] = '\0';
            return -1;
        }
        static const char digits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < len; ++i) {
            buffer[2 * i] = digits[v->data.bytes[i] >> 4];
            buffer[2 * i + 1] = digits[v->data.bytes[i] & 0xf];
        }
        buffer[2 * len] = '\0';
        return static_cast<int64_t>(2 * len);
    }
    case VT_DATE:
        n = std::snprintf(text, sizeof text, "%04d-%02u-%02u", v->data.date.year, v->data.date.month, v->data.date.day);
        break;
    case VT_TIME:
        n = std::snprintf(text, sizeof text, "%02u:%02u:%02u", v->data.time.hour, v->data.time.minute,
                          v->data.time.second);
        break;
    case VT_TIMESTAMP: {
        const TIMESTAMP_STRUCT &ts = v->data.timestamp;
        n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day, ts.hour,
                          ts.minute, ts.second);
        if (ts.fraction) {
            char frac[16];
            // Padding to nine digits keeps the leading zeros that give the fraction its scale:
            // 50000000 becomes "050000000", then ".05" once the trailing zeros are cut.
            std::snprintf(frac, sizeof frac, "%09u", static_cast<unsigned>(ts.fraction % 1000000000u));
            int cut = 9;
            while (cut > 0 && frac[cut - 1] == '0') frac[--cut] = '\0';
            n += std::snprintf(text + n, sizeof text - n, ".%s", frac);
        }
        break;
    }
    case VT_NUMERIC: n = numeric_to_string(&v->data.numeric, text, sizeof text); break;
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: n = interval_to_text(&v->data.interval, v->seconds_precision, text, sizeof text); break;
    default:
        n = 0;
        text[0] = '\0';
        break;
    }
    return put_formatted(buffer, size, n, text);
}

// The buffer is sized before rendering: length + 1 for CHAR, two digits a byte plus the NUL for
// BINARY, and otherwise 128, the size of value_to_text's local buffer. The caller owns the result,
// which comes from handle.
char *value_as_text(MemHandle *handle, const Value *v) {
    size_t size = 128;
    if (v->type == VT_CHAR && v->length > 0) size = static_cast<size_t>(v->length) + 1;
    if (v->type == VT_BINARY && v->length > 0) size = 2 * static_cast<size_t>(v->length) + 1;
    auto *text = static_cast<char *>(qv_mem_alloc(handle, size));
    if (!text) return nullptr;
    // A text that can't be rendered gives its buffer back here, so a null answer leaves nothing to
    // free.
    if (value_to_text(v, text, size) < 0) {
        qv_mem_free(handle, text);
        return nullptr;
    }
    return text;
}
