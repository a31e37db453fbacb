// Counted byte strings (SFSTRING) and sf_vsprintf, the small formatter that
// the driver log and the transport's diagnostics use. The formatter never
// overruns its buffer: it keeps a reserve at the end and marks cut text "...".
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zrv/sf_transport_internal.h"

SFSTRING *sf_create_string(uint32_t length) {
    auto *string = static_cast<SFSTRING *>(calloc(1, sizeof(SFSTRING)));
    if (!string) return nullptr;
    if (length > 0) {
        string->data = static_cast<char *>(malloc(length));
        if (!string->data) {
            free(string);
            return nullptr;
        }
    }
    string->length = length;
    return string;
}

SFSTRING *sf_create_string_from_cstr(const char *text) {
    size_t length = text ? strlen(text) : 0;
    SFSTRING *string = sf_create_string(static_cast<uint32_t>(length));
    if (string && length) memcpy(string->data, text, length);
    return string;
}

char *sf_word_buffer(SFSTRING *string) { return string ? string->data : nullptr; }

char *sf_string_to_cstr(const SFSTRING *string) {
    if (!string) return nullptr;
    char *copy = static_cast<char *>(malloc(string->length + 1));
    if (!copy) return nullptr;
    if (string->length) memcpy(copy, string->data, string->length);
    copy[string->length] = '\0';
    return copy;
}

void sf_release_string(SFSTRING *string) {
    if (!string) return;
    free(string->data);
    free(string);
}

namespace {

constexpr int kReserve = 20;

// Output cursor: every byte goes through put(), which stops the text with
// "..." once only the reserve is left.
struct Out {
    char *buffer;
    int room;
    const SFCONTEXT *secrets = nullptr; // whose secrets text arguments lose first
    int pos = 0;
    bool done = false;

    bool near_end() const { return room - pos <= kReserve; }
    void cut() {
        if (done) return;
        for (const char *dots = "..."; *dots && pos < room - 1; ++dots) buffer[pos++] = *dots;
        done = true;
    }
    void put(char c) {
        if (done) return;
        if (near_end()) {
            cut();
            return;
        }
        buffer[pos++] = c;
    }
    // Short pieces of a directive are written whole inside the reserve.
    void put_whole(const char *text) {
        if (done) return;
        for (; *text && pos < room - 1; ++text) buffer[pos++] = *text;
    }
    // Text arguments are masked whole before they are escaped or cut, so
    // neither an escaped secret nor the first bytes of a cut one show.
    const char *masked(const char *text, size_t length, std::string &copy) const {
        if (!secrets || secrets->secret_count == 0 || !text) return text;
        copy.assign(text, length);
        sf_mask_secrets(secrets, copy.data(), copy.size());
        return copy.data();
    }
    void put_text(const char *text, size_t length, bool wide_escape) {
        std::string copy;
        text = masked(text, length, copy);
        char escape[12];
        for (size_t i = 0; i < length && !done; ++i) {
            auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                put(static_cast<char>(byte));
                continue;
            }
            snprintf(escape, sizeof escape, wide_escape ? "\\x%04X" : "\\x%02X", byte);
            for (const char *e = escape; *e; ++e) put(*e);
        }
    }
};

const char *return_code_name(int code) {
    struct Row {
        int code;
        const char *name;
    };
    static constexpr Row rows[] = {
        {0, "SQL_SUCCESS"}, {1, "SQL_SUCCESS_WITH_INFO"}, {-1, "SQL_ERROR"}, {100, "SQL_NO_DATA"}};
    for (const Row &row : rows)
        if (row.code == code) return row.name;
    return nullptr;
}

