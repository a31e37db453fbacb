// UTF-8 <-> UTF-16 conversion (see utf16.h).
#include "support/utf16.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character at text[i]; advances i. Malformed sequences
// (overlong forms, surrogates, values above U+10FFFF, cut sequences)
// give U+FFFD for their first byte.
char32_t decode_utf8(const unsigned char *text, size_t bytes, size_t &i) {
    unsigned char lead = text[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra;
    char32_t c, minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return REPLACEMENT;
    }
    if (i + extra >= bytes) {
        ++i;
        return REPLACEMENT;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = text[i + k];
        if ((next & 0xC0) != 0x80) {
            ++i;
            return REPLACEMENT;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return REPLACEMENT;
    }
    i += extra + 1;
    return c;
}

size_t units_of(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Text is checked and converted a block at a time while a block needs no
// decoding: eight units or bytes to a test.
constexpr size_t kBlock = 8;

bool ascii_units(const SQLWCHAR *text) {
    SQLWCHAR any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= text[k];
    return any < 0x80;
}

bool no_surrogates(const SQLWCHAR *text) {
    bool any = false;
    for (size_t k = 0; k < kBlock; ++k) any |= (text[k] & 0xF800) == 0xD800;
    return !any;
}

// Whether eight bytes are all printable ASCII (0x20 to 0x7F): a byte of
// 0x80 or more shows in its own high bit; the lowest byte below 0x20
// borrows in the subtraction and shows in its high bit there.
bool printable_bytes(const unsigned char *text) {
    uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return ((word | (word - 0x2020202020202020ULL)) & 0x8080808080808080ULL) == 0;
}

} // namespace

size_t qv_wcslen(const SQLWCHAR *text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

std::string utf16_to_utf8(const SQLWCHAR *text, size_t units) {
    std::string out;
    out.reserve(units);
    for (size_t i = 0; i < units;) {
        // A run of ASCII, the common text, goes over unit for byte.
        size_t run = i;
        while (run + kBlock <= units && ascii_units(text + run)) run += kBlock;
        while (run < units && text[run] < 0x80) ++run;
        if (run > i) {
            const size_t at = out.size();
            out.resize(at + (run - i));
            char *__restrict to = out.data() + at;
            const SQLWCHAR *__restrict from = text + i;
            for (size_t k = 0; k < run - i; ++k) to[k] = static_cast<char>(from[k]);
            i = run;
            continue;
        }
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = REPLACEMENT;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = REPLACEMENT;
        }
        append_utf8(out, c);
        ++i;
    }
    return out;
}

bool utf16_is_whole(const SQLWCHAR *text, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        while (i + kBlock <= units && no_surrogates(text + i)) i += kBlock;
        if (i >= units) break;
        if ((text[i] & 0xF800) != 0xD800) continue; // no surrogate
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) return false;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

size_t utf8_xml_text_end(const char *text, size_t bytes) {
    auto *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < bytes;) {
        while (i + kBlock <= bytes && printable_bytes(p + i)) i += kBlock;
        if (i >= bytes) break;
        if (p[i] >= 0x20 && p[i] < 0x80) { // printable ASCII needs no decoding
            ++i;
            continue;
        }
        const size_t at = i;
        const char32_t c = decode_utf8(p, bytes, i);
        // U+FFFD written as itself is text; made from a malformed byte it is not.
        const bool malformed = c == REPLACEMENT && i - at == 1;
        const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (malformed || control || c == 0xFFFE || c == 0xFFFF) return at;
    }
    return bytes;
}

size_t utf8_units(const char *text, size_t bytes) {
    auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t units = 0;
    for (size_t i = 0; i < bytes;) units += units_of(decode_utf8(p, bytes, i));
    return units;
}

size_t utf8_to_utf16(const char *text, size_t bytes, SQLWCHAR *target, size_t capacity) {
    if (!target || capacity == 0) return 0;
    auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t written = 0;
    for (size_t i = 0; i < bytes;) {
        char32_t c = decode_utf8(p, bytes, i);
        size_t need = units_of(c);
        if (written + need > capacity - 1) break; // keep room for the terminator
        if (need == 2) {
            char32_t v = c - 0x10000;
            target[written++] = static_cast<SQLWCHAR>(0xD800 + (v >> 10));
            target[written++] = static_cast<SQLWCHAR>(0xDC00 + (v & 0x3FF));
        } else {
            target[written++] = static_cast<SQLWCHAR>(c);
        }
    }
    target[written] = 0;
    return written;
}

namespace {

// A position one byte into a valid four-byte character: its low surrogate is due.
bool low_surrogate_due(const unsigned char *p, size_t bytes, size_t position) {
    if (position == 0 || position > bytes) return false;
    size_t i = position - 1;
    if (p[i] < 0xF0) return false;
    char32_t c = decode_utf8(p, bytes, i);
    return i == position + 3 && c >= 0x10000;
}

SQLWCHAR low_surrogate_of(const unsigned char *p, size_t bytes, size_t position) {
    size_t i = position - 1;
    char32_t c = decode_utf8(p, bytes, i);
    return static_cast<SQLWCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
}

} // namespace

size_t utf8_to_utf16_piece(const char *text, size_t bytes, size_t position, SQLWCHAR *target, size_t capacity,
                           size_t *next) {
    auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t written = 0;
    if (low_surrogate_due(p, bytes, position)) {
        if (capacity == 0) {
            *next = position;
            return 0;
        }
        target[written++] = low_surrogate_of(p, bytes, position);
        position += 3;
    }
    size_t i = position;
    while (i < bytes && written < capacity) {
        size_t start = i;
        char32_t c = decode_utf8(p, bytes, i);
        if (units_of(c) == 2) {
            char32_t v = c - 0x10000;
            target[written++] = static_cast<SQLWCHAR>(0xD800 + (v >> 10));
            if (written == capacity) {
                i = start + 1; // the low half goes with the next piece
                break;
            }
            target[written++] = static_cast<SQLWCHAR>(0xDC00 + (v & 0x3FF));
        } else {
            target[written++] = static_cast<SQLWCHAR>(c);
        }
    }
    *next = i;
    return written;
}

size_t utf8_units_from(const char *text, size_t bytes, size_t position) {
    auto *p = reinterpret_cast<const unsigned char *>(text);
    if (position >= bytes) return 0;
    if (low_surrogate_due(p, bytes, position)) return 1 + utf8_units(text + position + 3, bytes - position - 3);
    return utf8_units(text + position, bytes - position);
}

size_t utf8_boundary_before(const char *text, size_t bytes, size_t limit) {
    if (limit >= bytes) return bytes;
    auto *p = reinterpret_cast<const unsigned char *>(text);
    // Walk back over at most three continuation bytes to the character's start,
    // then keep the cut only if that character ends after the limit.
    size_t start = limit;
    for (int k = 0; k < 3 && start > 0 && (p[start] & 0xC0) == 0x80; ++k) --start;
    size_t end = start;
    decode_utf8(p, bytes, end);
    return end <= limit ? limit : start;
}

size_t utf8_next(const char *text, size_t bytes, size_t at) {
    if (at >= bytes) return bytes;
    decode_utf8(reinterpret_cast<const unsigned char *>(text), bytes, at);
    return at;
}

size_t utf8_characters(const char *text, size_t bytes) {
    size_t count = 0;
    for (size_t i = 0; i < bytes; i = utf8_next(text, bytes, i)) ++count;
    return count;
}

size_t utf8_skip(const char *text, size_t bytes, size_t characters) {
    size_t i = 0;
    for (; characters > 0 && i < bytes; --characters) i = utf8_next(text, bytes, i);
    return i;
}
