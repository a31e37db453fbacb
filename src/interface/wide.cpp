// Argument and result buffers of the W entry points (see wide.h), over the
// support layer's UTF-8/UTF-16 codec.
#include "interface/wide.h"

#include <climits>
#include <cstring>

namespace {
constexpr size_t MIN_PRIVATE = 4096;
} // namespace

NarrowArg::NarrowArg(const SQLWCHAR *text, SQLLEN length) : length_(length), null_(text == nullptr) {
    if (!text) return;
    if (length == SQL_NTS) {
        text_ = utf16_to_utf8(text, qv_wcslen(text));
    } else if (length >= 0) {
        text_ = utf16_to_utf8(text, static_cast<size_t>(length));
        length_ = static_cast<SQLLEN>(text_.size());
    }
    // Other negative lengths: nothing is read; the worker refuses the length.
}

SQLSMALLINT NarrowArg::length_s() const {
    if (length_ < 0) return static_cast<SQLSMALLINT>(length_ < SHRT_MIN ? SQL_NTS : length_);
    return length_ > SHRT_MAX ? SQL_NTS : static_cast<SQLSMALLINT>(length_);
}

SQLINTEGER NarrowArg::length_i() const {
    if (length_ < 0) return static_cast<SQLINTEGER>(length_ < INT_MIN ? SQL_NTS : length_);
    return length_ > INT_MAX ? SQL_NTS : static_cast<SQLINTEGER>(length_);
}

WideOut::WideOut(SQLWCHAR *target, SQLLEN capacity) : target_(target), capacity_(capacity) {
    if (!target_) return;
    // Every unit that fits the application's buffer takes at most three
    // bytes (a surrogate pair, two units, takes four). The buffer is never
    // smaller than a few kilobytes, so that the worker's whole text is
    // usually at hand and its length in units exact even when the
    // application's buffer cuts it.
    size_t units = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    private_.assign(units * 3 + 1 > MIN_PRIVATE ? units * 3 + 1 : MIN_PRIVATE, '\0');
}

SQLSMALLINT WideOut::size_s() const {
    SQLLEN n = size();
    return static_cast<SQLSMALLINT>(n > SHRT_MAX ? SHRT_MAX : n);
}

SQLINTEGER WideOut::size_i() const {
    SQLLEN n = size();
    return static_cast<SQLINTEGER>(n > INT_MAX ? INT_MAX : n);
}

int WideOut::finish(SQLLEN full_bytes, SQLLEN *units) {
    size_t held = target_ ? strnlen(private_.data(), private_.size()) : 0;
    size_t full = full_bytes > 0 ? static_cast<size_t>(full_bytes) : held;
    size_t total_units = utf8_units(private_.data(), held);
    // Bytes the private buffer could not hold count one unit each (an upper
    // bound: the worker cut them, so their characters are unknown here).
    if (full > held) total_units += full - held;
    if (units) *units = static_cast<SQLLEN>(total_units);
    if (!target_ || capacity_ <= 0) return total_units > 0 && target_ != nullptr;
    size_t written = utf8_to_utf16(private_.data(), held, target_, static_cast<size_t>(capacity_));
    return written < total_units ? 1 : 0;
}

int from_c_string(const char *text, SQLWCHAR *target, SQLLEN capacity, SQLLEN *units) {
    if (!text) text = "";
    size_t bytes = strlen(text);
    size_t total = utf8_units(text, bytes);
    if (units) *units = static_cast<SQLLEN>(total);
    if (!target) return 0;
    if (capacity <= 0) return total > 0;
    size_t written = utf8_to_utf16(text, bytes, target, static_cast<size_t>(capacity));
    return written < total ? 1 : 0;
}