// %q and %Q/%T: quoted text with its length or "[SQL_NTS]".
void put_quoted(Out &out, const void *text, int length, bool wide) {
    char tail[32];
    if (length == -3)
        snprintf(tail, sizeof tail, "[SQL_NTS]");
    else
        snprintf(tail, sizeof tail, "[%d]", length);
    if (!text) {
        out.put_whole("(nul)");
        out.put_whole(tail);
        return;
    }
    out.put('\'');
    size_t count = 0;
    if (wide) {
        auto *units = static_cast<const uint16_t *>(text);
        if (length == -3)
            while (units[count]) ++count;
        else if (length > 0)
            count = static_cast<size_t>(length);
        char escape[12];
        for (size_t i = 0; i < count && !out.near_end(); ++i) {
            if (units[i] < 0x80) {
                out.put(static_cast<char>(units[i]));
            } else {
                snprintf(escape, sizeof escape, "\\x%04X", units[i]);
                for (const char *e = escape; *e; ++e) out.put(*e);
            }
        }
        if (count && out.near_end()) out.put_whole("...");
    } else {
        auto *bytes = static_cast<const char *>(text);
        count = length == -3 ? strlen(bytes) : (length > 0 ? static_cast<size_t>(length) : 0);
        std::string copy;
        bytes = out.masked(bytes, count, copy);
        size_t shown = 0;
        char escape[8];
        for (; shown < count && !out.near_end(); ++shown) {
            auto byte = static_cast<unsigned char>(bytes[shown]);
            if (byte < 0x80) {
                out.put(static_cast<char>(byte));
            } else {
                snprintf(escape, sizeof escape, "\\x%02X", byte);
                for (const char *e = escape; *e; ++e) out.put(*e);
            }
        }
        if (shown < count) out.put_whole("...");
    }
    out.put_whole("'");
    out.put_whole(tail);
}

}  // namespace

int sf_vsprintf(char *buffer, int room, const char *format, va_list arguments) {
    return sf_vsprintf_masked(nullptr, buffer, room, format, arguments);
}

int sf_vsprintf_masked(const SFCONTEXT *context, char *buffer, int room, const char *format,
                       va_list arguments) {
    if (!buffer || room <= 0) return 0;
    Out out{buffer, room, context};
    char number[64];
    for (const char *f = format ? format : ""; *f && !out.done; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        char directive = *++f;
        if (!directive) break;
        if (out.near_end()) {
            out.cut();
            break;
        }
        number[0] = '\0';
        switch (directive) {
        case 's': {
            const char *text = va_arg(arguments, const char *);
            if (!text) text = "(nul)";
            out.put_text(text, strlen(text), false);
            break;
        }
        case 'S': {
            const SFSTRING *string = va_arg(arguments, const SFSTRING *);
            if (!string) {
                out.put_whole("(nul)");
                break;
            }
            size_t length = string->length;
            if (string->data) {
                const void *nul = memchr(string->data, '\0', length);
                if (nul) length = static_cast<size_t>(static_cast<const char *>(nul) - string->data);
            }
            out.put_text(string->data ? string->data : "", string->data ? length : 0, true);
            break;
        }
        case 'q': {
            const char *text = va_arg(arguments, const char *);
            int length = va_arg(arguments, int);
            put_quoted(out, text, length, false);
            break;
        }
        case 'Q':
        case 'T': {
            const void *text = va_arg(arguments, const void *);
            int length = va_arg(arguments, int);
            put_quoted(out, text, length, true);
            break;
        }
        case 'd': snprintf(number, sizeof number, "%d", va_arg(arguments, int)); break;
        case 'u':
        case 'l': snprintf(number, sizeof number, "%" PRId64, va_arg(arguments, int64_t)); break;
        case 'x': snprintf(number, sizeof number, "%x", va_arg(arguments, int)); break;
        case 'X': snprintf(number, sizeof number, "%X", va_arg(arguments, int)); break;
        case 'c': snprintf(number, sizeof number, "%c", static_cast<char>(va_arg(arguments, int))); break;
        case 'p': snprintf(number, sizeof number, "%p", va_arg(arguments, void *)); break;
        case 'r': {
            int code = va_arg(arguments, int);
            const char *name = return_code_name(code);
            if (name)
                snprintf(number, sizeof number, "%s", name);
            else
                snprintf(number, sizeof number, "%d", code);
            break;
        }
        case '%': number[0] = '%', number[1] = '\0'; break;
        default: break;  // unknown directives are skipped
        }
        if (number[0]) out.put_whole(number);
    }
    out.buffer[out.pos < room ? out.pos : room - 1] = '\0';
    return out.pos;
}

int sf_sprintf(char *buffer, int room, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = sf_vsprintf(buffer, room, format, arguments);
    va_end(arguments);
    return written;
}
